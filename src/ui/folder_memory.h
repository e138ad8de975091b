#pragma once
// Where each folder chooser opens: in the folder last chosen for the same purpose (the
// declaration's output folder, vouchers, exports, workbooks...), kept in the program's settings
// from one run to the next.

#include <QString>

class QWidget;

namespace quorvi {

class Dialogs;

// The purposes a folder is remembered for.
namespace folder_purpose {
inline const QString SALIDA_XML = QStringLiteral("salida_xml");
inline const QString COMPROBANTES = QStringLiteral("comprobantes");
inline const QString EXPORTAR = QStringLiteral("exportar");
inline const QString RELACION = QStringLiteral("relacion_anual");
inline const QString EMPRESAS = QStringLiteral("empresas");
inline const QString LIBROS = QStringLiteral("libros");
}  // namespace folder_purpose

// The folder last remembered for `purpose`; empty when there is none or it no longer exists.
QString last_folder(const QString& purpose);
// Remembers `dir` for `purpose`; an empty text changes nothing.
void remember_last_folder(const QString& purpose, const QString& dir);

// The folder chooser opening in `start` when that folder exists, else in the folder last chosen
// for `purpose`; a chosen folder is remembered for it. Empty when cancelled.
QString choose_folder_for(Dialogs& dialogs, QWidget* parent, const QString& purpose,
                          const QString& title = {}, const QString& start = {});

}  // namespace quorvi
