// The mapped reader: a list's rows are first gathered (the cells of the mapped columns only),
// then each amount, rate and date column is judged from all of its values, and only then are the
// rows read into the preview.

#include "import/mapped_reader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <stdexcept>
#include <unordered_map>
#include <utility>

#include "database/database.h"
#include "import/cell_text.h"
#include "import/mapped_columns.h"
#include "import/mapped_values.h"
#include "rules/concepts.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

using namespace mapped;

// Passed as the fallback for the "valor_ut" setting.
constexpr double UT_POR_DEFECTO = 43.0;
// Both the gathering and the filling of the preview report on multiples of this count.
constexpr std::size_t PROGRESS_EVERY = 1024;

// The enumerator's value is the position in `columnas`, `cells` and `header`, and loops cast
// positions back to fields, so the values must run from 0 without gaps below CAMPOS_MAPEO.
std::size_t idx(CampoMapeo c) { return static_cast<std::size_t>(c); }

// Compares the whole name, already trimmed and in upper case: "TOTAL" matches, "TOTAL SERVICIOS"
// does not.
bool heading_name(std::string_view upper_name) {
    return upper_name == "BENEFICIARIO" || upper_name == "TOTAL" || upper_name == "TOTALES" ||
           upper_name == "TOTAL GENERAL" || upper_name == "SUBTOTAL";
}

// A row's fixed values: its rate's bits, and its code and person type packed together.
using ProfileKey = std::pair<std::uint64_t, std::uint64_t>;
// Collisions cost only time, since the map still compares both halves of the key.
struct ProfileKeyHash {
    std::size_t operator()(const ProfileKey& k) const {
        return std::hash<std::uint64_t>()(k.first * 31 + k.second);
    }
};

// The catalogue facts a row needs, read once so that the row loop does no record lookups by column
// name.
struct Concept {
    std::string codigo;
    // pct_pjd applies to person types whose text starts with "PJ", pct_pnr to the rest; a rate in
    // the row's own cell replaces either.
    double pct_pnr = 0, pct_pjd = 0;
    bool sustraendo = false;
};

}  // namespace

// --- The load ------------------------------------------------------------------------------------

CargaLista leer_lista(const std::string& path, const MapeoImportacion& m, PreviewStore& out,
                      const SkipSink& on_skip, const LoadProgress& progress,
                      const PreguntasCarga& preguntas) {
    const std::vector<Record> catalogue = get_catalogo_conceptos();
    // Checked before the source is opened, so an unusable mapping fails without reading a row. The
    // fixed concept below relies on it too.
    if (const std::string missing = falta_en_mapeo(m, catalogue); !missing.empty())
        throw std::runtime_error(missing);
    std::vector<Concept> concepts;
    std::unordered_map<std::string, int> concept_index;
    for (const Record& r : catalogue) {
        // size() is taken before the push_back, so it is the index of the concept about to be
        // added.
        concept_index[r.get_text("codigo")] = static_cast<int>(concepts.size());
        concepts.push_back({r.get_text("codigo"), r.get_double("porcentaje_pnr"),
                            r.get_double("porcentaje_pjd"), r.get_int("tiene_sustraendo") != 0});
    }
    const double ut = get_config().get_double("valor_ut", UT_POR_DEFECTO);

    // 1. The mapped cells of every row below the header row.
    Gathered g;
    for (std::size_t f = 0; f < CAMPOS_MAPEO; ++f)
        if (m.columnas[f] > 0) g.fields.push_back(static_cast<CampoMapeo>(f));
    std::string where;
    std::size_t seen = 0;
    // Stays true when read_source throws, because the assignment never happens. That keeps a stop
    // asked for by `progress` (false here) apart from a failure (held in `failure`), and the two
    // end differently.
    bool complete = true;
    std::exception_ptr failure;
    try {
        complete = read_source(path, m, where, [&](const xlsx::RowView& row) {
            const std::int64_t r = row.number();
            // Rows above the header are passed over; returning true goes on with the reading.
            if (r < m.fila_encabezado) return true;
            if (r == m.fila_encabezado) {
                for (CampoMapeo f : g.fields) {
                    const CellView c = row.cell(m.columna(f));
                    // The raw form serves to recognise the header when it is repeated further
                    // down, the text form to name the column in questions.
                    g.header[idx(f)] = raw_cell(c, f, g);
                    g.header_text[idx(f)] = trim(cell_text(c));
                }
                return true;
            }
            // Each row adds one entry to `filas` and one to every mapped column, blanks included.
            // This keeps index i pointing at the same row in all of them.
            g.filas.push_back(r);
            for (CampoMapeo f : g.fields)
                g.cells[idx(f)].push_back(raw_cell(row.cell(m.columna(f)), f, g));
            // A false from `progress` is handed on to read_source, which then stops and returns
            // false.
            if (++seen % PROGRESS_EVERY == 0 && progress) return progress(seen);
            return true;
        });
    } catch (...) {
        // The rows gathered before the failure are still read into the preview.
        failure = std::current_exception();
    }
    CargaLista result;
    // A load stopped while gathering leaves `out` untouched, since no row has been read into it
    // yet.
    if (!complete) {
        result.completa = false;
        return result;
    }

    // 2. Each column judged from all of its values.
    const auto has = [&](CampoMapeo f) { return m.columna(f) > 0; };
    const auto column_name = [&](CampoMapeo f) {
        const std::string& h = g.header_text[idx(f)];
        return h.empty() ? "columna " + std::to_string(m.columna(f)) : h;
    };
    NumberColumn amounts, rates;
    DateColumnState dates;
    // Sets the decimal mark for one column: the mapping's own setting comes first, then what the
    // values show, then the user's answer. With none of these the mark stays Unknown and
    // read_number gets it so.
    const auto judge_numbers = [&](CampoMapeo f, NumberColumn& col, bool percent) {
        if (!has(f)) return;
        const CellColumn& cells = g.cells[idx(f)];
        // Only texts have a written mark to judge. Each row's text is added, repeated ones too,
        // but `of` parses a text just once per text id.
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (const RawCell& c = cells[i]; c.kind == CellKind::Text)
                col.column.add(col.of(g.texts, c.text, percent), g.texts.text(c.text));
        if (m.separador_decimal == "coma") {
            col.mark = DecimalMark::Comma;
        } else if (m.separador_decimal == "punto") {
            col.mark = DecimalMark::Point;
        } else {
            col.mark = col.column.decide();
            if (col.mark == DecimalMark::Unknown && preguntas.decimal_coma) {
                col.mark = preguntas.decimal_coma(column_name(f), col.column.example())
                               ? DecimalMark::Comma
                               : DecimalMark::Point;
                // Reported only when it was asked for; a mark decided from the values is not.
                result.separador_decimal = mark_name(col.mark);
            }
        }
    };
    judge_numbers(CampoMapeo::Monto, amounts, false);
    judge_numbers(CampoMapeo::Porcentaje, rates, true);
    if (has(CampoMapeo::Fecha)) {
        const CellColumn& cells = g.cells[idx(CampoMapeo::Fecha)];
        for (std::size_t i = 0; i < cells.size(); ++i)
            if (const RawCell& c = cells[i]; c.kind == CellKind::Text)
                dates.column.add(dates.of(g.texts, c.text), g.texts.text(c.text));
        dates.settled = dates.column.settled();
        // A fixed order overrides what the values show and counts as settled.
        if (m.orden_fecha == "dia" || m.orden_fecha == "mes") {
            dates.order = m.orden_fecha == "dia" ? DateOrder::DayFirst : DateOrder::MonthFirst;
            dates.settled = true;
        } else {
            dates.order = dates.column.decide();
            if (dates.order == DateOrder::Unknown) {
                if (preguntas.dia_primero) {
                    const bool day = preguntas.dia_primero(column_name(CampoMapeo::Fecha),
                                                           dates.column.example());
                    dates.order = day ? DateOrder::DayFirst : DateOrder::MonthFirst;
                    result.orden_fecha = day ? "dia" : "mes";
                } else {
                    // With nobody to ask, the order stays Unknown and fecha_en_columna judges each
                    // text; a row whose text gives no date is then skipped.
                    dates.settled = false;
                }
            }
        }
    }

    // 3. The rows into the preview.
    const std::string categoria = trim(m.categoria).empty() ? "PROVEEDOR" : trim(m.categoria);
    // A concept by its index in `concepts`; a concept column's texts by their text id.
    constexpr int UNREAD = -1, UNKNOWN = -2;
    // at() and the dereference hold because falta_en_mapeo found this same code in this same
    // catalogue. With a concept column, UNKNOWN is only a placeholder that each row replaces.
    const int fixed_concept =
        has(CampoMapeo::Concepto) ? UNKNOWN : concept_index.at(*codigo_de_texto(m.codigo));
    std::vector<int> concept_of;
    constexpr TextId UNSET = 0xFFFFFFFF;
    std::vector<TextId> names, rifs;
    // Turns a text id of the gathering arena into one of the preview's, computing once per
    // distinct text. Names and RIFs need separate caches because the same text is normalised
    // differently for each.
    const auto cached = [&](std::vector<TextId>& cache, TextId t, auto&& compute) {
        if (t >= cache.size()) cache.resize(std::max<std::size_t>(t + 1, cache.size() * 2), UNSET);
        if (cache[t] == UNSET) cache[t] = compute(g.texts.text(t));
        return cache[t];
    };
    std::unordered_map<ProfileKey, std::uint16_t, ProfileKeyHash> profiles;
    // Keyed by YYYYMMDD and shared by date cells and dates written as text.
    std::unordered_map<std::uint64_t, TextId> date_ids;
    const auto cell = [&](CampoMapeo f, std::size_t i) -> const RawCell& {
        // Static, so that the reference returned for an unmapped field stays valid; it reads as
        // blank.
        static const RawCell none;
        return has(f) ? g.cells[idx(f)][i] : none;
    };
    // Reports the row under its number in the source. It does not leave the loop; every caller
    // must `continue` itself.
    const auto skip = [&](std::size_t i, std::string nombre, std::string motivo) {
        if (on_skip) on_skip({where, g.filas[i], std::move(nombre), std::move(motivo)});
    };

    for (std::size_t i = 0; i < g.filas.size(); ++i) {
        bool any = false, header_again = true;
        for (CampoMapeo f : g.fields) {
            const RawCell& c = g.cells[idx(f)][i];
            any = any || !blank(c);
            const RawCell& h = g.header[idx(f)];
            // Texts are compared by content along with kind and number, and a single differing
            // cell makes the row a data row.
            header_again = header_again && c.kind == h.kind && c.number == h.number &&
                           g.texts.text(c.text) == g.texts.text(h.text);
        }
        // Blank rows and repeated headers go without a report, unlike the skipped rows below.
        if (!any || header_again) continue;

        const RawCell& name_cell = cell(CampoMapeo::Nombre, i);
        const RawCell& rif_cell = cell(CampoMapeo::Rif, i);
        const TextId nombre = blank(name_cell)
                                  ? PreviewStore::EMPTY_TEXT
                                  : cached(names, name_cell.text, [&](std::string_view t) {
                                        return out.intern(upper(trim(t)));
                                    });
        const TextId rif = blank(rif_cell) ? PreviewStore::EMPTY_TEXT
                                           : cached(rifs, rif_cell.text, [&](std::string_view t) {
                                                 return out.intern(rif_de_lista(t));
                                             });
        // A total or heading line has no RIF, so it is dropped silently. With a RIF, a row named
        // "TOTAL" is kept.
        if (rif == PreviewStore::EMPTY_TEXT && heading_name(out.text(nombre))) continue;
        const auto skip_row = [&](std::string motivo) {
            skip(i, std::string(out.text(nombre)), std::move(motivo));
        };
        if (nombre == PreviewStore::EMPTY_TEXT && rif == PreviewStore::EMPTY_TEXT) {
            skip(i, {}, "Sin nombre ni RIF");
            continue;
        }

        // Read with the mark judged for the whole column; when no value comes out, `why` becomes
        // the reason reported.
        const Number monto =
            read_number(cell(CampoMapeo::Monto, i), amounts, g.texts, false, "Monto");
        if (!monto.value) {
            skip_row(monto.why);
            continue;
        }
        if (*monto.value <= 0) {
            skip_row("Monto cero o negativo");
            continue;
        }

        int which = fixed_concept;
        if (has(CampoMapeo::Concepto)) {
            const RawCell& c = cell(CampoMapeo::Concepto, i);
            if (blank(c)) {
                skip_row("Sin concepto");
                continue;
            }
            if (c.text >= concept_of.size())
                concept_of.resize(std::max<std::size_t>(c.text + 1, concept_of.size() * 2), UNREAD);
            // The reference is taken after the resize, which could move the vector's contents.
            int& known = concept_of[c.text];
            if (known == UNREAD) {
                const auto code = codigo_de_texto(g.texts.text(c.text));
                const auto it = code ? concept_index.find(*code) : concept_index.end();
                // Unknown codes are remembered as well: the text is looked up once, yet each row
                // that has it is still reported.
                known = it == concept_index.end() ? UNKNOWN : it->second;
            }
            if (known == UNKNOWN) {
                skip_row("Codigo de concepto desconocido: " + trim(g.texts.text(c.text)));
                continue;
            }
            which = known;
        }
        // `which` is a valid index here: either the fixed concept or a code found in the
        // catalogue.
        const std::string& cod = concepts[static_cast<std::size_t>(which)].codigo;
        const Concept& facts = concepts[static_cast<std::size_t>(which)];
        // The person type the RIF's letter tells; a resident natural person without one.
        const TipoPersona tipo =
            rif == PreviewStore::EMPTY_TEXT
                ? TipoPersona::PNR
                : tipo_persona_de_rif(out.text(rif)).value_or(TipoPersona::PNR);
        const std::string_view tipo_texto = texto_tipo_persona(tipo);
        double pct = tipo_texto.starts_with("PJ") ? facts.pct_pjd : facts.pct_pnr;
        // A blank rate cell keeps the catalogue's rate: with 3 there, a cell with 5 gives 5 and an
        // empty one gives 3.
        if (has(CampoMapeo::Porcentaje) && !blank(cell(CampoMapeo::Porcentaje, i))) {
            const RawCell& c = cell(CampoMapeo::Porcentaje, i);
            const Number p = read_number(c, rates, g.texts, true, "Porcentaje");
            if (!p.value) {
                skip_row(p.why);
                continue;
            }
            // Both ends are accepted, so a rate of 0 loads.
            if (*p.value < 0 || *p.value > 100) {
                skip_row("Porcentaje fuera de 0 a 100: " + (c.kind == CellKind::Text
                                                                ? trim(g.texts.text(c.text))
                                                                : double_text(*p.value)));
                continue;
            }
            pct = *p.value;
        }

        // The date is optional: without a column, or with a blank cell, the row loads with an
        // empty one.
        TextId fecha = PreviewStore::EMPTY_TEXT;
        if (has(CampoMapeo::Fecha)) {
            const RawCell& c = cell(CampoMapeo::Fecha, i);
            if (c.kind == CellKind::Date && c.number > 0) {
                // The packed date is split by division: 20240315 gives 2024, then 202403 % 100 =
                // 3, then 15.
                const auto key = static_cast<std::uint64_t>(c.number);
                auto [it, fresh] = date_ids.try_emplace(key, PreviewStore::EMPTY_TEXT);
                if (fresh)
                    it->second = out.intern(texto_fecha({static_cast<int>(key / 10000),
                                                         static_cast<int>(key / 100 % 100),
                                                         static_cast<int>(key % 100)}));
                fecha = it->second;
            } else if (c.kind == CellKind::Text) {
                const DateReadings& r = dates.of(g.texts, c.text);
                const auto d = fecha_en_columna(r, dates.order, dates.settled);
                if (!d) {
                    const std::string shown = trim(g.texts.text(c.text));
                    skip_row(r.ambiguous() ? "Fecha ambigua (dia/mes o mes/dia): " + shown
                                           : "Fecha no reconocida: " + shown);
                    continue;
                }
                // Packs the date the way date cells come, (2024 * 100 + 3) * 100 + 15 = 20240315,
                // so both kinds find the same entry in date_ids.
                const auto key =
                    static_cast<std::uint64_t>((d->year * 100 + d->month) * 100 + d->day);
                auto [it, fresh] = date_ids.try_emplace(key, PreviewStore::EMPTY_TEXT);
                if (fresh) it->second = out.intern(texto_fecha(*d));
                fecha = it->second;
            } else if (!blank(c)) {
                // Reached by a time alone, whose packed number is negative, and by other cells
                // that are neither date nor text.
                skip_row("Fecha no reconocida");
                continue;
            }
        }

        // Used once no check can skip the row any more, so skipped rows leave no invoice or
        // control text in the preview. The text goes in as gathered, without trimming or change of
        // case.
        const auto id_text = [&](CampoMapeo f) {
            const RawCell& c = cell(f, i);
            return blank(c) ? PreviewStore::EMPTY_TEXT : out.add_text(g.texts.text(c.text));
        };
        const TextId fac = id_text(CampoMapeo::Factura);
        const TextId ctrl = id_text(CampoMapeo::Control);

        // The rate as the table shows it: a whole number as such.
        const Value pct_value = pct == std::trunc(pct) && std::fabs(pct) < 1e15
                                    ? Value(static_cast<std::int64_t>(pct))
                                    : Value(pct);
        // Codes are three digits; the person type one of a few values.
        const ProfileKey key{std::bit_cast<std::uint64_t>(pct),
                             (std::uint64_t{static_cast<unsigned char>(cod[0])} << 56) |
                                 (std::uint64_t{static_cast<unsigned char>(cod[1])} << 48) |
                                 (std::uint64_t{static_cast<unsigned char>(cod[2])} << 40) |
                                 static_cast<std::uint64_t>(tipo)};
        // Rows with the same rate, code and person type share one profile. The category is left
        // out of the key because it is the same for the whole load.
        auto [pit, fresh] = profiles.try_emplace(key, 0);
        if (fresh) pit->second = out.profile_id(cod, tipo_texto, categoria, pct_value, ORIGEN_OTRO);

        out.add_mapped(fecha, rif, nombre, *monto.value,
                       calcular_retencion(*monto.value, pct, ut, facts.sustraendo).first, fac, ctrl,
                       pit->second);
        // A stop here differs from one while gathering: the rows already added stay in `out`,
        // `completa` is false, and a read failure held back is not thrown.
        if (out.size() % PROGRESS_EVERY == 0 && progress && !progress(out.size())) {
            result.completa = false;
            return result;
        }
    }
    // Thrown only after the gathered rows are in `out`, so the caller gets the exception instead
    // of a result but still finds those rows in the preview.
    if (failure) std::rethrow_exception(failure);
    return result;
}

}  // namespace quorvi
