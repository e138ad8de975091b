#pragma once
// The dialogs of the window that open without a modal loop of their own, each as a user opens it:
// for the tests that check them all and for the screenshot tool.

#include <QString>
#include <functional>
#include <vector>

class QWidget;

namespace quorvi {
class App;
}

namespace quorvi::testing {

struct WindowDialog {
    QString name;                    // for file names: "nuevo_periodo"
    std::function<QWidget*()> open;  // opens it on its page and gives it shown; null on failure
};

// The dialogs over `app`, whose database needs a current period with at least one ticked line and
// one beneficiary.
std::vector<WindowDialog> window_dialogs(App& app);

}  // namespace quorvi::testing
