#include "ui/line_dialog.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <stdexcept>

#include "database/database.h"
#include "rules/amount_text.h"
#include "rules/rules.h"
#include "ui/amount_field.h"
#include "ui/folded_completer.h"
#include "ui/search_text.h"
#include "ui/widgets.h"

namespace quorvi {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A rate or amount as the entry shows it: 3 rather than 3.0, 1234.5 as it is, and read back as
// the same number.
QString number_text(double v) { return qs(texto_numero_editable(v)); }

// The beneficiary the combo box names: the entry chosen from the list, or the one whose RIF (or
// unique part of "RIF - NOMBRE") was typed.
std::int64_t chosen_beneficiary(const QComboBox* c) {
    const QString text = c->currentText().trimmed();
    const std::string needle = search_form(text.toStdString());
    const int exact = c->findText(text);
    if (exact >= 0) return c->itemData(exact).toLongLong();
    const QString rif = qs(normalizar_rif(text.section(QLatin1Char(' '), 0, 0).toStdString()));
    int found = -1, matches = 0;
    for (int i = 0; i < c->count(); ++i) {
        const QString item = c->itemText(i);
        if (!rif.isEmpty() && item.section(QLatin1Char(' '), 0, 0) == rif)
            return c->itemData(i).toLongLong();
        if (!text.isEmpty() && search_contains(item.toStdString(), needle)) {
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

QString texto_ut(const RetencionCorregida& r) {
    if (!r.valor_ut)
        return QStringLiteral("Monto, codigo y % sin cambios: se conserva la retencion guardada");
    return QStringLiteral("Calculado con la UT de Configuracion: Bs. %1").arg(qs(fmt(*r.valor_ut)));
}

QDialog* open_line_dialog(QWidget* owner, const std::optional<WithholdingRecord>& linea,
                          Guard guard, std::function<void(const LineaManual&, QDialog*)> save) {
    const FormDialog fd = make_form_dialog(
        owner, linea ? QStringLiteral("Editar Linea") : QStringLiteral("Nueva Linea"), 460, 400);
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
    for (const auto& b : get_all_beneficiarios(true)) {
        benef->addItem(qs(b.get_text("rif") + " - " + b.get_text("nombre")),
                       QVariant::fromValue<qlonglong>(b.get_int("id")));
        has_current = has_current || b.get_int("id") == current;
    }
    if (linea && !has_current)
        benef->addItem(qs(linea->get_text("rif") + " - " + linea->get_text("nombre")),
                       QVariant::fromValue<qlonglong>(current));
    benef->setInsertPolicy(QComboBox::NoInsert);
    set_folded_completer(benef);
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
    for (const auto& c : codigos)
        codigo->addItem(qs(c.get_text("codigo") + " - " + c.get_text("descripcion")),
                        qs(c.get_text("codigo")));
    const QString code = linea ? text_of("codigo_concepto") : QStringLiteral("002");
    if (codigo->findData(code) < 0) codigo->addItem(code, code);  // a code the catalogue lacks
    codigo->setCurrentIndex(codigo->findData(code));
    row(QStringLiteral("Codigo:"), codigo, "codigo");

    auto* pct = make_entry(
        dlg, 80, 13, {},
        linea ? number_text(linea->get_double("porcentaje_retencion")) : QStringLiteral("3"));
    row(QStringLiteral("%:"), pct, "pct");
    pct->setAccessibleName(QStringLiteral("Porcentaje"));
    // The stored amount shows in the program's amount format; left as shown, it stays the amount
    // stored, to the last digit, even one that has more than two decimals.
    const std::optional<double> stored_monto =
        linea ? std::optional<double>(linea->get_double("monto_operacion")) : std::nullopt;
    const QString shown_monto = stored_monto ? qs(fmt(*stored_monto)) : QString();
    auto* monto = make_entry(dlg, 150, 13, {}, shown_monto);
    const auto monto_of = [monto, stored_monto, shown_monto]() -> std::optional<double> {
        if (stored_monto && monto->text() == shown_monto) return stored_monto;
        return amount_of(monto);
    };
    monto->setObjectName(QStringLiteral("monto"));
    // The amount with what it reads as beside it.
    auto* monto_box = new QWidget(dlg);
    auto* mb = new QHBoxLayout(monto_box);
    mb->setContentsMargins(0, 0, 0, 0);
    mb->setSpacing(8);
    mb->addWidget(monto);
    mb->addWidget(add_amount_echo(monto, monto_box));
    auto* monto_label = make_label(dlg, QStringLiteral("Monto:"));
    name_field(monto_label, monto);
    grid->addWidget(monto_label, rows, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(monto_box, rows++, 1, Qt::AlignLeft | Qt::AlignVCenter);
    lay->addSpacing(12);

    auto* calc = make_label(dlg, {}, 12, true, GREEN);
    calc->setObjectName(QStringLiteral("calculo"));
    calc->setAccessibleName(QStringLiteral("Retencion calculada"));
    lay->addWidget(calc, 0, Qt::AlignLeft);
    auto* ut_used = make_label(dlg, {}, 11, false, GRAY);
    ut_used->setObjectName(QStringLiteral("ut"));
    ut_used->setAccessibleName(QStringLiteral("Unidad tributaria del calculo"));
    lay->addWidget(ut_used, 0, Qt::AlignLeft);
    lay->addSpacing(14);

    // What the entries say, checked in the order of the form.
    auto typed = [benef, factura, control, fecha, codigo, pct, monto_of] {
        LineaManual l;
        l.beneficiario_id = chosen_beneficiary(benef);
        l.numero_factura = trim(factura->text().toStdString());
        if (l.numero_factura.empty()) throw std::runtime_error("Factura requerida");
        l.numero_control = trim(control->text().toStdString());
        l.fecha_operacion = trim(fecha->text().toStdString());
        if (!leer_fecha(l.fecha_operacion)) throw std::runtime_error("Fecha invalida (DD/MM/YYYY)");
        l.codigo_concepto = codigo->currentData().toString().toStdString();
        const auto p = amount_of(pct);
        if (!p || *p < 0 || *p > 100) throw std::runtime_error("Porcentaje invalido");
        l.porcentaje_retencion = *p;
        const auto m = monto_of();
        if (!m || *m < 0) throw std::runtime_error("Monto invalido");
        l.monto_operacion = *m;
        return l;
    };

    // The live figures need only the amount, rate and code, and the line as stored.
    const double ut = valor_ut_vigente();
    // The figure reaches assistive technology as the label's description and as that of the rate
    // entry (the amount entry's description says what amount it read).
    auto show_calc = [calc, pct](const QString& text) {
        calc->setText(text);
        for (QWidget* w : {static_cast<QWidget*>(calc), static_cast<QWidget*>(pct)})
            w->setAccessibleDescription(text);
    };
    auto recalc = [show_calc, ut_used, codigo, pct, monto_of, ut, codigos, linea] {
        const auto p = amount_of(pct);
        const auto m = monto_of();
        if (!p || !m) {
            show_calc(QStringLiteral("Retenido: --"));
            ut_used->clear();
            return;
        }
        LineaManual l;
        l.codigo_concepto = codigo->currentData().toString().toStdString();
        l.porcentaje_retencion = *p;
        l.monto_operacion = *m;
        const RetencionCorregida r = retencion_corregida(l, linea ? &*linea : nullptr, ut, codigos);
        show_calc(texto_calculo({r.retenido, r.sustraendo}));
        ut_used->setText(texto_ut(r));
    };
    QObject::connect(pct, &QLineEdit::textChanged, dlg, recalc);
    QObject::connect(monto, &QLineEdit::textChanged, dlg, recalc);
    QObject::connect(codigo, &QComboBox::currentIndexChanged, dlg, recalc);
    recalc();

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
