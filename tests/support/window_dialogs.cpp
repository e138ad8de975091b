#include "window_dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRadioButton>

#include "database/database.h"
#include "ui/agents.h"
#include "ui/app.h"
#include "ui/beneficiaries_page.h"
#include "ui/config_page.h"
#include "ui/server_dialog.h"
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

// A payroll program's list of payments to professionals, as LibreOffice Calc saves it as CSV on a
// Spanish Windows (Windows-1252, ';', CR LF), with the program's title lines above the header.
// Written into a folder of this process under the system's temporary folder; gives its path.
QString payroll_export() {
    const QString dir = QDir::temp().filePath(
        QStringLiteral("quorvi_dialogs_%1").arg(QCoreApplication::applicationPid()));
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(QStringLiteral("nomina_honorarios_marzo_2025.csv"));
    const char* const lines[] = {
        "INVERSIONES QUORVI DEMO, C.A.   RIF J-12345678-9;;;;;;;",
        "RELACION DE PAGOS A PROFESIONALES - MARZO 2025;;;;;;;",
        ";;;;;;;",
        "Fecha Pago;C\xE9"
        "dula/RIF;Apellidos y Nombres;N\xBA Factura;N\xBA Control;"
        "Monto Bruto Bs.;Banco;Cuenta",
        "03/03/2025;V-12.345.678;P\xE9rez Garc\xED"
        "a, Mar\xED"
        "a Jos\xE9;000245;00-000245;15.000,00;Banco Nacional de Cr\xE9"
        "dito;0191-****-1234",
        "03/03/2025;V-9.876.543;Rodr\xEDguez, Luis Alberto;000246;00-000246;8.200,50;"
        "Banesco;0134-****-8876",
        "10/03/2025;E-84.123.456;M\xFCller Schmidt, Hans;000247;00-000247;22.750,00;"
        "Mercantil;0105-****-4410",
        "10/03/2025;V-15.432.198;Pe\xF1"
        "a Rond\xF3n, Ana Luc\xED"
        "a;000248;00-000248;4.300,00;Banco de Venezuela;0102-****-7781",
        "17/03/2025;V-18.765.432;Ib\xE1\xF1"
        "ez, Jos\xE9 Gregorio;000249;00-000249;31.200,75;Provincial;0108-****-0093",
        "24/03/2025;V-11.223.344;Su\xE1rez de Le\xF3n, Carmen;000250;00-000250;9.999,99;"
        "Banco Nacional de Cr\xE9"
        "dito;0191-****-5521",
        "31/03/2025;V-20.111.222;Guti\xE9rrez, Pedro;000251;00-000251;12.480,00;Bancaribe;"
        "0114-****-3307",
        ";;TOTAL;;;103.931,24;;",
    };
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        for (const char* line : lines) {
            f.write(line);
            f.write("\r\n");
        }
    return path;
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
        {QStringLiteral("servidor_oficina"), [a]() -> QWidget* { return open_server_dialog(*a); }},
        {QStringLiteral("conceptos"),
         [a]() -> QWidget* {
             auto* p = page_of<ConfigPage>(*a, "config");
             p->open_concepts();
             return p->concepts_dialog();
         }},
        {QStringLiteral("otro_formato"),
         [a]() -> QWidget* {
             a->_nav(QStringLiteral("importar"));
             settle();
             if (auto* r = a->content->findChild<QRadioButton*>(QStringLiteral("itype_otro")))
                 r->click();
             a->_ipath->setText(payroll_export());
             if (auto* b = a->content->findChild<QPushButton*>(QStringLiteral("cargar")))
                 b->click();
             settle();
             return a->findChild<QDialog*>(QStringLiteral("otro_formato"));
         }},
    };
}

}  // namespace quorvi::testing
