/*
 * Tests the path edits without real dialogs. Pure tests cover turning Windows-style filter strings
 * into Qt filters and adding a default extension. The PathEdits fixture installs a file dialog
 * hook that records each request and returns the prepared answer. Through that hook the tests
 * check the save, open and folder edits: what they ask for, how the chosen name is finished, and
 * what happens on cancel. The hook is installed in SetUp and removed in TearDown, so it never
 * outlives a test.
 */
#include "kv_path_edits.h"
#include "kv_test_support.h"

#include <QDir>
#include <QLabel>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

TEST(FileFilters, WindowsStyleFiltersBecomeQtFilters)
{
    const struct {
        const char* filter;
        QStringList expected;
    } cases[] = {
        { "Text files (*.txt)|*.txt|All files (*.*)|*.*|", { "Text files (*.txt)", "All files (*)" } },
        { "Word list files (*.lst)|*.lst|Text files (*.txt)|*.txt|All files (*.*)|*.*|",
            { "Word list files (*.lst)", "Text files (*.txt)", "All files (*)" } },
        { "Web files (*.xml;*.htm;*.html)|*.xml;*.htm;*.html", { "Web files (*.xml *.htm *.html)" } },
        { "Lists|*.lst ; *.kws|", { "Lists (*.lst *.kws)" } }, // no patterns in the description
        { "|*.txt|", { "*.txt (*.txt)" } }, // an empty description
        { "Broken|", {} }, // a description without patterns
        { "Text files (*.txt)|*.txt|Dangling", { "Text files (*.txt)" } },
        { "", {} },
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::qtFiltersFromFilterString(c.filter), c.expected) << c.filter;
}

TEST(FileFilters, TheDefaultExtensionIsAddedOnlyToANameWithoutOne)
{
    // A leading dot is stripped, so ".txt" and "txt" are the same extension.
    EXPECT_EQ(kv::normalisedDefaultExtension(".txt"), "txt");
    EXPECT_EQ(kv::normalisedDefaultExtension("txt"), "txt");
    EXPECT_EQ(kv::normalisedDefaultExtension(""), "");
    const struct {
        const char* name;
        const char* extension;
        const char* expected;
    } cases[] = {
        { "/home/u/typos", ".txt", "/home/u/typos.txt" },
        { "/home/u/typos", "txt", "/home/u/typos.txt" },
        { "/home/u/typos.csv", ".txt", "/home/u/typos.csv" },
        { "/home/u.d/typos", ".txt", "/home/u.d/typos.txt" }, // a dot in the folder does not count
        { "/home/u/.hidden", ".txt", "/home/u/.hidden" },
        { "/home/u/typos", "", "/home/u/typos" },
        { "/home/u/", ".txt", "/home/u/" },
        { "", ".txt", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(kv::withDefaultExtension(c.name, c.extension), c.expected)
            << c.name << " + " << c.extension;
}

// Answers every dialog from a prepared result and records the requests.
class PathEdits : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Every dialog the edits open goes through this hook, so the tests never show a window and
        // can count the requests.
        kv::setFileDialogHook([this](const kv::FileDialogRequest& request) {
            requests.push_back(request);
            return answer;
        });
    }
    // An empty function removes the hook so later tests see no leftover answer.
    void TearDown() override { kv::setFileDialogHook({}); }

    kv::FileDialogResult answer;
    std::vector<kv::FileDialogRequest> requests;
};

TEST_F(PathEdits, SaveDialogGetsFiltersAndTheChosenNameGetsTheDefaultExtension)
{
    TElFileNameEdit edit;
    edit.setLabelText("save in:");
    edit.setDialogKind(TElFileNameEdit::dkSave);
    edit.setFilter("Text files (*.txt)|*.txt|All files (*.*)|*.*|");
    // Filter indices are 1-based: index 2 selects the second Qt filter, "All files (*)".
    edit.setFilterIndex(2);
    edit.setDefaultExt(".txt");
    edit.setInitialFolder("/srv/start");
    QList<bool> executed;
    QObject::connect(&edit, &kv::PathEdit::dialogExecuted, [&](bool ok) { executed << ok; });

    // The answer is accepted, the path chosen and the filter the dialog reports.
    answer = { true, "/tmp/out/typos", "Text files (*.txt)" };
    EXPECT_TRUE(edit.browse());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].mode, kv::FileDialogMode::Save);
    EXPECT_EQ(requests[0].filters, QStringList({ "Text files (*.txt)", "All files (*)" }));
    EXPECT_EQ(requests[0].selectedFilter, "All files (*)");
    EXPECT_EQ(requests[0].initialPath, "/srv/start");
    // "typos" had no extension, so the default ".txt" is added.
    EXPECT_EQ(edit.FileName(), "/tmp/out/typos.txt");
    // The reported filter "Text files (*.txt)" is the first in the list, so the index goes back to
    // 1.
    EXPECT_EQ(edit.filterIndex(), 1);
    EXPECT_EQ(edit.label()->text(), "save in:");

    // A cancelled dialog leaves the name alone; the next dialog starts at it.
    answer = { false, {}, {} };
    EXPECT_FALSE(edit.browse());
    EXPECT_EQ(edit.FileName(), "/tmp/out/typos.txt");
    // The second request starts at the name kept from the first dialog, not at the initial folder.
    EXPECT_EQ(requests[1].initialPath, "/tmp/out/typos.txt");
    EXPECT_EQ(executed, QList<bool>({ true, false }));

    // The browse button asks too.
    answer = { true, "/tmp/out/other.csv", {} };
    edit.browseButton()->click();
    // The chosen name already has ".csv", so no default extension is added.
    EXPECT_EQ(edit.FileName(), "/tmp/out/other.csv");
}

TEST_F(PathEdits, OpenDialogAddsTheExtensionOnlyWhenThatNamesAnExistingFile)
{
    kv::test::ScratchDir dir;
    ASSERT_TRUE(kv::test::writeAll(dir.file("words.txt"), "a\t1\n"));
    ASSERT_TRUE(kv::test::writeAll(dir.file("plain"), "b\t2\n"));
    TElFileNameEdit edit;
    edit.setDefaultExt("txt");

    const struct {
        const char* chosen;
        const char* expected;
    } cases[] = {
        { "words", "words.txt" }, // missing as typed, present with the extension
        { "plain", "plain" }, // exists as typed
        { "absent", "absent" }, // exists in neither form
    };
    for (const auto& c : cases) {
        // The extension is added only when the name as typed does not exist and the name plus the
        // extension does.
        answer = { true, dir.file(c.chosen), {} };
        EXPECT_TRUE(edit.browse());
        EXPECT_EQ(requests.back().mode, kv::FileDialogMode::Open);
        EXPECT_EQ(edit.FileName(), dir.file(c.expected)) << c.chosen;
    }
}

TEST_F(PathEdits, TheFolderDialogAsksOnlyWhenNoExistingFolderIsNamed)
{
    kv::test::ScratchDir dir;
    ASSERT_TRUE(QDir().mkpath(dir.file("corpus")));
    TMyOpenFolderDialog folder;
    folder.setFolder(dir.file("corpus"));
    // An existing folder is accepted without a dialog, as the empty request list shows.
    EXPECT_TRUE(folder.ChosenExistingFileOrFolder());
    EXPECT_TRUE(requests.empty());

    folder.setFolder(dir.file("gone"));
    answer = { true, dir.file("corpus"), {} };
    EXPECT_TRUE(folder.ChosenExistingFileOrFolder());
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].mode, kv::FileDialogMode::Folder);
    EXPECT_EQ(folder.Folder(), dir.file("corpus"));

    folder.setFolder("");
    answer = { false, {}, {} };
    EXPECT_FALSE(folder.ChosenExistingFileOrFolder());
    // A cancelled dialog returns false and leaves the folder empty.
    EXPECT_EQ(folder.Folder(), "");

    answer = { true, dir.file("gone"), {} };
    // An accepted dialog still fails when the folder it returns does not exist.
    EXPECT_FALSE(folder.ChosenExistingFileOrFolder()) << "a chosen folder that does not exist";

    answer = { true, dir.file("corpus"), {} };
    EXPECT_TRUE(folder.Execute());
    EXPECT_EQ(folder.Folder(), dir.file("corpus"));
}

} // namespace
