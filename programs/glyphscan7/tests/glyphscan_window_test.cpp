// The Glyphscan7 window: choosing texts, the Analyse -> Convert cycle, converted
// copies, zip members, replacement editing, the copy, missing glyphs; and the
// suite lock the program tests at start.
#include "Kvane_error_dlgs_1.h"
#include "Kvane_strings.h"
#include "My_types.h"
#include "glyphscanU.h"
#include "kv_suite_mutex.h"
#include "kv_controls.h"
#include "kv_file_iterator.h"
#include "kv_path_edits.h"
#include "kv_status_bar.h"
#include "kv_test_controller.h"
#include "kv_test_support.h"
#include "tool_data_module.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTableView>

#include <gtest/gtest.h>
#include <zip.h>

namespace {

QByteArray utf16leWithMark(const QString& s)
{
    return QByteArray("\xFF\xFE", 2) + QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
}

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
    void SetUp() override
    {
        qputenv("KELVANE_BIN_DIR", bin.path().toUtf8());
        SetCurrentTool(ttGlyphscan);
        SetupKvhubSharing(ttGlyphscan);
        controller = std::make_unique<kv::test::StandInController>();
        dataModule = std::make_unique<TDataModuleKelvane>();
        form = std::make_unique<TFormGlyphscan>();
        form->fontShows = [](char16_t) { return true; };
    }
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

TEST_F(GlyphscanWindow, ChoosingTheTexts)
{
    write(QStringLiteral("a.txt"), "alpha");
    write(QStringLiteral("b.dat"), "beta!");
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

TEST_F(GlyphscanWindow, AnalyseThenConvertCycle)
{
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
    EXPECT_EQ(form->LabelResults->text(), dir.path());

    // Convert answered No: analyses again, writes nothing, back to Analyse.
    {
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
        ASSERT_EQ(dialogs.shown().size(), 2u);
        EXPECT_TRUE(dialogs.shown()[1].request.text.contains(kConvertedExtension));
    }
    EXPECT_EQ(kv::test::readAll(copy), utf16leWithMark(QStringLiteral("x\ty z !\r\n")));
    // The counts describe the text before conversion.
    EXPECT_EQ(row(7)->freq, 1);

    // A second conversion asks before it replaces the copy; No keeps it.
    kv::test::writeAll(copy, "keep");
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

    int tabRow = -1;
    for (int r = 0; r < form->CharDataList.Count(); ++r)
        if (form->CharDataList.items[size_t(r)].code_number == 9)
            tabRow = r;
    ASSERT_GE(tabRow, 0);
    QString asked;
    form->askReplacement = [&](const QString&, const QString& prompt, QString& value) {
        asked = prompt + u'|' + value;
        value = QStringLiteral(" ");
        return true;
    };
    QTableView* grid = form->StringGridCharacters;
    grid->setCurrentIndex(grid->model()->index(tabRow, 2));
    emit grid->doubleClicked(grid->model()->index(tabRow, 2));
    EXPECT_EQ(asked, _KVReplace + u'|' + _KVTab);
    EXPECT_EQ(row(9)->replacement, QStringLiteral(" "));

    kv::ScriptedDialogs dialogs;
    dialogs.answer(kv::DialogAnswer::Yes);
    form->ButtonAnalyseClick();
    EXPECT_EQ(kv::test::readAll(dir.file(QStringLiteral("t.chars_converted.txt"))),
        utf16leWithMark(QStringLiteral("a b c\r\n")));
}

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

    dialogs.answer(kv::DialogAnswer::Yes);
    form->ButtonAnalyseClick();
    // The member larger than the cap is a note of the run, not a text.
    ASSERT_EQ(form->runNotes().size(), 1);
    EXPECT_TRUE(form->runNotes()[0].contains(QStringLiteral("huge.txt")));
    const QStringList entries = QDir(dir.path()).entryList(QDir::Files);
    EXPECT_EQ(entries, QStringList({ QStringLiteral("big.zip"), QStringLiteral("texts.zip") }));
}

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
    form->ElPopupButtonCopyClick();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), CharGramListCopyText(form->CharGramList));

    form->PageControl1->setActivePage(form->TabSheetSettings);
    form->ElCheckBoxCopyCharactersOnly->setChecked(true);
    form->ElPopupButtonCopyClick();
    // Letters only: tab and carriage return rows are left out.
    EXPECT_EQ(QGuiApplication::clipboard()->text().count(QStringLiteral("\r\n")), 1);
}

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
}

TEST(GlyphscanStart, SuiteLockIsHeldOrNot)
{
    const QString name = QStringLiteral("Kelvane Tools mutex");
    EXPECT_EQ(SuiteMutexExists(name), 0);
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
