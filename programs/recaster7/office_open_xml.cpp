/*
 * Pulls text out of Office Open XML packages held in memory: a Word document becomes one string,
 * and a workbook becomes tab-separated rows for each sheet. Both open the zip through ZipArchive,
 * read each member with a cap on its unpacked size, and walk the XML with QXmlStreamReader. They
 * count text units (and cells) as they go, so a limit stops the walk early. Member names come from
 * fixed paths or from relationship parts resolved by relationships(). DOCXFileText wraps docxText
 * behind readDocumentWith.
 */
#include "office_open_xml.h"

#include <QDir>
#include <QHash>
#include <QXmlStreamReader>

#include <zip.h>

#include <algorithm>
#include <memory>

namespace kv {

namespace {

// A zip archive held in memory.
class ZipArchive {
public:
    // The source refers to the caller's bytes (freep 0), so the QByteArray must outlive the
    // archive. When opening fails the source is freed here, because only a successful
    // zip_open_from_source takes it over; after that, zip_discard frees both.
    ZipArchive(const QByteArray& bytes, QString& reason)
    {
        zip_error_t error;
        zip_error_init(&error);
        zip_source_t* src
            = zip_source_buffer_create(bytes.constData(), zip_uint64_t(bytes.size()), 0, &error);
        if (src) {
            zip_ = zip_open_from_source(src, ZIP_RDONLY, &error);
            if (!zip_)
                zip_source_free(src);
        }
        if (!zip_)
            reason = QStringLiteral("not a readable zip archive (%1)")
                         .arg(QString::fromUtf8(zip_error_strerror(&error)));
        zip_error_fini(&error);
    }
    ~ZipArchive()
    {
        if (zip_)
            zip_discard(zip_);
    }
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    bool isOpen() const { return zip_ != nullptr; }
    // Flags 0 make the lookup an exact, case-sensitive match on the UTF-8 name.
    bool has(const QString& name) const { return zip_name_locate(zip_, name.toUtf8().constData(), 0) >= 0; }

    // Reads a member whole; false with a reason when it is missing, damaged or
    // larger than maxBytes once unpacked.
    bool read(const QString& name, int64_t maxBytes, QByteArray& out, QString& reason) const
    {
        out.clear();
        const zip_int64_t index = zip_name_locate(zip_, name.toUtf8().constData(), 0);
        if (index < 0) {
            reason = QStringLiteral("the archive has no %1").arg(name);
            return false;
        }
        zip_file_t* f = zip_fopen_index(zip_, zip_uint64_t(index), 0);
        if (!f) {
            reason = QStringLiteral("%1 cannot be opened in the archive").arg(name);
            return false;
        }
        // The size is counted from the bytes actually unpacked, 64 KB at a time, not taken from
        // the archive's directory. The check comes before each append, so out never grows past
        // maxBytes.
        char buffer[65536];
        bool ok = true;
        for (;;) {
            const zip_int64_t n = zip_fread(f, buffer, sizeof buffer);
            if (n < 0) {
                reason = QStringLiteral("%1 is damaged in the archive").arg(name);
                ok = false;
                break;
            }
            if (n == 0)
                break;
            // With the default 256 MB, a chunk that would bring out to one byte over 268435456 is
            // refused.
            if (out.size() + n > maxBytes) {
                reason = QStringLiteral("%1 unpacks to more than %2 MB").arg(name).arg(maxBytes >> 20);
                ok = false;
                break;
            }
            out.append(buffer, qsizetype(n));
        }
        zip_fclose(f);
        // Partial data is dropped, so a failed read leaves out empty.
        if (!ok)
            out.clear();
        return ok;
    }

private:
    zip_t* zip_ = nullptr;
};

QString xmlError(const QString& part, const QXmlStreamReader& xml)
{
    return QStringLiteral("%1 is not well-formed XML (%2)").arg(part, xml.errorString());
}

// The targets of a relationships part by their ids, made into member names
// relative to the folder of the part they belong to.
QHash<QString, QString> relationships(const QByteArray& rels, const QString& folder)
{
    QHash<QString, QString> out;
    QXmlStreamReader xml(rels);
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"Relationship")
            continue;
        const auto a = xml.attributes();
        // External targets point outside the package and have no member to read.
        if (a.value(QLatin1String("TargetMode")) == u"External")
            continue;
        const QString target = a.value(QLatin1String("Target")).toString();
        // An absolute target drops its slash. A relative one is joined to the folder and cleaned:
        // with folder "xl", "worksheets/sheet1.xml" gives "xl/worksheets/sheet1.xml" and
        // "../media/x" gives "media/x". A repeated Id keeps the last target.
        const QString name
            = target.startsWith(u'/') ? target.mid(1) : QDir::cleanPath(folder + u'/' + target);
        out.insert(a.value(QLatin1String("Id")).toString(), name);
    }
    return out;
}

} // namespace

DocumentText docxText(const QByteArray& file, const DocumentLimits& limits)
{
    QString reason;
    ZipArchive zip(file, reason);
    if (!zip.isOpen())
        return DocumentText::failed(reason);
    // word/document.xml is tried first; otherwise the last officeDocument relationship in
    // _rels/.rels names the part. If that part cannot be read, the read below replaces the reason
    // with one naming the missing part.
    QString part = QStringLiteral("word/document.xml");
    if (!zip.has(part)) {
        QByteArray rels;
        if (zip.read(QStringLiteral("_rels/.rels"), limits.maxPartBytes, rels, reason)) {
            QXmlStreamReader xml(rels);
            while (!xml.atEnd())
                if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == u"Relationship"
                    && xml.attributes().value(QLatin1String("Type")).endsWith(u"/officeDocument"))
                    part = xml.attributes().value(QLatin1String("Target")).toString();
            // Targets in the package's own relationships count from the package root, so only a
            // leading slash has to go.
            if (part.startsWith(u'/'))
                part.remove(0, 1);
        }
    }
    QByteArray bytes;
    if (!zip.read(part, limits.maxPartBytes, bytes, reason))
        return DocumentText::failed(reason);

    QString text;
    QXmlStreamReader xml(bytes);
    // Inside a skipped element every nested start adds one and every end removes one, so text
    // resumes only at the skipped element's own end tag.
    int skipDepth = 0; // > 0 inside an element whose text is not shown
    int tabsDepth = 0; // > 0 inside a paragraph's tab-stop list
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            const QStringView name = xml.name();
            // Field codes, deleted text and the Fallback branch of alternate content are not
            // shown.
            if (skipDepth > 0 || name == u"instrText" || name == u"delText" || name == u"delInstrText"
                || name == u"Fallback") {
                ++skipDepth;
            } else if (name == u"tabs") {
                ++tabsDepth;
            } else if (name == u"t") {
                // readElementText consumes the whole element up to its end tag, so no EndElement
                // for t reaches the branch below.
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
            } else if (name == u"tab" && tabsDepth == 0) {
                text += u'\t';
            } else if (name == u"br" || name == u"cr") {
                text += QStringLiteral("\r\n");
            } else if (name == u"noBreakHyphen") {
                text += QChar(0x2011);
            }
        } else if (token == QXmlStreamReader::EndElement) {
            // An end tag inside a skipped element only lowers skipDepth, matching the starts that
            // raised it.
            if (skipDepth > 0)
                --skipDepth;
            else if (xml.name() == u"tabs")
                --tabsDepth;
            else if (xml.name() == u"p")
                text += QStringLiteral("\r\n");
        }
        // The limit is checked after every token, so text stops growing within one element's text
        // past maxTextUnits.
        if (text.size() > limits.maxTextUnits)
            return DocumentText::failed(QStringLiteral("the document's text is longer than the limit"));
    }
    // A parse error ends the loop through atEnd and is reported here instead of giving partial
    // text.
    if (xml.hasError())
        return DocumentText::failed(xmlError(part, xml));
    return DocumentText::read(std::move(text));
}

namespace {

// The column (0-based) of a cell reference such as "AB12"; -1 when it has none.
int columnOf(QStringView ref)
{
    // Letters are read as base 26 with A as 1: "AB12" gives 1, then 1*26+2 = 28, and the result is
    // 27. Lowercase counts as uppercase. A fourth letter returns -1, and so does a reference
    // starting with a digit.
    int col = 0;
    int letters = 0;
    for (QChar c : ref) {
        const char16_t u = c.toUpper().unicode();
        if (u < u'A' || u > u'Z')
            break;
        col = col * 26 + (u - u'A' + 1);
        if (++letters > 3)
            return -1;
    }
    return letters == 0 ? -1 : col - 1;
}

} // namespace

// Loads workbook.xml and its relationships, puts the sheets in order, reads the shared strings,
// and then walks each sheet into tab-joined lines. units adds up the shared strings and every
// shown cell, so a shared string counts once in the table and again wherever it is shown.
WorkbookSheets xlsxSheets(const QByteArray& file, const DocumentLimits& limits)
{
    WorkbookSheets out;
    ZipArchive zip(file, out.reason);
    if (!zip.isOpen())
        return out;
    QByteArray workbook;
    QByteArray rels;
    if (!zip.read(QStringLiteral("xl/workbook.xml"), limits.maxPartBytes, workbook, out.reason)
        || !zip.read(QStringLiteral("xl/_rels/workbook.xml.rels"), limits.maxPartBytes, rels, out.reason))
        return out;
    // Sheet targets in the workbook's relationships count from the xl folder.
    const QHash<QString, QString> targets = relationships(rels, QStringLiteral("xl"));

    // Sheets in the workbook's order.
    QStringList sheetParts;
    {
        QXmlStreamReader xml(workbook);
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement || xml.name() != u"sheet")
                continue;
            // The relationship id is the namespaced attribute named id (r:id), not sheetId. An id
            // with no relationship gives an empty part name, which the sheet loop below refuses as
            // a missing sheet.
            for (const QXmlStreamAttribute& a : xml.attributes())
                if (a.name() == u"id" && !a.namespaceUri().isEmpty())
                    sheetParts << targets.value(a.value().toString());
        }
        if (xml.hasError()) {
            out.reason = xmlError(QStringLiteral("xl/workbook.xml"), xml);
            return out;
        }
    }

    // Shared strings (the part is optional).
    QStringList shared;
    int64_t units = 0;
    QString sstPart = QStringLiteral("xl/sharedStrings.xml");
    if (zip.has(sstPart)) {
        QByteArray sst;
        if (!zip.read(sstPart, limits.maxPartBytes, sst, out.reason))
            return out;
        QXmlStreamReader xml(sst);
        QString item;
        // rPh holds phonetic readings; while phonetic > 0 their text is left out, so an item keeps
        // only its base text.
        int phonetic = 0;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::StartElement) {
                if (xml.name() == u"si")
                    item.clear();
                else if (xml.name() == u"rPh")
                    ++phonetic;
                else if (xml.name() == u"t" && phonetic == 0)
                    item += xml.readElementText(QXmlStreamReader::IncludeChildElements);
            } else if (token == QXmlStreamReader::EndElement) {
                // Items are appended in si order, so their positions match the indexes stored in
                // cells of type "s".
                if (xml.name() == u"si") {
                    units += item.size();
                    shared << item;
                } else if (xml.name() == u"rPh") {
                    --phonetic;
                }
            }
            if (units > limits.maxTextUnits) {
                out.reason = QStringLiteral("the workbook's text is longer than the limit");
                return out;
            }
        }
        if (xml.hasError()) {
            out.reason = xmlError(sstPart, xml);
            return out;
        }
    }

    int64_t cells = 0;
    for (const QString& part : sheetParts) {
        QByteArray bytes;
        if (part.isEmpty() || !zip.read(part, limits.maxPartBytes, bytes, out.reason)) {
            if (out.reason.isEmpty())
                out.reason = QStringLiteral("a sheet of the workbook is missing");
            return out;
        }
        QStringList lines;
        QStringList row;
        QXmlStreamReader xml(bytes);
        QString type;
        int column = -1;
        QString value;
        bool inCell = false;
        while (!xml.atEnd()) {
            const auto token = xml.readNext();
            if (token == QXmlStreamReader::StartElement) {
                const QStringView name = xml.name();
                if (name == u"row") {
                    row.clear();
                } else if (name == u"c") {
                    inCell = true;
                    type = xml.attributes().value(QLatin1String("t")).toString();
                    const int col = columnOf(xml.attributes().value(QLatin1String("r")));
                    // A cell without a usable reference takes the next free column: after three
                    // filled cells it becomes column 3.
                    column = col >= 0 ? col : int(row.size());
                    value.clear();
                } else if (inCell && (name == u"v" || name == u"t")) {
                    value += xml.readElementText(QXmlStreamReader::IncludeChildElements);
                }
            } else if (token == QXmlStreamReader::EndElement) {
                if (xml.name() == u"c" && inCell) {
                    inCell = false;
                    // Empty cells added before this one count as cells too.
                    cells += 1 + std::max<int64_t>(0, column - row.size());
                    // Columns run from 0 to 16383 (A to XFD). The check also bounds the padding
                    // loop below.
                    if (column >= 16384 || cells > limits.maxCells) {
                        out.reason = column >= 16384
                            ? QStringLiteral("a cell lies beyond the last column")
                            : QStringLiteral("the workbook has more than %1 cells").arg(limits.maxCells);
                        return out;
                    }
                    QString shown = value;
                    if (type == u"s") {
                        bool ok = false;
                        const int index = value.toInt(&ok);
                        // A shared-string index that is not a number or is out of range shows as
                        // an empty cell.
                        shown = ok && index >= 0 && index < shared.size() ? shared[index] : QString();
                    } else if (type == u"b") {
                        shown = value == u"1" ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
                    }
                    while (row.size() < column)
                        row << QString();
                    // When the column is already filled, the later cell replaces the earlier one.
                    if (row.size() == column)
                        row << shown;
                    else
                        row[column] = shown;
                    units += shown.size();
                    if (units > limits.maxTextUnits) {
                        out.reason = QStringLiteral("the workbook's text is longer than the limit");
                        return out;
                    }
                } else if (xml.name() == u"row") {
                    // The row's own number is not used, so rows absent from the XML leave no blank
                    // lines, and a row with no cells gives an empty line.
                    lines << row.join(u'\t');
                }
            }
        }
        if (xml.hasError()) {
            out.reason = xmlError(part, xml);
            return out;
        }
        out.sheets.push_back(std::move(lines));
    }
    out.ok = true;
    return out;
}

} // namespace kv

// On failure the text is empty and the reason, when asked for, says why.
QString DOCXFileText(const QString& file, QString* reason, const kv::DocumentLimits& limits)
{
    const kv::DocumentText text = kv::readDocumentWith(
        file, limits, [&](const QByteArray& bytes) { return kv::docxText(bytes, limits); });
    if (reason)
        *reason = text.reason;
    return text.text;
}
