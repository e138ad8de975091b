// The preview store: texts kept once, rows made back into records value for value, ticks, row ids
// past the last row of a worksheet, and the import's checks reading a store as they read records.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/database.h"
#include "import/import.h"
#include "import/preview_store.h"
#include "temp_base_dir.h"

namespace quorvi {
namespace {

PreviewRecord record_of(std::initializer_list<std::pair<const char*, Value>> entries) {
    PreviewRecord r;
    for (const auto& [k, v] : entries) r.set(k, v);
    return r;
}

TEST(PreviewStore, TextsAreKeptOnceWhenInterned) {
    PreviewStore s;
    EXPECT_EQ(s.intern(""), PreviewStore::EMPTY_TEXT);
    EXPECT_EQ(s.add_text(""), PreviewStore::EMPTY_TEXT);
    const auto ana = s.intern("ANA");
    EXPECT_EQ(s.intern("ANA"), ana);
    EXPECT_NE(s.intern("ANA "), ana);
    EXPECT_NE(s.add_text("ANA"), ana);  // not looked up
    // Enough distinct texts to grow the index several times; each keeps its id and text.
    std::vector<PreviewStore::TextId> ids;
    for (int i = 0; i < 5000; ++i) ids.push_back(s.intern("NOMBRE " + std::to_string(i)));
    for (int i = 0; i < 5000; ++i) {
        EXPECT_EQ(s.intern("NOMBRE " + std::to_string(i)), ids[i]);
        EXPECT_EQ(s.text(ids[i]), "NOMBRE " + std::to_string(i));
    }
    EXPECT_EQ(s.text(ana), "ANA");
}

// Each kind of row read back as the described record: keys in order, value types, display texts.
TEST(PreviewStore, RowsComeBackAsTheirRecords) {
    PreviewStore s;
    const auto fecha = s.intern("05/03/2025");
    const auto prefix = s.intern("00325C05");
    s.add_medico(fecha, PreviewStore::EMPTY_TEXT, s.intern("ÑANDÚ JOSÉ 张伟"), 1234.565, 0.0,
                 prefix, 12);
    s.add_empresa(s.intern(""), s.intern("J123456789"), PreviewStore::EMPTY_TEXT, 10000, 200,
                  s.add_text("000123"), PreviewStore::EMPTY_TEXT);
    ASSERT_EQ(s.size(), 2u);

    const PreviewRecord med = s.record(0);
    const std::vector<std::string> keys = {"fecha", "rif",  "nombre", "monto", "mfmt",
                                           "cod",   "pct",  "ret",    "rfmt",  "fac",
                                           "ctrl",  "tipo", "cat",    "_sel"};
    ASSERT_EQ(med.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(med.key_at(i), keys[i]);
    EXPECT_EQ(med.at("fecha"), Value(std::string("05/03/2025")));
    EXPECT_EQ(med.at("rif"), Value(std::string()));
    EXPECT_EQ(med.at("nombre"), Value(std::string("ÑANDÚ JOSÉ 张伟")));
    EXPECT_EQ(med.at("monto"), Value(1234.565));
    EXPECT_EQ(med.at("mfmt"), Value(std::string("1,234.57")));
    EXPECT_EQ(med.at("pct"), Value(std::int64_t{3}));
    EXPECT_EQ(med.at("ret"), Value(0.0));
    EXPECT_EQ(med.at("rfmt"), Value(std::string("0.00")));
    EXPECT_EQ(med.at("fac"), Value(std::string("00325C0512")));
    EXPECT_EQ(med.at("ctrl"), Value(std::string("00325C0512")));
    EXPECT_EQ(med.at("cod"), Value(std::string("002")));
    EXPECT_EQ(med.at("tipo"), Value(std::string("PNR")));
    EXPECT_EQ(med.at("cat"), Value(std::string("MEDICO")));
    EXPECT_EQ(med.at("_sel"), Value(std::int64_t{1}));
    EXPECT_EQ(s.tint(0), PreviewStore::Tint::Default);

    const PreviewRecord emp = s.record(1);
    EXPECT_EQ(emp.at("fecha"), Value(std::string()));
    EXPECT_EQ(emp.at("nombre"), Value(std::string()));
    EXPECT_EQ(emp.at("fac"), Value(std::string("000123")));
    EXPECT_EQ(emp.at("ctrl"), Value(std::string()));
    EXPECT_EQ(emp.at("pct"), Value(std::int64_t{2}));
    EXPECT_EQ(emp.at("cod"), Value(std::string("055")));
    EXPECT_EQ(emp.at("cat"), Value(std::string("EMPRESA")));
    EXPECT_EQ(emp.at("rfmt"), Value(std::string("200.00")));
    EXPECT_EQ(s.tint(1), PreviewStore::Tint::Blue);
    EXPECT_DOUBLE_EQ(s.total_ret(), 200.0);
}

// A workbook may hold up to 1,048,576 rows per sheet and several sheets: row ids and running
// invoice numbers go on past that.
TEST(PreviewStore, RowIdsAndRunningNumbersPastAWholeSheet) {
    PreviewStore s;
    const auto fecha = s.intern("05/03/2025");
    const auto prefix = s.intern("00325C05");
    const auto nombre = s.intern("ANA");
    constexpr std::uint32_t kRows = 1048576 + 3;
    s.reserve(kRows);
    for (std::uint32_t i = 1; i <= kRows; ++i)
        s.add_medico(fecha, PreviewStore::EMPTY_TEXT, nombre, 100.0 + i, 0.0, prefix, i);
    s.set_ticked(1048576, false);
    ASSERT_EQ(s.size(), kRows);
    std::string buf;
    EXPECT_EQ(s.fac(1048575, buf), "00325C051048576");
    EXPECT_EQ(s.fac(1048576, buf), "00325C051048577");
    EXPECT_EQ(s.record(kRows - 1).at("ctrl"), Value(std::string("00325C051048579")));
    EXPECT_EQ(s.record(1048576).at("_sel"), Value(std::int64_t{0}));
    EXPECT_EQ(s.monto(1048577), 100.0 + 1048578);
    const auto ticked = s.ticked_ids();
    ASSERT_EQ(ticked.size(), kRows - 1);
    EXPECT_EQ(ticked[1048575], 1048575);
    EXPECT_EQ(ticked[1048576], 1048577);
}

TEST(PreviewStore, TicksOneByOneAndAllAtOnce) {
    PreviewStore s = PreviewStore::from_records(
        {record_of({{"nombre", std::string("A")}}),
         record_of({{"nombre", std::string("B")}, {"_sel", std::int64_t{0}}}),
         record_of({{"nombre", std::string("C")}, {"_sel", std::string("0")}})});
    EXPECT_EQ(s.ticked_ids(), (std::vector<std::int64_t>{0}));
    s.set_ticked(2, true);
    EXPECT_EQ(s.ticked_ids(), (std::vector<std::int64_t>{0, 2}));
    s.set_all_ticked(false);
    EXPECT_TRUE(s.ticked_ids().empty());
    s.set_all_ticked(true);
    EXPECT_EQ(s.ticked_ids(), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_EQ(s.tint(1), PreviewStore::Tint::Default);  // ticks leave the colour alone
    s.clear();
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.intern("A"), s.intern("A"));
}

// Records of another shape keep their own code, rate, type and category; what they lack reads as
// empty text.
TEST(PreviewStore, RecordsOfAnyShapeKeepTheirValues) {
    const PreviewStore s =
        PreviewStore::from_records({record_of({{"fecha", std::string("01/02/2025")},
                                               {"rif", std::int64_t{123456789}},
                                               {"monto", std::int64_t{500}},
                                               {"cod", std::string("001")},
                                               {"pct", std::string("5")},
                                               {"fac", std::string("F-1")},
                                               {"ctrl", std::string("C-1")},
                                               {"tipo", std::string("PJD")},
                                               {"cat", std::string("OTRA")}}),
                                    record_of({{"pct", 2.5}})});
    const PreviewRecord a = s.record(0);
    EXPECT_EQ(a.at("rif"), Value(std::string("123456789")));
    EXPECT_EQ(a.at("monto"), Value(500.0));
    EXPECT_EQ(a.at("cod"), Value(std::string("001")));
    EXPECT_EQ(a.at("pct"), Value(std::string("5")));
    EXPECT_EQ(a.at("fac"), Value(std::string("F-1")));
    EXPECT_EQ(a.at("ctrl"), Value(std::string("C-1")));
    EXPECT_EQ(a.at("tipo"), Value(std::string("PJD")));
    EXPECT_EQ(a.at("cat"), Value(std::string("OTRA")));
    const PreviewRecord b = s.record(1);
    EXPECT_EQ(b.at("pct"), Value(2.5));
    EXPECT_EQ(b.at("nombre"), Value(std::string()));
    EXPECT_EQ(b.at("cod"), Value(std::string()));
    EXPECT_EQ(b.at("monto"), Value(0.0));
}

// The import's checks give the same answers for a store as for the records it was made from.
class PreviewStoreChecks : public testing::BaseDirTest {
protected:
    void SetUp() override {
        BaseDirTest::SetUp();
        init_db();
    }
};

TEST_F(PreviewStoreChecks, ChecksReadAStoreAsTheyReadRecords) {
    get_or_create_beneficiario("V111111111", "MARIANA GOMEZ");
    auto line = [](const char* rif, const char* nombre, const char* fecha, const char* fac,
                   bool med) {
        return record_of({{"fecha", std::string(fecha)},
                          {"rif", std::string(rif)},
                          {"nombre", std::string(nombre)},
                          {"monto", 150.5},
                          {"cod", std::string(med ? "002" : "055")},
                          {"pct", std::int64_t{med ? 3 : 2}},
                          {"fac", std::string(fac)},
                          {"ctrl", std::string(fac)},
                          {"tipo", std::string(med ? "PNR" : "PJD")},
                          {"cat", std::string(med ? "MEDICO" : "EMPRESA")}});
    };
    const std::vector<PreviewRecord> recs = {
        line("", "ANA", "05/03/2025", "F1", true),                 // by part of a name
        line("V-22.222.222-2", "LUIS", "28/02/2025", "F2", true),  // new, other month
        line("", "NADIE", "05/03/2025", "F3", false),              // left out
        line("J333333333", "", "xx", "F4", false),                 // new, no date
        line("V222222222", "LUIS B", "31/03/2025", "F5", true)};   // the same new one
    const PreviewStore store = PreviewStore::from_records(recs);
    const std::vector<std::int64_t> ticked = {0, 1, 2, 3, 4, 9};

    const auto a = revisar_beneficiarios(recs, ticked);
    const auto b = revisar_beneficiarios(store, ticked);
    ASSERT_EQ(a.size(), 5u);
    ASSERT_EQ(b.size(), a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(b[i].id, a[i].id);
        EXPECT_EQ(b[i].omitida, a[i].omitida);
        EXPECT_EQ(b[i].por_nombre, a[i].por_nombre);
        EXPECT_EQ(b[i].parcial, a[i].parcial);
        EXPECT_EQ(b[i].rif, a[i].rif);
        EXPECT_EQ(b[i].nombre, a[i].nombre);
    }
    EXPECT_TRUE(b[0].por_nombre);
    EXPECT_TRUE(b[0].parcial);
    EXPECT_TRUE(b[2].omitida);

    const auto fa = fechas_fuera_del_periodo(recs, ticked, "202503");
    const auto fb = fechas_fuera_del_periodo(store, ticked, "202503");
    ASSERT_EQ(fb.size(), 1u);
    ASSERT_EQ(fa.size(), fb.size());
    EXPECT_EQ(fb[0].id, 1);
    EXPECT_EQ(fb[0].periodo, fa[0].periodo);

    const std::int64_t pid = get_or_create_periodo(2025, 3).get_int("id");
    EXPECT_TRUE(buscar_duplicados(store, ticked, pid).empty());
    ImportChoices choices;
    choices.por_nombre_parcial = {b[0]};  // "ANA" accepted as MARIANA GOMEZ
    const ImportResult res = importar_preview_detalle(store, ticked, pid, choices);
    EXPECT_EQ(res.registros, 4);
    ASSERT_EQ(res.omitidas.size(), 1u);
    EXPECT_EQ(res.omitidas[0].nombre, "NADIE");
    const auto accepted = choices.por_nombre_parcial;
    EXPECT_EQ(buscar_duplicados(store, ticked, pid, accepted),
              buscar_duplicados(recs, ticked, pid, accepted));
    EXPECT_EQ(buscar_duplicados(store, ticked, pid, accepted),
              (std::vector<std::int64_t>{0, 1, 3, 4}));
    // Not accepted, the row is left out and so not held.
    EXPECT_EQ(buscar_duplicados(store, ticked, pid), (std::vector<std::int64_t>{1, 3, 4}));
    // The companies' line by its category, the others as doctors'.
    int empresas = 0;
    for (const auto& r : get_retenciones_periodo(pid))
        if (r.get_text("origen") == "IMPORTADO_EMPRESAS") ++empresas;
    EXPECT_EQ(empresas, 1);
}

}  // namespace
}  // namespace quorvi
