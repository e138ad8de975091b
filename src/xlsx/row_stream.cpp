#include "xlsx/row_stream.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>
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

// ---- Parsing on a second thread ----------------------------------------------------------------
// Inflating and parsing a sheet is most of a load; handing out its rows (and whatever the caller
// does with them) the rest. With two cores the parse runs on a thread of its own, a few blocks
// ahead of the thread that hands out the rows.

// A run of a sheet's cells as the parser pushed them, with the texts they own.
struct CellBlock {
    std::size_t sheet = 0;  // position in the list of sheets read
    std::vector<StoredCell> cells;
    TextPool texts;
    bool sheet_end = false;    // the sheet's last block
    std::exception_ptr error;  // the read failed after the blocks before this one
};

// Thrown inside the parsing thread when the reading thread no longer wants blocks.
struct Cancelled {};

class ParseThread {
public:
    ParseThread(WorkbookReader& reader, std::vector<std::size_t> sheets, std::size_t block_cells)
        : reader_(reader), sheets_(std::move(sheets)), block_cells_(block_cells) {
        thread_ = std::thread([this] { run(); });
    }
    ~ParseThread() {
        {
            std::lock_guard lock(m_);
            stop_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    ParseThread(const ParseThread&) = delete;
    ParseThread& operator=(const ParseThread&) = delete;

    // The next block in order; null once every sheet has been read.
    std::unique_ptr<CellBlock> next() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return !ready_.empty() || done_; });
        if (ready_.empty()) return nullptr;
        std::unique_ptr<CellBlock> b = std::move(ready_.front());
        ready_.pop_front();
        lock.unlock();
        cv_.notify_all();
        return b;
    }

    // A block handed out and done with, kept for reuse with its memory.
    void recycle(std::unique_ptr<CellBlock> b) {
        std::lock_guard lock(m_);
        spare_.push_back(std::move(b));
    }

private:
    // Where the parser puts the cells: the block being filled, sent when full.
    class Recorder final : public CellSink {
    public:
        Recorder(ParseThread& owner, std::size_t sheet)
            : owner_(owner), sheet_(sheet), block_(owner.fresh(sheet)) {}
        // The rows handed out are made of the pushed cells alone.
        void note_present(std::uint32_t, std::uint32_t) override {}
        void push(const StoredCell& c) override {
            block_->cells.push_back(c);
            // Sent after a cell, never between a text and the cell that owns it.
            if (block_->cells.size() >= owner_.block_cells_) send(false);
        }
        TextPool& texts() override { return block_->texts; }
        void finish() override { send(true); }
        // After a failure: the cells pushed before it, as a sheet read in one thread hands them.
        void send_rest() {
            if (!block_->cells.empty()) send(false);
        }

    private:
        void send(bool end) {
            block_->sheet_end = end;
            owner_.send(std::move(block_));
            block_ = owner_.fresh(sheet_);
        }
        ParseThread& owner_;
        std::size_t sheet_;
        std::unique_ptr<CellBlock> block_;
    };

    static constexpr std::size_t kQueued = 4;  // blocks parsed ahead at most

    void run() {
        try {
            for (std::size_t k = 0; k < sheets_.size(); ++k) {
                Recorder recorder(*this, k);
                try {
                    reader_.read_sheet(sheets_[k], recorder, true);
                } catch (const Cancelled&) {
                    throw;
                } catch (...) {
                    recorder.send_rest();
                    throw;
                }
            }
        } catch (const Cancelled&) {
        } catch (...) {
            try {
                std::unique_ptr<CellBlock> b = fresh(0);
                b->error = std::current_exception();
                send(std::move(b));
            } catch (...) {
                // Cancelled, or no memory left for the block: the reading thread stops either way.
            }
        }
        {
            std::lock_guard lock(m_);
            done_ = true;
        }
        cv_.notify_all();
    }

    // Waits for room in the queue; throws Cancelled once the reading thread has stopped.
    void send(std::unique_ptr<CellBlock> b) {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return stop_ || ready_.size() < kQueued; });
        if (stop_) throw Cancelled{};
        ready_.push_back(std::move(b));
        lock.unlock();
        cv_.notify_all();
    }

    std::unique_ptr<CellBlock> fresh(std::size_t sheet) {
        std::unique_ptr<CellBlock> b;
        {
            std::lock_guard lock(m_);
            if (!spare_.empty()) {
                b = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        if (!b) {
            b = std::make_unique<CellBlock>();
            b->cells.reserve(block_cells_);
        }
        b->sheet = sheet;
        b->cells.clear();
        b->texts.clear();
        b->sheet_end = false;
        b->error = nullptr;
        return b;
    }

    WorkbookReader& reader_;
    const std::vector<std::size_t> sheets_;
    const std::size_t block_cells_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::unique_ptr<CellBlock>> ready_;
    std::vector<std::unique_ptr<CellBlock>> spare_;
    bool stop_ = false;
    bool done_ = false;
    std::thread thread_;  // started last, once the members above exist
};

// Hands out the rows of the sheets as parsed by a ParseThread. Returns false when stopped.
bool hand_out_parsed(WorkbookReader& reader, const TextPool& shared,
                     const std::vector<std::size_t>& sheets, const RowHandler& on_row,
                     std::size_t block_cells) {
    ParseThread parse(reader, sheets, block_cells == 0 ? 8192 : block_cells);
    std::unique_ptr<RowSink> sink;
    std::size_t at = std::numeric_limits<std::size_t>::max();
    try {
        while (std::unique_ptr<CellBlock> b = parse.next()) {
            if (b->error) std::rethrow_exception(b->error);
            if (b->sheet != at) {
                at = b->sheet;
                sink = std::make_unique<RowSink>(reader.sheet_name(sheets[at]), shared,
                                                 reader.date1904(), on_row);
            }
            for (StoredCell c : b->cells) {
                if (has_own_text(c.kind)) c.index = sink->texts().add(b->texts.get(c.index));
                sink->push(c);
            }
            if (b->sheet_end) {
                sink->finish();
                sink.reset();
                at = std::numeric_limits<std::size_t>::max();
            }
            parse.recycle(std::move(b));
        }
    } catch (const Stopped&) {
        return false;
    }
    return true;
}

}  // namespace
}  // namespace detail

bool read_rows(const std::string& path, const SheetFilter& want_sheet, const RowHandler& on_row) {
    detail::TextPool shared;
    detail::WorkbookReader reader(path, shared);
    std::vector<std::size_t> sheets;
    for (std::size_t i = 0; i < reader.sheet_count(); ++i)
        if (want_sheet(reader.sheet_name(i))) sheets.push_back(i);
    const detail::ReadSettings settings = detail::read_settings();
    if (settings.row_thread && !sheets.empty())
        return detail::hand_out_parsed(reader, shared, sheets, on_row, settings.block_cells);
    for (const std::size_t i : sheets) {
        detail::RowSink sink(reader.sheet_name(i), shared, reader.date1904(), on_row);
        try {
            reader.read_sheet(i, sink, true);
        } catch (const detail::Stopped&) {
            return false;
        }
    }
    return true;
}

}  // namespace quorvi::xlsx
