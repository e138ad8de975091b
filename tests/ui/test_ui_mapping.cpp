// "Otro formato" on the Import page: the mapping dialog over a payroll export, its proposals and
// samples, what it refuses, the saved format offered again for the next month's file, the
// questions a load asks, and the import of the rows read.

#include <QDialog>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>
#include <filesystem>
#include <fstream>
#include <string>

#include "ui_fixture.h"

namespace quorvi::testing {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDialogs::Kind;

// A payroll program's export saved by LibreOffice Calc on a Spanish Windows: Windows-1252, ';',
// CR LF, a title above the header.
const std::string NOMINA =
    "EMPRESA MODELO C.A. - PAGOS A PROVEEDORES MARZO 2025;;;;;\r\n"
    "Fecha;C\xE9"
    "dula/RIF;Beneficiario;N\xBA Factura;Monto Bs.;Observaci\xF3n\r\n"
    "05/03/2025;V-12.345.678;Jos\xE9 Pe\xF1"
    "a;F-001;10.000,00;Honorarios\r\n"
    "15/03/2025;J-07013380;Servicios G\xFC"
    "iria C.A.;F-002;25.000,00;Mantenimiento\r\n"
    "28/03/2025;V-14.567.890;Ana Rond\xF3n;F-003;;sin monto\r\n";

class MappingTest : public UiTest {
protected:
    App& open_page() { return start_on("importar"); }
    fs::path file(const char* name, const std::string& bytes) {
        const fs::path p = base() / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    template <typename T>
    T* in_content(const char* name) const {
        return UiTest::in_content<T>(QString::fromLatin1(name));
    }
    // Chooses "Otro formato", types the path and presses "CARGAR": the mapping dialog opens.
    QDialog* open_dialog(const fs::path& p) {
        in_content<QRadioButton>("itype_otro")->click();
        in_content<QLineEdit>("ipath")->setText(qpath(p));
        QTest::mouseClick(in_content<QPushButton>("cargar"), Qt::LeftButton);
        settle();
        return dialog();
    }
    QDialog* dialog() const { return app->findChild<QDialog*>(QStringLiteral("otro_formato")); }
    template <typename T>
    T* in(const char* name) const {
        return dialog()->findChild<T*>(QString::fromLatin1(name));
    }
    int column_of(const char* field) const {
        return in<QComboBox>((std::string("col_") + field).c_str())->currentIndex();
    }
    void choose_code(const char* code) {
        auto* c = in<QComboBox>("codigo");
        c->setCurrentIndex(c->findData(QString::fromLatin1(code)));
    }
    void press_cargar() {
        QTest::mouseClick(in<QPushButton>("cargar_lista"), Qt::LeftButton);
        settle();
    }
    DataTable* table() const { return in_content<DataTable>("itbl"); }
};

TEST_F(MappingTest, ThirdKindChoosesListsOfAnyFormat) {
    App& w = open_page();
    auto* otro = in_content<QRadioButton>("itype_otro");
    ASSERT_TRUE(otro);
    EXPECT_EQ(otro->text(), QStringLiteral("Otro formato"));
    EXPECT_EQ(otro->accessibleName().isEmpty() ? otro->text() : otro->accessibleName(),
              QStringLiteral("Otro formato"));
    otro->click();
    EXPECT_EQ(w._itype(), QStringLiteral("otro"));
    QTest::mouseClick(in_content<QPushButton>("examinar"), Qt::LeftButton);
    EXPECT_EQ(dialogs.last().filters, QStringLiteral("Listas (*.xlsx *.csv *.txt);;Todo (*.*)"));
}

TEST_F(MappingTest, PayrollExportProposedLoadedSavedAndImported) {
    open_page();
    const fs::path p = file("nomina_marzo.csv", NOMINA);
    ASSERT_TRUE(open_dialog(p));
    EXPECT_EQ(dialog()->windowTitle(), QStringLiteral("Otro formato"));
    EXPECT_EQ(in<QComboBox>("separador")->currentData().toString(), QStringLiteral(";"));
    EXPECT_EQ(in<QComboBox>("codificacion")->currentText(), QStringLiteral("Windows-1252"));
    EXPECT_EQ(in<QSpinBox>("fila_encabezado")->value(), 2);
    EXPECT_EQ(column_of("fecha"), 1);
    EXPECT_EQ(column_of("rif"), 2);
    EXPECT_EQ(column_of("nombre"), 3);
    EXPECT_EQ(column_of("factura"), 4);
    EXPECT_EQ(column_of("monto"), 5);
    EXPECT_EQ(column_of("concepto"), 0);
    EXPECT_EQ(in<QComboBox>("col_nombre")->currentText(), QStringLiteral("C: Beneficiario"));
    EXPECT_EQ(in<QLabel>("muestra_nombre")->toolTip(), QString::fromUtf8("Jos\xC3\xA9 Pe\xC3\xB1"
                                                                         "a  |  Servicios G\xC3\xBC"
                                                                         "iria C.A.  |  "
                                                                         "Ana Rond\xC3\xB3n"));
    EXPECT_EQ(in<QTableWidget>("primeras_filas")->item(1, 1)->text(),
              QString::fromUtf8("C\xC3\xA9"
                                "dula/RIF"));

    // Without a concept the dialog refuses, over itself, and stays open.
    press_cargar();
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialogs.last().kind, Kind::Error);
    EXPECT_EQ(dialogs.last().text,
              QStringLiteral("Indique la columna del concepto o un codigo para todas las filas"));
    EXPECT_EQ(dialogs.last().parent, dialog());

    choose_code("002");
    in<QLineEdit>("nombre_formato")->setText(QStringLiteral("Nomina proveedores banco X"));
    press_cargar();
    EXPECT_FALSE(dialog());
    ASSERT_EQ(table()->n(), 2);
    EXPECT_EQ(table()->cell_text(0, 2), QString::fromUtf8("JOS\xC3\x89 PE\xC3\x91"
                                                          "A"));
    EXPECT_EQ(table()->cell_text(1, 1), QStringLiteral("J070133805"));
    EXPECT_EQ(in_content<QLabel>("istat")->text(),
              QStringLiteral("Registros: 2 | Retenido: Bs. 1,263.33"));
    // The row without an amount is listed in the load's report.
    const auto reports = std::count_if(dialogs.shown.begin(), dialogs.shown.end(),
                                       [](const auto& s) { return s.kind == Kind::Report; });
    EXPECT_EQ(reports, 1);
    ASSERT_EQ(get_mapeos().size(), 1u);
    EXPECT_EQ(get_mapeos()[0].nombre, "Nomina proveedores banco X");

    // Code 002 is for natural persons; the company's line is asked about first.
    dialogs.answers.push_back(true);
    QTest::mouseClick(in_content<QPushButton>("importar"), Qt::LeftButton);
    settle();
    EXPECT_TRUE(std::any_of(dialogs.shown.begin(), dialogs.shown.end(), [](const auto& s) {
        return s.text.contains(QStringLiteral("codigo de otro tipo de persona"));
    }));
    const auto lines = get_retenciones_periodo(app->cur_periodo->get_int("id"));
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& l : lines) EXPECT_EQ(l.get_text("origen"), "IMPORTADO_OTRO");
    const auto benef = find_beneficiario_by_rif("J070133805");
    ASSERT_TRUE(benef);
    EXPECT_EQ(benef->get_text("tipo_persona"), "PJD");
    EXPECT_EQ(benef->get_text("categoria"), "PROVEEDOR");
}

TEST_F(MappingTest, NextMonthsFileIsRecognisedByItsHeaders) {
    open_page();
    MapeoImportacion m;
    m.nombre = "Nomina proveedores banco X";
    m.encabezados = {"Fecha",
                     "C\xC3\xA9"
                     "dula/RIF",
                     "Beneficiario",
                     "N\xC2\xBA Factura",
                     "Monto Bs.",
                     "Observaci\xC3\xB3n"};
    m.fila_encabezado = 2;
    m.columnas = {1, 2, 3, 0, 0, 5, 0, 0};
    m.codigo = "053";
    m.categoria = "OTRO";
    guardar_mapeo(m);

    // April's export has no title line.
    const fs::path p = file("nomina_abril.csv", NOMINA.substr(NOMINA.find("\r\n") + 2));
    ASSERT_TRUE(open_dialog(p));
    EXPECT_EQ(in<QComboBox>("formato")->currentText(),
              QStringLiteral("Nomina proveedores banco X"));
    EXPECT_EQ(in<QLineEdit>("nombre_formato")->text(),
              QStringLiteral("Nomina proveedores banco X"));
    EXPECT_EQ(in<QSpinBox>("fila_encabezado")->value(), 1);
    EXPECT_EQ(column_of("factura"), 0);  // the saved choice, not the proposal
    EXPECT_EQ(in<QComboBox>("codigo")->currentData().toString(), QStringLiteral("053"));
    EXPECT_FALSE(in<QComboBox>("codigo")->currentText().isEmpty());
    EXPECT_EQ(in<QComboBox>("categoria")->currentText(), QStringLiteral("OTRO"));
    EXPECT_TRUE(in<QLabel>("aviso")->text().contains(QStringLiteral("Formato reconocido")));

    // Renamed and deleted from the dialog.
    in<QLineEdit>("nombre_formato")->setText(QStringLiteral("Banco X"));
    QTest::mouseClick(in<QPushButton>("renombrar"), Qt::LeftButton);
    ASSERT_EQ(get_mapeos().size(), 1u);
    EXPECT_EQ(get_mapeos()[0].nombre, "Banco X");
    EXPECT_EQ(in<QComboBox>("formato")->currentText(), QStringLiteral("Banco X"));
    dialogs.answers.push_back(true);
    QTest::mouseClick(in<QPushButton>("eliminar"), Qt::LeftButton);
    EXPECT_EQ(dialogs.last().text, QStringLiteral("Eliminar el formato Banco X?"));
    EXPECT_TRUE(get_mapeos().empty());
    EXPECT_EQ(in<QComboBox>("formato")->currentIndex(), 0);
}

TEST_F(MappingTest, AmbiguousAmountsAskedOnceAndTheAnswerKept) {
    open_page();
    const fs::path p = file("pagos.csv",
                            "RIF;Nombre;Monto\n"
                            "V123456789;ANA;4.250\n"
                            "V223456789;LUIS;1.500\n");
    ASSERT_TRUE(open_dialog(p));
    choose_code("002");
    in<QLineEdit>("nombre_formato")->setText(QStringLiteral("Pagos"));
    dialogs.answers.push_back(false);  // the point is the decimal mark
    press_cargar();
    const auto asked = std::count_if(dialogs.shown.begin(), dialogs.shown.end(),
                                     [](const auto& s) { return s.kind == Kind::Ask; });
    EXPECT_EQ(asked, 1);
    ASSERT_EQ(table()->n(), 2);
    EXPECT_EQ(table()->cell_text(0, 3), QStringLiteral("4.25"));
    ASSERT_EQ(get_mapeos().size(), 1u);
    EXPECT_EQ(get_mapeos()[0].separador_decimal, "punto");

    // The same source again: nothing asked.
    dialogs.reset();
    ASSERT_TRUE(open_dialog(p));
    press_cargar();
    EXPECT_TRUE(std::none_of(dialogs.shown.begin(), dialogs.shown.end(),
                             [](const auto& s) { return s.kind == Kind::Ask; }));
    EXPECT_EQ(table()->cell_text(1, 3), QStringLiteral("1.50"));
}

TEST_F(MappingTest, ChangingTheDelimiterReadsTheRowsAgain) {
    open_page();
    // Every line has a comma, the header none: ';' is told, ',' can be chosen.
    const fs::path p = file("x.csv", "RIF;Nombre;Monto;Codigo\nV1;A,B;1,5;002\nV2;C,D;2,5;002\n");
    ASSERT_TRUE(open_dialog(p));
    auto* sep = in<QComboBox>("separador");
    EXPECT_EQ(sep->currentData().toString(), QStringLiteral(";"));
    EXPECT_EQ(in<QTableWidget>("primeras_filas")->columnCount(), 4);
    sep->setCurrentIndex(sep->findData(QStringLiteral(",")));
    settle();
    EXPECT_EQ(in<QTableWidget>("primeras_filas")->columnCount(), 3);
}

TEST_F(MappingTest, EveryFieldIsNamedAndReachableByKeyboard) {
    open_page();
    ASSERT_TRUE(open_dialog(file("nomina.csv", NOMINA)));
    for (QWidget* w : dialog()->findChildren<QWidget*>()) {
        const bool input = qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) ||
                           qobject_cast<QAbstractButton*>(w) || qobject_cast<QSpinBox*>(w) ||
                           qobject_cast<QTableWidget*>(w);
        if (!input || qobject_cast<QLineEdit*>(w->parentWidget()) ||
            qobject_cast<QSpinBox*>(w->parentWidget()) ||
            qobject_cast<QComboBox*>(w->parentWidget()) || !w->isVisibleTo(dialog()) ||
            w->parentWidget() != dialog())
            continue;
        SCOPED_TRACE(w->objectName().toStdString());
        const QString name =
            w->accessibleName().isEmpty()
                ? (qobject_cast<QAbstractButton*>(w) ? qobject_cast<QAbstractButton*>(w)->text()
                                                     : QString())
                : w->accessibleName();
        EXPECT_FALSE(name.isEmpty());
        EXPECT_NE(w->focusPolicy() & Qt::TabFocus, 0);
    }
}

TEST_F(MappingTest, UnreadableFileSaysSoWithoutADialog) {
    open_page();
    in_content<QRadioButton>("itype_otro")->click();
    in_content<QLineEdit>("ipath")->setText(qpath(base()));  // a folder
    QTest::mouseClick(in_content<QPushButton>("cargar"), Qt::LeftButton);
    settle();
    EXPECT_FALSE(dialog());
    EXPECT_EQ(dialogs.last().kind, Kind::Error);
    EXPECT_TRUE(dialogs.last().text.startsWith(QStringLiteral("No se pudo leer:\n")));
}

}  // namespace
}  // namespace quorvi::testing
