/*
 * Implements the export helpers declared alongside: a style number's colour set, title casing by a
 * small word-state machine, and splitting a string into coloured rich-text segments at its tags.
 * The functions are independent of one another and keep no state.
 */
#include "kv_export_routines.h"

// Styles 1 to 3 each have their own five colours. Any other number, 0 included, returns the
// default member values of TWordHandlingColours.
TWordHandlingColours GetWordHandling4Colour(int32_t style)
{
    switch (style) {
    case 1: // blue
        return { 0xFFFFFF, 0x1F4E79, 0x000000, 0xC00000, 0x2E75B6 };
    case 2: // dark
        return { 0xFFFFFF, 0x262626, 0x000000, 0xC55A11, 0x7F7F7F };
    case 3: // silver
        return { 0x000000, 0xD9D9D9, 0x000000, 0x2F5597, 0x808080 };
    default: // light
        return {};
    }
}

QString TitleCasedString(const QString& text)
{
    QString out = text;
    bool inWord = false;
    // inWord stays true after a letter, digit, mark or apostrophe, so only a letter after anything
    // else is capitalised. In "dog's 2nd" the s follows an apostrophe and the n follows a digit,
    // so both stay small.
    for (QChar& c : out) {
        if (c.isLetter()) {
            c = inWord ? c.toLower() : c.toUpper();
            inWord = true;
        } else {
            inWord = c.isMark() || c.isNumber() || c == u'\'' || c == QChar(0x2019);
        }
    }
    return out;
}

std::vector<kv::XlsxRichSegment> DataStringSegments(
    const QString& text, int32_t textColour, int32_t tagColour)
{
    std::vector<kv::XlsxRichSegment> out;
    qsizetype pos = 0;
    // Each pass emits the text before the next '<' and then the tag up to its '>', so "a<b>c"
    // gives a, <b>, c. A '<' with no later '>' ends the loop with everything from pos as one text
    // segment, so "x<y" stays whole. Empty text gives no segments.
    while (pos < text.size()) {
        const qsizetype open = text.indexOf(u'<', pos);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u'>', open + 1);
        if (close < 0) {
            out.push_back({ text.mid(pos), textColour, false });
            break;
        }
        if (open > pos)
            out.push_back({ text.mid(pos, open - pos), textColour, false });
        out.push_back({ text.mid(open, close - open + 1), tagColour, false });
        pos = close + 1;
    }
    return out;
}
