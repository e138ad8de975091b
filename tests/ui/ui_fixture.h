#pragma once
// Fixture for window tests: a fresh base directory, a fixed clock (15 March 2025), scripted
// dialogs, and helpers to build the window and find its widgets.

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <ctime>
#include <memory>

#include "database/database.h"
#include "rules/rules.h"
#include "scripted_dialogs.h"
#include "temp_base_dir.h"
#include "ui/app.h"
#include "ui/window_fit.h"

namespace quorvi::testing {

// A list of texts from UTF-8 literals.
inline QStringList strings(std::initializer_list<const char*> texts) {
    QStringList out;
    for (const char* t : texts) out << QString::fromUtf8(t);
    return out;
}

class UiTest : public BaseDirTest {
protected:
    void SetUp() override {
        BaseDirTest::SetUp();
        set_clock([] { return fixed_day(2025, 3, 15); });
        // The recent agents' folders and other settings stay inside the test's folder.
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, qpath(base() / "config"));
        // A desktop's screen: the offscreen one is smaller than the window's first size.
        available_screen_area = [] { return QSize(1920, 1050); };
    }
    void TearDown() override {
        app.reset();
        settle();                                   // deferred deletions of discarded pages
        usar_formato_montos(FormatoMontos::Punto);  // a test that chose the other format
        BaseDirTest::TearDown();
    }

    App& start() {
        app = std::make_unique<App>(dialogs);
        app->show();
        return *app;
    }
    // Starts the window on the page of `key` ("importar"), shown.
    App& start_on(const char* key) {
        App& w = start();
        w._nav(QString::fromUtf8(key));
        settle();
        return w;
    }
    // Starts the window as the active one, so that key presses reach the focused widget.
    App& start_active() {
        App& w = start();
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        return w;
    }

    // Lets deferred work run: pending table rows, deleted pages, queued calls.
    static void settle() {
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::processEvents();
    }

    // The widget of type T with the given object name inside the content area.
    template <typename T>
    T* in_content(const QString& name) const {
        return app->content->findChild<T*>(name);
    }
    QString page_title() const {
        auto* t = in_content<QLabel>(QStringLiteral("title"));
        return t ? t->text() : QString();
    }
    QPushButton* navbtn(const QString& key) const {
        for (auto& [k, b] : app->navbtns)
            if (k == key) return b;
        return nullptr;
    }
    QString periodo_key() const {
        return app->cur_periodo ? QString::fromStdString(app->cur_periodo->get_text("periodo"))
                                : QString();
    }

    ScriptedDialogs dialogs;
    std::unique_ptr<App> app;
};

}  // namespace quorvi::testing
