// The companies' sheet reader on arbitrary workbooks: it reads rows or throws std::exception;
// every record it hands out has a positive finite amount and the code 055, and every row it
// reports skipped lies in the data and has a reason.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "fuzz_support.h"
#include "import/import.h"

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quorvi::fuzz::use_scratch_base_dir();
    const std::string path = quorvi::fuzz::write_workbook(data, size);
    constexpr std::int64_t kFirst = 7;
    std::int64_t expected_id = kFirst;
    try {
        quorvi::leer_empresas(
            path, kFirst,
            [&](const quorvi::PreviewRecord& rec, std::int64_t id) {
                quorvi::fuzz::check_preview_record(rec, id, expected_id);
                if (rec.get_text("cod") != "055") broken("a code other than 055");
            },
            quorvi::fuzz::checked_skips(10));
    } catch (const std::exception&) {
        return 0;
    }
    return 0;
}
