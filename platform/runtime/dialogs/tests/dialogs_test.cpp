/*
 * Tests the dialog routines through the presenter they are handed to, and the open-with routines
 * through a recording handler. While a ScriptedDialogs object lives, it is the presenter: it hands
 * out queued answers and records each dialog, so a test calls the real named dialogs and then
 * checks the recorded requests. CarelessPresenter and the console presenter check that an answer
 * outside the offered buttons is turned into the safe one. OpenRecorder swaps in an open-with
 * handler that records each request and returns a chosen result, and it reinstalls the earlier
 * handler when destroyed.
 */
#include "dialog_routines.h"
#include "kv_batch_dialogs.h"
#include "kv_open_with.h"
#include "kv_test_support.h"

#include <QDir>

#include <gtest/gtest.h>

#include <vector>

using kv::DialogAnswer;
using kv::DialogButtons;
using kv::DialogKind;
using kv::ScriptedDialogs;

namespace {

TEST(Dialogs, ScriptedAnswersAreHandedOutInOrderAndEveryDialogIsRecorded)
{
    ScriptedDialogs dialogs;
    // answer() returns the script, so answers chain. The three questions below take them in this
    // order.
    dialogs.answer(DialogAnswer::Ok).answer(DialogAnswer::No).answer(DialogAnswer::Cancel);

    EXPECT_TRUE(OKToDoX("Include <b>?", 1850));
    InvalidNumber(R"("house" + ("12x"))"); // a message takes no queued answer
    EXPECT_FALSE(kv::askYesNo("Warning", "Go on?", DialogKind::Warning));
    EXPECT_EQ(kv::askYesNoCancel("Save", "Save in Unicode?"), DialogAnswer::Cancel);
    WordlistTXTFilenameNeeded();

    const auto& shown = dialogs.shown();
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0].request.buttons, DialogButtons::OkCancel);
    EXPECT_EQ(shown[0].request.text, "Include <b>?");
    EXPECT_EQ(shown[0].request.helpContext, 1850);
    EXPECT_EQ(shown[0].answer, DialogAnswer::Ok);

    // Only containment is checked, which leaves the routine free to add its own wording around the
    // caller's text.
    EXPECT_EQ(shown[1].request.kind, DialogKind::Error);
    EXPECT_EQ(shown[1].request.buttons, DialogButtons::Ok);
    EXPECT_TRUE(shown[1].request.text.contains(R"("house" + ("12x"))"));

    EXPECT_EQ(shown[2].request.kind, DialogKind::Warning);
    EXPECT_EQ(shown[2].request.caption, "Warning");
    EXPECT_EQ(shown[2].request.buttons, DialogButtons::YesNo);
    EXPECT_EQ(shown[3].request.buttons, DialogButtons::YesNoCancel);
    EXPECT_EQ(shown[4].request.buttons, DialogButtons::Ok);
    EXPECT_FALSE(shown[4].request.text.isEmpty());

    // All three queued answers fitted their questions, and none is left over.
    EXPECT_EQ(dialogs.unexpected(), 0u);
    EXPECT_EQ(dialogs.pendingAnswers(), 0u);
}

TEST(Dialogs, QuestionsWithoutAFittingAnswerAreUnexpectedAndGetTheSafeAnswer)
{
    ScriptedDialogs dialogs;
    // With nothing queued, each question is unexpected and gets its safe answer: Cancel (false)
    // for OK/Cancel, No for yes/no, and Cancel for yes/no/cancel.
    EXPECT_FALSE(OKToDoX("Delete everything?"));
    EXPECT_FALSE(kv::askYesNo("Q", "Overwrite?"));
    EXPECT_EQ(kv::askYesNoCancel("Q", "Convert?"), DialogAnswer::Cancel);
    EXPECT_EQ(dialogs.unexpected(), 3u);

    // OK is no answer to a yes/no question; it stays queued for the next OK/Cancel one.
    dialogs.answer(DialogAnswer::Ok);
    EXPECT_FALSE(kv::askYesNo("Q", "Overwrite?"));
    EXPECT_EQ(dialogs.unexpected(), 4u);
    EXPECT_TRUE(dialogs.shown().back().unexpected);
    EXPECT_EQ(dialogs.pendingAnswers(), 1u);
    // The leftover OK is taken by the next OK/Cancel question, and this one does not count as
    // unexpected.
    EXPECT_TRUE(OKToDoX("Go on?"));
    EXPECT_EQ(dialogs.unexpected(), 4u);
}

TEST(Dialogs, ScriptedDialogsNestAndRestoreThePresenterBefore)
{
    ScriptedDialogs outer;
    outer.answer(DialogAnswer::Yes);
    {
        // The inner script replaces the outer one as presenter while it lives. Its destructor
        // reinstalls the outer one, which therefore records only the later question.
        ScriptedDialogs inner;
        inner.answer(DialogAnswer::No);
        EXPECT_FALSE(kv::askYesNo("Q", "inner"));
        EXPECT_EQ(inner.shown().size(), 1u);
    }
    EXPECT_TRUE(kv::askYesNo("Q", "outer"));
    ASSERT_EQ(outer.shown().size(), 1u);
    EXPECT_EQ(outer.shown()[0].request.text, "outer");
}

// A presenter that agrees to everything with whatever button it likes.
class CarelessPresenter : public kv::DialogPresenter {
public:
    void showMessage(const kv::DialogRequest&) override { }
    // Ok to a yes/no question and Yes to an OK/Cancel one are both outside the offered buttons, so
    // presentDialog has to replace them with the safe answer.
    DialogAnswer askYesNo(const kv::DialogRequest&) override { return DialogAnswer::Ok; }
    DialogAnswer askYesNoCancel(const kv::DialogRequest&) override { return DialogAnswer::Ok; }
    DialogAnswer askOkCancel(const kv::DialogRequest&) override { return DialogAnswer::Yes; }
};

TEST(Dialogs, AnAnswerThatIsNotOneOfTheButtonsCountsAsTheSafeOne)
{
    CarelessPresenter careless;
    // setDialogPresenter returns the previous presenter so the test can put it back. Leaving this
    // one installed would break the later test that expects the console presenter.
    kv::DialogPresenter* before = kv::setDialogPresenter(&careless);
    EXPECT_FALSE(OKToDoX("Delete?"));
    EXPECT_FALSE(kv::askYesNo("Q", "Overwrite?"));
    EXPECT_EQ(kv::askYesNoCancel("Q", "Convert?"), DialogAnswer::Cancel);
    kv::setDialogPresenter(before);
}

TEST(Dialogs, WithoutAPresenterMessagesGoToStderrAndQuestionsAreDeclined)
{
    // Precondition: no earlier test has left a presenter installed.
    ASSERT_NE(dynamic_cast<kv::ConsolePresenter*>(&kv::dialogPresenter()), nullptr);
    testing::internal::CaptureStderr();
    ProblemWithXOrStopPressed("/data/corpus.txt");
    const bool ok = OKToDoX("Create the folder?");
    const bool yes = kv::askYesNo("Warning", "Line one\rline two");
    const DialogAnswer third = kv::askYesNoCancel("Q", "Save?");
    const std::string err = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(ok);
    EXPECT_FALSE(yes);
    EXPECT_EQ(third, DialogAnswer::Cancel);
    EXPECT_NE(err.find("/data/corpus.txt"), std::string::npos);
    EXPECT_NE(err.find("Create the folder?"), std::string::npos);
    // The test expects a lone carriage return in the text to appear on stderr as a line feed.
    EXPECT_NE(err.find("Line one\nline two"), std::string::npos);
}

// Records what would have been opened.
struct OpenRecorder {
    // Every request the handler received, in call order.
    std::vector<kv::OpenRequest> requests;
    // What the handler reports back, standing for whether something could be started.
    bool answer = true;
    kv::OpenWithHandler before;
    OpenRecorder()
    {
        // The lambda captures this, so the recorder must stay in place while its handler is
        // installed. The destructor reinstalls the handler it replaced.
        before = kv::setOpenWithHandler([this](const kv::OpenRequest& r) {
            requests.push_back(r);
            return answer;
        });
    }
    ~OpenRecorder() { kv::setOpenWithHandler(before); }
};

TEST(OpenWith, TryToEditRefusesWhatIsNotAnExistingFile)
{
    kv::test::ScratchDir dir;
    OpenRecorder recorder;
    // Empty, blank, missing and folder names are refused before the handler is called, as the
    // empty request list shows.
    for (const QString& name : { QString(), QString("   "), dir.file("missing.txt"), dir.path() })
        EXPECT_FALSE(TryToEdit(name)) << name.toStdString();
    EXPECT_TRUE(recorder.requests.empty());
}

TEST(OpenWith, TryToEditHandsOnTheAbsoluteFileAndAnExistingStartFolder)
{
    kv::test::ScratchDir dir;
    ASSERT_TRUE(kv::test::writeAll(dir.file("results.txt"), "x"));
    OpenRecorder recorder;
    // A path relative to the working folder is expected to reach the handler as the absolute file
    // name.
    const QString relative = QDir::current().relativeFilePath(dir.file("results.txt"));

    EXPECT_TRUE(TryToEdit(7, relative, dir.path()));
    // A start folder that does not exist is handed on as an empty folder, as the check on the
    // second request shows.
    EXPECT_TRUE(TryToEdit(dir.file("results.txt"), dir.file("no such folder")));
    recorder.answer = false; // nothing could be started
    EXPECT_FALSE(TryToEdit(dir.file("results.txt")));

    // The open refused by the handler is still recorded, so three calls give three requests.
    ASSERT_EQ(recorder.requests.size(), 3u);
    EXPECT_EQ(recorder.requests[0].kind, kv::OpenRequest::Kind::Edit);
    EXPECT_EQ(recorder.requests[0].target, dir.file("results.txt"));
    EXPECT_EQ(recorder.requests[0].folder, dir.path());
    EXPECT_TRUE(recorder.requests[1].folder.isEmpty());
}

TEST(OpenWith, TryToVisitAcceptsOnlyWebAndFileAddresses)
{
    OpenRecorder recorder;
    const struct {
        const char* address;
        bool accepted;
    } cases[] = {
        { "https://help.example.org/page?contextid=4190", true },
        { "  http://example.org  ", true },
        { "file:///usr/share/doc/index.html", true },
        { "", false },
        { "www.example.org", false },
        { "-h", false },
        { "https://", false },
        { "javascript:alert(1)", false },
        { "ftp://example.org/x", false },
        { "mailto:someone@example.org", false },
        { "file:", false },
    };
    std::vector<QString> expected;
    // Accepted addresses are expected with their surrounding spaces trimmed. Refused ones, such as
    // a scheme with nothing after it, other schemes and addresses without a scheme, do not reach
    // the handler, so the request list holds only the accepted ones.
    for (const auto& c : cases) {
        EXPECT_EQ(TryToVisit(c.address), c.accepted) << c.address;
        if (c.accepted)
            expected.push_back(QString(c.address).trimmed());
    }
    ASSERT_EQ(recorder.requests.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(recorder.requests[i].kind, kv::OpenRequest::Kind::Visit);
        EXPECT_EQ(recorder.requests[i].target, expected[i]);
    }
}

} // namespace

TEST(Dialogs, YesNoAllIsAnsweredByScriptAndSafelyByDefault)
{
    const kv::DialogRequest request { kv::DialogKind::Question, kv::DialogButtons::YesNoAll, "c",
        "Delete it?", 0 };
    {
        kv::ScriptedDialogs script;
        // The second answer, Cancel, is not one of the four YesNoAll buttons, so the safe No is
        // given instead and counted as unexpected.
        script.answer(kv::DialogAnswer::YesToAll).answer(kv::DialogAnswer::Cancel);
        EXPECT_EQ(kv::presentDialog(request), kv::DialogAnswer::YesToAll);
        EXPECT_EQ(kv::presentDialog(request), kv::DialogAnswer::No); // Cancel is not offered
        EXPECT_EQ(script.unexpected(), 1u);
    }
    EXPECT_EQ(kv::safeAnswer(kv::DialogButtons::YesNoAll), kv::DialogAnswer::No);
    // Outside the script the console presenter answers, and it also gives No.
    EXPECT_EQ(kv::presentDialog(request), kv::DialogAnswer::No); // the console presenter
}

TEST(Dialogs, YesToAllCancelAndYesIgnoreAllOfferOnlyTheirButtons)
{
    struct Case {
        kv::DialogButtons buttons;
        kv::DialogAnswer offered, notOffered, safe;
    } cases[] = {
        { kv::DialogButtons::YesToAllCancel, kv::DialogAnswer::YesToAll, kv::DialogAnswer::Yes,
            kv::DialogAnswer::Cancel },
        { kv::DialogButtons::YesIgnoreAll, kv::DialogAnswer::Ignore, kv::DialogAnswer::No,
            kv::DialogAnswer::NoToAll },
    };
    // For each button set, a fitting answer comes back unchanged and a non-fitting one becomes the
    // set's safe answer: Cancel for YesToAllCancel and NoToAll for YesIgnoreAll.
    for (const Case& c : cases) {
        const kv::DialogRequest request { kv::DialogKind::Question, c.buttons, "c", "Go on?", 2550 };
        {
            kv::ScriptedDialogs script;
            script.answer(c.offered).answer(c.notOffered);
            EXPECT_EQ(kv::presentDialog(request), c.offered);
            EXPECT_EQ(kv::presentDialog(request), c.safe);
            EXPECT_EQ(script.unexpected(), 1u);
            EXPECT_EQ(script.shown()[0].request.buttons, c.buttons);
        }
        EXPECT_EQ(kv::presentDialog(request), c.safe); // the console presenter
    }
}

TEST(Dialogs, OnlyQuestionsWhoseYesCannotBeUndoneDefaultToNo)
{
    kv::ScriptedDialogs dialogs;
    dialogs.answer(kv::DialogAnswer::Yes).answer(kv::DialogAnswer::Yes);
    EXPECT_TRUE(AreYouSureYouWantTo(QStringLiteral("delete 3 files"), 5890));
    EXPECT_TRUE(ConfirmOK(QStringLiteral("copy the files"), QString(), 5500));
    ASSERT_EQ(dialogs.shown().size(), 2u);
    // Only AreYouSureYouWantTo marks its request safeDefault. ConfirmOK asks a plain yes/no, and
    // both pass their help context on.
    EXPECT_TRUE(dialogs.shown()[0].request.safeDefault);
    EXPECT_EQ(dialogs.shown()[0].request.helpContext, 5890);
    EXPECT_FALSE(dialogs.shown()[1].request.safeDefault);
}
