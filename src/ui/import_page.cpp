// The import page: its widgets, the choice of workbook or list, and the marks of the preview rows.

#include "ui/import_page.h"

#include <QButtonGroup>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <filesystem>
#include <system_error>

#include "import/import.h"
#include "import/resolver.h"
#include "import/workbook_checks.h"
#include "rules/rules.h"
#include "ui/dialogs.h"
#include "ui/folder_memory.h"
#include "ui/preview_rows.h"

namespace quorvi {

namespace {

// Whether anything (a file or a folder) exists at a path; an unreadable location counts as none.
bool exists(const QString& path) {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(path.toStdU16String()), ec);
}

const QString TYPE_VALUES[] = {QStringLiteral("medicos"), QStringLiteral("empresas"),
                               QStringLiteral("otro")};

const QString XLS_TEXT = QStringLiteral(
    "%1 es un libro del formato antiguo de Excel (.xls, Excel 97-2003), que el programa no lee.\n\n"
    "Abralo en Excel o LibreOffice Calc, guardelo como \"Libro de Excel (.xlsx)\" y cargue el "
    "archivo .xlsx.");

}  // namespace

ImportPage::ImportPage(PageHost& host, QWidget* parent, PreviewStore& preview, QString& last_dir)
    : Page(host, parent), preview_(preview), last_dir_(last_dir) {}

ImportPage::~ImportPage() = default;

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
    const QString labels[] = {QStringLiteral("Medicos (BNC)"), QStringLiteral("Empresas"),
                              QStringLiteral("Otro formato")};
    for (int i = 0; i < 3; ++i) {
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
    table_->model()->show_rows(std::make_unique<PreviewRows>(preview_, table_->cols));
    lay->addWidget(table_, 1);
    avisos_ = label(c, {}, 11, false, RED);
    avisos_->setObjectName(QStringLiteral("iavisos"));
    avisos_->setWordWrap(true);
    avisos_->hide();
    lay->addWidget(avisos_);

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
    clear_preview();
}

void ImportPage::clear_preview() {
    if (table_) table_->clear();
    preview_.clear();
    resolver_.reset();
    marked_ = 0;
    rif_marked_.clear();
    doubtful_.clear();
    if (avisos_) avisos_->hide();
}

void ImportPage::show_new_rows() {
    if (marked_ < preview_.size()) {
        if (!resolver_) resolver_ = std::make_unique<BeneficiaryResolver>(true, true);
        PreviewLines lines(preview_);
        for (std::size_t i = marked_; i < preview_.size(); ++i) {
            // A row with a valid RIF is filed under it: once its RIF has been through the
            // resolver (which notes the beneficiary it would create), its rows need nothing.
            const PreviewStore::TextId rif = preview_.rif_id(i);
            if (rif < rif_marked_.size() && rif_marked_[rif]) continue;
            const Filing f = resolver_->resolve(lines.at(i));
            const auto id = static_cast<std::int64_t>(i);
            if (f.left_out) {
                preview_.set_tint(i, PreviewStore::Tint::LeftOut);
                set_row_tip(id, QStringLiteral("Sin RIF valido ni beneficiario con ese nombre"));
            } else if (f.by_name) {
                set_row_tip(
                    id, (f.parcial ? QStringLiteral("Nombre parecido a %1 (%2): se preguntara "
                                                    "al importar")
                                   : QStringLiteral("Se registrara como %1 (%2)"))
                            .arg(QString::fromStdString(f.nombre), QString::fromStdString(f.rif)));
            } else {
                if (rif >= rif_marked_.size()) rif_marked_.resize(std::size_t{rif} * 2 + 64, 0);
                rif_marked_[rif] = 1;
            }
        }
        marked_ = preview_.size();
    }
    if (table_) table_->model()->rows_added();
}

void ImportPage::set_row_tip(std::int64_t id, const QString& tip) {
    if (!table_) return;
    const auto doubt = doubtful_.find(id);
    table_->set_tooltip(id, doubt == doubtful_.end() ? tip : doubt->second + u'\n' + tip);
}

void ImportPage::browse() {
    // Only .xlsx workbooks of the two kinds can be read; the older .xls format is refused with
    // its own message. Another list may also be a CSV or text file.
    const bool otro = itype_ == QLatin1String("otro");
    const QString path = dialogs().open_file(
        window(),
        otro
            ? std::vector<FileFilter>{{QStringLiteral("Listas"),
                                       QStringLiteral("*.xlsx *.csv *.txt")},
                                      {QStringLiteral("Todo"), QStringLiteral("*.*")}}
            : std::vector<FileFilter>{{QStringLiteral("Libro de Excel"), QStringLiteral("*.xlsx")}},
        {}, last_dir_.isEmpty() ? last_folder(folder_purpose::LIBROS) : last_dir_);
    if (!path.isEmpty() && path_) path_->setText(path);
}

void ImportPage::parse() {
    if (!path_ || !table_ || !stat_) return;
    const QString path = path_->text().trimmed();
    if (path.isEmpty() || !exists(path)) {
        dialogs().error(window(), QStringLiteral("Seleccione archivo"));
        return;
    }
    if (es_libro_xls(path.toStdString())) {
        dialogs().error(window(), XLS_TEXT.arg(QFileInfo(path).fileName()));
        return;
    }
    last_dir_ = QFileInfo(path).absolutePath();
    remember_last_folder(folder_purpose::LIBROS, last_dir_);
    if (itype_ == QLatin1String("otro")) {
        open_list_dialog(path);
        return;
    }
    load(
        path,
        itype_ == QLatin1String("medicos") ? QStringLiteral("medicos") : QStringLiteral("empresas"),
        [this, &path] {
            if (itype_ == QLatin1String("medicos"))
                parse_medicos(path);
            else
                parse_empresas(path);
        });
}

void ImportPage::mark_concepts() {
    if (!avisos_ || !table_ || preview_.empty()) return;
    std::vector<std::int64_t> all(preview_.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<std::int64_t>(i);
    const std::vector<TypeMismatchRow> tipos = revisar_tipos_persona(preview_, all);
    for (const auto& t : tipos) {
        // A row filed by name keeps that note too; rows are added in order, so id = position.
        const QString before = table_->tooltip(static_cast<int>(t.id));
        const QString aviso = QString::fromStdString(t.aviso);
        table_->set_tooltip(t.id, before.isEmpty() ? aviso : before + u'\n' + aviso);
    }
    QStringList lines;
    if (!tipos.empty())
        lines << QStringLiteral(
                     "%1 filas tienen un codigo de otro tipo de persona que su "
                     "beneficiario (el puntero sobre la fila dice cual)")
                     .arg(static_cast<qulonglong>(tipos.size()));
    const std::vector<std::string> rifs = avisos_rif_preview(preview_);
    for (std::size_t i = 0; i < rifs.size() && i < 3; ++i) lines << QString::fromStdString(rifs[i]);
    if (rifs.size() > 3)
        lines << QStringLiteral("... y %1 RIF mas con digito verificador que no corresponde")
                     .arg(static_cast<qulonglong>(rifs.size() - 3));
    avisos_->setText(lines.join(u'\n'));
    avisos_->setVisible(!lines.isEmpty());
}

}  // namespace quorvi
