// How a DataTable's body looks: its rows and its strip of column titles.
#include "ui/data_table_view.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <algorithm>

#include "ui/palette.h"
#include "ui/widgets.h"

namespace quorvi {

using namespace table_metrics;

// --- Rows --------------------------------------------------------------------------------------

void RowDelegate::paint(QPainter* p, const QStyleOptionViewItem& opt,
                        const QModelIndex& idx) const {
    // Sorting and filtering change a row's place in the view, so added_row turns that place into
    // the row's number in the order of adding. Background, tick and text are all looked up by that
    // number and follow the row when it moves.
    const int row = model_.added_row(idx.row());
    // The current row stands out while the table has the keyboard.
    const bool lit = (opt.state & QStyle::State_Selected) && opt.widget && opt.widget->hasFocus();
    p->fillRect(opt.rect, lit ? QColor(BLUE) : model_.background(row));
    const int col = idx.column();
    if (model_.checkbox() && col == 0) {
        paint_box(p, box_rect(opt.rect), model_.row_checked(row));
        return;
    }
    const int text_col = col - model_.first_text_column();
    // The filler section past the last text column ends here, with nothing but the background
    // fill.
    if (text_col < 0 || text_col >= static_cast<int>(model_.cols().size())) return;
    const QString text = model_.cell_text(row, text_col);
    if (text.isEmpty()) return;
    QRect r = opt.rect.adjusted(GAP, 0, 0, 0);
    p->setFont(opt.font);
    p->setPen(lit ? QColor(WHITE) : model_.text_color(row));
    p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                opt.fontMetrics.elidedText(text, Qt::ElideRight, r.width()));
}

bool RowDelegate::helpEvent(QHelpEvent* e, QAbstractItemView* view, const QStyleOptionViewItem& opt,
                            const QModelIndex& idx) {
    if (e->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(e, view, opt, idx);
    const int text_col = idx.column() - model_.first_text_column();
    QString text;
    if (text_col >= 0 && text_col < static_cast<int>(model_.cols().size()))
        text = model_.cell_text(model_.added_row(idx.row()), text_col);
    // Takes off the same GAP that paint leaves before the text, so both agree on what is cut: a
    // cell 100 wide has room for 94, and a text of 95 counts as cut.
    const bool cut =
        !text.isEmpty() && opt.fontMetrics.horizontalAdvance(text) > opt.rect.width() - GAP;
    QString tip = model_.tooltip(model_.added_row(idx.row()));
    // A cut text comes first, with the row's own tooltip on the next line. A text that fits leaves
    // only the row's own, which may be empty.
    if (cut) tip = tip.isEmpty() ? text : text + u'\n' + tip;
    if (!tip.isEmpty()) {
        QToolTip::showText(e->globalPos(), tip, view, view->visualRect(idx));
    } else {
        // Takes down a tip still showing from a cell visited before.
        QToolTip::hideText();
        e->ignore();
    }
    return true;
}

bool RowDelegate::editorEvent(QEvent* ev, QAbstractItemModel*, const QStyleOptionViewItem& opt,
                              const QModelIndex& idx) {
    if (!model_.checkbox() || idx.column() != 0) return false;
    // Press and release both arrive here, so acting on one of them flips the box once per click.
    if (ev->type() == QEvent::MouseButtonPress || ev->type() == QEvent::MouseButtonDblClick)
        return true;  // the release toggles
    if (ev->type() != QEvent::MouseButtonRelease) return false;
    auto* me = static_cast<QMouseEvent*>(ev);
    if (me->button() != Qt::LeftButton) return false;
    // The whole width of the box column at full cell height takes the click, not just the drawn
    // square. In a cell starting at x = 0 that is 4 to 43; the inset before it does not toggle.
    QRect area(opt.rect.left() + BOX_INSET, opt.rect.top(), BOX_COLUMN, opt.rect.height());
    if (!area.contains(me->position().toPoint())) return false;
    model_.toggle(model_.added_row(idx.row()));
    return true;
}

QRect RowDelegate::box_rect(const QRect& cell) {
    // Centres the square in the box column. For a cell at (0, 0) that is 26 high, x is 4 + (40 -
    // 16) / 2 = 16 and y is (26 - 16) / 2 = 5.
    return QRect(cell.left() + BOX_INSET + (BOX_COLUMN - BOX) / 2,
                 cell.top() + (cell.height() - BOX) / 2, BOX, BOX);
}

void RowDelegate::paint_box(QPainter* p, const QRect& r, bool on) {
    // The painter goes on to draw other cells, so the pen, brush and antialiasing set below must
    // not outlast this call.
    p->save();
    p->setRenderHint(QPainter::Antialiasing);
    // A pen 2 wide reaches 1 beyond the line it follows. Shrinking the outline by 1 on each side
    // keeps the border inside r.
    QRectF rf = QRectF(r).adjusted(1, 1, -1, -1);
    if (on) {
        p->setPen(QPen(QColor(TEAL), 2));
        p->setBrush(QColor(TEAL));
        p->drawRoundedRect(rf, 4, 4);
        QPainterPath tick;
        // The tick's points are fractions of the box, so it scales with BOX. It runs down to the
        // low middle point and then up to the right, as y grows downwards.
        tick.moveTo(rf.left() + rf.width() * 0.22, rf.top() + rf.height() * 0.52);
        tick.lineTo(rf.left() + rf.width() * 0.42, rf.top() + rf.height() * 0.72);
        tick.lineTo(rf.left() + rf.width() * 0.78, rf.top() + rf.height() * 0.30);
        p->setPen(QPen(QColor(WHITE), 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->setBrush(Qt::NoBrush);
        p->drawPath(tick);
    } else {
        p->setPen(QPen(QColor(QStringLiteral("#3E454A")), 2));
        p->setBrush(QColor(WHITE));
        p->drawRoundedRect(rf, 4, 4);
    }
    p->restore();
}

// --- Column titles -----------------------------------------------------------------------------

HeaderStrip::HeaderStrip(DataTableModel& model, QWidget* parent)
    : QHeaderView(Qt::Horizontal, parent), model_(model) {
    setObjectName(QStringLiteral("hdr"));
    setFixedHeight(HEADER_HEIGHT);
    setFont(pixel_font(font(), 11, true));
    // Replaces the style's larger minimum. The limit for a user's drag is MIN_COLUMN, which
    // DataTableView applies when a section is resized.
    setMinimumSectionSize(1);
    setHighlightSections(false);
    setSectionsClickable(true);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette pal = palette();
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
        pal.setColor(role, QColor(TBL_HDR));
    setPalette(pal);
}

void HeaderStrip::paintSection(QPainter* p, const QRect& rect, int section) const {
    p->save();
    p->fillRect(rect, QColor(TBL_HDR));
    const QString title = model_.headerData(section, Qt::Horizontal).toString();
    const bool box = model_.checkbox() && section == 0;
    const bool sorted = isSortIndicatorShown() && sortIndicatorSection() == section;
    // Uses the same inset and width as box_rect, which puts the title's centre over the boxes.
    QRect r = box ? QRect(rect.left() + BOX_INSET, rect.top(), BOX_COLUMN, rect.height())
                  : rect.adjusted(GAP, 0, 0, 0);
    // Room for the arrow comes off before eliding, so a long title is cut earlier instead of
    // running under it: a section 100 wide leaves 94 for the title, or 82 when sorted.
    if (sorted && !box) r.setRight(r.right() - ARROW_ROOM);
    const QFontMetrics fm(font());
    // A section narrower than GAP gives r a negative width, hence the floor of 0.
    const QString shown = fm.elidedText(title, Qt::ElideRight, std::max(0, r.width()));
    p->setFont(font());
    p->setPen(QColor(NAVY));
    p->drawText(r, (box ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter, shown);
    if (sorted) {
        // The arrow is 7 wide and starts 4 after the title, but at most 2 past r's right edge.
        // There it ends at 9, within the 12 of ARROW_ROOM.
        const int x = box ? rect.right() - 9  // right of "Sel"
                          : std::min(r.left() + fm.horizontalAdvance(shown) + 4, r.right() + 2);
        paint_arrow(p, QPoint(x, rect.center().y()), sortIndicatorOrder());
    }
    p->restore();
}

void HeaderStrip::paint_arrow(QPainter* p, QPoint at, Qt::SortOrder order) {
    // The sign of dy flips the triangle. With at.y() = 15, ascending has its base at 17 and its
    // tip at 13, higher on the screen; descending swaps the two.
    const int dy = order == Qt::AscendingOrder ? 2 : -2;
    const QPointF pts[3] = {QPointF(at.x(), at.y() + dy), QPointF(at.x() + 7, at.y() + dy),
                            QPointF(at.x() + 3.5, at.y() - dy)};
    // Painter state is changed without saving it here; paintSection's save and restore enclose the
    // call.
    p->setRenderHint(QPainter::Antialiasing);
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(NAVY));
    p->drawPolygon(pts, 3);
}

}  // namespace quorvi
