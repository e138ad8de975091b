/*
 * Shows the concept codes in a searchable table and lets the user change or restore their base
 * share and rate. reload reads the records into a shared State, fill puts the matching ones in the
 * table, and show_current writes the current one to the detail line and the two entries. The
 * table's row ids are indexes into State::codes, so the two must be refilled together. Saving and
 * restoring run through the caller's guard and end in reload once something was stored.
 */
#include "ui/concepts_dialog.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <vector>

#include "database/database.h"
#include "rules/concepts.h"
#include "rules/rules.h"
#include "ui/data_table.h"
#include "ui/dialogs.h"

namespace quorvi {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// A rate or share as typed: 3 rather than 3.0, 4.95 as it is.
QString number_text(double v) {
    // Below 1e15 a double holds every whole number exactly, so 3.0 can be written as 3. Fractions,
    // larger values, infinity and not-a-number go to double_text.
    return qs(v == std::trunc(v) && std::fabs(v) < 1e15 ? integral_text(v) : double_text(v));
}

// A null base_pct reads as the whole amount. With both shares stored, say 30 and 100, the result
// is "30% o 100%".
QString base_text(const Record& c) {
    if (c.is_null("base_pct")) return QStringLiteral("100%");
    QString t = number_text(c.get_double("base_pct")) + QStringLiteral("%");
    if (!c.is_null("base_alterna"))
        t +=
            QStringLiteral(" o ") + number_text(c.get_double("base_alterna")) + QStringLiteral("%");
    return t;
}

// A tarifa that leer_tarifa cannot read counts as Fija, the same fallback as in detail_text and
// texto_tasa, so the rate shown and the rate open to editing agree. show_current tests for a null
// tarifa before it calls this.
bool fixed_rate(const Record& c) {
    return leer_tarifa(c.get_text("tarifa")).value_or(Tarifa::Fija) == Tarifa::Fija;
}

// The facts of a code in words, for the line under the table.
QString detail_text(const Record& c) {
    const QString code = qs(c.get_text("codigo"));
    if (c.is_null("tarifa"))
        return QStringLiteral(
                   "%1: codigo sin datos del decreto; se calcula sobre el monto completo "
                   "con el porcentaje de la linea.")
            .arg(code);
    QString rate;
    switch (leer_tarifa(c.get_text("tarifa")).value_or(Tarifa::Fija)) {
        case Tarifa::Tarifa2:
            rate = QStringLiteral(
                "Tarifa N. 2 sobre la base acumulada del beneficiario en el "
                "ejercicio (15%, 22% y 34%)");
            break;
        case Tarifa::Variable:
            rate = QStringLiteral(
                "porcentaje variable del regimen de sueldos (se escribe en "
                "cada linea)");
            break;
        case Tarifa::Fija:
            rate = texto_tasa(c);
            break;
    }
    // With a tax unit of 43.00 the limit named here is 1000 * 43 / 12 = 3583.33 Bs.
    if (c.get_double("tiene_sustraendo") != 0.0)
        rate += QStringLiteral(" con sustraendo (nada se retiene hasta 1000/12 UT)");
    QString base = QStringLiteral("base %1 del pago").arg(base_text(c));
    if (!c.is_null("base_alterna")) base += QStringLiteral(" segun la operacion");
    const QString state =
        c.is_null("modificado")
            ? QStringLiteral("Valores del decreto.")
            : QStringLiteral("Modificado el %1.").arg(qs(c.get_text("modificado")));
    // One arg call fills all the markers in a single pass, so a percent sign followed by a digit
    // in an inserted text is not taken for a marker.
    return QStringLiteral("%1 | Numeral %2 | %3 | %4 | %5. %6")
        .arg(code, qs(c.get_text("numeral")), qs(c.get_text("tipo_persona")), base, rate, state);
}

}  // namespace

// Only a fixed rate reads porcentaje. The other two kinds return a word whatever number is stored,
// and a null tarifa gives a dash.
QString texto_tasa(const Record& c) {
    if (c.is_null("tarifa")) return QStringLiteral("-");
    switch (leer_tarifa(c.get_text("tarifa")).value_or(Tarifa::Fija)) {
        case Tarifa::Tarifa2:
            return QStringLiteral("Tarifa 2");
        case Tarifa::Variable:
            return QStringLiteral("Variable");
        case Tarifa::Fija:
            break;
    }
    return number_text(c.get_double("porcentaje")) + QStringLiteral("%");
}

// Each word is tested on its own against code, numeral and description, so "9.12 pago" may match
// the numeral with one word and the description with the other. The first word that matches
// nothing rejects the code.
bool concepto_coincide(const Record& c, const QString& busqueda) {
    const QString code = qs(c.get_text("codigo"));
    const QString numeral = qs(c.get_text("numeral"));
    const QString descripcion = qs(c.get_text("descripcion"));
    for (const QString& word : busqueda.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        // One or two characters starting with a digit are padded to the three of a code: 2 becomes
        // 002 and 57 becomes 057. front() needs a word that is not empty, which SkipEmptyParts
        // ensures.
        const QString padded = word.size() < 3 && word.front().isDigit()
                                   ? word.rightJustified(3, QLatin1Char('0'))
                                   : word;
        // A short number can match in several ways: 9 finds code 009, codes that begin with 9,
        // numerals such as 9.12 and descriptions with a 9 in them.
        const bool found = code.startsWith(word) || code == padded || numeral == word ||
                           numeral.startsWith(word + QLatin1Char('.')) ||
                           descripcion.contains(word, Qt::CaseInsensitive);
        if (!found) return false;
    }
    return true;
}

QDialog* open_concepts_dialog(QWidget* owner, Dialogs& dialogs, Guard guard) {
    QDialog* dlg = make_dialog(owner, QStringLiteral("Conceptos"), 980, 600);
    auto* lay = new QVBoxLayout(dlg);
    lay->setContentsMargins(20, 15, 20, 15);
    lay->setSpacing(10);
    lay->addWidget(
        make_label(dlg, QStringLiteral("Codigos de concepto del Decreto 1808"), 14, true, NAVY));

    auto* search_row = new QHBoxLayout();
    auto* search_label = make_label(dlg, QStringLiteral("Buscar:"), 12, true, NAVY);
    auto* search = make_entry(dlg, 320, 12, QStringLiteral("Codigo, palabra o numeral (9.12)"));
    search->setObjectName(QStringLiteral("buscar"));
    name_field(search_label, search);
    search_row->addWidget(search_label);
    search_row->addSpacing(8);
    search_row->addWidget(search);
    search_row->addStretch(1);
    lay->addLayout(search_row);

    auto* table = new DataTable(dlg, {{"codigo", "Cod.", 50},
                                      {"numeral", "Numeral", 70},
                                      {"tipo_persona", "Tipo", 55},
                                      {"descripcion", "Descripcion", 460, CellFormat::AsIs, true},
                                      {"base", "Base", 80},
                                      {"tasa", "Tasa", 75},
                                      {"sust", "Sustr.", 55}});
    table->setObjectName(QStringLiteral("conceptos_tabla"));
    table->setAccessibleName(QStringLiteral("Codigos de concepto"));
    table->set_accessible_name(QStringLiteral("Codigos de concepto"));
    lay->addWidget(table, 1);

    auto* detail = make_label(dlg, {}, 11, false, TEAL);
    detail->setObjectName(QStringLiteral("detalle"));
    detail->setWordWrap(true);
    detail->setAccessibleName(QStringLiteral("Datos del codigo"));
    lay->addWidget(detail);

    // The chosen code's base share and rate, for a new decree.
    auto* edit_row = new QHBoxLayout();
    auto* base_label = make_label(dlg, QStringLiteral("Base %:"), 12, true, NAVY);
    auto* base = make_entry(dlg, 80, 12);
    base->setObjectName(QStringLiteral("base"));
    name_field(base_label, base);
    auto* rate_label = make_label(dlg, QStringLiteral("Porcentaje:"), 12, true, NAVY);
    auto* rate = make_entry(dlg, 80, 12);
    rate->setObjectName(QStringLiteral("porcentaje"));
    name_field(rate_label, rate);
    edit_row->addWidget(base_label);
    edit_row->addSpacing(6);
    edit_row->addWidget(base);
    edit_row->addSpacing(16);
    edit_row->addWidget(rate_label);
    edit_row->addSpacing(6);
    edit_row->addWidget(rate);
    edit_row->addSpacing(16);

    // Lives on through the copies of the shared pointer held by the lambdas, after this function
    // has returned.
    struct State {
        std::vector<Record> codes;
        // It is -1 while no row matches, and both show_current and save test for that before they
        // index codes.
        std::int64_t current = -1;  // index into codes
    };
    auto state = std::make_shared<State>();
    // The order must agree with the positions 0 to 6 that fill passes to set_at, and the names
    // with the table's columns.
    auto keys = std::make_shared<Record::Keys>(
        Record::Keys{"codigo", "numeral", "tipo_persona", "descripcion", "base", "tasa", "sust"});

    auto show_current = [state, detail, base, rate] {
        if (state->current < 0) {
            detail->setText(QStringLiteral("Ningun codigo coincide con la busqueda."));
            base->clear();
            rate->clear();
            base->setEnabled(false);
            rate->setEnabled(false);
            return;
        }
        const Record& c = state->codes.at(static_cast<std::size_t>(state->current));
        detail->setText(detail_text(c));
        base->setEnabled(!c.is_null("tarifa"));
        base->setText(c.is_null("base_pct") ? QString() : number_text(c.get_double("base_pct")));
        rate->setEnabled(!c.is_null("tarifa") && fixed_rate(c));
        // Must follow setEnabled, since the entry's state decides whether it gets a number. For
        // Tarifa2 and Variable it stays empty and disabled, which tells save to leave the rate
        // out.
        rate->setText(rate->isEnabled() ? number_text(c.get_double("porcentaje")) : QString());
    };
    // Rows of the codes that answer the search; the current code stays current when it is among
    // them, else the first row becomes current.
    auto fill = [state, keys, table, search, show_current] {
        table->clear();
        int current_row = -1, row = 0;
        for (std::size_t i = 0; i < state->codes.size(); ++i) {
            const Record& c = state->codes[i];
            if (!concepto_coincide(c, search->text())) continue;
            Record r(keys);
            r.set_at(0, c.get_text("codigo"));
            r.set_at(1, c.get_text("numeral"));
            r.set_at(2, c.get_text("tipo_persona"));
            r.set_at(3, c.get_text("descripcion"));
            r.set_at(4, base_text(c).toStdString());
            r.set_at(5, texto_tasa(c).toStdString());
            r.set_at(6, std::string(c.get_double("tiene_sustraendo") != 0.0 ? "Si" : ""));
            // The row id is the position in codes, not in the filtered table, so a row leads back
            // to its record whatever the search hides.
            table->add_row(r, static_cast<std::int64_t>(i));
            if (static_cast<std::int64_t>(i) == state->current) current_row = row;
            // Counts matches only. If codes 4, 9 and 12 match and 9 is current, current_row
            // becomes 1.
            ++row;
        }
        table->flush();
        if (row == 0) {
            state->current = -1;
        } else {
            if (current_row < 0) current_row = 0;
            state->current = table->row_id(current_row);
            table->body->setCurrentIndex(
                table->model()->index(current_row, table->first_text_column()));
        }
        // Needed even after setCurrentIndex: currentRowChanged stays silent when the row number is
        // the same, though reload may have changed the record behind it, and when no row matches.
        show_current();
    };
    auto reload = [state, fill] {
        // Replaces the whole vector, so a reference into codes must not be used after this.
        // current is kept as an index, and finds the same code again only if the order of the
        // codes is unchanged.
        state->codes = get_conceptos();
        fill();
    };
    QObject::connect(search, &QLineEdit::textChanged, dlg, [fill] { fill(); });
    // The selection model goes with the view's present model. Giving the view another model would
    // replace it and leave this connection on the old one.
    QObject::connect(table->body->selectionModel(), &QItemSelectionModel::currentRowChanged, dlg,
                     [state, table, show_current](const QModelIndex& cur) {
                         // Without a row there is no id to read, and current keeps its value for
                         // fill to look up again.
                         if (!cur.isValid()) return;
                         // The row on screen is turned into the row as added before its id is
                         // read, so current stays right if the two orders differ.
                         state->current =
                             table->model()->row_id(table->model()->added_row(cur.row()));
                         show_current();
                     });

    // Bad input is reported by throwing, which leaves the lambda before anything is stored.
    // dialogs is held by reference and must outlive the dialog.
    auto save = [dlg, &dialogs, state, base, rate, reload] {
        if (state->current < 0) return;
        const Record& c = state->codes.at(static_cast<std::size_t>(state->current));
        const auto b = leer_monto(base->text().toStdString());
        if (!b || *b <= 0 || *b > 100) throw std::runtime_error("Base invalida (1 a 100)");
        // Stays empty when the rate entry is disabled, and actualizar_concepto then receives no
        // rate. Zero is accepted as a rate but not as a base.
        std::optional<double> p;
        if (rate->isEnabled()) {
            p = leer_monto(rate->text().toStdString());
            if (!p || *p < 0 || *p > 100) throw std::runtime_error("Porcentaje invalido");
        }
        // A null base counts as 100, as in base_text, so typing 100 for such a code is no change
        // and asks nothing.
        const bool same_base = *b == c.get_double("base_pct", 100);
        const bool same_rate = !p || *p == c.get_double("porcentaje");
        if (same_base && same_rate) return;
        // Code and change text are built as separate strings before the question, so nothing after
        // it reads c.
        const QString code = qs(c.get_text("codigo"));
        // A fixed code going from 100 and 3 to 90 and 5 gives "base 90% y 5% (antes base 100% y
        // 3%)". Without a rate only the base is told.
        const QString change =
            p ? QStringLiteral("base %1% y %2% (antes base %3% y %4%)")
                    .arg(number_text(*b), number_text(*p),
                         number_text(c.get_double("base_pct", 100)),
                         number_text(c.get_double("porcentaje")))
              : QStringLiteral("base %1% (antes %2%)")
                    .arg(number_text(*b), number_text(c.get_double("base_pct", 100)));
        if (!dialogs.ask(dlg, QStringLiteral("Confirmar"),
                         QStringLiteral("El codigo %1 pasara a %2.\n\nLas lineas ya guardadas "
                                        "conservan su retencion; las nuevas se calculan con los "
                                        "valores nuevos. Guardar el cambio?")
                             .arg(code, change)))
            return;
        actualizar_concepto(code.toStdString(), *b, p);
        reload();
    };
    auto* guardar = make_button(dlg, QStringLiteral("Guardar"), {.bg = TEAL},
                                [dlg, guard, save] { guard(save, dlg); });
    guardar->setObjectName(QStringLiteral("guardar"));
    guardar->setAccessibleName(QStringLiteral("Guardar base y porcentaje"));
    edit_row->addWidget(guardar);
    edit_row->addStretch(1);
    lay->addLayout(edit_row);
    // Enter clicks the button instead of calling save, so the exceptions save throws still pass
    // through guard.
    QObject::connect(base, &QLineEdit::returnPressed, guardar, &QPushButton::click);
    QObject::connect(rate, &QLineEdit::returnPressed, guardar, &QPushButton::click);

    auto restore = [dlg, &dialogs, reload] {
        if (!dialogs.ask(dlg, QStringLiteral("Confirmar"),
                         QStringLiteral("Restaurar la base y el porcentaje de todos los codigos "
                                        "a los valores del decreto?")))
            return;
        const int n = restaurar_conceptos_decreto();
        // Runs before the message, so the table behind it is already up to date.
        reload();
        dialogs.info(dlg, QStringLiteral("OK"),
                     n == 0 ? QStringLiteral("Todos los codigos ya tenian los valores del decreto")
                            : QStringLiteral("%1 codigos restaurados").arg(n));
    };
    auto* restaurar =
        make_button(dlg, QStringLiteral("Restaurar valores del decreto"), {.bg = BLUE, .w = 240},
                    [dlg, guard, restore] { guard(restore, dlg); });
    restaurar->setObjectName(QStringLiteral("restaurar"));
    lay->addLayout(dialog_buttons(dlg, {restaurar}));

    // The first load comes after the connections and before show, so the dialog opens filled. As
    // current is still -1, fill makes the first row current.
    reload();
    dlg->show();
    search->setFocus();
    return dlg;
}

}  // namespace quorvi
