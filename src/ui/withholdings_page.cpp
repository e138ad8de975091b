#include "ui/withholdings_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "database/database.h"
#include "rules/rules.h"
#include "ui/dialogs.h"
#include "ui/export_actions.h"
#include "ui/lines_table.h"
#include "ui/status_bar.h"

namespace quorvi {

void WithholdingsPage::build() {
    header(QStringLiteral("Retenciones del Periodo"),
           QStringLiteral("Visualizar y gestionar retenciones"));
    periodo_bar();
    if (!periodo()) return;

    // Totals strip: every line of the period, ticked or not, as read when the page is built.
    const PeriodSummary s = get_resumen_periodo(periodo()->get_int("id"));
    auto amount = [&s](const char* key) {
        return QStringLiteral("Bs.") +
               QString::fromStdString(fmt(s.is_null(key) ? 0.0 : s.get_double(key)));
    };
    auto* strip = new QWidget(this);
    strip->setObjectName(QStringLiteral("ret_totales"));
    auto* sl = new QHBoxLayout(strip);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(20);
    struct Total {
        const char* name;
        QString text;
        const QString& color;
    };
    const Total totals[] = {
        {"ret_registros", QStringLiteral("Registros: %1").arg(s.get_int("total_reg", 0)), BLUE},
        {"ret_monto", QStringLiteral("Monto: ") + amount("total_monto"), NAVY},
        {"ret_retenido", QStringLiteral("Retenido: ") + amount("total_ret"), GREEN},
        {"ret_benef", QStringLiteral("Benef.: %1").arg(s.get_int("total_benef", 0)), TEAL},
    };
    for (const auto& t : totals) {
        auto* l = label(strip, t.text, 12, true, t.color);
        l->setObjectName(QString::fromUtf8(t.name));
        sl->addWidget(l);
    }
    sl->addStretch(1);
    place(strip, QMargins(20, 0, 20, 5));

    // Tool strip.
    auto* tools = new QWidget(this);
    auto* tl = new QHBoxLayout(tools);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(6);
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
    on(table_.data(), &DataTable::all_set, [this](bool state) {
        if (periodo()) seleccionar_todos(periodo()->get_int("id"), state);
    });
    cl->addWidget(table_);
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
    if (table_) fill_lines(table_, periodo());
}

void WithholdingsPage::check(std::int64_t rid, bool val) { toggle_seleccion(rid, val); }

void WithholdingsPage::delete_all() {
    if (!periodo()) return;
    const QString key = QString::fromStdString(periodo()->get_text("periodo"));
    if (!dialogs().ask(window(), QStringLiteral("Confirmar"),
                       QStringLiteral("Eliminar TODAS las retenciones del periodo %1?").arg(key)))
        return;
    eliminar_retenciones_periodo(periodo()->get_int("id"));
    refresh();
    sbar().left(QStringLiteral("Retenciones eliminadas"));
}

}  // namespace quorvi
