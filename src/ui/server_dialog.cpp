#include "ui/server_dialog.h"

#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>
#include <ctime>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "database/database.h"
#include "rules/rules.h"
#include "ui/agents.h"
#include "ui/app.h"
#include "ui/folder_memory.h"

namespace quorvi {

namespace fs = std::filesystem;

namespace {

const QString KEY = QStringLiteral("servidor/");
const QString TITLE = QStringLiteral("Servidor de la oficina");
const QStringList SSL_MODES = {QStringLiteral("prefer"), QStringLiteral("require"),
                               QStringLiteral("verify-full"), QStringLiteral("disable")};

QString qtext(const std::string& s) { return QString::fromStdString(s); }

// What the dialog knows of the server while it is open: the password, when the server wanted one,
// lives here only and goes with the dialog.
struct State {
    PgSettings settings;
    std::optional<std::string> password;
    std::vector<AgenteServidor> agents;
};

std::optional<std::string_view> password_of(const State& st) {
    if (!st.password) return std::nullopt;
    return std::string_view(*st.password);
}

// Asks for the password when the server wants one that libpq's password file does not give.
// False when the user cancelled.
bool ask_password(App& app, QWidget* over, State& st) {
    if (st.password || !servidor_pide_clave(st.settings)) return true;
    const std::optional<QString> pw =
        app.dialogs.password(over, TITLE,
                             QStringLiteral("Clave del usuario %1 en %2:")
                                 .arg(qtext(st.settings.user), qtext(st.settings.host)));
    if (!pw) return false;
    st.password = pw->toStdString();
    return true;
}

// A schema name the server takes for a new agent, or an error in Spanish.
std::string checked_schema(const QString& text) {
    const std::string name = text.trimmed().toStdString();
    if (name.empty()) throw std::invalid_argument("Escriba el nombre del nuevo agente (esquema)");
    if (name.size() > 63)
        throw std::invalid_argument(
            "El nombre del esquema es demasiado largo (63 bytes como maximo)");
    if (name.rfind("pg_", 0) == 0)
        throw std::invalid_argument(
            "Los nombres que empiezan por pg_ son del servidor: elija otro");
    return name;
}

QString agent_text(const AgenteServidor& a) {
    QString label = qtext(a.nombre);
    if (!a.rif.empty()) label += QStringLiteral(" (%1)").arg(qtext(a.rif));
    return QStringLiteral("%1  -  esquema %2").arg(label, qtext(a.esquema));
}

// "agente_20261218_0930": a backup's file name from the schema and the time.
QString backup_name(const std::string& schema, const char* ext) {
    QString base;
    for (const QChar c : qtext(schema))
        base += c.isLetterOrNumber() || c == QLatin1Char('-') ? c : QLatin1Char('_');
    const std::tm now = local_now();
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &now);
    return QStringLiteral("%1_%2.%3").arg(base, QString::fromLatin1(stamp), QLatin1String(ext));
}

// For an action on the server agent in use: the agent and a folder chosen for it, the password
// asked when the server wants one; none when no server agent is in use or the user cancelled.
std::optional<std::pair<AgenteEnUso, QString>> in_use_target(App& app, QWidget* over, State& st,
                                                             const QString& purpose,
                                                             const QString& title) {
    std::optional<AgenteEnUso> agent = agente_servidor_en_uso();
    if (!agent) return std::nullopt;
    const QString dir = choose_folder_for(app.dialogs, over, purpose, title);
    if (dir.isEmpty()) return std::nullopt;
    st.settings = agent->servidor;
    if (!ask_password(app, over, st)) return std::nullopt;
    return std::make_pair(std::move(*agent), dir);
}

}  // namespace

PgSettings saved_server() {
    QSettings s = app_settings();
    PgSettings out;
    out.host = s.value(KEY + QStringLiteral("host")).toString().toStdString();
    out.port =
        s.value(KEY + QStringLiteral("puerto"), QStringLiteral("5432")).toString().toStdString();
    out.database = s.value(KEY + QStringLiteral("base")).toString().toStdString();
    out.user = s.value(KEY + QStringLiteral("usuario")).toString().toStdString();
    out.sslmode =
        s.value(KEY + QStringLiteral("ssl"), QStringLiteral("prefer")).toString().toStdString();
    return out;
}

void save_server(const PgSettings& p) {
    QSettings s = app_settings();
    s.setValue(KEY + QStringLiteral("host"), qtext(p.host));
    s.setValue(KEY + QStringLiteral("puerto"), qtext(p.port));
    s.setValue(KEY + QStringLiteral("base"), qtext(p.database));
    s.setValue(KEY + QStringLiteral("usuario"), qtext(p.user));
    s.setValue(KEY + QStringLiteral("ssl"), qtext(p.sslmode));
}

void open_server_agent(App& app, const PgSettings& s, const std::string& schema,
                       std::optional<std::string> password) {
    // The period chosen stays chosen when the other agent has it too.
    const std::string chosen = app.cur_periodo ? app.cur_periodo->get_text("periodo") : "";
    const std::shared_ptr<Storage> before = storage();
    descartar_backup_anticipado();  // a copy of the folder's database
    std::optional<PeriodRecord> periodo;
    try {
        usar_agente_servidor(s, schema, password);
        periodo = period_to_show(chosen);
    } catch (...) {
        usar_storage(before);
        throw;
    }
    if (password) std::fill(password->begin(), password->end(), '\0');
    show_agent(app, std::move(*periodo));
}

QDialog* open_server_dialog(App& app) {
    auto [dlg, lay, grid] = make_form_dialog(&app, TITLE, 600, 560);
    auto st = std::make_shared<State>();
    st->settings = saved_server();

    auto* host = make_entry(dlg, 300, 13, QStringLiteral("servidor.oficina.local"),
                            qtext(st->settings.host));
    auto* port = make_entry(dlg, 90, 13, {}, qtext(st->settings.port));
    auto* base = make_entry(dlg, 300, 13, {}, qtext(st->settings.database));
    auto* user = make_entry(dlg, 300, 13, {}, qtext(st->settings.user));
    auto* ssl = make_combo(dlg, SSL_MODES, 160);
    ssl->setCurrentIndex(std::max<qsizetype>(0, SSL_MODES.indexOf(qtext(st->settings.sslmode))));
    add_form_row(grid, 0, QStringLiteral("Servidor:"), host, "servidor_host");
    add_form_row(grid, 1, QStringLiteral("Puerto:"), port, "servidor_puerto");
    add_form_row(grid, 2, QStringLiteral("Base de datos:"), base, "servidor_base");
    add_form_row(grid, 3, QStringLiteral("Usuario:"), user, "servidor_usuario");
    add_form_row(grid, 4, QStringLiteral("Seguridad (SSL):"), ssl, "servidor_ssl");
    auto* note = make_label(dlg,
                            QStringLiteral("La clave no se guarda: se pide al conectar, salvo que "
                                           "este en el archivo ~/.pgpass del usuario."),
                            11, false, GRAY);
    note->setWordWrap(true);

    auto* title = make_label(dlg, QStringLiteral("Agentes en el servidor:"), 12, true, NAVY);
    auto* list = new QListWidget(dlg);
    list->setObjectName(QStringLiteral("servidor_agentes"));
    name_field(title, list);
    auto* schema = make_entry(dlg, 260, 13, QStringLiteral("nombre del esquema"));
    schema->setObjectName(QStringLiteral("servidor_esquema"));
    auto* schema_label = make_label(dlg, QStringLiteral("Nuevo agente:"));

    auto fill = [list, st] {
        list->clear();
        for (const AgenteServidor& a : st->agents) {
            auto* item = new QListWidgetItem(agent_text(a), list);
            item->setData(Qt::UserRole, qtext(a.esquema));
            item->setData(Qt::AccessibleTextRole, agent_text(a));
        }
        if (list->count() > 0) list->setCurrentRow(0);
    };
    // The settings typed, kept for the next time; a change of server forgets the password.
    auto read_fields = [=] {
        PgSettings s;
        s.host = host->text().trimmed().toStdString();
        s.port = port->text().trimmed().toStdString();
        s.database = base->text().trimmed().toStdString();
        s.user = user->text().trimmed().toStdString();
        s.sslmode = ssl->currentText().toStdString();
        if (s.host.empty() || s.database.empty() || s.user.empty())
            throw std::invalid_argument(
                "Escriba el servidor, la base de datos y el usuario de la oficina");
        if (s.host != st->settings.host || s.port != st->settings.port ||
            s.database != st->settings.database || s.user != st->settings.user)
            st->password.reset();
        st->settings = s;
        save_server(s);
    };
    // Connects (asking for the password when needed) and lists the agents; false when the user
    // cancelled the password. A password the server refused is forgotten, so the next try asks
    // again.
    auto connect = [&app, dlg, st, fill, read_fields] {
        read_fields();
        if (!ask_password(app, dlg, *st)) return false;
        try {
            st->agents = listar_agentes_servidor(st->settings, password_of(*st));
        } catch (const std::exception&) {
            st->password.reset();
            throw;
        }
        fill();
        return true;
    };

    auto* conectar = make_button(dlg, QStringLiteral("Conectar"), {.bg = BLUE, .w = 110},
                                 [&app, dlg, connect] { app.guard([&] { connect(); }, dlg); });
    conectar->setObjectName(QStringLiteral("servidor_conectar"));

    auto open = [&app, dlg, st](const std::string& name) {
        open_server_agent(app, st->settings, name, st->password);
        dlg->close();
    };
    auto* abrir =
        make_button(dlg, QStringLiteral("Abrir"), {.bg = TEAL, .w = 100}, [&app, dlg, list, open] {
            app.guard(
                [&] {
                    QListWidgetItem* item = list->currentItem();
                    if (!item)
                        throw std::invalid_argument("Conecte con el servidor y elija un agente");
                    open(item->data(Qt::UserRole).toString().toStdString());
                },
                dlg);
        });
    abrir->setObjectName(QStringLiteral("servidor_abrir"));
    QObject::connect(list, &QListWidget::itemActivated, abrir, [abrir] { abrir->click(); });

    auto* crear = make_button(dlg, QStringLiteral("Crear agente"), {.bg = BLUE, .w = 120},
                              [&app, dlg, st, schema, connect, open] {
                                  app.guard(
                                      [&] {
                                          const std::string name = checked_schema(schema->text());
                                          if (!connect()) return;
                                          for (const AgenteServidor& a : st->agents)
                                              if (a.esquema == name)
                                                  throw std::invalid_argument(
                                                      "El servidor ya tiene un agente con el "
                                                      "esquema \"" +
                                                      name + "\"");
                                          open(name);
                                      },
                                      dlg);
                              });
    crear->setObjectName(QStringLiteral("servidor_crear"));

    auto* copiar = make_button(
        dlg, QStringLiteral("Copiar al servidor"), {.bg = BLUE, .w = 150},
        [&app, dlg, st, schema, connect, fill] {
            app.guard(
                [&] {
                    if (!archivo_en_uso())
                        throw std::invalid_argument(
                            "Abra primero la carpeta del agente que quiere copiar al servidor");
                    const std::string name = checked_schema(schema->text());
                    if (!connect()) return;
                    const ResultadoCopia r = copiar_al_servidor(
                        fs::path(get_db_path()), st->settings, name, password_of(*st));
                    st->agents = listar_agentes_servidor(st->settings, password_of(*st));
                    fill();
                    app.dialogs.info(
                        dlg, TITLE,
                        QStringLiteral("El agente se copio al esquema \"%1\" y se comprobo fila "
                                       "por fila: %2, total retenido %3. La carpeta no cambio.")
                            .arg(qtext(name), cuenta(r.lineas, "linea", "lineas"),
                                 qtext(fmt(r.total_retenido))));
                },
                dlg);
        });
    copiar->setObjectName(QStringLiteral("servidor_copiar"));

    // While a server agent is in use: its copy into a folder of its own, and its backup.
    const std::optional<AgenteEnUso> in_use = agente_servidor_en_uso();
    auto* a_archivo = make_button(
        dlg, QStringLiteral("Copiar a archivo..."), {.bg = BLUE, .w = 150}, [&app, dlg, st] {
            app.guard(
                [&] {
                    const auto target =
                        in_use_target(app, dlg, *st, folder_purpose::EMPRESAS,
                                      QStringLiteral("Carpeta nueva para los datos del agente"));
                    if (!target) return;
                    const auto& [agent, dir] = *target;
                    const fs::path file = fs::path(dir.toStdString()) / DB_NAME;
                    const ResultadoCopia r =
                        copiar_a_archivo(agent.servidor, agent.esquema, file, password_of(*st));
                    remember_folder(dir);
                    app.dialogs.info(
                        dlg, TITLE,
                        QStringLiteral("El agente se copio en %1 y se comprobo fila por fila: %2, "
                                       "total retenido %3. Abralo desde \"Empresas\".")
                            .arg(qpath(file), cuenta(r.lineas, "linea", "lineas"),
                                 qtext(fmt(r.total_retenido))));
                },
                dlg);
        });
    a_archivo->setObjectName(QStringLiteral("servidor_a_archivo"));
    auto* respaldar =
        make_button(dlg, QStringLiteral("Respaldar..."), {.bg = BLUE, .w = 120}, [&app, dlg, st] {
            app.guard(
                [&] {
                    const auto target =
                        in_use_target(app, dlg, *st, folder_purpose::EXPORTAR,
                                      QStringLiteral("Carpeta del respaldo del agente"));
                    if (!target) return;
                    const auto& [agent, dir] = *target;
                    const std::optional<fs::path> pg_dump = buscar_pg_dump();
                    const fs::path file =
                        fs::path(dir.toStdString()) /
                        backup_name(agent.esquema, pg_dump ? "backup" : "db").toStdString();
                    const FormatoRespaldo f = respaldar_servidor(agent.servidor, agent.esquema,
                                                                 file, pg_dump, password_of(*st));
                    app.dialogs.info(
                        dlg, TITLE,
                        f == FormatoRespaldo::PgDump
                            ? QStringLiteral("Respaldo guardado en %1 (formato de pg_dump; se "
                                             "restaura con pg_restore, vea la guia).")
                                  .arg(qpath(file))
                            : QStringLiteral("Respaldo guardado en %1 (una base de datos de este "
                                             "programa: pg_dump no esta instalado).")
                                  .arg(qpath(file)));
                },
                dlg);
        });
    respaldar->setObjectName(QStringLiteral("servidor_respaldar"));
    a_archivo->setVisible(in_use.has_value());
    respaldar->setVisible(in_use.has_value());

    auto* connect_row = new QHBoxLayout();
    connect_row->addWidget(note, 1);
    connect_row->addWidget(conectar);
    lay->addSpacing(6);
    lay->addLayout(connect_row);
    lay->addSpacing(10);
    lay->addWidget(title);
    lay->addSpacing(4);
    lay->addWidget(list, 1);
    lay->addSpacing(8);
    auto* new_row = new QHBoxLayout();
    new_row->setSpacing(8);
    name_field(schema_label, schema);
    new_row->addWidget(schema_label);
    new_row->addWidget(schema);
    new_row->addWidget(crear);
    new_row->addWidget(copiar);
    new_row->addStretch(1);
    lay->addLayout(new_row);
    lay->addSpacing(10);
    auto* server_row = new QHBoxLayout();
    server_row->setSpacing(8);
    server_row->addWidget(a_archivo);
    server_row->addWidget(respaldar);
    server_row->addStretch(1);
    lay->addLayout(server_row);
    lay->addSpacing(6);
    lay->addLayout(dialog_buttons(dlg, {abrir}));
    abrir->setDefault(true);
    dlg->show();
    host->setFocus(Qt::OtherFocusReason);
    return dlg;
}

}  // namespace quorvi
