#pragma once
// A period's withholding lines as the rows of a DataTable: the table reads the list in place, its
// boxes included, and makes each cell's text when the view asks for it.

#include <cstdint>
#include <vector>

#include "database/line_list.h"
#include "ui/data_table_model.h"

namespace quorvi {

class LineRows final : public TableRows {
public:
    // `cols` are the table's columns; each key names a field of a line (line_field) or a shown
    // field: seq (the line's place counted from 1), mfmt, rfmt and sfmt (the amount, the amount
    // withheld and the subtrahend as amounts) and pfmt (the rate with its fraction dropped).
    // Lines of code "055" have the colour BLUE.
    LineRows(LineList lines, const std::vector<Column>& cols);

    const LineList& lines() const { return lines_; }

    std::size_t row_count() const override { return lines_.size(); }
    std::int64_t row_id(std::size_t row) const override { return lines_.id(row); }
    int row_of(std::int64_t rid) const override;
    TableCell cell(std::size_t row, int col, std::string& buf) const override;
    QString text(std::size_t row, int col) const override;
    QColor color(std::size_t row) const override;
    bool checked(std::size_t row) const override { return lines_.ticked(row); }
    void set_checked(std::size_t row, bool state) override { lines_.set_ticked(row, state); }
    void set_all(bool state) override { lines_.set_all_ticked(state); }

private:
    enum class Shown : std::uint8_t { None, Stored, Seq, Amount, Pct };
    struct Col {
        Shown shown = Shown::None;
        LineField field = LineField::Id;
    };

    LineList lines_;
    std::vector<Col> cols_;
};

}  // namespace quorvi
