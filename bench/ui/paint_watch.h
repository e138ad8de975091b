#pragma once
// Waiting, in a window benchmark, until a widget has been painted: the moment the user sees it.

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>
#include <stdexcept>

namespace quorvi::bench {

// Notes when the watched widget is painted.
class PaintWatch : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint) painted = true;
        return QObject::eventFilter(o, e);
    }
};

// Processes events until the widget has been painted once.
inline void wait_painted(QWidget* watched) {
    PaintWatch watch;
    watched->installEventFilter(&watch);
    for (int i = 0; i < 1000 && !watch.painted; ++i) QApplication::processEvents();
    watched->removeEventFilter(&watch);
    if (!watch.painted) throw std::runtime_error("never painted");
}

}  // namespace quorvi::bench
