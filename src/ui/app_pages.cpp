// The window's page builders and the handlers it forwards to the page shown.
#include "ui/app.h"

#include <QVBoxLayout>
#include <utility>

#include "ui/config_page.h"
#include "ui/dashboard_page.h"
#include "ui/history_page.h"
#include "ui/reports_page.h"

namespace quorvi {

template <typename P, typename... Args>
P* App::open_page(Args&&... args) {
    auto* p = new P(*this, content, std::forward<Args>(args)...);
    content_lay_->addWidget(p);
    page_ = p;
    p->build();
    return p;
}

void App::_pg_dash() { open_page<DashboardPage>(); }
void App::_pg_config() { open_page<ConfigPage>(); }
void App::_pg_benef() { open_page<BeneficiariesPage>(); }
void App::_pg_import() { open_page<ImportPage>(_preview, last_import_dir_); }
void App::_pg_ret() { open_page<WithholdingsPage>(); }
void App::_pg_xml() { open_page<XmlPage>(); }
void App::_pg_rep() { open_page<ReportsPage>(); }
void App::_pg_hist() { open_page<HistoryPage>(); }

void App::_ref_benef() {
    if (auto* p = shown<BeneficiariesPage>()) p->refresh();
}
void App::_dlg_benef() {
    if (auto* p = shown<BeneficiariesPage>()) p->open_new();
}
QString App::_itype() const {
    auto* p = shown<ImportPage>();
    return p ? p->kind() : QString();
}
void App::_browse_xl() {
    if (auto* p = shown<ImportPage>()) p->browse();
}
void App::_do_parse() {
    if (auto* p = shown<ImportPage>()) p->parse();
}
void App::_do_import() {
    if (auto* p = shown<ImportPage>()) p->import_ticked();
}
void App::_ref_ret() {
    if (auto* p = shown<WithholdingsPage>()) p->refresh();
}
void App::_ret_ck(std::int64_t rid, bool val) {
    if (auto* p = shown<WithholdingsPage>()) p->check(rid, val);
}
void App::_del_rets() {
    if (auto* p = shown<WithholdingsPage>()) p->delete_all();
}
void App::_ref_xtbl() {
    if (auto* p = shown<XmlPage>()) p->refresh();
}
void App::_xck(std::int64_t rid, bool val) {
    if (auto* p = shown<XmlPage>()) p->check(rid, val);
}
void App::_xsel(bool val) {
    if (auto* p = shown<XmlPage>()) p->select_all(val);
}
void App::_xbrowse() {
    if (auto* p = shown<XmlPage>()) p->browse();
}
void App::_gen_xml() {
    if (auto* p = shown<XmlPage>()) p->generate();
}

}  // namespace quorvi
