#pragma once
// Keeps a top-level window, with its frame, inside the available area of its
// screen (the screen less panels and task bars): a window restored from the
// settings of a larger screen, or opened where the window system put it,
// never hangs off the screen.
class QWidget;

namespace kv {

// Shrinks the window to the available area when larger and moves it inside;
// returns true when its geometry changed. A window without a screen is left.
bool fitIntoAvailableArea(QWidget* window);

// Centres the window in its screen's available area (then fits it).
void centreInAvailableArea(QWidget* window);

} // namespace kv
