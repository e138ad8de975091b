#include "declaration/declaration.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string_view>

#include "database/database.h"
#include "database/files.h"
#include "rules/rules.h"
#include "rules/utf8.h"

namespace quorvi {

namespace {

namespace fs = std::filesystem;

// Lines before the first withholding line, and lines per withholding line.
constexpr std::size_t kHead = 2;
constexpr std::size_t kPerLine = 9;

// Element text: "&" first, then "<" and ">"; quotes stay as they are.
void append_escaped(std::string& out, std::string_view s) {
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
}

// Attribute text, delimited by double quotes: also escapes the quote.
std::string escape_attribute(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::size_t escaped_size(std::string_view s) {
    std::size_t n = s.size();
    for (char c : s) n += c == '&' ? 4 : (c == '<' || c == '>') ? 3 : 0;
    return n;
}

// "<tag>text</tag>" in a string of exactly that size: a declaration holds nearly a million lines.
std::string element(std::string_view tag, std::string_view text, bool escape) {
    std::string out;
    out.reserve(2 * tag.size() + 5 + (escape ? escaped_size(text) : text.size()));
    out += '<';
    out += tag;
    out += '>';
    if (escape)
        append_escaped(out, text);
    else
        out += text;
    out += "</";
    out += tag;
    out += '>';
    return out;
}

// A column as text, without a copy when it is stored as text.
std::string_view text_of(const WithholdingRecord& r, std::string_view key, std::string& scratch) {
    const Value* v = r.find(key);
    if (!v) return {};
    if (const auto* p = std::get_if<std::string>(v)) return *p;
    scratch = value_text(*v);
    return scratch;
}

// Digits of an integral double, without point or exponent (1e20 gives 21 digits).
std::string integral_digits(double v) {
    char buf[400];  // DBL_MAX has 309 digits
    auto res = std::to_chars(buf, buf + sizeof buf, v + 0.0, std::chars_format::fixed);  // -0 -> 0
    return std::string(buf, res.ptr);
}

// MontoOperacion: digits when integral; otherwise rounded to cents, trailing zeros and a bare
// point removed. to_chars with two decimals rounds the exact binary value with exact ties to
// even, the same rule as redondear_centimos, without a round trip through a double.
std::string monto_text(double v) {
    if (std::trunc(v) == v) return integral_digits(v);
    char buf[64];  // a non-integral double is below 2^52, so this text is short
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    std::string s(buf, res.ptr);
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
    if (s == "-0") s = "0";
    return s;
}

// PorcentajeRetencion: digits when whole, else the shortest text that reads back the same.
std::string porcentaje_text(double v) {
    return std::trunc(v) == v ? integral_digits(v) : double_text(v);
}

// Padded on the left with "0" to three characters (not bytes: "é" is one character).
std::string codigo_text(std::string_view codigo) {
    const std::size_t chars = utf8::count_chars(codigo);
    std::string out;
    if (chars < 3) out.assign(3 - chars, '0');
    out += codigo;
    return out;
}

double finite_value(const WithholdingRecord& r, const char* key, const char* what,
                    std::string_view factura) {
    double v = r.get_double(key, NAN);
    if (!std::isfinite(v))
        throw std::runtime_error(std::string("El ") + what + " de la factura \"" +
                                 std::string(factura) +
                                 "\" no es un numero finito; no se genero el XML");
    return v;
}

// --- ISO-8859-1 -----------------------------------------------------------------------------

std::string hex_code(unsigned cp) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "U+%04X", cp);
    return buf;
}

// Length of the UTF-8 sequence at s[i] and its code point, or 0 when it is not valid UTF-8.
std::size_t decode_utf8(std::string_view s, std::size_t i, unsigned& cp) {
    std::uint32_t c = 0;
    const int n = utf8::decode(s.substr(i), c);
    cp = c;
    return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// XML has no way at all to hold the other control characters, not even escaped.
bool xml_control(unsigned char c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// Throws naming the first character of a field's text that ISO-8859-1 cannot hold, a control
// character that XML cannot hold, or the first byte that is not UTF-8, and `where` the field comes
// from ("en la factura ..."), which is only built then.
template <class Where>
void check_latin1(std::string_view s, Where&& where) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            if (xml_control(c))
                throw std::runtime_error("El caracter de control " + hex_code(c) + " " + where() +
                                         " no se puede escribir en XML; no se genero el XML");
            ++i;
            continue;
        }
        unsigned cp = 0;
        const std::size_t n = decode_utf8(s, i, cp);
        if (n == 0) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "0x%02X", c);
            throw std::runtime_error(std::string("Texto UTF-8 invalido (byte ") + buf + ") " +
                                     where() + "; no se genero el XML");
        }
        if (cp > 0xFF)
            throw std::runtime_error("El caracter " + hex_code(cp) + " \"" +
                                     std::string(s.substr(i, n)) + "\" " + where() +
                                     " no se puede escribir en ISO-8859-1; no se genero el XML");
        i += n;
    }
}

// Appends the ISO-8859-1 bytes of a line: ASCII runs are copied whole, each character from U+0080
// to U+00FF becomes its one byte. False, with nothing appended past the last whole character, when
// the line holds something ISO-8859-1 or XML cannot (only a declaration put together by hand can).
bool append_latin1(std::string& out, std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        std::size_t j = i;
        while (j < s.size() && static_cast<unsigned char>(s[j]) < 0x80 &&
               !xml_control(static_cast<unsigned char>(s[j])))
            ++j;
        out.append(s.data() + i, j - i);
        if (j == s.size()) break;
        unsigned cp = 0;
        if (static_cast<unsigned char>(s[j]) < 0x80 || decode_utf8(s, j, cp) != 2 || cp > 0xFF)
            return false;
        out += static_cast<char>(cp);
        i = j + 2;
    }
    return true;
}

// --- Writing --------------------------------------------------------------------------------

[[noreturn]] void fail_write(const fs::path& ruta, int err) {
    throw std::runtime_error("No se pudo escribir el archivo " + ruta.string() + ": " +
                             texto_errno(err));
}

// Writes the lines, in ISO-8859-1 with CR LF after each, to a new file beside the target, syncs
// it and renames it over the target, so the target is either the earlier file or the complete new
// one, and a failure leaves no temporary file. The bytes go out in blocks, so a large declaration
// never needs a second copy of its whole text in memory.
void write_atomic(const fs::path& ruta, const std::vector<std::string>& lineas,
                  DeclarationFiles& files) {
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        tmp = temporal_de(ruta).string();
        const int err = files.create(tmp, fd);
        if (err != 0) {
            fd = -1;
            if (err != EEXIST || attempt >= 100) fail_write(ruta, err);
        }
    }
    auto abandon = [&](int err) {
        if (fd >= 0) files.close(fd);
        files.remove(tmp);
        fail_write(ruta, err);
    };
    auto write_all = [&](const std::string& bytes) {
        const char* p = bytes.data();
        std::size_t left = bytes.size();
        while (left > 0) {
            std::size_t n = 0;
            const int err = files.write(fd, p, left, n);
            if (err == EINTR) continue;
            if (err != 0) abandon(err);
            if (n == 0 || n > left) abandon(EIO);
            p += n;
            left -= n;
        }
    };
    constexpr std::size_t kBlock = 1 << 20;
    std::string block;
    block.reserve(kBlock + 4096);
    for (std::size_t i = 0; i < lineas.size(); ++i) {
        if (!append_latin1(block, lineas[i])) {
            files.close(fd);
            files.remove(tmp);
            throw std::runtime_error("La linea " + std::to_string(i + 1) +
                                     " no se puede escribir en ISO-8859-1; no se genero el XML");
        }
        block += "\r\n";
        if (block.size() >= kBlock) {
            write_all(block);
            block.clear();
        }
    }
    write_all(block);
    if (const int err = files.sync(fd); err != 0) abandon(err);
    const int err = files.close(fd);
    fd = -1;
    if (err != 0) abandon(err);
    if (const int rerr = files.rename(tmp, ruta.string()); rerr != 0) abandon(rerr);
    // Make the rename itself durable; a failure here leaves the new file in place all the same.
    files.sync_folder(ruta.parent_path().string());
}

}  // namespace

Declaracion construir_declaracion(const std::string& rif_agente, const std::string& periodo,
                                  const std::vector<WithholdingRecord>& lineas) {
    return construir_declaracion(rif_agente, periodo, lineas, {});
}

Declaracion construir_declaracion(const std::string& rif_agente, const std::string& periodo,
                                  const std::vector<WithholdingRecord>& lineas,
                                  const PorcionesDeLinea& porciones) {
    check_latin1(rif_agente, [] { return std::string("en el encabezado (RIF del agente)"); });
    check_latin1(periodo, [] { return std::string("en el encabezado (periodo)"); });
    Declaracion d;
    d.lineas.reserve(kHead + kPerLine * lineas.size() + 1);
    d.lineas.emplace_back("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>");
    d.lineas.push_back("<RelacionRetencionesISLR RifAgente=\"" + escape_attribute(rif_agente) +
                       "\" Periodo=\"" + escape_attribute(periodo) + "\">");
    std::string scratch, factura_scratch;
    SumaCentimos monto_total, ret_total;
    for (const WithholdingRecord& r : lineas) {
        const std::string_view factura = text_of(r, "numero_factura", factura_scratch);
        const double monto = finite_value(r, "monto_operacion", "monto de operacion", factura);
        const double pct =
            finite_value(r, "porcentaje_retencion", "porcentaje de retencion", factura);
        const double ret = finite_value(r, "monto_retenido", "monto retenido", factura);

        // Each text is checked where its invoice is known, so a failure names the line.
        const auto where = [&] { return "en la factura \"" + std::string(factura) + "\""; };
        const auto text_element = [&](std::string_view tag, std::string_view text) {
            check_latin1(text, where);
            d.lineas.push_back(element(tag, text, true));
        };
        const auto detail = [&](double base, double rate) {
            d.lineas.emplace_back("<DetalleRetencion>");
            text_element("RifRetenido", text_of(r, "rif", scratch));
            text_element("NumeroFactura", factura);
            text_element("NumeroControl", text_of(r, "numero_control", scratch));
            text_element("FechaOperacion", text_of(r, "fecha_operacion", scratch));
            // Codes are digits; escaping keeps the file well-formed should a stored code hold
            // markup.
            text_element("CodigoConcepto", codigo_text(text_of(r, "codigo_concepto", scratch)));
            d.lineas.push_back(element("MontoOperacion", monto_text(base), false));
            d.lineas.push_back(element("PorcentajeRetencion", porcentaje_text(rate), false));
            d.lineas.emplace_back("</DetalleRetencion>");
        };
        if (!porciones) {
            detail(monto, pct);
        } else {
            for (const PorcionRetencion& part : porciones(r)) {
                if (!std::isfinite(part.base) || !std::isfinite(part.porcentaje))
                    throw std::runtime_error("El monto de operacion de la factura \"" +
                                             std::string(factura) +
                                             "\" no es un numero finito; no se genero el XML");
                detail(part.base, part.porcentaje);
            }
        }

        d.registros += 1;
        monto_total.add(monto);
        ret_total.add(ret);
    }
    d.lineas.emplace_back("</RelacionRetencionesISLR>");
    d.total_monto = monto_total.total();
    d.total_ret = ret_total.total();
    return d;
}

std::vector<LineProblem> revisar_lineas_declaracion(const std::vector<WithholdingRecord>& lineas) {
    std::vector<LineProblem> out;
    for (const WithholdingRecord& r : lineas) {
        const std::string fecha = r.get_text("fecha_operacion");
        const bool bad_date = !leer_fecha(fecha);
        const bool no_control = trim(r.get_text("numero_control")).empty();
        if (!bad_date && !no_control) continue;
        std::string motivo;
        if (bad_date) motivo = fecha.empty() ? "Sin fecha" : "Fecha invalida: " + fecha;
        if (no_control) motivo += bad_date ? " y sin numero de control" : "Sin numero de control";
        out.push_back({r.get_int("id"), r.get_text("numero_factura"), std::move(motivo)});
    }
    return out;
}

std::string rif_agente_config(const ConfigRecord& config) {
    if (!config.contains("rif_agente")) return "J000000000";
    return config.get_text("rif_agente");
}

std::string nombre_archivo_xml(const std::string& periodo) {
    return "XML_relacionRetencionesISLR_" + periodo + ".xml";
}

void limpiar_temporales_declaracion() {
    try {
        const std::string carpeta = trim(get_config().get_text("ruta_salida_xml"));
        if (!carpeta.empty()) limpiar_temporales(carpeta);
    } catch (const std::exception&) {
        // A database that cannot be read now says so at the next action that needs it.
    }
}

int DeclarationFiles::create(const std::string& path, int& fd) {
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    return fd < 0 ? errno : 0;
}

int DeclarationFiles::write(int fd, const char* data, std::size_t size, std::size_t& written) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) return errno;
    written = static_cast<std::size_t>(n);
    return 0;
}

int DeclarationFiles::sync(int fd) { return ::fsync(fd) != 0 ? errno : 0; }

int DeclarationFiles::close(int fd) { return ::close(fd) != 0 ? errno : 0; }

int DeclarationFiles::rename(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) != 0 ? errno : 0;
}

int DeclarationFiles::remove(const std::string& path) {
    return ::unlink(path.c_str()) != 0 ? errno : 0;
}

int DeclarationFiles::sync_folder(const std::string& path) { return sincronizar_carpeta(path); }

ResultadoXml escribir_declaracion(const Declaracion& decl, std::int64_t periodo_id,
                                  const std::string& periodo, const std::string& carpeta) {
    DeclarationFiles files;
    return escribir_declaracion(decl, periodo_id, periodo, carpeta, files);
}

ResultadoXml escribir_declaracion(const Declaracion& decl, std::int64_t periodo_id,
                                  const std::string& periodo, const std::string& carpeta,
                                  DeclarationFiles& files) {
    if (carpeta.empty()) throw std::runtime_error("No se indico la carpeta de salida");
    const fs::path dir(carpeta);
    std::error_code ec;
    if (!fs::exists(dir, ec)) {
        fs::create_directories(dir, ec);
        if (ec)
            throw std::runtime_error("No se pudo crear la carpeta " + carpeta + ": " +
                                     texto_errno(ec.value()));
    }
    if (!fs::is_directory(dir, ec))
        throw std::runtime_error("La ruta " + carpeta + " no es una carpeta");

    ResultadoXml res;
    res.nombre_archivo = nombre_archivo_xml(periodo);
    const fs::path ruta = dir / res.nombre_archivo;
    res.ruta = ruta.string();
    res.registros = decl.registros;
    res.total_monto = decl.total_monto;
    res.total_ret = decl.total_ret;

    limpiar_temporales(dir);
    write_atomic(ruta, decl.lineas, files);
    registrar_xml(periodo_id, res.nombre_archivo, res.ruta, res.registros, res.total_monto,
                  res.total_ret);
    marcar_declarado(periodo_id);
    update_config({{"ruta_salida_xml", Value(carpeta)}});
    return res;
}

}  // namespace quorvi
