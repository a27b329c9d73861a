#pragma once
// Unit: TagHandlingGeneral (the tag handler)
// The tag handler: turns the user's tag lists, text markers and section
// selections into changes of one chunk of text and of its kind array.
//
// One handler serves a whole run of texts. Before a run, LoadChangedTagLists()
// picks up the lists the hub reports as changed; per chunk the text reader calls
// the buffer operations below, each working in place on the chunk's UTF-16 text
// and its kind array (one word per character, see char_types.h, plus two zero
// words after the last character).
//
// Kind values written here:
//   0x800        a character of a blanked or marked stretch (excluded tag, the
//                tail of a translated entity, an unwanted tag)
//   0x801 + n    a character of kept tag n (0-based index in the keep list)
//   0x8800 + m   the first character of text marker m (14..21); 0x8800 the rest
//   0x880F       a sentence end
// Blanked characters become spaces; a cut part of the text gets kind C1_SPACE.
//
// A selection stretch (parts of text) that crosses a chunk end is carried into
// the next chunk; call ResetPartsOfTextForNewText() at the start of each text.
#include "tag_lists.h"

#include "kvhub7_records.h"

#include <QString>
#include <QStringView>

#include <array>
#include <utility>
#include <cstdint>
#include <functional>
#include <vector>

constexpr uint16_t kKindMarked = 0x800;
constexpr uint16_t kKindKeptTag = 0x801;
constexpr uint16_t kKindMarker = 0x8800;
constexpr uint16_t kKindSentenceEnd = 0x880F;
constexpr uint16_t kKindBlanked = 8;
constexpr int kMaxKeptTagIndex = 0x7FE; // 0x801 + n stays below 0x1000
constexpr char16_t kUnwantedOpenMark = 25;
constexpr char16_t kUnwantedCloseMark = 24;

// Up to six opening characters with their closing characters; the list ends at
// the first empty (0) opening character.
struct TIgnore_tag_type {
    std::array<char16_t, 6> open {};
    std::array<char16_t, 6> close {};
};

struct TextTagRec {
    TStoredTagRec FromSwapFile;
    QString copy_of_tag;
    QString compare_stringW;
    QString compare_string_restW; // the closing part of an exclude tag
    QString wildcard_widestring_section;
    char16_t switch_off_wchar = 0;
    int32_t tag_comparison_length = 0;
    int32_t list_index = 0;
    bool has_tag_wildcards = false;
    bool is_section_tag = false;
};

struct TextMarkerTagrec {
    QString tag;
    QString tag_wildcards;
    QString tag_end;
    int32_t tag_wildcard_pos = 0; // 1-based, 0 when none
    int32_t tag_comparison_length = 0;
    bool auto_process = false;
};

// The settings of one text marker: its text (up to 100 characters) and whether it
// is found automatically. Marker m (14..21) is entry m - 14.
struct TTextMarkerSetting {
    QString text;
    bool automatic = false;
};

// A section or media tag found in a text, with the byte position in the file.
struct TSectionStartHolder {
    QString tag;
    int64_t bytePos = 0;
    // The text the start lies in, from 1 (0: not known, as in older indexes).
    int32_t text = 0;
};
using TSectionStartsList = std::vector<TSectionStartHolder>;

struct TPartsOfTextFileCountsRec {
    int32_t keep_count = 0;
    int32_t cut_count = 0;
};

// A selection entry ready for searching: its word, kind pattern (as wildcard
// codes: 27 digits, 30 a letter, anything else one character), must-follow word.
struct TSelectEntry {
    QString word;
    QString pattern;
    QString mustFollow;
    int32_t skipLength = 0;
    bool patternOn = false;
    uint8_t type = 1;

    static TSelectEntry From(const TTextSelectEntry& e);
    bool inUse() const { return !word.isEmpty(); }
};

// The type of a within-text selection pair from its stored type byte:
// 2 cuts the stretch, 3 keeps it without blanking a chunk where nothing is
// found, anything else keeps it.
uint8_t SelectWithinTypeFromNumber(uint8_t n);

// Finds entry e in text[from, n): its word's first occurrence at or after from,
// its must-follow word at or after that occurrence, its pattern right after the
// word. Answers the occurrence's index, or -1 (later occurrences are not tried).
qsizetype FindSelectEntry(QStringView text, const uint16_t* kinds, qsizetype from, const TSelectEntry& e);

// The runtime's blanking: characters [from, to) become spaces with kind `kind`.
void BlankRange(char16_t* text, uint16_t* kinds, qsizetype from, qsizetype to, uint16_t kind = kKindBlanked);

class TTextTagHandler : public TTagsToKeepList {
public:
    enum Operation { keep = 0, exclude = 1 };

    TTextTagHandler(uint32_t anLCID, uint16_t aCodepage);

    TTagsToDeleteList FExcludeTagList;
    TTagsToTranslateList TranslateList;
    TIgnore_tag_type fUnwantedTags;
    bool fUse_Unicode = false;
    std::array<QString, 2> ftag_starter_chars;
    std::array<QString, 2> ftag_ender_chars;
    std::array<std::vector<int32_t>, 2> FirstArrayOfTags;
    std::vector<TextTagRec> ArrayOfTagfileTags;
    std::vector<TextTagRec> ArrayOfTagFileExcludeTags;
    std::vector<TTranslateTagRec> ArrayOfTranslationTagfileTags;
    std::array<TextMarkerTagrec, 8> ArrayOfTextMarkers;
    std::array<TTextMarkerSetting, 8> TextMarkerSettings; // from the text settings
    int32_t* ArrayOfTextMarkersFoundPtr = nullptr; // eight counts, markers 14..21
    TSectionStartsList* BufsSectionStarts = nullptr;
    int64_t FileBytePos = 0;
    // The file byte position of a chunk character; when unset, FileBytePos +
    // index * (2 for UTF-16, 1 otherwise).
    std::function<int64_t(qsizetype)> BytePosOf;
    bool HandlingOnlyPartsOfText = false;
    bool HasMediaTags = false;
    bool HasSectionTags = false;
    std::array<TSelectEntry, 28> ftext_select_within_contextsW;
    TPartsOfTextFileCountsRec fparts_of_text_counts;
    int32_t CutStartOfTextLine = 0;
    bool IsZudoveranceVariant = false;

    // Takes the eight markers of the hub's text settings, then reloads the
    // lists the hub reports as changed, or every list when evenUnchanged (a
    // new handler); a list of a kind not wanted is emptied.
    void LoadChangedTagLists(bool evenUnchanged = false);
    // The markers 14..21 of text settings into TextMarkerSettings (prepared by
    // LoadCurrentTextMarkers).
    void TakeTextMarkers(const TTextsett_rec32& ts);
    // The unwanted mark-up characters of the text settings into fUnwantedTags.
    void TakeUnwantedTags(const TTextsett_rec32& ts);
    void LoadCurrentTextMarkers();
    bool LoadFromSwapFile();
    bool LoadExcludeTagListFromSwapFile();
    bool LoadTranslationTagsFromSwapFile();
    // Prepares the arrays from the lists in hand (after a load or an edit).
    void PrepareKeepTags();
    void PrepareExcludeTags();

    int CheckBufferForTagFileMarkup(Operation operation, bool Storing_Section_Positions, char16_t* text,
        uint16_t* kinds, int32_t aTag_clearingLimit, qsizetype first_valid_character, qsizetype n_characters);
    // Replaces each translated entity in place: its character, then blanks up to its length.
    // TranslatedTails then lists those blanked tails [from, to), in order, so that a reader
    // that keeps a byte map can take them out and leave the entity's word whole.
    int CheckBufferForTranslationTags(char16_t* text, uint16_t* kinds, qsizetype n);
    std::vector<std::pair<qsizetype, qsizetype>> TranslatedTails;
    void CheckBufferForTextMarkerTags(char16_t* text, uint16_t* kinds, qsizetype n, int32_t tag_clearing_max);
    int AutoMarkSentenceEnds(const char16_t* text, uint16_t* kinds, qsizetype n, int32_t tag_clearing_max);
    void MarkUnwantedTags(char16_t switch_on, char16_t switch_off, char16_t* text, uint16_t* kinds,
        qsizetype n, int32_t aTag_clearingLimit);
    void BlankUnwantedTags(char16_t switch_on, char16_t switch_off, char16_t* text, uint16_t* kinds,
        qsizetype n, int32_t aTag_clearingLimit);
    static void BlankOutMidWordPunctuation(
        char16_t* text, const uint16_t* kinds, uint16_t unwanted, uint16_t surrounded, qsizetype n);
    bool HandleOnlyPartsOfText(char16_t* text, uint16_t* kinds, qsizetype n);
    void ResetPartsOfTextForNewText();

    // Display: the tag (or "<description>", or its second word) and its colours.
    struct TagDisplay {
        QString text;
        int32_t foreground = 0;
        int32_t background = 0;
    };
    TagDisplay TagToDisplay(int array_number_0Based, bool replace_tag_with_Description) const;
    std::vector<TStoredTagRec> TagfileTagsAsStoredArray() const;
    static QString Above32PointerToWide(const char16_t* p, qsizetype length);

    void ClearArrayOfTagsPresent();
    void ClearBeforeMulti_fileProcessing() { fparts_of_text_counts = {}; }
    void ClearTextSelectingWithin();
    // Zudoverance variant: kept tags are found by the brackets MarkUnwantedTags wrote.
    void ConvertToTag_on_in_sw_symbols();

private:
    void prepareTag(const TStoredTagRec& rec, int index, Operation op);
    void markerOccurrences(int m, char16_t* text, uint16_t* kinds, qsizetype n);
    void scanUnwanted(
        char16_t on, char16_t off, char16_t* text, uint16_t* kinds, qsizetype n, int32_t limit, bool blank);
    int64_t bytePos(qsizetype i) const;

    // Carried between chunks of one text: the pair whose keep or cut stretch is open.
    int fOpenPair = -1;
    bool fChunkStartsLine = true; // the next chunk's index 0 begins a line
};
