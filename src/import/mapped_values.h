#pragma once
// Amounts, dates, RIFs and concept codes as a payment list of any origin writes them. Which of
// "1.234,56" and "1,234.56" a list uses, and whether its dates put the day or the month first, is
// decided per column from all of its values, never from one value alone.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "rules/rules.h"

namespace quorvi {

// --- Amounts -------------------------------------------------------------------------------------

enum class DecimalMark : std::uint8_t { Unknown, Comma, Point };

// What an amount text can mean: its value with the comma as decimal mark (the point grouping
// thousands) and with the point as decimal mark (the comma grouping). A text without separators
// has both, equal. "Bs.", "BsS", "VES" and the like around the number are allowed, and so are
// spaces grouping thousands; "(1.234,56)", "-1.234,56" and "1.234,56-" are negative. With
// `percent` a "%" after the number is allowed too.
struct AmountReadings {
    std::optional<double> comma, point;
    bool any() const { return comma || point; }
    // Both readings exist and differ ("1.234": 1234 or 1.234).
    bool ambiguous() const { return comma && point && *comma != *point; }
    std::optional<double> under(DecimalMark m) const {
        if (m == DecimalMark::Point) return point;
        return comma;
    }
};
AmountReadings leer_importe(std::string_view text, bool percent = false);

// The decimal mark of one column, learnt from its texts.
class AmountColumn {
public:
    void add(const AmountReadings& r, std::string_view text);
    // The mark every reading text fits, or the one most fit when they disagree (ties: the comma);
    // Unknown when every text with separators fits both and means different amounts ("1.234"
    // everywhere), so that the user must say.
    DecimalMark decide() const;
    // The first text that fits both readings.
    const std::string& example() const { return example_; }

private:
    std::size_t only_comma_ = 0, only_point_ = 0, both_ = 0;
    std::string example_;
};

// --- Dates ---------------------------------------------------------------------------------------

enum class DateOrder : std::uint8_t { Unknown, DayFirst, MonthFirst };

// What a date text can mean. "2025-03-05" (year first, four digits) has one reading; "05/03/2025",
// "5-3-25" and "05.03.2025" have a day-first and a month-first reading when each is a real day
// (two-digit years: 00-29 are 2000-2029, 30-99 are 1930-1999, as spreadsheets read them). A time
// after the date ("05/03/2025 00:00", "2025-03-05T10:00:00") is dropped.
struct DateReadings {
    std::optional<CivilDate> year_first, day_first, month_first;
    bool any() const { return year_first || day_first || month_first; }
    bool ambiguous() const {
        return !year_first && day_first && month_first &&
               (day_first->day != month_first->day || day_first->month != month_first->month);
    }
};
DateReadings leer_fecha_texto(std::string_view text);

// The order of one column's dates, learnt from its texts.
class DateColumn {
public:
    void add(const DateReadings& r, std::string_view text);
    // DayFirst or MonthFirst when some dates fit only that order and none only the other;
    // Unknown when every date fits both (the user must say); DayFirst otherwise, the dates that
    // fit both then being reported one by one.
    DateOrder decide() const;
    // Whether dates that fit both orders can be read in this column: the order is known and no
    // date contradicts it.
    bool settled() const { return !(only_day_ && only_month_); }
    const std::string& example() const { return example_; }

private:
    std::size_t only_day_ = 0, only_month_ = 0, both_ = 0;
    std::string example_;
};

// The date a text means in a column of the given order: DD/MM/YYYY, or nothing when it fits no
// reading or, in an unsettled column, fits both.
std::optional<CivilDate> fecha_en_columna(const DateReadings& r, DateOrder order, bool settled);

// DD/MM/YYYY.
std::string texto_fecha(const CivilDate& d);

// --- RIFs and codes ------------------------------------------------------------------------------

// A RIF as a payment list gives it, normalised as the companies' reader does (inner spaces
// removed). A cédula (a letter V, E, J, P or G and up to eight digits, or up to eight digits
// alone) is completed into its RIF: the digits padded with zeros to eight and the check digit
// appended; digits alone are a Venezuelan's cédula (V) below 80,000,000 and a foreigner's (E) from
// there, where those numbers are issued.
std::string rif_de_lista(std::string_view text);

// A concept code as a list writes it: its leading one to three digits, padded to three ("2",
// "002", "002 - Honorarios" all give "002"); nothing when it does not start with a digit.
std::optional<std::string> codigo_de_texto(std::string_view text);

}  // namespace quorvi
