#include "ui/amount_format.h"

#include <QSettings>

#include "ui/agents.h"

namespace quorvi {

namespace {
const QString KEY = QStringLiteral("formato_montos");
}

void aplicar_formato_montos_guardado() {
    const std::string stored = app_settings().value(KEY).toString().toStdString();
    usar_formato_montos(leer_formato_montos(stored).value_or(FormatoMontos::Punto));
}

void guardar_formato_montos(FormatoMontos f) {
    usar_formato_montos(f);
    app_settings().setValue(KEY, QString::fromUtf8(texto_formato_montos(f)));
}

}  // namespace quorvi
