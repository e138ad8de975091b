#pragma once
// Widget pieces every page and dialog draws with: labels, buttons, entries and combo boxes in the
// program's sizes and colours, the light theme, and the wait cursor.

#include <QCursor>
#include <QFont>
#include <QGuiApplication>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>

#include "ui/palette.h"

class QCheckBox;
class QComboBox;
class QDialog;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace quorvi {

// Text colour of widgets the program does not colour itself.
inline const QString THEME_TEXT = QStringLiteral("#1A1A1A");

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

// `base` at a pixel size and weight.
// "1 linea", "3 lineas": a count with its noun in the number it takes.
QString cuenta(qlonglong n, const char* uno, const char* varios);

QFont pixel_font(const QFont& base, int px, bool bold);

// Light appearance with the blue theme for everything the program does not colour itself.
void apply_light_theme();

// A plain-text label; an empty colour gives the theme's text colour.
QLabel* make_label(QWidget* parent, const QString& text, int size = 13, bool bold = false,
                   const QString& color = {});
// A button whose click runs `action` (already guarded by the caller); no action: no connection.
QPushButton* make_button(QWidget* parent, const QString& text, const ButtonStyle& st,
                         std::function<void()> action);
// A single-line entry, `width` wide (0: free), with optional placeholder and text.
QLineEdit* make_entry(QWidget* parent, int width, int size = 13, const QString& placeholder = {},
                      const QString& text = {});
// A combo box: WHITE field, BLUE border and arrow; `editable` accepts typed text.
QComboBox* make_combo(QWidget* parent, const QStringList& items, int width, int size = 13,
                      bool editable = false);
// Runs `fn` on every key release in `w`.
void on_key_release(QWidget* w, std::function<void()> fn);
// Links a form label to its field: the label becomes the field's buddy and its text, without the
// colon, the field's accessible name, so a screen reader announces what the field is for.
void name_field(QLabel* label, QWidget* field);
// A modal dialog over `owner`, `w` by `h`, deleted when closed. The caller fills it and calls
// show(); the call returns at once, so tests reach the dialog's widgets. When it closes, the
// keyboard focus goes back to the widget that had it when the dialog opened, if that still exists.
QDialog* make_dialog(QWidget* owner, const QString& title, int w, int h);
// The window holding a widget; null for other objects.
QWidget* window_of(QObject* o);

// A check box with its text in NAVY.
QCheckBox* make_check(QWidget* parent, const QString& text, int size = 12);
// A dialog (make_dialog) whose vertical layout holds a two-column form grid; the caller adds rows
// (add_form_row) and, below the grid, the rest.
struct FormDialog {
    QDialog* dlg;
    QVBoxLayout* lay;
    QGridLayout* grid;
};
FormDialog make_form_dialog(QWidget* owner, const QString& title, int w, int h);
// A row of a dialog's two-column form: the label `text` in the first column, `field` (given the
// object name `name` and the label's text as accessible name) in the second.
void add_form_row(QGridLayout* grid, int row, const QString& text, QWidget* field,
                  const char* name);
// The button row of a dialog: `buttons`, then "Cancelar" (GRAY, object name "cancelar", closes
// the dialog), centred.
QHBoxLayout* dialog_buttons(QDialog* dlg, std::initializer_list<QPushButton*> buttons);

// Runs an action through the window's guard, a failure shown over the given widget.
using Guard = std::function<void(const std::function<void()>&, QWidget*)>;

}  // namespace quorvi
