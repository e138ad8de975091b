#include "ui/data_table.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QVBoxLayout>

#include "ui/palette.h"

namespace quorvi {

namespace {

constexpr int ROW_HEIGHT = 26;
constexpr int BOX_COLUMN = 40;  // width of the check box column
constexpr int BOX_INSET = 4;    // from the row's left edge to the check box column
constexpr int GAP = 6;          // before every text column
constexpr int BOX = 16;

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

}  // namespace

// The body. One row is current: the arrows, Page Up/Down and Home/End move it, Space toggles its
// box as a click does, Ctrl+A ticks every box and Ctrl+Shift+A unticks them.
class DataTableView : public QTableView {
    Q_OBJECT
public:
    DataTableView(DataTableModel& model, std::function<void(bool)> set_all, QWidget* parent)
        : QTableView(parent), model_(model), set_all_(std::move(set_all)) {}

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
    DataTableModel& model_;
    std::function<void(bool)> set_all_;
};

// --- Table -------------------------------------------------------------------------------------

DataTable::DataTable(QWidget* parent, std::vector<Column> cols_, bool checkbox_, CheckFn on_check_,
                     const QString& extra_style)
    : QFrame(parent), cols(std::move(cols_)), checkbox(checkbox_), on_check(std::move(on_check_)) {
    setObjectName(QStringLiteral("datatable"));
    setStyleSheet(
        QStringLiteral("QFrame#datatable { background-color: %1; border-radius: 8px; %2 }")
            .arg(CARD, extra_style));

    auto* lay = new QVBoxLayout(this);
    lay->setContentsMargins(1, 1, 1, 1);
    lay->setSpacing(0);

    // Header strip: "Sel" and the column titles with the same widths and gaps as the cells.
    hdr = new QFrame(this);
    hdr->setObjectName(QStringLiteral("hdr"));
    hdr->setFixedHeight(30);
    hdr->setStyleSheet(
        QStringLiteral("QFrame#hdr { background-color: %1; border: none; }").arg(TBL_HDR));
    auto* hl = new QHBoxLayout(hdr);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(0);
    const QFont title_font = pixel_font(font(), 11, true);
    const QString title_style = QStringLiteral("color: %1; background: transparent;").arg(NAVY);
    auto add_title = [&](const QString& text, int width, int before, Qt::Alignment align) {
        hl->addSpacing(before);
        auto* l = new QLabel(text, hdr);
        l->setTextFormat(Qt::PlainText);
        l->setFont(title_font);
        l->setStyleSheet(title_style);
        l->setFixedWidth(width);
        l->setAlignment(align | Qt::AlignVCenter);
        hl->addWidget(l);
    };
    if (checkbox) add_title(QStringLiteral("Sel"), BOX_COLUMN, BOX_INSET, Qt::AlignHCenter);
    for (const auto& c : cols)
        add_title(QString::fromStdString(c.title), c.width, GAP, Qt::AlignLeft);
    hl->addStretch(1);
    lay->addWidget(hdr);

    // Body.
    model_ = new DataTableModel(cols, checkbox, this);
    connect(model_, &DataTableModel::boxToggled, this, &DataTable::_ck);
    body = new DataTableView(
        *model_,
        [this](bool state) {
            set_all(state);
            emit all_set(state);
        },
        this);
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
    body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    body->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    body->setFont(pixel_font(font(), 11, false));
    QPalette pal = body->palette();
    pal.setColor(QPalette::Base, QColor(WHITE));
    body->setPalette(pal);
    auto* vh = body->verticalHeader();
    vh->hide();
    vh->setMinimumSectionSize(1);
    vh->setDefaultSectionSize(ROW_HEIGHT);
    vh->setSectionResizeMode(QHeaderView::Fixed);
    auto* hh = body->horizontalHeader();
    hh->hide();
    hh->setMinimumSectionSize(1);
    hh->setSectionResizeMode(QHeaderView::Fixed);
    hh->setStretchLastSection(true);
    if (checkbox) hh->resizeSection(0, BOX_INSET + BOX_COLUMN);
    for (std::size_t i = 0; i < cols.size(); ++i)
        hh->resizeSection(first_text_column() + static_cast<int>(i), GAP + cols[i].width);
    body->verticalScrollBar()->setStyleSheet(
        QStringLiteral("QScrollBar:vertical { background: %1; width: 16px; margin: 0; }"
                       "QScrollBar::handle:vertical { background: %2; border-radius: 6px;"
                       " min-height: 24px; margin: 2px 3px; }"
                       "QScrollBar::handle:vertical:hover { background: %3; }"
                       "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
                       " { height: 0; border: none; background: none; }"
                       "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical"
                       " { background: none; }")
            .arg(WHITE, LIGHT_BLUE, BLUE));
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
