#pragma once
// Unit: RecasterSearchEngine (conversion kinds, rule lists and the search-and-replace pass)
// Recaster7's conversion kinds and its search-and-replace rules.
//
// A rule reads `"from" -> "to"`, optionally behind a prefix of option letters
// (`/IC "colour" -> "color"`). A rule file ("convert.txt") holds one rule per
// line; a rule typed in the window is turned into the same line form
// (TRecaster::TranslationOneOffStringsProcessed). TRecasterTranslationList reads
// and parses the lines into TConverterParametersRec records; TRecasterSWItems
// holds the search items the runtime's search engine looks for, one record per
// item in `arr`.
//
// Option letters: A add (parsed, never applied), C confirm each change, I ignore
// case, L literal (no wildcards), U add "*" at each free end, S cut redundant
// spaces and E cut double line breaks (each on any line, for the whole list),
// W whole words (one-off rules). In a rule file the case and whole-word
// flags come from the from-text itself (kv::FlagsFromSW), the C and I letters
// only count in one-off rules.
//
// After parsing, a from-text is in the search engine's form (search_syntax.h):
// "*" is U+001D, "#" U+001B, "~" the words-between marker; "*(n)" sets the
// rule's asterisk span; the escapes {CHR(42)} {CHR(35)} {CHR(39)} {CHR(126)} are
// the literal characters. `"<*>" -> ""` (exactly) removes every tag.
//
// Rule files are read by the suite's one text-file rule: a UTF-16 or UTF-8
// byte-order mark decides, else valid UTF-8, else the ANSI code page.
#include "search_engine.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The conversion kinds, by ordinal (a set of them is a 32-bit mask, bit n for
// ordinal n).
enum TFileConvertType : int {
    RG_from_Unix = 0,
    RG_from_Codepage,
    RG_one_change,
    RG_multiple_changes,
    RG_Replace_chars,
    RG_Replace_words,
    RG_into_Unicode,
    RG_from_Word_Excel_PDF_RTF,
    RG_TMX_Files,
    RG_from_HTML_entities,
    RG_from_columned_text,
    RG_extracting,
    RG_lemmatising,
    RG_clearing_Markup,
    RG_adding_TXT,
    RG_XML_simplify,
    RG_swapping_tag_and_word,
    RG_angle_bracket_words,
    RG_COCOA_To_Tag_Word,
    RG_curlies_and_dashes,
    RG_COCOA_To_Word_Tag,
    RG_RemovingLineBreaks,
    RG_InsertingParaNumbers,
    RG_encrypting,
    RG_SRT_Transcripts,
    RG_MWU_Underscoring,
    RG_Force_Capitals,
    RG_Force_LowerCase,
    RG_Force_Titlecase,
    RG_MWU_search,
    RG_Cut_Header,
};
inline constexpr int kFileConvertTypeCount = 31;

struct TSetOfTFileConvertType {
    uint32_t bits = 0;
    bool has(TFileConvertType k) const { return (bits >> int(k)) & 1u; }
    TSetOfTFileConvertType& operator<<(TFileConvertType k)
    {
        bits |= 1u << int(k);
        return *this;
    }
    void remove(TFileConvertType k) { bits &= ~(1u << int(k)); }
    bool empty() const { return bits == 0; }
};

// The display name of a kind (the runtime's resource strings, in ordinal order).
QString ConvertTypeName(TFileConvertType k);

enum TConverterParams : uint8_t { rgp_add = 0, rgp_all_tags, rgp_whole_string_of_words, rgp_literal_strings };
using TConverterParamsSet = uint8_t; // bit n for TConverterParams n

// One rule.
struct TConverterParametersRec {
    uint8_t flags = 0; // search flags: 1 whole word, 2 confirm, 4 case-sensitive
    TConverterParamsSet params = 0;
    bool add_at_start = false;
    int number_pos = 0; // 1-based position of the number placeholder in convert_from, 0 none
    int asterisk_search = 1000; // longest run an inner "*" may cover
    int post_params = 0;
    QString add_str, original_string, convert_from_left, convert_from_right, convert_from, convert_to;

    bool has(TConverterParams p) const { return (params >> p) & 1u; }
    void set(TConverterParams p) { params |= uint8_t(1u << p); }
};
using TConverterParametersRecArray = std::vector<TConverterParametersRec>;

// A list of rules read from a text (one rule per line).
class TUserSuppliedTextReader {
public:
    virtual ~TUserSuppliedTextReader() = default;

    bool fInUnicode = false; // the file had a UTF-16 byte-order mark

    // Clears the list and reads the file. False when it cannot be read.
    bool LoadFromFile(const QString& FileName, QString* error = nullptr);
    // Reads rules from a file's bytes; false for fewer than 2 bytes.
    bool LoadFromStream(const QByteArray& bytes);
    // Clears the list and adds every line of the text. Lines end at LF, VT,
    // FF, CR (CR LF is one end), U+2028 and U+2029; a NUL ends the text.
    void SetTextStr(const QString& text);
    // Adds a line when it is a rule; the index, or -1 when it was not taken.
    int Add(const QString& line);

    virtual void Clear() { fItems.clear(); }
    int Count() const { return int(fItems.size()); }
    const TConverterParametersRec& Items(int i) const { return fItems[size_t(i)]; }

protected:
    // Parses one line; false when it gives no rule.
    virtual bool ParsedRuleLine(const QString& line, TConverterParametersRec& rec) = 0;
    virtual bool RuleLineFormatOK(const QString& line) const = 0;

    std::vector<TConverterParametersRec> fItems;
};

class TRecasterTranslationList : public TUserSuppliedTextReader {
public:
    bool fCut_Spaces = false;
    bool all_entries_LAndRbounded = true;
    bool fcut_all_tags = false;
    bool fcut_double_crlf = false;
    bool U_Specified = false;
    TFileConvertType mode = RG_multiple_changes;
    bool logging = false;
    QStringList log; // what was refused and why (when logging)

    void Clear() override;
    // A copy of the rule, or a zeroed record for an index out of range.
    void RuleParameters(int index, TConverterParametersRec& rec) const;
    // True when no rule of a rule file has "*" at either end of its from-text.
    bool MayHaveForgottenToPutAsterisks() const
    {
        return all_entries_LAndRbounded && mode == RG_multiple_changes;
    }

protected:
    bool ParsedRuleLine(const QString& line, TConverterParametersRec& rec) override;
    bool RuleLineFormatOK(const QString& line) const override;

private:
    void FinishRuleStrings(TConverterParametersRec& rec) const;
};

// The engine's search items, one rule record per item.
class TRecasterSWItems : public kv::TSearchWordItems {
public:
    explicit TRecasterSWItems(uint32_t anLCID);
    // One rule record and one search word per rule, in rule order. The search
    // words are built here as they stand (spaces at their ends included), not
    // through AddedSearchWords, which trims and merges equal words.
    TConverterParametersRecArray arr;
    std::vector<kv::TSearchWordItem> searchItems;
    // Adds the rule and its search word; false when the rule has none.
    bool AddASearchWord(const TConverterParametersRec& rec);
    int RuleCount() const { return int(arr.size()); }
    void ClearAll()
    {
        Clear();
        arr.clear();
        searchItems.clear();
    }
};

// The rule separator: a double quote, " -> ", a double quote.
extern const QString kRuleSeparator;
