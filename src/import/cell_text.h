#pragma once
// Workbook cells as text, the same for every sheet reader.

#include <string>

#include "xlsx/row_stream.h"

namespace quorvi {

// A date as DD/MM/YYYY, a time of day without a date as HH:MM:SS.
std::string datetime_text(const xlsx::DateTime& d);

// A cell's value as text: a text unchanged, a whole number its digits (as stored, when too long
// for 64 bits), a floating number its shortest text (its digits written out in full from 1e16 up,
// where that text would take an exponent), a logical value TRUE or FALSE, a date DD/MM/YYYY.
std::string cell_text(const xlsx::CellView& c);

}  // namespace quorvi
