#include "ui/mapping_dialog.h"

#include <QComboBox>
#include <QDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "database/database.h"
#include "import/mapped_reader.h"
#include "import/mapped_values.h"
#include "rules/rules.h"
#include "ui/dialogs.h"

namespace quorvi {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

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

struct FieldInfo {
    const char* key;    // object names col_<key>, muestra_<key>
    const char* label;  // the form's label
};
constexpr FieldInfo FIELDS[CAMPOS_MAPEO] = {
    {"fecha", "Fecha:"},       {"rif", "RIF / Cedula:"},     {"nombre", "Nombre:"},
    {"factura", "Factura:"},   {"control", "Control:"},      {"monto", "Monto:"},
    {"concepto", "Concepto:"}, {"porcentaje", "Porcentaje:"}};

// Rows read for the dialog: the header is looked for among them and the samples come from them.
constexpr std::size_t ROWS_READ = 40;
// Rows the table of the file's first rows shows.
constexpr int ROWS_SHOWN = 7;
// Values in a column's sample.
constexpr int SAMPLE_VALUES = 3;

const char* const CATEGORIAS[] = {"PROVEEDOR", "EMPRESA", "MEDICO", "OTRO"};

struct State {
    std::string path;
    ArchivoLista archivo;
    std::vector<MapeoImportacion> saved;
    std::vector<std::vector<std::string>> rows;
    std::vector<Record> codigos;
    bool updating = false;

    QDialog* dlg = nullptr;
    QComboBox* formato = nullptr;
    QLineEdit* nombre = nullptr;
    QComboBox* hoja = nullptr;  // workbooks
    QComboBox* separador = nullptr;
    QComboBox* codificacion = nullptr;  // text files
    QSpinBox* fila = nullptr;
    QComboBox* decimales = nullptr;  // data "", "coma", "punto"
    QComboBox* fechas = nullptr;     // data "", "dia", "mes"
    QComboBox* cols[CAMPOS_MAPEO] = {};
    QLabel* samples[CAMPOS_MAPEO] = {};
    QComboBox* codigo = nullptr;
    QComboBox* categoria = nullptr;
    QTableWidget* grid = nullptr;
    QLabel* aviso = nullptr;

    // The source settings as the widgets give them; a delimiter or encoding left as the file
    // told is kept empty, so that a saved format goes on telling it from each file.
    MapeoImportacion source() const {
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

    std::size_t column_count() const {
        std::size_t n = 0;
        for (const auto& r : rows) n = std::max(n, r.size());
        return n;
    }

    std::string cell(std::size_t row, std::size_t col) const {
        if (row >= rows.size() || col >= rows[row].size()) return {};
        return rows[row][col];
    }

    void read_rows() {
        rows = primeras_filas(path, source(), ROWS_READ);
        fila->setMaximum(std::max<int>(1, static_cast<int>(rows.size())));
    }

    // Column combo boxes: "(ninguna)", then "A: header" for each column; the choices kept.
    void fill_column_items() {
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

    void set_columns(const std::array<std::int64_t, CAMPOS_MAPEO>& columnas) {
        for (std::size_t f = 0; f < CAMPOS_MAPEO; ++f)
            cols[f]->setCurrentIndex(columnas[f] < cols[f]->count() ? static_cast<int>(columnas[f])
                                                                    : 0);
    }

    // The first values below the header row of each chosen column.
    void fill_samples() {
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
            samples[f]->setText(samples[f]->fontMetrics().elidedText(text, Qt::ElideRight,
                                                                     samples[f]->maximumWidth()));
            samples[f]->setToolTip(text);
        }
        codigo->setEnabled(cols[static_cast<std::size_t>(CampoMapeo::Concepto)]->currentIndex() ==
                           0);
    }

    // The file's first rows, the header row marked.
    void fill_grid() {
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
        for (int c = 0; c < ncols; ++c)
            grid->setColumnWidth(c, std::min(grid->columnWidth(c), 180));
    }

    void refresh_after_header() {
        fill_column_items();
        fill_samples();
        fill_grid();
    }

    // The header row and columns proposed for the rows read.
    void propose() {
        updating = true;
        fila->setValue(static_cast<int>(proponer_fila_encabezado(rows)));
        fill_column_items();
        const auto header = static_cast<std::size_t>(fila->value() - 1);
        set_columns(
            proponer_columnas(header < rows.size() ? rows[header] : std::vector<std::string>{}));
        updating = false;
        fill_samples();
        fill_grid();
        aviso->setText(
            QStringLiteral("Columnas propuestas por los encabezados: revise cada campo."));
    }

    void select_combo_data(QComboBox* c, const QString& data) {
        const int i = c->findData(data);
        if (i >= 0) c->setCurrentIndex(i);
    }

    // Puts a saved format's settings in the widgets.
    void apply(const MapeoImportacion& m) {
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
        aviso->setText(
            QStringLiteral("Formato reconocido por sus encabezados: %1").arg(qs(m.nombre)));
    }

    void fill_saved(std::int64_t select) {
        saved = get_mapeos();
        updating = true;
        formato->clear();
        formato->addItem(QStringLiteral("(ninguno)"), QString());
        for (const auto& m : saved) formato->addItem(qs(m.nombre), QString::number(m.id));
        select_combo_data(formato, QString::number(select));
        updating = false;
    }

    // The first saved format whose header texts one of the file's first rows repeats, read from
    // the format's own sheet and with its own delimiter and encoding when it names them.
    std::optional<MapeoImportacion> recognised() {
        for (const MapeoImportacion& m : saved) {
            MapeoImportacion src = m;
            if (!archivo.es_csv && std::find(archivo.hojas.begin(), archivo.hojas.end(), m.hoja) ==
                                       archivo.hojas.end())
                src.hoja.clear();
            if (auto found = buscar_mapeo({m}, primeras_filas(path, src, ROWS_READ))) {
                found->hoja = src.hoja;
                return found;
            }
        }
        return std::nullopt;
    }

    MapeoImportacion mapping() const {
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
};

QComboBox* combo(QWidget* parent, int width) { return make_combo(parent, {}, width, 12); }

}  // namespace

QDialog* open_mapping_dialog(QWidget* owner, const QString& path, Dialogs& dialogs, Guard guard,
                             std::function<void(const MapeoImportacion&, QDialog*)> load) {
    auto st = std::make_shared<State>();
    st->path = path.toStdString();
    st->archivo = examinar_lista(st->path);
    st->codigos = get_catalogo_conceptos();

    QDialog* dlg = make_dialog(owner, QStringLiteral("Otro formato"), 920, 690);
    dlg->setObjectName(QStringLiteral("otro_formato"));
    st->dlg = dlg;
    auto* lay = new QVBoxLayout(dlg);
    lay->setContentsMargins(20, 16, 20, 14);
    lay->setSpacing(8);

    auto* title = make_label(dlg, QStringLiteral("Archivo: %1").arg(QFileInfo(path).fileName()), 13,
                             true, NAVY);
    lay->addWidget(title);

    // Saved formats.
    auto* saved_row = new QHBoxLayout();
    saved_row->setSpacing(8);
    auto add_labelled = [dlg](QHBoxLayout* row, const QString& text, QWidget* field,
                              const char* name) {
        field->setObjectName(QString::fromUtf8(name));
        auto* l = make_label(dlg, text, 12);
        name_field(l, field);
        row->addWidget(l);
        row->addWidget(field);
    };
    st->formato = combo(dlg, 220);
    add_labelled(saved_row, QStringLiteral("Formato guardado:"), st->formato, "formato");
    st->nombre = make_entry(dlg, 220, 12, QStringLiteral("Nomina proveedores banco X"));
    add_labelled(saved_row, QStringLiteral("Nombre del formato:"), st->nombre, "nombre_formato");
    auto* renombrar =
        make_button(dlg, QStringLiteral("Renombrar"), {.bg = BLUE, .w = 90, .size = 12}, {});
    renombrar->setObjectName(QStringLiteral("renombrar"));
    auto* eliminar =
        make_button(dlg, QStringLiteral("Eliminar"), {.bg = RED, .w = 80, .size = 12}, {});
    eliminar->setObjectName(QStringLiteral("eliminar"));
    saved_row->addWidget(renombrar);
    saved_row->addWidget(eliminar);
    saved_row->addStretch(1);
    lay->addLayout(saved_row);

    // Where the rows come from.
    auto* source_row = new QHBoxLayout();
    source_row->setSpacing(8);
    if (st->archivo.es_csv) {
        st->separador = combo(dlg, 150);
        for (char d : csv::DELIMITERS) {
            QString name = QString::fromLatin1(csv::delimiter_name(d));
            name[0] = name[0].toUpper();
            st->separador->addItem(name, QString(QLatin1Char(d)));
        }
        add_labelled(source_row, QStringLiteral("Separador:"), st->separador, "separador");
        st->codificacion = combo(dlg, 140);
        for (auto e : {csv::Encoding::Utf8, csv::Encoding::Windows1252, csv::Encoding::Latin1,
                       csv::Encoding::Utf16LE, csv::Encoding::Utf16BE})
            st->codificacion->addItem(QString::fromLatin1(csv::encoding_name(e)));
        add_labelled(source_row, QStringLiteral("Codificacion:"), st->codificacion, "codificacion");
        st->select_combo_data(st->separador, QString(QLatin1Char(st->archivo.formato.delimiter)));
        st->codificacion->setCurrentText(
            QString::fromLatin1(csv::encoding_name(st->archivo.formato.encoding)));
    } else {
        st->hoja = combo(dlg, 200);
        for (const auto& h : st->archivo.hojas) st->hoja->addItem(qs(h));
        add_labelled(source_row, QStringLiteral("Hoja:"), st->hoja, "hoja");
    }
    st->fila = new QSpinBox(dlg);
    st->fila->setMinimum(1);
    st->fila->setFixedWidth(70);
    add_labelled(source_row, QStringLiteral("Fila de encabezado:"), st->fila, "fila_encabezado");
    // How amounts and dates are read: from the values, unless the user (or a saved format) says.
    st->decimales = combo(dlg, 150);
    st->decimales->addItem(QStringLiteral("Segun los montos"), QString());
    st->decimales->addItem(QStringLiteral("Coma (1.234,56)"), QStringLiteral("coma"));
    st->decimales->addItem(QStringLiteral("Punto (1,234.56)"), QStringLiteral("punto"));
    source_row->addStretch(1);
    lay->addLayout(source_row);
    auto* read_row = new QHBoxLayout();
    read_row->setSpacing(8);
    add_labelled(read_row, QStringLiteral("Decimales:"), st->decimales, "decimales");
    st->fechas = combo(dlg, 140);
    st->fechas->addItem(QStringLiteral("Segun las fechas"), QString());
    st->fechas->addItem(QString::fromUtf8("Dia/mes/a\u00f1o"), QStringLiteral("dia"));
    st->fechas->addItem(QString::fromUtf8("Mes/dia/a\u00f1o"), QStringLiteral("mes"));
    add_labelled(read_row, QStringLiteral("Fechas:"), st->fechas, "orden_fecha");
    st->categoria = combo(dlg, 130);
    for (const char* c : CATEGORIAS) st->categoria->addItem(QString::fromLatin1(c));
    add_labelled(read_row, QStringLiteral("Categoria de beneficiarios nuevos:"), st->categoria,
                 "categoria");
    read_row->addStretch(1);
    lay->addLayout(read_row);

    // The file's first rows.
    st->grid = new QTableWidget(dlg);
    st->grid->setObjectName(QStringLiteral("primeras_filas"));
    st->grid->setAccessibleName(QStringLiteral("Primeras filas del archivo"));
    st->grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    st->grid->setSelectionMode(QAbstractItemView::SingleSelection);
    st->grid->verticalHeader()->setDefaultSectionSize(20);
    st->grid->setFixedHeight(ROWS_SHOWN * 20 + 46);  // header and scroll bar
    st->grid->setStyleSheet(QStringLiteral("QTableWidget { font-size: 11px; background: %1; }"
                                           "QHeaderView::section { background: %2; }")
                                .arg(WHITE, TBL_HDR));
    lay->addWidget(st->grid);

    // The fields: a column each, with its sample.
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(2, 1);
    for (std::size_t f = 0; f < CAMPOS_MAPEO; ++f) {
        const int row = static_cast<int>(f);
        st->cols[f] = combo(dlg, 230);
        const QString key = QString::fromLatin1(FIELDS[f].key);
        st->cols[f]->setObjectName(QStringLiteral("col_") + key);
        auto* l = make_label(dlg, QString::fromLatin1(FIELDS[f].label), 12, true, NAVY);
        name_field(l, st->cols[f]);
        st->samples[f] = make_label(dlg, {}, 11, false, GRAY);
        st->samples[f]->setObjectName(QStringLiteral("muestra_") + key);
        st->samples[f]->setAccessibleName(QStringLiteral("Muestra de ") + l->text().chopped(1));
        st->samples[f]->setMaximumWidth(560);
        grid->addWidget(l, row, 0, Qt::AlignVCenter);
        grid->addWidget(st->cols[f], row, 1);
        grid->addWidget(st->samples[f], row, 2);
    }
    const int extra = static_cast<int>(CAMPOS_MAPEO);
    st->codigo = combo(dlg, 420);
    st->codigo->addItem(QStringLiteral("(ninguno)"), QString());
    for (const Record& c : st->codigos)
        st->codigo->addItem(qs(c.get_text("codigo") + " - " + c.get_text("descripcion")),
                            qs(c.get_text("codigo")));
    st->codigo->setObjectName(QStringLiteral("codigo"));
    auto* codigo_label = make_label(dlg, QStringLiteral("Codigo para todas las filas:"), 12);
    name_field(codigo_label, st->codigo);
    grid->addWidget(codigo_label, extra, 0);
    grid->addWidget(st->codigo, extra, 1, 1, 2, Qt::AlignLeft);
    lay->addLayout(grid);

    st->aviso = make_label(dlg, {}, 11, false, TEAL);
    st->aviso->setObjectName(QStringLiteral("aviso"));
    st->aviso->setAccessibleName(QStringLiteral("Aviso"));
    lay->addWidget(st->aviso);
    lay->addStretch(1);

    auto* cargar = make_button(dlg, QStringLiteral("Cargar"), {.bg = TEAL, .hover = GREEN},
                               [st, guard, load = std::move(load)] {
                                   guard(
                                       [&] {
                                           MapeoImportacion m = st->mapping();
                                           const std::string missing =
                                               falta_en_mapeo(m, st->codigos);
                                           if (!missing.empty()) throw std::runtime_error(missing);
                                           if (!m.nombre.empty()) m.id = guardar_mapeo(m);
                                           load(m, st->dlg);
                                       },
                                       st->dlg);
                               });
    cargar->setObjectName(QStringLiteral("cargar_lista"));
    cargar->setDefault(true);
    lay->addLayout(dialog_buttons(dlg, {cargar}));

    // Reactions: the source re-reads the rows and proposes again; the header row renames the
    // columns; a column shows its sample.
    const auto source_changed = [st, guard] {
        if (st->updating) return;
        guard(
            [&] {
                st->read_rows();
                st->propose();
            },
            st->dlg);
    };
    if (st->hoja) QObject::connect(st->hoja, &QComboBox::currentIndexChanged, dlg, source_changed);
    if (st->separador) {
        QObject::connect(st->separador, &QComboBox::currentIndexChanged, dlg, source_changed);
        QObject::connect(st->codificacion, &QComboBox::currentIndexChanged, dlg, source_changed);
    }
    QObject::connect(st->fila, &QSpinBox::valueChanged, dlg, [st] {
        if (st->updating) return;
        st->updating = true;
        st->fill_column_items();
        const auto header = static_cast<std::size_t>(st->fila->value() - 1);
        if (header < st->rows.size()) st->set_columns(proponer_columnas(st->rows[header]));
        st->updating = false;
        st->fill_samples();
        st->fill_grid();
    });
    for (QComboBox* c : st->cols)
        QObject::connect(c, &QComboBox::currentIndexChanged, dlg, [st] {
            if (!st->updating) st->fill_samples();
        });
    QObject::connect(st->formato, &QComboBox::currentIndexChanged, dlg, [st, guard](int i) {
        if (st->updating || i <= 0) return;
        guard([&] { st->apply(st->saved[static_cast<std::size_t>(i - 1)]); }, st->dlg);
    });
    const auto chosen_id = [st] {
        const QString id = st->formato->currentData().toString();
        if (id.isEmpty()) throw std::runtime_error("Elija un formato guardado");
        return id.toLongLong();
    };
    QObject::connect(renombrar, &QPushButton::clicked, dlg, [st, guard, chosen_id] {
        guard(
            [&] {
                const std::int64_t id = chosen_id();
                renombrar_mapeo(id, st->nombre->text().toStdString());
                st->fill_saved(id);
            },
            st->dlg);
    });
    QObject::connect(eliminar, &QPushButton::clicked, dlg, [st, guard, chosen_id, &dialogs] {
        guard(
            [&] {
                const std::int64_t id = chosen_id();
                if (!dialogs.ask(
                        st->dlg, QStringLiteral("Confirmar"),
                        QStringLiteral("Eliminar el formato %1?").arg(st->formato->currentText())))
                    return;
                eliminar_mapeo(id);
                st->fill_saved(0);
                st->nombre->clear();
            },
            st->dlg);
    });

    // A saved format whose headers this file repeats is applied; otherwise everything is proposed
    // from the file.
    st->fill_saved(0);
    st->read_rows();
    if (const auto m = st->recognised())
        st->apply(*m);
    else
        st->propose();

    dlg->show();
    st->cols[static_cast<std::size_t>(CampoMapeo::Fecha)]->setFocus();
    return dlg;
}

}  // namespace quorvi
