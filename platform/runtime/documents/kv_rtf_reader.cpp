/*
 * Converts an RTF byte stream either to plain text or into a QTextDocument carrying bold, italic,
 * underline, size, colour, alignment and hyperlink anchors. RtfParser walks the bytes once and
 * keeps a stack of State, copied at each "{" and popped at "}". It routes each character by the
 * current destination: body text to a Sink, field instructions to a per-field buffer, colour-table
 * entries to the colour list, and skipped destinations nowhere. Body bytes are buffered and
 * decoded with the current font's code page, or else the document's, and reach the sink only when
 * a property or structure changes. PlainSink collects text with CRLF line ends, while RichSink
 * inserts formatted text through a cursor and reads the parser's colour and link vectors by
 * reference.
 */
#include "kv_rtf_reader.h"

#include "codepages.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdint>
#include <cstring>
#include <vector>

namespace kv {

namespace {

// How many characters of a field instruction are kept (enough for any link).
constexpr qsizetype kMaxFieldInstruction = 4096;

// Where the characters of the current group go. A group inherits its parent's destination until a
// destination word changes it.
enum class Dest : uint8_t {
    Body, // text of the document (a field result too)
    Skip, // a destination whose text is not shown
    FontTable,
    ColourTable,
    FieldInstruction,
};

// Character and paragraph properties and the destination; RTF saves them at
// "{" and restores them at "}".
struct State {
    Dest dest = Dest::Body;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    int halfPoints = 0; // 0: the document's default size
    int colour = 0; // index in the colour table; 0 is the automatic colour
    int font = -1; // -1: the default font (\deff)
    int uc = 1; // replacement characters after \uN
    int align = 0; // 0 left, 1 right, 2 centre, 3 justified
    int field = -1; // the field this group belongs to
    int linkField = -1; // a hyperlink field whose result this text is
    bool starred = false; // "\*" was just read: the next word names a destination
    bool inUpr = false; // inside \upr, whose \ud part is read instead of its ANSI part
    Dest uprDest = Dest::Body; // the destination \upr stood in
};

// The code page of a font's \fcharset; 0 means "the document's code page".
int codePageOfCharset(int charset)
{
    // Unlisted charset numbers, 0 among them, give 0, so currentCodePage falls back to the
    // document's code page.
    switch (charset) {
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 130:
        return 1361;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
        return 437;
    case 255:
        return 850;
    default:
        return 0;
    }
}

// The target of a HYPERLINK field instruction ("url", with "#bookmark" from a
// \l switch); empty for any other field.
QString hyperlinkTarget(const QString& instruction)
{
    QStringView s = QStringView(instruction).trimmed();
    // Only the first word decides: any other field gives an empty target, so its result is not
    // made a link.
    if (!s.startsWith(u"HYPERLINK", Qt::CaseInsensitive))
        return {};
    // Skips the nine letters of HYPERLINK. The rest is split into tokens at spaces, and a quoted
    // token keeps its spaces.
    s = s.mid(9);
    std::vector<QString> tokens;
    qsizetype i = 0;
    while (i < s.size()) {
        while (i < s.size() && s[i].isSpace())
            ++i;
        if (i >= s.size())
            break;
        QString token;
        if (s[i] == u'"') {
            ++i;
            while (i < s.size() && s[i] != u'"')
                token += s[i++];
            ++i;
            // An empty quoted argument is kept as a two-quote token, so it still fills a switch's
            // argument slot but is never taken as the address.
            tokens.push_back(token.isEmpty() ? QStringLiteral("\"\"") : token);
            continue;
        }
        while (i < s.size() && !s[i].isSpace())
            token += s[i++];
        tokens.push_back(token);
    }
    QString url;
    QString bookmark;
    for (size_t t = 0; t < tokens.size(); ++t) {
        const QString& tok = tokens[t];
        // A two-character token starting with a backslash is a switch. \l takes the next token as
        // the bookmark, \o and \t consume their argument, and other switches stand alone. For
        // example, HYPERLINK "a.html" \l "top" \o "tip" gives a.html#top.
        if (tok.size() == 2 && tok[0] == u'\\') {
            const QChar sw = tok[1].toLower();
            if (sw == u'l' && t + 1 < tokens.size())
                bookmark = tokens[++t];
            else if ((sw == u'o' || sw == u't') && t + 1 < tokens.size())
                ++t;
            continue;
        }
        // The first token that is not a switch or its argument becomes the address; later ones are
        // ignored.
        if (url.isEmpty() && tok != QStringLiteral("\"\""))
            url = tok;
    }
    // A bookmark alone still gives a target, "#" followed by the bookmark.
    if (!bookmark.isEmpty())
        url += u'#' + bookmark;
    return url;
}

// Receives what the parser reads from the body.
class Sink {
public:
    // Each call carries the State in force when the text was read, so a sink can format by it.
    virtual ~Sink() = default;
    virtual void text(const QString& text, const State& st) = 0;
    virtual void tab(const State& st) = 0;
    virtual void paragraphEnd(const State& st) = 0;
    virtual void lineBreak(const State& st) = 0;
};

// Plain output: paragraph ends and line breaks both become CRLF, tabs become a tab character, and
// all properties are dropped.
class PlainSink final : public Sink {
public:
    QString out;
    void text(const QString& text, const State&) override { out += text; }
    void tab(const State&) override { out += u'\t'; }
    void paragraphEnd(const State&) override { out += QStringLiteral("\r\n"); }
    void lineBreak(const State&) override { out += QStringLiteral("\r\n"); }
};

// Writes into a QTextDocument through one cursor. The colour and link vectors are references to
// the parser's, read at each insert, so entries added while parsing are seen; the vectors must
// outlive the sink.
class RichSink final : public Sink {
public:
    RichSink(QTextDocument& doc, const std::vector<QColor>& colours, const std::vector<QString>& links)
        : cursor_(&doc)
        , colours_(colours)
        , links_(links)
    {
    }
    void text(const QString& text, const State& st) override
    {
        cursor_.insertText(text, charFormat(st));
        // Alignment belongs to the paragraph, so the latest one is remembered for finishBlock to
        // apply to the block being written.
        align_ = st.align;
    }
    void tab(const State& st) override { text(QStringLiteral("\t"), st); }
    void paragraphEnd(const State& st) override
    {
        // The block gets the alignment in force at its paragraph mark before the next block
        // starts, even when it holds no text.
        align_ = st.align;
        finishBlock();
        cursor_.insertBlock();
    }
    // A line break inside a paragraph is a Unicode line separator, which QTextDocument shows as a
    // break without starting a new block.
    void lineBreak(const State& st) override { text(QString(QChar::LineSeparator), st); }
    // Gives the last paragraph its alignment.
    void finish() { finishBlock(); }

private:
    void finishBlock()
    {
        QTextBlockFormat f = cursor_.blockFormat();
        static const Qt::Alignment kAlign[]
            = { Qt::AlignLeft, Qt::AlignRight, Qt::AlignHCenter, Qt::AlignJustify };
        // kAlign is indexed by State::align, which controlWord only sets to values 0 to 3.
        f.setAlignment(kAlign[align_]);
        cursor_.setBlockFormat(f);
    }
    QTextCharFormat charFormat(const State& st) const
    {
        QTextCharFormat f;
        f.setFontWeight(st.bold ? QFont::Bold : QFont::Normal);
        f.setFontItalic(st.italic);
        f.setFontUnderline(st.underline);
        // RTF sizes are in half points, so \fs24 gives 12 pt. A size of 0 leaves the document's
        // default.
        if (st.halfPoints > 0)
            f.setFontPointSize(st.halfPoints / 2.0);
        // Colour 0 and out-of-range indexes leave the default foreground. So does an entry read
        // with no red, green or blue word, which is an invalid QColor.
        if (st.colour > 0 && size_t(st.colour) < colours_.size() && colours_[st.colour].isValid())
            f.setForeground(colours_[st.colour]);
        // Text inside a hyperlink field's result becomes an anchor to its target. A field whose
        // target is empty adds no anchor.
        if (st.linkField >= 0 && size_t(st.linkField) < links_.size() && !links_[st.linkField].isEmpty()) {
            f.setAnchor(true);
            f.setAnchorHref(links_[st.linkField]);
        }
        return f;
    }

    QTextCursor cursor_;
    const std::vector<QColor>& colours_;
    const std::vector<QString>& links_;
    int align_ = 0;
};

// One parser reads one document, and its members hold the state of that run, so each entry point
// makes a fresh parser.
class RtfParser {
public:
    // Reads the whole document. The colour table and the field links are
    // filled as they are read, before the sink first needs them.
    bool run(const QByteArray& rtf, Sink& sink, QString* reason);

    std::vector<QColor> colours;
    std::vector<QString> links; // per field: its hyperlink target (may be empty)

private:
    bool fail(QString* reason, const QString& why)
    {
        if (reason)
            *reason = why;
        return false;
    }
    State& st() { return stack_.back(); }
    int currentCodePage()
    {
        // A font's own code page is used when it is known and non-zero. Otherwise, and for fonts
        // missing from the table, the document's page is used.
        const int font = st().font >= 0 ? st().font : defaultFont_;
        const auto it = fontCodePages_.constFind(font);
        if (it != fontCodePages_.constEnd() && it.value() != 0)
            return it.value();
        return docCodePage_;
    }
    // Decodes the bytes read so far into pendingText_.
    void flushBytes()
    {
        if (pendingBytes_.isEmpty())
            return;
        QString decoded;
        // Bytes the pending code page fails to decode are decoded again as 1252.
        if (!decodeCodePage(pendingCodePage_, pendingBytes_, decoded))
            decodeCodePage(1252, pendingBytes_, decoded);
        pendingText_ += decoded;
        pendingBytes_.clear();
    }
    // Hands the text read so far to the sink with the properties it was read in.
    void flush()
    {
        flushBytes();
        if (!pendingText_.isEmpty()) {
            // A cell boundary seen earlier becomes a tab only now that more text follows it.
            flushPendingTab();
            sink_->text(pendingText_, st());
            pendingText_.clear();
        }
    }
    void flushPendingTab()
    {
        if (pendingCellTab_) {
            pendingCellTab_ = false;
            sink_->tab(st());
        }
    }
    void addByte(char b)
    {
        // In body text, bytes from \'hh escapes and literal characters collect undecoded. In a
        // field instruction they are kept as Latin-1 characters, up to kMaxFieldInstruction. In
        // the colour table only ';' matters, and it closes one entry.
        switch (st().dest) {
        case Dest::Body: {
            const int cp = currentCodePage();
            // A switch to a font with another code page decodes the bytes read so far first, so
            // each run is decoded with its own page.
            if (!pendingBytes_.isEmpty() && cp != pendingCodePage_)
                flushBytes();
            pendingCodePage_ = cp;
            pendingBytes_ += b;
            break;
        }
        case Dest::FieldInstruction:
            if (st().field >= 0 && instructions_[st().field].size() < kMaxFieldInstruction)
                instructions_[st().field] += QChar(uchar(b));
            break;
        case Dest::ColourTable:
            if (b == ';') {
                // An entry without any colour word, such as a table's leading ';', gives an
                // invalid colour, which RichSink treats as automatic.
                colours.push_back(colourSet_ ? QColor(red_, green_, blue_) : QColor());
                red_ = green_ = blue_ = 0;
                colourSet_ = false;
            }
            break;
        case Dest::FontTable:
        case Dest::Skip:
            break;
        }
    }
    void addUnit(char16_t unit)
    {
        if (st().dest == Dest::Body) {
            flushBytes();
            pendingText_ += QChar(unit);
        } else if (st().dest == Dest::FieldInstruction && st().field >= 0
            && instructions_[st().field].size() < kMaxFieldInstruction) {
            instructions_[st().field] += QChar(unit);
        }
    }
    void controlWord(const QByteArray& word, bool hasParam, int param);
    void controlSymbol(char c);

    std::vector<State> stack_;
    Sink* sink_ = nullptr;
    // Maps a font number to a code page taken from \fcharset or \cpg in the font table; 0 means
    // the document's page.
    QHash<int, int> fontCodePages_;
    int docCodePage_ = 1252;
    int defaultFont_ = -1;
    int fontBeingDefined_ = -1;
    // Body bytes not yet decoded, all in pendingCodePage_. pendingText_ holds the decoded text not
    // yet handed to the sink.
    QByteArray pendingBytes_;
    int pendingCodePage_ = 1252;
    QString pendingText_;
    // Set by \cell: a tab is owed before the next text or structure.
    bool pendingCellTab_ = false;
    int skipAfterUnicode_ = 0;
    // The instruction text of each field, indexed like links by the number \field gave the field.
    std::vector<QString> instructions_;
    // The components of the colour-table entry being read. colourSet_ records whether any of them
    // was given.
    int red_ = 0, green_ = 0, blue_ = 0;
    bool colourSet_ = false;
};

// ASCII letters only, since control words are made of these whatever the locale.
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Returns -1 for a character that is not a hex digit, so a malformed \' escape yields no byte.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Makes one pass over the bytes. Braces push and pop State, backslashes start control words or
// symbols, and other bytes are text. The result is true only when the outermost group closes
// before the input ends.
bool RtfParser::run(const QByteArray& rtf, Sink& sink, QString* reason)
{
    sink_ = &sink;
    const char* p = rtf.constData();
    const qsizetype n = rtf.size();
    qsizetype i = 0;
    // Leading whitespace is allowed. After it the input must start with {\rtf, whose brace puts
    // the first State on the stack before any text is read.
    while (i < n && (p[i] == ' ' || p[i] == '\t' || p[i] == '\r' || p[i] == '\n'))
        ++i;
    if (n - i < 5 || std::memcmp(p + i, "{\\rtf", 5) != 0)
        return fail(reason, QStringLiteral("not an RTF document (it does not begin with {\\rtf)"));
    bool closed = false;
    while (i < n && !closed) {
        const char c = p[i];
        if (c == '{') {
            ++i;
            // Text read before a brace keeps the old properties, so it is flushed before the state
            // changes.
            flush();
            skipAfterUnicode_ = 0;
            // Nesting deeper than kRtfMaxGroupDepth is refused with a reason.
            if (int(stack_.size()) >= kRtfMaxGroupDepth)
                return fail(
                    reason, QStringLiteral("groups are nested deeper than %1 levels").arg(kRtfMaxGroupDepth));
            // The new group copies the enclosing state, but a pending \* does not carry into it.
            State next = stack_.empty() ? State() : st();
            next.starred = false;
            stack_.push_back(next);
            continue;
        }
        if (c == '}') {
            ++i;
            flush();
            skipAfterUnicode_ = 0;
            const Dest leaving = st().dest;
            stack_.pop_back();
            // Leaving a nested font entry inside the table keeps the font number; leaving the
            // table itself clears it.
            if (leaving == Dest::FontTable && (stack_.empty() || st().dest != Dest::FontTable))
                fontBeingDefined_ = -1;
            // Closing the outermost group ends parsing, and any bytes after it are ignored.
            if (stack_.empty())
                closed = true;
            continue;
        }
        if (c == '\\') {
            ++i;
            if (i >= n)
                break;
            if (isLetter(p[i])) {
                const qsizetype start = i;
                while (i < n && isLetter(p[i]))
                    ++i;
                // Only the first 32 letters of a control word are kept for matching.
                const QByteArray word(p + start, std::min<qsizetype>(i - start, 32));
                bool negative = false;
                bool hasParam = false;
                int64_t value = 0;
                // A '-' counts as a sign only when a digit follows it.
                if (i < n && p[i] == '-' && i + 1 < n && p[i + 1] >= '0' && p[i + 1] <= '9') {
                    negative = true;
                    ++i;
                }
                while (i < n && p[i] >= '0' && p[i] <= '9') {
                    hasParam = true;
                    // Accumulation stops growing once the value passes 1e11, and the value is then
                    // clamped to INT32_MAX, so a huge parameter cannot overflow. For example,
                    // \fs99999999999999 reads as INT32_MAX, which \fs then clamps to 3276.
                    if (value < 100000000000LL)
                        value = value * 10 + (p[i] - '0');
                    ++i;
                }
                // One space after a control word is its delimiter, not text.
                if (i < n && p[i] == ' ')
                    ++i;
                value = std::min<int64_t>(value, INT32_MAX);
                const int param = int(negative ? -value : value);
                // \bin is handled before the Unicode fallback check because its data must be
                // skipped either way. A missing or non-positive count skips no data, a count past
                // the end stops at the end, and the whole word counts as one fallback character.
                if (word == "bin") {
                    // Binary data: skipped whatever the destination.
                    if (hasParam && param > 0)
                        i += std::min<qsizetype>(param, n - i);
                    if (skipAfterUnicode_ > 0)
                        --skipAfterUnicode_;
                    continue;
                }
                if (skipAfterUnicode_ > 0) {
                    --skipAfterUnicode_;
                    continue;
                }
                controlWord(word, hasParam, param);
                continue;
            }
            const char sym = p[i++];
            if (sym == '\'') {
                int value = -1;
                // An escape without two hex digits produces no byte but is still consumed as one
                // fallback character.
                if (i + 1 < n && hexValue(p[i]) >= 0 && hexValue(p[i + 1]) >= 0) {
                    value = hexValue(p[i]) * 16 + hexValue(p[i + 1]);
                    i += 2;
                }
                if (skipAfterUnicode_ > 0) {
                    --skipAfterUnicode_;
                    continue;
                }
                if (value >= 0)
                    addByte(char(value));
                continue;
            }
            if (skipAfterUnicode_ > 0) {
                --skipAfterUnicode_;
                continue;
            }
            controlSymbol(sym);
            continue;
        }
        ++i;
        // Raw line ends and NUL bytes are not text in RTF and do not count toward the Unicode
        // fallback.
        if (c == '\r' || c == '\n' || c == '\0')
            continue;
        if (skipAfterUnicode_ > 0) {
            --skipAfterUnicode_;
            continue;
        }
        // A literal tab byte acts as \tab.
        if (c == '\t') {
            controlWord("tab", false, 0);
            continue;
        }
        if (stack_.empty())
            continue;
        addByte(c);
    }
    if (!closed)
        return fail(
            reason, QStringLiteral("the document ends before its groups are closed (a truncated file?)"));
    return true;
}

void RtfParser::controlSymbol(char c)
{
    // \\, \{ and \} are literal characters, decoded through the current code page like other
    // bytes. \~ becomes a no-break space and \_ a non-breaking hyphen. \* only marks the next word
    // as a destination.
    switch (c) {
    case '\\':
    case '{':
    case '}':
        addByte(c);
        break;
    case '~':
        addUnit(0x00A0);
        break;
    case '_':
        addUnit(0x2011);
        break;
    case '*':
        st().starred = true;
        break;
    // A backslash before a raw line end is a paragraph mark.
    case '\r':
    case '\n':
        controlWord("par", false, 0);
        break;
    default: // \- (optional hyphen), \| and \: (index entries) show nothing
        break;
    }
}

void RtfParser::controlWord(const QByteArray& w, bool hasParam, int param)
{
    if (stack_.empty())
        return;
    State& s = st();
    // \* applies only to the word right after it, so it is read and cleared here.
    const bool starred = s.starred;
    s.starred = false;

    // Destinations.
    static const char* const kSkipped[] = { "stylesheet", "info", "pict", "object", "header", "headerl",
        "headerr", "headerf", "footer", "footerl", "footerr", "footerf", "footnote", "annotation", "atnid",
        "atnauthor", "filetbl", "listtable", "listoverridetable", "revtbl", "rsidtbl", "xmlnstbl",
        "themedata", "colorschememapping", "datastore", "latentstyles", "pgdsctbl", "generator", "bkmkstart",
        "bkmkend", "private", "template", "txe", "xe", "tc", "rxe", "nonshppict", "objdata", "objclass",
        "shpinst", "sp", "background", "docvar", "userprops", "ftnsep", "ftnsepc", "ftncn", "aftnsep",
        "aftnsepc", "aftncn", "pntxta", "pntxtb", "fldtype", "datafield", "formfield", "pn" };
    // Destination words are matched before the starred and Skip tests, so a table or field part is
    // recognised even when \* precedes it.
    if (w == "fonttbl") {
        flush();
        s.dest = Dest::FontTable;
        return;
    }
    if (w == "colortbl") {
        flush();
        s.dest = Dest::ColourTable;
        red_ = green_ = blue_ = 0;
        colourSet_ = false;
        return;
    }
    if (w == "upr") {
        flush();
        s.uprDest = s.dest;
        s.inUpr = s.dest != Dest::Skip;
        s.dest = Dest::Skip;
        return;
    }
    if (w == "ud" && s.inUpr) {
        flush();
        s.dest = s.uprDest;
        s.inUpr = false;
        return;
    }
    if (w == "fldinst") {
        flush();
        // Instruction text is collected only inside a \field group; a \fldinst anywhere else is
        // skipped.
        s.dest = s.dest == Dest::Skip || s.field < 0 ? Dest::Skip : Dest::FieldInstruction;
        return;
    }
    if (w == "fldrslt") {
        flush();
        if (s.dest == Dest::Skip)
            return;
        s.dest = Dest::Body;
        // When the result starts, the instruction is complete. Its hyperlink target is computed
        // once, and the result text is tied to the field only when that target is not empty.
        if (s.field >= 0) {
            links[s.field] = hyperlinkTarget(instructions_[s.field]);
            if (!links[s.field].isEmpty())
                s.linkField = s.field;
        }
        return;
    }
    // Listed destinations are skipped whether or not \* precedes them. Any other starred word
    // names a destination this reader does not know, and it is skipped too.
    for (const char* name : kSkipped) {
        if (w == name) {
            flush();
            s.dest = Dest::Skip;
            return;
        }
    }
    if (starred) {
        flush();
        s.dest = Dest::Skip;
        return;
    }
    // Inside a skipped destination, no word changes anything, not even the code page or the
    // colours.
    if (s.dest == Dest::Skip)
        return;

    if (s.dest == Dest::FontTable) {
        // \fcharset is recorded only when the font has no entry yet, while a known \cpg always
        // overwrites it, so an explicit code page wins in either order.
        if (w == "f" && hasParam)
            fontBeingDefined_ = param;
        else if (w == "fcharset" && fontBeingDefined_ >= 0 && !fontCodePages_.contains(fontBeingDefined_))
            fontCodePages_.insert(fontBeingDefined_, codePageOfCharset(param));
        else if (w == "cpg" && fontBeingDefined_ >= 0 && isKnownCodePage(param))
            fontCodePages_.insert(fontBeingDefined_, param);
        return;
    }
    if (s.dest == Dest::ColourTable) {
        // Components are clamped to 0 to 255. A component word without a number counts as 0.
        const int v = std::clamp(param, 0, 255);
        if (w == "red") {
            red_ = v;
            colourSet_ = true;
        } else if (w == "green") {
            green_ = v;
            colourSet_ = true;
        } else if (w == "blue") {
            blue_ = v;
            colourSet_ = true;
        }
        return;
    }

    // Document code page.
    if (w == "ansicpg") {
        // Unknown pages, and values of 1 or less, leave the current document page.
        if (hasParam && isKnownCodePage(param) && param > 1)
            docCodePage_ = param;
        return;
    }
    if (w == "ansi" || w == "mac" || w == "pc" || w == "pca") {
        const int cp = w == "ansi" ? 1252 : w == "mac" ? 10000 : w == "pc" ? 437 : 850;
        // Falls back to 1252 when isKnownCodePage rejects the page.
        docCodePage_ = isKnownCodePage(cp) ? cp : 1252;
        return;
    }
    if (w == "deff") {
        // The font used when a group has set none (State::font is -1).
        defaultFont_ = param;
        return;
    }
    if (w == "u") {
        int unit = param % 65536;
        if (unit < 0)
            unit += 65536;
        if (unit != 0)
            addUnit(char16_t(unit));
        skipAfterUnicode_ = s.uc;
        return;
    }
    if (w == "uc") {
        // Kept to 0 to 16. Because it lives in State, it reverts when the group ends.
        s.uc = std::clamp(param, 0, 16);
        return;
    }

    // Characters written as words.
    struct Symbol {
        const char* word;
        char16_t unit;
    };
    // These words add text without a flush, so the text keeps the current properties like ordinary
    // characters.
    static const Symbol kSymbols[] = { { "emdash", 0x2014 }, { "endash", 0x2013 }, { "emspace", 0x2003 },
        { "enspace", 0x2002 }, { "qmspace", 0x2005 }, { "bullet", 0x2022 }, { "lquote", 0x2018 },
        { "rquote", 0x2019 }, { "ldblquote", 0x201C }, { "rdblquote", 0x201D }, { "zwj", 0x200D },
        { "zwnj", 0x200C }, { "ltrmark", 0x200E }, { "rtlmark", 0x200F } };
    for (const Symbol& sym : kSymbols) {
        if (w == sym.word) {
            addUnit(sym.unit);
            return;
        }
    }

    // Everything below changes structure or properties: the text read so far
    // keeps the properties it was read in.
    flush();
    // Structure and formatting words matter only in body text. The font and colour tables were
    // handled above, and in a field instruction these words are ignored.
    if (s.dest != Dest::Body)
        return;
    if (w == "par" || w == "sect" || w == "page") {
        flushPendingTab();
        sink_->paragraphEnd(s);
    } else if (w == "line") {
        flushPendingTab();
        sink_->lineBreak(s);
    } else if (w == "tab") {
        flushPendingTab();
        sink_->tab(s);
    } else if (w == "cell" || w == "nestcell") {
        flushPendingTab();
        pendingCellTab_ = true;
    } else if (w == "row" || w == "nestrow") {
        pendingCellTab_ = false;
        sink_->paragraphEnd(s);
    } else if (w == "field") {
        // Numbers the field and adds empty instruction and link slots. The nested \fldinst and
        // \fldrslt groups inherit the number through State.
        s.field = int(instructions_.size());
        instructions_.emplace_back();
        links.emplace_back();
    } else if (w == "plain") {
        s.bold = s.italic = s.underline = false;
        s.halfPoints = 0;
        s.colour = 0;
        s.font = -1;
    } else if (w == "pard") {
        // \pard resets alignment, the only paragraph property kept here.
        s.align = 0;
    } else if (w == "ql") {
        s.align = 0;
    } else if (w == "qr") {
        s.align = 1;
    } else if (w == "qc") {
        s.align = 2;
    } else if (w == "qj") {
        s.align = 3;
    } else if (w == "b") {
        // \b and \b1 turn bold on and \b0 turns it off. \i and the underline words work the same
        // way.
        s.bold = !hasParam || param != 0;
    } else if (w == "i") {
        s.italic = !hasParam || param != 0;
    } else if (w == "ulnone") {
        s.underline = false;
    } else if (w == "ul" || (w.startsWith("ul") && w != "ulc")) {
        s.underline = !hasParam || param != 0;
    } else if (w == "fs") {
        s.halfPoints = hasParam ? std::clamp(param, 2, 3276) : 0;
    } else if (w == "cf") {
        // A negative index becomes 0, the automatic colour.
        s.colour = std::max(param, 0);
    } else if (w == "f") {
        // A font number is kept even when the table has no entry for it, in which case
        // currentCodePage uses the document's page.
        s.font = param;
    }
}

} // namespace

bool rtfToPlainText(const QByteArray& rtf, QString& text, QString* reason)
{
    PlainSink sink;
    RtfParser parser;
    // The output is cleared first, so a failed parse leaves it empty, with the cause in reason
    // when one is given.
    text.clear();
    if (!parser.run(rtf, sink, reason))
        return false;
    text = std::move(sink.out);
    return true;
}

bool rtfToDocument(const QByteArray& rtf, QTextDocument& doc, QString* reason)
{
    // The document is also cleared after a failed parse, so a failure leaves it empty instead of
    // half filled.
    doc.clear();
    RtfParser parser;
    // The sink refers to the parser's vectors, which run fills. The parser is declared first, so
    // it outlives the sink.
    RichSink sink(doc, parser.colours, parser.links);
    if (!parser.run(rtf, sink, reason)) {
        doc.clear();
        return false;
    }
    // The last paragraph has no paragraph mark after it, so its alignment is applied here.
    sink.finish();
    return true;
}

} // namespace kv
