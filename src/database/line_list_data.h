#pragma once
// How a LineList keeps its lines, for the back ends that fill one. Internal to the storage layer.

#include <cstdint>
#include <memory>
#include <vector>

#include "database/line_list.h"
#include "database/row_buffer.h"

namespace quorvi {

// The columns kept per line: those of LineField up to Seleccionado, in that order.
inline constexpr int kLineListStored = static_cast<int>(LineField::Seleccionado) + 1;

struct LineList::Data {
    // In list order. Each line: its beneficiary's number first (encode_int), where it is read at
    // once, then the kLineListStored columns.
    RowBuffer lines;
    RowBuffer beneficiaries;  // rif, nombre, tipo_persona; by number
    std::vector<std::uint8_t> ticked;
    std::vector<std::uint32_t> by_id;  // lines in the order of their ids
};

// The list of lines added to `d` in any order, beneficiaries numbered from 0 in the order first
// met: puts them in list order and takes each line's tick from its stored flag. Lines added in the
// order of their ids cost no sort of the ids.
LineList finish_line_list(std::unique_ptr<LineList::Data> d);

}  // namespace quorvi
