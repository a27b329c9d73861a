/*
 * Finds, loads and links the Classnote7 instructions. instructionsFileName prefers the file in the
 * instructions folder and then one beside the program. loadInstructions reads that file into a
 * QTextDocument, either as RTF or as ANSI text, and then FindAndSelectMailtos turns the web and
 * e-mail addresses in the text into anchors. When a link is clicked, classnoteLinkTarget accepts
 * only a mailto address holding an @, or an http or https address with a host. openClassnoteLink
 * then hands an accepted target to the mail opener or the web opener.
 */
#include "classnote_work.h"

#include "ansi_text.h"
#include "kv_open_with.h"
#include "kv_rtf_reader.h"
#include "kvhub7.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

namespace {

// Files above 64 MiB are refused before any reading; the read itself takes at most one byte more
// than this.
constexpr qint64 kMaxInstructionsBytes = 64ll * 1024 * 1024;

// The scheme of a link text: letters, then letters, digits, "+", "-" or "."
// before the first ":"; empty when there is none.
QString schemeOf(const QString& text)
{
    const int colon = text.indexOf(u':');
    if (colon <= 0 || !text[0].isLetter() || text[0].unicode() > 127)
        return {};
    for (int i = 1; i < colon; ++i) {
        const QChar c = text[i];
        if (c.unicode() > 127 || !(c.isLetterOrNumber() || c == u'+' || c == u'-' || c == u'.'))
            return {};
    }
    return text.left(colon).toLower();
}

} // namespace

namespace kv {

QString instructionsFileIn(const QString& folder)
{
    // An empty folder gives an empty path rather than a bare file name.
    if (folder.isEmpty())
        return {};
    return (folder.endsWith(u'/') ? folder : folder + u'/') + QLatin1String(kInstructionsFileName);
}

QString instructionsFileName()
{
    // The instructions folder's file comes first, then one beside the program; when neither is a
    // file, the folder's path (possibly empty) is still returned, so callers must check isFile
    // themselves.
    const QString hubFile = instructionsFileIn(GetInstructionsFolder());
    if (!hubFile.isEmpty() && QFileInfo(hubFile).isFile())
        return hubFile;
    const QString beside = instructionsFileIn(QCoreApplication::applicationDirPath());
    if (QFileInfo(beside).isFile())
        return beside;
    return hubFile;
}

void appendInstructionsFolderNote(QTextDocument& doc, const QString& folder)
{
    if (folder.isEmpty())
        return;
    // The note goes in a new block after the last text, in italics.
    QTextCursor cursor(&doc);
    cursor.movePosition(QTextCursor::End);
    cursor.insertBlock();
    QTextCharFormat format;
    format.setFontItalic(true);
    cursor.insertText(
        QStringLiteral("The instructions folder on this computer is %1 (an instructor's notes go "
                       "there as %2).")
            .arg(QDir::toNativeSeparators(folder), instructionsFileIn(folder)),
        format);
}

bool loadInstructions(const QString& fileName, QTextDocument& doc, QString* reason)
{
    // The document is cleared on entry and again on every failure, so a failed load leaves it
    // empty; reason is filled only when a pointer is given.
    doc.clear();
    auto fail = [&](const QString& why) {
        doc.clear();
        if (reason)
            *reason = why;
        return false;
    };
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return fail(file.errorString());
    if (file.size() > kMaxInstructionsBytes)
        return fail(QStringLiteral("the file is larger than 64 MB"));
    const QByteArray bytes = file.read(kMaxInstructionsBytes + 1);
    // Bytes starting with {\rtf are read as RTF; any other bytes are decoded as text in the ANSI
    // code page.
    if (bytes.startsWith("{\\rtf")) {
        QString why;
        if (!rtfToDocument(bytes, doc, &why))
            return fail(why);
    } else {
        doc.setPlainText(decodeTextFile(bytes, CP_ACP));
    }
    FindAndSelectMailtos(doc);
    return true;
}

QString classnoteLinkTarget(const QString& linkText)
{
    const QString text = linkText.trimmed();
    if (text.isEmpty())
        return {};
    for (QChar c : text)
        if (c.unicode() < 32 || c.isSpace())
            return {};
    QString target = text;
    const QString scheme = schemeOf(text);
    if (scheme.isEmpty()) {
        if (!text.contains(u'@'))
            return {};
        target = QStringLiteral("mailto:") + text;
    }
    const QUrl url(target, QUrl::StrictMode);
    if (!url.isValid())
        return {};
    const QString s = url.scheme().toLower();
    if (s == QLatin1String("mailto"))
        return url.path().contains(u'@') ? target : QString();
    if (s == QLatin1String("http") || s == QLatin1String("https"))
        return url.host().isEmpty() ? QString() : target;
    return {};
}

bool openClassnoteLink(const QString& linkText)
{
    const QString target = classnoteLinkTarget(linkText);
    if (target.isEmpty())
        return false;
    // The scheme is taken again from the accepted target, so a bare address that got mailto:
    // prepended goes to the mail opener.
    if (schemeOf(target) == QLatin1String("mailto"))
        return TryToMail(target);
    return TryToVisit(target);
}

} // namespace kv

int FindAndSelectMailtos(QTextDocument& doc)
{
    static const QRegularExpression addresses(
        QStringLiteral(
            R"((?:https?://|www\.)[^\s<>"]+|[A-Za-z0-9._%+\-]+@[A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)*\.[A-Za-z]{2,})"),
        QRegularExpression::CaseInsensitiveOption);
    const QString text = doc.toPlainText();
    int made = 0;
    QRegularExpressionMatchIterator it = addresses.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        QString address = m.captured();
        // Punctuation that ends a sentence is not part of the address.
        while (!address.isEmpty() && QStringLiteral(".,;:!?)]}'").contains(address.back()))
            address.chop(1);
        if (address.isEmpty())
            continue;
        QTextCursor cursor(&doc);
        cursor.setPosition(int(m.capturedStart()));
        cursor.setPosition(int(m.capturedStart() + address.size()), QTextCursor::KeepAnchor);
        // Links the document already has stay as they are.
        QTextCursor first(&doc);
        // charFormat() gives the format of the character before the cursor, so start + 1 reads the
        // match's first character.
        first.setPosition(int(m.capturedStart()) + 1);
        if (first.charFormat().isAnchor())
            continue;
        QTextCharFormat link;
        link.setAnchor(true);
        link.setAnchorHref(address.startsWith(QLatin1String("www."), Qt::CaseInsensitive)
                ? QStringLiteral("http://") + address
                : address);
        link.setFontUnderline(true);
        link.setForeground(QColor(0, 0, 238));
        cursor.mergeCharFormat(link);
        ++made;
    }
    return made;
}
