// Payment lists read through a column mapping: text files as LibreOffice and Gnumeric export them,
// workbooks, the amounts and dates each column is judged by, the rows passed over, saved formats
// found again by their headers, and the import of the rows read.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/database.h"
#include "import/import.h"
#include "import/mapped_reader.h"
#include "temp_base_dir.h"
#include "workbook_writer.h"

namespace quorvi {
namespace {

namespace fs = std::filesystem;
using testing::WorkbookWriter;
using testing::XlsxDate;
using F = CampoMapeo;

void write(const fs::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

MapeoImportacion mapping(std::int64_t header_row, std::map<F, std::int64_t> cols,
                         std::string codigo = {}) {
    MapeoImportacion m;
    m.fila_encabezado = header_row;
    for (const auto& [f, c] : cols) m.columna(f) = c;
    m.codigo = std::move(codigo);
    return m;
}

class MappedList : public testing::BaseDirTest {
protected:
    void SetUp() override {
        BaseDirTest::SetUp();
        init_db();
    }
    fs::path file(const char* name, const std::string& bytes) {
        const fs::path p = base() / name;
        write(p, bytes);
        return p;
    }
    // Loads the list; the skipped rows as "fila: motivo".
    PreviewStore load(const fs::path& p, const MapeoImportacion& m, const PreguntasCarga& q = {}) {
        PreviewStore store;
        skipped.clear();
        result = leer_lista(
            p.string(), m, store,
            [this](const SkippedRow& r) {
                skipped.push_back(std::to_string(r.fila) + ": " + r.motivo);
            },
            {}, q);
        return store;
    }
    std::vector<std::string> skipped;
    CargaLista result;
};

// A payroll program's export opened and saved again by LibreOffice Calc on a Spanish Windows:
// Windows-1252, ';', CR LF, two title lines above the header.
const std::string PAYROLL_1252 =
    "NOMINA DE PROVEEDORES - MARZO 2025;;;;;\r\n"
    ";;;;;\r\n"
    "Fecha;C\xE9"
    "dula;Apellidos y Nombres;N\xBA Factura;Monto Bs.;C\xF3"
    "digo\r\n"
    "05/03/2025;V-12.345.678;Jos\xE9 Pe\xF1"
    "a;F-001;10.000,00;002\r\n"
    "15/03/2025;14.567.890;Mar\xED"
    "a \xC1lvarez;F-002;1.234.567,89;2\r\n"
    "31/03/2025;J-07013380;Servicios G\xFC"
    "iria C.A.;F-003;3.583,33;002\r\n"
    ";;TOTAL;;1.248.151,22;\r\n";

TEST_F(MappedList, PayrollExportInWindows1252WithSemicolons) {
    const fs::path p = file("nomina.csv", PAYROLL_1252);
    const ArchivoLista a = examinar_lista(p.string());
    ASSERT_TRUE(a.es_csv);
    EXPECT_EQ(a.formato.delimiter, ';');
    EXPECT_EQ(a.formato.encoding, csv::Encoding::Windows1252);

    MapeoImportacion m;
    const auto rows = primeras_filas(p.string(), m, 20);
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(rows[2][1],
              "C\xC3\xA9"
              "dula");
    EXPECT_EQ(proponer_fila_encabezado(rows), 3);
    const auto cols = proponer_columnas(rows[2]);
    EXPECT_EQ(cols, (std::array<std::int64_t, CAMPOS_MAPEO>{1, 2, 3, 4, 0, 5, 6, 0}));

    m.fila_encabezado = 3;
    m.columnas = cols;
    const PreviewStore s = load(p, m);
    ASSERT_EQ(s.size(), 3u);
    EXPECT_TRUE(skipped.empty()) << skipped.front();  // the totals row is passed over
    EXPECT_EQ(s.nombre(0),
              "JOS\xC3\x89 PE\xC3\x91"
              "A");
    EXPECT_EQ(s.nombre(1),
              "MAR\xC3\x8D"
              "A \xC3\x81LVAREZ");
    EXPECT_EQ(s.rif(0), "V123456781");
    EXPECT_EQ(s.rif(1), "V145678907");
    EXPECT_EQ(s.rif(2), "J070133805");
    EXPECT_EQ(s.fecha(2), "31/03/2025");
    EXPECT_DOUBLE_EQ(s.monto(1), 1234567.89);
    EXPECT_EQ(s.cod(1), "002");
    // Code 002 at its PNR rate with the sustraendo, UT 43; the company gets 002's PJD rate.
    EXPECT_DOUBLE_EQ(s.ret(0), 192.50);
    EXPECT_EQ(s.pct(0), Value(std::int64_t{3}));
    EXPECT_EQ(s.tipo(2), "PJD");
    EXPECT_EQ(s.pct(2), Value(std::int64_t{5}));
    EXPECT_EQ(s.cat(0), "PROVEEDOR");
    EXPECT_EQ(s.origen(0), ORIGEN_OTRO);
    std::string buf;
    EXPECT_EQ(s.fac(2, buf), "F-003");
    EXPECT_EQ(s.ctrl(2, buf), "");
}

// Gnumeric's export: UTF-8 with a byte order mark, ',' with quoted fields (a line break inside
// one), English amounts, ISO dates, a rate column.
const std::string GNUMERIC_UTF8 =
    "\xEF\xBB\xBF"
    "Date,Proveedor,RIF,Address,Invoice,Control,Base Imponible,%,Concepto\n"
    "2025-03-10,\"Distribuidora \"\"El Sol\"\", C.A.\",J-30012345-6,\"Av. Bol\xC3\xADvar\n"
    "Edif. Centro\",A-17,00-123,\"12,500.00\",2%,055\n"
    "2025-03-11,Transporte Ñ S.A.,J301234567,Maracay,A-18,00-124,980.5,\"1,5\",055 - Servicios\n";

TEST_F(MappedList, GnumericExportWithBomQuotesAndEnglishAmounts) {
    const fs::path p = file("gnumeric.csv", GNUMERIC_UTF8);
    const ArchivoLista a = examinar_lista(p.string());
    EXPECT_EQ(a.formato.delimiter, ',');
    EXPECT_EQ(a.formato.encoding, csv::Encoding::Utf8);
    MapeoImportacion m;
    const auto rows = primeras_filas(p.string(), m, 10);
    ASSERT_EQ(rows.size(), 3u);     // the line break inside the address is no row of its own
    EXPECT_EQ(rows[0][0], "Date");  // no byte order mark in the first text
    EXPECT_EQ(rows[1][3], "Av. Bol\xC3\xADvar\nEdif. Centro");
    const auto cols = proponer_columnas(rows[0]);
    EXPECT_EQ(cols, (std::array<std::int64_t, CAMPOS_MAPEO>{1, 3, 2, 5, 6, 7, 9, 8}));

    m.columnas = cols;
    const PreviewStore s = load(p, m);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_TRUE(skipped.empty());
    EXPECT_EQ(s.nombre(0), "DISTRIBUIDORA \"EL SOL\", C.A.");
    EXPECT_EQ(s.rif(0), "J300123456");
    EXPECT_EQ(s.fecha(0), "10/03/2025");
    EXPECT_DOUBLE_EQ(s.monto(0), 12500.0);
    EXPECT_DOUBLE_EQ(s.ret(0), 250.0);
    EXPECT_EQ(s.pct(0), Value(std::int64_t{2}));
    std::string buf;
    EXPECT_EQ(s.ctrl(0, buf), "00-123");
    // Each column judged alone: the rates write a decimal comma, the amounts a point.
    EXPECT_DOUBLE_EQ(s.monto(1), 980.5);
    EXPECT_EQ(s.pct(1), Value(1.5));
    EXPECT_DOUBLE_EQ(s.ret(1), 14.71);
}

TEST_F(MappedList, AmbiguousAmountColumnIsAskedOnce) {
    const fs::path p = file("pagos.csv",
                            "RIF;Nombre;Monto\n"
                            "V123456789;ANA;4.250\n"
                            "V223456789;LUIS;1.500\n"
                            "V323456789;EVA;900\n");
    const auto m = mapping(1, {{F::Rif, 1}, {F::Nombre, 2}, {F::Monto, 3}}, "002");

    int asked = 0;
    std::string column, example;
    const auto ask = [&](bool comma) {
        PreguntasCarga q;
        q.decimal_coma = [&, comma](const std::string& c, const std::string& e) {
            ++asked;
            column = c;
            example = e;
            return comma;
        };
        return q;
    };
    PreviewStore s = load(p, m, ask(true));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(column, "Monto");
    EXPECT_EQ(example, "4.250");
    EXPECT_EQ(result.separador_decimal, "coma");
    ASSERT_EQ(s.size(), 3u);
    EXPECT_DOUBLE_EQ(s.monto(0), 4250.0);

    s = load(p, m, ask(false));
    EXPECT_EQ(result.separador_decimal, "punto");
    EXPECT_DOUBLE_EQ(s.monto(1), 1.5);

    // Nobody to ask: the amounts that fit both are reported, never guessed.
    s = load(p, m);
    EXPECT_EQ(s.size(), 1u);
    EXPECT_EQ(skipped,
              (std::vector<std::string>{"2: Monto ambiguo: 4.250", "3: Monto ambiguo: 1.500"}));

    // A saved format that knows its decimal mark asks nothing.
    auto known = m;
    known.separador_decimal = "coma";
    asked = 0;
    s = load(p, known, ask(false));
    EXPECT_EQ(asked, 0);
    EXPECT_DOUBLE_EQ(s.monto(0), 4250.0);
}

TEST_F(MappedList, DatesJudgedPerColumnAndNeverGuessed) {
    const auto m = mapping(1, {{F::Fecha, 1}, {F::Nombre, 2}, {F::Monto, 3}}, "002");
    struct Case {
        const char* name;
        std::string dates[3];
        std::vector<std::string> fechas;
        std::vector<std::string> skipped;
        int asked;
    };
    const Case cases[] = {
        {"day first",
         {"05/03/2025", "25/03/2025", "2025-03-07"},
         {"05/03/2025", "25/03/2025", "07/03/2025"},
         {},
         0},
        {"month first",
         {"03/05/2025", "03/25/2025", "3/7/25"},
         {"05/03/2025", "25/03/2025", "07/03/2025"},
         {},
         0},
        {"cannot tell: asked",
         {"05/03/2025", "06/03/2025", "05/05/2025"},
         {"05/03/2025", "06/03/2025", "05/05/2025"},
         {},
         1},
        {"contradicting: dates that fit both reported",
         {"25/03/2025", "03/26/2025", "05/03/2025"},
         {"25/03/2025", "26/03/2025"},
         {"4: Fecha ambigua (dia/mes o mes/dia): 05/03/2025"},
         0},
        {"not a date",
         {"05/03/2025", "ayer", "25/03/2025"},
         {"05/03/2025", "25/03/2025"},
         {"3: Fecha no reconocida: ayer"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = file("fechas.csv", "Fecha;Nombre;Monto\n" + c.dates[0] + ";A;10\n" +
                                                  c.dates[1] + ";B;10\n" + c.dates[2] + ";C;10\n");
        int asked = 0;
        PreguntasCarga q;
        q.dia_primero = [&](const std::string&, const std::string&) {
            ++asked;
            return true;
        };
        const PreviewStore s = load(p, m, q);
        std::vector<std::string> fechas;
        for (std::size_t i = 0; i < s.size(); ++i) fechas.emplace_back(s.fecha(i));
        EXPECT_EQ(fechas, c.fechas);
        EXPECT_EQ(skipped, c.skipped);
        EXPECT_EQ(asked, c.asked);
    }
}

TEST_F(MappedList, RowsPassedOverSilentlyOrReportedWithTheirReason) {
    const fs::path p = file("filas.csv",
                            "Nombre;RIF;Monto;Codigo;%\n"
                            "ANA;V123456789;100,00;002;\n"     // 2: read, default rate
                            ";;;;\n"                           // 3: blank: passed over
                            "Nombre;RIF;Monto;Codigo;%\n"      // 4: the header again: passed over
                            ";;50,00;002;\n"                   // 5
                            "LUIS;V223456789;;002;\n"          // 6
                            "EVA;V323456789;cien;002;\n"       // 7
                            "JUAN;V423456789;(100,00);002;\n"  // 8
                            "PEDRO;V523456789;100,00;;\n"      // 9
                            "ROSA;V623456789;100,00;999;\n"    // 10
                            "LUZ;V723456789;100,00;002;150\n"  // 11
                            "MAR;V823456789;100,00;002;1,5\n"  // 12: read, rate 1.5
                            "Totales;;450,00;;\n");            // 13: totals: passed over
    const auto m = mapping(
        1, {{F::Nombre, 1}, {F::Rif, 2}, {F::Monto, 3}, {F::Concepto, 4}, {F::Porcentaje, 5}});
    const PreviewStore s = load(p, m);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s.pct(1), Value(1.5));
    EXPECT_EQ(skipped, (std::vector<std::string>{
                           "5: Sin nombre ni RIF",
                           "6: Sin monto",
                           "7: Monto no numerico: cien",
                           "8: Monto cero o negativo",
                           "9: Sin concepto",
                           "10: Codigo de concepto desconocido: 999",
                           "11: Porcentaje fuera de 0 a 100: 150",
                       }));
}

TEST_F(MappedList, IncompleteMappingsSayWhatIsMissing) {
    const auto codigos = get_catalogo_conceptos();
    struct Case {
        MapeoImportacion m;
        std::string want;
    };
    const Case cases[] = {
        {mapping(1, {{F::Monto, 3}}, "002"), "Indique la columna del RIF o la del nombre"},
        {mapping(1, {{F::Nombre, 1}}, "002"), "Indique la columna del monto"},
        {mapping(1, {{F::Nombre, 1}, {F::Monto, 2}}),
         "Indique la columna del concepto o un codigo para todas las filas"},
        {mapping(1, {{F::Rif, 1}, {F::Monto, 2}}, "999"), "El codigo 999 no esta en el catalogo"},
        {mapping(1, {{F::Rif, 1}, {F::Monto, 2}}, "55"), ""},
        {mapping(1, {{F::Rif, 1}, {F::Monto, 2}, {F::Concepto, 3}}), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(falta_en_mapeo(c.m, codigos), c.want);

    const fs::path p = file("x.csv", "a;b\n");
    PreviewStore s;
    EXPECT_THROW(leer_lista(p.string(), cases[0].m, s), std::runtime_error);
}

TEST_F(MappedList, SavedFormatIsFoundAgainByItsHeaders) {
    EXPECT_TRUE(get_mapeos().empty());  // no table until a format is saved

    MapeoImportacion m =
        mapping(3, {{F::Fecha, 1}, {F::Rif, 2}, {F::Nombre, 3}, {F::Monto, 5}}, "002");
    m.nombre = "Nomina proveedores banco X";
    m.encabezados = {"Fecha",
                     "C\xC3\xA9"
                     "dula",
                     "Apellidos y Nombres",
                     "N\xC2\xBA Factura",
                     "Monto Bs.",
                     "C\xC3\xB3"
                     "digo"};
    m.separador = ";";
    m.codificacion = "Windows-1252";
    m.orden_fecha = "dia";
    const std::int64_t id = guardar_mapeo(m);

    // Next month's export: one title line less, header texts in other case and with blanks.
    const fs::path p = file("abril.csv",
                            "NOMINA ABRIL;;;;;\r\n"
                            " FECHA ;C\xC9"
                            "DULA;apellidos y nombres;N\xBA Factura;Monto Bs.;"
                            "C\xD3"
                            "DIGO;;\r\n"
                            "05/04/2025;V-12.345.678;Ana;F-9;1.000,00;002\r\n");
    const auto saved = get_mapeos();
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].encabezados, m.encabezados);
    EXPECT_EQ(saved[0].columnas, m.columnas);
    const auto found = buscar_mapeo(saved, primeras_filas(p.string(), saved[0], 20));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, id);
    EXPECT_EQ(found->fila_encabezado, 2);
    const PreviewStore s = load(p, *found);
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s.nombre(0), "ANA");

    // Other headers: not this format.
    const fs::path other = file("otro.csv", "Fecha;RIF;Nombre;Monto\n");
    EXPECT_FALSE(buscar_mapeo(saved, primeras_filas(other.string(), MapeoImportacion{}, 20)));

    // Saving under the same name replaces; renaming onto another's name is refused.
    m.columna(F::Factura) = 4;
    EXPECT_EQ(guardar_mapeo(m), id);
    m.nombre = "Otro banco";
    const std::int64_t id2 = guardar_mapeo(m);
    EXPECT_NE(id2, id);
    EXPECT_THROW(renombrar_mapeo(id2, "Nomina proveedores banco X"), std::runtime_error);
    EXPECT_THROW(renombrar_mapeo(id2, "  "), std::invalid_argument);
    renombrar_mapeo(id2, "Banco Y");
    eliminar_mapeo(id);
    const auto left = get_mapeos();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].nombre, "Banco Y");
    EXPECT_EQ(left[0].columna(F::Factura), 4);
}

TEST_F(MappedList, WorkbookSheetWithNumbersAndDateCells) {
    const fs::path p = base() / "pagos.xlsx";
    {
        WorkbookWriter wb(p);
        wb.add_sheet("Resumen").text(1, 1, "Total").number(1, 2, 99);
        auto s = wb.add_sheet("Pagos");
        s.text(1, 1, "Relacion de pagos marzo");
        s.text(3, 1, "Fecha")
            .text(3, 2, "Cedula")
            .text(3, 3, "Beneficiario")
            .text(3, 4, "Monto")
            .text(3, 5, "Concepto");
        s.date(4, 1, {2025, 3, 5})
            .number(4, 2, 12345678)
            .text(4, 3, "ana perez")
            .number(4, 4, 10000)
            .number(4, 5, 2);
        s.date(5, 1, {2025, 3, 20})
            .text(5, 2, "J-07013380")
            .text(5, 3, "Clinica Sur C.A.")
            .number(5, 4, 2500.5)
            .number(5, 5, 55);
        wb.close();
    }
    const ArchivoLista a = examinar_lista(p.string());
    ASSERT_FALSE(a.es_csv);
    EXPECT_EQ(a.hojas, (std::vector<std::string>{"Resumen", "Pagos"}));

    MapeoImportacion m;
    m.hoja = "Pagos";
    const auto rows = primeras_filas(p.string(), m, 20);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[3],
              (std::vector<std::string>{"05/03/2025", "12345678", "ana perez", "10000", "2"}));
    EXPECT_EQ(proponer_fila_encabezado(rows), 3);
    m.fila_encabezado = 3;
    m.columnas = proponer_columnas(rows[2]);
    EXPECT_EQ(m.columnas, (std::array<std::int64_t, CAMPOS_MAPEO>{1, 2, 3, 0, 0, 4, 5, 0}));
    const PreviewStore s = load(p, m);
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s.fecha(0), "05/03/2025");
    EXPECT_EQ(s.rif(0), "V123456781");
    EXPECT_EQ(s.nombre(0), "ANA PEREZ");
    EXPECT_DOUBLE_EQ(s.ret(0), 192.50);
    EXPECT_EQ(s.cod(1), "055");
    EXPECT_DOUBLE_EQ(s.ret(1), 50.01);  // 055 at its PJD rate, 2 %

    m.hoja = "Marzo";
    PreviewStore none;
    try {
        leer_lista(p.string(), m, none);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "El libro no tiene la hoja Marzo");
    }
}

TEST_F(MappedList, ImportStoresTheLinesWithTheirOriginTypeAndCategory) {
    const fs::path p = file("lista.csv",
                            "RIF;Nombre;Monto;%\n"
                            "J-07013380;Clinica Sur;10.000,00;\n"
                            "V-12.345.678;Ana Perez;10.000,00;\n"
                            "V-12.345.678;Ana Perez;5.000,00;4\n");
    auto m = mapping(1, {{F::Rif, 1}, {F::Nombre, 2}, {F::Monto, 3}, {F::Porcentaje, 4}}, "002");
    m.categoria = "OTRO";
    const PreviewStore s = load(p, m);
    ASSERT_EQ(s.size(), 3u);
    const std::int64_t pid = get_or_create_periodo(2025, 3).get_int("id");
    const ImportResult res = importar_preview_detalle(s, s.ticked_ids(), pid);
    EXPECT_EQ(res.registros, 3);

    const auto lines = get_retenciones_periodo(pid);
    ASSERT_EQ(lines.size(), 3u);
    std::map<std::string, BeneficiaryRecord> by_rif;
    for (const auto& b : get_all_beneficiarios(false)) by_rif[b.get_text("rif")] = b;
    EXPECT_EQ(by_rif.at("J070133805").get_text("tipo_persona"), "PJD");
    EXPECT_EQ(by_rif.at("J070133805").get_text("categoria"), "OTRO");
    EXPECT_EQ(by_rif.at("V123456781").get_text("tipo_persona"), "PNR");
    for (const auto& l : lines) {
        EXPECT_EQ(l.get_text("origen"), ORIGEN_OTRO);
        EXPECT_EQ(l.get_text("codigo_concepto"), "002");
    }
    // 002 for a company: 5 % with the sustraendo the catalogue flags; a rate from the list wins
    // over the code's.
    std::map<double, double> ret_by_pct;
    for (const auto& l : lines)
        ret_by_pct[l.get_double("porcentaje_retencion")] = l.get_double("monto_retenido");
    EXPECT_DOUBLE_EQ(ret_by_pct.at(5.0), 320.83);  // 500 - 179.17
    EXPECT_DOUBLE_EQ(ret_by_pct.at(3.0), 192.50);
    EXPECT_DOUBLE_EQ(ret_by_pct.at(4.0), 56.67);  // 200 - 143.33

    // A record of a mapped row keeps its origin when it travels as a record.
    const PreviewRecord rec = s.record(0);
    EXPECT_EQ(rec.get_text("origen"), ORIGEN_OTRO);
    EXPECT_EQ(PreviewStore::from_records({rec}).origen(0), ORIGEN_OTRO);
}

}  // namespace
}  // namespace quorvi
