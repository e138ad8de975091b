#pragma once
// The main window: a navy sidebar of eight page buttons, the content area in which one page is
// built at a time, and the status line. App also holds what the pages share: the current period,
// the key of the page shown and the import preview.
//
// Every user action (button click, combo choice, check box toggle, key release) runs through
// guard(), which turns a failure into an "Error" box and leaves the window open. The helpers
// _button, _table, _on and _on_key_release wire their actions through it.

#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMargins>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "ui/data_table.h"
#include "ui/dialogs.h"
#include "ui/palette.h"
#include "database/record.h"
#include "ui/status_bar.h"

class QVBoxLayout;

namespace quorvi {

// Looks of a push button. A width or height of 0 leaves that size to the layout; an empty hover
// colour gives the background slightly darkened.
struct ButtonStyle {
    QString bg = QStringLiteral("#3B8ED0");
    QString hover;
    int w = 140;
    int h = 28;
    int size = 13;
    bool bold = false;
    QString fg = WHITE;
    int radius = 6;
};

// The wait cursor while a load, an import or a declaration blocks the window; restored however
// the work ends, so that no message box is ever shown under it.
class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

class App : public QMainWindow {
    Q_OBJECT
public:
    // Runs the start-up sequence; throws when init_db, the current period or the dashboard fails.
    explicit App(Dialogs& dialogs, QWidget* parent = nullptr);
    ~App() override;

    // --- Shared state ----------------------------------------------------------------------------
    Dialogs& dialogs;
    std::optional<PeriodRecord> cur_periodo;
    std::optional<QString> cur_section;
    std::vector<PreviewRecord> _preview;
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
    // The page's header card, placed below what the content area holds.
    QFrame* _header(const QString& title, const QString& sub = {});
    // A CARD frame with corner radius 8 in the content area, not placed.
    QFrame* _card(const QString& extra_style = {});
    void _init_periodo();
    void _update_sbar();
    // Places `w` in the content area below what it holds, with the given outer margins (left,
    // top, right, bottom); `expand` makes it take the remaining height.
    void _place(QWidget* w, const QMargins& margins, bool expand = false);
    // Whether a sidebar button shows as the page shown.
    static bool is_marked(const QPushButton* b);

    // --- Widget helpers (sizes are pixels) -------------------------------------------------------
    // A plain-text label; an empty colour gives the theme's text colour.
    QLabel* _label(QWidget* parent, const QString& text, int size = 13, bool bold = false,
                   const QString& color = {});
    // A button whose click runs `action` through guard (over the button's window).
    QPushButton* _button(QWidget* parent, const QString& text, const ButtonStyle& st,
                         std::function<void()> action);
    // A single-line entry, `width` wide (0: free), with optional placeholder and text.
    QLineEdit* _entry(QWidget* parent, int width, int size = 13, const QString& placeholder = {},
                      const QString& text = {});
    // A combo box: WHITE field, BLUE border and arrow; `editable` accepts typed text.
    QComboBox* _combo(QWidget* parent, const QStringList& items, int width, int size = 13,
                      bool editable = false);
    // A DataTable whose on_check runs through guard.
    DataTable* _table(QWidget* parent, std::vector<Column> cols, bool checkbox = false,
                      DataTable::CheckFn on_check = {});
    // Connects a signal to `fn` through guard: _on(combo, &QComboBox::activated, [this](int i)
    // {..}).
    template <typename Sender, typename Signal, typename Fn>
    void _on(Sender* sender, Signal signal, Fn fn) {
        connect(sender, signal, this, [this, sender, fn](auto&&... args) {
            guard([&] { fn(args...); }, window_of(sender));
        });
    }
    // The window holding a widget; null for other objects (guard then uses the main window).
    static QWidget* window_of(QObject* o);
    // Runs `fn` through guard on every key release in `w`.
    void _on_key_release(QWidget* w, std::function<void()> fn);
    // A modal dialog kept above the main window, `w` by `h`, deleted when closed. The caller fills
    // it and calls show(); the call returns at once, so tests reach the dialog's widgets.
    QDialog* _dialog(const QString& title, int w, int h);

    // --- Period selector (period_bar.cpp) --------------------------------------------------------
    void _periodo_bar();
    void _on_per_chg(const QString& val);
    void _dlg_new_per();
    // The open new-period dialog: entries "anio" and "mes", button "crear" (object names).
    QPointer<QDialog> _per_dlg;

    // --- Dashboard / Configuration / Beneficiaries pages (page_dash.cpp, page_config.cpp,
    //     page_benef.cpp) -------------------------------------------------------------------------
    void _pg_dash();
    void _pg_config();
    void _pg_benef();
    void _ref_benef();
    void _dlg_benef();
    QPointer<QLineEdit> _bsrc;
    QPointer<DataTable> _btbl;
    // The open "Nuevo Beneficiario" dialog: entries "rif" and "nombre", editable combo boxes
    // "tipo" and "categ", button "guardar" (object names).
    QPointer<QDialog> _bdlg;

    // --- Import / Withholdings / XML / Reports / History pages (page_import.cpp, page_ret.cpp,
    //     page_xml.cpp, page_reports.cpp) --------------------------------------------------------
    // Import
    void _pg_import();
    void _browse_xl();
    void _do_parse();
    void _parse_med(const QString& path);
    void _parse_emp(const QString& path);
    void _do_import();
    QString _itype = QStringLiteral("medicos");
    QPointer<QLineEdit> _ipath;
    QPointer<DataTable> _itbl;
    QPointer<QLabel> _istat;
    // Withholdings
    void _pg_ret();
    void _ref_ret();
    void _ret_ck(std::int64_t rid, bool val);
    void _del_rets();
    QPointer<DataTable> _rtbl;
    // Empties `t` and adds the current period's lines to it, one row per line with the stored id
    // as row id; its columns show stored fields by name or the display fields seq, mfmt, pfmt,
    // rfmt and sfmt. Shared by _ref_ret and _ref_xtbl.
    void _fill_lines(DataTable* t);
    // XML generation
    void _pg_xml();
    void _ref_xtbl();
    void _xck(std::int64_t rid, bool val);
    void _xsel(bool val);
    void _xbrowse();
    void _gen_xml();
    QPointer<DataTable> _xtbl;
    QPointer<QLineEdit> _xout;
    // Reports and history
    void _pg_rep();
    void _pg_hist();

private:
    void _build_sidebar(QWidget* parent);
    void _build_content(QWidget* parent);
    void _build_status(QWidget* parent);
    static void style_nav(QPushButton* b, bool active);

    QFrame* sidebar_ = nullptr;
    QVBoxLayout* content_lay_ = nullptr;
    bool content_filled_ = false;  // a placed widget takes the remaining height
};

// Builds the window; on failure writes the failure to `err`, shows it in an "Error" box and returns
// null. main exits with a non-zero status then.
std::unique_ptr<App> start_app(Dialogs& dialogs, std::ostream& err);

// Path text of a filesystem path, for Qt.
QString qpath(const std::filesystem::path& p);

}  // namespace quorvi
