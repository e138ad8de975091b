#include "database/office_server.h"

#include <memory>
#include <mutex>

#include "database/pg_storage.h"
#include "database/storage.h"

namespace quorvi {

namespace {

// The server agent last put in use; it is the one in use while the file is not.
struct InUse {
    std::mutex lock;
    std::optional<AgenteEnUso> agent;  // guarded by lock
    // A connection of its own that only reads how far the data have changed, so that looking
    // never waits for the storage's operations; guarded by lock.
    std::unique_ptr<PgConnection> watch;
};

InUse& in_use() {
    static InUse state;
    return state;
}

}  // namespace

bool servidor_pide_clave(const PgSettings& s) { return PgConnection::needs_password(s); }

std::vector<AgenteServidor> listar_agentes_servidor(const PgSettings& s,
                                                    std::optional<std::string_view> password) {
    PgConnection c(s, password);
    const PgResult schemas = c.exec(
        "SELECT n.nspname FROM pg_namespace n WHERE "
        "EXISTS (SELECT 1 FROM information_schema.tables t "
        "        WHERE t.table_schema = n.nspname AND t.table_name = 'retenciones') AND "
        "EXISTS (SELECT 1 FROM information_schema.tables t "
        "        WHERE t.table_schema = n.nspname AND t.table_name = 'configuracion') "
        "ORDER BY n.nspname COLLATE \"C\"");
    std::vector<AgenteServidor> out;
    for (int i = 0; i < schemas.rows(); ++i) {
        AgenteServidor a;
        a.esquema = schemas.text(i, 0);
        const PgResult cfg =
            c.exec("SELECT nombre_agente, rif_agente FROM " + c.quote_identifier(a.esquema) +
                       ".configuracion WHERE id = $1",
                   {std::int64_t{1}});
        if (cfg.rows() == 1) {
            if (!cfg.is_null(0, 0)) a.nombre = cfg.text(0, 0);
            if (!cfg.is_null(0, 1)) a.rif = cfg.text(0, 1);
        }
        out.push_back(std::move(a));
    }
    return out;
}

void usar_agente_servidor(const PgSettings& s, const std::string& esquema,
                          std::optional<std::string_view> password) {
    auto pg = std::make_shared<PgStorage>(s, esquema, password);
    pg->init_db();
    auto watch = std::make_unique<PgConnection>(s, password);
    watch->set_search_path(esquema);
    InUse& state = in_use();
    const std::lock_guard<std::mutex> hold(state.lock);
    usar_storage(std::move(pg));
    state.agent = AgenteEnUso{s, esquema};
    state.watch = std::move(watch);
}

std::optional<std::int64_t> version_servidor() {
    InUse& state = in_use();
    const std::lock_guard<std::mutex> hold(state.lock);
    if (archivo_en_uso() || !state.watch) return std::nullopt;
    try {
        if (!state.watch->connected()) state.watch->reset();
        // Never moved yet: 0 (last_value is 1 both before and after the first change).
        return state.watch
            ->exec("SELECT CASE WHEN is_called THEN last_value ELSE 0 END FROM cambios")
            .int64(0, 0);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::optional<AgenteEnUso> agente_servidor_en_uso() {
    InUse& state = in_use();
    const std::lock_guard<std::mutex> hold(state.lock);
    if (archivo_en_uso()) return std::nullopt;
    return state.agent;
}

}  // namespace quorvi
