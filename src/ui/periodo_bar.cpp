// The period selector shown under the header of the Import, Withholdings, XML generation and
// Reports pages, and the new-period dialog.

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <stdexcept>

#include "ui/app.h"
#include "database/database.h"

namespace quorvi {

namespace {

// A whole decimal number: blanks around it, a leading sign and leading zeros are accepted; empty
// text, letters or a decimal point are refused with a message naming the text.
std::int64_t whole_number(const QString& text) {
    const QString t = text.trimmed();
    bool ok = false;
    qsizetype i = 0;
    if (!t.isEmpty() && (t[0] == u'+' || t[0] == u'-')) i = 1;
    bool digits = i < t.size();
    for (qsizetype k = i; k < t.size(); ++k)
        if (t[k] < u'0' || t[k] > u'9') digits = false;
    const std::int64_t v = digits ? t.toLongLong(&ok, 10) : 0;
    if (!ok)
        throw std::runtime_error(
            QStringLiteral("Numero entero invalido: '%1'").arg(text).toStdString());
    return v;
}

}  // namespace

void App::_periodo_bar() {
    auto* strip = new QWidget(content);
    strip->setObjectName(QStringLiteral("periodo_bar"));
    auto* lay = new QHBoxLayout(strip);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    lay->addWidget(_label(strip, QStringLiteral("Periodo:"), 13, true, NAVY));
    lay->addSpacing(8);

    QStringList keys;
    for (const auto& p : get_all_periodos()) keys << QString::fromStdString(p.get_text("periodo"));
    auto* combo = _combo(strip, keys, 120, 13);
    combo->setObjectName(QStringLiteral("periodo_combo"));
    combo->setCurrentIndex(
        cur_periodo ? keys.indexOf(QString::fromStdString(cur_periodo->get_text("periodo"))) : -1);
    _on(combo, &QComboBox::textActivated, [this](const QString& key) { _on_per_chg(key); });
    lay->addWidget(combo);
    lay->addSpacing(10);

    auto* nuevo = _button(strip, QStringLiteral("+ Nuevo"),
                          {.bg = TEAL, .w = 90, .h = 28, .size = 11}, [this] { _dlg_new_per(); });
    nuevo->setObjectName(QStringLiteral("periodo_nuevo"));
    lay->addWidget(nuevo);
    lay->addStretch(1);
    _place(strip, QMargins(20, 0, 20, 10));
}

void App::_on_per_chg(const QString& val) {
    for (auto& p : get_all_periodos()) {
        if (QString::fromStdString(p.get_text("periodo")) != val) continue;
        cur_periodo = std::move(p);
        _update_sbar();
        if (cur_section) {
            const QString section = *cur_section;
            _nav(section);
        }
        return;
    }
}

void App::_dlg_new_per() {
    QDialog* dlg = _dialog(QStringLiteral("Nuevo Periodo"), 280, 180);
    _per_dlg = dlg;
    auto* lay = new QVBoxLayout(dlg);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    const std::tm now = local_now();

    lay->addSpacing(15);
    lay->addWidget(_label(dlg, QStringLiteral("Anio:")), 0, Qt::AlignHCenter);
    lay->addSpacing(3);
    auto* anio = _entry(dlg, 80, 13, {}, QString::number(now.tm_year + 1900));
    anio->setObjectName(QStringLiteral("anio"));
    lay->addWidget(anio, 0, Qt::AlignHCenter);
    lay->addSpacing(8);
    lay->addWidget(_label(dlg, QStringLiteral("Mes:")), 0, Qt::AlignHCenter);
    lay->addSpacing(3);
    auto* mes = _entry(dlg, 80, 13, {}, QString::number(now.tm_mon + 1));
    mes->setObjectName(QStringLiteral("mes"));
    lay->addWidget(mes, 0, Qt::AlignHCenter);
    lay->addSpacing(12);

    // ok: a failure leaves the dialog open with the user's entries.
    auto ok = [this, dlg, anio, mes] {
        const std::int64_t y = whole_number(anio->text());
        const std::int64_t m = whole_number(mes->text());
        if (m < 1 || m > 12) throw std::runtime_error("Mes 1-12");
        cur_periodo = get_or_create_periodo(y, m);
        _init_periodo();
        dlg->close();
        if (cur_section) {
            const QString section = *cur_section;
            _nav(section);
        }
    };
    auto* crear = _button(dlg, QStringLiteral("Crear"), {.bg = TEAL}, ok);
    crear->setObjectName(QStringLiteral("crear"));
    lay->addWidget(crear, 0, Qt::AlignHCenter);
    lay->addSpacing(12);
    lay->addStretch(1);
    dlg->show();
}

}  // namespace quorvi
