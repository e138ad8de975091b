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
        Sheet& text(int row, int col, const std::string& s);
        // A number with the General format (not a date).
        Sheet& number(int row, int col, double v);
        Sheet& boolean(int row, int col, bool v);
        // A date serial number with the format dd/mm/yyyy (hh:mm:ss for a time without a date).
        Sheet& date(int row, int col, const XlsxDate& d);
        // A formula with the numeric result stored beside it.
        Sheet& formula(int row, int col, const std::string& f, double result);
        // A cell present in the sheet (with a style) but without a value.
        Sheet& blank(int row, int col);

    private:
        friend class WorkbookWriter;
        Sheet(WorkbookWriter* owner, lxw_worksheet* ws) : owner_(owner), ws_(ws) {}
        WorkbookWriter* owner_;
        lxw_worksheet* ws_;
    };

    explicit WorkbookWriter(const std::filesystem::path& path);
    ~WorkbookWriter();
    WorkbookWriter(const WorkbookWriter&) = delete;
    WorkbookWriter& operator=(const WorkbookWriter&) = delete;

    // Sheets appear in the workbook in the order they are added.
    Sheet add_sheet(const std::string& name);

    // Writes the file; the writer cannot be used afterwards.
    void close();

private:
    lxw_workbook* wb_ = nullptr;
    lxw_format* date_fmt_ = nullptr;
    lxw_format* time_fmt_ = nullptr;
    lxw_format* blank_fmt_ = nullptr;
};

}  // namespace quorvi::testing
