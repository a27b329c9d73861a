/*
 * Builds in memory the sample documents the reader tests feed in, so no sample file is stored on
 * disk. The Word 97-2003 and BIFF8 workbook bytes are laid out field by field with the
 * little-endian put/add helpers and then wrapped by compoundFile into a container through libgsf.
 * The .docx and .xlsx cases go through libzip and libxlsxwriter, and the PDFs come from QPdfWriter
 * or are written object by object. wordDocumentFixtureText holds the text a correct reader should
 * produce from wordDocumentFixture, so the two must be changed together.
 */
#include "document_fixtures.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include <xlsxwriter.h>
#include <zip.h>

#include <cstring>

namespace kv::test {

namespace {

// Overwrites two bytes low byte first, for patching a field at a fixed offset once the layout
// exists; at and at + 1 must already lie inside the array.
void put16(QByteArray& b, qsizetype at, uint16_t v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

void put32(QByteArray& b, qsizetype at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

// Appending counterpart of put16, used where a record is built front to back and its offsets
// follow from what came before.
void add16(QByteArray& b, uint16_t v)
{
    b += char(v & 0xFF);
    b += char(v >> 8);
}

void add32(QByteArray& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b += char((v >> (8 * i)) & 0xFF);
}

} // namespace

// Each pair becomes one top-level stream named by its first member, in the order given; the whole
// container is returned as bytes.
QByteArray compoundFile(const std::vector<std::pair<const char*, QByteArray>>& streams)
{
    // Called on every use so the fixture works without any setup in the test program.
    gsf_init();
    GsfOutput* mem = gsf_output_memory_new();
    GsfOutfile* ole = gsf_outfile_msole_new(mem);
    for (const auto& [name, bytes] : streams) {
        GsfOutput* s = gsf_outfile_new_child(ole, name, FALSE);
        gsf_output_write(s, size_t(bytes.size()), reinterpret_cast<const guint8*>(bytes.constData()));
        gsf_output_close(s);
        g_object_unref(s);
    }
    // The container must be closed before its bytes are read, or the memory output would not yet
    // hold the directory and allocation tables.
    gsf_output_close(GSF_OUTPUT(ole));
    g_object_unref(ole);
    // The bytes belong to the memory output, so they are copied into the QByteArray before the
    // last reference to it is dropped.
    const QByteArray out(reinterpret_cast<const char*>(gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(mem))),
        qsizetype(gsf_output_size(mem)));
    g_object_unref(mem);
    return out;
}

// Lays out a 1024-byte header, then the piece text, then one 512-byte paragraph-property page, all
// in one stream, with a separate table stream holding the piece table and the page index.
QByteArray wordDocument(const std::vector<WordPiece>& pieces, uint16_t nFib, uint16_t flags)
{
    // Text starts right after this zero-filled header, at byte 1024, which textStart below relies
    // on.
    QByteArray doc(1024, '\0');
    put16(doc, 0, 0xA5EC);
    put16(doc, 2, nFib);
    put16(doc, 0x0A, flags);
    put16(doc, 32, 14); // csw
    put16(doc, 62, 22); // cslw
    put16(doc, 152, 0x5D); // cbRgFcLcb
    // Offset/length pairs start here; pair n sits at 154 + 8 * n, which is how slots 13 and 33 are
    // addressed below.
    const qsizetype blob = 154;

    // Text pieces, and the file positions of the row-end marks.
    std::vector<uint32_t> cps { 0 };
    // One file position per piece; cps holds one more entry than fcs, the running character count
    // ending after the last piece.
    std::vector<uint32_t> fcs;
    // Position is the file offset of the second 0x07, width is its size in bytes (1 compressed, 2
    // as UTF-16).
    std::vector<std::pair<uint32_t, uint32_t>> rowMarks; // position, width
    // Kept across pieces, so a 0x07 ending one piece and a 0x07 starting the next still form a row
    // end.
    QChar previous;
    for (const WordPiece& p : pieces) {
        const uint32_t at = uint32_t(doc.size());
        // A compressed piece stores its position doubled with bit 30 set: the first piece, at
        // 1024, is stored as 2048 | 0x40000000.
        fcs.push_back(p.compressed ? (at * 2) | 0x40000000 : at);
        for (qsizetype i = 0; i < p.text.size(); ++i) {
            const QChar c = p.text[i];
            const uint32_t fc = uint32_t(doc.size());
            if (c == QChar(7) && previous == QChar(7))
                rowMarks.emplace_back(fc, p.compressed ? 1 : 2);
            previous = c;
            if (p.compressed)
                doc += char(c.unicode() == 0x20AC ? 0x80 : c.unicode() & 0xFF);
            else
                add16(doc, c.unicode());
        }
        // Counts characters, not bytes, so a UTF-16 piece advances cps by its length although it
        // takes twice as many bytes.
        cps.push_back(cps.back() + uint32_t(p.text.size()));
    }
    const uint32_t textStart = 1024;
    const uint32_t textEnd = uint32_t(doc.size());
    put32(doc, 64 + 12, cps.back()); // ccpText

    // One paragraph-property page: row-end marks carry sprmPFTtp.
    while (doc.size() % 512)
        doc += '\0';
    // The page is padded to a 512-byte boundary because the index below stores it as a page
    // number, fkpAt / 512.
    const uint32_t fkpAt = uint32_t(doc.size());
    QByteArray fkp(512, '\0');
    // Boundaries split the text into runs, and ttp flags which runs are row ends. With the mark
    // (1028, 1) and the text ending at 1031, bounds become 1024, 1028, 1029, 1031 and ttp becomes
    // false, true, false.
    std::vector<uint32_t> bounds { textStart };
    std::vector<bool> ttp;
    for (const auto& [m, width] : rowMarks) {
        // A run without the property is only added when there is text between the previous
        // boundary and the mark.
        if (m > bounds.back()) {
            bounds.push_back(m);
            ttp.push_back(false);
        }
        bounds.push_back(m + width);
        ttp.push_back(true);
    }
    // Closes the last run at the text's end unless a row mark already ends exactly there.
    if (bounds.back() < textEnd) {
        bounds.push_back(textEnd);
        ttp.push_back(false);
    }
    // The boundary table (4 * (crun + 1) bytes) and the 13-byte run entries must end by byte 400,
    // where the property bytes start, so 17 * crun + 4 must not exceed 400, which allows at most
    // 23 runs.
    const int crun = int(ttp.size());
    for (size_t i = 0; i < bounds.size(); ++i)
        put32(fkp, qsizetype(4 * i), bounds[i]);
    const int papxAt = 400; // word offset 200
    // The first byte is a count of 16-bit words; the bytes after it are a style index of 0, then
    // the sprmPFTtp code 0x2417 with operand 1.
    fkp[papxAt] = 3; // 2 * 3 - 1 = 5 bytes: istd and sprmPFTtp = 1
    put16(fkp, papxAt + 1, 0);
    put16(fkp, papxAt + 3, 0x2417);
    fkp[papxAt + 5] = 1;
    for (int j = 0; j < crun; ++j)
        fkp[4 * (crun + 1) + 13 * j] = char(ttp[size_t(j)] ? papxAt / 2 : 0);
    // The run count sits in the page's last byte.
    fkp[511] = char(crun);
    doc += fkp;

    // The table stream: the piece table, then the paragraph-property pages.
    QByteArray table;
    // A one-byte tag, then the byte length of the character positions plus 8-byte piece
    // descriptors that follow.
    table += char(2);
    add32(table, uint32_t(4 * cps.size() + 8 * fcs.size()));
    for (uint32_t cp : cps)
        add32(table, cp);
    // Each descriptor is 2 zero bytes, the file position, then 2 more zero bytes.
    for (uint32_t fc : fcs) {
        add16(table, 0);
        add32(table, fc);
        add16(table, 0);
    }
    // Pair 33 points at the piece table, which starts the table stream at offset 0.
    put32(doc, blob + 8 * 33, 0);
    put32(doc, blob + 8 * 33 + 4, uint32_t(table.size()));
    // The page index follows the piece table; pair 13 below gets its offset and its fixed length
    // of 12 bytes (first and last text position, page number).
    const uint32_t papxTableAt = uint32_t(table.size());
    add32(table, textStart);
    add32(table, textEnd);
    add32(table, fkpAt / 512);
    put32(doc, blob + 8 * 13, papxTableAt);
    put32(doc, blob + 8 * 13 + 4, 12);
    // The stream name follows the 0x0200 bit of flags, so a caller passing other flags also
    // changes which name the reader must look up.
    return compoundFile({ { "WordDocument", doc }, { (flags & 0x0200) ? "1Table" : "0Table", table } });
}

// Three pieces: compressed text containing a field with code and result, a UTF-16 piece with
// characters outside code page 1252, and a compressed piece with cell marks, a row end and a 0x0B
// line break.
QByteArray wordDocumentFixture()
{
    return wordDocument({
        { QString::fromUtf16(
              u"Title caf\u00e9 \u20ac\r\u0013 HYPERLINK \"http://example.org/\" \u0014the link\u0015 end\r"),
            true },
        { QString::fromUtf16(u"Greek \u03b1\u03b2\u03b3 \u4e2d\u6587\r"), false },
        { QString::fromUtf16(u"a\u0007b\u0007\u0007after\u000bline\r"), true },
    });
}

// What the reader should produce from the fixture. The field code is dropped and its result kept,
// each \r becomes \r\n, a cell mark becomes a tab, the row-end pair ends the line, and 0x0B starts
// a new line.
QString wordDocumentFixtureText()
{
    return QString::fromUtf16(
        u"Title caf\u00e9 \u20ac\r\nthe link end\r\nGreek \u03b1\u03b2\u03b3 \u4e2d\u6587\r\n"
        u"a\tb\r\nafter\r\nline\r\n");
}

// Builds the archive into an in-memory libzip source and reads the finished bytes back out of that
// same source.
QByteArray zipArchive(const std::vector<std::pair<QString, QByteArray>>& members)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &error);
    // The extra reference keeps the buffer source alive after zip_close, which would otherwise
    // free it along with the archive.
    zip_source_keep(src);
    zip_t* zip = zip_open_from_source(src, ZIP_TRUNCATE, &error);
    for (const auto& [name, bytes] : members) {
        // libzip takes ownership of each copy because the last argument is 1, so nothing here
        // frees it.
        void* copy = malloc(size_t(bytes.size()) + 1);
        std::memcpy(copy, bytes.constData(), size_t(bytes.size()));
        zip_source_t* data = zip_source_buffer(zip, copy, zip_uint64_t(bytes.size()), 1);
        zip_file_add(zip, name.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8);
    }
    // Closing is what writes the archive into src; before this the source holds no archive bytes.
    zip_close(zip);
    QByteArray out;
    // The source is reopened for reading and drained in 64 KiB chunks until a read returns 0 or
    // less.
    zip_source_open(src);
    char buffer[65536];
    zip_int64_t n;
    while ((n = zip_source_read(src, buffer, sizeof buffer)) > 0)
        out.append(buffer, qsizetype(n));
    zip_source_close(src);
    zip_source_free(src);
    zip_error_fini(&error);
    return out;
}

// A minimal package holding only the content-types part and word/document.xml. The w and mc
// namespaces are declared on the root so the body may use either prefix.
QByteArray docxWithBody(const QByteArray& bodyXml)
{
    const QByteArray doc
        = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
          "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
          "xmlns:mc=\"http://schemas.openxmlformats.org/markup-compatibility/2006\"><w:body>"
        + bodyXml + "</w:body></w:document>";
    return zipArchive({
        { QStringLiteral("[Content_Types].xml"),
            "<?xml version=\"1.0\"?><Types "
            "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
            "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
            "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>" },
        { QStringLiteral("word/document.xml"), doc },
    });
}

// Writes the workbook straight to the named file and returns false if libxlsxwriter cannot create
// it or fails on close. The strings are given as UTF-8 bytes. The sheets leave gaps on purpose:
// column 3 in the third row of First, and an empty first row and column in Second.
bool writeThreeSheetXlsx(const QString& file)
{
    lxw_workbook* wb = workbook_new(QFile::encodeName(file).constData());
    if (!wb)
        return false;
    lxw_worksheet* a = workbook_add_worksheet(wb, "First");
    worksheet_write_string(a, 0, 0, "Name", nullptr);
    worksheet_write_string(a, 0, 1, "Count", nullptr);
    worksheet_write_string(a, 1, 0, "caf\xc3\xa9", nullptr);
    worksheet_write_number(a, 1, 1, 2.5, nullptr);
    worksheet_write_string(a, 2, 0, "  padded  ", nullptr);
    worksheet_write_string(a, 2, 3, "gap", nullptr);
    lxw_worksheet* b = workbook_add_worksheet(wb, "Second");
    worksheet_write_string(b, 1, 1, "\xe4\xb8\xad\xe6\x96\x87", nullptr);
    worksheet_write_boolean(b, 1, 2, 1, nullptr);
    lxw_worksheet* c = workbook_add_worksheet(wb, "Third");
    worksheet_write_string(c, 0, 0, "Name", nullptr);
    worksheet_write_number(c, 0, 1, 42, nullptr);
    return workbook_close(wb) == LXW_NO_ERROR;
}

namespace {

// One record is a 16-bit type, a 16-bit data length, then the data, so data must stay under 65536
// bytes.
void record(QByteArray& out, uint16_t type, const QByteArray& data)
{
    add16(out, type);
    add16(out, uint16_t(data.size()));
    out += data;
}

// The kind argument tells the globals stream (0x0005) from a sheet (0x0010); the other fields are
// fixed.
QByteArray bof(uint16_t kind)
{
    QByteArray d;
    add16(d, 0x0600);
    add16(d, kind);
    add16(d, 0x0DBB);
    add16(d, 0x07CC);
    add32(d, 0);
    add32(d, 0x06);
    return d;
}

// Row, column, then format index 15, the last of the 16 format records written in threeCellXls.
QByteArray cell(uint16_t row, uint16_t col)
{
    QByteArray d;
    add16(d, row);
    add16(d, col);
    add16(d, 15);
    return d;
}

// Each tuple is row, column, string index and number. A string index of 0 or more writes a
// shared-string cell, and -1 writes the number instead. rows and cols go into the size record as
// given.
QByteArray sheet(const std::vector<std::tuple<int, int, int, double>>& cells, uint16_t rows, uint16_t cols)
{
    QByteArray s;
    record(s, 0x0809, bof(0x0010));
    QByteArray dim;
    add32(dim, 0);
    add32(dim, rows);
    add16(dim, 0);
    add16(dim, cols);
    add16(dim, 0);
    record(s, 0x0200, dim);
    for (const auto& [row, col, sst, number] : cells) {
        QByteArray d = cell(uint16_t(row), uint16_t(col));
        if (sst >= 0) {
            add32(d, uint32_t(sst));
            record(s, 0x00FD, d);
        } else {
            // The double is copied in host byte order, which matches the file's little-endian
            // layout only on little-endian machines.
            d.append(reinterpret_cast<const char*>(&number), 8);
            record(s, 0x0203, d);
        }
    }
    record(s, 0x000A, {});
    return s;
}

} // namespace

// Two sheets, "One" and "Two", share two strings. Their byte offsets in the workbook stream are
// written into the globals, which precede them.
QByteArray threeCellXls()
{
    const QStringList strings { QStringLiteral("Word"), QString::fromUtf16(u"\u043c\u0438\u0440") };
    QByteArray sst;
    // The total and the unique string counts are both written as the number of strings, since each
    // one is used once.
    add32(sst, uint32_t(strings.size()));
    add32(sst, uint32_t(strings.size()));
    for (const QString& s : strings) {
        add16(sst, uint16_t(s.size()));
        sst += char(1); // UTF-16
        for (QChar c : s)
            add16(sst, c.unicode());
    }
    // Sheet One: "Word" at (0,0), the number 3 at (0,1), and the second string at (1,1), leaving
    // (1,0) empty.
    const QByteArray sheet1 = sheet({ { 0, 0, 0, 0 }, { 0, 1, -1, 3 }, { 1, 1, 1, 0 } }, 2, 2);
    const QByteArray sheet2 = sheet({ { 0, 0, -1, 0.25 } }, 1, 1);

    // XF records: the readers look up each cell's format.
    QByteArray xfs;
    // Sixteen format records, so that index 15 used by every cell exists; the sixteenth differs
    // from the others in the word at offset 4.
    for (int i = 0; i < 16; ++i) {
        QByteArray xf(20, '\0');
        put16(xf, 4, i < 15 ? 0xFFF5 : 0x0001);
        record(xfs, 0x00E0, xf);
    }
    // The globals in order: the leading record, a code page record, the formats, one sheet entry
    // per offset, the string table and the closing record.
    auto globals = [&](uint32_t first, uint32_t second) {
        QByteArray g;
        record(g, 0x0809, bof(0x0005));
        QByteArray cp;
        add16(cp, 0x04B0);
        record(g, 0x0042, cp);
        g += xfs;
        int n = 0;
        for (uint32_t at : { first, second }) {
            QByteArray bs;
            add32(bs, at);
            bs += char(0);
            bs += char(0);
            // Names are written with a length byte and a zero flag byte, so they are stored one
            // byte per character.
            const QByteArray name = n++ == 0 ? "One" : "Two";
            bs += char(name.size());
            bs += char(0);
            bs += name;
            record(g, 0x0085, bs);
        }
        record(g, 0x00FC, sst);
        record(g, 0x000A, {});
        return g;
    };
    // The globals are built once with dummy offsets just to measure them; their size does not
    // depend on the offset values, so the second build gets the real sheet positions.
    const qsizetype globalsSize = globals(0, 0).size();
    QByteArray workbook = globals(uint32_t(globalsSize), uint32_t(globalsSize + sheet1.size()));
    workbook += sheet1;
    workbook += sheet2;
    return compoundFile({ { "Workbook", workbook } });
}

// Three pages. With withText, pages 1 and 3 carry text and page 2 only the image; without it, all
// three pages carry only the image.
QByteArray pdfWithImagePage(bool withText)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        // At 72 dots per inch, drawing coordinates are PDF points.
        writer.setResolution(72);
        QPainter p(&writer);
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(12);
        p.setFont(font);
        QImage image(40, 40, QImage::Format_RGB32);
        image.fill(Qt::darkBlue);
        if (withText) {
            p.drawText(50, 50, QStringLiteral("First page text"));
            p.drawText(50, 80, QStringLiteral("second line"));
        } else {
            p.drawImage(50, 50, image);
        }
        writer.newPage();
        p.drawImage(50, 50, image);
        writer.newPage();
        if (withText)
            p.drawText(50, 50, QString::fromUtf16(u"Third page caf\u00e9"));
        else
            p.drawImage(50, 50, image);
    }
    return bytes;
}

// A hand-written one-page PDF whose trailer names an encryption dictionary, so a reader must stop
// at the password check.
QByteArray lockedPdf()
{
    QByteArray out = "%PDF-1.4\n";
    std::vector<qsizetype> offsets;
    // Objects are numbered 1, 2, 3, 4 in the order they are added, matching the references written
    // into the bodies, and each start offset is kept for the cross-reference table.
    auto object = [&](const QByteArray& body) {
        offsets.push_back(out.size());
        out += QByteArray::number(qsizetype(offsets.size())) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>");
    // Filler owner and user entries, each 32 bytes written as 64 hex digits.
    const QByteArray hex32 = QByteArray(32, '\x5A').toHex();
    object("<< /Filter /Standard /V 1 /R 2 /O <" + hex32 + "> /U <" + hex32 + "> /P -4 >>");
    const qsizetype xref = out.size();
    // Entry 0 is the free head; each object then gets its offset padded to 10 digits, keeping
    // every entry the same width.
    out += "xref\n0 " + QByteArray::number(qsizetype(offsets.size() + 1)) + "\n0000000000 65535 f \n";
    for (qsizetype at : offsets)
        out += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
    // startxref gives the byte offset of the xref keyword, taken before the table was appended.
    out += "trailer\n<< /Size " + QByteArray::number(qsizetype(offsets.size() + 1))
        + " /Root 1 0 R /Encrypt 4 0 R /ID [<00112233445566778899AABBCCDDEEFF> "
          "<00112233445566778899AABBCCDDEEFF>] >>\n"
          "startxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return out;
}

} // namespace kv::test
