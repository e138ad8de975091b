#include "database/corrections.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <cmath>
#include <stdexcept>

#include "database/clock.h"
#include "database/concepts.h"
#include "database/nfc.h"
#include "database/shared_steps.h"
#include "database/sql.h"
#include "database/sqlite_storage.h"
#include "database/storage.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

constexpr const char* kLineWithBeneficiary =
    "SELECT r.*, b.rif, b.nombre, b.tipo_persona FROM retenciones r "
    "JOIN beneficiarios b ON b.id = r.beneficiario_id WHERE r.id = ?";

}  // namespace

std::string catalogue_code(std::string code) {
    if (code.size() < 3) code.insert(0, 3 - code.size(), '0');
    return code;
}

void check_line(const LineaManual& l) {
    if (!leer_fecha(l.fecha_operacion))
        throw std::invalid_argument("Fecha invalida: '" + l.fecha_operacion + "' (use DD/MM/YYYY)");
    if (!std::isfinite(l.monto_operacion) || l.monto_operacion < 0)
        throw std::invalid_argument("Monto invalido");
    if (!std::isfinite(l.porcentaje_retencion) || l.porcentaje_retencion < 0 ||
        l.porcentaje_retencion > 100)
        throw std::invalid_argument("Porcentaje invalido");
    if (trim(l.numero_factura).empty()) throw std::invalid_argument("Factura requerida");
    if (trim(l.codigo_concepto).empty()) throw std::invalid_argument("Codigo requerido");
}

BeneficiarioCorregido beneficiario_corregido(const std::string& rif, const std::string& nombre) {
    BeneficiarioCorregido b{normalizar_rif(rif), nfc(upper(trim(nombre)))};
    if (!valid_rif(b.rif)) throw std::invalid_argument("RIF invalido");
    if (b.nombre.empty()) throw std::invalid_argument("Nombre requerido");
    return b;
}

namespace {

// The withholding a correction of the stored line `antes` (null: a new line of the period)
// stores, read on the connection of the running transaction; an edited line (`rid`) counts the
// Tarifa N. 2 base of the lines stored before it only.
RetencionCorregida withholding_in(SQLite::Database& db, std::int64_t periodo_id,
                                  const Record* antes, const LineaManual& l,
                                  std::optional<std::int64_t> rid = std::nullopt) {
    if (query_one(db, "SELECT id FROM periodos WHERE id = ?", periodo_id).empty())
        throw std::runtime_error("El periodo ya no existe");
    const std::vector<Record> code =
        query_all(db,
                  "SELECT c.*, f.base_pct, f.tarifa, f.porcentaje FROM codigos_concepto c "
                  "LEFT JOIN conceptos_decreto f ON f.codigo = c.codigo WHERE c.codigo = ?",
                  catalogue_code(trim(l.codigo_concepto)));
    const bool tarifa2 = !code.empty() && datos_concepto(code.front()).tarifa == Tarifa::Tarifa2;
    const double before = tarifa2 ? acumulado_tarifa2(db, l.beneficiario_id, periodo_id, rid) : 0;
    return retencion_corregida(l, antes, valor_ut_vigente(db), code, before);
}

}  // namespace

std::vector<Record> get_codigos_concepto() { return get_conceptos(); }

PeriodRecord get_periodo(std::int64_t pid) { return storage()->get_periodo(pid); }

WithholdingRecord get_retencion(std::int64_t rid) { return storage()->get_retencion(rid); }

std::int64_t agregar_retencion_manual(std::int64_t periodo_id, const LineaManual& l) {
    return storage()->agregar_retencion_manual(periodo_id, l);
}

void editar_retencion(std::int64_t rid, const LineaManual& l) {
    storage()->editar_retencion(rid, l);
}

std::size_t eliminar_retenciones(const std::vector<std::int64_t>& ids) {
    return storage()->eliminar_retenciones(ids);
}

void actualizar_beneficiario(std::int64_t id, const std::string& rif, const std::string& nombre,
                             const std::string& tipo, const std::string& cat) {
    storage()->actualizar_beneficiario(id, rif, nombre, tipo, cat);
}

void set_beneficiario_activo(std::int64_t id, bool activo) {
    storage()->set_beneficiario_activo(id, activo);
}

std::int64_t contar_retenciones_beneficiario(std::int64_t id) {
    return storage()->contar_retenciones_beneficiario(id);
}

void marcar_declarado(std::int64_t pid) { storage()->marcar_declarado(pid); }

PeriodRecord SqliteStorage::get_periodo(std::int64_t pid) {
    return select_one("SELECT * FROM periodos WHERE id = ?", pid);
}

WithholdingRecord SqliteStorage::get_retencion(std::int64_t rid) {
    return select_one(kLineWithBeneficiary, rid);
}

Retencion calculo_de_linea(const LineaManual& l, double valor_ut,
                           const std::vector<Record>& codigos, double acumulado_previo) {
    const std::string code = catalogue_code(trim(l.codigo_concepto));
    DatosConcepto facts;  // a code the catalogue lacks: the whole amount, no sustraendo
    for (const Record& c : codigos)
        if (c.get_text("codigo") == code) facts = datos_concepto(c);
    return calcular_concepto(facts, l.monto_operacion, valor_ut, l.porcentaje_retencion,
                             acumulado_previo);
}

std::pair<double, double> retencion_de_linea(const LineaManual& l, double valor_ut,
                                             const std::vector<Record>& codigos,
                                             double acumulado_previo) {
    const Retencion r = calculo_de_linea(l, valor_ut, codigos, acumulado_previo);
    return {r.retenido, r.sustraendo};
}

RetencionCorregida retencion_corregida(const LineaManual& l, const WithholdingRecord* antes,
                                       double valor_ut, const std::vector<Record>& codigos,
                                       double acumulado_previo) {
    if (antes && l.monto_operacion == antes->get_double("monto_operacion") &&
        l.porcentaje_retencion == antes->get_double("porcentaje_retencion") &&
        catalogue_code(trim(l.codigo_concepto)) ==
            catalogue_code(trim(antes->get_text("codigo_concepto"))))
        return {antes->get_double("monto_retenido"), antes->get_double("sustraendo"), std::nullopt,
                antes->get_double("porcentaje_retencion")};
    const Retencion r = calculo_de_linea(l, valor_ut, codigos, acumulado_previo);
    return {r.retenido, r.sustraendo, valor_ut, r.porcentaje};
}

std::int64_t SqliteStorage::agregar_retencion_manual(std::int64_t periodo_id,
                                                     const LineaManual& l) {
    check_line(l);
    return write_tx([&](SQLite::Database& db) {
        const RetencionCorregida w = withholding_in(db, periodo_id, nullptr, l);
        exec_bound(db,
                   "INSERT INTO retenciones (periodo_id, beneficiario_id, numero_factura, "
                   "numero_control, fecha_operacion, codigo_concepto, monto_operacion, "
                   "porcentaje_retencion, monto_retenido, sustraendo, origen) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                   periodo_id, l.beneficiario_id, trim(l.numero_factura), trim(l.numero_control),
                   l.fecha_operacion, trim(l.codigo_concepto), l.monto_operacion, w.porcentaje,
                   w.retenido, w.sustraendo, std::string(ORIGEN_MANUAL));
        return db.getLastInsertRowid();
    });
}

void SqliteStorage::editar_retencion(std::int64_t rid, const LineaManual& l) {
    check_line(l);
    write_tx([&](SQLite::Database& db) {
        const Record line = query_one(db, "SELECT * FROM retenciones WHERE id = ?", rid);
        if (line.empty()) throw std::runtime_error("La linea ya no existe");
        const RetencionCorregida w = withholding_in(db, line.get_int("periodo_id"), &line, l, rid);
        exec_bound(db,
                   "UPDATE retenciones SET beneficiario_id = ?, numero_factura = ?, "
                   "numero_control = ?, fecha_operacion = ?, codigo_concepto = ?, "
                   "monto_operacion = ?, porcentaje_retencion = ?, monto_retenido = ?, "
                   "sustraendo = ? WHERE id = ?",
                   l.beneficiario_id, trim(l.numero_factura), trim(l.numero_control),
                   l.fecha_operacion, trim(l.codigo_concepto), l.monto_operacion, w.porcentaje,
                   w.retenido, w.sustraendo, rid);
    });
}

std::size_t SqliteStorage::eliminar_retenciones(const std::vector<std::int64_t>& ids) {
    if (ids.empty()) return 0;
    return write_tx([&](SQLite::Database& db) {
        SQLite::Statement del(db, "DELETE FROM retenciones WHERE id = ?");
        std::size_t n = 0;
        for (std::int64_t id : ids) {
            bind_all(del, id);
            n += static_cast<std::size_t>(del.exec());
            del.reset();
        }
        return n;
    });
}

void SqliteStorage::actualizar_beneficiario(std::int64_t id, const std::string& rif,
                                            const std::string& nombre, const std::string& tipo,
                                            const std::string& cat) {
    const BeneficiarioCorregido checked = beneficiario_corregido(rif, nombre);
    const std::string& key = checked.rif;
    const std::string& name = checked.nombre;
    write_tx([&](SQLite::Database& db) {
        const Record other =
            query_one(db, "SELECT nombre FROM beneficiarios WHERE rif = ? AND id <> ?", key, id);
        if (!other.empty())
            throw std::runtime_error("El RIF " + key + " ya pertenece a " +
                                     other.get_text("nombre"));
        SQLite::Statement st(db,
                             "UPDATE beneficiarios SET rif = ?, nombre = ?, tipo_persona = ?, "
                             "categoria = ?, updated_at = ? WHERE id = ?");
        bind_all(st, key, name, tipo, cat, timestamp_now(), id);
        if (st.exec() == 0) throw std::runtime_error("El beneficiario ya no existe");
    });
}

void SqliteStorage::set_beneficiario_activo(std::int64_t id, bool activo) {
    write_tx([&](SQLite::Database& db) {
        exec_bound(db, "UPDATE beneficiarios SET activo = ?, updated_at = ? WHERE id = ?", activo,
                   timestamp_now(), id);
    });
}

std::int64_t SqliteStorage::contar_retenciones_beneficiario(std::int64_t id) {
    return select_one("SELECT COUNT(*) AS n FROM retenciones WHERE beneficiario_id = ?", id)
        .get_int("n");
}

void SqliteStorage::marcar_declarado(std::int64_t pid) {
    write_tx([&](SQLite::Database& db) {
        exec_bound(db, "UPDATE periodos SET estado = ?, fecha_declaracion = ? WHERE id = ?",
                   std::string(ESTADO_DECLARADO), timestamp_now(), pid);
    });
}

bool es_declarado(const PeriodRecord& p) { return p.get_text("estado") == ESTADO_DECLARADO; }

}  // namespace quorvi
