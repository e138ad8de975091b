#include "ui/reports_page.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "database/database.h"
#include "ui/report_tables.h"

namespace quorvi {

void ReportsPage::build() {
    header(QStringLiteral("Reportes"), QStringLiteral("Resumen por concepto y beneficiario"));
    periodo_bar();
    if (!periodo()) return;
    const std::int64_t pid = periodo()->get_int("id");

    // A c with its title above a table, 20 from the c's sides.
    auto titled_card = [this](const QString& title) {
        auto* c = card();
        auto* l = new QVBoxLayout(c);
        l->setContentsMargins(20, 12, 20, 20);
        l->setSpacing(8);
        l->addWidget(label(c, title, 14, true, NAVY), 0, Qt::AlignLeft);
        return std::make_pair(c, l);
    };

    auto [cc, cl] = titled_card(QStringLiteral("Por Codigo de Concepto"));
    auto* ct = table(cc, {{"codigo_concepto", "Cod", 50},
                          {"descripcion", "Concepto", 270},
                          {"cantidad", "Cant", 60},
                          {"tmfmt", "Total Monto", 130},
                          {"trfmt", "Total Retenido", 130}});
    ct->setObjectName(QStringLiteral("rep_concepto"));
    name_table(ct, QStringLiteral("Por Codigo de Concepto"));
    ct->setFixedHeight(180);
    cl->addWidget(ct);
    place(cc, QMargins(20, 0, 20, 10));

    auto [bc, bl] = titled_card(QStringLiteral("Por Beneficiario"));
    auto* bt = table(bc, {{"rif", "RIF", 100},
                          {"nombre", "Nombre", 200},
                          {"cantidad", "Fact.", 60},
                          {"tmfmt", "Total Monto", 130},
                          {"trfmt", "Total Retenido", 130}});
    bt->setObjectName(QStringLiteral("rep_benef"));
    name_table(bt, QStringLiteral("Por Beneficiario"));
    bl->addWidget(bt, 1);
    place(bc, QMargins(20, 0, 20, 20), true);

    // A code the catalogue lacks (or describes with empty text) is named by the code itself.
    add_summaries(ct, get_resumen_por_concepto(pid), "total_monto", "total_ret",
                  [](const Record& r, Record& disp) {
                      const Value* d = r.find("descripcion");
                      const auto* text = d ? std::get_if<std::string>(d) : nullptr;
                      if (text && !text->empty()) return;
                      const Value* code = r.find("codigo_concepto");
                      disp.set("descripcion",
                               "Codigo " + (code ? value_text(*code) : std::string()));
                  });
    add_summaries(bt, get_resumen_por_beneficiario(pid), "total_monto", "total_ret");
}

}  // namespace quorvi
