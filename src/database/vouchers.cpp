#include "database/vouchers.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>
#include <stdexcept>

#include "database/clock.h"
#include "database/file_tables.h"
#include "database/shared_steps.h"
#include "database/sql.h"
#include "database/sqlite_storage.h"
#include "database/storage.h"

namespace quorvi {

namespace {

// The register, and the last number given per agent and year: kept apart so that a number stays
// used even when its voucher's row is gone.
void create_tables(SQLite::Database& db) {
    db.exec(R"(CREATE TABLE IF NOT EXISTS comprobantes_emitidos (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    agente_rif TEXT NOT NULL,
    anio INTEGER NOT NULL,
    secuencia INTEGER NOT NULL,
    numero TEXT NOT NULL,
    fecha_emision TEXT NOT NULL,
    periodo TEXT NOT NULL,
    beneficiario_id INTEGER NOT NULL,
    beneficiario_rif TEXT NOT NULL,
    beneficiario_nombre TEXT NOT NULL,
    lineas TEXT NOT NULL,
    cantidad_lineas INTEGER NOT NULL,
    huella TEXT NOT NULL,
    total_monto REAL NOT NULL DEFAULT 0,
    total_retenido REAL NOT NULL DEFAULT 0,
    sustituye TEXT,
    UNIQUE (agente_rif, anio, secuencia)
))");
    db.exec(
        "CREATE INDEX IF NOT EXISTS idx_comprobantes_benef "
        "ON comprobantes_emitidos(agente_rif, periodo, beneficiario_id)");
    db.exec(R"(CREATE TABLE IF NOT EXISTS comprobantes_secuencia (
    agente_rif TEXT NOT NULL,
    anio INTEGER NOT NULL,
    ultimo INTEGER NOT NULL,
    PRIMARY KEY (agente_rif, anio)
))");
}

// The next number of an agent's year; never one given before, even when the counter's row was
// lost and the register still holds higher numbers.
std::int64_t next_number(SQLite::Database& db, const std::string& rif, std::int64_t anio) {
    exec_bound(db,
               "INSERT OR IGNORE INTO comprobantes_secuencia (agente_rif, anio, ultimo) "
               "VALUES (?, ?, 0)",
               rif, anio);
    exec_bound(db,
               "UPDATE comprobantes_secuencia SET ultimo = 1 + max(ultimo, "
               "(SELECT COALESCE(MAX(secuencia), 0) FROM comprobantes_emitidos "
               "WHERE agente_rif = ?1 AND anio = ?2)) WHERE agente_rif = ?1 AND anio = ?2",
               rif, anio);
    return query_one(db,
                     "SELECT ultimo FROM comprobantes_secuencia WHERE agente_rif = ? AND anio = ?",
                     rif, anio)
        .get_int("ultimo");
}

}  // namespace

std::int64_t anio_de_periodo(const std::string& periodo) {
    if (periodo.size() < 3) throw std::invalid_argument("Periodo invalido: " + periodo);
    std::int64_t y = 0;
    for (std::size_t i = 0; i + 2 < periodo.size(); ++i) {
        const char c = periodo[i];
        if (c < '0' || c > '9') throw std::invalid_argument("Periodo invalido: " + periodo);
        y = y * 10 + (c - '0');
    }
    return y;
}

std::string ids_unidos(const std::vector<std::int64_t>& ids) {
    std::string out;
    for (std::int64_t id : ids) {
        if (!out.empty()) out += ',';
        out += std::to_string(id);
    }
    return out;
}

void crear_tablas_comprobantes(SQLite::Database& db) { create_tables(db); }

std::string numero_comprobante(std::int64_t anio, std::int64_t secuencia) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04lld-%06lld", static_cast<long long>(anio),
                  static_cast<long long>(secuencia));
    return buf;
}

std::vector<IssuedVoucher> emitir_comprobantes(const std::vector<VoucherToIssue>& vouchers) {
    return storage()->emitir_comprobantes(vouchers);
}

std::vector<Record> get_comprobantes_emitidos() { return storage()->get_comprobantes_emitidos(); }

std::vector<IssuedVoucher> SqliteStorage::emitir_comprobantes(
    const std::vector<VoucherToIssue>& vouchers) {
    return write_tx([&](SQLite::Database& db) {
        create_tables(db);
        const std::string now = timestamp_now();
        SQLite::Statement last(db,
                               "SELECT numero, fecha_emision, huella FROM comprobantes_emitidos "
                               "WHERE agente_rif = ? AND periodo = ? AND beneficiario_id = ? "
                               "ORDER BY id DESC LIMIT 1");
        SQLite::Statement add(
            db,
            "INSERT INTO comprobantes_emitidos (agente_rif, anio, secuencia, numero, "
            "fecha_emision, periodo, beneficiario_id, beneficiario_rif, beneficiario_nombre, "
            "lineas, cantidad_lineas, huella, total_monto, total_retenido, sustituye) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        std::vector<IssuedVoucher> out;
        out.reserve(vouchers.size());
        for (const VoucherToIssue& v : vouchers) {
            bind_all(last, v.agente_rif, v.periodo, v.beneficiario_id);
            const Record prev = read_one(last);
            last.reset();
            if (!prev.empty() && prev.get_text("huella") == v.huella) {
                out.push_back({prev.get_text("numero"), prev.get_text("fecha_emision"), {}, false});
                continue;
            }
            const std::int64_t anio = anio_de_periodo(v.periodo);
            const std::int64_t n = next_number(db, v.agente_rif, anio);
            IssuedVoucher issued{numero_comprobante(anio, n), now, prev.get_text("numero"), true};
            bind_all(add, v.agente_rif, anio, n, issued.numero, now, v.periodo, v.beneficiario_id,
                     v.beneficiario_rif, v.beneficiario_nombre, ids_unidos(v.lineas),
                     static_cast<std::int64_t>(v.lineas.size()), v.huella, v.total_monto,
                     v.total_retenido,
                     issued.sustituye.empty() ? Value() : Value(issued.sustituye));
            add.exec();
            add.reset();
            out.push_back(std::move(issued));
        }
        return out;
    });
}

std::vector<Record> SqliteStorage::get_comprobantes_emitidos() {
    auto db = get_connection();
    create_tables(*db);
    return query_all(*db,
                     "SELECT c.*, (SELECT s.numero FROM comprobantes_emitidos s "
                     "WHERE s.agente_rif = c.agente_rif AND s.sustituye = c.numero "
                     "ORDER BY s.id LIMIT 1) AS sustituido_por "
                     "FROM comprobantes_emitidos c ORDER BY c.id DESC");
}

}  // namespace quorvi
