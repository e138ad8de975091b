/*
 * Turns raw fuzz bytes into a workbook on disk and supplies the checks that the reader targets run
 * on what comes back. Everything written lies under scratch_dir, which the first call creates and
 * process exit removes. write_workbook reuses one file name there, so each input replaces the
 * last, while use_scratch_base_dir sets up its database once and keeps it between inputs.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "database/database.h"
#include "raw_zip.h"

namespace quorvi::fuzz {

namespace fs = std::filesystem;

namespace {

// The error_code overload keeps a failed removal from throwing inside an exit handler, which would
// end in std::terminate.
void remove_scratch() {
    std::error_code ec;
    fs::remove_all(scratch_dir(), ec);
}

void write_file(const std::string& path, std::string_view bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw std::runtime_error("cannot write " + path);
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

}  // namespace

const std::string& scratch_dir() {
    // Never destroyed: the exit handler that removes the folder runs after static destructors.
    static const std::string* dir = [] {
        std::error_code ec;
        fs::path base = "/dev/shm";
        if (!fs::is_directory(base, ec) || ::access(base.c_str(), W_OK) != 0)
            base = fs::temp_directory_path();
        // The process id keeps fuzz processes that run side by side out of each other's folder.
        fs::path d = base / ("quorvi_fuzz_" + std::to_string(::getpid()));
        fs::create_directories(d);
        auto* s = new std::string(d.string());
        std::atexit(remove_scratch);
        return s;
    }();
    return *dir;
}

// A record runs to the next "@@", so contents cannot hold that mark. "x@@a\n1@@b" gives ("a", "1")
// and ("b", ""): a record without a line break is all name.
Parts parse_parts(std::string_view bytes) {
    Parts parts;
    std::size_t at = bytes.find("@@");
    while (at != std::string_view::npos) {
        const std::size_t start = at + 2;
        const std::size_t next = bytes.find("@@", start);
        std::string_view rec = bytes.substr(
            start, next == std::string_view::npos ? std::string_view::npos : next - start);
        const std::size_t nl = rec.find('\n');
        std::string name(rec.substr(0, nl));
        std::string content(nl == std::string_view::npos ? std::string_view() : rec.substr(nl + 1));
        parts.emplace_back(std::move(name), std::move(content));
        at = next;
    }
    return parts;
}

std::string format_parts(const Parts& parts) {
    std::string out;
    for (const auto& [name, content] : parts) out += "@@" + name + "\n" + content;
    return out;
}

std::string stored_zip(const Parts& parts) {
    std::vector<testing::ZipEntry> entries;
    entries.reserve(parts.size());
    for (const auto& [name, data] : parts) entries.push_back(testing::stored_entry(name, data));
    return testing::raw_zip(entries);
}

std::string write_workbook(const std::uint8_t* data, std::size_t size) {
    static const std::string path = scratch_dir() + "/input.xlsx";
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.substr(0, 2) == "PK")
        write_file(path, bytes);
    else
        write_file(path, stored_zip(parse_parts(bytes)));
    return path;
}

void use_scratch_base_dir() {
    // If a step throws, the static stays uninitialised and the next call tries again.
    static const bool done = [] {
        const fs::path base = fs::path(scratch_dir()) / "base";
        fs::create_directories(base);
        set_base_dir(base);
        init_db();
        return true;
    }();
    (void)done;
}

namespace {

// Aborts instead of throwing because the reader targets catch std::exception and would swallow the
// failure.
void check(bool holds, const char* invariant) {
    if (holds) return;
    std::fprintf(stderr, "invariant broken: %s\n", invariant);
    std::abort();
}

}  // namespace

void check_preview_record(const PreviewRecord& rec, std::int64_t id, std::int64_t& expected_id) {
    // Compares before advancing the caller's counter: starting at 7, the records must carry 7, 8,
    // 9.
    check(id == expected_id++, "row ids in sequence");
    const double monto = rec.get_double("monto");
    check(std::isfinite(monto) && monto > 0, "an amount above zero");
    check(std::isfinite(rec.get_double("ret")), "a finite withholding");
}

SkipSink checked_skips(std::int64_t first_data_row) {
    // Captured by value, since the listener outlives this call.
    return [first_data_row](const SkippedRow& row) {
        check(row.fila >= first_data_row, "skipped rows lie in the data");
        check(!row.motivo.empty(), "skipped rows have a reason");
    };
}

}  // namespace quorvi::fuzz
