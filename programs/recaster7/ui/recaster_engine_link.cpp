#include "recaster_engine_link.h"

#include "resource_strings.h"
#include "recaster_engine.h"
#include "input_dialog.h"
#include "html_entities.h"
#include "kv_lemmatiser.h"
#include "kv_text_stringlist.h"
#include "kvhub7.h"

#include <QFileInfo>

#include <memory>

namespace recaster {

namespace {

constexpr int kHelpTagDivider = 4855;

// The non-empty lines of a list file (trimmed), read by the suite's text-file rule.
QStringList ListFileLines(const QString& file)
{
    QStringList items;
    kv::TPossiblyDodgyTextStringlist list;
    if (file.isEmpty() || !QFileInfo(file).isFile() || !list.LoadFromFile(file))
        return items;
    for (const QString& line : list.Strings)
        if (!line.trimmed().isEmpty())
            items << line.trimmed();
    return items;
}

// The link to the engine built into the program: one TRecaster for the window's lifetime,
// in the language of the user's text settings as they stand when the window is made.
// The set-up services fill its rules before BeginRun; BeginRun copies the plan's settings.
class TRecasterEngineLinkImpl final : public TRecasterEngineLink {
public:
    TRecasterEngineLinkImpl()
        : lcid_(uint32_t(kv::hubLcid()))
        , rc_(std::make_unique<TRecaster>(lcid_))
    {
    }

    bool available() const override { return true; }

    TSetUpServices services() override
    {
        // Each set-up makes the run's rules afresh: the last run's typed rule or rule file
        // never comes back by itself.
        rc_->ClearRules();
        TSetUpServices s;
        s.askDivider = [](QString& answer) {
            TGeneralInputDlg& dialog = generalInputDlg();
            if (!dialog.Execute(_KVEnterTagDividerCharacter, answer, kHelpTagDivider))
                return false;
            answer = dialog.Value();
            return true;
        };
        // The suite's entity table is emptied and filled from the chosen file; the engine then
        // decodes with it (its own load of the user's file is tried only once, and this counts).
        s.loadEntityFile = [](const QString& file) {
            bool ok = false;
            try {
                ok = HtmlEntities.LoadedFromFile(file);
            } catch (const std::exception&) {
                ok = false;
            }
            if (!ok) // a failed load leaves the three defaults, not an empty table
                HtmlEntities.LoadUpDefaults();
            return ok;
        };
        s.loadLemmaFile = [this](const QString& file) {
            if (!QFileInfo(file).isReadable())
                return -1;
            ::UnloadOne(rc_->tool, llLemma);
            const int n = int(::LoadedOne(rc_->tool, file, llLemma, {}, false, lcid_));
            return n; // a readable file with no pairs gives 0
        };
        s.makeOneOffRule = [this](const TRecasterChoices& c, const TRunPlan& plan) {
            return rc_->TranslationOneOffStringsProcessed(plan.oneOffFrom, plan.oneOffTo, c.caseSensitive,
                c.wholeWord, c.confirmEach, c.cutSpaces, c.cutEnters, c.literal);
        };
        s.readRuleFile = [this](const QString& file) {
            return rc_->TranslationFileProcessed(file, ::RG_multiple_changes);
        };
        s.rulesForgotAsterisks = [this] { return rc_->TranslationFileForgotAsterisks(); };
        s.prepareRules = [this] { return rc_->PreparedForConversion(); };
        s.loadMatchList = [this](const QString& file) {
            ::UnloadOne(rc_->tool, llMatch); // this run's list, not the last one's
            return rc_->LoadedAMatchList(file);
        };
        return s;
    }

    void BeginRun(const TRunPlan& plan, const TRunCallbacks& callbacks) override
    {
        plan_ = plan;
        TRecaster& rc = *rc_;
        rc.conversion_actions.bits = plan.kinds;
        rc.RestoringDateTime = plan.RestoringDateTime;
        rc.inserting_para_numbers = plan.inserting_para_numbers;
        rc.force_TXT_regardless = plan.force_TXT_regardless;
        rc.CopyUnconverted = plan.CopyUnconverted;
        rc.fWinCodepageConvert = plan.Codepage;
        rc.CharsToReplace = plan.CharsToReplace;
        rc.ReplacementChar = plan.ReplacementChar;
        rc.ColumnTaggedTemplate = plan.ColumnTaggedTemplate;
        rc.SRT_SpeechLanguage = plan.SRT_SpeechLanguage;
        rc.SRT_seconds_to_add = plan.SRT_seconds_to_add;
        rc.XML_Simplication = plan.XML_Simplication;
        rc.MWU_Specs = plan.MWU_Specs;
        const bool units = hasKind(plan.kinds, RG_MWU_Underscoring) || hasKind(plan.kinds, RG_MWU_search);
        rc.MWU_List = units ? ListFileLines(plan.MWU_Specs.filename) : QStringList();
        rc.COCOA_divider = plan.COCOA_divider;
        if (!plan.TagsNotToSwap.isEmpty())
            rc.TagsNotToSwap = plan.TagsNotToSwap;
        rc.Encrypt_Str = plan.Encrypt_Str;
        rc.ExtractBegin = plan.ExtractBegin;
        rc.ExtractContains = plan.ExtractContains;
        rc.ExtractEnd = plan.ExtractEnd;
        if (!plan.ExtractChunkMarker.isEmpty())
            rc.ExtractChunkMarker = plan.ExtractChunkMarker;
        rc.HeaderToCut = plan.HeaderToCut;
        if (!plan.ParaGraphMarker.isEmpty())
            rc.ParaGraphMarker = plan.ParaGraphMarker;
        rc.numbering_specs = plan.numbering_specs;

        rc.fOnThisProgress = callbacks.thisProgress
            ? TOnPercent([f = callbacks.thisProgress](int p) { f(p); })
            : TOnPercent();
        rc.fOnOverallProgress = callbacks.overallProgress
            ? TOnPercent([f = callbacks.overallProgress](int p) { f(p); })
            : TOnPercent();
        rc.fOnLemmaProgress = callbacks.lemmaProgress;
        rc.fOnConfirmMessage = callbacks.confirmRule ? TOnConfirmMessage(callbacks.confirmRule)
                                                     : TOnConfirmMessage(&TRecaster::DefaultConfirm);
        rc.StartRun();
    }

    bool FilterFile(const QString& fullName, QString& problem) override
    {
        const TRunPlan& p = plan_;
        rc_->LastReason.clear();
        const bool taken = rc_->FilteredAFile(fullName, p.CopyOrMoveFolder, p.FilterSearchStrings,
            p.FilterIfContaining, p.FilterBeforeStr, p.FilterBetween1, p.FilterBetween2, p.filter_action,
            p.filter_place, p.HandleMissing, p.PutMissingTo, p.BuildASubDir, p.try_all_search_strings,
            p.addTxt, p.filterintoUnicode);
        problem = rc_->LastReason;
        return taken;
    }

    TFileOutcome ConvertFile(const QString& fullName, const QString& rootFolder, const QString& targetFolder,
        kv::TDateTime) override
    {
        // The engine takes the file's time from the file itself.
        rc_->StartFile();
        const TTextConversionResult r = rc_->ConvertedAFile(fullName, rootFolder, targetFolder,
            plan_.tag_span, lcid_, plan_.noConfirmation, plan_.ConvertToOtherDir);
        TFileOutcome out;
        switch (r) {
        case rgr_failed:
            out.result = FileResult::Failed;
            break;
        case rgr_unsure:
            out.result = FileResult::Unsure;
            break;
        case rgr_unchanged:
            out.result = FileResult::Unchanged;
            break;
        case rgr_looksOK:
            out.result = FileResult::LooksOK;
            for (const QString& name : rc_->resultsfilenames)
                out.outputs << TConvertedOutput { name, rc_->alterations_made };
            break;
        }
        out.reason = rc_->LastReason;
        out.notes = rc_->notes;
        return out;
    }

    int FinishRun() override
    {
        if (hasKind(plan_.kinds, RG_SRT_Transcripts))
            rc_->ProcessSRTMasterfiles();
        rc_->ClearSecrets();
        plan_.Encrypt_Str.clear();
        return rc_->unaltered_copied;
    }

private:
    uint32_t lcid_;
    std::unique_ptr<TRecaster> rc_;
    TRunPlan plan_;
};

} // namespace

std::unique_ptr<TRecasterEngineLink> MakeRecasterEngineLink()
{
    return std::make_unique<TRecasterEngineLinkImpl>();
}

} // namespace recaster
