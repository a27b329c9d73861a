/*
 * Checks that TProgressClass keeps its values in the hub's shared progress record, which
 * hubRecord() reads back, and posts one code to the controller window for each operation. Each
 * test calls take() to drop earlier codes before it acts, then takeCodes() to read what the action
 * posted. The fixture sets up hub sharing and the tool before it makes the window token and the
 * controller, and tears them down in reverse order. The tests cover which code each call posts,
 * publishing only on a change, the 200-character message limit, hiding, 64-bit percentages, error
 * dialogs and suspending or resuming the global progress object.
 */
#include <gtest/gtest.h>

#include "dialog_routines.h"
#include "resource_strings.h"
#include "own_window_handle.h"
#include "tool_tables.h"
#include "progress_reporter.h"
#include "kv_test_controller.h"

namespace {

class Progress : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetupKvhubSharing(ttTwinspot);
        SetCurrentTool(ttTwinspot);
        global_own_HWnd = kv::hubNewWindowToken();
        controller = std::make_unique<kv::test::StandInController>();
    }
    void TearDown() override
    {
        controller.reset();
        global_own_HWnd = 0;
    }
    // Reads the record as the hub holds it, not the object's fparams; the two differ while
    // progress is hidden.
    tProgressParams hubRecord()
    {
        tProgressParams p {};
        GetProgressParams(p);
        return p;
    }
    std::unique_ptr<kv::test::StandInController> controller;
    TProgressClass progress;
};

} // namespace

TEST_F(Progress, EachOperationStoresTheRecordThenPostsItsCode)
{
    using Op = std::function<void(TProgressClass&)>;
    struct Row {
        const char* name;
        Op op;
        uint16_t code;
    };
    // Each row pairs an operation with the single code it must post. The take() before each call
    // means only that call's codes are compared.
    const Row rows[] = {
        { "show", [](TProgressClass& p) { p.ShowWhere(so_shell); }, 6100 },
        { "memory", [](TProgressClass& p) { p.Memory(); }, 6101 },
        { "time to go", [](TProgressClass& p) { p.ShowTimeToGo(); }, 6102 },
        { "this percent", [](TProgressClass& p) { p.ThisPercent(17); }, 6104 },
        { "overall percent", [](TProgressClass& p) { p.OverallPercent(23); }, 6105 },
        { "long message", [](TProgressClass& p) { p.ProgressLongMessage("reading"); }, 6106 },
        { "running count", [](TProgressClass& p) { p.RunningWords(12345); }, 6108 },
        { "clear all",
            [](TProgressClass& p) {
                // Sets the centre to (300, 200) and zeroes the percentages; the checks after the
                // loop read these back.
                p.ResetAllProgress({ 300, 200 });
            },
            6112 },
        { "short message", [](TProgressClass& p) { p.ProgressShortMessage("sorting"); }, 6113 },
    };
    for (const Row& r : rows) {
        controller->take();
        r.op(progress);
        EXPECT_EQ(controller->takeCodes(), std::vector<uint16_t> { r.code }) << r.name;
    }
    // After the loop the record holds the last stored values: the centre from clear all, the
    // current percent that clear all zeroed after ThisPercent(17), and the short message posted
    // last.
    const tProgressParams p = hubRecord();
    EXPECT_EQ(p.centreX, 300);
    EXPECT_EQ(p.centreY, 200);
    EXPECT_EQ(p.currentPercent, 0); // reset by clear all
    EXPECT_EQ(kv::fixedString(p.shortMessage, 201), "sorting");
    progress.RunningWords(99);
    EXPECT_EQ(hubRecord().runningCount, 99);
    EXPECT_EQ(hubRecord().reserved0, 0);
    EXPECT_EQ(hubRecord().reserved20, 0);

    controller->take();
    progress.ThisPercent(5);
    progress.Hide(); // clears the bars first, then hides
    // ThisPercent(5) posts 6104. Hide then posts 6104 again as it clears the bar, and 6107 as it
    // hides.
    EXPECT_EQ(controller->takeCodes(), (std::vector<uint16_t> { 6104, 6104, 6107 }));
}

TEST_F(Progress, PercentagesArePublishedOnlyWhenTheyChange)
{
    EXPECT_TRUE(progress.ThisPercent(40));
    // Repeating 40 returns false and posts nothing, so only one 6104 is drained.
    EXPECT_FALSE(progress.ThisPercent(40));
    EXPECT_EQ(controller->takeCodes(), std::vector<uint16_t> { 6104 });
    EXPECT_TRUE(progress.OverallPercent(10));
    controller->take();
    // Only the stored overall value counts, not the current-task one.
    EXPECT_TRUE(progress.OverallPercent(40));
    EXPECT_EQ(controller->takeCodes(), std::vector<uint16_t> { 6105 });
    EXPECT_EQ(hubRecord().overallPercent, 40);
}

TEST_F(Progress, MessagesAreCutTo200Characters)
{
    // 300 characters, 250 'a' then 50 'b'. Both messages keep the first 200, all 'a', and unit 200
    // of the 201-unit field is the terminator.
    const QString text = QString(250, u'a') + QString(50, u'b');
    progress.ProgressShortMessage(text);
    progress.ProgressLongMessage(text);
    const tProgressParams p = hubRecord();
    EXPECT_EQ(kv::fixedString(p.shortMessage, 201), QString(200, u'a'));
    EXPECT_EQ(kv::fixedString(p.longMessage, 201), QString(200, u'a'));
    EXPECT_EQ(p.shortMessage[200], 0);

    // A character outside the BMP across the limit is left out whole.
    const QString pair = QStringLiteral("\U0001F600");
    // 199 'a' plus a two-unit pair would need 201 units, so the whole pair is dropped, along with
    // the 'z' after it, rather than keeping half of it.
    progress.ProgressShortMessage(QString(199, u'a') + pair + u'z');
    EXPECT_EQ(kv::fixedString(hubRecord().shortMessage, 201), QString(199, u'a'));
}

TEST_F(Progress, HiddenProgressKeepsItsRecordButPublishesNothing)
{
    progress.ProgressLongMessage("before");
    progress.Hide();
    controller->take();
    // While hidden, fparams takes the new text but the hub record still says "before" and no code
    // is posted.
    progress.ProgressLongMessage("while hidden");
    EXPECT_EQ(kv::fixedString(progress.fparams.longMessage, 201), "while hidden");
    EXPECT_EQ(kv::fixedString(hubRecord().longMessage, 201), "before");
    EXPECT_TRUE(controller->takeCodes().empty());

    progress.ShowWhere(so_shell);
    progress.RunningWords(5);
    EXPECT_EQ(controller->takeCodes(), (std::vector<uint16_t> { 6100, 6108 }));
}

TEST_F(Progress, ShortMessageOutOfComputesPercentagesIn64Bits)
{
    // A total of 0 posts only the message code and no percentage, so nothing is divided by zero.
    progress.ProgressShortMessageOutOf("no total", 10, 0);
    EXPECT_EQ(controller->takeCodes(), std::vector<uint16_t> { 6113 });
    // Both counts are beyond 32 bits; 3e9 × 100 / 4e9 gives 75, posted as 6104 after 6113.
    progress.ProgressShortMessageOutOf("large", 3'000'000'000LL, 4'000'000'000LL);
    EXPECT_EQ(controller->takeCodes(), (std::vector<uint16_t> { 6113, 6104 }));
    EXPECT_EQ(hubRecord().currentPercent, 75);
}

TEST_F(Progress, ErrorsAreShownEvenWhileHidden)
{
    kv::ScriptedDialogs dialogs;
    progress.ShowError("disk full");
    progress.Hide();
    progress.ShowError("still there");
    ASSERT_EQ(dialogs.shown().size(), 2u);
    for (const auto& shown : dialogs.shown()) {
        EXPECT_EQ(shown.request.caption, _KVError);
        EXPECT_EQ(shown.request.kind, kv::DialogKind::Warning);
    }
    EXPECT_EQ(dialogs.shown()[1].request.text, "still there");
    // The only code is Hide's 6107, so ShowError posts nothing itself.
    EXPECT_EQ(controller->takeCodes(), std::vector<uint16_t> { 6107 }); // an error posts no code
}

TEST_F(Progress, SuspendAndResumeRememberWhereProgressWasShown)
{
    EXPECT_FALSE(SuspendProgress());
    kv::createGlobalProgress();
    GlobalProgress->ShowWhere(so_tool);
    controller->take();
    EXPECT_TRUE(SuspendProgress());
    EXPECT_TRUE(GlobalProgress->Hidden);
    // AtShellOrTool is changed while suspended, so the check below shows that ResumeProgress
    // restores the so_tool that SuspendProgress saved.
    GlobalProgress->AtShellOrTool = so_shell;
    EXPECT_TRUE(ResumeProgress());
    EXPECT_FALSE(GlobalProgress->Hidden);
    EXPECT_EQ(GlobalProgress->AtShellOrTool, so_tool);
    EXPECT_EQ(controller->takeCodes(), (std::vector<uint16_t> { 6107, 6100 }));
    kv::freeGlobalProgress();
    // GlobalProgress must be null again so that later tests start without one.
    EXPECT_EQ(GlobalProgress, nullptr);
}
