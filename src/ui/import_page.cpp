#include "ui/import_page.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QVBoxLayout>
#include <exception>
#include <filesystem>
#include <optional>
#include <system_error>

#include "database/database.h"
#include "import/import.h"
#include "import/mapped_reader.h"
#include "import/resolver.h"
#include "import/workbook_checks.h"
#include "rules/rules.h"
#include "ui/dialogs.h"
#include "ui/folder_memory.h"
#include "ui/mapping_dialog.h"
#include "ui/preview_rows.h"
#include "ui/status_bar.h"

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

// Whether a workbook has a sheet named by a date; one that cannot be read counts as having one, so
// that the usual hint is given.
bool dated_sheets(const QString& path) {
    try {
        return tiene_hojas_con_fecha(path.toStdString());
    } catch (...) {
        return true;
    }
}

// The question about rows filed by part of a name: each pair "ANA -> MARIANA GOMEZ (V...)" once,
// the first twenty of them.
QString partial_names_question(const PreviewStore& preview, const std::vector<RowFiling>& rows) {
    constexpr qsizetype kListed = 20;
    QStringList pairs;
    QSet<QString> seen;
    for (const RowFiling& f : rows) {
        const QString pair =
            QStringLiteral("%1 -> %2 (%3)")
                .arg(QString::fromStdString(trim(preview.nombre(static_cast<std::size_t>(f.id)))),
                     QString::fromStdString(f.nombre), QString::fromStdString(f.rif));
        if (!seen.contains(pair)) {
            seen.insert(pair);
            pairs << pair;
        }
    }
    if (pairs.size() > kListed) {
        const qsizetype more = pairs.size() - kListed;
        pairs.resize(kListed);
        pairs << QStringLiteral("... y %1 mas").arg(more);
    }
    if (rows.size() == 1)
        return QStringLiteral(
                   "1 linea sin RIF valido tiene un nombre que es solo parte del de un "
                   "beneficiario:\n%1\nRegistrarla con ese beneficiario? (No: no se importa)")
            .arg(pairs.join(u'\n'));
    return QStringLiteral(
               "%1 lineas sin RIF valido tienen un nombre que es solo parte del de un "
               "beneficiario:\n%2\nRegistrarlas con esos beneficiarios? (No: no se importan)")
        .arg(static_cast<qlonglong>(rows.size()))
        .arg(pairs.join(u'\n'));
}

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

void ImportPage::load(const QString& path, const QString& kind, const std::function<void()>& read) {
    clear_preview();
    skipped_.clear();

    bool failed = false, cancelled = false;
    QString failure;
    {
        WaitCursor wait;
        // A load that takes longer than half a second shows the rows read and can be cancelled;
        // the window keeps painting meanwhile.
        QProgressDialog progress(QStringLiteral("Leyendo el libro..."), QStringLiteral("Cancelar"),
                                 0, 0, window());
        progress.setObjectName(QStringLiteral("carga_progreso"));
        progress.setWindowTitle(QStringLiteral("Cargando"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(progress_delay_ms);
        progress.setAutoReset(false);
        progress.setValue(0);
        // A large workbook is long to open before its first row: the box shows at once.
        std::error_code ec;
        const auto bytes =
            std::filesystem::file_size(std::filesystem::path(path.toStdU16String()), ec);
        if (!ec && bytes >= progress_at_once_bytes) {
            progress.show();
            QCoreApplication::processEvents();
        }
        progress_ = &progress;
        try {
            read();
            cancelled = progress.wasCanceled();
            if (!cancelled) show_new_rows();
        } catch (const std::exception& e) {
            // A cancel seen while skipping rows ends the load through the reader.
            cancelled = progress.wasCanceled();
            failed = !cancelled;
            failure = QString::fromStdString(texto_error(e));
        } catch (...) {
            failed = true;
            failure = QStringLiteral("Error desconocido");
        }
        progress_ = nullptr;
        // The rows read before a failure stay in the table and the preview, importable; a
        // failure marking them is the failure already reported.
        if (failed) {
            try {
                show_new_rows();
            } catch (...) {
                table_->model()->rows_added();
            }
        }
    }
    if (cancelled) {
        clear_preview();
        stat_->clear();
        sbar().left(QStringLiteral("Carga cancelada"));
        dialogs().warning(window(), QStringLiteral("Aviso"),
                          QStringLiteral("Carga cancelada: la vista previa quedo vacia."));
        return;
    }
    // The copy an import takes first is made while the user looks at the preview.
    if (!failed && !preview_.empty()) anticipar_backup();
    mark_concepts();
    report_skipped();
    if (failed) {
        dialogs().error(window(), QStringLiteral("No se pudo leer:\n%1").arg(failure));
        return;
    }

    const double total = preview_.total_ret();
    stat_->setText(QStringLiteral("Registros: %1 | Retenido: Bs. %2")
                       .arg(static_cast<qlonglong>(preview_.size()))
                       .arg(QString::fromStdString(fmt(total))));
    // Nothing at all read, nothing skipped: a doctors' workbook whose sheets are not named by
    // their date, or most likely the other kind of workbook.
    if (preview_.empty() && skipped_.empty()) {
        const bool medicos = kind == QLatin1String("medicos");
        dialogs().warning(
            window(), QStringLiteral("Aviso"),
            medicos && !dated_sheets(path)
                ? QStringLiteral("Ninguna hoja tiene por nombre una fecha DD-MM-YYYY "
                                 "(por ejemplo 05-03-2025): el libro de medicos "
                                 "lleva una hoja por fecha de pago.")
            : medicos ? QStringLiteral("No se encontraron filas de medicos; es un "
                                       "libro de empresas?")
            : kind == QLatin1String("empresas")
                ? QStringLiteral("No se encontraron filas de empresas; es un "
                                 "libro de medicos?")
                : QStringLiteral("No se encontraron filas bajo la fila de encabezado."));
    }
}

void ImportPage::report_skipped() {
    if (skipped_.empty()) return;
    // Rows left out first, then the rows loaded unticked for the user to check.
    QStringList left_out, unticked;
    for (const auto& s : skipped_)
        (s.id_vista < 0 ? left_out : unticked)
            << QStringLiteral("Hoja %1, fila %2: %3 - %4")
                   .arg(QString::fromStdString(s.hoja))
                   .arg(s.fila)
                   .arg(s.nombre.empty() ? QStringLiteral("(sin nombre)")
                                         : QString::fromStdString(s.nombre),
                        QString::fromStdString(s.motivo));
    QStringList texts, lines = left_out;
    if (!left_out.isEmpty())
        texts << (left_out.size() == 1
                      ? QStringLiteral("1 fila del libro no se cargo en la vista previa:")
                      : QStringLiteral("%1 filas del libro no se cargaron en la vista previa:")
                            .arg(static_cast<qlonglong>(left_out.size())));
    if (!unticked.isEmpty()) {
        const QString what =
            unticked.size() == 1
                ? QStringLiteral(
                      "1 fila se cargo sin marcar: su monto puede estar escrito con "
                      "punto de miles. Revisela y marquela si el monto es correcto.")
                : QStringLiteral(
                      "%1 filas se cargaron sin marcar: su monto puede estar escrito "
                      "con punto de miles. Reviselas y marque las que esten correctas.")
                      .arg(unticked.size());
        if (left_out.isEmpty()) {
            texts << what;
        } else {
            lines << QString() << what;
        }
        lines << unticked;
    }
    dialogs().report(
        window(),
        left_out.isEmpty() ? QStringLiteral("Montos ambiguos") : QStringLiteral("Filas omitidas"),
        texts.join(u'\n'), lines);
}

bool ImportPage::confirmar_ut(std::int64_t pid, const std::string& key) {
    // The import computes with the tax unit configured now; one the period was not created with
    // is confirmed first.
    const PeriodRecord stored = get_periodo(pid);
    if (stored.is_null("valor_ut")) return true;
    const double del_periodo = stored.get_double("valor_ut");
    const double configurada = get_config().get_double("valor_ut", del_periodo);
    if (redondear_centimos(del_periodo) == redondear_centimos(configurada)) return true;
    const QString ahora = QString::fromStdString(fmt(configurada));
    return dialogs().ask(
        window(), QStringLiteral("Confirmar"),
        QStringLiteral("El periodo %1 se creo con UT %2; la configuracion tiene "
                       "%3. Importar con %3?")
            .arg(QString::fromStdString(key), QString::fromStdString(fmt(del_periodo)), ahora));
}

bool ImportPage::serve_window() {
    // Now and then: the new rows reach the table, the dialog tells how many rows were read (kept
    // or skipped), and the window gets to paint and to see a click on "Cancelar". Painting takes
    // longer than reading a thousand rows, so the window is served at most every
    // events_every_ms.
    if (!progress_) {
        show_new_rows();
        return true;
    }
    if (events_.isValid() && events_.elapsed() < events_every_ms) return true;
    show_new_rows();
    progress_->setLabelText(QStringLiteral("Filas leidas: %1")
                                .arg(static_cast<qulonglong>(preview_.size() + skipped_.size())));
    QCoreApplication::processEvents();
    events_.start();
    return !progress_->wasCanceled();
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

LoadProgress ImportPage::load_progress() {
    events_.invalidate();
    return [this](std::size_t) { return serve_window(); };
}

SkipSink ImportPage::skip_sink() {
    // Rows left out count as read, so that a workbook whose rows are all left out shows its
    // progress too; a cancel then ends the load at once.
    return [this](const SkippedRow& row) {
        skipped_.push_back(row);
        // A row loaded unticked says why in its tooltip.
        if (row.id_vista >= 0) {
            doubtful_[row.id_vista] =
                QString::fromStdString(row.motivo) +
                QStringLiteral(". La fila quedo sin marcar: revise el monto.");
            if (table_) table_->set_tooltip(row.id_vista, doubtful_[row.id_vista]);
        }
        if (skipped_.size() % SKIPS_PER_TURN == 0 && !serve_window())
            throw std::runtime_error("Carga cancelada");
    };
}

void ImportPage::parse_medicos(const QString& path) {
    leer_medicos(path.toStdString(), preview_, skip_sink(), load_progress());
}

void ImportPage::parse_empresas(const QString& path) {
    leer_empresas(path.toStdString(), preview_, skip_sink(), load_progress());
}

void ImportPage::open_list_dialog(const QString& path) {
    try {
        open_mapping_dialog(
            window(), path, dialogs(),
            [this](const std::function<void()>& fn, QWidget* over) { run(fn, over); },
            [this, path](const MapeoImportacion& m, QDialog* dlg) {
                dlg->close();
                load(path, QStringLiteral("otro"), [this, &path, &m] { parse_lista(path, m); });
            });
    } catch (const std::exception& e) {
        dialogs().error(
            window(),
            QStringLiteral("No se pudo leer:\n%1").arg(QString::fromStdString(texto_error(e))));
    }
}

void ImportPage::parse_lista(const QString& path, const MapeoImportacion& m) {
    // A question in the middle of a load is asked with the normal cursor.
    const auto ask = [this](const QString& text) {
        QGuiApplication::restoreOverrideCursor();
        const bool yes = dialogs().ask(window(), QStringLiteral("Confirmar"), text);
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        return yes;
    };
    PreguntasCarga q;
    q.decimal_coma = [&](const std::string& col, const std::string& ejemplo) {
        return ask(QStringLiteral("Los montos de la columna \"%1\" (por ejemplo %2) pueden "
                                  "leerse de dos maneras.\n\nSi: el punto separa los miles y la "
                                  "coma los decimales (1.234,56).\nNo: el punto separa los "
                                  "decimales (1,234.56).")
                       .arg(QString::fromStdString(col), QString::fromStdString(ejemplo)));
    };
    q.dia_primero = [&](const std::string& col, const std::string& ejemplo) {
        return ask(QStringLiteral("Las fechas de la columna \"%1\" (por ejemplo %2) pueden "
                                  "leerse de dos maneras.\n\nSi: dia/mes/a\u00f1o.\nNo: "
                                  "mes/dia/a\u00f1o.")
                       .arg(QString::fromStdString(col), QString::fromStdString(ejemplo)));
    };
    const CargaLista res =
        leer_lista(path.toStdString(), m, preview_, skip_sink(), load_progress(), q);
    // The answers belong to the saved format: the next list of this source asks nothing.
    if (m.id && (!res.separador_decimal.empty() || !res.orden_fecha.empty())) {
        MapeoImportacion answered = m;
        if (!res.separador_decimal.empty()) answered.separador_decimal = res.separador_decimal;
        if (!res.orden_fecha.empty()) answered.orden_fecha = res.orden_fecha;
        guardar_mapeo(answered);
    }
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
    if (!confirmar_declarado()) return;
    const std::int64_t pid = periodo()->get_int("id");
    const std::string key = periodo()->get_text("periodo");
    if (!confirmar_ut(pid, key)) return;

    // Lines dated in another month: one question, No stops with nothing written.
    const std::vector<OutOfPeriodRow> outside = fechas_fuera_del_periodo(preview_, ticked, key);
    if (!outside.empty()) {
        QStringList months;
        for (const auto& o : outside) {
            const QString m = QString::fromStdString(o.periodo);
            if (!months.contains(m)) months << m;
        }
        if (!dialogs().ask(
                window(), QStringLiteral("Confirmar"),
                (outside.size() == 1
                     ? QStringLiteral("1 linea tiene fecha de otro mes (%2), no del periodo %3. "
                                      "Importarla al periodo %3?")
                     : QStringLiteral("%1 lineas tienen fecha de otro mes (%2), no del periodo "
                                      "%3. Importarlas al periodo %3?")
                           .arg(static_cast<qlonglong>(outside.size())))
                    .arg(months.join(QStringLiteral(", ")), QString::fromStdString(key))))
            return;
    }
    // Lines whose code is for another person type than their beneficiary's: one question, No
    // stops with nothing written.
    std::vector<TypeMismatchRow> tipos;
    {
        WaitCursor wait;
        tipos = revisar_tipos_persona(preview_, ticked);
    }
    if (!tipos.empty()) {
        QStringList lines;
        for (std::size_t i = 0; i < tipos.size() && i < 5; ++i)
            lines << QString::fromStdString(tipos[i].aviso);
        if (tipos.size() > 5) lines << QStringLiteral("...");
        if (!dialogs().ask(window(), QStringLiteral("Confirmar"),
                           QStringLiteral("%1 lineas tienen un codigo de otro tipo de persona:\n"
                                          "%2\n\nImportarlas de todos modos?")
                               .arg(static_cast<qlonglong>(tipos.size()))
                               .arg(lines.join(u'\n'))))
            return;
    }
    // Lines without a valid RIF whose name is only part of a beneficiary's: one question lists
    // them; No leaves them out.
    ImportChoices choices;
    {
        WaitCursor wait;
        for (RowFiling& f : revisar_beneficiarios(preview_, ticked))
            if (f.parcial) choices.por_nombre_parcial.push_back(std::move(f));
    }
    if (!choices.por_nombre_parcial.empty() &&
        !dialogs().ask(window(), QStringLiteral("Confirmar"),
                       partial_names_question(preview_, choices.por_nombre_parcial)))
        choices.por_nombre_parcial.clear();
    // Lines the period already holds: No imports the others only. The import asks again about
    // lines another copy of the program stores meanwhile.
    auto import_again = [&](const std::vector<std::int64_t>& rows) {
        return dialogs().ask(
            window(), QStringLiteral("Confirmar"),
            (rows.size() == 1
                 ? QStringLiteral("1 linea ya esta en el periodo %2. Importarla de nuevo?")
                 : QStringLiteral("%1 lineas ya estan en el periodo %2. Importarlas de nuevo?")
                       .arg(static_cast<qlonglong>(rows.size())))
                .arg(QString::fromStdString(key)));
    };
    std::vector<std::int64_t> held;
    {
        WaitCursor wait;
        held = buscar_duplicados(preview_, ticked, pid, choices.por_nombre_parcial);
    }
    if (!held.empty()) (import_again(held) ? choices.repetidas_aceptadas : choices.omitir) = held;

    ImportResult res;
    {
        std::optional<WaitCursor> wait(std::in_place);
        choices.preguntar_repetidas = [&](const std::vector<std::int64_t>& rows) {
            wait.reset();
            const bool yes = import_again(rows);
            wait.emplace();
            return yes;
        };
        res = importar_preview_detalle(preview_, ticked, pid, choices);
    }
    const QString done = QStringLiteral("%1 registros importados").arg(res.registros);
    sbar().left(done);
    dialogs().info(window(), QStringLiteral("OK"), done);
    if (!res.omitidas.empty()) {
        QStringList lines;
        for (const auto& o : res.omitidas)
            lines << QStringLiteral("%1 | RIF '%2' | Bs. %3: %4")
                         .arg(QString::fromStdString(o.nombre), QString::fromStdString(o.rif),
                              QString::fromStdString(fmt(o.monto)),
                              QString::fromStdString(o.motivo));
        dialogs().warning(
            window(), QStringLiteral("Aviso"),
            (res.omitidas.size() == 1 ? QStringLiteral("1 linea marcada no se importo:\n%2")
                                      : QStringLiteral("%1 lineas marcadas no se importaron:\n%2")
                                            .arg(static_cast<qlonglong>(res.omitidas.size())))
                .arg(lines.join(u'\n')));
    }
    // The totals label keeps the figures of the load just imported.
    clear_preview();
}

}  // namespace quorvi
