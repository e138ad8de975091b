// XML generation page: the lines to declare, bulk selection, output folder and the declaration.

#include <QApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "ui/app.h"
#include "database/database.h"
#include "declaration/declaration.h"
#include "rules/rules.h"

namespace quorvi {

void App::_pg_xml() {
    _header(QStringLiteral("Generar XML SENIAT"),
            QStringLiteral("Declaracion Mensual Retenciones ISLR"));
    _periodo_bar();
    if (!cur_periodo) return;

    auto* card = _card();
    auto* cl = new QVBoxLayout(card);
    cl->setContentsMargins(20, 15, 20, 15);
    cl->setSpacing(10);

    // Selection strip.
    auto* sel = new QHBoxLayout();
    sel->setSpacing(8);
    auto* todos = _button(card, QStringLiteral("Selec. Todos"), {.bg = BLUE, .w = 120, .h = 28},
                          [this] { _xsel(true); });
    todos->setObjectName(QStringLiteral("xml_sel_todos"));
    auto* ninguno = _button(card, QStringLiteral("Deselec. Todos"), {.bg = GRAY, .w = 130, .h = 28},
                            [this] { _xsel(false); });
    ninguno->setObjectName(QStringLiteral("xml_desel_todos"));
    sel->addWidget(todos);
    sel->addWidget(ninguno);
    sel->addStretch(1);
    cl->addLayout(sel);

    _xtbl = _table(card,
                   {{"seq", "#", 35},
                    {"fecha_operacion", "Fecha", 80},
                    {"rif", "RIF", 100},
                    {"nombre", "Nombre", 160},
                    {"numero_factura", "Factura", 90},
                    {"numero_control", "Control", 90},
                    {"codigo_concepto", "Cod", 40},
                    {"mfmt", "Monto", 90},
                    {"pfmt", "%", 30}},
                   true, [this](std::int64_t rid, bool val) { _xck(rid, val); });
    _xtbl->setObjectName(QStringLiteral("xml_tabla"));
    cl->addWidget(_xtbl, 1);

    // Output strip.
    auto* out = new QFrame(card);
    out->setObjectName(QStringLiteral("xml_salida"));
    out->setStyleSheet(
        QStringLiteral("QFrame#xml_salida { background-color: %1; border-radius: 8px; }")
            .arg(VERY_LIGHT));
    auto* ol = new QHBoxLayout(out);
    ol->setContentsMargins(12, 8, 12, 8);
    ol->setSpacing(8);
    ol->addWidget(_label(out, QStringLiteral("Ruta salida:"), 12, true, NAVY));
    const ConfigRecord cfg = get_config();
    const Value* ruta = cfg.find("ruta_salida_xml");
    const auto* ruta_text = ruta ? std::get_if<std::string>(ruta) : nullptr;
    _xout =
        _entry(out, 350, 11, {},
               ruta_text && !ruta_text->empty() ? QString::fromStdString(*ruta_text) : QString());
    _xout->setObjectName(QStringLiteral("xml_ruta"));
    ol->addWidget(_xout);
    auto* browse =
        _button(out, QStringLiteral("..."), {.bg = BLUE, .w = 40, .h = 28}, [this] { _xbrowse(); });
    browse->setObjectName(QStringLiteral("xml_browse"));
    ol->addWidget(browse);
    ol->addStretch(1);
    auto* gen = _button(out, QStringLiteral("GENERAR XML"),
                        {.bg = GREEN, .hover = TEAL, .w = 160, .h = 36, .size = 13, .bold = true},
                        [this] { _gen_xml(); });
    gen->setObjectName(QStringLiteral("xml_generar"));
    ol->addWidget(gen);
    cl->addWidget(out);

    _place(card, QMargins(20, 0, 20, 20), true);
    _ref_xtbl();
}

void App::_ref_xtbl() {
    if (!_xtbl) return;
    _fill_lines(_xtbl);
}

void App::_xck(std::int64_t rid, bool val) { toggle_seleccion(rid, val); }

void App::_xsel(bool val) {
    if (!cur_periodo) return;
    seleccionar_todos(cur_periodo->get_int("id"), val);
    _ref_xtbl();
}

void App::_xbrowse() {
    const QString dir = dialogs.choose_folder(this);
    if (!dir.isEmpty() && _xout) _xout->setText(dir);
}

void App::_gen_xml() {
    if (!cur_periodo) {
        dialogs.error(this, QStringLiteral("Seleccione periodo"));
        return;
    }
    const std::int64_t pid = cur_periodo->get_int("id");
    const std::string periodo = cur_periodo->get_text("periodo");

    std::vector<WithholdingRecord> lineas;
    {
        WaitCursor busy;
        lineas = get_retenciones_periodo(pid, true);
    }
    if (lineas.empty()) {
        dialogs.warning(this, QStringLiteral("Aviso"), QStringLiteral("Sin registros"));
        return;
    }
    Declaracion decl;
    {
        WaitCursor busy;
        decl = construir_declaracion(rif_agente_config(get_config()), periodo, lineas);
        lineas.clear();
        lineas.shrink_to_fit();
    }

    // The folder typed on the page, or one chosen now; a cancelled chooser ends the run silently.
    std::string carpeta = _xout ? trim(_xout->text().toStdString()) : std::string();
    if (carpeta.empty()) {
        carpeta = dialogs.choose_folder(this, QStringLiteral("Carpeta de salida")).toStdString();
        if (carpeta.empty()) return;
    }

    ResultadoXml res;
    {
        WaitCursor busy;
        res = escribir_declaracion(decl, pid, periodo, carpeta);
    }
    const QString nombre = QString::fromStdString(res.nombre_archivo);
    sbar->left(QStringLiteral("XML: %1 (%2 reg)").arg(nombre).arg(res.registros));
    dialogs.info(
        this, QStringLiteral("XML Generado"),
        QStringLiteral("Archivo: %1\nRegistros: %2\nMonto: Bs. %3\nRetenido: Bs. %4\n\n"
                       "Ruta: %5")
            .arg(nombre, QString::number(res.registros),
                 QString::fromStdString(fmt(res.total_monto)),
                 QString::fromStdString(fmt(res.total_ret)), QString::fromStdString(res.ruta)));
}

}  // namespace quorvi
