// Renders every page of the window and its dialogs offscreen into PNG files, on a temporary base
// directory holding a little sample data, and a sample sheet of each workbook the Import page
// reads.
// Usage: quorvi_screenshots <outdir>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "database/database.h"
#include "output/documents.h"
#include "output/pdf.h"
#include "rules/numeric_locale.h"
#include "rules/rules.h"
#include "screenshots.h"
#include "scripted_dialogs.h"
#include "ui/agents.h"
#include "ui/app.h"
#include "ui/config_page.h"
#include "ui/dialogs.h"
#include "ui/palette.h"
#include "ui/window_fit.h"
#include "window_dialogs.h"

using namespace quorvi;

namespace {

void settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

}  // namespace

namespace screenshots {

bool save(QWidget* w, const QString& dir, const QString& name) {
    settle();
    const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
    if (!w->grab().save(file)) {
        std::cerr << "cannot write " << file.toStdString() << "\n";
        return false;
    }
    std::cout << file.toStdString() << "\n";
    return true;
}

}  // namespace screenshots

using screenshots::save;

namespace {

// A month of sample data: the agent, a few beneficiaries and withholding lines of the current
// period (codes 002 and 055, one line unticked), and one declaration of December in the history.
void sample_data() {
    init_db();
    const std::string out_dir = "/home/usuario/Documentos/SENIAT";
    update_config({{"rif_agente", std::string("J123456789")},
                   {"nombre_agente", std::string("CLINICA QUORVI DEMO C.A.")},
                   {"valor_ut", 43.0},
                   {"ruta_salida_xml", out_dir}});
    set_ajustes_agente({{AJUSTE_DOMICILIO,
                         "Av. Francisco de Miranda, Edif. Quorvi, piso 2, "
                         "Chacao, Caracas"},
                        {AJUSTE_TELEFONO, "0212-555-1234"}});
    const std::tm now = local_now();
    const auto per = get_or_create_periodo(now.tm_year + 1900, now.tm_mon + 1);
    const std::int64_t pid = per.get_int("id");
    const auto dic = get_or_create_periodo(now.tm_year + 1900 - 1, 12);
    struct Line {
        const char* rif;
        const char* nombre;
        const char* tipo;
        const char* cat;
        int dia;
        const char* fac;
        const char* ctrl;
        const char* cod;
        double monto, pct, ret, sust;
    };
    const Line lines[] = {
        {"V123456789", "PEREZ GARCIA MARIA", "PNR", "MEDICO", 5, "00000101", "00000101", "002",
         15000.0, 3, 342.5, 107.5},
        {"V098765432", "RODRIGUEZ LUIS ALBERTO", "PNR", "MEDICO", 5, "00000102", "00000102", "002",
         8200.5, 3, 138.52, 107.5},
        {"J405060708", "SUMINISTROS MEDICOS DEL CENTRO C.A.", "PJD", "EMPRESA", 8, "A-000231",
         "00-004512", "055", 52340.75, 2, 1046.82, 0},
        {"J301020304", "LABORATORIO ANDINO S.A.", "PJD", "EMPRESA", 12, "B-001877", "00-018830",
         "055", 12999.99, 2, 260.0, 0},
        {"V123456789", "PEREZ GARCIA MARIA", "PNR", "MEDICO", 20, "00000104", "00000104", "002",
         9800.0, 3, 186.5, 107.5},
        {"V112223334", "GOMEZ ANA", "PNR", "MEDICO", 20, "00000103", "00000103", "002", 3100.0, 3,
         0.0, 107.5},
    };
    char fecha[32];
    for (const auto& l : lines) {
        const auto b = get_or_create_beneficiario(l.rif, l.nombre, l.tipo, l.cat);
        std::snprintf(fecha, sizeof fecha, "%02d/%02d/%04d", l.dia, now.tm_mon + 1,
                      now.tm_year + 1900);
        insertar_retencion(pid, b.get_int("id"), l.fac, l.ctrl, fecha, l.cod, l.monto, l.pct, l.ret,
                           l.sust);
    }
    const auto all = get_retenciones_periodo(pid);
    if (!all.empty()) toggle_seleccion(all.back().get_int("id"), false);

    // Earlier months of the year, so the dashboard's chart has bars to show.
    const auto pgm = get_or_create_beneficiario("V123456789", "PEREZ GARCIA MARIA");
    for (int back = 1; back <= 5; ++back) {
        int y = now.tm_year + 1900, m = now.tm_mon + 1 - back;
        if (m < 1) {
            m += 12;
            --y;
        }
        const auto p = get_or_create_periodo(y, m);
        std::snprintf(fecha, sizeof fecha, "10/%02d/%04d", m, y);
        const double monto = 9000.0 + 2500.0 * ((back * 7) % 5);
        const auto [ret, sust] = calcular_retencion(monto, 3, 43.0, true);
        insertar_retencion(p.get_int("id"), pgm.get_int("id"), "0000009" + std::to_string(back),
                           "0000009" + std::to_string(back), fecha, "002", monto, 3, ret, sust);
    }

    const std::string dic_file = "XML_relacionRetencionesISLR_" + dic.get_text("periodo") + ".xml";
    registrar_xml(dic.get_int("id"), dic_file, out_dir + "/" + dic_file, 14, 187450.3, 4190.77);
    backup_db();  // one entry in the list of backups
}

// A loaded import preview as the readers leave it: doctors' rows in the table's default colour,
// companies' rows in BLUE, one row unticked, and the load's totals.
void import_preview(App& app) {
    struct Row {
        const char* fecha;
        const char* rif;
        const char* nombre;
        double monto;
        bool empresa;
        const char* fac;
    };
    const Row rows[] = {
        {"05/03/2025", "V123456789", "PEREZ GARCIA MARIA", 15000.0, false, "00325C051"},
        {"05/03/2025", "V098765432", "RODRIGUEZ LUIS ALBERTO", 8200.0, false, "00325C052"},
        {"05/03/2025", "", "GOMEZ ANA", 3100.0, false, "00325C053"},
        {"10/03/2025", "J405060708", "SUMINISTROS MEDICOS DEL CENTRO C.A.", 52340.75, true,
         "A-000231"},
        {"12/03/2025", "J301020304", "LABORATORIO ANDINO S.A.", 12999.99, true, "B-001877"},
    };
    double total = 0;
    for (const auto& r : rows) {
        const double pct = r.empresa ? 2.0 : 3.0;
        const auto [ret, sust] = calcular_retencion(r.monto, pct, 43.0, !r.empresa);
        (void)sust;
        Record rec;
        rec.set("fecha", std::string(r.fecha));
        rec.set("rif", std::string(r.rif));
        rec.set("nombre", std::string(r.nombre));
        rec.set("monto", r.monto);
        rec.set("mfmt", fmt(r.monto));
        rec.set("cod", std::string(r.empresa ? "055" : "002"));
        rec.set("pct", std::string(r.empresa ? "2" : "3"));
        rec.set("ret", ret);
        rec.set("rfmt", fmt(ret));
        rec.set("fac", std::string(r.fac));
        rec.set("ctrl", std::string(r.fac));
        rec.set("_sel", std::int64_t{&r == &rows[2] ? 0 : 1});
        app._preview.add_record(rec,
                                r.empresa ? PreviewStore::Tint::Blue : PreviewStore::Tint::Default);
        total += ret;
    }
    app._itbl->model()->rows_added();
    app._ipath->setText(QStringLiteral("/home/usuario/Documentos/pagos_marzo_2025.xlsx"));
    app._istat->setText(QStringLiteral("Registros: %1 | Retenido: Bs. %2")
                            .arg(std::size(rows))
                            .arg(QString::fromStdString(fmt(total))));
}

// A table on its own, to look at rows, colours and check boxes.
void table_sample(QWidget* host) {
    auto* t = new DataTable(host,
                            {{"fecha", "Fecha", 80},
                             {"rif", "RIF", 100},
                             {"nombre", "Nombre", 165},
                             {"mfmt", "Monto", 90}},
                            true);
    t->setGeometry(0, 0, 560, 220);
    const char* names[] = {"PEREZ GARCIA MARIA", "SUMINISTROS DEL CENTRO C.A.", "GOMEZ ANA",
                           "LABORATORIO ANDINO S.A.",
                           "UN NOMBRE MUY LARGO QUE NO CABE EN LA COLUMNA"};
    for (int i = 0; i < 5; ++i) {
        Record r;
        r.set("fecha", std::string("15/01/2025"));
        r.set("rif", std::string("V12345678") + std::to_string(i));
        r.set("nombre", std::string(names[i]));
        r.set("mfmt", std::string("1,234.5") + std::to_string(i));
        if (i == 2) r.set("_sel", std::int64_t{0});
        t->add_row(r, std::nullopt, i % 2 ? BLUE : QString());
    }
}

// Every page on the small screens the program meets (1000 x 600, 1366 x 768), and the pages whose
// tables must line up at any width also at the first size and a maximised full-HD window.
bool table_pages_at_sizes(App& app, const QString& out) {
    const QSize sizes[] = {{1000, 600}, {1366, 768}, {1180, 720}, {1920, 1080}};
    const QSize before = app.size();
    bool ok = true;
    for (const QSize& size : sizes) {
        app.resize(size);
        const bool small = size == QSize(1000, 600) || size == QSize(1366, 768);
        for (const auto& [page, button] : app.navbtns) {
            const QByteArray name = page.toLatin1();
            const char* key = name.constData();
            if (!small && qstrcmp(key, "retenciones") != 0 && qstrcmp(key, "genxml") != 0 &&
                qstrcmp(key, "importar") != 0)
                continue;
            app._nav(QString::fromLatin1(key));
            if (qstrcmp(key, "importar") == 0) import_preview(app);
            ok &= save(&app, out,
                       QStringLiteral("size_%1x%2_%3")
                           .arg(size.width())
                           .arg(size.height())
                           .arg(QLatin1String(key)));
        }
    }
    app.resize(before);
    return ok;
}

// Qt's own file chooser, as "Examinar" opens it, showing the Spanish translation.
bool file_chooser(QWidget* parent, const QString& dir, const QString& out) {
    QFile(QDir(dir).filePath(QStringLiteral("pagos_marzo_2025.xlsx"))).open(QIODevice::WriteOnly);
    QFileDialog fd(parent, QString(), dir, QStringLiteral("Excel (*.xlsx *.xls);;Todo (*.*)"));
    fd.setOption(QFileDialog::DontUseNativeDialog);
    fd.setFileMode(QFileDialog::ExistingFile);
    fd.resize(720, 420);
    fd.show();
    return save(&fd, out, QStringLiteral("dialog_file_chooser"));
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    quorvi::numeros_en_c();
    install_spanish_translations(qapp);
    if (argc != 2) {
        std::cerr << "usage: quorvi_screenshots <outdir>\n";
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    QTemporaryDir base;
    if (!base.isValid()) {
        std::cerr << "cannot create a temporary folder\n";
        return 1;
    }
    // Two agents' folders, and the recent folders kept beside them rather than in the user's
    // settings.
    const QString first = base.filePath(QStringLiteral("Empresas/Clinica Demo"));
    const QString second = base.filePath(QStringLiteral("Empresas/Clinica Sur"));
    QDir().mkpath(first);
    set_base_dir(first.toStdString());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope,
                       base.filePath(QStringLiteral("config")));
    // The offscreen screen is smaller than a desktop's: the window takes its first size as there.
    available_screen_area = [] { return QSize(1920, 1050); };
    remember_folder(first);

    testing::ScriptedDialogs dialogs;
    try {
        sample_data();
    } catch (const std::exception& e) {
        std::cerr << "sample data: " << e.what() << "\n";
        return 1;
    }
    std::unique_ptr<App> app = start_app(dialogs, std::cerr);
    if (!app) return 1;
    app->show();

    bool ok = true;
    int n = 1;
    for (const auto& [key, button] : app->navbtns) {
        button->click();
        if (key == QLatin1String("importar")) import_preview(*app);
        ok &= save(app.get(), out,
                   QStringLiteral("%1_%2").arg(n++, 2, 10, QLatin1Char('0')).arg(key));
    }

    // Dialogs: each is opened, grabbed and closed.
    for (const auto& [key, open] : testing::window_dialogs(*app)) {
        const QString name = QStringLiteral("dialog_") + key;
        QWidget* dlg = open();
        if (!dlg) {
            std::cerr << "no dialog for " << name.toStdString() << "\n";
            ok = false;
            continue;
        }
        ok &= save(dlg, out, name);
        dlg->close();
        settle();
    }

    ok &= table_pages_at_sizes(*app, out);
    ok &= file_chooser(app.get(), base.path(), out);
    // The pages with the most buttons at the smallest window.
    app->resize(app->minimumSize());
    for (const char* key : {"dashboard", "retenciones", "genxml", "reportes", "beneficiarios"}) {
        app->_nav(QString::fromUtf8(key));
        ok &= save(app.get(), out, QStringLiteral("min_%1").arg(QString::fromUtf8(key)));
    }

    // One voucher and the annual relation of the sample data, as the pages write them: those of
    // the doctor with lines in several months.
    try {
        const std::string rif = "V123456789";
        const auto cs = emitir_comprobantes_periodo(*app->cur_periodo, rif);
        const std::string dir = out.toStdString();
        if (!cs.empty()) escribir_comprobantes_pdf(cs, dir + "/documento_comprobante.pdf");
        escribir_relacion_anual_pdf(relacion_anual(app->cur_periodo->get_int("anio"),
                                                   find_beneficiario_by_rif(rif)->get_int("id")),
                                    dir + "/documento_relacion_anual.pdf");
    } catch (const std::exception& e) {
        std::cerr << "documents: " << e.what() << "\n";
        ok = false;
    }

    // A new agent in a folder of its own: the first start's notice, and the agents' dialog.
    try {
        open_agent_folder(*app, second);
        ok &= save(app.get(), out, QStringLiteral("primer_inicio"));
        app->open_agents();
        if (auto* dlg = app->findChild<QDialog*>()) {
            ok &= save(dlg, out, QStringLiteral("dialog_empresas"));
            dlg->close();
            settle();
        }
    } catch (const std::exception& e) {
        std::cerr << "second agent: " << e.what() << "\n";
        ok = false;
    }

    QWidget host;
    host.resize(560, 220);
    table_sample(&host);
    host.show();
    ok &= save(&host, out, QStringLiteral("component_datatable"));
    ok &= screenshots::workbook_pictures(out);

    for (const auto& s : dialogs.shown)
        std::cerr << "message shown: " << s.title.toStdString() << ": " << s.text.toStdString()
                  << "\n";
    app.reset();
    set_base_dir({});
    return ok ? 0 : 1;
}
