#pragma once
// Small documents of every kind the readers take, made in memory by the tests
// (no sample file comes from elsewhere).
#include <QByteArray>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace kv::test {

// A compound file holding the given streams.
QByteArray compoundFile(const std::vector<std::pair<const char*, QByteArray>>& streams);

// A Word 97-2003 document whose main text is the pieces, in order; a piece is
// stored one byte per character (code page 1252) when compressed, else as
// UTF-16. Every 0x07 that follows another 0x07 is marked as a table row's
// end. nFib and the flags word are written as given (0x0200: the table stream
// is "1Table").
struct WordPiece {
    QString text;
    bool compressed;
};
QByteArray wordDocument(const std::vector<WordPiece>& pieces, uint16_t nFib = 0xC1, uint16_t flags = 0x0200);
// The standard fixture: a title, a hyperlink field, a UTF-16 piece and a
// two-cell table row; wordDocumentFixtureText() is its text.
QByteArray wordDocumentFixture();
QString wordDocumentFixtureText();

// A zip archive of the members (deflated).
QByteArray zipArchive(const std::vector<std::pair<QString, QByteArray>>& members);
// A .docx whose document.xml body is the given XML.
QByteArray docxWithBody(const QByteArray& bodyXml);

// A three-sheet workbook written by libxlsxwriter into the file.
bool writeThreeSheetXlsx(const QString& file);

// A BIFF8 workbook (.xls) with two sheets of shared strings and numbers.
QByteArray threeCellXls();

// A three-page PDF (QPdfWriter): text on pages 1 and 3, only an image on 2;
// without withText, images only.
QByteArray pdfWithImagePage(bool withText = true);
// A PDF locked with an unknown user password.
QByteArray lockedPdf();

} // namespace kv::test
