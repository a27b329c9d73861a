/*
 * Holds a text file as lines and writes them back. Loading decodes through the shared decoder and
 * keeps the encoding found and the path read; for code-page text it also records where the page
 * first fails to read a byte. Saving joins the lines with CR LF and encodes them with EncodedText,
 * then writes atomically. A text with an InvalidReason is refused when the target is the file it
 * came from.
 */
#include "kv_text_stringlist.h"

#include "codepages.h"
#include "kv_file_names.h"
#include "kv_files.h"

#include <QFile>

namespace kv {

void TPossiblyDodgyTextStringlist::Clear()
{
    Strings.clear();
    InvalidReason.clear();
    loadedFrom_.clear();
}

bool TPossiblyDodgyTextStringlist::LoadFromFile(const QString& fileName, int ansiCodePage, QString* error)
{
    // Cleared first, so a failed open leaves no lines, no old reason and no old path behind.
    Clear();
    QFile f;
    if (!kv::openRegularFile(f, fileName, error))
        return false;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        if (error)
            *error = f.errorString();
        return false;
    }
    // CP_ACP and CP_OEMCP are replaced by the system's page numbers before decoding.
    int page = ansiCodePage;
    if (page == CP_ACP || page == CP_OEMCP)
        page = page == CP_ACP ? systemAnsiCodePage() : systemOemCodePage();
    SetText(decodeTextFile(bytes, page, &Encoding));
    loadedFrom_ = fileName;
    // Only code-page texts are checked byte by byte; the reason names the file, the page and the
    // offset of the first bad byte, counted from the start of the file.
    if (Encoding.encoding == TextEncoding::CodePage) {
        const qsizetype bad = firstInvalidByte(Encoding.codePage, bytes.constData(), size_t(bytes.size()));
        if (bad >= 0)
            InvalidReason = QStringLiteral("%1 is not valid in code page %2 (at byte offset %3)")
                                .arg(fileName)
                                .arg(Encoding.codePage)
                                .arg(bad);
    }
    return true;
}

QString TPossiblyDodgyTextStringlist::Text() const
{
    return joinCrlf(Strings);
}

void TPossiblyDodgyTextStringlist::SetText(const QString& text)
{
    Strings = splitLines(text);
}

QByteArray TPossiblyDodgyTextStringlist::EncodedText(const QString& text, const TextEncodingInfo& encoding)
{
    switch (encoding.encoding) {
    case TextEncoding::Utf8:
        return text.toUtf8();
    case TextEncoding::Utf8Bom:
        return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    case TextEncoding::Utf16LeBom:
        return encodeUtf16LeWithBom(text);
    // Written by hand, high byte first: the unit U+00E9 becomes the bytes 00 E9.
    case TextEncoding::Utf16BeBom: {
        QByteArray out("\xFE\xFF");
        out.reserve(2 + text.size() * 2);
        for (QChar c : text) {
            out += char(c.unicode() >> 8);
            out += char(c.unicode() & 0xFF);
        }
        return out;
    }
    case TextEncoding::CodePage:
        break;
    }
    // CodePage falls through to here; a page that encodeCodePage cannot handle is replaced by
    // 1252.
    QByteArray out;
    if (!encodeCodePage(encoding.codePage, text, out))
        encodeCodePage(1252, text, out);
    return out;
}

bool TPossiblyDodgyTextStringlist::SaveToFile(
    const QString& fileName, const TextEncodingInfo& encoding, QString* error) const
{
    // Refused only when all three conditions hold; saving the same lines to another file goes
    // ahead.
    if (!InvalidReason.isEmpty() && !loadedFrom_.isEmpty() && sameFile(fileName, loadedFrom_)) {
        if (error)
            *error = InvalidReason + QStringLiteral("; it was not rewritten");
        return false;
    }
    // Text() puts CR LF after every line, the last one included.
    return saveFileAtomically(fileName, EncodedText(Text(), encoding), error);
}

} // namespace kv
