#pragma once
// The fixed-size records the hub hands out. Every record is a packed,
// little-endian byte layout: the same bytes live in the hub's shared state and
// inside stored result files, so offsets and sizes never change. Bytes that no
// caller names are kept as reserved arrays and passed through unchanged.
#include <cstddef>
#include <cstdint>

#include <QString>

namespace kv {

// Reads a zero-terminated UTF-16 field of `capacity` units; stops at the
// capacity when no terminator is present, so a damaged field never overruns.
QString fixedString(const char16_t* units, std::size_t capacity);

// Stores `value` into a UTF-16 field of `capacity` units (including the
// terminator) and zero-fills the rest. Refuses (false, field unchanged) a value
// longer than capacity - 1 units.
bool setFixedString(char16_t* units, std::size_t capacity, const QString& value);

} // namespace kv

#pragma pack(push, 1)

// Two 16-bit values, e.g. the left and right horizon of a span in words.
struct Tdouble_smallint_type {
    int16_t left;
    int16_t right;
};
static_assert(sizeof(Tdouble_smallint_type) == 4);

// One language of the suite (1040 bytes).
struct Tfixed_lang_details32 {
    uint8_t extraSymbolsAtEnd; // 0: extra symbols allowed at the end of a word
    uint8_t extraSymbolsAtStart; // 1: extra symbols allowed at the start of a word
    uint8_t reserved2[2]; // 2: byte 2 is set to 1 by writers of stored text settings
    int32_t lcid; // 4: sorting locale (Windows locale id)
    uint8_t reserved8[35]; // 8
    uint8_t preference; // 43: 0 not installed, 1 available, 2 alternative, 3 main
    uint8_t reserved44; // 44
    uint8_t hyphenBreaksWord; // 45
    uint16_t windowsCodePage; // 46
    uint16_t dosCodePage; // 48
    char16_t extraSymbols[11]; // 50: at most 10 units, zero-terminated
    uint8_t reserved72[258]; // 72
    uint8_t fontCharset; // 330: start of the 204-byte font block
    uint8_t fontSize; // 331
    char16_t fontName[101]; // 332: at most 100 units, zero-terminated
    uint8_t reserved534[402]; // 534
    char16_t languageName[51]; // 936: at most 50 units, zero-terminated
    uint8_t reserved1038[2]; // 1038

    void SetAllDefaults(); // English, LCID 1033, code pages 1252 / 437
};
static_assert(sizeof(Tfixed_lang_details32) == 1040);

// The text settings (3028 bytes); they begin with the current language.
struct TTextsett_rec32 {
    Tfixed_lang_details32 lang; // 0
    uint8_t affixPreference; // 1040
    uint8_t convertToUnicode; // 1041: non-zero: read every text through a UTF-16 copy
    uint8_t reserved1042; // 1042
    uint8_t middleCharsInNumbers; // 1043
    uint8_t reserved1044[3]; // 1044
    uint8_t includeNumbers; // 1047
    char16_t markupStartChar; // 1048
    uint8_t reserved1050[10]; // 1050
    char16_t markupEndChar; // 1060
    uint8_t reserved1062[14]; // 1062
    // The eight mark-up markers of a text, 14 sentence start, 15 sentence end,
    // 16/17 paragraph start/end, 18/19 heading start/end, 20/21 section
    // start/end: each a text of up to 100 units (zero-padded) and an automatic
    // flag. Marker 15 keeps its text at 1276 and its flag at 1477; read and
    // write them all through kv::textMarker / kv::setTextMarker.
    char16_t sentenceStartString[100]; // 1076: marker 14
    char16_t sentenceEndString[100]; // 1276: marker 15, the custom sentence end
    uint8_t reserved1476; // 1476
    uint8_t standardSentenceEnds; // 1477: set: ".", "!" and "?" end sentences (marker 15 automatic)
    uint8_t markerAutomatic[8]; // 1478: markers 14..21 found automatically (15: see 1477)
    char16_t markerStrings[6][100]; // 1486: markers 16..21
    uint8_t reserved2686[18]; // 2686
    int32_t maxTextsPerWord; // 2704: 0 or less: no limit
    // 2708: how tags count in word lists: 0 the words only, 1 the word with its tag
    // as prefix, 2 the tag in place of the word, 3 only tagged words, tag as prefix.
    uint8_t tagTreatment;
    uint8_t reserved2709[319]; // 2709

    void SetAllDefaults();
};
static_assert(sizeof(TTextsett_rec32) == 3028);

// Zudoverance settings (2580 bytes).
struct TConcSettingsRec32 {
    char16_t searchWords[81]; // 0: search words of old files
    uint8_t reserved162[486]; // 162
    int32_t hitsWantedPerSw; // 648
    int32_t numberOfLines; // 652
    int32_t runningTotal; // 656
    int32_t wordsRead; // 660
    uint8_t reserved664[4]; // 664
    int32_t contextExactGap; // 668
    uint8_t reserved672[1032]; // 672
    Tdouble_smallint_type collocateSpan; // 1704
    Tdouble_smallint_type contextSpan; // 1708
    uint8_t reserved1712[11]; // 1712
    uint8_t plotComputed; // 1723
    uint8_t clustersComputed; // 1724
    uint8_t patternsComputed; // 1725
    uint8_t collocatesComputed; // 1726
    uint8_t reserved1727[2]; // 1727
    uint8_t associationComputed; // 1729
    uint8_t reserved1730; // 1730
    uint8_t stopListWanted; // 1731
    uint8_t reserved1732; // 1732
    uint8_t quizMode; // 1733
    uint8_t reserved1734; // 1734
    uint8_t exclusionWordsOn; // 1735
    uint8_t contextWordsOn; // 1736
    uint8_t collocateStopAt; // 1737: barrier strength that ends a collocate span
    uint8_t minPatternLength; // 1738: a pattern word must be longer than this
    uint8_t menuItem87Checked; // 1739
    uint16_t lineWidth; // 1740: characters kept per line
    uint16_t minPatternFrequency; // 1742
    uint8_t displayOptions; // 1744
    uint8_t sortKinds[3]; // 1745
    uint8_t caseSensitiveSort[3]; // 1748
    uint8_t reserved1751[6]; // 1751
    uint8_t contextBarrier; // 1757
    uint8_t reserved1758[5]; // 1758
    uint8_t searchWordsBlock; // 1763
    uint8_t reserved1764[2]; // 1764
    uint8_t hideOptions; // 1766
    uint8_t reserved1767; // 1767
    uint8_t showFullFileNames; // 1768
    uint8_t skipPunctuation; // 1769
    uint8_t reserved1770[2]; // 1770
    int32_t farthestTagDistance; // 1772
    uint8_t reserved1776[2]; // 1776
    uint8_t countLinesByLength; // 1778
    uint8_t timelineComputed; // 1779
    uint8_t reserved1780[2]; // 1780
    uint8_t plotOption; // 1782
    uint8_t lineTagFlagsValid; // 1783
    int32_t allowedGap; // 1784: words; negative = off
    uint8_t reserved1788[4]; // 1788
    uint32_t colouringOptions; // 1792
    // The plot keeps each hit's context (the characters around it) when it
    // plots no more lines than the limit. 0 in a limit or width: the default
    // (10000 lines, 60 characters), as in records saved before these were kept.
    uint8_t plotContextsOff; // 1796: 1 = the plot keeps no contexts
    uint8_t reserved1797; // 1797
    uint16_t plotContextCharacters; // 1798
    int32_t plotContextLineLimit; // 1800
    uint8_t reserved1804[776]; // 1804

    void SetAllDefaults();
};
static_assert(sizeof(TConcSettingsRec32) == 2580);
static_assert(offsetof(TConcSettingsRec32, plotContextsOff) == 1796);
static_assert(offsetof(TConcSettingsRec32, plotContextCharacters) == 1798);
static_assert(offsetof(TConcSettingsRec32, plotContextLineLimit) == 1800);

// Key-words settings (2664 bytes); they begin with the study list's language.
struct KV_keywords_settings_type32 {
    Tfixed_lang_details32 lang; // 0
    float maxP; // 1040
    int16_t minFrequency; // 1044
    uint8_t reserved1046[2]; // 1046
    int32_t maxWanted; // 1048
    int32_t studyTokens; // 1052
    int32_t referenceTokens; // 1056
    int32_t minLinkClusterFrequency; // 1060
    int32_t minLinkedWords; // 1064
    int32_t maxHitsForLinks; // 1068
    int32_t minLinkFrequency; // 1072
    int32_t minLinkSpan; // 1076
    int32_t maxLinkSpan; // 1080
    char16_t studyNames[223]; // 1084: names of the study word lists
    uint8_t reserved1530; // 1530
    uint8_t keynessByTexts; // 1531
    int32_t studyTexts; // 1532
    int32_t referenceTexts; // 1536
    uint8_t reserved1540[39]; // 1540
    uint8_t positiveOnly; // 1579
    uint8_t handlingAmount; // 1580
    uint8_t plotsComputed; // 1581
    uint8_t linksComputed; // 1582
    uint8_t reserved1583[5]; // 1583
    uint8_t studyFromManyTexts; // 1588
    uint8_t fullLemmaProcessing; // 1589
    uint8_t joinedWordSkipped; // 1590
    uint8_t reserved1591; // 1591
    int32_t version; // 1592
    int32_t percentFoundInReference; // 1596
    float minPercentOfTexts; // 1600
    float minLogRatio; // 1604
    float minBIC; // 1608
    uint8_t reserved1612[8]; // 1612
    char16_t studySource[261]; // 1620
    char16_t referenceFilename[261]; // 2142

    void SetAllDefaults();
};
static_assert(sizeof(KV_keywords_settings_type32) == 2664);

// Key-words database settings (68 bytes).
struct TKeyWord_Database_settings {
    int32_t totalTexts; // 0
    int32_t minTextsKeyIn; // 4
    int32_t minCommonTexts; // 8
    int32_t minKeyWords; // 12
    uint8_t associationMeasure; // 16: 0..10
    uint8_t hasRelatedClusters; // 17
    uint8_t reserved18[2]; // 18
    float minAssociationStrength; // 20
    int32_t relatedClustersFound; // 24
    int32_t minSharedAssociatesPercent; // 28
    int32_t maxFollowUpWords; // 32
    int32_t maxAssociatesPerEntry; // 36
    uint8_t reserved40[28]; // 40

    void SetAllDefaults();
};
static_assert(sizeof(TKeyWord_Database_settings) == 68);

// Word-list settings (24 bytes).
struct TWordlist_settings_rec {
    int16_t sttrSection; // 0: running words per section of the standardised type/token ratio
    int16_t minTexts; // 2
    uint8_t reserved4[12]; // 4
    int32_t maxFrequency; // 16
    uint8_t caseSensitive; // 20
    uint8_t minFrequency; // 21
    uint8_t minWordLength; // 22
    uint8_t maxWordLength; // 23

    void SetAllDefaults();
};
static_assert(sizeof(TWordlist_settings_rec) == 24);

// Relationship settings (180 bytes).
struct TRelation_settings32 {
    uint8_t reserved0; // 0
    uint8_t stopAt; // 1: 0 none, 1 punctuation, 2 sentence ... 6 end of text
    uint8_t omitSelfPairs; // 2
    uint8_t numbersRemoved; // 3
    uint8_t bothWays; // 4
    uint8_t recomputeTokenTotals; // 5: take token totals from the list's frequencies
    uint8_t leftAndRight; // 6
    uint8_t stopListMode; // 7
    uint8_t anyScorePasses; // 8
    uint8_t reserved9[7]; // 9
    int32_t span; // 16: at most 101
    int32_t minJointFrequency; // 20
    float maxWorkingPercent; // 24
    float thresholds[11]; // 28: one per association score
    uint8_t reserved72[24]; // 72
    int32_t minTexts; // 96
    int32_t minFrequencyWord2; // 100
    uint8_t reserved104[76]; // 104

    void SetAllDefaults();
};
static_assert(sizeof(TRelation_settings32) == 180);

// Cluster settings (40 bytes).
struct TWordClusterSettingsRec {
    int32_t minLength; // 0
    int32_t minTexts; // 4
    float maxWorkingPercent; // 8
    uint8_t reserved12[4]; // 12
    int32_t maxLength; // 16: at most 102
    int32_t secondsPerWord; // 20: 0 no limit
    uint8_t phraseFramesOff; // 24
    uint8_t keepDispersion; // 25
    uint8_t dropClustersWithoutStar; // 26
    uint8_t dropClustersWithStar; // 27
    uint8_t stopListUsed; // 28
    uint8_t excludeStopListClusters; // 29
    uint8_t reserved30[2]; // 30
    int32_t minFrequency; // 32
    uint8_t reserved36[4]; // 36

    void SetAllDefaults();
};
static_assert(sizeof(TWordClusterSettingsRec) == 40);

// Word-list index settings (3352 bytes).
struct TWordlist_index_settings_rec {
    int32_t runningWordMarker; // 0
    TTextsett_rec32 textSettings; // 4
    TRelation_settings32 relationSettings; // 3032
    int32_t valueFromConcSettings; // 3212
    uint8_t reserved3216[24]; // 3216
    int32_t excludedTokens; // 3240
    TWordClusterSettingsRec clusterSettings; // 3244
    uint8_t reserved3284; // 3284
    uint8_t clustersPerText; // 3285
    uint8_t isUnicode; // 3286
    uint8_t unicodeFlagSet; // 3287
    int32_t layoutNumber; // 3288
    int32_t minLoadFrequency; // 3292
    int32_t latestTextStart; // 3296
    uint8_t reserved3300[52]; // 3300

    void SetAllDefaults();
};
static_assert(sizeof(TWordlist_index_settings_rec) == 3352);

// The hub's part of the detailed-consistency settings (52 bytes).
struct TDetailedConsistencySettings32 {
    uint8_t reserved0[8]; // 0
    int32_t minTotalFrequency; // 8
    int32_t minLists; // 12
    uint8_t reserved16[36]; // 16

    void SetAllDefaults();
};
static_assert(sizeof(TDetailedConsistencySettings32) == 52);

// Plot settings (60 bytes).
struct TGeneralPlotSettings {
    uint32_t plotLineColour; // 0: 0x00BBGGRR
    uint32_t rulerColour; // 4: 0x00BBGGRR
    uint8_t reserved8[32]; // 8
    int32_t rulerDivisions; // 40
    uint8_t reserved44[16]; // 44

    void SetAllDefaults();
};
static_assert(sizeof(TGeneralPlotSettings) == 60);

// Moving-window settings (32 bytes).
struct TMovingWindowSettings {
    uint8_t reserved0[4]; // 0
    int32_t grammarWords; // 4: the first N words of the main list
    uint8_t reserved8[4]; // 8
    int32_t minWindowFrequency; // 12
    uint8_t reserved16[16]; // 16

    void SetAllDefaults();
};
static_assert(sizeof(TMovingWindowSettings) == 32);

// Match-list settings of one tool (105 bytes).
struct TMatchListSettings {
    uint8_t source; // 0: 0 the loaded match list, 1 the typed words
    uint8_t action; // 1
    char16_t words[51]; // 2: typed match words
    uint8_t wanted; // 104

    void SetAllDefaults();
};
static_assert(sizeof(TMatchListSettings) == 105);

// One text-selection entry (312 bytes): a word, the kind pattern right after it
// and a word that must follow, each at most 50 units.
struct TTextSelectEntry {
    char16_t word[51]; // 0
    char16_t kindPattern[51]; // 102
    char16_t mustFollow[51]; // 204
    int32_t skipLength; // 306
    uint8_t patternFlag; // 310
    uint8_t extraFlag; // 311

    void SetAllDefaults();
};
static_assert(sizeof(TTextSelectEntry) == 312);

// Collocate script settings (16 bytes).
struct TCollocateScriptSettings {
    int32_t minCollocates; // 0
    int32_t maxCollocates; // 4
    uint8_t reserved8[8]; // 8

    void SetAllDefaults();
};
static_assert(sizeof(TCollocateScriptSettings) == 16);

// Thresholds of the association measures for concgram checks (48 bytes).
struct TConcgramMutualChecks {
    float thresholds[11]; // 0: one per association score
    uint8_t reserved44[4]; // 44

    void SetAllDefaults();
};
static_assert(sizeof(TConcgramMutualChecks) == 48);

// Printer preferences (32 bytes).
struct TPrinterPrefs {
    uint8_t measurementUnit; // 0: 0 millimetres, 1 inches
    uint8_t orientation; // 1: 0 portrait, 1 landscape
    uint8_t reserved2[2]; // 2
    int32_t margins[4]; // 4: left, top, right, bottom in tenths of a millimetre
    uint8_t reserved20[12]; // 20

    void SetAllDefaults();
};
static_assert(sizeof(TPrinterPrefs) == 32);

// The controller's progress record (832 bytes).
struct tProgressParams {
    int32_t reserved0; // 0
    int32_t currentPercent; // 4
    int32_t overallPercent; // 8
    int32_t centreX; // 12
    int32_t centreY; // 16
    int32_t reserved20; // 20
    int32_t runningCount; // 24
    char16_t shortMessage[201]; // 28: at most 200 units, zero-terminated
    char16_t longMessage[201]; // 430: at most 200 units, zero-terminated

    void SetAllDefaults(); // all zero
};
static_assert(sizeof(tProgressParams) == 832);

// Keyboard shortcuts of the menu tags 0..224.
struct TMenuShortcuts {
    uint16_t shortcut[225];
};
static_assert(sizeof(TMenuShortcuts) == 450);

#pragma pack(pop)

namespace kv {
// Mark-up marker m (14..21) of the text settings: its text and whether it is automatic.
struct TTextMarkerValue {
    QString text;
    bool automatic = false;
};
TTextMarkerValue textMarker(const TTextsett_rec32& ts, int m);
// Sets marker m (14..21); false (unchanged) for another m or a text over 99 units.
bool setTextMarker(TTextsett_rec32& ts, int m, const QString& text, bool automatic);

constexpr int kShortcutTags = 225; // tags 0..224
constexpr int kCheckableTags = 232; // tags 0..231
constexpr int kTextSelectEntries = 28; // entries 1..28 of each selection kind
} // namespace kv
