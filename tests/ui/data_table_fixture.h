#pragma once
// What the DataTable tests share: a shown host window, records written inline, and a table with
// check boxes whose on_check records every call, with Qt's model tester watching its model.

#include <gtest/gtest.h>
#include <QAbstractItemModelTester>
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
