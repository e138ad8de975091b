#include "ui/beneficiaries_page.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <string>

#include "database/database.h"
#include "rules/rules.h"
#include "ui/dialogs.h"
#include "ui/export_actions.h"

namespace quorvi {

namespace {

// A text as the search compares it: upper case without accents ("José" and "jose" both give
// "JOSE"). Names and RIFs are nearly always ASCII, whose full case mapping is the plain one; only
// other texts go through Unicode decomposition and ICU.
std::string search_form(const std::string& s) {
    for (unsigned char c : s)
        if (c >= 0x80) {
            QString d = QString::fromStdString(s).normalized(QString::NormalizationForm_D);
            d.removeIf([](QChar ch) { return ch.category() == QChar::Mark_NonSpacing; });
            return upper(d.toStdString());
        }
    std::string out = s;
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

// A RIF as typed in the search, without the hyphens, points and blanks people write in it.
std::string rif_form(const std::string& q) {
    std::string out;
    for (char c : q)
        if (c != '-' && c != '.' && c != ' ') out += c;
    return out;
}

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
    cl->addWidget(table_);
    place(c, QMargins(20, 0, 20, 0), true);

    refresh();
}

// Reads every beneficiary, inactive ones too, and lists those whose name or RIF contains the
// trimmed search text, compared in upper case without accents; a RIF typed with hyphens or points
// ("J-12345678-9") finds the stored one.
void BeneficiariesPage::refresh() {
    if (!table_) return;
    table_->clear();
    const std::vector<BeneficiaryRecord> all = get_all_beneficiarios(false);
    const std::string q =
        search_ ? search_form(trim(search_->text().toStdString())) : std::string();
    const std::string q_rif = rif_form(q);
    for (const auto& b : all) {
        if (!q.empty() && search_form(b.get_text("nombre")).find(q) == std::string::npos &&
            search_form(b.get_text("rif")).find(q) == std::string::npos &&
            (q_rif.empty() || search_form(b.get_text("rif")).find(q_rif) == std::string::npos))
            continue;
        table_->add_row(b);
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
    QDialog* dlg = make_dialog(window(), QStringLiteral("Nuevo Beneficiario"), 380, 250);
    dlg_ = dlg;
    auto* lay = new QVBoxLayout(dlg);
    lay->setContentsMargins(20, 20, 20, 15);
    lay->setSpacing(0);

    auto* grid = new QGridLayout();
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(8);
    auto row = [&](int r, const QString& text, QWidget* field) {
        auto* l = label(dlg, text);
        name_field(l, field);
        grid->addWidget(l, r, 0, Qt::AlignLeft | Qt::AlignVCenter);
        grid->addWidget(field, r, 1, Qt::AlignLeft | Qt::AlignVCenter);
    };
    auto* rif = make_entry(dlg, 200, 13, QStringLiteral("J123456789"));
    rif->setObjectName(QStringLiteral("rif"));
    row(0, QStringLiteral("RIF:"), rif);
    auto* nombre = make_entry(dlg, 200);
    nombre->setObjectName(QStringLiteral("nombre"));
    row(1, QStringLiteral("Nombre:"), nombre);
    auto* tipo = make_combo(dlg,
                            {QStringLiteral("PNR"), QStringLiteral("PNNR"), QStringLiteral("PJD"),
                             QStringLiteral("PJND")},
                            200, 13, true);
    tipo->setObjectName(QStringLiteral("tipo"));
    row(2, QStringLiteral("Tipo:"), tipo);
    auto* categ = make_combo(dlg,
                             {QStringLiteral("MEDICO"), QStringLiteral("EMPRESA"),
                              QStringLiteral("PROVEEDOR"), QStringLiteral("OTRO")},
                             200, 13, true);
    categ->setObjectName(QStringLiteral("categ"));
    row(3, QStringLiteral("Categ.:"), categ);
    grid->setColumnStretch(2, 1);
    lay->addLayout(grid);
    lay->addSpacing(16);

    // A refused entry leaves the dialog open with everything typed in it; the RIF is tested first.
    auto save = [this, dlg, rif, nombre, tipo, categ] {
        const std::string r = normalizar_rif(rif->text().toStdString());
        const std::string n = upper(trim(nombre->text().toStdString()));
        if (!valid_rif(r)) {
            dialogs().error(dlg, QStringLiteral("RIF invalido"));
            return;
        }
        if (n.empty()) {
            dialogs().error(dlg, QStringLiteral("Nombre requerido"));
            return;
        }
        // An existing RIF keeps its stored beneficiary as it is; the combo texts go as typed.
        get_or_create_beneficiario(r, n, tipo->currentText().toStdString(),
                                   categ->currentText().toStdString());
        dlg->close();
        refresh();
    };
    auto* guardar = button(dlg, QStringLiteral("Guardar"), {.bg = TEAL}, save);
    guardar->setObjectName(QStringLiteral("guardar"));
    guardar->setDefault(true);
    auto* cancelar =
        button(dlg, QStringLiteral("Cancelar"), {.bg = GRAY, .w = 90}, [dlg] { dlg->reject(); });
    cancelar->setObjectName(QStringLiteral("cancelar"));
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    buttons->addWidget(guardar);
    buttons->addWidget(cancelar);
    buttons->addStretch(1);
    lay->addLayout(buttons);
    lay->addStretch(1);
    dlg->show();
}

}  // namespace quorvi
