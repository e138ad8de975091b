#include "ui/data_table.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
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

// A value's truth as the first state of a check box.
bool truth(const Value& v) {
    if (std::holds_alternative<std::monostate>(v)) return false;
    if (auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
    if (auto* d = std::get_if<double>(&v)) return *d != 0.0;
    return !std::get<std::string>(v).empty();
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
    RowDelegate(DataTable& table, QObject* parent) : QStyledItemDelegate(parent), table_(table) {}

    void paint(QPainter* p, const QStyleOptionViewItem& opt,
               const QModelIndex& idx) const override {
        const int row = idx.row();
        p->fillRect(opt.rect, table_.background(row));
        const int col = idx.column();
        if (table_.checkbox && col == 0) {
            paint_box(p, box_rect(opt.rect), table_.row_checked(row));
            return;
        }
        const int text_col = col - table_.first_text_column();
        if (text_col < 0 || text_col >= static_cast<int>(table_.cols.size())) return;
        const QString text = table_.cell_text(row, text_col);
        if (text.isEmpty()) return;
        QRect r = opt.rect.adjusted(GAP, 0, 0, 0);
        p->setFont(opt.font);
        p->setPen(table_.text_color(row));
        p->drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                    opt.fontMetrics.elidedText(text, Qt::ElideRight, r.width()));
    }

    bool editorEvent(QEvent* ev, QAbstractItemModel*, const QStyleOptionViewItem& opt,
                     const QModelIndex& idx) override {
        if (!table_.checkbox || idx.column() != 0) return false;
        if (ev->type() == QEvent::MouseButtonPress || ev->type() == QEvent::MouseButtonDblClick)
            return true;  // the release toggles
        if (ev->type() != QEvent::MouseButtonRelease) return false;
        auto* me = static_cast<QMouseEvent*>(ev);
        if (me->button() != Qt::LeftButton) return false;
        QRect area(opt.rect.left() + BOX_INSET, opt.rect.top(), BOX_COLUMN, opt.rect.height());
        if (!area.contains(me->position().toPoint())) return false;
        table_.toggle(idx.row());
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
    DataTable& table_;
};

}  // namespace

// --- Model -------------------------------------------------------------------------------------

DataTableModel::DataTableModel(DataTable& table) : QAbstractTableModel(&table), table_(table) {}

int DataTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : shown_;
}

// The check box column, one per text column, and an empty last column that fills the width so
// that row backgrounds span the whole body.
int DataTableModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return table_.first_text_column() + static_cast<int>(table_.cols.size()) + 1;
}

QVariant DataTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= shown_ || index.column() >= columnCount()) return {};
    const int row = index.row();
    const int col = index.column();
    const int text_col = col - table_.first_text_column();
    const bool is_box = table_.checkbox && col == 0;
    const bool is_text = text_col >= 0 && text_col < static_cast<int>(table_.cols.size());
    switch (role) {
        case Qt::DisplayRole:
            if (is_text) return table_.cell_text(row, text_col);
            return {};
        case Qt::CheckStateRole:
            if (is_box) return table_.row_checked(row) ? Qt::Checked : Qt::Unchecked;
            return {};
        case Qt::ForegroundRole:
            return QBrush(table_.text_color(row));
        case Qt::BackgroundRole:
            return QBrush(table_.background(row));
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        case Qt::ToolTipRole: {
            const QString t = table_.tooltip(row);
            if (!t.isEmpty()) return t;
            return {};
        }
        default:
            return {};
    }
}

QVariant DataTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    if (table_.checkbox && section == 0) return QStringLiteral("Sel");
    const int text_col = section - table_.first_text_column();
    if (text_col >= 0 && text_col < static_cast<int>(table_.cols.size()))
        return QString::fromStdString(table_.cols[text_col].title);
    return {};
}

Qt::ItemFlags DataTableModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled;
    if (table_.checkbox && index.column() == 0) f |= Qt::ItemIsUserCheckable;
    return f;
}

// --- Table -------------------------------------------------------------------------------------

void DataTable::set_tooltip(std::int64_t rid, const QString& text) { tooltips_[rid] = text; }

QString DataTable::tooltip(int row) const {
    if (tooltips_.empty()) return {};
    const auto it = tooltips_.find(row_id(row));
    return it == tooltips_.end() ? QString() : it->second;
}

DataTable::DataTable(QWidget* parent, std::vector<Column> cols_, bool checkbox_, CheckFn on_check_,
                     const QString& extra_style)
    : QFrame(parent), cols(std::move(cols_)), checkbox(checkbox_), on_check(std::move(on_check_)) {
    setObjectName(QStringLiteral("datatable"));
    setStyleSheet(
        QStringLiteral("QFrame#datatable { background-color: %1; border-radius: 8px; %2 }")
            .arg(CARD, extra_style));
    colors_.push_back(QColor(GRAY));
    offs_.push_back(0);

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
    model_ = new DataTableModel(*this);
    body = new QTableView(this);
    body->setObjectName(QStringLiteral("body"));
    body->setModel(model_);
    body->setItemDelegate(new RowDelegate(*this, body));
    body->setFrameShape(QFrame::NoFrame);
    body->setShowGrid(false);
    body->setSelectionMode(QAbstractItemView::NoSelection);
    body->setEditTriggers(QAbstractItemView::NoEditTriggers);
    body->setFocusPolicy(Qt::NoFocus);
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

std::uint16_t DataTable::color_index(const QString& color) {
    if (color.isEmpty()) return 0;
    if (color == last_color_name_) return last_color_;
    last_color_name_ = color;
    last_color_ = find_color(color);
    return last_color_;
}

std::uint16_t DataTable::find_color(const QString& color) {
    const QColor c(color);
    if (!c.isValid()) return 0;
    for (std::size_t i = 0; i < colors_.size(); ++i)
        if (colors_[i] == c) return static_cast<std::uint16_t>(i);
    if (colors_.size() >= 0xFFFF) return 0;
    colors_.push_back(c);
    return static_cast<std::uint16_t>(colors_.size() - 1);
}

void DataTable::add_row(const Record& data, std::optional<std::int64_t> rid, const QString& color) {
    const std::size_t pos = rows_.size();
    Row row{0, false, color_index(color)};
    if (checkbox) {
        const Value* sel = data.find("_sel");
        row.checked = sel ? truth(*sel) : true;
        row.rid = rid ? *rid : static_cast<std::int64_t>(pos) + 1;
        auto [it, fresh] = cvar_pos_.try_emplace(row.rid, cvars_.size());
        if (fresh)
            cvars_.emplace_back(row.rid, pos);
        else
            cvars_[it->second].second = pos;  // the id keeps its place, the new row its state
    } else {
        row.rid = rid ? *rid : static_cast<std::int64_t>(pos) + 1;
    }
    rows_.push_back(row);
    for (const auto& c : cols) {
        if (const Value* v = data.find(c.key)) {
            if (auto* s = std::get_if<std::string>(v))
                text_ += *s;
            else
                text_ += value_text(*v);
        }
        offs_.push_back(text_.size());
    }
    schedule_flush();
}

void DataTable::schedule_flush() {
    if (flush_pending_) return;
    flush_pending_ = true;
    QMetaObject::invokeMethod(this, &DataTable::flush, Qt::QueuedConnection);
}

void DataTable::flush() {
    flush_pending_ = false;
    const int total = static_cast<int>(rows_.size());
    if (model_->shown_ >= total) return;
    model_->beginInsertRows(QModelIndex(), model_->shown_, total - 1);
    model_->shown_ = total;
    model_->endInsertRows();
}

void DataTable::clear() {
    tooltips_.clear();
    model_->beginResetModel();
    rows_.clear();
    rows_.shrink_to_fit();
    text_.clear();
    text_.shrink_to_fit();
    offs_.assign(1, 0);
    cvars_.clear();
    cvar_pos_.clear();
    model_->shown_ = 0;
    model_->endResetModel();
    body->scrollToTop();
}

void DataTable::reserve(std::size_t rows) {
    const std::size_t total = rows_.size() + rows;
    rows_.reserve(total);
    offs_.reserve(total * cols.size() + 1);
    text_.reserve(text_.size() + rows * cols.size() * 10);
    if (checkbox) {
        cvars_.reserve(total);
        cvar_pos_.reserve(total);
    }
}

std::vector<std::int64_t> DataTable::get_selected() const {
    std::vector<std::int64_t> out;
    for (const auto& [rid, row] : cvars_)
        if (rows_[row].checked) out.push_back(rid);
    return out;
}

void DataTable::set_all(bool state) {
    if (!checkbox) return;
    for (auto& r : rows_) r.checked = state;
    if (model_->shown_ > 0)
        emit model_->dataChanged(model_->index(0, 0), model_->index(model_->shown_ - 1, 0),
                                 {Qt::CheckStateRole});
}

void DataTable::_ck(std::int64_t rid) {
    if (!on_check) return;
    auto it = cvar_pos_.find(rid);
    if (it == cvar_pos_.end()) return;
    on_check(rid, rows_[cvars_[it->second].second].checked);
}

void DataTable::toggle(int row) {
    if (!checkbox || row < 0 || row >= static_cast<int>(rows_.size())) return;
    rows_[row].checked = !rows_[row].checked;
    if (row < model_->shown_) {
        const QModelIndex i = model_->index(row, 0);
        emit model_->dataChanged(i, i, {Qt::CheckStateRole});
    }
    _ck(rows_[row].rid);
}

QString DataTable::cell_text(int row, int col) const {
    const std::size_t i =
        static_cast<std::size_t>(row) * cols.size() + static_cast<std::size_t>(col);
    return QString::fromUtf8(text_.data() + offs_[i],
                             static_cast<qsizetype>(offs_[i + 1] - offs_[i]));
}

QColor DataTable::text_color(int row) const { return colors_[rows_[row].color]; }

QColor DataTable::background(int row) const {
    static const QColor white(WHITE), alt(TBL_ALT);
    return row % 2 == 0 ? white : alt;
}

std::int64_t DataTable::row_id(int row) const { return rows_[row].rid; }
bool DataTable::row_checked(int row) const { return rows_[row].checked; }

}  // namespace quorvi
