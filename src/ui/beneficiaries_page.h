#pragma once
// Beneficiaries page: the list with its search entry and the "Nuevo Beneficiario" dialog.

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

    QLineEdit* search() const { return search_; }
    DataTable* list() const { return table_; }
    QDialog* dialog() const { return dlg_; }

private:
    void add_list_buttons(QWidget* tools, QHBoxLayout* tl);

    QPointer<QLineEdit> search_;
    QPointer<DataTable> table_;
    QPointer<QDialog> dlg_;
};

}  // namespace quorvi
