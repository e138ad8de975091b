#include "ui/data_table.h"

#include <QAccessible>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/data_table_accessible.h"
#include "ui/data_table_view.h"
#include "ui/palette.h"
#include "ui/widgets.h"

namespace quorvi {

using namespace table_metrics;

namespace {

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
            before_all_ = model_->check_states();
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

void DataTable::add_row(const Record& values, std::optional<std::int64_t> rid,
                        const QString& color) {
    model_->add_row(values, rid, color);
}

void DataTable::clear() {
    model_->clear();
    body->scrollToTop();
}

void DataTable::reserve(std::size_t rows) { model_->reserve(rows); }

void DataTable::set_accessible_name(const QString& name) { body->setAccessibleName(name); }

std::vector<std::int64_t> DataTable::get_selected() const { return model_->get_selected(); }

void DataTable::set_all(bool state) { model_->set_all(state); }

void DataTable::set_checked(std::int64_t rid, bool state) { model_->set_checked(rid, state); }

void DataTable::undo_all_set() {
    model_->set_check_states(before_all_);
    before_all_.clear();
}

void DataTable::_ck(std::int64_t rid) {
    const std::optional<bool> state = model_->state_of(rid);
    if (!state) return;
    emit toggled(rid, *state);
    if (on_check) on_check(rid, *state);
}

}  // namespace quorvi
