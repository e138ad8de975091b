// The mapping dialog's state: the file's first rows read, the column choices, samples and table
// filled from them, and the saved formats applied and recognised.

#include "ui/mapping_state.h"

#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTableWidget>
#include <algorithm>

#include "database/database.h"
#include "import/mapped_values.h"
#include "rules/rules.h"
#include "ui/palette.h"

namespace quorvi::list_mapping {

namespace {

// A, B, ..., Z, AA, AB, ... as spreadsheets name columns.
QString column_letter(std::int64_t n) {
    QString s;
    while (n > 0) {
        --n;
        s.prepend(QChar(u'A' + static_cast<char16_t>(n % 26)));
        n /= 26;
    }
    return s;
}

// Rows read for the dialog: the header is looked for among them and the samples come from them.
constexpr std::size_t ROWS_READ = 40;
// Values in a column's sample.
constexpr int SAMPLE_VALUES = 3;

}  // namespace

MapeoImportacion State::source() const {
    MapeoImportacion m;
    if (hoja) m.hoja = hoja->currentText().toStdString();
    if (separador) {
        const QString sep = separador->currentData().toString();
        if (sep.size() == 1 && sep[0].toLatin1() != archivo.formato.delimiter)
            m.separador = sep.toStdString();
        const std::string enc = codificacion->currentText().toStdString();
        if (enc != csv::encoding_name(archivo.formato.encoding)) m.codificacion = enc;
    }
    return m;
}

std::size_t State::column_count() const {
    std::size_t n = 0;
    for (const auto& r : rows) n = std::max(n, r.size());
    return n;
}

std::string State::cell(std::size_t row, std::size_t col) const {
    if (row >= rows.size() || col >= rows[row].size()) return {};
    return rows[row][col];
}

void State::read_rows() {
    rows = primeras_filas(path, source(), ROWS_READ);
    fila->setMaximum(std::max<int>(1, static_cast<int>(rows.size())));
}

void State::fill_column_items() {
    const auto header = static_cast<std::size_t>(fila->value() - 1);
    for (QComboBox* c : cols) {
        const int keep = c->currentIndex();
        c->clear();
        c->addItem(QStringLiteral("(ninguna)"));
        for (std::size_t i = 0; i < column_count(); ++i) {
            const std::string h = trim(cell(header, i));
            c->addItem(QStringLiteral("%1: %2").arg(
                column_letter(static_cast<int>(i + 1)),
                h.empty() ? QStringLiteral("(vacia)") : qs(h).simplified()));
        }
        c->setCurrentIndex(keep >= 0 && keep < c->count() ? keep : 0);
    }
}

void State::set_columns(const std::array<std::int64_t, CAMPOS_MAPEO>& columnas) {
    for (std::size_t f = 0; f < CAMPOS_MAPEO; ++f)
        cols[f]->setCurrentIndex(columnas[f] < cols[f]->count() ? static_cast<int>(columnas[f])
                                                                : 0);
}

void State::fill_samples() {
    const auto header = static_cast<std::size_t>(fila->value() - 1);
    for (std::size_t f = 0; f < CAMPOS_MAPEO; ++f) {
        const int col = cols[f]->currentIndex();
        QStringList values;
        for (std::size_t r = header + 1; col > 0 && r < rows.size(); ++r) {
            const std::string v = trim(cell(r, static_cast<std::size_t>(col - 1)));
            if (v.empty()) continue;
            values << qs(v).simplified();
            if (values.size() == SAMPLE_VALUES) break;
        }
        const QString text = values.join(QStringLiteral("  |  "));
        samples[f]->setText(
            samples[f]->fontMetrics().elidedText(text, Qt::ElideRight, samples[f]->maximumWidth()));
        samples[f]->setToolTip(text);
    }
    codigo->setEnabled(cols[static_cast<std::size_t>(CampoMapeo::Concepto)]->currentIndex() == 0);
}

void State::fill_grid() {
    const int header = fila->value();
    const int first = std::max(1, header - 2);
    const int shown = std::min<int>(ROWS_SHOWN, static_cast<int>(rows.size()) - first + 1);
    const int ncols = static_cast<int>(column_count());
    grid->clear();
    grid->setRowCount(std::max(0, shown));
    grid->setColumnCount(ncols);
    QStringList letters, numbers;
    for (int c = 1; c <= ncols; ++c) letters << column_letter(c);
    grid->setHorizontalHeaderLabels(letters);
    for (int r = 0; r < shown; ++r) {
        const int row = first + r;
        numbers << QString::number(row);
        for (int c = 0; c < ncols; ++c) {
            auto* item = new QTableWidgetItem(
                qs(cell(static_cast<std::size_t>(row - 1), static_cast<std::size_t>(c)))
                    .simplified());
            if (row == header) {
                QFont f = item->font();
                f.setBold(true);
                item->setFont(f);
                item->setBackground(QColor(LIGHT_BLUE));
            }
            grid->setItem(r, c, item);
        }
    }
    grid->setVerticalHeaderLabels(numbers);
    grid->resizeColumnsToContents();
    for (int c = 0; c < ncols; ++c) grid->setColumnWidth(c, std::min(grid->columnWidth(c), 180));
}

void State::propose() {
    updating = true;
    fila->setValue(static_cast<int>(proponer_fila_encabezado(rows)));
    fill_column_items();
    const auto header = static_cast<std::size_t>(fila->value() - 1);
    set_columns(
        proponer_columnas(header < rows.size() ? rows[header] : std::vector<std::string>{}));
    updating = false;
    fill_samples();
    fill_grid();
    aviso->setText(QStringLiteral("Columnas propuestas por los encabezados: revise cada campo."));
}

void State::select_combo_data(QComboBox* c, const QString& data) {
    const int i = c->findData(data);
    if (i >= 0) c->setCurrentIndex(i);
}

void State::apply(const MapeoImportacion& m) {
    updating = true;
    if (hoja && !m.hoja.empty()) {
        const int i = hoja->findText(qs(m.hoja));
        if (i >= 0) hoja->setCurrentIndex(i);
    }
    if (separador) {
        select_combo_data(
            separador,
            qs(m.separador.empty() ? std::string(1, archivo.formato.delimiter) : m.separador));
        const int i = codificacion->findText(
            m.codificacion.empty()
                ? QString::fromLatin1(csv::encoding_name(archivo.formato.encoding))
                : qs(m.codificacion));
        if (i >= 0) codificacion->setCurrentIndex(i);
    }
    read_rows();
    fila->setValue(static_cast<int>(m.fila_encabezado));
    fill_column_items();
    set_columns(m.columnas);
    codigo->setCurrentIndex(0);
    if (const auto code = codigo_de_texto(m.codigo)) select_combo_data(codigo, qs(*code));
    select_combo_data(decimales, qs(m.separador_decimal));
    select_combo_data(fechas, qs(m.orden_fecha));
    const int cat = categoria->findText(qs(m.categoria));
    categoria->setCurrentIndex(cat >= 0 ? cat : 0);
    nombre->setText(qs(m.nombre));
    select_combo_data(formato, QString::number(m.id));
    updating = false;
    fill_samples();
    fill_grid();
    aviso->setText(QStringLiteral("Formato reconocido por sus encabezados: %1").arg(qs(m.nombre)));
}

void State::fill_saved(std::int64_t select) {
    saved = get_mapeos();
    updating = true;
    formato->clear();
    formato->addItem(QStringLiteral("(ninguno)"), QString());
    for (const auto& m : saved) formato->addItem(qs(m.nombre), QString::number(m.id));
    select_combo_data(formato, QString::number(select));
    updating = false;
}

std::optional<MapeoImportacion> State::recognised() {
    for (const MapeoImportacion& m : saved) {
        MapeoImportacion src = m;
        if (!archivo.es_csv &&
            std::find(archivo.hojas.begin(), archivo.hojas.end(), m.hoja) == archivo.hojas.end())
            src.hoja.clear();
        if (auto found = buscar_mapeo({m}, primeras_filas(path, src, ROWS_READ))) {
            found->hoja = src.hoja;
            return found;
        }
    }
    return std::nullopt;
}

MapeoImportacion State::mapping() const {
    MapeoImportacion m = source();
    m.fila_encabezado = fila->value();
    for (std::size_t f = 0; f < CAMPOS_MAPEO; ++f) m.columnas[f] = cols[f]->currentIndex();
    const auto header = static_cast<std::size_t>(m.fila_encabezado - 1);
    if (header < rows.size()) m.encabezados = rows[header];
    if (m.columna(CampoMapeo::Concepto) == 0)
        m.codigo = codigo->currentData().toString().toStdString();
    m.categoria = categoria->currentText().toStdString();
    m.separador_decimal = decimales->currentData().toString().toStdString();
    m.orden_fecha = fechas->currentData().toString().toStdString();
    m.nombre = trim(nombre->text().toStdString());
    return m;
}

}  // namespace quorvi::list_mapping
