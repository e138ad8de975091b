#include "window_dialogs.h"

#include <QApplication>
#include <QPushButton>

#include "database/database.h"
#include "ui/app.h"
#include "ui/beneficiaries_page.h"
#include "ui/config_page.h"
#include "ui/withholdings_page.h"

namespace quorvi::testing {

namespace {

void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// The dialog `dialog` that the button `button` of page `page` opens.
QWidget* dialog_of(App& app, const char* page, const char* button, const char* dialog) {
    app._nav(QString::fromUtf8(page));
    settle();
    if (auto* b = app.content->findChild<QPushButton*>(QString::fromUtf8(button))) b->click();
    settle();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QString::fromUtf8(dialog) && w->isVisible()) return w;
    return nullptr;
}

template <typename P>
P* page_of(App& app, const char* key) {
    app._nav(QString::fromUtf8(key));
    return qobject_cast<P*>(app.page());
}

}  // namespace

std::vector<WindowDialog> window_dialogs(App& app) {
    App* a = &app;
    return {
        {QStringLiteral("nuevo_periodo"),
         [a]() -> QWidget* {
             a->_nav(QStringLiteral("retenciones"));
             a->_dlg_new_per();
             return a->_per_dlg;
         }},
        {QStringLiteral("nuevo_beneficiario"),
         [a]() -> QWidget* {
             a->_nav(QStringLiteral("beneficiarios"));
             a->_dlg_benef();
             return a->_bdlg;
         }},
        {QStringLiteral("editar_beneficiario"),
         [a]() -> QWidget* {
             auto* p = page_of<BeneficiariesPage>(*a, "beneficiarios");
             p->open_edit(get_all_beneficiarios().front().get_int("id"));
             return p->dialog();
         }},
        {QStringLiteral("nueva_linea"),
         [a]() -> QWidget* {
             auto* p = page_of<WithholdingsPage>(*a, "retenciones");
             p->open_line(std::nullopt);
             return p->line_dialog();
         }},
        {QStringLiteral("editar_linea"),
         [a]() -> QWidget* {
             auto* p = page_of<WithholdingsPage>(*a, "retenciones");
             p->open_line(
                 get_retenciones_periodo(a->cur_periodo->get_int("id")).front().get_int("id"));
             return p->line_dialog();
         }},
        {QStringLiteral("copias_seguridad"),
         [a]() -> QWidget* {
             auto* p = page_of<ConfigPage>(*a, "config");
             p->open_backups();
             return p->backups_dialog();
         }},
        {QStringLiteral("comprobantes"),
         [a] { return dialog_of(*a, "retenciones", "ret_comprobantes", "dlg_comprobantes"); }},
        {QStringLiteral("relacion_anual"),
         [a] { return dialog_of(*a, "reportes", "rep_relacion", "dlg_relacion"); }},
        {QStringLiteral("empresas"), [a]() -> QWidget* { return open_agents_dialog(*a); }},
    };
}

}  // namespace quorvi::testing
