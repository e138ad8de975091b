#pragma once
// Unicode normalisation form C for names: "E" followed by a combining acute accent and the single
// character "É" are the same name.

#include <string>
#include <string_view>

namespace SQLite {
class Database;
}

namespace quorvi {

// The text in NFC; ill-formed UTF-8 sequences are kept as they are.
std::string nfc(std::string_view utf8);
// A beneficiary's name as it is stored and compared: trimmed, upper-cased, in NFC.
std::string nombre_guardado(std::string_view nombre);
// Makes nfc(text) callable in the connection's SQL, for names stored before they were normalised.
void register_nfc(SQLite::Database& db);

}  // namespace quorvi
