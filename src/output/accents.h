#pragma once
// Window texts are written without accents; documents handed to others are correct Spanish. This
// puts the accents back into the words the window's texts use, for a document's headers.

#include <string>

namespace quorvi {

// `text` with each whole word the window writes without its accent in its written form: "Cod"
// gives "Cód.", "Periodo" "Período", "Lineas" "Líneas", "Numero" "Número", "Emision" "Emisión";
// other words are left as they are. Case is kept for the words it knows in capitals or in
// title case.
std::string con_acentos(const std::string& text);

}  // namespace quorvi
