#include "output/accents.h"

#include <cctype>
#include <string_view>

namespace quorvi {

namespace {

struct Word {
    std::string_view plain, title, upper;
};

// The words of the window's column titles and labels that carry an accent or an ñ.
constexpr Word WORDS[] = {
    {"Cod", "Cód.", "CÓD."},
    {"Codigo", "Código", "CÓDIGO"},
    {"Periodo", "Período", "PERÍODO"},
    {"Linea", "Línea", "LÍNEA"},
    {"Lineas", "Líneas", "LÍNEAS"},
    {"Numero", "Número", "NÚMERO"},
    {"Emision", "Emisión", "EMISIÓN"},
    {"Anio", "Año", "AÑO"},
    {"Razon", "Razón", "RAZÓN"},
    {"Relacion", "Relación", "RELACIÓN"},
    {"Retencion", "Retención", "RETENCIÓN"},
    {"Categoria", "Categoría", "CATEGORÍA"},
    {"Telefono", "Teléfono", "TELÉFONO"},
    {"Minimo", "Mínimo", "MÍNIMO"},
    {"Tamano", "Tamaño", "TAMAÑO"},
};

bool letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

std::string upper_ascii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::string con_acentos(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 8);
    std::size_t i = 0;
    while (i < text.size()) {
        if (!letter(text[i])) {
            out += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && letter(text[end])) ++end;
        const std::string_view word(text.data() + i, end - i);
        std::string_view written = word;
        for (const Word& w : WORDS) {
            if (word == w.plain) {
                written = w.title;
            } else if (word == upper_ascii(w.plain)) {
                written = w.upper;
            } else {
                continue;
            }
            // "Cod." keeps one point.
            if (written.back() == '.' && end < text.size() && text[end] == '.') ++end;
            break;
        }
        out += written;
        i = end;
    }
    return out;
}

}  // namespace quorvi
