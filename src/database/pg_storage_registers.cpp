// The server's search of beneficiaries by name, the agent's settings, the voucher register and the
// saved import formats, as the file's (operations.h, agent_settings.h, vouchers.h, mappings.h).
// The server's schema has their tables from init_db on.

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "database/clock.h"
#include "database/nfc.h"
#include "database/pg_records.h"
#include "database/pg_storage.h"
#include "database/shared_steps.h"

namespace quorvi {

namespace {

// The stored row of a beneficiary.
BeneficiaryRecord beneficiary(PgConnection& c, std::int64_t id) {
    // An id without a row gives an empty record.
    return pg_record(c.exec("SELECT * FROM beneficiarios WHERE id = $1", {id}));
}

// The first beneficiary, by id, whose name in NFC holds `wanted` (nombre_contiene) and, with
// `igual`, the first such one whose name as stored is `wanted`. The names are compared here, as
// the file compares them with its own nfc() function: the server has no such function, and its
// case folding is not the file's.
struct NameMatches {
    // Each stays unset until a name matches. They can be different rows: for "ANA", with id 3 "ANA
    // MARIA" and id 8 "ANA", contiene is 3 and igual is 8.
    std::optional<std::int64_t> contiene, igual;
};
// `wanted` must already have passed through nombre_guardado, as both callers see to; it is
// compared here as it comes.
NameMatches name_matches(PgConnection& c, const std::string& wanted, bool igual) {
    NameMatches out;
    // The order by id is what makes the first match the one with the lowest id.
    const PgResult names = c.exec("SELECT id, nombre FROM beneficiarios ORDER BY id");
    for (int row = 0; row < names.rows(); ++row) {
        const std::string name = names.text(row, 1);
        // This comes before the test for equality, so a name can only become igual if it also
        // counts as containing the text.
        if (!nombre_contiene(nfc(name), wanted)) continue;
        const std::int64_t id = names.int64(row, 0);
        if (!out.contiene) out.contiene = id;
        // Without `igual` the first match settles the search. With it the loop goes on, through
        // all names if none is equal.
        if (!igual) break;
        if (nombre_guardado(name) == wanted) {
            out.igual = id;
            break;
        }
    }
    return out;
}

// The next number of an agent's year; never one given before, even when the counter's row was
// lost and the register still holds higher numbers.
std::int64_t next_number(PgConnection& c, const std::string& rif, std::int64_t anio) {
    // Makes sure the counter has a row, since the UPDATE below could not return a number without
    // one. A counter already there keeps its value.
    c.exec(
        "INSERT INTO comprobantes_secuencia (agente_rif, anio, ultimo) VALUES ($1, $2, 0) "
        "ON CONFLICT (agente_rif, anio) DO NOTHING",
        {rif, anio});
    // Goes one past the higher of counter and register. A lost counter restarts at 0, and with 41
    // as the highest number in the register the next is 42; a counter at 57 with the same register
    // gives 58. COALESCE covers a year without vouchers, whose first number is 1. The counter is
    // written in the caller's transaction, so a rollback takes the number back too.
    return c
        .exec(
            "UPDATE comprobantes_secuencia SET ultimo = 1 + GREATEST(ultimo, "
            "(SELECT COALESCE(MAX(secuencia), 0) FROM comprobantes_emitidos "
            "WHERE agente_rif = $1 AND anio = $2)) WHERE agente_rif = $1 AND anio = $2 "
            "RETURNING ultimo",
            {rif, anio})
        .int64(0, 0);
}

}  // namespace

// --- Beneficiaries by name -----------------------------------------------------------------------

std::optional<BeneficiaryRecord> PgStorage::find_beneficiario_by_name(const std::string& nombre) {
    // Brought to the stored form once, before the transaction, as name_matches expects.
    const std::string wanted = nombre_guardado(nombre);
    return transaction(
        db(),
        [&](PgConnection& c) -> std::optional<BeneficiaryRecord> {
            // The search for names and the read of the row are two statements. RepeatableRead
            // gives them one snapshot, so the id found still has its row when it is read.
            const NameMatches m = name_matches(c, wanted, false);
            if (!m.contiene) return std::nullopt;
            return beneficiary(c, *m.contiene);
        },
        PgIsolation::RepeatableRead);
}

BusquedaPorNombre PgStorage::buscar_beneficiario_por_nombre(const std::string& nombre) {
    const std::string wanted = nombre_guardado(nombre);
    // A name with nothing left in its stored form finds nobody: both results stay unset and the
    // server is not asked.
    if (wanted.empty()) return {};
    return transaction(
        db(),
        [&](PgConnection& c) {
            BusquedaPorNombre out;
            // Asks for both matches in a single pass over the names. When the two are the same
            // beneficiary, its row is simply read twice.
            const NameMatches m = name_matches(c, wanted, true);
            if (m.contiene) out.contiene = beneficiary(c, *m.contiene);
            if (m.igual) out.igual = beneficiary(c, *m.igual);
            return out;
        },
        PgIsolation::RepeatableRead);
}

// --- The agent's settings ------------------------------------------------------------------------

std::string PgStorage::get_ajuste_agente(const std::string& clave) {
    // A key never stored gives an empty record to read the value from, not an exception.
    return pg_record(db().exec("SELECT valor FROM ajustes_agente WHERE clave = $1", {clave}))
        .get_text("valor");
}

void PgStorage::set_ajustes_agente(
    const std::vector<std::pair<std::string, std::string>>& valores) {
    // All settings are stored or none. They are written in the order given, so of a key listed
    // twice the later value stays; keys not listed keep theirs.
    transaction(db(), [&](PgConnection& c) {
        for (const auto& [clave, valor] : valores)
            c.exec(
                "INSERT INTO ajustes_agente (clave, valor) VALUES ($1, $2) "
                "ON CONFLICT (clave) DO UPDATE SET valor = excluded.valor",
                {clave, valor});
    });
}

// --- Vouchers ------------------------------------------------------------------------------------

std::vector<IssuedVoucher> PgStorage::emitir_comprobantes(
    const std::vector<VoucherToIssue>& vouchers) {
    return transaction(db(), [&](PgConnection& c) {
        // One issue at a time in the schema: the last voucher read is still the last one when the
        // next is stored.
        c.lock_for_transaction(pg_lock_key("comprobantes", schema_));
        // One time for the whole batch: every voucher newly issued by this call carries the same
        // date of issue.
        const std::string now = timestamp_now();
        std::vector<IssuedVoucher> out;
        out.reserve(vouchers.size());
        for (const VoucherToIssue& v : vouchers) {
            // Only the last voucher of this agent, period and beneficiary counts. It may be one
            // stored earlier in this same loop, as a transaction sees its own inserts.
            const Record prev =
                pg_record(c.exec("SELECT numero, fecha_emision, huella FROM comprobantes_emitidos "
                                 "WHERE agente_rif = $1 AND periodo = $2 AND beneficiario_id = $3 "
                                 "ORDER BY id DESC LIMIT 1",
                                 {v.agente_rif, v.periodo, v.beneficiario_id}));
            // The same huella as the last voucher means nothing new to issue: its number and
            // original date are returned with false, and no number is used up. After vouchers with
            // huellas A and B, asking for A again does issue a new one, since the last is B.
            if (!prev.empty() && prev.get_text("huella") == v.huella) {
                out.push_back({prev.get_text("numero"), prev.get_text("fecha_emision"), {}, false});
                continue;
            }
            // The year comes from the voucher's period and not from the clock, so a period of last
            // year issued today takes a number of last year's series.
            const std::int64_t anio = anio_de_periodo(v.periodo);
            const std::int64_t n = next_number(c, v.agente_rif, anio);
            // With an earlier voucher of different content, the new one names it as the one it
            // replaces. Without one that text is empty, and the INSERT stores null instead.
            IssuedVoucher issued{numero_comprobante(anio, n), now, prev.get_text("numero"), true};
            c.exec(
                "INSERT INTO comprobantes_emitidos (agente_rif, anio, secuencia, numero, "
                "fecha_emision, periodo, beneficiario_id, beneficiario_rif, beneficiario_nombre, "
                "lineas, cantidad_lineas, huella, total_monto, total_retenido, sustituye) "
                "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15)",
                {v.agente_rif, anio, n, issued.numero, now, v.periodo, v.beneficiario_id,
                 v.beneficiario_rif, v.beneficiario_nombre, ids_unidos(v.lineas),
                 static_cast<std::int64_t>(v.lineas.size()), v.huella, v.total_monto,
                 v.total_retenido,
                 issued.sustituye.empty() ? PgParam() : PgParam(issued.sustituye)});
            // Moved only now, because the INSERT above still reads its number and the voucher it
            // replaces.
            out.push_back(std::move(issued));
        }
        return out;
    });
}

std::vector<Record> PgStorage::get_comprobantes_emitidos() {
    // Only the newer voucher stores the link, in sustituye; the subquery follows it backwards. If
    // voucher 8 replaced voucher 5, the row of 5 shows 8 in sustituido_por, and a voucher not
    // replaced shows null. The agent is compared as well, since numbers are counted for each agent
    // apart.
    return pg_records(
        db().exec("SELECT c.*, (SELECT s.numero FROM comprobantes_emitidos s "
                  "WHERE s.agente_rif = c.agente_rif AND s.sustituye = c.numero "
                  "ORDER BY s.id LIMIT 1) AS sustituido_por "
                  "FROM comprobantes_emitidos c ORDER BY c.id DESC"));
}

// --- Import formats ------------------------------------------------------------------------------

std::vector<MapeoImportacion> PgStorage::get_mapeos() {
    std::vector<MapeoImportacion> out;
    for (const Record& r :
         pg_records(db().exec("SELECT * FROM mapeos_importacion ORDER BY nombre, id")))
        out.push_back(mapeo_de_registro(r));
    return out;
}

std::int64_t PgStorage::guardar_mapeo(const MapeoImportacion& m) {
    // The name in its stored form is the key of a format: saving under a name already there
    // overwrites that format and keeps its id.
    const std::string nombre = nombre_de_mapeo(m.nombre);
    return transaction(db(), [&](PgConnection& c) {
        // Creates a row with just the name if there is none, so that the UPDATE below serves new
        // and existing formats alike and always has an id to return. Both run in one transaction,
        // so a failed UPDATE leaves no half-filled format behind.
        c.exec(
            "INSERT INTO mapeos_importacion (nombre) VALUES ($1) ON CONFLICT (nombre) DO NOTHING",
            {nombre});
        // The order in `columnas` is fixed by the statement below: 0 fecha, 1 rif, 2 nombre, 3
        // factura, 4 control, 5 monto, 6 concepto, 7 porcentaje. Another order would store columns
        // under the wrong fields.
        const auto& k = m.columnas;
        return c
            .exec(
                "UPDATE mapeos_importacion SET encabezados = $1, hoja = $2, "
                "fila_encabezado = $3, col_fecha = $4, col_rif = $5, col_nombre = $6, "
                "col_factura = $7, col_control = $8, col_monto = $9, col_concepto = $10, "
                "col_porcentaje = $11, codigo_concepto = $12, categoria = $13, separador = $14, "
                "codificacion = $15, separador_decimal = $16, orden_fecha = $17, "
                "updated_at = to_char(LOCALTIMESTAMP, 'YYYY-MM-DD HH24:MI:SS') "
                "WHERE nombre = $18 RETURNING id",
                {encabezados_unidos(m.encabezados), m.hoja, m.fila_encabezado, k[0], k[1], k[2],
                 k[3], k[4], k[5], k[6], k[7], m.codigo, m.categoria, m.separador, m.codificacion,
                 m.separador_decimal, m.orden_fecha, nombre})
            .int64(0, 0);
    });
}

void PgStorage::renombrar_mapeo(std::int64_t id, const std::string& nombre) {
    const std::string n = nombre_de_mapeo(nombre);
    transaction(db(), [&](PgConnection& c) {
        // The format's own id is left out, so giving it the name it already has is accepted. The
        // search uses the stored form of the name, the same one guardar_mapeo writes.
        if (c.exec("SELECT id FROM mapeos_importacion WHERE nombre = $1 AND id <> $2", {n, id})
                .rows() != 0)
            throw std::runtime_error("Ya existe un formato con el nombre " + n);
        // Only the name changes, updated_at included among what stays. An id no longer there
        // updates nothing and raises no error.
        c.exec("UPDATE mapeos_importacion SET nombre = $1 WHERE id = $2", {n, id});
    });
}

void PgStorage::eliminar_mapeo(std::int64_t id) {
    // Deleting a format that is already gone is no error.
    db().exec("DELETE FROM mapeos_importacion WHERE id = $1", {id});
}

std::vector<Record> PgStorage::get_catalogo_conceptos() {
    return pg_records(db().exec("SELECT * FROM codigos_concepto ORDER BY codigo"));
}

}  // namespace quorvi
