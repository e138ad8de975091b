// The compact list of a period's lines that the line pages show: the same lines, order and values
// as the listing of records, its boxes, and the place of a line by id; and both of a period's
// summaries read at once.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/database.h"
#include "line_list_records.h"
#include "raw_sql.h"
#include "temp_base_dir.h"

namespace quorvi {
namespace {

using testing::BaseDirTest;

class LineListTest : public BaseDirTest {
protected:
    void SetUp() override {
        BaseDirTest::SetUp();
        init_db();
        pid = get_or_create_periodo(2026, 2).get_int("id");
        other = get_or_create_periodo(2026, 3).get_int("id");
        const std::int64_t ana = get_or_create_beneficiario("V123456789", "ANA").get_int("id");
        const std::int64_t emp =
            get_or_create_beneficiario("J000029611", "EMPRESA, C.A.", "PJD", "EMPRESA")
                .get_int("id");
        gone = get_or_create_beneficiario("V111111111", "SE VA").get_int("id");
        // Short and long dates, shared prefixes, bytes above 0x7F and repeats, scrambled.
        const std::vector<std::string> dates = {
            "05/02/2026", "10/01/2026", "",  "05/02/2026 extra larga",
            "\xC3\x91",   "05/02/2026", "Z", "05/02/202"};
        std::vector<BatchEntry> batch;
        for (int i = 0; i < 40; ++i) {
            const std::int64_t b = i % 3 == 0 ? emp : i % 7 == 0 ? gone : ana;
            batch.push_back(BatchEntry{
                i % 5 == 4 ? other : pid, b, "F-" + std::to_string(i), "C-" + std::to_string(i),
                dates[static_cast<std::size_t>(i * 5 % 8)], i % 3 == 0 ? "055" : "002",
                1000.005 + i, 3.0, 30.5 * i, i % 2 ? 0.0 : 107.5, "IMPORTADO_MEDICOS"});
        }
        insertar_retenciones_batch(batch);
        // Values a person editing the file could leave: a text where an amount goes, a null or a
        // text flag, a blob as an invoice number, and lines whose beneficiary is gone.
        auto db = testing::raw();
        db.exec("UPDATE retenciones SET monto_operacion = 'mil' WHERE id = 2");
        db.exec("UPDATE retenciones SET seleccionado = NULL WHERE id = 3");
        db.exec("UPDATE retenciones SET seleccionado = '0' WHERE id = 6");
        db.exec("UPDATE retenciones SET seleccionado = 0 WHERE id IN (8, 11)");
        db.exec("UPDATE retenciones SET numero_factura = X'4142' WHERE id = 12");
        db.exec("UPDATE retenciones SET sustraendo = NULL WHERE id = 13");
        db.exec("PRAGMA foreign_keys = OFF");
        db.exec("DELETE FROM beneficiarios WHERE id = " + std::to_string(gone));
    }
    std::int64_t pid = 0, other = 0, gone = 0;
};

TEST_F(LineListTest, HoldsTheListedLinesWithTheirValuesInListOrder) {
    for (const bool solo_sel : {false, true}) {
        SCOPED_TRACE(solo_sel);
        const std::vector<WithholdingRecord> records = get_retenciones_periodo(pid, solo_sel);
        const LineList list = listar_retenciones_periodo(pid, solo_sel);
        ASSERT_EQ(list.size(), records.size());
        ASSERT_GT(records.size(), 10u);
        for (std::size_t i = 0; i < records.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(list.id(i), records[i].get_int("id"));
            for (const std::string& column : testing::kLineColumns) {
                const auto field = line_field(column);
                ASSERT_TRUE(field) << column;
                EXPECT_EQ(list.get(i, *field).value(), records[i].at(column)) << column;
            }
            EXPECT_EQ(list.ticked(i), truth(records[i].at("seleccionado")));
            EXPECT_EQ(list.position_of(list.id(i)), i);
        }
    }
    EXPECT_FALSE(line_field("periodo_id"));
}

TEST_F(LineListTest, BoxesChangeInTheListOnlyAndIdsOfOtherPeriodsAreNotFound) {
    LineList list = listar_retenciones_periodo(pid);
    const std::size_t n = list.size();
    list.set_all_ticked(false);
    list.set_ticked(n - 1, true);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(list.ticked(i), i == n - 1);
    EXPECT_EQ(listar_retenciones_periodo(pid, true).size(),
              get_retenciones_periodo(pid, true).size());
    for (const auto& r : get_retenciones_periodo(other))
        EXPECT_FALSE(list.position_of(r.get_int("id")));
    EXPECT_FALSE(list.position_of(0));
    EXPECT_EQ(listar_retenciones_periodo(999).size(), 0u);
}

// Lines of one beneficiary share a number, and the beneficiary's fields are read through it.
TEST_F(LineListTest, LinesOfOneBeneficiaryShareItsNumber) {
    const LineList list = listar_retenciones_periodo(pid);
    for (std::size_t i = 0; i < list.size(); ++i)
        for (std::size_t j = 0; j < list.size(); ++j)
            EXPECT_EQ(list.beneficiary(i) == list.beneficiary(j),
                      list.get(i, LineField::Rif).text == list.get(j, LineField::Rif).text);
}

// The Withholdings page reads both of a period's summaries in one pass: each as it is alone, over
// the same hand-edited values.
TEST_F(LineListTest, BothSummariesAtOnceAreEachSummaryAlone) {
    for (const std::int64_t p : {pid, other, std::int64_t{999}}) {
        SCOPED_TRACE(p);
        const ResumenesPeriodo both = get_resumenes_periodo(p);
        for (const bool solo_sel : {false, true}) {
            const PeriodSummary& got = solo_sel ? both.seleccionadas : both.todas;
            const PeriodSummary alone = get_resumen_periodo(p, solo_sel);
            ASSERT_EQ(got.size(), alone.size());
            for (std::size_t i = 0; i < alone.size(); ++i) {
                EXPECT_EQ(got.key_at(i), alone.key_at(i));
                EXPECT_EQ(got.value_at(i), alone.value_at(i)) << alone.key_at(i);
            }
        }
    }
}

}  // namespace
}  // namespace quorvi
