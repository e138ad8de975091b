#pragma once
// Several withholding agents, each in a data folder of its own (its database and its backups):
// the folders used recently, kept with QSettings; opening another folder and reloading the window
// on it; naming the agent and the data file in use. Also how the installed program names itself,
// which decides where QSettings and the per-user data folder live.

#include <QSettings>
#include <QString>
#include <QStringList>
#include <string>

#include "database/record.h"

class QApplication;
class QDialog;

namespace quorvi {

class App;

// Organisation and application names, from which QSettings and the per-user data folder
// (~/.local/share/Quorvi/quorvi-retenciones) are derived.
inline const QString ORG_NAME = QStringLiteral("Quorvi");
inline const QString APP_ID = QStringLiteral("quorvi-retenciones");
// Name of the desktop entry, of the AppStream component and of the icon in the icon theme.
inline const QString DESKTOP_ID = QStringLiteral("com.quorvi.retenciones");
// How many recent data folders are kept.
inline constexpr int RECENT_MAX = 10;

// The program's settings file (an .ini in the user's configuration folder); tests point QSettings'
// user folder elsewhere with QSettings::setPath.
QSettings app_settings();

// Once the application object exists: names the program, takes the per-user data folder for when
// the executable's folder cannot hold the data, sets the icon of the icon theme, and remembers the
// data folder of this start.
void setup_installation(QApplication& app);

// The data folders used recently that still exist, newest first.
QStringList recent_folders();
// Puts `dir` first among the recent folders.
void remember_folder(const QString& dir);
// Takes `dir` off the recent folders; its data stay.
void forget_folder(const QString& dir);

// The folder of the data in use and its database file.
QString data_folder();
QString data_file();
// What the data in use are: the database file, or the server, database and schema of the server
// agent in use.
QString data_in_use();
// The text of the "Acerca de" box: the program, the agent and the data file in use.
QString about_text();

// The window title and the status line name the agent; the status line's tooltip names the data
// file.
void name_agent(App& app);
// Makes `dir` the data folder (created, with its database, when missing) and reloads the window
// on it: the period chosen when that agent has it (else today's), an empty import preview, the
// dashboard. On a failure the window stays on
// the folder it had and the failure is thrown.
void open_agent_folder(App& app, const QString& dir);
// The period to show when another agent is opened: the one of key `chosen` when the agent has it,
// else today's month (made when missing).
PeriodRecord period_to_show(const std::string& chosen);
// The window on the agent just opened: its period, an empty import preview, the dashboard.
void show_agent(App& app, PeriodRecord periodo);
// The "Empresas" dialog: the recent folders by their agent's name and RIF, each with its path
// (list "agentes_lista", the folder in use first), "Olvidar" ("agentes_olvidar"), "Abrir"
// ("agentes_abrir"), "Otra carpeta..." ("agentes_otra", the folder chooser) and "Cancelar"
// ("agentes_cancelar").
QDialog* open_agents_dialog(App& app);

}  // namespace quorvi
