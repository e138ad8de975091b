#pragma once
// The main window: a navy sidebar of eight page buttons, the content area in which one page is
// shown at a time, and the status line. App also holds what the pages share: the current period,
// the key of the page shown and the import preview. Each page is its own widget class; App keeps
// the page builders and handlers by their names as thin calls into the page shown.
//
// Every user action (button click, combo choice, check box toggle, key release) runs through
// guard(), which turns a failure into an "Error" box and leaves the window open.

#include <QFrame>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "database/record.h"
#include "import/preview_store.h"
#include "ui/agents.h"
#include "ui/beneficiaries_page.h"
#include "ui/data_table.h"
#include "ui/dialogs.h"
#include "ui/import_page.h"
#include "ui/line_undo.h"
#include "ui/page_host.h"
#include "ui/palette.h"
#include "ui/status_bar.h"
#include "ui/widgets.h"
#include "ui/withholdings_page.h"
#include "ui/xml_page.h"

class QDialog;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace quorvi {

class Sidebar;

// A widget of the page shown, looked up through that page each time it is read: null when
// another page is shown.
template <typename T>
class PageWidget {
public:
    explicit PageWidget(std::function<T*()> get) : get_(std::move(get)) {}
    operator T*() const { return get_(); }
    T* operator->() const { return get_(); }
    T* data() const { return get_(); }

private:
    std::function<T*()> get_;
};

class App : public QMainWindow, public PageHost {
    Q_OBJECT
public:
    // Runs the start-up sequence; throws when init_db, the current period or the dashboard fails.
    explicit App(Dialogs& dialogs, QWidget* parent = nullptr);
    ~App() override;

    // --- Shared state ----------------------------------------------------------------------------
    Dialogs& dialogs;
    std::optional<PeriodRecord> cur_periodo;
    std::optional<QString> cur_section;
    // The import preview: the rows of the last load, shown by the Import page's table.
    PreviewStore _preview;
    // Page key -> sidebar button, in sidebar order.
    std::vector<std::pair<QString, QPushButton*>> navbtns;
    QFrame* content = nullptr;
    StatusBar* sbar = nullptr;

    // Runs a user action; a failure shows an "Error" box with its text over `over` (the main
    // window when null) and the window stays open.
    void guard(const std::function<void()>& action, QWidget* over = nullptr);

    // --- Frame and navigation --------------------------------------------------------------------
    // Destroys the page shown, marks the button of `key`, stores it in cur_section and builds its
    // page; an unknown key builds nothing and marks no button.
    void _nav(const QString& key);
    void _clear();
    void _init_periodo();
    void _update_sbar();
    // The header card and a card of the page shown (null when no page is shown).
    QFrame* _header(const QString& title, const QString& sub = {});
    QFrame* _card(const QString& extra_style = {});
    // The page shown, or null.
    Page* page() const { return page_; }
    // Whether a sidebar button shows as the page shown.
    static bool is_marked(const QPushButton* b);

    // --- Period selector -------------------------------------------------------------------------
    void _on_per_chg(const QString& val);
    void _dlg_new_per();
    // The open new-period dialog: entries "anio" and "mes", button "crear" (object names).
    QPointer<QDialog> _per_dlg;

    // --- Page builders and handlers, called on the page shown ------------------------------------
    void _pg_dash();
    void _pg_config();
    void _pg_benef();
    void _pg_import();
    void _pg_ret();
    void _pg_xml();
    void _pg_rep();
    void _pg_hist();
    void _ref_benef();
    void _dlg_benef();
    // "medicos" or "empresas" as chosen on the Import page; empty on other pages.
    QString _itype() const;
    void _browse_xl();
    void _do_parse();
    void _do_import();
    void _ref_ret();
    void _ret_ck(std::int64_t rid, bool val);
    void _del_rets();
    void _ref_xtbl();
    void _xck(std::int64_t rid, bool val);
    void _xsel(bool val);
    void _xbrowse();
    void _gen_xml();

    // Widgets of the pages: the search entry, list and "Nuevo Beneficiario" dialog (entries "rif"
    // and "nombre", editable combo boxes "tipo" and "categ", button "guardar") of Beneficiaries;
    // the path entry, preview table and totals label of Import; the lines tables of Withholdings
    // and XML generation and the latter's output folder entry.
    PageWidget<QLineEdit> _bsrc{
        [this] { return on_page<BeneficiariesPage, QLineEdit>(&BeneficiariesPage::search); }};
    PageWidget<DataTable> _btbl{
        [this] { return on_page<BeneficiariesPage, DataTable>(&BeneficiariesPage::list); }};
    PageWidget<QDialog> _bdlg{
        [this] { return on_page<BeneficiariesPage, QDialog>(&BeneficiariesPage::dialog); }};
    PageWidget<QLineEdit> _ipath{
        [this] { return on_page<ImportPage, QLineEdit>(&ImportPage::path); }};
    PageWidget<DataTable> _itbl{
        [this] { return on_page<ImportPage, DataTable>(&ImportPage::preview_table); }};
    PageWidget<QLabel> _istat{[this] { return on_page<ImportPage, QLabel>(&ImportPage::status); }};
    PageWidget<DataTable> _rtbl{
        [this] { return on_page<WithholdingsPage, DataTable>(&WithholdingsPage::lines); }};
    PageWidget<DataTable> _xtbl{[this] { return on_page<XmlPage, DataTable>(&XmlPage::lines); }};
    PageWidget<QLineEdit> _xout{[this] { return on_page<XmlPage, QLineEdit>(&XmlPage::output); }};

    // --- PageHost --------------------------------------------------------------------------------
    Dialogs& host_dialogs() override { return dialogs; }
    std::optional<PeriodRecord>& current_periodo() override { return cur_periodo; }
    StatusBar& status_bar() override { return *sbar; }
    void run_guarded(const std::function<void()>& action, QWidget* over) override {
        guard(action, over);
    }
    void run_caught(const std::function<void()>& work, QWidget* over) override;
    void show_page(const QString& key) override { _nav(key); }
    void choose_periodo(const QString& key) override { _on_per_chg(key); }
    void open_new_periodo() override { _dlg_new_per(); }
    void refresh_status() override { _update_sbar(); }
    void reload_data() override;  // app_reload.cpp
    void open_agents() override { open_agents_dialog(*this); }
    LineUndo& line_undo() override { return undo_; }
    // Before a data folder's database is opened (at start, and for an agent's folder): when the
    // folder holds backups but no usable database, asks whether to restore the newest good backup
    // or go on without it; throws when the user declines to start empty (app_start.cpp).
    void offer_restore();

    // While an agent of the office's server is in use: reads the data again when somebody changed
    // them since the window last looked (another accountant, another copy of the program), as
    // when the window is brought back to the front. Does nothing with a folder's file, or when
    // the server cannot be reached now.
    void refresh_if_changed();
    // Takes note of how far the server agent's data have changed, after the window's own work.
    void note_data_version();

protected:
    void changeEvent(QEvent* e) override;

private:
    // Places a new page of type P in the content area and builds it.
    template <typename P, typename... Args>
    P* open_page(Args&&... args);
    // The page shown as a P, or null.
    template <typename P>
    P* shown() const {
        return qobject_cast<P*>(page_.data());
    }
    template <typename P, typename W>
    W* on_page(W* (P::*get)() const) const {
        P* p = shown<P>();
        return p ? (p->*get)() : nullptr;
    }

    // Ctrl+1 to Ctrl+8 and Ctrl+F.
    void install_shortcuts();
    // Puts the keyboard focus on the period combo box of the page shown, when it has one.
    void focus_periodo();
    // Puts the keyboard focus on the first field or table of the page shown.
    void focus_first_field();

    Sidebar* sidebar_ = nullptr;
    QVBoxLayout* content_lay_ = nullptr;
    QPointer<Page> page_;
    bool acting_ = false;      // a guarded action is running
    QString last_import_dir_;  // folder of the last workbook loaded
    LineUndo undo_;            // deletes of lines that can be undone until the window closes
    std::optional<std::int64_t> seen_version_;  // the server agent's data as last shown
};

// Builds the window; on failure writes the failure to `err`, shows it in an "Error" box and returns
// null. main exits with a non-zero status then.
std::unique_ptr<App> start_app(Dialogs& dialogs, std::ostream& err);

// Path text of a filesystem path, for Qt.
QString qpath(const std::filesystem::path& p);

}  // namespace quorvi
