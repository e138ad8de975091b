#include "ui/withholdings_page.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>
#include <stdexcept>

#include "database/database.h"
#include "rules/rules.h"
#include "ui/dialogs.h"
#include "ui/export_actions.h"
#include "ui/line_dialog.h"
#include "ui/line_search.h"
#include "ui/line_undo.h"
#include "ui/lines_table.h"
#include "ui/status_bar.h"

namespace quorvi {

namespace {

// Runs `fn` when the Delete key (Supr) is pressed without modifiers in the watched widget.
class DeleteKeyFilter : public QObject {
public:
    DeleteKeyFilter(QObject* parent, std::function<void()> fn)
        : QObject(parent), fn_(std::move(fn)) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::KeyPress) {
            auto* k = static_cast<QKeyEvent*>(e);
            if (k->key() == Qt::Key_Delete &&
                (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                fn_();
                return true;
            }
        }
        return QObject::eventFilter(o, e);
    }

private:
    std::function<void()> fn_;
};

QString amount_text(const PeriodSummary& s, const char* key) {
    return QStringLiteral("Bs.") +
           QString::fromStdString(fmt(s.is_null(key) ? 0.0 : s.get_double(key)));
}

}  // namespace

void WithholdingsPage::build() {
    header(QStringLiteral("Retenciones del Periodo"),
           QStringLiteral("Visualizar y gestionar retenciones"));
    periodo_bar();
    if (!periodo()) return;

    // Totals strips: every line of the period, ticked or not; under it the ticked lines, which
    // are what the declaration will hold. Both follow every change made on the page.
    struct Total {
        const char* name;
        const QString& color;
    };
    auto strip_of = [this](const char* name, std::initializer_list<Total> totals, int below) {
        auto* strip = new QWidget(this);
        strip->setObjectName(QString::fromUtf8(name));
        auto* sl = new QHBoxLayout(strip);
        sl->setContentsMargins(0, 0, 0, 0);
        sl->setSpacing(20);
        for (const auto& t : totals) {
            auto* l = label(strip, {}, 12, true, t.color);
            l->setObjectName(QString::fromUtf8(t.name));
            sl->addWidget(l);
            totals_.emplace_back(l);
        }
        sl->addStretch(1);
        place(strip, QMargins(20, 0, 20, below));
    };
    strip_of("ret_totales",
             {{"ret_registros", BLUE},
              {"ret_monto", NAVY},
              {"ret_retenido", GREEN},
              {"ret_benef", TEAL}},
             2);
    strip_of("ret_sel_totales",
             {{"ret_sel_registros", BLUE}, {"ret_sel_monto", NAVY}, {"ret_sel_retenido", GREEN}},
             5);

    // Tool strip.
    auto* tools = new QWidget(this);
    auto* tl = new QHBoxLayout(tools);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(6);
    auto* nueva = button(tools, QStringLiteral("+ Linea"), {.bg = TEAL, .w = 100, .h = 28},
                         [this] { open_line(std::nullopt); });
    nueva->setObjectName(QStringLiteral("ret_nueva"));
    nueva->setAccessibleName(QStringLiteral("Agregar linea"));
    tl->addWidget(nueva);
    auto* quitar = button(tools, QStringLiteral("Eliminar Selec."), {.bg = RED, .w = 120, .h = 28},
                          [this] { delete_selected(); });
    quitar->setObjectName(QStringLiteral("ret_eliminar_sel"));
    quitar->setAccessibleName(QStringLiteral("Eliminar lineas resaltadas"));
    quitar->setToolTip(QStringLiteral("Elimina las lineas resaltadas en la tabla (Supr)"));
    tl->addWidget(quitar);
    add_output_buttons(tools, tl);
    tl->addStretch(1);
    auto* del = button(tools, QStringLiteral("Eliminar Todo"), {.bg = RED, .w = 120, .h = 28},
                       [this] { delete_all(); });
    del->setObjectName(QStringLiteral("ret_eliminar"));
    tl->addWidget(del);
    place(tools, QMargins(20, 0, 20, 5));

    auto* c = card();
    auto* cl = new QVBoxLayout(c);
    cl->setContentsMargins(10, 10, 10, 10);
    cl->setSpacing(8);
    table_ = table(c,
                   {{"id", "#", 40},
                    {"fecha_operacion", "Fecha", 80},
                    {"rif", "RIF", 100},
                    {"nombre", "Nombre", 160},
                    {"numero_factura", "Factura", 90},
                    {"codigo_concepto", "Cod", 40},
                    {"mfmt", "Monto", 90},
                    {"pfmt", "%", 35},
                    {"rfmt", "Retenido", 85},
                    {"sfmt", "Sust.", 70}},
                   true, [this](std::int64_t rid, bool val) { check(rid, val); });
    table_->setObjectName(QStringLiteral("ret_tabla"));
    name_table(table_, QStringLiteral("Retenciones del periodo"));
    // Ctrl+A / Ctrl+Shift+A in the table store every tick at once.
    store_all_ticks(*this, table_, periodo(), [this] { refresh_totals(); });
    // Double click or Enter edits the line; Shift and Ctrl extend the highlight for a delete.
    table_->body->setSelectionMode(QAbstractItemView::ExtendedSelection);
    on(table_->body, &QAbstractItemView::activated, [this](const QModelIndex& index) {
        if (!index.isValid() || !table_) return;
        open_line(table_->model()->row_id(table_->model()->added_row(index.row())));
    });
    table_->body->installEventFilter(new DeleteKeyFilter(
        table_->body, [this] { host().run_guarded([this] { delete_selected(); }, window()); }));

    // Search strip over the table, and the undo of the last delete at its right.
    auto* find = new QHBoxLayout();
    find->setSpacing(8);
    search_ = add_line_search(*this, c, find, table_, "ret");
    find->addStretch(1);
    undo_ = button(c, QStringLiteral("Deshacer"), {.bg = NAVY, .w = 100, .h = 28},
                   [this] { undo_delete(); });
    undo_->setObjectName(QStringLiteral("ret_deshacer"));
    undo_->setAccessibleName(QStringLiteral("Deshacer la ultima eliminacion de lineas"));
    undo_->setToolTip(QStringLiteral("Repone las ultimas lineas eliminadas (Ctrl+Z)"));
    find->addWidget(undo_);
    cl->addLayout(find);
    auto* undo_key = new QShortcut(QKeySequence::Undo, this);
    connect(undo_key, &QShortcut::activated, this,
            [this] { host().run_guarded([this] { undo_delete(); }, window()); });
    show_undo();
    cl->addWidget(table_);
    avisos_ = label(c, {}, 11, false, RED);
    avisos_->setObjectName(QStringLiteral("ret_avisos"));
    avisos_->hide();
    cl->addWidget(avisos_);
    place(c, QMargins(20, 0, 20, 20), true);
    refresh();
}

// Vouchers, their print preview and the list's exports, at the left of the tool strip.
void WithholdingsPage::add_output_buttons(QWidget* tools, QHBoxLayout* tl) {
    const QString base =
        QStringLiteral("Retenciones_") +
        (periodo() ? QString::fromStdString(periodo()->get_text("periodo")) : QString());
    add_tool_buttons(
        *this, tools, tl,
        {{"ret_comprobantes", "Comprobantes", "Comprobantes de retencion en PDF", TEAL, 120,
          [this] { write_vouchers(host(), window()); }},
         {"ret_imprimir", "Imprimir", "Imprimir comprobantes", NAVY, 90,
          [this] { print_vouchers(host(), window()); }},
         {"ret_excel", "Excel", "Exportar retenciones a Excel", GREEN, 70,
          [this, base] { export_table(host(), window(), table_, base, ExportFormat::Xlsx); }},
         {"ret_csv", "CSV", "Exportar retenciones a CSV", GREEN, 70,
          [this, base] { export_table(host(), window(), table_, base, ExportFormat::Csv); }}});
}

void WithholdingsPage::refresh() {
    const std::size_t marked = table_ ? fill_lines(table_, periodo()) : 0;
    if (avisos_) {
        avisos_->setText(QStringLiteral("%1 lineas tienen un codigo de otro tipo de persona que su "
                                        "beneficiario (el puntero sobre la fila dice cual)")
                             .arg(static_cast<qulonglong>(marked)));
        avisos_->setVisible(marked > 0);
    }
    refresh_totals();
}

void WithholdingsPage::refresh_totals() {
    if (!periodo() || totals_.size() != 7) return;
    const std::int64_t pid = periodo()->get_int("id");
    const auto [s, sel] = get_resumenes_periodo(pid);
    const QString texts[] = {
        QStringLiteral("Registros: %1").arg(s.get_int("total_reg", 0)),
        QStringLiteral("Monto: ") + amount_text(s, "total_monto"),
        QStringLiteral("Retenido: ") + amount_text(s, "total_ret"),
        QStringLiteral("Benef.: %1").arg(s.get_int("total_benef", 0)),
        QStringLiteral("Seleccionados: %1").arg(sel.get_int("total_reg", 0)),
        QStringLiteral("Monto: ") + amount_text(sel, "total_monto"),
        QStringLiteral("Retenido: ") + amount_text(sel, "total_ret"),
    };
    for (std::size_t i = 0; i < totals_.size(); ++i)
        if (totals_[i]) totals_[i]->setText(texts[i]);
}

void WithholdingsPage::check(std::int64_t rid, bool val) {
    store_tick(rid, val);
    refresh_totals();
}

void WithholdingsPage::delete_all() {
    if (!periodo()) return;
    const QString key = QString::fromStdString(periodo()->get_text("periodo"));
    if (!dialogs().ask(window(), QStringLiteral("Confirmar"),
                       QStringLiteral("Eliminar TODAS las retenciones del periodo %1?").arg(key)))
        return;
    if (!confirmar_declarado()) return;
    // A copy of the database first, as before an import: the lines stay recoverable after the
    // program closes too.
    {
        WaitCursor wait;
        backup_db();
        keep_for_undo(quitar_retenciones_periodo(periodo()->get_int("id")));
    }
    refresh();
    sbar().left(QStringLiteral("Retenciones eliminadas"));
}

void WithholdingsPage::keep_for_undo(std::vector<WithholdingRecord> rows) {
    if (rows.empty()) return;
    host().line_undo().push(
        {get_db_path(), periodo()->get_int("id"), periodo()->get_text("periodo"), std::move(rows)});
    show_undo();
}

void WithholdingsPage::show_undo() {
    if (undo_) undo_->setEnabled(host().line_undo().newest(get_db_path()) != nullptr);
}

void WithholdingsPage::undo_delete() {
    LineUndo& undo = host().line_undo();
    const std::string db = get_db_path();
    const LineUndo::Entry* e = undo.newest(db);
    if (!e) {
        sbar().left(QStringLiteral("No hay eliminaciones que deshacer"));
        return;
    }
    const QString key = QString::fromStdString(e->periodo);
    // The period may have been declared since the delete.
    const PeriodRecord p = get_periodo(e->periodo_id);
    if (!p.empty() && es_declarado(p) &&
        !dialogs().ask(window(), QStringLiteral("Confirmar"),
                       QStringLiteral("El periodo %1 ya fue declarado. Continuar?").arg(key)))
        return;
    std::size_t n = 0;
    {
        WaitCursor wait;
        n = reponer_retenciones(e->rows);
    }
    const bool here = periodo() && periodo()->get_int("id") == e->periodo_id;
    undo.drop_newest(db);
    refresh();
    show_undo();
    const QString done =
        n == 1 ? QStringLiteral("1 linea restaurada")
               : QStringLiteral("%1 lineas restauradas").arg(static_cast<qlonglong>(n));
    sbar().left(here ? done : done + QStringLiteral(" en el periodo %1").arg(key));
}

std::vector<std::int64_t> WithholdingsPage::highlighted() const {
    std::vector<std::int64_t> ids;
    if (!table_) return ids;
    QModelIndexList rows = table_->body->selectionModel()->selectedRows();
    std::sort(rows.begin(), rows.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& i : rows)
        ids.push_back(table_->model()->row_id(table_->model()->added_row(i.row())));
    return ids;
}

void WithholdingsPage::delete_selected() {
    if (!periodo() || !table_) return;
    const std::vector<std::int64_t> ids = highlighted();
    if (ids.empty()) {
        dialogs().warning(window(), QStringLiteral("Aviso"),
                          QStringLiteral("Resalte en la tabla las lineas a eliminar"));
        return;
    }
    const QString text = ids.size() == 1 ? QStringLiteral("Eliminar 1 linea seleccionada?")
                                         : QStringLiteral("Eliminar %1 lineas seleccionadas?")
                                               .arg(static_cast<qlonglong>(ids.size()));
    if (!dialogs().ask(window(), QStringLiteral("Confirmar"), text)) return;
    if (!confirmar_declarado()) return;
    std::vector<WithholdingRecord> rows = quitar_retenciones(ids);
    const std::size_t n = rows.size();
    keep_for_undo(std::move(rows));
    refresh();
    sbar().left(cuenta(static_cast<qlonglong>(n), "linea eliminada", "lineas eliminadas"));
}

void WithholdingsPage::open_line(std::optional<std::int64_t> rid) {
    if (!periodo()) return;
    std::optional<WithholdingRecord> linea;
    if (rid) {
        WithholdingRecord r = get_retencion(*rid);
        if (r.empty()) {
            refresh();
            throw std::runtime_error("La linea ya no existe");
        }
        linea = std::move(r);
    }
    if (!confirmar_declarado()) return;
    line_dlg_ = open_line_dialog(
        window(), *periodo(), linea,
        [this](const std::function<void()>& fn, QWidget* over) { host().run_guarded(fn, over); },
        [this, rid](const LineaManual& l, QDialog* dlg) {
            const std::int64_t pid = periodo()->get_int("id");
            const std::int64_t id = rid ? *rid : agregar_retencion_manual(pid, l);
            if (rid) editar_retencion(*rid, l);
            dlg->close();
            refresh();
            sbar().left(rid ? QStringLiteral("Linea %1 modificada").arg(id)
                            : QStringLiteral("Linea %1 agregada").arg(id));
        });
}

}  // namespace quorvi
