// The reader's pure rules: which number formats are dates, date serials in both systems, cell
// references and number texts.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <utility>

#include "xlsx/cell_values.h"

namespace quorvi::xlsx::detail {
namespace {

TEST(DateFormats, CodesWithDateOrTimeLettersOutsideQuotesAndBrackets) {
    struct Case {
        const char* code;
        bool date;
    };
    const Case cases[] = {
        {"dd/mm/yyyy", true},
        {"DD-MMM-YY", true},
        {"yyyy-mm-dd hh:mm:ss", true},
        {"[h]:mm", true},
        {"[$-F800]dddd, mmmm dd, yyyy", true},
        {"h:mm AM/PM", true},
        {"General", false},
        {"0.00", false},
        {"#,##0.00 \"Bs\"", false},            // the s is quoted text
        {"#,##0.00 \"dias\";[Red]-0", false},  // quoted text and a colour
        {"[Red]#,##0", false},
        {"0.00E+00", false},
        {"0\\d", false},  // an escaped literal
        {"_-* #,##0_-", false},
        {"@", false},
        {"", false},
        {"\"sin cierre", false},
    };
    for (const auto& c : cases) EXPECT_EQ(is_date_format_code(c.code), c.date) << c.code;
}

TEST(DateFormats, BuiltInIds) {
    for (long id : {14L, 18L, 22L, 27L, 36L, 45L, 47L, 50L, 58L})
        EXPECT_TRUE(is_builtin_date_format(id));
    for (long id : {0L, 1L, 4L, 13L, 23L, 26L, 37L, 44L, 48L, 49L, 59L, 164L})
        EXPECT_FALSE(is_builtin_date_format(id));
}

std::string text_of(const DateTime& d) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "%s%04d-%02d-%02d %02d:%02d:%02d", d.has_date ? "" : "T ",
                  d.year, d.month, d.day, d.hour, d.minute, d.second);
    return buf;
}

TEST(DateSerials, BothSystemsBothWays) {
    struct Case {
        double serial;
        bool date1904;
        const char* text;  // "" when the serial is not a date
    };
    const Case cases[] = {
        {1, false, "1900-01-01 00:00:00"},
        {59, false, "1900-02-28 00:00:00"},
        {60, false, "1900-02-29 00:00:00"},  // Excel's phantom day
        {61, false, "1900-03-01 00:00:00"},
        {45731, false, "2025-03-15 00:00:00"},
        {45731.5, false, "2025-03-15 12:00:00"},
        {45731.999999, false, "2025-03-16 00:00:00"},  // rounds to the next midnight
        {2958465, false, "9999-12-31 00:00:00"},
        {0.75, false, "T 0000-00-00 18:00:00"},
        {0, false, "T 0000-00-00 00:00:00"},
        {0, true, "T 0000-00-00 00:00:00"},
        {1, true, "1904-01-02 00:00:00"},
        {44269, true, "2025-03-15 00:00:00"},
        {-1, false, ""},
        {2958466, false, ""},
        {std::numeric_limits<double>::quiet_NaN(), false, ""},
        {std::numeric_limits<double>::infinity(), true, ""},
    };
    for (const auto& c : cases) {
        DateTime d;
        const bool ok = serial_to_datetime(c.serial, c.date1904, d);
        EXPECT_EQ(ok, *c.text != 0) << c.serial;
        if (!ok) continue;
        EXPECT_EQ(text_of(d), c.text) << c.serial;
        if (c.serial != 45731.999999) {
            EXPECT_DOUBLE_EQ(datetime_to_serial(d, c.date1904), c.serial) << c.text;
        }
    }
}

TEST(IsoDates, AcceptedAndRefused) {
    struct Case {
        const char* text;
        const char* parsed;  // "" when refused
    };
    const Case cases[] = {
        {"2025-03-15", "2025-03-15 00:00:00"},
        {"2025-03-15T10:20:30", "2025-03-15 10:20:30"},
        {"2025-03-15T10:20:30.75Z", "2025-03-15 10:20:30"},
        {"2025-03-15T10:20:30-04:00", "2025-03-15 10:20:30"},
        {"2024-02-29", "2024-02-29 00:00:00"},
        {"10:20:30", "T 0000-00-00 10:20:30"},
        {"2025-02-29", ""},
        {"2025-13-01", ""},
        {"2025-03-15T25:00:00", ""},
        {"15/03/2025", ""},
        {"2025-03-15x", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        DateTime d;
        const bool ok = parse_iso_datetime(c.text, d);
        EXPECT_EQ(ok, *c.parsed != 0) << c.text;
        if (ok) {
            EXPECT_EQ(text_of(d), c.parsed) << c.text;
        }
    }
}

TEST(CellReferences, ParsedAndBounded) {
    struct Case {
        const char* ref;
        RefParse result;
        std::uint32_t row, col;
    };
    const Case cases[] = {
        {"A1", RefParse::Ok, 1, 1},
        {"b12", RefParse::Ok, 12, 2},
        {"AA10", RefParse::Ok, 10, 27},
        {"XFD1048576", RefParse::Ok, 1048576, 16384},
        {"XFE1", RefParse::OutOfRange, 0, 0},
        {"A1048577", RefParse::OutOfRange, 0, 0},
        {"A0", RefParse::OutOfRange, 0, 0},
        {"ZZZZZZZZZZZZZZ1", RefParse::OutOfRange, 0, 0},
        {"A99999999999999999999999", RefParse::OutOfRange, 0, 0},
        {"", RefParse::Malformed, 0, 0},
        {"A", RefParse::Malformed, 0, 0},
        {"12", RefParse::Malformed, 0, 0},
        {"A1B", RefParse::Malformed, 0, 0},
        {"$A$1", RefParse::Malformed, 0, 0},
    };
    for (const auto& c : cases) {
        std::uint32_t row = 0, col = 0;
        EXPECT_EQ(parse_cell_ref(c.ref, row, col), c.result) << c.ref;
        if (c.result == RefParse::Ok) {
            EXPECT_EQ(row, c.row) << c.ref;
            EXPECT_EQ(col, c.col) << c.ref;
            EXPECT_EQ(column_name(col) + std::to_string(row),
                      std::string(c.ref).substr(0, 1) == "b" ? "B12" : c.ref);
        }
    }
}

TEST(NumberTexts, WholeOrFloatingByTheirText) {
    struct Case {
        const char* text;
        NumberKind kind;
        double value;
    };
    const Case cases[] = {
        {"1500", NumberKind::Integer, 1500},
        {"-3", NumberKind::Integer, -3},
        {"+7", NumberKind::Integer, 7},
        {"9223372036854775807", NumberKind::Integer, 9223372036854775807.0},
        {"-9223372036854775808", NumberKind::Integer, -9223372036854775808.0},
        // Whole numbers too long for 64 bits stay whole; the double is their nearest value.
        {"9223372036854775808", NumberKind::BigInteger, 9223372036854775808.0},
        {"98765432109876543210", NumberKind::BigInteger, 98765432109876543210.0},
        {"-98765432109876543210", NumberKind::BigInteger, -98765432109876543210.0},
        {"+00098765432109876543210", NumberKind::BigInteger, 98765432109876543210.0},
        {"1500.0", NumberKind::Float, 1500},
        {"1234.56", NumberKind::Float, 1234.56},
        {"1E+20", NumberKind::Float, 1e20},
        {"2.5e-3", NumberKind::Float, 0.0025},
        {"+1.5", NumberKind::Float, 1.5},
        {" 42 ", NumberKind::Integer, 42},
        {"", NumberKind::Invalid, 0},
        {"-", NumberKind::Invalid, 0},
        {"1,5", NumberKind::Invalid, 0},
        {"12abc", NumberKind::Invalid, 0},
        {"+-1", NumberKind::Invalid, 0},
    };
    for (const auto& c : cases) {
        std::int64_t i = 0;
        double d = 0;
        EXPECT_EQ(parse_number(c.text, i, d), c.kind) << c.text;
        if (c.kind == NumberKind::Integer) {
            EXPECT_EQ(static_cast<double>(i), c.value) << c.text;
        } else if (c.kind != NumberKind::Invalid) {
            EXPECT_EQ(d, c.value) << c.text;
        }
    }
    // Beyond a double's range a whole number is still whole, and infinite as a double.
    std::int64_t i = 0;
    double d = 0;
    EXPECT_EQ(parse_number(std::string(400, '9'), i, d), NumberKind::BigInteger);
    EXPECT_EQ(d, std::numeric_limits<double>::infinity());
}

TEST(NumberTexts, WholeNumberDigitsAsStored) {
    const std::pair<const char*, const char*> cases[] = {
        {"98765432109876543210", "98765432109876543210"},
        {" +00098765432109876543210 ", "98765432109876543210"},
        {"-0098765432109876543210", "-98765432109876543210"},
        {"000", "0"},
    };
    for (const auto& [text, digits] : cases) EXPECT_EQ(whole_number_text(text), digits) << text;
}

TEST(Escapes, CharactersXmlCannotHold) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"sin escapes", "sin escapes"},
        {"a_x000D_b", "a\rb"},
        {"_x005F_x000D_", "_x000D_"},
        {"_xD83D__xDE00_", "\xF0\x9F\x98\x80"},
        {"_xD83D_", "\xEF\xBF\xBD"},
        {"_x00e9_", "\xC3\xA9"},
        {"_x12_ y _xZZZZ_", "_x12_ y _xZZZZ_"},
        {"nombre_x", "nombre_x"},
    };
    for (const auto& c : cases) {
        std::string s = c.in;
        unescape_ooxml(s);
        EXPECT_EQ(s, c.out) << c.in;
    }
}

}  // namespace
}  // namespace quorvi::xlsx::detail
