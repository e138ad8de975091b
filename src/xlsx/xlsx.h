#pragma once
// The .xlsx workbook reader: opens a workbook, lists its sheets in workbook order and gives each
// sheet's cells with their kinds. The whole workbook is read into memory by open(); formula cells
// give the results stored in the file. Every problem with the file ends in a std::runtime_error
// whose message says in plain words what is wrong.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvi::xlsx {

enum class CellKind { None, Text, Integer, Float, Logical, Date };

// A civil date and time; a time of day without a date has has_date false.
struct DateTime {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
    bool has_date = true;
};

// A whole number too long for 64 bits is a Float whose `text` holds its digits as stored (sign
// and digits, without leading zeros): the double alone would lose them.
struct Cell {
    CellKind kind = CellKind::None;
    std::string text;          // Text: the text (rich-text runs joined, error texts such as #N/A)
    std::int64_t integer = 0;  // Integer: the value
    double number = 0;         // Float: the value; Date: the serial number as stored
    bool logical = false;      // Logical: the value
    DateTime date;             // Date: the civil date and time
};

class Sheet {
public:
    virtual ~Sheet() = default;
    virtual const std::string& name() const = 0;
    // Largest row and column (from 1) of the cells present in the sheet's data; 0 when empty.
    virtual std::int64_t max_row() const = 0;
    virtual std::int64_t max_col() const = 0;
    // The cell at row and column numbered from 1; kind None outside the data or without a value.
    virtual Cell cell(std::int64_t row, std::int64_t col) const = 0;
};

class Workbook {
public:
    // Reads the whole workbook at the path; throws std::runtime_error for any unreadable file.
    static std::unique_ptr<Workbook> open(const std::string& path);
    virtual ~Workbook() = default;
    virtual std::size_t sheet_count() const = 0;
    // Sheets in workbook order.
    virtual const Sheet& sheet(std::size_t i) const = 0;
    std::vector<std::string> sheet_names() const;
};

}  // namespace quorvi::xlsx
