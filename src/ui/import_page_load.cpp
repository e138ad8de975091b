// The import page's load: a workbook or list read into the preview under a progress dialog that
// can cancel it, and the report of the rows it skipped.

#include <QCoreApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QProgressDialog>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "database/database.h"
#include "import/import.h"
#include "import/mapped_reader.h"
#include "import/workbook_checks.h"
#include "rules/rules.h"
#include "ui/dialogs.h"
#include "ui/import_page.h"
#include "ui/mapping_dialog.h"
#include "ui/status_bar.h"

namespace quorvi {

namespace {

// Whether a workbook has a sheet named by a date; one that cannot be read counts as having one, so
// that the usual hint is given.
bool dated_sheets(const QString& path) {
    try {
        return tiene_hojas_con_fecha(path.toStdString());
    } catch (...) {
        return true;
    }
}

}  // namespace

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

}  // namespace quorvi
