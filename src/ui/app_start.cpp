// The window's start: the offer to restore a backup before the database is opened, and the
// building of the window with its failure reported.
#include "ui/app.h"

#include <exception>
#include <ostream>

#include "database/database.h"

namespace quorvi {

void App::offer_restore() {
    // A database file emptied to zero bytes (a failed copy, a full disk) while backups exist is not
    // silently replaced by an empty database: the user chooses.
    if (!db_file_is_empty_with_backups()) return;
    const auto newest = newest_backup();
    const QString text = QStringLiteral(
                             "El archivo de datos %1 esta vacio, y existen copias de seguridad.\n\n"
                             "Restaurar la copia mas reciente (%2)?\n\n"
                             "No: empezar con una base de datos vacia.")
                             .arg(QString::fromStdString(get_db_path()),
                                  newest ? qpath(newest->filename()) : QString());
    if (dialogs.ask(nullptr, QStringLiteral("Confirmar"), text)) restore_newest_backup();
}

std::unique_ptr<App> start_app(Dialogs& dialogs, std::ostream& err) {
    QString text;
    try {
        return std::make_unique<App>(dialogs);
    } catch (const std::exception& e) {
        text = QString::fromStdString(texto_error(e));
    } catch (...) {
        text = QStringLiteral("Error desconocido");
    }
    err << "Error: " << text.toStdString() << std::endl;
    dialogs.error(nullptr, text);
    return nullptr;
}

}  // namespace quorvi
