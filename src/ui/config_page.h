#pragma once
// Configuration page: the agent's RIF and name, the tax unit and the output folder, and the
// restore of a backup.

#include <QDialog>
#include <QPointer>

#include "ui/page.h"

namespace quorvi {

class ConfigPage : public Page {
    Q_OBJECT
public:
    using Page::Page;
    void build() override;

    // Opens "Copias de seguridad"; a restore replaces the database and reloads the window.
    void open_backups();
    QDialog* backups_dialog() const { return backups_dlg_; }

private:
    QPointer<QDialog> backups_dlg_;
};

}  // namespace quorvi
