#pragma once
// Writes real .xlsx workbooks from test and benchmark code with libxlsxwriter. Rows and columns
// count from 1, as the workbook reader numbers them. Strings go into the shared-string table, as
// spreadsheet programs write them.
//
//   WorkbookWriter wb(dir / "pagos.xlsx");
//   auto s = wb.add_sheet("5-3-2025");
//   s.text(12, 1, "ANA").text(12, 2, "V123456789").number(12, 5, 1500);
//   wb.close();  // or let the destructor write it

#include <xlsxwriter.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace quorvi::testing {

// A civil date and time; year, month and day all 0 gives a time of day without a date.
struct XlsxDate {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0;
};

class WorkbookWriter {
public:
    class Sheet {
    public:
        Sheet& text(int row, int col, const std::string& s) {
            check(worksheet_write_string(ws_, r(row), c(col), s.c_str(), nullptr), row, col);
            return *this;
        }
        // A number with the General format (not a date).
        Sheet& number(int row, int col, double v) {
            check(worksheet_write_number(ws_, r(row), c(col), v, nullptr), row, col);
            return *this;
        }
        Sheet& boolean(int row, int col, bool v) {
            check(worksheet_write_boolean(ws_, r(row), c(col), v ? 1 : 0, nullptr), row, col);
            return *this;
        }
        // A date serial number with the format dd/mm/yyyy (hh:mm:ss for a time without a date).
        Sheet& date(int row, int col, const XlsxDate& d) {
            lxw_datetime dt{d.year, d.month,  d.day,
                            d.hour, d.minute, static_cast<double>(d.second)};
            lxw_format* f =
                d.year == 0 && d.month == 0 && d.day == 0 ? owner_->time_fmt_ : owner_->date_fmt_;
            check(worksheet_write_datetime(ws_, r(row), c(col), &dt, f), row, col);
            return *this;
        }
        // A formula with the numeric result stored beside it.
        Sheet& formula(int row, int col, const std::string& f, double result) {
            check(worksheet_write_formula_num(ws_, r(row), c(col), f.c_str(), nullptr, result), row,
                  col);
            return *this;
        }
        // A cell present in the sheet (with a style) but without a value.
        Sheet& blank(int row, int col) {
            check(worksheet_write_blank(ws_, r(row), c(col), owner_->blank_fmt_), row, col);
            return *this;
        }

    private:
        friend class WorkbookWriter;
        Sheet(WorkbookWriter* owner, lxw_worksheet* ws) : owner_(owner), ws_(ws) {}
        static lxw_row_t r(int row) { return static_cast<lxw_row_t>(row - 1); }
        static lxw_col_t c(int col) { return static_cast<lxw_col_t>(col - 1); }
        static void check(lxw_error e, int row, int col) {
            if (e != LXW_NO_ERROR)
                throw std::runtime_error("libxlsxwriter, celda " + std::to_string(row) + "," +
                                         std::to_string(col) + ": " + lxw_strerror(e));
        }
        WorkbookWriter* owner_;
        lxw_worksheet* ws_;
    };

    explicit WorkbookWriter(const std::filesystem::path& path) {
        wb_ = workbook_new(path.string().c_str());
        if (!wb_) throw std::runtime_error("libxlsxwriter no pudo crear " + path.string());
        date_fmt_ = workbook_add_format(wb_);
        format_set_num_format(date_fmt_, "dd/mm/yyyy");
        time_fmt_ = workbook_add_format(wb_);
        format_set_num_format(time_fmt_, "hh:mm:ss");
        blank_fmt_ = workbook_add_format(wb_);
        format_set_bold(blank_fmt_);
    }
    ~WorkbookWriter() {
        if (wb_) workbook_close(wb_);
    }
    WorkbookWriter(const WorkbookWriter&) = delete;
    WorkbookWriter& operator=(const WorkbookWriter&) = delete;

    // Sheets appear in the workbook in the order they are added.
    Sheet add_sheet(const std::string& name) {
        lxw_worksheet* ws = workbook_add_worksheet(wb_, name.c_str());
        if (!ws) throw std::runtime_error("libxlsxwriter rechazo la hoja '" + name + "'");
        return Sheet(this, ws);
    }

    // Writes the file; the writer cannot be used afterwards.
    void close() {
        lxw_workbook* wb = wb_;
        wb_ = nullptr;
        lxw_error e = workbook_close(wb);
        if (e != LXW_NO_ERROR)
            throw std::runtime_error(std::string("libxlsxwriter no pudo escribir: ") +
                                     lxw_strerror(e));
    }

private:
    lxw_workbook* wb_ = nullptr;
    lxw_format* date_fmt_ = nullptr;
    lxw_format* time_fmt_ = nullptr;
    lxw_format* blank_fmt_ = nullptr;
};

}  // namespace quorvi::testing
