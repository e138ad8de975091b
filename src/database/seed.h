#pragma once
// The rows init_db seeds, the same for every storage back end: the configuration row's values, the
// concept catalogue (the first ten codes as first seeded, then the decree's codes), the decree's
// facts of each code, and the corrections of catalogue rows that still hold the first seed.
// Internal to the storage layer.

#include <optional>
#include <string>
#include <vector>

#include "database/record.h"
#include "rules/concepts.h"

namespace quorvi {

// The configuration row init_db adds to an empty table (its id is 1). Its agent is
// SEED_RIF_AGENTE / SEED_NOMBRE_AGENTE of schema.h.
inline constexpr double SEED_VALOR_UT = 43.00;
inline constexpr double SEED_FACTOR_MINIMO = 83.3333;

// A row of codigos_concepto.
struct CatalogueSeedRow {
    std::string codigo;
    std::string descripcion;
    double porcentaje_pnr = 0;
    double porcentaje_pjd = 0;
    int tiene_sustraendo = 0;
};

// A row of conceptos_decreto (without modificado, null in the seed).
struct FactsSeedRow {
    std::string codigo;
    std::string numeral;
    std::string tipo_persona;
    double base_pct = 100;
    Value base_alterna;  // null unless the operation decides between two shares
    std::string tarifa;
    Value porcentaje;  // null unless the rate is fixed
};

// A catalogue row the first seed wrote with another meaning than SENIAT's: it is given the
// decree's description and sustraendo flag while it still holds every value of `first`.
struct CatalogueFix {
    CatalogueSeedRow first;
    std::string descripcion;
    int tiene_sustraendo = 0;
};

// Every catalogue row offered by the seed, in order, each stored only when its code is missing:
// so the first seed's ten codes keep their rows and the decree's table adds the rest.
std::vector<CatalogueSeedRow> catalogue_seed();
// The decree's facts of its codes, each stored only when its code is missing.
std::vector<FactsSeedRow> facts_seed();
std::vector<CatalogueFix> catalogue_fixes();

// The fixed rate of a decree code; none for Tarifa N. 2 and the variable rate.
std::optional<double> tasa_fija(const ConceptoDecreto& c);

}  // namespace quorvi
