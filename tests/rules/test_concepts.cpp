// The decree's concept codes: the built-in table against the CSV it was taken from, every code's
// withholding against a table worked out by hand, the worked figures, Tarifa N. 2 across its bands,
// the person type of a RIF's letter and the RIF's check digit.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "rules/concepts.h"
#include "rules/rules.h"

namespace quorvi {
namespace {

// --- The CSV ------------------------------------------------------------------------------------

using CsvRow = std::map<std::string, std::string>;

// Fields split at commas; a field in double quotes may hold commas and "" for a quote.
std::vector<std::string> split_csv_line(const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted) {
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                out.back() += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                out.back() += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            out.emplace_back();
        } else if (c != '\r') {
            out.back() += c;
        }
    }
    return out;
}

std::vector<CsvRow> read_csv(const std::string& name) {
    std::ifstream in(std::string(QUORVI_CONCEPTS_DATA) + "/" + name);
    EXPECT_TRUE(in) << name;
    std::string line;
    std::getline(in, line);
    const std::vector<std::string> header = split_csv_line(line);
    std::vector<CsvRow> rows;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        const std::vector<std::string> fields = split_csv_line(line);
        EXPECT_EQ(fields.size(), header.size()) << line;
        CsvRow& row = rows.emplace_back();
        for (std::size_t i = 0; i < header.size() && i < fields.size(); ++i)
            row[header[i]] = fields[i];
    }
    return rows;
}

// A decimal of the CSV: the test reads it with the program's own reader, which follows no locale.
double number(const std::string& s) {
    const auto v = leer_monto(s);
    EXPECT_TRUE(v) << s;
    return v.value_or(NAN);
}

// The facts of a CSV row as a calculation reads them, taken from the CSV alone.
DatosConcepto facts_of(const CsvRow& r) {
    DatosConcepto d;
    d.base_pct = number(r.at("base_pct").substr(0, r.at("base_pct").find('|')));
    d.tarifa = r.at("tarifa") == "2"          ? Tarifa::Tarifa2
               : r.at("tarifa") == "variable" ? Tarifa::Variable
                                              : Tarifa::Fija;
    d.porcentaje = r.at("porcentaje").empty() ? 0 : number(r.at("porcentaje"));
    d.sustraendo = r.at("sustraendo") == "si";
    return d;
}

TEST(ConceptTable, HoldsEveryRowOfTheCsvFieldByField) {
    const std::vector<CsvRow> rows = read_csv("conceptos_decreto_1808.csv");
    const auto table = conceptos_decreto();
    ASSERT_EQ(rows.size(), table.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CsvRow& r = rows[i];
        const ConceptoDecreto& c = table[i];
        SCOPED_TRACE(r.at("codigo"));
        EXPECT_EQ(c.codigo, r.at("codigo"));
        EXPECT_EQ(c.numeral, r.at("numeral"));
        EXPECT_EQ(c.descripcion, r.at("descripcion"));
        EXPECT_EQ(texto_tipo_persona(c.tipo), r.at("tipo_persona"));
        const std::string& base = r.at("base_pct");
        const std::size_t bar = base.find('|');
        EXPECT_EQ(c.base_pct, number(base.substr(0, bar)));
        EXPECT_EQ(c.base_alterna, bar == std::string::npos ? 0.0 : number(base.substr(bar + 1)));
        EXPECT_EQ(texto_tarifa(c.tarifa), r.at("tarifa"));
        EXPECT_EQ(c.porcentaje, r.at("porcentaje").empty() ? 0.0 : number(r.at("porcentaje")));
        EXPECT_EQ(c.sustraendo, r.at("sustraendo") == "si");
        EXPECT_EQ(concepto_decreto(c.codigo), &c);
        // The documents' text is the window's with accents: the same once they are taken off.
        std::string plain = c.descripcion_documento;
        for (const auto& [accented, ascii] :
             std::vector<std::pair<std::string, std::string>>{{"\u00e1", "a"},
                                                              {"\u00e9", "e"},
                                                              {"\u00ed", "i"},
                                                              {"\u00f3", "o"},
                                                              {"\u00fa", "u"},
                                                              {"\u00f1", "n"},
                                                              {"\u00c1", "A"},
                                                              {"\u00c9", "E"},
                                                              {"\u00cd", "I"},
                                                              {"\u00d3", "O"},
                                                              {"\u00da", "U"}})
            for (std::size_t p; (p = plain.find(accented)) != std::string::npos;)
                plain.replace(p, accented.size(), ascii);
        EXPECT_EQ(plain, c.descripcion);
    }
    EXPECT_EQ(concepto_decreto("87"), nullptr);
    EXPECT_EQ(concepto_decreto("2"), concepto_decreto("002"));
}

TEST(ConceptTable, Tarifa2HoldsTheBandsOfItsCsv) {
    const std::vector<CsvRow> rows = read_csv("tarifa2.csv");
    const auto bands = tarifa2();
    ASSERT_EQ(rows.size(), bands.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(bands[i].desde_ut, number(rows[i].at("desde_ut_excl")));
        if (rows[i].at("hasta_ut_incl").empty())
            EXPECT_TRUE(std::isinf(bands[i].hasta_ut));
        else
            EXPECT_EQ(bands[i].hasta_ut, number(rows[i].at("hasta_ut_incl")));
        EXPECT_EQ(bands[i].porcentaje, number(rows[i].at("porcentaje")));
        EXPECT_EQ(bands[i].sustraendo_ut, number(rows[i].at("sustraendo_ut")));
    }
}

// --- Every code
// -----------------------------------------------------------------------------------

struct CodeExpectation {
    const char* codigo;
    double at_10000, at_200000;  // withheld from a first payment of the year, UT 43
};

// Worked out by hand from each code's base, rate or tariff and sustraendo: base = amount x share;
// a fixed rate minus the sustraendo (107.50 at 3 %, 35.83 at 1 %) for the codes that carry one;
// Tarifa N. 2 split at 86,000 (2000 UT) and 129,000 (3000 UT). Code 001 at a typed 5 %.
constexpr CodeExpectation kEveryCode[] = {
    {"001", 500.00, 10000.00},  {"002", 192.50, 5892.50},   {"003", 3060.00, 61200.00},
    {"004", 500.00, 10000.00},  {"005", 1350.00, 39700.00}, {"006", 192.50, 5892.50},
    {"007", 3060.00, 61200.00}, {"008", 500.00, 10000.00},  {"009", 1350.00, 39700.00},
    {"010", 192.50, 5892.50},   {"011", 3060.00, 61200.00}, {"012", 192.50, 5892.50},
    {"013", 3060.00, 61200.00}, {"014", 192.50, 5892.50},   {"015", 3400.00, 68000.00},
    {"016", 500.00, 10000.00},  {"017", 500.00, 10000.00},  {"018", 192.50, 5892.50},
    {"019", 3400.00, 68000.00}, {"020", 500.00, 10000.00},  {"021", 500.00, 10000.00},
    {"022", 3230.00, 64600.00}, {"023", 1425.00, 43100.00}, {"024", 495.00, 9900.00},
    {"025", 192.50, 5892.50},   {"026", 3230.00, 64600.00}, {"027", 500.00, 10000.00},
    {"028", 1425.00, 43100.00}, {"029", 225.00, 4500.00},   {"030", 75.00, 1500.00},
    {"031", 75.00, 1500.00},    {"032", 850.00, 17000.00},  {"033", 375.00, 7500.00},
    {"034", 3060.00, 61200.00}, {"035", 1350.00, 39700.00}, {"036", 1020.00, 20400.00},
    {"037", 450.00, 9000.00},   {"038", 1700.00, 34000.00}, {"039", 750.00, 15980.00},
    {"040", 300.00, 6000.00},   {"041", 3400.00, 68000.00}, {"042", 3400.00, 68000.00},
    {"043", 3400.00, 68000.00}, {"044", 3400.00, 68000.00}, {"045", 1600.00, 32000.00},
    {"046", 1600.00, 32000.00}, {"047", 1600.00, 32000.00}, {"048", 1600.00, 32000.00},
    {"049", 192.50, 5892.50},   {"050", 3400.00, 68000.00}, {"051", 500.00, 10000.00},
    {"052", 500.00, 10000.00},  {"053", 64.17, 1964.17},    {"054", 3400.00, 68000.00},
    {"055", 200.00, 4000.00},   {"056", 1500.00, 46500.00}, {"057", 192.50, 5892.50},
    {"058", 3400.00, 68000.00}, {"059", 500.00, 10000.00},  {"060", 1500.00, 46500.00},
    {"061", 192.50, 5892.50},   {"062", 3400.00, 68000.00}, {"063", 500.00, 10000.00},
    {"064", 500.00, 10000.00},  {"065", 300.00, 6000.00},   {"066", 3400.00, 68000.00},
    {"067", 500.00, 10000.00},  {"068", 500.00, 10000.00},  {"069", 100.00, 2000.00},
    {"070", 100.00, 2000.00},   {"071", 64.17, 1964.17},    {"072", 300.00, 6000.00},
    {"073", 192.50, 5892.50},   {"074", 500.00, 10000.00},  {"075", 192.50, 5892.50},
    {"076", 500.00, 10000.00},  {"077", 192.50, 5892.50},   {"078", 500.00, 10000.00},
    {"079", 192.50, 5892.50},   {"080", 3400.00, 68000.00}, {"081", 500.00, 10000.00},
    {"082", 500.00, 10000.00},  {"083", 192.50, 5892.50},   {"084", 500.00, 10000.00},
    {"085", 500.00, 10000.00},  {"086", 300.00, 6000.00},
};

TEST(EveryCode, WithholdsAsItsCsvRowSays) {
    const std::vector<CsvRow> rows = read_csv("conceptos_decreto_1808.csv");
    ASSERT_EQ(rows.size(), std::size(kEveryCode));
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const CodeExpectation& want = kEveryCode[i];
        SCOPED_TRACE(want.codigo);
        ASSERT_EQ(rows[i].at("codigo"), want.codigo);
        const DatosConcepto csv = facts_of(rows[i]);
        const DatosConcepto built_in = datos_de(*concepto_decreto(want.codigo));
        // Only code 001 needs a typed rate; the others take their own.
        const std::optional<double> typed =
            csv.tarifa == Tarifa::Variable ? std::optional<double>(5.0) : std::nullopt;
        for (const DatosConcepto& facts : {csv, built_in}) {
            EXPECT_EQ(calcular_concepto(facts, 10000, 43, typed).retenido, want.at_10000);
            EXPECT_EQ(calcular_concepto(facts, 200000, 43, typed).retenido, want.at_200000);
        }
    }
}

// --- Worked figures
// -------------------------------------------------------------------------------

struct WorkedFigure {
    const char* name;
    const char* codigo;
    double monto, acumulado_previo;
    double base, retenido, sustraendo;
    std::vector<PorcionRetencion> porciones;
};

void PrintTo(const WorkedFigure& c, std::ostream* os) { *os << c.name; }

class WorkedFigures : public ::testing::TestWithParam<WorkedFigure> {};

TEST_P(WorkedFigures, AtTaxUnit43) {
    const WorkedFigure& c = GetParam();
    const Retencion r = calcular_concepto(datos_de(*concepto_decreto(c.codigo)), c.monto, 43, {},
                                          c.acumulado_previo);
    EXPECT_NEAR(r.base, c.base, 1e-9);
    EXPECT_EQ(r.retenido, c.retenido);
    EXPECT_EQ(r.sustraendo, c.sustraendo);
    ASSERT_EQ(r.porciones.size(), c.porciones.size());
    for (std::size_t i = 0; i < c.porciones.size(); ++i) {
        EXPECT_NEAR(r.porciones[i].base, c.porciones[i].base, 1e-6) << i;
        EXPECT_EQ(r.porciones[i].porcentaje, c.porciones[i].porcentaje) << i;
    }
    EXPECT_EQ(r.porcentaje, c.porciones.back().porcentaje);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WorkedFigures,
    ::testing::Values(
        WorkedFigure{"FeesResident", "002", 10000, 0, 10000, 192.50, 107.50, {{10000, 3}}},
        WorkedFigure{
            "FeesNonResidentOnNinetyPercent", "003", 10000, 0, 9000, 3060.00, 0, {{9000, 34}}},
        WorkedFigure{"ContractorAtOnePercent", "053", 10000, 0, 10000, 64.17, 35.83, {{10000, 1}}},
        WorkedFigure{"RentResident", "057", 20000, 0, 20000, 492.50, 107.50, {{20000, 3}}},
        WorkedFigure{
            "ContractorBelowMinimum", "053", 3583.33, 0, 3583.33, 0, 35.83, {{3583.33, 1}}},
        WorkedFigure{"Tarifa2FirstPayment", "005", 10000, 0, 9000, 1350.00, 0, {{9000, 15}}},
        // A base of 10,000 after 80,000 of the year: 6,000 at 15 % and 4,000 at 22 %.
        WorkedFigure{"Tarifa2CrossesIntoTheSecondBand",
                     "005",
                     100000.0 / 9.0,
                     80000,
                     10000,
                     1780.00,
                     0,
                     {{6000, 15}, {4000, 22}}},
        // 80,000 to 140,000 crosses both limits: 6,000 at 15 %, 43,000 at 22 %, 11,000 at 34 %.
        WorkedFigure{"Tarifa2CrossesBothBands",
                     "056",
                     60000,
                     80000,
                     60000,
                     14100.00,
                     0,
                     {{6000, 15}, {43000, 22}, {11000, 34}}},
        WorkedFigure{
            "Tarifa2AlreadyInTheTopBand", "060", 1000, 200000, 1000, 340.00, 0, {{1000, 34}}},
        WorkedFigure{"Tarifa2NothingPaid", "056", 0, 90000, 0, 0, 0, {{0, 22}}}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(Tarifa2, ReproducesTheManualsExampleAndIsContinuous) {
    // 7000 UT: 2000 at 15 %, 1000 at 22 %, 4000 at 34 % = 1880 UT.
    EXPECT_DOUBLE_EQ(impuesto_tarifa2(7000), 1880);
    const Retencion r = calcular_concepto({100, Tarifa::Tarifa2, 0, false}, 7000, 1);
    EXPECT_EQ(r.retenido, 1880.00);
    EXPECT_EQ(r.porciones, (std::vector<PorcionRetencion>{{2000, 15}, {1000, 22}, {4000, 34}}));
    for (double limit : {2000.0, 3000.0})
        EXPECT_NEAR(impuesto_tarifa2(limit), impuesto_tarifa2(std::nextafter(limit, 1e9)), 1e-9);
    // The withholding of a payment is the tariff after it less the tariff before it, in UT.
    const double before = 1500, base = 2200;
    const Retencion split =
        calcular_concepto({100, Tarifa::Tarifa2, 0, false}, base, 1, {}, before);
    EXPECT_DOUBLE_EQ(split.retenido, impuesto_tarifa2(before + base) - impuesto_tarifa2(before));
}

// --- The described results stay as they were
// -------------------------------------------------------

TEST(OneCalculation, GivesCalcularRetencionsResultsToTheBitForWholeBases) {
    const double amounts[] = {
        0,       -5,    1000, 1000.01,    3000,      3583.33,  3583.34,   10000,
        1234.56, 0.005, 1e15, 123456.789, 0.1 + 0.2, 7777.777, 99999.995, 3583.3333333333335};
    for (const char* code : {"002", "055", "053", "004"}) {
        const DatosConcepto facts = datos_de(*concepto_decreto(code));
        for (double ut : {0.0, 12.0, 43.0, 9.99})
            for (double rate : {facts.porcentaje, 2.5, 0.0})
                for (double monto : amounts) {
                    SCOPED_TRACE(std::string(code) + " " + double_text(monto));
                    const auto [ret, sust] = calcular_retencion(monto, rate, ut, facts.sustraendo);
                    const Retencion r = calcular_concepto(facts, monto, ut, rate);
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(r.retenido),
                              std::bit_cast<std::uint64_t>(ret));
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(r.sustraendo),
                              std::bit_cast<std::uint64_t>(sust));
                    EXPECT_EQ(std::bit_cast<std::uint64_t>(r.base),
                              std::bit_cast<std::uint64_t>(monto));
                }
    }
}

// --- RIFs
// -----------------------------------------------------------------------------------------

struct RifCase {
    const char* rif;
    DigitoRif digito;
    std::optional<TipoPersona> tipo;
};

TEST(Rif, CheckDigitAndProposedPersonType) {
    const RifCase cases[] = {
        {"J000029610", DigitoRif::Correcto, TipoPersona::PJD},
        {"J-07013380-5", DigitoRif::Correcto, TipoPersona::PJD},
        {"J000029611", DigitoRif::Incorrecto, TipoPersona::PJD},
        {"J070133804", DigitoRif::Incorrecto, TipoPersona::PJD},
        {"V123456781", DigitoRif::Correcto, TipoPersona::PNR},
        {"v-12345678-9", DigitoRif::Incorrecto, TipoPersona::PNR},
        {"V114702834", DigitoRif::Correcto, TipoPersona::PNR},
        {"E841234564", DigitoRif::Correcto, TipoPersona::PNR},
        {"E841234565", DigitoRif::Incorrecto, TipoPersona::PNR},
        {"P000000014", DigitoRif::Correcto, TipoPersona::PNNR},
        // Sums of 12 (mod 11 = 1) and 22 (mod 11 = 0) give 10 and 11: both are written 0.
        {"J000000000", DigitoRif::Correcto, TipoPersona::PJD},
        {"V000000090", DigitoRif::Correcto, TipoPersona::PNR},
        {"V000000091", DigitoRif::Incorrecto, TipoPersona::PNR},
        {"G200001100", DigitoRif::Correcto, TipoPersona::PJD},
        // C is not confirmed and valid_rif refuses it: never checked, its type still proposed.
        {"C000000010", DigitoRif::SinVerificar, TipoPersona::PJD},
        {"V12345678", DigitoRif::SinVerificar, TipoPersona::PNR},
        {"X123456789", DigitoRif::SinVerificar, std::nullopt},
        {"", DigitoRif::SinVerificar, std::nullopt},
    };
    for (const RifCase& c : cases) {
        SCOPED_TRACE(c.rif);
        EXPECT_EQ(verificar_digito_rif(c.rif), c.digito);
        EXPECT_EQ(tipo_persona_de_rif(c.rif), c.tipo);
        EXPECT_EQ(aviso_digito_rif(c.rif).empty(), c.digito != DigitoRif::Incorrecto);
    }
    EXPECT_EQ(aviso_digito_rif("j-00002961-1"),
              "El digito verificador del RIF J000029611 no corresponde (se esperaba 0)");
}

TEST(Rif, CheckDigitNeedsAKnownLetterAndEightDigits) {
    EXPECT_EQ(digito_verificador_rif("J07013380"), 5);
    EXPECT_EQ(digito_verificador_rif("V1234567"), std::nullopt);
    EXPECT_EQ(digito_verificador_rif("V1234567X"), std::nullopt);
    EXPECT_EQ(digito_verificador_rif("C00000001"), std::nullopt);
}

TEST(PersonType, MismatchWarningNamesTheCodeAndTheBeneficiary) {
    EXPECT_EQ(aviso_tipo_persona("46", "Premios de loterias (PNNR)", "PNNR", "V123456789", "PNR"),
              "El codigo 046 es Premios de loterias (PNNR); el beneficiario V123456789 es PNR");
    // A description the user wrote without the type gets it.
    EXPECT_EQ(aviso_tipo_persona("055", "Servicios", "PJD", "V123456781", "PNR"),
              "El codigo 055 es Servicios (PJD); el beneficiario V123456781 es PNR");
    EXPECT_EQ(aviso_tipo_persona("002", "Honorarios (PNR)", "PNR", "V123456781", "PNR"), "");
    EXPECT_EQ(aviso_tipo_persona("999", "Otro", "", "V123456781", "PNR"), "");
    EXPECT_EQ(aviso_tipo_persona("002", "Honorarios", "PNR", "V123456781", "MEDICO"), "");
}

}  // namespace
}  // namespace quorvi
