#pragma once
// Recaster7's run set-up without widgets: the window copies its choices into TRecasterChoices,
// ConversionSetUpAndConfirmed turns them into the conversion kinds and settings of one run
// (TRunPlan), refusing at the first problem with its message, and asks the user to confirm the
// run with the summary of RunSummaryText. Everything the set-up must ask of the conversion
// engine (loading the entity, lemma and rule files, making the one-off rule, preparing the
// rules) goes through TSetUpServices, so the set-up runs and is tested on its own.
#include "recaster_engine.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <cstdint>
#include <functional>
#include <vector>

namespace recaster {

// The conversion kinds are the engine's (TFileConvertType, recaster_rules.h); a set
// of kinds is a 32-bit mask, bit n for ordinal n (the engine's TSetOfTFileConvertType bits).
using Kind = ::TFileConvertType;
inline constexpr int KindCount = kFileConvertTypeCount;
using KindSet = uint32_t;
constexpr KindSet kindBit(Kind k)
{
    return KindSet(1) << int(k);
}
inline bool hasKind(KindSet set, Kind k)
{
    return (set & kindBit(k)) != 0;
}

// The settings records of the option dialogs are the engine's own (recaster_engine.h):
// TNumberInsertRec (numbering), TMWUHandlingRec (multi-word units), TXML_SimplicationRec
// (XML simplification); the dialogs fill them, the plan carries them, the engine takes them
// as they are.
using ::TMWUHandlingRec;
using ::TNumberInsertRec;
using ::TXML_SimplicationRec;
// One piece of a column template: the piece with U+0001 where its column goes, and the
// column (1-9; 0 for a piece without a column, which conversion ignores).
using TColumnTemplatePiece = kv::recast::ColumnTemplate;
using TColumnTemplate = std::vector<TColumnTemplatePiece>;

// What the content filter does with a file that holds the text, and where it looks: the
// engine's own (recaster_engine.h, recaster_text_holder.h).
using FilterAction = ::TFileFilterType;
using FilterPlace = ::TFileFilterPlaceType;
enum class ConversionPage { WithinFiles, WholeFiles, Extract, Results };
enum class AlternativesPage { None, Markup, Documents, NonUnicode, Other };
enum class CaseChange { None, Capitals, Lower, Title };

// Everything the window's controls say about a run.
struct TRecasterChoices {
    QString source; // the source box: a folder or a file
    int64_t filesFound = 0;
    int64_t filesInSubFolders = 0;
    QStringList extensionsFound; // lower-cased, with the dot

    // Filters page
    bool filterActivated = false;
    FilterAction filterAction = TFno_filtering;
    FilterPlace filterPlace = TFFP_anywhere;
    QString copyOrMoveFolder;
    bool copyMissed = false; // "copy any missed to": files without the text are copied there
    QString missedFolder;
    QString containingText; // what the "containing" box shows
    QStringList containingItems;
    QString beforeText, between1, between2;
    bool filterAddTxt = false, filterIntoUnicode = false, filterBuildSubDir = false;

    // Conversion page
    bool conversionActivated = false;
    bool overwriteSources = false; // "over-write source texts" (else copy to the target)
    QString targetFolder;
    bool preserveDates = false;
    bool copyUnconverted = false;
    ConversionPage conversionPage = ConversionPage::WithinFiles;

    // Extract from files
    QString extractBegin, extractContains, extractEnd, extractChunkMarker;

    // Within files
    bool cutHeader = false;
    QString headerEnd;
    bool mwuProcessing = false, mwuInsertMarkup = false, mwuReplaceSpace = false;
    TMWUHandlingRec mwu;
    bool replacement = false; // "or replacement", as the replacement dialog left it
    bool replacingWords = false, replacingCharacters = false;
    QString matchListFile;
    QString charactersToReplace;
    QChar replaceChar = QChar(0xFFFF);
    bool oneChange = false; // "just one change, so"
    bool insertNumbering = false;
    bool numberingDialogMade = false;
    TNumberInsertRec numbering;
    bool multipleChanges = false; // "or more, using conversion file:"
    QString ruleFile;
    QString fromText, toText;
    bool caseSensitive = false, wholeWord = false, confirmEach = false, literal = false;
    bool cutSpaces = false, cutEnters = false;
    bool withinIntoUnicode = false;

    // Whole files
    bool addTxt = false, curlies = false, wholeIntoUnicode = false;
    bool removeLineBreaks = false;
    QString paraMarker = QStringLiteral("<Enter><Enter>");
    AlternativesPage alternatives = AlternativesPage::None;
    // Other
    bool fromUnix = false, encrypting = false, lemmatising = false, srt = false;
    QString encryptStr, lemmaFile, srtLanguage;
    int srtSecondsToAdd = 0;
    CaseChange caseChange = CaseChange::None;
    // Mark-up
    bool xmlSimplify = false;
    TXML_SimplicationRec xml;
    bool angleBracketWords = false, swapTags = false, cocoaToWordTag = false, cocoaToTagWord = false;
    QString tagsNotToSwap = QStringLiteral("<s>,</s>,<p>,</p>");
    bool entities = false;
    QString entityFile;
    bool removeTags = false;
    int tagSpan = 250;
    bool columnTagged = false;
    TColumnTemplate columnTemplates;
    // Documents
    bool fromDocuments = false, fromTMX = false;
    // non-Unicode
    bool codepage = false;
    int codepageNumber = 0;
};

// One run's kinds and settings, handed to the conversion engine.
struct TRunPlan {
    KindSet kinds = 0;
    bool converting = false;
    bool filtering = false;
    bool RestoringDateTime = false;
    bool inserting_para_numbers = false;
    TNumberInsertRec numbering_specs;
    QString HeaderToCut;
    TMWUHandlingRec MWU_Specs;
    QString CharsToReplace;
    QChar ReplacementChar = QChar(0xFFFF);
    QString MatchListFile;
    QString Encrypt_Str, Lemma_Filename, SRT_SpeechLanguage;
    int SRT_seconds_to_add = 0;
    QChar COCOA_divider = u'_';
    QStringList TagsNotToSwap;
    QString ParaGraphMarker;
    TColumnTemplate ColumnTaggedTemplate;
    TXML_SimplicationRec XML_Simplication;
    QString EntityFile;
    int Codepage = 0;
    bool force_TXT_regardless = false;
    bool CopyUnconverted = false;
    QString ExtractBegin, ExtractContains, ExtractEnd, ExtractChunkMarker;
    QString TargetFolder, CopyOrMoveFolder;
    bool HandleMissing = false; // files the filter does not take are copied to PutMissingTo
    QString PutMissingTo;
    QStringList FilterSearchStrings;
    QString FilterIfContaining, FilterBeforeStr, FilterBetween1, FilterBetween2;
    bool ConvertToOtherDir = true;
    bool addTxt = false, filterintoUnicode = false, BuildASubDir = false, try_all_search_strings = false;
    int tag_span = 250;
    FilterAction filter_action = TFno_filtering;
    FilterPlace filter_place = TFFP_anywhere;
    // The one-off rule of "just one change": from, to, and whether it is the stand-in rule
    // ("@" by itself) of a run that only cuts spaces or line breaks.
    QString oneOffFrom, oneOffTo;
    bool oneOffIsCutOnly = false;
    bool noConfirmation = false; // one change without "confirm each"
};

// Why a set-up stopped, in the order the checks run.
enum class Refusal {
    None,
    NothingActivated,
    NoSource,
    CopyOrMoveFolder,
    MissedFolder,
    NoConversionChosen,
    ExtractionNotSpecified,
    MultiWordFileNeeded,
    MatchListUnreadable,
    ParaMarker,
    EncryptWithoutString,
    EncryptOriginals,
    SimplifyXML,
    EntityFileNotFound,
    EntityFileUnreadable,
    LemmaFileNotFound,
    LemmaFileUnreadable,
    TextChangesNotSpecified,
    OneChangeFailed,
    RuleFileUnreadable,
    RulesBounded,
    TargetFolder,
    PrepareFailed,
    SummaryNotConfirmed,
    DeleteNotConfirmed,
    OverwriteNotConfirmed,
};

// What the set-up asks of the conversion engine and of the input dialog. Each gives false
// when the step failed; an unset service counts as failed.
struct TSetUpServices {
    // The divider question; `answer` comes in as proposed and goes out as typed.
    std::function<bool(QString& answer)> askDivider;
    std::function<bool(const QString& file)> loadEntityFile;
    // The number of lemma entries, or -1 when the file cannot be read.
    std::function<int(const QString& file)> loadLemmaFile;
    // Makes the one-off rule from the plan's oneOffFrom/oneOffTo and the choices' flags.
    std::function<bool(const TRecasterChoices& choices, const TRunPlan& plan)> makeOneOffRule;
    std::function<bool(const QString& file)> readRuleFile;
    // True when every rule of the rule file lacks edge asterisks.
    std::function<bool()> rulesForgotAsterisks;
    std::function<bool()> prepareRules;
    // True when the word match list loads.
    std::function<bool(const QString& file)> loadMatchList;
};

struct TSetUpOutcome {
    bool confirmed = false;
    Refusal refusal = Refusal::None;
    int lemmaEntries = 0;
};

// Turns the choices into `plan` and asks for confirmation; every refusal shows its message
// (through the runtime's dialog routines) and stops. The previous divider comes in with
// plan.COCOA_divider and stays when the answer is empty.
TSetUpOutcome ConversionSetUpAndConfirmed(
    const TRecasterChoices& choices, TRunPlan& plan, const TSetUpServices& services);

// The confirmation text of a run: lines joined by CR, ended by "?".
QString RunSummaryText(const TRecasterChoices& choices, const TRunPlan& plan);

// The kinds as they stand once the pages were read (no files loaded, no questions asked):
// the same mapping ConversionSetUpAndConfirmed uses.
KindSet KindsFromChoices(const TRecasterChoices& choices);

// The tags kept when swapping tags and words: the box's comma-separated items.
QStringList TagsNotToSwapFromEdit(const QString& box);

// True for the extensions of the documents the readers take (.pdf .rtf .doc .docx .xls .xlsx).
bool IsDocumentExtension(const QString& extension);

} // namespace recaster
