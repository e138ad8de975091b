#include "ui/history_page.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <stdexcept>

#include "database/database.h"
#include "ui/dialogs.h"
#include "ui/report_tables.h"
#include "ui/status_bar.h"

namespace quorvi {

std::function<bool(const QUrl&)> HistoryPage::open_url = [](const QUrl& url) {
    return QDesktopServices::openUrl(url);
};

void HistoryPage::build() {
    header(QStringLiteral("Historial de XML Generados"),
           QStringLiteral("Registro de archivos creados"));

    auto* tools = new QWidget(this);
    auto* tl = new QHBoxLayout(tools);
    tl->setContentsMargins(0, 0, 0, 0);
    auto* abrir = button(tools, QStringLiteral("Abrir carpeta"), {.bg = BLUE, .w = 120, .h = 28},
                         [this] { open_folder(); });
    abrir->setObjectName(QStringLiteral("hist_abrir"));
    abrir->setAccessibleName(QStringLiteral("Abrir la carpeta del archivo elegido"));
    abrir->setToolTip(QStringLiteral("Abre la carpeta del archivo elegido (Intro en la tabla)"));
    tl->addWidget(abrir);
    tl->addStretch(1);
    place(tools, QMargins(20, 0, 20, 5));

    auto* c = card();
    auto* l = new QVBoxLayout(c);
    l->setContentsMargins(10, 10, 10, 10);
    l->setSpacing(0);
    table_ = table(c, {{"periodo", "Periodo", 70},
                       {"fecha_generacion", "Fecha", 150},
                       {"nombre_archivo", "Archivo", 280},
                       {"total_registros", "Reg.", 60},
                       {"tmfmt", "Total Monto", 120},
                       {"trfmt", "Total Retenido", 120}});
    DataTable* t = table_;
    t->setObjectName(QStringLiteral("hist_tabla"));
    name_table(t, QStringLiteral("Historial de XML Generados"));
    // Double click or Enter opens the file's folder.
    on(t->body, &QAbstractItemView::activated, [this](const QModelIndex&) { open_folder(); });
    place(c, QMargins(20, 0, 20, 20), true);

    hist_ = get_historial_xml();
    add_summaries(t, hist_, "total_monto_operacion", "total_monto_retenido");
    abrir->setEnabled(!hist_.empty());
    if (!hist_.empty()) {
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

void HistoryPage::open_folder() {
    if (!table_) return;
    const QModelIndex cur = table_->body->currentIndex();
    // Rows carry their position from 1 as row id.
    const std::int64_t pos =
        cur.isValid() ? table_->model()->row_id(table_->model()->added_row(cur.row())) - 1 : -1;
    if (pos < 0 || pos >= static_cast<std::int64_t>(hist_.size())) {
        dialogs().warning(window(), QStringLiteral("Aviso"),
                          QStringLiteral("Elija un archivo de la lista"));
        return;
    }
    const QString file =
        QString::fromStdString(hist_[static_cast<std::size_t>(pos)].get_text("ruta_archivo"));
    const QString folder = QFileInfo(file).absolutePath();
    if (!QFileInfo(folder).isDir()) {
        dialogs().warning(window(), QStringLiteral("Aviso"),
                          QStringLiteral("La carpeta %1 ya no existe").arg(folder));
        return;
    }
    if (!open_url(QUrl::fromLocalFile(folder)))
        throw std::runtime_error(
            QStringLiteral("No se pudo abrir la carpeta %1").arg(folder).toStdString());
    sbar().left(QStringLiteral("Carpeta abierta: %1").arg(folder));
}

}  // namespace quorvi
