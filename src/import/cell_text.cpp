#include "import/cell_text.h"

#include <cmath>
#include <cstdio>

#include "rules/rules.h"

namespace quorvi {

namespace {

using xlsx::CellKind;

// Values from 1e16 up are integral; their shortest text would be in exponent notation.
constexpr double HUGE_FLOAT = 1e16;

}  // namespace

std::string datetime_text(const xlsx::DateTime& d) {
    char buf[48];
    if (d.has_date)
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d.day, d.month, d.year);
    else
        std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", d.hour, d.minute, d.second);
    return buf;
}

std::string cell_text(const xlsx::CellView& c) {
    switch (c.kind) {
        case CellKind::None:
            return {};
        case CellKind::Text:
            return std::string(c.text);
        case CellKind::Integer:
            return std::to_string(c.integer);
        case CellKind::Float:
            if (!c.text.empty()) return std::string(c.text);
            if (std::isfinite(c.number) && std::fabs(c.number) >= HUGE_FLOAT)
                return integral_text(c.number);
            return double_text(c.number);
        case CellKind::Logical:
            return c.logical ? "TRUE" : "FALSE";
        case CellKind::Date:
            return datetime_text(c.date);
    }
    return {};
}

}  // namespace quorvi
