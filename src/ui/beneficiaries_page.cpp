#include "ui/beneficiaries_page.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>
#include <optional>
#include <stdexcept>
#include <string>

#include "database/database.h"
#include "rules/rules.h"
#include "ui/beneficiary_dialog.h"
#include "ui/dialogs.h"
#include "ui/export_actions.h"
#include "ui/search_text.h"
#include "ui/status_bar.h"

namespace quorvi {

namespace {

// Inactive beneficiaries, listed only on request, in a lighter grey than the rows' GRAY.
const QString INACTIVE_COLOR = QStringLiteral("#A0A0A0");

}  // namespace

void BeneficiariesPage::build() {
    header(QStringLiteral("Beneficiarios"), QStringLiteral("Medicos, empresas, proveedores"));

    auto* tools = new QWidget(this);
    tools->setObjectName(QStringLiteral("benef_tools"));
    auto* tl = new QHBoxLayout(tools);
    tl->setContentsMargins(0, 0, 0, 0);
    tl->setSpacing(0);
    auto* nuevo = button(tools, QStringLiteral("+ Nuevo"), {.bg = TEAL, .w = 130, .h = 32},
                         [this] { open_new(); });
    nuevo->setObjectName(QStringLiteral("benef_nuevo"));
    tl->addWidget(nuevo);
    tl->addSpacing(6);
    add_list_buttons(tools, tl);
    tl->addStretch(1);
    inactive_ = make_check(tools, QStringLiteral("Mostrar inactivos"));
    inactive_->setObjectName(QStringLiteral("benef_inactivos"));
    on(inactive_.data(), &QCheckBox::toggled, [this](bool) { refresh(); });
    tl->addWidget(inactive_);
    tl->addSpacing(15);
    search_ = make_entry(tools, 250, 13, QStringLiteral("Buscar..."));
    search_->setObjectName(QStringLiteral("benef_buscar"));
    search_->setAccessibleName(QStringLiteral("Buscar beneficiario por nombre o RIF"));
    search_->setToolTip(QStringLiteral("Nombre o RIF"));
    key_release(search_, [this] { refresh(); });
    tl->addWidget(search_);
    place(tools, QMargins(20, 0, 20, 0));

    auto* c = card();
    auto* cl = new QVBoxLayout(c);
    cl->setContentsMargins(10, 10, 10, 10);
    table_ = table(c, {{"rif", "RIF", 110},
                       {"nombre", "Nombre", 250},
                       {"tipo_persona", "Tipo", 60},
                       {"categoria", "Categ.", 100}});
    table_->setObjectName(QStringLiteral("benef_tabla"));
    name_table(table_, QStringLiteral("Beneficiarios"));
    // Double click or Enter opens "Editar Beneficiario"; the row id is the beneficiary's id.
    on(table_->body, &QAbstractItemView::activated, [this](const QModelIndex& index) {
        if (index.isValid() && table_)
            open_edit(table_->model()->row_id(table_->model()->added_row(index.row())));
    });
    cl->addWidget(table_);
    place(c, QMargins(20, 0, 20, 0), true);

    refresh();
}

// Reads the active beneficiaries (every one with "Mostrar inactivos" ticked, the inactive ones in
// a lighter grey) and lists those whose name or RIF contains the trimmed search text, compared in
// upper case without accents; a RIF typed with hyphens or points ("J-12345678-9") finds the stored
// one.
void BeneficiariesPage::refresh() {
    if (!table_) return;
    table_->clear();
    const std::vector<BeneficiaryRecord> all =
        get_all_beneficiarios(!(inactive_ && inactive_->isChecked()));
    const std::string q =
        search_ ? search_form(trim(search_->text().toStdString())) : std::string();
    const std::string q_rif = rif_form(q);
    for (const auto& b : all) {
        const std::string rif = b.get_text("rif");
        if (!q.empty() && !search_contains(b.get_text("nombre"), q) && !search_contains(rif, q) &&
            (q_rif.empty() || !search_contains(rif, q_rif)))
            continue;
        const bool activo = b.is_null("activo") || b.get_int("activo") != 0;
        table_->add_row(b, b.get_int("id"), activo ? QString() : INACTIVE_COLOR);
    }
}

// The annual relation of the beneficiary whose row is current (or of all), and the list as shown
// exported.
void BeneficiariesPage::add_list_buttons(QWidget* tools, QHBoxLayout* tl) {
    auto xport = [this](ExportFormat f) {
        export_table(host(), window(), table_, QStringLiteral("Beneficiarios"), f);
    };
    tl->setSpacing(6);
    add_tool_buttons(
        *this, tools, tl,
        {{"benef_relacion", "Relacion Anual", "Relacion anual de retenciones en PDF", BLUE, 120,
          [this] {
              std::optional<std::int64_t> id;
              if (const auto r = current_cell(table_, "rif"))
                  if (const auto b = find_beneficiario_by_rif(*r)) id = b->get_int("id");
              open_annual_relation(host(), window(), id);
          }},
         {"benef_excel", "Excel", "Exportar beneficiarios a Excel", GREEN, 70,
          [xport] { xport(ExportFormat::Xlsx); }},
         {"benef_csv", "CSV", "Exportar beneficiarios a CSV", GREEN, 70,
          [xport] { xport(ExportFormat::Csv); }}},
        32);
}

void BeneficiariesPage::open_new() {
    BeneficiaryForm f =
        make_beneficiary_form(window(), QStringLiteral("Nuevo Beneficiario"), 380, 250);
    QDialog* dlg = f.dlg;
    dlg_ = dlg;
    // A refused entry leaves the dialog open with everything typed in it; the RIF is tested first.
    auto save = [this, f] {
        const std::string r = normalizar_rif(f.rif->text().toStdString());
        const std::string n = upper(trim(f.nombre->text().toStdString()));
        if (!valid_rif(r)) {
            dialogs().error(f.dlg, QStringLiteral("RIF invalido"));
            return;
        }
        if (n.empty()) {
            dialogs().error(f.dlg, QStringLiteral("Nombre requerido"));
            return;
        }
        if (const auto found = find_beneficiario_by_rif(r)) {
            dialogs().warning(f.dlg, QStringLiteral("Aviso"),
                              QStringLiteral("El RIF %1 ya existe: %2")
                                  .arg(QString::fromStdString(r),
                                       QString::fromStdString(found->get_text("nombre"))));
            return;
        }
        // The combo texts go as typed.
        get_or_create_beneficiario(r, n, f.tipo->currentText().toStdString(),
                                   f.categ->currentText().toStdString());
        f.dlg->close();
        refresh();
    };
    auto* guardar = button(dlg, QStringLiteral("Guardar"), {.bg = TEAL}, save);
    guardar->setObjectName(QStringLiteral("guardar"));
    guardar->setDefault(true);
    f.lay->addLayout(dialog_buttons(dlg, {guardar}));
    f.lay->addStretch(1);
    dlg->show();
}

void BeneficiariesPage::open_edit(std::int64_t id) {
    std::optional<BeneficiaryRecord> b;
    for (auto& r : get_all_beneficiarios(false))
        if (r.get_int("id") == id) b = std::move(r);
    if (!b) {
        refresh();
        throw std::runtime_error("El beneficiario ya no existe");
    }
    BeneficiaryForm f =
        make_beneficiary_form(window(), QStringLiteral("Editar Beneficiario"), 380, 265, &*b);
    QDialog* dlg = f.dlg;
    dlg_ = dlg;
    const bool activo = b->is_null("activo") || b->get_int("activo") != 0;
    const std::int64_t lines = contar_retenciones_beneficiario(id);
    f.note->setText(QStringLiteral("%1 de retencion%2")
                        .arg(cuenta(lines, "linea", "lineas"))
                        .arg(activo ? QString() : QStringLiteral(" | INACTIVO")));
    f.note->show();

    // A RIF held by another beneficiary, an invalid RIF or an empty name are refused by storage
    // with their message over the dialog, which stays open.
    auto save = [this, f, id] {
        actualizar_beneficiario(id, f.rif->text().toStdString(), f.nombre->text().toStdString(),
                                f.tipo->currentText().toStdString(),
                                f.categ->currentText().toStdString());
        f.dlg->close();
        refresh();
        sbar().left(QStringLiteral("Beneficiario modificado"));
    };
    auto* guardar = button(dlg, QStringLiteral("Guardar"), {.bg = TEAL}, save);
    guardar->setObjectName(QStringLiteral("guardar"));
    guardar->setDefault(true);
    // Beneficiaries are never deleted, so their lines keep them; an inactive one leaves the list.
    auto* flag = button(dlg, activo ? QStringLiteral("Desactivar") : QStringLiteral("Activar"),
                        {.bg = activo ? RED : BLUE, .w = 100}, [this, dlg, id, activo] {
                            set_beneficiario_activo(id, !activo);
                            dlg->close();
                            refresh();
                            sbar().left(activo ? QStringLiteral("Beneficiario desactivado")
                                               : QStringLiteral("Beneficiario activado"));
                        });
    flag->setObjectName(QStringLiteral("activo"));
    f.lay->addLayout(dialog_buttons(dlg, {guardar, flag}));
    f.lay->addStretch(1);
    dlg->show();
}

}  // namespace quorvi
