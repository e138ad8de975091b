#include "ui/line_dialog.h"

#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <unordered_map>

#include "database/database.h"
#include "rules/concepts.h"
#include "rules/rules.h"
#include "ui/widgets.h"

namespace quorvi {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A rate or amount as the entry shows it: 3 rather than 3.0, 1234.5 as it is.
QString number_text(double v) {
    return qs(v == std::trunc(v) && std::fabs(v) < 1e15 ? integral_text(v) : double_text(v));
}

// The beneficiary the combo box names: the entry chosen from the list, or the one whose RIF (or
// unique part of "RIF - NOMBRE") was typed.
std::int64_t chosen_beneficiary(const QComboBox* c) {
    const QString text = c->currentText().trimmed();
    const int exact = c->findText(text);
    if (exact >= 0) return c->itemData(exact).toLongLong();
    const QString rif = qs(normalizar_rif(text.section(QLatin1Char(' '), 0, 0).toStdString()));
    int found = -1, matches = 0;
    for (int i = 0; i < c->count(); ++i) {
        const QString item = c->itemText(i);
        if (!rif.isEmpty() && item.section(QLatin1Char(' '), 0, 0) == rif)
            return c->itemData(i).toLongLong();
        if (!text.isEmpty() && item.contains(text, Qt::CaseInsensitive)) {
            found = i;
            ++matches;
        }
    }
    if (matches == 1) return c->itemData(found).toLongLong();
    throw std::runtime_error("Seleccione un beneficiario de la lista");
}

}  // namespace

QString texto_calculo(const std::pair<double, double>& r) {
    return QStringLiteral("Retenido: Bs. %1  Sustraendo: Bs. %2")
        .arg(qs(fmt(r.first)), qs(fmt(r.second)));
}

QString texto_porciones(const Retencion& r) {
    QStringList parts;
    for (const PorcionRetencion& p : r.porciones)
        parts << QStringLiteral("Bs. %1 al %2%").arg(qs(fmt(p.base)), number_text(p.porcentaje));
    return parts.join(QStringLiteral(", "));
}

QString texto_tasa_codigo(const Record& c) {
    if (c.is_null("tarifa")) return QStringLiteral("Codigo sin datos del decreto");
    const QString base = number_text(c.get_double("base_pct", 100));
    switch (leer_tarifa(c.get_text("tarifa")).value_or(Tarifa::Fija)) {
        case Tarifa::Tarifa2:
            return QStringLiteral(
                       "%1 %2: Tarifa N. 2 sobre el %3% del pago, acumulado del "
                       "beneficiario en el ejercicio")
                .arg(qs(c.get_text("codigo")), qs(c.get_text("tipo_persona")), base);
        case Tarifa::Variable:
            return QStringLiteral("%1 %2: porcentaje del regimen de sueldos")
                .arg(qs(c.get_text("codigo")), qs(c.get_text("tipo_persona")));
        case Tarifa::Fija:
            break;
    }
    return QStringLiteral("%1 %2: %3% sobre el %4% del pago%5")
        .arg(qs(c.get_text("codigo")), qs(c.get_text("tipo_persona")),
             number_text(c.get_double("porcentaje")), base,
             c.get_double("tiene_sustraendo") != 0.0 ? QStringLiteral(", con sustraendo")
                                                     : QString());
}

QDialog* open_line_dialog(QWidget* owner, const PeriodRecord& periodo,
                          const std::optional<WithholdingRecord>& linea, Guard guard,
                          std::function<void(const LineaManual&, QDialog*)> save) {
    const FormDialog fd = make_form_dialog(
        owner, linea ? QStringLiteral("Editar Linea") : QStringLiteral("Nueva Linea"), 460, 380);
    QDialog* dlg = fd.dlg;
    QVBoxLayout* lay = fd.lay;
    QGridLayout* grid = fd.grid;
    int rows = 0;
    auto row = [&](const QString& text, QWidget* field, const char* name) {
        add_form_row(grid, rows++, text, field, name);
    };
    auto text_of = [&](const char* key) { return linea ? qs(linea->get_text(key)) : QString(); };

    // Beneficiaries: the active ones, and the line's own even when it was deactivated since.
    auto* benef = make_combo(dlg, {}, 340, 13, true);
    const std::int64_t current = linea ? linea->get_int("beneficiario_id") : -1;
    bool has_current = false;
    auto tipos = std::make_shared<std::unordered_map<std::int64_t, std::string>>();
    if (linea) (*tipos)[current] = linea->get_text("tipo_persona");
    for (const auto& b : get_all_beneficiarios(true)) {
        benef->addItem(qs(b.get_text("rif") + " - " + b.get_text("nombre")),
                       QVariant::fromValue<qlonglong>(b.get_int("id")));
        has_current = has_current || b.get_int("id") == current;
        (*tipos)[b.get_int("id")] = b.get_text("tipo_persona");
    }
    if (linea && !has_current)
        benef->addItem(qs(linea->get_text("rif") + " - " + linea->get_text("nombre")),
                       QVariant::fromValue<qlonglong>(current));
    benef->setInsertPolicy(QComboBox::NoInsert);
    auto* completer = new QCompleter(benef->model(), benef);
    completer->setFilterMode(Qt::MatchContains);
    completer->setCaseSensitivity(Qt::CaseInsensitive);
    completer->setCompletionMode(QCompleter::PopupCompletion);
    benef->setCompleter(completer);
    benef->setCurrentIndex(linea ? benef->findData(QVariant::fromValue<qlonglong>(current)) : -1);
    if (!linea) benef->setEditText({});
    benef->lineEdit()->setPlaceholderText(QStringLiteral("Buscar RIF o nombre..."));
    row(QStringLiteral("RIF:"), benef, "benef");

    auto* factura = make_entry(dlg, 200, 13, {}, text_of("numero_factura"));
    row(QStringLiteral("Factura:"), factura, "factura");
    auto* control = make_entry(dlg, 200, 13, {}, text_of("numero_control"));
    row(QStringLiteral("Control:"), control, "control");
    auto* fecha =
        make_entry(dlg, 120, 13, QStringLiteral("DD/MM/YYYY"), text_of("fecha_operacion"));
    row(QStringLiteral("Fecha:"), fecha, "fecha");

    const std::vector<Record> codigos = get_codigos_concepto();
    auto* codigo = make_combo(dlg, {}, 340, 13);
    const QString code = linea ? text_of("codigo_concepto") : QStringLiteral("002");
    // The codes of the beneficiary's person type first, the others after them, each group in
    // code order; the code chosen stays chosen.
    auto order_codes = [codigo, codigos, code](const std::string& tipo) {
        const QString chosen = codigo->count() ? codigo->currentData().toString() : code;
        const QSignalBlocker quiet(codigo);
        codigo->clear();
        for (const bool first : {true, false})
            for (const auto& c : codigos)
                if ((c.get_text("tipo_persona") == tipo) == first)
                    codigo->addItem(qs(c.get_text("codigo") + " - " + c.get_text("descripcion")),
                                    qs(c.get_text("codigo")));
        if (codigo->findData(chosen) < 0) codigo->addItem(chosen, chosen);  // not in the catalogue
        codigo->setCurrentIndex(codigo->findData(chosen));
    };
    order_codes(linea ? linea->get_text("tipo_persona") : std::string());
    row(QStringLiteral("Codigo:"), codigo, "codigo");

    auto* pct = make_entry(
        dlg, 80, 13, {},
        linea ? number_text(linea->get_double("porcentaje_retencion")) : QStringLiteral("3"));
    row(QStringLiteral("%:"), pct, "pct");
    pct->setAccessibleName(QStringLiteral("Porcentaje"));
    auto* monto = make_entry(dlg, 150, 13, {},
                             linea ? number_text(linea->get_double("monto_operacion")) : QString());
    row(QStringLiteral("Monto:"), monto, "monto");
    lay->addSpacing(12);

    auto* calc = make_label(dlg, {}, 12, true, GREEN);
    calc->setObjectName(QStringLiteral("calculo"));
    calc->setAccessibleName(QStringLiteral("Retencion calculada"));
    lay->addWidget(calc, 0, Qt::AlignLeft);
    // What the chosen code applies: its base share and rate or tariff.
    auto* hint = make_label(dlg, {}, 11, false, GRAY);
    hint->setObjectName(QStringLiteral("tasa_codigo"));
    hint->setWordWrap(true);
    lay->addWidget(hint, 0, Qt::AlignLeft);
    lay->addSpacing(14);

    // What the entries say, checked in the order of the form.
    auto typed = [benef, factura, control, fecha, codigo, pct, monto] {
        LineaManual l;
        l.beneficiario_id = chosen_beneficiary(benef);
        l.numero_factura = trim(factura->text().toStdString());
        if (l.numero_factura.empty()) throw std::runtime_error("Factura requerida");
        l.numero_control = trim(control->text().toStdString());
        l.fecha_operacion = trim(fecha->text().toStdString());
        if (!leer_fecha(l.fecha_operacion)) throw std::runtime_error("Fecha invalida (DD/MM/YYYY)");
        l.codigo_concepto = codigo->currentData().toString().toStdString();
        const auto p = leer_monto(pct->text().toStdString());
        if (!p || *p < 0 || *p > 100) throw std::runtime_error("Porcentaje invalido");
        l.porcentaje_retencion = *p;
        const auto m = leer_monto(monto->text().toStdString());
        if (!m || *m < 0) throw std::runtime_error("Monto invalido");
        l.monto_operacion = *m;
        return l;
    };

    // The live figures need only the amount, rate and code.
    const double ut = periodo.get_double("valor_ut", 43.0);
    // Tarifa N. 2 counts the beneficiary's base already paid in the fiscal year, up to this line.
    const std::int64_t pid = periodo.get_int("id");
    const std::optional<std::int64_t> rid =
        linea ? std::optional<std::int64_t>(linea->get_int("id")) : std::nullopt;
    auto before = std::make_shared<double>(0.0);
    auto recalc = [calc, hint, codigo, pct, monto, ut, codigos, before] {
        const std::string code_now = codigo->currentData().toString().toStdString();
        hint->clear();
        for (const Record& c : codigos)
            if (c.get_text("codigo") == code_now) hint->setText(texto_tasa_codigo(c));
        const auto p = leer_monto(pct->text().toStdString());
        const auto m = leer_monto(monto->text().toStdString());
        if (!p || !m) {
            calc->setText(QStringLiteral("Retenido: --"));
            return;
        }
        LineaManual l;
        l.codigo_concepto = code_now;
        l.porcentaje_retencion = *p;
        l.monto_operacion = *m;
        const Retencion r = calculo_de_linea(l, ut, codigos, *before);
        QString text = texto_calculo({r.retenido, r.sustraendo});
        if (r.porciones.size() > 1 || (r.porciones.size() == 1 && r.porcentaje != *p))
            text += QStringLiteral("  (") + texto_porciones(r) + QStringLiteral(")");
        calc->setText(text);
    };
    auto on_benef = [benef, tipos, order_codes, before, pid, rid, recalc] {
        std::int64_t id = -1;
        try {
            id = chosen_beneficiary(benef);
        } catch (const std::exception&) {
        }
        const auto t = tipos->find(id);
        order_codes(t != tipos->end() ? t->second : std::string());
        *before = id >= 0 ? acumulado_tarifa2(id, pid, rid) : 0.0;
        recalc();
    };
    QObject::connect(pct, &QLineEdit::textChanged, dlg, recalc);
    QObject::connect(monto, &QLineEdit::textChanged, dlg, recalc);
    QObject::connect(codigo, &QComboBox::currentIndexChanged, dlg, recalc);
    QObject::connect(benef, &QComboBox::currentIndexChanged, dlg, on_benef);
    QObject::connect(benef, &QComboBox::editTextChanged, dlg, on_benef);
    on_benef();

    auto* guardar = make_button(
        dlg, QStringLiteral("Guardar"), {.bg = TEAL},
        [dlg, guard, typed, save = std::move(save)] { guard([&] { save(typed(), dlg); }, dlg); });
    guardar->setObjectName(QStringLiteral("guardar"));
    guardar->setDefault(true);
    lay->addLayout(dialog_buttons(dlg, {guardar}));
    lay->addStretch(1);
    dlg->show();
    benef->setFocus();
    return dlg;
}

}  // namespace quorvi
