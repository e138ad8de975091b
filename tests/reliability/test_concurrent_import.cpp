// Two copies of the program importing the same workbook into the same period at the same moment,
// as the window does: each checks which lines the period holds, then imports. Whichever stores
// first, the other finds those lines and asks instead of storing them a second time.

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "child_process.h"
#include "database/database.h"
#include "import/import.h"
#include "temp_base_dir.h"

namespace quorvi {
namespace {

using testing::Child;

constexpr int kLines = 600;

// Doctors' lines of twenty beneficiaries the database does not hold yet.
std::vector<PreviewRecord> workbook() {
    std::vector<PreviewRecord> out;
    for (int i = 0; i < kLines; ++i) {
        PreviewRecord r;
        r.set("fecha", std::string("10/03/2025"));
        r.set("rif", "V" + std::to_string(400000000 + i % 20));
        r.set("nombre", "MEDICO " + std::to_string(i % 20));
        r.set("monto", 5000.0 + i);
        r.set("cod", std::string("002"));
        r.set("pct", std::int64_t{3});
        r.set("fac", "F" + std::to_string(i));
        r.set("ctrl", "C" + std::to_string(i));
        r.set("tipo", std::string("PNR"));
        r.set("cat", std::string("MEDICO"));
        out.push_back(std::move(r));
    }
    return out;
}

class ConcurrentImport : public quorvi::testing::BaseDirTest {
protected:
    void SetUp() override {
        BaseDirTest::SetUp();
        init_db();
        pid_ = get_or_create_periodo(2025, 3).get_int("id");
    }
    std::int64_t pid_ = 0;
};

// Both copies check before either stores; then both import, answering No to the question about
// lines the period already holds. Each reports "<stored> <asked about>".
TEST_F(ConcurrentImport, TheSecondCopyFindsTheFirstsLinesAndAsks) {
    const auto lines = workbook();
    std::vector<std::int64_t> ticked;
    for (int i = 0; i < kLines; ++i) ticked.push_back(i);

    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    const std::int64_t pid = pid_;
    auto copy = [&](int fd) {
        ::close(go[1]);
        std::string out;
        try {
            ImportChoices choices;
            choices.omitir = buscar_duplicados(lines, ticked, pid);
            std::size_t asked = choices.omitir.size();
            testing::send_byte(fd, 'c');
            char c;
            (void)::read(go[0], &c, 1);  // returns when the parent closes the pipe
            choices.preguntar_repetidas = [&](const std::vector<std::int64_t>& rows) {
                asked += rows.size();
                return false;
            };
            const ImportResult res = importar_preview_detalle(lines, ticked, pid, choices);
            out = std::to_string(res.registros) + " " + std::to_string(asked);
        } catch (const std::exception& e) {
            out = std::string("error ") + e.what();
        }
        testing::send_text(fd, out);
        return 0;
    };
    Child a(copy), b(copy);
    ::close(go[0]);
    ASSERT_EQ(a.read_byte(), 'c');
    ASSERT_EQ(b.read_byte(), 'c');
    ::close(go[1]);
    const std::string got_a = a.read_all(120000), got_b = b.read_all(120000);
    a.wait();
    b.wait();

    std::map<std::string, int> times;
    for (const auto& r : get_retenciones_periodo(pid_)) ++times[r.get_text("numero_factura")];
    int twice = 0;
    for (const auto& [fac, n] : times) twice += n > 1;
    EXPECT_EQ(times.size(), static_cast<std::size_t>(kLines));
    EXPECT_EQ(twice, 0) << "lines stored twice; the copies said: " << got_a << " | " << got_b;
    EXPECT_EQ(get_all_beneficiarios(false).size(), 20u);
    // One stored every line; the other was asked about every line and stored none.
    std::multiset<std::string> reports{got_a, got_b};
    const std::string all = std::to_string(kLines);
    EXPECT_EQ(reports, (std::multiset<std::string>{all + " 0", "0 " + all}));
}

}  // namespace
}  // namespace quorvi
