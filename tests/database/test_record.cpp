/*
 * Checks a record of named values that many records can build on one shared list of names. Records
 * start from such a list with null values, are filled by position or by name, and take a list of
 * their own when a name is added, so that neighbours and the original list stay as they were. A
 * table of cases then reads one stored value as integer, double and text, with a distinct fallback
 * for each. The last cases cover booleans and the plain text of a value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/record.h"

namespace quorvi {
namespace {

// The list is filled while still mutable and then handed out as pointer to const, so the tests
// themselves cannot alter a layout they share.
std::shared_ptr<const Record::Keys> keys(std::initializer_list<const char*> names) {
    auto k = std::make_shared<Record::Keys>();
    for (const char* n : names) k->emplace_back(n);
    return k;
}

TEST(Record, SharedLayoutStartsNullAndFillsByPosition) {
    Record r(keys({"a", "b"}));
    EXPECT_EQ(r.size(), 2u);
    EXPECT_TRUE(r.is_null("a"));
    r.set_at(1, std::int64_t{7});
    EXPECT_EQ(r.at("b"), Value{std::int64_t{7}});
    EXPECT_EQ(r.key_at(1), "b");
    EXPECT_EQ(r.find("c"), nullptr);
    EXPECT_THROW(r.at("c"), std::out_of_range);
    EXPECT_TRUE(Record().empty());
}

TEST(Record, AddingAnEntryLeavesRecordsOfTheSameLayoutAlone) {
    auto layout = keys({"id", "nombre"});
    Record a(layout), b(layout);
    // "mfmt" is not in the layout, so a moves to three names here, while b still reads the two it
    // began with.
    a["mfmt"] = std::string("1.00");
    a["nombre"] = std::string("ANA");
    EXPECT_EQ(a.size(), 3u);
    EXPECT_EQ(a.key_at(2), "mfmt");
    EXPECT_EQ(b.size(), 2u);
    EXPECT_FALSE(b.contains("mfmt"));
    EXPECT_TRUE(b.is_null("nombre"));
    EXPECT_EQ(layout->size(), 2u);

    Record copy = a;
    copy["otro"] = 1.0;
    copy.set("nombre", std::string("LUIS"));
    EXPECT_FALSE(a.contains("otro"));
    EXPECT_EQ(a.get_text("nombre"), "ANA");

    Record fresh;
    fresh.set("x", 2.5);
    EXPECT_EQ(fresh.get_double("x"), 2.5);
}

TEST(Record, ALoneRecordLeavesAConstListOfNamesAlone) {
    // A list created const, of which the record is the only owner: it must copy, not write.
    static const Record::Keys layout{"id", "nombre"};
    // The deleter does nothing because the list is static. The use count is 1, so a record that
    // took being the sole owner as leave to write would modify a const object, which is undefined
    // behaviour.
    Record r(std::shared_ptr<const Record::Keys>(&layout, [](const Record::Keys*) {}));
    r["mfmt"] = std::string("1.00");
    r["otro"] = 1.0;
    EXPECT_EQ(layout, (Record::Keys{"id", "nombre"}));
    EXPECT_EQ(r.size(), 4u);
    EXPECT_EQ(r.key_at(3), "otro");
}

// One stored value with what each of the three typed reads must give for it.
struct ReadCase {
    const char* name;
    Value v;
    std::int64_t as_int;
    double as_double;
    std::string as_text;
};

// GoogleTest finds this by argument lookup and shows the case's name in place of the raw bytes of
// the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class TypedRead : public ::testing::TestWithParam<ReadCase> {};

// Fallbacks: -1 for integers, -1.5 for doubles, "fb" for texts.
TEST_P(TypedRead, ConvertsOrFallsBack) {
    const auto& c = GetParam();
    Record r(keys({"k"}));
    r.set_at(0, c.v);
    EXPECT_EQ(r.get_int("k", -1), c.as_int);
    // NaN is unequal even to itself, so EXPECT_EQ would fail on the right answer.
    if (std::isnan(c.as_double))
        EXPECT_TRUE(std::isnan(r.get_double("k", -1.5)));
    else
        EXPECT_EQ(r.get_double("k", -1.5), c.as_double);
    EXPECT_EQ(r.get_text("k", "fb"), c.as_text);
    EXPECT_EQ(r.get_int("missing", -1), -1);
    EXPECT_EQ(r.get_text("missing", "fb"), "fb");
}

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// A double goes to integer by dropping its fraction (-3.9 gives -3), and one outside the range,
// 1e300, gives the fallback. Text " 2.5 " reads as 2 and 2.5 but keeps its spaces as text.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypedRead,
    ::testing::Values(ReadCase{"Null", Value{}, -1, -1.5, "fb"},
                      ReadCase{"Integer", std::int64_t{42}, 42, 42.0, "42"},
                      ReadCase{"DoubleTruncates", 3.9, 3, 3.9, "3.9"},
                      ReadCase{"NegativeDoubleTowardZero", -3.9, -3, -3.9, "-3.9"},
                      ReadCase{"WholeDouble", 1500.0, 1500, 1500.0, "1500.0"},
                      ReadCase{"NaNDouble", kNaN, -1, kNaN, "nan"},
                      ReadCase{"HugeDouble", 1e300, -1, 1e300, "1e+300"},
                      ReadCase{"InfiniteDouble", -kInf, -1, -kInf, "-inf"},
                      ReadCase{"NumericText", std::string("12"), 12, 12.0, "12"},
                      ReadCase{"DecimalText", std::string(" 2.5 "), 2, 2.5, " 2.5 "},
                      ReadCase{"PlainText", std::string("abc"), -1, -1.5, "abc"},
                      ReadCase{"EmptyText", std::string(), -1, -1.5, ""}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(Record, BoolReadsIntegers) {
    Record r(keys({"t", "f", "n"}));
    r.set_at(0, std::int64_t{1});
    r.set_at(1, std::int64_t{0});
    EXPECT_TRUE(r.get_bool("t"));
    // A stored 0 wins over the default of true; only the null entry below takes the default.
    EXPECT_FALSE(r.get_bool("f", true));
    EXPECT_TRUE(r.get_bool("n", true));
    EXPECT_FALSE(r.get_bool("n"));
}

TEST(ValueText, GivesTheTextOfEachKind) {
    EXPECT_EQ(value_text(Value{}), "");
    EXPECT_EQ(value_text(std::int64_t{-5}), "-5");
    EXPECT_EQ(value_text(0.1), "0.1");
    EXPECT_EQ(value_text(std::string("x")), "x");
}

}  // namespace
}  // namespace quorvi
