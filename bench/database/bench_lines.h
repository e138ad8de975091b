#pragma once
// The lines of a large period that the storage benchmarks store and read, the same on every back
// end: kLines lines of random beneficiaries among `benef`, dates, codes and amounts, seeded.

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "database/operations.h"

namespace quorvi::bench {

inline constexpr int kLines = 100000;
inline constexpr int kBeneficiaries = 2000;

inline std::vector<BatchEntry> bench_lines(std::int64_t periodo_id,
                                           const std::vector<std::int64_t>& benef) {
    std::mt19937 rng(42);
    std::uniform_int_distribution<int> pick(0, static_cast<int>(benef.size()) - 1), day(1, 28),
        month(1, 12), code(0, 3);
    std::uniform_real_distribution<double> amount(100.0, 50000.0);
    const char* codes[] = {"002", "055", "022", "999"};
    std::vector<BatchEntry> out;
    out.reserve(kLines);
    for (int i = 0; i < kLines; ++i) {
        char fecha[16];
        std::snprintf(fecha, sizeof fecha, "%02d/%02d/2026", day(rng), month(rng));
        const double monto = amount(rng);
        out.push_back(BatchEntry{periodo_id, benef[static_cast<std::size_t>(pick(rng))],
                                 "FAC-" + std::to_string(i), "CTRL-" + std::to_string(i), fecha,
                                 codes[code(rng)], monto, 3.0, monto * 0.03, 0.0,
                                 "IMPORTADO_MEDICOS"});
    }
    return out;
}

}  // namespace quorvi::bench
