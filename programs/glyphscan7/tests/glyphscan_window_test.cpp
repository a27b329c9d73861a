// The Glyphscan7 window: choosing texts, the Analyse -> Convert cycle, converted
// copies, zip members, replacement editing, the copy, missing glyphs, Stop, the
// grids' fonts, the settings kept between runs and the opening size; and the
// suite lock the program tests at start.
#include "dialog_routines.h"
#include "resource_strings.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "codepages.h"
#include "glyphscan_window.h"
#include "kv_suite_mutex.h"
#include "kv_controls.h"
#include "kv_file_iterator.h"
#include "kv_format.h"
#include "kv_path_edits.h"
#include "kv_status_bar.h"
#include "kv_test_controller.h"
#include "kv_test_support.h"
#include "kvhub7.h"
#include "data_module.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDirIterator>
#include <QHeaderView>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableView>

#include <gtest/gtest.h>
#include <zip.h>

#include <functional>

namespace {

// Raw UTF-16 code units in host order with no mark, as the no-mark cases need.
QByteArray utf16le(const QString& s)
{
    return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

QByteArray utf16leWithMark(const QString& s)
{
    return QByteArray("\xFF\xFE", 2) + utf16le(s);
}

// Swaps each byte pair of the little-endian form to give big-endian units; the bound i + 1 < size
// keeps the index inside the array.
QByteArray utf16be(const QString& s)
{
    QByteArray bytes = utf16le(s);
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        std::swap(bytes[i], bytes[i + 1]);
    return bytes;
}

// Every converted copy below a folder.
QStringList copiesIn(const QString& folder)
{
    QStringList copies;
    // Dirs is in the filter so a folder carrying a copy's name is listed too; the search goes into
    // every sub-folder.
    QDirIterator it(folder, { QStringLiteral("*") + kConvertedExtension },
        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        copies << it.next();
    return copies;
}

// Writes a zip with one member; on a failed source or add the source is freed and the archive
// discarded, so no half-made file stays. The buffer source does not own the bytes, which must live
// until zip_close, where the archive is written.
bool writeZip(const QString& path, const QByteArray& memberName, const QByteArray& bytes)
{
    int error = 0;
    zip_t* z = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!z)
        return false;
    zip_source_t* src = zip_source_buffer(z, bytes.constData(), zip_uint64_t(bytes.size()), 0);
    if (!src || zip_file_add(z, memberName.constData(), src, ZIP_FL_OVERWRITE) < 0) {
        zip_source_free(src);
        zip_discard(z);
        return false;
    }
    return zip_close(z) == 0;
}

class GlyphscanWindow : public ::testing::Test {
protected:
    // Each test gets its own bin folder through KELVANE_BIN_DIR; the tool and sharing are set
    // before the controller, data module and form are made, and fontShows answers true so no
    // missing-glyph warning appears unless a test asks for one.
    void SetUp() override
    {
        qputenv("KELVANE_BIN_DIR", bin.path().toUtf8());
        SetCurrentTool(ttGlyphscan);
        SetupKvhubSharing(ttGlyphscan);
        controller = std::make_unique<kv::test::StandInController>();
        dataModule = std::make_unique<TDataModuleKelvane>();
        form = std::make_unique<TFormGlyphscan>();
        form->fontShows = [](char16_t) { return true; };
        // Settings kept by an earlier test never reach this one.
        QFile::remove(form->TheIniName());
    }
    // Objects go in reverse order of creation: form first, then data module, then controller.
    void TearDown() override
    {
        form.reset();
        dataModule.reset();
        controller.reset();
        qunsetenv("KELVANE_BIN_DIR");
    }
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.file(name);
        kv::test::writeAll(path, bytes);
        return path;
    }
    void choose(const QString& name, const QString& mask = QStringLiteral("*.txt"))
    {
        form->ElFolderNameEdit1->setText(name);
        form->ElComboBoxFileSpecs->setCurrentText(mask);
    }
    // File names only, in the order foundTexts yields them; the expected lists in ChoosingTheTexts
    // depend on that order.
    QStringList foundNames() const
    {
        QStringList names;
        for (const auto& [name, rec] : form->foundTexts())
            names << QFileInfo(name).fileName();
        return names;
    }
    const TCharDataRec* row(int code) const
    {
        for (const auto& r : form->CharDataList.items)
            if (r.code_number == code)
                return &r;
        return nullptr;
    }
    // Replace is on offer when the Stop panel shows _KVReplace; a missing panel counts as not
    // shown.
    bool replaceShown() const
    {
        TAdvOfficeStatusPanel* p = form->AdvOfficeStatusBar1->panel(kv::pfStop);
        return p && p->text() == _KVReplace;
    }

    kv::test::ScratchDir bin;
    kv::test::ScratchDir dir;
    std::unique_ptr<kv::test::StandInController> controller;
    std::unique_ptr<TDataModuleKelvane> dataModule;
    std::unique_ptr<TFormGlyphscan> form;
};

} // namespace

// PrepareAnalysis returns the number of texts found, or -1 when there is nothing to run.
TEST_F(GlyphscanWindow, ChoosingTheTexts)
{
    write(QStringLiteral("a.txt"), "alpha");
    write(QStringLiteral("b.dat"), "beta!");
    // This copy matches *.txt, yet it must not be found.
    write(QStringLiteral("a.chars_converted.txt"), "copy of an earlier run");
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    write(QStringLiteral("sub/c.txt"), "gamma");

    struct Case {
        QString name, mask;
        bool subFolders;
        QStringList found;
    } cases[] = {
        // A named file is the only text, whatever the mask says.
        { dir.file(QStringLiteral("b.dat")), QStringLiteral("*.txt"), false, { QStringLiteral("b.dat") } },
        // Converted copies are never texts of a run.
        { dir.path(), QStringLiteral("*.txt"), false, { QStringLiteral("a.txt") } },
        { dir.path(), QStringLiteral("*.txt"), true, { QStringLiteral("a.txt"), QStringLiteral("c.txt") } },
        { dir.path(), QStringLiteral("*.*"), false, { QStringLiteral("a.txt"), QStringLiteral("b.dat") } },
    };
    // The same form serves every case, so each result also shows the found list is rebuilt and not
    // added to.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString() + " " + c.mask.toStdString());
        choose(c.name, c.mask);
        form->CheckBoxFolders->setChecked(c.subFolders);
        EXPECT_EQ(form->PrepareAnalysis(), c.found.size());
        EXPECT_EQ(foundNames(), c.found);
    }

    // Nothing named, or a name that does not exist: nothing happens.
    for (const QString& bad : { QString(), dir.file(QStringLiteral("missing.txt")) }) {
        choose(bad);
        EXPECT_EQ(form->PrepareAnalysis(), -1);
    }
    // A mask that would leave the folder is refused.
    kv::ScriptedDialogs dialogs;
    choose(dir.path(), QStringLiteral("../*.txt"));
    EXPECT_EQ(form->PrepareAnalysis(), -1);
    EXPECT_EQ(dialogs.shown().size(), 1u);
}

// The button label carries the state: a press at Analyse counts and switches to Convert; a press
// at Convert asks first.
TEST_F(GlyphscanWindow, AnalyseThenConvertCycle)
{
    // Tab and CR LF are left alone, while BEL and 0x01 become spaces, as the expected copy below
    // shows.
    const QString withControls = write(QStringLiteral("a.txt"), "x\ty\x07z\x01!\r\n");
    const QString copy = dir.file(QStringLiteral("a.chars_converted.txt"));
    choose(dir.path());

    // Analyse: counts and offers Replace; no question is asked.
    {
        kv::ScriptedDialogs dialogs;
        form->ButtonAnalyseClick();
        EXPECT_EQ(dialogs.shown().size(), 0u);
    }
    EXPECT_EQ(form->ButtonAnalyse->text(), _KVConvert);
    EXPECT_TRUE(replaceShown());
    ASSERT_NE(row(7), nullptr);
    EXPECT_EQ(row(7)->replacement, QStringLiteral(" "));
    // With a folder chosen the results label shows that folder's path.
    EXPECT_EQ(form->LabelResults->text(), dir.path());

    // Convert answered No: analyses again, writes nothing, back to Analyse.
    {
        // No makes the press analyse again, so the counts are fresh and Convert is offered only
        // after a new analysis.
        kv::ScriptedDialogs dialogs;
        dialogs.answer(kv::DialogAnswer::No);
        form->ButtonAnalyseClick();
        EXPECT_EQ(dialogs.unexpected(), 0u);
    }
    EXPECT_FALSE(QFileInfo::exists(copy));
    EXPECT_EQ(form->ButtonAnalyse->text(), _KVAnalyse);
    EXPECT_FALSE(replaceShown());

    // Analyse, then Convert answered Yes: control characters other than tab, LF
    // and CR become spaces in the copy; the closing note tells where copies went.
    form->ButtonAnalyseClick();
    {
        kv::ScriptedDialogs dialogs;
        dialogs.answer(kv::DialogAnswer::Yes);
        form->ButtonAnalyseClick();
        EXPECT_EQ(dialogs.unexpected(), 0u);
        // Two dialogs: the question, then the closing note naming the copies' extension.
        ASSERT_EQ(dialogs.shown().size(), 2u);
        EXPECT_TRUE(dialogs.shown()[1].request.text.contains(kConvertedExtension));
    }
    EXPECT_EQ(kv::test::readAll(copy), utf16leWithMark(QStringLiteral("x\ty z !\r\n")));
    // The counts describe the text before conversion.
    EXPECT_EQ(row(7)->freq, 1);

    // A second conversion asks before it replaces the copy; No keeps it.
    kv::test::writeAll(copy, "keep");
    // This press analyses again; the next is answered Yes to convert and No to replacing the
    // existing copy.
    form->ButtonAnalyseClick();
    {
        kv::ScriptedDialogs dialogs;
        dialogs.answer(kv::DialogAnswer::Yes).answer(kv::DialogAnswer::No);
        form->ButtonAnalyseClick();
        EXPECT_EQ(dialogs.unexpected(), 0u);
    }
    EXPECT_EQ(kv::test::readAll(copy), QByteArray("keep"));
    Q_UNUSED(withControls);
}

// The empty text raises one dialog naming it and is not counted in files_processed, while b.txt is
// still counted and shown in the memo.
TEST_F(GlyphscanWindow, EmptyTextIsReportedAndTheRunGoesOn)
{
    write(QStringLiteral("a_empty.txt"), QByteArray());
    write(QStringLiteral("b.txt"), "bbb");
    choose(dir.path());
    kv::ScriptedDialogs dialogs;
    form->ButtonAnalyseClick();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.shown()[0].request.text.contains(QStringLiteral("a_empty.txt")));
    EXPECT_EQ(form->Work.files_processed, 1);
    EXPECT_EQ(row('b')->freq, 3);
    EXPECT_EQ(form->Memo->toPlainText(), QStringLiteral("bbb"));
}

// When the conversion list is empty, only the question appears and no copy is written.
TEST_F(GlyphscanWindow, NothingToConvertWritesNoCopyAndNoNote)
{
    write(QStringLiteral("plain.txt"), "just letters\r\n");
    choose(dir.path());
    form->ButtonAnalyseClick();
    kv::ScriptedDialogs dialogs;
    dialogs.answer(kv::DialogAnswer::Yes);
    form->ButtonAnalyseClick();
    EXPECT_EQ(dialogs.shown().size(), 1u); // the question only
    EXPECT_FALSE(QFileInfo::exists(dir.file(QStringLiteral("plain.chars_converted.txt"))));
}

TEST_F(GlyphscanWindow, ReplacementEditedFromTheGridConvertsTabs)
{
    write(QStringLiteral("t.txt"), "a\tb\tc");
    choose(dir.path());
    form->ButtonAnalyseClick();

    // Finds the tab's row in the list; the grid's row index is taken to match the list's.
    int tabRow = -1;
    for (int r = 0; r < form->CharDataList.Count(); ++r)
        if (form->CharDataList.items[size_t(r)].code_number == 9)
            tabRow = r;
    ASSERT_GE(tabRow, 0);
    QString asked;
    // Stands in for the input dialog: the prompt and the current value are recorded, then the
    // value is set to a space and accepted.
    form->askReplacement = [&](const QString&, const QString& prompt, QString& value) {
        asked = prompt + u'|' + value;
        value = QStringLiteral(" ");
        return true;
    };
    QTableView* grid = form->StringGridCharacters;
    grid->setCurrentIndex(grid->model()->index(tabRow, 2));
    // Double-clicking column 2 opens the replacement edit for that row.
    emit grid->doubleClicked(grid->model()->index(tabRow, 2));
    EXPECT_EQ(asked, _KVReplace + u'|' + _KVTab);
    EXPECT_EQ(row(9)->replacement, QStringLiteral(" "));

    kv::ScriptedDialogs dialogs;
    dialogs.answer(kv::DialogAnswer::Yes);
    form->ButtonAnalyseClick();
    // Both tabs become spaces and a CR LF is added after the last line.
    EXPECT_EQ(kv::test::readAll(dir.file(QStringLiteral("t.chars_converted.txt"))),
        utf16leWithMark(QStringLiteral("a b c\r\n")));
}

// With a cap of 1000 bytes, inner.txt (5 bytes) is counted as one text, 'z' four times, while
// huge.txt (5000 bytes) is never read.
TEST_F(GlyphscanWindow, ZipMembersAreCountedNeverConverted)
{
    ASSERT_TRUE(writeZip(dir.file(QStringLiteral("texts.zip")), "inner.txt", "zz\x07zz"));
    ASSERT_TRUE(writeZip(dir.file(QStringLiteral("big.zip")), "huge.txt", QByteArray(5000, 'q')));
    choose(dir.path());
    form->zip_member_cap = 1000;
    kv::ScriptedDialogs dialogs;
    form->ButtonAnalyseClick();
    EXPECT_EQ(form->Work.files_processed, 1);
    EXPECT_EQ(row('z')->freq, 4);
    EXPECT_EQ(row('q'), nullptr);

    // Yes to convert; the zips stay the only files, since members get no converted copy.
    dialogs.answer(kv::DialogAnswer::Yes);
    form->ButtonAnalyseClick();
    // The member larger than the cap is a note of the run, not a text.
    ASSERT_EQ(form->runNotes().size(), 1);
    EXPECT_TRUE(form->runNotes()[0].contains(QStringLiteral("huge.txt")));
    const QStringList entries = QDir(dir.path()).entryList(QDir::Files);
    EXPECT_EQ(entries, QStringList({ QStringLiteral("big.zip"), QStringLiteral("texts.zip") }));
}

// With the chargram page active the run counts chargrams, and the character list keeps only its
// tab and carriage return rows.
TEST_F(GlyphscanWindow, NGramRunAndCopies)
{
    write(QStringLiteral("w.txt"), "WORD WORD");
    choose(dir.path());
    form->PageControl1->setActivePage(form->AdvOfficePageCharGrams);
    form->ButtonAnalyseClick();
    EXPECT_EQ(form->CharDataList.Count(), 2);
    EXPECT_EQ(form->CharGramList.Count(), 2);
    EXPECT_EQ(form->LabelTotalCharacters->text(), QStringLiteral("2 chargrams"));

    kv::ScriptedDialogs dialogs;
    // The copy takes the list of the page in front, here the chargram list.
    form->ElPopupButtonCopyClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), CharGramListCopyText(form->CharGramList));

    form->PageControl1->setActivePage(form->TabSheetSettings);
    form->ElCheckBoxCopyCharactersOnly->setChecked(true);
    form->ElPopupButtonCopyClick();
    // Letters only: tab and carriage return rows are left out.
    EXPECT_EQ(QGuiApplication::clipboard()->text().count(QStringLiteral("\r\n")), 1);
}

// fontShows answering false marks every character as lacking a glyph; é and è lie below 256 and
// are never listed, the 40 codes from 4E00 are, each as $ and four hex digits, cut short with
// _KVEtc.
TEST_F(GlyphscanWindow, MissingGlyphsListCodesAbove255Only)
{
    QString text = QStringLiteral("\u00E9\u00E8 ");
    for (int i = 0; i < 40; ++i)
        text += QChar(char16_t(0x4E00 + i));
    write(QStringLiteral("cjk.txt"), utf16leWithMark(text));
    choose(dir.path());
    form->fontShows = [](char16_t) { return false; };
    kv::ScriptedDialogs dialogs;
    form->ButtonAnalyseClick();
    const QString missing = form->MissingGlyphsText();
    EXPECT_TRUE(missing.startsWith(QStringLiteral("$4E00 $4E01 ")));
    EXPECT_TRUE(missing.endsWith(_KVEtc));
    EXPECT_FALSE(missing.contains(QStringLiteral("$00E9")));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(dialogs.shown()[0].request.text.contains(QStringLiteral("$4E00")));
    // Converting the same texts asks only whether to convert: the font warning
    // was given for them already.
    ASSERT_EQ(form->ButtonAnalyse->text(), _KVConvert);
    dialogs.answer(kv::DialogAnswer::No);
    form->ButtonAnalyseClick();
    // The second dialog is the convert question, not a second font warning.
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(dialogs.shown()[1].request.kind, kv::DialogKind::Question);
}

// Column 1 of each grid must use the grid's own font family, the spin edit's size, and bold.
TEST_F(GlyphscanWindow, TheCharacterColumnsUseTheGridsFontAndSize)
{
    write(QStringLiteral("w.txt"), "word word");
    choose(dir.path());
    form->ElSpinEditFontSize->setValue(24);
    auto characterFont = [](QTableView* grid) {
        return grid->model()->data(grid->model()->index(0, 1), Qt::FontRole).value<QFont>();
    };
    form->ButtonAnalyseClick();
    QFont shown = characterFont(form->StringGridCharacters);
    EXPECT_EQ(shown.family(), form->StringGridCharacters->font().family());
    EXPECT_EQ(shown.pointSize(), 24);
    EXPECT_TRUE(shown.bold());
    // A change of size reaches the shown rows at once.
    form->ElSpinEditFontSize->setValue(30);
    EXPECT_EQ(characterFont(form->StringGridCharacters).pointSize(), 30);

    // The button is at Convert, so this press asks first; No makes it analyse again, now in
    // chargram mode, with size 30 already set.
    form->PageControl1->setActivePage(form->AdvOfficePageCharGrams);
    kv::ScriptedDialogs dialogs;
    dialogs.answer(kv::DialogAnswer::No);
    form->ButtonAnalyseClick();
    ASSERT_GT(form->CharGramList.Count(), 0);
    shown = characterFont(form->StringGridCharGrams);
    EXPECT_EQ(shown.family(), form->StringGridCharGrams->font().family());
    EXPECT_EQ(shown.pointSize(), 30);
    EXPECT_TRUE(shown.bold());
}

// On resize column 0 fits the row count's digits and 10 pixels, the middle columns keep their
// least widths, and the last column takes the rest after the margin.
TEST_F(GlyphscanWindow, ResizingFitsTheFirstAndLastColumns)
{
    write(QStringLiteral("w.txt"), "abcdefghijklmnopqrstuvwxyz 0123456789");
    choose(dir.path());
    form->show();
    form->ButtonAnalyseClick();
    // Two window sizes, so the widths are checked after each resize and not only after the first.
    for (const QSize size : { QSize(900, 600), QSize(1200, 700) }) {
        form->resize(size);
        QCoreApplication::processEvents();
        const int dpi = form->logicalDpiX();
        for (QTableView* grid : { form->StringGridCharacters, form->StringGridCharGrams }) {
            SCOPED_TRACE(grid->objectName().toStdString());
            const int rows = grid->model()->rowCount();
            const int columns = grid->model()->columnCount();
            // Column 0 is the row count's digits plus 10 pixels, but never below the header's
            // least section width.
            EXPECT_EQ(grid->columnWidth(0),
                std::max(grid->horizontalHeader()->minimumSectionSize(),
                    grid->fontMetrics().horizontalAdvance(QString::number(rows)) + 10));
            int used = 0;
            for (int c = 0; c + 1 < columns; ++c) {
                if (c > 0) {
                    // Middle columns keep at least half an inch (dpi / 2 pixels); the character
                    // grid's column 2 only a sixth.
                    EXPECT_GE(grid->columnWidth(c), grid == form->StringGridCharacters && c == 2 ? dpi / 6 : dpi / 2);
                }
                used += grid->columnWidth(c);
            }
            // The margin is dpi / columns for the character grid and a quarter inch for the
            // chargram grid; the last column never goes below half an inch.
            const int margin = grid == form->StringGridCharacters ? dpi / columns : dpi / 4;
            EXPECT_EQ(grid->columnWidth(columns - 1), std::max(dpi / 2, grid->viewport()->width() - used - margin));
        }
    }
}

// The same text in six encodings, with and without marks and signatures.
TEST_F(GlyphscanWindow, CopiesReadTheirTextExactlyAsTheAnalysisDid)
{
    // The form feed is replaced by a space; every copy must hold the same text.
    const QString text = QStringLiteral("Kelvane \u00E9t\u00E9\ftext\r\nend");
    const struct {
        QString name;
        QByteArray bytes;
    } cases[] = {
        { QStringLiteral("utf16le_no_mark.txt"), utf16le(text) },
        { QStringLiteral("utf16be_no_mark.txt"), utf16be(text) },
        { QStringLiteral("utf16le_mark.txt"), utf16leWithMark(text) },
        { QStringLiteral("utf8_signature.txt"), QByteArray("\xEF\xBB\xBF") + text.toUtf8() },
        { QStringLiteral("utf8.txt"), text.toUtf8() },
        { QStringLiteral("cp1252.txt"), text.toLatin1() },
    };
    for (const auto& c : cases)
        write(c.name, c.bytes);
    choose(dir.path());
    form->ButtonAnalyseClick();
    ASSERT_NE(row(0xE9), nullptr);
    // é appears twice in each text, so six files give 12.
    EXPECT_EQ(row(0xE9)->freq, 2 * int(std::size(cases)));

    kv::ScriptedDialogs dialogs;
    dialogs.answer(kv::DialogAnswer::Yes);
    form->ButtonAnalyseClick();
    EXPECT_EQ(dialogs.unexpected(), 0u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // Every copy is UTF-16 with mark whatever the source encoding, and gets a CR LF after
        // "end".
        EXPECT_EQ(kv::test::readAll(ConvertedFileName(dir.file(c.name))),
            utf16leWithMark(QStringLiteral("Kelvane \u00E9t\u00E9 text\r\nend\r\n")));
    }
}

// A text that the language's code page does not hold gets no copy and a note that says so
// and why; only the copies made are called saved. Texts the page holds are copied.
TEST_F(GlyphscanWindow, ATextTheCodePageDoesNotHoldIsNotCopied)
{
    const QString german = QStringLiteral(
        "Die W\u00FCrde des Menschen ist unantastbar. Sie zu achten und zu sch\u00FCtzen ist "
        "Verpflichtung aller staatlichen Gewalt. Das deutsche Volk bekennt sich darum zu "
        "unverletzlichen und unver\u00E4u\u00DFerlichen Menschenrechten als Grundlage jeder "
        "menschlichen Gemeinschaft, des Friedens und der Gerechtigkeit in der Welt. Er war "
        "m\u00E4chtiger als alle anderen.\f\r\n");
    const QString russian = QStringLiteral(
        "\u0412\u0441\u0435 \u043B\u044E\u0434\u0438 \u0440\u043E\u0436\u0434\u0430\u044E\u0442\u0441\u044F "
        "\u0441\u0432\u043E\u0431\u043E\u0434\u043D\u044B\u043C\u0438 \u0438 \u0440\u0430\u0432\u043D\u044B\u043C\u0438 "
        "\u0432 \u0441\u0432\u043E\u0435\u043C \u0434\u043E\u0441\u0442\u043E\u0438\u043D\u0441\u0442\u0432\u0435 "
        "\u0438 \u043F\u0440\u0430\u0432\u0430\u0445. \u041E\u043D\u0438 \u043D\u0430\u0434\u0435\u043B\u0435\u043D\u044B "
        "\u0440\u0430\u0437\u0443\u043C\u043E\u043C \u0438 \u0441\u043E\u0432\u0435\u0441\u0442\u044C\u044E \u0438 "
        "\u0434\u043E\u043B\u0436\u043D\u044B \u043F\u043E\u0441\u0442\u0443\u043F\u0430\u0442\u044C \u0432 "
        "\u043E\u0442\u043D\u043E\u0448\u0435\u043D\u0438\u0438 \u0434\u0440\u0443\u0433 \u0434\u0440\u0443\u0433\u0430 "
        "\u0432 \u0434\u0443\u0445\u0435 \u0431\u0440\u0430\u0442\u0441\u0442\u0432\u0430.\f\r\n");
    const QString japanese = QStringLiteral(
        "\u3059\u3079\u3066\u306E\u4EBA\u9593\u306F\u3001\u751F\u307E\u308C\u306A\u304C\u3089\u306B\u3057\u3066"
        "\u81EA\u7531\u3067\u3042\u308A\u3001\u304B\u3064\u3001\u5C0A\u53B3\u3068\u6A29\u5229\u3068\u306B"
        "\u3064\u3044\u3066\u5E73\u7B49\u3067\u3042\u308B\u3002\u4EBA\u9593\u306F\u3001\u7406\u6027\u3068"
        "\u826F\u5FC3\u3068\u3092\u6388\u3051\u3089\u308C\u3066\u304A\u308A\u3001\u4E92\u3044\u306B\u540C\u80DE"
        "\u306E\u7CBE\u795E\u3092\u3082\u3063\u3066\u884C\u52D5\u3057\u306A\u3051\u308C\u3070\u306A\u3089\u306A\u3044\u3002\f\r\n");
    // EXPECT_TRUE inside the lambda records a failed encoding but still returns the bytes, so the
    // table is built in full.
    const auto encoded = [](int page, const QString& text) {
        QByteArray bytes;
        EXPECT_TRUE(kv::encodeCodePage(page, text, bytes));
        return bytes;
    };
    struct Case {
        const char* what;
        uint32_t lcid;
        QString name;
        QByteArray bytes;
        QString text; // the copy's text, when one is made
    };
    // Each case pairs a text's code page with a language; an empty text means no copy is expected
    // for that pairing.
    const Case cases[] = {
        { "Latin-1 German under Japanese", 1041, "german.txt", encoded(1252, german), {} },
        { "cp1251 Russian under Japanese", 1041, "russian.txt", encoded(1251, russian), {} },
        { "cp1251 Russian under English", 1033, "russian.txt", encoded(1251, russian), {} },
        { "Shift-JIS Japanese under Japanese", 1041, "japanese.txt", encoded(932, japanese), japanese },
        { "Latin-1 German under English", 1033, "german.txt", encoded(1252, german), german },
        { "cp1251 Russian under Russian", 1049, "russian.txt", encoded(1251, russian), russian },
    };
    // The language is changed per case and set back after the loop, so later tests see the
    // original settings.
    TTextsett_rec32 before;
    GetTextSettings(before);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kv::test::ScratchDir folder;
        const QString file = folder.file(c.name);
        kv::test::writeAll(file, c.bytes);
        TTextsett_rec32 settings = before;
        settings.lang.lcid = int32_t(c.lcid);
        SetTextSettings(settings);
        choose(file);
        // The label is set to Analyse so every case starts with a fresh analysis, even though the
        // case before left Convert offered.
        form->ButtonAnalyse->setText(_KVAnalyse);
        form->ButtonAnalyseClick();
        ASSERT_EQ(form->ButtonAnalyse->text(), _KVConvert);
        kv::ScriptedDialogs dialogs;
        dialogs.answer(kv::DialogAnswer::Yes);
        form->ButtonAnalyseClick();
        EXPECT_EQ(dialogs.unexpected(), 0u);
        QString shown;
        for (const auto& d : dialogs.shown())
            shown += d.request.text + u'\n';
        const QString copy = ConvertedFileName(file);
        if (c.text.isEmpty()) {
            EXPECT_FALSE(QFileInfo::exists(copy));
            // The note for this file is matched with its reason left empty; "were saved" must not
            // appear because no copy was made.
            EXPECT_TRUE(shown.contains(Format(_KVSNotCopiedS, { file, QString() }))) << shown.toStdString();
            EXPECT_FALSE(shown.contains(QStringLiteral("were saved"))) << shown.toStdString();
        } else {
            QString expected = c.text;
            // The text already ends in CR LF, so only the form feed changes; no further CR LF is
            // added.
            expected.replace(u'\f', u' ');
            EXPECT_EQ(kv::test::readAll(copy), utf16leWithMark(expected));
            EXPECT_FALSE(shown.contains(Format(_KVSNotCopiedS, { file, QString() }))) << shown.toStdString();
            EXPECT_TRUE(shown.contains(QStringLiteral("1 converted copies were saved"))) << shown.toStdString();
        }
    }
    SetTextSettings(before);
}

TEST_F(GlyphscanWindow, ACopyThatCannotBeSavedIsReportedOnceWithItsReason)
{
    write(QStringLiteral("a.txt"), "a\fa");
    write(QStringLiteral("b.txt"), "b\fb");
    // A folder stands where the copy of a.txt would go.
    const QString blocked = dir.file(QStringLiteral("a.chars_converted.txt"));
    ASSERT_TRUE(QDir().mkpath(blocked));
    choose(dir.path());
    form->ButtonAnalyseClick();

    kv::ScriptedDialogs dialogs;
    // Two Yes answers: one to convert, one to replace existing copies.
    dialogs.answer(kv::DialogAnswer::Yes).answer(kv::DialogAnswer::Yes); // convert; replace copies
    form->ButtonAnalyseClick();
    EXPECT_EQ(dialogs.unexpected(), 0u);
    // One line names the copy, says it was not saved and why.
    QStringList lines;
    for (const auto& shown : dialogs.shown()) {
        // A copy that cannot be written must not be reported as a text that could not be read.
        EXPECT_FALSE(shown.request.text.contains(QStringLiteral("to read"), Qt::CaseInsensitive));
        for (const QString& line : shown.request.text.split(u'\n'))
            if (line.contains(QStringLiteral("a.chars_converted.txt")))
                lines << line;
    }
    ASSERT_EQ(lines.size(), 1) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[0].contains(QStringLiteral("save"), Qt::CaseInsensitive)) << lines[0].toStdString();
    const qsizetype named = lines[0].lastIndexOf(QStringLiteral("a.chars_converted.txt"));
    // Past the copy's name, the text after the next colon must be non-empty: the reason the save
    // failed.
    EXPECT_GT(lines[0].mid(named).section(u':', 1).trimmed().size(), 0) << lines[0].toStdString();
    EXPECT_TRUE(QFileInfo(blocked).isDir());
    // The failure on a.txt does not stop b.txt from being converted.
    EXPECT_EQ(kv::test::readAll(dir.file(QStringLiteral("b.chars_converted.txt"))),
        utf16leWithMark(QStringLiteral("b b\r\n")));
}

// Any change to folder, mask or sub-folders while Convert is offered turns the button back to
// Analyse and shows a note on status panel 10.
TEST_F(GlyphscanWindow, ConvertAfterTheTextsChangedAnalysesThemFirst)
{
    QDir(dir.path()).mkpath(QStringLiteral("one/deeper"));
    QDir(dir.path()).mkpath(QStringLiteral("two"));
    write(QStringLiteral("one/a.txt"), "a\fa");
    write(QStringLiteral("one/b.htm"), "b\fb");
    write(QStringLiteral("one/deeper/c.txt"), "c\fc");
    write(QStringLiteral("two/d.txt"), "d\fd");
    const QString one = dir.file(QStringLiteral("one"));
    const struct {
        const char* what;
        std::function<void()> change;
    } changes[] = {
        { "folder", [&] { form->ElFolderNameEdit1->setText(dir.file(QStringLiteral("two"))); } },
        { "mask", [&] { form->ElComboBoxFileSpecs->setCurrentText(QStringLiteral("*.htm")); } },
        { "sub-folders", [&] { form->CheckBoxFolders->setChecked(true); } },
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        choose(one);
        form->CheckBoxFolders->setChecked(false);
        // If restoring the settings has left Convert offered, a No answer analyses and returns to
        // Analyse, so the next press always analyses one.
        if (form->ButtonAnalyse->text() == _KVConvert) {
            kv::ScriptedDialogs no;
            no.answer(kv::DialogAnswer::No);
            form->ButtonAnalyseClick();
        }
        form->ButtonAnalyseClick();
        ASSERT_EQ(form->ButtonAnalyse->text(), _KVConvert);

        c.change();
        EXPECT_EQ(form->ButtonAnalyse->text(), _KVAnalyse);
        EXPECT_FALSE(replaceShown());
        EXPECT_TRUE(form->AdvOfficeStatusBar1->panel(10)->text().contains(QStringLiteral("texts changed")));
        // The press analyses the texts now chosen: no question, no copies, and
        // the note about the change is gone.
        kv::ScriptedDialogs dialogs;
        form->ButtonAnalyseClick();
        EXPECT_TRUE(dialogs.shown().empty());
        EXPECT_EQ(form->AdvOfficeStatusBar1->panel(10)->text(), QString());
        // No copy anywhere under the scratch folder: the press after a change only analyses.
        EXPECT_EQ(copiesIn(dir.path()), QStringList());
        EXPECT_EQ(form->ButtonAnalyse->text(), _KVConvert);
    }

    // The question says what is written where.
    choose(dir.file(QStringLiteral("two")));
    form->CheckBoxFolders->setChecked(false);
    form->ButtonAnalyseClick();
    ASSERT_EQ(form->ButtonAnalyse->text(), _KVConvert);
    kv::ScriptedDialogs dialogs;
    dialogs.answer(kv::DialogAnswer::No);
    form->ButtonAnalyseClick();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    const QString question = dialogs.shown()[0].request.text;
    // The question names the folder in native separators, the copy to be written and each
    // conversion.
    EXPECT_TRUE(question.contains(QDir::toNativeSeparators(dir.file(QStringLiteral("two")))))
        << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("d.chars_converted.txt"))) << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("U+000C by a space"))) << question.toStdString();
    EXPECT_EQ(copiesIn(dir.path()), QStringList());
}

TEST_F(GlyphscanWindow, AFolderTypedDuringTheAnalysisIsAnalysedBeforeItIsConverted)
{
    write(QStringLiteral("a.txt"), "a\fa");
    choose(dir.path());
    static TFormGlyphscan* running = nullptr;
    static QString typed;
    running = form.get();
    typed = dir.file(QStringLiteral("elsewhere"));
    // A clock that moves on 30 ms at each reading, so the form yields during the run and the hook
    // below is called.
    kv::setYieldClock([]() -> std::chrono::nanoseconds {
        static int64_t t = 0;
        return std::chrono::nanoseconds(t += 30'000'000);
    });
    // The hook captures nothing, so the form and the folder reach it through the statics; it types
    // a new folder while a.txt is being analysed.
    Global_YieldProcessProc = [] { running->ElFolderNameEdit1->setText(typed); };
    form->ButtonAnalyseClick();
    // Hook and clock are cleared so later tests run without them.
    Global_YieldProcessProc = nullptr;
    kv::setYieldClock(nullptr);
    // The text in hand is still counted, but Convert is not offered for a folder that was never
    // analysed.
    EXPECT_EQ(form->Work.files_processed, 1);
    EXPECT_EQ(form->ButtonAnalyse->text(), _KVAnalyse);
    EXPECT_FALSE(replaceShown());
}

TEST_F(GlyphscanWindow, StopEndsTheRunAfterTheTextInHandAndListsWhatWasCounted)
{
    write(QStringLiteral("1.txt"), "aaa");
    write(QStringLiteral("2.txt"), "bbb");
    write(QStringLiteral("3.txt"), "ccc");
    choose(dir.path());
    static TFormGlyphscan* running = nullptr;
    running = form.get();
    kv::setYieldClock([]() -> std::chrono::nanoseconds {
        static int64_t t = 0;
        return std::chrono::nanoseconds(t += 30'000'000);
    });
    // Stop is pressed once the first text has been counted.
    static bool stopEnabledDuringRun = false;
    // Notes whether Stop was ever enabled at a yield, and presses Stop once one text has been
    // counted, so 2.txt and 3.txt are never read.
    Global_YieldProcessProc = [] {
        stopEnabledDuringRun = stopEnabledDuringRun || running->ButtonStop->isEnabled();
        if (running->Work.files_processed >= 1)
            running->ButtonStopClick();
    };
    EXPECT_FALSE(form->ButtonStop->isEnabled()) << "nothing to stop before a run";
    form->ButtonAnalyseClick();
    EXPECT_TRUE(stopEnabledDuringRun);
    EXPECT_FALSE(form->ButtonStop->isEnabled());
    Global_YieldProcessProc = nullptr;
    kv::setYieldClock(nullptr);

    EXPECT_EQ(form->Work.files_processed, 1);
    ASSERT_NE(row('a'), nullptr);
    EXPECT_EQ(row('a')->freq, 3);
    EXPECT_EQ(row('b'), nullptr);
    EXPECT_EQ(row('c'), nullptr);
    // The run ended as a run does: the lists are built and Convert is offered.
    EXPECT_EQ(form->ButtonAnalyse->text(), _KVConvert);
    EXPECT_TRUE(form->ButtonAnalyse->isEnabled());
}

// Closing the window keeps the settings; a new form, once shown, must read every one back, and the
// grid's font takes the kept size.
TEST_F(GlyphscanWindow, TheTextsAndOptionsAreKeptForTheNextRun)
{
    choose(dir.path(), QStringLiteral("*.htm"));
    form->CheckBoxFolders->setChecked(true);
    form->CheckBoxZips->setChecked(false);
    form->ElSpinEditFontSize->setValue(14);
    form->AdvSpinEditCharGramLength->setValue(5);
    form->ElEditHeaderToCut->setText(QStringLiteral("</head>"));
    form->AdvOfficeCheckBoxCaseINsensitive->setChecked(true);
    form->show();
    form->close();
    form.reset();

    form = std::make_unique<TFormGlyphscan>();
    form->show();
    EXPECT_EQ(form->ElFolderNameEdit1->text(), dir.path());
    EXPECT_EQ(form->ElComboBoxFileSpecs->currentText(), QStringLiteral("*.htm"));
    EXPECT_TRUE(form->CheckBoxFolders->isChecked());
    EXPECT_FALSE(form->CheckBoxZips->isChecked());
    EXPECT_EQ(form->ElSpinEditFontSize->value(), 14);
    EXPECT_EQ(form->StringGridCharacters->font().pointSize(), 14);
    EXPECT_EQ(form->AdvSpinEditCharGramLength->value(), 5);
    EXPECT_EQ(form->ElEditHeaderToCut->text(), QStringLiteral("</head>"));
    EXPECT_TRUE(form->AdvOfficeCheckBoxCaseINsensitive->isChecked());
    form->close();
}

// 26 letters as Latin-1 give rows to show before the window opens.
TEST_F(GlyphscanWindow, OpensWithRoomForRowsOfResultsOnASmallScreen)
{
    QString text;
    for (char16_t c = u'a'; c <= u'z'; ++c)
        text += QChar(c);
    write(QStringLiteral("abc.txt"), text.toLatin1());
    choose(dir.path());
    form->ButtonAnalyseClick();
    form->show();
    QCoreApplication::processEvents();
    EXPECT_LE(form->frameGeometry().width(), 1366);
    EXPECT_LE(form->frameGeometry().height(), 768);
    QTableView* grid = form->StringGridCharacters;
    // Visible rows are the viewport's height divided by the default row height; more than 6 must
    // fit within a 1366 by 768 frame.
    const int rows = grid->viewport()->height() / grid->verticalHeader()->defaultSectionSize();
    EXPECT_GT(rows, 6);
    form->close();
}

// Works on the suite lock directly, without the fixture or a form.
TEST(GlyphscanStart, SuiteLockIsHeldOrNot)
{
    const QString name = QStringLiteral("Kelvane Tools mutex");
    EXPECT_EQ(SuiteMutexExists(name), 0);
    // Creating gives a positive handle; testing for the lock gives another positive handle, which
    // must be released too.
    const int held = SuiteMutexCreate(name);
    ASSERT_GT(held, 0);
    const int seen = SuiteMutexExists(name);
    EXPECT_GT(seen, 0);
    SuiteMutexRelease(seen);
    SuiteMutexRelease(held);
    // The file left behind by a holder that ended is no lock.
    EXPECT_TRUE(QFileInfo::exists(SuiteMutexFileName(name)));
    EXPECT_EQ(SuiteMutexExists(name), 0);
}
