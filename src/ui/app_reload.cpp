// The window after its database file was replaced by a backup, or after other accountants changed
// the server agent in use.

#include <QEvent>
#include <string>

#include "database/database.h"
#include "ui/app.h"

namespace quorvi {

void App::reload_data() {
    // The restored file may be of an older version of the schema's seed: complete it first. A
    // server agent's schema was completed when it was opened; its seed statements would count as
    // a change of its data for every other window.
    if (archivo_en_uso()) init_db();
    const std::string key = cur_periodo ? cur_periodo->get_text("periodo") : std::string();
    cur_periodo.reset();
    for (auto& p : get_all_periodos())
        if (p.get_text("periodo") == key) cur_periodo = std::move(p);
    _init_periodo();
    _nav(cur_section ? QString(*cur_section) : QStringLiteral("dashboard"));
}

void App::note_data_version() { seen_version_ = version_servidor(); }

void App::refresh_if_changed() {
    if (acting_) return;
    const std::optional<std::int64_t> now = version_servidor();
    if (!now) return;
    const bool changed = seen_version_ && *now != *seen_version_;
    seen_version_ = now;
    if (changed) guard([&] { reload_data(); });
}

void App::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && isActiveWindow()) refresh_if_changed();
}

}  // namespace quorvi
