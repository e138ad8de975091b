#include "ui/dashboard_page.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "database/database.h"
#include "rules/rules.h"
#include "ui/agents.h"
#include "ui/dialogs.h"
#include "ui/period_chart.h"

namespace quorvi {

void DashboardPage::build() {
    header(QStringLiteral("Bienvenido a Retenciones ISLR"),
           QStringLiteral("Decreto 1808 / SENIAT"));
    const ConfigRecord cfg = get_config();
    config_notice(cfg);

    // Indicator row: four columns of equal weight, each card 5 from its neighbours.
    auto* row = new QWidget(this);
    row->setObjectName(QStringLiteral("indicators"));
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    for (int c = 0; c < 4; ++c) grid->setColumnStretch(c, 1);

    auto ic = [&](const QString& title, const QString& value, const QString& color, int col,
                  const QString& note = {}) {
        auto* cell = new QWidget(row);
        auto* cl = new QVBoxLayout(cell);
        cl->setContentsMargins(5, 0, 5, 0);
        auto* c = new QFrame(cell);
        c->setObjectName(QStringLiteral("ic%1").arg(col));
        c->setFixedHeight(85);
        c->setStyleSheet(QStringLiteral("QFrame#ic%1 { background-color: %2; border-radius: 8px; }")
                             .arg(QString::number(col), CARD));
        auto* lay = new QVBoxLayout(c);
        lay->setContentsMargins(16, 12, 16, 0);
        lay->setSpacing(2);
        auto* t = label(c, title, 11, false, GRAY);
        t->setObjectName(QStringLiteral("ic_title"));
        lay->addWidget(t);
        auto* v = label(c, value, 18, true, color);
        v->setObjectName(QStringLiteral("ic_value"));
        lay->addWidget(v);
        if (!note.isEmpty()) {
            auto* n = label(c, note, 10, false, GRAY);
            n->setObjectName(QStringLiteral("ic_note"));
            lay->addWidget(n);
        }
        lay->addStretch(1);
        cl->addWidget(c);
        grid->addWidget(cell, 0, col);
    };

    // A RIF stored as empty text shows empty; "---" only when the configuration has no such field.
    ic(QStringLiteral("Agente"),
       cfg.contains("rif_agente") ? QString::fromStdString(cfg.get_text("rif_agente"))
                                  : QStringLiteral("---"),
       NAVY, 0);
    std::optional<double> ut = 43.0;
    if (cfg.contains("valor_ut"))
        ut = cfg.is_null("valor_ut") ? std::nullopt
                                     : std::optional<double>(cfg.get_double("valor_ut"));
    ic(QStringLiteral("Unidad Tributaria"),
       QStringLiteral("Bs. ") + QString::fromStdString(fmt(ut)), TEAL, 1);
    if (periodo()) {
        const PeriodSummary sum = get_resumen_periodo(periodo()->get_int("id"));
        const std::optional<double> ret = sum.is_null("total_ret")
                                              ? std::nullopt
                                              : std::optional<double>(sum.get_double("total_ret"));
        // Under each figure, that of the lines ticked for the declaration.
        const PeriodSummary sel = get_resumen_periodo(periodo()->get_int("id"), true);
        ic(QStringLiteral("Periodo %1").arg(QString::fromStdString(periodo()->get_text("periodo"))),
           QStringLiteral("%1 registros").arg(sum.get_int("total_reg", 0)), BLUE, 2,
           cuenta(sel.get_int("total_reg", 0), "seleccionado", "seleccionados"));
        ic(QStringLiteral("Total Retenido"),
           QStringLiteral("Bs. ") + QString::fromStdString(fmt(ret)), GREEN, 3,
           QStringLiteral("Seleccionado: Bs. ") +
               QString::fromStdString(fmt(sel.get_double("total_ret"))));
    }
    place(row, QMargins(20, 10, 20, 10));

    // The agent's name, with the other agents' folders and the data file in use at its side.
    auto* name_card = card();
    auto* nl = new QHBoxLayout(name_card);
    nl->setContentsMargins(20, 12, 20, 12);
    nl->setSpacing(8);
    auto* name =
        label(name_card, QString::fromStdString(cfg.get_text("nombre_agente")), 16, true, NAVY);
    name->setObjectName(QStringLiteral("agent_name"));
    name->setAlignment(Qt::AlignCenter);
    nl->addWidget(name, 1);
    auto* empresas = button(name_card, QStringLiteral("Empresas"), {.bg = BLUE, .w = 100},
                            [this] { host().open_agents(); });
    empresas->setObjectName(QStringLiteral("empresas"));
    empresas->setAccessibleName(QStringLiteral("Empresas: cambiar de agente"));
    nl->addWidget(empresas);
    auto* about = button(name_card, QStringLiteral("Acerca de"), {.bg = GRAY, .w = 100}, [this] {
        dialogs().info(window(), QStringLiteral("Acerca de"), about_text());
    });
    about->setObjectName(QStringLiteral("acerca_de"));
    nl->addWidget(about);
    place(name_card, QMargins(20, 10, 20, 10));

    // Shortcuts to the pages of the monthly cycle.
    auto* sc = card();
    auto* sl = new QVBoxLayout(sc);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(0);
    sl->addSpacing(12);
    auto* title = label(sc, QStringLiteral("Acciones Rapidas"), 14, true, NAVY);
    title->setContentsMargins(20, 0, 20, 0);
    sl->addWidget(title);
    sl->addSpacing(8);
    auto* strip = new QHBoxLayout();
    strip->setContentsMargins(20, 0, 20, 15);
    strip->setSpacing(0);
    struct Shortcut {
        const char* text;
        const QString& bg;
        const char* key;
    };
    const Shortcut shortcuts[] = {{"Importar", BLUE, "importar"},
                                  {"Retenciones", TEAL, "retenciones"},
                                  {"Generar XML", GREEN, "genxml"},
                                  {"Reportes", GOLD, "reportes"}};
    for (const auto& s : shortcuts) {
        const QString key = QString::fromUtf8(s.key);
        auto* b = button(sc, QString::fromUtf8(s.text),
                         {.bg = s.bg, .hover = NAVY, .w = 140, .h = 36, .size = 12, .bold = true},
                         [this, key] { host().show_page(key); });
        b->setObjectName(QStringLiteral("go_") + key);
        strip->addSpacing(5);
        strip->addWidget(b);
        strip->addSpacing(5);
    }
    strip->addStretch(1);
    sl->addLayout(strip);
    place(sc, QMargins(20, 10, 20, 10));

    // Amount withheld in each of the last twelve periods.
    auto* cc = card();
    auto* ccl = new QVBoxLayout(cc);
    ccl->setContentsMargins(20, 12, 20, 10);
    ccl->setSpacing(4);
    ccl->addWidget(label(cc, QStringLiteral("Retenido por Periodo"), 14, true, NAVY));
    auto* chart = new PeriodChart(last_periods_withheld(), cc);
    chart->setObjectName(QStringLiteral("dash_chart"));
    ccl->addWidget(chart, 1);
    place(cc, QMargins(20, 10, 20, 20), true);
}

void DashboardPage::config_notice(const ConfigRecord& cfg) {
    QString text;
    if (cfg.contains("rif_agente") && !valid_rif(cfg.get_text("rif_agente")))
        text = QStringLiteral(
                   "El RIF del agente (%1) no es valido: corrijalo en Configuracion "
                   "antes de generar la declaracion.")
                   .arg(QString::fromStdString(cfg.get_text("rif_agente")));
    else if (config_de_ejemplo(cfg))
        text = QStringLiteral(
            "El agente es el de ejemplo: indique su RIF y su razon social en "
            "Configuracion.");
    if (text.isEmpty()) return;
    auto* notice = new QFrame(this);
    notice->setObjectName(QStringLiteral("aviso_config"));
    notice->setStyleSheet(
        QStringLiteral("QFrame#aviso_config { background-color: %1; border-left: 4px solid %2; "
                       "border-radius: 8px; }")
            .arg(LIGHT_BLUE, GOLD));
    auto* lay = new QHBoxLayout(notice);
    lay->setContentsMargins(16, 8, 12, 8);
    lay->setSpacing(12);
    auto* t = label(notice, text, 12, true, NAVY);
    t->setObjectName(QStringLiteral("aviso_texto"));
    t->setWordWrap(true);
    lay->addWidget(t, 1);
    auto* go = button(notice, QStringLiteral("Ir a Configuracion"), {.bg = BLUE, .w = 150},
                      [this] { host().show_page(QStringLiteral("config")); });
    go->setObjectName(QStringLiteral("go_config"));
    lay->addWidget(go);
    place(notice, QMargins(20, 10, 20, 0));
}

}  // namespace quorvi
