#pragma once
// The result lists of Glyphscan7 and everything that turns them into text: the
// character list (one row per UTF-16 code unit that occurred, plus tab and
// carriage return always), the n-gram list, the row and share texts the grids
// and the clipboard copy show, the encoding summary of a run, and the converted
// copies of texts (each character row's replacement applied).
//
// No widgets: the window (glyphscanU) shows these lists in its grids.
#include "glyphscan_work.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

enum TCharKind { c_letter, c_digit, c_punct, c_other, c_control };

// One row of the character list.
struct TCharDataRec {
    TCharKind charkind = c_other;
    QString code_name; // the character itself, or the name of tab, line feed, CR, space
    QString replacement; // what converted copies put in its place (first unit only)
    QString wd_class; // the Unicode category name, for c_other rows
    int code_number = 0;
    int64_t freq = 0;
    std::array<int64_t, kWordPositions> word_positions {}; // letters only
};

// The rows of a run's characters in code order, with the total their shares
// are relative to (codes 32 and above).
class TCharDataList {
public:
    std::vector<TCharDataRec> items;
    int64_t total_characters = 0;

    void Clear()
    {
        items.clear();
        total_characters = 0;
    }
    int Count() const { return int(items.size()); }
};

// The n-grams of a run in n-gram order, with the sum of their frequencies.
class TCharGramList {
public:
    std::vector<TCharGramRec> items;
    int64_t total_chargrams = 0;

    void Clear()
    {
        items.clear();
        total_chargrams = 0;
    }
    int Count() const { return int(items.size()); }
};

// Columns of the character grid (14) and the n-gram grid (5), in order.
QStringList CharactersColumnTitles();
QStringList CharGramsColumnTitles();
// The positions the grids show and copy (the character columns less six).
inline constexpr int kShownPositions = 8;

// Fills the character list from the run's counts. Codes 9 and 13 always get a row.
void BuildCharacterList(const TGlyphscanWork& work, TCharDataList& list);
// Fills the n-gram list from the run's n-grams, in n-gram order.
void BuildCharGramList(const TGlyphscanWork& work, TCharGramList& list);

// The kind of a code unit by its Unicode properties, and the category name of
// c_other units.
TCharKind CharKindOf(char16_t u);
QString CategoryNameOf(char16_t u);
// The Unicode name of a code unit (empty when it has none, e.g. a surrogate half).
QString CharacterNameOf(char16_t u);

// freq x 100 / total as "12.34 %" (with thousands separators); a total of 0
// leaves freq x 100 unchanged.
QString ShareText(int64_t freq, int64_t total);
QString CharShareText(const TCharDataRec& rec, const TCharDataList& list);
QString CharKindText(const TCharDataRec& rec);
QString WordPositionText(TInitialMedialFinal position);
QString CharGramShareText(const TCharGramRec& rec, const TCharGramList& list);

// A number in the user's format (digit grouping).
QString UserNumberText(int64_t n);

// One line of the clipboard copy, without its line end.
QString CharRowForCopy(const TCharDataRec& rec, const TCharDataList& list);
QString CharGramRowText(const TCharGramRec& rec, const TCharGramList& list);
QString CharGramRowForCopy(const TCharGramRec& rec, const TCharGramList& list);
// The same by index; empty past the end.
QString CharDataRowTextAt(const TCharDataList& list, int index);
QString CharGramRowTextAt(const TCharGramList& list, int index);

// The whole clipboard texts: a title line, then one line per row, each ended by
// CR LF; lettersOnly leaves out every row that is not a letter.
QString CharacterListCopyText(const TCharDataList& list, bool lettersOnly = false);
QString CharGramListCopyText(const TCharGramList& list);

// The file-information and results labels after a run. typedName is the folder
// or file as the user typed it.
struct TEncodingSummary {
    QString fileInfo;
    QString results;
};
TEncodingSummary ShowEncodingSummary(const TGlyphscanWork& work, const QString& typedName);

// The total label: "N characters" after a character run, "N chargrams" (distinct
// entries) after an n-gram run.
QString CharacterTotalText(const TCharDataList& list);
QString CharGramTotalText(const TCharGramList& list);

// Converted copies.
inline const QString kConvertedExtension = QStringLiteral(".chars_converted.txt");

// Copies into `conversions` every row whose replacement differs from its
// code_name, both non-empty; returns their number.
int BuildConversionList(const TCharDataList& all, TCharDataList& conversions);
// The source with every row's character replaced by the first unit of its
// replacement (rows with an empty replacement are left out).
QString ApplyConversions(const TCharDataList& conversions, const QString& source);
// The replacements of a conversion list as a question shows them: "U+0007 by
// a space, U+00E9 by \"e\"", the first maxShown of them, then how many more.
QString ConversionsText(const TCharDataList& conversions, int maxShown = 8);
// The copy's name: the source's extension replaced (a.txt -> a.chars_converted.txt).
QString ConvertedFileName(const QString& source);
// True for the name of a converted copy (never a text of a run).
bool IsConvertedCopy(const QString& fileName);
// Applies the conversions to the source's text (decoded as the analysis decoded
// it; a U+FEFF at its start, the source's own mark, is left out) and saves the
// copy beside the source as UTF-16LE with mark, every line ended by CR LF. An
// existing copy is replaced only when mayReplace. False with the reason when the
// copy exists and may not be replaced, or cannot be written.
bool ConvertFile(const TCharDataList& conversions, const QString& source, const QString& text,
    bool mayReplace, QString* error = nullptr);
