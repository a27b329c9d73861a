/*
 * Checks the main window's Recaster7 choices, turns them into a TRunPlan, and gets the user's
 * confirmation before anything runs. KindsFromChoices turns the choices into a set of conversion
 * kinds. ConversionSetUpAndConfirmed then checks filtering and each chosen kind in turn, stops at
 * the first failure with its own message and Refusal, and loads rule, match, entity and lemma
 * files through the optional callbacks in TSetUpServices. It then shows the summary from
 * RunSummaryText and asks the last delete and overwrite questions. Only when every step passes
 * does the outcome come back confirmed.
 */
#include "recaster_setup.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "kv_batch_dialogs.h"
#include "kv_format.h"
#include "search_syntax.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>

namespace recaster {

namespace {

// Texts of Recaster7's own questions and refusals.
const QString kCaption = QStringLiteral("Recaster7");
const QString kParaMarkerNeeded = QStringLiteral(
    "Line breaks can only be removed when a paragraph marker other than a single <Enter> is given.");
const QString kEncryptStringNeeded = QStringLiteral("Scrambling needs a string to scramble with.");
const QString kEncryptOriginals = QStringLiteral(
    "Scrambling over the source texts is not allowed: choose \"or (safer) copy to\" a folder.");
const QString kCopyAnyMissedTo = QStringLiteral("copy any missed to");
const QString kFailedToPrepare = QStringLiteral("The conversion rules could not be prepared.");
const QString kRulesBounded = QStringLiteral(
    "None of the rules has an asterisk at either end, so every rule only changes whole words "
    "bounded on the left and right.\r\nGo ahead like that?");
const QString kTxtRegardless
    = QStringLiteral("Give every output the extension .txt, even when it has another extension?\r\n"
                     "(No: only files without an extension get .txt.)");
const QString kPdfRtfNotReliable
    = QStringLiteral("Some texts are .pdf or .rtf files: their conversion is not always reliable.");
const QString kDocumentsInPlace = QStringLiteral(
    "Some texts are documents (%s). In place they are left as they are, since converting them there "
    "would destroy them; the other texts are converted. To convert the documents too, choose "
    "\"from MS Word, .RTF, .PDF or Excel to .txt\" or \"or (safer) copy to\" a folder.");
const QString kTargetFolderProblem
    = QStringLiteral("\"or (safer) copy to\": the folder %s cannot be made (%s).");
const QString kNoConversionChosen
    = QStringLiteral("Conversion is activated, but no conversion is chosen on the conversion pages.");

// Listed in lower case with the leading dot, so ".PDF" matches but "pdf" without the dot does not.
const QStringList kDocumentExtensions = { QStringLiteral(".pdf"), QStringLiteral(".rtf"),
    QStringLiteral(".doc"), QStringLiteral(".docx"), QStringLiteral(".xls"), QStringLiteral(".xlsx") };

// Every warning from this file shares the _KVWarning caption and the warning dialog kind.
void warn(const QString& text)
{
    kv::showMessage(_KVWarning, text, kv::DialogKind::Warning);
}

// An existing folder is accepted without being touched, and a missing one is made together with
// its parents. A path that is an existing file is neither, so it fails.
bool folderExistsOrMade(const QString& folder)
{
    return QFileInfo(folder).isDir() || QDir().mkpath(folder);
}

// Empty when the folder exists or was made; else why it cannot be.
QString whyFolderCannotBeMade(const QString& folder)
{
    // Makes the folder with std::filesystem instead of QDir::mkpath because it gives an error
    // message to show the user. The encoded local name is passed, so paths that are not ASCII
    // reach the file system in its own encoding.
    if (QFileInfo(folder).isDir())
        return {};
    std::error_code error;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), error);
    if (!error && QFileInfo(folder).isDir())
        return {};
    // "it is not a folder" covers the case where no error was reported but the path is still not a
    // directory.
    return error ? QString::fromLocal8Bit(error.message().c_str()) : QStringLiteral("it is not a folder");
}

// A refusal is never confirmed and reports 0 lemma entries.
TSetUpOutcome refused(Refusal why)
{
    return TSetUpOutcome { false, why, 0 };
}

QString placeText(const TRecasterChoices& c)
{
    // The anywhere place, and any value the switch does not match, both fall through to the
    // wording for anywhere in each text.
    switch (c.filterPlace) {
    case TFFP_before:
        return Format(_KVBeforeX, { c.beforeText });
    case TFFP_between:
        return Format(_KVBetweenXandY, { c.between1, c.between2 });
    case TFFP_anywhere:
        break;
    }
    return _KVAnywhereInEachText;
}

} // namespace

bool IsDocumentExtension(const QString& extension)
{
    return kDocumentExtensions.contains(extension.toLower());
}

// "b, i,,em " gives "b", "i", "em". Items are trimmed, and blank ones, including those from
// doubled commas, are dropped.
QStringList TagsNotToSwapFromEdit(const QString& box)
{
    QStringList tags;
    for (const QString& item : box.split(u','))
        if (!item.trimmed().isEmpty())
            tags << item.trimmed();
    return tags;
}

// Returns an empty set when conversion is off or the Results page is chosen, and only the
// extracting kind for the Extract page. On the within-files page, multi-word units take precedence
// over replacement, and replacement over one-off and multiple changes. Words win over characters
// when both are set. Each of the other pages adds the general whole-file kinds and then those of
// the chosen alternatives tab.
KindSet KindsFromChoices(const TRecasterChoices& c)
{
    KindSet k = 0;
    if (!c.conversionActivated)
        return k;
    switch (c.conversionPage) {
    case ConversionPage::Extract:
        return kindBit(RG_extracting);
    case ConversionPage::WithinFiles:
        if (c.cutHeader && !c.headerEnd.isEmpty())
            k |= kindBit(RG_Cut_Header);
        if (c.mwuProcessing) {
            if (c.mwuInsertMarkup)
                k |= kindBit(RG_MWU_search);
            if (c.mwuReplaceSpace)
                k |= kindBit(RG_MWU_Underscoring);
        } else if (c.replacement && (c.replacingWords || c.replacingCharacters)) {
            k |= kindBit(c.replacingWords ? RG_Replace_words : RG_Replace_chars);
        } else {
            // Numbering also sets the one-change bit. When the numbering dialog was made, setup
            // later clears that bit again. Without the dialog, the run falls back to the one-off
            // change checks.
            if (c.oneChange || c.insertNumbering)
                k |= kindBit(RG_one_change);
            if (c.multipleChanges)
                k |= kindBit(RG_multiple_changes);
        }
        if (c.withinIntoUnicode)
            k |= kindBit(RG_into_Unicode);
        if (c.insertNumbering && c.numberingDialogMade)
            k |= kindBit(RG_InsertingParaNumbers);
        return k;
    case ConversionPage::WholeFiles:
        break;
    case ConversionPage::Results:
        return k;
    }
    if (c.addTxt)
        k |= kindBit(RG_adding_TXT);
    if (c.curlies)
        k |= kindBit(RG_curlies_and_dashes);
    if (c.wholeIntoUnicode)
        k |= kindBit(RG_into_Unicode);
    if (c.removeLineBreaks)
        k |= kindBit(RG_RemovingLineBreaks);
    switch (c.alternatives) {
    case AlternativesPage::Other:
        if (c.fromUnix)
            k |= kindBit(RG_from_Unix);
        if (c.encrypting)
            k |= kindBit(RG_encrypting);
        if (c.lemmatising)
            k |= kindBit(RG_lemmatising);
        if (c.srt)
            k |= kindBit(RG_SRT_Transcripts);
        if (c.caseChange == CaseChange::Capitals)
            k |= kindBit(RG_Force_Capitals);
        else if (c.caseChange == CaseChange::Lower)
            k |= kindBit(RG_Force_LowerCase);
        else if (c.caseChange == CaseChange::Title)
            k |= kindBit(RG_Force_Titlecase);
        break;
    case AlternativesPage::Markup:
        if (c.xmlSimplify)
            k |= kindBit(RG_XML_simplify);
        if (c.angleBracketWords)
            k |= kindBit(RG_angle_bracket_words);
        if (c.swapTags)
            k |= kindBit(RG_swapping_tag_and_word);
        if (c.cocoaToWordTag)
            k |= kindBit(RG_COCOA_To_Word_Tag);
        if (c.cocoaToTagWord)
            k |= kindBit(RG_COCOA_To_Tag_Word);
        if (c.entities)
            k |= kindBit(RG_from_HTML_entities);
        if (c.removeTags)
            k |= kindBit(RG_clearing_Markup);
        if (c.columnTagged)
            k |= kindBit(RG_from_columned_text);
        break;
    case AlternativesPage::Documents:
        if (c.fromDocuments)
            k |= kindBit(RG_from_Word_Excel_PDF_RTF);
        // TMX assigns rather than adds: every kind collected so far on this page, including adding
        // .txt, curlies and documents, is replaced by into-Unicode plus TMX.
        if (c.fromTMX)
            k = kindBit(RG_into_Unicode) | kindBit(RG_TMX_Files);
        break;
    case AlternativesPage::NonUnicode:
        if (c.codepage)
            k |= kindBit(RG_from_Codepage);
        break;
    case AlternativesPage::None:
        break;
    }
    return k;
}

// The plan is rebuilt from scratch on each call, so nothing from an earlier run's plan survives
// except the COCOA divider. Side effects can happen before a refusal: folders may be made, files
// loaded and rules built even when a later check or the user's answer refuses the run.
TSetUpOutcome ConversionSetUpAndConfirmed(
    const TRecasterChoices& c, TRunPlan& plan, const TSetUpServices& services)
{
    // The divider is carried across the reset, so a user who declines or blanks the divider
    // question keeps the last divider chosen.
    const QChar previousDivider = plan.COCOA_divider;
    plan = TRunPlan {};
    plan.COCOA_divider = previousDivider;
    plan.RestoringDateTime = c.preserveDates;
    plan.converting = c.conversionActivated;
    plan.filtering = c.filterActivated;
    TSetUpOutcome outcome;

    if (!c.conversionActivated && !c.filterActivated) {
        warn(_KVNeitherConversionNorFilteringActivated);
        return refused(Refusal::NothingActivated);
    }
    if (c.source.trimmed().isEmpty()) {
        FormNotFilled(_KVFilesToAlter);
        return refused(Refusal::NoSource);
    }

    if (c.filterActivated) {
        plan.filter_action = c.filterAction;
        plan.filter_place = c.filterPlace;
        const bool needsFolder = c.filterAction == TFMove || c.filterAction == TFCopy;
        // An empty folder would mean the file system's root: it is refused like one that
        // cannot be made.
        if (needsFolder
            && (c.copyOrMoveFolder.trimmed().isEmpty() || !folderExistsOrMade(c.copyOrMoveFolder))) {
            FormNotFilled(_KVFolderToCopy_moveTo);
            return refused(Refusal::CopyOrMoveFolder);
        }
        plan.HandleMissing = c.copyMissed;
        plan.PutMissingTo = c.missedFolder;
        if (c.copyMissed && (c.missedFolder.trimmed().isEmpty() || !folderExistsOrMade(c.missedFolder))) {
            FormNotFilled(kCopyAnyMissedTo);
            return refused(Refusal::MissedFolder);
        }
    }

    if (c.conversionActivated) {
        plan.kinds = KindsFromChoices(c);
        // A reference into the plan, so clearing bits below changes plan.kinds, the set that the
        // summary and the run use.
        KindSet& k = plan.kinds;
        if (k == 0) {
            warn(kNoConversionChosen);
            return refused(Refusal::NoConversionChosen);
        }
        if (c.conversionPage == ConversionPage::Extract) {
            // Both ends are required. The "contains" string is optional.
            if (c.extractBegin.isEmpty() || c.extractEnd.isEmpty()) {
                FormNotFilled(_KVExtractionStringNotSpecified);
                return refused(Refusal::ExtractionNotSpecified);
            }
        } else if (c.conversionPage == ConversionPage::WithinFiles) {
            plan.HeaderToCut = c.headerEnd;
            if (c.mwuProcessing) {
                // The multi-word list must already be loaded. Here it is only copied into the
                // plan.
                if (!c.mwu.loaded) {
                    FormNotFilled(_KVMultiWordFileNeeded);
                    return refused(Refusal::MultiWordFileNeeded);
                }
                plan.MWU_Specs = c.mwu;
            } else if (hasKind(k, RG_Replace_words)) {
                // A match list that does not load refuses the run, as a rule file does.
                if (!QFileInfo(c.matchListFile).isFile() || !services.loadMatchList
                    || !services.loadMatchList(c.matchListFile)) {
                    kv::showError(Format(_KVFailedToReadX, { c.matchListFile }));
                    return refused(Refusal::MatchListUnreadable);
                }
                plan.MatchListFile = c.matchListFile;
            } else if (hasKind(k, RG_Replace_chars)) {
                plan.CharsToReplace = c.charactersToReplace;
                plan.ReplacementChar = c.replaceChar;
            }
        } else if (c.conversionPage == ConversionPage::WholeFiles) {
            if (c.removeLineBreaks) {
                const QString marker = c.paraMarker.trimmed();
                // A blank marker, or one equal to _KVEnter in any case, is refused. Without a
                // marker other than a single Enter, paragraph breaks could not be told from line
                // breaks.
                if (marker.isEmpty() || marker.compare(_KVEnter, Qt::CaseInsensitive) == 0) {
                    warn(kParaMarkerNeeded);
                    return refused(Refusal::ParaMarker);
                }
                plan.ParaGraphMarker = kv::KVFormattedReadableStringToWorkString(marker);
            }
            if (hasKind(k, RG_encrypting)) {
                if (c.encryptStr.isEmpty()) {
                    warn(kEncryptStringNeeded);
                    return refused(Refusal::EncryptWithoutString);
                }
                // Scrambling is allowed only into a copy folder, never over the sources.
                if (c.overwriteSources) {
                    warn(kEncryptOriginals);
                    return refused(Refusal::EncryptOriginals);
                }
                plan.Encrypt_Str = c.encryptStr;
            }
            if (hasKind(k, RG_SRT_Transcripts)) {
                // Only the first two characters are kept: "en-GB" gives "en".
                plan.SRT_SpeechLanguage = c.srtLanguage.left(2);
                plan.SRT_seconds_to_add = c.srtSecondsToAdd;
            }
            if (hasKind(k, RG_XML_simplify)) {
                if (c.xml.Removals.isEmpty() || c.xml.XML_start.isEmpty() || c.xml.XML_End.isEmpty()) {
                    FormNotFilled(_KVSimplifyingXML);
                    return refused(Refusal::SimplifyXML);
                }
                plan.XML_Simplication = c.xml;
            }
            if (hasKind(k, RG_swapping_tag_and_word))
                plan.TagsNotToSwap = TagsNotToSwapFromEdit(c.tagsNotToSwap);
            if (hasKind(k, RG_COCOA_To_Word_Tag) || hasKind(k, RG_COCOA_To_Tag_Word)) {
                QString answer = QStringLiteral("_");
                // The question starts with "_". Only the first character of a trimmed, non-blank
                // answer is used, so " |x" gives '|'. A missing callback or a declined question
                // leaves the kept divider.
                if (services.askDivider && services.askDivider(answer) && !answer.trimmed().isEmpty())
                    plan.COCOA_divider = answer.trimmed().at(0);
            }
            if (hasKind(k, RG_from_HTML_entities)) {
                // The file must exist before loading is tried, and each failure has its own
                // refusal.
                if (c.entityFile.isEmpty() || !QFileInfo(c.entityFile).isFile()) {
                    FormNotFilled(_KVHTMLEntityFilenameNotFound);
                    return refused(Refusal::EntityFileNotFound);
                }
                if (!services.loadEntityFile || !services.loadEntityFile(c.entityFile)) {
                    kv::showError(Format(_KVFailedToReadX, { c.entityFile }));
                    return refused(Refusal::EntityFileUnreadable);
                }
                plan.EntityFile = c.entityFile;
            }
            if (hasKind(k, RG_clearing_Markup))
                plan.tag_span = c.tagSpan;
            if (hasKind(k, RG_from_columned_text))
                plan.ColumnTaggedTemplate = c.columnTemplates;
            if (hasKind(k, RG_from_Codepage))
                plan.Codepage = c.codepageNumber;
        }

        // Checked outside the page branches, but only the whole-files page adds this kind.
        if (hasKind(k, RG_lemmatising)) {
            if (!QFileInfo(c.lemmaFile).isFile()) {
                FormNotFilled(_KVLemmaFilenameNotFound);
                return refused(Refusal::LemmaFileNotFound);
            }
            // A missing callback counts as -1, so it is refused like a file that cannot be read.
            // The count of pairs goes back to the caller in the outcome.
            const int entries = services.loadLemmaFile ? services.loadLemmaFile(c.lemmaFile) : -1;
            // A file that gives no pair would lemmatise nothing: it is no lemma file.
            if (entries <= 0) {
                kv::showError(Format(_KVFailedToReadX, { c.lemmaFile }));
                return refused(Refusal::LemmaFileUnreadable);
            }
            outcome.lemmaEntries = entries;
            plan.Lemma_Filename = c.lemmaFile;
        }
        if (hasKind(k, RG_InsertingParaNumbers)) {
            // Numbering replaces the rules: neither a one-off rule nor a rule file applies.
            plan.inserting_para_numbers = true;
            plan.numbering_specs = c.numbering;
            // Clearing these bits means the one-off and rule-file checks below, and prepareRules,
            // are skipped. The summary leaves out those kinds.
            k &= ~(kindBit(RG_one_change) | kindBit(RG_multiple_changes));
        } else if (hasKind(k, RG_one_change)) {
            const bool cutting = c.cutSpaces || c.cutEnters;
            // An empty "from" text is accepted only when spaces or Enters are being cut.
            if (c.fromText.isEmpty() && !cutting) {
                FormNotFilled(_KVTextFileChangesNotSpecified);
                return refused(Refusal::TextChangesNotSpecified);
            }
            plan.oneOffFrom = c.fromText;
            plan.oneOffTo = c.toText;
            // When only cutting is asked for, both texts are set to "@" and the plan is flagged as
            // cut-only. That is done before makeOneOffRule sees the plan.
            if (cutting && c.fromText.isEmpty() && c.toText.isEmpty()) {
                plan.oneOffFrom = plan.oneOffTo = QStringLiteral("@");
                plan.oneOffIsCutOnly = true;
            }
            // The rule is built from the finished plan fields, so these assignments must come
            // before the callback.
            plan.noConfirmation = !c.confirmEach;
            if (!services.makeOneOffRule || !services.makeOneOffRule(c, plan)) {
                FormNotFilled(_KVOneChangeSpecificationFailed);
                return refused(Refusal::OneChangeFailed);
            }
        }
        if (hasKind(k, RG_multiple_changes)) {
            if (!services.readRuleFile || !services.readRuleFile(c.ruleFile)) {
                kv::showError(Format(_KVFailedToReadX, { c.ruleFile }));
                return refused(Refusal::RuleFileUnreadable);
            }
            // If no rule has an asterisk at either end, every rule matches whole words only. The
            // user must agree to that, and Cancel refuses.
            if (services.rulesForgotAsterisks && services.rulesForgotAsterisks()
                && !kv::askOkCancel(kCaption, kRulesBounded))
                return refused(Refusal::RulesBounded);
        }
        if (hasKind(k, RG_adding_TXT))
            plan.force_TXT_regardless = kv::askYesNo(kCaption, kTxtRegardless);

        // Documents: their conversion is unreliable, and in place it would overwrite them
        // unless they are extracted to text.
        QStringList documents;
        // Both document warnings only inform and never refuse. The second one is shown only for
        // conversion in place that does not extract documents to text, because such documents are
        // left alone.
        for (const QString& ext : c.extensionsFound)
            if (IsDocumentExtension(ext))
                documents << ext;
        if (documents.contains(QStringLiteral(".pdf")) || documents.contains(QStringLiteral(".rtf")))
            warn(kPdfRtfNotReliable);
        if (c.overwriteSources && !documents.isEmpty() && !hasKind(k, RG_from_Word_Excel_PDF_RTF))
            warn(Format(kDocumentsInPlace, { documents.join(u' ') }));

        plan.ConvertToOtherDir = !c.overwriteSources;
        // Copy mode needs a folder that exists or can be made now. The reason for failure is named
        // in the message, e.g. "no folder is given".
        if (plan.ConvertToOtherDir) {
            const QString why = c.targetFolder.trimmed().isEmpty() ? QStringLiteral("no folder is given")
                                                                   : whyFolderCannotBeMade(c.targetFolder);
            if (!why.isEmpty()) {
                FormNotFilled(Format(kTargetFolderProblem, { c.targetFolder, why }));
                return refused(Refusal::TargetFolder);
            }
        }
        // Rules are prepared last, after every other check has passed, and only when one-off or
        // rule-file kinds remain after the numbering step.
        if ((hasKind(k, RG_one_change) || hasKind(k, RG_multiple_changes))
            && (!services.prepareRules || !services.prepareRules())) {
            warn(kFailedToPrepare);
            return refused(Refusal::PrepareFailed);
        }
    }

    // Reached by filter-only runs as well. Converted or not, copies of unconverted files are made
    // only when converting to another folder.
    plan.CopyUnconverted = c.copyUnconverted && plan.ConvertToOtherDir;
    plan.TargetFolder = c.targetFolder;
    plan.CopyOrMoveFolder = c.copyOrMoveFolder;
    plan.addTxt = c.filterAddTxt;
    plan.filterintoUnicode = c.filterIntoUnicode;
    plan.BuildASubDir = c.filterBuildSubDir;
    plan.try_all_search_strings = c.containingText == _KVANYINTHISLIST;

    const QString summary = RunSummaryText(c, plan);
    const kv::DialogAnswer answer = kv::presentDialog(
        { kv::DialogKind::Question, kv::DialogButtons::YesToAllCancel, kCaption, summary, 2550 });
    // Only Yes-to-all goes on. Cancel or closing the dialog refuses the run.
    if (answer != kv::DialogAnswer::YesToAll)
        return refused(Refusal::SummaryNotConfirmed);

    // Extraction and filter strings reach the plan only after the summary is confirmed.
    plan.ExtractBegin = c.extractBegin;
    plan.ExtractContains = c.extractContains;
    plan.ExtractEnd = c.extractEnd;
    plan.ExtractChunkMarker = c.extractChunkMarker;
    plan.FilterSearchStrings = c.containingItems;
    plan.FilterIfContaining = c.containingText;
    plan.FilterBeforeStr = c.beforeText;
    plan.FilterBetween1 = c.between1;
    plan.FilterBetween2 = c.between2;

    // Deleting filtered files and converting in place each need one more explicit confirmation,
    // asked after the summary and in this order.
    if (plan.filtering && plan.filter_action == TFdelete
        && !kv::askYesNo(_KVWarning, Format(_KVDeleteXOK, { _KVSomeFiles }), kv::DialogKind::Warning))
        return refused(Refusal::DeleteNotConfirmed);
    if (plan.converting && !plan.ConvertToOtherDir && !AreYouSureYouWantTo(_KVConvertThemPermanently, 2550))
        return refused(Refusal::OverwriteNotConfirmed);
    // lemmaEntries keeps the count set during lemma loading, or 0.
    outcome.confirmed = true;
    return outcome;
}

// Lines are joined with "\r" and end with "?", because the text is the question in the
// confirmation dialog. Conversion kinds are listed from plan.kinds in Kind order, so kinds cleared
// during setup do not appear.
QString RunSummaryText(const TRecasterChoices& c, const TRunPlan& plan)
{
    QStringList lines;
    QString first = Format(_KVNTotalFilesToProcess, { double(c.filesFound) });
    // The sub-folder count is added only when some files are in sub-folders.
    if (c.filesInSubFolders > 0)
        first += u' ' + Format(_KVIncludingNInSubFolders, { double(c.filesInSubFolders) });
    lines << first;

    if (c.filterActivated) {
        const QString searched
            = c.containingText == _KVANYINTHISLIST ? _KVAnyOfTheItemsContainedInTheList : c.containingText;
        QString line = _KVFilters;
        switch (c.filterAction) {
        case TFno_filtering:
            line += _KVNone;
            break;
        case TFdelete:
            // The word order differs by action: delete puts the place before the searched text,
            // while move and copy put the searched text first and then the place and the folder.
            line += _KVDeleteFilesContaining + u' ' + placeText(c) + u' ' + searched;
            break;
        case TFMove:
        case TFCopy:
            line += (c.filterAction == TFMove ? _KVMoveFilesContaining : _KVCopyFilesContaining) + u' '
                + searched + u' ' + placeText(c) + u' ' + _KVTo + u' ' + c.copyOrMoveFolder;
            if (c.filterAddTxt)
                line += QStringLiteral(", ") + _KVAddingTxtIfNecessary;
            if (c.filterIntoUnicode)
                line += QStringLiteral(", ") + Format(_KVConvertingIntoX, { _KVUnicode });
            if (c.filterBuildSubDir)
                line += QStringLiteral(", ") + _KVBuildingSubFolders;
            break;
        }
        // The missed-files folder is mentioned only for an actual filter action.
        if (c.copyMissed && c.filterAction != TFno_filtering)
            line += QStringLiteral(", ") + kCopyAnyMissedTo + u' ' + c.missedFolder;
        lines << line;
    } else {
        lines << QStringLiteral("-- ") + _KVFilters + _KVNone;
    }

    if (c.conversionActivated) {
        QStringList names;
        for (int i = 0; i < KindCount; ++i) {
            const auto k = Kind(i);
            if (!hasKind(plan.kinds, k))
                continue;
            QString name = ConvertTypeName(k);
            // Names are extended with their settings. For example, "(_)" follows underscoring, ":
            // <MWU>,</MWU>" follows the multi-word search, and a codepage conversion shows Unicode
            // or single-byte depending on whether into-Unicode is also set.
            if (k == RG_MWU_Underscoring)
                name += QStringLiteral(" (") + plan.MWU_Specs.underscore_character + u')';
            else if (k == RG_MWU_search)
                name += QStringLiteral(": %1,%2").arg(plan.MWU_Specs.tag_on, plan.MWU_Specs.tag_off);
            else if (k == RG_from_Codepage)
                name += QStringLiteral(" (")
                    + (hasKind(plan.kinds, RG_into_Unicode) ? _KVUnicode : _KVSingleByteFormat) + u')';
            names << name;
        }
        lines << _KVConversion + names.join(u',');
        // Conversion in place is marked with asterisks, since it changes the source files
        // themselves.
        if (plan.ConvertToOtherDir) {
            QString line = Format(_KVCopyingToX, { c.targetFolder });
            if (c.copyUnconverted)
                line += u' ' + _KVConvertedOrNot;
            lines << line;
        } else {
            lines << QStringLiteral("*** ") + _KVConversionInPLace + QStringLiteral(" ***");
        }
    } else {
        lines << QStringLiteral("-- ") + _KVConversion + _KVNone;
    }
    return lines.join(u'\r') + u'?';
}

} // namespace recaster
