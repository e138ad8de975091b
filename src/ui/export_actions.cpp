#include "ui/export_actions.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>
#include <filesystem>
#include <functional>
#include <set>

#include "database/database.h"
#include "output/accents.h"
#include "output/documents.h"
#include "output/pdf.h"
#include "ui/data_table.h"
#include "ui/dialogs.h"
#include "ui/folder_memory.h"
#include "ui/page.h"
#include "ui/page_host.h"
#include "ui/status_bar.h"
#include "ui/widgets.h"

namespace quorvi {

namespace fs = std::filesystem;

namespace {

ExportKind kind_of(const std::string& key) {
    static const std::set<std::string> amounts = {"mfmt", "rfmt", "sfmt", "tmfmt", "trfmt"};
    static const std::set<std::string> wholes = {"id", "seq", "cantidad", "total_registros",
                                                 "pfmt"};
    if (amounts.count(key)) return ExportKind::Amount;
    if (wholes.count(key)) return ExportKind::Integer;
    if (key == "fecha_operacion") return ExportKind::Date;
    return ExportKind::Text;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

// "Archivo guardado: X.pdf en /carpeta"
void report_saved(PageHost& host, const QString& what, const fs::path& folder) {
    host.status_bar().left(QStringLiteral("%1 en %2").arg(what, q(folder.string())));
}

// A folder from the chooser, opened where the last one for `purpose` was; empty when cancelled.
std::optional<fs::path> ask_folder(PageHost& host, QWidget* over, const QString& purpose,
                                   const QString& title) {
    const QString dir = choose_folder_for(host.host_dialogs(), over, purpose, title);
    if (dir.isEmpty()) return std::nullopt;
    return fs::path(dir.toStdString());
}

std::vector<Comprobante> vouchers_or_warn(PageHost& host, QWidget* over,
                                          const std::optional<std::string>& rif) {
    auto& p = host.current_periodo();
    if (!p) {
        host.host_dialogs().error(over, QStringLiteral("Seleccione periodo"));
        return {};
    }
    std::vector<Comprobante> cs = comprobantes_periodo(*p, rif);
    if (cs.empty())
        host.host_dialogs().warning(
            over, QStringLiteral("Aviso"),
            QStringLiteral("No hay retenciones seleccionadas en el periodo %1")
                .arg(q(p->get_text("periodo"))));
    return cs;
}

// A long run shows its progress in a window-modal box with "Cancelar" (Escape too); while the
// vouchers are drawn on other threads the window keeps repainting. The box shows only when the
// run is going to take a while.
class VoucherProgress {
public:
    VoucherProgress(QWidget* over, std::size_t total)
        : box_(QStringLiteral("Generando comprobantes..."), QStringLiteral("Cancelar"), 0,
               static_cast<int>(total), window_of(over)) {
        box_.setObjectName(QStringLiteral("progreso_comprobantes"));
        box_.setWindowTitle(QStringLiteral("Comprobantes"));
        box_.setAccessibleName(QStringLiteral("Progreso de los comprobantes"));
        box_.setWindowModality(Qt::WindowModal);
        box_.setMinimumDuration(700);
        box_.setAutoClose(false);
        box_.setAutoReset(false);
        box_.setValue(0);
    }
    // Whether to go on.
    bool operator()(std::size_t done, std::size_t) {
        // setValue at the minimum restarts the clock that decides when the box shows.
        if (done != 0 && static_cast<int>(done) != box_.value())
            box_.setValue(static_cast<int>(done));
        else if (box_.isVisible())
            QCoreApplication::processEvents();
        return !box_.wasCanceled();
    }

private:
    QProgressDialog box_;
};

void write_voucher_files(PageHost& host, QWidget* over, std::vector<Comprobante> cs,
                         bool one_file) {
    const auto folder = ask_folder(host, over, folder_purpose::COMPROBANTES,
                                   QStringLiteral("Carpeta de los comprobantes"));
    if (!folder) return;
    WaitCursor wait;
    // Issued now that they are written: each gets its number from the register.
    emitir(cs);
    VoucherProgress progress(over, cs.size());
    const Avance avance = std::ref(progress);
    if (one_file) {
        const std::string name = nombre_comprobantes_pdf(cs.front().periodo);
        if (escribir_comprobantes_pdf(cs, (*folder / name).string(), avance))
            report_saved(host, QStringLiteral("Comprobantes: %1").arg(q(name)), *folder);
        else
            host.status_bar().left(QStringLiteral("Comprobantes cancelados"));
        return;
    }
    const std::size_t written =
        escribir_comprobantes_por_beneficiario(cs, folder->string(), avance);
    if (written < cs.size())
        report_saved(
            host,
            QStringLiteral("Comprobantes cancelados: %1 de %2")
                .arg(written)
                .arg(cuenta(static_cast<qlonglong>(cs.size()), "archivo PDF", "archivos PDF")),
            *folder);
    else
        report_saved(
            host,
            cs.size() == 1
                ? QStringLiteral("Comprobante: %1").arg(q(nombre_comprobante_pdf(cs.front())))
                : QStringLiteral("Comprobantes: %1 archivos PDF").arg(cs.size()),
            *folder);
}

// "Generar" and "Cancelar" at the foot of a dialog; Escape closes it as "Cancelar" does.
void dialog_buttons(PageHost& host, QDialog* dlg, QVBoxLayout* lay,
                    std::function<void()> generate) {
    auto* gen = make_button(dlg, QStringLiteral("Generar"), {.bg = TEAL}, {});
    gen->setObjectName(QStringLiteral("generar"));
    gen->setDefault(true);
    QObject::connect(gen, &QPushButton::clicked, dlg,
                     [&host, dlg, generate] { host.run_guarded(generate, dlg); });
    auto* cancel = make_button(dlg, QStringLiteral("Cancelar"), {.bg = GRAY, .w = 90},
                               [dlg] { dlg->reject(); });
    cancel->setObjectName(QStringLiteral("cancelar"));
    auto* row = new QHBoxLayout();
    row->setSpacing(8);
    row->addStretch(1);
    row->addWidget(gen);
    row->addWidget(cancel);
    row->addStretch(1);
    lay->addStretch(1);
    lay->addLayout(row);
}

// A radio button of a choice dialog: its object name and text.
struct Choice {
    const char* name;
    QString text;
};

// A dialog that offers two choices under a text, the first taken and focused; "Generar" runs
// `generate` with the dialog and whether the second was chosen.
void choice_dialog(PageHost& host, QWidget* over, const char* name, const QString& title,
                   QSize size, const QString& text, const Choice& first, const Choice& second,
                   std::function<void(QDialog*, bool)> generate) {
    QDialog* dlg = make_dialog(window_of(over), title, size.width(), size.height());
    dlg->setObjectName(QString::fromUtf8(name));
    auto* lay = new QVBoxLayout(dlg);
    lay->setContentsMargins(20, 16, 20, 15);
    lay->setSpacing(8);
    lay->addWidget(make_label(dlg, text));
    auto* group = new QButtonGroup(dlg);
    QRadioButton* radios[2] = {};
    for (int i = 0; i < 2; ++i) {
        const Choice& c = i == 0 ? first : second;
        radios[i] = new QRadioButton(c.text, dlg);
        radios[i]->setObjectName(QString::fromUtf8(c.name));
        group->addButton(radios[i]);
        lay->addWidget(radios[i]);
    }
    radios[0]->setChecked(true);
    QRadioButton* other = radios[1];
    dialog_buttons(host, dlg, lay, [dlg, other, generate = std::move(generate)] {
        generate(dlg, other->isChecked());
    });
    radios[0]->setFocus();
    dlg->show();
}

}  // namespace

void add_tool_buttons(Page& page, QWidget* parent, QBoxLayout* lay,
                      const std::vector<ToolButton>& buttons, int h, int size) {
    for (const auto& t : buttons) {
        auto* b = page.button(parent, QString::fromUtf8(t.text),
                              {.bg = t.bg, .w = t.w, .h = h, .size = size}, t.action);
        b->setObjectName(QString::fromUtf8(t.name));
        b->setAccessibleName(QString::fromUtf8(t.accessible));
        lay->addWidget(b);
    }
}

ExportTable table_as_shown(DataTable* t, const std::string& sheet) {
    t->flush();
    ExportTable out;
    out.name = sheet;
    // The file goes to others: its headers are written with their accents.
    for (const auto& c : t->cols) out.cols.push_back({con_acentos(c.title), kind_of(c.key)});
    const int rows = t->model()->rowCount();
    out.rows.reserve(static_cast<std::size_t>(rows));
    for (int v = 0; v < rows; ++v) {
        const int added = t->model()->added_row(v);
        std::vector<std::string> cells;
        for (std::size_t c = 0; c < t->cols.size(); ++c)
            cells.push_back(t->cell_text(added, static_cast<int>(c)).toStdString());
        out.rows.push_back(std::move(cells));
    }
    return out;
}

void export_table(PageHost& host, QWidget* over, DataTable* t, const QString& base,
                  ExportFormat format) {
    const bool xlsx = format == ExportFormat::Xlsx;
    const QString name = base + (xlsx ? QStringLiteral(".xlsx") : QStringLiteral(".csv"));
    // The rows as shown now: the page may be rebuilt while the CSV dialog is open.
    ExportTable table = table_as_shown(t, base.left(31).toStdString());
    // Asks for a folder and writes the file there.
    auto save = [&host, name](QWidget* parent,
                              const std::function<void(const std::string&)>& write) {
        const auto folder = ask_folder(host, parent, folder_purpose::EXPORTAR,
                                       QStringLiteral("Carpeta de destino"));
        if (!folder) return;
        WaitCursor wait;
        write((*folder / name.toStdString()).string());
        report_saved(host, QStringLiteral("Exportado: %1").arg(name), *folder);
    };
    if (xlsx) {
        save(over, [&table](const std::string& path) { exportar_xlsx({table}, path); });
        return;
    }
    // A CSV as a Spanish-language Excel opens it (the default), or with a decimal point.
    choice_dialog(
        host, over, "dlg_csv", QStringLiteral("Exportar CSV"), {460, 190},
        QStringLiteral("Formato de %1:").arg(name),
        {"csv_coma", QStringLiteral("Excel en español: punto y coma, coma decimal (recomendado)")},
        {"csv_punto", QStringLiteral("CSV (punto decimal)")},
        [save, table = std::move(table)](QDialog* dlg, bool punto) {
            const CsvLayout layout = punto ? CsvLayout::DecimalPoint : CsvLayout::DecimalComma;
            save(dlg,
                 [&table, layout](const std::string& path) { exportar_csv(table, path, layout); });
            dlg->accept();
        });
}

void write_vouchers(PageHost& host, QWidget* over, const std::optional<std::string>& rif) {
    const std::vector<Comprobante> cs = vouchers_or_warn(host, over, rif);
    if (cs.empty()) return;
    if (rif) {
        write_voucher_files(host, over, cs, false);
        return;
    }
    choice_dialog(
        host, over, "dlg_comprobantes", QStringLiteral("Comprobantes"), {420, 210},
        QStringLiteral("Periodo %1: %2 con retenciones seleccionadas")
            .arg(q(cs.front().periodo))
            .arg(cuenta(static_cast<qlonglong>(cs.size()), "beneficiario", "beneficiarios")),
        {"por_beneficiario", QStringLiteral("Un archivo PDF por beneficiario")},
        {"un_archivo", QStringLiteral("Un solo PDF con una pagina por beneficiario")},
        [&host, cs](QDialog* dlg, bool one_file) {
            write_voucher_files(host, dlg, cs, one_file);
            dlg->accept();
        });
}

void print_vouchers(PageHost& host, QWidget* over, const std::optional<std::string>& rif) {
    std::vector<Comprobante> cs = vouchers_or_warn(host, over, rif);
    if (cs.empty()) return;
    emitir(cs);
    auto* dlg = new QPrintPreviewDialog(window_of(over));
    dlg->setObjectName(QStringLiteral("vista_previa"));
    dlg->setAttribute(Qt::WA_DeleteOnClose);
    dlg->setWindowTitle(QStringLiteral("Vista previa de impresion"));
    dlg->printer()->setPageLayout(QPageLayout(QPageSize(QPageSize::Letter), QPageLayout::Portrait,
                                              QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
    QObject::connect(dlg, &QPrintPreviewDialog::paintRequested, dlg, [&host, dlg, cs](QPrinter* p) {
        // The preview asks for its pages while the print action that opened it still runs.
        host.run_caught([p, &cs] { dibujar_comprobantes(*p, cs); }, dlg);
    });
    dlg->resize(900, 640);
    dlg->open();
}

void open_annual_relation(PageHost& host, QWidget* over,
                          const std::optional<std::int64_t>& preset) {
    QStringList years;
    for (const auto& p : get_all_periodos()) {
        const QString y = QString::number(p.get_int("anio"));
        if (!years.contains(y)) years << y;
    }
    if (years.isEmpty()) {
        host.host_dialogs().warning(over, QStringLiteral("Aviso"),
                                    QStringLiteral("No hay periodos"));
        return;
    }
    QDialog* dlg = make_dialog(window_of(over), QStringLiteral("Relacion Anual"), 440, 200);
    dlg->setObjectName(QStringLiteral("dlg_relacion"));
    auto* lay = new QVBoxLayout(dlg);
    lay->setContentsMargins(20, 16, 20, 15);
    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    auto* anio = make_combo(dlg, years, 120);
    anio->setObjectName(QStringLiteral("anio"));
    if (auto& cur = host.current_periodo())
        anio->setCurrentIndex(static_cast<int>(
            std::max<qsizetype>(0, years.indexOf(QString::number(cur->get_int("anio"))))));
    auto* benef = make_combo(dlg, {QStringLiteral("Todos")}, 300);
    benef->setObjectName(QStringLiteral("beneficiario"));
    for (const auto& b : get_all_beneficiarios(false)) {
        benef->addItem(q(b.get_text("nombre") + " - " + b.get_text("rif")),
                       QVariant::fromValue<qlonglong>(b.get_int("id")));
        if (preset && b.get_int("id") == *preset) benef->setCurrentIndex(benef->count() - 1);
    }
    const std::pair<const char*, QWidget*> rows[] = {{"Año:", anio}, {"Beneficiario:", benef}};
    for (int r = 0; r < 2; ++r) {
        auto* l = make_label(dlg, QString::fromUtf8(rows[r].first));
        name_field(l, rows[r].second);
        grid->addWidget(l, r, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(rows[r].second, r, 1, Qt::AlignLeft | Qt::AlignVCenter);
    }
    grid->setColumnStretch(2, 1);
    lay->addLayout(grid);
    dialog_buttons(host, dlg, lay, [&host, dlg, anio, benef] {
        std::optional<std::int64_t> id;
        if (benef->currentIndex() > 0) id = benef->currentData().toLongLong();
        const RelacionAnual rel = relacion_anual(anio->currentText().toLongLong(), id);
        if (rel.beneficiarios.empty()) {
            host.host_dialogs().warning(
                dlg, QStringLiteral("Aviso"),
                QStringLiteral("No hay retenciones seleccionadas en el año %1").arg(rel.anio));
            return;
        }
        const auto folder = ask_folder(host, dlg, folder_purpose::RELACION,
                                       QStringLiteral("Carpeta de la relacion anual"));
        if (!folder) return;
        const std::string name = nombre_relacion_pdf(rel, id.has_value());
        {
            WaitCursor wait;
            escribir_relacion_anual_pdf(rel, (*folder / name).string());
        }
        report_saved(host, QStringLiteral("Relacion anual: %1").arg(q(name)), *folder);
        dlg->accept();
    });
    anio->setFocus();
    dlg->show();
}

std::optional<std::string> current_cell(DataTable* t, const std::string& key) {
    const QModelIndex idx = t->body->currentIndex();
    if (!idx.isValid()) return std::nullopt;
    for (std::size_t c = 0; c < t->cols.size(); ++c)
        if (t->cols[c].key == key)
            return t->cell_text(t->model()->added_row(idx.row()), static_cast<int>(c))
                .toStdString();
    return std::nullopt;
}

}  // namespace quorvi
