#pragma once
// Shared pieces of the fuzz targets: a scratch folder per process, workbook files written from
// fuzz input, and a base directory with an initialised database.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "import/import.h"

namespace quorvi::fuzz {

using Parts = std::vector<std::pair<std::string, std::string>>;

// A folder of this process (on /dev/shm when it can), removed at exit.
const std::string& scratch_dir();

// The parts form of a workbook: "@@<name>\n<content>" repeated. Text before the first "@@" is
// ignored. It lets the fuzzer change the XML of a part without breaking the zip's checksums.
Parts parse_parts(std::string_view bytes);
std::string format_parts(const Parts& parts);

// The bytes of a zip that stores (does not deflate) the parts, with correct checksums.
std::string stored_zip(const Parts& parts);

// Writes the fuzz input as a workbook file and returns its path: input that starts with "PK" is
// written as it is (a zip), any other input is read in the parts form and stored in a zip.
std::string write_workbook(const std::uint8_t* data, std::size_t size);

// Points the base directory at the scratch folder and creates the database there, once.
void use_scratch_base_dir();

// Aborts unless the record's row id is the next expected one and its amount and withholding are
// finite, the amount above zero: what every record of either reader holds.
void check_preview_record(const PreviewRecord& rec, std::int64_t id, std::int64_t& expected_id);

// A listener for a reader's skipped rows that aborts on one before the first data row or without
// a reason.
SkipSink checked_skips(std::int64_t first_data_row);

}  // namespace quorvi::fuzz
