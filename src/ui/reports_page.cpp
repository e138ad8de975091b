#include "ui/reports_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "database/database.h"
#include "rules/rules.h"
#include "ui/report_tables.h"

namespace quorvi {

void ReportsPage::build() {
    header(QStringLiteral("Reportes"), QStringLiteral("Resumen por concepto y beneficiario"));
    periodo_bar();
    if (!periodo()) return;

    // A card with its title above a table, 20 from the card's sides.
    auto titled_card = [this](const QString& title) {
        auto* c = card();
        auto* l = new QVBoxLayout(c);
        l->setContentsMargins(20, 12, 20, 20);
        l->setSpacing(8);
        l->addWidget(label(c, title, 14, true, NAVY), 0, Qt::AlignLeft);
        return std::make_pair(c, l);
    };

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

    auto [cc, cl] = titled_card(QStringLiteral("Por Codigo de Concepto"));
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

    auto [bc, bl] = titled_card(QStringLiteral("Por Beneficiario"));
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
        return QStringLiteral("%1: %2 lineas | Monto: Bs. %3 | Retenido: Bs. %4")
            .arg(QString::fromUtf8(what))
            .arg(s.get_int("total_reg", 0))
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
