/*
 * Holds the program-wide table of HTML character entities and the routines that use it. The table
 * starts with three defaults at start-up; ensureUserHtmlEntitiesLoaded can later swap in the
 * entries of the user's file, trying only once per table. Entries come in as text lines through
 * AddIfFormatOK, which parses the code and calls Add. Add keeps both an owning list and a hash
 * from the lower-cased written form to the entry's first position. DecodeEntitiesInPlace and
 * entitiesDecoded look names up through Find. HtmlEscaped and TagsAsColouredHtml only produce HTML
 * text and do not touch the table.
 */
#include "html_entities.h"

#include "kvhub7.h"

#include "ansi_text.h"
#include "kv_folders.h"

#include <algorithm>
#include <limits>
#include <string>

// Defined ahead of the defaults loader below, so within this file it is constructed before the
// defaults are added to it.
TEntityRecList HtmlEntities;

namespace {

// The table starts with its defaults, before any program code runs.
[[maybe_unused]] const bool defaultsLoaded = (HtmlEntities.LoadUpDefaults(), true);

// Lower-cases ASCII letters only, as the table's lookup ignores their case.
QString lookupKey(QStringView human)
{
    QString key = human.toString();
    // Only A to Z are folded. Two entries that differ only in ASCII case therefore share one key,
    // and the first of them wins.
    for (QChar& c : key) {
        if (c.unicode() >= u'A' && c.unicode() <= u'Z')
            c = QChar(c.unicode() + (u'a' - u'A'));
    }
    return key;
}

bool isCharacter(int64_t code)
{
    // Zero and negative codes name no character, so an entity for them is left as written.
    return code > 0 && code <= 0x10FFFF;
}

// Writes a code point at `out` (one unit, or a surrogate pair above U+FFFF) and
// answers the number of units written.
int writeCodePoint(char16_t* out, char32_t code)
{
    if (code <= 0xFFFF) {
        out[0] = static_cast<char16_t>(code);
        return 1;
    }
    // Example: U+1F600 becomes the pair D83D DE00, so two units are written.
    out[0] = QChar::highSurrogate(code);
    out[1] = QChar::lowSurrogate(code);
    return 2;
}

int hexDigit(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    // Any other unit gives -1, which stops the digit loops in parseCode and DecodeEntitiesInPlace.
    return -1;
}

// An entry's code: a 32-bit integer (optionally signed; hexadecimal after "$"
// or "0x"); false when the text is not one.
bool parseCode(QStringView text, int32_t& code)
{
    qsizetype i = 0;
    bool negative = false;
    // The sign comes before any "$" or "0x", so "-$10" gives -16.
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    int base = 10;
    if (i < text.size() && text[i] == u'$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // A bare sign or prefix (for example "$") is no number. AddIfFormatOK then takes the code of
    // its first character instead, which for "$" is 36.
    if (i == text.size())
        return false;
    int64_t value = 0;
    for (; i < text.size(); ++i) {
        const int d = hexDigit(text[i].unicode());
        if (d < 0 || d >= base)
            return false;
        value = value * base + d;
        // One above INT32_MAX is allowed here so that "-2147483648" can still be negated into
        // range. An unsigned "$80000000" gets this far and is refused below.
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1)
            return false;
    }
    value = negative ? -value : value;
    if (value > std::numeric_limits<int32_t>::max() || value < std::numeric_limits<int32_t>::min())
        return false;
    code = static_cast<int32_t>(value);
    return true;
}

QString hexColour(int32_t colour)
{
    // Negative colours print all eight hexadecimal digits. For example -1 gives "FFFFFFFF", while
    // 0xFF pads to "0000FF".
    return QString::number(static_cast<uint32_t>(colour), 16).toUpper().rightJustified(6, u'0');
}

} // namespace

TEntityRecHolder::TEntityRecHolder(const TEntity_rec& rec)
    : data(rec)
{
    // `len` always follows `human`, and Add uses it to keep MaxHumanLength.
    data.len = static_cast<int32_t>(data.human.size());
}

bool TEntityRecList::LoadedFromFile(const QString& fileName)
{
    // The defaults are cleared before the read, so a missing file leaves this table empty.
    // ensureUserHtmlEntitiesLoaded avoids that by loading into a separate table.
    Clear();
    userFileTried_ = true;
    // The base reader answers false for a missing file but throws when an existing file cannot be
    // opened or read.
    holdsFileEntries_ = TSimpleUserTextFileReader::LoadedFromFile(fileName);
    return holdsFileEntries_;
}

void TEntityRecList::AddIfFormatOK(const QString& entry)
{
    qsizetype split = entry.indexOf(u'\t');
    // A tab wins over a blank. In "&gt; 62" the split is at the blank, giving the name "&gt;" and
    // the code "62".
    if (split < 0)
        split = entry.indexOf(u' ');
    // split < 1 refuses an empty name. An entry without a separator, or one not starting with "&",
    // adds nothing.
    if (split < 1 || !entry.startsWith(u'&'))
        return;
    TEntity_rec rec;
    rec.human = entry.left(split);
    const QStringView code = kv::trimmedControls(QStringView(entry).sliced(split + 1));
    // If the code is not a number, its first character stands for itself. For example "x" gives
    // 120, and an empty code gives 0, which decoding treats as no character.
    if (!parseCode(code, rec.char_num)) {
        if (code.isEmpty())
            rec.char_num = 0;
        else if (code[0].isHighSurrogate() && code.size() > 1 && code[1].isLowSurrogate())
            rec.char_num = static_cast<int32_t>(QChar::surrogateToUcs4(code[0], code[1]));
        else
            rec.char_num = code[0].unicode();
    }
    Add(rec);
}

void TEntityRecList::LoadUpDefaults()
{
    AddIfFormatOK(QStringLiteral("&gt; 62"));
    AddIfFormatOK(QStringLiteral("&lt; 60"));
    AddIfFormatOK(QStringLiteral("&ast; 42"));
}

void TEntityRecList::Clear()
{
    items_.clear();
    index_.clear();
    maxHumanLength_ = 0;
    holdsFileEntries_ = false;
}

void TEntityRecList::Add(const TEntity_rec& rec)
{
    // A duplicate is still appended, and it still counts in Count and MaxHumanLength, but Find
    // never reaches it.
    items_.push_back(std::make_unique<TEntityRecHolder>(rec));
    const TEntityRecHolder& added = *items_.back();
    const QString key = lookupKey(added.data.human);
    if (!index_.contains(key)) // a duplicate leaves the first one in force
        index_.insert(key, Count() - 1);
    maxHumanLength_ = std::max(maxHumanLength_, added.data.len);
}

const TEntityRecHolder* TEntityRecList::Find(QStringView human) const
{
    const auto it = index_.constFind(lookupKey(human));
    // The pointer stays valid only while the entry stays in the table. Clear, or the swap in
    // ensureUserHtmlEntitiesLoaded, frees it.
    return it == index_.cend() ? nullptr : items_[static_cast<size_t>(*it)].get();
}

QString HtmlEscaped(const QString& text)
{
    QString out;
    // An eighth more is reserved, on the guess that most characters need no escape.
    out.reserve(text.size() + text.size() / 8);
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"':
            out += u"&quot;";
            break;
        case u'&':
            out += u"&amp;";
            break;
        case u'<':
            out += u"&lt;";
            break;
        case u'>':
            out += u"&gt;";
            break;
        default:
            // Example: "é" (233) becomes "&#233;", and a backslash becomes "&#92;".
            if (u == u'\\' || (u >= 160 && u <= 255))
                out += QStringLiteral("&#%1;").arg(int(u));
            else
                out += c;
        }
    }
    return out;
}

QString TagsAsColouredHtml(const QString& text, int32_t colour)
{
    const QString colourText = hexColour(colour);
    QString out;
    qsizetype pos = 0;
    for (;;) {
        // Tags are paired greedily. Each "<" ends at the next ">", so in "<<b>" the inner text is
        // "<b", which is escaped to "&lt;b".
        const qsizetype open = text.indexOf(u'<', pos);
        const qsizetype close = open < 0 ? -1 : text.indexOf(u'>', open + 1);
        if (close < 0) {
            // The text outside tags is copied as it is, without escaping.
            out += QStringView(text).sliced(pos);
            return out;
        }
        out += QStringView(text).sliced(pos, open - pos);
        // Example: "a<b>c" with colour 0xFF gives a<font color = "#0000FF">&lt;b&gt;</font>c.
        out += QStringLiteral("<font color = \"#%1\">&lt;%2&gt;</font>")
                   .arg(colourText, HtmlEscaped(text.mid(open + 1, close - open - 1)));
        pos = close + 1;
    }
}

int32_t DecodeEntitiesInPlace(char16_t* buffer, const TEntityRecList& table)
{
    if (!buffer)
        return 0;
    const int maxName = table.MaxHumanLength();
    qsizetype r = 0, w = 0;
    // An entity consumes at least two units and writes at most two, so the write position w never
    // passes the read position r. That is why decoding in place is possible.
    while (buffer[r] != 0) {
        if (buffer[r] != u'&') {
            buffer[w++] = buffer[r++];
            continue;
        }
        if (buffer[r + 1] == 0)
            break; // a lone "&" at the end is dropped
        if (buffer[r + 1] == u'#') {
            qsizetype p = r + 2;
            int base = 10;
            if (buffer[p] == u'x' || buffer[p] == u'X') {
                base = 16;
                ++p;
            }
            int64_t value = 0;
            bool fits = true;
            const qsizetype digitsFrom = p;
            // In base 10 the units a to f give 10 to 15, which fail d < base and end the run. So
            // in "&#12ab" only "12" is read.
            for (int d; (d = hexDigit(buffer[p])) >= 0 && d < base; ++p) {
                value = value * base + d;
                // After an overflow the value restarts at 0 but the rest of the digit run is still
                // scanned. The fits flag then rejects the whole entity, and only its "&" is
                // copied; the digits are copied later as plain text.
                if (value > std::numeric_limits<int32_t>::max()) {
                    fits = false;
                    value = 0;
                }
            }
            if (p > digitsFrom && fits && isCharacter(value)) {
                if (buffer[p] == u';')
                    ++p;
                // Example: "&#65;" reads five units and writes one "A". "&#x1F600" writes a
                // surrogate pair.
                w += writeCodePoint(buffer + w, static_cast<char32_t>(value));
                r = p;
                continue;
            }
        } else {
            // A named entity runs up to and including the first blank or ";";
            // no name longer than the table's longest can match.
            qsizetype end = r + 1;
            // Example: with the defaults the longest name is "&ast;", five units long. The scan
            // stops once end - r reaches 5, so a longer name cannot end in a terminator and finds
            // nothing.
            while (end - r < maxName && buffer[end] != 0 && buffer[end] != u' ' && buffer[end] != u';')
                ++end;
            if (buffer[end] == u' ' || buffer[end] == u';') {
                // The terminator is part of the looked-up text. With the defaults "&gt;" decodes,
                // but "&gt " is kept as written.
                const TEntityRecHolder* found = table.Find(QStringView(buffer + r, end - r + 1));
                if (found && isCharacter(found->data.char_num)) {
                    w += writeCodePoint(buffer + w, static_cast<char32_t>(found->data.char_num));
                    r = end + 1;
                    continue;
                }
            }
        }
        buffer[w++] = buffer[r++]; // not an entity: the "&" stays
    }
    // The decoded text is shorter than or as long as the original, so the terminator lands inside
    // the buffer.
    buffer[w] = 0;
    return static_cast<int32_t>(w);
}

namespace kv {

bool ensureUserHtmlEntitiesLoaded(TEntityRecList& table, const QString& userFolder)
{
    // The attempt is made only once per table, whether it succeeded or not. Later calls just
    // report whether a file's entries are held.
    if (table.userFileTried_)
        return table.holdsFileEntries_;
    table.userFileTried_ = true;
    const QString folder = userFolder.isEmpty() ? GetUserReadWriteFolder() : userFolder;
    if (folder.isEmpty())
        return false;
    // The file is read into a separate table so that a failed read leaves this table's current
    // entries in place.
    TEntityRecList loaded;
    bool ok = false;
    try {
        ok = loaded.LoadedFromFile(folder + u'/' + QString::fromUtf16(kHtmlEntitiesFileName));
    } catch (const std::exception&) {
        ok = false;
    }
    if (!ok)
        return false;
    // The entries and their index move together, which keeps the positions in index_ matching
    // items_.
    table.items_ = std::move(loaded.items_);
    table.index_ = std::move(loaded.index_);
    table.maxHumanLength_ = loaded.maxHumanLength_;
    table.holdsFileEntries_ = true;
    return true;
}

QString entitiesDecoded(QStringView text, const TEntityRecList& table)
{
    // The data of std::u16string is zero-terminated, which DecodeEntitiesInPlace needs. Decoding
    // stops at the first NUL in the text.
    std::u16string buffer(text.utf16(), static_cast<size_t>(text.size()));
    const int32_t length = DecodeEntitiesInPlace(buffer.data(), table);
    return utf16UnitsAsString(buffer.data(), length);
}

} // namespace kv
