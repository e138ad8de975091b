#pragma once
// The one row type of the program: an ordered map from column name to a value that is null, a
// 64-bit integer, a double or a text. Rows read by one query share their list of column names, so
// a list of 100,000 records holds the names once; adding an entry to one record copies the names
// of that record only.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace quorvi {

using Value = std::variant<std::monostate, std::int64_t, double, std::string>;

class Record {
public:
    using Keys = std::vector<std::string>;

    Record() = default;
    // A record with the given column names, every value null.
    explicit Record(std::shared_ptr<const Keys> keys);

    bool empty() const { return values_.empty(); }
    std::size_t size() const { return values_.size(); }
    bool contains(std::string_view key) const { return index_of(key) >= 0; }

    // Column names in order, and the value at a position.
    const std::string& key_at(std::size_t i) const { return (*keys_)[i]; }
    const Value& value_at(std::size_t i) const { return values_[i]; }
    Value& value_at(std::size_t i) { return values_[i]; }

    // The value of a column, or nullptr when the record has no such column.
    const Value* find(std::string_view key) const;
    // The value of a column; throws std::out_of_range naming the column when it is missing.
    const Value& at(std::string_view key) const;
    // The value of a column, added (null) at the end when missing.
    Value& operator[](std::string_view key);
    void set(std::string_view key, Value v) { (*this)[key] = std::move(v); }

    // Typed reads. A missing column or a null value gives the fallback; an integer read as a double
    // converts; a double read as an integer truncates toward zero; a number read as text gives its
    // decimal text (integers as digits, doubles as their shortest text).
    bool is_null(std::string_view key) const;
    std::int64_t get_int(std::string_view key, std::int64_t fallback = 0) const;
    double get_double(std::string_view key, double fallback = 0.0) const;
    std::string get_text(std::string_view key, const std::string& fallback = {}) const;
    bool get_bool(std::string_view key, bool fallback = false) const {
        return get_int(key, fallback ? 1 : 0) != 0;
    }

    // Positional access used by storage when filling a row of a shared layout.
    void set_at(std::size_t i, Value v) { values_[i] = std::move(v); }

private:
    int index_of(std::string_view key) const;

    std::shared_ptr<const Keys> keys_;
    // Whether keys_ is a list this record made itself, and so not a const object: only then may
    // the record extend it in place, and only while it is its sole owner. A list handed in from
    // outside may have been created const.
    bool own_keys_ = false;
    std::vector<Value> values_;
};

using ConfigRecord = Record;
using PeriodRecord = Record;
using BeneficiaryRecord = Record;
using WithholdingRecord = Record;
using XmlHistoryRecord = Record;
using PeriodSummary = Record;
using ConceptSummary = Record;
using BeneficiarySummary = Record;
using PreviewRecord = Record;

// Text of a value: empty for null, digits for an integer, the shortest text of a double.
std::string value_text(const Value& v);

// A value read as a yes/no flag (a check box's state): nonzero numbers and texts other than ""
// and "0" are true; null is false.
bool truth(const Value& v);

}  // namespace quorvi
