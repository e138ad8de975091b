// The doctors' and companies' sheet readers: rows streamed from the workbook into the preview
// store.

#include "import/import.h"

#include <algorithm>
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
#include "import/cell_text.h"
#include "import/resolver.h"
#include "import/workbook_checks.h"
#include "rules/amount_text.h"
#include "rules/rules.h"
#include "xlsx/row_stream.h"

namespace quorvi {

namespace {

using xlsx::CellKind;
using xlsx::CellView;
using TextId = PreviewStore::TextId;

// Rows read between two calls of a load's progress.
constexpr std::size_t PROGRESS_EVERY = 1024;

// No value, an empty text, the number zero or the logical value false.
bool blank(const CellView& c) {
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

// An amount above zero, or nothing when the row must be skipped: a text that does not read as a
// number, a date or logical value, a value that is not finite, zero or below.
std::optional<double> read_amount(const CellView& c) {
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
std::string amount_skip_reason(const CellView& c) {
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

// A row just added whose amount was a text that may have been meant in thousands ("4.250" read
// as 4.25): left unticked and tinted, and told to the user with the row's id.
void flag_if_ambiguous(PreviewStore& out, const CellView& amount, const SkipSink& on_skip,
                       const std::string& sheet, std::int64_t row, const CellView& name) {
    if (amount.kind != CellKind::Text || !monto_ambiguo(amount.text)) return;
    const std::size_t i = out.size() - 1;
    out.set_ticked(i, false);
    out.set_tint(i, PreviewStore::Tint::Doubtful);
    if (on_skip)
        on_skip({sheet, row, trim(cell_text(name)),
                 "Monto ambiguo: " + trim(amount.text) + " se leyo como " +
                     texto_monto_leido(out.monto(i)),
                 static_cast<std::int64_t>(i)});
}

bool heading_name(std::string_view upper_name) {
    return upper_name == "BENEFICIARIO" || upper_name == "TOTAL" || upper_name == "TOTALES";
}

// Whether every cell of the row in the given columns is blank.
bool blank_row(const xlsx::RowView& row, std::initializer_list<std::int64_t> cols) {
    for (std::int64_t col : cols)
        if (!blank(row.cell(col))) return false;
    return true;
}

// Invoice or control number, added to the store: a floating number gives the digits of its
// integral part, any other value that is not blank its text unchanged, a blank cell empty text.
TextId number_text(PreviewStore& store, const CellView& c) {
    if (blank(c)) return PreviewStore::EMPTY_TEXT;
    if (c.kind == CellKind::Text) return store.add_text(c.text);
    if (c.kind == CellKind::Integer) {
        char buf[24];
        const auto res = std::to_chars(buf, buf + sizeof buf, c.integer);
        return store.add_text(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)));
    }
    if (c.kind == CellKind::Float && c.text.empty() && std::isfinite(c.number))
        return store.add_text(integral_text(c.number));
    return store.add_text(cell_text(c));
}

// Texts computed once per distinct cell text within a load and interned in the store: the same
// 2,000 names repeat over 100,000 rows, and trimming and upper-casing go through ICU. A shared
// string is found by its index in the workbook's table, any other cell by its text.
class TextCache {
public:
    TextCache(PreviewStore& store, std::string (*compute)(std::string_view))
        : store_(store), compute_(compute) {}

    TextId get(const CellView& c) {
        if (c.shared >= 0) {
            const auto i = static_cast<std::size_t>(c.shared);
            if (i >= by_shared_.size())
                by_shared_.resize(std::max(i + 1, by_shared_.size() * 2), UNSET);
            TextId& id = by_shared_[i];
            if (id == UNSET) id = store_.intern(compute_(c.text));
            return id;
        }
        if (c.kind == CellKind::Text) return by_text(c.text);
        return by_text(cell_text(c));
    }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const {
            return std::hash<std::string_view>()(s);
        }
    };
    static constexpr TextId UNSET = 0xFFFFFFFF;

    TextId by_text(std::string_view t) {
        auto it = other_.find(t);
        if (it == other_.end())
            it = other_.emplace(std::string(t), store_.intern(compute_(t))).first;
        return it->second;
    }

    PreviewStore& store_;
    std::string (*compute_)(std::string_view);
    std::vector<TextId> by_shared_;
    std::unordered_map<std::string, TextId, Hash, std::equal_to<>> other_;
};

std::string name_of(std::string_view t) { return upper(trim(t)); }
std::string doctor_rif(std::string_view t) { return normalizar_rif(t, false); }
std::string company_rif(std::string_view t) { return normalizar_rif(t, true); }
std::string as_is(std::string_view t) { return std::string(t); }

// The tax unit, read from the configuration once per load, after the workbook opened.
class LoadUt {
public:
    void read() {
        if (read_) return;
        read_ = true;
        ut_ = valor_ut_vigente();
    }
    double get() const { return ut_; }

private:
    double ut_ = VALOR_UT_POR_DEFECTO;
    bool read_ = false;
};

// The doctors' reader. `after_row` runs after each row added and returns false to stop the load.
template <class AfterRow>
bool read_medicos(const std::string& path, PreviewStore& out, const SkipSink& on_skip,
                  AfterRow&& after_row) {
    struct SheetInfo {
        TextId fecha, fac_prefix;
    };
    std::unordered_map<std::string, SheetInfo> dated;
    TextCache names(out, name_of), rifs(out, doctor_rif);
    LoadUt ut;
    std::uint64_t running = 0;
    std::string cur_name;
    SheetInfo cur{};

    const auto want = [&](const std::string& sheet) {
        ut.read();
        std::string day, month, year;
        if (!sheet_date(trim(sheet), day, month, year)) return false;
        // Two digits each, the zero written first and the digits appended.
        const auto two = [](const std::string& d) {
            return d.size() >= 2 ? d : std::string(2 - d.size(), '0') + d;
        };
        day = two(day);
        month = two(month);
        dated[sheet] = {out.intern(day + "/" + month + "/" + year),
                        out.intern("0" + month + year.substr(2) + "C" + day)};
        return true;
    };
    const auto on_row = [&](const std::string& sheet, const xlsx::RowView& row) {
        const std::int64_t r = row.number();
        if (r < 12) return true;
        if (sheet != cur_name) {
            cur = dated.at(sheet);
            cur_name = sheet;
        }
        const CellView name_cell = row.cell(1);
        const TextId nombre = blank(name_cell) ? PreviewStore::EMPTY_TEXT : names.get(name_cell);
        // Heading and totals rows inside the data are told by their whole name.
        if (heading_name(out.text(nombre))) return true;
        const CellView amount_cell = row.cell(5);
        if (nombre == PreviewStore::EMPTY_TEXT) {
            if (on_skip && !(blank(amount_cell) && blank(row.cell(2))))
                on_skip({sheet, r, std::string(), "Sin nombre"});
            return true;
        }
        const auto monto = read_amount(amount_cell);
        if (!monto) {
            if (on_skip)
                on_skip({sheet, r, trim(cell_text(name_cell)), amount_skip_reason(amount_cell)});
            return true;
        }
        const CellView rif_cell = row.cell(2);
        const TextId rif = blank(rif_cell) ? PreviewStore::EMPTY_TEXT : rifs.get(rif_cell);
        // The preview shows the amount withheld; the import computes the sustraendo it stores.
        ++running;
        if (running >= 0xFFFFFFFFu) throw std::length_error("Demasiadas filas");
        out.add_medico(cur.fecha, rif, nombre, *monto,
                       calcular_retencion(*monto, 3.0, ut.get(), true).first, cur.fac_prefix,
                       static_cast<std::uint32_t>(running));
        flag_if_ambiguous(out, amount_cell, on_skip, sheet, r, name_cell);
        return after_row();
    };
    const bool done = xlsx::read_rows(path, want, on_row);
    ut.read();
    return done;
}

// The companies' reader, as read_medicos.
template <class AfterRow>
bool read_empresas(const std::string& path, PreviewStore& out, const SkipSink& on_skip,
                   AfterRow&& after_row) {
    TextCache names(out, name_of), rifs(out, company_rif), date_texts(out, as_is);
    std::unordered_map<std::int64_t, TextId> dates;  // by day (or time of day)
    LoadUt ut;

    const auto want = [&](const std::string&) {
        ut.read();
        return true;
    };
    const auto on_row = [&](const std::string& sheet, const xlsx::RowView& row) {
        const std::int64_t r = row.number();
        if (r < 10) return true;
        const CellView name_cell = row.cell(2);
        const CellView rif_cell = row.cell(3);
        const CellView base_cell = row.cell(8);
        std::optional<double> monto;
        if (!blank(name_cell) && !blank(rif_cell) && !blank(base_cell))
            monto = read_amount(base_cell);
        if (!monto) {
            if (on_skip && !blank_row(row, {2, 3, 4, 5, 6, 8})) {
                std::string nombre = blank(name_cell) ? std::string() : trim(cell_text(name_cell));
                std::string motivo = blank(name_cell)  ? "Sin nombre"
                                     : blank(rif_cell) ? "Sin RIF"
                                                       : amount_skip_reason(base_cell);
                // A totals row has no RIF; it is no invoice left out.
                if (!heading_name(upper(nombre)))
                    on_skip({sheet, r, std::move(nombre), std::move(motivo)});
            }
            return true;
        }

        const TextId rif = rifs.get(rif_cell);
        const CellView date_cell = row.cell(6);
        TextId fecha = PreviewStore::EMPTY_TEXT;
        if (date_cell.kind == CellKind::Date) {
            const xlsx::DateTime& d = date_cell.date;
            const std::int64_t key = d.has_date
                                         ? (d.year * 100LL + d.month) * 100 + d.day
                                         : -((d.hour * 100LL + d.minute) * 100 + d.second) - 1;
            auto [it, fresh] = dates.try_emplace(key, PreviewStore::EMPTY_TEXT);
            if (fresh) it->second = out.intern(datetime_text(d));
            fecha = it->second;
        } else if (!blank(date_cell)) {
            fecha = date_texts.get(date_cell);
        }
        const TextId fac = number_text(out, row.cell(4));
        const TextId ctrl = number_text(out, row.cell(5));
        const TextId nombre = names.get(name_cell);
        out.add_empresa(fecha, rif, nombre, *monto,
                        calcular_retencion(*monto, 2.0, ut.get(), false).first, fac, ctrl);
        flag_if_ambiguous(out, base_cell, on_skip, sheet, r, name_cell);
        return after_row();
    };
    const bool done = xlsx::read_rows(path, want, on_row);
    ut.read();
    return done;
}

// Calls progress every PROGRESS_EVERY rows added.
struct ProgressEvery {
    const LoadProgress& progress;
    const PreviewStore& store;
    std::size_t n = 0;
    bool operator()() {
        if (++n % PROGRESS_EVERY != 0 || !progress) return true;
        return progress(store.size());
    }
};

// Hands each row added to a sink as a record, with its row id.
struct ToSink {
    const PreviewSink& sink;
    const PreviewStore& store;
    std::int64_t first_id;
    bool operator()() {
        const std::size_t i = store.size() - 1;
        sink(store.record(i), first_id + static_cast<std::int64_t>(i));
        return true;
    }
};

}  // namespace

bool leer_medicos(const std::string& path, PreviewStore& out, const SkipSink& on_skip,
                  const LoadProgress& progress) {
    return read_medicos(path, out, on_skip, ProgressEvery{progress, out});
}

bool leer_empresas(const std::string& path, PreviewStore& out, const SkipSink& on_skip,
                   const LoadProgress& progress) {
    return read_empresas(path, out, on_skip, ProgressEvery{progress, out});
}

void leer_medicos(const std::string& path, const PreviewSink& sink, const SkipSink& on_skip) {
    PreviewStore store;
    read_medicos(path, store, on_skip, ToSink{sink, store, 0});
}

void leer_empresas(const std::string& path, std::int64_t first_row_id, const PreviewSink& sink,
                   const SkipSink& on_skip) {
    PreviewStore store;
    // Rows loaded unticked are told by the row ids the sink hands out.
    SkipSink skips;
    if (on_skip)
        skips = [&](SkippedRow row) {
            if (row.id_vista >= 0) row.id_vista += first_row_id;
            on_skip(row);
        };
    read_empresas(path, store, skips, ToSink{sink, store, first_row_id});
}

}  // namespace quorvi
