#include "ui/backups_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <memory>

#include "database/database.h"
#include "ui/data_table.h"
#include "ui/dialogs.h"

namespace quorvi {

QString texto_tamano(std::uintmax_t bytes) {
    if (bytes < 1024) return QStringLiteral("%1 B").arg(static_cast<qulonglong>(bytes));
    const double kb = static_cast<double>(bytes) / 1024.0;
    if (kb < 1024) return QStringLiteral("%1 KB").arg(kb, 0, 'f', 1);
    return QStringLiteral("%1 MB").arg(kb / 1024.0, 0, 'f', 1);
}

QDialog* open_backups_dialog(QWidget* owner, Dialogs& dialogs, Guard guard,
                             std::function<void(const std::filesystem::path&, QDialog*)> restore) {
    QDialog* dlg = make_dialog(owner, QStringLiteral("Copias de seguridad"), 620, 360);
    auto* lay = new QVBoxLayout(dlg);
    lay->setContentsMargins(20, 15, 20, 15);
    lay->setSpacing(10);
    lay->addWidget(
        make_label(dlg, QStringLiteral("Copias de seguridad de la base de datos"), 14, true, NAVY));

    const auto backups = std::make_shared<std::vector<BackupInfo>>();
    auto* table = new DataTable(dlg, {{"fecha", "Fecha", 150},
                                      {"tamano", "Tamaño", 90},
                                      {"lineas", "Lineas", 70},
                                      {"archivo", "Archivo", 240, CellFormat::AsIs, true}});
    table->setObjectName(QStringLiteral("backups_tabla"));
    table->setAccessibleName(QStringLiteral("Copias de seguridad"));
    table->set_accessible_name(QStringLiteral("Copias de seguridad"));
    lay->addWidget(table, 1);
    auto* none = make_label(dlg, QStringLiteral("Sin copias de seguridad"), 12, false, GRAY);
    none->setObjectName(QStringLiteral("sin_copias"));
    lay->addWidget(none, 0, Qt::AlignHCenter);
    // Lists the backups now in the folder, the newest first and current.
    auto fill = [table, backups, none] {
        *backups = listar_backups();
        table->clear();
        auto keys =
            std::make_shared<Record::Keys>(Record::Keys{"fecha", "tamano", "lineas", "archivo"});
        for (std::size_t i = 0; i < backups->size(); ++i) {
            const BackupInfo& b = (*backups)[i];
            Record r(keys);
            r.set_at(0, b.fecha);
            r.set_at(1, texto_tamano(b.bytes).toStdString());
            r.set_at(2, b.lineas ? Value(*b.lineas) : Value(std::string("ilegible")));
            r.set_at(3, b.path.filename().string());
            table->add_row(r, static_cast<std::int64_t>(i));
        }
        table->flush();
        none->setVisible(backups->empty());
        if (!backups->empty())
            table->body->setCurrentIndex(table->model()->index(0, table->first_text_column()));
    };
    fill();

    // The backup of the table's current row, after the question.
    auto chosen = [dlg, table, backups, &dialogs, restore = std::move(restore)] {
        const QModelIndex cur = table->body->currentIndex();
        if (!cur.isValid()) {
            dialogs.warning(dlg, QStringLiteral("Aviso"), QStringLiteral("Elija una copia"));
            return;
        }
        const auto at =
            static_cast<std::size_t>(table->model()->row_id(table->model()->added_row(cur.row())));
        const BackupInfo& b = backups->at(at);
        if (!dialogs.ask(dlg, QStringLiteral("Confirmar"),
                         QStringLiteral("Restaurar la copia del %1?\n\nLa base de datos actual se "
                                        "guarda antes como una copia de seguridad mas.")
                             .arg(QString::fromStdString(b.fecha))))
            return;
        restore(b.path, dlg);
    };
    auto* restaurar = make_button(dlg, QStringLiteral("Restaurar"), {.bg = TEAL},
                                  [dlg, guard, chosen] { guard(chosen, dlg); });
    restaurar->setObjectName(QStringLiteral("restaurar"));
    restaurar->setEnabled(!backups->empty());
    // A copy taken on request, before a change the user is unsure of.
    auto* crear = make_button(dlg, QStringLiteral("Crear copia ahora"), {.bg = BLUE, .w = 150},
                              [dlg, guard, fill, restaurar, backups] {
                                  guard(
                                      [&] {
                                          backup_db();
                                          fill();
                                          restaurar->setEnabled(!backups->empty());
                                      },
                                      dlg);
                              });
    crear->setObjectName(QStringLiteral("crear_copia"));
    crear->setAccessibleName(QStringLiteral("Crear una copia de seguridad ahora"));
    lay->addLayout(dialog_buttons(dlg, {crear, restaurar}));
    dlg->show();
    table->setFocus();
    return dlg;
}

}  // namespace quorvi
