// The declaration: its lines and totals, the file in ISO-8859-1, its history row and the
// remembered folder, and what a failed write leaves behind.

#include <expat.h>
#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "child_process.h"
#include "database/database.h"
#include "declaration/declaration.h"
#include "rules/rules.h"
#include "temp_base_dir.h"

namespace quorvi {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHead = 2;     // XML declaration and root element
constexpr std::size_t kPerLine = 9;  // lines of one DetalleRetencion

// The text of field `j` (0 = <DetalleRetencion>) of withholding line `k`.
const std::string& detalle(const Declaracion& d, std::size_t k, std::size_t j) {
    return d.lineas.at(kHead + kPerLine * k + j);
}

WithholdingRecord linea(const std::string& factura, Value monto, Value pct = 3.0,
                        Value codigo = std::string("002"), Value retenido = 0.0) {
    WithholdingRecord r;
    r.set("rif", std::string("V123456789"));
    r.set("numero_factura", factura);
    r.set("numero_control", std::string("00-0001"));
    r.set("fecha_operacion", std::string("01/03/2025"));
    r.set("codigo_concepto", std::move(codigo));
    r.set("monto_operacion", std::move(monto));
    r.set("porcentaje_retencion", std::move(pct));
    r.set("monto_retenido", std::move(retenido));
    return r;
}

std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_bytes(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary);
    out << bytes;
}

std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// What expat makes of a file: its declared encoding, the root's attributes and each leaf
// element's text (in UTF-8), in document order.
struct Parsed {
    bool ok = false;
    std::string error;
    std::string encoding;
    std::map<std::string, std::string> root_attrs;
    std::vector<std::pair<std::string, std::string>> texts;
    std::string current_text;
    int depth = 0;
};

Parsed parse_xml(const std::string& bytes) {
    Parsed p;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &p);
    XML_SetXmlDeclHandler(parser, [](void* ud, const XML_Char*, const XML_Char* enc, int) {
        static_cast<Parsed*>(ud)->encoding = enc ? enc : "";
    });
    XML_SetElementHandler(
        parser,
        [](void* ud, const XML_Char*, const XML_Char** attrs) {
            auto* parsed = static_cast<Parsed*>(ud);
            if (parsed->depth++ == 0)
                for (int i = 0; attrs[i]; i += 2) parsed->root_attrs[attrs[i]] = attrs[i + 1];
            parsed->current_text.clear();
        },
        [](void* ud, const XML_Char* name) {
            auto* parsed = static_cast<Parsed*>(ud);
            if (--parsed->depth == 2) parsed->texts.emplace_back(name, parsed->current_text);
        });
    XML_SetCharacterDataHandler(parser, [](void* ud, const XML_Char* s, int len) {
        static_cast<Parsed*>(ud)->current_text.append(s, static_cast<std::size_t>(len));
    });
    p.ok = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK;
    if (!p.ok) p.error = XML_ErrorString(XML_GetErrorCode(parser));
    XML_ParserFree(parser);
    return p;
}

// Every file written must be well-formed XML that declares ISO-8859-1.
Parsed expect_valid_xml(const fs::path& file) {
    Parsed p = parse_xml(read_bytes(file));
    EXPECT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.encoding, "ISO-8859-1");
    return p;
}

// --- The document, built from lines in memory --------------------------------------------------

TEST(ConstruirDeclaracion, AmountRule) {
    struct Case {
        double monto;
        const char* text;
    };
    const std::vector<Case> cases = {
        {1000.0, "1000"},
        {1500.0, "1500"},
        {1234.5, "1234.5"},
        {1234.56, "1234.56"},
        {1234.567, "1234.57"},
        {999.999, "1000"},
        {0.004, "0"},
        {-0.004, "0"},
        {-1234.5, "-1234.5"},
        {0.125, "0.12"},
        {0.375, "0.38"},
        {2.675, "2.67"},
        {1.005, "1"},
        {0.0, "0"},
        {1e20, "100000000000000000000"},
    };
    // The declaration's format is fixed: amounts shown the Venezuelan way change nothing in it.
    for (const FormatoMontos shown : {FormatoMontos::Punto, FormatoMontos::Coma}) {
        usar_formato_montos(shown);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text);
            Declaracion d = construir_declaracion("J000000000", "202503", {linea("1", c.monto)});
            EXPECT_EQ(detalle(d, 0, 6),
                      std::string("<MontoOperacion>") + c.text + "</MontoOperacion>");
        }
    }
    usar_formato_montos(FormatoMontos::Punto);
}

TEST(ConstruirDeclaracion, RateRule) {
    struct Case {
        double pct;
        const char* text;
    };
    const std::vector<Case> cases = {
        {3.0, "3"}, {2.0, "2"}, {1.5, "1.5"}, {0.1, "0.1"}, {34.0, "34"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Declaracion d = construir_declaracion("J000000000", "202503", {linea("1", 100.0, c.pct)});
        EXPECT_EQ(detalle(d, 0, 7),
                  std::string("<PorcentajeRetencion>") + c.text + "</PorcentajeRetencion>");
    }
}

TEST(ConstruirDeclaracion, CodePaddedToThreeCharacters) {
    struct Case {
        Value codigo;
        const char* text;
    };
    const std::vector<Case> cases = {{std::string("55"), "055"},
                                     {std::int64_t{55}, "055"},
                                     {std::string("2"), "002"},
                                     {std::string("002"), "002"},
                                     {std::string(""), "000"},
                                     {std::string("1234"), "1234"},
                                     // Characters, not bytes: a two-byte letter counts once.
                                     {std::string("\u00e9"), "00\u00e9"},
                                     {std::string("5\u00e9"), "05\u00e9"},
                                     {std::string("\u00e9\u00e9\u00e9"), "\u00e9\u00e9\u00e9"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Declaracion d =
            construir_declaracion("J000000000", "202503", {linea("1", 100.0, 3.0, c.codigo)});
        EXPECT_EQ(detalle(d, 0, 5), std::string("<CodigoConcepto>") + c.text + "</CodigoConcepto>");
    }
}

TEST(RevisarLineas, DatesMustBeRealDaysAndControlNumbersPresent) {
    struct Case {
        const char* factura;
        const char* fecha;
        const char* control;
        const char* motivo;  // nullptr: the line passes
    };
    const std::vector<Case> cases = {
        {"A1", "15/03/2025", "00-1", nullptr},
        {"A2", "29/02/2024", "00-2", nullptr},
        {"B1", "29/02/2025", "00-3", "Fecha invalida: 29/02/2025"},
        {"B2", "2025-03-15", "00-4", "Fecha invalida: 2025-03-15"},
        {"B3", "5/3/2025", "00-5", "Fecha invalida: 5/3/2025"},
        {"B4", "31/13/2026", "00-6", "Fecha invalida: 31/13/2026"},
        {"B5", "", "00-7", "Sin fecha"},
        {"C1", "15/03/2025", "", "Sin numero de control"},
        {"C2", "15/03/2025", " \u00a0", "Sin numero de control"},
        {"D1", "32/03/2025", "", "Fecha invalida: 32/03/2025 y sin numero de control"},
    };
    std::vector<WithholdingRecord> lineas;
    std::vector<std::string> want;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        WithholdingRecord r = linea(cases[i].factura, 100.0);
        r.set("id", static_cast<std::int64_t>(i + 1));
        r.set("fecha_operacion", std::string(cases[i].fecha));
        r.set("numero_control", std::string(cases[i].control));
        lineas.push_back(std::move(r));
        if (cases[i].motivo)
            want.push_back(std::to_string(i + 1) + " " + cases[i].factura + ": " + cases[i].motivo);
    }
    std::vector<std::string> got;
    for (const LineProblem& p : revisar_lineas_declaracion(lineas))
        got.push_back(std::to_string(p.id) + " " + p.factura + ": " + p.motivo);
    EXPECT_EQ(got, want);
}

TEST(ConstruirDeclaracion, EscapesElementTextsAndAgentRif) {
    WithholdingRecord r = linea("A&B<1>\"'", 100.0);
    r.set("rif", std::string("V<1>"));
    r.set("numero_control", std::string("&amp;"));
    r.set("fecha_operacion", std::string("01/03/2025 > hoy"));
    Declaracion d = construir_declaracion("J&\"<x>'", "202503", {r});

    EXPECT_EQ(d.lineas[1],
              "<RelacionRetencionesISLR RifAgente=\"J&amp;&quot;&lt;x&gt;'\" Periodo=\"202503\">");
    EXPECT_EQ(detalle(d, 0, 1), "<RifRetenido>V&lt;1&gt;</RifRetenido>");
    EXPECT_EQ(detalle(d, 0, 2), "<NumeroFactura>A&amp;B&lt;1&gt;\"'</NumeroFactura>");
    EXPECT_EQ(detalle(d, 0, 3), "<NumeroControl>&amp;amp;</NumeroControl>");
    EXPECT_EQ(detalle(d, 0, 4), "<FechaOperacion>01/03/2025 &gt; hoy</FechaOperacion>");
}

TEST(ConstruirDeclaracion, DocumentShapeAndExactTotals) {
    // Added as doubles, 1e16 + 1 rounds back to 1e16 and 0.1 + 0.2 + 0.3 gives
    // 0.6000000000000001: the totals are the exact sums of the amounts in cents.
    const std::vector<WithholdingRecord> lineas = {linea("1", 1e16, 3.0, std::string("002"), 0.1),
                                                   linea("2", 1.0, 3.0, std::string("002"), 0.2),
                                                   linea("3", 1.0, 3.0, std::string("002"), 0.3),
                                                   linea("4", -1e16)};
    Declaracion d = construir_declaracion("J000000000", "202503", lineas);

    ASSERT_EQ(d.lineas.size(), kHead + kPerLine * 4 + 1);
    EXPECT_EQ(d.lineas.front(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    EXPECT_EQ(d.lineas.back(), "</RelacionRetencionesISLR>");
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(detalle(d, k, 0), "<DetalleRetencion>");
        EXPECT_EQ(detalle(d, k, 2), "<NumeroFactura>" + std::to_string(k + 1) + "</NumeroFactura>");
        EXPECT_EQ(detalle(d, k, 8), "</DetalleRetencion>");
    }
    EXPECT_EQ(d.registros, 4);
    EXPECT_EQ(d.total_monto, 2.0);
    EXPECT_EQ(d.total_ret, 0.6);

    Declaracion vacia = construir_declaracion("J000000000", "202503", {});
    EXPECT_EQ(vacia.lineas.size(), 3u);
    EXPECT_EQ(vacia.registros, 0);
    EXPECT_EQ(vacia.total_monto, 0.0);
}

TEST(ConstruirDeclaracion, NonFiniteValueFailsNamingItsLine) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        WithholdingRecord bad;
    };
    const std::vector<Case> cases = {
        {"monto NaN", linea("F-7", nan)},
        {"monto inf", linea("F-7", -inf)},
        {"monto text", linea("F-7", std::string("abc"))},
        {"rate inf", linea("F-7", 100.0, inf)},
        {"retained NaN", linea("F-7", 100.0, 3.0, std::string("002"), nan)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            construir_declaracion("J000000000", "202503", {linea("F-1", 10.0), c.bad});
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("F-7"), std::string::npos) << e.what();
        }
    }
}

TEST(ConstruirDeclaracion, FileNameFromPeriodKey) {
    EXPECT_EQ(nombre_archivo_xml("202503"), "XML_relacionRetencionesISLR_202503.xml");
}

// --- Writing, recording and remembering ---------------------------------------------------------

class EscribirDeclaracion : public quorvi::testing::BaseDirTest {
protected:
    void SetUp() override {
        BaseDirTest::SetUp();
        init_db();
        PeriodRecord p = get_or_create_periodo(2025, 3);
        pid_ = p.get_int("id");
        periodo_ = p.get_text("periodo");
        ana_ = get_or_create_beneficiario("V-12345678-9", "Ana").get_int("id");
        sol_ = get_or_create_beneficiario("J987654321", "Sol C.A.", "PJD", "EMPRESA").get_int("id");
    }

    BatchEntry entry(std::int64_t benef, const std::string& fac, const std::string& ctrl,
                     const std::string& fecha, const std::string& cod, double monto, double pct,
                     double ret) const {
        BatchEntry e;
        e.periodo_id = pid_;
        e.beneficiario_id = benef;
        e.numero_factura = fac;
        e.numero_control = ctrl;
        e.fecha_operacion = fecha;
        e.codigo_concepto = cod;
        e.monto_operacion = monto;
        e.porcentaje_retencion = pct;
        e.monto_retenido = ret;
        e.origen = "IMPORTADO_EMPRESAS";
        return e;
    }

    // Two selected lines, stored out of date order, and one unselected line.
    void store_period() {
        insertar_retenciones_batch({
            entry(sol_, "FAC-\u00f1\u00e1-01", "00-0001", "10/03/2025", "55", 1234.5, 2.0, 24.69),
            entry(ana_, "123", "CTRL-1", "05/03/2025", "002", 1500.0, 3.0, 45.0),
            entry(ana_, "999", "CTRL-2", "07/03/2025", "002", 800.0, 3.0, 24.0),
        });
        for (const WithholdingRecord& r : get_retenciones_periodo(pid_))
            if (r.get_text("numero_factura") == "999") toggle_seleccion(r.get_int("id"), false);
    }

    Declaracion build() const {
        return construir_declaracion(rif_agente_config(get_config()), periodo_,
                                     get_retenciones_periodo(pid_, true));
    }

    fs::path target(const fs::path& dir) const { return dir / nombre_archivo_xml(periodo_); }

    std::int64_t pid_ = 0;
    std::string periodo_;
    std::int64_t ana_ = 0;
    std::int64_t sol_ = 0;
};

TEST_F(EscribirDeclaracion, WritesByteExactFileRecordsItAndRemembersFolder) {
    update_config({{"rif_agente", std::string("J-12345678-9")}});
    store_period();
    const fs::path dir = base() / "salida";
    fs::create_directory(dir);

    ResultadoXml res = escribir_declaracion(build(), pid_, periodo_, dir.string());

    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
        "<RelacionRetencionesISLR RifAgente=\"J-12345678-9\" Periodo=\"202503\">\r\n"
        "<DetalleRetencion>\r\n"
        "<RifRetenido>V123456789</RifRetenido>\r\n"
        "<NumeroFactura>123</NumeroFactura>\r\n"
        "<NumeroControl>CTRL-1</NumeroControl>\r\n"
        "<FechaOperacion>05/03/2025</FechaOperacion>\r\n"
        "<CodigoConcepto>002</CodigoConcepto>\r\n"
        "<MontoOperacion>1500</MontoOperacion>\r\n"
        "<PorcentajeRetencion>3</PorcentajeRetencion>\r\n"
        "</DetalleRetencion>\r\n"
        "<DetalleRetencion>\r\n"
        "<RifRetenido>J987654321</RifRetenido>\r\n"
        "<NumeroFactura>FAC-\xF1\xE1-01</NumeroFactura>\r\n"
        "<NumeroControl>00-0001</NumeroControl>\r\n"
        "<FechaOperacion>10/03/2025</FechaOperacion>\r\n"
        "<CodigoConcepto>055</CodigoConcepto>\r\n"
        "<MontoOperacion>1234.5</MontoOperacion>\r\n"
        "<PorcentajeRetencion>2</PorcentajeRetencion>\r\n"
        "</DetalleRetencion>\r\n"
        "</RelacionRetencionesISLR>\r\n";
    const fs::path file = target(dir);
    EXPECT_EQ(read_bytes(file), expected);
    EXPECT_EQ(listing(dir), std::vector<std::string>{"XML_relacionRetencionesISLR_202503.xml"});

    Parsed xml = expect_valid_xml(file);
    EXPECT_EQ(xml.root_attrs["RifAgente"], "J-12345678-9");
    EXPECT_EQ(xml.texts.at(8),
              (std::pair<std::string, std::string>("NumeroFactura", "FAC-\u00f1\u00e1-01")));

    EXPECT_EQ(res.nombre_archivo, "XML_relacionRetencionesISLR_202503.xml");
    EXPECT_EQ(res.ruta, file.string());
    EXPECT_EQ(res.registros, 2);
    EXPECT_EQ(res.total_monto, 2734.5);
    EXPECT_EQ(res.total_ret, 69.69);

    std::vector<XmlHistoryRecord> hist = get_historial_xml(pid_);
    ASSERT_EQ(hist.size(), 1u);
    EXPECT_EQ(hist[0].get_text("nombre_archivo"), res.nombre_archivo);
    EXPECT_EQ(hist[0].get_text("ruta_archivo"), res.ruta);
    EXPECT_EQ(hist[0].get_int("total_registros"), 2);
    EXPECT_EQ(hist[0].get_double("total_monto_operacion"), res.total_monto);
    EXPECT_EQ(hist[0].get_double("total_monto_retenido"), res.total_ret);
    EXPECT_EQ(get_config().get_text("ruta_salida_xml"), dir.string());

    // Writing changes no line: the unselected one stays out, the others stay selected.
    EXPECT_EQ(get_retenciones_periodo(pid_, true).size(), 2u);
}

TEST_F(EscribirDeclaracion, AgentRifFromConfiguration) {
    EXPECT_EQ(rif_agente_config(get_config()), "J000000000");  // the seed
    update_config({{"rif_agente", std::string("")}});
    EXPECT_EQ(rif_agente_config(get_config()), "");

    get_connection()->exec("DELETE FROM configuracion");
    EXPECT_EQ(rif_agente_config(get_config()), "J000000000");

    // Without a configuration row the file is still written, with the fallback RIF.
    store_period();
    const fs::path dir = base() / "out";
    escribir_declaracion(build(), pid_, periodo_, dir.string());
    EXPECT_EQ(expect_valid_xml(target(dir)).root_attrs["RifAgente"], "J000000000");
    EXPECT_EQ(get_historial_xml(pid_).size(), 1u);
}

TEST_F(EscribirDeclaracion, MissingFolderIsCreatedWithItsParents) {
    store_period();
    const fs::path dir = base() / "a" / "b" / "c";
    escribir_declaracion(build(), pid_, periodo_, dir.string());
    expect_valid_xml(target(dir));
    EXPECT_EQ(get_config().get_text("ruta_salida_xml"), dir.string());
}

TEST_F(EscribirDeclaracion, SecondWriteReplacesFileAndAddsHistoryRow) {
    store_period();
    const fs::path dir = base() / "out";
    escribir_declaracion(build(), pid_, periodo_, dir.string());
    const std::string first = read_bytes(target(dir));

    // History rows carry the engine's time to the second; a later second orders them surely.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    for (const WithholdingRecord& r : get_retenciones_periodo(pid_, true))
        if (r.get_text("numero_factura") == "123") toggle_seleccion(r.get_int("id"), false);
    escribir_declaracion(build(), pid_, periodo_, dir.string());

    const std::string second = read_bytes(target(dir));
    EXPECT_NE(second, first);
    EXPECT_EQ(second.find("<NumeroFactura>123<"), std::string::npos);
    Parsed xml = expect_valid_xml(target(dir));
    EXPECT_EQ(xml.texts.size(), 7u);
    EXPECT_EQ(listing(dir).size(), 1u);

    std::vector<XmlHistoryRecord> hist = get_historial_xml(pid_);
    ASSERT_EQ(hist.size(), 2u);
    EXPECT_EQ(hist[0].get_int("total_registros"), 1);
    EXPECT_EQ(hist[1].get_int("total_registros"), 2);
}

TEST_F(EscribirDeclaracion, UnencodableTextRefusedWhileBuildingNamingItsInvoice) {
    store_period();
    struct Case {
        const char* what;
        const char* agent_rif;
        const char* periodo;
        std::size_t line;  // index of the selected line to spoil
        const char* field;
        const char* value;
        std::vector<const char*> message_parts;
    };
    const std::vector<Case> cases = {
        {"euro in invoice",
         "J000000000",
         "202503",
         0,
         "numero_factura",
         "F\u20ac1",
         {"U+20AC", "F\u20ac1", "ISO-8859-1"}},
        {"emoji in control",
         "J000000000",
         "202503",
         1,
         "numero_control",
         "C\U0001F600",
         {"U+1F600", "FAC-\u00f1\u00e1-01"}},
        {"invalid UTF-8",
         "J000000000",
         "202503",
         0,
         "fecha_operacion",
         "01/03/\xFF",
         {"0xFF", "123"}},
        {"control character in RIF",
         "J000000000",
         "202503",
         1,
         "rif",
         "J1\x01",
         {"U+0001", "FAC-\u00f1\u00e1-01", "XML"}},
        {"code beyond Latin-1",
         "J000000000",
         "202503",
         0,
         "codigo_concepto",
         "0\u0665",
         {"U+0665", "123"}},
        {"agent RIF",
         "J\u20ac",
         "202503",
         0,
         "numero_factura",
         "123",
         {"U+20AC", "RIF del agente"}},
        {"period", "J000000000", "2025\u20ac", 0, "numero_factura", "123", {"U+20AC", "periodo"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<WithholdingRecord> lineas = get_retenciones_periodo(pid_, true);
        lineas.at(c.line).set(c.field, std::string(c.value));
        try {
            construir_declaracion(c.agent_rif, c.periodo, lineas);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            for (const char* part : c.message_parts)
                EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
        }
    }
}

// A declaration put together by hand, bypassing the checks of construir_declaracion, still never
// leaves a half-written file: the writer stops at the line it cannot encode.
TEST_F(EscribirDeclaracion, HandMadeUnencodableLineLeavesEverythingAsItWas) {
    store_period();
    const fs::path dir = base() / "out";
    fs::create_directory(dir);
    const std::string previous = "<anterior/>\r\n\xF1";
    write_bytes(target(dir), previous);
    // Every character above U+00FF is refused, the two-byte ones (U+0100 to U+07FF) included.
    for (const char* bad : {"<a>\u20ac</a>", "<a>\x02</a>", "<a>\xC3</a>", "<a>\u0100</a>",
                            "<a>\u0141</a>", "<a>\u0414</a>", "<a>\u07ff</a>"}) {
        SCOPED_TRACE(bad);
        Declaracion d = build();
        d.lineas.at(3) = bad;
        EXPECT_THROW(escribir_declaracion(d, pid_, periodo_, dir.string()), std::runtime_error);
        EXPECT_EQ(read_bytes(target(dir)), previous);
        EXPECT_EQ(listing(dir), std::vector<std::string>{"XML_relacionRetencionesISLR_202503.xml"});
    }
    EXPECT_TRUE(get_historial_xml().empty());
    EXPECT_EQ(get_config().get_text("ruta_salida_xml"), "");
}

// File operations that fail on purpose: the disk fills up after a number of bytes, or the sync,
// the close or the rename fails. Everything else goes to the real files.
class FailingFiles : public DeclarationFiles {
public:
    enum class Step { Write, Sync, Close, Rename };
    FailingFiles(Step step, int err, std::size_t bytes_before = 0)
        : step_(step), err_(err), budget_(bytes_before) {}

    int write(int fd, const char* data, std::size_t size, std::size_t& written) override {
        if (step_ != Step::Write) return DeclarationFiles::write(fd, data, size, written);
        if (budget_ == 0) return err_;
        const int err = DeclarationFiles::write(fd, data, std::min(size, budget_), written);
        if (err == 0) budget_ -= written;
        return err;
    }
    int sync(int fd) override { return step_ == Step::Sync ? err_ : DeclarationFiles::sync(fd); }
    int close(int fd) override {
        const int err = DeclarationFiles::close(fd);  // the descriptor goes all the same
        return step_ == Step::Close ? err_ : err;
    }
    int rename(const std::string& from, const std::string& to) override {
        return step_ == Step::Rename ? err_ : DeclarationFiles::rename(from, to);
    }

private:
    Step step_;
    int err_;
    std::size_t budget_;
};

TEST_F(EscribirDeclaracion, FailingOutputKeepsOldFileRecordsNothingLeavesNoTemporary) {
    // Enough lines for the bytes to go out in more than one block.
    std::vector<BatchEntry> many;
    for (int i = 0; i < 20000; ++i)
        many.push_back(entry(ana_, "F" + std::to_string(i), "C" + std::to_string(i), "01/03/2025",
                             "002", 1000.0 + i, 3.0, 0.0));
    insertar_retenciones_batch(many);
    const Declaracion d = build();

    using Step = FailingFiles::Step;
    struct Case {
        const char* what;
        Step step;
        int err;
        std::size_t bytes_before;
        const char* spanish;
    };
    const char* full = "no queda espacio en el disco";
    const char* io = "error de lectura o escritura en el disco";
    const std::vector<Case> cases = {
        {"disk full at the first byte", Step::Write, ENOSPC, 0, full},
        {"disk full after 100 bytes", Step::Write, ENOSPC, 100, full},
        {"disk full after the first block", Step::Write, ENOSPC, (1u << 20) + 10, full},
        {"input/output error on write", Step::Write, EIO, 5000, io},
        {"sync fails", Step::Sync, EIO, 0, io},
        {"close fails", Step::Close, EDQUOT, 0, "se excedio la cuota de disco"},
        {"rename fails", Step::Rename, EXDEV, 0, "el archivo temporal quedo en otro disco"},
        {"no permission", Step::Write, EACCES, 0, "permiso denegado"},
        {"read-only disk", Step::Write, EROFS, 0, "el disco es de solo lectura"},
    };
    const fs::path dir = base() / "out";
    fs::create_directory(dir);
    const std::string previous = "<anterior/>\r\n";
    write_bytes(target(dir), previous);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FailingFiles files(c.step, c.err, c.bytes_before);
        try {
            escribir_declaracion(d, pid_, periodo_, dir.string(), files);
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            // The reason in Spanish, never the system's English text.
            EXPECT_EQ(std::string(e.what()),
                      "No se pudo escribir el archivo " + target(dir).string() + ": " + c.spanish);
        }
        EXPECT_EQ(read_bytes(target(dir)), previous);
        EXPECT_EQ(listing(dir), std::vector<std::string>{"XML_relacionRetencionesISLR_202503.xml"});
    }
    EXPECT_TRUE(get_historial_xml().empty());
    EXPECT_EQ(get_config().get_text("ruta_salida_xml"), "");

    // The same operations without a failure write the whole file.
    DeclarationFiles plain;
    const ResultadoXml res = escribir_declaracion(d, pid_, periodo_, dir.string(), plain);
    EXPECT_EQ(res.registros, 20000);
    expect_valid_xml(target(dir));
    EXPECT_EQ(get_historial_xml().size(), 1u);
}

TEST_F(EscribirDeclaracion, FailedWriteRecordsNothingAndLeavesNoTemporaryFile) {
    store_period();
    const fs::path plain = base() / "plain";
    write_bytes(plain, "x");
    const fs::path out = base() / "out";
    fs::create_directories(target(out) / "inner");  // the target name is taken by a folder

    struct Case {
        const char* what;
        fs::path carpeta;
        fs::path named;  // the path the message names
    };
    const std::vector<Case> cases = {
        {"parent is a file", plain / "sub", plain / "sub"},
        {"folder is a file", plain, plain},
        {"target is a folder", out, target(out)},
    };
    const Declaracion d = build();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            escribir_declaracion(d, pid_, periodo_, c.carpeta.string());
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.named.string()), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(read_bytes(plain), "x");
    EXPECT_EQ(listing(out), std::vector<std::string>{"XML_relacionRetencionesISLR_202503.xml"});
    EXPECT_TRUE(fs::is_directory(target(out) / "inner"));
    EXPECT_TRUE(get_historial_xml().empty());
    EXPECT_EQ(get_config().get_text("ruta_salida_xml"), "");
}

// File operations that pause the write for good once some bytes are out, and tell the test so: a
// program killed while it writes.
class PausingFiles : public DeclarationFiles {
public:
    explicit PausingFiles(int tell_fd) : tell_fd_(tell_fd) {}
    int write(int fd, const char* data, std::size_t size, std::size_t& written) override {
        const int err =
            DeclarationFiles::write(fd, data, std::min<std::size_t>(size, 1000), written);
        quorvi::testing::send_byte(tell_fd_, 'w');
        for (;;) ::pause();
        return err;
    }

private:
    int tell_fd_;
};

// The hidden temporary file of a write killed midway is removed by the next write into the folder;
// those of a write still under way in another process, or made on another host, stay.
TEST_F(EscribirDeclaracion, TheTemporaryFileOfAKilledWriteGoesWithTheNextWrite) {
    store_period();
    const fs::path dir = base() / "out";
    fs::create_directory(dir);
    const Declaracion d = build();
    {
        quorvi::testing::Child writer([&](int fd) {
            PausingFiles files(fd);
            escribir_declaracion(d, pid_, periodo_, dir.string(), files);
            return 0;
        });
        ASSERT_EQ(writer.read_byte(), 'w');
        writer.kill();
        writer.wait();
    }
    const std::vector<std::string> left = listing(dir);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind("." + target(dir).filename().string(), 0), 0u) << left[0];

    quorvi::testing::Child running([](int) {
        for (;;) ::pause();
        return 0;
    });
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string name = "." + target(dir).filename().string() + ".tmp_";
    const std::vector<std::string> kept = {
        name + host + "_" + std::to_string(running.pid()) + "_0123456789abcdef",
        name + "otra-maquina_1_0123456789abcdef"};
    for (const auto& k : kept) write_bytes(dir / k, "<a");

    escribir_declaracion(d, pid_, periodo_, dir.string());
    std::vector<std::string> want = kept;
    want.push_back(target(dir).filename().string());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listing(dir), want);
    expect_valid_xml(target(dir));
}

// The program's start clears the configured output folder the same way.
TEST_F(EscribirDeclaracion, TheStartClearsTheOutputFolderOfKilledWrites) {
    const fs::path dir = base() / "out";
    fs::create_directory(dir);
    long dead = 0;
    {
        quorvi::testing::Child gone([](int) { return 0; });
        dead = gone.pid();
        gone.wait();
    }
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    const std::string left = "." + target(dir).filename().string() + ".tmp_" + host + "_" +
                             std::to_string(dead) + "_0123456789abcdef";
    const std::vector<std::string> others = {"notas.tmp_x", "." + left.substr(1) + ".bak"};
    write_bytes(dir / left, "<a");
    for (const auto& o : others) write_bytes(dir / o, "x");

    limpiar_temporales_declaracion();  // no folder configured yet: nothing happens
    EXPECT_TRUE(fs::exists(dir / left));
    update_config({{"ruta_salida_xml", dir.string()}});
    limpiar_temporales_declaracion();
    std::vector<std::string> want = others;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(listing(dir), want);
}

// Operations in the order they reach the disk: the file's bytes synced before the rename, the
// folder synced after it, so that neither an empty file nor the old one comes back after a crash.
TEST_F(EscribirDeclaracion, SyncsTheFileBeforeTheRenameAndTheFolderAfter) {
    class Recording : public DeclarationFiles {
    public:
        std::vector<std::string> ops;
        int create(const std::string& path, int& fd) override {
            ops.push_back("create");
            return DeclarationFiles::create(path, fd);
        }
        int sync(int fd) override {
            ops.push_back("sync");
            return DeclarationFiles::sync(fd);
        }
        int close(int fd) override {
            ops.push_back("close");
            return DeclarationFiles::close(fd);
        }
        int rename(const std::string& from, const std::string& to) override {
            ops.push_back("rename");
            return DeclarationFiles::rename(from, to);
        }
        int sync_folder(const std::string& path) override {
            ops.push_back("sync_folder " + path);
            return DeclarationFiles::sync_folder(path);
        }
    } files;
    store_period();
    const fs::path dir = base() / "out";
    escribir_declaracion(build(), pid_, periodo_, dir.string(), files);
    EXPECT_EQ(files.ops, (std::vector<std::string>{"create", "sync", "close", "rename",
                                                   "sync_folder " + dir.string()}));
}

}  // namespace
}  // namespace quorvi
