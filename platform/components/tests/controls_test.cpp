#include "kv_controls.h"
#include "kv_image_lists.h"
#include "kv_styles.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>

#include <climits>

#include <gtest/gtest.h>

namespace {

TEST(SpinEdit, TheValueAlwaysStaysWithinTheRange)
{
    TElSpinEdit fresh;
    EXPECT_EQ(fresh.MinValue(), 0);
    EXPECT_EQ(fresh.MaxValue(), INT_MAX);

    // Each case sets a range, starts at its minimum and then sets a value. It checks that values
    // below the range go to the minimum and values above it go to the maximum, even INT_MAX.
    const struct {
        int min, max, set, expected;
    } cases[] = {
        { 1, 50, 0, 1 },
        { 1, 50, 51, 50 },
        { 1, 50, 25, 25 },
        { 1, 1000000, -7, 1 },
        { 1, 10000000, INT_MAX, 10000000 },
    };
    for (const auto& c : cases) {
        TElSpinEdit spin(c.min, c.max, c.min);
        spin.setValue(c.set);
        EXPECT_EQ(spin.Value(), c.expected) << c.min << ".." << c.max << " <- " << c.set;
    }

    TElSpinEdit spin(1, 1000000, 10);
    spin.setMaxValue(5);
    // Range 1..1000000 at value 10: a maximum of 5 pulls the value down to 5, and a minimum of 8
    // then lifts it to 8.
    EXPECT_EQ(spin.Value(), 5) << "lowering the maximum pulls the value down";
    spin.setMinValue(8);
    EXPECT_EQ(spin.Value(), 8);
    TElSpinEdit reversed(50, 1, 1); // a maximum below the minimum leaves one value
    EXPECT_EQ(reversed.Value(), 50);
}

TEST(SpinEdit, PageKeysStepByThePageStepAndStopAtTheEnds)
{
    TElSpinEdit chunk(100, 10000000, 1000); // chunk size in Kb
    chunk.setSingleStep(100);
    chunk.setPageStep(1000);
    const auto press = [&](Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(&chunk, &event);
    };
    // 1000 plus a page of 1000 gives 2000. Two PageDowns give 1000 and then 0, which clamps to the
    // minimum of 100.
    press(Qt::Key_PageUp);
    EXPECT_EQ(chunk.Value(), 2000);
    press(Qt::Key_PageDown);
    press(Qt::Key_PageDown);
    EXPECT_EQ(chunk.Value(), 100);
    chunk.setValue(9999500);
    press(Qt::Key_PageUp);
    EXPECT_EQ(chunk.Value(), 10000000);

    // A PageUp from three below INT_MAX must clamp at INT_MAX instead of wrapping to a negative
    // number.
    TElSpinEdit top(0, INT_MAX, INT_MAX - 3); // no overflow at the largest Int32
    QKeyEvent up(QEvent::KeyPress, Qt::Key_PageUp, Qt::NoModifier);
    QApplication::sendEvent(&top, &up);
    EXPECT_EQ(top.Value(), INT_MAX);
}

TEST(ComboBox, ItemsAndItemIndex)
{
    TAdvComboBox combo({ "comma", "space", "tab" });
    EXPECT_EQ(combo.Items(), QStringList({ "comma", "space", "tab" }));
    EXPECT_EQ(combo.ItemIndex(), 0);
    combo.setItemIndex(2);
    EXPECT_EQ(combo.currentText(), "tab");
    for (int outside : { 3, 99, -5 }) {
        // Resetting to 2 first makes sure the -1 comes from the out-of-range index itself and not
        // from an earlier state.
        combo.setItemIndex(2);
        combo.setItemIndex(outside);
        EXPECT_EQ(combo.ItemIndex(), -1) << outside;
    }
    combo.setItems({});
    EXPECT_EQ(combo.ItemIndex(), -1);
}

TEST(OfficePager, PagesCarryCaptionsAndHelpContexts)
{
    TAdvOfficePager pager;
    kv::setHelpContext(&pager, 4200);
    auto* files = new TAdvOfficePage("&Files");
    auto* rules = new TAdvOfficePage("&Rules");
    files->setHelpContext(4220);
    EXPECT_EQ(pager.addPage(files), 0);
    EXPECT_EQ(pager.addPage(rules), 1);
    EXPECT_EQ(pager.tabText(1), "&Rules");

    pager.setActivePage(rules);
    EXPECT_EQ(pager.ActivePage(), rules);
    // The rules page has no context of its own, so the answer is the 4200 set on the pager.
    EXPECT_EQ(pager.activePageHelpContext(), 4200) << "a page without a context answers the pager's";
    rules->setHelpContext(4240);
    EXPECT_EQ(pager.activePageHelpContext(), 4240);
    pager.setActivePageIndex(0);
    EXPECT_EQ(pager.activePageHelpContext(), 4220);

    TAdvOfficePage stranger("Other");
    // A page that was never added, and index 7 past the two pages, both leave the active page as
    // it was.
    pager.setActivePage(&stranger);
    pager.setActivePageIndex(7);
    EXPECT_EQ(pager.ActivePage(), files);

    files->setCaption("&Input");
    EXPECT_EQ(pager.tabText(0), "&Input");
    EXPECT_EQ(pager.page(1), rules);
    EXPECT_EQ(pager.page(2), nullptr);
}

// Renders the numbered icon at 24x24 so that pictures can be compared pixel for pixel.
QImage picture(int number)
{
    return kv::imageIcon(number).pixmap(24, 24).toImage();
}

TEST(ImageLists, NumberedPicturesDifferAndUnknownNumbersGetTheFallback)
{
    // The lists are loaded before any lookup; the fallback picture is then taken from a number
    // that names no image.
    LoadupAllTheImageLists();
    const QImage fallback = picture(-12345);
    ASSERT_FALSE(fallback.isNull());
    EXPECT_EQ(picture(99999), fallback);
    const QList<int> numbers = kv::imageNumbers();
    for (int needed : { kv::ImageCompute, kv::ImageStop, kv::ImageResults })
        EXPECT_TRUE(numbers.contains(needed)) << needed;
    for (int a : numbers) {
        EXPECT_NE(picture(a), fallback) << a;
        for (int b : numbers) {
            // Comparing only pairs with a < b checks every pair once and never compares a picture
            // with itself.
            if (a < b) {
                EXPECT_NE(picture(a), picture(b)) << a << " and " << b;
            }
        }
    }

    TAdvGlowButton compute("Compute");
    EXPECT_EQ(compute.imageNumber(), -1);
    compute.setImageNumber(kv::ImageCompute);
    // The test pins kv::ImageCompute to 140, and the button's icon must render the same as picture
    // 140.
    EXPECT_EQ(compute.imageNumber(), 140);
    EXPECT_EQ(compute.icon().pixmap(24, 24).toImage(), picture(140));
}

} // namespace
