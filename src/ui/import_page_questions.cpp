// The import of the ticked preview rows into the period, and the questions asked before it:
// the tax unit, dates of another month, person types, names that are part of another, repeats.

#include <QSet>
#include <QStringList>
#include <optional>

#include "database/database.h"
#include "import/import.h"
#include "import/resolver.h"
#include "rules/rules.h"
#include "ui/dialogs.h"
#include "ui/import_page.h"
#include "ui/status_bar.h"

namespace quorvi {

namespace {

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
