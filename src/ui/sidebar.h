#pragma once
// The navy sidebar: the logo block, a separator, one button per page and the version at its foot.

#include <QFrame>
#include <QPushButton>
#include <QString>
#include <functional>
#include <utility>
#include <vector>

namespace quorvi {

class Sidebar : public QFrame {
    Q_OBJECT
public:
    // `go` runs when a page button is pressed, with the page's key.
    Sidebar(QWidget* parent, const std::vector<std::pair<QString, QString>>& pages,
            std::function<void(const QString&)> go);

    // Page key -> button, in sidebar order.
    const std::vector<std::pair<QString, QPushButton*>>& buttons() const { return buttons_; }
    // Gives the button of `key` the look of the page shown, and every other button none.
    void mark(const QString& key);
    // Whether a button shows as the page shown.
    static bool is_marked(const QPushButton* b);

private:
    std::vector<std::pair<QString, QPushButton*>> buttons_;
};

}  // namespace quorvi
