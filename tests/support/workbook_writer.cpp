#include "workbook_writer.h"

#include <stdexcept>

namespace quorvi::testing {

namespace {

lxw_row_t r(int row) { return static_cast<lxw_row_t>(row - 1); }
lxw_col_t c(int col) { return static_cast<lxw_col_t>(col - 1); }

void check(lxw_error e, int row, int col) {
    if (e != LXW_NO_ERROR)
        throw std::runtime_error("libxlsxwriter, celda " + std::to_string(row) + "," +
                                 std::to_string(col) + ": " + lxw_strerror(e));
}

}  // namespace

using Sheet = WorkbookWriter::Sheet;

Sheet& Sheet::text(int row, int col, const std::string& s) {
    check(worksheet_write_string(ws_, r(row), c(col), s.c_str(), nullptr), row, col);
    return *this;
}

Sheet& Sheet::number(int row, int col, double v) {
    check(worksheet_write_number(ws_, r(row), c(col), v, nullptr), row, col);
    return *this;
}

Sheet& Sheet::boolean(int row, int col, bool v) {
    check(worksheet_write_boolean(ws_, r(row), c(col), v ? 1 : 0, nullptr), row, col);
    return *this;
}

Sheet& Sheet::date(int row, int col, const XlsxDate& d) {
    lxw_datetime dt{d.year, d.month, d.day, d.hour, d.minute, static_cast<double>(d.second)};
    lxw_format* f =
        d.year == 0 && d.month == 0 && d.day == 0 ? owner_->time_fmt_ : owner_->date_fmt_;
    check(worksheet_write_datetime(ws_, r(row), c(col), &dt, f), row, col);
    return *this;
}

Sheet& Sheet::formula(int row, int col, const std::string& f, double result) {
    check(worksheet_write_formula_num(ws_, r(row), c(col), f.c_str(), nullptr, result), row, col);
    return *this;
}

Sheet& Sheet::blank(int row, int col) {
    check(worksheet_write_blank(ws_, r(row), c(col), owner_->blank_fmt_), row, col);
    return *this;
}

WorkbookWriter::WorkbookWriter(const std::filesystem::path& path) {
    wb_ = workbook_new(path.string().c_str());
    if (!wb_) throw std::runtime_error("libxlsxwriter no pudo crear " + path.string());
    date_fmt_ = workbook_add_format(wb_);
    format_set_num_format(date_fmt_, "dd/mm/yyyy");
    time_fmt_ = workbook_add_format(wb_);
    format_set_num_format(time_fmt_, "hh:mm:ss");
    blank_fmt_ = workbook_add_format(wb_);
    format_set_bold(blank_fmt_);
}

WorkbookWriter::~WorkbookWriter() {
    if (wb_) workbook_close(wb_);
}

Sheet WorkbookWriter::add_sheet(const std::string& name) {
    lxw_worksheet* ws = workbook_add_worksheet(wb_, name.c_str());
    if (!ws) throw std::runtime_error("libxlsxwriter rechazo la hoja '" + name + "'");
    return Sheet(this, ws);
}

void WorkbookWriter::close() {
    lxw_workbook* wb = wb_;
    wb_ = nullptr;
    const lxw_error e = workbook_close(wb);
    if (e != LXW_NO_ERROR)
        throw std::runtime_error(std::string("libxlsxwriter no pudo escribir: ") + lxw_strerror(e));
}

}  // namespace quorvi::testing
