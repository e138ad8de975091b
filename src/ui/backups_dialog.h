#pragma once
// The "Copias de seguridad" dialog of the Configuration page: the backups with their date, size
// and line count, and "Restaurar".

#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "ui/widgets.h"

class QDialog;
class QWidget;

namespace quorvi {

class Dialogs;

// Opens the dialog over `owner`, the newest backup first and current. "Restaurar" asks
// ("Confirmar") and on yes calls `restore` with the chosen backup and the dialog, inside `guard`.
// Object names: "backups_tabla", "restaurar", "cancelar"; "sin_copias" when there is none.
QDialog* open_backups_dialog(QWidget* owner, Dialogs& dialogs, Guard guard,
                             std::function<void(const std::filesystem::path&, QDialog*)> restore);

// A file size as the list shows it: "980 B", "12.5 KB", "3.2 MB".
QString texto_tamano(std::uintmax_t bytes);

}  // namespace quorvi
