// The mapping dialog: its widgets laid out, and what each of them does.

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
#include <memory>

#include "database/database.h"
#include "import/mapped_reader.h"
#include "ui/dialogs.h"
#include "ui/mapping_state.h"

namespace quorvi {

namespace {

using namespace list_mapping;

struct FieldInfo {
    const char* key;    // object names col_<key>, muestra_<key>
    const char* label;  // the form's label
};
constexpr FieldInfo FIELDS[CAMPOS_MAPEO] = {
    {"fecha", "Fecha:"},       {"rif", "RIF / Cedula:"},     {"nombre", "Nombre:"},
    {"factura", "Factura:"},   {"control", "Control:"},      {"monto", "Monto:"},
    {"concepto", "Concepto:"}, {"porcentaje", "Porcentaje:"}};

const char* const CATEGORIAS[] = {"PROVEEDOR", "EMPRESA", "MEDICO", "OTRO"};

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
