/*
 * Looks up code-point names and builds the Unicode block list from ICU's character data.
 * UnicodeNameOf tries three kinds of name in turn. makeBlocks walks ICU's block property map one
 * range at a time and keeps the named blocks. UnicodeBlocks caches that walk, and
 * BuildUnicodeBlockList formats the cache into display texts.
 */
#include "code_point_names.h"

#include <unicode/uchar.h>
#include <unicode/ucpmap.h>

QString UnicodeNameOf(uint32_t code)
{
    char buffer[256];
    // The first choice that gives a non-empty name wins; a failing or empty result falls through
    // to the next, and after all three an empty string is returned.
    for (UCharNameChoice choice : { U_UNICODE_CHAR_NAME, U_CHAR_NAME_ALIAS, U_EXTENDED_CHAR_NAME }) {
        UErrorCode status = U_ZERO_ERROR;
        const int32_t n = u_charName(UChar32(code), choice, buffer, sizeof buffer, &status);
        if (U_SUCCESS(status) && n > 0)
            return QString::fromLatin1(buffer, n);
    }
    return QString();
}

namespace {

// ICU's long block names use "_" for the character database's spaces; the one
// hyphen of the database's "Latin-1" is given back.
QString blockName(int value)
{
    const char* raw = u_getPropertyValueName(UCHAR_BLOCK, value, U_LONG_PROPERTY_NAME);
    QString name = raw ? QString::fromLatin1(raw) : QString();
    name.replace(u'_', u' ');
    // "Latin_1_Supplement" has become "Latin 1 Supplement", and index 5 is turned back into "-".
    if (name.startsWith(QLatin1String("Latin 1 ")))
        name[5] = u'-';
    return name;
}

std::vector<TUnicodeBlock> makeBlocks()
{
    std::vector<TUnicodeBlock> blocks;
    UErrorCode status = U_ZERO_ERROR;
    const UCPMap* map = u_getIntPropertyMap(UCHAR_BLOCK, &status);
    if (U_FAILURE(status) || !map)
        return blocks;
    UChar32 start = 0;
    uint32_t value = 0;
    while (start <= 0x10FFFF) {
        // The result is the last code of a run with one block value; starting again just past it
        // covers 0 to 10FFFF without gaps, and runs with no block are dropped.
        const UChar32 end = ucpmap_getRange(map, start, UCPMAP_RANGE_NORMAL, 0, nullptr, nullptr, &value);
        if (end < 0)
            break;
        if (value != UBLOCK_NO_BLOCK)
            blocks.push_back({ uint32_t(start), uint32_t(end), blockName(int(value)) });
        start = end + 1;
    }
    return blocks;
}

} // namespace

const std::vector<TUnicodeBlock>& UnicodeBlocks()
{
    // Built once, on the first call, through function-local static initialisation.
    static const std::vector<TUnicodeBlock> blocks = makeBlocks();
    return blocks;
}

QStringList BuildUnicodeBlockList()
{
    QStringList list;
    bool first = true;
    for (const TUnicodeBlock& b : UnicodeBlocks()) {
        // Pads to at least four digits only, so 10FFFF keeps all six.
        auto hex = [](uint32_t code) { return QString::number(code, 16).toUpper().rightJustified(4, u'0'); };
        list << QStringLiteral("%1%2 %3-%4")
                    .arg(first ? QStringLiteral(" ") : QString(), b.BlockName, hex(b.StartCode),
                        hex(b.StopCode));
        first = false;
    }
    return list;
}
