// Reports page (totals per concept code and per beneficiary) and History page (files written).

#include <QVBoxLayout>
#include <initializer_list>
#include <memory>

#include "ui/app.h"
#include "database/database.h"
#include "rules/rules.h"

namespace quorvi {

namespace {

std::optional<double> amount_of(const Record& r, const char* key) {
    if (r.is_null(key)) return std::nullopt;
    return r.get_double(key);
}

// Adds summary records to a table: the stored entries named by the table's columns, with tmfmt and
// trfmt formatted from the two amount entries given. `fix` may adjust the display record.
void add_summaries(DataTable* t, const std::vector<Record>& records, const char* monto,
                   const char* ret, const std::function<void(const Record&, Record&)>& fix = {}) {
    auto keys = std::make_shared<Record::Keys>();
    for (const auto& c : t->cols) keys->push_back(c.key);
    for (const auto& r : records) {
        Record disp(keys);
        for (std::size_t i = 0; i < keys->size(); ++i) {
            const std::string& k = (*keys)[i];
            if (k == "tmfmt")
                disp.set_at(i, fmt(amount_of(r, monto)));
            else if (k == "trfmt")
                disp.set_at(i, fmt(amount_of(r, ret)));
            else if (const Value* v = r.find(k))
                disp.set_at(i, *v);
        }
        if (fix) fix(r, disp);
        t->add_row(disp);
    }
}

}  // namespace

void App::_pg_rep() {
    _header(QStringLiteral("Reportes"), QStringLiteral("Resumen por concepto y beneficiario"));
    _periodo_bar();
    if (!cur_periodo) return;
    const std::int64_t pid = cur_periodo->get_int("id");

    // A card with its title above a table, 20 from the card's sides.
    auto titled_card = [this](const QString& title) {
        auto* card = _card();
        auto* l = new QVBoxLayout(card);
        l->setContentsMargins(20, 12, 20, 20);
        l->setSpacing(8);
        l->addWidget(_label(card, title, 14, true, NAVY), 0, Qt::AlignLeft);
        return std::make_pair(card, l);
    };

    auto [cc, cl] = titled_card(QStringLiteral("Por Codigo de Concepto"));
    auto* ct = _table(cc, {{"codigo_concepto", "Cod", 50},
                           {"descripcion", "Concepto", 270},
                           {"cantidad", "Cant", 60},
                           {"tmfmt", "Total Monto", 130},
                           {"trfmt", "Total Retenido", 130}});
    ct->setObjectName(QStringLiteral("rep_concepto"));
    ct->setFixedHeight(180);
    cl->addWidget(ct);
    _place(cc, QMargins(20, 0, 20, 10));

    auto [bc, bl] = titled_card(QStringLiteral("Por Beneficiario"));
    auto* bt = _table(bc, {{"rif", "RIF", 100},
                           {"nombre", "Nombre", 200},
                           {"cantidad", "Fact.", 60},
                           {"tmfmt", "Total Monto", 130},
                           {"trfmt", "Total Retenido", 130}});
    bt->setObjectName(QStringLiteral("rep_benef"));
    bl->addWidget(bt, 1);
    _place(bc, QMargins(20, 0, 20, 20), true);

    // A code the catalogue lacks (or describes with empty text) is named by the code itself.
    add_summaries(ct, get_resumen_por_concepto(pid), "total_monto", "total_ret",
                  [](const Record& r, Record& disp) {
                      const Value* d = r.find("descripcion");
                      const auto* text = d ? std::get_if<std::string>(d) : nullptr;
                      if (text && !text->empty()) return;
                      const Value* code = r.find("codigo_concepto");
                      disp.set("descripcion",
                               "Codigo " + (code ? value_text(*code) : std::string()));
                  });
    add_summaries(bt, get_resumen_por_beneficiario(pid), "total_monto", "total_ret");
}

void App::_pg_hist() {
    _header(QStringLiteral("Historial de XML Generados"),
            QStringLiteral("Registro de archivos creados"));
    auto* card = _card();
    auto* l = new QVBoxLayout(card);
    l->setContentsMargins(10, 10, 10, 10);
    l->setSpacing(0);
    auto* t = _table(card, {{"periodo", "Periodo", 70},
                            {"fecha_generacion", "Fecha", 150},
                            {"nombre_archivo", "Archivo", 280},
                            {"total_registros", "Reg.", 60},
                            {"tmfmt", "Total Monto", 120},
                            {"trfmt", "Total Retenido", 120}});
    t->setObjectName(QStringLiteral("hist_tabla"));
    _place(card, QMargins(20, 0, 20, 20), true);

    const std::vector<XmlHistoryRecord> hist = get_historial_xml();
    add_summaries(t, hist, "total_monto_operacion", "total_monto_retenido");
    if (!hist.empty()) {
        l->addWidget(t, 1);
        return;
    }
    // An empty history: the table's header, then the notice centred in the space left.
    t->setFixedHeight(60);
    l->addWidget(t);
    auto* none = _label(card, QStringLiteral("Sin archivos generados"), 14, false, GRAY);
    none->setObjectName(QStringLiteral("hist_vacio"));
    none->setAlignment(Qt::AlignCenter);
    l->addWidget(none, 1);
}

}  // namespace quorvi
