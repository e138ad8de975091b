#include "database/line_batches.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "database/sql.h"
#include "database/sqlite_storage.h"
#include "database/storage.h"

namespace quorvi {

std::vector<WithholdingRecord> quitar_retenciones(const std::vector<std::int64_t>& ids) {
    return storage()->quitar_retenciones(ids);
}

std::vector<WithholdingRecord> quitar_retenciones_periodo(std::int64_t pid) {
    return storage()->quitar_retenciones_periodo(pid);
}

std::size_t reponer_retenciones(const std::vector<WithholdingRecord>& rows) {
    return storage()->reponer_retenciones(rows);
}

void seleccionar_retenciones(const std::vector<std::int64_t>& ids, bool val) {
    storage()->seleccionar_retenciones(ids, val);
}

std::vector<WithholdingRecord> SqliteStorage::quitar_retenciones(
    const std::vector<std::int64_t>& ids) {
    if (ids.empty()) return {};
    return write_tx([&](SQLite::Database& db) {
        // The ids in a table of the connection, so that one statement reads them all and the
        // records share one list of column names.
        db.exec("CREATE TEMP TABLE quitar_ids (id INTEGER PRIMARY KEY)");
        SQLite::Statement ins(db, "INSERT OR IGNORE INTO temp.quitar_ids VALUES (?)");
        for (std::int64_t id : ids) {
            bind_all(ins, id);
            ins.exec();
            ins.reset();
        }
        std::vector<WithholdingRecord> rows =
            query_all(db,
                      "SELECT * FROM retenciones WHERE id IN (SELECT id FROM temp.quitar_ids) "
                      "ORDER BY id");
        db.exec("DELETE FROM retenciones WHERE id IN (SELECT id FROM temp.quitar_ids)");
        return rows;
    });
}

std::vector<WithholdingRecord> SqliteStorage::quitar_retenciones_periodo(std::int64_t pid) {
    return write_tx([&](SQLite::Database& db) {
        std::vector<WithholdingRecord> rows =
            query_all(db, "SELECT * FROM retenciones WHERE periodo_id = ? ORDER BY id", pid);
        exec_bound(db, "DELETE FROM retenciones WHERE periodo_id = ?", pid);
        return rows;
    });
}

std::size_t SqliteStorage::reponer_retenciones(const std::vector<WithholdingRecord>& rows) {
    if (rows.empty()) return 0;
    try {
        return write_tx([&](SQLite::Database& db) {
            // Rows of one query share their columns: one statement serves them all.
            std::unique_ptr<SQLite::Statement> ins;
            const std::string* layout = nullptr;
            for (const WithholdingRecord& r : rows) {
                if (r.empty()) continue;
                if (&r.key_at(0) != layout) {
                    std::string cols, marks;
                    for (std::size_t i = 0; i < r.size(); ++i) {
                        cols += (i ? ", " : "") + quote_identifier(r.key_at(i));
                        marks += i ? ", ?" : "?";
                    }
                    const std::string sql =
                        "INSERT INTO retenciones (" + cols + ") VALUES (" + marks + ")";
                    ins = std::make_unique<SQLite::Statement>(db, sql);
                    layout = &r.key_at(0);
                }
                for (std::size_t i = 0; i < r.size(); ++i)
                    bind_value(*ins, static_cast<int>(i) + 1, r.value_at(i));
                ins->exec();
                ins->reset();
            }
            return rows.size();
        });
    } catch (const SQLite::Exception& e) {
        throw std::runtime_error(std::string("No se pudieron reponer las lineas eliminadas: ") +
                                 e.what());
    }
}

void SqliteStorage::seleccionar_retenciones(const std::vector<std::int64_t>& ids, bool val) {
    if (ids.empty()) return;
    write_tx([&](SQLite::Database& db) {
        SQLite::Statement st(db, "UPDATE retenciones SET seleccionado = ? WHERE id = ?");
        for (std::int64_t id : ids) {
            bind_all(st, val, id);
            st.exec();
            st.reset();
        }
    });
}

}  // namespace quorvi
