#include "xlsx/row_stream.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "xlsx/archive.h"
#include "xlsx/cell_store.h"
#include "xlsx/workbook_reader.h"

namespace quorvi::xlsx {

Cell to_cell(const CellView& v) {
    Cell c;
    c.kind = v.kind;
    c.text.assign(v.text);
    c.integer = v.integer;
    c.number = v.number;
    c.logical = v.logical;
    c.date = v.date;
    return c;
}

void set_piece_size_for_testing(std::size_t bytes) { detail::read_settings().piece = bytes; }

namespace detail {
namespace {

// Thrown through the parser when the row handler asks to stop.
struct Stopped {};

bool has_own_text(StoredKind k) {
    return k == StoredKind::OwnText || k == StoredKind::DateIso || k == StoredKind::BigInteger;
}

// Receives a sheet's cells from the parser and hands out each row once a cell of a later row
// arrives (or the sheet ends), so that a row split over several row elements is still one row.
class RowSink final : public CellSink, public RowView {
public:
    RowSink(const std::string& name, const TextPool& shared, bool date1904,
            const RowHandler& on_row)
        : name_(name), shared_(shared), date1904_(date1904), on_row_(on_row) {}

    void note_present(std::uint32_t row, std::uint32_t col) override {
        if (rest_) rest_->note_present(row, col);
    }

    void push(const StoredCell& c) override {
        if (rest_) {
            rest_->push(c);
        } else if (c.row == row_) {
            place(c);
        } else if (c.row > row_) {
            StoredCell first = c;
            if (row_ != 0) {
                hand_out();
                // The row's texts are done with; this cell's own, added before it came, is kept.
                if (has_own_text(first.kind)) {
                    keep_.assign(texts_.get(first.index));
                    texts_.clear();
                    first.index = texts_.add(keep_);
                } else {
                    texts_.clear();
                }
            }
            row_ = first.row;
            ++generation_;
            place(first);
        } else {
            keep_rest(c);
        }
    }

    TextPool& texts() override { return rest_ ? rest_->texts() : texts_; }

    void finish() override {
        if (!rest_) {
            if (row_ != 0) hand_out();
            return;
        }
        rest_->finish();
        own_ = &rest_->texts();
        const std::vector<StoredCell>& cells = rest_->cells();
        for (std::size_t i = 0; i < cells.size();) {
            std::size_t j = i;
            while (j < cells.size() && cells[j].row == cells[i].row) ++j;
            if (cells[i].row > handed_out_) {
                row_ = cells[i].row;
                ++generation_;
                for (std::size_t k = i; k < j; ++k) place(cells[k]);
                hand_out();
            }
            i = j;
        }
    }

    std::int64_t number() const override { return row_; }

    CellView cell(std::int64_t col) const override {
        if (col < 1 || col >= static_cast<std::int64_t>(cols_.size())) return CellView();
        const auto i = static_cast<std::size_t>(col);
        if (stamps_[i] != generation_) return CellView();
        return view_of(cols_[i], *own_, shared_, date1904_);
    }

private:
    void place(const StoredCell& c) {
        if (c.col >= cols_.size()) {
            const std::size_t size = std::max<std::size_t>(c.col + 1u, 2 * cols_.size());
            cols_.resize(size);
            stamps_.resize(size, 0);
        }
        cols_[c.col] = c;
        stamps_[c.col] = generation_;
    }

    void hand_out() {
        handed_out_ = row_;
        if (!on_row_(name_, *this)) throw Stopped();
    }

    // A row before the one being read: the rest of the sheet is kept, with the row being read,
    // and handed out sorted at its end.
    void keep_rest(const StoredCell& c) {
        rest_ = std::make_unique<SheetStore>(name_, &shared_, date1904_);
        auto move = [&](StoredCell moved) {
            if (has_own_text(moved.kind)) moved.index = rest_->texts().add(texts_.get(moved.index));
            rest_->push(moved);
        };
        for (std::size_t i = 0; i < cols_.size(); ++i)
            if (stamps_[i] == generation_) move(cols_[i]);
        move(c);
        ++generation_;
    }

    const std::string& name_;
    const TextPool& shared_;
    bool date1904_;
    const RowHandler& on_row_;

    std::uint32_t row_ = 0;         // the row being read; 0 before the first cell
    std::uint32_t handed_out_ = 0;  // the last row handed out
    // The row's cells by column; a column holds a cell of this row when its stamp is the row's
    // generation, so that moving to the next row clears nothing.
    std::vector<StoredCell> cols_;
    std::vector<std::uint32_t> stamps_;
    std::uint32_t generation_ = 0;
    TextPool texts_;
    const TextPool* own_ = &texts_;
    std::string keep_;
    std::unique_ptr<SheetStore> rest_;
};

}  // namespace
}  // namespace detail

bool read_rows(const std::string& path, const SheetFilter& want_sheet, const RowHandler& on_row) {
    detail::TextPool shared;
    detail::WorkbookReader reader(path, shared);
    for (std::size_t i = 0; i < reader.sheet_count(); ++i) {
        const std::string& name = reader.sheet_name(i);
        if (!want_sheet(name)) continue;
        detail::RowSink sink(name, shared, reader.date1904(), on_row);
        try {
            reader.read_sheet(i, sink, true);
        } catch (const detail::Stopped&) {
            return false;
        }
    }
    return true;
}

}  // namespace quorvi::xlsx
