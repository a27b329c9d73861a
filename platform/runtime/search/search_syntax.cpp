/*
 * Turns search words as typed into the engine's form, and serves the text tools around it.
 * TranslatedSearchWord runs three steps in this order. Parse_Retain swaps each "{CHR(n)}" escape
 * for a placeholder character, so its literal is never read as a wildcard. DoMainParse_Translates
 * then turns "*", "?", "^", "#" and "~" groups into control characters, and Parse_Restore puts the
 * escaped literals back. FlagsFromSW finds the whole-word and case flags of a typed word, the
 * readable-form functions convert "<Enter>" and "<Tab>" both ways, and EndOfSentence finds where a
 * sentence ends.
 */
#include "search_syntax.h"

#include "char_types.h"

#include <array>

namespace kv {

namespace {

// The escapes in the order of their protected characters: the four of the
// search syntax, then the two that tags also know.
const std::array<QString, 6>& escapeTexts()
{
    // Entry k pairs with kEscapedLiterals[k]: Parse_Retain turns it into base + k and
    // Parse_Restore turns base + k into that literal, so both arrays must keep the same order and
    // length.
    static const std::array<QString, 6> texts { QStringLiteral("{CHR(42)}"), QStringLiteral("{CHR(35)}"),
        QStringLiteral("{CHR(39)}"), QStringLiteral("{CHR(126)}"), QStringLiteral("{CHR(63)}"),
        QStringLiteral("{CHR(94)}") };
    return texts;
}

constexpr std::array<char16_t, 6> kEscapedLiterals { u'*', u'#', u'\'', u'~', u'?', u'^' };

struct ReadableForm {
    const char16_t* name;
    const char16_t* chars;
};
// "<Enter>" stands for the two characters CR LF and "<Tab>" for one tab; the names are matched
// case-insensitively when read.
constexpr std::array<ReadableForm, 2> kReadableForms { { { u"<Enter>", u"\r\n" }, { u"<Tab>", u"\t" } } };

bool hasNonBlank(QStringView s)
{
    for (QChar c : s)
        if (!(charType(c.unicode()) & C1_SPACE))
            return true;
    return false;
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Length of an escape "{CHR(n)}" or readable form starting at i, 0 when none.
qsizetype escapeOrFormAt(const QString& text, qsizetype i)
{
    const QStringView rest = QStringView(text).mid(i);
    if (rest.startsWith(u"{CHR(")) {
        const qsizetype close = rest.indexOf(u")}");
        // close > 5 needs at least one character between "{CHR(" and ")}", so "{CHR()}" is not an
        // escape; "{CHR(42)}" gives close 7 and a length of 9.
        if (close > 5)
            return close + 2;
    }
    for (const ReadableForm& f : kReadableForms)
        if (rest.startsWith(QStringView(f.name), Qt::CaseInsensitive))
            return QStringView(f.name).size();
    return 0;
}

} // namespace

QString DoMainParse_Translates(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        switch (c.unicode()) {
        case u'*':
            out.append(QChar(kSwAnyRun));
            continue;
        case u'?':
            out.append(QChar(kSwOneChar));
            continue;
        case u'^':
            out.append(QChar(kSwLetter));
            continue;
        case u'#':
            out.append(QChar(kSwNumber));
            continue;
        case u'~': {
            // A count is up to five digits closed by a second "~": "a~3~b" gives 3 and skips past
            // the second "~". With no closing "~" or a value outside 1..kSwMaxWordsBetween, the
            // default count is kept and the digits are copied as literals.
            int count = kSwDefaultWordsBetween;
            qsizetype next = i + 1;
            qsizetype j = i + 1;
            int digits = 0;
            int value = 0;
            while (j < n && isAsciiDigit(text[j]) && digits < 5) {
                value = value * 10 + (text[j].unicode() - u'0');
                ++j;
                ++digits;
            }
            if (digits > 0 && j < n && text[j] == u'~' && value >= 1 && value <= kSwMaxWordsBetween) {
                count = value;
                next = j + 1;
            }
            // The left side is checked in its translated form and the right side as typed; without
            // non-blank text on both sides the "~" stays a literal tilde. The marker takes three
            // characters, with the count carried as kSwWordsBetweenCountBase + count.
            if (hasNonBlank(out) && hasNonBlank(QStringView(text).mid(next))) {
                out.append(QChar(kSwWordsBetween));
                out.append(QChar(char16_t(kSwWordsBetweenCountBase + count)));
                out.append(QChar(kSwWordsBetween));
                // The loop's ++i then lands on next.
                i = next - 1;
                continue;
            }
            out.append(c);
            continue;
        }
        default:
            out.append(c);
        }
    }
    return out;
}

uint8_t FlagsFromSW(const QString& text)
{
    const QString t = text.trimmed();
    uint8_t flags = 0;
    const auto isStar = [](QChar c) { return c == u'*' || c == QChar(kSwAnyRun); };
    // A word is whole unless its trimmed text starts or ends with a star, typed or translated;
    // empty text is whole.
    if (t.isEmpty() || !(isStar(t.front()) || isStar(t.back())))
        flags |= sw_whole_word;
    for (qsizetype i = 0; i < t.size(); ++i) {
        // Escapes and readable forms are skipped, so their capitals ("CHR", "Enter") never make
        // the word case-sensitive: "{CHR(42)}x" stays caseless, while "Paris" does not.
        if (const qsizetype skip = escapeOrFormAt(t, i)) {
            i += skip - 1;
            continue;
        }
        if (charType(t[i].unicode()) & C1_UPPER) {
            flags |= sw_case_sensitive;
            break;
        }
    }
    return flags;
}

QString Parse_Retain(const QString& text, char16_t base)
{
    QString out = text;
    for (size_t k = 0; k < escapeTexts().size(); ++k)
        out.replace(escapeTexts()[k], QString(QChar(char16_t(base + k))), Qt::CaseInsensitive);
    return out;
}

QString Parse_RetainOne(const QString& text, const QString& escape, char16_t as)
{
    // An empty escape would match at every position, so the text comes back unchanged.
    if (escape.isEmpty())
        return text;
    QString out = text;
    out.replace(escape, QString(QChar(as)), Qt::CaseInsensitive);
    return out;
}

QString Parse_Restore(const QString& text, char16_t base)
{
    QString out = text;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        // Any character of the text already in [base, base + 6) is also turned into its literal.
        if (u >= base && u < base + kEscapedLiterals.size())
            c = QChar(kEscapedLiterals[u - base]);
    }
    return out;
}

QString TranslatedSearchWord(const QString& typed)
{
    return Parse_Restore(DoMainParse_Translates(Parse_Retain(typed)));
}

QString KVFormattedReadableStringToWorkString(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        bool replaced = false;
        // Only a "<" can start a readable form; an unmatched "<" is copied unchanged.
        if (text[i] == u'<') {
            for (const ReadableForm& f : kReadableForms) {
                const QStringView name(f.name);
                if (QStringView(text).mid(i).startsWith(name, Qt::CaseInsensitive)) {
                    out.append(QStringView(f.chars));
                    i += name.size() - 1;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out.append(text[i]);
    }
    return out;
}

QString KVFormattedWorkStringToReadableString(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        bool replaced = false;
        for (const ReadableForm& f : kReadableForms) {
            const QStringView chars(f.chars);
            // Only the CR LF pair becomes "<Enter>"; a lone CR or LF stays itself.
            if (QStringView(text).mid(i).startsWith(chars)) {
                out.append(QStringView(f.name));
                i += chars.size() - 1;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            out.append(text[i]);
    }
    return out;
}

qsizetype EndOfSentence(qsizetype from, const QString& text)
{
    const qsizetype n = text.size();
    const auto isDigit
        = [&](qsizetype k) { return k >= 0 && k < n && (charType(text[k].unicode()) & C1_DIGIT); };
    const auto isCloser = [](char16_t c) {
        return c == u'"' || c == u'\'' || c == u')' || c == u']' || c == 0x2019 || c == 0x201D || c == 0x00BB
            || c == 0x203A;
    };
    // The search starts one before from, so a mark at from - 1 still counts; a from below 1 starts
    // at 0.
    for (qsizetype i = from < 1 ? 0 : from - 1; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'.' && c != u'!' && c != u'?' && c != 0x3002 && c != 0x0964 && c != 0xFF01 && c != 0xFF1F)
            continue;
        // A point between two digits, as in "3.14", is a decimal point.
        if (c == u'.' && isDigit(i - 1) && isDigit(i + 1))
            continue;
        qsizetype j = i + 1;
        while (j < n && isCloser(text[j].unicode()))
            ++j;
        // After the mark and any closing quotes or brackets, a sentence ends only at a blank or
        // the text's end. The answer is the offset just after the mark: "Hi!\" Yes" gives 3. With
        // no end found it is -1.
        if (j >= n || (charType(text[j].unicode()) & C1_SPACE))
            return i + 1;
    }
    return -1;
}

} // namespace kv
