/*
 * Checks that a TKelvaneholder saves a list it owns to text, XML, rich text and spreadsheet files,
 * and that its spreadsheet job keeps or drops its workbook correctly. HolderWithList builds the
 * holder from the hub's current text settings, registers a three-entry ExportList and sets the
 * opened file name that the rich-text caption shows. The second test calls DoStartAnExcelFile and
 * then DoCloseAnExcelfile, with ScriptedDialogs recording each message shown, and checks after
 * each close whether ExcelBook is still non-null.
 */
#include "export_fixture.h"

#include "dialog_routines.h"
#include "kv_test_support.h"
#include "kvhub7.h"
#include "result_holder.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

using kv::test::ExportList;
using kv::test::ScratchDir;

TTextsett_rec32 hubTextSettings()
{
    // Zero-initialised first, so any field GetTextSettings leaves unset is 0 rather than
    // indeterminate.
    TTextsett_rec32 s {};
    GetTextSettings(s);
    return s;
}

struct HolderWithList {
    TKelvaneholder holder { {}, {}, {}, hubTextSettings(), false, false };
    // holder is declared first, so it exists before the list is registered with it. The downcast
    // holds only if RegisterList hands back the ExportList it was given.
    ExportList* list = static_cast<ExportList*>(holder.RegisterList(std::make_unique<ExportList>(&holder)));
    HolderWithList()
    {
        // add returns the list, so the calls chain; rows 1 to 3 are the/10, of/7, and/5.
        list->add(QStringLiteral("the"), 10).add(QStringLiteral("of"), 7).add(QStringLiteral("and"), 5);
        // This name is the third caption line checked in the rich text below.
        holder.OpenedFilename = QStringLiteral("corpus.lst");
    }
};

TEST(ExportHolder, TheHolderExportsItsListInEveryFormat)
{
    ScratchDir dir;
    HolderWithList h;
    const QString txt = dir.file(QStringLiteral("list.txt"));
    ASSERT_TRUE(h.holder.SaveListAsTXT(h.list, txt));
    const QByteArray bytes = kv::test::readAll(txt);
    // The text file starts with the UTF-16LE byte-order mark; after those 2 bytes the remaining
    // size is halved to count UTF-16 code units.
    ASSERT_TRUE(bytes.startsWith("\xFF\xFE"));
    const QString text = QString::fromUtf16(
        reinterpret_cast<const char16_t*>(bytes.constData() + 2), (bytes.size() - 2) / 2);
    EXPECT_EQ(text, QStringLiteral("N\tWord\tFreq.\tSet\r\n1\tthe\t10\t\r\n2\tof\t7\t\r\n3\tand\t5\t\r\n"));

    const QString xml = dir.file(QStringLiteral("list.xml"));
    ASSERT_TRUE(h.holder.SaveListAsXML(h.list, xml));
    // Row0 holds the headings, so the third entry is Row3; each value is written in quotes.
    EXPECT_TRUE(
        kv::test::readAll(xml).contains("\t<Row3>\r\n\t\t<N>\"3\"</N>\r\n\t\t<Word1>\"and\"</Word1>"));

    kv::RtfDocument doc;
    const QString rtf = dir.file(QStringLiteral("list.rtf"));
    ASSERT_TRUE(h.holder.SaveListAsRTF(h.list, rtf, doc));
    EXPECT_TRUE(doc.PlainText().startsWith(QStringLiteral("Kelvane Tools\r\nWord list\r\ncorpus.lst\r\n")));

    const QString xlsx = dir.file(QStringLiteral("list.xlsx"));
    ASSERT_TRUE(h.holder.SaveListAsExcel(h.list, xlsx));
    // An xlsx file is a zip archive, so it starts with the zip signature "PK".
    EXPECT_TRUE(kv::test::readAll(xlsx).startsWith("PK"));
    // Saving a whole file leaves no open workbook behind on the holder.
    EXPECT_EQ(h.holder.ExcelBook(), nullptr);
}

TEST(ExportHolder, ClosingASpreadsheetJobSavesOrReportsTheFailure)
{
    ScratchDir dir;
    HolderWithList h;
    kv::ScriptedDialogs dialogs;
    EXPECT_FALSE(h.holder.DoCloseAnExcelfile(dir.file(QStringLiteral("none.xlsx")), {})); // no job

    ASSERT_TRUE(h.holder.DoStartAnExcelFile(exc_other, h.list));
    ASSERT_NE(h.holder.ExcelBook(), nullptr);
    // Sheet 1 is named from the list kind's caption.
    EXPECT_EQ(h.holder.ExcelBook()->SheetName(1), QStringLiteral("Kelvane Word list"));
    // The book survives this failure, so the same job can still be saved under a proper name.
    EXPECT_FALSE(h.holder.DoCloseAnExcelfile(dir.path() + QStringLiteral("/"), {})); // no file-name part
    EXPECT_TRUE(dialogs.shown().empty());
    ASSERT_NE(h.holder.ExcelBook(), nullptr);

    // A regular file named "plain" makes every path under it unwritable.
    ASSERT_TRUE(kv::test::writeAll(dir.file(QStringLiteral("plain")), "file"));
    EXPECT_FALSE(h.holder.DoCloseAnExcelfile(dir.file(QStringLiteral("plain/job.xlsx")), {}));
    ASSERT_EQ(dialogs.shown().size(), 1u);
    // This failure shows exactly one message, naming the path, and drops the book.
    EXPECT_TRUE(dialogs.shown()[0].request.text.contains(QStringLiteral("plain/job.xlsx")));
    EXPECT_EQ(h.holder.ExcelBook(), nullptr);

    ASSERT_TRUE(h.holder.DoStartAnExcelFile(exc_saveas, h.list));
    const QString name = dir.file(QStringLiteral("job.xlsx"));
    EXPECT_TRUE(h.holder.DoCloseAnExcelfile(name, {}));
    EXPECT_TRUE(QFile::exists(name));
    // A successful save adds no message: the count is still the 1 from the earlier failure.
    EXPECT_EQ(dialogs.shown().size(), 1u);
}

} // namespace
