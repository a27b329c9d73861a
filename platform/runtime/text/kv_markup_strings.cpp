/*
 * Scans QStrings for angle-bracket tags and for spans between two strings, with no shared state.
 * ForEachTag is the basic walk used by MarkupWithoutText, NumberOfTagsWithinChunk and
 * OpenWithoutCloseTagInText. ForEachTagWithin is a variant bounded by a span and by a repeated
 * start character. Contexts pass through flattened, so CR, LF and TAB show as blanks.
 */
#include "kv_markup_strings.h"

#include <QStringList>

#include <algorithm>

namespace kv {

namespace {

// Each character is replaced one for one, so the length, and thus every width and position, is
// kept.
QString flattened(QString s)
{
    for (QChar& c : s)
        if (c == u'\r' || c == u'\n' || c == u'\t')
            c = u' ';
    return s;
}

} // namespace

void ForEachTag(
    const QString& text, qsizetype from, const std::function<bool(qsizetype open, qsizetype close)>& each)
{
    for (;;) {
        // Restarting after each ">" makes "<a<b>" a single tag running from the first "<".
        const qsizetype open = text.indexOf(u'<', from);
        if (open < 0)
            return;
        const qsizetype close = text.indexOf(u'>', open + 1);
        if (close < 0 || !each(open, close))
            return;
        from = close + 1;
    }
}

// Example with span 5: in "<abcdefg>" the window sees only "abcd", so the "<" is skipped. In
// "<a<b>" the second "<" is found first, so the walk resumes there and yields "<b>".
void ForEachTagWithin(const QString& text, qsizetype from, QChar start, QChar end, qsizetype span,
    const std::function<bool(qsizetype open, qsizetype close)>& each)
{
    const QStringView all(text);
    for (;;) {
        const qsizetype open = text.indexOf(start, from);
        if (open < 0)
            return;
        // Only the span after the start character is looked at, so a lone start character
        // costs at most the span whatever the length of the text.
        const qsizetype window = span > 0 ? std::min(span - 1, all.size() - open - 1) : all.size() - open - 1;
        const QStringView inside = all.sliced(open + 1, window);
        qsizetype close = -1;
        qsizetype again = -1;
        for (qsizetype i = 0; i < inside.size(); ++i) {
            if (inside[i] == end) {
                close = open + 1 + i;
                break;
            }
            if (inside[i] == start) {
                again = open + 1 + i;
                break;
            }
        }
        if (close < 0) {
            from = again >= 0 ? again : open + 1;
            continue;
        }
        if (!each(open, close))
            return;
        from = close + 1;
    }
}

QString MarkupWithoutText(const QString& text)
{
    QString out;
    ForEachTag(text, 0, [&](qsizetype open, qsizetype close) {
        out += QStringView(text).mid(open, close - open + 1);
        return true;
    });
    return out;
}

// Example: for a 200-character text with a start at 50, percent is 25. With contextWidth 20, the
// context is characters 40 to 59. The end is searched from s + 1, so it may share characters with
// start. The count includes the span whose callback stopped the search.
int FindAndStudyStringInText(
    const QString& text, const QString& start, const QString& end, int contextWidth, const TStudySpan& study)
{
    if (start.isEmpty() || end.isEmpty() || !study)
        return 0;
    int handed = 0;
    qsizetype from = 0;
    for (;;) {
        const qsizetype s = text.indexOf(start, from);
        if (s < 0)
            break;
        const qsizetype e = text.indexOf(end, s + 1);
        if (e < 0)
            break;
        const QString span = text.mid(s, e + end.size() - s);
        const qsizetype ctxFrom = std::max<qsizetype>(0, s - contextWidth / 2);
        const QString context = flattened(text.mid(ctxFrom, contextWidth));
        const int percent = text.isEmpty() ? 0 : int(s * 100 / text.size());
        ++handed;
        if (!study(context, span, percent, s))
            break;
        from = s + 1;
    }
    return handed;
}

// Digits and punctuation neither count nor spoil: "ABC1" gives true and "123" gives false.
bool IsAllUppercase(const QString& text)
{
    bool letter = false;
    for (QChar c : text) {
        if (c.isLower())
            return false;
        letter = letter || c.isLetter();
    }
    return letter;
}

bool ContainsAPercent(const QString& text)
{
    return text.contains(u'%');
}

bool IsAnOffTag(const QString& tag)
{
    return tag.startsWith(QStringLiteral("</"));
}

// Example: "<P ID=3>" stops at the blank with n = 2, giving "</P>". "<>" and "</>" give n = 1, and
// so an empty string.
QString SameTagButSwitchedOff(const QString& tag)
{
    if (tag.startsWith(QStringLiteral("<!--")))
        return QStringLiteral("-->");
    if (!tag.startsWith(u'<') || tag.size() < 2)
        return {};
    if (IsAnOffTag(tag))
        return tag;
    qsizetype n = 1;
    while (n < tag.size() && tag[n] != u'>' && tag[n] != u'/' && !tag[n].isSpace())
        ++n;
    if (n == 1)
        return {};
    return QStringLiteral("</") + tag.mid(1, n - 1) + u'>';
}

int NumberOfTagsWithinChunk(const QString& text)
{
    int n = 0;
    ForEachTag(text, 0, [&](qsizetype, qsizetype) { return ++n, true; });
    return n;
}

// fromPosition is turned from 1-based into 0-based, and maxFinds below 1 counts as 1. A tag passes
// when its closing form appears anywhere later in inner, whichever opening it belongs to. The walk
// ends as soon as the wanted number is found.
QString OpenWithoutCloseTagInText(const QString& openTag, const QString& closeTag, const QString& inner,
    const std::function<bool(const QString&)>& isComment, int contextWidth, int fromPosition, int maxFinds)
{
    QStringList found;
    const qsizetype wanted = std::max(1, maxFinds);
    ForEachTag(inner, std::max(0, fromPosition - 1), [&](qsizetype open, qsizetype close) {
        const QString tag = inner.mid(open, close - open + 1);
        if (tag == openTag || tag == closeTag || IsAnOffTag(tag) || tag.endsWith(QStringLiteral("/>")))
            return true;
        const QString off = SameTagButSwitchedOff(tag);
        if (off.isEmpty() || inner.indexOf(off, close + 1) >= 0)
            return true;
        if (isComment && isComment(inner.left(open)))
            return true;
        found << tag + u' ' + flattened(inner.mid(close + 1, contextWidth)).trimmed();
        return found.size() < wanted;
    });
    return found.join(QStringLiteral(" | "));
}

QString PrecedingContext(const QString& text, qsizetype position, int width)
{
    // Out-of-range positions are clamped, so a negative one gives an empty context and one past
    // the end takes the text's tail.
    position = std::clamp<qsizetype>(position, 0, text.size());
    const qsizetype from = std::max<qsizetype>(0, position - width);
    return flattened(text.mid(from, position - from));
}

QString Angle_Bracketed(const QString& text)
{
    if (text.isEmpty())
        return text;
    QString r = text;
    if (!r.startsWith(u'<'))
        r.prepend(u'<');
    if (!r.endsWith(u'>'))
        r.append(u'>');
    return r;
}

} // namespace kv
