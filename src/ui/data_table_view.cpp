/*
 * Runs the table's body: it installs the title strip, shares out the column widths and turns keys
 * into ticks, sorting and cursor moves. setup_columns needs the model's columns in place, since it
 * picks the stretch column and starts listening for resized sections. After that, resizes of the
 * view, of its window or of a section by the user all end in fit_columns. The fitting_ flag,
 * shared with the resize handler, keeps the code's own width changes from being taken for the
 * user's.
 */
#include "ui/data_table_view.h"

#include <QAccessible>
#include <QKeyEvent>
#include <algorithm>

namespace quorvi {

using namespace table_metrics;

// The model is held by reference and must outlive the view. set_all receives true to tick every
// box and false to untick them.
DataTableView::DataTableView(DataTableModel& model, std::function<void(bool)> set_all,
                             QWidget* parent)
    : QTableView(parent), model_(model), set_all_(std::move(set_all)) {
    setHorizontalHeader(new HeaderStrip(model_, this));
    connect(&model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                // A change spanning several rows, or one that does not name the check role, is not
                // announced.
                if (from.row() == to.row() && roles.contains(Qt::CheckStateRole))
                    announce_check(from.row());
            });
}

void DataTableView::setup_columns() {
    auto* h = horizontalHeader();
    const auto& cols = model_.cols();
    const int first = model_.first_text_column();
    h->setStretchLastSection(false);
    h->setSectionResizeMode(QHeaderView::Interactive);
    if (model_.checkbox()) {
        h->setSectionResizeMode(0, QHeaderView::Fixed);
        h->resizeSection(0, BOX_INSET + BOX_COLUMN);
    }
    for (std::size_t i = 0; i < cols.size(); ++i)
        h->resizeSection(first + static_cast<int>(i), GAP + cols[i].width);
    // Fixed stops the user from dragging the filler; fit_columns can still size it from code.
    h->setSectionResizeMode(h->count() - 1, QHeaderView::Fixed);
    auto stretch =
        std::find_if(cols.begin(), cols.end(), [](const Column& c) { return c.stretch; });
    if (stretch == cols.end())
        stretch = std::find_if(cols.begin(), cols.end(),
                               [](const Column& c) { return c.key == "nombre"; });
    if (stretch != cols.end()) {
        stretch_ = first + static_cast<int>(stretch - cols.begin());
        stretch_base_ = GAP + stretch->width;
    }
    // Connected after the first widths are set, so those do not pass for a user's resize. Each
    // call of setup_columns would add another connection.
    connect(h, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
        if (fitting_) return;
        // A resize by the user: no narrower than MIN_COLUMN. The stretch column keeps the
        // user's width, and beside the others goes on following the window from there.
        auto* strip = horizontalHeader();
        if (size < MIN_COLUMN && section != strip->count() - 1) {
            // resizeSection emits sectionResized again before it returns; the flag makes that
            // nested call leave at once.
            fitting_ = true;
            strip->resizeSection(section, MIN_COLUMN);
            fitting_ = false;
        }
        if (section == stretch_) {
            const int now = strip->sectionSize(section);
            // Takes the window's growth back out, because fit_columns adds it again. With a
            // viewport of 1000, others at 500 and a growth of 100, a drag to 300 stores 200 and is
            // fitted back to 300. A drag to 600 exceeds the 500 left, so it is stored whole and
            // gets no growth.
            stretch_base_ = now > viewport()->width() - others_width()
                                ? now
                                : std::max(MIN_COLUMN, now - window_growth());
        }
        fit_columns();
    });
    fit_columns();
}

void DataTableView::keyPressEvent(QKeyEvent* e) {
    // Keypad keys carry this modifier, and so do the arrow keys on macOS; without dropping it the
    // comparisons below would fail for them.
    const auto mods = e->modifiers() & ~Qt::KeypadModifier;
    if (e->key() == Qt::Key_Space && mods == Qt::NoModifier && model_.checkbox()) {
        const QModelIndex cur = currentIndex();
        if (cur.isValid()) {
            const QModelIndex box = model_.index(cur.row(), 0);
            const bool on = box.data(Qt::CheckStateRole).toInt() == Qt::Checked;
            model_.setData(box, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
        }
        // Accepted even with no current row, so in a table with boxes a plain Space never reaches
        // the base class.
        e->accept();
        return;
    }
    // Alt+Up / Alt+Down sort by the current cell's column, as a click on its title does.
    if ((e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) && mods == Qt::AltModifier &&
        currentIndex().isValid()) {
        sortByColumn(currentIndex().column(),
                     e->key() == Qt::Key_Up ? Qt::AscendingOrder : Qt::DescendingOrder);
        // Sorting keeps the same row current but may move it out of sight. The index is read
        // afresh because its row number may have changed.
        scrollTo(currentIndex());
        e->accept();
        return;
    }
    if (e->key() == Qt::Key_A &&
        (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier))) {
        if (model_.checkbox()) set_all_(!(mods & Qt::ShiftModifier));
        // Taken in tables without boxes too, which keeps the base class's select-all from running.
        e->accept();
        return;
    }
    QTableView::keyPressEvent(e);
}

QModelIndex DataTableView::moveCursor(CursorAction action, Qt::KeyboardModifiers mods) {
    const int rows = model_.rowCount();
    if ((action == MoveHome || action == MoveEnd) && rows > 0) {
        const QModelIndex cur = currentIndex();
        return model_.index(action == MoveHome ? 0 : rows - 1, cur.isValid() ? cur.column() : 0);
    }
    return QTableView::moveCursor(action, mods);
}

void DataTableView::resizeEvent(QResizeEvent* e) {
    QTableView::resizeEvent(e);
    fit_columns();
}

void DataTableView::showEvent(QShowEvent* e) {
    QTableView::showEvent(e);
    // The window is looked up on show because the view may have been moved into another one since.
    // The filter then moves along with it.
    if (window() == watched_) return;
    if (watched_) watched_->removeEventFilter(this);
    watched_ = window();
    watched_->installEventFilter(this);
    fit_columns();
}

bool DataTableView::eventFilter(QObject* o, QEvent* e) {
    if (o == watched_ && e->type() == QEvent::Resize) fit_columns();
    return QTableView::eventFilter(o, e);
}

void DataTableView::focusInEvent(QFocusEvent* e) {
    QTableView::focusInEvent(e);
    // RowDelegate::paint checks the focus for its highlight, so a change of focus needs a repaint.
    viewport()->update();
}

void DataTableView::focusOutEvent(QFocusEvent* e) {
    QTableView::focusOutEvent(e);
    viewport()->update();
}

void DataTableView::announce_check(int row) {
    if (!QAccessible::isActive()) return;
    QAccessible::State changed;
    // Names the flag that changed, not its new value, so it is true for an unticked box as well.
    changed.checked = true;
    QAccessibleStateChangeEvent event(this, changed);
    // Counts a title row first and a header cell before each row. With 4 columns a line has 5
    // children, so row 0 gives 6: 0 to 4 are the titles, 5 is the row's header and 6 its box.
    event.setChild((row + 1) * (model_.columnCount() + 1) + 1);
    QAccessible::updateAccessibility(&event);
}

void DataTableView::fit_columns() {
    auto* h = horizontalHeader();
    const int filler = h->count() - 1;
    if (filler < 0 || fitting_) return;
    fitting_ = true;
    const int room = viewport()->width();
    int used = others_width();
    if (stretch_ >= 0) {
        // Growth stops at the free room: with room 1000, used 500 and base 200, spare is 300, so a
        // growth of 100 gives 300 and leaves the filler 200.
        const int spare = std::max(0, room - used - stretch_base_);
        h->resizeSection(stretch_, stretch_base_ + std::min(window_growth(), spare));
        used += h->sectionSize(stretch_);
    }
    h->resizeSection(filler, std::max(0, room - used));
    fitting_ = false;
}

int DataTableView::others_width() const {
    const auto* h = horizontalHeader();
    int used = 0;
    for (int s = 0; s + 1 < h->count(); ++s)
        if (s != stretch_) used += h->sectionSize(s);
    return used;
}

int DataTableView::window_growth() const {
    // A window of 1180 or less counts as no growth, so the stretch column does not shrink below
    // its base; 1300 gives 120.
    return std::max(0, window()->width() - DEFAULT_WINDOW_WIDTH);
}

}  // namespace quorvi
