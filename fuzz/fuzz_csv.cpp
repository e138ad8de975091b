// The text-file reader on arbitrary bytes: every decoding gives well-formed UTF-8; the records of
// a parse come numbered from 1 and survive being written back with every field quoted; the values
// of a payment list read as amounts, dates and RIFs keep their promises; and the mapped reader
// reads the file as a list, or throws std::exception, with every row it keeps a positive finite
// amount and every row it passes over reported below the header with a reason.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "import/csv_reader.h"
#include "import/mapped_reader.h"
#include "import/mapped_values.h"
#include "rules/rules.h"

namespace {

using quorvi::csv::Encoding;

[[noreturn]] void broken(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "invariant broken: %s [%.*s]\n", what, static_cast<int>(detail.size()),
                 detail.data());
    std::abort();
}

using Records = std::vector<std::vector<std::string>>;

Records parse_all(std::string_view text, char d) {
    Records out;
    std::int64_t expected = 1;
    quorvi::csv::parse(text, d, [&](std::int64_t n, const std::vector<std::string_view>& fields) {
        if (n != expected++) broken("record numbers not consecutive");
        if (fields.empty()) broken("a record without fields");
        out.emplace_back(fields.begin(), fields.end());
        return true;
    });
    return out;
}

// Every field quoted, quotes doubled, records ended by LF.
std::string write_back(const Records& recs, char d) {
    std::string out;
    for (const auto& r : recs) {
        for (std::size_t i = 0; i < r.size(); ++i) {
            if (i) out.push_back(d);
            out.push_back('"');
            for (char c : r[i]) {
                if (c == '"') out.push_back('"');
                out.push_back(c);
            }
            out.push_back('"');
        }
        out.push_back('\n');
    }
    return out;
}

void check_values(std::string_view field) {
    const quorvi::AmountReadings a = quorvi::leer_importe(field, field.size() % 2 == 0);
    for (const auto& v : {a.comma, a.point})
        if (v && !std::isfinite(*v)) broken("an amount that is not finite", field);
    if (a.ambiguous() && !(a.comma && a.point)) broken("ambiguous with one reading", field);

    const quorvi::DateReadings d = quorvi::leer_fecha_texto(field);
    for (const auto& v : {d.year_first, d.day_first, d.month_first})
        if (v && quorvi::leer_fecha(quorvi::texto_fecha(*v)) == std::nullopt && v->year <= 9999)
            broken("a date that is no calendar day", field);

    const std::string rif = quorvi::rif_de_lista(field);
    const std::string normal = quorvi::normalizar_rif(field, true);
    if (rif != normal && !quorvi::valid_rif(rif))
        broken("a completed RIF that is not valid", field);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    for (Encoding e : {Encoding::Utf8, Encoding::Windows1252, Encoding::Latin1, Encoding::Utf16LE,
                       Encoding::Utf16BE})
        if (!quorvi::csv::valid_utf8(quorvi::csv::decode(bytes, e)))
            broken("a decoding that is not UTF-8");

    const quorvi::csv::Format f = quorvi::csv::sniff(bytes);
    const std::string text = quorvi::csv::decode(bytes, f.encoding);
    const Records recs = parse_all(text, f.delimiter);
    if (parse_all(write_back(recs, f.delimiter), f.delimiter) != recs)
        broken("records changed by writing them back");
    std::size_t checked = 0;
    for (const auto& r : recs)
        for (const auto& field : r)
            if (checked++ < 64) check_values(field);

    // The whole mapped reader on the bytes as a file: the first columns mapped in the order of
    // a common list, the header row and the answers to its questions taken from the input.
    quorvi::fuzz::use_scratch_base_dir();
    const std::string path = quorvi::fuzz::scratch_dir() + "/lista.csv";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(size));
    quorvi::MapeoImportacion m;
    m.fila_encabezado = size ? 1 + data[0] % 3 : 1;
    m.columnas = {1, 2, 3, 4, 5, 6, size > 1 && data[1] % 2 ? 7 : 0, 8};
    m.codigo = "002";
    quorvi::PreguntasCarga q;
    q.decimal_coma = [&](const std::string&, const std::string&) {
        return size > 2 && data[2] % 2;
    };
    q.dia_primero = [&](const std::string&, const std::string&) { return size > 3 && data[3] % 2; };
    quorvi::PreviewStore store;
    try {
        quorvi::leer_lista(
            path, m, store,
            [&](const quorvi::SkippedRow& row) {
                if (row.fila <= m.fila_encabezado) broken("a skipped row above the data");
                if (row.motivo.empty()) broken("a skipped row without a reason");
            },
            {}, q);
    } catch (const std::exception&) {
    }
    for (std::size_t i = 0; i < store.size(); ++i) {
        if (!(std::isfinite(store.monto(i)) && store.monto(i) > 0)) broken("an amount kept");
        if (!std::isfinite(store.ret(i)) || store.ret(i) < 0) broken("a withholding kept");
        if (store.origen(i) != quorvi::ORIGEN_OTRO) broken("another origin");
    }
    return 0;
}
