#include "xlsx/row_stream.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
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
            // A cell at or before the last row handed out would be left out at the end anyway;
            // so is its text, added just before it.
            if (c.row > handed_out_)
                rest_->push(c);
            else if (owns_text(c.kind))
                rest_->texts().drop_last(c.index);
        } else if (c.row == row_) {
            place(c);
            if (texts_.size() >= texts_compact_at_) compact_texts();
        } else if (c.row > row_) {
            StoredCell first = c;
            if (row_ != 0) {
                hand_out();
                // The row's texts are done with; this cell's own, added before it came, is kept.
                if (owns_text(first.kind)) {
                    keep_.assign(texts_.get(first.index));
                    texts_.clear();
                    first.index = texts_.add(keep_);
                } else {
                    texts_.clear();
                }
                texts_compact_at_ = kTextsCompactFrom;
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

    // A row whose cells are written again and again (the same row number repeated) keeps only
    // the texts of the cells it holds, not one for every cell written over.
    void compact_texts() {
        TextPool live;
        for (std::size_t i = 0; i < cols_.size(); ++i)
            if (stamps_[i] == generation_ && owns_text(cols_[i].kind))
                cols_[i].index = live.add(texts_.get(cols_[i].index));
        texts_ = std::move(live);
        texts_compact_at_ = std::max(2 * texts_.size(), kTextsCompactFrom);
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
            if (owns_text(moved.kind)) moved.index = rest_->texts().add(texts_.get(moved.index));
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
    static constexpr std::size_t kTextsCompactFrom = std::size_t{1} << 14;
    std::size_t texts_compact_at_ = kTextsCompactFrom;  // texts_'s size at its next compaction
    const TextPool* own_ = &texts_;
    std::string keep_;
    std::unique_ptr<SheetStore> rest_;
};

// ---- Parsing on a second thread ----------------------------------------------------------------
// Inflating and parsing a sheet is most of a load; handing out its rows (and whatever the caller
// does with them) the rest. With two cores the parse runs on a thread of its own, a few blocks
// ahead of the thread that hands out the rows. Each sheet is parsed once the caller has accepted
// it, after the rows of the sheet before it were handed out, as a read on one thread does.

// A run of a sheet's cells as the parser pushed them, with the texts they own.
struct CellBlock {
    std::vector<StoredCell> cells;
    TextPool texts;
    bool sheet_end = false;  // the sheet's last block
};

// Thrown inside the parsing thread when the reading thread no longer wants blocks.
struct Cancelled {};

class ParseThread {
public:
    ParseThread(WorkbookReader& reader, std::size_t block_cells)
        : reader_(reader), block_cells_(block_cells) {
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

    // Reads sheet i into the sink as WorkbookReader::read_sheet does, the parsing done here.
    void read_sheet(std::size_t i, CellSink& sink) {
        parse(i);
        for (bool end = false; !end;) {
            std::unique_ptr<CellBlock> b = next();
            for (StoredCell c : b->cells) {
                if (owns_text(c.kind)) c.index = sink.texts().add(b->texts.get(c.index));
                sink.push(c);
            }
            end = b->sheet_end;
            recycle(std::move(b));
        }
        sink.finish();
    }

private:
    // Asks for the sheet at that index; its blocks follow those of the sheet asked for before.
    void parse(std::size_t sheet) {
        {
            std::lock_guard lock(m_);
            asked_.push_back(sheet);
        }
        cv_.notify_all();
    }

    // The next block in order. Rethrows the failure of a sheet once the blocks parsed before it
    // have been taken.
    std::unique_ptr<CellBlock> next() {
        std::unique_lock lock(m_);
        cv_.wait(lock, [&] { return !ready_.empty() || failure_; });
        if (ready_.empty()) std::rethrow_exception(failure_);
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

    // Where the parser puts the cells: the block being filled, sent when full.
    class Recorder final : public CellSink {
    public:
        explicit Recorder(ParseThread& owner) : owner_(owner), block_(owner.fresh()) {}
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
            block_ = owner_.fresh();
        }
        ParseThread& owner_;
        std::unique_ptr<CellBlock> block_;
    };

    static constexpr std::size_t kQueued = 4;  // blocks parsed ahead at most

    void run() {
        try {
            for (;;) {
                std::size_t sheet = 0;
                {
                    std::unique_lock lock(m_);
                    cv_.wait(lock, [&] { return stop_ || !asked_.empty(); });
                    if (stop_) return;
                    sheet = asked_.front();
                    asked_.pop_front();
                }
                Recorder recorder(*this);
                try {
                    reader_.read_sheet(sheet, recorder, true);
                } catch (const Cancelled&) {
                    throw;
                } catch (...) {
                    recorder.send_rest();
                    throw;
                }
            }
        } catch (const Cancelled&) {
        } catch (...) {
            {
                std::lock_guard lock(m_);
                failure_ = std::current_exception();
            }
            cv_.notify_all();
        }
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

    std::unique_ptr<CellBlock> fresh() {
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
        b->cells.clear();
        b->texts.clear();
        b->sheet_end = false;
        return b;
    }

    WorkbookReader& reader_;
    const std::size_t block_cells_;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<std::size_t> asked_;
    std::deque<std::unique_ptr<CellBlock>> ready_;
    std::vector<std::unique_ptr<CellBlock>> spare_;
    std::exception_ptr failure_;
    bool stop_ = false;
    std::thread thread_;  // started last, once the members above exist
};

}  // namespace
}  // namespace detail

bool read_rows(const std::string& path, const SheetFilter& want_sheet, const RowHandler& on_row) {
    detail::TextPool shared;
    detail::WorkbookReader reader(path, shared);
    const detail::ReadSettings settings = detail::read_settings();
    std::optional<detail::ParseThread> parse;
    if (settings.row_thread) {
        try {
            parse.emplace(reader, settings.block_cells ? settings.block_cells : 8192);
        } catch (const std::system_error&) {
            // The system gives no thread: the sheets are parsed on this one.
        }
    }
    for (std::size_t i = 0; i < reader.sheet_count(); ++i) {
        const std::string& name = reader.sheet_name(i);
        if (!want_sheet(name)) continue;
        detail::RowSink sink(name, shared, reader.date1904(), on_row);
        try {
            if (parse)
                parse->read_sheet(i, sink);
            else
                reader.read_sheet(i, sink, true);
        } catch (const detail::Stopped&) {
            return false;
        }
    }
    return true;
}

}  // namespace quorvi::xlsx
