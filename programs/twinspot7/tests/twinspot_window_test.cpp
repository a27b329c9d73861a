/*
 * Drives the Twinspot window end to end. It covers registration with the controller, whole runs
 * from a text or a stored word list to the UTF-16 results file, which cells become words,
 * stopping, the messages for inputs that give no words or are bad, failed saves, factory defaults,
 * settings kept between runs, an unusable user folder and opening the results. The fixture builds
 * the window over an empty program folder and a StandInController, and answers its column-and-row
 * chooser itself while recording what it was asked.
 */
#include <gtest/gtest.h>

#include "dialog_routines.h"
#include "resource_strings.h"
#include "suite_languages.h"
#include "yield_process.h"
#include "list_kinds.h"
#include "tool_tables.h"
#include "ansi_text.h"
#include "kv_controls.h"
#include "kv_open_with.h"
#include "kv_path_edits.h"
#include "kv_test_controller.h"
#include "kv_test_support.h"
#include "column_row_chooser.h"
#include "data_module.h"
#include "twinspot_window.h"
#include "wordlist.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>

namespace {

// A window on the shell, under a stand-in controller and with no program files
// to start, whose chooser is answered by the test.
class TwinspotWindow : public ::testing::Test {
protected:
    // Points the program folder at an empty scratch folder, and sets the current tool and its
    // sharing before the window is made.
    void SetUp() override
    {
        qputenv("KELVANE_BIN_DIR", bin.path().toUtf8());
        SetCurrentTool(ttTwinspot);
        SetupKvhubSharing(ttTwinspot);
        controller = std::make_unique<kv::test::StandInController>();
        dataModule = std::make_unique<TDataModuleKelvane>();
        form = std::make_unique<TFormTwinspot>(nullptr);
        // Records the file, the row and column the window proposed and the file's bytes. Unless
        // keepPreset keeps the proposal, it answers answerRow and answerColumn; it returns
        // answerOk as OK or cancel.
        form->askColumnsAndRows = [this](const QString& file, int& row, int& column) {
            askedFor = file;
            presetRow = row;
            presetColumn = column;
            askedText = kv::test::readAll(file);
            if (!keepPreset) {
                row = answerRow;
                column = answerColumn;
            }
            return answerOk;
        };
    }
    void TearDown() override
    {
        // Destroyed in the reverse order of creation.
        form.reset();
        dataModule.reset();
        controller.reset();
        qunsetenv("KELVANE_BIN_DIR");
    }
    QString writeInput(const QString& name, const QString& text)
    {
        const QString path = dir.file(name);
        kv::test::writeAll(path, kv::encodeUtf16LeWithBom(text));
        return path;
    }
    QStringList resultLines()
    {
        const QByteArray bytes = kv::test::readAll(form->ElFilenameEditOutput->FileName());
        // The FF FE start shows that the results are written as UTF-16 LE with a byte order mark.
        EXPECT_TRUE(bytes.startsWith("\xFF\xFE"));
        return kv::splitLines(kv::decodeTextFile(bytes, 1252));
    }

    kv::test::ScratchDir bin;
    kv::test::ScratchDir dir;
    std::unique_ptr<kv::test::StandInController> controller;
    std::unique_ptr<TDataModuleKelvane> dataModule;
    std::unique_ptr<TFormTwinspot> form;
    QString askedFor;
    // The default chooser answer takes words from row 2 and column 1, which skips the header row
    // of lists such as kSmallList.
    int answerRow = 2;
    int answerColumn = 1;
    bool answerOk = true;
    bool keepPreset = false;
    int presetRow = 0;
    int presetColumn = 0;
    QByteArray askedText;
};

// Six words with a header row; the frequency of from is written with a thousands comma.
const char* const kSmallList
    = "Word\tFreq\r\ncart\t5\r\ncard\t3\r\ncarts\t2\r\nform\t9\r\nfrom\t1,234\r\nfxrm\t7\r\n";

} // namespace

TEST_F(TwinspotWindow, TellsTheControllerStartedTwiceAfterShowingAndRegistersItsWindow)
{
    EXPECT_EQ(GetMainToolWnd(ttTwinspot), form->windowHandle());
    EXPECT_EQ(Global_user_ReadWrite_folder, GetUserReadWriteFolder());
    form->show();
    ASSERT_TRUE(kv::test::waitUntil([&] { return controller->codes().size() >= 2; }));
    // Two messages with the same code, each carrying the window's handle in lParam.
    EXPECT_EQ(controller->codes(), (std::vector<uint16_t> { 4601, 4601 }));
    for (const auto& got : controller->got)
        EXPECT_EQ(got.lParam, form->windowHandle());
}

TEST_F(TwinspotWindow, ARunOnASmallListWritesTheResultsText)
{
    const QString input = writeInput(
        "words.txt", "Word\tFreq\r\ncart\t5\r\ncard\t3\r\ncarts\t2\r\nform\t9\r\nfrom\t1,234\r\nfxrm\t7\r\n");
    form->ElFilenameEditInput->setFileName(input);
    form->ElFilenameEditOutput->setFileName(dir.file("out/typos.txt"));
    QDir().mkpath(dir.file("out"));
    form->SpinEditMinLength->setValue(4);
    form->SpinEditMaxFreq->setValue(5000);
    // A minimum length of 4 takes all six words, as n_words confirms. The header names the 5000
    // maximum as the one for a one-letter difference.
    form->ButtonComputeClick();

    EXPECT_EQ(askedFor, input);
    EXPECT_TRUE(form->ButtonResults->isEnabled());
    EXPECT_EQ(form->n_words, 6);
    const QStringList lines = resultLines();
    ASSERT_GE(lines.size(), 5);
    // The date line aside, the text is fixed.
    const QStringList expected = {
        "6 words in " + input,
        "Rules:",
        "\tInsertion or deletion rule: yes",
        "\tSwapped-letter rule: yes",
        "\tOne-letter difference rule: yes",
        "\tAnagrams rule: no",
        "Settings:",
        "\tDisregarding the first 0 letters",
        "\tMinimum length (letters): 4",
        "\tChecking all words",
        "\tMaximum frequency for a one-letter difference: 5,000",
        QString(26, u'*'),
        "1\tcard\t(3)\tcart(5)[1-letter]",
        "2\tcart\t(5)\tcard(3)[1-letter],carts(2)[Insert] ",
        "3\tform\t(9)\tfrom(1234)[Swap],fxrm(7)[1-letter] ",
        "4\tfrom\t(1234)\tform(9)[Swap]",
        "5\tfxrm\t(7)\tform(9)[1-letter]",
        "6\tcarts\t(2)\tcart(5)[Insert]",
        QString(26, u'*'),
    };
    EXPECT_TRUE(lines[0].startsWith("Twinspot analysis  "));
    // Result lines are numbered and ordered by word length, then list order: the four-letter
    // words, then carts. "1,234" was stored as 1234.
    EXPECT_EQ(lines.mid(1), expected);
}

TEST_F(TwinspotWindow, CellsAreTakenByTheRules)
{
    struct Row {
        const char* name;
        bool onlyStarting;
        const char* startLetters;
        const char* word;
        const char* frequency;
        int length; // list the word should reach, 0 for none
        int frequencyStored;
    };
    // Each row feeds one word cell and one frequency cell into emptied lists. length is the list
    // the word must land in, or 0 if it must be rejected. Both thousands marks are read, start
    // letters match case as typed, and the maximum still rejects 9999 while its box is disabled by
    // the start-letter choice.
    const Row rows[] = {
        { "comma thousands", false, "", "house", "1,234", 5, 1234 },
        { "point thousands", false, "", "house", "1.234", 5, 1234 },
        { "start letter matches", true, "Ab", "Apple", "3", 5, 3 },
        { "start letters are case-sensitive", true, "Ab", "apple", "3", 0, 0 },
        { "too long", false, "", "", "3", 0, 0 },
        { "maximum applies with its control disabled", true, "h", "house", "9999", 0, 0 },
        { "below the minimum length", false, "", "cat", "3", 0, 0 },
        { "no frequency cell", false, "", "house", "", 0, 0 },
        { "a control character", false, "", "hou\x01se", "3", 0, 0 },
    };
    QString w100(100, u'a');
    QString w101(101, u'a');
    form->min_word_length = 5;
    form->min_freq = 1;
    form->max_freq = 5000;
    for (const Row& r : rows) {
        form->Engine.ClearWordLists();
        form->CheckBoxAllWords->setChecked(r.onlyStarting);
        form->EditAllWordsStartLetters->setText(QString::fromUtf8(r.startLetters));
        // The maximum is 10 only for the row that tests it and 5000 otherwise, so no other row is
        // rejected for its frequency.
        form->max_freq = r.onlyStarting && QByteArray(r.frequency) == "9999" ? 10 : 5000;
        EXPECT_EQ(form->SpinEditMaxFreq->isEnabled(), !r.onlyStarting);
        QString word = QString::fromUtf8(r.word);
        if (QByteArray(r.name) == "too long")
            word = w101;
        // beginRow starts a row; cell 1 holds the word and cell 2 the frequency, matching the
        // default answer of column 1.
        form->beginRow();
        form->TakeCell(1, word);
        form->TakeCell(2, QString::fromUtf8(r.frequency));
        size_t total = 0;
        for (const auto& list : form->Engine.WordsByLength)
            total += list.size();
        if (r.length == 0) {
            EXPECT_EQ(total, 0u) << r.name;
        } else {
            ASSERT_EQ(form->Engine.WordsByLength[r.length].size(), 1u) << r.name;
            EXPECT_EQ(form->Engine.WordsByLength[r.length][0].f, r.frequencyStored) << r.name;
        }
    }
    form->CheckBoxAllWords->setChecked(false);
    form->Engine.ClearWordLists();
    form->beginRow();
    // 100 letters is the longest word still taken; 101 letters was rejected above.
    form->TakeCell(1, w100);
    form->TakeCell(2, "3");
    EXPECT_EQ(form->Engine.WordsByLength[100].size(), 1u);

    kv::ScriptedDialogs dialogs;
    form->beginRow();
    form->TakeCell(1, "house");
    // A frequency that is no number is reported once, naming both the cell and its word.
    form->TakeCell(2, "12x");
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.shown()[0].request.text.contains("\"12x\" is no number; the word \"house\""))
        << dialogs.shown()[0].request.text.toStdString();
}

TEST_F(TwinspotWindow, StopWhileReadingStillWritesHeaderAndClosingLines)
{
    QString text;
    for (int i = 0; i < 5000; ++i)
        text += QStringLiteral("word%1\t%2\r\n").arg(i).arg(i % 10 + 1);
    form->ElFilenameEditInput->setFileName(writeInput("big.txt", text));
    form->ElFilenameEditOutput->setFileName(dir.file("stopped.txt"));
    answerRow = 1;
    int yields = 0;
    Global_YieldProcessProc = nullptr;
    // Each read of the clock advances 30 ms, so the window's yields depend on how often it reads
    // the clock, not on real time.
    kv::setYieldClock([]() -> std::chrono::nanoseconds {
        static int64_t t = 0;
        return std::chrono::nanoseconds(t += 30'000'000);
    });
    // The yield lambda captures nothing and reaches the window and the counter through these
    // statics.
    static TFormTwinspot* running = nullptr;
    static int* counter = nullptr;
    running = form.get();
    counter = &yields;
    Global_YieldProcessProc = [] {
        // The 100th yield presses Stop, and n_words below 5000 shows this came before the whole
        // file was taken.
        if (++*counter == 100)
            running->ButtonStopClick();
    };
    form->ButtonComputeClick();
    Global_YieldProcessProc = nullptr;
    kv::setYieldClock(nullptr);

    const QStringList lines = resultLines();
    ASSERT_GE(lines.size(), 3);
    EXPECT_TRUE(lines[0].startsWith("Twinspot analysis"));
    // The header, the stop line and the closing stars are written even though the run stopped.
    EXPECT_EQ(lines[lines.size() - 2], "***** Stopped by the user");
    EXPECT_EQ(lines.last(), QString(26, u'*'));
    EXPECT_LT(form->n_words, 5000);
    EXPECT_TRUE(form->AdvOfficeStatusBar1->panel(10)->text().startsWith("Stopped by the user after"))
        << form->AdvOfficeStatusBar1->panel(10)->text().toStdString();
}

// Each input that gives no words is said for what it is, the panels of the
// last run are cleared, and no results file is written.
TEST_F(TwinspotWindow, ARunThatTakesNoWordsSaysWhy)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        int startRow;
        const char* said;
        const char* startLetters = nullptr; // "only words starting with" ticked with these
    };
    const auto utf16 = [](const char* text) { return kv::encodeUtf16LeWithBom(QString::fromUtf8(text)); };
    // One case per reason: no bytes, bytes that are not text, a single column, a start row past
    // the last line, words all under the minimum length (cat and car), and no word starting with
    // the ticked letter.
    const Case cases[] = {
        { "empty", QByteArray(), 1, "the file is empty" },
        { "not text",
            QByteArray("\x7F"
                       "ELF\x02\x01\x01\0\0\0\0\x03\0>\0\x01\0\0\0\x10\x11\n\x01\x02\x03",
                26),
            1, "does not look like a text file" },
        { "one column", utf16("house\r\nhorse\r\nmouse\r\n"), 1, "has no frequency column" },
        { "before start", utf16("house\t3\r\nhorse\t2\r\n"), 9, "come before the start row 9" },
        { "filtered", utf16("cat\t3\r\ncar\t2\r\n"), 1, "None of the 2 words" },
        { "start letters", utf16("house\t3\r\nhorse\t2\r\n"), 1,
            "None of the 2 words of %1 begins with one of the letters \"A\"", "A" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::ScriptedDialogs dialogs;
        const QString input = dir.file(QString::fromLatin1(c.name) + ".txt");
        ASSERT_TRUE(kv::test::writeAll(input, c.bytes));
        form->ElFilenameEditInput->setFileName(input);
        form->ElFilenameEditOutput->setFileName(dir.file("none.txt"));
        form->CheckBoxAllWords->setChecked(c.startLetters != nullptr);
        // The letters are set to A even when the box is unticked, so only the tick decides whether
        // they filter.
        form->EditAllWordsStartLetters->setText(c.startLetters ? c.startLetters : "A");
        // Texts left from an earlier run, which this run must clear.
        form->LabelProgress->setText("old progress");
        form->AdvOfficeStatusBar1->panel(3)->setText("old count");
        answerRow = c.startRow;
        form->ButtonComputeClick();
        ASSERT_EQ(dialogs.shown().size(), 1u);
        QString said = QString::fromUtf8(c.said);
        if (said.contains("%1"))
            said = said.arg(input);
        EXPECT_TRUE(dialogs.shown()[0].request.text.contains(said))
            << dialogs.shown()[0].request.text.toStdString();
        EXPECT_TRUE(dialogs.shown()[0].request.text.contains(input));
        EXPECT_EQ(form->AdvOfficeStatusBar1->panel(10)->text(), dialogs.shown()[0].request.text);
        EXPECT_TRUE(form->LabelProgress->text().isEmpty());
        EXPECT_TRUE(form->AdvOfficeStatusBar1->panel(3)->text().isEmpty());
        EXPECT_FALSE(QFile::exists(dir.file("none.txt")));
        EXPECT_TRUE(form->ButtonCompute->isEnabled());
    }
}

TEST_F(TwinspotWindow, InvalidNumbersNameFileAndRowAndTheRestAreCountedOnce)
{
    // Two good rows, then seven rows with "many" as frequency on rows 3 to 9. The first five are
    // reported one by one (rows 3 to 7), and the sixth dialog counts the other two.
    QString text = QStringLiteral("house\t3\r\nhorse\t2\r\n");
    for (int i = 0; i < 7; ++i)
        text += QStringLiteral("word%1\tmany\r\n").arg(i);
    const QString input = writeInput("bad.txt", text);
    form->ElFilenameEditInput->setFileName(input);
    form->ElFilenameEditOutput->setFileName(dir.file("out.txt"));
    answerRow = 1;
    kv::ScriptedDialogs dialogs;
    form->ButtonComputeClick();
    ASSERT_EQ(dialogs.shown().size(), 6u);
    EXPECT_TRUE(dialogs.shown()[0].request.text.contains(input + ", row 3: \"many\""))
        << dialogs.shown()[0].request.text.toStdString();
    EXPECT_TRUE(dialogs.shown()[4].request.text.contains("row 7"));
    EXPECT_TRUE(dialogs.shown()[5].request.text.startsWith("2 more rows of " + input));
    // Bad rows do not stop the run; the results file is written from the good ones.
    EXPECT_TRUE(QFile::exists(dir.file("out.txt")));
}

TEST_F(TwinspotWindow, BadInputsAreSaidAndNothingRuns)
{
    kv::ScriptedDialogs dialogs;
    form->ElFilenameEditInput->setFileName(dir.file("missing.txt"));
    form->ButtonComputeClick();
    form->ElFilenameEditInput->setFileName(writeInput("in.txt", "a\t1\r\n"));
    // A folder given as the results name gives the second message.
    form->ElFilenameEditOutput->setFileName(dir.path());
    form->ButtonComputeClick();
    answerOk = false; // the chooser is cancelled: the run ends silently
    form->ElFilenameEditOutput->setFileName(dir.file("never.txt"));
    form->ButtonComputeClick();
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_FALSE(QFile::exists(dir.file("never.txt")));
    EXPECT_FALSE(form->ButtonResults->isEnabled());
    EXPECT_TRUE(form->ButtonCompute->isEnabled());
}

TEST_F(TwinspotWindow, AFailedSaveIsReportedAndResultsStayDisabled)
{
    kv::ScriptedDialogs dialogs;
    form->ElFilenameEditInput->setFileName(writeInput("in.txt", "h\tf\r\nhouse\t3\r\nhorse\t2\r\n"));
    kv::test::writeAll(dir.file("afile"), "x");
    // The results path runs through a regular file, so its folder cannot be made and the save
    // fails.
    form->ElFilenameEditOutput->setFileName(dir.file("afile/out.txt"));
    form->ButtonComputeClick();
    EXPECT_FALSE(form->ButtonResults->isEnabled());
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].request.kind, kv::DialogKind::Error);
}

TEST_F(TwinspotWindow, FactoryDefaultsAndSeparator)
{
    // Made with the defaults, but only the button says they were restored.
    auto statusMessage = [&] { return form->AdvOfficeStatusBar1->panel(10)->text(); };
    EXPECT_EQ(statusMessage(), QString());
    form->SpinEditMinLength->setValue(9);
    form->CheckBoxAnagrams->setChecked(true);
    // Index 2 of the separator box is the tab, and choosing it sets the engine's separator at
    // once.
    form->AdvComboBoxSeparator->setItemIndex(2);
    EXPECT_EQ(form->Engine.PairSeparator, u'\t');
    form->ButtonFactoryDefaultsClick();
    EXPECT_EQ(statusMessage(), _KVFactoryDefaults);
    // The open dialog offers stored and tab-separated word lists together first.
    ASSERT_FALSE(form->ElFilenameEditInput->qtFilters().isEmpty());
    EXPECT_TRUE(form->ElFilenameEditInput->qtFilters()[0].endsWith("(*.lst *.txt *.tsv)"))
        << form->ElFilenameEditInput->qtFilters()[0].toStdString();
    // The factory values are minimum length 5, anagrams off, maximum frequency 10, a comma
    // separator, and results in typos.txt inside an existing temp folder.
    EXPECT_EQ(form->SpinEditMinLength->value(), 5);
    EXPECT_FALSE(form->CheckBoxAnagrams->isChecked());
    EXPECT_EQ(form->SpinEditMaxFreq->value(), 10);
    EXPECT_EQ(form->Engine.PairSeparator, u',');
    EXPECT_TRUE(form->ElFilenameEditOutput->FileName().endsWith("/temp/typos.txt"));
    EXPECT_TRUE(QFileInfo(QFileInfo(form->ElFilenameEditOutput->FileName()).absolutePath()).isDir());
}

// The files and rules come back in the next run's window, over the factory
// defaults; the rules' own effects (separator, the maximum's box) with them.
TEST_F(TwinspotWindow, FilesAndRulesAreKeptBetweenRuns)
{
    const QString ini = form->TheIniName();
    ASSERT_FALSE(ini.isEmpty());
    // Removing the settings file first makes the first window start from the factory defaults.
    QFile::remove(ini);
    form->show();
    form->ElFilenameEditInput->setFileName(dir.file(QStringLiteral("words.txt")));
    form->ElFilenameEditOutput->setFileName(dir.file(QStringLiteral("pairs.txt")));
    form->EditSuffixes->setText(QStringLiteral("s"));
    form->SpinEditMinLength->setValue(7);
    form->SpinEditStartMatch->setValue(2);
    form->ElSpinEditMinFreq->setValue(3);
    form->SpinEditMaxFreq->setValue(40);
    form->CheckBoxAnagrams->setChecked(true);
    form->CheckBoxSwappedLetters->setChecked(false);
    form->CheckBoxShowRule->setChecked(false);
    form->CheckBoxAllWords->setChecked(true);
    form->EditAllWordsStartLetters->setText(QStringLiteral("Bc"));
    form->AdvComboBoxSeparator->setItemIndex(1);
    // Closing and destroying the window stores what was set; the new window shows it again.
    ASSERT_TRUE(form->close());
    form.reset();

    form = std::make_unique<TFormTwinspot>(nullptr);
    form->show();
    EXPECT_EQ(form->ElFilenameEditInput->FileName(), dir.file(QStringLiteral("words.txt")));
    EXPECT_EQ(form->ElFilenameEditOutput->FileName(), dir.file(QStringLiteral("pairs.txt")));
    EXPECT_EQ(form->EditSuffixes->text(), QStringLiteral("s"));
    EXPECT_EQ(form->SpinEditMinLength->value(), 7);
    EXPECT_EQ(form->SpinEditStartMatch->value(), 2);
    EXPECT_EQ(form->ElSpinEditMinFreq->value(), 3);
    EXPECT_EQ(form->SpinEditMaxFreq->value(), 40);
    EXPECT_TRUE(form->CheckBoxAnagrams->isChecked());
    EXPECT_FALSE(form->CheckBoxSwappedLetters->isChecked());
    EXPECT_FALSE(form->CheckBoxShowRule->isChecked());
    EXPECT_TRUE(form->CheckBoxAllWords->isChecked());
    // The maximum's box follows the ticked start-letter choice, and index 1 of the separator box
    // is a space.
    EXPECT_FALSE(form->SpinEditMaxFreq->isEnabled());
    EXPECT_EQ(form->EditAllWordsStartLetters->text(), QStringLiteral("Bc"));
    EXPECT_EQ(form->AdvComboBoxSeparator->currentIndex(), 1);
    EXPECT_EQ(form->Engine.PairSeparator, u' ');
    form.reset();
    QFile::remove(ini);
}

// A file where the user folder should be: the window says so once, and no
// results name, settings file or languages file points outside the user's folders.
TEST_F(TwinspotWindow, AnUnusableUserFolderIsSaidAndNothingIsWrittenElsewhere)
{
    const QString userFolder = GetUserReadWriteFolder();
    ASSERT_FALSE(userFolder.isEmpty());
    form.reset();
    // The user folder is replaced by a regular file of the same name.
    ASSERT_TRUE(QDir(userFolder).removeRecursively());
    ASSERT_TRUE(kv::test::writeAll(userFolder, "not a folder"));

    kv::ScriptedDialogs dialogs;
    form = std::make_unique<TFormTwinspot>(nullptr);
    // Constructing the window is enough to report the folder, once, as an error.
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown()[0].request.kind, kv::DialogKind::Error);
    EXPECT_TRUE(dialogs.shown()[0].request.text.contains(userFolder));
    // Even the factory defaults then give no results name, and the settings and languages file
    // names stay empty.
    form->ButtonFactoryDefaultsClick();
    EXPECT_TRUE(form->ElFilenameEditOutput->FileName().isEmpty());
    EXPECT_TRUE(form->TheIniName().isEmpty());
    EXPECT_TRUE(kv::languagesFileName().isEmpty());
    form.reset();
    EXPECT_TRUE(QFileInfo(userFolder).isFile()) << "nothing replaced the file";
    ASSERT_TRUE(QFile::remove(userFolder));
}

TEST_F(TwinspotWindow, AStoredWordListGivesTheSamePairsAsItsText)
{
    // The same six words as a text and as a stored word list.
    form->SpinEditMinLength->setValue(4);
    form->SpinEditMaxFreq->setValue(5000);
    form->ElFilenameEditInput->setFileName(writeInput("words.txt", kSmallList));
    form->ElFilenameEditOutput->setFileName(dir.file("from_text.txt"));
    form->ButtonComputeClick();
    const QStringList fromText = resultLines();

    {
        // Builds and saves a stored word list with the six words of kSmallList, sorted before
        // saving.
        T_WholeWordlistHolder holder(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
            TOnFileInformation {}, uint8_t(kv::lkWordList), false, false);
        for (const auto& [w, f] : { std::pair { "cart", 5 }, { "card", 3 }, { "carts", 2 }, { "form", 9 },
                 { "from", 1234 }, { "fxrm", 7 } }) {
            auto made = holder.fWLWords->NewEntry();
            auto* e = static_cast<TWordlistEntry*>(made.get());
            e->data.w = QString::fromUtf8(w);
            e->data.freq = f;
            e->data.n_files = 1;
            holder.fWLWords->Add(std::move(made));
        }
        holder.fWLWords->SortAlphabeticallyAscending();
        holder.fWLWords->DoAnyFreqSorting();
        ASSERT_TRUE(holder.SaveToFile(dir.file("words.lst"), 300, 400, 96));
    }
    form->ElFilenameEditInput->setFileName(dir.file("words.lst"));
    form->ElFilenameEditOutput->setFileName(dir.file("from_list.txt"));
    // The chooser keeps the window's proposal, so the window alone must pick row 2 and column 2 of
    // the text made from the list.
    keepPreset = true;
    form->ButtonComputeClick();
    const QStringList fromList = resultLines();

    // The chooser saw the list's text, on its first row of words and its word column.
    EXPECT_EQ(presetRow, 2);
    EXPECT_EQ(presetColumn, 2);
    EXPECT_TRUE(kv::decodeTextFile(askedText, 1252).contains("carts"));
    // The chooser was given a temporary text made from the list, and the run deletes it.
    EXPECT_FALSE(QFile::exists(askedFor)); // the text is gone after the run
    ASSERT_EQ(fromList.size(), fromText.size());
    EXPECT_EQ(fromList[1], "6 words in " + dir.file("words.lst")); // the list chosen, not the text

    // The first result line holds the date and the second the input name; every line after must
    // match the run from the text.
    EXPECT_EQ(fromList.mid(2), fromText.mid(2)); // all but the date and file-name lines
}

TEST_F(TwinspotWindow, ADamagedStoredListIsSaidInsteadOfAnEmptyRun)
{
    {
        T_WholeWordlistHolder holder(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
            TOnFileInformation {}, uint8_t(kv::lkWordList), false, false);
        auto made = holder.fWLWords->NewEntry();
        static_cast<TWordlistEntry*>(made.get())->data.w = QStringLiteral("house");
        holder.fWLWords->Add(std::move(made));
        ASSERT_TRUE(holder.SaveToFile(dir.file("whole.lst"), 300, 400, 96));
    }
    const QByteArray whole = kv::test::readAll(dir.file("whole.lst"));
    // Dropping the last 9 bytes damages the end of the stored list.
    kv::test::writeAll(dir.file("cut.lst"), whole.left(whole.size() - 9));
    kv::ScriptedDialogs dialogs;
    form->ElFilenameEditInput->setFileName(dir.file("cut.lst"));
    form->ElFilenameEditOutput->setFileName(dir.file("out.txt"));
    form->ButtonComputeClick();
    // The damage is reported before columns are asked for, so the chooser records nothing.
    EXPECT_TRUE(askedFor.isEmpty()); // no chooser, no run
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.shown()[0].request.text.contains("cut.lst"));
    EXPECT_FALSE(QFile::exists(dir.file("out.txt")));
}

TEST_F(TwinspotWindow, ResultsSaysWhereTheFileIsWhenTheDesktopHasNoProgramForIt)
{
    const QString output = dir.file("typos.txt");
    ASSERT_TRUE(kv::test::writeAll(output, kv::encodeUtf16LeWithBom(QStringLiteral("results"))));
    form->ElFilenameEditOutput->setFileName(output);
    // The desktop's answer to "which program opens this type": nothing, or one program.
    struct Case {
        const char* name;
        const char* programNamed;
        bool opened;
    } cases[] = {
        { "no program", "", false },
        { "a program", "editor.desktop", true },
    };
    const QByteArray path = qgetenv("PATH");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kv::test::ScratchDir tools;
        const QString query = tools.file("xdg-mime");
        // A script named xdg-mime, placed first on PATH, prints either no program or one program
        // name for the file type.
        ASSERT_TRUE(kv::test::writeAll(query, QByteArray("#!/bin/sh\necho '") + c.programNamed + "'\n"));
        QFile::setPermissions(query, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", tools.path().toUtf8() + ':' + path);
        QStringList openedFiles;
        // The handler records the target instead of opening it, and the comma expression returns
        // true as success.
        kv::setOpenWithHandler([&](const kv::OpenRequest& r) { return openedFiles << r.target, true; });
        kv::ScriptedDialogs dialogs;
        form->ButtonResultsClick();
        kv::setOpenWithHandler({});
        // PATH is restored before the checks, so a failed assertion leaves the script off PATH.
        qputenv("PATH", path);
        EXPECT_EQ(openedFiles.size(), c.opened ? 1 : 0);
        ASSERT_EQ(dialogs.shown().size(), c.opened ? 0u : 1u);
        if (!c.opened) {
            // With no program for the type, the message names the results file.
            EXPECT_TRUE(dialogs.shown()[0].request.text.contains(output));
        }
    }
}
