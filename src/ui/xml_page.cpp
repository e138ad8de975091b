#include "ui/xml_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "database/database.h"
#include "declaration/declaration.h"
#include "rules/rules.h"
#include "ui/dialogs.h"
#include "ui/folder_memory.h"
#include "ui/line_search.h"
#include "ui/lines_table.h"
#include "ui/status_bar.h"

namespace quorvi {

void XmlPage::build() {
    header(QStringLiteral("Generar XML SENIAT"),
           QStringLiteral("Declaracion Mensual Retenciones ISLR"));
    periodo_bar();
    if (!periodo()) return;

    auto* c = card();
    auto* cl = new QVBoxLayout(c);
    cl->setContentsMargins(20, 15, 20, 15);
    cl->setSpacing(10);

    // Selection strip.
    auto* sel = new QHBoxLayout();
    sel->setSpacing(8);
    auto* todos = button(c, QStringLiteral("Selec. Todos"), {.bg = BLUE, .w = 120, .h = 28},
                         [this] { select_all(true); });
    todos->setObjectName(QStringLiteral("xml_sel_todos"));
    auto* ninguno = button(c, QStringLiteral("Deselec. Todos"), {.bg = GRAY, .w = 130, .h = 28},
                           [this] { select_all(false); });
    ninguno->setObjectName(QStringLiteral("xml_desel_todos"));
    sel->addWidget(todos);
    sel->addWidget(ninguno);
    sel->addStretch(1);
    cl->addLayout(sel);

    table_ = table(c,
                   {{"seq", "#", 35},
                    {"fecha_operacion", "Fecha", 80},
                    {"rif", "RIF", 100},
                    {"nombre", "Nombre", 160},
                    {"numero_factura", "Factura", 90},
                    {"numero_control", "Control", 90},
                    {"codigo_concepto", "Cod", 40},
                    {"mfmt", "Monto", 90},
                    {"pfmt", "%", 30}},
                   true, [this](std::int64_t rid, bool val) { check(rid, val); });
    table_->setObjectName(QStringLiteral("xml_tabla"));
    name_table(table_, QStringLiteral("Lineas a declarar"));
    // Ctrl+A / Ctrl+Shift+A in the table store every tick at once.
    store_all_ticks(*this, table_, periodo(), [this] { refresh_totals(); });
    search_ = add_line_search(*this, c, sel, table_, "xml");
    cl->addWidget(table_, 1);

    // What the file will hold, kept up to date with every tick.
    totals_ = label(c, {}, 12, true, NAVY);
    totals_->setObjectName(QStringLiteral("xml_totales"));
    cl->addWidget(totals_, 0, Qt::AlignRight);
    avisos_ = label(c, {}, 11, false, RED);
    avisos_->setObjectName(QStringLiteral("xml_avisos"));
    avisos_->setWordWrap(true);
    avisos_->hide();
    cl->addWidget(avisos_);

    // Output strip.
    auto* out = new QFrame(c);
    out->setObjectName(QStringLiteral("xml_salida"));
    out->setStyleSheet(
        QStringLiteral("QFrame#xml_salida { background-color: %1; border-radius: 8px; }")
            .arg(VERY_LIGHT));
    auto* ol = new QHBoxLayout(out);
    ol->setContentsMargins(12, 8, 12, 8);
    ol->setSpacing(8);
    auto* ruta_label = label(out, QStringLiteral("Ruta salida:"), 12, true, NAVY);
    ol->addWidget(ruta_label);
    const ConfigRecord cfg = get_config();
    const Value* ruta = cfg.find("ruta_salida_xml");
    const auto* ruta_text = ruta ? std::get_if<std::string>(ruta) : nullptr;
    out_ = make_entry(
        out, 350, 11, {},
        ruta_text && !ruta_text->empty() ? QString::fromStdString(*ruta_text) : QString());
    out_->setObjectName(QStringLiteral("xml_ruta"));
    name_field(ruta_label, out_);
    ol->addWidget(out_);
    auto* dots =
        button(out, QStringLiteral("..."), {.bg = BLUE, .w = 40, .h = 28}, [this] { browse(); });
    dots->setObjectName(QStringLiteral("xml_browse"));
    dots->setAccessibleName(QStringLiteral("Elegir carpeta de salida"));
    ol->addWidget(dots);
    ol->addStretch(1);
    auto* gen = button(out, QStringLiteral("GENERAR XML"),
                       {.bg = GREEN, .hover = TEAL, .w = 160, .h = 36, .size = 13, .bold = true},
                       [this] { generate(); });
    gen->setObjectName(QStringLiteral("xml_generar"));
    ol->addWidget(gen);
    cl->addWidget(out);

    place(c, QMargins(20, 0, 20, 20), true);
    refresh();
}

void XmlPage::refresh() {
    if (table_)
        fill_lines(table_, periodo(), [this](const LineList& listed) { refresh_warnings(listed); });
    refresh_totals();
}

void XmlPage::refresh_warnings(const LineList& listed) {
    if (!avisos_ || !periodo()) return;
    const AvisosDeclaracion a = avisos_declaracion(rif_agente_config(get_config()), listed);
    QStringList lines;
    for (const auto* list : {&a.tipos, &a.rifs})
        for (const std::string& t : *list) lines << QString::fromStdString(t);
    // A long list shows its first lines; the whole of it is the tooltip.
    QStringList shown = lines.mid(0, 4);
    if (lines.size() > 4) shown << QStringLiteral("... y %1 avisos mas").arg(lines.size() - 4);
    avisos_->setText(shown.join(u'\n'));
    avisos_->setToolTip(lines.join(u'\n'));
    avisos_->setAccessibleName(QStringLiteral("Avisos: %1").arg(lines.join(QStringLiteral("; "))));
    avisos_->setVisible(!lines.isEmpty());
}

void XmlPage::refresh_totals() {
    if (!totals_ || !periodo()) return;
    const PeriodSummary s = get_resumen_periodo(periodo()->get_int("id"), true);
    totals_->setText(QStringLiteral("El XML llevara: %1 | Monto: Bs. %2 | Retenido: Bs. %3")
                         .arg(cuenta(s.get_int("total_reg", 0), "linea", "lineas"))
                         .arg(QString::fromStdString(fmt(s.get_double("total_monto"))),
                              QString::fromStdString(fmt(s.get_double("total_ret")))));
}

void XmlPage::check(std::int64_t rid, bool val) {
    store_tick(rid, val);
    refresh_totals();
}

void XmlPage::select_all(bool val) {
    if (!periodo()) return;
    if (table_)
        store_ticks_shown(table_, periodo()->get_int("id"), val);
    else
        seleccionar_todos(periodo()->get_int("id"), val);
    refresh();
}

void XmlPage::browse() {
    const QString dir = choose_folder_for(dialogs(), window(), folder_purpose::SALIDA_XML, {},
                                          out_ ? out_->text().trimmed() : QString());
    if (!dir.isEmpty() && out_) out_->setText(dir);
}

void XmlPage::generate() {
    if (!periodo()) {
        dialogs().error(window(), QStringLiteral("Seleccione periodo"));
        return;
    }
    const std::int64_t pid = periodo()->get_int("id");
    const std::string clave = periodo()->get_text("periodo");

    std::vector<WithholdingRecord> lineas;
    {
        WaitCursor busy;
        lineas = get_retenciones_periodo(pid, true);
    }
    if (lineas.empty()) {
        dialogs().warning(window(), QStringLiteral("Aviso"), QStringLiteral("Sin registros"));
        return;
    }
    // The agent's RIF: one that is not a RIF (stored by an older version) is corrected first, and
    // the seed's example RIF goes out only when the user says so.
    const std::string rif = rif_agente_config(get_config());
    if (!valid_rif(rif)) {
        dialogs().error(window(),
                        QStringLiteral("El RIF del agente (%1) no es valido. Corrijalo en "
                                       "Configuracion antes de generar la declaracion.")
                            .arg(QString::fromStdString(rif)));
        return;
    }
    if (normalizar_rif(rif) == SEED_RIF_AGENTE &&
        !dialogs().ask(window(), QStringLiteral("Confirmar"),
                       QStringLiteral("El RIF del agente es el de ejemplo (%1). Generar la "
                                      "declaracion con ese RIF?")
                           .arg(QString::fromUtf8(SEED_RIF_AGENTE))))
        return;
    // Dates that are no calendar day and empty control numbers go to the tax authority only when
    // the user says so; No writes nothing.
    const std::vector<LineProblem> problems = revisar_lineas_declaracion(lineas);
    if (!problems.empty()) {
        QStringList facturas;
        for (std::size_t i = 0; i < problems.size() && i < 5; ++i)
            facturas << QString::fromStdString(problems[i].factura);
        if (problems.size() > 5) facturas << QStringLiteral("...");
        if (!dialogs().ask(
                window(), QStringLiteral("Confirmar"),
                QStringLiteral("%1 con fecha o numero de control invalido "
                               "(facturas: %2). Generar de todos modos?")
                    .arg(cuenta(static_cast<qlonglong>(problems.size()), "linea", "lineas"))
                    .arg(facturas.join(QStringLiteral(", ")))))
            return;
    }
    Declaracion decl;
    {
        WaitCursor busy;
        decl =
            construir_declaracion(normalizar_rif(rif), clave, lineas, porciones_del_periodo(pid));
        lineas.clear();
        lineas.shrink_to_fit();
    }

    // The folder typed on the page, or one chosen now; a cancelled chooser ends the run silently.
    std::string carpeta = out_ ? trim(out_->text().toStdString()) : std::string();
    if (carpeta.empty()) {
        carpeta = choose_folder_for(dialogs(), window(), folder_purpose::SALIDA_XML,
                                    QStringLiteral("Carpeta de salida"))
                      .toStdString();
        if (carpeta.empty()) return;
    }

    // A file of the same name in that folder is replaced only when the user says so.
    const std::filesystem::path destino =
        std::filesystem::path(carpeta) / nombre_archivo_xml(clave);
    std::error_code ec;
    if (std::filesystem::exists(destino, ec) &&
        !dialogs().ask(window(), QStringLiteral("Confirmar"),
                       QStringLiteral("El archivo %1 ya existe. Reemplazarlo?")
                           .arg(QString::fromStdString(destino.string()))))
        return;

    ResultadoXml res;
    {
        WaitCursor busy;
        res = escribir_declaracion(decl, pid, clave, carpeta);
    }
    // The period is now declared: the strip and the status line say so at once.
    const PeriodRecord stored = get_periodo(pid);
    if (periodo() && periodo()->get_int("id") == pid) {
        periodo()->set("estado", stored.at("estado"));
        periodo()->set("fecha_declaracion", stored.at("fecha_declaracion"));
    }
    show_periodo_estado();
    host().refresh_status();
    const QString nombre = QString::fromStdString(res.nombre_archivo);
    sbar().left(QStringLiteral("XML: %1 (%2 reg)").arg(nombre).arg(res.registros));
    dialogs().info(
        window(), QStringLiteral("XML Generado"),
        QStringLiteral("Archivo: %1\nRegistros: %2\nMonto: Bs. %3\nRetenido: Bs. %4\n\n"
                       "Ruta: %5")
            .arg(nombre, QString::number(res.registros),
                 QString::fromStdString(fmt(res.total_monto)),
                 QString::fromStdString(fmt(res.total_ret)), QString::fromStdString(res.ruta)));
}

}  // namespace quorvi
