// Import page: workbook type and file, the preview table and the import into the period.

#include <QApplication>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QRadioButton>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>
#include <system_error>

#include "ui/app.h"
#include "import/import.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

// Whether anything (a file or a folder) exists at a path; an unreadable location counts as none.
bool exists(const QString& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(path.toStdU16String()), ec);
}

const QString TYPE_VALUES[] = {QStringLiteral("medicos"), QStringLiteral("empresas")};

}  // namespace

void App::_pg_import() {
    _header(QStringLiteral("Importar Datos"), QStringLiteral("Excel de medicos (BNC) o empresas"));
    _periodo_bar();

    auto* card = _card();
    auto* lay = new QVBoxLayout(card);
    lay->setContentsMargins(20, 16, 20, 16);
    lay->setSpacing(10);

    // Type row: the two radio buttons share _itype.
    _itype = QStringLiteral("medicos");
    auto* type_row = new QHBoxLayout();
    type_row->setSpacing(0);
    type_row->addWidget(_label(card, QStringLiteral("Tipo:"), 12, true, NAVY));
    auto* group = new QButtonGroup(card);
    const QString radio_style =
        QStringLiteral(
            "QRadioButton { color: %1; background: transparent; font-size: 13px;"
            " spacing: 6px; }"
            "QRadioButton::indicator { width: 14px; height: 14px; border-radius: 9px;"
            " border: 2px solid %2; background-color: %3; }"
            "QRadioButton::indicator:checked { border: 5px solid %2;"
            " background-color: %3; width: 8px; height: 8px; }")
            .arg(NAVY, TEAL, WHITE);
    const QString labels[] = {QStringLiteral("Medicos (BNC)"), QStringLiteral("Empresas")};
    for (int i = 0; i < 2; ++i) {
        auto* rb = new QRadioButton(labels[i], card);
        rb->setObjectName(QStringLiteral("itype_") + TYPE_VALUES[i]);
        rb->setStyleSheet(radio_style);
        rb->setChecked(TYPE_VALUES[i] == _itype);
        group->addButton(rb);
        const QString value = TYPE_VALUES[i];
        _on(rb, &QRadioButton::toggled, [this, value](bool on) {
            if (on) _itype = value;
        });
        type_row->addSpacing(i == 0 ? 14 : 18);
        type_row->addWidget(rb);
    }
    type_row->addStretch(1);
    lay->addLayout(type_row);

    // File row.
    auto* file_row = new QHBoxLayout();
    file_row->setSpacing(0);
    file_row->addWidget(_label(card, QStringLiteral("Archivo:"), 12, true, NAVY));
    file_row->addSpacing(10);
    _ipath = _entry(card, 420, 11);
    _ipath->setObjectName(QStringLiteral("ipath"));
    file_row->addWidget(_ipath);
    file_row->addSpacing(8);
    auto* browse = _button(card, QStringLiteral("Examinar"),
                           {.bg = BLUE, .w = 90, .h = 28, .size = 12}, [this] { _browse_xl(); });
    browse->setObjectName(QStringLiteral("examinar"));
    file_row->addWidget(browse);
    file_row->addSpacing(20);
    auto* load = _button(card, QStringLiteral("CARGAR"),
                         {.bg = TEAL, .hover = GREEN, .w = 120, .h = 32, .size = 12, .bold = true},
                         [this] { _do_parse(); });
    load->setObjectName(QStringLiteral("cargar"));
    file_row->addWidget(load);
    file_row->addStretch(1);
    lay->addLayout(file_row);

    lay->addSpacing(4);
    lay->addWidget(_label(card, QStringLiteral("Vista Previa:"), 12, true, NAVY), 0, Qt::AlignLeft);

    _itbl = _table(card,
                   {{"fecha", "Fecha", 80},
                    {"rif", "RIF", 100},
                    {"nombre", "Nombre", 165},
                    {"mfmt", "Monto", 90},
                    {"cod", "Cod", 40},
                    {"pct", "%", 35},
                    {"rfmt", "Retenido", 85},
                    {"fac", "Factura", 95}},
                   true);
    _itbl->setObjectName(QStringLiteral("itbl"));
    lay->addWidget(_itbl, 1);

    // Bottom row: the totals at the left, the import at the right.
    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(0);
    _istat = _label(card, QString(), 12, false, GRAY);
    _istat->setObjectName(QStringLiteral("istat"));
    bottom->addWidget(_istat, 1);
    auto* imp = _button(card, QStringLiteral("IMPORTAR AL PERIODO"),
                        {.bg = GREEN, .hover = TEAL, .w = 200, .h = 36, .size = 13, .bold = true},
                        [this] { _do_import(); });
    imp->setObjectName(QStringLiteral("importar"));
    bottom->addWidget(imp);
    lay->addLayout(bottom);

    _place(card, QMargins(20, 0, 20, 20), true);
    _preview.clear();
}

void App::_browse_xl() {
    const QString path =
        dialogs.open_file(this, {{QStringLiteral("Excel"), QStringLiteral("*.xlsx *.xls")},
                                 {QStringLiteral("Todo"), QStringLiteral("*.*")}});
    if (!path.isEmpty() && _ipath) _ipath->setText(path);
}

void App::_do_parse() {
    if (!_ipath || !_itbl || !_istat) return;
    const QString path = _ipath->text().trimmed();
    if (path.isEmpty() || !exists(path)) {
        dialogs.error(this, QStringLiteral("Seleccione archivo"));
        return;
    }
    _itbl->clear();
    _preview.clear();

    bool failed = false;
    QString failure;
    {
        WaitCursor wait;
        try {
            if (_itype == QLatin1String("medicos"))
                _parse_med(path);
            else
                _parse_emp(path);
        } catch (const std::exception& e) {
            failed = true;
            failure = QString::fromUtf8(e.what());
        } catch (...) {
            failed = true;
            failure = QStringLiteral("Error desconocido");
        }
    }
    // The rows read before a failure stay in the table and the preview, importable.
    if (failed) {
        dialogs.error(this, QStringLiteral("No se pudo leer:\n%1").arg(failure));
        return;
    }

    double total = 0.0;
    for (const auto& rec : _preview) total += rec.get_double("ret");
    _istat->setText(QStringLiteral("Registros: %1 | Retenido: Bs. %2")
                        .arg(static_cast<qlonglong>(_preview.size()))
                        .arg(QString::fromStdString(fmt(total))));
}

namespace {

// The sink that both readers fill: each record goes to the end of the preview list and, with its
// position as row id, to the preview table at once, in the reader's colour.
PreviewSink preview_sink(std::vector<PreviewRecord>& preview, DataTable* table,
                         const QString& color) {
    return [&preview, table, color](const PreviewRecord& rec, std::int64_t) {
        const auto pos = static_cast<std::int64_t>(preview.size());
        preview.push_back(rec);
        if (table) table->add_row(rec, pos, color);
    };
}

}  // namespace

void App::_parse_med(const QString& path) {
    leer_medicos(path.toStdString(), preview_sink(_preview, _itbl, QString()));
}

void App::_parse_emp(const QString& path) {
    leer_empresas(path.toStdString(), static_cast<std::int64_t>(_preview.size()),
                  preview_sink(_preview, _itbl, BLUE));
}

void App::_do_import() {
    if (_preview.empty()) {
        dialogs.warning(this, QStringLiteral("Aviso"), QStringLiteral("No hay datos"));
        return;
    }
    if (!cur_periodo) {
        dialogs.error(this, QStringLiteral("Seleccione periodo"));
        return;
    }
    const std::vector<std::int64_t> ticked =
        _itbl ? _itbl->get_selected() : std::vector<std::int64_t>{};
    if (ticked.empty()) {
        dialogs.warning(this, QStringLiteral("Aviso"), QStringLiteral("Nada seleccionado"));
        return;
    }

    std::int64_t n = 0;
    {
        WaitCursor wait;
        n = importar_preview(_preview, ticked, cur_periodo->get_int("id"));
    }
    const QString done = QStringLiteral("%1 registros importados").arg(n);
    sbar->left(done);
    dialogs.info(this, QStringLiteral("OK"), done);
    // The totals label keeps the figures of the load just imported.
    _preview.clear();
    if (_itbl) _itbl->clear();
}

}  // namespace quorvi
