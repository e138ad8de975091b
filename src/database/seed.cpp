/*
 * Derives the seed rows from two sources: a fixed list of ten first codes and the decree's table
 * in rules/concepts.h. catalogue_seed joins both, facts_seed uses the decree alone, and
 * catalogue_fixes pairs an old row with the decree's reading of the same code. Nothing is stored
 * here; the functions return rows for a storage back end to write.
 */
#include "database/seed.h"

#include <string_view>

namespace quorvi {

namespace {

struct FirstRow {
    const char* codigo;
    const char* descripcion;
    double porcentaje_pnr;
    double porcentaje_pjd;
    int tiene_sustraendo;
};

// These values also serve as the "before" image in catalogue_fixes. Changing one in a fixed code
// would stop the correction from recognising rows already stored with the old value.
constexpr FirstRow kFirstCatalogue[] = {
    {"001", "Sueldos y Salarios", 0, 0, 0},
    {"002", "Honorarios Prof. No Mercantiles (PNR)", 3, 5, 1},
    {"003", "Honorarios Prof. No Mercantiles (PNNR)", 34, 0, 0},
    {"004", "Honorarios Prof. No Mercantiles (PJD)", 5, 5, 0},
    {"005", "Honorarios Prof. No Mercantiles (PJND)", 34, 0, 0},
    {"022", "Comisiones Mercantiles (PNR)", 3, 0, 1},
    {"046", "Arrendamiento Bienes Inmuebles (PNR)", 3, 0, 1},
    {"053", "Servicios contratados (PNR)", 1, 0, 1},
    {"055", "Servicios contratados (PJD)", 0, 2, 0},
    {"066", "Compra bienes muebles (PJD)", 0, 1, 0},
};

// The three first-seed codes SENIAT reads otherwise.
constexpr const char* kFixedCodes[] = {"022", "046", "066"};

CatalogueSeedRow first_row(const FirstRow& r) {
    return {r.codigo, r.descripcion, r.porcentaje_pnr, r.porcentaje_pjd, r.tiene_sustraendo};
}

// The catalogue's description of a code: the decree's words and the person type.
std::string catalogue_description(const ConceptoDecreto& c) {
    return std::string(c.descripcion) + " (" + std::string(texto_tipo_persona(c.tipo)) + ")";
}

}  // namespace

std::optional<double> tasa_fija(const ConceptoDecreto& c) {
    if (c.tarifa != Tarifa::Fija) return std::nullopt;
    return c.porcentaje;
}

std::vector<CatalogueSeedRow> catalogue_seed() {
    std::vector<CatalogueSeedRow> out;
    for (const FirstRow& r : kFirstCatalogue) out.push_back(first_row(r));
    // A code of the first list may come again here; since a stored code is skipped, the earlier
    // row wins and the order of the two loops matters.
    for (const ConceptoDecreto& c : conceptos_decreto()) {
        // The two rate columns are stored only; the rate goes where the person type says.
        const double rate = tasa_fija(c).value_or(0.0);
        // PNR and PNNR share the first rate column and the other types the second: a fixed rate of
        // 5 for a PJD gives 0 and 5.
        const bool natural = c.tipo == TipoPersona::PNR || c.tipo == TipoPersona::PNNR;
        out.push_back({c.codigo, catalogue_description(c), natural ? rate : 0.0,
                       natural ? 0.0 : rate, c.sustraendo ? 1 : 0});
    }
    return out;
}

std::vector<FactsSeedRow> facts_seed() {
    std::vector<FactsSeedRow> out;
    for (const ConceptoDecreto& c : conceptos_decreto()) {
        const auto rate = tasa_fija(c);
        // A rate that is not fixed becomes null here, while catalogue_seed writes 0 for it.
        out.push_back({c.codigo, c.numeral, std::string(texto_tipo_persona(c.tipo)), c.base_pct,
                       c.base_alterna > 0 ? Value(c.base_alterna) : Value(),
                       std::string(texto_tarifa(c.tarifa)), rate ? Value(*rate) : Value()});
    }
    return out;
}

std::vector<CatalogueFix> catalogue_fixes() {
    std::vector<CatalogueFix> out;
    for (const char* code : kFixedCodes) {
        // The result is dereferenced at once, so a code added to kFixedCodes must exist in the
        // decree's table.
        const ConceptoDecreto& c = *concepto_decreto(code);
        for (const FirstRow& r : kFirstCatalogue)
            if (std::string_view(r.codigo) == code)
                out.push_back({first_row(r), catalogue_description(c), c.sustraendo ? 1 : 0});
    }
    return out;
}

}  // namespace quorvi
