#include "database/nfc.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>

#include <algorithm>

#include "rules/rules.h"

namespace quorvi {

namespace {

const icu::Normalizer2* normalizer() {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* n = icu::Normalizer2::getNFCInstance(status);
    return U_SUCCESS(status) ? n : nullptr;
}

// Plain ASCII, most names, is in NFC already.
bool ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_nfc(std::string_view s) {
    if (ascii(s)) return true;
    const icu::Normalizer2* n = normalizer();
    if (!n) return true;
    UErrorCode status = U_ZERO_ERROR;
    const bool yes =
        n->isNormalizedUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())), status);
    return U_FAILURE(status) || yes;
}

void sql_nfc(sqlite3_context* ctx, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) != SQLITE_TEXT) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(argv[0]));
    const std::string_view s(text, static_cast<std::size_t>(sqlite3_value_bytes(argv[0])));
    if (is_nfc(s)) {
        sqlite3_result_value(ctx, argv[0]);
        return;
    }
    const std::string out = nfc(s);
    sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

}  // namespace

std::string nfc(std::string_view utf8) {
    if (is_nfc(utf8)) return std::string(utf8);
    std::string out;
    icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(utf8.size()));
    UErrorCode status = U_ZERO_ERROR;
    normalizer()->normalizeUTF8(0, icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())),
                                sink, nullptr, status);
    return U_SUCCESS(status) ? out : std::string(utf8);
}

std::string nombre_guardado(std::string_view nombre) { return nfc(upper(trim(nombre))); }

void register_nfc(SQLite::Database& db) { db.createFunction("nfc", 1, true, nullptr, sql_nfc); }

}  // namespace quorvi
