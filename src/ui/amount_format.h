#pragma once
// The format amounts are shown in ("1,234.56" or "1.234,56"), chosen on Configuration. It is the
// user's way of reading numbers, so it is kept in the program's settings for every agent's folder,
// not in an agent's database.

#include "rules/rules.h"

namespace quorvi {

// Shows amounts in the format kept in the settings; "1,234.56" when none or an unknown one is.
void aplicar_formato_montos_guardado();
// Shows amounts in `f` from now on and keeps it for the next runs.
void guardar_formato_montos(FormatoMontos f);

}  // namespace quorvi
