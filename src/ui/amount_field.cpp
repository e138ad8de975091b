#include "ui/amount_field.h"

#include <QLabel>
#include <QLineEdit>

#include "rules/amount_text.h"
#include "ui/widgets.h"

namespace quorvi {

std::optional<double> amount_of(const QLineEdit* entry) {
    return leer_monto_tecleado(entry->text().toStdString());
}

QString amount_echo_text(const QString& typed) {
    if (typed.trimmed().isEmpty()) return {};
    const auto v = leer_monto_tecleado(typed.toStdString());
    if (!v) return QStringLiteral("Monto no valido");
    return QStringLiteral("Leido: Bs. ") + QString::fromStdString(texto_monto_leido(*v));
}

QLabel* add_amount_echo(QLineEdit* entry, QWidget* parent) {
    auto* echo = make_label(parent, {}, 11, false, GRAY);
    echo->setObjectName(entry->objectName() + QStringLiteral("_leido"));
    echo->setAccessibleName(QStringLiteral("Monto leido"));
    echo->setMinimumWidth(150);
    auto show = [entry, echo](const QString& text) {
        const QString said = amount_echo_text(text);
        echo->setText(said);
        echo->setStyleSheet(QStringLiteral("color: %1; background: transparent;")
                                .arg(said == QStringLiteral("Monto no valido") ? RED : GRAY));
        entry->setAccessibleDescription(said);
    };
    QObject::connect(entry, &QLineEdit::textChanged, echo, show);
    show(entry->text());
    return echo;
}

}  // namespace quorvi
