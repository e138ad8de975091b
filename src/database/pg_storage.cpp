/*
 * Runs the agent's storage operations as SQL on one connection, which they take from db(). Reads
 * turn results into records with pg_record and pg_records; writes of several steps run inside
 * transaction(), so an exception undoes them together. Lines enter through copy_lines, both for a
 * plain batch and for an import, and repeated_lines serves the import's check as well as the
 * separate query for it. Ticks lock and check the lines shown, update them, then note their new
 * versions. The tables must exist, so init_db comes first on a new schema.
 */
#include "database/pg_storage.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <unordered_set>

#include "database/clock.h"
#include "database/line_key.h"
#include "database/nfc.h"
#include "database/pg_parts.h"
#include "database/pg_records.h"
#include "database/pg_schema.h"
#include "database/sql.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

constexpr const char* kCopyLines =
    "COPY retenciones (periodo_id, beneficiario_id, numero_factura, numero_control, "
    "fecha_operacion, codigo_concepto, monto_operacion, porcentaje_retencion, monto_retenido, "
    "sustraendo, origen) FROM STDIN";

// Loads lines 0 .. n-1 in order, so that their ids ascend in that order; line(i) gives the entry
// and the beneficiary it is filed under.
template <class LineAt>
void copy_lines(PgConnection& c, std::size_t n, LineAt&& line) {
    c.copy_in(kCopyLines, [&](PgCopyWriter& w) {
        for (std::size_t i = 0; i < n; ++i) {
            // The pair's first member is a reference, so e names the caller's entry and no strings
            // are copied per line. The beneficiary comes apart from it because an import may file
            // a line under an id that the entry does not hold yet.
            const auto [e, benef] = line(i);
            w.row({e.periodo_id, benef, e.numero_factura, e.numero_control, e.fecha_operacion,
                   e.codigo_concepto, e.monto_operacion, e.porcentaje_retencion, e.monto_retenido,
                   e.sustraendo, e.origen});
        }
    });
}

std::optional<std::int64_t> id_of_rif(PgConnection& c, const std::string& rif) {
    const PgResult r = c.exec("SELECT id FROM beneficiarios WHERE rif = $1", {rif});
    if (r.rows() == 0) return std::nullopt;
    return r.int64(0, 0);
}

// Positions of the lines (only those marked unica, with `only_unica`) that their periods hold, as
// the SQLite file's check finds them: the same keys (line_key), the lines of a new beneficiary
// held only when its RIF is stored by now.
std::vector<std::size_t> repeated_lines(PgConnection& c, const std::vector<NewBeneficiary>& nuevos,
                                        const std::vector<ImportLine>& lineas, bool only_unica) {
    // Beneficiary id per line, where 0 means that there is none to compare with: the line was
    // skipped, or its new beneficiary's RIF is not stored.
    std::vector<std::int64_t> benef(lineas.size(), 0);
    std::vector<std::optional<std::int64_t>> new_ids(nuevos.size());
    std::set<std::int64_t> periods;
    for (std::size_t i = 0; i < lineas.size(); ++i) {
        const ImportLine& l = lineas[i];
        if (only_unica && !l.unica) continue;
        benef[i] = l.linea.beneficiario_id;
        if (l.nuevo) {
            std::optional<std::int64_t>& id = new_ids.at(*l.nuevo);
            // Each new beneficiary is looked up once. An unknown RIF is remembered as 0, which
            // still fills the optional, so ten lines of the same unknown beneficiary cost one
            // query and not ten.
            if (!id) id = id_of_rif(c, nuevos[*l.nuevo].rif).value_or(0);
            benef[i] = *id;
        }
        // A period is read only when some line in it has a stored beneficiary; a beneficiary
        // without a row cannot have lines there.
        if (benef[i] != 0) periods.insert(l.linea.periodo_id);
    }
    std::unordered_set<std::string> held;
    for (const std::int64_t p : periods) {
        // The whole period is fetched in one query and compared in memory, which saves a query per
        // imported line. The column order matters: the reads below go by position.
        const PgResult r = c.exec(
            "SELECT beneficiario_id, numero_factura, numero_control, fecha_operacion, "
            "monto_operacion FROM retenciones WHERE periodo_id = $1",
            {p});
        for (int row = 0; row < r.rows(); ++row)
            held.insert(line_key(p, r.int64(row, 0), r.text(row, 1), r.text(row, 2), r.text(row, 3),
                                 r.float64(row, 4)));
    }
    return held_lines(lineas, benef, held);
}

}  // namespace

double pg_valor_ut(PgConnection& c) {
    return pg_record(c.exec("SELECT valor_ut FROM configuracion WHERE id = $1", {std::int64_t{1}}))
        .get_double("valor_ut", VALOR_UT_POR_DEFECTO);
}

PgParam pg_id_array(const std::vector<std::int64_t>& ids) {
    // Builds PostgreSQL's text form of an array: ids 4 and 7 give "{4,7}", and no ids give "{}",
    // for which "= ANY" matches no row.
    std::string text = "{";
    for (const std::int64_t id : ids) {
        // A length above 1 means that an id already follows the brace, so the first id gets no
        // comma before it.
        if (text.size() > 1) text += ',';
        text += std::to_string(id);
    }
    return PgParam(text + "}");
}

// The description is built from conn_ and schema_, which works because the class declares both
// before descripcion_; members are initialised in the order of declaration, not in the order
// written here.
PgStorage::PgStorage(const PgSettings& settings, std::string schema,
                     std::optional<std::string_view> password)
    : conn_(settings, password),
      schema_(std::move(schema)),
      descripcion_("servidor " + conn_.server_name() + ", base " + settings.database +
                   ", esquema " + schema_) {
    // The statements here name tables without a schema, so this setting decides whose tables they
    // reach.
    conn_.set_search_path(schema_);
}

std::string PgStorage::descripcion() const { return descripcion_; }

// Operations ask here instead of using conn_, so a connection lost between two of them is reset
// before the next statement. Code inside a transaction keeps to the reference it was handed.
PgConnection& PgStorage::db() {
    if (!conn_.connected()) conn_.reset();
    return conn_;
}

void PgStorage::init_db() { pg_init_db(db(), schema_); }

// --- Configuration, periods, beneficiaries -------------------------------------------------------

ConfigRecord PgStorage::get_config() {
    return pg_record(db().exec("SELECT * FROM configuracion WHERE id = $1", {std::int64_t{1}}));
}

double PgStorage::valor_ut_vigente() { return pg_valor_ut(db()); }

// A column name cannot be a parameter, so each name is looked up among the table's own columns,
// ignoring ASCII case, and the table's spelling goes into the statement. One pair for valor_ut
// gives SET "valor_ut" = $1, updated_at = $2 WHERE id = $3. An empty kw still refreshes
// updated_at, and an unknown name throws before anything is updated.
void PgStorage::update_config(const std::vector<std::pair<std::string, Value>>& kw) {
    transaction(db(), [&](PgConnection& c) {
        // Only names that are columns of the table ever reach the statement text, quoted.
        const PgResult info = c.exec(
            "SELECT column_name FROM information_schema.columns "
            "WHERE table_schema = $1 AND table_name = 'configuracion'",
            {schema_});
        std::vector<std::string> columns;
        for (int i = 0; i < info.rows(); ++i) columns.push_back(info.text(i, 0));
        std::string sql = "UPDATE configuracion SET ";
        std::vector<PgParam> params;
        for (const auto& [name, value] : kw) {
            auto it = std::find_if(columns.begin(), columns.end(), [&](const std::string& col) {
                return ascii_iequals(col, name);
            });
            if (it == columns.end())
                throw std::invalid_argument("La configuracion no tiene la columna '" + name + "'");
            // The value is added before its placeholder is written, because the list's new size is
            // the placeholder's number; swapping the two steps would shift every number by one.
            params.emplace_back(value);
            sql += c.quote_identifier(*it) + " = $" + std::to_string(params.size()) + ", ";
        }
        params.emplace_back(timestamp_now());
        sql += "updated_at = $" + std::to_string(params.size());
        params.emplace_back(std::int64_t{1});
        sql += " WHERE id = $" + std::to_string(params.size());
        c.exec(sql, params);
    });
}

PeriodRecord PgStorage::get_or_create_periodo(std::int64_t anio, std::int64_t mes,
                                              std::optional<double> valor_ut) {
    const std::string key = periodo_key(anio, mes);
    constexpr const char* kRead = "SELECT * FROM periodos WHERE periodo = $1";
    // An existing period comes back as stored, and a valor_ut passed for it is ignored; the
    // argument counts only when the period is created.
    if (Record found = pg_record(db().exec(kRead, {key})); !found.empty()) return found;
    // Another copy may create the same period meanwhile: its row stands, and both read it.
    return transaction(db(), [&](PgConnection& c) {
        const double ut = valor_ut ? *valor_ut : pg_valor_ut(c);
        c.exec(
            "INSERT INTO periodos (periodo, anio, mes, valor_ut) VALUES ($1, $2, $3, $4) "
            "ON CONFLICT (periodo) DO NOTHING",
            {key, anio, mes, ut});
        // The row is read again, not taken from the insert, because DO NOTHING yields no row when
        // another copy's period stands.
        return pg_record(c.exec(kRead, {key}));
    });
}

std::vector<PeriodRecord> PgStorage::get_all_periodos() {
    return pg_records(db().exec("SELECT * FROM periodos ORDER BY periodo DESC"));
}

BeneficiaryRecord PgStorage::get_or_create_beneficiario(const std::string& rif,
                                                        const std::string& nombre,
                                                        const std::string& tipo,
                                                        const std::string& cat) {
    // The search and the insert use the same normalised RIF, so two spellings that normalise alike
    // reach one row. For a RIF already stored, nombre, tipo and cat are ignored and the stored
    // values returned.
    const std::string key = normalizar_rif(rif);
    constexpr const char* kRead = "SELECT * FROM beneficiarios WHERE rif = $1";
    if (Record found = pg_record(db().exec(kRead, {key})); !found.empty()) return found;
    return transaction(db(), [&](PgConnection& c) {
        c.exec(
            "INSERT INTO beneficiarios (rif, nombre, tipo_persona, categoria) "
            "VALUES ($1, $2, $3, $4) ON CONFLICT (rif) DO NOTHING",
            {key, nombre_guardado(nombre), tipo, cat});
        return pg_record(c.exec(kRead, {key}));
    });
}

std::optional<BeneficiaryRecord> PgStorage::find_beneficiario_by_rif(const std::string& rif) {
    Record r =
        pg_record(db().exec("SELECT * FROM beneficiarios WHERE rif = $1", {normalizar_rif(rif)}));
    // pg_record gives an empty record when no row matched; here that becomes nullopt, so a caller
    // never gets a beneficiary without fields.
    if (r.empty()) return std::nullopt;
    return r;
}

std::vector<BeneficiaryRecord> PgStorage::get_all_beneficiarios(bool activos) {
    return pg_records(
        db().exec(activos ? "SELECT * FROM beneficiarios WHERE activo = 1 ORDER BY nombre, id"
                          : "SELECT * FROM beneficiarios ORDER BY nombre, id"));
}

// --- Withholding lines ---------------------------------------------------------------------------

void PgStorage::insertar_retencion(std::int64_t periodo_id, std::int64_t benef_id,
                                   const std::string& fac, const std::string& ctrl,
                                   const std::string& fecha, const std::string& cod, double monto,
                                   double pct, double ret, double sust, const std::string& origen) {
    insertar_retenciones_batch(
        {BatchEntry{periodo_id, benef_id, fac, ctrl, fecha, cod, monto, pct, ret, sust, origen}});
}

void PgStorage::insertar_retenciones_batch(const std::vector<BatchEntry>& registros) {
    // With nothing to store, the server is not contacted at all.
    if (registros.empty()) return;
    // No transaction is opened: COPY is a single statement, which the server applies whole or not
    // at all.
    copy_lines(db(), registros.size(), [&](std::size_t i) {
        return std::pair<const BatchEntry&, std::int64_t>(registros[i],
                                                          registros[i].beneficiario_id);
    });
}

std::vector<WithholdingRecord> PgStorage::get_retenciones_periodo(std::int64_t periodo_id,
                                                                  bool solo_sel) {
    // The date text byte by byte (its column's collation), then the id, as the file lists them.
    return pg_records(
        db().exec(solo_sel ? "SELECT r.*, b.rif, b.nombre, b.tipo_persona FROM retenciones r "
                             "JOIN beneficiarios b ON b.id = r.beneficiario_id "
                             "WHERE r.periodo_id = $1 AND r.seleccionado = 1 "
                             "ORDER BY r.fecha_operacion, r.id"
                           : "SELECT r.*, b.rif, b.nombre, b.tipo_persona FROM retenciones r "
                             "JOIN beneficiarios b ON b.id = r.beneficiario_id "
                             "WHERE r.periodo_id = $1 ORDER BY r.fecha_operacion, r.id",
                  {periodo_id}));
}

void PgStorage::eliminar_retenciones_periodo(std::int64_t pid) {
    db().exec("DELETE FROM retenciones WHERE periodo_id = $1", {pid});
}

void PgStorage::toggle_seleccion(std::int64_t rid, bool val) {
    // lock_shown comes before the update, so a line that another window changed makes it throw
    // while nothing is written yet. The update gives the line a new xmin, which RETURNING brings
    // back along with the id.
    const PgResult done = transaction(db(), [&](PgConnection& c) {
        lock_shown(c, {rid});
        return c.exec(
            "UPDATE retenciones SET seleccionado = $1 WHERE id = $2 "
            "RETURNING id, xmin::text::bigint",
            {pg_flag(val), rid});
    });
    // Noted only after the transaction has ended well, so a version that was rolled back is never
    // remembered. Without this step the window's next tick on the line would take its own change
    // for someone else's.
    note_shown(done, 0);
}

void PgStorage::seleccionar_todos(std::int64_t pid, bool val) {
    // Same order as toggle_seleccion, for a whole period: lock and check, update, then note the
    // versions of all lines updated.
    const PgResult done = transaction(db(), [&](PgConnection& c) {
        lock_shown_period(c, pid);
        return c.exec(
            "UPDATE retenciones SET seleccionado = $1 WHERE periodo_id = $2 "
            "RETURNING id, xmin::text::bigint",
            {pg_flag(val), pid});
    });
    note_shown(done, 0);
}

// --- Import --------------------------------------------------------------------------------------

std::vector<std::size_t> PgStorage::lineas_repetidas(const std::vector<NewBeneficiary>& nuevos,
                                                     const std::vector<ImportLine>& lineas) {
    // Looking up the RIFs and reading the periods takes several statements; RepeatableRead gives
    // them one snapshot, so a concurrent import is seen whole or not at all.
    return transaction(
        db(), [&](PgConnection& c) { return repeated_lines(c, nuevos, lineas, false); },
        PgIsolation::RepeatableRead);
}

// Returns the positions of repeated lines when it finds some, having stored nothing, or an empty
// list once everything is stored. Inside one transaction it locks the periods, checks the lines
// marked unica, stores the new beneficiaries to learn their ids, and last loads the lines that
// need those ids.
std::vector<std::size_t> PgStorage::guardar_importacion(const std::vector<NewBeneficiary>& nuevos,
                                                        const std::vector<ImportLine>& lineas) {
    if (nuevos.empty() && lineas.empty()) return {};
    const bool check =
        std::any_of(lineas.begin(), lineas.end(), [](const ImportLine& l) { return l.unica; });
    // The set drops duplicates and sorts, so each period is locked once and in ascending order.
    std::set<std::int64_t> periods;
    for (const ImportLine& l : lineas) periods.insert(l.linea.periodo_id);
    return transaction(db(), [&](PgConnection& c) {
        // In ascending order, so that two imports that share periods cannot deadlock.
        for (const std::int64_t p : periods)
            c.lock_for_transaction(pg_lock_key("lineas", schema_, p));
        if (check) {
            std::vector<std::size_t> repeated = repeated_lines(c, nuevos, lineas, true);
            // Leaves before the first insert, so the new beneficiaries are not stored either.
            if (!repeated.empty()) return repeated;
        }
        std::vector<std::int64_t> ids;
        ids.reserve(nuevos.size());
        // RIF and name are stored as they come, while find_beneficiario_by_rif searches for the
        // normalised RIF; the caller must therefore pass them already normalised.
        for (const NewBeneficiary& b : nuevos) {
            // A RIF another copy stored meanwhile keeps that row.
            const PgResult r = c.exec(
                "INSERT INTO beneficiarios (rif, nombre, tipo_persona, categoria) "
                "VALUES ($1, $2, $3, $4) ON CONFLICT (rif) DO NOTHING RETURNING id",
                {b.rif, b.nombre, b.tipo_persona, b.categoria});
            // When the RIF exists, DO NOTHING returns no row, and the id is read from the row that
            // stands.
            const auto id = r.rows() ? std::optional(r.int64(0, 0)) : id_of_rif(c, b.rif);
            // Throwing here also undoes the beneficiaries inserted earlier in this loop.
            if (!id) throw std::runtime_error("No se pudo guardar el beneficiario " + b.rif);
            // One id is added per entry of nuevos, in the same order, so a line's nuevo indexes
            // both lists. If the first RIF was stored with id 12 and the second is inserted as 31,
            // ids is {12, 31} and a line with nuevo 1 is filed under 31.
            ids.push_back(*id);
        }
        copy_lines(c, lineas.size(), [&](std::size_t i) {
            const ImportLine& l = lineas[i];
            return std::pair<const BatchEntry&, std::int64_t>(
                l.linea, l.nuevo ? ids.at(*l.nuevo) : l.linea.beneficiario_id);
        });
        return std::vector<std::size_t>{};
    });
}

}  // namespace quorvi
