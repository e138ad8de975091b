// The window after its database file was replaced by a backup.

#include <string>

#include "database/database.h"
#include "ui/app.h"

namespace quorvi {

void App::reload_data() {
    // The restored file may be of an older version of the schema's seed: complete it first.
    init_db();
    const std::string key = cur_periodo ? cur_periodo->get_text("periodo") : std::string();
    cur_periodo.reset();
    for (auto& p : get_all_periodos())
        if (p.get_text("periodo") == key) cur_periodo = std::move(p);
    _init_periodo();
    _nav(cur_section ? QString(*cur_section) : QStringLiteral("dashboard"));
}

}  // namespace quorvi
