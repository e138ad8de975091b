#pragma once
// The base of every page: a widget that fills the content area and stacks its parts from the top
// (header card, period strip, cards), with the widget helpers wired through the window's guard.
// A page is built in two steps: constructed empty and placed, then build() fills it from storage,
// so a failure half-way leaves what was placed until then.

#include <QMargins>
#include <QWidget>
#include <functional>
#include <utility>
#include <vector>

#include "ui/data_table.h"
#include "ui/page_host.h"
#include "ui/widgets.h"

class QFrame;
class QVBoxLayout;

namespace quorvi {

class Page : public QWidget {
    Q_OBJECT
public:
    Page(PageHost& host, QWidget* parent);

    // Fills the page from storage.
    virtual void build() = 0;
    // The field Ctrl+F focuses (a search or path entry), or null.
    virtual QWidget* find_field() const { return nullptr; }
    // Lists again the period's lines the page shows, after another accountant changed some of
    // them (LineaCambiada); pages without lines do nothing.
    virtual void reread() {}

    // The page's header card, placed below what the page holds.
    QFrame* header(const QString& title, const QString& sub = {});
    // A CARD frame with corner radius 8, not placed.
    QFrame* card(const QString& extra_style = {});
    // The period strip (label, period combo box, "+ Nuevo"), placed below what the page holds.
    QWidget* periodo_bar();
    // Places `w` below what the page holds with the given outer margins (left, top, right,
    // bottom); `expand` makes it take the remaining height.
    void place(QWidget* w, const QMargins& margins, bool expand = false);

    QLabel* label(QWidget* parent, const QString& text, int size = 13, bool bold = false,
                  const QString& color = {}) {
        return make_label(parent, text, size, bold, color);
    }
    // A button whose click runs `action` through the guard, over the button's window.
    QPushButton* button(QWidget* parent, const QString& text, const ButtonStyle& st,
                        std::function<void()> action);
    // Runs `fn` through the guard; true when it ran to its end (false when it failed or another
    // action was running).
    bool run(const std::function<void()>& fn, QWidget* over);
    // A DataTable whose toggles run `on_check` through the guard; a box whose on_check failed
    // goes back to its state before the toggle.
    DataTable* table(QWidget* parent, std::vector<Column> cols, bool checkbox = false,
                     DataTable::CheckFn on_check = {});
    // Connects a signal to `fn` through the guard: on(combo, &QComboBox::activated, [](int) {..}).
    template <typename Sender, typename Signal, typename Fn>
    void on(Sender* sender, Signal signal, Fn fn) {
        connect(sender, signal, this, [this, sender, fn](auto&&... args) {
            host_.run_guarded([&] { fn(args...); }, window_of(sender));
        });
    }
    // The name a screen reader gives a table.
    static void name_table(DataTable* t, const QString& name);
    // Runs `fn` through the guard on every key release in `w`.
    void key_release(QWidget* w, std::function<void()> fn);
    // Whether the lines of the current period may change: true unless it is declared and the user
    // answers no to "El periodo %s ya fue declarado. Continuar?".
    bool confirmar_declarado();
    // Shows the current period's state on the period strip, as it is held now.
    void show_periodo_estado();

protected:
    Dialogs& dialogs() { return host_.host_dialogs(); }
    std::optional<PeriodRecord>& periodo() { return host_.current_periodo(); }
    StatusBar& sbar() { return host_.status_bar(); }
    PageHost& host() { return host_; }

private:
    PageHost& host_;
    QVBoxLayout* lay_;
    bool filled_ = false;  // a placed widget takes the remaining height
};

}  // namespace quorvi
