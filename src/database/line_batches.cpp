#include "database/line_batches.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include "database/sql.h"

namespace quorvi {

void seleccionar_retenciones(const std::vector<std::int64_t>& ids, bool val) {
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
