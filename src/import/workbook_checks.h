#pragma once
// What is known of a workbook besides its rows, so that the window can tell the user what is wrong
// with a file that gave nothing: the older Excel format, or a doctors' workbook whose sheets are
// not named by their date.

#include <string>
#include <string_view>

namespace quorvi {

// Whether the file is a workbook of the older Excel format (.xls, Excel 97-2003), which the
// program does not read: it begins as such files do, or its name ends in ".xls" and it is no zip
// package (an .xlsx renamed .xls is read).
bool es_libro_xls(const std::string& path);

// Whether any sheet of the workbook is named by a date as the doctors' reader wants it. Reads only
// the workbook's list of sheets and its shared texts; throws as the readers do for a file that is
// no workbook.
bool tiene_hojas_con_fecha(const std::string& path);

// The doctors' rule for a sheet's name: one or two digits, "-", one or two digits, "-", four
// digits at the start of the (trimmed) name; gives the three parts.
bool sheet_date(std::string_view s, std::string& day, std::string& month, std::string& year);

}  // namespace quorvi
