#include "ui/report_tables.h"

#include <memory>
#include <optional>

#include "rules/rules.h"

namespace quorvi {

namespace {

std::optional<double> amount_of(const Record& r, const char* key) {
    if (r.is_null(key)) return std::nullopt;
    return r.get_double(key);
}

}  // namespace

void add_summaries(DataTable* t, const std::vector<Record>& records, const char* monto,
                   const char* ret, const std::function<void(const Record&, Record&)>& fix) {
    auto keys = std::make_shared<Record::Keys>();
    for (const auto& c : t->cols) keys->push_back(c.key);
    for (const auto& r : records) {
        Record disp(keys);
        for (std::size_t i = 0; i < keys->size(); ++i) {
            const std::string& k = (*keys)[i];
            if (k == "tmfmt")
                disp.set_at(i, fmt(amount_of(r, monto)));
            else if (k == "trfmt")
                disp.set_at(i, fmt(amount_of(r, ret)));
            else if (const Value* v = r.find(k))
                disp.set_at(i, *v);
        }
        if (fix) fix(r, disp);
        t->add_row(disp);
    }
}

}  // namespace quorvi
