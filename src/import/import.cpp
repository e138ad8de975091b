#include "import/import.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "database/database.h"
#include "import/resolver.h"
#include "rules/rules.h"
#include "xlsx/xlsx.h"

namespace quorvi {

namespace {

using xlsx::Cell;
using xlsx::CellKind;

constexpr double UT_POR_DEFECTO = 43.0;
const std::string NO_TEXT;
// Ticked lines from which the import reads all beneficiaries at once.
constexpr std::size_t PRELOAD_FROM = 16;

// Preview record columns, in the order every record carries them.
enum Col : std::size_t {
    FECHA,
    RIF,
    NOMBRE,
    MONTO,
    MFMT,
    COD,
    PCT,
    RET,
    RFMT,
    FAC,
    CTRL,
    TIPO,
    CAT,
    SEL,
};

std::shared_ptr<const Record::Keys> preview_keys() {
    return std::make_shared<const Record::Keys>(Record::Keys{"fecha", "rif", "nombre", "monto",
                                                             "mfmt", "cod", "pct", "ret", "rfmt",
                                                             "fac", "ctrl", "tipo", "cat", "_sel"});
}

double valor_ut_actual() { return get_config().get_double("valor_ut", UT_POR_DEFECTO); }

// No value, an empty text, the number zero or the logical value false.
bool blank(const Cell& c) {
    switch (c.kind) {
        case CellKind::None:
            return true;
        case CellKind::Text:
            return c.text.empty();
        case CellKind::Integer:
            return c.integer == 0;
        case CellKind::Float:
            return c.number == 0.0;
        case CellKind::Logical:
            return !c.logical;
        case CellKind::Date:
            return false;
    }
    return true;
}

// DD/MM/YYYY; the time of day is dropped.
std::string date_text(const xlsx::DateTime& d) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.day, d.month, d.year);
    return buf;
}

// A date as DD/MM/YYYY, a time of day without a date as HH:MM:SS.
std::string datetime_text(const xlsx::DateTime& d) {
    if (d.has_date) return date_text(d);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", d.hour, d.minute, d.second);
    return buf;
}

// Values from 1e16 up are integral; their shortest text would be in exponent notation.
constexpr double HUGE_FLOAT = 1e16;

// A cell's value as text: a text unchanged, a whole number its digits (as stored, when too long
// for 64 bits), a floating number its shortest text (its digits written out in full from 1e16 up,
// where that text would take an exponent), a logical value TRUE or FALSE, a date DD/MM/YYYY.
std::string cell_text(const Cell& c) {
    switch (c.kind) {
        case CellKind::None:
            return {};
        case CellKind::Text:
            return c.text;
        case CellKind::Integer:
            return std::to_string(c.integer);
        case CellKind::Float:
            if (!c.text.empty()) return c.text;
            if (std::isfinite(c.number) && std::fabs(c.number) >= HUGE_FLOAT)
                return integral_text(c.number);
            return double_text(c.number);
        case CellKind::Logical:
            return c.logical ? "TRUE" : "FALSE";
        case CellKind::Date:
            return datetime_text(c.date);
    }
    return {};
}

// An amount above zero, or nothing when the row must be skipped: a text that does not read as a
// number, a date or logical value, a value that is not finite, zero or below.
std::optional<double> read_amount(const Cell& c) {
    std::optional<double> v;
    switch (c.kind) {
        case CellKind::Integer:
            v = static_cast<double>(c.integer);
            break;
        case CellKind::Float:
            v = c.number;
            break;
        case CellKind::Text:
            v = leer_monto(c.text);
            break;
        default:
            return std::nullopt;
    }
    if (!v || !std::isfinite(*v) || *v <= 0) return std::nullopt;
    return v;
}

// Why an amount cell gives no amount above zero; for a cell that read_amount refused.
std::string amount_skip_reason(const Cell& c) {
    switch (c.kind) {
        case CellKind::None:
            return "Sin monto";
        case CellKind::Logical:
            return "Monto logico";
        case CellKind::Date:
            return "Monto con fecha";
        case CellKind::Integer:
            return "Monto cero o negativo";
        case CellKind::Float:
            return std::isfinite(c.number) ? "Monto cero o negativo" : "Monto infinito o invalido";
        case CellKind::Text: {
            const std::string t = trim(c.text);
            if (t.empty()) return "Sin monto";
            if (leer_monto(t)) return "Monto cero o negativo";
            // What leer_monto refuses although it has the form of a number: "inf", "NaN", 1e999.
            std::string_view body(t);
            if (body.front() == '+' || body.front() == '-') body.remove_prefix(1);
            double v = 0;
            const auto res = std::from_chars(body.data(), body.data() + body.size(), v);
            if (res.ptr == body.data() + body.size() && !body.empty() &&
                (res.ec == std::errc::result_out_of_range || !std::isfinite(v)))
                return "Monto infinito o invalido";
            return "Monto no numerico: " + t;
        }
    }
    return "Sin monto";
}

bool heading_name(std::string_view upper_name) {
    return upper_name == "BENEFICIARIO" || upper_name == "TOTAL" || upper_name == "TOTALES";
}

// Whether every cell of the row in the given columns is blank.
bool blank_row(const xlsx::Sheet& sheet, std::int64_t row,
               std::initializer_list<std::int64_t> cols) {
    for (std::int64_t col : cols)
        if (!blank(sheet.cell(row, col))) return false;
    return true;
}

// Invoice or control number: a floating number gives the digits of its integral part, any other
// value that is not blank its text unchanged, a blank cell empty text.
std::string number_text(const Cell& c) {
    if (blank(c)) return {};
    if (c.kind == CellKind::Float && c.text.empty() && std::isfinite(c.number))
        return integral_text(c.number);
    return cell_text(c);
}

// Texts computed once per distinct cell text within a load: the same 2,000 names repeat over
// 100,000 rows, and trimming and upper-casing go through ICU.
class TextCache {
public:
    // The computed text of a cell's value as text; a text cell is looked up by its own text.
    template <class F>
    const std::string& get(const Cell& c, F&& compute) {
        if (c.kind == CellKind::Text) return get(c.text, compute);
        return get(cell_text(c), compute);
    }

private:
    template <class F>
    const std::string& get(const std::string& key, F&& compute) {
        auto it = map_.find(key);
        if (it == map_.end()) it = map_.emplace(key, compute(key)).first;
        return it->second;
    }

private:
    std::unordered_map<std::string, std::string> map_;
};

// Matches one or two digits, "-", one or two digits, "-", four digits at the start of the text.
bool sheet_date(std::string_view s, std::string& day, std::string& month, std::string& year) {
    auto digit = [](char ch) { return ch >= '0' && ch <= '9'; };
    std::size_t i = 0;
    auto number = [&](std::size_t min, std::size_t max, std::string& out) {
        std::size_t start = i;
        while (i < s.size() && i - start < max && digit(s[i])) ++i;
        if (i - start < min) return false;
        out.assign(s.substr(start, i - start));
        return true;
    };
    auto dash = [&] {
        if (i < s.size() && s[i] == '-') {
            ++i;
            return true;
        }
        return false;
    };
    // Taking digits greedily finds what backtracking would: after the first digit comes either a
    // second one or the "-", so giving a digit back can never let the "-" match.
    return number(1, 2, day) && dash() && number(1, 2, month) && dash() && number(4, 4, year);
}

}  // namespace

void leer_medicos(const std::string& path, const PreviewSink& sink, const SkipSink& on_skip) {
    const auto wb = xlsx::Workbook::open(path);
    const double ut = valor_ut_actual();
    const auto keys = preview_keys();
    TextCache names, rifs;
    std::int64_t running = 0;

    for (std::size_t s = 0; s < wb->sheet_count(); ++s) {
        const xlsx::Sheet& sheet = wb->sheet(s);
        std::string day, month, year;
        if (!sheet_date(trim(sheet.name()), day, month, year)) continue;
        if (day.size() == 1) day.insert(0, "0");
        if (month.size() == 1) month.insert(0, "0");
        const std::string fecha = day + "/" + month + "/" + year;
        const std::string fac_prefix = "0" + month + year.substr(2) + "C" + day;

        for (std::int64_t row = 12; row <= sheet.max_row(); ++row) {
            const Cell name_cell = sheet.cell(row, 1);
            const std::string& nombre =
                blank(name_cell)
                    ? NO_TEXT
                    : names.get(name_cell, [](const std::string& t) { return upper(trim(t)); });
            // Heading and totals rows inside the data are told by their whole name.
            if (heading_name(nombre)) continue;
            const Cell amount_cell = sheet.cell(row, 5);
            if (nombre.empty()) {
                if (on_skip && !(blank(amount_cell) && blank(sheet.cell(row, 2))))
                    on_skip({sheet.name(), row, std::string(), "Sin nombre"});
                continue;
            }

            const auto monto = read_amount(amount_cell);
            if (!monto) {
                if (on_skip)
                    on_skip({sheet.name(), row, trim(cell_text(name_cell)),
                             amount_skip_reason(amount_cell)});
                continue;
            }

            const Cell rif_cell = sheet.cell(row, 2);
            std::string rif;
            if (!blank(rif_cell))
                rif = rifs.get(rif_cell,
                               [](const std::string& t) { return normalizar_rif(t, false); });

            // The preview shows the amount withheld; the import computes the sustraendo it stores.
            const double ret = calcular_retencion(*monto, 3.0, ut, true).first;
            ++running;
            std::string fac = fac_prefix + std::to_string(running);

            PreviewRecord rec(keys);
            rec.set_at(FECHA, fecha);
            rec.set_at(RIF, std::move(rif));
            rec.set_at(NOMBRE, nombre);
            rec.set_at(MONTO, *monto);
            rec.set_at(MFMT, fmt(*monto));
            rec.set_at(COD, std::string("002"));
            rec.set_at(PCT, std::int64_t{3});
            rec.set_at(RET, ret);
            rec.set_at(RFMT, fmt(ret));
            rec.set_at(FAC, fac);
            rec.set_at(CTRL, std::move(fac));
            rec.set_at(TIPO, std::string("PNR"));
            rec.set_at(CAT, std::string("MEDICO"));
            rec.set_at(SEL, std::int64_t{1});
            sink(rec, running - 1);
        }
    }
}

void leer_empresas(const std::string& path, std::int64_t first_row_id, const PreviewSink& sink,
                   const SkipSink& on_skip) {
    const auto wb = xlsx::Workbook::open(path);
    const double ut = valor_ut_actual();
    const auto keys = preview_keys();
    TextCache names, rifs;
    std::int64_t row_id = first_row_id;

    for (std::size_t s = 0; s < wb->sheet_count(); ++s) {
        const xlsx::Sheet& sheet = wb->sheet(s);
        for (std::int64_t row = 10; row <= sheet.max_row(); ++row) {
            const Cell name_cell = sheet.cell(row, 2);
            const Cell rif_cell = sheet.cell(row, 3);
            const Cell base_cell = sheet.cell(row, 8);
            std::optional<double> monto;
            if (!blank(name_cell) && !blank(rif_cell) && !blank(base_cell))
                monto = read_amount(base_cell);
            if (!monto) {
                if (on_skip && !blank_row(sheet, row, {2, 3, 4, 5, 6, 8})) {
                    std::string nombre =
                        blank(name_cell) ? std::string() : trim(cell_text(name_cell));
                    std::string motivo = blank(name_cell)  ? "Sin nombre"
                                         : blank(rif_cell) ? "Sin RIF"
                                                           : amount_skip_reason(base_cell);
                    // A totals row has no RIF; it is no invoice left out.
                    if (!heading_name(upper(nombre)))
                        on_skip({sheet.name(), row, std::move(nombre), std::move(motivo)});
                }
                continue;
            }

            const std::string& rif =
                rifs.get(rif_cell, [](const std::string& t) { return normalizar_rif(t, true); });

            const Cell date_cell = sheet.cell(row, 6);
            std::string fecha;
            if (date_cell.kind == CellKind::Date)
                fecha = datetime_text(date_cell.date);
            else if (!blank(date_cell))
                fecha = cell_text(date_cell);

            std::string fac = number_text(sheet.cell(row, 4));
            std::string ctrl = number_text(sheet.cell(row, 5));
            const std::string& nombre =
                names.get(name_cell, [](const std::string& t) { return upper(trim(t)); });

            const double ret = calcular_retencion(*monto, 2.0, ut, false).first;

            PreviewRecord rec(keys);
            rec.set_at(FECHA, std::move(fecha));
            rec.set_at(RIF, rif);
            rec.set_at(NOMBRE, nombre);
            rec.set_at(MONTO, *monto);
            rec.set_at(MFMT, fmt(*monto));
            rec.set_at(COD, std::string("055"));
            rec.set_at(PCT, std::int64_t{2});
            rec.set_at(RET, ret);
            rec.set_at(RFMT, fmt(ret));
            rec.set_at(FAC, std::move(fac));
            rec.set_at(CTRL, std::move(ctrl));
            rec.set_at(TIPO, std::string("PJD"));
            rec.set_at(CAT, std::string("EMPRESA"));
            rec.set_at(SEL, std::int64_t{1});
            sink(rec, row_id);
            ++row_id;
        }
    }
}

namespace {

// The rate of a preview record: the readers give a number; a record built elsewhere may carry a
// text that reads as one.
double rate_of(const PreviewRecord& rec) {
    if (const Value* v = rec.find("pct")) {
        if (auto d = std::get_if<double>(v)) return *d;
        if (auto i = std::get_if<std::int64_t>(v)) return static_cast<double>(*i);
        if (auto t = std::get_if<std::string>(v))
            if (auto d = leer_monto(*t)) return *d;
    }
    throw std::runtime_error("Porcentaje de retencion invalido: " + rec.get_text("pct"));
}

// calcular_retencion for one tax unit, computed once per amount, rate and sustraendo flag: its
// rounding formats numbers as text, and amounts repeat across a large import.
class WithholdingCache {
public:
    explicit WithholdingCache(double ut) : ut_(ut) {}

    std::pair<double, double> get(double monto, double pct, bool sustraendo) {
        const Key key{std::bit_cast<std::uint64_t>(monto), std::bit_cast<std::uint64_t>(pct),
                      sustraendo};
        auto it = map_.find(key);
        if (it == map_.end())
            it = map_.emplace(key, calcular_retencion(monto, pct, ut_, sustraendo)).first;
        return it->second;
    }

private:
    struct Key {
        std::uint64_t monto, pct;
        bool sustraendo;
        bool operator==(const Key&) const = default;
    };
    struct Hash {
        std::size_t operator()(const Key& k) const {
            return std::hash<std::uint64_t>()(k.monto * 31 + k.pct * 7 + k.sustraendo);
        }
    };
    double ut_;
    std::unordered_map<Key, std::pair<double, double>, Hash> map_;
};

}  // namespace

ImportResult importar_preview_detalle(const std::vector<PreviewRecord>& preview,
                                      const std::vector<std::int64_t>& ticked,
                                      std::int64_t periodo_id,
                                      const std::vector<std::int64_t>& omitir) {
    backup_db();
    const double ut = valor_ut_actual();
    const std::unordered_set<std::int64_t> skip(omitir.begin(), omitir.end());

    // A large import reads every beneficiary once instead of asking storage for each RIF. The new
    // beneficiaries and the lines are then stored together, in one transaction.
    BeneficiaryResolver resolver(false, ticked.size() >= PRELOAD_FROM);
    std::unordered_map<std::string, bool> code_flag;
    WithholdingCache withholding(ut);

    ImportResult res;
    std::vector<ImportLine> lines;
    lines.reserve(ticked.size());

    for (std::int64_t id : ticked) {
        if (id < 0 || static_cast<std::uint64_t>(id) >= preview.size()) continue;
        if (!skip.empty() && skip.contains(id)) continue;
        const PreviewRecord& rec = preview[static_cast<std::size_t>(id)];

        const Filing filing = resolver.resolve(rec);
        if (filing.left_out) {
            std::string nombre = rec.get_text("nombre");
            const char* motivo = trim(nombre).empty()
                                     ? "Sin RIF valido ni nombre"
                                     : "Sin RIF valido y ningun beneficiario con ese nombre";
            res.omitidas.push_back(
                {id, std::move(nombre), rec.get_text("rif"), rec.get_double("monto"), motivo});
            continue;
        }

        const std::string cod = rec.get_text("cod");
        const double pct = rate_of(rec);
        auto cit = code_flag.find(cod);
        if (cit == code_flag.end())
            cit = code_flag.emplace(cod, codigo_tiene_sustraendo(cod)).first;

        const double monto = rec.get_double("monto");
        const auto [ret, sust] = withholding.get(monto, pct, cit->second);

        ImportLine& l = lines.emplace_back();
        l.nuevo = filing.nuevo;
        BatchEntry& e = l.linea;
        e.periodo_id = periodo_id;
        e.beneficiario_id = filing.beneficiario_id;
        e.numero_factura = rec.get_text("fac");
        e.numero_control = rec.get_text("ctrl");
        e.fecha_operacion = rec.get_text("fecha");
        e.codigo_concepto = cod;
        e.monto_operacion = monto;
        e.porcentaje_retencion = pct;
        e.monto_retenido = ret;
        e.sustraendo = sust;
        e.origen = rec.get_text("cat") == "MEDICO" ? "IMPORTADO_MEDICOS" : "IMPORTADO_EMPRESAS";
    }

    guardar_importacion(resolver.nuevos(), lines);
    res.registros = static_cast<std::int64_t>(lines.size());
    return res;
}

std::int64_t importar_preview(const std::vector<PreviewRecord>& preview,
                              const std::vector<std::int64_t>& ticked, std::int64_t periodo_id) {
    return importar_preview_detalle(preview, ticked, periodo_id).registros;
}

}  // namespace quorvi
