#pragma once
// What the DataTable tests share: a shown host window, records written inline, and a table with
// check boxes whose on_check records every call, with Qt's model tester watching its model.

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
#include <QBrush>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <utility>
#include <vector>

#include "ui/data_table.h"

namespace quorvi::testing {

inline Record rec(std::initializer_list<std::pair<const char*, Value>> entries) {
    Record r;
    for (const auto& [k, v] : entries) r.set(k, v);
    return r;
}

using Ids = std::vector<std::int64_t>;
using Calls = std::vector<std::pair<std::int64_t, bool>>;

class DataTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        host.resize(600, 400);
        host.show();
    }
    // A table with check boxes whose on_check records every call.
    DataTable* checked_table(std::vector<Column> cols = {{"a", "A", 80}, {"b", "B", 60}}) {
        auto* t = new DataTable(&host, std::move(cols), true,
                                [this](std::int64_t rid, bool v) { calls.emplace_back(rid, v); });
        t->setGeometry(0, 0, 600, 400);
        t->show();
        tester = std::make_unique<QAbstractItemModelTester>(
            t->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        return t;
    }
    // Every cell of the view as it shows: text, colour, box; and the row's id.
    static QStringList snapshot(DataTable* t) {
        QStringList out;
        const auto* m = t->model();
        for (int r = 0; r < m->rowCount(); ++r) {
            QStringList row{QString::number(t->row_id(m->added_row(r))),
                            m->index(r, 0).data(Qt::CheckStateRole).toString()};
            for (int c = 1; c < m->columnCount(); ++c)
                row << m->index(r, c).data().toString()
                    << m->index(r, c).data(Qt::ForegroundRole).value<QBrush>().color().name();
            out << row.join(u'|');
        }
        return out;
    }
    // Sorts both tables by every column (the box and the filler included), both ways, and expects
    // the same view each time.
    static void expect_sorted_alike(DataTable* got, DataTable* expected) {
        for (int col = 0; col <= static_cast<int>(expected->cols.size()) + 1; ++col)
            for (const auto order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
                SCOPED_TRACE(::testing::Message() << "columna " << col << " orden " << order);
                expected->model()->sort(col, order);
                got->model()->sort(col, order);
                EXPECT_EQ(snapshot(got), snapshot(expected));
            }
    }
    static Ids ids(const DataTable& t) {
        Ids out;
        for (int i = 0; i < t.n(); ++i) out.push_back(t.row_id(i));
        return out;
    }

    QWidget host;
    Calls calls;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

}  // namespace quorvi::testing
