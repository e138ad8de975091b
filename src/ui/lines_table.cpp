#include "ui/lines_table.h"

#include <QPointer>
#include <cmath>
#include <memory>
#include <string>
#include <string_view>

#include "database/database.h"
#include "rules/concepts.h"
#include "rules/rules.h"
#include "ui/page.h"
#include "ui/palette.h"

namespace quorvi {

namespace {

const Value NULL_VALUE{};
const QString NO_COLOR;

// Positions of named columns in stored records. Rows of one query share one list of column names,
// so the names are looked up once per list rather than once per row and column.
class SourceColumns {
public:
    explicit SourceColumns(std::vector<std::string> names) : names_(std::move(names)) {}

    const Value& get(const Record& r, std::size_t which) {
        if (r.empty()) return NULL_VALUE;
        if (&r.key_at(0) != layout_ || r.size() != size_) relayout(r);
        const int p = pos_[which];
        return p < 0 ? NULL_VALUE : r.value_at(static_cast<std::size_t>(p));
    }

private:
    void relayout(const Record& r) {
        layout_ = &r.key_at(0);
        size_ = r.size();
        pos_.assign(names_.size(), -1);
        for (std::size_t n = 0; n < names_.size(); ++n)
            for (std::size_t i = 0; i < size_; ++i)
                if (r.key_at(i) == names_[n]) {
                    pos_[n] = static_cast<int>(i);
                    break;
                }
    }

    std::vector<std::string> names_;
    const std::string* layout_ = nullptr;
    std::size_t size_ = 0;
    std::vector<int> pos_;
};

std::optional<double> number(const Value& v) {
    if (auto* d = std::get_if<double>(&v)) return *d;
    if (auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (auto* s = std::get_if<std::string>(&v)) return leer_monto(*s);
    return std::nullopt;
}

// The rate with its fraction dropped (2.5 shows 2).
std::string whole_rate(const Value& v) {
    const std::optional<double> d = number(v);
    if (!d) return value_text(v);
    if (!std::isfinite(*d) || std::fabs(*d) >= 9.2e18) return double_text(*d);
    return std::to_string(static_cast<std::int64_t>(*d));
}

// What a column of a line table shows.
enum class Shown { Stored, Seq, Monto, Pct, Ret, Sust };

Shown shown_of(const std::string& key) {
    if (key == "seq") return Shown::Seq;
    if (key == "mfmt") return Shown::Monto;
    if (key == "pfmt") return Shown::Pct;
    if (key == "rfmt") return Shown::Ret;
    if (key == "sfmt") return Shown::Sust;
    return Shown::Stored;
}

}  // namespace

std::size_t fill_lines(DataTable* t, const std::optional<PeriodRecord>& periodo) {
    t->clear();
    if (!periodo) return 0;
    std::vector<WithholdingRecord> lines = get_retenciones_periodo(periodo->get_int("id"));

    // One display record, reused for every row: the table copies the texts it is given. Its names
    // are the table's column keys in order, then _sel.
    auto keys = std::make_shared<Record::Keys>();
    std::vector<std::string> sources;  // stored columns read by position
    std::vector<Shown> shown;
    std::vector<std::size_t> source_of;  // column -> index into sources (stored columns)
    for (const auto& c : t->cols) {
        keys->push_back(c.key);
        shown.push_back(shown_of(c.key));
        source_of.push_back(sources.size());
        if (shown.back() == Shown::Stored)
            sources.push_back(c.key);
        else
            source_of.back() = static_cast<std::size_t>(-1);
    }
    keys->push_back("_sel");
    const std::size_t ID = sources.size(), SEL = ID + 1, CODE = ID + 2, MONTO = ID + 3,
                      PCT = ID + 4, RET = ID + 5, SUST = ID + 6, RIF = ID + 7, TIPO = ID + 8;
    for (const char* k :
         {"id", "seleccionado", "codigo_concepto", "monto_operacion", "porcentaje_retencion",
          "monto_retenido", "sustraendo", "rif", "tipo_persona"})
        sources.emplace_back(k);
    SourceColumns src(std::move(sources));
    Record disp(keys);
    t->reserve(lines.size());
    const std::size_t ncols = t->cols.size();

    auto amount = [](const Value& v) { return fmt(number(v)); };
    // A line whose code is for another person type than its beneficiary's says so when the
    // pointer rests on it.
    std::size_t marked = 0;
    const auto codes = conceptos_por_codigo();
    const Record* last_code = nullptr;  // lines of one code come in runs
    std::string last_text = "\x01", last_type;
    auto mismatch = [&](const Value& code, const Value& rif, const Value& tipo) {
        const auto* code_text = std::get_if<std::string>(&code);
        if (!code_text || *code_text != last_text) {
            last_text = code_text ? *code_text : value_text(code);
            const auto c = codes.find(codigo_de_tres(last_text));
            last_code = c == codes.end() ? nullptr : &c->second;
            last_type = last_code ? last_code->get_text("tipo_persona") : std::string();
        }
        const auto* tipo_text = std::get_if<std::string>(&tipo);
        if (!last_code || !tipo_text || last_type == *tipo_text) return std::string();
        return aviso_tipo_persona(last_code->get_text("codigo"), last_code->get_text("descripcion"),
                                  last_type, value_text(rif), *tipo_text);
    };
    std::int64_t seq = 0;
    for (auto& r : lines) {
        ++seq;
        for (std::size_t c = 0; c < ncols; ++c) {
            Value& out = disp.value_at(c);
            switch (shown[c]) {
                case Shown::Stored:
                    out = src.get(r, source_of[c]);
                    break;
                case Shown::Seq:
                    out = seq;
                    break;
                case Shown::Monto:
                    out = amount(src.get(r, MONTO));
                    break;
                case Shown::Pct:
                    out = whole_rate(src.get(r, PCT));
                    break;
                case Shown::Ret:
                    out = amount(src.get(r, RET));
                    break;
                case Shown::Sust:
                    out = amount(src.get(r, SUST));
                    break;
            }
        }
        disp.value_at(ncols) = std::int64_t{truth(src.get(r, SEL)) ? 1 : 0};
        const Value& code = src.get(r, CODE);
        const auto* code_text = std::get_if<std::string>(&code);
        const bool blue = code_text && *code_text == "055";
        const auto* id = std::get_if<std::int64_t>(&src.get(r, ID));
        const std::string aviso = mismatch(code, src.get(r, RIF), src.get(r, TIPO));
        t->add_row(disp, id ? std::optional<std::int64_t>(*id) : std::nullopt,
                   blue ? BLUE : NO_COLOR);
        if (!aviso.empty() && id) {
            t->set_tooltip(*id, QString::fromStdString(aviso));
            ++marked;
        }
        r = Record();  // freed while still in the cache rather than in a second pass
    }
    return marked;
}

void store_tick(std::int64_t rid, bool state) {
    try {
        toggle_seleccion(rid, state);
    } catch (const std::exception& e) {
        throw std::runtime_error("No se guardo la marca; la casilla vuelve a como estaba.\n" +
                                 texto_error(e));
    }
}

void store_all_ticks(Page& page, DataTable* t, const std::optional<PeriodRecord>& periodo,
                     std::function<void()> after) {
    const QPointer<DataTable> table(t);
    QObject::connect(t, &DataTable::all_set, &page, [&page, table, &periodo, after](bool state) {
        if (!table) return;
        const bool stored = page.run(
            [&] {
                if (!periodo) return;
                try {
                    store_ticks_shown(table, periodo->get_int("id"), state);
                } catch (const std::exception& e) {
                    throw std::runtime_error(
                        "No se guardaron las marcas; las casillas vuelven a como estaban.\n" +
                        texto_error(e));
                }
                if (after) after();
            },
            window_of(table));
        if (!stored && table) table->undo_all_set();
    });
}

void store_ticks_shown(DataTable* t, std::int64_t pid, bool state) {
    if (t->model()->filtering())
        seleccionar_retenciones(t->model()->view_ids(), state);
    else
        seleccionar_todos(pid, state);
}

}  // namespace quorvi
