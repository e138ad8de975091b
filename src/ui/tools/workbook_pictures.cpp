// Pictures of a sample sheet of each workbook the Import page reads, drawn as a spreadsheet
// shows them.

#include <QColor>
#include <QFont>
#include <QHeaderView>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <vector>

#include "screenshots.h"
#include "ui/palette.h"

namespace screenshots {

using namespace quorvi;

namespace {

// A sample sheet of a workbook the Import page reads, drawn as a spreadsheet shows it: column
// letters, row numbers, the titles' row in bold and the sheet tabs below, the first one open. The
// cells the program reads are tinted.
struct SheetSample {
    const char* file;
    std::vector<const char*> tabs;
    std::vector<int> widths;      // columns from A
    std::vector<int> read_cols;   // counted from 0
    std::vector<int> right_cols;  // amounts and counts, aligned right
    int titles_row;               // counted from 1, as the spreadsheet numbers rows
    int first_read, last_read;    // the rows read, counted from 1
    std::vector<std::vector<const char*>> rows;
};

bool workbook_picture(const SheetSample& s, const QString& out) {
    constexpr int ROW_H = 22;
    QWidget frame;
    frame.setStyleSheet(QStringLiteral("QWidget { background-color: %1; }").arg(WHITE));
    auto* lay = new QVBoxLayout(&frame);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    const int cols = static_cast<int>(s.widths.size());
    const int nrows = static_cast<int>(s.rows.size());
    auto* t = new QTableWidget(nrows, cols, &frame);
    t->setStyleSheet(QStringLiteral("QTableWidget { gridline-color: #D4D4D4; border: 1px solid "
                                    "#C0C0C0; font-size: 12px; color: black; }"
                                    "QHeaderView::section { background-color: %1; color: %2;"
                                    " border: 1px solid #C8C8C8; font-size: 11px; padding: 0px; }")
                         .arg(TBL_HDR, GRAY));
    t->setSelectionMode(QAbstractItemView::NoSelection);
    t->setFocusPolicy(Qt::NoFocus);
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QStringList letters, numbers;
    for (int c = 0; c < cols; ++c) letters << QString(QChar(u'A' + c));
    for (int r = 1; r <= nrows; ++r) numbers << QString::number(r);
    t->setHorizontalHeaderLabels(letters);
    t->setVerticalHeaderLabels(numbers);
    t->verticalHeader()->setDefaultAlignment(Qt::AlignCenter);
    t->verticalHeader()->setFixedWidth(34);
    t->verticalHeader()->setDefaultSectionSize(ROW_H);
    t->horizontalHeader()->setFixedHeight(ROW_H);
    int width = 34 + 2;
    for (int c = 0; c < cols; ++c) {
        t->setColumnWidth(c, s.widths[static_cast<std::size_t>(c)]);
        width += s.widths[static_cast<std::size_t>(c)];
    }
    auto has = [](const std::vector<int>& v, int x) {
        return std::find(v.begin(), v.end(), x) != v.end();
    };
    for (int r = 0; r < nrows; ++r) {
        const auto& row = s.rows[static_cast<std::size_t>(r)];
        for (int c = 0; c < cols && c < static_cast<int>(row.size()); ++c) {
            auto* item = new QTableWidgetItem(QString::fromUtf8(row[static_cast<std::size_t>(c)]));
            if (r + 1 == s.titles_row) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
            }
            if (has(s.right_cols, c) && r + 1 > s.titles_row)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            else
                item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            t->setItem(r, c, item);
        }
        if (r + 1 < s.first_read || r + 1 > s.last_read) {
            // A text outside the rows read runs over the empty cells at its right, as in a
            // spreadsheet.
            if (r + 1 == s.titles_row) continue;
            for (int c = 0; c < static_cast<int>(row.size()); ++c) {
                int end = c + 1;
                while (end < cols && (end >= static_cast<int>(row.size()) ||
                                      !*row[static_cast<std::size_t>(end)]))
                    ++end;
                if (*row[static_cast<std::size_t>(c)] && end - c > 1 &&
                    !(has(s.right_cols, c) && r + 1 > s.titles_row))
                    t->setSpan(r, c, 1, end - c);
            }
            continue;
        }
        for (int c : s.read_cols) {
            if (!t->item(r, c)) t->setItem(r, c, new QTableWidgetItem);
            t->item(r, c)->setBackground(QColor(TEAL_LIGHT));
        }
    }
    t->setFixedSize(width, ROW_H * (nrows + 1) + 2);
    lay->addWidget(t);
    auto* tabs = new QTabBar(&frame);
    tabs->setShape(QTabBar::RoundedSouth);
    tabs->setDrawBase(false);
    tabs->setUsesScrollButtons(false);
    tabs->setExpanding(false);
    tabs->setStyleSheet(QStringLiteral("QTabBar::tab { background: %1; color: %2; padding: 3px "
                                       "14px; border: 1px solid #C0C0C0; border-top: none; "
                                       "font-size: 12px; }"
                                       "QTabBar::tab:selected { background: %3; color: black;"
                                       " border: 1px solid #A0A0A0; border-top: none; }")
                            .arg(CONTENT_BG, GRAY, WHITE));
    for (const char* name : s.tabs) tabs->addTab(QString::fromUtf8(name));
    tabs->setCurrentIndex(0);
    lay->addWidget(tabs, 0, Qt::AlignLeft);
    frame.setFixedWidth(width);
    frame.show();
    return save(&frame, out, QString::fromUtf8(s.file));
}

}  // namespace

// The doctors' workbook of the bank: one sheet per payment date, titles down to row 11, doctors
// from row 12 with the name in A, the RIF in B and the amount in E; the totals row is left out by
// its name. The companies' workbook: titles down to row 9, invoices from row 10.
bool workbook_pictures(const QString& out) {
    const SheetSample medicos{
        "libro_medicos",
        {"05-03-2025", "12-03-2025", "19-03-2025 pagos", "Resumen"},
        {220, 110, 60, 190, 100, 70, 70},
        {0, 1, 4},
        {4},
        11,
        12,
        15,
        {{"BANCO NACIONAL DE CRÉDITO"},
         {"Pagos de honorarios profesionales"},
         {},
         {"Cliente:", "CLINICA QUORVI DEMO C.A."},
         {"RIF:", "J-12345678-9"},
         {"Fecha de pago:", "05/03/2025"},
         {},
         {},
         {},
         {},
         {"Beneficiario", "RIF", "Banco", "Cuenta", "Monto"},
         {"PEREZ GARCIA MARIA", "V-12345678-9", "0191", "0191-0001-23-0000123456", "15.000,00"},
         {"RODRIGUEZ LUIS ALBERTO", "V-09876543-2", "0102", "0102-0552-11-0000987654", "8.200,50"},
         {"GOMEZ ANA", "", "0134", "0134-0033-02-0000456789", "3.100,00"},
         {"MENDOZA RIVAS CARLOS", "V-15678901-3", "0105", "0105-0012-40-0000765432", "12.500,00"},
         {"TOTAL", "", "", "", "38.800,50"},
         {}}};
    const SheetSample empresas{
        "libro_empresas",
        {"Facturas"},
        {34, 270, 100, 75, 80, 82, 90, 120},
        {1, 2, 3, 4, 5, 7},
        {0, 6, 7},
        9,
        10,
        12,
        {{"RELACIÓN DE FACTURAS DE PROVEEDORES"},
         {"Período: marzo 2025"},
         {},
         {},
         {},
         {},
         {},
         {},
         {"N.º", "Razón social", "RIF", "Factura", "Control", "Fecha", "Total", "Base imponible"},
         {"1", "SUMINISTROS MEDICOS DEL CENTRO C.A.", "J-40506070-8", "A-000231", "00-004512",
          "08/03/2025", "60.715,27", "52.340,75"},
         {"2", "LABORATORIO ANDINO S.A.", "J-30102030-4", "B-001877", "00-018830", "12/03/2025",
          "15.079,99", "12.999,99"},
         {"3", "SERVICIOS DE LIMPIEZA EL AVILA C.A.", "J-29876543-1", "000412", "00-000977",
          "20/03/2025", "4.640,00", "4.000,00"},
         {"", "TOTAL", "", "", "", "", "80.435,26", "69.340,74"},
         {}}};
    bool ok = workbook_picture(medicos, out);
    ok &= workbook_picture(empresas, out);
    return ok;
}

}  // namespace screenshots
