#include "ui/line_search.h"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <string>
#include <vector>

#include "rules/rules.h"
#include "ui/data_table.h"
#include "ui/page.h"
#include "ui/search_text.h"

namespace quorvi {

namespace {

// The columns a search looks in, by key.
const char* const SEARCHED[] = {"rif", "nombre", "numero_factura", "numero_control",
                                "codigo_concepto"};

RowFilter filter_of(const DataTable* t, const QString& text, int marks) {
    RowFilter f;
    const std::string q = search_form(trim(text.toStdString()));
    if (!q.empty()) {
        f.needles.push_back(q);
        const std::string as_rif = rif_form(q);
        if (!as_rif.empty() && as_rif != q) f.needles.push_back(as_rif);
    }
    f.ticks = marks == 1 ? TickFilter::Ticked : marks == 2 ? TickFilter::Unticked : TickFilter::All;
    for (int c = 0; c < static_cast<int>(t->cols.size()); ++c)
        for (const char* key : SEARCHED)
            if (t->cols[static_cast<std::size_t>(c)].key == key) f.columns.push_back(c);
    return f;
}

}  // namespace

QLineEdit* add_line_search(Page& page, QWidget* parent, QBoxLayout* row, DataTable* t,
                           const char* prefix) {
    const QString name = QString::fromLatin1(prefix);
    auto* entry = make_entry(parent, 230, 12, QStringLiteral("Buscar nombre, RIF, factura..."));
    entry->setObjectName(name + QStringLiteral("_buscar"));
    entry->setAccessibleName(QStringLiteral("Buscar lineas"));
    entry->setToolTip(
        QStringLiteral("Nombre, RIF, factura, control o codigo; sin distinguir mayusculas ni "
                       "acentos (Ctrl+F)"));
    entry->setClearButtonEnabled(true);
    auto* marks = make_combo(
        parent, {QStringLiteral("Todas"), QStringLiteral("Marcadas"), QStringLiteral("Sin marcar")},
        110, 12);
    marks->setObjectName(name + QStringLiteral("_marcas"));
    marks->setAccessibleName(QStringLiteral("Mostrar lineas marcadas o sin marcar"));
    auto* count = make_label(parent, {}, 11, false, GRAY);
    count->setObjectName(name + QStringLiteral("_mostrando"));
    row->addWidget(entry);
    row->addWidget(marks);
    row->addWidget(count);

    const QPointer<DataTable> table(t);
    auto show_count = [table, count] {
        if (!table) return;
        DataTableModel* m = table->model();
        count->setText(m->filtering()
                           ? QStringLiteral("%1 de %2").arg(m->rowCount()).arg(m->added_count())
                           : QString());
    };
    auto apply = [table, entry, marks, show_count] {
        if (!table) return;
        table->model()->set_filter(filter_of(table, entry->text(), marks->currentIndex()));
        show_count();
    };
    page.on(entry, &QLineEdit::textChanged, [apply](const QString&) { apply(); });
    page.on(marks, &QComboBox::currentIndexChanged, [apply](int) { apply(); });
    // Refills keep the filter; the count follows them.
    DataTableModel* m = t->model();
    QObject::connect(m, &QAbstractItemModel::rowsInserted, count, show_count);
    QObject::connect(m, &QAbstractItemModel::modelReset, count, show_count);
    return entry;
}

}  // namespace quorvi
