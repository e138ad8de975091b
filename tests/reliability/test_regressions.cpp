// Inputs the fuzzers found, kept as regression cases. Workbooks in tests/fixtures/regress (as
// .xlsx files or in the parts form of fuzz/fuzz_support.h) go through the workbook reader and both
// sheet readers: each is refused with an exception or read with sound values, never a crash. The
// declaration's cases are field texts that XML cannot hold.

#include <expat.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "database/database.h"
#include "declaration/declaration.h"
#include "fuzz_support.h"
#include "import/import.h"
#include "temp_base_dir.h"
#include "xlsx/xlsx.h"

namespace quorvi {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<fs::path> regress_files() {
    std::vector<fs::path> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(QUORVI_REGRESS_DIR, ec))
        if (e.path().extension() == ".xlsx" || e.path().extension() == ".parts")
            out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

class RegressWorkbook : public quorvi::testing::BaseDirTest,
                        public ::testing::WithParamInterface<fs::path> {};

TEST_P(RegressWorkbook, RefusedOrReadSoundly) {
    init_db();
    const std::string bytes = read_file(GetParam());
    const std::string path = (base() / "libro.xlsx").string();
    {
        std::ofstream out(path, std::ios::binary);
        const std::string zip =
            bytes.rfind("PK", 0) == 0 ? bytes : fuzz::stored_zip(fuzz::parse_parts(bytes));
        out.write(zip.data(), static_cast<std::streamsize>(zip.size()));
    }

    try {
        const auto book = xlsx::Workbook::open(path);
        for (std::size_t i = 0; i < book->sheet_count(); ++i) {
            const xlsx::Sheet& s = book->sheet(i);
            EXPECT_LE(s.max_row(), 1048576);
            EXPECT_LE(s.max_col(), 16384);
            const std::int64_t rows = std::min<std::int64_t>(s.max_row(), 4096);
            const std::int64_t cols = std::min<std::int64_t>(s.max_col(), 64);
            for (std::int64_t r = 1; r <= rows; ++r)
                for (std::int64_t c = 1; c <= cols; ++c) (void)s.cell(r, c);
        }
    } catch (const std::runtime_error&) {
    }

    auto sound = [](const PreviewRecord& rec) {
        const double monto = rec.get_double("monto");
        EXPECT_TRUE(std::isfinite(monto) && monto > 0) << monto;
        EXPECT_TRUE(std::isfinite(rec.get_double("ret")));
    };
    try {
        leer_medicos(path, [&](const PreviewRecord& r, std::int64_t) { sound(r); });
    } catch (const std::exception&) {
    }
    try {
        leer_empresas(path, 0, [&](const PreviewRecord& r, std::int64_t) { sound(r); });
    } catch (const std::exception&) {
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, RegressWorkbook, ::testing::ValuesIn(regress_files()),
                         [](const auto& p) {
                             std::string n = p.param.stem().string();
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(RegressWorkbook);

// ---- The declaration ---------------------------------------------------------------------------

WithholdingRecord line(const std::string& fac) {
    WithholdingRecord r;
    r.set("rif", std::string("V123456789"));
    r.set("numero_factura", fac);
    r.set("numero_control", std::string("00-1"));
    r.set("fecha_operacion", std::string("15/03/2025"));
    r.set("codigo_concepto", std::string("002"));
    r.set("monto_operacion", 1500.0);
    r.set("porcentaje_retencion", 3.0);
    r.set("monto_retenido", 45.0);
    return r;
}

bool well_formed(const std::string& bytes) {
    XML_Parser p = XML_ParserCreate(nullptr);
    const bool ok =
        XML_Parse(p, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
    XML_ParserFree(p);
    return ok;
}

struct ControlCase {
    const char* name;
    std::string rif_agente, periodo, field, text;
};

// The fuzzer's first find: a control character in any text made a file no XML parser reads.
const std::vector<ControlCase> kControls = {
    {"InPeriodKey", "J123456789", std::string("2025\x02") + "03", "", ""},
    {"InAgentRif", std::string("J12\x01") + "3", "202503", "", ""},
    {"InInvoice", "J123456789", "202503", "numero_factura", std::string("F\x1F") + "1"},
    {"InControlNumber", "J123456789", "202503", "numero_control", "\x0B"},
    {"InBeneficiaryRif", "J123456789", "202503", "rif", std::string("V1\x7") + "23456789"},
    {"InDate", "J123456789", "202503", "fecha_operacion", std::string("15/03\x1B") + "/2025"},
    {"InCode", "J123456789", "202503", "codigo_concepto", std::string("\x08") + "02"},
};

void PrintTo(const ControlCase& c, std::ostream* os) { *os << c.name; }

class DeclarationControl : public quorvi::testing::BaseDirTest,
                           public ::testing::WithParamInterface<ControlCase> {};

TEST_P(DeclarationControl, RefusedWhileBuilding) {
    WithholdingRecord r = line("F1");
    if (!GetParam().field.empty()) r.set(GetParam().field, GetParam().text);
    try {
        construir_declaracion(GetParam().rif_agente, GetParam().periodo, {r});
        FAIL() << "built";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("no se puede escribir en XML"), std::string::npos)
            << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Fields, DeclarationControl, ::testing::ValuesIn(kControls),
                         [](const auto& p) { return std::string(p.param.name); });

using DeclarationText = quorvi::testing::BaseDirTest;

TEST_F(DeclarationText, KeepsTabsAndLatin1AndStaysWellFormed) {
    init_db();
    const std::int64_t pid = get_or_create_periodo(2025, 3).get_int("id");
    const fs::path out = base() / "salida";
    const Declaracion d = construir_declaracion("J-1\"2&3", "202503",
                                                {line("A\tB"),
                                                 line("Pe\xC3\xB1"
                                                      "a <&> \"'"),
                                                 line("\xC2\x85")});
    const ResultadoXml res = escribir_declaracion(d, pid, "202503", out.string());
    const std::string bytes = read_file(res.ruta);
    EXPECT_TRUE(well_formed(bytes)) << bytes;
    EXPECT_NE(bytes.find("Pe\xF1"
                         "a &lt;&amp;&gt; \"'"),
              std::string::npos);
}

}  // namespace
}  // namespace quorvi
