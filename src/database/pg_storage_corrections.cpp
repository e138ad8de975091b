// The server's corrections by hand and batches of lines, as the file's (corrections.h,
// line_batches.h): the same checks before any statement, every write of one operation in one
// transaction, the same records and refusals.

#include <stdexcept>
#include <string>
#include <vector>

#include "database/clock.h"
#include "database/concepts.h"
#include "database/pg_parts.h"
#include "database/pg_records.h"
#include "database/pg_storage.h"
#include "database/shared_steps.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

// The withholding a correction of the stored line `antes` (null: a new line of the period)
// stores, read on the connection of the running transaction; an edited line (`rid`) counts the
// Tarifa N. 2 base of the lines stored before it only.
RetencionCorregida withholding_in(PgConnection& c, std::int64_t periodo_id, const Record* antes,
                                  const LineaManual& l,
                                  std::optional<std::int64_t> rid = std::nullopt) {
    // Refuses a period deleted since the window read it, before any figure is worked out for it.
    // The exception leaves the caller's transaction lambda ahead of its INSERT or UPDATE.
    if (c.exec("SELECT id FROM periodos WHERE id = $1", {periodo_id}).rows() == 0)
        throw std::runtime_error("El periodo ya no existe");
    // The LEFT JOIN keeps a catalogue code that has no row in conceptos_decreto, with nulls in the
    // three joined columns. A code the catalogue lacks gives an empty list, which is still passed
    // on to retencion_corregida.
    const std::vector<Record> code = pg_records(
        c.exec("SELECT c.*, f.base_pct, f.tarifa, f.porcentaje FROM codigos_concepto c "
               "LEFT JOIN conceptos_decreto f ON f.codigo = c.codigo WHERE c.codigo = $1",
               {catalogue_code(trim(l.codigo_concepto))}));
    // The test for an empty list must come first, since front() on an empty vector is undefined
    // behaviour.
    const bool tarifa2 = !code.empty() && datos_concepto(code.front()).tarifa == Tarifa::Tarifa2;
    // The accumulated base is read only for a Tarifa N. 2 concept; any other concept, or an
    // unknown code, goes on with 0. The read uses the same connection, so it sees what the running
    // transaction sees.
    const double before = tarifa2 ? pg_acumulado_tarifa2(c, l.beneficiario_id, periodo_id, rid) : 0;
    return retencion_corregida(l, antes, pg_valor_ut(c), code, before);
}

}  // namespace

// --- Corrections ---------------------------------------------------------------------------------

PeriodRecord PgStorage::get_periodo(std::int64_t pid) {
    // A period that does not exist gives an empty record, not an exception.
    return pg_record(db().exec("SELECT * FROM periodos WHERE id = $1", {pid}));
}

// The join is an inner one, so a line whose beneficiary is missing comes back as an empty record,
// just like an unknown id.
WithholdingRecord PgStorage::get_retencion(std::int64_t rid) {
    // The line and its version from one snapshot: an edit of what is shown checks that version.
    auto [line, version] = transaction(
        db(),
        [&](PgConnection& c) {
            // xmin is the id of the transaction that wrote the row's current version, so an update
            // by another transaction changes it. PostgreSQL has no direct cast from xid to bigint,
            // hence the step through text.
            return std::pair(
                pg_record(c.exec("SELECT r.*, b.rif, b.nombre, b.tipo_persona FROM retenciones r "
                                 "JOIN beneficiarios b ON b.id = r.beneficiario_id WHERE r.id = $1",
                                 {rid})),
                c.exec("SELECT id, xmin::text::bigint FROM retenciones WHERE id = $1", {rid}));
        },
        PgIsolation::RepeatableRead);
    note_shown(version, 0);
    // A structured binding is not moved implicitly on return; without std::move the record would
    // be copied.
    return std::move(line);
}

std::int64_t PgStorage::agregar_retencion_manual(std::int64_t periodo_id, const LineaManual& l) {
    // Checked before the transaction starts, so a line that check_line refuses costs no statement
    // and no lock.
    check_line(l);
    const PgResult added = transaction(db(), [&](PgConnection& c) {
        // One correction of a period at a time: the Tarifa N. 2 base read here stays the base of
        // the line stored.
        c.lock_for_transaction(pg_lock_key("lineas", schema_, periodo_id));
        // The null says there is no earlier line to compare with, and without a rid the base is
        // not limited to the lines stored before a given one. This must run after the lock: two
        // windows adding lines at once could otherwise both read the same base.
        const RetencionCorregida w = withholding_in(c, periodo_id, nullptr, l);
        return c.exec(
            "INSERT INTO retenciones (periodo_id, beneficiario_id, numero_factura, "
            "numero_control, fecha_operacion, codigo_concepto, monto_operacion, "
            "porcentaje_retencion, monto_retenido, sustraendo, origen) "
            "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11) "
            "RETURNING id, xmin::text::bigint",
            {periodo_id, l.beneficiario_id, trim(l.numero_factura), trim(l.numero_control),
             l.fecha_operacion, trim(l.codigo_concepto), l.monto_operacion, w.porcentaje,
             w.retenido, w.sustraendo, ORIGEN_MANUAL});
    });
    // The window's own new line is one it has seen.
    if (periodo_id == shown_period_) note_shown(added, 0);
    // The id the server gave the new line, from the first column of RETURNING.
    return added.int64(0, 0);
}

void PgStorage::editar_retencion(std::int64_t rid, const LineaManual& l) {
    check_line(l);
    // Locks are taken from the wide to the narrow: first the period's advisory lock, the same key
    // agregar_retencion_manual uses, then the line itself. An edit and an addition in one period
    // therefore wait for each other before either reads the accumulated base.
    const PgResult done = transaction(db(), [&](PgConnection& c) {
        // Read only to learn which period to lock. When the line is gone there is nothing to lock,
        // and the checks below report it.
        const PgResult period = c.exec("SELECT periodo_id FROM retenciones WHERE id = $1", {rid});
        if (period.rows() != 0)
            c.lock_for_transaction(pg_lock_key("lineas", schema_, period.int64(0, 0)));
        // A shown line deleted meanwhile is reported as another's change; any other missing one
        // as missing.
        lock_shown(c, {rid});
        // Read again in full after both locks, so the values compared with the correction are the
        // current ones and not those from before a wait.
        const Record line = pg_record(c.exec("SELECT * FROM retenciones WHERE id = $1", {rid}));
        if (line.empty()) throw std::runtime_error("La linea ya no existe");
        // The period comes from the stored line, as an edit never moves a line to another period.
        // The stored line lets the rule compare old and new values, and rid keeps later lines out
        // of the accumulated base.
        const RetencionCorregida w = withholding_in(c, line.get_int("periodo_id"), &line, l, rid);
        // periodo_id, origen and seleccionado are not in the list, so an edited line keeps them.
        return c.exec(
            "UPDATE retenciones SET beneficiario_id = $1, numero_factura = $2, "
            "numero_control = $3, fecha_operacion = $4, codigo_concepto = $5, "
            "monto_operacion = $6, porcentaje_retencion = $7, monto_retenido = $8, "
            "sustraendo = $9 WHERE id = $10 RETURNING id, xmin::text::bigint",
            {l.beneficiario_id, trim(l.numero_factura), trim(l.numero_control), l.fecha_operacion,
             trim(l.codigo_concepto), l.monto_operacion, w.porcentaje, w.retenido, w.sustraendo,
             rid});
    });
    // Reached only when the transaction has returned. The UPDATE gave the line a new xmin; if it
    // were not noted, this window's next write to the line would take its own edit for somebody
    // else's change.
    note_shown(done, 0);
}

std::size_t PgStorage::eliminar_retenciones(const std::vector<std::int64_t>& ids) {
    // Nothing to delete: no transaction is opened.
    if (ids.empty()) return 0;
    return transaction(db(), [&](PgConnection& c) {
        lock_shown(c, ids);
        // The DELETE sits in a CTE so that one statement both deletes and counts. The result is
        // the number of rows deleted, not of ids given: an id listed twice counts once.
        return static_cast<std::size_t>(
            c.exec("WITH d AS (DELETE FROM retenciones WHERE id = ANY($1::bigint[]) RETURNING 1) "
                   "SELECT count(*) FROM d",
                   {pg_id_array(ids)})
                .int64(0, 0));
    });
}

void PgStorage::actualizar_beneficiario(std::int64_t id, const std::string& rif,
                                        const std::string& nombre, const std::string& tipo,
                                        const std::string& cat) {
    // The corrected forms are made first, and both the search for a duplicate and the UPDATE use
    // them, so a RIF is compared in the same form in which it is stored. tipo and cat are stored
    // as given.
    const BeneficiarioCorregido b = beneficiario_corregido(rif, nombre);
    transaction(db(), [&](PgConnection& c) {
        // The row's own id is left out, so saving a beneficiary without changing its RIF is no
        // clash.
        const Record other = pg_record(
            c.exec("SELECT nombre FROM beneficiarios WHERE rif = $1 AND id <> $2", {b.rif, id}));
        if (!other.empty())
            throw std::runtime_error("El RIF " + b.rif + " ya pertenece a " +
                                     other.get_text("nombre"));
        // RETURNING id serves only to tell whether a row was there to update.
        const PgResult updated = c.exec(
            "UPDATE beneficiarios SET rif = $1, nombre = $2, tipo_persona = $3, categoria = $4, "
            "updated_at = $5 WHERE id = $6 RETURNING id",
            {b.rif, b.nombre, tipo, cat, timestamp_now(), id});
        if (updated.rows() == 0) throw std::runtime_error("El beneficiario ya no existe");
    });
}

// Changes the flag and the time of the change only; the beneficiary's lines stay as they are. An
// unknown id updates no row and raises no error.
void PgStorage::set_beneficiario_activo(std::int64_t id, bool activo) {
    db().exec("UPDATE beneficiarios SET activo = $1, updated_at = $2 WHERE id = $3",
              {pg_flag(activo), timestamp_now(), id});
}

std::int64_t PgStorage::contar_retenciones_beneficiario(std::int64_t id) {
    // Counts over all periods. An aggregate without GROUP BY gives exactly one row, so reading row
    // 0 also holds for a beneficiary without lines, with 0.
    return db()
        .exec("SELECT COUNT(*) FROM retenciones WHERE beneficiario_id = $1", {id})
        .int64(0, 0);
}

// Marking a declared period again replaces its date with the current time. An unknown id changes
// nothing.
void PgStorage::marcar_declarado(std::int64_t pid) {
    db().exec("UPDATE periodos SET estado = $1, fecha_declaracion = $2 WHERE id = $3",
              {ESTADO_DECLARADO, timestamp_now(), pid});
}

// --- Batches of lines ----------------------------------------------------------------------------

std::vector<WithholdingRecord> PgStorage::quitar_retenciones(const std::vector<std::int64_t>& ids) {
    if (ids.empty()) return {};
    return transaction(db(), [&](PgConnection& c) {
        lock_shown(c, ids);
        const PgParam list = pg_id_array(ids);
        // The rows are read before they are deleted, as the caller needs them to put the lines
        // back through reponer_retenciones. FOR UPDATE holds them, so no other transaction can
        // change a line between this read and the DELETE.
        std::vector<WithholdingRecord> rows = pg_records(
            c.exec("SELECT * FROM retenciones WHERE id = ANY($1::bigint[]) ORDER BY id FOR UPDATE",
                   {list}));
        c.exec("DELETE FROM retenciones WHERE id = ANY($1::bigint[])", {list});
        return rows;
    });
}

std::vector<WithholdingRecord> PgStorage::quitar_retenciones_periodo(std::int64_t pid) {
    return transaction(db(), [&](PgConnection& c) {
        lock_shown_period(c, pid);
        // SELECT * takes every column, id and seleccionado included, so that reponer_retenciones
        // can restore each line as it was.
        std::vector<WithholdingRecord> rows = pg_records(c.exec(
            "SELECT * FROM retenciones WHERE periodo_id = $1 ORDER BY id FOR UPDATE", {pid}));
        c.exec("DELETE FROM retenciones WHERE periodo_id = $1", {pid});
        return rows;
    });
}

std::size_t PgStorage::reponer_retenciones(const std::vector<WithholdingRecord>& rows) {
    if (rows.empty()) return 0;
    PgResult back;
    try {
        back = transaction(db(), [&](PgConnection& c) {
            // Rows of one query share their columns: one bulk load for each run of them.
            for (std::size_t from = 0; from < rows.size();) {
                // An empty record has no first key to take a layout from, so it is stepped over.
                if (rows[from].empty()) {
                    ++from;
                    continue;
                }
                // The address of the first key, not its text, tells rows with shared columns
                // apart. Equal names held in another key list merely start a new run, at the price
                // of one more COPY.
                const std::string* layout = &rows[from].key_at(0);
                // The run is the half-open range from `from` to `to`. With two rows of one query,
                // an empty one and a row of another query, the runs are 0 to 2 and 3 to 4.
                std::size_t to = from + 1;
                while (to < rows.size() && !rows[to].empty() && &rows[to].key_at(0) == layout) ++to;
                std::string cols;
                // The columns are named in the rows' own order, so the load does not depend on the
                // order in the table. Names cannot be sent as parameters, hence the quoting.
                for (std::size_t i = 0; i < rows[from].size(); ++i)
                    cols += (i ? ", " : "") + c.quote_identifier(rows[from].key_at(i));
                c.copy_in("COPY retenciones (" + cols + ") FROM STDIN", [&](PgCopyWriter& w) {
                    std::vector<PgParam> fields;
                    for (std::size_t r = from; r < to; ++r) {
                        // Resets each field to null while reusing the vector's memory from row to
                        // row.
                        fields.assign(rows[r].size(), PgParam());
                        for (std::size_t i = 0; i < rows[r].size(); ++i)
                            fields[i] = PgParam(rows[r].value_at(i));
                        w.row(fields);
                    }
                });
                from = to;
            }
            // The lines put back are the window's own: their versions are the ones it has seen.
            std::vector<std::int64_t> ids;
            for (const WithholdingRecord& r : rows)
                if (!r.empty() && r.get_int("periodo_id") == shown_period_)
                    ids.push_back(r.get_int("id"));
            // The COPY gave the lines new versions and returns no rows, so they are read back
            // here, inside the same transaction. Without lines of the shown period the array is
            // empty and no row comes back.
            return c.exec(
                "SELECT id, xmin::text::bigint FROM retenciones WHERE id = ANY($1::bigint[])",
                {pg_id_array(ids)});
        });
    } catch (const std::runtime_error& e) {
        // The error goes on as a plain std::runtime_error with the cause in its text; a more
        // specific type is not kept.
        throw std::runtime_error(std::string("No se pudieron reponer las lineas eliminadas: ") +
                                 e.what());
    }
    note_shown(back, 0);
    return rows.size();
}

// A change of the selection rewrites the row like any other UPDATE and so gives it a new version,
// which is why the ids and versions are returned and noted afterwards.
void PgStorage::seleccionar_retenciones(const std::vector<std::int64_t>& ids, bool val) {
    if (ids.empty()) return;
    const PgResult done = transaction(db(), [&](PgConnection& c) {
        lock_shown(c, ids);
        return c.exec(
            "UPDATE retenciones SET seleccionado = $1 WHERE id = ANY($2::bigint[]) "
            "RETURNING id, xmin::text::bigint",
            {pg_flag(val), pg_id_array(ids)});
    });
    note_shown(done, 0);
}

}  // namespace quorvi
