// Printing a table into a PDF and reading the PDF's text back.
#include "kv_table_printer.h"
#include "kv_test_support.h"

#include <QFile>
#include <QPrinter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>

#include <gtest/gtest.h>
#include <poppler-document.h>
#include <poppler-page.h>

#include <memory>

namespace {

TPrintTable sampleTable(int rows)
{
    TPrintTable t;
    t.title = "Chosen texts of Wordlist";
    t.headings = QStringList { "File name", "Size", "Words" };
    for (int i = 0; i < rows; ++i)
        t.rows.push_back(
            { QStringLiteral("/texts/novel_%1.txt").arg(i), QStringLiteral("1,%1").arg(100 + i), "??" });
    return t;
}

// Prints onto A4 into a PDF file at high resolution. It expects PrintTable to succeed, then loads
// the file with poppler. The pointer is null if poppler cannot load it.
std::unique_ptr<poppler::document> printToPdf(const TPrintTable& t, const QString& file)
{
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(file);
    printer.setPageSize(QPageSize(QPageSize::A4));
    EXPECT_TRUE(kv::PrintTable(t, QFont("DejaVu Sans", 3), printer));
    return std::unique_ptr<poppler::document>(
        poppler::document::load_from_file(QFile::encodeName(file).toStdString()));
}

// A page poppler cannot create gives an empty string. The text goes through UTF-8 into a QString.
QString pageText(poppler::document& doc, int page)
{
    std::unique_ptr<poppler::page> p(doc.create_page(page));
    const poppler::byte_array bytes = p ? p->text().to_utf8() : poppler::byte_array();
    return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
}

} // namespace

// Three rows must fit one page and show the title, the headings and the rows. 400 rows must spread
// over more than one page, with "File name" on every page and no row missing.
TEST(TablePrinter, PrintsTitleHeadingsAndEveryRowOverPages)
{
    kv::test::ScratchDir dir;
    // A short table fits one page.
    auto one = printToPdf(sampleTable(3), dir.file("short.pdf"));
    ASSERT_TRUE(one);
    EXPECT_EQ(one->pages(), 1);
    const QString text = pageText(*one, 0);
    for (const char* s :
        { "Chosen texts of Wordlist", "File name", "Words", "/texts/novel_0.txt", "/texts/novel_2.txt", "1,102" })
        EXPECT_TRUE(text.contains(s)) << s << " in " << text.toStdString();

    // A long one goes on over pages and loses no row; the headings start every page.
    const int rows = 400;
    auto many = printToPdf(sampleTable(rows), dir.file("long.pdf"));
    ASSERT_TRUE(many);
    ASSERT_GT(many->pages(), 1);
    QString all;
    for (int p = 0; p < many->pages(); ++p) {
        const QString page = pageText(*many, p);
        EXPECT_TRUE(page.contains("File name")) << p;
        all += page;
    }
    // ASSERT stops at the first missing row and prints its number.
    for (int i = 0; i < rows; ++i)
        ASSERT_TRUE(all.contains(QStringLiteral("novel_%1.txt").arg(i))) << i;
}

TEST(TablePrinter, BoldTitleAndHeadingsRightAlignedNumbersSmallFontRaised)
{
    const auto doc = kv::TablePrintDocument(sampleTable(2), QFont("DejaVu Sans", 5));
    EXPECT_EQ(doc->defaultFont().pointSize(), 8);
    const QTextBlock title = doc->begin();
    EXPECT_EQ(title.text(), "Chosen texts of Wordlist");
    EXPECT_EQ(title.begin().fragment().charFormat().fontWeight(), QFont::Bold);
    QTextCursor c(doc.get());
    c.movePosition(QTextCursor::NextBlock);
    QTextTable* table = c.currentTable();
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table->rows(), 3);
    // Returns the first text block of the cell at row r, column col.
    const auto cellBlock
        = [&](int r, int col) { return table->cellAt(r, col).firstCursorPosition().block(); };
    EXPECT_EQ(cellBlock(0, 0).begin().fragment().charFormat().fontWeight(), QFont::Bold);
    EXPECT_NE(cellBlock(1, 0).begin().fragment().charFormat().fontWeight(), QFont::Bold);
    EXPECT_TRUE(cellBlock(1, 0).blockFormat().alignment() & Qt::AlignLeft);
    EXPECT_TRUE(cellBlock(1, 1).blockFormat().alignment() & Qt::AlignRight);
    EXPECT_TRUE(cellBlock(1, 2).blockFormat().alignment() & Qt::AlignRight);
}
