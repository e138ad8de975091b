#pragma once
// Beneficiaries page: the list with its search entry and the "Nuevo Beneficiario" dialog.

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>

#include "ui/page.h"

class QHBoxLayout;

namespace quorvi {

class BeneficiariesPage : public Page {
    Q_OBJECT
public:
    using Page::Page;
    void build() override;
    QWidget* find_field() const override { return search_; }

    // Lists the beneficiaries whose name or RIF contains the search text.
    void refresh();
    // Opens the "Nuevo Beneficiario" dialog.
    void open_new();
    // Opens the "Editar Beneficiario" dialog of the beneficiary with that id.
    void open_edit(std::int64_t id);

    QLineEdit* search() const { return search_; }
    DataTable* list() const { return table_; }
    // The dialog open now, new or edit.
    QDialog* dialog() const { return dlg_; }
    QCheckBox* show_inactive() const { return inactive_; }

private:
    void add_list_buttons(QWidget* tools, QHBoxLayout* tl);

    QPointer<QLineEdit> search_;
    QPointer<DataTable> table_;
    QPointer<QDialog> dlg_;
    QPointer<QCheckBox> inactive_;
};

}  // namespace quorvi
