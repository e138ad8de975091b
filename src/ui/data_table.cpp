#include "ui/data_table.h"

#include <QAccessible>
#include <QApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "ui/data_table_accessible.h"
#include "ui/palette.h"

namespace quorvi {

namespace {

constexpr int ROW_HEIGHT = 26;
constexpr int HEADER_HEIGHT = 30;
constexpr int BOX_COLUMN = 40;  // width of the check box column
constexpr int BOX_INSET = 4;    // from the row's left edge to the check box column
constexpr int GAP = 6;          // before every text column
constexpr int BOX = 16;
constexpr int MIN_COLUMN = 20;  // the narrowest a user may make a column
// The main window's first width. Columns have their described widths at that width; the stretch
// column takes what the window grows beyond it.
constexpr int DEFAULT_WINDOW_WIDTH = 1180;

// The styles of the two scroll bars: LIGHT_BLUE handles that turn BLUE under the pointer.
QString scroll_bar_style(const char* orientation) {
    const bool vertical = orientation[0] == 'v';
    return QStringLiteral(
               "QScrollBar:%1 { background: %2; %3: 16px; margin: 0; }"
               "QScrollBar::handle:%1 { background: %4; border-radius: 6px;"
               " min-%5: 24px; margin: %6; }"
               "QScrollBar::handle:%1:hover { background: %7; }"
               "QScrollBar::add-line:%1, QScrollBar::sub-line:%1"
               " { %5: 0; border: none; background: none; }"
               "QScrollBar::add-page:%1, QScrollBar::sub-page:%1 { background: none; }")
        .arg(QLatin1String(orientation), WHITE,
             vertical ? QStringLiteral("width") : QStringLiteral("height"), LIGHT_BLUE,
             vertical ? QStringLiteral("height") : QStringLiteral("width"),
             vertical ? QStringLiteral("2px 3px") : QStringLiteral("3px 2px"), BLUE);
}

QFont pixel_font(const QFont& base, int px, bool bold) {
    QFont f = base;
    f.setPixelSize(px);
    f.setBold(bold);
    return f;
}

// Paints every cell itself (row background, the check box, elided text) and turns a click on a
// check box into a toggle of its row.
class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(DataTableModel& model, QObject* parent)
        : QStyledItemDelegate(parent), model_(model) {}

    void paint(QPainter* p, const QStyleOptionViewItem& opt,
               const QModelIndex& idx) const override {
        const int row = model_.added_row(idx.row());
        // The current row stands out while the table has the keyboard.
        const bool lit =
            (opt.state & QStyle::State_Selected) && opt.widget && opt.widget->hasFocus();
        p->fillRect(opt.rect, lit ? QColor(BLUE) : model_.background(row));
        const int col = idx.column();
        if (model_.checkbox() && col == 0) {
            paint_box(p, box_rect(opt.rect), model_.row_checked(row));
            return;
        }
        const int text_col = col - model_.first_text_column();
        if (text_col < 0 || text_col >= static_cast<int>(model_.cols().size())) return;
        const QString text = model_.cell_text(row, text_col);
        if (text.isEmpty()) return;
        QRect r = opt.rect.adjusted(GAP, 0, 0, 0);
        p->setFont(opt.font);
        p->setPen(lit ? QColor(WHITE) : model_.text_color(row));
        p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                    opt.fontMetrics.elidedText(text, Qt::ElideRight, r.width()));
    }

    // A text cut at the column's edge shows in full as a tooltip; a whole one shows none.
    bool helpEvent(QHelpEvent* e, QAbstractItemView* view, const QStyleOptionViewItem& opt,
                   const QModelIndex& idx) override {
        if (e->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(e, view, opt, idx);
        const int text_col = idx.column() - model_.first_text_column();
        QString text;
        if (text_col >= 0 && text_col < static_cast<int>(model_.cols().size()))
            text = model_.cell_text(model_.added_row(idx.row()), text_col);
        const bool cut =
            !text.isEmpty() && opt.fontMetrics.horizontalAdvance(text) > opt.rect.width() - GAP;
        QString tip = model_.tooltip(model_.added_row(idx.row()));
        if (cut) tip = tip.isEmpty() ? text : text + u'\n' + tip;
        if (!tip.isEmpty()) {
            QToolTip::showText(e->globalPos(), tip, view, view->visualRect(idx));
        } else {
            QToolTip::hideText();
            e->ignore();
        }
        return true;
    }

    bool editorEvent(QEvent* ev, QAbstractItemModel*, const QStyleOptionViewItem& opt,
                     const QModelIndex& idx) override {
        if (!model_.checkbox() || idx.column() != 0) return false;
        if (ev->type() == QEvent::MouseButtonPress || ev->type() == QEvent::MouseButtonDblClick)
            return true;  // the release toggles
        if (ev->type() != QEvent::MouseButtonRelease) return false;
        auto* me = static_cast<QMouseEvent*>(ev);
        if (me->button() != Qt::LeftButton) return false;
        QRect area(opt.rect.left() + BOX_INSET, opt.rect.top(), BOX_COLUMN, opt.rect.height());
        if (!area.contains(me->position().toPoint())) return false;
        model_.toggle(model_.added_row(idx.row()));
        return true;
    }

    static QRect box_rect(const QRect& cell) {
        return QRect(cell.left() + BOX_INSET + (BOX_COLUMN - BOX) / 2,
                     cell.top() + (cell.height() - BOX) / 2, BOX, BOX);
    }

    static void paint_box(QPainter* p, const QRect& r, bool on) {
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        QRectF rf = QRectF(r).adjusted(1, 1, -1, -1);
        if (on) {
            p->setPen(QPen(QColor(TEAL), 2));
            p->setBrush(QColor(TEAL));
            p->drawRoundedRect(rf, 4, 4);
            QPainterPath tick;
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

private:
    DataTableModel& model_;
};

// The strip of column titles: TBL_HDR, 30 high, titles in bold size 11 NAVY left-aligned 6 after
// their column's edge, "Sel" centred over the boxes, and an arrow beside the title the rows are
// sorted by.
class HeaderStrip : public QHeaderView {
public:
    HeaderStrip(DataTableModel& model, QWidget* parent)
        : QHeaderView(Qt::Horizontal, parent), model_(model) {
        setObjectName(QStringLiteral("hdr"));
        setFixedHeight(HEADER_HEIGHT);
        setFont(pixel_font(font(), 11, true));
        setMinimumSectionSize(1);
        setHighlightSections(false);
        setSectionsClickable(true);
        setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        QPalette pal = palette();
        for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button})
            pal.setColor(role, QColor(TBL_HDR));
        setPalette(pal);
    }

    QSize sizeHint() const override { return {QHeaderView::sizeHint().width(), HEADER_HEIGHT}; }

protected:
    void paintSection(QPainter* p, const QRect& rect, int section) const override {
        p->save();
        p->fillRect(rect, QColor(TBL_HDR));
        const QString title = model_.headerData(section, Qt::Horizontal).toString();
        const bool box = model_.checkbox() && section == 0;
        const bool sorted = isSortIndicatorShown() && sortIndicatorSection() == section;
        QRect r = box ? QRect(rect.left() + BOX_INSET, rect.top(), BOX_COLUMN, rect.height())
                      : rect.adjusted(GAP, 0, 0, 0);
        if (sorted && !box) r.setRight(r.right() - ARROW_ROOM);
        const QFontMetrics fm(font());
        const QString shown = fm.elidedText(title, Qt::ElideRight, std::max(0, r.width()));
        p->setFont(font());
        p->setPen(QColor(NAVY));
        p->drawText(r, (box ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter, shown);
        if (sorted) {
            const int x = box ? rect.right() - 9  // right of "Sel"
                              : std::min(r.left() + fm.horizontalAdvance(shown) + 4, r.right() + 2);
            paint_arrow(p, QPoint(x, rect.center().y()), sortIndicatorOrder());
        }
        p->restore();
    }

private:
    static constexpr int ARROW_ROOM = 12;

    // A small NAVY triangle: up for ascending, down for descending; `at` is its left middle.
    static void paint_arrow(QPainter* p, QPoint at, Qt::SortOrder order) {
        const int dy = order == Qt::AscendingOrder ? 2 : -2;
        const QPointF pts[3] = {QPointF(at.x(), at.y() + dy), QPointF(at.x() + 7, at.y() + dy),
                                QPointF(at.x() + 3.5, at.y() - dy)};
        p->setRenderHint(QPainter::Antialiasing);
        p->setPen(Qt::NoPen);
        p->setBrush(QColor(NAVY));
        p->drawPolygon(pts, 3);
    }

    DataTableModel& model_;
};

}  // namespace

// The body. One row is current: the arrows, Page Up/Down and Home/End move it, Space toggles its
// box as a click does, Ctrl+A ticks every box and Ctrl+Shift+A unticks them.
class DataTableView : public QTableView {
    Q_OBJECT
public:
    DataTableView(DataTableModel& model, std::function<void(bool)> set_all, QWidget* parent)
        : QTableView(parent), model_(model), set_all_(std::move(set_all)) {
        setHorizontalHeader(new HeaderStrip(model_, this));
        connect(&model_, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& from, const QModelIndex& to, const QList<int>& roles) {
                    if (from.row() == to.row() && roles.contains(Qt::CheckStateRole))
                        announce_check(from.row());
                });
    }

    // Sections: the boxes (fixed), one per text column at its width plus the gap before it (the
    // user may resize them), and the filler, which takes what is left of the viewport. The
    // stretch column (a `stretch` one, else the one keyed "nombre") grows with the window.
    void setup_columns() {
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
        connect(h, &QHeaderView::sectionResized, this, [this](int section, int, int size) {
            if (fitting_) return;
            // A resize by the user: no narrower than MIN_COLUMN. The stretch column keeps the
            // user's width, and beside the others goes on following the window from there.
            auto* h = horizontalHeader();
            if (size < MIN_COLUMN && section != h->count() - 1) {
                fitting_ = true;
                h->resizeSection(section, MIN_COLUMN);
                fitting_ = false;
            }
            if (section == stretch_) {
                const int now = h->sectionSize(section);
                stretch_base_ = now > viewport()->width() - others_width()
                                    ? now
                                    : std::max(MIN_COLUMN, now - window_growth());
            }
            fit_columns();
        });
        fit_columns();
    }

protected:
    void keyPressEvent(QKeyEvent* e) override {
        const auto mods = e->modifiers() & ~Qt::KeypadModifier;
        if (e->key() == Qt::Key_Space && mods == Qt::NoModifier && model_.checkbox()) {
            const QModelIndex cur = currentIndex();
            if (cur.isValid()) {
                const QModelIndex box = model_.index(cur.row(), 0);
                const bool on = box.data(Qt::CheckStateRole).toInt() == Qt::Checked;
                model_.setData(box, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
            }
            e->accept();
            return;
        }
        // Alt+Up / Alt+Down sort by the current cell's column, as a click on its title does.
        if ((e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) && mods == Qt::AltModifier &&
            currentIndex().isValid()) {
            sortByColumn(currentIndex().column(),
                         e->key() == Qt::Key_Up ? Qt::AscendingOrder : Qt::DescendingOrder);
            scrollTo(currentIndex());
            e->accept();
            return;
        }
        if (e->key() == Qt::Key_A &&
            (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier))) {
            if (model_.checkbox()) set_all_(!(mods & Qt::ShiftModifier));
            e->accept();
            return;
        }
        QTableView::keyPressEvent(e);
    }

    // Home and End go to the first and the last row (a table view's own go along the row).
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers mods) override {
        const int rows = model_.rowCount();
        if ((action == MoveHome || action == MoveEnd) && rows > 0) {
            const QModelIndex cur = currentIndex();
            return model_.index(action == MoveHome ? 0 : rows - 1,
                                cur.isValid() ? cur.column() : 0);
        }
        return QTableView::moveCursor(action, mods);
    }

    // Called for the viewport's resizes too.
    void resizeEvent(QResizeEvent* e) override {
        QTableView::resizeEvent(e);
        fit_columns();
    }

    // The stretch column follows the window, which may grow while the table keeps its size.
    void showEvent(QShowEvent* e) override {
        QTableView::showEvent(e);
        if (window() == watched_) return;
        if (watched_) watched_->removeEventFilter(this);
        watched_ = window();
        watched_->installEventFilter(this);
        fit_columns();
    }
    bool eventFilter(QObject* o, QEvent* e) override {
        if (o == watched_ && e->type() == QEvent::Resize) fit_columns();
        return QTableView::eventFilter(o, e);
    }

    // The current row is drawn lit only while the table has the keyboard.
    void focusInEvent(QFocusEvent* e) override {
        QTableView::focusInEvent(e);
        viewport()->update();
    }
    void focusOutEvent(QFocusEvent* e) override {
        QTableView::focusOutEvent(e);
        viewport()->update();
    }

private:
    // Tells assistive technology that a row's box changed. The child number is the check cell's
    // in the table's accessible interface.
    void announce_check(int row) {
        if (!QAccessible::isActive()) return;
        QAccessible::State changed;
        changed.checked = true;
        QAccessibleStateChangeEvent event(this, changed);
        event.setChild((row + 1) * (model_.columnCount() + 1) + 1);
        QAccessible::updateAccessibility(&event);
    }

    // The stretch column grows by what the window has grown beyond its first width, as far as
    // the viewport has room beside the other columns; the filler takes what is left. Columns
    // wider than the viewport scroll.
    void fit_columns() {
        auto* h = horizontalHeader();
        const int filler = h->count() - 1;
        if (filler < 0 || fitting_) return;
        fitting_ = true;
        const int room = viewport()->width();
        int used = others_width();
        if (stretch_ >= 0) {
            const int spare = std::max(0, room - used - stretch_base_);
            h->resizeSection(stretch_, stretch_base_ + std::min(window_growth(), spare));
            used += h->sectionSize(stretch_);
        }
        h->resizeSection(filler, std::max(0, room - used));
        fitting_ = false;
    }

    // The width of every section but the stretch column and the filler.
    int others_width() const {
        const auto* h = horizontalHeader();
        int used = 0;
        for (int s = 0; s + 1 < h->count(); ++s)
            if (s != stretch_) used += h->sectionSize(s);
        return used;
    }

    int window_growth() const { return std::max(0, window()->width() - DEFAULT_WINDOW_WIDTH); }

    DataTableModel& model_;
    std::function<void(bool)> set_all_;
    int stretch_ = -1;
    int stretch_base_ = 0;  // the stretch column's width in a window of its first width
    bool fitting_ = false;
    QPointer<QWidget> watched_;  // the window whose resizes refit the columns
};

namespace {

// Gives table bodies their own accessible interface.
QAccessibleInterface* body_accessible(const QString& class_name, QObject* object) {
    if (!object || class_name != QLatin1String(DataTableView::staticMetaObject.className()))
        return nullptr;
    return make_table_accessible(static_cast<DataTableView*>(object));
}

}  // namespace

// --- Table -------------------------------------------------------------------------------------

DataTable::DataTable(QWidget* parent, std::vector<Column> cols_, bool checkbox_, CheckFn on_check_,
                     const QString& extra_style)
    : QFrame(parent), cols(std::move(cols_)), checkbox(checkbox_), on_check(std::move(on_check_)) {
    static const bool accessible = (QAccessible::installFactory(body_accessible), true);
    Q_UNUSED(accessible);
    setObjectName(QStringLiteral("datatable"));
    setStyleSheet(
        QStringLiteral("QFrame#datatable { background-color: %1; border-radius: 8px; %2 }")
            .arg(CARD, extra_style));

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(1, 1, 1, 1);
    lay->setSpacing(0);

    // Body.
    model_ = new DataTableModel(cols, checkbox, this);
    connect(model_, &DataTableModel::boxToggled, this, &DataTable::_ck);
    auto* view = new DataTableView(
        *model_,
        [this](bool state) {
            set_all(state);
            emit all_set(state);
        },
        this);
    body = view;
    body->setObjectName(QStringLiteral("body"));
    body->setModel(model_);
    body->setItemDelegate(new RowDelegate(*model_, body));
    body->setFrameShape(QFrame::NoFrame);
    body->setShowGrid(false);
    body->setSelectionBehavior(QAbstractItemView::SelectRows);
    body->setSelectionMode(QAbstractItemView::SingleSelection);
    body->setEditTriggers(QAbstractItemView::NoEditTriggers);
    body->setFocusPolicy(Qt::StrongFocus);
    body->setTabKeyNavigation(false);  // Tab leaves the table
    setFocusProxy(body);
    body->setWordWrap(false);
    body->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    body->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    body->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    body->setFont(pixel_font(font(), 11, false));
    QPalette pal = body->palette();
    pal.setColor(QPalette::Base, QColor(WHITE));
    body->setPalette(pal);
    auto* vh = body->verticalHeader();
    vh->hide();
    vh->setMinimumSectionSize(1);
    vh->setDefaultSectionSize(ROW_HEIGHT);
    vh->setSectionResizeMode(QHeaderView::Fixed);
    view->setup_columns();
    hdr = body->horizontalHeader();
    hdr->setAccessibleName(QStringLiteral("Titulos de columnas"));
    // A click on a title sorts by its column, a second one reverses; unsorted at first.
    body->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    body->setSortingEnabled(true);
    body->verticalScrollBar()->setStyleSheet(scroll_bar_style("vertical"));
    body->horizontalScrollBar()->setStyleSheet(scroll_bar_style("horizontal"));
    // The strip runs on above the vertical scroll bar, as wide as the table.
    auto* strip_end = new QWidget(body);
    strip_end->setFixedHeight(HEADER_HEIGHT);
    strip_end->setAutoFillBackground(true);
    QPalette strip_pal = strip_end->palette();
    strip_pal.setColor(QPalette::Window, QColor(TBL_HDR));
    strip_end->setPalette(strip_pal);
    body->addScrollBarWidget(strip_end, Qt::AlignTop);
    lay->addWidget(body, 1);
}

DataTable::~DataTable() = default;

void DataTable::add_row(const Record& data, std::optional<std::int64_t> rid, const QString& color) {
    model_->add_row(data, rid, color);
}

void DataTable::clear() {
    model_->clear();
    body->scrollToTop();
}

void DataTable::reserve(std::size_t rows) { model_->reserve(rows); }

void DataTable::set_accessible_name(const QString& name) { body->setAccessibleName(name); }

std::vector<std::int64_t> DataTable::get_selected() const { return model_->get_selected(); }

void DataTable::set_all(bool state) { model_->set_all(state); }

void DataTable::_ck(std::int64_t rid) {
    const std::optional<bool> state = model_->state_of(rid);
    if (!state) return;
    emit toggled(rid, *state);
    if (on_check) on_check(rid, *state);
}

}  // namespace quorvi

#include "data_table.moc"
