// A month as the user lives it, through the widgets alone: the agent and the tax unit on
// Configuration, a doctors' and a companies' workbook loaded and imported, a line unticked on
// Withholdings, the declaration written into a new folder, the totals on Reports and the file on
// History.

#include <QRadioButton>
#include <QTableView>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>

#include "ui_fixture.h"
#include "workbook_writer.h"

namespace quorvi::testing {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDialogs::Kind;

// March 2025 at the bank: two payment days, the 5th and the 12th, with a heading and a totals row.
void write_medicos(const fs::path& path) {
    WorkbookWriter wb(path);
    auto d5 = wb.add_sheet("5-3-2025");
    d5.text(1, 1, "BANCO NACIONAL DE CREDITO").text(11, 1, "Beneficiario").text(11, 2, "RIF");
    d5.text(12, 1, "Perez Maria").text(12, 2, "V-12.345.678-9").number(12, 5, 15000);
    d5.text(13, 1, "Luis Rojas").text(13, 2, "V098765432").number(13, 5, 8000);
    d5.text(14, 1, "Carla Diaz").text(14, 2, "V111222333").number(14, 5, 5000);
    d5.text(15, 1, "TOTAL").number(15, 5, 28000);
    auto d12 = wb.add_sheet("12-3-2025");
    d12.text(12, 1, "perez maria ").text(12, 2, "V-12.345.678-9").number(12, 5, 6000);
    wb.close();
}

// The companies' invoices of the month, headings in rows 1 to 9.
void write_empresas(const fs::path& path) {
    WorkbookWriter wb(path);
    auto s = wb.add_sheet("Marzo");
    s.text(9, 2, "Empresa").text(9, 3, "RIF").text(9, 8, "Base");
    s.text(10, 2, "Suministros & Cia C.A.").text(10, 3, "J-40506070-8").text(10, 4, "A&B<1>");
    s.text(10, 5, "00-0001").date(10, 6, {2025, 3, 10}).number(10, 8, 10000);
    s.text(11, 2, "Laboratorio Andino").text(11, 3, "J 30102030 4").number(11, 4, 77.0);
    s.text(11, 5, "00-0002").date(11, 6, {2025, 3, 3}).number(11, 8, 1250.5);
    wb.close();
}

std::string read_bytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// An amount as the tables show it ("40,250.50") read back as cents.
long long cents(const QString& shown) {
    QString t = shown;
    t.remove(QLatin1Char(','));
    return static_cast<long long>(t.toDouble() * 100.0 + (t.startsWith(u'-') ? -0.5 : 0.5));
}

class MonthTest : public UiTest {
protected:
    void go(const char* key) {
        QTest::mouseClick(navbtn(QString::fromLatin1(key)), Qt::LeftButton);
        settle();
    }
    template <typename T>
    T* find(const char* name) const {
        T* w = in_content<T>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    void press(const char* name) { QTest::mouseClick(find<QPushButton>(name), Qt::LeftButton); }
    void type(const char* name, const QString& text) {
        QLineEdit* e = find<QLineEdit>(name);
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    // Clicks the check box of a table row, as the user does.
    static void click_box(DataTable* t, int row) {
        const QModelIndex idx = t->model()->index(row, 0);
        t->body->scrollTo(idx);
        QTest::mouseClick(t->body->viewport(), Qt::LeftButton, {},
                          t->body->visualRect(idx).center());
    }
    static int row_named(DataTable* t, int col, const QString& text) {
        for (int r = 0; r < t->n(); ++r)
            if (t->cell_text(r, col) == text) return r;
        ADD_FAILURE() << "no row " << text.toStdString();
        return -1;
    }
    // Expects exactly one message box since the last reset, with this title and text.
    void expect_box(Kind kind, const QString& title, const QString& text) {
        const auto shown = dialogs.messages();
        ASSERT_EQ(shown.size(), 1u) << (shown.empty() ? "" : shown.back().text.toStdString());
        EXPECT_EQ(shown[0].kind, kind);
        EXPECT_EQ(shown[0].title, title);
        EXPECT_EQ(shown[0].text, text);
        dialogs.reset();
    }
};

TEST_F(MonthTest, MarchFromConfigurationToHistory) {
    const fs::path medicos = base() / "pagos_bnc_marzo.xlsx";
    const fs::path empresas = base() / "facturas_marzo.xlsx";
    write_medicos(medicos);
    write_empresas(empresas);
    start();
    ASSERT_EQ(periodo_key(), QStringLiteral("202503"));

    // 1. Configuration: the agent and a tax unit of 40 (sustraendo of code 002: 100.00).
    go("config");
    type("rif_agente", QStringLiteral("J-12345678-9"));
    type("nombre_agente", QStringLiteral("CLINICA QUORVI C.A."));
    type("valor_ut", QStringLiteral("40"));
    press("guardar");
    expect_box(Kind::Info, QStringLiteral("OK"), QStringLiteral("Guardado"));
    EXPECT_EQ(app->sbar->left_text(), QStringLiteral("Configuracion guardada"));

    // 2. The doctors' workbook: four payments, Carla Diaz's left out of the import.
    go("importar");
    find<QRadioButton>("itype_medicos")->click();
    dialogs.files.push_back(qpath(medicos));
    press("examinar");
    press("cargar");
    settle();
    EXPECT_TRUE(dialogs.messages().empty());
    DataTable* preview = find<DataTable>("itbl");
    ASSERT_EQ(preview->n(), 4);
    EXPECT_EQ(find<QLabel>("istat")->text(),
              QStringLiteral("Registros: 4 | Retenido: Bs. 620.00"));  // 350 + 140 + 50 + 80
    EXPECT_EQ(preview->cell_text(3, 7), QStringLiteral("00325C124"));
    click_box(preview, row_named(preview, 2, QStringLiteral("CARLA DIAZ")));
    EXPECT_EQ(preview->get_selected(), (std::vector<std::int64_t>{0, 1, 3}));
    // The period was created with the tax unit of 43.00: the import asks before it uses 40.00.
    dialogs.reset();
    dialogs.answers = {true, true};
    press("importar");
    settle();
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown[0].text,
              QStringLiteral("El periodo 202503 se creo con UT 43.00; la configuracion tiene "
                             "40.00. Importar con 40.00?"));
    expect_box(Kind::Info, QStringLiteral("OK"), QStringLiteral("3 registros importados"));
    EXPECT_EQ(app->sbar->left_text(), QStringLiteral("3 registros importados"));
    EXPECT_EQ(preview->n(), 0);

    // 3. The companies' workbook.
    find<QRadioButton>("itype_empresas")->click();
    type("ipath", qpath(empresas));
    press("cargar");
    settle();
    ASSERT_EQ(preview->n(), 2);
    EXPECT_EQ(preview->text_color(0), QColor(BLUE));
    EXPECT_EQ(find<QLabel>("istat")->text(), QStringLiteral("Registros: 2 | Retenido: Bs. 225.01"));
    press("importar");
    settle();
    expect_box(Kind::Info, QStringLiteral("OK"), QStringLiteral("2 registros importados"));

    // 4. Withholdings: five lines; Luis Rojas's is taken out of the declaration.
    go("retenciones");
    DataTable* rets = find<DataTable>("ret_tabla");
    ASSERT_EQ(rets->n(), 5);
    const QString period_count = find<QLabel>("ret_registros")->text();
    const QString period_monto = find<QLabel>("ret_monto")->text();
    const QString period_ret = find<QLabel>("ret_retenido")->text();
    EXPECT_EQ(period_count, QStringLiteral("Registros: 5"));
    EXPECT_EQ(period_monto, QStringLiteral("Monto: Bs.40,250.50"));
    EXPECT_EQ(period_ret, QStringLiteral("Retenido: Bs.795.01"));
    EXPECT_EQ(find<QLabel>("ret_benef")->text(), QStringLiteral("Benef.: 4"));
    const int luis = row_named(rets, 3, QStringLiteral("LUIS ROJAS"));
    const std::int64_t luis_id = rets->row_id(luis);
    click_box(rets, luis);
    for (const auto& line : get_retenciones_periodo(app->cur_periodo->get_int("id")))
        EXPECT_EQ(line.get_int("seleccionado"), line.get_int("id") == luis_id ? 0 : 1);

    // 5. XML generation: the same line shows unticked; the declaration goes to a new folder.
    go("genxml");
    DataTable* xt = find<DataTable>("xml_tabla");
    ASSERT_EQ(xt->n(), 5);
    for (int r = 0; r < xt->n(); ++r) EXPECT_EQ(xt->row_checked(r), xt->row_id(r) != luis_id) << r;
    const fs::path folder = base() / "declaraciones" / "2025" / "marzo";
    type("xml_ruta", qpath(folder));
    press("xml_generar");
    settle();
    const fs::path file = folder / "XML_relacionRetencionesISLR_202503.xml";
    expect_box(Kind::Info, QStringLiteral("XML Generado"),
               QStringLiteral("Archivo: XML_relacionRetencionesISLR_202503.xml\n"
                              "Registros: 4\n"
                              "Monto: Bs. 32,250.50\n"
                              "Retenido: Bs. 655.01\n"
                              "\n"
                              "Ruta: ") +
                   qpath(file));
    EXPECT_EQ(app->sbar->left_text(),
              QStringLiteral("XML: XML_relacionRetencionesISLR_202503.xml (4 reg)"));
    // Lines by the text of their date, then by entry; the agent's RIF normalised; CR LF
    // throughout.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
        "<RelacionRetencionesISLR RifAgente=\"J123456789\" Periodo=\"202503\">\r\n"
        "<DetalleRetencion>\r\n"
        "<RifRetenido>J301020304</RifRetenido>\r\n"
        "<NumeroFactura>77</NumeroFactura>\r\n"
        "<NumeroControl>00-0002</NumeroControl>\r\n"
        "<FechaOperacion>03/03/2025</FechaOperacion>\r\n"
        "<CodigoConcepto>055</CodigoConcepto>\r\n"
        "<MontoOperacion>1250.5</MontoOperacion>\r\n"
        "<PorcentajeRetencion>2</PorcentajeRetencion>\r\n"
        "</DetalleRetencion>\r\n"
        "<DetalleRetencion>\r\n"
        "<RifRetenido>V123456789</RifRetenido>\r\n"
        "<NumeroFactura>00325C051</NumeroFactura>\r\n"
        "<NumeroControl>00325C051</NumeroControl>\r\n"
        "<FechaOperacion>05/03/2025</FechaOperacion>\r\n"
        "<CodigoConcepto>002</CodigoConcepto>\r\n"
        "<MontoOperacion>15000</MontoOperacion>\r\n"
        "<PorcentajeRetencion>3</PorcentajeRetencion>\r\n"
        "</DetalleRetencion>\r\n"
        "<DetalleRetencion>\r\n"
        "<RifRetenido>J405060708</RifRetenido>\r\n"
        "<NumeroFactura>A&amp;B&lt;1&gt;</NumeroFactura>\r\n"
        "<NumeroControl>00-0001</NumeroControl>\r\n"
        "<FechaOperacion>10/03/2025</FechaOperacion>\r\n"
        "<CodigoConcepto>055</CodigoConcepto>\r\n"
        "<MontoOperacion>10000</MontoOperacion>\r\n"
        "<PorcentajeRetencion>2</PorcentajeRetencion>\r\n"
        "</DetalleRetencion>\r\n"
        "<DetalleRetencion>\r\n"
        "<RifRetenido>V123456789</RifRetenido>\r\n"
        "<NumeroFactura>00325C124</NumeroFactura>\r\n"
        "<NumeroControl>00325C124</NumeroControl>\r\n"
        "<FechaOperacion>12/03/2025</FechaOperacion>\r\n"
        "<CodigoConcepto>002</CodigoConcepto>\r\n"
        "<MontoOperacion>6000</MontoOperacion>\r\n"
        "<PorcentajeRetencion>3</PorcentajeRetencion>\r\n"
        "</DetalleRetencion>\r\n"
        "</RelacionRetencionesISLR>\r\n";
    EXPECT_EQ(read_bytes(file), expected);
    EXPECT_EQ(get_config().get_text("ruta_salida_xml"), folder.string());

    // 6. Reports: both tables add up to the period's totals shown on Withholdings.
    go("reportes");
    DataTable* by_code = find<DataTable>("rep_concepto");
    DataTable* by_benef = find<DataTable>("rep_benef");
    ASSERT_EQ(by_code->n(), 2);
    EXPECT_EQ(by_code->cell_text(0, 0), QStringLiteral("002"));
    EXPECT_EQ(by_code->cell_text(0, 2), QStringLiteral("3"));
    EXPECT_EQ(by_code->cell_text(0, 3), QStringLiteral("29,000.00"));
    EXPECT_EQ(by_code->cell_text(0, 4), QStringLiteral("570.00"));
    EXPECT_EQ(by_code->cell_text(1, 0), QStringLiteral("055"));
    ASSERT_EQ(by_benef->n(), 4);
    EXPECT_EQ(by_benef->cell_text(0, 0), QStringLiteral("V123456789"));  // largest amount first
    EXPECT_EQ(by_benef->cell_text(0, 2), QStringLiteral("2"));
    EXPECT_EQ(by_benef->cell_text(0, 3), QStringLiteral("21,000.00"));
    struct Sums {
        long long count = 0, monto = 0, ret = 0;
        bool operator==(const Sums&) const = default;
    };
    auto sum = [](DataTable* t) {
        Sums s;
        for (int r = 0; r < t->n(); ++r) {
            s.count += t->cell_text(r, 2).toLongLong();
            s.monto += cents(t->cell_text(r, 3));
            s.ret += cents(t->cell_text(r, 4));
        }
        return s;
    };
    const Sums period{period_count.section(u' ', 1).toLongLong(),
                      cents(period_monto.section(QStringLiteral("Bs."), 1)),
                      cents(period_ret.section(QStringLiteral("Bs."), 1))};
    EXPECT_EQ(period.monto, 4025050);
    EXPECT_TRUE(sum(by_code) == period);
    EXPECT_TRUE(sum(by_benef) == period);

    // 7. History: the file just written.
    go("historial");
    DataTable* hist = find<DataTable>("hist_tabla");
    ASSERT_EQ(hist->n(), 1);
    EXPECT_EQ(hist->cell_text(0, 0), QStringLiteral("202503"));
    EXPECT_EQ(hist->cell_text(0, 2), QStringLiteral("XML_relacionRetencionesISLR_202503.xml"));
    EXPECT_EQ(hist->cell_text(0, 3), QStringLiteral("4"));
    EXPECT_EQ(hist->cell_text(0, 4), QStringLiteral("32,250.50"));
    EXPECT_EQ(hist->cell_text(0, 5), QStringLiteral("655.01"));
    EXPECT_FALSE(in_content<QLabel>(QStringLiteral("hist_vacio")));

    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

}  // namespace
}  // namespace quorvi::testing
