#pragma once
// What a page may ask of the window that shows it: the shared state (current period, status line,
// dialogs), the guard that turns a failure into an "Error" box, and the frame's own actions
// (navigation, period change, new period). Pages know nothing else of the window and nothing of
// each other.

#include <QString>
#include <functional>
#include <optional>

#include "database/record.h"

class QWidget;

namespace quorvi {

class Dialogs;
class LineUndo;
class StatusBar;

class PageHost {
public:
    virtual ~PageHost() = default;

    virtual Dialogs& host_dialogs() = 0;
    // The current period (none until the window has one).
    virtual std::optional<PeriodRecord>& current_periodo() = 0;
    virtual StatusBar& status_bar() = 0;
    // Runs a user action; a failure shows an "Error" box over `over` (the main window when null).
    virtual void run_guarded(const std::function<void()>& action, QWidget* over) = 0;
    // Runs work that a running action asked for (a print preview drawing its pages) and is not a
    // second user action: it runs even while an action is running; a failure shows an "Error" box.
    virtual void run_caught(const std::function<void()>& work, QWidget* over) = 0;
    // Shows the page of `key`.
    virtual void show_page(const QString& key) = 0;
    // Makes the period of `key` current and rebuilds the page shown.
    virtual void choose_periodo(const QString& key) = 0;
    // Opens the new-period dialog.
    virtual void open_new_periodo() = 0;
    // Rewrites the status line's period text.
    virtual void refresh_status() = 0;
    // After the database file was replaced: reads the current period again (today's when the new
    // file lacks it), rewrites the status line and rebuilds the page shown.
    virtual void reload_data() = 0;
    // Opens the "Empresas" dialog, which may reload the window on another agent's data folder.
    virtual void open_agents() = 0;
    // The deletes of lines that can still be undone; they live as long as the window.
    virtual LineUndo& line_undo() = 0;
};

}  // namespace quorvi
