/*
 * Keeps a window's client part inside the available area of its screen. clientArea takes the
 * screen's available rectangle and removes the frame's margins, so the result is the room the
 * client geometry may use. fitIntoAvailableArea shrinks the geometry to that room and then clamps
 * its position. centreInAvailableArea centres first and then fits.
 */
#include "kv_screen_fit.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace kv {

namespace {

// The available area less the window's frame, as the client area may use it.
QRect clientArea(const QWidget* window)
{
    const QScreen* s = window->screen();
    if (!s)
        return {};
    QRect available = s->availableGeometry();
    const QRect frame = window->frameGeometry();
    const QRect client = window->geometry();
    // The frame's margins are taken off only when the frame encloses the client geometry.
    // Otherwise the whole available area is used.
    if (frame.contains(client))
        available.adjust(client.left() - frame.left(), client.top() - frame.top(),
            client.right() - frame.right(), client.bottom() - frame.bottom());
    return available;
}

} // namespace

bool fitIntoAvailableArea(QWidget* window)
{
    if (!window)
        return false;
    const QRect area = clientArea(window);
    if (!area.isValid())
        return false;
    QRect g = window->geometry();
    g.setWidth(std::min(g.width(), area.width()));
    g.setHeight(std::min(g.height(), area.height()));
    // QRect right() is left() + width() - 1, so the highest left that keeps the window inside is
    // right() - width + 1. For example, an area of 0..1919 and a width of 800 give a left of at
    // most 1120. Because the width was cut to the area first, this bound is never below
    // area.left(), as std::clamp requires.
    g.moveLeft(std::clamp(g.left(), area.left(), area.right() - g.width() + 1));
    g.moveTop(std::clamp(g.top(), area.top(), area.bottom() - g.height() + 1));
    if (g == window->geometry())
        return false;
    window->setGeometry(g);
    return true;
}

void centreInAvailableArea(QWidget* window)
{
    if (!window)
        return;
    const QRect area = clientArea(window);
    if (!area.isValid())
        return;
    QRect g = window->geometry();
    g.moveCenter(area.center());
    window->setGeometry(g);
    fitIntoAvailableArea(window);
}

} // namespace kv
