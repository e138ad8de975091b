// What the pages hand out: vouchers, the annual relation, the print preview, exports, and the
// dashboard chart, driven through the widgets with scripted dialogs.

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QRadioButton>
#include <QTableView>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "output/accents.h"
#include "rules/rules.h"
#include "temp_dir.h"
#include "ui/period_chart.h"
#include "ui_fixture.h"
#include "xlsx/xlsx.h"

namespace quorvi::testing {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDialogs::Kind;

class OutputUiTest : public UiTest {
protected:
    // March 2025 (current at start): three beneficiaries, one of them named like a formula;
    // February: one more line.
    void seed() {
        init_db();
        const std::int64_t mar = get_or_create_periodo(2025, 3).get_int("id");
        const struct {
            const char* rif;
            const char* nombre;
            const char* fac;
            const char* fecha;
            double monto, ret;
        } lines[] = {
            {"V111111111", "PEREZ MARIA", "F-1", "02/03/2025", 1500.0, 37.5},
            {"J222222222", "SUMINISTROS C.A.", "A-7", "01/03/2025", 52340.75, 1046.82},
            {"V333333333", "=HYPERLINK(\"x\")", "F-3", "03/03/2025", 1000.0, 30.0},
        };
        for (const auto& l : lines) {
            const auto b = get_or_create_beneficiario(l.rif, l.nombre);
            insertar_retencion(mar, b.get_int("id"), l.fac, "C", l.fecha, "002", l.monto, 3, l.ret,
                               0);
        }
        const std::int64_t feb = get_or_create_periodo(2025, 2).get_int("id");
        insertar_retencion(feb, 1, "F-0", "C", "10/02/2025", "002", 800.0, 3, 24.0, 0);
    }
    App& open(const char* page) {
        seed();
        App& w = start();
        w.resize(1000, 600);
        w._nav(QString::fromUtf8(page));
        settle();
        return w;
    }
    QPushButton* button(const char* name) const {
        return in_content<QPushButton>(QString::fromUtf8(name));
    }
    void click(const char* name) {
        QPushButton* b = button(name);
        ASSERT_TRUE(b) << name;
        b->click();
        settle();
    }
    template <typename T>
    T* top_level(const QString& name) const {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == name && w->isVisible())
                if (auto* t = qobject_cast<T*>(w)) return t;
        return nullptr;
    }
    // Files in the output folder, by name.
    std::vector<std::string> files() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(out_.path()))
            out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    QString folder() const { return QString::fromStdString(out_.path().string()); }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    TempDir out_;
};

// Every new button is inside the window at its minimum size, clear of its neighbours, named for a
// screen reader and reachable with Tab.
TEST_F(OutputUiTest, NewButtonsFitTheSmallestWindowAndAreNamed) {
    const struct {
        const char* page;
        std::vector<const char*> buttons;
    } pages[] = {
        {"retenciones",
         {"ret_comprobantes", "ret_imprimir", "ret_excel", "ret_csv", "ret_eliminar"}},
        {"reportes",
         {"rep_emitidos", "rep_concepto_excel", "rep_concepto_csv", "rep_comprobante",
          "rep_imprimir", "rep_relacion", "rep_benef_excel", "rep_benef_csv"}},
        {"beneficiarios", {"benef_nuevo", "benef_relacion", "benef_excel", "benef_csv"}},
    };
    App& w = open("dashboard");
    for (const auto& p : pages) {
        SCOPED_TRACE(p.page);
        w._nav(QString::fromUtf8(p.page));
        settle();
        std::vector<QRect> seen;
        for (const char* name : p.buttons) {
            SCOPED_TRACE(name);
            QPushButton* b = button(name);
            ASSERT_TRUE(b);
            EXPECT_TRUE(b->isVisible());
            const QRect r(b->mapTo(&w, QPoint(0, 0)), b->size());
            EXPECT_TRUE(QRect(QPoint(0, 0), w.size()).contains(r)) << r.x() << "," << r.y();
            for (const QRect& o : seen) EXPECT_FALSE(o.intersects(r));
            seen.push_back(r);
            EXPECT_FALSE(
                (b->accessibleName().isEmpty() ? b->text() : b->accessibleName()).isEmpty());
            EXPECT_TRUE(b->focusPolicy() & Qt::TabFocus);
        }
    }
}

TEST_F(OutputUiTest, VouchersOnePerBeneficiaryOrOneFileNamedInTheStatusLine) {
    open("retenciones");
    click("ret_comprobantes");
    QPointer<QDialog> dlg = top_level<QDialog>(QStringLiteral("dlg_comprobantes"));
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Comprobantes"));
    dialogs.folders.push_back(folder());
    dlg->findChild<QPushButton*>(QStringLiteral("generar"))->click();
    settle();
    // Numbered by the register in the order of the names.
    EXPECT_EQ(files(), (std::vector<std::string>{"Comprobante_2025-000001_V333333333.pdf",
                                                 "Comprobante_2025-000002_V111111111.pdf",
                                                 "Comprobante_2025-000003_J222222222.pdf"}));
    EXPECT_EQ(app->sbar->left_text(),
              QStringLiteral("Comprobantes: 3 archivos PDF en ") + folder());
    EXPECT_TRUE(!dlg || !dlg->isVisible());  // closed

    click("ret_comprobantes");
    dlg = top_level<QDialog>(QStringLiteral("dlg_comprobantes"));
    ASSERT_TRUE(dlg);
    dlg->findChild<QRadioButton*>(QStringLiteral("un_archivo"))->setChecked(true);
    dialogs.folders.push_back(folder());
    dlg->findChild<QPushButton*>(QStringLiteral("generar"))->click();
    settle();
    EXPECT_TRUE(fs::exists(out_.path() / "Comprobantes_202503.pdf"));
    EXPECT_EQ(app->sbar->left_text(),
              QStringLiteral("Comprobantes: Comprobantes_202503.pdf en ") + folder());
    EXPECT_EQ(get_comprobantes_emitidos().size(), 3u);  // the same vouchers again
}

// "Comprobantes emitidos" on the Reports page lists the register, newest first, with what
// replaced what; the keyboard reaches the list and Escape closes it.
TEST_F(OutputUiTest, TheIssuedVouchersAreListedFromTheReportsPage) {
    open("reportes");
    click("rep_emitidos");
    auto* dlg = top_level<QDialog>(QStringLiteral("dlg_emitidos"));
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Comprobantes emitidos"));
    EXPECT_TRUE(dlg->findChild<QLabel*>(QStringLiteral("sin_emitidos")));
    QTest::keyClick(dlg, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(top_level<QDialog>(QStringLiteral("dlg_emitidos")));

    // Every beneficiary's vouchers (no row current) to the print preview, which is closed.
    auto print_all = [this] {
        click("rep_imprimir");
        auto* preview = top_level<QPrintPreviewDialog>(QStringLiteral("vista_previa"));
        ASSERT_TRUE(preview);
        QTest::keyClick(preview, Qt::Key_Escape);
        settle();
    };
    print_all();
    toggle_seleccion(1, false);  // PEREZ MARIA's line: her voucher is gone, no change to others
    insertar_retencion(app->cur_periodo->get_int("id"), 2, "A-8", "C", "04/03/2025", "055", 100.0,
                       2, 2.0, 0);  // SUMINISTROS' voucher changes
    print_all();

    click("rep_emitidos");
    dlg = top_level<QDialog>(QStringLiteral("dlg_emitidos"));
    ASSERT_TRUE(dlg);
    auto* t = dlg->findChild<DataTable*>(QStringLiteral("emitidos_tabla"));
    ASSERT_TRUE(t);
    EXPECT_FALSE(dlg->findChild<QLabel*>(QStringLiteral("sin_emitidos")));
    EXPECT_FALSE(t->accessibleName().isEmpty());
    ASSERT_EQ(t->n(), 4);
    auto row = [t](int r) {
        QStringList cells;
        for (int c = 0; c < static_cast<int>(t->cols.size()); ++c) cells << t->cell_text(r, c);
        return cells.join(u'|');
    };
    const QString today =
        QString::fromStdString(timestamp_now().substr(8, 2) + "/" + timestamp_now().substr(5, 2) +
                               "/" + timestamp_now().substr(0, 4));
    EXPECT_EQ(row(0), QStringLiteral("2025-000004|%1|202503|J222222222|SUMINISTROS C.A.|2|1,048.82|"
                                     "2025-000003|Vigente")
                          .arg(today));
    EXPECT_EQ(row(1), QStringLiteral("2025-000003|%1|202503|J222222222|SUMINISTROS C.A.|1|1,046.82|"
                                     "|Sustituido por 2025-000004")
                          .arg(today));
    EXPECT_TRUE(row(3).startsWith(QStringLiteral("2025-000001|")));
    EXPECT_TRUE(t->body->hasFocus() || dlg->focusWidget() == t->body);
    EXPECT_TRUE(t->body->currentIndex().isValid());
    QTest::keyClick(dlg, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(top_level<QDialog>(QStringLiteral("dlg_emitidos")));
}

TEST_F(OutputUiTest, AnUnwritableFolderGivesTheErrorBoxAndNoFile) {
    open("retenciones");
    const QString status = app->sbar->left_text();
    const struct {
        const char* button;
        const char* dialog;  // the dialog that comes first, if any
    } actions[] = {
        {"ret_excel", nullptr}, {"ret_csv", "dlg_csv"}, {"ret_comprobantes", "dlg_comprobantes"}};
    for (const auto& a : actions) {
        SCOPED_TRACE(a.button);
        dialogs.reset();
        dialogs.folders.push_back(folder() + QStringLiteral("/no_existe"));
        click(a.button);
        if (a.dialog) {
            auto* dlg = top_level<QDialog>(QString::fromUtf8(a.dialog));
            ASSERT_TRUE(dlg);
            dlg->findChild<QPushButton*>(QStringLiteral("generar"))->click();
            settle();
            EXPECT_TRUE(dlg->isVisible());  // still open to choose again
            dlg->reject();
            settle();
        }
        ASSERT_FALSE(dialogs.messages().empty());
        EXPECT_EQ(dialogs.last().title, QStringLiteral("Error"));
        EXPECT_TRUE(dialogs.last().text.contains(QStringLiteral("la carpeta no existe")))
            << dialogs.last().text.toStdString();
        EXPECT_TRUE(files().empty());
        EXPECT_EQ(app->sbar->left_text(), status);
    }
}

TEST_F(OutputUiTest, ExcelExportReadsBackAsTheTableShows) {
    open("retenciones");
    dialogs.folders.push_back(folder());
    click("ret_excel");
    EXPECT_EQ(app->sbar->left_text(),
              QStringLiteral("Exportado: Retenciones_202503.xlsx en ") + folder());
    auto* t = in_content<DataTable>(QStringLiteral("ret_tabla"));
    const auto wb = xlsx::Workbook::open((out_.path() / "Retenciones_202503.xlsx").string());
    const xlsx::Sheet& s = wb->sheet(0);
    ASSERT_EQ(s.max_row(), t->n() + 1);
    ASSERT_EQ(s.max_col(), static_cast<std::int64_t>(t->cols.size()));
    // The headers as the table's titles, written with their accents ("Cod" gives "Cód.").
    for (int c = 0; c < static_cast<int>(t->cols.size()); ++c)
        EXPECT_EQ(s.cell(1, c + 1).text, con_acentos(t->cols[static_cast<std::size_t>(c)].title));
    EXPECT_EQ(s.cell(1, 6).text, "Cód.");
    for (int r = 0; r < t->n(); ++r)
        for (int c = 0; c < static_cast<int>(t->cols.size()); ++c) {
            const xlsx::Cell cell = s.cell(r + 2, c + 1);
            const std::string& key = t->cols[static_cast<std::size_t>(c)].key;
            const QString shown = t->cell_text(r, c);
            SCOPED_TRACE(key + " row " + std::to_string(r));
            // Amounts read back through fmt (a whole amount is stored as a whole number).
            const bool amount = key == "mfmt" || key == "rfmt" || key == "sfmt";
            QString back;
            switch (cell.kind) {
                case xlsx::CellKind::Text:
                    back = QString::fromStdString(cell.text);
                    break;
                case xlsx::CellKind::Integer:
                    back = amount ? QString::fromStdString(fmt(static_cast<double>(cell.integer)))
                                  : QString::number(cell.integer);
                    break;
                case xlsx::CellKind::Float:
                    back = QString::fromStdString(fmt(cell.number));
                    break;
                case xlsx::CellKind::Date:
                    back = QString::asprintf("%02d/%02d/%04d", cell.date.day, cell.date.month,
                                             cell.date.year);
                    break;
                default:
                    break;
            }
            EXPECT_EQ(back, shown);
            // Amounts and dates are numbers and dates in the workbook, not texts.
            if (amount) {
                EXPECT_TRUE(cell.kind == xlsx::CellKind::Float ||
                            cell.kind == xlsx::CellKind::Integer);
            }
            if (key == "fecha_operacion") {
                EXPECT_EQ(cell.kind, xlsx::CellKind::Date);
            }
            if (key == "nombre") {
                EXPECT_EQ(cell.kind, xlsx::CellKind::Text);
            }
        }
}

// "CSV" asks for the layout: for a Spanish-language Excel (the default, Enter takes it) or with a
// decimal point; then the folder.
TEST_F(OutputUiTest, CsvForASpanishExcelByDefaultOrWithADecimalPoint) {
    open("retenciones");
    const fs::path file = out_.path() / "Retenciones_202503.csv";
    for (const char* choice : {"", "csv_punto"}) {
        SCOPED_TRACE(choice);
        click("ret_csv");
        QPointer<QDialog> dlg = top_level<QDialog>(QStringLiteral("dlg_csv"));
        ASSERT_TRUE(dlg);
        EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Exportar CSV"));
        auto* coma = dlg->findChild<QRadioButton*>(QStringLiteral("csv_coma"));
        auto* punto = dlg->findChild<QRadioButton*>(QStringLiteral("csv_punto"));
        ASSERT_TRUE(coma && punto);
        EXPECT_TRUE(coma->isChecked());
        EXPECT_TRUE(coma->focusPolicy() & Qt::TabFocus);
        EXPECT_FALSE(punto->text().isEmpty());
        if (*choice) punto->setChecked(true);
        dialogs.folders.push_back(folder());
        QTest::keyClick(dlg, Qt::Key_Return);
        settle();
        EXPECT_TRUE(!dlg || !dlg->isVisible());
        EXPECT_EQ(app->sbar->left_text(),
                  QStringLiteral("Exportado: Retenciones_202503.csv en ") + folder());
        const std::string csv = read(file);
        EXPECT_NE(csv.find(*choice ? ";52,340.75;" : ";52340,75;"), std::string::npos) << csv;
        EXPECT_NE(csv.find(*choice ? ";1,046.82;" : ";1046,82;"), std::string::npos) << csv;
    }
    // Escape closes it and writes nothing.
    fs::remove(file);
    click("ret_csv");
    auto* dlg = top_level<QDialog>(QStringLiteral("dlg_csv"));
    ASSERT_TRUE(dlg);
    QTest::keyClick(dlg, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(top_level<QDialog>(QStringLiteral("dlg_csv")));
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(OutputUiTest, BeneficiaryCsvGuardsANameThatLooksLikeAFormula) {
    open("beneficiarios");
    dialogs.folders.push_back(folder());
    click("benef_csv");
    auto* dlg = top_level<QDialog>(QStringLiteral("dlg_csv"));
    ASSERT_TRUE(dlg);
    dlg->findChild<QPushButton*>(QStringLiteral("generar"))->click();
    settle();
    const std::string csv = read(out_.path() / "Beneficiarios.csv");
    EXPECT_EQ(csv.rfind("\xEF\xBB\xBFRIF;Nombre;Tipo;Categ.\r\n", 0), 0u);
    EXPECT_NE(csv.find("V333333333;\"'=HYPERLINK(\"\"X\"\")\";PNR;MEDICO\r\n"), std::string::npos)
        << csv;
    // The search filters what is exported.
    auto* search = in_content<QLineEdit>(QStringLiteral("benef_buscar"));
    QTest::keyClicks(search, QStringLiteral("perez"));
    settle();
    dialogs.folders.push_back(folder());
    click("benef_excel");
    const auto wb = xlsx::Workbook::open((out_.path() / "Beneficiarios.xlsx").string());
    EXPECT_EQ(wb->sheet(0).max_row(), 2);
    EXPECT_EQ(wb->sheet(0).cell(2, 2).text, "PEREZ MARIA");
}

TEST_F(OutputUiTest, ReportsVoucherOfTheCurrentRowAndPrintPreview) {
    open("reportes");
    auto* t = in_content<DataTable>(QStringLiteral("rep_benef"));
    ASSERT_TRUE(t);
    t->flush();
    int row = -1;
    for (int r = 0; r < t->n(); ++r)
        if (t->cell_text(r, 0) == QStringLiteral("J222222222")) row = r;
    ASSERT_GE(row, 0);
    t->body->setCurrentIndex(t->model()->index(t->model()->view_row(row), 0));
    dialogs.folders.push_back(folder());
    click("rep_comprobante");
    EXPECT_EQ(files(), (std::vector<std::string>{"Comprobante_2025-000001_J222222222.pdf"}));
    EXPECT_EQ(app->sbar->left_text(),
              QStringLiteral("Comprobante: Comprobante_2025-000001_J222222222.pdf en ") + folder());

    click("rep_imprimir");
    auto* preview = top_level<QPrintPreviewDialog>(QStringLiteral("vista_previa"));
    ASSERT_TRUE(preview);
    EXPECT_TRUE(dialogs.messages().empty());
    QTest::keyClick(preview, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(top_level<QPrintPreviewDialog>(QStringLiteral("vista_previa")));
}

// The preview draws its pages while the print action that opened it is still running: its first
// render already holds a page per voucher, on both pages that print.
TEST_F(OutputUiTest, PrintPreviewShowsTheVouchersOnItsFirstRender) {
    const struct {
        const char* page;
        const char* button;
        int vouchers;
    } cases[] = {{"retenciones", "ret_imprimir", 3}, {"reportes", "rep_imprimir", 1}};
    seed();
    App& w = start();
    w.resize(1000, 600);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        w._nav(QString::fromUtf8(c.page));
        settle();
        if (auto* t = in_content<DataTable>(QStringLiteral("rep_benef"))) {
            t->flush();
            t->body->setCurrentIndex(t->model()->index(0, 0));
        }
        click(c.button);
        auto* preview = top_level<QPrintPreviewDialog>(QStringLiteral("vista_previa"));
        ASSERT_TRUE(preview);
        auto* widget = preview->findChild<QPrintPreviewWidget*>();
        ASSERT_TRUE(widget);
        EXPECT_GE(widget->pageCount(), c.vouchers);
        EXPECT_TRUE(dialogs.messages().empty());
        QTest::keyClick(preview, Qt::Key_Escape);
        settle();
    }
}

TEST_F(OutputUiTest, AnnualRelationForOneBeneficiaryOrAll) {
    open("beneficiarios");
    click("benef_relacion");
    auto* dlg = top_level<QDialog>(QStringLiteral("dlg_relacion"));
    ASSERT_TRUE(dlg);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Relacion Anual"));
    auto* anio = dlg->findChild<QComboBox*>(QStringLiteral("anio"));
    auto* benef = dlg->findChild<QComboBox*>(QStringLiteral("beneficiario"));
    EXPECT_EQ(anio->currentText(), QStringLiteral("2025"));
    EXPECT_EQ(benef->currentText(), QStringLiteral("Todos"));
    EXPECT_FALSE(anio->accessibleName().isEmpty());
    dialogs.folders.push_back(folder());
    dlg->findChild<QPushButton*>(QStringLiteral("generar"))->click();
    settle();
    EXPECT_EQ(files(), (std::vector<std::string>{"Relacion_Anual_2025.pdf"}));
    EXPECT_EQ(app->sbar->left_text(),
              QStringLiteral("Relacion anual: Relacion_Anual_2025.pdf en ") + folder());

    click("benef_relacion");
    dlg = top_level<QDialog>(QStringLiteral("dlg_relacion"));
    ASSERT_TRUE(dlg);
    benef = dlg->findChild<QComboBox*>(QStringLiteral("beneficiario"));
    benef->setCurrentIndex(benef->findText(QStringLiteral("PEREZ MARIA - V111111111")));
    dialogs.folders.push_back(folder());
    dlg->findChild<QPushButton*>(QStringLiteral("generar"))->click();
    settle();
    EXPECT_TRUE(fs::exists(out_.path() / "Relacion_Anual_2025_V111111111.pdf"));

    // Escape closes the dialog as "Cancelar" does.
    click("benef_relacion");
    dlg = top_level<QDialog>(QStringLiteral("dlg_relacion"));
    ASSERT_TRUE(dlg);
    EXPECT_TRUE(dlg->findChild<QPushButton*>(QStringLiteral("cancelar")));
    QTest::keyClick(dlg, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(top_level<QDialog>(QStringLiteral("dlg_relacion")));
}

TEST_F(OutputUiTest, DashboardChartShowsTheLastPeriodsOrTheEmptyText) {
    start();
    settle();
    auto* chart = in_content<PeriodChart>(QStringLiteral("dash_chart"));
    ASSERT_TRUE(chart);
    EXPECT_TRUE(chart->empty());
    EXPECT_EQ(chart->accessibleDescription(), QStringLiteral("Sin retenciones registradas"));
    app.reset();
    settle();

    seed();
    for (int m = 1; m <= 12; ++m) get_or_create_periodo(2024, m);  // 14 periods in all
    start();
    settle();
    chart = in_content<PeriodChart>(QStringLiteral("dash_chart"));
    ASSERT_TRUE(chart);
    EXPECT_FALSE(chart->empty());
    const auto& bars = chart->bars();
    ASSERT_EQ(bars.size(), 12u);
    EXPECT_EQ(bars.front().periodo, QStringLiteral("202403"));
    EXPECT_EQ(bars[10].periodo, QStringLiteral("202502"));
    EXPECT_EQ(bars[10].retenido, 24.0);
    EXPECT_EQ(bars.back().periodo, QStringLiteral("202503"));
    EXPECT_DOUBLE_EQ(bars.back().retenido, 37.5 + 1046.82 + 30.0);
    EXPECT_TRUE(chart->accessibleDescription().contains(QStringLiteral("202503: Bs. 1,114.32")));
}

}  // namespace
}  // namespace quorvi::testing
