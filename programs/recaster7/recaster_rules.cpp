/*
 * Turns rule text into rule records and rule records into search items, and names the conversion
 * kinds. LoadFromFile and LoadFromStream decode a file, SetTextStr splits it into lines, and Add
 * passes each line through the virtual RuleLineFormatOK and ParsedRuleLine. In
 * TRecasterTranslationList these reject or parse a line and then put its strings into the search
 * engine's form through FinishRuleStrings. The list-wide cut flags and all_entries_LAndRbounded
 * build up over every parsed line and are reset only by Clear. TRecasterSWItems then keeps each
 * accepted record and its search item at the same index.
 */
#include "recaster_rules.h"

#include "resource_strings.h"
#include "ansi_text.h"
#include "codepages.h"
#include "search_syntax.h"

#include <QFile>

const QString kRuleSeparator = QStringLiteral("\" -> \"");

QString ConvertTypeName(TFileConvertType k)
{
    // The entries must follow the enum's ordinals, one per kind, kFileConvertTypeCount in all; an
    // ordinal outside that range gives an empty name.
    static const QString* const names[kFileConvertTypeCount] = { &_KVFromUnix, &_KVCodepageChange,
        &_KVOneChange, &_KVMultipleChanges, &_KVCharacterReplacements, &_KVWordReplacements, &_KVIntoUnicode,
        &_KVfromWord_Excel_PDF_RTF, &_KVfromTMX_format, &_KVFromHTMLEntities, &_KVFromColumnedText,
        &_KVExtracting, &_KVLemmatising, &_KVClearingMarkup, &_KVAddingTXT, &_KVSimplifyingXML,
        &_KVSwappingTagAndWord, &_KVBracketingTagNotWord, &_KVSwappingUnderscoreTagAnd_Word,
        &_KVCurlyQuotesAndDashes, &_KVUnderscoreMarkupToAngleBackets, &_KVRemovingLineBreaks,
        &_KVInsertingNumbering, &_KVEncrypting, &_KVSRTTRanscripts, &_KVMLinkingMWUsWithX, &_KVCapitalising,
        &_KVLOwercase, &_KVTitlecase, &_KVMultiWordSearch, &_KVDocumentHeader };
    const int i = int(k);
    return i >= 0 && i < kFileConvertTypeCount ? *names[i] : QString();
}

// ---- reading rule lines -------------------------------------------------------

bool TUserSuppliedTextReader::LoadFromFile(const QString& FileName, QString* error)
{
    // Clearing first leaves an empty list when the file cannot be opened; the virtual Clear also
    // resets the translation list's flags.
    Clear();
    QFile f(FileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return LoadFromStream(f.readAll());
}

bool TUserSuppliedTextReader::LoadFromStream(const QByteArray& bytes)
{
    Clear();
    // A file of 0 or 1 byte gives false with the list left empty.
    if (bytes.size() < 2)
        return false;
    kv::TextEncodingInfo info;
    const QString text = kv::decodeTextFile(bytes, kv::systemAnsiCodePage(), &info);
    // Only a UTF-16 byte-order mark sets this; UTF-8 with a mark leaves it false.
    fInUnicode
        = info.encoding == kv::TextEncoding::Utf16LeBom || info.encoding == kv::TextEncoding::Utf16BeBom;
    SetTextStr(text);
    return true;
}

void TUserSuppliedTextReader::SetTextStr(const QString& text)
{
    Clear();
    const qsizetype n = text.size();
    qsizetype start = 0;
    qsizetype i = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        // Text after a NUL is ignored, so the line before it ends there.
        if (c == 0)
            break;
        if (c == 10 || c == 11 || c == 12 || c == 13 || c == 0x2028 || c == 0x2029) {
            Add(text.mid(start, i - start));
            // The LF of a CR LF is skipped, so "a\r\nb" gives "a" and "b" rather than an empty
            // line between them.
            if (c == 13 && i + 1 < n && text[i + 1] == u'\n')
                ++i;
            start = i + 1;
        }
    }
    // A last line with no line end is still added; after a NUL break, i is the NUL's index.
    if (i > start)
        Add(text.mid(start, i - start));
}

int TUserSuppliedTextReader::Add(const QString& line)
{
    TConverterParametersRec rec;
    // A refused line is not stored, but ParsedRuleLine may already have set list-wide flags such
    // as fCut_Spaces before it failed.
    if (!RuleLineFormatOK(line) || !ParsedRuleLine(line, rec))
        return -1;
    fItems.push_back(std::move(rec));
    return int(fItems.size()) - 1;
}

// ---- parsing one rule --------------------------------------------------------

namespace {

// The text between the first and the last double quote (unchanged with fewer
// than two quotes).
QString Unquoted(const QString& s)
{
    const qsizetype a = s.indexOf(u'"');
    const qsizetype b = s.lastIndexOf(u'"');
    if (a < 0 || b <= a)
        return s;
    // Only the outer quotes go: `"a"b"` gives `a"b`.
    return s.mid(a + 1, b - a - 1);
}

} // namespace

void TRecasterTranslationList::Clear()
{
    TUserSuppliedTextReader::Clear();
    // Starts true; any starred or U-marked from-text in multiple-changes mode clears it.
    all_entries_LAndRbounded = true;
    fcut_all_tags = false;
    fcut_double_crlf = false;
    fCut_Spaces = false;
    log.clear();
}

void TRecasterTranslationList::RuleParameters(int index, TConverterParametersRec& rec) const
{
    if (index >= 0 && index < Count())
        rec = fItems[size_t(index)];
    else
        rec = TConverterParametersRec {};
}

bool TRecasterTranslationList::RuleLineFormatOK(const QString& line) const
{
    // The first character is tested untrimmed, so a line with a leading space, or any other first
    // character, is refused.
    const bool ok = !line.isEmpty() && (line[0] == u'/' || line[0] == u'"');
    if (!ok && logging)
        const_cast<QStringList&>(log) << line + QStringLiteral("-- not formatted right");
    return ok;
}

bool TRecasterTranslationList::ParsedRuleLine(const QString& line, TConverterParametersRec& rec)
{
    if (logging)
        log << QStringLiteral("looking at ") + line;
    QString s = line.trimmed();
    if (s.isEmpty())
        return false;
    // Each line starts from a fresh record; U_Specified is per line, while the S and E flags stay
    // set for the whole list.
    rec = TConverterParametersRec {};
    rec.original_string = line;
    rec.asterisk_search = 1000;
    U_Specified = false;
    bool wholeWord = false;
    if (s.startsWith(u'/')) {
        rec.flags = kv::sw_case_sensitive;
        qsizetype i = 1;
        // Letters are read up to the first space, in either case; unknown letters are skipped.
        for (; i < s.size() && s[i] != u' '; ++i) {
            switch (s[i].toUpper().unicode()) {
            case u'A':
                rec.set(rgp_add);
                break;
            case u'C':
                rec.flags |= kv::sw_confirm;
                break;
            case u'I':
                rec.flags &= uint8_t(~kv::sw_case_sensitive);
                break;
            case u'S':
                fCut_Spaces = true;
                break;
            case u'L':
                rec.set(rgp_literal_strings);
                break;
            case u'E':
                fcut_double_crlf = true;
                break;
            case u'U':
                U_Specified = true;
                break;
            case u'W':
                wholeWord = true;
                break;
            default:
                break;
            }
        }
        // Without a space the prefix stays in s, and the separator search below then decides.
        if (i < s.size())
            s = s.mid(i + 1).trimmed();
    }
    // Matched only exactly, after the prefix; params = 0 drops an A, and the single space keeps
    // the from-text non-empty so the rule is kept.
    if (s == QStringLiteral("\"<*>\" -> \"\"")) {
        rec.params = 0;
        rec.set(rgp_all_tags);
        rec.convert_from = QStringLiteral(" ");
        fcut_all_tags = true;
        return true;
    }
    if (rec.has(rgp_add)) {
        const qsizetype a = s.indexOf(u'"');
        const qsizetype b = a < 0 ? -1 : s.indexOf(u'"', a + 1);
        if (b > a) {
            // For `"x" START ...` add_str is "x" and add_at_start true; any other word means the
            // end.
            rec.add_str = s.mid(a + 1, b - a - 1);
            const QString where = s.mid(b + 1).trimmed().section(u' ', 0, 0).toUpper();
            rec.add_at_start = where == QStringLiteral("START");
        }
    }
    // For `"colour" -> "color"` sep is 7, the closing quote, so the left part is `"colour"` and
    // the right part starts at 12 with `"color"`.
    const qsizetype sep = s.indexOf(kRuleSeparator);
    if (sep < 0) {
        if (logging)
            log << QStringLiteral("** no \" -> \" found in ") + s;
        return false;
    }
    QString from = Unquoted(s.left(sep + 1).trimmed());
    if (logging)
        log << QStringLiteral("convert from =") + from;
    // In multiple-changes mode the prefix flags are replaced by those read from the from-text;
    // with U, "cat" becomes "*cat*".
    if (mode == RG_multiple_changes) {
        if (from.startsWith(u'*') || from.endsWith(u'*'))
            all_entries_LAndRbounded = false;
        if (U_Specified) {
            all_entries_LAndRbounded = false;
            if (!from.startsWith(u'*'))
                from.prepend(u'*');
            if (!from.endsWith(u'*'))
                from.append(u'*');
        }
        rec.flags = kv::FlagsFromSW(from);
    } else if (wholeWord) {
        rec.flags |= kv::sw_whole_word;
    }
    rec.convert_from = from;
    rec.convert_to = Unquoted(s.mid(sep + kRuleSeparator.size() - 1).trimmed());
    if (logging)
        log << QStringLiteral("convert to =") + rec.convert_to;
    FinishRuleStrings(rec);
    // A rule is kept only when its from-text is still non-empty after finishing.
    return !rec.convert_from.isEmpty();
}

void TRecasterTranslationList::FinishRuleStrings(TConverterParametersRec& rec) const
{
    // Both strings are retained first and restored last, so the translation steps in between work
    // on the retained form.
    QString from = kv::Parse_Retain(rec.convert_from);
    QString to = kv::Parse_Retain(rec.convert_to);
    if (!rec.has(rgp_literal_strings)) {
        from = kv::DoMainParse_Translates(from);
        // An inner "*(n)" gives the longest run the asterisk may cover.
        for (qsizetype i = 1; i + 1 < from.size(); ++i) {
            // Only the first inner "*(" is looked at, from the second character on; "a*(5)b" gives
            // span 5 and "a*b", while a non-positive or unreadable count is left in the text and
            // the span stays 1000.
            if (from[i] != QChar(kv::kSwAnyRun) || from[i + 1] != u'(')
                continue;
            const qsizetype close = from.indexOf(u')', i + 2);
            if (close < 0)
                break;
            bool ok = false;
            const int n = from.mid(i + 2, close - i - 2).toInt(&ok);
            if (ok && n > 0) {
                rec.asterisk_search = n;
                from.remove(i + 1, close - i);
            }
            break;
        }
    }
    from = kv::KVFormattedReadableStringToWorkString(from);
    to = kv::KVFormattedReadableStringToWorkString(to);
    const qsizetype between = from.indexOf(QChar(kv::kSwWordsBetween));
    if (between >= 0) {
        // Any words between two parts: whole words, unless an end is a "*".
        rec.set(rgp_whole_string_of_words);
        if (!from.startsWith(QChar(kv::kSwAnyRun)) && !from.endsWith(QChar(kv::kSwAnyRun)))
            rec.flags |= kv::sw_whole_word;
        rec.convert_from_left = kv::Parse_Restore(from.left(between));
        // The right part starts three units after the marker's position.
        rec.convert_from_right = kv::Parse_Restore(from.mid(between + 3));
    }
    rec.convert_from = kv::Parse_Restore(from);
    rec.convert_to = kv::Parse_Restore(to);
    // indexOf answers -1 when there is no placeholder, so this gives 0; a placeholder at index 4
    // gives 5.
    rec.number_pos = int(rec.convert_from.indexOf(QChar(kv::kSwNumber)) + 1);
}

// ---- search items ------------------------------------------------------------

TRecasterSWItems::TRecasterSWItems(uint32_t anLCID)
    : kv::TSearchWordItems(anLCID, false)
{
    translate = false;
}

bool TRecasterSWItems::AddASearchWord(const TConverterParametersRec& rec)
{
    // Marked changed even when the rule is refused below.
    changed = true;
    // An add rule is searched for by its add text, not its from-text.
    const QString& word = rec.has(rgp_add) ? rec.add_str : rec.convert_from;
    if (word.isEmpty())
        return false;
    // arr and searchItems are pushed together, so index i of one matches index i of the other; the
    // item's span comes from the rule's asterisk span.
    arr.push_back(rec);
    kv::TSearchWordItem item(rec.original_string, word, rec.flags);
    item.span = rec.asterisk_search;
    searchItems.push_back(std::move(item));
    return true;
}
