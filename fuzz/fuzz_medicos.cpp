// The doctors' sheet reader on arbitrary workbooks: it reads rows or throws std::exception; every
// record it hands out has a positive finite amount, a date DD/MM/YYYY and row ids from 0 upwards,
// and every row it reports skipped lies in the data and has a reason.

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

bool date_text(const std::string& s) {
    if (s.size() != 10 || s[2] != '/' || s[5] != '/') return false;
    for (std::size_t i : {0, 1, 3, 4, 6, 7, 8, 9})
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quorvi::fuzz::use_scratch_base_dir();
    const std::string path = quorvi::fuzz::write_workbook(data, size);
    std::int64_t expected_id = 0;
    try {
        quorvi::leer_medicos(
            path,
            [&](const quorvi::PreviewRecord& rec, std::int64_t id) {
                quorvi::fuzz::check_preview_record(rec, id, expected_id);
                if (!date_text(rec.get_text("fecha"))) broken("a date that is not DD/MM/YYYY");
                if (rec.get_text("nombre").empty()) broken("a row without a name");
                if (rec.get_text("fac") != rec.get_text("ctrl"))
                    broken("invoice and control differ");
            },
            quorvi::fuzz::checked_skips(12));
    } catch (const std::exception&) {
        return 0;
    }
    return 0;
}
