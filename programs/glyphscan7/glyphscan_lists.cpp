/*
 * Turns Glyphscan7's counts into the character and n-gram lists, formats their cells and copy
 * text, summarises the file encodings, and builds and applies the character conversions used to
 * write a converted copy. BuildCharacterList scans all 65536 UTF-16 code units of
 * work.character_data, keeps each code that occurred plus tab and CR, and classifies them with
 * ICU; BuildCharGramList takes the n-grams already sorted by the work. A share is a row's
 * frequency against its list's total, which the build functions add up while filling the list.
 * BuildConversionList picks the rows whose replacement differs from their name, and ConvertFile
 * applies these to a text and saves it next to the source.
 */
#include "glyphscan_lists.h"

#include "resource_strings.h"
#include "yield_process.h"
#include "ansi_text.h"
#include "kv_files.h"
#include "kv_format.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <unicode/uchar.h>

namespace {

const QString kTab = QStringLiteral("\t");
const QString kCrLf = QStringLiteral("\r\n");

// The category names, by ICU's general category value.
QString categoryName(int8_t category)
{
    // Some names differ from ICU's own wording; U_START_PUNCTUATION, for example, is shown as
    // OpenPunctuation. An unknown value gives an empty name.
    switch (category) {
    case U_UNASSIGNED:
        return QStringLiteral("Unassigned");
    case U_UPPERCASE_LETTER:
        return QStringLiteral("UppercaseLetter");
    case U_LOWERCASE_LETTER:
        return QStringLiteral("LowercaseLetter");
    case U_TITLECASE_LETTER:
        return QStringLiteral("TitlecaseLetter");
    case U_MODIFIER_LETTER:
        return QStringLiteral("ModifierLetter");
    case U_OTHER_LETTER:
        return QStringLiteral("OtherLetter");
    case U_NON_SPACING_MARK:
        return QStringLiteral("NonSpacingMark");
    case U_ENCLOSING_MARK:
        return QStringLiteral("EnclosingMark");
    case U_COMBINING_SPACING_MARK:
        return QStringLiteral("CombiningMark");
    case U_DECIMAL_DIGIT_NUMBER:
        return QStringLiteral("DecimalNumber");
    case U_LETTER_NUMBER:
        return QStringLiteral("LetterNumber");
    case U_OTHER_NUMBER:
        return QStringLiteral("OtherNumber");
    case U_SPACE_SEPARATOR:
        return QStringLiteral("SpaceSeparator");
    case U_LINE_SEPARATOR:
        return QStringLiteral("LineSeparator");
    case U_PARAGRAPH_SEPARATOR:
        return QStringLiteral("ParagraphSeparator");
    case U_CONTROL_CHAR:
        return QStringLiteral("Control");
    case U_FORMAT_CHAR:
        return QStringLiteral("Format");
    case U_PRIVATE_USE_CHAR:
        return QStringLiteral("PrivateUse");
    case U_SURROGATE:
        return QStringLiteral("Surrogate");
    case U_DASH_PUNCTUATION:
        return QStringLiteral("DashPunctuation");
    case U_START_PUNCTUATION:
        return QStringLiteral("OpenPunctuation");
    case U_END_PUNCTUATION:
        return QStringLiteral("ClosePunctuation");
    case U_CONNECTOR_PUNCTUATION:
        return QStringLiteral("ConnectPunctuation");
    case U_OTHER_PUNCTUATION:
        return QStringLiteral("OtherPunctuation");
    case U_MATH_SYMBOL:
        return QStringLiteral("MathSymbol");
    case U_CURRENCY_SYMBOL:
        return QStringLiteral("CurrencySymbol");
    case U_MODIFIER_SYMBOL:
        return QStringLiteral("ModifierSymbol");
    case U_OTHER_SYMBOL:
        return QStringLiteral("OtherSymbol");
    case U_INITIAL_PUNCTUATION:
        return QStringLiteral("InitialPunctuation");
    case U_FINAL_PUNCTUATION:
        return QStringLiteral("FinalPunctuation");
    default:
        return QString();
    }
}

// The name shown instead of the character for tab, line feed, CR and space;
// empty for every other code.
QString specialName(int u)
{
    // BuildCharacterList uses these names as both code_name and replacement, so these four codes
    // never count as conversions.
    switch (u) {
    case 9:
        return _KVTab;
    case 10:
        return _KVLineFeed;
    case 13:
        return _KVCarriageReturn;
    case 32:
        return _KVSpace;
    default:
        return QString();
    }
}

QString quotedStr(const QString& s)
{
    // Doubles each single quote and wraps the result in single quotes: a'b gives 'a''b'.
    QString out = s;
    out.replace(u'\'', QStringLiteral("''"));
    return u'\'' + out + u'\'';
}

} // namespace

QStringList CharactersColumnTitles()
{
    return { _KVCode, _KVCharacter, _KVQ, _KVType, QStringLiteral("%"), _KVFreq, _KVPosition1, _KV2nd, _KV3rd,
        _KV4th, _KV5th, _KV6th, _KV7th, _KV8th };
}

QStringList CharGramsColumnTitles()
{
    return { _KVN, _KVChargram, _KVFreq, QStringLiteral("%"), _KVPosition };
}

TCharKind CharKindOf(char16_t u)
{
    // The first match among letter, decimal digit and punctuation wins; everything else, including
    // spaces and control characters, becomes c_other.
    const uint32_t mask = U_GET_GC_MASK(UChar32(u));
    if (mask & U_GC_L_MASK)
        return c_letter;
    if (mask & U_GC_ND_MASK)
        return c_digit;
    if (mask & U_GC_P_MASK)
        return c_punct;
    return c_other;
}

QString CategoryNameOf(char16_t u)
{
    return categoryName(u_charType(UChar32(u)));
}

QString CharacterNameOf(char16_t u)
{
    char buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    // U_EXTENDED_CHAR_NAME also gives placeholder names to code points without a name, such as
    // controls. An error status or a zero length gives an empty text.
    const int32_t n = u_charName(UChar32(u), U_EXTENDED_CHAR_NAME, buffer, int32_t(sizeof buffer), &status);
    if (U_FAILURE(status) || n <= 0)
        return QString();
    return QString::fromLatin1(buffer, n);
}

void BuildCharacterList(const TGlyphscanWork& work, TCharDataList& list)
{
    list.Clear();
    for (int u = 0; u < 65536; ++u) {
        const int64_t count = work.character_data[size_t(u)];
        // Codes with a zero count are skipped, except tab and CR, which always get a row.
        if (count == 0 && u != 9 && u != 13)
            continue;
        TCharDataRec rec;
        rec.code_number = u;
        rec.freq = count;
        const QString special = specialName(u);
        if (!special.isEmpty()) {
            rec.code_name = special;
            rec.replacement = special;
        } else {
            rec.code_name = QString(QChar(char16_t(u)));
            // Other codes below 32 get a space as their replacement, so they become conversions to
            // a space; for example, code 12 keeps its character as code_name and ' ' as
            // replacement.
            rec.replacement = u > 31 ? rec.code_name : QStringLiteral(" ");
        }
        rec.charkind = CharKindOf(char16_t(u));
        if (rec.charkind == c_other)
            rec.wd_class = CategoryNameOf(char16_t(u));
        // Word positions are looked up only for letters from kFirstPositionCode on; other rows
        // keep their record's initial values.
        if (rec.charkind == c_letter && u >= kFirstPositionCode)
            for (int p = 1; p <= kWordPositions; ++p)
                rec.word_positions[size_t(p - 1)] = work.WordPositionCount(p, u);
        // Codes below 32 are left out of the total, so the share of every row, these included, is
        // measured against the count of the other characters.
        if (u >= 32)
            list.total_characters += count;
        list.items.push_back(std::move(rec));
    }
}

void BuildCharGramList(const TGlyphscanWork& work, TCharGramList& list)
{
    list.Clear();
    list.items = work.SortedCharGrams();
    for (const TCharGramRec& rec : list.items)
        list.total_chargrams += rec.freq;
}

QString ShareText(int64_t freq, int64_t total)
{
    // With a zero total, the frequency times 100 is shown. For example, 3 out of 1200 passes 0.25
    // to Format.
    const double share = total != 0 ? double(freq) * 100.0 / double(total) : double(freq) * 100.0;
    return Format(QStringLiteral("%.2n %%"), { share });
}

QString CharShareText(const TCharDataRec& rec, const TCharDataList& list)
{
    return ShareText(rec.freq, list.total_characters);
}

QString CharGramShareText(const TCharGramRec& rec, const TCharGramList& list)
{
    return ShareText(rec.freq, list.total_chargrams);
}

QString CharKindText(const TCharDataRec& rec)
{
    switch (rec.charkind) {
    case c_letter:
        return _KVLetter;
    case c_digit:
        return _KVDigit;
    case c_punct:
        return _KVPunctuation;
    case c_other:
        return rec.wd_class;
    case c_control:
        break;
    }
    return QString();
}

QString WordPositionText(TInitialMedialFinal position)
{
    switch (position) {
    case word_initial:
        return _KVWordInitial;
    case word_medial:
        return _KVWordMedial;
    case word_final:
        return _KVWordFinal;
    }
    return QString();
}

QString UserNumberText(int64_t n)
{
    return QLocale::system().toString(qlonglong(n));
}

QString CharRowForCopy(const TCharDataRec& rec, const TCharDataList& list)
{
    QString line = QString::number(rec.code_number) + kTab;
    // Codes above 32 get their character quoted with a space on each side; for code 65 that is ' A
    // ' in single quotes. Codes up to 32 keep their plain name, such as the tab's name.
    line += rec.code_number > 32 ? quotedStr(u' ' + rec.code_name + u' ') : rec.code_name;
    // The copy order is code, character, share, kind, frequency, as in CharacterListCopyText's
    // titles; unlike the grid there is no replacement column, and share comes before kind.
    line += kTab + CharShareText(rec, list) + kTab + CharKindText(rec) + kTab + QString::number(rec.freq);
    // A tab and a position cell are written kShownPositions times, left empty for non-letters, so
    // every line has the same number of fields.
    for (int p = 0; p < kShownPositions; ++p) {
        line += kTab;
        if (rec.charkind == c_letter)
            line += QString::number(rec.word_positions[size_t(p)]);
    }
    return line;
}

QString CharGramRowText(const TCharGramRec& rec, const TCharGramList& list)
{
    return rec.chargram + kTab + QString::number(rec.freq) + kTab + CharGramShareText(rec, list) + kTab
        + WordPositionText(rec.word_position);
}

QString CharGramRowForCopy(const TCharGramRec& rec, const TCharGramList& list)
{
    return CharGramRowText(rec, list);
}

QString CharDataRowTextAt(const TCharDataList& list, int index)
{
    if (index < 0 || index >= list.Count())
        return QString();
    return CharRowForCopy(list.items[size_t(index)], list);
}

QString CharGramRowTextAt(const TCharGramList& list, int index)
{
    if (index < 0 || index >= list.Count())
        return QString();
    return CharGramRowText(list.items[size_t(index)], list);
}

QString CharacterListCopyText(const TCharDataList& list, bool lettersOnly)
{
    // These titles differ from the grid's: no replacement column, and % comes before the type.
    QStringList titles { _KVCode, _KVCharacter, QStringLiteral("%"), _KVType, _KVFreq, _KVPosition1, _KV2nd,
        _KV3rd, _KV4th, _KV5th, _KV6th, _KV7th, _KV8th };
    QString text = titles.join(kTab) + kCrLf;
    for (const TCharDataRec& rec : list.items) {
        if (lettersOnly && rec.charkind != c_letter)
            continue;
        text += CharRowForCopy(rec, list);
        text += kCrLf;
    }
    return text;
}

QString CharGramListCopyText(const TCharGramList& list)
{
    const QStringList titles { _KVChargram, _KVFreq, QStringLiteral("%"), _KVPosition };
    QString text = titles.join(kTab) + kCrLf;
    for (const TCharGramRec& rec : list.items) {
        text += CharGramRowForCopy(rec, list);
        text += kCrLf;
    }
    return text;
}

TEncodingSummary ShowEncodingSummary(const TGlyphscanWork& work, const QString& typedName)
{
    TEncodingSummary out;
    // With a single file, the later tests win: UTF-8 over big-endian over Unicode over ANSI.
    // results then shows the typed name.
    if (work.files_processed == 1) {
        out.fileInfo = _KVAnsi;
        if (work.unicode_texts > 0)
            out.fileInfo = _KVUnicode;
        if (work.unicode_reversed_texts > 0)
            out.fileInfo = _KVUnicodeBigEndian;
        if (work.UTF8_Texts > 0)
            out.fileInfo = _KVUTF8;
        out.results = typedName;
        return out;
    }
    QStringList parts;
    // ANSI is what remains after the Unicode and UTF-8 files, and unicode_texts is treated as
    // including the big-endian ones. For example, 10 files with 4 Unicode (1 of them big-endian)
    // and 2 UTF-8 give ANSI 4, Unicode 3, big-endian 1 and UTF-8 2.
    const int64_t ansi = work.files_processed - work.unicode_texts - work.UTF8_Texts;
    if (ansi > 0)
        parts << _KVAnsi + QStringLiteral(": ") + QString::number(ansi);
    if (work.unicode_texts > 0) {
        if (work.unicode_reversed_texts > 0)
            parts << _KVUnicode + QStringLiteral(": ")
                    + QString::number(work.unicode_texts - work.unicode_reversed_texts) + QStringLiteral("; ")
                    + _KVUnicodeBigEndian + QStringLiteral(": ")
                    + QString::number(work.unicode_reversed_texts);
        else
            parts << _KVUnicode + QStringLiteral(": ") + QString::number(work.unicode_texts);
    }
    if (work.UTF8_Texts > 0)
        parts << _KVUTF8 + QStringLiteral(": ") + QString::number(work.UTF8_Texts);
    out.fileInfo = parts.join(QStringLiteral("; "));
    out.results = Format(_KVBasedOnNmanyFiles, { double(work.files_processed) });
    return out;
}

QString CharacterTotalText(const TCharDataList& list)
{
    return Format(_KVNManyX, { double(list.total_characters), _KVCharacters });
}

QString CharGramTotalText(const TCharGramList& list)
{
    return Format(_KVNManyX, { double(list.Count()), _KVChargrams });
}

int BuildConversionList(const TCharDataList& all, TCharDataList& conversions)
{
    conversions.Clear();
    for (const TCharDataRec& rec : all.items) {
        MyYieldProcess();
        // A row is a conversion when both texts are set and differ; for example, a control below
        // 32 other than tab, line feed and CR, whose replacement is a space.
        if (!rec.code_name.isEmpty() && !rec.replacement.isEmpty() && rec.code_name != rec.replacement)
            conversions.items.push_back(rec);
    }
    return conversions.Count();
}

QString ApplyConversions(const TCharDataList& conversions, const QString& source)
{
    QString result = source;
    for (const TCharDataRec& rec : conversions.items) {
        MyYieldProcess();
        if (rec.replacement.isEmpty())
            continue;
        // Only the first character of the replacement is used, so each code becomes exactly one
        // character and the text keeps its length.
        result.replace(QChar(char16_t(rec.code_number)), rec.replacement.at(0));
    }
    return result;
}

QString ConversionsText(const TCharDataList& conversions, int maxShown)
{
    QStringList parts;
    for (const TCharDataRec& rec : conversions.items) {
        if (parts.size() == maxShown) {
            // After maxShown entries, the rest are summarised as a count; 12 conversions with
            // maxShown 10 give ten entries and then "2 more".
            parts << QStringLiteral("%1 more").arg(conversions.Count() - maxShown);
            break;
        }
        const QChar by = rec.replacement.isEmpty() ? QChar(u' ') : rec.replacement.at(0);
        // The code is written as four upper-case hex digits; code 12, for example, gives U+000C.
        const QString code = QStringLiteral("%1").arg(rec.code_number, 4, 16, QLatin1Char('0')).toUpper();
        parts << QStringLiteral("U+%1 by %2")
                     .arg(code, by == u' ' ? QStringLiteral("a space") : QStringLiteral("\"%1\"").arg(by));
    }
    return parts.join(QStringLiteral(", "));
}

QString ConvertedFileName(const QString& source)
{
    const QFileInfo info(source);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    // Only the last extension is replaced, and a name whose only dot is its first character keeps
    // it: notes.txt gives notes plus kConvertedExtension, and .profile gives .profile plus
    // kConvertedExtension.
    const QString base = dot > 0 ? name.left(dot) : name;
    return info.dir().filePath(base + kConvertedExtension);
}

bool IsConvertedCopy(const QString& fileName)
{
    return fileName.endsWith(kConvertedExtension, Qt::CaseInsensitive);
}

bool ConvertFile(const TCharDataList& conversions, const QString& source, const QString& text,
    bool mayReplace, QString* error)
{
    const QString target = ConvertedFileName(source);
    // An existing target is refused unless mayReplace is set; error, when given, names it.
    if (!mayReplace && kv::nameTaken(target)) {
        if (error)
            *error = QStringLiteral("%1 already exists and was not replaced.").arg(target);
        return false;
    }
    QStringView body(text);
    // A leading U+FEFF is removed so it is not carried into the converted text. The lines are then
    // rejoined with CR LF before the conversions are applied.
    if (body.startsWith(QChar(0xFEFF)))
        body = body.mid(1);
    const QString converted = ApplyConversions(conversions, kv::joinCrlf(kv::splitLines(body)));
    return kv::saveFileAtomically(target, kv::encodeUtf16LeWithBom(converted), error);
}
