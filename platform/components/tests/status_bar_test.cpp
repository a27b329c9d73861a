/*
 * Tests the office status bar and its helper functions. InitStatusBar replaces whatever panels the
 * bar had with a fixed layout of kStatusPanelCount panels, and running it twice still gives that
 * count. PanelIndexToPanelFunction maps each index to its function and any out-of-range index to
 * pfNone. The stop button panel shows only through SetProcessStopButtonVisible. Progress panels
 * clamp their position to their range, and mouse events on a panel come back as bar signals
 * carrying the panel's index. The bar is shown before visibility checks, because Qt reports
 * children of a hidden window as not visible.
 */
#include "kv_status_bar.h"

#include <QApplication>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace {

TEST(StatusBar, InitStatusBarLaysOutOnePanelPerFunction)
{
    TAdvOfficeStatusBar bar;
    // This panel must disappear, since InitStatusBar rebuilds the panel list from scratch.
    bar.addPanel(kv::PanelStyle::Progress, 80); // design-time panels are replaced
    InitStatusBar(&bar);
    InitStatusBar(&bar);
    ASSERT_EQ(bar.panelCount(), kv::kStatusPanelCount);

    const struct {
        int index;
        int function;
        kv::PanelStyle style;
        bool visible;
    } layout[] = {
        { 0, kv::pfText, kv::PanelStyle::Text, true },
        { 1, kv::pfTimeLeft, kv::PanelStyle::Text, true },
        { 2, kv::pfOverallProgress, kv::PanelStyle::Progress, true },
        { 3, kv::pfCurrentProgress, kv::PanelStyle::Progress, true },
        { 8, kv::pfStop, kv::PanelStyle::Button, false },
        { 9, kv::pfHelp, kv::PanelStyle::Button, true },
        { 10, kv::pfStatusMessage, kv::PanelStyle::Text, true },
    };
    bar.show();
    for (const auto& p : layout) {
        EXPECT_EQ(PanelIndexToPanelFunction(p.index), p.function) << p.index;
        const TAdvOfficeStatusPanel* panel = bar.panel(p.index);
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->index(), p.index);
        EXPECT_EQ(panel->style(), p.style) << p.index;
        EXPECT_EQ(panel->isVisible(), p.visible) << p.index;
    }
    // Width -1 marks the panel that stretches into the space left over.
    EXPECT_EQ(bar.panel(10)->panelWidth(), -1) << "the status message takes the room left";
    for (int spare = 4; spare <= 7; ++spare)
        EXPECT_FALSE(bar.panel(spare)->isVisible()) << spare;
    // -1, the count itself and 1000 lie outside the panels, so they give no function and no panel.
    for (int outside : { -1, kv::kStatusPanelCount, 1000 }) {
        EXPECT_EQ(PanelIndexToPanelFunction(outside), kv::pfNone);
        EXPECT_EQ(bar.panel(outside), nullptr);
    }
}

TEST(StatusBar, TheStopButtonShowsOnlyWhileATaskRuns)
{
    TAdvOfficeStatusBar bar;
    InitStatusBar(&bar);
    bar.show();
    const int stop = 8;
    ASSERT_EQ(PanelIndexToPanelFunction(stop), kv::pfStop);
    EXPECT_FALSE(bar.panel(stop)->isVisible());

    SetProcessStopButtonVisible(&bar, true);
    EXPECT_TRUE(bar.panel(stop)->isVisible());
    for (int i = 0; i < bar.panelCount(); ++i) {
        if (i != stop) {
            // While the stop button is shown, every other panel must still be marked visible.
            EXPECT_TRUE(bar.panel(i)->isPanelVisible()) << i;
        }
    }

    SetProcessStopButtonVisible(&bar, false);
    EXPECT_FALSE(bar.panel(stop)->isVisible());
    EXPECT_TRUE(bar.panel(9)->isVisible());

    // A null bar must be ignored without a crash.
    SetProcessStopButtonVisible(nullptr, true); // no bar: nothing happens
}

TEST(StatusBar, ProgressStaysWithinItsRangeAndPanelsChangeStyle)
{
    TAdvOfficeStatusBar bar;
    InitStatusBar(&bar);
    TAdvOfficeStatusPanel* overall = bar.panel(kv::pfOverallProgress);
    const struct {
        int set, expected;
    } cases[] = { { 40, 40 }, { 150, 100 }, { -3, 0 }, { 100, 100 } };
    for (const auto& c : cases) {
        overall->setProgressPosition(c.set);
        EXPECT_EQ(overall->progressPosition(), c.expected) << c.set;
    }
    overall->setProgressRange(10, 20);
    // Narrowing the range to 10..20 pulls the earlier position of 100 down to 20.
    EXPECT_EQ(overall->progressPosition(), 20);
    overall->setProgressRange(30, 5); // a maximum below the minimum becomes the minimum
    EXPECT_EQ(overall->progressMax(), 30);
    // In a reversed range the maximum is raised to the minimum, so both the maximum and the
    // position become 30.
    EXPECT_EQ(overall->progressPosition(), 30);

    // A tool turns panels 1 to 3 into text panels (elapsed time, line count).
    overall->setStyle(kv::PanelStyle::Text);
    overall->setText("00:01:05");
    overall->setPanelWidth(72);
    EXPECT_EQ(overall->style(), kv::PanelStyle::Text);
    EXPECT_EQ(overall->text(), "00:01:05");
    EXPECT_EQ(overall->width(), 72);
}

void sendMouse(QWidget* w, QEvent::Type type, Qt::MouseButton button)
{
    // The event is sent to the panel's centre, and the global position is mapped from the same
    // point.
    const QPointF local(w->width() / 2.0, w->height() / 2.0);
    QMouseEvent event(type, local, w->mapToGlobal(local), button,
        type == QEvent::MouseButtonRelease ? Qt::NoButton : button, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

TEST(StatusBar, ClicksAreSignalledWithThePanelIndex)
{
    TAdvOfficeStatusBar bar;
    InitStatusBar(&bar);
    // Resizing and showing give the panels real sizes, and the stop button is shown so panel 8 can
    // take clicks.
    bar.resize(800, 30);
    bar.show();
    SetProcessStopButtonVisible(&bar, true);
    QList<int> clicks, doubles, rights;
    QObject::connect(&bar, &TAdvOfficeStatusBar::panelClick, [&](int i) { clicks << i; });
    QObject::connect(&bar, &TAdvOfficeStatusBar::panelDblClick, [&](int i) { doubles << i; });
    QObject::connect(&bar, &TAdvOfficeStatusBar::panelRightClick, [&](int i) { rights << i; });

    sendMouse(bar.panel(8), QEvent::MouseButtonPress, Qt::LeftButton);
    sendMouse(bar.panel(8), QEvent::MouseButtonRelease, Qt::LeftButton);
    sendMouse(bar.panel(9), QEvent::MouseButtonPress, Qt::LeftButton);
    sendMouse(bar.panel(9), QEvent::MouseButtonRelease, Qt::LeftButton);
    sendMouse(bar.panel(10), QEvent::MouseButtonDblClick, Qt::LeftButton);
    // A right press and release is reported only as a right click, never as a plain click.
    sendMouse(bar.panel(2), QEvent::MouseButtonPress, Qt::RightButton);
    sendMouse(bar.panel(2), QEvent::MouseButtonRelease, Qt::RightButton);
    // A release without a press on the panel is no click.
    sendMouse(bar.panel(3), QEvent::MouseButtonRelease, Qt::LeftButton);

    // Only panels that got both a press and a release count as clicks; the double click on panel
    // 10 shows up only in the double-click list.
    EXPECT_EQ(clicks, QList<int>({ 8, 9 }));
    EXPECT_EQ(doubles, QList<int>({ 10 }));
    EXPECT_EQ(rights, QList<int>({ 2 }));
}

} // namespace
