/*
 * Rewrites the user's wildcard characters in a tag as the control codes declared in the header, in
 * one pass over the text. A four-entry table pairs each wildcard with its code and its {CHR(n)}
 * escape. Every public converter calls the same scan with a bit mask that names which wildcards to
 * convert. Escapes are turned back into the plain character whatever the mask says, and the two
 * position finders look only for the codes.
 */
#include "kv_tag_wildcards.h"

namespace kv {

namespace {

struct WildcardPair {
    char16_t user;
    char16_t code;
    const char16_t* escape; // literal form, kept as the plain character
};

// The table order fixes the mask bits: bit 0 is '*', bit 1 '?', bit 2 '^' and bit 3 '#', so mask 2
// converts only '?'.
constexpr WildcardPair kPairs[] = {
    { u'*', kTagWildAnyRun, u"{CHR(42)}" },
    { u'?', kTagWildOneChar, u"{CHR(63)}" },
    { u'^', kTagWildLetter, u"{CHR(94)}" },
    { u'#', kTagWildNumber, u"{CHR(35)}" },
};

// Converts the wildcards whose bit is set in mask (bit i = kPairs[i]).
QString converted(QStringView tag, unsigned mask)
{
    QString out;
    out.reserve(tag.size());
    for (qsizetype i = 0; i < tag.size();) {
        const char16_t c = tag[i].unicode();
        bool done = false;
        // Escapes are matched before the mask loop, so "{CHR(42)}" comes out as a plain '*' that
        // is never made a code; a cut-off "{CHR(4" matches no escape and is copied one character
        // at a time.
        if (c == u'{') {
            for (unsigned k = 0; k < 4; ++k) {
                const QStringView esc(kPairs[k].escape);
                if (tag.mid(i).startsWith(esc)) {
                    out += QChar(kPairs[k].user);
                    i += esc.size();
                    done = true;
                    break;
                }
            }
        }
        if (done)
            continue;
        // A character that is no wildcard, or whose bit is clear, is copied unchanged, so each
        // input character gives at most one output character.
        char16_t o = c;
        for (unsigned k = 0; k < 4; ++k)
            if ((mask & (1u << k)) && c == kPairs[k].user)
                o = kPairs[k].code;
        out += QChar(o);
        ++i;
    }
    return out;
}

} // namespace

QString TagWildcardConverted(QStringView tag)
{
    // 0xF sets all four bits.
    return converted(tag, 0xF);
}
QString TagWildcardAnyRunConverted(QStringView tag)
{
    return converted(tag, 1);
}
QString TagWildcardOneCharConverted(QStringView tag)
{
    return converted(tag, 2);
}
QString TagWildcardLetterConverted(QStringView tag)
{
    return converted(tag, 4);
}
QString TagWildcardNumberConverted(QStringView tag)
{
    return converted(tag, 8);
}

qsizetype firstTagWildcardPos(QStringView s)
{
    for (qsizetype i = 0; i < s.size(); ++i)
        if (isTagWildcardCode(s[i].unicode()))
            return i;
    return -1;
}

qsizetype lastTagWildcardPos(QStringView s)
{
    for (qsizetype i = s.size() - 1; i >= 0; --i)
        if (isTagWildcardCode(s[i].unicode()))
            return i;
    return -1;
}

} // namespace kv
