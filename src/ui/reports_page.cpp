#include "ui/reports_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "database/database.h"
#include "rules/rules.h"
#include "ui/export_actions.h"
#include "ui/report_tables.h"
#include "ui/vouchers_dialog.h"

namespace quorvi {

void ReportsPage::build() {
    header(QStringLiteral("Reportes"), QStringLiteral("Resumen por concepto y beneficiario"));
    // The register of every voucher handed out, at the right of the period's row.
    QWidget* bar = periodo_bar();
    if (auto* bl = qobject_cast<QBoxLayout*>(bar->layout()))
        add_tool_buttons(
            *this, bar, bl,
            {{"rep_emitidos", "Comprobantes emitidos", "Lista de comprobantes emitidos", NAVY, 170,
              [this] { open_vouchers_dialog(window()); }}},
            28, 12);
    if (!periodo()) return;

    const QString key = QString::fromStdString(periodo()->get_text("periodo"));
    // A card with its title above a table, 20 from the card's sides; the title's row ends in
    // `tools`.
    auto titled_card = [this](const QString& title, const std::vector<ToolButton>& tools) {
        auto* c = card();
        auto* l = new QVBoxLayout(c);
        l->setContentsMargins(20, 12, 20, 20);
        l->setSpacing(8);
        auto* row = new QHBoxLayout();
        row->setSpacing(6);
        row->addWidget(label(c, title, 14, true, NAVY), 0, Qt::AlignLeft);
        row->addStretch(1);
        add_tool_buttons(*this, c, row, tools, 24, 11);
        l->addLayout(row);
        return std::make_pair(c, l);
    };
    // Excel and CSV of the table with object name `table`, the file named `prefix` and the key;
    // the buttons are named after the table.
    struct Export {
        const char* table;
        const char* prefix;
        const char* names[2];
        const char* accessible[2];
    };
    auto exports = [this, key](const Export& e) {
        const QString base = QString::fromUtf8(e.prefix) + key;
        const QString name = QString::fromUtf8(e.table);
        auto run = [this, base, name](ExportFormat f) {
            export_table(host(), window(), findChild<DataTable*>(name), base, f);
        };
        return std::vector<ToolButton>{
            {e.names[0], "Excel", e.accessible[0], GREEN, 56, [run] { run(ExportFormat::Xlsx); }},
            {e.names[1], "CSV", e.accessible[1], GREEN, 50, [run] { run(ExportFormat::Csv); }}};
    };
    // The voucher, print and annual relation of the beneficiary whose row is current (every
    // beneficiary's vouchers when none is).
    auto rif = [this] {
        return current_cell(findChild<DataTable*>(QStringLiteral("rep_benef")), "rif");
    };
    std::vector<ToolButton> benef_tools = {
        {"rep_comprobante", "Comprobante", "Comprobante del beneficiario en PDF", TEAL, 100,
         [this, rif] { write_vouchers(host(), window(), rif()); }},
        {"rep_imprimir", "Imprimir", "Imprimir comprobante del beneficiario", NAVY, 76,
         [this, rif] { print_vouchers(host(), window(), rif()); }},
        {"rep_relacion", "Relacion Anual", "Relacion anual de retenciones en PDF", BLUE, 104,
         [this, rif] {
             std::optional<std::int64_t> id;
             if (const auto r = rif())
                 if (const auto b = find_beneficiario_by_rif(*r)) id = b->get_int("id");
             open_annual_relation(host(), window(), id);
         }}};
    for (auto& t : exports({"rep_benef",
                            "Reporte_Beneficiario_",
                            {"rep_benef_excel", "rep_benef_csv"},
                            {"Exportar reporte por beneficiario a Excel",
                             "Exportar reporte por beneficiario a CSV"}}))
        benef_tools.push_back(std::move(t));

    // Totals of every line beside those of the ticked lines, and the switch between them.
    auto* strip = new QWidget(this);
    auto* sl = new QHBoxLayout(strip);
    sl->setContentsMargins(0, 0, 0, 0);
    totals_ = label(strip, {}, 11, true, NAVY);
    totals_->setObjectName(QStringLiteral("rep_totales"));
    sl->addWidget(totals_);
    sl->addStretch(1);
    solo_sel_ = make_check(strip, QStringLiteral("Solo seleccionadas"));
    solo_sel_->setObjectName(QStringLiteral("rep_solo_sel"));
    on(solo_sel_.data(), &QCheckBox::toggled, [this](bool) { fill(); });
    sl->addWidget(solo_sel_);
    place(strip, QMargins(20, 0, 20, 8));

    auto [cc, cl] = titled_card(QStringLiteral("Por Codigo de Concepto"),
                                exports({"rep_concepto",
                                         "Reporte_Concepto_",
                                         {"rep_concepto_excel", "rep_concepto_csv"},
                                         {"Exportar reporte por concepto a Excel",
                                          "Exportar reporte por concepto a CSV"}}));
    auto* ct = table(cc, {{"codigo_concepto", "Cod", 50},
                          {"descripcion", "Concepto", 270},
                          {"cantidad", "Cant", 60},
                          {"tmfmt", "Total Monto", 130},
                          {"trfmt", "Total Retenido", 130}});
    concept_ = ct;
    ct->setObjectName(QStringLiteral("rep_concepto"));
    name_table(ct, QStringLiteral("Por Codigo de Concepto"));
    ct->setFixedHeight(180);
    cl->addWidget(ct);
    place(cc, QMargins(20, 0, 20, 10));

    auto [bc, bl] = titled_card(QStringLiteral("Por Beneficiario"), benef_tools);
    auto* bt = table(bc, {{"rif", "RIF", 100},
                          {"nombre", "Nombre", 200},
                          {"cantidad", "Fact.", 60},
                          {"tmfmt", "Total Monto", 130},
                          {"trfmt", "Total Retenido", 130}});
    benef_ = bt;
    bt->setObjectName(QStringLiteral("rep_benef"));
    name_table(bt, QStringLiteral("Por Beneficiario"));
    bl->addWidget(bt, 1);
    place(bc, QMargins(20, 0, 20, 20), true);
    fill();
}

void ReportsPage::fill() {
    if (!periodo() || !concept_ || !benef_) return;
    const std::int64_t pid = periodo()->get_int("id");
    const bool solo = solo_sel_ && solo_sel_->isChecked();
    const PeriodSummary all = get_resumen_periodo(pid);
    const PeriodSummary sel = get_resumen_periodo(pid, true);
    auto line = [](const char* what, const PeriodSummary& s) {
        return QStringLiteral("%1: %2 | Monto: Bs. %3 | Retenido: Bs. %4")
            .arg(QString::fromUtf8(what), cuenta(s.get_int("total_reg", 0), "linea", "lineas"))
            .arg(QString::fromStdString(fmt(s.get_double("total_monto"))),
                 QString::fromStdString(fmt(s.get_double("total_ret"))));
    };
    totals_->setText(line("Todas", all) + u'\n' + line("Seleccionadas", sel));
    concept_->clear();
    benef_->clear();
    DataTable* ct = concept_;
    DataTable* bt = benef_;

    // A code the catalogue lacks (or describes with empty text) is named by the code itself.
    add_summaries(ct, get_resumen_por_concepto(pid, solo), "total_monto", "total_ret",
                  [](const Record& r, Record& disp) {
                      const Value* d = r.find("descripcion");
                      const auto* text = d ? std::get_if<std::string>(d) : nullptr;
                      if (text && !text->empty()) return;
                      const Value* code = r.find("codigo_concepto");
                      disp.set("descripcion",
                               "Codigo " + (code ? value_text(*code) : std::string()));
                  });
    add_summaries(bt, get_resumen_por_beneficiario(pid, solo), "total_monto", "total_ret");
}

}  // namespace quorvi
