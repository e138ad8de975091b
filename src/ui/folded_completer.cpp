#include "ui/folded_completer.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCompleter>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <string>

#include "rules/rules.h"
#include "ui/search_text.h"

namespace quorvi {

namespace {

// The combo box's items that contain the needle in search form.
class FoldedFilter : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

    void set_needle(const QString& text) {
        needle_ = search_form(trim(text.toStdString()));
        invalidateFilter();
    }

protected:
    bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
        const QModelIndex i = sourceModel()->index(row, 0, parent);
        return search_contains(i.data().toString().toStdString(), needle_);
    }

private:
    std::string needle_;
};

}  // namespace

void set_folded_completer(QComboBox* combo) {
    auto* filter = new FoldedFilter(combo);
    filter->setSourceModel(combo->model());
    auto* completer = new QCompleter(filter, combo);
    // The list is already what matches: the completer shows it whole rather than by prefix.
    completer->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    combo->setCompleter(completer);
    QObject::connect(combo->lineEdit(), &QLineEdit::textEdited, completer,
                     [filter, completer](const QString& text) {
                         filter->set_needle(text);
                         if (text.trimmed().isEmpty() || filter->rowCount() == 0)
                             completer->popup()->hide();
                         else
                             completer->complete();
                     });
}

}  // namespace quorvi
