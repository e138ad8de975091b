// The mapping proposed from a list's header row, saved formats matched by their header texts,
// and what keeps a mapping from loading.

#include <algorithm>
#include <stdexcept>

#include "database/database.h"
#include "import/mapped_reader.h"
#include "import/mapped_values.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

// --- Header words --------------------------------------------------------------------------------

// Upper case without accents, every run of other characters than letters, digits and "%" one
// space, with a space at both ends, so that " WORD " finds whole words.
std::string header_words(std::string_view text) {
    // The text is built byte by byte: "Monto (Bs.)" gives " MONTO BS ", since the bracket after
    // the blank and the one after the dot add no second space, and "C.I." gives " C I ".
    const std::string up = upper(trim(text));
    std::string out = " ";
    for (std::size_t i = 0; i < up.size(); ++i) {
        const auto c = static_cast<unsigned char>(up[i]);
        char put = ' ';
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '%') {
            put = static_cast<char>(c);
        } else if (c == 0xC3 && i + 1 < up.size()) {
            // Latin-1 letters with accents in UTF-8: C3 80-9F are the capitals.
            static constexpr char BASE[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYTs";
            // The second byte picks the plain letter from BASE: É is C3 89, so index 9, an E.
            const auto d = static_cast<unsigned char>(up[i + 1]);
            if (d >= 0x80 && d <= 0x9F) put = BASE[d - 0x80];
            // The second byte is consumed even when it is no capital; otherwise the next turn
            // would take it for a character of its own.
            ++i;
        } else if (c >= 0x80) {
            while (i + 1 < up.size() && (static_cast<unsigned char>(up[i + 1]) & 0xC0) == 0x80) ++i;
        }
        // The leading space put in at the start also makes back() valid on the first turn.
        if (put != ' ' || out.back() != ' ') out.push_back(put);
    }
    // An empty header stays a single space, too short to contain any of the spaced words, so it
    // scores 0 for every field.
    if (out.back() != ' ') out.push_back(' ');
    return out;
}

// The spaces are part of the search text: " COD " is not found in " CODIGO ", so each form a
// header may use needs its own entry.
struct Keyword {
    CampoMapeo campo;
    const char* words;  // " WORD " or " TWO WORDS "
    int score;
};

// Scores are compared across fields as well as within one, because proponer_columnas ranks all the
// pairs of field and column together. The order of the entries has no effect, as header_score
// takes the highest.
constexpr Keyword KEYWORDS[] = {
    {CampoMapeo::Fecha, " FECHA ", 10},
    {CampoMapeo::Fecha, " FEC ", 7},
    {CampoMapeo::Fecha, " DATE ", 8},
    {CampoMapeo::Rif, " RIF ", 10},
    {CampoMapeo::Rif, " CEDULA ", 9},
    {CampoMapeo::Rif, " CI ", 8},
    {CampoMapeo::Rif, " C I ", 8},
    {CampoMapeo::Rif, " IDENTIFICACION ", 7},
    {CampoMapeo::Nombre, " BENEFICIARIO ", 10},
    {CampoMapeo::Nombre, " RAZON SOCIAL ", 10},
    {CampoMapeo::Nombre, " APELLIDOS Y NOMBRES ", 10},
    {CampoMapeo::Nombre, " NOMBRE Y APELLIDO ", 10},
    {CampoMapeo::Nombre, " PROVEEDOR ", 9},
    {CampoMapeo::Nombre, " NOMBRE ", 8},
    {CampoMapeo::Nombre, " NOMBRES ", 8},
    {CampoMapeo::Nombre, " EMPLEADO ", 8},
    {CampoMapeo::Nombre, " TRABAJADOR ", 8},
    {CampoMapeo::Nombre, " PRESTADOR ", 7},
    {CampoMapeo::Nombre, " CLIENTE ", 5},
    {CampoMapeo::Factura, " FACTURA ", 10},
    {CampoMapeo::Factura, " FACT ", 8},
    {CampoMapeo::Factura, " INVOICE ", 8},
    {CampoMapeo::Factura, " DOCUMENTO ", 5},
    {CampoMapeo::Factura, " REFERENCIA ", 4},
    {CampoMapeo::Control, " CONTROL ", 10},
    {CampoMapeo::Monto, " BASE IMPONIBLE ", 10},
    {CampoMapeo::Monto, " MONTO BASE ", 10},
    {CampoMapeo::Monto, " MONTO PAGADO ", 9},
    {CampoMapeo::Monto, " MONTO BRUTO ", 9},
    {CampoMapeo::Monto, " BASE ", 8},
    {CampoMapeo::Monto, " MONTO ", 8},
    {CampoMapeo::Monto, " IMPORTE ", 8},
    {CampoMapeo::Monto, " BRUTO ", 7},
    {CampoMapeo::Monto, " TOTAL ", 6},
    {CampoMapeo::Monto, " SUELDO ", 6},
    {CampoMapeo::Monto, " SALARIO ", 6},
    {CampoMapeo::Monto, " HONORARIOS ", 6},
    {CampoMapeo::Monto, " PAGO ", 4},
    {CampoMapeo::Concepto, " CONCEPTO ", 10},
    {CampoMapeo::Concepto, " CODIGO ", 6},
    {CampoMapeo::Concepto, " COD ", 5},
    {CampoMapeo::Porcentaje, " PORCENTAJE ", 10},
    {CampoMapeo::Porcentaje, " % ", 9},
    {CampoMapeo::Porcentaje, " ALICUOTA ", 8},
    {CampoMapeo::Porcentaje, " PORC ", 8},
    {CampoMapeo::Porcentaje, " TASA ", 7},
};

// Words that keep a header from a field: "Fecha factura" is a date, "RIF proveedor" no name,
// "Monto retenido" and "Monto IVA" no base, "Codigo empleado" no concept.
struct Exclusion {
    // The field that loses the header; the other fields still score it. " % RETENIDO " gets 0 as
    // Monto but 9 as Porcentaje.
    CampoMapeo campo;
    const char* words;
};
constexpr Exclusion EXCLUSIONS[] = {
    {CampoMapeo::Rif, " FECHA "},
    {CampoMapeo::Nombre, " RIF "},
    {CampoMapeo::Nombre, " CEDULA "},
    {CampoMapeo::Nombre, " CI "},
    {CampoMapeo::Nombre, " CODIGO "},
    {CampoMapeo::Nombre, " COD "},
    {CampoMapeo::Nombre, " FECHA "},
    {CampoMapeo::Nombre, " NUMERO "},
    {CampoMapeo::Nombre, " NRO "},
    {CampoMapeo::Factura, " FECHA "},
    {CampoMapeo::Factura, " CONTROL "},
    {CampoMapeo::Factura, " MONTO "},
    {CampoMapeo::Factura, " TOTAL "},
    {CampoMapeo::Factura, " BASE "},
    {CampoMapeo::Factura, " IDENTIDAD "},
    {CampoMapeo::Control, " FECHA "},
    {CampoMapeo::Monto, " RETENIDO "},
    {CampoMapeo::Monto, " RETENCION "},
    {CampoMapeo::Monto, " RETENIDA "},
    {CampoMapeo::Monto, " SUSTRAENDO "},
    {CampoMapeo::Monto, " IVA "},
    {CampoMapeo::Monto, " FECHA "},
    {CampoMapeo::Monto, " % "},
    {CampoMapeo::Monto, " PORCENTAJE "},
    {CampoMapeo::Monto, " NETO "},
    {CampoMapeo::Concepto, " EMPLEADO "},
    {CampoMapeo::Concepto, " TRABAJADOR "},
    {CampoMapeo::Concepto, " PROVEEDOR "},
    {CampoMapeo::Concepto, " CLIENTE "},
    {CampoMapeo::Concepto, " BENEFICIARIO "},
    {CampoMapeo::Porcentaje, " FECHA "},
    {CampoMapeo::Porcentaje, " MONTO "},
};

// One excluded word outweighs any keyword. Scores are not added up: " MONTO TOTAL " gets 8 from
// MONTO, not 14 with TOTAL.
int header_score(const std::string& words, CampoMapeo campo) {
    for (const Exclusion& e : EXCLUSIONS)
        if (e.campo == campo && words.find(e.words) != std::string::npos) return 0;
    int best = 0;
    for (const Keyword& k : KEYWORDS)
        if (k.campo == campo && words.find(k.words) != std::string::npos)
            best = std::max(best, k.score);
    return best;
}

// Text here means a cell that reads neither as an amount nor as a date in any way, which tells
// header words from data.
bool text_cell(const std::string& s) {
    if (trim(s).empty()) return false;
    return !leer_importe(s).any() && !leer_fecha_texto(s).any();
}

}  // namespace

// The first row with three text cells wins, counted from 1: a lone title in the first row and
// three header words in the second give 2. Without such a row the answer is 1.
std::int64_t proponer_fila_encabezado(const std::vector<std::vector<std::string>>& filas) {
    for (std::size_t i = 0; i < filas.size(); ++i) {
        int texts = 0;
        for (const std::string& s : filas[i])
            if (text_cell(s) && ++texts >= 3) return static_cast<std::int64_t>(i + 1);
    }
    return 1;
}

// Returns a 1-based column for each field, indexed by the CampoMapeo value, with 0 for a field
// that found none.
std::array<std::int64_t, CAMPOS_MAPEO> proponer_columnas(
    const std::vector<std::string>& encabezados) {
    struct Candidate {
        int score;
        std::size_t campo, col;
    };
    // A column may stand here for several fields. With "RIF" and "Documento identificacion", Rif
    // takes the first at 10, its candidate at 7 for the second is passed over, and Factura gets
    // that column at 5.
    std::vector<Candidate> all;
    for (std::size_t col = 0; col < encabezados.size(); ++col) {
        const std::string words = header_words(encabezados[col]);
        for (std::size_t f = 0; f < CAMPOS_MAPEO; ++f)
            if (const int s = header_score(words, static_cast<CampoMapeo>(f)); s > 0)
                all.push_back({s, f, col});
    }
    // The best fits first; among equals the field listed first, then the leftmost column.
    std::stable_sort(all.begin(), all.end(), [](const Candidate& a, const Candidate& b) {
        if (a.score != b.score) return a.score > b.score;
        if (a.campo != b.campo) return a.campo < b.campo;
        return a.col < b.col;
    });
    std::array<std::int64_t, CAMPOS_MAPEO> out{};
    std::vector<bool> used(encabezados.size(), false);
    for (const Candidate& c : all) {
        // Both tests are needed: a field keeps its best column, and a column serves one field at
        // most.
        if (out[c.campo] != 0 || used[c.col]) continue;
        out[c.campo] = static_cast<std::int64_t>(c.col + 1);
        used[c.col] = true;
    }
    return out;
}

bool mismo_encabezado(const std::vector<std::string>& guardado,
                      const std::vector<std::string>& fila) {
    // Trailing empty cells are dropped because rows may come with different widths, while empty
    // cells in between still count: "RIF", "", "Monto", "" equals "rif ", "", "MONTO".
    const auto norm = [](const std::vector<std::string>& v) {
        std::vector<std::string> out;
        for (const std::string& s : v) out.push_back(upper(trim(s)));
        while (!out.empty() && out.back().empty()) out.pop_back();
        return out;
    };
    const auto a = norm(guardado);
    // A saved format without any header text matches nothing; otherwise it would fit every blank
    // row.
    return !a.empty() && a == norm(fila);
}

// The order of the saved formats decides before the order of the rows: the first format found in
// any row is returned.
std::optional<MapeoImportacion> buscar_mapeo(const std::vector<MapeoImportacion>& guardados,
                                             const std::vector<std::vector<std::string>>& filas) {
    for (const MapeoImportacion& m : guardados)
        for (std::size_t i = 0; i < filas.size(); ++i)
            if (mismo_encabezado(m.encabezados, filas[i])) {
                // The copy gets the row where the header was found now, counted from 1 within
                // `filas`, as the list may have it elsewhere than when the format was saved.
                MapeoImportacion found = m;
                found.fila_encabezado = static_cast<std::int64_t>(i + 1);
                return found;
            }
    return std::nullopt;
}

// An empty result means the mapping can load. leer_lista builds on this check: with no concept
// column it uses the fixed code without testing it again.
std::string falta_en_mapeo(const MapeoImportacion& m, const std::vector<Record>& codigos) {
    if (m.fila_encabezado < 1) return "La fila de encabezado no es valida";
    if (!m.columna(CampoMapeo::Rif) && !m.columna(CampoMapeo::Nombre))
        return "Indique la columna del RIF o la del nombre";
    if (!m.columna(CampoMapeo::Monto)) return "Indique la columna del monto";
    if (!m.columna(CampoMapeo::Concepto)) {
        if (trim(m.codigo).empty())
            return "Indique la columna del concepto o un codigo para todas las filas";
        // A text that gives no code is treated like one absent from the catalogue; `code &&` also
        // keeps the lambda from dereferencing an empty optional.
        const auto code = codigo_de_texto(m.codigo);
        const bool known =
            code && std::any_of(codigos.begin(), codigos.end(),
                                [&](const Record& r) { return r.get_text("codigo") == *code; });
        if (!known) return "El codigo " + trim(m.codigo) + " no esta en el catalogo";
    }
    return {};
}

}  // namespace quorvi
