/*
 * Builds a form for one withholding line and keeps its figures in step with what is typed. Two
 * paths leave the entries: the live one turns amount, rate and code into the text shown,
 * tolerating unfinished input, while the saving one reads the whole form strictly and throws at
 * the first bad entry. A change of beneficiary reorders the codes and reloads the base accumulated
 * before the line, and only then recalculates. The form stays open after the opening function
 * returns, so its handlers own copies or shared pointers of what they use.
 */
#include "ui/line_dialog.h"

#include <QComboBox>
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
#include "rules/amount_text.h"
#include "rules/concepts.h"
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
    // Matches are tried from strictest to loosest: the full item text, then the RIF, then a unique
    // part of the text. The function throws when none decides; the live handler swallows that,
    // while saving lets it reach the guard.
    const QString text = c->currentText().trimmed();
    const std::string needle = search_form(text.toStdString());
    const int exact = c->findText(text);
    if (exact >= 0) return c->itemData(exact).toLongLong();
    // The RIF is whatever stands before the first space, so both a bare RIF and a full "RIF -
    // NOMBRE" text give the same key once normalized.
    const QString rif = qs(normalizar_rif(text.section(QLatin1Char(' '), 0, 0).toStdString()));
    int found = -1, matches = 0;
    for (int i = 0; i < c->count(); ++i) {
        const QString item = c->itemText(i);
        // An equal RIF wins at once, even after earlier items have matched by part of their text.
        if (!rif.isEmpty() && item.section(QLatin1Char(' '), 0, 0) == rif)
            return c->itemData(i).toLongLong();
        // The test for empty text keeps a blank box from counting as a match, which in a list of
        // one beneficiary would choose that one.
        if (!text.isEmpty() && search_contains(item.toStdString(), needle)) {
            found = i;
            ++matches;
        }
    }
    // Two items that both contain the typed text give matches = 2, and the text is refused rather
    // than settled by list order.
    if (matches == 1) return c->itemData(found).toLongLong();
    throw std::runtime_error("Seleccione un beneficiario de la lista");
}

}  // namespace

// The pair holds the amount withheld first and the sustraendo second; both are doubles, so
// swapping them would still compile.
QString texto_calculo(const std::pair<double, double>& r) {
    return QStringLiteral("Retenido: Bs. %1  Sustraendo: Bs. %2")
        .arg(qs(fmt(r.first)), qs(fmt(r.second)));
}

QString texto_ut(const RetencionCorregida& r) {
    // No tax unit in the result means nothing was recalculated and the stored figures stand.
    if (!r.valor_ut)
        return QStringLiteral("Monto, codigo y % sin cambios: se conserva la retencion guardada");
    return QStringLiteral("Calculado con la UT de Configuracion: Bs. %1").arg(qs(fmt(*r.valor_ut)));
}

QString texto_porciones(const Retencion& r) {
    QStringList parts;
    for (const PorcionRetencion& p : r.porciones)
        parts << QStringLiteral("Bs. %1 al %2%").arg(qs(fmt(p.base)), number_text(p.porcentaje));
    return parts.join(QStringLiteral(", "));
}

QString texto_tasa_codigo(const Record& c) {
    // This has to come before the switch, where a tariff that cannot be read counts as Fija and
    // would be described by its rate.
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
    // The five values go in through one call, which replaces all markers in a single pass, so a
    // percent sign inside a code cannot be taken for a marker. The percent signs after %3 and %4
    // are literal.
    return QStringLiteral("%1 %2: %3% sobre el %4% del pago%5")
        .arg(qs(c.get_text("codigo")), qs(c.get_text("tipo_persona")),
             number_text(c.get_double("porcentaje")), base,
             c.get_double("tiene_sustraendo") != 0.0 ? QStringLiteral(", con sustraendo")
                                                     : QString());
}

// Widgets are created first, then the handlers that capture their pointers, then the connections,
// and last one explicit run that fills the live labels. The two small helpers that capture by
// reference serve only while the form is being built; handlers kept by the dialog must not do so,
// since the locals are gone once it is shown.
QDialog* open_line_dialog(QWidget* owner, const PeriodRecord& periodo,
                          const std::optional<WithholdingRecord>& linea, Guard guard,
                          std::function<void(const LineaManual&, QDialog*)> save) {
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
    // -1 stands for no beneficiary, here for a new line and later in the handler for text that
    // names nobody.
    const std::int64_t current = linea ? linea->get_int("beneficiario_id") : -1;
    bool has_current = false;
    auto tipos = std::make_shared<std::unordered_map<std::int64_t, std::string>>();
    // The type stored with the line goes in first, so a deactivated beneficiary still has one; an
    // active beneficiary's current type replaces it in the loop.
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
    // Without this, Enter could add the typed text as an item with no id, and its data would read
    // as beneficiary 0.
    benef->setInsertPolicy(QComboBox::NoInsert);
    set_folded_completer(benef);
    // Filling a combo box selects its first item, so a new line goes back to -1; otherwise it
    // would start with a beneficiary nobody chose.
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
        // The first call finds the box empty and takes the starting code; later calls keep the
        // code selected at that moment.
        const QString chosen = codigo->count() ? codigo->currentData().toString() : code;
        // Clearing and refilling would otherwise signal several index changes and recalculate with
        // passing codes. The caller recalculates once after the reordering instead.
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
    // A new line has no person type yet, so its codes stay in catalogue order until a beneficiary
    // is recognized.
    order_codes(linea ? linea->get_text("tipo_persona") : std::string());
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
        // The text is compared, not an edited flag: a stored 10.004 shown as 10.00 is returned as
        // 10.004, also when the user changes the text and then restores it.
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
    // Label and box share one grid row, so the counter moves on only with the second of them.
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
    // What the chosen code applies: its base share and rate or tariff.
    auto* hint = make_label(dlg, {}, 11, false, GRAY);
    hint->setObjectName(QStringLiteral("tasa_codigo"));
    hint->setWordWrap(true);
    lay->addWidget(hint);  // the full width, so that a wrapped text gets its height
    lay->addSpacing(14);

    // What the entries say, checked in the order of the form.
    auto typed = [benef, factura, control, fecha, codigo, pct, monto_of] {
        // Nothing is stored from here: the line is returned only when each check has passed, so a
        // throw keeps the save callback from running.
        LineaManual l;
        l.beneficiario_id = chosen_beneficiary(benef);
        l.numero_factura = trim(factura->text().toStdString());
        // The number is trimmed before this test, so blanks alone are refused too. The control
        // number has no such test and may stay empty.
        if (l.numero_factura.empty()) throw std::runtime_error("Factura requerida");
        l.numero_control = trim(control->text().toStdString());
        l.fecha_operacion = trim(fecha->text().toStdString());
        if (!leer_fecha(l.fecha_operacion)) throw std::runtime_error("Fecha invalida (DD/MM/YYYY)");
        l.codigo_concepto = codigo->currentData().toString().toStdString();
        const auto p = amount_of(pct);
        // Both ends are allowed: 0 and 100 pass, 100.5 does not.
        if (!p || *p < 0 || *p > 100) throw std::runtime_error("Porcentaje invalido");
        l.porcentaje_retencion = *p;
        const auto m = monto_of();
        if (!m || *m < 0) throw std::runtime_error("Monto invalido");
        l.monto_operacion = *m;
        return l;
    };

    // The live figures need only the amount, rate and code, the line as stored, and for Tarifa
    // N. 2 the beneficiary's base already paid in the fiscal year, up to this line.
    const double ut = valor_ut_vigente();
    const std::int64_t pid = periodo.get_int("id");
    const std::optional<std::int64_t> rid =
        linea ? std::optional<std::int64_t>(linea->get_int("id")) : std::nullopt;
    // Shared because the beneficiary handler writes it and the recalculation reads it; a copy
    // captured by value would stay at 0.
    auto before = std::make_shared<double>(0.0);
    // The figure reaches assistive technology as the label's description and as that of the rate
    // entry (the amount entry's description says what amount it read).
    auto show_calc = [calc, pct](const QString& text) {
        calc->setText(text);
        for (QWidget* w : {static_cast<QWidget*>(calc), static_cast<QWidget*>(pct)})
            w->setAccessibleDescription(text);
    };
    auto recalc = [show_calc, ut_used, hint, codigo, pct, monto_of, ut, codigos, linea, before] {
        const std::string code_now = codigo->currentData().toString().toStdString();
        // Cleared first, so a code outside the catalogue leaves no hint from the previous one. The
        // hint does not depend on the amount or rate and shows even while those are unreadable.
        hint->clear();
        for (const Record& c : codigos)
            if (c.get_text("codigo") == code_now) hint->setText(texto_tasa_codigo(c));
        const auto p = amount_of(pct);
        const auto m = monto_of();
        // Half-typed numbers are normal here, so they show dashes instead of an error, and the tax
        // unit text goes with the figures it described.
        if (!p || !m) {
            show_calc(QStringLiteral("Retenido: --"));
            ut_used->clear();
            return;
        }
        LineaManual l;
        l.codigo_concepto = code_now;
        l.porcentaje_retencion = *p;
        l.monto_operacion = *m;
        // The pointer refers to the handler's own copy of the stored line, which lives as long as
        // the handler does.
        const RetencionCorregida r =
            retencion_corregida(l, linea ? &*linea : nullptr, ut, codigos, *before);
        QString text = texto_calculo({r.retenido, r.sustraendo});
        if (r.valor_ut) {
            // The bands or base share a new figure comes from.
            const Retencion parts = calculo_de_linea(l, ut, codigos, *before);
            // A single part is listed only if the calculated rate differs from the typed one: with
            // 3 typed and 3 calculated nothing is added, with 15 calculated the part appears in
            // brackets. Two or more parts are always listed.
            if (parts.porciones.size() > 1 ||
                (parts.porciones.size() == 1 && parts.porcentaje != *p))
                text += QStringLiteral("  (") + texto_porciones(parts) + QStringLiteral(")");
        }
        show_calc(text);
        ut_used->setText(texto_ut(r));
    };
    auto on_benef = [benef, tipos, order_codes, before, pid, rid, recalc] {
        // The id stays -1 when the typed text does not settle on one beneficiary. That is expected
        // between keystrokes, so the exception ends here; saving reports it.
        std::int64_t id = -1;
        try {
            id = chosen_beneficiary(benef);
        } catch (const std::exception&) {
        }
        const auto t = tipos->find(id);
        order_codes(t != tipos->end() ? t->second : std::string());
        *before = id >= 0 ? acumulado_tarifa2(id, pid, rid) : 0.0;
        // Last, because it reads both the code selection and the accumulated base set just above.
        recalc();
    };
    QObject::connect(pct, &QLineEdit::textChanged, dlg, recalc);
    QObject::connect(monto, &QLineEdit::textChanged, dlg, recalc);
    // A new code changes the hint and the figures but leaves the rate entry as typed.
    QObject::connect(codigo, &QComboBox::currentIndexChanged, dlg, recalc);
    // Picking from the list and typing signal separately, and one choice may trigger both. Running
    // twice does no harm, as the handler works everything out again from the current text.
    QObject::connect(benef, &QComboBox::currentIndexChanged, dlg, on_benef);
    QObject::connect(benef, &QComboBox::editTextChanged, dlg, on_benef);
    // The entries were filled before the connections existed, so no signal has produced the first
    // figures yet.
    on_benef();

    // Reading the form and saving both run inside the guard, so an exception from either is
    // handled over this dialog. The callback also receives the dialog, which this handler does not
    // close itself.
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
