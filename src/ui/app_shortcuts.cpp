#include "ui/app.h"

#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>
#include <QTimer>

namespace quorvi {

void App::install_shortcuts() {
    // Ctrl+1 to Ctrl+8 open the pages in sidebar order; Ctrl+F goes to the page's search or path
    // field.
    for (int i = 0; i < static_cast<int>(navbtns.size()); ++i) {
        const QString key = navbtns[static_cast<std::size_t>(i)].first;
        auto* sc =
            new QShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + i)), this);
        connect(sc, &QShortcut::activated, this, [this, key] {
            guard([&] { _nav(key); });
            // The page's widgets are shown on the next turn of the event loop; focus then.
            QTimer::singleShot(0, this, [this] { focus_first_field(); });
        });
    }
    // F5 reads the data again: what other accountants changed on the office's server shows.
    auto* refresh = new QShortcut(QKeySequence(Qt::Key_F5), this);
    connect(refresh, &QShortcut::activated, this, [this] { guard([&] { reload_data(); }); });
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        if (QWidget* f = page_ ? page_->find_field() : nullptr) {
            f->setFocus(Qt::ShortcutFocusReason);
            if (auto* e = qobject_cast<QLineEdit*>(f)) e->selectAll();
        }
    });
}

void App::focus_first_field() {
    // The sidebar button that had the focus is not what a keyboard user opened the page for: the
    // page's first widget in the tab order takes it.
    if (!page_) return;
    for (QWidget* w = page_->nextInFocusChain(); w && w != page_; w = w->nextInFocusChain()) {
        if (!page_->isAncestorOf(w)) continue;
        if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(this)) {
            w->setFocus(Qt::ShortcutFocusReason);
            return;
        }
    }
}

}  // namespace quorvi
