#pragma once
// The main window's first and smallest sizes on the screen at hand: 1180 x 720 and 1000 x 600 where
// the screen's free area holds them (screens of 1000 x 600 and 1024 x 600 exist, their panels
// taking part of that), otherwise as much as that area leaves once the window's frame is drawn.

#include <QSize>
#include <functional>

namespace quorvi {

inline constexpr QSize FIRST_WINDOW_SIZE(1180, 720);
inline constexpr QSize MIN_WINDOW_SIZE(1000, 600);
// What the window manager's frame (borders, title bar) adds around the window.
inline constexpr QSize FRAME_ROOM(10, 40);

struct WindowSizes {
    QSize first;
    QSize minimum;
};

// The sizes for a screen whose free area (without panels and docks) is `available`.
WindowSizes window_sizes(QSize available);

// The free area of the screen the window opens on; tests replace it.
extern std::function<QSize()> available_screen_area;

}  // namespace quorvi
