#pragma once
// The pieces of a DataTable's body: the view with its keyboard and column widths, the delegate
// that paints its rows and the strip of column titles over them.

#include <QHeaderView>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>
#include <functional>

#include "ui/data_table_model.h"

namespace quorvi {

namespace table_metrics {
inline constexpr int ROW_HEIGHT = 26;
inline constexpr int HEADER_HEIGHT = 30;
inline constexpr int BOX_COLUMN = 40;  // width of the check box column
inline constexpr int BOX_INSET = 4;    // from the row's left edge to the check box column
inline constexpr int GAP = 6;          // before every text column
inline constexpr int BOX = 16;
inline constexpr int MIN_COLUMN = 20;  // the narrowest a user may make a column
// The main window's first width. Columns have their described widths at that width; the stretch
// column takes what the window grows beyond it.
inline constexpr int DEFAULT_WINDOW_WIDTH = 1180;
}  // namespace table_metrics

// Paints every cell itself (row background, the check box, elided text) and turns a click on a
// check box into a toggle of its row.
class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(DataTableModel& model, QObject* parent)
        : QStyledItemDelegate(parent), model_(model) {}

    void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& idx) const override;
    // A text cut at the column's edge shows in full as a tooltip; a whole one shows none.
    bool helpEvent(QHelpEvent* e, QAbstractItemView* view, const QStyleOptionViewItem& opt,
                   const QModelIndex& idx) override;
    bool editorEvent(QEvent* ev, QAbstractItemModel*, const QStyleOptionViewItem& opt,
                     const QModelIndex& idx) override;

private:
    static QRect box_rect(const QRect& cell);
    static void paint_box(QPainter* p, const QRect& r, bool on);

    DataTableModel& model_;
};

// The strip of column titles: TBL_HDR, 30 high, titles in bold size 11 NAVY left-aligned 6 after
// their column's edge, "Sel" centred over the boxes, and an arrow beside the title the rows are
// sorted by.
class HeaderStrip : public QHeaderView {
public:
    HeaderStrip(DataTableModel& model, QWidget* parent);

    QSize sizeHint() const override {
        return {QHeaderView::sizeHint().width(), table_metrics::HEADER_HEIGHT};
    }

protected:
    void paintSection(QPainter* p, const QRect& rect, int section) const override;

private:
    static constexpr int ARROW_ROOM = 12;

    // A small NAVY triangle: up for ascending, down for descending; `at` is its left middle.
    static void paint_arrow(QPainter* p, QPoint at, Qt::SortOrder order);

    DataTableModel& model_;
};

// The body. One row is current: the arrows, Page Up/Down and Home/End move it, Space toggles its
// box as a click does, Ctrl+A ticks every box and Ctrl+Shift+A unticks them.
class DataTableView : public QTableView {
    Q_OBJECT
public:
    DataTableView(DataTableModel& model, std::function<void(bool)> set_all, QWidget* parent);

    // Sections: the boxes (fixed), one per text column at its width plus the gap before it (the
    // user may resize them), and the filler, which takes what is left of the viewport. The
    // stretch column (a `stretch` one, else the one keyed "nombre") grows with the window.
    void setup_columns();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    // Home and End go to the first and the last row (a table view's own go along the row).
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers mods) override;
    // Called for the viewport's resizes too.
    void resizeEvent(QResizeEvent* e) override;
    // The stretch column follows the window, which may grow while the table keeps its size.
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;
    // The current row is drawn lit only while the table has the keyboard.
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

private:
    // Tells assistive technology that a row's box changed. The child number is the check cell's
    // in the table's accessible interface.
    void announce_check(int row);
    // The stretch column grows by what the window has grown beyond its first width, as far as
    // the viewport has room beside the other columns; the filler takes what is left. Columns
    // wider than the viewport scroll.
    void fit_columns();
    // The width of every section but the stretch column and the filler.
    int others_width() const;
    int window_growth() const;

    DataTableModel& model_;
    std::function<void(bool)> set_all_;
    int stretch_ = -1;
    int stretch_base_ = 0;  // the stretch column's width in a window of its first width
    bool fitting_ = false;
    QPointer<QWidget> watched_;  // the window whose resizes refit the columns
};

}  // namespace quorvi
