// The declaration builder on arbitrary field texts and numbers: it throws exactly when an amount
// or rate is not finite or a text cannot be written in ISO-8859-1 XML, and otherwise gives a
// document that, encoded as the writer encodes it, is well-formed XML. Now and then the real
// writer runs and its file is compared with the expected bytes.

#include <expat.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/database.h"
#include "declaration/declaration.h"
#include "fuzz_support.h"

namespace {

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

const auto kKeys = std::make_shared<const quorvi::Record::Keys>(quorvi::Record::Keys{
    "rif", "numero_factura", "numero_control", "fecha_operacion", "codigo_concepto",
    "monto_operacion", "porcentaje_retencion", "monto_retenido"});

quorvi::Value number_value(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange(0, 5)) {
        case 0:
            return in.ConsumeIntegral<std::int64_t>();
        case 1:
            return std::monostate{};
        case 2:
            return in.ConsumeRandomLengthString(24);
        case 3: {  // exact bit patterns: NaN, infinities, subnormals
            std::uint64_t bits = in.ConsumeIntegral<std::uint64_t>();
            double d;
            std::memcpy(&d, &bits, sizeof d);
            return d;
        }
        default:
            return in.ConsumeFloatingPoint<double>();
    }
}

quorvi::Value text_value(FuzzedDataProvider& in) {
    if (in.ConsumeIntegralInRange(0, 7) == 0) return in.ConsumeIntegral<std::int64_t>();
    return in.ConsumeRandomLengthString(48);
}

// The writer's encoding: UTF-8 text whose characters are all in ISO-8859-1, one byte each, and
// none a control character that XML cannot hold. Returns false for text it refuses.
bool to_latin1(const std::string& s, std::string& out) {
    for (std::size_t i = 0; i < s.size();) {
        const auto b0 = static_cast<unsigned char>(s[i]);
        if (b0 < 0x80) {
            if (b0 < 0x20 && b0 != '\t' && b0 != '\n' && b0 != '\r') return false;  // not XML
            out += static_cast<char>(b0);
            ++i;
        } else if (b0 >= 0xC2 && b0 <= 0xC3 && i + 1 < s.size() &&
                   (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
            out += static_cast<char>(((b0 & 0x1F) << 6) |
                                     (static_cast<unsigned char>(s[i + 1]) & 0x3F));
            i += 2;
        } else {
            return false;
        }
    }
    return true;
}

bool well_formed(const std::string& bytes) {
    XML_Parser p = XML_ParserCreate(nullptr);  // the document declares ISO-8859-1
    const bool ok =
        XML_Parse(p, bytes.data(), static_cast<int>(bytes.size()), XML_TRUE) == XML_STATUS_OK;
    if (!ok)
        std::fprintf(stderr, "expat: %s at line %lu\n", XML_ErrorString(XML_GetErrorCode(p)),
                     static_cast<unsigned long>(XML_GetCurrentLineNumber(p)));
    XML_ParserFree(p);
    return ok;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string rif_agente = in.ConsumeRandomLengthString(32);
    const std::string periodo = in.ConsumeRandomLengthString(12);
    const bool run_writer = in.ConsumeIntegralInRange(0, 31) == 0;
    std::vector<quorvi::WithholdingRecord> lineas;
    bool all_finite = true;
    std::string scratch;
    bool texts_encodable = to_latin1(rif_agente, scratch) && to_latin1(periodo, scratch);
    while (in.remaining_bytes() > 0 && lineas.size() < 64) {
        quorvi::WithholdingRecord r(kKeys);
        for (std::size_t k = 0; k < 5; ++k) {
            r.set_at(k, text_value(in));
            if (!to_latin1(quorvi::value_text(r.value_at(k)), scratch)) texts_encodable = false;
        }
        for (std::size_t k = 5; k < 8; ++k) r.set_at(k, number_value(in));
        for (const char* key : {"monto_operacion", "porcentaje_retencion", "monto_retenido"})
            if (!std::isfinite(r.get_double(key, NAN))) all_finite = false;
        lineas.push_back(std::move(r));
    }

    quorvi::Declaracion decl;
    try {
        decl = quorvi::construir_declaracion(rif_agente, periodo, lineas);
    } catch (const std::runtime_error&) {
        if (all_finite && texts_encodable) broken("refused a declaration it can write");
        return 0;
    }
    if (!all_finite) broken("built a declaration with a number that is not finite");
    if (!texts_encodable) broken("built a declaration with a text it cannot encode");
    if (decl.registros != static_cast<std::int64_t>(lineas.size()) ||
        decl.lineas.size() != 3 + 9 * lineas.size())
        broken("wrong number of lines");

    std::string expected;
    for (const std::string& l : decl.lineas) {
        if (!to_latin1(l, expected)) broken("a built line the writer cannot encode");
        expected += "\r\n";
    }

    if (!well_formed(expected)) broken("the declaration is not well-formed XML");

    if (run_writer) {
        static const std::int64_t periodo_id = [] {
            quorvi::fuzz::use_scratch_base_dir();
            return quorvi::get_or_create_periodo(2025, 3).get_int("id");
        }();
        // The period key only names the file here; the document already holds the fuzzed one.
        const std::string folder = quorvi::fuzz::scratch_dir() + "/xml";
        const std::string path = folder + "/" + quorvi::nombre_archivo_xml("202503");
        try {
            quorvi::escribir_declaracion(decl, periodo_id, "202503", folder);
        } catch (const std::runtime_error&) {
            broken("the writer refused a document it can encode");
        }
        if (read_file(path) != expected) broken("the file differs from the encoded lines");
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    return 0;
}
