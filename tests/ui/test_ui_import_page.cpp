// The Import page: choosing the file, loading a workbook into the preview, the load's failures
// and totals, and the import of the ticked lines into the current period.

#include <zip.h>

#include <QProgressDialog>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "ui_fixture.h"
#include "workbook_writer.h"

namespace quorvi::testing {
namespace {

namespace fs = std::filesystem;
using Kind = ScriptedDialogs::Kind;

struct Doctor {
    std::string name, rif;
    double amount;
};
struct Company {
    std::string name, rif, fac;
    double base;
};

// A doctors' workbook: one dated sheet with the rows from row 12.
void write_medicos(const fs::path& path, const std::vector<Doctor>& rows,
                   const std::string& sheet = "5-3-2025") {
    WorkbookWriter wb(path);
    auto s = wb.add_sheet(sheet);
    s.text(11, 1, "BENEFICIARIO").text(11, 2, "RIF").text(11, 5, "MONTO");
    int r = 12;
    for (const auto& d : rows) {
        s.text(r, 1, d.name).number(r, 5, d.amount);
        if (!d.rif.empty()) s.text(r, 2, d.rif);
        ++r;
    }
    wb.close();
}

// A companies' workbook: one sheet with the rows from row 10.
void write_empresas(const fs::path& path, const std::vector<Company>& rows) {
    WorkbookWriter wb(path);
    auto s = wb.add_sheet("Facturas");
    int r = 10;
    for (const auto& c : rows) {
        s.text(r, 2, c.name).text(r, 3, c.rif).text(r, 4, c.fac).text(r, 5, c.fac);
        s.date(r, 6, {2025, 3, 10}).number(r, 8, c.base);
        ++r;
    }
    wb.close();
}

// Replaces one part of a zip package with other bytes.
void replace_part(const fs::path& path, const char* part, const std::string& bytes) {
    int err = 0;
    zip_t* z = zip_open(path.c_str(), 0, &err);
    ASSERT_NE(z, nullptr);
    const zip_int64_t idx = zip_name_locate(z, part, 0);
    ASSERT_GE(idx, 0) << part;
    // libzip keeps the buffer until zip_close, so it must outlive the call.
    static std::string keep;
    keep = bytes;
    zip_source_t* src = zip_source_buffer(z, keep.data(), keep.size(), 0);
    ASSERT_NE(src, nullptr);
    ASSERT_EQ(zip_file_replace(z, static_cast<zip_uint64_t>(idx), src, 0), 0);
    ASSERT_EQ(zip_close(z), 0);
}

void write_bytes(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

int backups_in(const fs::path& dir) {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().starts_with("quorvi_retenciones_bk_")) ++n;
    return n;
}

const std::vector<Doctor> THREE_DOCTORS = {
    {"Perez Maria", "V-12.345.678-9", 15000.0},
    {"Gomez Ana", "", 3100.0},
    {"Luis Rojas", "V098765432", 8200.0},
};

class ImportPageTest : public UiTest {
protected:
    App& open_page() { return start_on("importar"); }
    // Presses "Importar" with `yes` as the answer to the first question; gives the first box
    // shown, none when none was.
    const ScriptedDialogs::Shown* import_answering(bool yes) {
        dialogs.reset();
        dialogs.answers.push_back(yes);
        press_import();
        return dialogs.shown.empty() ? nullptr : &dialogs.shown[0];
    }
    QLineEdit* path_entry() const { return in_content<QLineEdit>(QStringLiteral("ipath")); }
    DataTable* table() const { return in_content<DataTable>(QStringLiteral("itbl")); }
    QLabel* totals() const { return in_content<QLabel>(QStringLiteral("istat")); }
    QPushButton* button(const char* name) const {
        return in_content<QPushButton>(QString::fromLatin1(name));
    }
    void choose(const char* type) {
        in_content<QRadioButton>(QStringLiteral("itype_") + QLatin1String(type))->click();
    }
    // Types the path, presses "CARGAR" and lets the table show its rows.
    void load(const QString& path, const char* type = "medicos") {
        choose(type);
        path_entry()->setText(path);
        QTest::mouseClick(button("cargar"), Qt::LeftButton);
        settle();
    }
    void load(const fs::path& path, const char* type = "medicos") { load(qpath(path), type); }
    void press_import() {
        QTest::mouseClick(button("importar"), Qt::LeftButton);
        settle();
    }
    std::vector<WithholdingRecord> stored() const {
        return get_retenciones_periodo(app->cur_periodo->get_int("id"));
    }
    // The preview list and the preview table hold the same records in the same order, the row id
    // of each row being its position.
    void expect_preview_matches_table() const {
        ASSERT_EQ(table()->n(), static_cast<std::int64_t>(app->_preview.size()));
        for (int i = 0; i < table()->n(); ++i) {
            EXPECT_EQ(table()->row_id(i), i);
            EXPECT_EQ(table()->cell_text(i, 2),
                      QString::fromStdString(app->_preview.record(i).get_text("nombre")));
        }
    }
};

TEST_F(ImportPageTest, PageShowsTypeFileAndAnEmptyPreview) {
    App& w = open_page();
    EXPECT_EQ(page_title(), QStringLiteral("Importar Datos"));
    EXPECT_EQ(in_content<QLabel>(QStringLiteral("subtitle"))->text(),
              QStringLiteral("Excel de medicos (BNC) o empresas"));
    ASSERT_TRUE(in_content<QComboBox>(QStringLiteral("periodo_combo")));

    auto* med = in_content<QRadioButton>(QStringLiteral("itype_medicos"));
    auto* emp = in_content<QRadioButton>(QStringLiteral("itype_empresas"));
    EXPECT_EQ(med->text(), QStringLiteral("Medicos (BNC)"));
    EXPECT_EQ(emp->text(), QStringLiteral("Empresas"));
    EXPECT_TRUE(med->isChecked());
    EXPECT_EQ(w._itype(), QStringLiteral("medicos"));
    emp->click();
    EXPECT_EQ(w._itype(), QStringLiteral("empresas"));
    EXPECT_FALSE(med->isChecked());

    EXPECT_EQ(path_entry()->width(), 420);
    EXPECT_TRUE(path_entry()->text().isEmpty());
    EXPECT_EQ(button("examinar")->text(), QStringLiteral("Examinar"));
    EXPECT_EQ(button("examinar")->size(), QSize(90, 28));
    EXPECT_EQ(button("cargar")->text(), QStringLiteral("CARGAR"));
    EXPECT_EQ(button("cargar")->size(), QSize(120, 32));
    EXPECT_EQ(button("importar")->text(), QStringLiteral("IMPORTAR AL PERIODO"));
    EXPECT_EQ(button("importar")->size(), QSize(200, 36));
    EXPECT_TRUE(totals()->text().isEmpty());

    ASSERT_TRUE(table());
    EXPECT_TRUE(table()->checkbox);
    std::vector<std::pair<std::string, int>> cols;
    for (const auto& c : table()->cols) cols.emplace_back(c.title, c.width);
    EXPECT_EQ(cols, (std::vector<std::pair<std::string, int>>{{"Fecha", 80},
                                                              {"RIF", 100},
                                                              {"Nombre", 165},
                                                              {"Monto", 90},
                                                              {"Cod", 40},
                                                              {"%", 35},
                                                              {"Retenido", 85},
                                                              {"Factura", 95}}));
    EXPECT_EQ(table()->n(), 0);
}

TEST_F(ImportPageTest, ExaminarFillsThePathAndCancelKeepsIt) {
    open_page();
    dialogs.files.push_back(QStringLiteral("/datos/pagos marzo.xlsx"));
    QTest::mouseClick(button("examinar"), Qt::LeftButton);
    EXPECT_EQ(dialogs.last().kind, Kind::OpenFile);
    EXPECT_EQ(dialogs.last().filters, QStringLiteral("Libro de Excel (*.xlsx)"));
    EXPECT_TRUE(dialogs.last().title.isEmpty());
    EXPECT_EQ(path_entry()->text(), QStringLiteral("/datos/pagos marzo.xlsx"));

    QTest::mouseClick(button("examinar"), Qt::LeftButton);  // cancelled
    EXPECT_EQ(path_entry()->text(), QStringLiteral("/datos/pagos marzo.xlsx"));
    EXPECT_TRUE(dialogs.messages().empty());
}

// A path that is empty, blank or names nothing is refused before the preview is touched.
TEST_F(ImportPageTest, MissingPathSaysSeleccioneArchivoAndKeepsThePreview) {
    const fs::path good = base() / "pagos.xlsx";
    write_medicos(good, THREE_DOCTORS);
    open_page();
    load(good);
    ASSERT_EQ(table()->n(), 3);
    const QString figures = totals()->text();

    for (const QString& path :
         {QString(), QStringLiteral("   "), qpath(base() / "no_existe.xlsx")}) {
        SCOPED_TRACE(path.toStdString());
        dialogs.reset();
        load(path);
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.last().kind, Kind::Error);
        EXPECT_EQ(dialogs.last().title, QStringLiteral("Error"));
        EXPECT_EQ(dialogs.last().text, QStringLiteral("Seleccione archivo"));
        EXPECT_EQ(table()->n(), 3);
        EXPECT_EQ(app->_preview.size(), 3u);
        EXPECT_EQ(totals()->text(), figures);
    }
}

TEST_F(ImportPageTest, DoctorsLoadFillsPreviewInOrderWithTotals) {
    const fs::path file = base() / "pagos.xlsx";
    write_medicos(file, THREE_DOCTORS);
    open_page();
    load(QStringLiteral("  ") + qpath(file) + QStringLiteral(" \t"));  // trimmed before use
    EXPECT_TRUE(dialogs.messages().empty());
    ASSERT_EQ(table()->n(), 3);
    expect_preview_matches_table();
    // Row 0: every column as the reader formatted it, ticked, in the table's default colour.
    const QStringList row0 = strings({"05/03/2025", "V123456789", "PEREZ MARIA", "15,000.00", "002",
                                      "3", "342.50", "00325C051"});
    for (int c = 0; c < row0.size(); ++c) EXPECT_EQ(table()->cell_text(0, c), row0[c]) << c;
    EXPECT_EQ(table()->cell_text(1, 1), QString());  // no RIF
    // Row 1 has no RIF and no beneficiary of its name: marked as one the import will leave out.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(table()->row_checked(i));
        EXPECT_EQ(table()->text_color(i), QColor(i == 1 ? RED : GRAY));
        EXPECT_EQ(
            table()->tooltip(i),
            i == 1 ? QStringLiteral("Sin RIF valido ni beneficiario con ese nombre") : QString());
    }
    EXPECT_EQ(table()->get_selected(), (std::vector<std::int64_t>{0, 1, 2}));
    // 342.50 + (93.00 - 107.50 -> 0) + (246.00 - 107.50 = 138.50)
    EXPECT_EQ(totals()->text(), QStringLiteral("Registros: 3 | Retenido: Bs. 481.00"));

    // A second load of the same file starts from an empty preview.
    load(file);
    EXPECT_EQ(table()->n(), 3);
    EXPECT_EQ(app->_preview.size(), 3u);
    EXPECT_EQ(table()->cell_text(2, 7), QStringLiteral("00325C053"));
}

TEST_F(ImportPageTest, CompaniesLoadReplacesDoctorsWithBlueRows) {
    const fs::path med = base() / "pagos.xlsx", emp = base() / "facturas.xlsx";
    write_medicos(med, THREE_DOCTORS);
    write_empresas(emp, {{"Suministros C.A.", "J-40506070-8", "000123", 10000.0},
                         {"Laboratorio Andino", "J301020304", "B-77", 1250.5}});
    open_page();
    load(med);
    ASSERT_EQ(table()->n(), 3);
    load(emp, "empresas");
    EXPECT_TRUE(dialogs.messages().empty());
    ASSERT_EQ(table()->n(), 2);
    expect_preview_matches_table();
    const QStringList row0 = strings({"10/03/2025", "J405060708", "SUMINISTROS C.A.", "10,000.00",
                                      "055", "2", "200.00", "000123"});
    for (int c = 0; c < row0.size(); ++c) EXPECT_EQ(table()->cell_text(0, c), row0[c]) << c;
    for (int i = 0; i < 2; ++i) EXPECT_EQ(table()->text_color(i), QColor(BLUE));
    for (std::size_t i = 0; i < app->_preview.size(); ++i)
        EXPECT_EQ(app->_preview.record(i).get_text("cat"), "EMPRESA");
    EXPECT_EQ(totals()->text(), QStringLiteral("Registros: 2 | Retenido: Bs. 225.01"));
}

// Not a single row read: the load says what is wrong with the workbook, zero totals.
TEST_F(ImportPageTest, WorkbookWithoutQualifyingRowsSaysWhy) {
    const struct {
        const char* name;
        const char* type;
        std::function<void(const fs::path&)> write;
        const char* text;
    } cases[] = {
        {"doctors' rows on undated sheets", "medicos",
         [](const fs::path& f) { write_medicos(f, THREE_DOCTORS, "Resumen"); },
         "Ninguna hoja tiene por nombre una fecha DD-MM-YYYY (por ejemplo 05-03-2025): el libro "
         "de medicos lleva una hoja por fecha de pago."},
        {"a dated sheet without rows", "medicos", [](const fs::path& f) { write_medicos(f, {}); },
         "No se encontraron filas de medicos; es un libro de empresas?"},
        {"a companies' workbook without rows", "empresas",
         [](const fs::path& f) { write_empresas(f, {}); },
         "No se encontraron filas de empresas; es un libro de medicos?"},
    };
    open_page();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = base() / (std::string(c.name) + ".xlsx");
        c.write(file);
        dialogs.reset();
        load(file, c.type);
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.last().title, QStringLiteral("Aviso"));
        EXPECT_EQ(dialogs.last().text, QString::fromUtf8(c.text));
        EXPECT_EQ(table()->n(), 0);
        EXPECT_EQ(totals()->text(), QStringLiteral("Registros: 0 | Retenido: Bs. 0.00"));
    }
}

// A workbook of the older .xls format is refused with what to do about it, the preview kept; an
// .xlsx that was only renamed .xls loads.
TEST_F(ImportPageTest, XlsWorkbookIsRefusedWithHowToSaveItAsXlsx) {
    const fs::path good = base() / "pagos.xlsx";
    write_medicos(good, THREE_DOCTORS);
    const fs::path ole = base() / "viejo.xls", html = base() / "banco.xls",
                   renamed = base() / "renombrado.XLS";
    write_bytes(ole, std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(504, '\0'));
    write_bytes(html, "<html><table><tr><td>PEREZ</td></tr></table></html>");
    write_medicos(renamed, {{"Ana Rojas", "V111111111", 500.0}});
    open_page();
    for (const fs::path& xls : {ole, html}) {
        SCOPED_TRACE(xls.string());
        load(good);
        dialogs.reset();
        load(xls);
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.last().title, QStringLiteral("Error"));
        EXPECT_EQ(dialogs.last().text,
                  qpath(xls.filename()) +
                      QStringLiteral(" es un libro del formato antiguo de Excel (.xls, Excel "
                                     "97-2003), que el programa no lee.\n\nAbralo en Excel o "
                                     "LibreOffice Calc, guardelo como \"Libro de Excel (.xlsx)\" "
                                     "y cargue el archivo .xlsx."));
        EXPECT_EQ(table()->n(), 3);
    }
    dialogs.reset();
    load(renamed);
    EXPECT_TRUE(dialogs.messages().empty());
    EXPECT_EQ(table()->n(), 1);
}

// Files the readers cannot read: each load ends in "No se pudo leer:" with the reader's own
// words; the totals label keeps the previous load's figures and the preview list and table agree.
TEST_F(ImportPageTest, UnreadableFileSaysNoSePudoLeer) {
    struct Case {
        const char* name;
        std::function<fs::path(const fs::path&)> make;
        int rows_kept = 0;  // rows read before the failure, which stay in the preview
    };
    const std::vector<Case> cases = {
        {"text file",
         [](const fs::path& dir) {
             write_bytes(dir / "notas.xlsx", "RIF;NOMBRE;MONTO\nV123456789;ANA;100\n");
             return dir / "notas.xlsx";
         }},
        {"truncated workbook",
         [](const fs::path& dir) {
             write_medicos(dir / "cortado.xlsx", THREE_DOCTORS);
             fs::resize_file(dir / "cortado.xlsx", fs::file_size(dir / "cortado.xlsx") / 2);
             return dir / "cortado.xlsx";
         }},
        {"second sheet part damaged",
         [](const fs::path& dir) {
             const fs::path p = dir / "dos_hojas.xlsx";
             {
                 WorkbookWriter wb(p);
                 wb.add_sheet("5-3-2025").text(12, 1, "ANA").number(12, 5, 500);
                 wb.add_sheet("6-3-2025").text(12, 1, "LUIS").number(12, 5, 700);
                 wb.close();
             }
             replace_part(p, "xl/worksheets/sheet2.xml", "<worksheet><sheetData><row r=\"1\"><c");
             return p;
         },
         1},
        {"folder", [](const fs::path& dir) { return dir; }},
    };
    const fs::path good = base() / "pagos.xlsx";
    write_medicos(good, THREE_DOCTORS);
    open_page();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = base() / (std::string("case_") + std::to_string(&c - cases.data()));
        fs::create_directory(dir);
        const fs::path bad = c.make(dir);
        load(good);
        const QString figures = totals()->text();
        dialogs.reset();
        load(bad);
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.last().title, QStringLiteral("Error"));
        EXPECT_TRUE(dialogs.last().text.startsWith(QStringLiteral("No se pudo leer:\n")))
            << dialogs.last().text.toStdString();
        EXPECT_GT(dialogs.last().text.size(), QStringLiteral("No se pudo leer:\n").size());
        EXPECT_EQ(totals()->text(), figures);
        // Sheets are read one after the other: the rows of a sheet read before the damaged one
        // stay, ticked; a file that cannot be opened shows nothing.
        expect_preview_matches_table();
        EXPECT_EQ(table()->n(), c.rows_kept);
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// The three checks of the import answer with their boxes, write nothing and make no backup.
TEST_F(ImportPageTest, ImportChecksStopBeforeAnyWrite) {
    struct Case {
        const char* name;
        bool load;
        std::function<void()> prepare;
        Kind kind;
        const char* title;
        const char* text;
    };
    const std::vector<Case> cases = {
        {"empty preview", false, [] {}, Kind::Warning, "Aviso", "No hay datos"},
        {"no current period", true, [this] { app->cur_periodo.reset(); }, Kind::Error, "Error",
         "Seleccione periodo"},
        {"nothing ticked", true,
         [this] {
             for (int i = 0; i < table()->n(); ++i) table()->toggle(i);
         },
         Kind::Warning, "Aviso", "Nada seleccionado"},
    };
    const fs::path file = base() / "pagos.xlsx";
    write_medicos(file, THREE_DOCTORS);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        open_page();
        const auto pid = app->cur_periodo->get_int("id");
        if (c.load) load(file);
        const QString figures = totals()->text();
        c.prepare();
        dialogs.reset();
        press_import();
        ASSERT_EQ(dialogs.messages().size(), 1u);
        EXPECT_EQ(dialogs.last().kind, c.kind);
        EXPECT_EQ(dialogs.last().title, QString::fromUtf8(c.title));
        EXPECT_EQ(dialogs.last().text, QString::fromUtf8(c.text));
        EXPECT_EQ(backups_in(base()), 0);
        EXPECT_TRUE(get_retenciones_periodo(pid).empty());
        EXPECT_EQ(app->sbar->left_text(), QStringLiteral("Listo"));
        EXPECT_EQ(table()->n(), c.load ? 3 : 0);
        EXPECT_EQ(totals()->text(), figures);
        app.reset();
        settle();
    }
}

TEST_F(ImportPageTest, ImportStoresTickedLinesAndEmptiesThePreview) {
    const fs::path file = base() / "pagos.xlsx";
    write_medicos(file, THREE_DOCTORS);
    open_page();
    load(file);
    table()->toggle(0);  // PEREZ MARIA stays out
    const QString figures = totals()->text();
    EXPECT_EQ(figures,
              QStringLiteral("Registros: 3 | Retenido: Bs. 481.00"));  // ticks do not count
    press_import();

    // GOMEZ ANA has no RIF and no stored beneficiary of that name: left out, and named in a
    // warning after the count.
    ASSERT_EQ(dialogs.messages().size(), 2u);
    EXPECT_EQ(dialogs.messages()[0].kind, Kind::Info);
    EXPECT_EQ(dialogs.messages()[0].title, QStringLiteral("OK"));
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("1 registros importados"));
    EXPECT_EQ(dialogs.last().kind, Kind::Warning);
    EXPECT_TRUE(
        dialogs.last().text.startsWith(QStringLiteral("1 linea marcada no se importo:\nGOMEZ ANA")))
        << dialogs.last().text.toStdString();
    EXPECT_EQ(app->sbar->left_text(), QStringLiteral("1 registros importados"));
    EXPECT_EQ(backups_in(base()), 1);
    const auto lines = stored();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].get_text("numero_factura"), "00325C053");
    EXPECT_DOUBLE_EQ(lines[0].get_double("monto_retenido"), 138.5);
    EXPECT_EQ(lines[0].get_int("seleccionado"), 1);

    EXPECT_EQ(table()->n(), 0);
    EXPECT_TRUE(app->_preview.empty());
    EXPECT_EQ(totals()->text(), figures);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // The preview cannot be imported twice.
    dialogs.reset();
    press_import();
    EXPECT_EQ(dialogs.last().text, QStringLiteral("No hay datos"));
    EXPECT_EQ(stored().size(), 1u);
}

TEST_F(ImportPageTest, EveryTickedLineLeftOutStillBacksUpAndReportsZero) {
    const fs::path file = base() / "pagos.xlsx";
    write_medicos(file, {{"Sin Rif Uno", "", 1000.0}, {"Sin Rif Dos", "", 2000.0}});
    open_page();
    load(file);
    press_import();
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("0 registros importados"));
    EXPECT_TRUE(
        dialogs.last().text.startsWith(QStringLiteral("2 lineas marcadas no se importaron:")));
    EXPECT_EQ(app->sbar->left_text(), QStringLiteral("0 registros importados"));
    EXPECT_EQ(backups_in(base()), 1);
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(table()->n(), 0);
}

// The lines go to the period chosen in the selector; choosing it rebuilds the page, which
// discards a loaded preview.
TEST_F(ImportPageTest, ChangingThePeriodDiscardsTheLoadedPreview) {
    init_db();
    get_or_create_periodo(2025, 2);
    const fs::path file = base() / "pagos.xlsx";
    write_medicos(file, THREE_DOCTORS);
    open_page();
    load(file);
    ASSERT_EQ(table()->n(), 3);
    emit in_content<QComboBox>(QStringLiteral("periodo_combo"))
        ->textActivated(QStringLiteral("202502"));
    settle();
    EXPECT_EQ(table()->n(), 0);
    EXPECT_TRUE(app->_preview.empty());
    EXPECT_TRUE(totals()->text().isEmpty());
    EXPECT_TRUE(path_entry()->text().isEmpty());

    load(file);
    dialogs.answers.push_back(true);  // the lines are dated in March: import them all the same
    press_import();
    EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("2 registros importados"));
    EXPECT_EQ(stored().size(), 2u);
    EXPECT_EQ(app->cur_periodo->get_text("periodo"), "202502");
}

// Rows the reader skips for a reason are listed after the load, in one box with sheet, row, name
// and reason; the preview keeps the rows that qualify.
TEST_F(ImportPageTest, LoadListsTheRowsItSkipped) {
    const fs::path file = base() / "pagos.xlsx";
    {
        WorkbookWriter wb(file);
        auto s = wb.add_sheet("5-3-2025");
        s.text(12, 1, "Perez Maria").text(12, 2, "V123456789").number(12, 5, 1500.0);
        s.text(13, 1, "Gomez Ana").text(13, 2, "V098765432").text(13, 5, "1.500,00");
        s.text(14, 1, "Rojas Luis").text(14, 2, "V111111111").number(14, 5, 0.0);
        s.text(15, 1, "Diaz Eva").text(15, 2, "V222222222").boolean(15, 5, true);
        wb.close();
    }
    open_page();
    load(file);
    ASSERT_EQ(table()->n(), 1);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    const auto& report = dialogs.last();
    EXPECT_EQ(report.kind, Kind::Report);
    EXPECT_EQ(report.title, QStringLiteral("Filas omitidas"));
    ASSERT_EQ(report.lines.size(), 3);
    EXPECT_TRUE(report.lines[0].startsWith(QStringLiteral("Hoja 5-3-2025, fila 13: Gomez Ana - ")))
        << report.lines[0].toStdString();
    EXPECT_TRUE(report.lines[0].contains(QStringLiteral("1.500,00")));
    EXPECT_TRUE(report.lines[1].contains(QStringLiteral("fila 14: Rojas Luis")));
    EXPECT_TRUE(report.lines[2].contains(QStringLiteral("fila 15: Diaz Eva")));
}

// An amount written "4.250" is read as 4.25 yet never taken silently: its row is loaded unticked
// in its own colour, says why in its tooltip and in the load's report, and the import leaves it
// out until the user ticks it.
TEST_F(ImportPageTest, AmbiguousAmountsAreMarkedUntickedAndReported) {
    const fs::path file = base() / "pagos.xlsx";
    {
        WorkbookWriter wb(file);
        auto s = wb.add_sheet("5-3-2025");
        s.text(12, 1, "Perez Maria").text(12, 2, "V123456789").text(12, 5, "4.250");
        s.text(13, 1, "Gomez Ana").text(13, 5, "12.500");  // no RIF, no such beneficiary
        s.text(14, 1, "Rojas Luis").text(14, 2, "V111111111").number(14, 5, 1500.0);
        s.text(15, 1, "Diaz Eva").text(15, 2, "V222222222").text(15, 5, "1.500,00");
        wb.close();
    }
    open_page();
    load(file);
    ASSERT_EQ(table()->n(), 3);
    EXPECT_EQ(table()->get_selected(), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(table()->text_color(0), QColor(ORANGE));
    EXPECT_EQ(table()->text_color(1), QColor(RED));  // left out by the import: that comes first
    EXPECT_EQ(table()->cell_text(0, 3), QStringLiteral("4.25"));
    EXPECT_EQ(table()->tooltip(0),
              QStringLiteral("Monto ambiguo: 4.250 se leyo como 4.25. La fila quedo sin marcar: "
                             "revise el monto."));
    EXPECT_TRUE(
        table()->tooltip(1).startsWith(QStringLiteral("Monto ambiguo: 12.500 se leyo como 12.50.")))
        << table()->tooltip(1).toStdString();
    EXPECT_TRUE(table()->tooltip(1).contains(QStringLiteral("Sin RIF valido")));

    ASSERT_EQ(dialogs.shown.size(), 1u);
    const auto& report = dialogs.last();
    EXPECT_EQ(report.title, QStringLiteral("Filas omitidas"));
    ASSERT_EQ(report.lines.size(), 5);
    EXPECT_TRUE(report.lines[0].contains(QStringLiteral("fila 15: Diaz Eva")));
    EXPECT_TRUE(report.lines[1].isEmpty());
    EXPECT_TRUE(report.lines[2].startsWith(QStringLiteral("2 filas se cargaron sin marcar")));
    EXPECT_EQ(report.lines[3],
              QStringLiteral("Hoja 5-3-2025, fila 12: Perez Maria - Monto ambiguo: 4.250 se leyo "
                             "como 4.25"));
    EXPECT_EQ(report.lines[4],
              QStringLiteral("Hoja 5-3-2025, fila 13: Gomez Ana - Monto ambiguo: 12.500 se leyo "
                             "como 12.50"));

    // Only ambiguous rows: a box of their own.
    {
        WorkbookWriter wb(file);
        wb.add_sheet("5-3-2025").text(12, 1, "Perez Maria").text(12, 5, "4.250");
        wb.close();
    }
    load(file);
    EXPECT_EQ(dialogs.last().title, QStringLiteral("Montos ambiguos"));
    EXPECT_TRUE(dialogs.last().text.startsWith(QStringLiteral("1 fila se cargo sin marcar")));
    ASSERT_EQ(dialogs.last().lines.size(), 1);
    EXPECT_TRUE(table()->get_selected().empty());
}

// A line without a RIF whose name is only part of a stored beneficiary's name is not filed there
// unasked: its tooltip says so, and the import lists it in a question first. No leaves it out,
// saying why; Yes files it there. A line of the same name needs no question.
TEST_F(ImportPageTest, ALineWhoseNameIsOnlyPartOfABeneficiarysIsAskedAbout) {
    init_db();
    get_or_create_beneficiario("V111111111", "MARIANA GOMEZ");
    get_or_create_beneficiario("V222222222", "LUIS DIAZ");
    const fs::path file = base() / "pagos.xlsx";
    write_medicos(file, {{"Ana", "", 1000.0}, {"Luis Diaz", "", 2000.0}});
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "yes" : "no");
        if (app) eliminar_retenciones_periodo(app->cur_periodo->get_int("id"));
        open_page();
        load(file);
        ASSERT_EQ(table()->n(), 2);
        EXPECT_EQ(table()->text_color(0), QColor(GRAY));
        EXPECT_EQ(table()->tooltip(0),
                  QStringLiteral("Nombre parecido a MARIANA GOMEZ (V111111111): se preguntara al "
                                 "importar"));
        EXPECT_EQ(table()->tooltip(1), QStringLiteral("Se registrara como LUIS DIAZ (V222222222)"));
        const auto* first = import_answering(yes);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->kind, Kind::Ask);
        EXPECT_EQ(first->text,
                  QStringLiteral("1 linea sin RIF valido tiene un nombre que es solo parte del "
                                 "de un beneficiario:\nANA -> MARIANA GOMEZ (V111111111)\n"
                                 "Registrarla con ese beneficiario? (No: no se importa)"))
            << first->text.toStdString();
        std::vector<std::string> got;
        for (const auto& r : stored()) got.push_back(r.get_text("rif"));
        if (yes) {
            EXPECT_EQ(got, (std::vector<std::string>{"V111111111", "V222222222"}));
            EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("2 registros importados"));
        } else {
            EXPECT_EQ(got, std::vector<std::string>{"V222222222"});
            EXPECT_EQ(dialogs.messages()[0].text, QStringLiteral("1 registros importados"));
            EXPECT_TRUE(dialogs.last().text.contains(
                QStringLiteral("Sin RIF valido; su nombre es solo parte de MARIANA GOMEZ "
                               "(V111111111), que no se acepto")))
                << dialogs.last().text.toStdString();
        }
    }
}

// Importing the same workbook twice asks once; No stores nothing new.
TEST_F(ImportPageTest, SecondImportOfTheSameLinesAsks) {
    const fs::path file = base() / "pagos.xlsx";
    write_medicos(file, THREE_DOCTORS);
    open_page();
    load(file);
    press_import();
    ASSERT_EQ(stored().size(), 2u);
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        load(file);
        const auto* first = import_answering(yes);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->kind, Kind::Ask);
        EXPECT_EQ(first->title, QStringLiteral("Confirmar"));
        EXPECT_EQ(first->text,
                  QStringLiteral("2 lineas ya estan en el periodo 202503. Importarlas de nuevo?"));
        EXPECT_EQ(dialogs.messages()[0].text, yes ? QStringLiteral("2 registros importados")
                                                  : QStringLiteral("0 registros importados"));
        EXPECT_EQ(stored().size(), yes ? 4u : 2u);
    }
}

// Lines dated in another month ask first, counting only the lines the import would store (Gomez
// Ana, without RIF or beneficiary, is left out anyway); No stops with nothing written, not even
// the backup.
TEST_F(ImportPageTest, LinesOfAnotherMonthAskFirst) {
    const fs::path file = base() / "pagos.xlsx";
    write_medicos(file, THREE_DOCTORS, "28-2-2025");
    open_page();
    load(file);
    press_import();
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.last().kind, Kind::Ask);
    EXPECT_EQ(dialogs.last().text,
              QStringLiteral("2 lineas tienen fecha de otro mes (202502), no del periodo 202503. "
                             "Importarlas al periodo 202503?"));
    EXPECT_TRUE(stored().empty());
    EXPECT_EQ(backups_in(base()), 0);
    EXPECT_EQ(table()->n(), 3);
}

// Cancelling a long load leaves the preview empty and says so.
TEST_F(ImportPageTest, CancelledLoadLeavesAnEmptyPreview) {
    const fs::path file = base() / "pagos.xlsx";
    std::vector<Doctor> many;
    for (int i = 0; i < 3000; ++i)
        many.push_back({"Medico " + std::to_string(i), "V123456789", 100.0});
    write_medicos(file, many);
    open_page();
    ImportPage::progress_delay_ms = 0;
    QTimer::singleShot(0, [&] {
        if (auto* p = app->findChild<QProgressDialog*>(QStringLiteral("carga_progreso")))
            p->cancel();
    });
    load(file);
    ImportPage::progress_delay_ms = 500;
    EXPECT_EQ(table()->n(), 0);
    EXPECT_TRUE(app->_preview.empty());
    EXPECT_EQ(dialogs.last().text, QStringLiteral("Carga cancelada: la vista previa quedo vacia."));
    EXPECT_EQ(app->sbar->left_text(), QStringLiteral("Carga cancelada"));
}

// The file chooser opens in the folder of the last workbook loaded, also after a restart.
TEST_F(ImportPageTest, FileChooserOpensWhereTheLastWorkbookWas) {
    const fs::path dir = base() / "libros";
    fs::create_directories(dir);
    const fs::path file = dir / "pagos.xlsx";
    write_medicos(file, THREE_DOCTORS);
    open_page();
    QTest::mouseClick(button("examinar"), Qt::LeftButton);
    EXPECT_EQ(dialogs.last().dir, QString());  // none loaded yet
    load(file);
    for (bool restart : {false, true}) {
        SCOPED_TRACE(restart);
        if (restart) {
            app.reset();
            settle();
            open_page();
        }
        app->_nav(QStringLiteral("importar"));
        settle();
        QTest::mouseClick(button("examinar"), Qt::LeftButton);
        EXPECT_EQ(dialogs.last().kind, Kind::OpenFile);
        EXPECT_EQ(dialogs.last().dir, qpath(dir));
    }
}

// A period created with another tax unit than the one configured now: the import asks once; No
// writes nothing, Yes imports with the configured one.
TEST_F(ImportPageTest, ImportWithAnotherTaxUnitThanThePeriodsAsksOnce) {
    const fs::path file = base() / "pagos.xlsx";
    write_medicos(file, {{"Perez Maria", "V123456789", 15000.0}});
    for (bool yes : {false, true}) {
        SCOPED_TRACE(yes);
        open_page();  // period 202503 was created with 43.00
        update_config({{"valor_ut", 50.0}});
        load(file);
        const auto* first = import_answering(yes);
        ASSERT_TRUE(first);
        EXPECT_EQ(first->kind, Kind::Ask);
        EXPECT_EQ(first->text,
                  QStringLiteral("El periodo 202503 se creo con UT 43.00; la configuracion tiene "
                                 "50.00. Importar con 50.00?"));
        const auto asks = std::count_if(dialogs.shown.begin(), dialogs.shown.end(),
                                        [](const auto& s) { return s.kind == Kind::Ask; });
        EXPECT_EQ(asks, 1);
        const auto lines = stored();
        ASSERT_EQ(lines.size(), yes ? 1u : 0u);
        EXPECT_EQ(backups_in(base()), yes ? 1 : 0);
        // 3% of 15,000 less the sustraendo at 50.00 (83.3333 x 50 x 3% = 125.00).
        if (yes) {
            EXPECT_DOUBLE_EQ(lines[0].get_double("monto_retenido"), 325.0);
        }
        update_config({{"valor_ut", 43.0}});
        app.reset();
        settle();
    }
}

// A long load through the window shows "Cargando" with the rows read so far and "Cancelar", which
// stops it: after its delay, at once for a large file, and for a load whose rows are all left out
// too. The fixtures are small, the thresholds too.
TEST_F(ImportPageTest, LongLoadShowsItsProgressAndCanBeCancelled) {
    const fs::path read = base() / "muchas.xlsx", skipped = base() / "omitidas.xlsx";
    std::vector<Doctor> many, without_amount;
    for (int i = 0; i < 6000; ++i) {
        many.push_back({"Medico " + std::to_string(i), "V123456789", 100.0 + i});
        without_amount.push_back({"Medico " + std::to_string(i), "V123456789", 0.0});
    }
    write_medicos(read, many);
    write_medicos(skipped, without_amount);
    open_page();
    const struct {
        const char* name;
        fs::path file;
        int delay_ms;
        std::uintmax_t at_once_bytes;
    } cases[] = {
        {"rows read, after the delay", read, 1, std::uintmax_t(1) << 40},
        {"rows left out, after the delay", skipped, 1, std::uintmax_t(1) << 40},
        {"a large file, at once", read, 3600000, 1},
    };
    ImportPage::events_every_ms = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImportPage::progress_delay_ms = c.delay_ms;
        ImportPage::progress_at_once_bytes = c.at_once_bytes;
        const fs::path& file = c.file;
        // What a user sees while the load runs: the box, its texts, its button.
        bool shown = false;
        QString title, label, cancel_text;
        QTimer watch;
        watch.setInterval(0);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* p = app->findChild<QProgressDialog*>(QStringLiteral("carga_progreso"));
            if (!p || !p->isVisible()) return;
            shown = true;
            title = p->windowTitle();
            label = p->labelText();
            if (auto* b = p->findChild<QPushButton*>()) cancel_text = b->text();
            if (label.startsWith(QStringLiteral("Filas leidas: "))) p->cancel();
        });
        watch.start();
        dialogs.reset();
        load(file);
        watch.stop();
        EXPECT_TRUE(shown);
        EXPECT_EQ(title, QStringLiteral("Cargando"));
        EXPECT_EQ(cancel_text, QStringLiteral("Cancelar"));
        EXPECT_TRUE(label.startsWith(QStringLiteral("Filas leidas: "))) << label.toStdString();
        EXPECT_EQ(dialogs.last().text,
                  QStringLiteral("Carga cancelada: la vista previa quedo vacia."));
        EXPECT_EQ(table()->n(), 0);
    }
    ImportPage::progress_delay_ms = 500;
    ImportPage::events_every_ms = 50;
    ImportPage::progress_at_once_bytes = 4 * 1024 * 1024;
}

}  // namespace
}  // namespace quorvi::testing
