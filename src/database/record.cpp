/*
 * Finds, adds and converts the values of one row, held in a list parallel to its column names.
 * Lookups by name search the names in order and use the position found in the record's own values.
 * The names may be shared between records, so adding a column first makes a private copy unless
 * the record is the sole owner of a list it made. The typed reads return a fallback where at would
 * throw.
 */
#include "database/record.h"

#include <stdexcept>

#include "rules/rules.h"

namespace quorvi {

// The size is taken from keys_ because the parameter has been moved from by then; this needs keys_
// declared before values_.
Record::Record(std::shared_ptr<const Keys> keys)
    : keys_(std::move(keys)), values_(keys_ ? keys_->size() : 0) {}

int Record::index_of(std::string_view key) const {
    if (!keys_) return -1;
    const Keys& k = *keys_;
    // The values set the bound: a name left without a value by a failed allocation in operator[]
    // is ignored here and cut off by the resize there.
    for (std::size_t i = 0; i < values_.size(); ++i)
        if (k[i] == key) return static_cast<int>(i);
    return -1;
}

const Value* Record::find(std::string_view key) const {
    int i = index_of(key);
    return i < 0 ? nullptr : &values_[static_cast<std::size_t>(i)];
}

const Value& Record::at(std::string_view key) const {
    if (const Value* v = find(key)) return *v;
    throw std::out_of_range("El registro no tiene la columna " + std::string(key));
}

Value& Record::operator[](std::string_view key) {
    int i = index_of(key);
    if (i >= 0) return values_[static_cast<std::size_t>(i)];
    // Copying a record copies own_keys_ too, so the flag alone is not enough: after a copy both
    // records have it set, and only the count of 2 shows the sharing.
    if (own_keys_ && keys_.use_count() == 1) {
        // Sound: this record created the list as a non-const object and nothing else sees it.
        auto& keys = const_cast<Keys&>(*keys_);
        keys.resize(values_.size());
        keys.emplace_back(key);
    } else {
        // Copy-on-write: the names are shared with other records, or were handed in from outside.
        auto keys = keys_ ? std::make_shared<Keys>(keys_->begin(), keys_->begin() + values_.size())
                          : std::make_shared<Keys>();
        keys->emplace_back(key);
        keys_ = std::move(keys);
        own_keys_ = true;
    }
    // The new value may move the whole list, so references from earlier calls do not outlive the
    // adding of a column.
    values_.emplace_back();
    return values_.back();
}

bool Record::is_null(std::string_view key) const {
    const Value* v = find(key);
    return !v || std::holds_alternative<std::monostate>(*v);
}

std::int64_t Record::get_int(std::string_view key, std::int64_t fallback) const {
    const Value* v = find(key);
    if (!v) return fallback;
    if (auto p = std::get_if<std::int64_t>(v)) return *p;
    if (auto p = std::get_if<double>(v)) {
        // Converting NaN, an infinity or a value beyond the 64-bit range is undefined behaviour.
        if (!(*p >= -9223372036854775808.0 && *p < 9223372036854775808.0)) return fallback;
        return static_cast<std::int64_t>(*p);
    }
    if (auto p = std::get_if<std::string>(v)) {
        try {
            // Parsing stops at the first character that is no digit, so "12.7" gives 12; "abc" or
            // a number beyond 64 bits throws.
            return std::stoll(*p);
        } catch (const std::exception&) {
            return fallback;
        }
    }
    return fallback;
}

double Record::get_double(std::string_view key, double fallback) const {
    const Value* v = find(key);
    if (!v) return fallback;
    if (auto p = std::get_if<double>(v)) return *p;
    if (auto p = std::get_if<std::int64_t>(v)) return static_cast<double>(*p);
    if (auto p = std::get_if<std::string>(v)) {
        if (auto d = leer_monto(*p)) return *d;
    }
    return fallback;
}

std::string Record::get_text(std::string_view key, const std::string& fallback) const {
    const Value* v = find(key);
    // Null is caught here because value_text would turn it into an empty text and lose the
    // fallback.
    if (!v || std::holds_alternative<std::monostate>(*v)) return fallback;
    return value_text(*v);
}

std::string value_text(const Value& v) {
    if (auto p = std::get_if<std::string>(&v)) return *p;
    if (auto p = std::get_if<std::int64_t>(&v)) return std::to_string(*p);
    if (auto p = std::get_if<double>(&v)) return double_text(*p);
    return {};
}

bool truth(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i != 0;
    if (const auto* d = std::get_if<double>(&v)) return *d != 0.0;
    if (const auto* s = std::get_if<std::string>(&v)) return !s->empty() && *s != "0";
    return false;
}

}  // namespace quorvi
