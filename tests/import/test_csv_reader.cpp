// Delimited text files: records and quoted fields, the encoding and delimiter told from the bytes,
// and the amounts, dates, RIFs and codes of payment lists as people write them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import/csv_reader.h"
#include "import/mapped_values.h"
#include "rules/concepts.h"

namespace quorvi {
namespace {

using Records = std::vector<std::vector<std::string>>;

Records records(std::string_view text, char d, std::vector<std::int64_t>* numbers = nullptr) {
    Records out;
    csv::parse(text, d, [&](std::int64_t n, const std::vector<std::string_view>& fields) {
        if (numbers) numbers->push_back(n);
        out.emplace_back(fields.begin(), fields.end());
        return true;
    });
    return out;
}

TEST(CsvParse, SplitsRecordsAndQuotedFieldsAsSpreadsheetsWriteThem) {
    struct Case {
        const char* name;
        std::string text;
        char d;
        Records want;
    };
    const Case cases[] = {
        {"LF and CR LF", "a;b\r\nc;d\ne;f", ';', {{"a", "b"}, {"c", "d"}, {"e", "f"}}},
        {"lone CR", "a,b\rc,d\r", ',', {{"a", "b"}, {"c", "d"}}},
        {"last line end adds nothing", "a;b\n", ';', {{"a", "b"}}},
        {"empty line is a record", "a\n\nb\n", ';', {{"a"}, {""}, {"b"}}},
        {"trailing delimiter", "a;b;\n", ';', {{"a", "b", ""}}},
        {"doubled quote", "\"di \"\"Pepe\"\"\";2\n", ';', {{"di \"Pepe\"", "2"}}},
        {"delimiter inside quotes",
         "\"PEREZ, JUAN\",\"1.234,56\"\n",
         ',',
         {{"PEREZ, JUAN", "1.234,56"}}},
        {"line breaks inside quotes",
         "\"Av. Urdaneta\r\nEdif. Sur\";x\ny;z\n",
         ';',
         {{"Av. Urdaneta\r\nEdif. Sur", "x"}, {"y", "z"}}},
        {"text after closing quote kept", "\"ab\"cd;e\n", ';', {{"abcd", "e"}}},
        {"quote inside unquoted field", "5\" tubo;x\n", ';', {{"5\" tubo", "x"}}},
        {"unclosed quote runs to the end", "a;\"b\nc", ';', {{"a", "b\nc"}}},
        {"tab", "a\tb c\n", '\t', {{"a", "b c"}}},
        {"empty text", "", ';', {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(records(c.text, c.d), c.want);
    }
}

TEST(CsvParse, RecordNumbersAreSpreadsheetRowsAndTheHandlerCanStop) {
    std::vector<std::int64_t> numbers;
    records("h1;h2\n\"two\nlines\";x\nlast;y\n", ';', &numbers);
    EXPECT_EQ(numbers, (std::vector<std::int64_t>{1, 2, 3}));

    int seen = 0;
    EXPECT_FALSE(
        csv::parse("a\nb\nc\n", ';', [&](std::int64_t, const auto&) { return ++seen < 2; }));
    EXPECT_EQ(seen, 2);
}

TEST(CsvSniff, DelimiterThatSplitsTheRecordsConsistently) {
    struct Case {
        const char* name;
        std::string text;
        char want;
    };
    const Case cases[] = {
        // Decimal commas in every data row, none in the header: still ';'.
        {"semicolon with decimal commas",
         "Fecha;RIF;Nombre;Monto\n01/03/2025;V1;ANA;1.234,56\n"
         "02/03/2025;V2;LUIS;500,00\n",
         ';'},
        {"comma with quoted amounts",
         "Fecha,RIF,Nombre,Monto\n01/03/2025,V1,\"PEREZ, ANA\","
         "\"1.234,56\"\n02/03/2025,V2,LUIS,\"500,00\"\n",
         ','},
        {"tab with commas in names", "RIF\tNombre\tMonto\nV1\tPEREZ, ANA\t10\nV2\tLUIS\t20\n",
         '\t'},
        {"pipe", "RIF|Nombre|Monto\nV1|ANA|10\nV2|LUIS|20\n", '|'},
        {"no header, both fit: semicolon first", "V1;ANA;1,5\nV2;LUIS;2,5\n", ';'},
        {"one column", "ANA\nLUIS\n", ';'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(csv::sniff_delimiter(c.text), c.want);
    }
}

TEST(CsvEncoding, BomUtf8AndWindows1252ToldApartAndDecoded) {
    const std::string utf8 =
        "Nombre;Monto\nJOS\xC3\x89 PE\xC3\x91"
        "A;10\n";
    const std::string bom = "\xEF\xBB\xBF" + utf8;
    const std::string cp1252 =
        "Nombre;Monto\nJOS\xC9 PE\xD1"
        "A;10\n\x80 5\n";
    const std::string utf16le = std::string(
        "\xFF\xFE"
        "A\0\xD1\0;\0",
        8);

    EXPECT_EQ(csv::sniff_encoding(utf8), csv::Encoding::Utf8);
    EXPECT_EQ(csv::sniff_encoding(bom), csv::Encoding::Utf8);
    EXPECT_EQ(csv::sniff_encoding(cp1252), csv::Encoding::Windows1252);
    EXPECT_EQ(csv::sniff_encoding(utf16le), csv::Encoding::Utf16LE);

    EXPECT_EQ(csv::decode(bom, csv::Encoding::Utf8), utf8);  // the BOM goes
    EXPECT_EQ(csv::decode(cp1252, csv::Encoding::Windows1252),
              "Nombre;Monto\nJOS\xC3\x89 PE\xC3\x91"
              "A;10\n\xE2\x82\xAC 5\n");
    // ISO-8859-1 keeps 0x80 as the control character U+0080.
    EXPECT_EQ(csv::decode("\x80\xE9", csv::Encoding::Latin1), "\xC2\x80\xC3\xA9");
    EXPECT_EQ(csv::decode(utf16le, csv::Encoding::Utf16LE), "A\xC3\x91;");
    // Forced UTF-8 on bytes that are not: each broken byte one U+FFFD, the rest kept.
    EXPECT_EQ(csv::decode("a\xC9z", csv::Encoding::Utf8), "a\xEF\xBF\xBDz");
}

TEST(CsvEncoding, OnlyWellFormedUtf8IsUtf8) {
    EXPECT_TRUE(csv::valid_utf8("plain ascii and \xC3\xB1 and \xF0\x9F\x98\x80"));
    for (const char* bad :
         {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3", "\x80", "\xFF"})
        EXPECT_FALSE(csv::valid_utf8(bad)) << bad;
}

TEST(ListAmounts, ReadingsUnderEitherDecimalMark) {
    struct Case {
        const char* text;
        std::optional<double> comma, point;
    };
    const Case cases[] = {
        {"1.234,56", 1234.56, std::nullopt},
        {"1,234.56", std::nullopt, 1234.56},
        {"1234,56", 1234.56, std::nullopt},
        {"1234.5", std::nullopt, 1234.5},
        {"Bs. 1.234,56", 1234.56, std::nullopt},
        {"1.234,56 Bs", 1234.56, std::nullopt},
        {"BsS 12,5", 12.5, std::nullopt},
        {"(1.234,56)", -1234.56, std::nullopt},
        {"-1.234,56", -1234.56, std::nullopt},
        {"1.234,56-", -1234.56, std::nullopt},
        {"1.234", 1234.0, 1.234},
        {"1,234", 1.234, 1234.0},
        {"1.234.567", 1234567.0, std::nullopt},
        {"1 234,56", 1234.56, std::nullopt},
        {"1500", 1500.0, 1500.0},
        {"0,5", 0.5, std::nullopt},
        {"12.34.5", std::nullopt, std::nullopt},
        {"1.23,4", std::nullopt, std::nullopt},
        {"0.123,4", std::nullopt, std::nullopt},
        {"abc", std::nullopt, std::nullopt},
        {"1.234,", std::nullopt, std::nullopt},
        {"--5", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const AmountReadings r = leer_importe(c.text);
        EXPECT_EQ(r.comma, c.comma);
        EXPECT_EQ(r.point, c.point);
    }
    EXPECT_EQ(leer_importe("3%", true).comma, 3.0);
    EXPECT_FALSE(leer_importe("3%").any());
}

TEST(ListAmounts, ColumnMarkDecidedFromAllItsValues) {
    struct Case {
        const char* name;
        std::vector<const char*> texts;
        DecimalMark want;
    };
    const Case cases[] = {
        {"Venezuelan", {"1.234", "500", "2.000,50"}, DecimalMark::Comma},
        {"English", {"1,234", "500", "2,000.50"}, DecimalMark::Point},
        {"ambiguous everywhere", {"1.234", "4.250", "900"}, DecimalMark::Unknown},
        {"no separators", {"100", "200"}, DecimalMark::Comma},
        {"disagreeing: the most fit", {"1,5", "2.000,5", "3.5"}, DecimalMark::Comma},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AmountColumn col;
        for (const char* t : c.texts) col.add(leer_importe(t), t);
        EXPECT_EQ(col.decide(), c.want);
    }
    AmountColumn col;
    for (const char* t : {"900", "4.250", "1.234"}) col.add(leer_importe(t), t);
    EXPECT_EQ(col.example(), "4.250");
}

TEST(ListDates, ReadingsAndColumnOrder) {
    const auto day = [](const char* t) { return leer_fecha_texto(t); };
    EXPECT_EQ(texto_fecha(*day("2025-03-05").year_first), "05/03/2025");
    EXPECT_EQ(texto_fecha(*day("25/03/2025").day_first), "25/03/2025");
    EXPECT_FALSE(day("25/03/2025").month_first);
    EXPECT_EQ(texto_fecha(*day("5/3/25").day_first), "05/03/2025");
    EXPECT_EQ(texto_fecha(*day("5/3/99").day_first), "05/03/1999");
    EXPECT_EQ(texto_fecha(*day("05-03-2025 00:00:00").day_first), "05/03/2025");
    EXPECT_EQ(texto_fecha(*day("2025-03-05T10:00").year_first), "05/03/2025");
    EXPECT_TRUE(day("05/03/2025").ambiguous());
    EXPECT_FALSE(day("05/05/2025").ambiguous());
    for (const char* bad : {"31/02/2025", "5/3", "05/03-2025", "marzo", "2025/13/01", "1/2/345"})
        EXPECT_FALSE(day(bad).any()) << bad;

    struct Case {
        const char* name;
        std::vector<const char*> texts;
        DateOrder want;
        bool settled;
    };
    const Case cases[] = {
        {"day first", {"05/03/2025", "25/03/2025"}, DateOrder::DayFirst, true},
        {"month first", {"03/05/2025", "03/25/2025"}, DateOrder::MonthFirst, true},
        {"cannot tell", {"05/03/2025", "06/03/2025"}, DateOrder::Unknown, true},
        {"contradicting", {"25/03/2025", "03/25/2025", "05/03/2025"}, DateOrder::DayFirst, false},
        {"year first only", {"2025-03-05"}, DateOrder::DayFirst, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DateColumn col;
        for (const char* t : c.texts) col.add(leer_fecha_texto(t), t);
        EXPECT_EQ(col.decide(), c.want);
        EXPECT_EQ(col.settled(), c.settled);
    }
    // In a contradicting column a date that fits both is not read; one that fits one reading is.
    EXPECT_FALSE(fecha_en_columna(day("05/03/2025"), DateOrder::DayFirst, false));
    EXPECT_EQ(texto_fecha(*fecha_en_columna(day("03/25/2025"), DateOrder::DayFirst, false)),
              "25/03/2025");
    EXPECT_EQ(texto_fecha(*fecha_en_columna(day("05/03/2025"), DateOrder::MonthFirst, true)),
              "03/05/2025");
}

TEST(ListIdentifiers, CedulasCompletedCodesPaddedPersonTypes) {
    struct Case {
        const char* text;
        const char* want;
    };
    const Case cases[] = {
        {"J-00002961", "J000029610"},  // check digits of RIFs SENIAT publishes
        {"J-07013380", "J070133805"},
        {"V-12.345.678", "V123456781"},
        {"12345678", "V123456781"},  // a Venezuelan's cédula alone
        {"V-1.234.567", "V012345670"},
        {"84.123.456", "E841234564"},    // a foreigner's number
        {"J-12345678-9", "J123456789"},  // a whole RIF is kept as written
        {"V 12 345 678 9", "V123456789"},
        {"123456789", "123456789"},
        {"X-1234", "X1234"},
    };
    for (const Case& c : cases) EXPECT_EQ(rif_de_lista(c.text), c.want) << c.text;

    EXPECT_EQ(texto_tipo_persona(*tipo_persona_de_rif("V123456781")), "PNR");
    EXPECT_EQ(texto_tipo_persona(*tipo_persona_de_rif("E841234560")), "PNR");
    EXPECT_EQ(texto_tipo_persona(*tipo_persona_de_rif("J070133805")), "PJD");
    EXPECT_EQ(texto_tipo_persona(*tipo_persona_de_rif("G200000000")), "PJD");
    EXPECT_EQ(texto_tipo_persona(*tipo_persona_de_rif("P123456789")), "PNNR");

    EXPECT_EQ(codigo_de_texto("2"), "002");
    EXPECT_EQ(codigo_de_texto(" 055 - Servicios"), "055");
    EXPECT_EQ(codigo_de_texto("2.0"), "002");
    EXPECT_FALSE(codigo_de_texto("Honorarios"));
    EXPECT_FALSE(codigo_de_texto("0055"));
}

}  // namespace
}  // namespace quorvi
