#include "database/operations.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "database/line_key.h"
#include "database/nfc.h"
#include "database/rows.h"
#include "database/shared_steps.h"
#include "database/sql.h"
#include "database/sqlite_storage.h"
#include "database/storage.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

std::size_t utf8_length(std::string_view s) {
    return static_cast<std::size_t>(std::count_if(
        s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

}  // namespace

// Each text goes in with its length, so no text can pass for two; the amount as its exact digits.
std::string line_key(std::int64_t periodo, std::int64_t benef, std::string_view fac,
                     std::string_view ctrl, std::string_view fecha, double monto) {
    std::string key = std::to_string(periodo) + ':' + std::to_string(benef) + ':';
    for (std::string_view t : {fac, ctrl, fecha}) {
        key += std::to_string(t.size());
        key += ':';
        key += t;
    }
    char buf[32];
    const auto res = std::to_chars(buf, buf + sizeof buf, monto);
    key.append(buf, res.ptr);
    return key;
}

std::vector<std::size_t> held_lines(const std::vector<ImportLine>& lineas,
                                    const std::vector<std::int64_t>& benef,
                                    const std::unordered_set<std::string>& held) {
    std::vector<std::size_t> out;
    if (held.empty()) return out;
    for (std::size_t i = 0; i < lineas.size(); ++i) {
        const BatchEntry& e = lineas[i].linea;
        if (benef[i] != 0 &&
            held.contains(line_key(e.periodo_id, benef[i], e.numero_factura, e.numero_control,
                                   e.fecha_operacion, e.monto_operacion)))
            out.push_back(i);
    }
    return out;
}

// --- Configuration, periods, beneficiaries -------------------------------------------------------
// The operations of the Storage interface go to the back end in use; the others run on the file.

ConfigRecord get_config() { return storage()->get_config(); }

double valor_ut_vigente() { return storage()->valor_ut_vigente(); }

double valor_ut_vigente(SQLite::Database& db) {
    return query_one(db, "SELECT valor_ut FROM configuracion WHERE id = ?", 1)
        .get_double("valor_ut", VALOR_UT_POR_DEFECTO);
}

void update_config(const std::vector<std::pair<std::string, Value>>& kw) {
    storage()->update_config(kw);
}

PeriodRecord get_or_create_periodo(std::int64_t anio, std::int64_t mes,
                                   std::optional<double> valor_ut) {
    return storage()->get_or_create_periodo(anio, mes, valor_ut);
}

std::vector<PeriodRecord> get_all_periodos() { return storage()->get_all_periodos(); }

BeneficiaryRecord get_or_create_beneficiario(const std::string& rif, const std::string& nombre,
                                             const std::string& tipo, const std::string& cat) {
    return storage()->get_or_create_beneficiario(rif, nombre, tipo, cat);
}

bool nombre_contiene(std::string_view nombre_nfc, std::string_view buscado) {
    auto lower = [](std::string_view t) {
        std::string out(t);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return out;
    };
    return lower(nombre_nfc).find(lower(buscado)) != std::string::npos;
}

std::optional<BeneficiaryRecord> find_beneficiario_by_name(const std::string& nombre) {
    return storage()->find_beneficiario_by_name(nombre);
}

BusquedaPorNombre buscar_beneficiario_por_nombre(const std::string& nombre) {
    return storage()->buscar_beneficiario_por_nombre(nombre);
}

// Names compare in NFC: a name typed with combining accents finds the one stored composed, and a
// row stored before names were normalised is normalised for the comparison.
std::optional<BeneficiaryRecord> SqliteStorage::find_beneficiario_by_name(
    const std::string& nombre) {
    auto db = get_connection();
    register_nfc(*db);
    Record r = query_one(
        *db, "SELECT * FROM beneficiarios WHERE nfc(nombre) LIKE ? ESCAPE '\\' ORDER BY id LIMIT 1",
        contains_pattern(nombre_guardado(nombre)));
    if (r.empty()) return std::nullopt;
    return r;
}

BusquedaPorNombre SqliteStorage::buscar_beneficiario_por_nombre(const std::string& nombre) {
    BusquedaPorNombre out;
    const std::string wanted = nombre_guardado(nombre);
    if (wanted.empty()) return out;
    auto db = get_connection();
    register_nfc(*db);
    std::vector<Record> found = query_all(
        *db, "SELECT * FROM beneficiarios WHERE nfc(nombre) LIKE ? ESCAPE '\\' ORDER BY id",
        contains_pattern(wanted));
    // A copy: the first match may be both.
    for (const Record& b : found)
        if (nombre_guardado(b.get_text("nombre")) == wanted) {
            out.igual = b;
            break;
        }
    if (!found.empty()) out.contiene = std::move(found.front());
    return out;
}

std::optional<BeneficiaryRecord> find_beneficiario_by_rif(const std::string& rif) {
    return storage()->find_beneficiario_by_rif(rif);
}

std::vector<BeneficiaryRecord> get_all_beneficiarios(bool activos) {
    return storage()->get_all_beneficiarios(activos);
}

// --- Withholding lines ---------------------------------------------------------------------------

void insertar_retencion(std::int64_t periodo_id, std::int64_t benef_id, const std::string& fac,
                        const std::string& ctrl, const std::string& fecha, const std::string& cod,
                        double monto, double pct, double ret, double sust,
                        const std::string& origen) {
    storage()->insertar_retencion(periodo_id, benef_id, fac, ctrl, fecha, cod, monto, pct, ret,
                                  sust, origen);
}

void insertar_retenciones_batch(const std::vector<BatchEntry>& registros) {
    storage()->insertar_retenciones_batch(registros);
}

// --- Import --------------------------------------------------------------------------------------

std::vector<std::size_t> lineas_repetidas(const std::vector<NewBeneficiary>& nuevos,
                                          const std::vector<ImportLine>& lineas) {
    return storage()->lineas_repetidas(nuevos, lineas);
}

std::vector<std::size_t> guardar_importacion(const std::vector<NewBeneficiary>& nuevos,
                                             const std::vector<ImportLine>& lineas) {
    return storage()->guardar_importacion(nuevos, lineas);
}

std::vector<WithholdingRecord> get_retenciones_periodo(std::int64_t periodo_id, bool solo_sel) {
    return storage()->get_retenciones_periodo(periodo_id, solo_sel);
}

void eliminar_retenciones_periodo(std::int64_t pid) {
    storage()->eliminar_retenciones_periodo(pid);
}

void toggle_seleccion(std::int64_t rid, bool val) { storage()->toggle_seleccion(rid, val); }

void seleccionar_todos(std::int64_t pid, bool val) { storage()->seleccionar_todos(pid, val); }

// --- Concept catalogue ---------------------------------------------------------------------------

std::string codigo_de_sustraendo(const Value& codigo) {
    std::string code = value_text(codigo);
    const std::size_t len = utf8_length(code);
    if (len < 3) code.insert(0, 3 - len, '0');
    return code;
}

bool codigo_tiene_sustraendo(const Value& codigo) {
    return storage()->codigo_tiene_sustraendo(codigo);
}

bool SqliteStorage::codigo_tiene_sustraendo(const Value& codigo) {
    const std::string code = codigo_de_sustraendo(codigo);
    auto db = get_connection();
    SQLite::Statement st(*db, "SELECT tiene_sustraendo FROM codigos_concepto WHERE codigo = ?");
    bind_all(st, code);
    if (!st.executeStep()) return false;
    const SQLite::Column c = st.getColumn(0);
    switch (c.getType()) {
        case SQLITE_INTEGER:
            return c.getInt64() != 0;
        case SQLITE_NULL:
            return false;
        default:
            return c.getDouble() != 0.0;
    }
}

}  // namespace quorvi
