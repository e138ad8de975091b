/*
 * Stores and reads the settings, periods, beneficiaries and withholding lines kept in the SQLite
 * file, through statements with bound values. Changes are lambdas run by write_tx or
 * write_tx_parents_checked, and their SQL must go through the connection the lambda receives to be
 * part of that transaction. The get_or_create methods read first and start a write only when no
 * row is found. An import can be checked beforehand with lineas_repetidas; guardar_importacion
 * repeats that search under the write lock for the lines marked unica, then stores the new
 * beneficiaries before the lines that need their ids.
 */
#include "database/sqlite_storage.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <set>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

#include "database/clock.h"
#include "database/connection.h"
#include "database/line_key.h"
#include "database/line_table.h"
#include "database/nfc.h"
#include "database/rows.h"
#include "database/sql.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

// The view points into memory SQLite owns, valid only until the statement is stepped, reset or
// finalized, so it must be used up before the next row.
std::string_view column_text(sqlite3_stmt* st, int i) {
    // Asked for before the byte count: this call may convert the value to text, which can change
    // its length.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    // A NULL column gives an empty view, so NULL and an empty text look the same to the caller.
    return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(st, i)))
             : std::string_view();
}

// Positions of the lines (only those marked unica, with `only_unica`) that their periods hold,
// read on the given connection.
std::vector<std::size_t> repeated_lines(SQLite::Database& db,
                                        const std::vector<NewBeneficiary>& nuevos,
                                        const std::vector<ImportLine>& lineas, bool only_unica) {
    // Each line's beneficiary id: a new beneficiary's is the one its RIF has by now, if any.
    std::vector<std::int64_t> benef(lineas.size(), 0);
    // One entry per new beneficiary: -1 is not looked up yet, 0 is looked up without a row,
    // anything else is the row's id. A RIF shared by 50 lines through the same entry is queried
    // once.
    std::vector<std::int64_t> new_ids(nuevos.size(), -1);
    std::set<std::int64_t> periods;
    SQLite::Statement by_rif(db, "SELECT id FROM beneficiarios WHERE rif = ?");
    for (std::size_t i = 0; i < lineas.size(); ++i) {
        const ImportLine& l = lineas[i];
        // A skipped line keeps id 0 and adds no period to read.
        if (only_unica && !l.unica) continue;
        benef[i] = l.linea.beneficiario_id;
        if (l.nuevo) {
            // The checked access throws for a position outside nuevos; the two vectors have the
            // same size, so the plain indexing below is then in range.
            std::int64_t& id = new_ids.at(*l.nuevo);
            if (id < 0) {
                bind_all(by_rif, no_copy(nuevos[*l.nuevo].rif));
                id = by_rif.executeStep() ? by_rif.getColumn(0).getInt64() : 0;
                // The statement must be reset before the next RIF can be bound to it.
                by_rif.reset();
            }
            benef[i] = id;
        }
        // A beneficiary without a row has no stored lines to repeat, so the line gives no reason
        // to read its period. The set keeps each period once: 300 lines of one period cost one
        // read.
        if (benef[i] != 0) periods.insert(l.linea.periodo_id);
    }
    // Keys of every stored line in those periods, whoever the beneficiary is; building them once
    // replaces a query for each imported line.
    std::unordered_set<std::string> held;
    RawStatement st(db,
                    "SELECT beneficiario_id, numero_factura, numero_control, fecha_operacion, "
                    "monto_operacion FROM retenciones WHERE periodo_id = ?");
    for (std::int64_t p : periods) {
        st.bind(1, p);
        // The column views are consumed by line_key within the same step, before the next one
        // invalidates them.
        while (st.step())
            held.insert(line_key(p, sqlite3_column_int64(st.get(), 0), column_text(st.get(), 1),
                                 column_text(st.get(), 2), column_text(st.get(), 3),
                                 sqlite3_column_double(st.get(), 4)));
        sqlite3_reset(st.get());
    }
    // The resolved ids go along because the id inside a line does not count when the line points
    // to a new beneficiary.
    return held_lines(lineas, benef, held);
}

}  // namespace

// --- Configuration, periods, beneficiaries -------------------------------------------------------

ConfigRecord SqliteStorage::get_config() {
    // The settings are the single row with id 1, the same one update_config writes.
    return select_one("SELECT * FROM configuracion WHERE id = ?", 1);
}

// The qualified name picks the free function that takes a connection; unqualified, the member
// would hide it and the call would not compile.
double SqliteStorage::valor_ut_vigente() { return quorvi::valor_ut_vigente(*get_connection()); }

// Builds one UPDATE with a placeholder for each pair, then two more. With two pairs, positions 1
// and 2 take their values, 3 the timestamp and 4 the row's id. An unknown name throws before the
// UPDATE is prepared, and an empty list still renews updated_at.
void SqliteStorage::update_config(const std::vector<std::pair<std::string, Value>>& kw) {
    write_tx([&](SQLite::Database& db) {
        // Only names that are columns of the table ever reach the statement text.
        std::vector<std::string> columns;
        {
            SQLite::Statement info(db, "SELECT name FROM pragma_table_info('configuracion')");
            while (info.executeStep()) columns.emplace_back(info.getColumn(0).getString());
        }
        std::string sql = "UPDATE configuracion SET ";
        for (const auto& entry : kw) {
            const std::string& name = entry.first;  // clang 14 cannot capture a structured binding
            // Matched without regard to ASCII case, but the table's own spelling is what goes into
            // the statement.
            auto it = std::find_if(columns.begin(), columns.end(),
                                   [&](const std::string& c) { return ascii_iequals(c, name); });
            if (it == columns.end())
                throw std::invalid_argument("La configuracion no tiene la columna '" + name + "'");
            // The trailing comma needs no trimming, since updated_at always follows.
            sql += quote_identifier(*it) + " = ?, ";
        }
        sql += "updated_at = ? WHERE id = ?";

        SQLite::Statement st(db, sql);
        int index = 1;
        // Same order as the loop that wrote the placeholders; the two must change together.
        for (const auto& entry : kw) bind_value(st, index++, entry.second);
        st.bind(index++, timestamp_now());
        st.bind(index, 1);
        st.exec();
    });
}

// The given valor_ut only matters when the period is created: an existing row comes back with the
// value it already has.
PeriodRecord SqliteStorage::get_or_create_periodo(std::int64_t anio, std::int64_t mes,
                                                  std::optional<double> valor_ut) {
    const std::string key = periodo_key(anio, mes);
    constexpr const char* kRead = "SELECT * FROM periodos WHERE periodo = ?";
    // The usual case, a period already there, ends here without taking the write lock.
    if (Record found = select_one(kRead, key); !found.empty()) return found;

    // Another copy of the program may create the same period meanwhile: the insert leaves a row
    // that stands alone, and the read in the same transaction gives whichever row is there.
    return write_tx([&](SQLite::Database& db) {
        // Without a given value, the one in force is read on the transaction's own connection and
        // stays stored with the period.
        const double ut = valor_ut ? *valor_ut : quorvi::valor_ut_vigente(db);
        exec_bound(db,
                   "INSERT OR IGNORE INTO periodos (periodo, anio, mes, valor_ut) "
                   "VALUES (?, ?, ?, ?)",
                   key, anio, mes, ut);
        return query_one(db, kRead, key);
    });
}

std::vector<PeriodRecord> SqliteStorage::get_all_periodos() {
    return select_all("SELECT * FROM periodos ORDER BY periodo DESC");
}

// Name, type and category serve only a new row; a RIF already stored returns its row unchanged,
// even if the name given differs.
BeneficiaryRecord SqliteStorage::get_or_create_beneficiario(const std::string& rif,
                                                            const std::string& nombre,
                                                            const std::string& tipo,
                                                            const std::string& cat) {
    // Reads and insert share the normalized key, otherwise two spellings of one RIF could become
    // two rows.
    const std::string key = normalizar_rif(rif);
    constexpr const char* kRead = "SELECT * FROM beneficiarios WHERE rif = ?";
    if (Record found = select_one(kRead, key); !found.empty()) return found;
    // As for periods: the first copy's row stands and both copies read it.
    return write_tx([&](SQLite::Database& db) {
        exec_bound(db,
                   "INSERT OR IGNORE INTO beneficiarios (rif, nombre, tipo_persona, categoria) "
                   "VALUES (?, ?, ?, ?)",
                   key, nombre_guardado(nombre), tipo, cat);
        return query_one(db, kRead, key);
    });
}

std::optional<BeneficiaryRecord> SqliteStorage::find_beneficiario_by_rif(const std::string& rif) {
    Record r = select_one("SELECT * FROM beneficiarios WHERE rif = ?", normalizar_rif(rif));
    // select_one tells "no row" by an empty record, turned here into an empty optional.
    if (r.empty()) return std::nullopt;
    return r;
}

std::vector<BeneficiaryRecord> SqliteStorage::get_all_beneficiarios(bool activos) {
    // The id settles the order of equal names, so the list is the same at each read.
    return select_all(activos ? "SELECT * FROM beneficiarios WHERE activo = 1 ORDER BY nombre, id"
                              : "SELECT * FROM beneficiarios ORDER BY nombre, id");
}

// --- Withholding lines ---------------------------------------------------------------------------

void SqliteStorage::insertar_retencion(std::int64_t periodo_id, std::int64_t benef_id,
                                       const std::string& fac, const std::string& ctrl,
                                       const std::string& fecha, const std::string& cod,
                                       double monto, double pct, double ret, double sust,
                                       const std::string& origen) {
    // A batch of one, so a single line takes the same path and checks as many.
    insertar_retenciones_batch(
        {BatchEntry{periodo_id, benef_id, fac, ctrl, fecha, cod, monto, pct, ret, sust, origen}});
}

void SqliteStorage::insertar_retenciones_batch(const std::vector<BatchEntry>& registros) {
    if (registros.empty()) return;
    write_tx_parents_checked([&](SQLite::Database& db) {
        // insert_lines asks for each entry together with its beneficiary id, because in an import
        // that id may differ from the entry's own; here they are the same.
        insert_lines(db, registros.size(), [&](std::size_t i) {
            // The pair holds a reference, so the entry is not copied and must outlive the call.
            return std::pair<const BatchEntry&, std::int64_t>(registros[i],
                                                              registros[i].beneficiario_id);
        });
    });
}

// --- Import --------------------------------------------------------------------------------------

std::vector<std::size_t> SqliteStorage::lineas_repetidas(const std::vector<NewBeneficiary>& nuevos,
                                                         const std::vector<ImportLine>& lineas) {
    // Checks every line, marked unica or not. It holds no write lock, so its answer may be
    // outdated by the time the import is saved.
    return repeated_lines(*get_connection(), nuevos, lineas, false);
}

// All or nothing: a non-empty result gives the positions of the repeated lines and means nothing
// was stored, not even the beneficiaries.
std::vector<std::size_t> SqliteStorage::guardar_importacion(
    const std::vector<NewBeneficiary>& nuevos, const std::vector<ImportLine>& lineas) {
    std::vector<std::size_t> repeated;
    if (nuevos.empty() && lineas.empty()) return repeated;
    // Without a line marked unica, the reading of whole periods is skipped.
    const bool check =
        std::any_of(lineas.begin(), lineas.end(), [](const ImportLine& l) { return l.unica; });
    write_tx_parents_checked([&](SQLite::Database& db) {
        if (check) {
            repeated = repeated_lines(db, nuevos, lineas, true);
            // Leaves only the lambda; the transaction ends with nothing written and the positions
            // reach the caller through the captured vector.
            if (!repeated.empty()) return;
        }
        // Parallel to nuevos: each pass of the loop adds exactly one id, since a line finds its
        // beneficiary by position.
        std::vector<std::int64_t> ids;
        ids.reserve(nuevos.size());
        {
            SQLite::Statement ins(db,
                                  "INSERT OR IGNORE INTO beneficiarios "
                                  "(rif, nombre, tipo_persona, categoria) VALUES (?, ?, ?, ?)");
            SQLite::Statement read(db, "SELECT id FROM beneficiarios WHERE rif = ?");
            for (const NewBeneficiary& b : nuevos) {
                bind_all(ins, no_copy(b.rif), no_copy(b.nombre), no_copy(b.tipo_persona),
                         no_copy(b.categoria));
                // The write lock is held from the transaction's start, so the RIF's row is either
                // there already, stored by another copy since the import read, or this insert's.
                if (ins.exec() == 1) {
                    // Read only after a row went in; after an ignored insert it would still give
                    // an earlier insert's id.
                    ids.push_back(db.getLastInsertRowid());
                } else {
                    bind_all(read, no_copy(b.rif));
                    // OR IGNORE also skips rows that break a NOT NULL or uniqueness rule other
                    // than the RIF's, so there may be no row to find.
                    if (!read.executeStep())
                        throw std::runtime_error("No se pudo guardar el beneficiario " + b.rif);
                    ids.push_back(read.getColumn(0).getInt64());
                    read.reset();
                }
                ins.reset();
            }
        }
        // Comes after the beneficiaries because lines with nuevo take their id from ids. With ids
        // {10, 11}, a line whose nuevo is 1 is stored under 11; one without it keeps its own id.
        insert_lines(db, lineas.size(), [&](std::size_t i) {
            const ImportLine& l = lineas[i];
            return std::pair<const BatchEntry&, std::int64_t>(
                l.linea, l.nuevo ? ids.at(*l.nuevo) : l.linea.beneficiario_id);
        });
    });
    return repeated;
}

std::vector<WithholdingRecord> SqliteStorage::get_retenciones_periodo(std::int64_t periodo_id,
                                                                      bool solo_sel) {
    // Held in a variable because the statement and the beneficiary reads both use this connection
    // until the return.
    auto db = get_connection();
    RawStatement st(*db, solo_sel
                             ? "SELECT * FROM retenciones WHERE periodo_id = ? AND seleccionado = 1"
                             : "SELECT * FROM retenciones WHERE periodo_id = ?");
    st.bind(1, periodo_id);
    // Ordered here rather than by the engine, whose sorter would copy every column of every row;
    // the order is the same: the date text byte by byte, then the id. The beneficiary of each line
    // is joined here too, so that each is read once instead of once per line.
    return read_lines_with_beneficiary(st, *db);
}

void SqliteStorage::eliminar_retenciones_periodo(std::int64_t pid) {
    write_tx([&](SQLite::Database& db) {
        // Removes selected and unselected lines alike; the period's row and the beneficiaries
        // stay.
        exec_bound(db, "DELETE FROM retenciones WHERE periodo_id = ?", pid);
    });
}

void SqliteStorage::toggle_seleccion(std::int64_t rid, bool val) {
    write_tx([&](SQLite::Database& db) {
        // Sets the flag to val rather than inverting it, so repeating the call changes nothing
        // more.
        exec_bound(db, "UPDATE retenciones SET seleccionado = ? WHERE id = ?", val, rid);
    });
}

void SqliteStorage::seleccionar_todos(std::int64_t pid, bool val) {
    write_tx([&](SQLite::Database& db) {
        exec_bound(db, "UPDATE retenciones SET seleccionado = ? WHERE periodo_id = ?", val, pid);
    });
}

std::string SqliteStorage::descripcion() const { return get_db_path(); }

}  // namespace quorvi
