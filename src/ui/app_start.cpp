// The window's start: the offer to restore a backup before the database is opened, and the
// building of the window with its failure reported.
#include "ui/app.h"

#include <exception>
#include <ostream>
#include <stdexcept>

#include "database/database.h"

namespace quorvi {

void App::offer_restore() {
    // A data folder with backups but no usable database (the file missing, emptied to zero bytes
    // by a failed copy or a full disk, or without the table of the withholding lines) does not
    // start empty without a word: the user chooses, and the backup offered is the newest one that
    // passes its check.
    const auto offer = restore_offer();
    if (!offer) return;
    const QString file = QString::fromStdString(get_db_path());
    const bool keeps_file = offer->problem == DbFile::WithoutLines;
    QString why, state;
    switch (offer->problem) {
        case DbFile::Missing:
            why = QStringLiteral("No se encontro el archivo de datos %1");
            state = QStringLiteral("no existe");
            break;
        case DbFile::Empty:
            why = QStringLiteral("El archivo de datos %1 esta vacio");
            state = QStringLiteral("esta vacio");
            break;
        default:
            why = QStringLiteral("El archivo de datos %1 no tiene la tabla de retenciones");
            state = QStringLiteral("no tiene la tabla de retenciones");
            break;
    }
    const QString text = why.arg(file) + QStringLiteral(", y existen copias de seguridad.\n\n");
    if (offer->backup) {
        const QString no = keeps_file ? QStringLiteral(
                                            "No: seguir con este archivo; se crean las tablas "
                                            "que faltan.")
                                      : QStringLiteral("No: empezar con una base de datos vacia.");
        if (dialogs.ask(nullptr, QStringLiteral("Confirmar"),
                        text +
                            QStringLiteral("Restaurar la copia mas reciente en buen estado (%1)?")
                                .arg(qpath(offer->backup->filename())) +
                            QStringLiteral("\n\n") + no))
            restore_offered(*offer);
        return;
    }
    const QString folder = qpath(_base_dir());
    const QString go_on = keeps_file ? QStringLiteral(
                                           "Seguir con este archivo? Se crean las tablas que "
                                           "faltan.")
                                     : QStringLiteral("Empezar con una base de datos vacia?");
    if (!dialogs.ask(nullptr, QStringLiteral("Confirmar"),
                     text +
                         QStringLiteral("Ninguna de las copias de seguridad de la carpeta %1 esta "
                                        "en buen estado.\n\n")
                             .arg(folder) +
                         go_on + QStringLiteral("\n\nNo: cerrar el programa.")))
        throw std::runtime_error(
            QStringLiteral("No se abrio ninguna base de datos: el archivo %1 %2 y ninguna copia de "
                           "seguridad de la carpeta %3 esta en buen estado.")
                .arg(file, state, folder)
                .toStdString());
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
