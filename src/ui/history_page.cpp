#include "ui/history_page.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "database/database.h"
#include "ui/report_tables.h"

namespace quorvi {

void HistoryPage::build() {
    header(QStringLiteral("Historial de XML Generados"),
           QStringLiteral("Registro de archivos creados"));
    auto* c = card();
    auto* l = new QVBoxLayout(c);
    l->setContentsMargins(10, 10, 10, 10);
    l->setSpacing(0);
    auto* t = table(c, {{"periodo", "Periodo", 70},
                        {"fecha_generacion", "Fecha", 150},
                        {"nombre_archivo", "Archivo", 280},
                        {"total_registros", "Reg.", 60},
                        {"tmfmt", "Total Monto", 120},
                        {"trfmt", "Total Retenido", 120}});
    t->setObjectName(QStringLiteral("hist_tabla"));
    name_table(t, QStringLiteral("Historial de XML Generados"));
    place(c, QMargins(20, 0, 20, 20), true);

    const std::vector<XmlHistoryRecord> hist = get_historial_xml();
    add_summaries(t, hist, "total_monto_operacion", "total_monto_retenido");
    if (!hist.empty()) {
        l->addWidget(t, 1);
        return;
    }
    // An empty history: the table's header, then the notice centred in the space left.
    t->setFixedHeight(60);
    l->addWidget(t);
    auto* none = label(c, QStringLiteral("Sin archivos generados"), 14, false, GRAY);
    none->setObjectName(QStringLiteral("hist_vacio"));
    none->setAlignment(Qt::AlignCenter);
    l->addWidget(none, 1);
}

}  // namespace quorvi
