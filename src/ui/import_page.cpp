#include "ui/import_page.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>
#include <system_error>

#include "database/database.h"
#include "import/import.h"
#include "rules/rules.h"
#include "ui/dialogs.h"
#include "ui/status_bar.h"

namespace quorvi {

namespace {

// Whether anything (a file or a folder) exists at a path; an unreadable location counts as none.
bool exists(const QString& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(path.toStdU16String()), ec);
}

const QString TYPE_VALUES[] = {QStringLiteral("medicos"), QStringLiteral("empresas")};

}  // namespace

ImportPage::ImportPage(PageHost& host, QWidget* parent, std::vector<PreviewRecord>& preview)
    : Page(host, parent), preview_(preview) {}

void ImportPage::build() {
    header(QStringLiteral("Importar Datos"), QStringLiteral("Excel de medicos (BNC) o empresas"));
    periodo_bar();

    auto* c = card();
    auto* lay = new QVBoxLayout(c);
    lay->setContentsMargins(20, 16, 20, 16);
    lay->setSpacing(10);

    // Type row: the two radio buttons share itype_.
    itype_ = QStringLiteral("medicos");
    auto* type_row = new QHBoxLayout();
    type_row->setSpacing(0);
    type_row->addWidget(label(c, QStringLiteral("Tipo:"), 12, true, NAVY));
    auto* group = new QButtonGroup(c);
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
        auto* rb = new QRadioButton(labels[i], c);
        rb->setObjectName(QStringLiteral("itype_") + TYPE_VALUES[i]);
        rb->setStyleSheet(radio_style);
        rb->setChecked(TYPE_VALUES[i] == itype_);
        group->addButton(rb);
        const QString value = TYPE_VALUES[i];
        on(rb, &QRadioButton::toggled, [this, value](bool checked) {
            if (checked) itype_ = value;
        });
        type_row->addSpacing(i == 0 ? 14 : 18);
        type_row->addWidget(rb);
    }
    type_row->addStretch(1);
    lay->addLayout(type_row);

    // File row.
    auto* file_row = new QHBoxLayout();
    file_row->setSpacing(0);
    auto* archivo = label(c, QStringLiteral("Archivo:"), 12, true, NAVY);
    file_row->addWidget(archivo);
    file_row->addSpacing(10);
    // 420 wide when there is room; narrower windows shrink the entry rather than overlap it.
    path_ = make_entry(c, 0, 11);
    path_->setMinimumWidth(120);
    path_->setMaximumWidth(420);
    path_->setObjectName(QStringLiteral("ipath"));
    name_field(archivo, path_);
    file_row->addWidget(path_, 10);
    file_row->addSpacing(8);
    auto* examinar = button(c, QStringLiteral("Examinar"),
                            {.bg = BLUE, .w = 90, .h = 28, .size = 12}, [this] { browse(); });
    examinar->setObjectName(QStringLiteral("examinar"));
    file_row->addWidget(examinar);
    file_row->addSpacing(20);
    auto* load = button(c, QStringLiteral("CARGAR"),
                        {.bg = TEAL, .hover = GREEN, .w = 120, .h = 32, .size = 12, .bold = true},
                        [this] { parse(); });
    load->setObjectName(QStringLiteral("cargar"));
    file_row->addWidget(load);
    file_row->addStretch(1);
    lay->addLayout(file_row);

    lay->addSpacing(4);
    lay->addWidget(label(c, QStringLiteral("Vista Previa:"), 12, true, NAVY), 0, Qt::AlignLeft);

    table_ = table(c,
                   {{"fecha", "Fecha", 80},
                    {"rif", "RIF", 100},
                    {"nombre", "Nombre", 165},
                    {"mfmt", "Monto", 90},
                    {"cod", "Cod", 40},
                    {"pct", "%", 35},
                    {"rfmt", "Retenido", 85},
                    {"fac", "Factura", 95}},
                   true);
    table_->setObjectName(QStringLiteral("itbl"));
    name_table(table_, QStringLiteral("Vista previa"));
    lay->addWidget(table_, 1);

    // Bottom row: the totals at the left, the import at the right.
    auto* bottom = new QHBoxLayout();
    bottom->setSpacing(0);
    stat_ = label(c, QString(), 12, false, GRAY);
    stat_->setObjectName(QStringLiteral("istat"));
    bottom->addWidget(stat_, 1);
    auto* imp = button(c, QStringLiteral("IMPORTAR AL PERIODO"),
                       {.bg = GREEN, .hover = TEAL, .w = 200, .h = 36, .size = 13, .bold = true},
                       [this] { import_ticked(); });
    imp->setObjectName(QStringLiteral("importar"));
    bottom->addWidget(imp);
    lay->addLayout(bottom);

    place(c, QMargins(20, 0, 20, 20), true);
    preview_.clear();
}

void ImportPage::browse() {
    const QString path =
        dialogs().open_file(window(), {{QStringLiteral("Excel"), QStringLiteral("*.xlsx *.xls")},
                                       {QStringLiteral("Todo"), QStringLiteral("*.*")}});
    if (!path.isEmpty() && path_) path_->setText(path);
}

void ImportPage::parse() {
    if (!path_ || !table_ || !stat_) return;
    const QString path = path_->text().trimmed();
    if (path.isEmpty() || !exists(path)) {
        dialogs().error(window(), QStringLiteral("Seleccione archivo"));
        return;
    }
    table_->clear();
    preview_.clear();

    bool failed = false;
    QString failure;
    {
        WaitCursor wait;
        try {
            if (itype_ == QLatin1String("medicos"))
                parse_medicos(path);
            else
                parse_empresas(path);
        } catch (const std::exception& e) {
            failed = true;
            failure = QString::fromStdString(texto_error(e));
        } catch (...) {
            failed = true;
            failure = QStringLiteral("Error desconocido");
        }
    }
    // The rows read before a failure stay in the table and the preview, importable.
    if (failed) {
        dialogs().error(window(), QStringLiteral("No se pudo leer:\n%1").arg(failure));
        return;
    }

    double total = 0.0;
    for (const auto& rec : preview_) total += rec.get_double("ret");
    stat_->setText(QStringLiteral("Registros: %1 | Retenido: Bs. %2")
                       .arg(static_cast<qlonglong>(preview_.size()))
                       .arg(QString::fromStdString(fmt(total))));
}

namespace {

// The sink that both readers fill: each record goes to the end of the preview list and, with its
// position as row id, to the preview table at once.
PreviewSink preview_sink(std::vector<PreviewRecord>& preview, DataTable* table) {
    return [&preview, table, last = std::string(), qcolor = QString()](
               const PreviewRecord& rec, std::int64_t, const std::string& color) mutable {
        if (color != last) {
            last = color;
            qcolor = QString::fromStdString(color);
        }
        const auto pos = static_cast<std::int64_t>(preview.size());
        preview.push_back(rec);
        if (table) table->add_row(rec, pos, qcolor);
    };
}

}  // namespace

void ImportPage::parse_medicos(const QString& path) {
    leer_medicos(path.toStdString(), preview_sink(preview_, table_));
}

void ImportPage::parse_empresas(const QString& path) {
    leer_empresas(path.toStdString(), static_cast<std::int64_t>(preview_.size()),
                  preview_sink(preview_, table_));
}

void ImportPage::import_ticked() {
    if (preview_.empty()) {
        dialogs().warning(window(), QStringLiteral("Aviso"), QStringLiteral("No hay datos"));
        return;
    }
    if (!periodo()) {
        dialogs().error(window(), QStringLiteral("Seleccione periodo"));
        return;
    }
    const std::vector<std::int64_t> ticked =
        table_ ? table_->get_selected() : std::vector<std::int64_t>{};
    if (ticked.empty()) {
        dialogs().warning(window(), QStringLiteral("Aviso"), QStringLiteral("Nada seleccionado"));
        return;
    }

    std::int64_t n = 0;
    {
        WaitCursor wait;
        n = importar_preview(preview_, ticked, periodo()->get_int("id"));
    }
    const QString done = QStringLiteral("%1 registros importados").arg(n);
    sbar().left(done);
    dialogs().info(window(), QStringLiteral("OK"), done);
    // The totals label keeps the figures of the load just imported.
    preview_.clear();
    if (table_) table_->clear();
}

}  // namespace quorvi
