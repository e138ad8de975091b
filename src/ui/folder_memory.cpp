#include "ui/folder_memory.h"

#include <QFileInfo>
#include <QSettings>

#include "ui/agents.h"
#include "ui/dialogs.h"

namespace quorvi {

namespace {

QString key_of(const QString& purpose) { return QStringLiteral("carpetas/") + purpose; }

}  // namespace

QString last_folder(const QString& purpose) {
    const QString dir = app_settings().value(key_of(purpose)).toString();
    return !dir.isEmpty() && QFileInfo(dir).isDir() ? dir : QString();
}

void remember_last_folder(const QString& purpose, const QString& dir) {
    if (dir.isEmpty()) return;
    app_settings().setValue(key_of(purpose), dir);
}

QString choose_folder_for(Dialogs& dialogs, QWidget* parent, const QString& purpose,
                          const QString& title, const QString& start) {
    const QString from =
        !start.isEmpty() && QFileInfo(start).isDir() ? start : last_folder(purpose);
    const QString dir = dialogs.choose_folder(parent, title, from);
    remember_last_folder(purpose, dir);
    return dir;
}

}  // namespace quorvi
