/*
 * Each conversion kind is a free function that changes a QString in place and answers how many
 * changes it made, or whether it made any. Most rebuild the text into a new string, copying the
 * untouched stretches between hits, and assign it back only when something was found, so a text
 * with no hits keeps its buffer. The anonymous helpers fix the shared rules: a word character is a
 * letter or digit, a unit is a run of characters above U+0020, and the line-based kinds split at
 * CR LF, LF or CR and rejoin with CR LF. The SRT helpers turn cue times into <start=N> lines,
 * which StartTagSeconds reads back and MarkMissingMasterTimes compares between a master and a
 * translation.
 */
#include "recaster_kinds.h"

#include "text_case.h"

#include <QHash>
#include <QRegularExpression>

namespace kv::recast {

namespace {

// Underscores, apostrophes, hyphens and blanks all end a word, so "don't" counts as two words
// here.
bool isWordChar(QChar c)
{
    return c.isLetterOrNumber();
}

// True when `at` starts a word: it is the text's start or follows a non-word character.
bool boundedLeft(const QString& t, qsizetype at)
{
    return at == 0 || !isWordChar(t[at - 1]);
}

// True when `end` (one past a hit) is the text's end or a non-word character.
bool boundedRight(const QString& t, qsizetype end)
{
    return end >= t.size() || !isWordChar(t[end]);
}

// Every line of a text (lines end at CR LF, LF or CR), with a flag for whether
// the text ended in a line end.
QStringList linesOf(const QString& text)
{
    // A CR LF pair ends one line, not two, and a last piece with no line end is still a line; a
    // text ending in a break gives no trailing empty line. Example: "a\r\n\r\nb\r" gives "a", "",
    // "b".
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r' || c == u'\n') {
            lines << text.mid(start, i - start);
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < text.size())
        lines << text.mid(start);
    return lines;
}

QString joined(const QStringList& lines, bool endWithBreak)
{
    // Every break is written back as CR LF, whatever it was; the break after the last line returns
    // only when asked and there is at least one line.
    QString out = lines.join(QStringLiteral("\r\n"));
    if (endWithBreak && !lines.isEmpty())
        out += QStringLiteral("\r\n");
    return out;
}

bool endsWithBreak(const QString& t)
{
    return t.endsWith(u'\n') || t.endsWith(u'\r');
}

// Rebuilds the text, replacing every whole-word occurrence of `from` by what
// `make` gives for the text found. Answers the number of replacements.
template <typename Make>
int replaceWholeWords(QString& text, const QString& from, bool caseSensitive, Make make)
{
    if (from.isEmpty())
        return 0;
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    QString out;
    qsizetype copied = 0;
    int n = 0;
    // After a hit that is not a whole word, the search moves one past its start; after a
    // replacement it resumes at the hit's end, so text made by `make` is never rescanned. Example:
    // for "cat" in "catcat cat", the hits at 0 and 3 touch a letter, so only the one at 7 is
    // replaced.
    for (qsizetype at = text.indexOf(from, 0, cs); at >= 0; at = text.indexOf(from, at, cs)) {
        const qsizetype end = at + from.size();
        if (!boundedLeft(text, at) || !boundedRight(text, end)) {
            ++at;
            continue;
        }
        out += QStringView(text).mid(copied, at - copied);
        // `make` gets the text as found, so a case-insensitive run can keep or wrap the hit's own
        // casing.
        out += make(text.mid(at, from.size()));
        copied = at = end;
        ++n;
    }
    if (n) {
        out += QStringView(text).mid(copied);
        text = out;
    }
    return n;
}

QString capitalised(const QString& s)
{
    if (s.isEmpty())
        return s;
    // The first character is raised; the rest is lowered only when it is all capitals, so "NASA"
    // gives "Nasa" and "ran" gives "Ran".
    QString rest = s.mid(1);
    if (rest == kv::upperKeepLength(rest))
        rest = kv::lowerKeepLength(rest);
    return kv::upperKeepLength(s.left(1)) + rest;
}

// The index of the next `close` at or after `from` (cached while it stays ahead).
struct NextClose {
    // `at` is -2 before the first search and -1 once no `close` remains, so every later call
    // answers -1; otherwise the found index is reused while it is still at or after the asked
    // start.
    const QString& t;
    QChar close;
    qsizetype at = -2;
    qsizetype from(qsizetype i)
    {
        if (at == -1 || (at >= i && at != -2))
            return at;
        at = t.indexOf(close, i);
        return at;
    }
};

// The end of the unit that starts at i: the next character up to U+0020 (not
// inside a tag when tagsHoldBlanks).
qsizetype unitEnd(const QString& t, qsizetype i, qsizetype n, bool tagsHoldBlanks)
{
    // With tagsHoldBlanks, a '<' starts a tag in which blanks do not end the unit until a '>'
    // closes it, so "<w pos=NN>dog" is one unit.
    bool inTag = false;
    while (i < n && (inTag || t[i].unicode() > 0x20)) {
        if (tagsHoldBlanks && t[i] == u'<')
            inTag = true;
        else if (t[i] == u'>')
            inTag = false;
        ++i;
    }
    return i;
}

} // namespace

int UnixStringToWindowsStringW(QString& text)
{
    // The first pass counts line ends that are not already CR LF, a lone CR or a lone LF, which is
    // exactly how much the text grows; with none, the text is untouched and 0 is returned.
    int n = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\r') {
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            else
                ++n;
        } else if (c == u'\n') {
            ++n;
        }
    }
    if (!n)
        return 0;
    // The second pass writes every line end as CR LF into a buffer of exactly that size. Example:
    // "a\nb\r\nc\r" (7 characters) has n 2 and becomes "a\r\nb\r\nc\r\n" (9).
    QString out(text.size() + n, Qt::Uninitialized);
    const char16_t* in = reinterpret_cast<const char16_t*>(text.utf16());
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    const qsizetype len = text.size();
    for (qsizetype i = 0; i < len; ++i) {
        const char16_t c = in[i];
        if (c == u'\r' || c == u'\n') {
            *o++ = u'\r';
            *o++ = u'\n';
            if (c == u'\r' && i + 1 < len && in[i + 1] == u'\n')
                ++i;
        } else {
            *o++ = c;
        }
    }
    text = std::move(out);
    return n;
}

int StraightenQuotesAndDashes(QString& text)
{
    static const char16_t table[10][2]
        = { { 0x91, u'\'' }, { 0x92, u'\'' }, { 0x93, u'"' }, { 0x94, u'"' }, { 0x2018, u'\'' },
              { 0x2019, u'\'' }, { 0x201C, u'"' }, { 0x201D, u'"' }, { 0x2014, u'-' }, { 0x2013, u'-' } };
    int n = 0;
    // Characters are changed through the string's own buffer, so the length never changes; the
    // answer counts changed characters.
    char16_t* p = reinterpret_cast<char16_t*>(text.data());
    const qsizetype len = text.size();
    for (qsizetype i = 0; i < len; ++i) {
        const char16_t c = p[i];
        // Characters outside the table's two ranges are skipped without scanning the table.
        if (c < 0x91 || (c > 0x94 && c < 0x2013) || c > 0x201D)
            continue;
        for (const auto& pair : table) {
            if (c == pair[0]) {
                p[i] = pair[1];
                ++n;
                break;
            }
        }
    }
    return n;
}

int ReplaceChars(QString& text, const QString& chars, QChar replacement)
{
    if (chars.isEmpty())
        return 0;
    // U+FFFF as the replacement means delete: every listed character is dropped, and the answer is
    // only 1 or 0, whether anything went, not how many.
    if (replacement.unicode() == 0xFFFF) {
        const qsizetype before = text.size();
        QString out;
        out.reserve(before);
        for (QChar c : std::as_const(text))
            if (!chars.contains(c))
                out += c;
        text = out;
        return before != text.size() ? 1 : 0;
    }
    int n = 0;
    for (QChar& c : text) {
        // Characters already equal to the replacement are neither changed nor counted.
        if (c != replacement && chars.contains(c)) {
            c = replacement;
            ++n;
        }
    }
    return n;
}

int BlankOutMatchWord(QString& text, QString& upper, const QString& word)
{
    // `upper` must hold the capitals of `text` at the same length, because hits found in it are
    // blanked at the same indexes in both. Blanking `upper` too keeps later words of the list from
    // matching what is already gone.
    QString w = kv::upperKeepLength(word.trimmed());
    // A leading or trailing '*' lifts the word-boundary test on that side: "*ING" blanks the end
    // of "RUNNING", which "ING" alone would not. A word made only of asterisks blanks nothing.
    const bool freeStart = w.startsWith(u'*');
    if (freeStart)
        w.remove(0, 1);
    const bool freeEnd = w.endsWith(u'*');
    if (freeEnd)
        w.chop(1);
    if (w.isEmpty())
        return 0;
    int n = 0;
    for (qsizetype at = upper.indexOf(w); at >= 0; at = upper.indexOf(w, at)) {
        const qsizetype end = at + w.size();
        const bool ok = (freeStart || boundedLeft(upper, at)) && (freeEnd || boundedRight(upper, end));
        if (!ok) {
            ++at;
            continue;
        }
        for (qsizetype i = at; i < end; ++i) {
            text[i] = u' ';
            upper[i] = u' ';
        }
        at = end;
        ++n;
    }
    return n;
}

int ReplaceWholeWord(QString& text, const QString& from, const QString& to, bool caseSensitive)
{
    return replaceWholeWords(text, from, caseSensitive, [&](const QString&) { return to; });
}

int Lemmatise(QString& text, const std::vector<LemmaPair>& pairs)
{
    // Forms of one word go through a table; forms of several words (or with
    // other characters) are replaced one by one first.
    QHash<QString, QString> table;
    int n = 0;
    // Each pair is tried in capitals, in small letters and capitalised, so "ran" to "run" also
    // turns "RAN" into "RUN" and "Ran" into "Run".
    for (const LemmaPair& p : pairs) {
        if (p.form.isEmpty())
            continue;
        const bool oneWord = std::all_of(p.form.begin(), p.form.end(), isWordChar);
        const QString shapes[3][2] = { { kv::upperKeepLength(p.form), kv::upperKeepLength(p.head) },
            { kv::lowerKeepLength(p.form), kv::lowerKeepLength(p.head) },
            { capitalised(p.form), capitalised(p.head) } };
        for (const auto& s : shapes) {
            // A shape made only of word characters and not yet in the table goes into it; any
            // other shape is replaced at once, case-sensitively and by whole words, before the
            // table pass.
            if (oneWord && !table.contains(s[0]))
                table.insert(s[0], s[1]); // the first headword of a form wins
            else
                n += replaceWholeWords(text, s[0], true, [&](const QString&) { return s[1]; });
        }
    }
    if (table.isEmpty())
        return n;
    QString out;
    qsizetype copied = 0;
    int here = 0;
    // The table pass looks up each maximal run of word characters exactly as written, so it
    // replaces whole runs only; its count is added to the earlier replacements.
    for (qsizetype i = 0; i < text.size();) {
        if (!isWordChar(text[i])) {
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < text.size() && isWordChar(text[j]))
            ++j;
        const auto it = table.constFind(text.mid(i, j - i));
        if (it != table.cend()) {
            out += QStringView(text).mid(copied, i - copied);
            out += *it;
            copied = j;
            ++here;
        }
        i = j;
    }
    if (here) {
        out += QStringView(text).mid(copied);
        text = out;
    }
    return n + here;
}

int UnderscoreMultiWordUnits(QString& text, const QStringList& units, QChar joiner, bool caseSensitive)
{
    int n = 0;
    const Qt::CaseSensitivity cs = caseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (const QString& unit : units) {
        // A unit with no blank is skipped, since joining it would change nothing.
        if (unit.trimmed().isEmpty() || !unit.contains(u' '))
            continue;
        // Every occurrence joined, keeping the case it has in the text.
        QString out;
        qsizetype copied = 0;
        int here = 0;
        // Hits are not bounded at word edges. The search resumes after each joined hit.
        for (qsizetype at = text.indexOf(unit, 0, cs); at >= 0; at = text.indexOf(unit, copied, cs)) {
            out += QStringView(text).mid(copied, at - copied);
            // The hit keeps the casing it has in the text: "new york" stays lower case as
            // "new_york".
            QString found = text.mid(at, unit.size());
            found.replace(u' ', joiner);
            out += found;
            copied = at + unit.size();
            ++here;
        }
        if (!here)
            continue;
        out += QStringView(text).mid(copied);
        text = out;
        // The count grows by the unit's number of blanks, once per unit found, not once per
        // occurrence: "New York City" adds 2 however often it occurs.
        n += int(unit.count(u' '));
    }
    return n;
}

int TagMultiWordUnits(
    QString& text, const QStringList& units, const QString& tagOn, const QString& tagOff, bool caseSensitive)
{
    // The capitals of the text as given serve only to skip units that cannot occur, so this quick
    // test ignores case even in case-sensitive runs.
    const QString upper = kv::upperKeepLength(text);
    int n = 0;
    for (const QString& unit : units) {
        if (unit.trimmed().isEmpty() || !upper.contains(kv::upperKeepLength(unit)))
            continue;
        n += replaceWholeWords(
            text, unit, caseSensitive, [&](const QString& found) { return tagOn + found + tagOff; });
    }
    // When units overlap, tags can stack, so each doubled tag-on or tag-off is collapsed until
    // none is left: "<MWU><MWU>" becomes "<MWU>".
    if (n) {
        if (!tagOn.isEmpty())
            while (text.contains(tagOn + tagOn))
                text.replace(tagOn + tagOn, tagOn);
        if (!tagOff.isEmpty())
            while (text.contains(tagOff + tagOff))
                text.replace(tagOff + tagOff, tagOff);
    }
    return n;
}

int JoinLinesAtParaMarker(QString& text, const QString& marker)
{
    if (marker.isEmpty() || !text.contains(marker))
        return 0;
    static const QString placeholder = QString::fromUtf16(u"\x0003\t\x0008\x0007\x0007&\u00a3\"!;");
    // The marker is first swapped for a fixed placeholder, so its own CR LFs survive the next
    // step; every other CR LF becomes a blank, then each marker returns as one CR LF. With the
    // default marker, "a\r\nb\r\n\r\nc" becomes "a b\r\nc".
    text.replace(marker, placeholder);
    text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    text.replace(placeholder, QStringLiteral("\r\n"));
    return 1;
}

int InsertParagraphNumbers(
    QString& text, int minChars, const QString& required, const QString& templ, bool atStart)
{
    const bool endBreak = endsWithBreak(text);
    QStringList lines = linesOf(text);
    int n = 0;
    for (QString& line : lines) {
        // Only lines at least minChars long and, when `required` is set, holding it are numbered,
        // so the numbers count qualifying lines alone.
        if (line.size() < minChars || (!required.isEmpty() && !line.contains(required)))
            continue;
        ++n;
        QString label = templ;
        // Every '#' in the template becomes the number: the default template gives <para "3"> for
        // the third numbered line, placed before or after it.
        label.replace(u'#', QString::number(n));
        line = atStart ? label + line : line + label;
    }
    // Lines are rejoined only when some were numbered, so an untouched text keeps its own line
    // ends.
    if (n)
        text = joined(lines, endBreak);
    return n;
}

bool TextAfterHeaderEnd(QString& text, const QString& marker)
{
    // An empty or absent marker leaves the text as it is and answers false; otherwise everything
    // up to and including its first occurrence is cut.
    const qsizetype at = marker.isEmpty() ? -1 : text.indexOf(marker);
    if (at < 0)
        return false;
    text.remove(0, at + marker.size());
    return true;
}

// ---- mark-up -------------------------------------------------------------------

int ParaDivHeadingEndToCRLF(QString& text)
{
    // Matching ignores case, and "<br>", "<br/>" and "<br />" all count; the tag stays and a CR LF
    // follows it.
    static const QRegularExpression ends(
        QStringLiteral("(</p>|</div>|</h[1-6]>|<br\\s*/?>)"), QRegularExpression::CaseInsensitiveOption);
    int n = 0;
    QString out;
    qsizetype copied = 0;
    auto it = ends.globalMatch(text);
    while (it.hasNext()) {
        const auto m = it.next();
        out += QStringView(text).mid(copied, m.capturedEnd() - copied);
        out += QStringLiteral("\r\n");
        copied = m.capturedEnd();
        ++n;
    }
    if (n) {
        out += QStringView(text).mid(copied);
        text = out;
    }
    return n;
}

int RemoveAllTags(QString& text, QChar open, QChar close, int span, bool deleteThem)
{
    QString out;
    NextClose next { text, close };
    int n = 0;
    qsizetype copied = 0;
    for (qsizetype i = text.indexOf(open); i >= 0; i = text.indexOf(open, i + 1)) {
        // The first closing character after the opening ends the tag; when none remains, the scan
        // stops.
        const qsizetype e = next.from(i + 1);
        if (e < 0)
            break;
        // Tags longer than `span` characters, brackets included, are left: with span 250 a
        // 300-character "<...>" stays, though an opening inside it is still tried.
        if (e - i + 1 > span)
            continue;
        if (!n)
            out.reserve(text.size());
        out += QStringView(text).mid(copied, i - copied);
        // Without deleting, the tag becomes as many blanks as it had characters, so every later
        // offset stays the same.
        if (!deleteThem)
            out += QString(e - i + 1, u' ');
        copied = e + 1;
        // The scan goes on after the close, so openings inside a removed tag are not taken as
        // tags.
        i = e;
        ++n;
    }
    if (n) {
        out += QStringView(text).mid(copied);
        text = std::move(out);
    }
    return n;
}

QString WithoutMarkup(const QString& text, QChar open, QChar close, int span)
{
    // The tags are deleted from a copy, so the caller's text is unchanged.
    QString t = text;
    RemoveAllTags(t, open, close, span, true);
    return t;
}

bool ConvertCocoaTags(QString& text, QChar divider, bool toWordTag)
{
    // Brackets already in the text are never dividers; the text's own
    // characters are never used as markers.
    if (divider == u'<' || divider == u'>')
        return false;
    const QString before = text;
    QString out;
    out.reserve(text.size() + text.size() / 4);
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // Blanks and control characters between units are copied as they are.
        if (text[i].unicode() <= 0x20) {
            out += text[i++];
            continue;
        }
        const qsizetype j = unitEnd(text, i, n, false);
        const QStringView token = QStringView(text).mid(i, j - i);
        qsizetype w = 0;
        // Leading quotes are skipped, so a divider among them is not taken; the last divider in
        // the unit splits word from tag.
        while (w < token.size() && (token[w] == u'"' || token[w] == u'\''))
            ++w;
        const qsizetype d = token.lastIndexOf(divider);
        if (d < w) {
            out += token;
        } else if (toWordTag) {
            // word_TAG -> word<TAG>, closed before the blank that ends it.
            out += token.left(d);
            // "dog_NN" followed by a blank gives "dog<NN>"; a unit that ends the text gets no
            // closing '>'.
            out += u'<';
            out += token.mid(d + 1);
            if (j < n)
                out += u'>';
        } else if (j < n) {
            // The tag moves in front, after any leading quotes: "\"dog_NN" followed by a blank
            // gives "\"<NN>dog"; a unit that ends the text is left unconverted.
            out += token.left(w);
            out += u'<';
            out += token.mid(d + 1);
            out += u'>';
            out += token.mid(w, d - w);
        } else {
            out += token;
        }
        i = j;
    }
    text = out;
    // True only when some unit changed.
    return text != before;
}

int BracketTagNotWord(QString& text)
{
    // The text gains a blank at each end, and these stay in the result.
    text = u' ' + text + u' ';
    int n = 0;
    for (qsizetype i = text.indexOf(u'<'); i >= 0 && i < text.size(); i = text.indexOf(u'<', i)) {
        const qsizetype e = text.indexOf(u'>', i + 1);
        if (e < 0)
            break;
        // A '>' 200 or more characters after the '<' is not taken as its close; the search moves
        // one past that '<'.
        if (e - i >= 200) {
            ++i;
            continue;
        }
        // Each short tag and the word after it are turned inside out: "<NN>dog" gives "  NN<dog>",
        // the blank that ended the word becoming the '>'. A word that runs to the text's end stops
        // the pass.
        text[i] = u' ';
        text[e] = u'<';
        qsizetype k = e + 1;
        while (k < text.size() && text[k].unicode() > 0x20)
            ++k;
        if (k >= text.size())
            break;
        text[k] = u'>';
        ++n;
        i = k + 1;
    }
    return n;
}

int SwapTagsAndWords(QString& text, const QStringList& tagsNotToSwap)
{
    static const QString mark = QStringLiteral("/\\/ytshibs[)[");
    QStringList holders;
    // Each protected tag is replaced by a holder made of its index, a fixed mark and the tag's
    // inner text, so the swap does not see it as a tag; holders become tags again at the end.
    // Entries shorter than two characters are ignored.
    for (int k = 0; k < tagsNotToSwap.size(); ++k) {
        const QString& tag = tagsNotToSwap[k];
        if (tag.size() < 2)
            continue;
        const QString holder
            = QString::number(k) + mark + tag.mid(1, tag.size() - 2) + QString::number(k) + mark;
        text.replace(tag, holder);
        holders << tag << holder;
    }
    // Only the text before the first NUL is swapped; the rest is appended unchanged.
    const qsizetype nul = text.indexOf(QChar(0));
    const qsizetype n = nul < 0 ? text.size() : nul;
    // The order (tag first or word first) is that of the first unit holding a
    // tag and a word.
    bool tagFirst = false;
    for (qsizetype a = 0; a < n;) {
        while (a < n && text[a].unicode() <= 0x20)
            ++a;
        const qsizetype b = unitEnd(text, a, n, true);
        const QStringView unit = QStringView(text).mid(a, b - a);
        const qsizetype lt = unit.indexOf(u'<');
        // A unit starting with '<' but not ending in '>' (as "<NN>dog") sets tag-first; one with a
        // later '<' (as "dog<NN>") sets word-first. Units of tags alone or words alone decide
        // nothing, and with no deciding unit word-first is used.
        if (lt > 0 || (lt == 0 && !unit.endsWith(u'>'))) {
            tagFirst = lt == 0;
            break;
        }
        a = b;
    }
    QString out;
    out.reserve(text.size());
    int swaps = 0;
    qsizetype i = 0;
    while (i < n) {
        if (text[i].unicode() <= 0x20) {
            out += text[i++];
            continue;
        }
        const qsizetype j = unitEnd(text, i, n, true);
        const QStringView unit = QStringView(text).mid(i, j - i);
        qsizetype split = -1;
        // Tag-first: the run of leading tags is moved after the word, so "<NN>dog" becomes
        // "dog<NN>"; a unit of tags alone is kept.
        if (tagFirst) {
            if (unit.startsWith(u'<')) {
                qsizetype k = 0;
                while (k < unit.size() && unit[k] == u'<') {
                    const qsizetype e = unit.indexOf(u'>', k);
                    if (e < 0)
                        break;
                    k = e + 1;
                }
                split = k > 0 && k < unit.size() ? k : -1;
            }
        } else {
            // Word-first: everything from the first '<' moves in front, so "dog<NN>" becomes
            // "<NN>dog".
            const qsizetype lt = unit.indexOf(u'<');
            split = lt > 0 ? lt : -1;
        }
        // The unit that reaches the end of the swapped stretch is never swapped; the answer counts
        // swapped units.
        if (split > 0 && j < n) {
            out += unit.mid(split);
            out += unit.left(split);
            ++swaps;
        } else {
            out += unit;
        }
        i = j;
    }
    out += QStringView(text).mid(n);
    text = out;
    for (qsizetype k = 0; k + 1 < holders.size(); k += 2)
        text.replace(holders[k + 1], holders[k]);
    return swaps;
}

int SimplifyXml(QString& text, const QString& start, const QString& end, const QStringList& removals)
{
    if (start.isEmpty() || end.isEmpty())
        return 0;
    QString out;
    qsizetype copied = 0;
    int n = 0;
    bool anyChanged = false;
    // A span runs from a start string to the first end string after it; the next start is searched
    // after that span, and a start with no end stops the scan.
    for (qsizetype s = text.indexOf(start); s >= 0; s = text.indexOf(start, copied)) {
        const qsizetype e = text.indexOf(end, s + start.size());
        if (e < 0)
            break;
        QString span = text.mid(s, e + end.size() - s);
        bool changed = false;
        for (const QString& r : removals) {
            if (r.isEmpty())
                continue;
            // A removal is the text before an opening quote: `id=` takes `id="7" ` out of a span,
            // through the closing quote and one following blank. Only its first occurrence in each
            // span goes.
            const qsizetype a = span.indexOf(r + u'"');
            if (a < 0)
                continue;
            const qsizetype close = span.indexOf(u'"', a + r.size() + 1);
            if (close < 0)
                continue;
            qsizetype stop = close + 1;
            if (stop < span.size() && span[stop] == u' ')
                ++stop;
            span.remove(a, stop - a);
            changed = true;
        }
        out += QStringView(text).mid(copied, s - copied);
        out += span;
        copied = e + end.size();
        anyChanged = anyChanged || changed;
        ++n; // every span is counted, simplified or not
    }
    // The text is rebuilt only when some span changed, yet the answer counts every span found.
    if (anyChanged) {
        out += QStringView(text).mid(copied);
        text = out;
    }
    return n;
}

int ColumnsToTaggedText(
    QString& text, QChar separator, const std::vector<ColumnTemplate>& templates, int wrap)
{
    const QStringList lines = linesOf(text);
    QString result;
    qsizetype total = 0;
    for (const QString& line : lines) {
        if (line.isEmpty())
            continue;
        // Each non-empty line is split at the separator; each template whose 1-based column exists
        // adds its text, with every U+0001 replaced by that column's value.
        const QStringList cols = line.split(separator);
        QString out;
        for (const ColumnTemplate& t : templates) {
            if (t.column < 1 || t.column > cols.size())
                continue;
            QString piece = t.templ;
            piece.replace(QChar(1), cols[t.column - 1]);
            out += piece;
        }
        if (out.isEmpty())
            continue;
        // Each line's output ends in a blank. A CR LF goes before an output whose end crosses a
        // multiple of `wrap`: with wrap 80, 15 characters after 70 give 85, and 85/80 > 70/80
        // starts a new line.
        out += u' ';
        const qsizetype was = total;
        total += out.size();
        if (wrap > 0 && total / wrap > was / wrap)
            result += QStringLiteral("\r\n");
        result += out;
    }
    // The text is replaced even when no line gave output, and the answer is always 1.
    text = result;
    return 1;
}

QString TagOnNumbered(const QString& marker, int n)
{
    // "<chunk>" and 3 give "<chunk 3>"; a marker not ending in '>' gets the number appended, so
    // "##" gives "##3".
    if (marker.endsWith(u'>'))
        return marker.left(marker.size() - 1) + u' ' + QString::number(n) + u'>';
    return marker + QString::number(n);
}

QString SameTagButSwitchedOff(const QString& marker)
{
    // A marker not starting with '<' closes with itself; otherwise the name up to the first blank
    // makes the closing tag, so "<chunk 3>" gives "</chunk>".
    if (!marker.startsWith(u'<'))
        return marker;
    QString name = marker.mid(1);
    if (name.endsWith(u'>'))
        name.chop(1);
    name = name.section(u' ', 0, 0);
    return QStringLiteral("</") + name + u'>';
}

bool ExtractChunks(
    QString& text, const QString& begin, const QString& end, const QString& contains, const QString& marker)
{
    if (begin.isEmpty() || end.isEmpty())
        return false;
    QStringList items;
    // `contains` is a comma-separated list; blank items are dropped and the rest trimmed.
    for (const QString& s : contains.split(u','))
        if (!s.trimmed().isEmpty())
            items << s.trimmed();
    QStringList chunks;
    // The next begin is searched one past the last, so chunks may overlap; a begin with no end
    // after it ends the search.
    for (qsizetype b = text.indexOf(begin); b >= 0; b = text.indexOf(begin, b + 1)) {
        const qsizetype e = text.indexOf(end, b + begin.size());
        if (e < 0)
            break;
        bool all = true;
        // Every item must occur at or after the chunk's begin, anywhere later in the text; the
        // first begin failing this ends the search.
        for (const QString& item : items)
            all = all && text.indexOf(item, b) >= 0;
        if (!all)
            break;
        // Each chunk is wrapped in the numbered marker, counted from 1, and its closing tag; the
        // chunks joined by CR LF replace the text, which is left alone when none was found.
        chunks << TagOnNumbered(marker, int(chunks.size()) + 1) + text.mid(b, e + end.size() - b)
                + SameTagButSwitchedOff(marker);
    }
    if (chunks.isEmpty())
        return false;
    text = chunks.join(QStringLiteral("\r\n"));
    return true;
}

// ---- structured files ----------------------------------------------------------

std::vector<TmxLanguage> CollectTmxSegments(const QString& text)
{
    static const QString open = QStringLiteral("<tuv xml:lang=\"");
    // Languages come back in the order first met, each gathering the segments of all its <tuv>
    // elements; names are taken verbatim between the quotes.
    std::vector<TmxLanguage> langs;
    qsizetype at = 0;
    while ((at = text.indexOf(open, at)) >= 0) {
        const qsizetype nameStart = at + open.size();
        const qsizetype nameEnd = text.indexOf(QStringLiteral("\">"), nameStart);
        if (nameEnd < 0)
            break;
        const QString name = text.mid(nameStart, nameEnd - nameStart);
        // A <tuv> without a closing tag runs to the text's end; segments are read only inside it,
        // and a segment closing past it ends that element's scan.
        qsizetype bodyEnd = text.indexOf(QStringLiteral("</tuv>"), nameEnd + 2);
        if (bodyEnd < 0)
            bodyEnd = text.size();
        auto it = std::find_if(
            langs.begin(), langs.end(), [&](const TmxLanguage& l) { return l.language == name; });
        if (it == langs.end()) {
            langs.push_back({ name, {} });
            it = langs.end() - 1;
        }
        qsizetype s = nameEnd + 2;
        while ((s = text.indexOf(QStringLiteral("<seg>"), s)) >= 0 && s < bodyEnd) {
            const qsizetype e = text.indexOf(QStringLiteral("</seg>"), s + 5);
            if (e < 0 || e > bodyEnd)
                break;
            it->segments << text.mid(s + 5, e - s - 5);
            s = e + 6;
        }
        at = bodyEnd;
    }
    return langs;
}

int SrtToStartTags(QString& text, int secondsToAdd)
{
    const bool endBreak = endsWithBreak(text);
    const QStringList lines = linesOf(text);
    QStringList out;
    int n = 0;
    for (const QString& line : lines) {
        const QString t = line.trimmed();
        bool isNumber = false;
        t.toLongLong(&isNumber);
        // Lines of digits alone, the cue numbers, are dropped; blank lines are kept.
        if (isNumber && !t.isEmpty() && std::all_of(t.begin(), t.end(), [](QChar c) { return c.isDigit(); }))
            continue;
        // Only the start of a time line is kept: hours at 0-1, minutes at 3-4, then seconds and
        // milliseconds from the six characters at 6 with the comma or point removed. Example:
        // "00:01:02,750 --> ..." gives ms 2750, rounded to 3 s, so "<start=63>" plus secondsToAdd.
        if (line.contains(QStringLiteral(" --> "))) {
            bool okH = false, okM = false, okS = false;
            const int h = line.mid(0, 2).toInt(&okH);
            const int m = line.mid(3, 2).toInt(&okM);
            QString sms = line.mid(6, 6);
            sms.remove(u',').remove(u'.');
            const int ms = sms.toInt(&okS);
            if (okH && okM && okS) {
                int s = ms / 1000;
                const int r = ms % 1000;
                // Milliseconds round to the nearest second, ties to even: 1500 gives 2, and so
                // does 2500.
                if (r > 500 || (r == 500 && (s % 2) == 1))
                    ++s;
                out << QStringLiteral("<start=%1>").arg(h * 3600 + m * 60 + s + secondsToAdd);
                ++n;
                continue;
            }
        }
        // Lines that are neither cue numbers nor readable times are kept as they are.
        out << line;
    }
    text = joined(out, endBreak);
    return n;
}

int StartTagSeconds(const QString& line)
{
    static const QString open = QStringLiteral("<start=");
    // The number between the first "<start=" and the next '>'; -1 when there is none or it is not
    // an integer.
    const qsizetype a = line.indexOf(open);
    if (a < 0)
        return -1;
    const qsizetype b = line.indexOf(u'>', a + open.size());
    if (b < 0)
        return -1;
    bool ok = false;
    const int v = line.mid(a + open.size(), b - a - open.size()).toInt(&ok);
    return ok ? v : -1;
}

QString SrtOutputName(const QString& name, const QString& speechLanguage, bool& isMaster)
{
    // Names not ending in ".srt", in any case, come back unchanged with isMaster true.
    isMaster = true;
    const qsizetype slash = name.lastIndexOf(u'/');
    const QString dir = name.left(slash + 1);
    QString file = name.mid(slash + 1);
    if (!file.endsWith(QStringLiteral(".srt"), Qt::CaseInsensitive))
        return name;
    const qsizetype firstDot = file.indexOf(u'.');
    // When more than six characters follow the first dot, the extension's dot becomes '_' and a
    // "-xx" just before it is cut: "film.en-us.srt" becomes "film.en_srt", while "film.srt" keeps
    // its name.
    if (file.size() - firstDot > 6) {
        const qsizetype u = file.size() - 4;
        file[u] = u'_';
        if (u >= 3 && file[u - 3] == u'-')
            file.remove(u - 3, 3);
    }
    const QString ext = file.mid(file.lastIndexOf(u'.'));
    // With speechLanguage "en", "film.en_srt" is a master and "film.srt" is not; the comparison
    // ignores case.
    isMaster = ext.compare(u'.' + speechLanguage + QStringLiteral("_srt"), Qt::CaseInsensitive) == 0;
    return dir + file;
}

int MarkMissingMasterTimes(const QStringList& master, QStringList& translation)
{
    // The translation is joined once, before any insertion, to test which master times it already
    // holds.
    const QString all = translation.join(QStringLiteral("\r\n"));
    int ip = 0;
    int n = 0;
    for (const QString& line : master) {
        if (!line.startsWith(QStringLiteral("<start=")) || all.contains(line))
            continue;
        const int c = StartTagSeconds(line);
        int d = -1;
        // From `ip`, the first translation start line whose time is above the master's while the
        // previous start line's (or -1 at first) is below gets the master line, marked "<***>",
        // inserted before it: a missing <start=40> lands between <start=30> and <start=50>.
        for (int j = ip; j < translation.size() - 1; ++j) {
            if (!translation[j].startsWith(QStringLiteral("<start=")))
                continue;
            const int e = StartTagSeconds(translation[j]);
            if (d < c && c < e) {
                translation.insert(j, QStringLiteral("<***>") + line);
                // The next missing master line is searched from this insertion point on.
                ip = j;
                ++n;
                break;
            }
            d = e;
        }
    }
    return n;
}

} // namespace kv::recast
