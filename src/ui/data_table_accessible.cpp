#include "ui/data_table_accessible.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QHash>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QTableView>

namespace quorvi {

namespace {

QRect global_rect(const QWidget* w, const QRect& local) {
    if (!w->isVisible() || local.isEmpty()) return {};
    return QRect(w->mapToGlobal(local.topLeft()), local.size());
}

QWindow* window_of(const QWidget* w) {
    const QWidget* top = w ? w->window() : nullptr;
    return top ? top->windowHandle() : nullptr;
}

// A child of the table: a cell, a header cell or the corner. `logical()` is its number among the
// table's children now.
class TableChild : public QAccessibleInterface {
public:
    explicit TableChild(QTableView* view) : view_(view) {}
    virtual int logical() const = 0;

    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return window_of(view_); }
    QAccessibleInterface* parent() const override {
        return view_ ? QAccessible::queryAccessibleInterface(view_.data()) : nullptr;
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    void setText(QAccessible::Text, const QString&) override {}

protected:
    int columns() const { return view_->model()->columnCount(); }

    QPointer<QTableView> view_;
};

// The corner where the two headers meet.
class CornerChild : public TableChild {
public:
    using TableChild::TableChild;
    int logical() const override { return 0; }
    bool isValid() const override { return view_; }
    QString text(QAccessible::Text) const override { return {}; }
    QRect rect() const override { return {}; }
    QAccessible::Role role() const override { return QAccessible::Pane; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invisible = true;
        return s;
    }
};

// A column's title, or a row's number (the row header is hidden).
class HeaderChild : public TableChild {
public:
    HeaderChild(QTableView* view, int section, Qt::Orientation orientation)
        : TableChild(view), section_(section), orientation_(orientation) {}

    int logical() const override {
        return orientation_ == Qt::Horizontal ? section_ + 1 : (section_ + 1) * (columns() + 1);
    }
    bool isValid() const override {
        if (!view_) return false;
        const auto* m = view_->model();
        return section_ < (orientation_ == Qt::Horizontal ? m->columnCount() : m->rowCount());
    }
    QString text(QAccessible::Text t) const override {
        if (t != QAccessible::Name) return {};
        return view_->model()->headerData(section_, orientation_).toString();
    }
    QRect rect() const override {
        const QHeaderView* h = header();
        if (h->isHidden()) return {};
        const int pos = h->sectionViewportPosition(section_);
        const int size = h->sectionSize(section_);
        const QRect local = orientation_ == Qt::Horizontal ? QRect(pos, 0, size, h->height())
                                                           : QRect(0, pos, h->width(), size);
        return global_rect(h->viewport(), local);
    }
    QAccessible::Role role() const override {
        return orientation_ == Qt::Horizontal ? QAccessible::ColumnHeader : QAccessible::RowHeader;
    }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.invisible = header()->isHidden();
        return s;
    }

private:
    const QHeaderView* header() const {
        return orientation_ == Qt::Horizontal ? view_->horizontalHeader() : view_->verticalHeader();
    }

    int section_;
    Qt::Orientation orientation_;
};

// A cell. A cell of a checkable column reports its check state, and its "Toggle" action sets the
// opposite state through the model, the way the view's own click does.
class CellChild : public TableChild,
                  public QAccessibleTableCellInterface,
                  public QAccessibleActionInterface {
public:
    CellChild(QTableView* view, const QModelIndex& index) : TableChild(view), index_(index) {}

    int logical() const override {
        return (index_.row() + 1) * (columns() + 1) + index_.column() + 1;
    }
    bool isValid() const override { return view_ && index_.isValid(); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) {
            if (checkable())
                return view_->model()->headerData(index_.column(), Qt::Horizontal).toString();
            return index_.data(Qt::DisplayRole).toString();
        }
        if (t == QAccessible::Description && checkable()) return row_text();
        return {};
    }
    QRect rect() const override {
        return global_rect(view_->viewport(), view_->visualRect(index_));
    }
    QAccessible::Role role() const override { return QAccessible::Cell; }
    QAccessible::State state() const override {
        QAccessible::State s;
        if (!view_->viewport()->rect().intersects(view_->visualRect(index_))) s.invisible = true;
        s.focusable = true;
        s.selectable = true;
        s.focused = view_->hasFocus() && view_->currentIndex() == QModelIndex(index_);
        s.selected = isSelected();
        if (checkable()) {
            s.checkable = true;
            s.checked = index_.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        }
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableCellInterface)
            return static_cast<QAccessibleTableCellInterface*>(this);
        if (t == QAccessible::ActionInterface)
            return static_cast<QAccessibleActionInterface*>(this);
        return nullptr;
    }

    // QAccessibleTableCellInterface
    bool isSelected() const override {
        return view_->selectionModel() && view_->selectionModel()->isSelected(index_);
    }
    QList<QAccessibleInterface*> columnHeaderCells() const override {
        return {table_child(index_.column() + 1)};
    }
    QList<QAccessibleInterface*> rowHeaderCells() const override {
        return {table_child((index_.row() + 1) * (columns() + 1))};
    }
    int columnIndex() const override { return index_.column(); }
    int rowIndex() const override { return index_.row(); }
    int columnExtent() const override { return 1; }
    int rowExtent() const override { return 1; }
    QAccessibleInterface* table() const override { return parent(); }

    // QAccessibleActionInterface
    QStringList actionNames() const override {
        if (checkable()) return {toggleAction()};
        return {};
    }
    void doAction(const QString& name) override {
        if (name != toggleAction() || !checkable()) return;
        const bool on = index_.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        view_->model()->setData(index_, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
    QStringList keyBindingsForAction(const QString& name) const override {
        if (name == toggleAction() && checkable()) return {QStringLiteral("Space")};
        return {};
    }

private:
    bool checkable() const { return isValid() && (index_.flags() & Qt::ItemIsUserCheckable); }
    QAccessibleInterface* table_child(int logical) const {
        QAccessibleInterface* t = parent();
        return t ? t->child(logical) : nullptr;
    }
    // The texts of the cell's row, for a check cell's description.
    QString row_text() const {
        QStringList parts;
        const auto* m = view_->model();
        for (int c = 0; c < m->columnCount(); ++c) {
            const QString s = m->index(index_.row(), c).data(Qt::DisplayRole).toString();
            if (!s.isEmpty()) parts << s;
        }
        return parts.join(QStringLiteral(", "));
    }

    QPersistentModelIndex index_;
};

class TableAccessible : public QAccessibleObject, public QAccessibleTableInterface {
public:
    explicit TableAccessible(QTableView* view) : QAccessibleObject(view) {}
    ~TableAccessible() override { drop_children(); }

    QTableView* view() const { return static_cast<QTableView*>(object()); }

    // QAccessibleInterface
    QAccessibleInterface* parent() const override {
        QWidget* p = view()->parentWidget();
        return p ? QAccessible::queryAccessibleInterface(p) : nullptr;
    }
    QAccessibleInterface* child(int logical) const override {
        if (logical < 0 || logical >= childCount()) return nullptr;
        const auto it = children_.constFind(logical);
        if (it != children_.constEnd()) {
            auto* known = static_cast<TableChild*>(QAccessible::accessibleInterface(*it));
            // Rows move when the view is sorted or refilled: a child that no longer stands at
            // this number gives way to a new one.
            if (known && known->isValid() && known->logical() == logical) return known;
            QAccessible::deleteAccessibleInterface(*it);
            children_.remove(logical);
        }
        TableChild* made = make_child(logical);
        if (!made) return nullptr;
        children_.insert(logical, QAccessible::registerAccessibleInterface(made));
        return made;
    }
    int childCount() const override { return (rowCount() + 1) * (columnCount() + 1); }
    int indexOfChild(const QAccessibleInterface* child) const override {
        const auto* c = dynamic_cast<const TableChild*>(child);
        if (!c || !c->isValid() || c->parent() != this) return -1;
        return c->logical();
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        const QPoint local = view()->viewport()->mapFromGlobal(QPoint(x, y));
        const QModelIndex index = view()->indexAt(local);
        if (!index.isValid()) return nullptr;
        return child((index.row() + 1) * (columnCount() + 1) + index.column() + 1);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Description) return view()->accessibleDescription();
        if (t != QAccessible::Name) return {};
        // The view's own name, else the name its caller gave the table around it.
        if (!view()->accessibleName().isEmpty()) return view()->accessibleName();
        if (const QWidget* p = view()->parentWidget(); p && !p->accessibleName().isEmpty())
            return p->accessibleName();
        return QStringLiteral("Tabla");
    }
    QRect rect() const override { return global_rect(view(), view()->rect()); }
    QAccessible::Role role() const override { return QAccessible::Table; }
    QAccessible::State state() const override {
        QAccessible::State s;
        s.focusable = true;
        s.focused = view()->hasFocus();
        s.invisible = !view()->isVisible();
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
        return nullptr;
    }

    // QAccessibleTableInterface
    QAccessibleInterface* caption() const override { return nullptr; }
    QAccessibleInterface* summary() const override { return nullptr; }
    QAccessibleInterface* cellAt(int row, int column) const override {
        if (row < 0 || column < 0 || row >= rowCount() || column >= columnCount()) return nullptr;
        return child((row + 1) * (columnCount() + 1) + column + 1);
    }
    QString columnDescription(int column) const override {
        return view()->model()->headerData(column, Qt::Horizontal).toString();
    }
    QString rowDescription(int row) const override {
        return view()->model()->headerData(row, Qt::Vertical).toString();
    }
    int columnCount() const override { return view()->model()->columnCount(); }
    int rowCount() const override { return view()->model()->rowCount(); }
    int selectedCellCount() const override { return static_cast<int>(selected().size()); }
    int selectedColumnCount() const override { return 0; }
    int selectedRowCount() const override { return static_cast<int>(selectedRows().size()); }
    QList<QAccessibleInterface*> selectedCells() const override {
        QList<QAccessibleInterface*> out;
        for (const QModelIndex& i : selected()) out << cellAt(i.row(), i.column());
        return out;
    }
    QList<int> selectedColumns() const override { return {}; }
    QList<int> selectedRows() const override {
        QList<int> out;
        if (auto* s = view()->selectionModel())
            for (const QModelIndex& i : s->selectedRows()) out << i.row();
        return out;
    }
    bool isColumnSelected(int) const override { return false; }
    bool isRowSelected(int row) const override {
        auto* s = view()->selectionModel();
        return s && s->isRowSelected(row, QModelIndex());
    }
    // The view selects one whole row at a time.
    bool selectRow(int row) override {
        if (row < 0 || row >= rowCount()) return false;
        view()->selectRow(row);
        return true;
    }
    bool selectColumn(int) override { return false; }
    bool unselectRow(int row) override {
        if (!isRowSelected(row)) return false;
        view()->clearSelection();
        return true;
    }
    bool unselectColumn(int) override { return false; }
    void modelChange(QAccessibleTableModelChangeEvent* event) override {
        if (event->modelChangeType() != QAccessibleTableModelChangeEvent::DataChanged)
            drop_children();
    }

private:
    QModelIndexList selected() const {
        auto* s = view()->selectionModel();
        return s ? s->selectedIndexes() : QModelIndexList();
    }

    TableChild* make_child(int logical) const {
        const int width = columnCount() + 1;
        const int row = logical / width - 1;
        const int column = logical % width - 1;
        if (row < 0 && column < 0) return new CornerChild(view());
        if (row < 0) return new HeaderChild(view(), column, Qt::Horizontal);
        if (column < 0) return new HeaderChild(view(), row, Qt::Vertical);
        return new CellChild(view(), view()->model()->index(row, column));
    }

    void drop_children() {
        for (const QAccessible::Id id : std::as_const(children_))
            QAccessible::deleteAccessibleInterface(id);
        children_.clear();
    }

    mutable QHash<int, QAccessible::Id> children_;
};

}  // namespace

QAccessibleInterface* make_table_accessible(QTableView* view) { return new TableAccessible(view); }

}  // namespace quorvi
