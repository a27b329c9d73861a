#pragma once
// Unit: work_derived (the check header and the stored-result holder)
// The holder of one whole stored result (TKelvaneholder) and the records every
// stored result begins with.
//
// A stored result written by a holder is, in order (little-endian):
//   1. the 57-byte check header (TCheckSignature), its byte 56 set to 9;
//   2. the 464-byte extra-stuff record (TKelvaneHolderExtraStuff);
//   3. parent_filename as an AString (WriteAString);
//   4. the tool holder's own blocks, in the order that holder fixes.
// Files whose byte 56 is not 9 have no extra-stuff record: the tool's blocks
// follow the header directly. An extra-stuff record of version 17 or lower is
// followed by 20 bytes of an older layout instead of the parent name.
//
// The holder also writes the notes of a result (holder_notes.cpp) and
// saves and zips the results of a batch run (holder_batch.cpp).
#include "list_kinds.h"
#include "kv_base_classes.h"
#include "kv_stream.h"
#include "kv_string_forms.h"
#include "kvhub7_records.h"
#include "corpus_list_base.h"

#include <QPoint>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTime>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TTextTagHandler; // borrowed, never looked into here

// ---- Records ---------------------------------------------------------------

#pragma pack(push, 1)
// The check header every stored result begins with (57 bytes).
struct TCheckSignature {
    int32_t signature; // 0: CurrentSignature of the tool that wrote the file
    int32_t CheckDPI; // 4: pixels per inch at saving, negated
    int32_t CheckHeight; // 8: client height of the result window at saving
    int32_t CheckWidth; // 12: client width of the result window at saving
    // 16: list-kind name as a short string of at most 40 ANSI characters; its
    // last byte (byte 56 of the header) doubles as the extra-stuff mark.
    uint8_t listName[1 + kv::kMaxListNameLength];

    void Clear();
    // The list kind's name (list_signature32), cut to 40 characters.
    void SetListName(int listKind);
    // The stored name; the length byte is clamped to 40.
    QByteArray ListName() const;
    // The list kind the name stands for (DiskFileType), -1 when none. A 40-character
    // name is found whatever byte 56 holds.
    int ListKind() const;
    uint8_t& Mark() { return listName[kv::kMaxListNameLength]; }
    bool HasExtraStuffMark() const { return listName[kv::kMaxListNameLength] == kv::kExtraStuffMark; }
};
static_assert(sizeof(TCheckSignature) == kv::kCheckHeaderSize);
static_assert(offsetof(TCheckSignature, listName) == kv::kCheckNameOffset);

// The holder's extra-stuff record (464 bytes stored).
struct TKelvaneHolderExtraStuff {
    int32_t KelvaneHolderVersion; // 0: layout version, at least 19 when written
    uint8_t spare_Bools[52]; // 4
    int32_t main_list_count; // 56: entries of the main list at saving
    int32_t Saved_RelativeEntropyBasis; // 60
    int32_t spare_integers[24]; // 64
    float spare_singles[26]; // 160
    double spare_doubles[25]; // 264
};
#pragma pack(pop)
static_assert(sizeof(TKelvaneHolderExtraStuff) == 464);
static_assert(offsetof(TKelvaneHolderExtraStuff, main_list_count) == 56);
static_assert(offsetof(TKelvaneHolderExtraStuff, spare_integers) == 64);
static_assert(offsetof(TKelvaneHolderExtraStuff, spare_singles) == 160);
static_assert(offsetof(TKelvaneHolderExtraStuff, spare_doubles) == 264);

namespace kv {
// The holder layout every writer stores at least.
inline constexpr int32_t kHolderLayoutVersion = 19;
// Versions up to this one have 20 bytes of an older layout after the record
// instead of the parent name.
inline constexpr int32_t kLastHolderVersionWithoutParent = 17;
inline constexpr int kOldExtraStuffTailBytes = 20;
inline constexpr int kColoursBlockSize = 192;
// Key-words settings: the version writers store at least, and the older forms.
inline constexpr int32_t kKeyWordsSettingsVersion = 7;
inline constexpr int kKeyWordsSettingsV4Size = 1212;
inline constexpr int kKeyWordsSettingsV5OldSize = 2256;
inline constexpr int kFontBlockOffset = 330;
inline constexpr int kFontBlockSize = 204;

bool writeCheckHeader(StreamWriter& w, const TCheckSignature& header);
// False (header zero-filled) when fewer than 57 bytes are left.
bool readCheckHeader(StreamReader& r, TCheckSignature& header);
} // namespace kv

// Holds the extra-stuff record and what goes with it in memory.
class TKelvaneHolderExtraStuffHolder {
public:
    TKelvaneHolderExtraStuffHolder();
    virtual ~TKelvaneHolderExtraStuffHolder() = default;

    TKelvaneHolderExtraStuff rec;
    QString parent_filename; // stored after the record
    int32_t spare_extra = 0; // memory only

    // Zeroes the record, then reads the 464 bytes and either the parent name
    // (version above 17) or the 20 bytes of the older layout. False on a short or
    // damaged stream.
    virtual bool ReadFromStream(kv::StreamReader& r);
    // The 464 bytes, then the parent name.
    virtual bool SaveToStream(kv::StreamWriter& w);

    // Raises the stored version to at least v; never lowers it.
    void RaiseVersion(int32_t v);
};

// ---- Older key-words settings layouts -------------------------------------
//
// Fourth-version record (1212 bytes): 0 Single maximum p, 4 Int16 minimum
// frequency, 8 Int32 maximum wanted, 12 Int32 study tokens, 16 Int32 reference
// tokens, 20 Int32 study texts, 24 Int32 reference texts, 640 Int32 version (4,
// never negative), the rest reserved.
// Old fifth-version record (2256 bytes): bytes 0..1183 as the current layout,
// Int32 3 at byte 1184, the rest reserved.
// Old font record (35 bytes at byte 8 of a fifth-version record): charset byte,
// size byte, then the font name as a short string of at most 33 ANSI bytes.

KV_keywords_settings_type32 KV_keywords_settings_type32FromV4(const QByteArray& v4);
KV_keywords_settings_type32 KV_keywords_settings_type32FromV5OLd(const QByteArray& v5old);
// Moves the old font record at byte 8 into the font block at byte 330.
void New_WinFontFromOldWin_Font(Tfixed_lang_details32& lang);

// The text settings in the layout that belongs to the holder version. Every
// holder version so far stores the 3028-byte record as it lies.
bool ReadInTextSettings(kv::StreamReader& r, int32_t holderVersion, TTextsett_rec32& settings);

// ---- Runtime values the holder reads ---------------------------------------
namespace kv {
// Set while a tool computes a batch of results (one per text).
extern bool Global_batch_mode;
// Set while a computation fills the lists: grids show nothing meanwhile.
extern bool Global_Busy_Dont_Show_Data;
// Set when no warning may be shown (scripted runs).
extern bool Global_run_without_error_messages;
// Milliseconds the last computation of each list kind took.
extern std::array<int64_t, kListKindCount> Global_process_times;
// Which of the lemma, match, stop and spare lists (kinds 0..3) are loaded.
extern std::array<bool, 4> Global_stopLemmaMatchLoaded;

// name when no file of that name exists, else name with " (2)", " (3)" ...
// before its extension: the first that does not exist yet.
QString ForcedToBeNewFile(const QString& name);
// A dimension stored at `fromDpi` as it should be shown on this screen.
int32_t DimensionScaledForDPI(int32_t value, int32_t fromDpi);
// The timing note's text for a computation that took `ms` milliseconds; empty
// when it took no whole second and at most 200 milliseconds.
QString timingNoteText(int64_t ms);
// The name of the sub-folder of a batch that takes result number n.
QString batchSubFolderName(int32_t n);
// Sub-folders hold this many results each.
inline constexpr int32_t kBatchResultsPerFolder = 512;
// Above this many results, each sub-folder goes into its own zip.
inline constexpr int32_t kBatchFilesPerZip = 65435;
} // namespace kv

// The last context found while searching and its number, kept for the progress
// callback of a zudoverance computation.
void SetLastFoundContext(int32_t n, const QString& text);
int32_t LastFoundContextNumber();
QString LastFoundContext();

// ---- The holder ------------------------------------------------------------

struct T2_BooleanRec {
    bool b1 = false; // the file was read
    bool b2 = false; // all data fields are present
};

struct TIntegerAndBooleanRec {
    int32_t i = 0;
    bool b = false;
};

// What the text reader found out about one text.
struct TFileHandledRec {
    bool isHTML = false;
    bool isZipped = false;
    bool isUnicode = false;
    bool isUTF8 = false;
    bool converted = false;
};

// A set of list kinds (bit n for kind n).
using TKelvaneList_set = uint64_t;

// Two-valued plus "not known yet".
enum TtriBool : uint8_t { tb_unknown = 0, tb_false = 1, tb_true = 2 };

using TOnFileInformation = std::function<void(const QString& fileName)>;
using TOnMainListEntriesKnown = std::function<void(int32_t count)>;
using TOnGetCentreOfMainForm = std::function<QPoint()>;
using TShowProgressNOutOfandMessageProc
    = std::function<void(int64_t n, int64_t outOf, const QString& message)>;

// The holder's registered lists, in registration order (not owned).
class TSharedChosenFilesClass;

class TKVBaseListList {
public:
    void Add(TKVBaseLemmaMatchCapableList* list, const TOnGetCentreOfMainForm& aOnGetFormCentre);
    // The list at index, nullptr for an index out of range.
    TKVBaseLemmaMatchCapableList* Items(int32_t index) const;
    int32_t Count() const { return int32_t(lists_.size()); }
    void Clear() { lists_.clear(); }

private:
    std::vector<TKVBaseLemmaMatchCapableList*> lists_;
};

// A string list that ignores duplicates.
class TDudFileList {
public:
    void Add(const QString& name);
    void Clear() { names_.clear(); }
    int32_t Count() const { return int32_t(names_.size()); }
    const QStringList& Names() const { return names_; }

private:
    QStringList names_;
};

// One cell of the grid that shows a statistics list's texts.
struct TStatsFilenameDataRec {
    // Row 0 and column 0: the list's own heading or row-number cell; an empty
    // cell is not visible.
    TGrid_data_rec cell;
    bool marked = false; // the cell lies in the list's main column
    QString filename; // the text's file name with its folder
    QString dateText; // the text's date as an ISO date, empty when unknown
    int32_t fileStatus = 0; // kFileStatusUnknown, kFileStatusPresent or kFileStatusAbsent
};

// A text of a list of texts with the object its reader attached to it; no object
// when the text was not found.
struct TTextFileWithObject {
    QString name;
    const void* object = nullptr;
};
using TTextFilesWithObjects = std::vector<TTextFileWithObject>;

namespace kv {
// A file-information text's name for name at time t: the extension of name's
// file part replaced by "(" + hhnn + ")_FileInfo.txt" (appended when it has none).
QString FileInfoNameAt(const QString& name, const QTime& t);
} // namespace kv

// What a holder's workbook is started for.
enum TExcel_job_task { exc_saveas, exc_in_kw_batch, exc_other };

class TKelvaneholder : public TKVBaseHolder {
public:
    TKelvaneholder(TOnGetCentreOfMainForm AOnCentreOfMainForm, TOnMainListEntriesKnown AOnMainEntriesKnown,
        TOnFileInformation AOnDudFile, const TTextsett_rec32& ATextSettings, bool AUsingStoplist,
        bool AUsingLemmaList, TTextTagHandler* ATextTagHandler = nullptr,
        TTextTagHandler* aTextTranslateTagHandler = nullptr);
    ~TKelvaneholder() override;

    // ---- Virtual operations, in slot order ----
    virtual int32_t GetRelativeEntropyBasis() const;
    void SetUnicode(bool Value) override;
    virtual void AddSettingsNotes();
    virtual void AdoptUnicodeSetting(TKelvaneholder* other);
    virtual TKelvaneList_set CollectModifiedFlags() const { return 0; }
    virtual void MarkListsSaved(bool asLastFile);
    // Every registered list's headings take the hub's heading width of the
    // running tool (when set) and their default column visibility.
    virtual void SetupListsGridHeadings();
    virtual void RegisterBaseLists();
    // Marks the hub's check of the word-list tag-display item that shows the text
    // settings' tag treatment and clears the other three, then has the menus
    // brought in step (kv::RedoMenuCheckStates).
    virtual void CheckMenuItemsAfterLoadFromFile();
    virtual void ChangeAllToUnicode() { }
    // Saves the holder's workbook to aFilename and closes it, when aFilename has a
    // file-name part; a failed save shows _KVFailedToSaveX with the name. True
    // when the workbook was saved.
    virtual bool DoCloseAnExcelfile(const QString& aFilename, const QString& aprocedure_signal);
    // Starts the holder's workbook (one sheet) and lets aList define its formats.
    virtual bool DoStartAnExcelFile(TExcel_job_task disambiguator, TKVBaseLemmaMatchCapableList* aList);
    virtual bool MergeWith(TKelvaneholder* Another, const QString& AnothersFilename);
    virtual bool ReadWholeFromStream(kv::StreamReader& Stream);
    virtual bool SaveToStream(kv::StreamWriter& Stream);
    virtual T2_BooleanRec ReadWholeFromFile(const QString& fname, int as_tool);
    // The list's exports as its grid shows it, in the export selection's rows and
    // columns (list_exports.cpp): a workbook, rich text built in RTFEdit, TAB-
    // separated UTF-16 text, XML. False when nothing was written or the file
    // could not be written.
    virtual bool SaveListAsExcel(TKVBaseLemmaMatchCapableList* aList, const QString& fname);
    virtual bool SaveListAsRTF(
        TKVBaseLemmaMatchCapableList* aList, const QString& fname, kv::RtfDocument& RTFEdit);
    virtual bool SaveListAsTXT(TKVBaseLemmaMatchCapableList* aList, const QString& fname);
    virtual bool SaveListAsXML(TKVBaseLemmaMatchCapableList* aList, const QString& fname);
    virtual bool SaveToFile(const QString& fname, int32_t cheight, int32_t cwidth, int32_t pixels);
    virtual bool AddToZipFile(void* AZip, const QString& fname);
    virtual void UpdateSearchReplaceFilenames() { }
    virtual void UpdateSettingsFromTextbuf(int aTag);
    virtual void UpdateSettingsFromTextbuf(int aTag, TKVBaseLemmaMatchCapableList* aList, int aListType);
    virtual void WriteSettingsToLog(bool AResult, const QString& aProcedure);

    // ---- Header and blocks ----
    // Writes the check header for the current tool and the holder's list kind.
    bool StartSaveToFile(
        kv::StreamWriter& s, const QString& fname, int32_t cheight, int32_t cwidth, int32_t pixels);
    // Reads the check header; true when all 57 bytes came and the signature is
    // the current tool's.
    bool StartReadFromStream(kv::StreamReader& s);
    bool SavedTextSettings(kv::StreamWriter& s);
    bool ReadTextSettings(kv::StreamReader& s);
    bool SavedColours(kv::StreamWriter& s);
    bool ReadColours(kv::StreamReader& s, int32_t version = 0);
    // The key-words settings: the version raised to at least 7, the Int32 at byte
    // 1048 stored as -|x| (-1 for 0), byte 2 set to 1. The record given keeps its
    // own value at byte 1048.
    bool KWSettingsSaved(kv::StreamWriter& s, KV_keywords_settings_type32& settings);
    // The layout by KelvaneHolderVersion, then byte 1048 made positive.
    bool KWSettingsRead(kv::StreamReader& s, KV_keywords_settings_type32& settings);

    // ---- Properties ----
    int32_t KelvaneHolderVersionNumber() const { return KelvaneExtraStuff->rec.KelvaneHolderVersion; }
    void SetKelvaneHolderVersionNumber(int32_t v) { KelvaneExtraStuff->RaiseVersion(v); }
    int32_t KelvaneHolderMainListCount() const { return KelvaneExtraStuff->rec.main_list_count; }
    void SetKelvaneHolderMainListCount(int32_t n) { KelvaneExtraStuff->rec.main_list_count = n; }
    int32_t RelativeEntropyBasis() const { return GetRelativeEntropyBasis(); }
    void SetRelativeEntropyBasis(int32_t v) { KelvaneExtraStuff->rec.Saved_RelativeEntropyBasis = v; }
    const TTextsett_rec32& TextSettings() const { return ftextsettings; }
    void SetTextSettings(const TTextsett_rec32& settings);
    void SetTextSettings_Language(const Tfixed_lang_details32& lang);
    // How tags count in word lists (TTextsett_rec32::tagTreatment, 0 to 3).
    int TextSettings_TagTreatment() const { return ftextsettings.tagTreatment; }
    void SetTextSettings_TagTreatment(int treatment) { ftextsettings.tagTreatment = uint8_t(treatment); }
    // How tags are shown: the mark-up start and end characters of the text settings.
    std::pair<char16_t, char16_t> TextSettings_TagDisplay() const
    {
        return { ftextsettings.markupStartChar, ftextsettings.markupEndChar };
    }
    void SetTextSettings_TagDisplay(char16_t start, char16_t end)
    {
        ftextsettings.markupStartChar = start;
        ftextsettings.markupEndChar = end;
    }
    // Columns 2 to min(20, columns - 1) of a list with entries are shown unless
    // the list says the column holds no data (an empty list is left alone).
    static void SetDefaultColumnVisibility(TKVBaseLemmaMatchCapableList& list);
    void SaveAParentFilenameInExtraStuff(const QString& aFname)
    {
        KelvaneExtraStuff->parent_filename = aFname;
    }
    QString ExtraStuffParentFilename() const { return KelvaneExtraStuff->parent_filename; }
    void SetKVBaseListsLCIDToTextSettingsLCID();
    TKVBaseListList& KVBaseLists() { return fKVBaseLists; }
    kv::TMyStreamableStringlist& MainNotes() { return fNotes; }
    const TCheckSignature& Check() const { return fCheck; }
    uint8_t ListType() const { return MainFile.listType; }
    void SetListType(uint8_t kind) { MainFile.listType = kind; }
    int32_t ZipsAdded() const { return fzips_added; }
    int32_t TotalFilesToProcess() const { return fTotalFilesToProcess; }
    void SetTotalFilesToProcess(int32_t n) { fTotalFilesToProcess = n; }

    // ---- Small operations ----
    TIntegerAndBooleanRec TryToGetClientHeightOrWidth(int32_t aScreenMax, bool is_height) const;
    // Upper-cases p in place (simple per-character mapping, so the length stays)
    // and answers its length.
    int32_t Capitalised(QString& p, bool in_UNicode) const;
    bool TryToSetAMenuItemChecked(int n, bool Value);
    bool ToolParsesSourceText() const;
    void UpdateAllFileHandledInfo(const TFileHandledRec& thisfile, bool first_file);
    // Takes the tag lists and text markers the hub reports as changed (holder_tags.cpp).
    void ReCheckTags();
    // Clears the tag handler's counts before a run over many texts.
    void StartProcessUsingTextTagHandler();
    // The notes' lines on tags and selections, and on the eight mark-up markers.
    QStringList TagNotesLines() const;
    QStringList MarkerNotesLines() const;
    void UpdateKVShell();
    void HandleScriptProgress(int32_t n, int32_t out_of);
    void WarnTooManyFilesInZipfile(int32_t n);
    void DudTextFile(const QString& D);
    // Adds every zip's member count minus 1 to TotalFilesToProcess.
    void CheckAllFnamesForZippedEntries(const QStringList& fnames);
    // The same for the chosen texts that are whole zip files.
    void CheckAllFnamesForZippedEntries(TSharedChosenFilesClass& fnames);
    // The cell of a statistics list's file grid at TheCol, TheRow (row 0 the
    // headings, row r entry r - 1); empty while the lists are busy, for a list that
    // is no statistics list, or for a row that does not exist.
    TStatsFilenameDataRec AStatsFilenameDataRec(
        TKVBaseLemmaMatchCapableList* aList, int TheCol, int32_t TheRow) const;
    // DoStartAnExcelFile for saving aList; the sheet is named after its list kind.
    bool StartAndDefineHeaderExcelFile(TKVBaseLemmaMatchCapableList* aList);
    // The workbook of the current spreadsheet job; null when none is open.
    kv::XlsxWorkbook* ExcelBook() const { return fExcelBook.get(); }

    // ---- Notes (holder_notes.cpp) ----
    void StartStandardNotes(
        const QString& aBatchNumber, int aListType, const QString& aProcedure, const QString& aMessage);
    void AddOneDuringMainComputationNote(const QString& aMessage);
    void AddOneLaterNote(const QString& aMessage, const QString& AProcedureName);
    void AddATimingNote(int list);
    void AddNoteDetails(std::unique_ptr<QStringList> Details, int tabs);
    QString SelectingOrCuttingTextFiles() const;
    // Where the file-information text goes: the opened result's name when that
    // file exists, else the suggested name's file part in the hub's last opened
    // folder (its default result folder when none), each through FileInfoNameAt
    // with the current time.
    QString FileInfoFilename() const;
    // Lists the texts found (with an object) and not found, numbered from 1, in a
    // UTF-16 text under FileInfoFilename and opens it in the user's editor. False
    // (with a message) when the file could not be written, false when it could
    // not be opened.
    bool CopyFilenamesInfoToNotepad(const TTextFilesWithObjects& TextFiles);

    // ---- Batch output (holder_batch.cpp) ----
    bool BatchSaveToTempDir(const QString& sourceName, int32_t n, int32_t out_of, double aFileDate);
    bool BatchZipFromTempDir(
        const QString& TheseDataFileExts, const QString& SuggestedShortZipname, int32_t NumberofFiles);

    // ---- Fields ----
    TCheckSignature fCheck {};
    std::array<uint8_t, kv::kColoursBlockSize> vestigial_spare {};
    TtriBool fAtLeastOneTextFileInPlace = tb_unknown;
    TFileHandledRec AllFileHandledInfo;
    bool mixed_text_formats = false;
    int32_t fzips_added = 0;
    int32_t fTotalFilesToProcess = 0;
    TTextsett_rec32 ftextsettings {};
    kv::TMyStreamableStringlist fNotes;
    std::unique_ptr<TKelvaneHolderExtraStuffHolder> KelvaneExtraStuff;
    TOnFileInformation fOnDudFile;
    TOnMainListEntriesKnown fOnMainListEntriesKnown;
    TOnGetCentreOfMainForm fOnGetCentreOfMainForm;
    TShowProgressNOutOfandMessageProc ShowProgressNOutOfandMessageProc;
    TKVBaseListList fKVBaseLists;
    TTextTagHandler* TextTagHandler = nullptr;
    TTextTagHandler* TextTranslateTagHandler = nullptr;
    QString OpenedFilename;
    QString SuggestedFilename;
    TGeneralPlotSettings plot_settings {};
    TDudFileList dud_source_Files;
    TDudFileList dud_compute_files;
    bool ReplaceTagsWithDescriptions = false;
    // The two ignore-tag switches: unwanted mark-up is blanked or marked in the texts
    // read only while both are on.
    bool IgnoreTagsInTexts = true;
    bool IgnoreTagsInDisplay = true;
    bool HasAllDataFields = true;
    QString OneBatchFname;
    TKVStored_File_rec MainFile;
    QString error_filename;
    QString SourceTextFilename;
    QString ResultsToExcelFilename;
    QString last_batch_zip_Fullname;
    bool NewTabsheetMade = false;
    bool Using_Stoplist = false;
    bool Using_Lemmalist = false;
    std::unique_ptr<kv::XlsxWorkbook> fExcelBook;

private:
    bool readHeaderFrom(kv::StreamReader& r, int tool);
};
