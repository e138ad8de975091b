#pragma once
// The C library writes and reads numbers (printf, strtod, and the libraries built on them, such as
// the .xlsx writer) by LC_NUMERIC, which the desktop toolkit takes from the user's environment when
// it starts: es_VE.UTF-8 gives a decimal comma. Every program of the project calls this once at
// start, right after the toolkit, so that LC_NUMERIC is "C"; the other categories keep the user's
// choice. The number texts of the project never rely on it alone.

#include <clocale>

namespace quorvi {

inline void numeros_en_c() { std::setlocale(LC_NUMERIC, "C"); }

}  // namespace quorvi
