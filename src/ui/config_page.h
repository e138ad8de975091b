#pragma once
// Configuration page: the agent's RIF and name, the tax unit, the output folder and the month the
// fiscal year starts, the restore of a backup and the concept codes.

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
    // Opens "Conceptos": the concept codes, their facts and their edits.
    void open_concepts();
    QDialog* concepts_dialog() const { return concepts_dlg_; }

private:
    QPointer<QDialog> backups_dlg_;
    QPointer<QDialog> concepts_dlg_;
};

}  // namespace quorvi
