#include "ui/window_fit.h"

#include <QGuiApplication>
#include <QScreen>

namespace quorvi {

WindowSizes window_sizes(QSize available) {
    const QSize room = (available - FRAME_ROOM).expandedTo(QSize(1, 1));
    return {FIRST_WINDOW_SIZE.boundedTo(room), MIN_WINDOW_SIZE.boundedTo(room)};
}

std::function<QSize()> available_screen_area = [] {
    const QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->availableGeometry().size() : FIRST_WINDOW_SIZE + FRAME_ROOM;
};

}  // namespace quorvi
