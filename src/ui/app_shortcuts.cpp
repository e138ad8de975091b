#include "ui/app.h"

#include <QKeySequence>
#include <QLineEdit>
#include <QShortcut>

namespace quorvi {

void App::install_shortcuts() {
    // Ctrl+1 to Ctrl+8 open the pages in sidebar order; Ctrl+F goes to the page's search or path
    // field.
    for (int i = 0; i < static_cast<int>(navbtns.size()); ++i) {
        const QString key = navbtns[static_cast<std::size_t>(i)].first;
        auto* sc =
            new QShortcut(QKeySequence(Qt::CTRL | static_cast<Qt::Key>(Qt::Key_1 + i)), this);
        connect(sc, &QShortcut::activated, this, [this, key] { guard([&] { _nav(key); }); });
    }
    auto* find = new QShortcut(QKeySequence::Find, this);
    connect(find, &QShortcut::activated, this, [this] {
        if (QWidget* f = page_ ? page_->find_field() : nullptr) {
            f->setFocus(Qt::ShortcutFocusReason);
            if (auto* e = qobject_cast<QLineEdit*>(f)) e->selectAll();
        }
    });
}

}  // namespace quorvi
