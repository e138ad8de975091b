#include "ui/period_dialog.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <ctime>
#include <stdexcept>

#include "database/database.h"
#include "ui/widgets.h"

namespace quorvi {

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

QDialog* open_period_dialog(
    QWidget* owner, std::function<void(const std::function<void()>&, QWidget*)> guard,
    std::function<void(std::int64_t anio, std::int64_t mes, QDialog* dlg)> create) {
    QDialog* dlg = make_dialog(owner, QStringLiteral("Nuevo Periodo"), 280, 180);
    auto* lay = new QVBoxLayout(dlg);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    // An agent declares a month once it is over: the month before today's is suggested.
    const std::tm now = local_now();
    const int anio_sugerido = now.tm_mon == 0 ? now.tm_year + 1900 - 1 : now.tm_year + 1900;
    const int mes_sugerido = now.tm_mon == 0 ? 12 : now.tm_mon;

    lay->addSpacing(15);
    auto* anio_label = make_label(dlg, QStringLiteral("Año:"));
    lay->addWidget(anio_label, 0, Qt::AlignHCenter);
    lay->addSpacing(3);
    auto* anio = make_entry(dlg, 80, 13, {}, QString::number(anio_sugerido));
    anio->setObjectName(QStringLiteral("anio"));
    name_field(anio_label, anio);
    lay->addWidget(anio, 0, Qt::AlignHCenter);
    lay->addSpacing(8);
    auto* mes_label = make_label(dlg, QStringLiteral("Mes:"));
    lay->addWidget(mes_label, 0, Qt::AlignHCenter);
    lay->addSpacing(3);
    auto* mes = make_entry(dlg, 80, 13, {}, QString::number(mes_sugerido));
    mes->setObjectName(QStringLiteral("mes"));
    name_field(mes_label, mes);
    lay->addWidget(mes, 0, Qt::AlignHCenter);
    lay->addSpacing(12);

    // A failure leaves the dialog open with the user's entries.
    auto ok = [dlg, anio, mes, create = std::move(create)] {
        const std::int64_t y = whole_number(anio->text());
        const std::int64_t m = whole_number(mes->text());
        if (m < 1 || m > 12) throw std::runtime_error("Mes 1-12");
        create(y, m, dlg);
    };
    auto* crear = make_button(dlg, QStringLiteral("Crear"), {.bg = TEAL},
                              [dlg, guard = std::move(guard), ok] { guard(ok, dlg); });
    crear->setObjectName(QStringLiteral("crear"));
    crear->setDefault(true);
    lay->addLayout(dialog_buttons(dlg, {crear}));
    lay->addSpacing(12);
    lay->addStretch(1);
    dlg->show();
    return dlg;
}

}  // namespace quorvi
