#include "ui/vouchers_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <memory>

#include "database/database.h"
#include "rules/rules.h"
#include "ui/data_table.h"
#include "ui/widgets.h"

namespace quorvi {

namespace {

// "2025-04-10 09:00:00" as 10/04/2025.
std::string day_of(const std::string& ts) {
    if (ts.size() < 10) return ts;
    return ts.substr(8, 2) + "/" + ts.substr(5, 2) + "/" + ts.substr(0, 4);
}

}  // namespace

QDialog* open_vouchers_dialog(QWidget* owner) {
    QDialog* dlg = make_dialog(owner, QStringLiteral("Comprobantes emitidos"), 960, 460);
    dlg->setObjectName(QStringLiteral("dlg_emitidos"));
    auto* lay = new QVBoxLayout(dlg);
    lay->setContentsMargins(20, 15, 20, 15);
    lay->setSpacing(10);
    lay->addWidget(
        make_label(dlg, QStringLiteral("Registro de comprobantes de retencion"), 14, true, NAVY));

    const std::vector<Record> issued = get_comprobantes_emitidos();
    auto* table = new DataTable(dlg, {{"numero", "Numero", 90},
                                      {"emision", "Emision", 75},
                                      {"periodo", "Periodo", 55},
                                      {"beneficiario_rif", "RIF", 85},
                                      {"beneficiario_nombre", "Beneficiario", 165},
                                      {"cantidad_lineas", "Lineas", 45},
                                      {"trfmt", "Total Retenido", 100},
                                      {"sustituye", "Sustituye a", 90},
                                      {"estado", "Estado", 150}});
    table->setObjectName(QStringLiteral("emitidos_tabla"));
    table->setAccessibleName(QStringLiteral("Comprobantes emitidos"));
    table->set_accessible_name(QStringLiteral("Comprobantes emitidos"));
    for (const Record& c : issued) {
        Record r = c;
        r.set("emision", day_of(c.get_text("fecha_emision")));
        r.set("trfmt", fmt(c.get_double("total_retenido")));
        r.set("estado", c.is_null("sustituido_por")
                            ? std::string("Vigente")
                            : "Sustituido por " + c.get_text("sustituido_por"));
        // The vouchers that stand in NAVY, those replaced in the table's GRAY.
        table->add_row(r, c.get_int("id"), c.is_null("sustituido_por") ? NAVY : QString());
    }
    table->flush();
    lay->addWidget(table, 1);
    if (issued.empty()) {
        auto* none = make_label(dlg, QStringLiteral("Sin comprobantes emitidos"), 12, false, GRAY);
        none->setObjectName(QStringLiteral("sin_emitidos"));
        lay->addWidget(none, 0, Qt::AlignHCenter);
    } else {
        table->body->setCurrentIndex(table->model()->index(0, table->first_text_column()));
    }

    auto* cerrar =
        make_button(dlg, QStringLiteral("Cerrar"), {.bg = GRAY, .w = 90}, [dlg] { dlg->accept(); });
    cerrar->setObjectName(QStringLiteral("cerrar"));
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    row->addWidget(cerrar);
    row->addStretch(1);
    lay->addLayout(row);
    dlg->show();
    table->body->setFocus();
    return dlg;
}

}  // namespace quorvi
