/*
 * Extracts the plain text of a Word 97-2003 binary document held in memory. wordDocumentText opens
 * the bytes as an OLE compound file with libgsf and reads the WordDocument stream, then
 * readWordStreams checks the header, loads the table stream it names, finds the piece table in the
 * CLX and walks each piece of the main text. Before the walk, readRowEnds scans the paragraph
 * property pages for paragraphs that end table rows, so TextBuilder can turn cell marks into tabs
 * or line breaks. Failures return a DocumentText::failed reason.
 */
#include "word_doc_reader.h"

#include "codepages.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-memory.h>
#include <gsf/gsf-input.h>
#include <gsf/gsf-utils.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace kv {

namespace {

// Owns a GObject reference.
template <typename T> struct GRef {
    T* p = nullptr;
    explicit GRef(T* q = nullptr)
        : p(q)
    {
    }
    ~GRef()
    {
        if (p)
            g_object_unref(p);
    }
    // Copying is deleted so one reference is never unreffed twice.
    GRef(const GRef&) = delete;
    GRef& operator=(const GRef&) = delete;
};

// Little-endian read with no range check; callers must check the range with holds or a size test
// first.
uint16_t u16(const QByteArray& b, qsizetype at)
{
    return uint16_t(uchar(b[at]) | (uchar(b[at + 1]) << 8));
}

uint32_t u32(const QByteArray& b, qsizetype at)
{
    return uint32_t(uchar(b[at])) | (uint32_t(uchar(b[at + 1])) << 8) | (uint32_t(uchar(b[at + 2])) << 16)
        | (uint32_t(uchar(b[at + 3])) << 24);
}

// True when [at, at + n) lies inside the bytes.
bool holds(const QByteArray& b, int64_t at, int64_t n)
{
    // Written as n <= size - at so that at + n cannot overflow. With size 10, at 8 and n 2 it
    // holds; with n 3 it does not.
    return at >= 0 && n >= 0 && at <= b.size() && n <= b.size() - at;
}

// Reads a stream of the compound file whole, within the limit.
bool readStream(GsfInfile* ole, const char* name, int64_t maxBytes, QByteArray& out, QString& reason)
{
    // A missing stream returns false without setting reason; callers take an empty reason to mean
    // the stream is absent.
    GRef<GsfInput> in(gsf_infile_child_by_name(ole, name));
    if (!in.p)
        return false;
    const gsf_off_t size = gsf_input_size(in.p);
    if (size < 0 || size > maxBytes) {
        reason = QStringLiteral("the stream %1 is larger than %2 MB")
                     .arg(QLatin1String(name))
                     .arg(maxBytes >> 20);
        return false;
    }
    // The buffer is sized before the read so gsf writes straight into it.
    out.resize(qsizetype(size));
    if (size > 0 && !gsf_input_read(in.p, size_t(size), reinterpret_cast<guint8*>(out.data()))) {
        reason = QStringLiteral("the stream %1 cannot be read (damaged or truncated file)")
                     .arg(QLatin1String(name));
        return false;
    }
    return true;
}

// Ranges of file positions of the paragraphs that end a table row.
class RowEnds {
public:
    // Ranges are half-open [from, to) file positions, added unsorted; sort must run before
    // contains.
    void add(uint32_t from, uint32_t to) { ranges_.emplace_back(from, to); }
    void sort() { std::sort(ranges_.begin(), ranges_.end()); }
    bool contains(uint32_t fc) const
    {
        // With ranges (100,200) and (300,400), fc 150 makes upper_bound stop at (300,400), so the
        // previous range (100,200) is tested: 150 < 200 is true. For fc 200 it is false.
        auto it = std::upper_bound(ranges_.begin(), ranges_.end(), std::make_pair(fc, UINT32_MAX));
        return it != ranges_.begin() && fc < std::prev(it)->second;
    }

private:
    std::vector<std::pair<uint32_t, uint32_t>> ranges_;
};

// True when the paragraph properties (a grpprl) mark a table row's end.
bool marksRowEnd(const QByteArray& fkp, int from, int to)
{
    int p = from;
    while (p + 2 <= to) {
        // The top three bits of each property code give its operand size class.
        const uint16_t sprm = u16(fkp, p);
        p += 2;
        int size = 0;
        switch (sprm >> 13) {
        case 0:
        case 1:
            size = 1;
            break;
        case 2:
        case 4:
        case 5:
            size = 2;
            break;
        case 3:
            size = 4;
            break;
        case 7:
            size = 3;
            break;
        case 6:
            // The variable-size class reads its length from the operand, so at least one byte must
            // remain.
            if (p >= to)
                return false;
            // These two codes carry a two-byte length, giving an operand of that length plus one;
            // a length of 10 gives 11 bytes.
            if (sprm == 0xD608 || sprm == 0xD606) {
                if (p + 2 > to)
                    return false;
                size = 2 + int(u16(fkp, p)) - 1;
            } else {
                size = 1 + uchar(fkp[p]);
            }
            break;
        }
        // A run past the end of the list stops the scan instead of reading outside it.
        if (size < 0 || p + size > to)
            return false;
        if ((sprm == 0x2417 || sprm == 0x244C) && uchar(fkp[p]) != 0)
            return true;
        p += size;
    }
    return false;
}

// Reads the paragraph property pages (PlcBtePapx and their FKPs) for row ends.
bool readRowEnds(const QByteArray& doc, const QByteArray& table, uint32_t fc, uint32_t lcb,
    const DocumentLimits& limits, RowEnds& rows, QString& reason)
{
    if (lcb == 0)
        return true;
    // The table holds n + 1 four-byte positions and n four-byte page numbers, so lcb is 4 + 8n;
    // lcb 20 gives n = 2.
    if (!holds(table, fc, lcb) || lcb < 4 || (lcb - 4) % 8 != 0) {
        reason = QStringLiteral("the paragraph property table lies outside the table stream");
        return false;
    }
    const int64_t n = (lcb - 4) / 8;
    if (n > limits.maxPieces) {
        reason = QStringLiteral("too many paragraph property pages");
        return false;
    }
    for (int64_t k = 0; k < n; ++k) {
        // Page numbers follow the n + 1 positions; the low 22 bits give a 512-byte page in the
        // document stream.
        const uint32_t pn = u32(table, fc + 4 * (n + 1) + 4 * k) & 0x3FFFFF;
        const int64_t at = int64_t(pn) * 512;
        if (!holds(doc, at, 512)) {
            reason = QStringLiteral("a paragraph property page lies outside the document stream");
            return false;
        }
        const QByteArray fkp = doc.mid(at, 512);
        // The last byte of a page counts its runs; the run positions and the 13-byte entries must
        // fit before it.
        const int crun = uchar(fkp[511]);
        if (crun == 0 || 4 * (crun + 1) + 13 * crun > 511) {
            reason = QStringLiteral("a damaged paragraph property page");
            return false;
        }
        for (int j = 0; j < crun; ++j) {
            // The first byte of each 13-byte entry is a word offset to the properties; 0 means the
            // run has none.
            const int bOffset = uchar(fkp[4 * (crun + 1) + 13 * j]);
            if (bOffset == 0)
                continue;
            int pos = bOffset * 2;
            if (pos >= 511)
                continue;
            int start;
            int size;
            const int cb = uchar(fkp[pos]);
            // A nonzero cb gives 2 * cb - 1 bytes after it, so cb 5 gives 9 bytes from pos + 1; a
            // zero cb takes the next byte as a count of two-byte words.
            if (cb != 0) {
                start = pos + 1;
                size = 2 * cb - 1;
            } else {
                if (pos + 1 >= 511)
                    continue;
                start = pos + 2;
                size = 2 * uchar(fkp[pos + 1]);
            }
            // Under two bytes there is nothing left after the first two bytes, which are skipped
            // before the property list.
            if (start + size > 511 || size < 2)
                continue;
            if (marksRowEnd(fkp, start + 2, start + size))
                rows.add(u32(fkp, 4 * j), u32(fkp, 4 * (j + 1)));
        }
    }
    rows.sort();
    return true;
}

// Turns the document's characters into text.
class TextBuilder {
public:
    explicit TextBuilder(const RowEnds& rows)
        : rows_(rows)
    {
    }
    // fc is the character's file position, which is matched against the row-end ranges.
    void add(char16_t c, uint32_t fc)
    {
        switch (c) {
        // Field text between 0x13 and 0x14 is hidden. Nested, 0x13 0x13 0x14 leaves depth 1, and
        // the outer 0x15 pops an entry still true and drops depth to 0.
        case 0x13: // field begins: its instruction follows
            fields_.push_back(true);
            ++hiddenDepth_;
            return;
        case 0x14: // the field's result follows
            if (!fields_.empty() && fields_.back()) {
                fields_.back() = false;
                --hiddenDepth_;
            }
            return;
        case 0x15: // field ends
            if (!fields_.empty()) {
                if (fields_.back())
                    --hiddenDepth_;
                fields_.pop_back();
            }
            return;
        default:
            break;
        }
        if (hiddenDepth_ > 0)
            return;
        switch (c) {
        case 0x0D:
        case 0x0B:
        case 0x0C:
        case 0x0E:
            text += QStringLiteral("\r\n");
            return;
        case 0x07:
            // Cells "a", "b" then a row-end mark give "a\tb\t" and then "a\tb\r\n", because the
            // trailing tab is chopped.
            if (rows_.contains(fc)) {
                if (text.endsWith(u'\t'))
                    text.chop(1);
                text += QStringLiteral("\r\n");
            } else {
                text += u'\t';
            }
            return;
        case 0x09:
            text += u'\t';
            return;
        case 0x1E:
            text += QChar(0x2011);
            return;
        default:
            if (c < 0x20)
                return; // pictures, objects, note marks, optional hyphens
            text += QChar(c);
        }
    }
    QString text;

private:
    const RowEnds& rows_;
    // The stack lets a stray 0x14 or 0x15 with no open field be ignored.
    std::vector<bool> fields_; // per open field: still in its instruction
    int hiddenDepth_ = 0;
};

DocumentText readWordStreams(const QByteArray& doc, GsfInfile* ole, const DocumentLimits& limits)
{
    // Requiring 34 bytes makes the reads at offsets 0, 2, 0x0A and 32 safe.
    if (doc.size() < 34 || u16(doc, 0) != 0xA5EC)
        return DocumentText::failed(QStringLiteral("not a Word 97-2003 document"));
    const uint16_t nFib = u16(doc, 2);
    if (nFib < 0xC0)
        return DocumentText::failed(
            QStringLiteral("a Word 6.0/95 or older document: only Word 97-2003 documents are read"));
    const uint16_t flags = u16(doc, 0x0A);
    if (flags & 0x0100 || flags & 0x8000)
        return DocumentText::failed(QStringLiteral("the document is encrypted (password-protected)"));

    // FibRgW, FibRgLw and FibRgFcLcb: each length is read and checked.
    const int64_t csw = u16(doc, 32);
    // Each header block starts with its count. With csw 14, lwAt is 64; with cslw 22, fcLcbAt is
    // 64 + 88 + 2 = 154.
    const int64_t lwAt = 34 + 2 * csw + 2;
    if (!holds(doc, lwAt - 2, 2))
        return DocumentText::failed(QStringLiteral("the document's information block is damaged"));
    const int64_t cslw = u16(doc, lwAt - 2);
    const int64_t fcLcbAt = lwAt + 4 * cslw + 2;
    // cslw of at least 4 keeps the text length at lwAt + 12 inside the checked bytes.
    if (cslw < 4 || !holds(doc, fcLcbAt - 2, 2))
        return DocumentText::failed(QStringLiteral("the document's information block is damaged"));
    const int64_t cbRgFcLcb = u16(doc, fcLcbAt - 2);
    // At least 34 eight-byte entries keeps entries 13 and 33 read below inside the checked range.
    if (cbRgFcLcb < 34 || !holds(doc, fcLcbAt, 8 * cbRgFcLcb))
        return DocumentText::failed(QStringLiteral("the document's information block is damaged"));
    const int32_t ccpText = int32_t(u32(doc, lwAt + 12));
    if (ccpText < 0 || ccpText > limits.maxTextUnits)
        return DocumentText::failed(QStringLiteral("the document's text length is out of range"));
    const uint32_t fcClx = u32(doc, fcLcbAt + 8 * 33);
    const uint32_t lcbClx = u32(doc, fcLcbAt + 8 * 33 + 4);
    const uint32_t fcPapx = u32(doc, fcLcbAt + 8 * 13);
    const uint32_t lcbPapx = u32(doc, fcLcbAt + 8 * 13 + 4);

    QByteArray table;
    QString reason;
    // The flag bit chooses which of the two table streams holds the tables.
    const char* tableName = (flags & 0x0200) ? "1Table" : "0Table";
    if (!readStream(ole, tableName, limits.maxPartBytes, table, reason))
        return DocumentText::failed(reason.isEmpty()
                ? QStringLiteral("the document has no %1 stream").arg(QLatin1String(tableName))
                : reason);

    // The CLX: property runs to step over, then the piece table.
    if (lcbClx == 0 || !holds(table, fcClx, lcbClx))
        return DocumentText::failed(QStringLiteral("the piece table lies outside the table stream"));
    int64_t pos = fcClx;
    const int64_t end = int64_t(fcClx) + lcbClx;
    int64_t plcAt = -1;
    uint32_t plcSize = 0;
    // Type-1 runs carry a signed two-byte size and are stepped over; the first type-2 run gives
    // the piece table's size and start; anything else ends the scan.
    while (pos < end) {
        const uchar clxt = uchar(table[qsizetype(pos)]);
        if (clxt == 1 && pos + 3 <= end) {
            const int16_t cb = int16_t(u16(table, pos + 1));
            if (cb < 0)
                break;
            pos += 3 + cb;
        } else if (clxt == 2 && pos + 5 <= end) {
            plcSize = u32(table, pos + 1);
            plcAt = pos + 5;
            break;
        } else {
            break;
        }
    }
    // The piece table is n + 1 four-byte character positions plus n eight-byte entries, so 12n + 4
    // bytes.
    if (plcAt < 0 || plcSize < 4 || int64_t(plcSize) > end - plcAt || (plcSize - 4) % 12 != 0)
        return DocumentText::failed(QStringLiteral("the piece table is damaged"));
    const int64_t pieces = (plcSize - 4) / 12;
    if (pieces > limits.maxPieces)
        return DocumentText::failed(
            QStringLiteral("the document has more than %1 text pieces").arg(limits.maxPieces));

    RowEnds rows;
    if (!readRowEnds(doc, table, fcPapx, lcbPapx, limits, rows, reason))
        return DocumentText::failed(reason);

    TextBuilder out(rows);
    uint32_t previousEnd = 0;
    for (int64_t k = 0; k < pieces; ++k) {
        const uint32_t cpStart = u32(table, plcAt + 4 * k);
        const uint32_t cpEnd = u32(table, plcAt + 4 * (k + 1));
        // Pieces must be non-empty or rising and must not overlap, which keeps the count below
        // from wrapping.
        if (cpEnd < cpStart || cpStart < previousEnd)
            return DocumentText::failed(QStringLiteral("the piece table is out of order"));
        previousEnd = cpEnd;
        // Only the main text up to ccpText is read; with ccpText 100, a piece [90,150) gives count
        // 10 and later pieces stop the loop.
        if (cpStart >= uint32_t(ccpText))
            break;
        const uint32_t count = std::min(cpEnd, uint32_t(ccpText)) - cpStart;
        // Each eight-byte entry holds its file position at offset 2.
        const uint32_t fcRaw = u32(table, plcAt + 4 * (pieces + 1) + 8 * k + 2);
        const bool compressed = fcRaw & 0x40000000;
        const uint32_t fc = fcRaw & 0x3FFFFFFF;
        // Bit 30 marks one byte per character at half the stored position, so a stored position of
        // 2048 reads count bytes from 1024; otherwise each character is two little-endian bytes.
        const int64_t at = compressed ? fc / 2 : fc;
        const int64_t bytes = compressed ? int64_t(count) : int64_t(count) * 2;
        if (!holds(doc, at, bytes))
            return DocumentText::failed(QStringLiteral("a piece of text lies outside the document stream"));
        if (compressed) {
            QString chars;
            // The loop is also bounded by the decoded length in case it is shorter than count.
            decodeCodePage(1252, doc.constData() + at, size_t(count), chars);
            for (uint32_t i = 0; i < count && i < uint32_t(chars.size()); ++i)
                out.add(chars[i].unicode(), uint32_t(at + i));
        } else {
            for (uint32_t i = 0; i < count; ++i)
                out.add(u16(doc, at + 2 * int64_t(i)), uint32_t(at + 2 * int64_t(i)));
        }
    }
    return DocumentText::read(std::move(out.text));
}

} // namespace

DocumentText wordDocumentText(const QByteArray& file, const DocumentLimits& limits)
{
    // gsf_init runs once even when called from several threads.
    static std::once_flag once;
    std::call_once(once, [] { gsf_init(); });
    if (file.size() > limits.maxFileBytes)
        return DocumentText::failed(
            QStringLiteral("the document is larger than %1 MB").arg(limits.maxFileBytes >> 20));
    // FALSE means gsf does not free the buffer, so file must outlive input.
    GRef<GsfInput> input(gsf_input_memory_new(
        reinterpret_cast<const guint8*>(file.constData()), gsf_off_t(file.size()), FALSE));
    if (!input.p)
        return DocumentText::failed(QStringLiteral("the document cannot be read"));
    GError* err = nullptr;
    // ole is declared after input, so it is unreffed first.
    GRef<GsfInfile> ole(gsf_infile_msole_new(input.p, &err));
    if (!ole.p) {
        if (err)
            g_error_free(err);
        return DocumentText::failed(
            QStringLiteral("not a Word document (no compound file, or a damaged one)"));
    }
    QByteArray doc;
    QString reason;
    if (!readStream(ole.p, "WordDocument", limits.maxPartBytes, doc, reason))
        return DocumentText::failed(
            reason.isEmpty() ? QStringLiteral("not a Word document (no WordDocument stream)") : reason);
    // doc is read here while ole stays open, because readWordStreams still needs it for the table
    // stream.
    return readWordStreams(doc, ole.p, limits);
}

} // namespace kv
