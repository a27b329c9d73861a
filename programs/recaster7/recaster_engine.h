#pragma once
// Unit: file_conversionU (Recaster7's conversion engine)
// TRecaster: Recaster7's conversion engine. It converts one text file at a time
// with the kinds chosen for the run, in one fixed order, and saves the output in
// place or into a target folder that mirrors the source tree.
//
// How a window drives it:
//   TRecaster rc(lcid, confirmHandler);          // once
//   // per run: the kinds and their settings
//   rc.conversion_actions << RG_from_Unix << RG_curlies_and_dashes << RG_into_Unicode;
//   rc.TranslationFileProcessed("convert.txt", RG_multiple_changes);   // rule kinds
//   rc.PreparedForConversion();
//   // lists some kinds read: LoadedOne(rc.tool, lemmaFile, llLemma) for
//   // lemmatising, rc.LoadedAMatchList(file) for word blanking, rc.MWU_List
//   // (one unit per line) for multi-word units; entities come from the user's
//   // entity file (html_entities.h), loaded on first use
//   rc.StartRun();                                // forgets the last run's outputs
//   for each file the content filter (FilteredAFile) did not take:
//       rc.StartFile();                           // resets the per-file results
//       TTextConversionResult r = rc.ConvertedAFile(file, root, target, 250, lcid, false, true);
//       // rows: "FAILED" / "????" (r) with rc.LastReason, else one row per
//       // entry of rc.resultsfilenames; rc.notes holds extra rows (a skipped
//       // language, a name clash)
//   rc.ProcessSRTMasterfiles();                   // after the run, with SRT kinds
//   rc.ClearSecrets();                            // forgets the scrambling pass phrase
//
// Results: rgr_failed (nothing written; LastReason says why; also every file
// holding NULs, which is no text), rgr_unsure (a document no reader made into
// text: never written over in place), rgr_unchanged (multi-word search found
// nothing, with CopyUnconverted a copy goes to target/_KVUnchanged/...; or, in
// place, the kinds changed nothing and the file was not touched), rgr_looksOK
// (written; the names written are in resultsfilenames, the last in
// saved_AS_filename). A text read in a code page whose bytes that page does not
// all read (bytes it leaves undefined, sequences that do not come back the same)
// is never rewritten in place: rgr_failed with the reason; copied into a target
// folder, a note says so. The texts are saved as converted, with their own
// leading and trailing blanks.
//
// Guarantees: every save is atomic (a failed save leaves the old file); no output
// of a run overwrites another output of the same run or a file other than its
// own source, also a file already in the target folder (the clash is a failure
// with its reason); no output is written through a
// symbolic link or out of the target folder; in place, a file is
// written only over itself; files inside the target folder are never converted;
// a name taken from file content (TMX language) becomes part of a path only when
// it is [A-Za-z0-9_-]{1,35}. UTF-16 output is precomposed (NFC), little-endian
// with the mark FF FE; other output keeps the encoding the file was read in,
// unless that code page cannot hold the converted text: it is then written as
// UTF-8 with its mark and a note says so.
#include "recaster_text_holder.h"
#include "recaster_rules.h"
#include "recaster_kinds.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

enum TFileFilterType { TFno_filtering, TFdelete, TFMove, TFCopy };

struct TNumberInsertRec {
    int min_characters = 50;
    QString required_text;
    QString template_ = QStringLiteral("<para \"#\">");
    bool at_para_start = true;
};

struct TMWUHandlingRec {
    bool insert_char = true, add_tags = false, case_sensitive = false, loaded = false;
    QChar underscore_character = u'_';
    QString filename, tag_on = QStringLiteral("<MWU>"), tag_off = QStringLiteral("</MWU>");
};

struct TXML_SimplicationRec {
    QString XML_start, XML_End;
    QStringList Removals;
};

// Asked before a rule marked "confirm" changes a hit: (context, rule) -> 5
// ignore, 6 yes, 9 no to all, 10 yes to all.
using TOnConfirmMessage = std::function<int(const QString& context, const QString& rule)>;
using TOnPercent = std::function<void(int percent)>;
using TOnProgress = std::function<void(int n, int out_of)>;

class TRecaster : public kv::TSearchAndDoEngine {
public:
    TRecaster(uint32_t anLCID, TOnConfirmMessage AConfirmMessage = {});
    ~TRecaster() override;

    // ---- per-run settings (the window fills them) ----
    TSetOfTFileConvertType conversion_actions;
    bool RestoringDateTime = false;
    bool inserting_para_numbers = false;
    bool force_TXT_regardless = false;
    bool CopyUnconverted = false;
    int fWinCodepageConvert = 0; // the code page of RG_from_Codepage
    QString CharsToReplace;
    QChar ReplacementChar = QChar(0xFFFF); // U+FFFF: delete
    std::vector<kv::recast::ColumnTemplate> ColumnTaggedTemplate;
    QString SRT_SpeechLanguage = QStringLiteral("en");
    int SRT_seconds_to_add = 0;
    TXML_SimplicationRec XML_Simplication;
    TMWUHandlingRec MWU_Specs;
    QChar COCOA_divider = u'_';
    QStringList TagsNotToSwap
        = { QStringLiteral("<s>"), QStringLiteral("</s>"), QStringLiteral("<p>"), QStringLiteral("</p>") };
    QStringList MWU_List;
    QString Encrypt_Str; // the scrambling pass phrase: never stored; ClearSecrets() wipes it
    QString ExtractBegin, ExtractContains, ExtractEnd, ExtractChunkMarker = QStringLiteral("<chunk>");
    QString HeaderToCut;
    QString ParaGraphMarker = QStringLiteral("\r\n\r\n");
    TNumberInsertRec numbering_specs;
    int tool = 15; // the lemmatiser's lists of this tool are used

    // ---- rules ----
    TRecasterTranslationList conversionlist; // the rule file's rules
    TRecasterTranslationList oneOffRule; // the rule typed in the window
    // Forgets both (a run's set-up starts with none).
    void ClearRules();
    TRecasterSWItems sws;
    bool fcut_all_tags = false, fcut_double_crlf = false, fcut_space = false;
    int confirm_status = 0;
    // Reads a rule file; false (with the reason) when it cannot be read.
    bool TranslationFileProcessed(const QString& filename, TFileConvertType how, QString* error = nullptr);
    // Makes the one rule typed in the window.
    bool TranslationOneOffStringsProcessed(const QString& antes, const QString& depois, bool sensit,
        bool whole, bool confirm, bool cut_space, bool cut_enter, bool is_literal);
    bool TranslationFileForgotAsterisks() const { return conversionlist.MayHaveForgottenToPutAsterisks(); }
    // Builds the search items from the rules, the typed rule's first; false when there
    // is nothing to do.
    bool PreparedForConversion();
    // True when the run's match list is loaded (the lemmatiser's list of `tool`).
    bool LoadedAMatchList(const QString& fname);

    // ---- the run ----
    void StartRun();
    // Forgets the scrambling pass phrase (call after the run).
    void ClearSecrets();
    void StartFile();
    TTextConversionResult ConvertedAFile(const QString& fullname, const QString& Ahead_dir,
        const QString& Aalternate_dir, int tag_span, uint32_t anLCID, bool AWithNoConfirmation,
        bool ConvertToOtherDir);
    // The target folder for one source file (created), with a trailing "/".
    QString TargetFolderFor(const QString& file);
    // After a run with SRT kinds: marks the master's times missing from each
    // translation of the same film.
    int ProcessSRTMasterfiles();

    // The content filter; true when it handled the file (then not converted).
    bool FilteredAFile(const QString& fullname, const QString& alternate_dir,
        const QStringList& search_strings, const QString& text_string, const QString& before_string,
        const QString& between1_string, const QString& between2_string, TFileFilterType action_wanted,
        TFileFilterPlaceType place, bool HandleMissing, const QString& PutMissingTo, bool BuildASubDir,
        bool try_all_search_strings, bool addTXT, bool filterintoUnicode);

    // ---- results ----
    QString saved_AS_filename, head_dir, alternate_dir, Subdir;
    bool SaveInUnicode = false;
    TPlainTextReaderCType1 plain; // the encoding the file was read in; the readers' text
    QString LastReason; // why the last file failed or stayed unsure
    QStringList notes; // extra result rows of the last file
    QStringList resultsfilenames, SRTMasterFiles, SRTTranslationFiles;
    int alterations_made = 0, unaltered_copied = 0, MWU_strings_processed = 0;
    int lemmas_handled = 0, lemma_total = 0, current_search_num = 0;
    QDateTime ThisFilesDateTime;
    TOnConfirmMessage fOnConfirmMessage;
    TOnPercent fOnThisProgress, fOnOverallProgress; // this file (the rule pass), the run (the window's)
    TOnProgress fOnLemmaProgress;

    // Runs whose kinds all act character by character (line ends, code page,
    // into Unicode, curly quotes and dashes, character replacement, capitals,
    // small letters, ".txt") convert a file in blocks of this many bytes, so
    // that a file of any size takes little memory; the output is the same as
    // the whole-text conversion's. 0 converts every file as a whole.
    qsizetype StreamBlockBytes = qsizetype(1) << 20;

    // The working text of the file in hand (what the kinds change); after
    // ConvertedAFile, the text as converted (before the saved form's NFC),
    // or empty when the file was converted in blocks.
    QString& WorkText() { return fText; }
    // The rule pass over the working text (public for tests and tools).
    bool SearchAndReplaceAll();
    void CutDoubleLineBreaks();
    void CutRedundantSpaces();
    void TruncateAtNull();

    // Every answer is "ignore": a rule that asks is never applied.
    static int DefaultConfirm(const QString&, const QString&) { return 5; }

private:
    QString fText;
    QString fOriginal; // the text as read, to know whether the kinds changed it
    bool fSrtMaster = true;
    bool fMadeByReader = false;
    QSet<QString> fRunOutputs; // every file written in this run (canonical paths)
    // Why the file in hand is not a valid text of the code page it is read in (empty
    // when it is): such a text is converted into a target folder, never in place.
    QString fUnfitReason;

    bool applyRulePasses();
    TTextConversionResult convertText(
        const QString& fullname, QString& outName, int tag_span, bool toOtherDir);
    TTextConversionResult splitTmxByLanguage(const QString& fullname, bool toOtherDir);
    // Why bytes read as `e` are not valid in the page that decodes them (the main
    // language's, or the code-page conversion's), or empty.
    QString unfitForCodePages(const char* data, size_t n, const kv::TextEncodingInfo& e) const;
    bool decodeWithCodepage();
    void encodeToCodepage();
    void lemmatise();
    bool blankMatchWords();
    bool scramble();
    // Writes bytes to `name` unless that clashes (see the header); false with
    // LastReason.
    bool claimAndSave(const QString& name, const QString& source, const QByteArray& bytes);
    // The clash checks of claimAndSave alone; false with LastReason.
    bool outputAllowed(const QString& name, const QString& source);
    // Converts the file in blocks when the run's kinds allow it; `handled` false
    // leaves the file to the whole-text path.
    TTextConversionResult convertStreamed(const QString& fullname, bool toOtherDir, bool& handled);
    bool SaveConvertedText(const QString& name, const QString& source);
    // The text in the encoding it was read in; when that code page cannot hold every
    // character, as UTF-8 with its mark (and a note says so).
    QByteArray encodedKeepingEveryCharacter(const QString& text);
    // True when saving the converted text in place would give the file back unchanged.
    bool unchangedInPlace(const QString& fullname, const QString& outName) const;
    // Records a saved output (file time, SRT lists, result names).
    void noteSaved(const QString& out);
};
