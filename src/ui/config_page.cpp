#include "ui/config_page.h"

#include <QComboBox>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "database/database.h"
#include "output/documents.h"
#include "rules/amount_text.h"
#include "rules/concepts.h"
#include "rules/rules.h"
#include "ui/amount_field.h"
#include "ui/amount_format.h"
#include "ui/backups_dialog.h"
#include "ui/concepts_dialog.h"
#include "ui/dialogs.h"
#include "ui/folder_memory.h"
#include "ui/status_bar.h"

namespace quorvi {

namespace {

struct Field {
    const char* key;
    const char* label;
    int width;
    const char* placeholder;  // the expected form of the value
};

// The largest tax unit accepted, in bolivares.
constexpr double MAX_UT = 1e9;

// The form's rows, in the order they are shown and stored.
const Field FIELDS[] = {
    {"rif_agente", "RIF Agente:", 150, "J123456789"},
    {"nombre_agente", "Razon Social:", 500, ""},
    {"valor_ut", "Unidad Tributaria (Bs.):", 100, "43.00"},
    {"ruta_salida_xml", "Ruta Salida XML:", 500, ""},
};

// The agent's details its vouchers carry, kept apart from the configuration row.
const Field AGENT_FIELDS[] = {
    {AJUSTE_DOMICILIO, "Domicilio Fiscal:", 500, "Av. Principal, Edif. Centro, piso 1, Caracas"},
    {AJUSTE_TELEFONO, "Telefono:", 200, "0212-5551234"},
};

// The line of the information strip: minimum and sustraendo of code 002 at 3 % for a tax unit.
QString info_text(double ut) {
    const double minimo = 1000.0 * ut / 12.0;
    const double sustraendo = redondear_centimos(minimo * 3.0 / 100.0);
    return QStringLiteral("Cod.002 PNR 3%: Minimo=Bs.") + QString::fromStdString(fmt(minimo)) +
           QStringLiteral(" Sustraendo=Bs.") + QString::fromStdString(fmt(sustraendo));
}

}  // namespace

void ConfigPage::build() {
    header(QStringLiteral("Configuracion"), QStringLiteral("Agente y parametros"));
    const ConfigRecord cfg = get_config();

    auto* c = card();
    auto* cl = new QVBoxLayout(c);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->setSpacing(0);

    // The form: label, entry and, on the folder row, the chooser button.
    auto* form = new QWidget(c);
    form->setObjectName(QStringLiteral("config_form"));
    auto* grid = new QGridLayout(form);
    grid->setContentsMargins(30, 20, 30, 20);
    grid->setHorizontalSpacing(0);
    grid->setVerticalSpacing(0);
    // One row of the form: the label, and the entry with its text.
    int r = 0;
    auto add_row = [&](const Field& f, const std::string& text) {
        auto* l = label(form, QString::fromUtf8(f.label), 12, true, NAVY);
        l->setContentsMargins(0, 6, 10, 6);
        grid->addWidget(l, r, 0, Qt::AlignLeft | Qt::AlignVCenter);
        auto* e = make_entry(form, f.width, 12, QString::fromUtf8(f.placeholder),
                             QString::fromStdString(text));
        e->setObjectName(QString::fromUtf8(f.key));
        name_field(l, e);
        grid->addWidget(e, r, 1, Qt::AlignLeft | Qt::AlignVCenter);
        grid->setRowMinimumHeight(r, 28 + 12);
        ++r;
        return std::make_pair(std::string(f.key), e);
    };
    // Field name -> entry, in form order; shared by browse and save, alive with the page.
    std::vector<std::pair<std::string, QLineEdit*>> entries, agent_entries;
    for (const auto& f : FIELDS) {
        // Absent or null leaves the entry empty; a number shows in its shortest form (43.0), in
        // a form the entry reads back as the same number.
        const Value* stored = cfg.find(f.key);
        const double* number = stored ? std::get_if<double>(stored) : nullptr;
        entries.push_back(add_row(f, number ? texto_monto_editable(*number) : cfg.get_text(f.key)));
    }
    for (const auto& f : AGENT_FIELDS)
        agent_entries.push_back(add_row(f, get_ajuste_agente(f.key)));
    // The month the fiscal year starts, kept outside the configuration row: Tarifa N. 2 adds up
    // each beneficiary's payments from it.
    auto* mes_label = label(form, QStringLiteral("Inicio del ejercicio:"), 12, true, NAVY);
    mes_label->setContentsMargins(0, 6, 10, 6);
    grid->addWidget(mes_label, r, 0, Qt::AlignLeft | Qt::AlignVCenter);
    QStringList meses;
    for (int m = 1; m <= 12; ++m) meses << QString::fromStdString(nombre_mes(m));
    auto* mes = make_combo(form, meses, 150, 12);
    mes->setObjectName(QStringLiteral("mes_ejercicio"));
    mes->setCurrentIndex(get_mes_inicio_ejercicio() - 1);
    name_field(mes_label, mes);
    // Beside it, how amounts are shown on every page and document.
    auto* mes_box = new QWidget(form);
    auto* mbl = new QHBoxLayout(mes_box);
    mbl->setContentsMargins(0, 0, 0, 0);
    mbl->setSpacing(10);
    mbl->addWidget(mes);
    mbl->addSpacing(10);
    auto* formato_label = label(mes_box, QStringLiteral("Formato de montos:"), 12, true, NAVY);
    mbl->addWidget(formato_label);
    auto* formato = make_combo(mes_box,
                               {QString::fromUtf8(texto_formato_montos(FormatoMontos::Punto)),
                                QString::fromUtf8(texto_formato_montos(FormatoMontos::Coma))},
                               120, 12);
    formato->setObjectName(QStringLiteral("formato_montos"));
    formato->setCurrentIndex(formato_montos() == FormatoMontos::Coma ? 1 : 0);
    name_field(formato_label, formato);
    mbl->addWidget(formato);
    grid->addWidget(mes_box, r, 1, Qt::AlignLeft | Qt::AlignVCenter);
    grid->setRowMinimumHeight(r, 28 + 12);
    grid->setColumnStretch(3, 1);
    QLineEdit* ruta = entries[3].second;
    // A check digit that does not match is told beside the RIF as it is typed, never refused:
    // SENIAT is the authority.
    // It stays in the entries' column, so that it never pushes the folder button over its entry.
    QLineEdit* rif_entry = entries[0].second;
    auto* rif_box = new QWidget(form);
    auto* rb = new QHBoxLayout(rif_box);
    rb->setContentsMargins(0, 0, 0, 0);
    rb->setSpacing(10);
    grid->removeWidget(rif_entry);
    rb->addWidget(rif_entry);
    auto* aviso_rif = label(rif_box, {}, 11, false, RED);
    aviso_rif->setObjectName(QStringLiteral("aviso_rif_agente"));
    aviso_rif->setWordWrap(true);
    aviso_rif->setFixedWidth(330);  // with the entry, no wider than the widest entry
    rb->addWidget(aviso_rif);
    grid->addWidget(rif_box, 0, 1, Qt::AlignLeft | Qt::AlignVCenter);
    auto show_rif_warning = [aviso_rif](const QString& text) {
        const std::string aviso = aviso_digito_rif(text.toStdString());
        aviso_rif->setText(QString::fromStdString(aviso));
        aviso_rif->setVisible(!aviso.empty());
    };
    on(entries[0].second, &QLineEdit::textChanged, show_rif_warning);
    show_rif_warning(entries[0].second->text());
    QLineEdit* ut_entry = entries[2].second;
    // What the tax unit reads as, right beside it.
    auto* ut_box = new QWidget(form);
    auto* ub = new QHBoxLayout(ut_box);
    ub->setContentsMargins(0, 0, 0, 0);
    ub->setSpacing(10);
    grid->removeWidget(ut_entry);
    ub->addWidget(ut_entry);
    ub->addWidget(add_amount_echo(ut_entry, ut_box));
    grid->addWidget(ut_box, 2, 1, Qt::AlignLeft | Qt::AlignVCenter);

    auto browse = [this, ruta] {
        const QString dir = choose_folder_for(dialogs(), window(), folder_purpose::SALIDA_XML, {},
                                              ruta->text().trimmed());
        if (!dir.isEmpty()) ruta->setText(dir);
    };
    auto* dots = button(form, QStringLiteral("..."), {.bg = BLUE, .w = 40, .h = 28}, browse);
    dots->setObjectName(QStringLiteral("browse"));
    dots->setAccessibleName(QStringLiteral("Elegir carpeta de salida"));
    // The folder entry and its button share a box, so that at the window's minimum width the
    // entry gives up some of its 500 px rather than sit under the button.
    auto* ruta_box = new QWidget(form);
    auto* db = new QHBoxLayout(ruta_box);
    db->setContentsMargins(0, 0, 0, 0);
    db->setSpacing(5);
    grid->removeWidget(ruta);
    ruta->setMinimumWidth(380);
    ruta->setMaximumWidth(500);
    ruta->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    db->addWidget(ruta, 1);
    db->addWidget(dots);
    db->addStretch(0);
    grid->addWidget(ruta_box, 3, 1, 1, 3, Qt::AlignVCenter);
    cl->addWidget(form);
    // Tab goes through the form as it reads: each field, the folder's button after its entry.
    QWidget* chain[] = {entries[0].second,       entries[1].second,       ut_entry, ruta,   dots,
                        agent_entries[0].second, agent_entries[1].second, mes,      formato};
    for (std::size_t i = 1; i < std::size(chain); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);

    // Information strip, worked out once from the tax unit as just filled in.
    const double ut_shown = amount_of(ut_entry).value_or(43.0);
    auto* strip = new QFrame(c);
    strip->setObjectName(QStringLiteral("info_strip"));
    strip->setStyleSheet(
        QStringLiteral("QFrame#info_strip { background-color: %1; border-radius: 8px; }")
            .arg(TEAL_LIGHT));
    auto* sl = new QVBoxLayout(strip);
    sl->setContentsMargins(16, 10, 16, 10);
    auto* info = label(strip, info_text(ut_shown), 11, false, TEAL);
    info->setObjectName(QStringLiteral("info"));
    sl->addWidget(info);
    auto* strip_box = new QWidget(c);
    auto* sb = new QVBoxLayout(strip_box);
    sb->setContentsMargins(30, 10, 30, 20);
    sb->addWidget(strip);
    cl->addWidget(strip_box);

    auto save = [this, entries, agent_entries, info, mes, formato, ut_entry] {
        std::vector<std::string> vals;
        for (const auto& [key, e] : entries) vals.push_back(trim(e->text().toStdString()));
        // The RIF goes into the declaration as stored: normalised as every RIF is, and refused
        // when it is not one.
        vals[0] = normalizar_rif(vals[0]);
        if (!valid_rif(vals[0])) {
            dialogs().error(window(), QStringLiteral("RIF invalido"));
            return;
        }
        // Written either way ("43,50", "1.234,56", "1,234.56"); letters, empty text, infinity
        // or not-a-number are refused before anything is stored, and so is a tax unit that
        // cannot be one (zero, negative, or beyond any real value).
        const std::optional<double> ut = leer_monto_tecleado(vals[2]);
        if (!ut || !(*ut > 0.0) || *ut > MAX_UT) {
            dialogs().error(window(), QStringLiteral("Valor invalido"));
            return;
        }
        update_config({{entries[0].first, vals[0]},
                       {entries[1].first, vals[1]},
                       {entries[2].first, *ut},
                       {entries[3].first, vals[3]}});
        std::vector<std::pair<std::string, std::string>> agent;
        for (const auto& [key, e] : agent_entries)
            agent.emplace_back(key, trim(e->text().toStdString()));
        set_ajustes_agente(agent);
        set_mes_inicio_ejercicio(mes->currentIndex() + 1);
        const FormatoMontos antes = formato_montos();
        guardar_formato_montos(formato->currentIndex() == 1 ? FormatoMontos::Coma
                                                            : FormatoMontos::Punto);
        // What the tax unit reads as, told again in the format now chosen.
        if (formato_montos() != antes) emit ut_entry->textChanged(ut_entry->text());
        // The current period shows the new tax unit until it is read again from storage.
        if (periodo()) periodo()->set("valor_ut", *ut);
        host().refresh_status();
        info->setText(info_text(*ut));
        sbar().left(QStringLiteral("Configuracion guardada"));
        dialogs().info(window(), QStringLiteral("OK"), QStringLiteral("Guardado"));
    };
    auto* guardar =
        button(c, QStringLiteral("Guardar"),
               {.bg = TEAL, .hover = GREEN, .w = 200, .h = 38, .size = 13, .bold = true}, save);
    guardar->setObjectName(QStringLiteral("guardar"));
    // Enter in any field saves, as the button does.
    for (const auto& [key, e] : entries) on(e, &QLineEdit::returnPressed, save);
    for (const auto& [key, e] : agent_entries) on(e, &QLineEdit::returnPressed, save);
    cl->addWidget(guardar, 0, Qt::AlignHCenter);
    cl->addSpacing(10);
    // The two tables the agent keeps beside the form, side by side.
    auto* tables = new QHBoxLayout;
    tables->setSpacing(10);
    tables->addStretch(1);
    auto* copias = button(c, QStringLiteral("Copias de seguridad"), {.bg = BLUE, .w = 200, .h = 32},
                          [this] { open_backups(); });
    copias->setObjectName(QStringLiteral("copias"));
    tables->addWidget(copias);
    auto* conceptos = button(c, QStringLiteral("Conceptos"), {.bg = BLUE, .w = 200, .h = 32},
                             [this] { open_concepts(); });
    conceptos->setObjectName(QStringLiteral("conceptos"));
    tables->addWidget(conceptos);
    tables->addStretch(1);
    cl->addLayout(tables);
    cl->addSpacing(20);
    cl->addStretch(1);

    place(c, QMargins(20, 10, 20, 10), true);
}

void ConfigPage::open_concepts() {
    concepts_dlg_ = open_concepts_dialog(
        window(), dialogs(),
        [this](const std::function<void()>& fn, QWidget* over) { host().run_guarded(fn, over); });
}

void ConfigPage::open_backups() {
    backups_dlg_ = open_backups_dialog(
        window(), dialogs(),
        [this](const std::function<void()>& fn, QWidget* over) { host().run_guarded(fn, over); },
        [this](const std::filesystem::path& backup, QDialog* dlg) {
            restaurar_backup(backup);
            dlg->close();
            PageHost& h = host();  // the page is rebuilt by the reload
            h.reload_data();
            h.status_bar().left(QStringLiteral("Copia restaurada: %1")
                                    .arg(QString::fromStdString(backup.filename().string())));
        });
}

}  // namespace quorvi
