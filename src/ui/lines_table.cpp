#include "ui/lines_table.h"

#include <QPointer>
#include <memory>
#include <string>
#include <string_view>

#include "database/database.h"
#include "rules/concepts.h"
#include "rules/rules.h"
#include "ui/line_rows.h"
#include "ui/page.h"
#include "ui/palette.h"

namespace quorvi {

std::size_t fill_lines(DataTable* t, const std::optional<PeriodRecord>& periodo,
                       const std::function<void(const LineList&)>& also) {
    if (!periodo) {
        t->model()->show_rows(nullptr);
        return 0;
    }
    LineList lines = listar_retenciones_periodo(periodo->get_int("id"));
    if (also) also(lines);

    // A line whose code is for another person type than its beneficiary's says so when the
    // pointer rests on it.
    std::vector<std::pair<std::int64_t, QString>> avisos;
    const auto codes = conceptos_por_codigo();
    const Record* last_code = nullptr;  // lines of one code come in runs
    std::string last_text = "\x01", last_type;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const StoredValue code = lines.get(i, LineField::Codigo);
        const bool is_text = code.kind == StoredValue::Text;
        if (!is_text || code.text != last_text) {
            last_text = is_text ? std::string(code.text) : value_text(code.value());
            const auto c = codes.find(codigo_de_tres(last_text));
            last_code = c == codes.end() ? nullptr : &c->second;
            last_type = last_code ? last_code->get_text("tipo_persona") : std::string();
        }
        const StoredValue tipo = lines.get(i, LineField::TipoPersona);
        if (!last_code || tipo.kind != StoredValue::Text || tipo.text == last_type) continue;
        const std::string aviso = aviso_tipo_persona(
            last_code->get_text("codigo"), last_code->get_text("descripcion"), last_type,
            value_text(lines.get(i, LineField::Rif).value()), std::string(tipo.text));
        if (!aviso.empty()) avisos.emplace_back(lines.id(i), QString::fromStdString(aviso));
    }
    t->model()->show_rows(std::make_unique<LineRows>(std::move(lines), t->cols));
    for (const auto& [id, aviso] : avisos) t->set_tooltip(id, aviso);
    return avisos.size();
}

void store_tick(std::int64_t rid, bool state) {
    try {
        toggle_seleccion(rid, state);
    } catch (const LineaCambiada&) {
        throw;  // says itself that nothing was stored; the page lists the line again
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
        bool changed = false;
        const bool stored = page.run(
            [&] {
                if (!periodo) return;
                try {
                    store_ticks_shown(table, periodo->get_int("id"), state);
                } catch (const LineaCambiada&) {
                    changed = true;  // the page lists the lines again as stored
                    throw;
                } catch (const std::exception& e) {
                    throw std::runtime_error(
                        "No se guardaron las marcas; las casillas vuelven a como estaban.\n" +
                        texto_error(e));
                }
                if (after) after();
            },
            window_of(table));
        if (!stored && !changed && table) table->undo_all_set();
    });
}

void store_ticks_shown(DataTable* t, std::int64_t pid, bool state) {
    if (t->model()->filtering())
        seleccionar_retenciones(t->model()->view_ids(), state);
    else
        seleccionar_todos(pid, state);
}

}  // namespace quorvi
