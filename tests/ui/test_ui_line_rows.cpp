// A DataTable showing a period's lines in place shows, sorts and ticks them as a table that was
// handed each line's record with its amounts as texts; ticks are the list's, and lines are found
// by id although their ids do not follow the list order.

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <QApplication>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <cmath>
#include <memory>

#include "data_table_fixture.h"
#include "database/database.h"
#include "rules/rules.h"
#include "temp_dir.h"
#include "ui/line_rows.h"
#include "ui/palette.h"

namespace quorvi::testing {
namespace {

// The Withholdings page's columns and the XML page's #, with the stored columns the pages do not
// show.
const std::vector<Column> kColumns = {{"seq", "#", 35},
                                      {"id", "Id", 40},
                                      {"fecha_operacion", "Fecha", 80},
                                      {"rif", "RIF", 100},
                                      {"nombre", "Nombre", 160},
                                      {"numero_factura", "Factura", 90},
                                      {"numero_control", "Control", 90},
                                      {"codigo_concepto", "Cod", 40},
                                      {"mfmt", "Monto", 90},
                                      {"pfmt", "%", 35},
                                      {"rfmt", "Retenido", 85},
                                      {"sfmt", "Sust.", 70},
                                      {"origen", "Origen", 60},
                                      {"tipo_persona", "Tipo", 40},
                                      {"otra", "Otra", 40}};

class LineRowsTest : public DataTableTest {
protected:
    void SetUp() override {
        DataTableTest::SetUp();
        set_base_dir(dir.path());
        init_db();
        pid = get_or_create_periodo(2026, 2).get_int("id");
        const std::int64_t ana = get_or_create_beneficiario("V123456789", "ÑANDÚ").get_int("id");
        const std::int64_t emp =
            get_or_create_beneficiario("J000029611", "ANA C.A.", "PJD", "EMPRESA").get_int("id");
        const char* dates[] = {"05/02/2026", "10/01/2026", "", "28/02/2026", "05/02/2026"};
        // Amounts that show alike, rates with fractions, a repeated date, lines of code 055.
        const double amounts[] = {1234.565, 1234.5650001, 99, 0.5, 12000, 99.994};
        std::vector<BatchEntry> batch;
        for (int i = 0; i < 14; ++i)
            batch.push_back(BatchEntry{pid, i % 3 ? ana : emp, "F-" + std::to_string(i % 11),
                                       std::to_string(i), dates[i % 5], i % 3 ? "002" : "055",
                                       amounts[i % 6], i % 4 ? 3.0 : 2.5, amounts[(i + 1) % 6],
                                       i % 2 ? 0.0 : 107.5, "IMPORTADO_MEDICOS"});
        insertar_retenciones_batch(batch);
        SQLite::Database db(get_db_path(), SQLite::OPEN_READWRITE);
        db.exec(
            "UPDATE retenciones SET monto_operacion = 'mil', porcentaje_retencion = 'x' "
            "WHERE id = 2");
        db.exec("UPDATE retenciones SET seleccionado = 0 WHERE id IN (3, 7)");

        by_records = new DataTable(&host, kColumns, true);
        std::int64_t seq = 0;
        for (Record r : get_retenciones_periodo(pid)) {
            auto amount = [&](const char* key) {
                const Value& v = r.at(key);
                if (const auto* t = std::get_if<std::string>(&v)) return fmt(leer_monto(*t));
                return fmt(r.get_double(key));
            };
            const Value& pct = r.at("porcentaje_retencion");
            const std::string whole =
                std::holds_alternative<double>(pct)
                    ? std::to_string(static_cast<std::int64_t>(std::get<double>(pct)))
                    : value_text(pct);
            r.set("seq", ++seq);
            r.set("mfmt", amount("monto_operacion"));
            r.set("rfmt", amount("monto_retenido"));
            r.set("sfmt", amount("sustraendo"));
            r.set("pfmt", whole);
            r.set("_sel", r.at("seleccionado"));
            by_records->add_row(r, r.get_int("id"),
                                r.get_text("codigo_concepto") == "055" ? BLUE : QString());
        }
        in_place = checked_table(kColumns);
        in_place->model()->show_rows(
            std::make_unique<LineRows>(listar_retenciones_periodo(pid), kColumns));
        settle();
    }
    void TearDown() override { set_base_dir({}); }
    static void settle() {
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
    }
    const LineList& lines() const {
        return static_cast<LineRows*>(in_place->model()->rows())->lines();
    }

    TempDir dir;
    std::int64_t pid = 0;
    DataTable* by_records = nullptr;
    DataTable* in_place = nullptr;
};

TEST_F(LineRowsTest, ShowsAndSortsEveryColumnAsTheRecordsDo) {
    ASSERT_EQ(in_place->model()->rowCount(), 14);
    EXPECT_EQ(snapshot(in_place), snapshot(by_records));
    EXPECT_EQ(in_place->get_selected(), by_records->get_selected());
    expect_sorted_alike(in_place, by_records);
}

// The list is in date order, so its ids jump about: boxes are still found by id.
TEST_F(LineRowsTest, TicksFollowTheirLinesByIdIntoTheList) {
    QSignalSpy spy(in_place, &DataTable::toggled);
    in_place->model()->sort(9, Qt::DescendingOrder);  // Monto
    settle();
    const int row = in_place->model()->added_row(0);
    const std::int64_t id = lines().id(static_cast<std::size_t>(row));
    const bool before = lines().ticked(static_cast<std::size_t>(row));
    QTest::mouseClick(in_place->body->viewport(), Qt::LeftButton, {},
                      in_place->body->visualRect(in_place->model()->index(0, 0)).center());
    EXPECT_EQ(lines().ticked(static_cast<std::size_t>(row)), !before);
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy[0][0].value<std::int64_t>(), id);
    for (std::size_t i = 0; i < lines().size(); ++i)
        EXPECT_EQ(in_place->model()->state_of(lines().id(i)), lines().ticked(i));
    EXPECT_EQ(in_place->model()->state_of(999), std::nullopt);
    in_place->set_checked(3, true);
    EXPECT_TRUE(lines().ticked(*lines().position_of(3)));
    in_place->set_all(false);
    EXPECT_TRUE(in_place->get_selected().empty());
}

}  // namespace
}  // namespace quorvi::testing
