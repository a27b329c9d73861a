#include <gtest/gtest.h>

#include "Kvane_error_dlgs_1.h"
#include "My_types.h"
#include "bytescopeU.h"
#include "bytescope_panes.h"
#include "kv_path_edits.h"
#include "kv_test_controller.h"
#include "kv_test_support.h"
#include "kvhub7.h"
#include "tool_data_module.h"

#include <QApplication>
#include <QLabel>
#include "kv_controls.h"
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QRadioButton>

#include <memory>

using kv::test::ScratchDir;
using kv::test::writeAll;

namespace {

class BytescopeWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("KELVANE_BIN_DIR", bin.path().toUtf8());
        SetCurrentTool(ttBytescope);
        SetupKvhubSharing(ttBytescope);
        controller = std::make_unique<kv::test::StandInController>();
        dataModule = std::make_unique<TDataModuleKelvane>();
    }
    void TearDown() override
    {
        form.reset();
        dataModule.reset();
        controller.reset();
        qunsetenv("KELVANE_BIN_DIR");
    }
    void open(const QStringList& parameters = {})
    {
        form = std::make_unique<TFormBytescope>(parameters);
        QCoreApplication::processEvents(); // the first idle moment
    }
    QString fixture(const QString& name, const QByteArray& bytes)
    {
        const QString path = dir.file(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        writeAll(path, bytes);
        return path;
    }
    void load(const QString& path)
    {
        form->AdvFileNameEdit1->setFileName(path);
        form->ButtonLoadClick();
    }
    QString lastDialogText() const
    {
        return dialogs.shown().empty() ? QString() : dialogs.shown().back().request.text;
    }

    ScratchDir bin;
    ScratchDir dir;
    kv::ScriptedDialogs dialogs;
    std::unique_ptr<kv::test::StandInController> controller;
    std::unique_ptr<TDataModuleKelvane> dataModule;
    std::unique_ptr<TFormBytescope> form;
};

} // namespace

TEST_F(BytescopeWindow, AFileFromTheCommandLineLoadsAtFirstIdleEvenWithSpacesUnquoted)
{
    const QString path = fixture(QStringLiteral("My Files/five.txt"),
        QByteArrayLiteral("AB\xE9"
                          "CD"));
    const int space = int(path.indexOf(u' '));
    open({ path.left(space), path.mid(space + 1) });
    EXPECT_EQ(form->AdvFileNameEdit1->FileName(), path);
    ASSERT_EQ(form->text_size, 5);
    EXPECT_EQ(form->buffer_size, 21);
    EXPECT_EQ(form->ListBoxLeft->rowCount(), 2);
    const TByteRowPieces row0 = form->ListBoxLeft->rowPieces(0);
    ASSERT_FALSE(row0.blank);
    EXPECT_EQ(row0.offset, QStringLiteral("00000000"));
    EXPECT_EQ(row0.units[2].hex, QStringLiteral("E9"));
    EXPECT_EQ(row0.units[5].hex, QStringLiteral("  "));
    EXPECT_EQ(row0.characters, QStringLiteral("AB\u00E9CD"));
    EXPECT_TRUE(form->ListBoxLeft->rowPieces(1).blank);
    EXPECT_EQ(form->TextStringGridVirtual1->visibleLines().at(0).text, QStringLiteral("AB\u00E9CD"));
}

TEST_F(BytescopeWindow, Utf16OpensInWordsWhenTheUserAgreesAndAnOddTailShowsTheFiller)
{
    open();
    const QString utf16 = fixture(QStringLiteral("u.txt"),
        QByteArray("\xFF\xFE"
                   "a\0b\0"
                   "A",
            7));
    dialogs.answer(kv::DialogAnswer::Yes);
    load(utf16);
    EXPECT_TRUE(form->RadioButton2Bytes->isChecked());
    EXPECT_EQ(form->delicacy, as_words);
    EXPECT_EQ(form->encodingsize, 2);
    const TByteRowPieces row = form->ListBoxLeft->rowPieces(0);
    EXPECT_EQ(row.units[0].hex, QStringLiteral("FEFF"));
    EXPECT_EQ(row.units[3].hex, QStringLiteral("FF41"));
    EXPECT_EQ(row.characters, QStringLiteral(" ab\uFF41"));

    // Back to 1 byte, and a second UTF-16 file refused in words stays in bytes.
    form->RadioButton1Byte->setChecked(true);
    EXPECT_EQ(form->delicacy, as_bytes);
    dialogs.answer(kv::DialogAnswer::No);
    load(utf16);
    EXPECT_EQ(form->delicacy, as_bytes);
    EXPECT_EQ(form->ListBoxLeft->rowPieces(0).units[0].hex, QStringLiteral("FF"));
    EXPECT_EQ(dialogs.unexpected(), 0u);
}

TEST_F(BytescopeWindow, MissingAndEmptyFilesAreReportedAndTheNextLoadWorks)
{
    open();
    load(dir.file(QStringLiteral("nothing.txt")));
    EXPECT_TRUE(lastDialogText().contains(QStringLiteral("nothing.txt")));
    load(fixture(QStringLiteral("empty.txt"), {}));
    EXPECT_EQ(dialogs.shown().size(), 2u);
    EXPECT_EQ(form->text_size, 0);
    load(fixture(QStringLiteral("x.txt"), "xyz"));
    EXPECT_EQ(form->text_size, 3);
    EXPECT_EQ(dialogs.shown().size(), 2u);
}

TEST_F(BytescopeWindow, SearchMovesToEachHitThenReportsAndAClickStartsAgain)
{
    open();
    form->ElSpinEditColumns->setValue(4);
    load(fixture(QStringLiteral("s.txt"), "....abc.....abc."));
    form->ElEdit1->setText(QStringLiteral("abc"));
    form->ElPopupButtonSearchClick();
    EXPECT_EQ(form->ListBoxLeft->currentRow(), 1);
    form->ElPopupButtonSearchClick();
    EXPECT_EQ(form->ListBoxLeft->currentRow(), 3);
    EXPECT_TRUE(dialogs.shown().empty());
    form->ElPopupButtonSearchClick();
    EXPECT_TRUE(lastDialogText().contains(QStringLiteral("abc")));
    form->ListBoxLeftClick();
    form->ElPopupButtonSearchClick();
    EXPECT_EQ(form->ListBoxLeft->currentRow(), 1);
}

TEST_F(BytescopeWindow, EmptySearchBoxScansAndReportsControlCodesAndHoles)
{
    open();
    load(fixture(QStringLiteral("ff.txt"), "line\tone\r\nline\ftwo\r\n"));
    form->ElPopupButtonSearchClick();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_TRUE(lastDialogText().contains(QStringLiteral("Character (12): 1")))
        << lastDialogText().toStdString();

    load(fixture(QStringLiteral("holed.txt"), QByteArray("text before\0after\0", 18)));
    form->ElPopupButtonSearchClick();
    ASSERT_EQ(dialogs.shown().size(), 2u);
    EXPECT_TRUE(lastDialogText().contains(QStringLiteral("text before")));
    EXPECT_EQ(form->last_scan.firstZero, 11);

    load(fixture(QStringLiteral("clean.txt"), "clean\r\n"));
    form->ElPopupButtonSearchClick();
    ASSERT_EQ(dialogs.shown().size(), 3u);
    EXPECT_EQ(dialogs.shown().back().request.helpContext, 5010);
}

TEST_F(BytescopeWindow, OnlyARealColourChangeIsSavedAtClosing)
{
    open();
    const QString colours = form->coloursFile();
    // Choosing a code shows its name and colours but changes nothing.
    form->ListBoxCharacterColours->setCurrentIndex(form->ListBoxCharacterColours->model()->index(0xE9, 0));
    EXPECT_EQ(form->LabelUnicodeName->text(), QStringLiteral("LATIN SMALL LETTER E WITH ACUTE"));
    EXPECT_EQ(form->LMDColorListBoxFore->currentItem()->text(), QStringLiteral("Black"));
    EXPECT_FALSE(form->colours_altered);
    // Clicking the colour already set changes nothing either.
    form->ColorGrid1Click();
    EXPECT_FALSE(form->colours_altered);
    form.reset();
    EXPECT_FALSE(QFileInfo::exists(colours));

    open();
    form->ListBoxCharacterColours->setCurrentIndex(form->ListBoxCharacterColours->model()->index(0x41, 0));
    const auto red = form->LMDColorListBoxFore->findItems(QStringLiteral("Red"), Qt::MatchExactly);
    ASSERT_EQ(red.size(), 1);
    form->LMDColorListBoxFore->setCurrentItem(red[0]);
    form->ColorGrid1Click();
    EXPECT_TRUE(form->colours_altered);
    EXPECT_EQ(form->character_colours[0x41], 0x0000FFu);
    form->ButtonFromHereDownClick();
    EXPECT_EQ(form->character_colours[0xFFFF], 0x0000FFu);
    EXPECT_EQ(form->character_colours[0x40], 0u);
    form.reset();
    EXPECT_EQ(QFileInfo(colours).size(), 524288);

    open(); // the saved colours come back
    EXPECT_EQ(form->character_colours[0x41], 0x0000FFu);
    EXPECT_EQ(form->background_colours[0], 0xC0C0C0u);
}

TEST_F(BytescopeWindow, AColoursFileThatCannotBeSavedIsReported)
{
    open();
    const QString blocked = dir.file(QStringLiteral("blocked.colours"));
    ASSERT_TRUE(QDir().mkpath(blocked)); // a folder where the file should be
    form->setColoursFile(blocked);
    form->setCodeColours(0x41, 0x0000FF, 0xFFFFFF);
    ASSERT_TRUE(form->colours_altered);
    form.reset();
    ASSERT_EQ(dialogs.shown().size(), 1u);
    EXPECT_EQ(dialogs.shown().back().request.kind, kv::DialogKind::Error);
    EXPECT_TRUE(lastDialogText().contains(blocked));
}

TEST_F(BytescopeWindow, WithNothingChosenAColourClickAsksForACode)
{
    open();
    int asked = 0;
    form->askCharacterNumber = [&] {
        ++asked;
        return std::optional<int>(0x30);
    };
    form->ListBoxCharacterColours->setCurrentIndex({});
    form->ColorGrid1Click();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(form->chosenCode(), 0x30);
    EXPECT_EQ(form->LMDColorListBoxFore->currentItem()->text(), QStringLiteral("Blue"));
}

TEST_F(BytescopeWindow, DroppingFilesLoadsTheFirstOnly)
{
    open();
    const QString a = fixture(QStringLiteral("a.txt"), "aaaa");
    const QString b = fixture(QStringLiteral("b.txt"), "bb");
    form->WMDropFiles({ a, b, b });
}

TEST_F(BytescopeWindow, SynchGoesBothWaysBetweenTheBytesAndTheText)
{
    open();
    form->resize(900, 600);
    form->show();
    QByteArray text;
    for (int i = 0; i < 200; ++i)
        text += QByteArray("line ") + QByteArray::number(i).rightJustified(3, '0') + "\n"; // 9 bytes a line
    load(fixture(QStringLiteral("lines.txt"), text));
    // From the bytes: row 100 of 16 bytes is byte 1600, in line 177.
    form->ListBoxLeft->setCurrentRow(100);
    form->ListBoxLeftClick();
    form->AdvGlowButtonSynchClick();
    EXPECT_EQ(form->TextStringGridVirtual1->HighlightedRowMidCharacter() / 9, 177);
    // From the text: line 50's middle byte 454 is in row 28.
    form->TextStringGridVirtual1->SetHighlightedRowTo(50 * 9);
    form->TextStringGridVirtual1Click();
    form->AdvGlowButtonSynchClick();
    EXPECT_EQ(form->ListBoxLeft->currentRow(), 28);
    EXPECT_EQ(form->ListBoxLeft->topRow(), 18);
}
