/*
 * Tests ConversionSetUpAndConfirmed, which turns a TRecasterChoices into a TRunPlan or stops at
 * the first Refusal. It reaches outside itself only through the TSetUpServices callbacks and
 * through dialogs, and kv::ScriptedDialogs answers those dialogs in the order the answers were
 * queued. RecordingServices gives callbacks that succeed and log each call. The RunSetUp fixture
 * gives a base set of choices that passes every check: a scratch source with three files found, a
 * target folder "out", and whole-file conversion activated. The tests check which kinds each
 * choice set yields, which refusal comes first, the summary's exact text, the confirmation
 * questions, and how rules, numbering and the tag divider are handled.
 */
#include <gtest/gtest.h>

#include "dialog_routines.h"
#include "resource_strings.h"
#include "kv_test_support.h"
#include "recaster_setup.h"

#include <functional>

using namespace recaster;
using kv::DialogAnswer;

namespace {

// Services that succeed and record what was asked of them.
struct RecordingServices {
    // Calls logged in order, such as "divider", "lemmas" or "rule from->to", so a test can see
    // which services the setup used.
    QStringList calls;
    // Returned by askDivider as the typed answer. The tests show that the setup keeps only its
    // first character after the spaces are trimmed.
    QString dividerAnswer = QStringLiteral("_");
    // Returned by rulesForgotAsterisks. True makes the setup ask the bounded-rules question.
    bool forgotAsterisks = false;
    // The pair count that loadLemmaFile returns. Zero makes the setup refuse with
    // LemmaFileUnreadable.
    int lemmaPairs = 60;
    // Built again for each setup call. The lambdas capture this, so they read the fields as they
    // are at call time, and they must not outlive the RecordingServices.
    TSetUpServices make()
    {
        TSetUpServices s;
        s.askDivider = [this](QString& a) {
            calls << QStringLiteral("divider");
            a = dividerAnswer;
            return true;
        };
        // The comma operator logs the call first and then yields the result: true here, and
        // lemmaPairs for the lemma loader.
        s.loadEntityFile = [this](const QString&) { return calls << QStringLiteral("entities"), true; };
        s.loadLemmaFile = [this](const QString&) { return calls << QStringLiteral("lemmas"), lemmaPairs; };
        // The logged text shows the plan's oneOffFrom and oneOffTo, so a test can check what the
        // setup put there, such as "@->@".
        s.makeOneOffRule = [this](const TRecasterChoices&, const TRunPlan& p) {
            calls << QStringLiteral("rule ") + p.oneOffFrom + QStringLiteral("->") + p.oneOffTo;
            return true;
        };
        s.readRuleFile = [this](const QString&) { return calls << QStringLiteral("rulefile"), true; };
        s.rulesForgotAsterisks = [this] { return forgotAsterisks; };
        s.prepareRules = [this] { return calls << QStringLiteral("prepare"), true; };
        // This callback always succeeds, yet the none.txt case is still refused with
        // MatchListUnreadable, so that refusal does not come from this callback.
        s.loadMatchList = [](const QString&) { return true; };
        return s;
    }
};

// Created fresh for each test. Within one test, plan and services are shared by every setup call,
// so later calls see what earlier ones left.
class RunSetUp : public ::testing::Test {
protected:
    // Choices that pass every check, so each case changes only what it tests. The source is the
    // scratch folder, and filesFound is set directly rather than counted.
    TRecasterChoices base()
    {
        TRecasterChoices c;
        c.source = dir.path();
        c.filesFound = 3;
        c.targetFolder = dir.file(QStringLiteral("out"));
        c.conversionActivated = true;
        c.conversionPage = ConversionPage::WholeFiles;
        return c;
    }
    kv::test::ScratchDir dir;
    RecordingServices services;
    TRunPlan plan;
};

// Each case starts from base(), applies one change, and expects either Refusal::None with an exact
// kind set or a refusal. Kinds are compared only when nothing was refused.
TEST_F(RunSetUp, OptionCombinationsGiveKindsOrTheFirstRefusal)
{
    // An existing file with one line, for the cases that need a file present (entities, lemmas).
    const QString existing = dir.file(QStringLiteral("list.txt"));
    ASSERT_TRUE(kv::test::writeAll(existing, "x\r\n"));
    struct Case {
        const char* what;
        std::function<void(TRecasterChoices&)> set;
        KindSet kinds;
        Refusal refusal;
    };
    const Case cases[] = {
        { "nothing activated", [](TRecasterChoices& c) { c.conversionActivated = false; }, 0,
            Refusal::NothingActivated },
        { "no source", [](TRecasterChoices& c) { c.source.clear(); }, 0, Refusal::NoSource },
        { "nothing activated comes before no source",
            [](TRecasterChoices& c) { c.conversionActivated = false, c.source.clear(); }, 0,
            Refusal::NothingActivated },
        { "move filter with an empty folder",
            [](TRecasterChoices& c) {
                c.filterActivated = true;
                // A move filter needs a copy-or-move folder, and base() leaves that folder empty.
                c.filterAction = TFMove;
            },
            0, Refusal::CopyOrMoveFolder },
        { "copying missed files with an empty folder",
            [](TRecasterChoices& c) {
                c.filterActivated = true;
                c.filterAction = TFdelete;
                // Deleting needs no folder, but copying the missed files does.
                c.copyMissed = true;
            },
            0, Refusal::MissedFolder },
        { "extract wants start and end",
            [](TRecasterChoices& c) {
                c.conversionPage = ConversionPage::Extract;
                // Only the start marker is given; the end marker is empty.
                c.extractBegin = QStringLiteral("<a>");
            },
            0, Refusal::ExtractionNotSpecified },
        { "extract discards every other kind",
            [](TRecasterChoices& c) {
                c.conversionPage = ConversionPage::Extract;
                c.extractBegin = QStringLiteral("<a>");
                c.extractEnd = QStringLiteral("</a>");
                // With extraction, the only kind is RG_extracting, whatever other whole-file kinds
                // are ticked.
                c.curlies = c.addTxt = true;
            },
            kindBit(RG_extracting), Refusal::None },
        { "TMX discards the other whole-file kinds",
            [](TRecasterChoices& c) {
                c.curlies = c.removeLineBreaks = true;
                c.alternatives = AlternativesPage::Documents;
                // Reading TMX keeps the into-Unicode and TMX kinds only; curlies and line-break
                // removal are dropped.
                c.fromTMX = true;
            },
            kindBit(RG_into_Unicode) | kindBit(RG_TMX_Files), Refusal::None },
        { "curlies, into Unicode, capitals",
            [](TRecasterChoices& c) {
                c.curlies = c.wholeIntoUnicode = true;
                c.alternatives = AlternativesPage::Other;
                // Each choice sets its own bit, and the expected set ORs the three bits.
                c.caseChange = CaseChange::Capitals;
            },
            kindBit(RG_curlies_and_dashes) | kindBit(RG_into_Unicode) | kindBit(RG_Force_Capitals),
            Refusal::None },
        { "choices of an inactive alternatives page do not count: nothing is chosen",
            [](TRecasterChoices& c) {
                c.alternatives = AlternativesPage::None;
                // Kinds come only from the active alternatives page, so this tick is ignored while
                // the page is None.
                c.fromUnix = true;
            },
            0, Refusal::NoConversionChosen },
        { "word replacement whose match list does not load",
            [&](TRecasterChoices& c) {
                c.conversionPage = ConversionPage::WithinFiles;
                c.replacement = c.replacingWords = true;
                // none.txt is never written, so the match list is missing.
                c.matchListFile = dir.file(QStringLiteral("none.txt"));
            },
            0, Refusal::MatchListUnreadable },
        { "multi-words without loaded settings",
            [](TRecasterChoices& c) {
                c.conversionPage = ConversionPage::WithinFiles;
                // No multi-word dialog was filled, so there is no multi-word file to read.
                c.mwuProcessing = c.mwuReplaceSpace = true;
            },
            0, Refusal::MultiWordFileNeeded },
        { "line breaks with a single <Enter> as marker",
            [](TRecasterChoices& c) {
                c.removeLineBreaks = true;
                // With spaces around it, a single <Enter> is still refused as the paragraph
                // marker.
                c.paraMarker = QStringLiteral(" <Enter> ");
            },
            0, Refusal::ParaMarker },
        { "scrambling without a string",
            [](TRecasterChoices& c) {
                c.alternatives = AlternativesPage::Other;
                c.encrypting = true;
            },
            0, Refusal::EncryptWithoutString },
        { "scrambling over the sources",
            [](TRecasterChoices& c) {
                c.alternatives = AlternativesPage::Other;
                c.encrypting = c.overwriteSources = true;
                // Scrambling over the sources is refused even when a string is given.
                c.encryptStr = QStringLiteral("k");
            },
            0, Refusal::EncryptOriginals },
        { "XML simplification without removals",
            [](TRecasterChoices& c) {
                c.alternatives = AlternativesPage::Markup;
                c.xmlSimplify = true;
                // Start and end tags are given, but the removal list is empty.
                c.xml = { QStringLiteral("<w"), QStringLiteral("</w>"), {} };
            },
            0, Refusal::SimplifyXML },
        { "entities without a file",
            [](TRecasterChoices& c) {
                c.alternatives = AlternativesPage::Markup;
                c.entities = true;
            },
            0, Refusal::EntityFileNotFound },
        { "lemmatising with a missing file",
            [&](TRecasterChoices& c) {
                c.alternatives = AlternativesPage::Other;
                c.lemmatising = true;
                c.lemmaFile = dir.file(QStringLiteral("none.txt"));
            },
            0, Refusal::LemmaFileNotFound },
        { "lemmatising with a file that holds no pair",
            [&](TRecasterChoices& c) {
                c.alternatives = AlternativesPage::Other;
                c.lemmatising = true;
                c.lemmaFile = existing;
                // The file exists, but loadLemmaFile reports no pair. services is captured by
                // reference, so this change reaches the make() call below and stays for the later
                // cases.
                services.lemmaPairs = 0;
            },
            0, Refusal::LemmaFileUnreadable },
        { "one change with nothing to change",
            [](TRecasterChoices& c) {
                c.conversionPage = ConversionPage::WithinFiles;
                // One change with empty "from" and "to" boxes and no cut option is refused. The
                // same boxes with cutSpaces are accepted later.
                c.oneChange = true;
            },
            0, Refusal::TextChangesNotSpecified },
        { "documents in place without extraction: a warning, and the texts are converted",
            [](TRecasterChoices& c) {
                c.curlies = c.overwriteSources = true;
                // A .docx among the extensions, in place and without document extraction, only
                // brings a warning; the run still has the curlies kind.
                c.extensionsFound = { QStringLiteral(".docx"), QStringLiteral(".txt") };
            },
            kindBit(RG_curlies_and_dashes), Refusal::None },
        { "documents in place with extraction go ahead",
            [](TRecasterChoices& c) {
                c.overwriteSources = true;
                c.alternatives = AlternativesPage::Documents;
                c.fromDocuments = true;
                c.extensionsFound = { QStringLiteral(".xlsx") };
            },
            kindBit(RG_from_Word_Excel_PDF_RTF), Refusal::None },
        { "entities with a file that loads",
            [&](TRecasterChoices& c) {
                c.alternatives = AlternativesPage::Markup;
                c.entities = true;
                c.entityFile = existing;
            },
            kindBit(RG_from_HTML_entities), Refusal::None },
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        TRecasterChoices c = base();
        t.set(c);
        kv::ScriptedDialogs dialogs;
        // Whatever is asked: the summary is confirmed, the in-place question answered yes.
        dialogs.answer(DialogAnswer::YesToAll).answer(DialogAnswer::Yes);
        // A fresh set of services each pass, but they read the same RecordingServices, and plan
        // carries over from case to case.
        const TSetUpOutcome out = ConversionSetUpAndConfirmed(c, plan, services.make());
        EXPECT_EQ(out.refusal, t.refusal);
        // A run counts as confirmed exactly when nothing was refused.
        EXPECT_EQ(out.confirmed, t.refusal == Refusal::None);
        if (t.refusal == Refusal::None)
            EXPECT_EQ(plan.kinds, t.kinds);
        else
            EXPECT_FALSE(dialogs.shown().empty()) << "a refusal says why";
        EXPECT_EQ(dialogs.unexpected(), 0u);
    }
}

// Choices that touch each part of the summary: sub-folder count, filter wording, missed-file
// folder, code page, kinds and target. The whole text is compared.
TEST_F(RunSetUp, GoldenSummaryText)
{
    TRecasterChoices c = base();
    c.filesFound = 12;
    c.filesInSubFolders = 5;
    c.filterActivated = true;
    c.filterAction = TFCopy;
    c.filterPlace = TFFP_between;
    c.between1 = QStringLiteral("<head>");
    c.between2 = QStringLiteral("</head>");
    c.containingText = QStringLiteral("fiction");
    c.copyOrMoveFolder = dir.file(QStringLiteral("found"));
    c.filterAddTxt = c.filterBuildSubDir = true;
    c.copyMissed = true;
    c.missedFolder = dir.file(QStringLiteral("missed"));
    c.curlies = c.wholeIntoUnicode = true;
    c.alternatives = AlternativesPage::NonUnicode;
    c.codepage = true;
    c.codepageNumber = 1251;
    c.copyUnconverted = true;
    kv::ScriptedDialogs dialogs;
    // One answer is enough: the summary is the only dialog, since neither the delete nor the
    // in-place question applies.
    dialogs.answer(DialogAnswer::YesToAll);
    ASSERT_TRUE(ConversionSetUpAndConfirmed(c, plan, services.make()).confirmed);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    // The summary offers "Yes to all" (the one answer that starts the run) and "Cancel".
    EXPECT_EQ(dialogs.shown()[0].request.buttons, kv::DialogButtons::YesToAllCancel);
    // Lines are split by a lone "\r". The conversion line lists its kinds with commas and no
    // spaces, and the last line ends in "?".
    const QString expected
        = QStringLiteral("12 files to process (including 5 in sub-folders)\r"
                         "Filters: copy files containing fiction between <head> and </head> to ")
        + c.copyOrMoveFolder
        + QStringLiteral(", adding .txt where needed, building sub-folders, copy any missed to ")
        + c.missedFolder
        + QStringLiteral("\r"
                         "Conversion: code-page change (Unicode),into Unicode,")
        + ConvertTypeName(RG_curlies_and_dashes) + QStringLiteral("\rcopying to ") + c.targetFolder
        + QStringLiteral(" converted or not?");
    EXPECT_EQ(dialogs.shown()[0].request.text, expected);
    // The setup copies the code page, the missed-file handling and copyUnconverted into the plan
    // as well.
    EXPECT_EQ(plan.Codepage, 1251);
    EXPECT_TRUE(plan.HandleMissing);
    EXPECT_EQ(plan.PutMissingTo, c.missedFolder);
    EXPECT_TRUE(plan.CopyUnconverted);

    // In place, no filter: the in-place line and the filter's "none".
    c.filterActivated = false;
    c.overwriteSources = true;
    c.alternatives = AlternativesPage::None;
    plan.kinds = KindsFromChoices(c);
    plan.ConvertToOtherDir = false;
    EXPECT_EQ(RunSummaryText(c, plan),
        QStringLiteral(
            "12 files to process (including 5 in sub-folders)\r-- Filters: none\rConversion: into Unicode,")
            + ConvertTypeName(RG_curlies_and_dashes) + QStringLiteral("\r*** conversion in place ***?"));
}

// Each case queues exactly the answers its questions need. pendingAnswers of 0 shows every queued
// answer was used, and unexpected of 0 shows no other question was asked. The summary always comes
// first.
TEST_F(RunSetUp, ConfirmationsDecide)
{
    struct Case {
        const char* what;
        bool deleteFilter;
        bool inPlace;
        std::vector<DialogAnswer> answers;
        Refusal refusal;
    };
    const Case cases[] = {
        { "summary cancelled", false, false, { DialogAnswer::Cancel }, Refusal::SummaryNotConfirmed },
        { "delete filter declined", true, false, { DialogAnswer::YesToAll, DialogAnswer::No },
            Refusal::DeleteNotConfirmed },
        { "in place declined", false, true, { DialogAnswer::YesToAll, DialogAnswer::No },
            Refusal::OverwriteNotConfirmed },
        { "both agreed", true, true, { DialogAnswer::YesToAll, DialogAnswer::Yes, DialogAnswer::Yes },
            Refusal::None },
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.what);
        TRecasterChoices c = base();
        c.curlies = true;
        c.overwriteSources = t.inPlace;
        c.filterActivated = t.deleteFilter;
        // TFdelete is set in every case but counts only where filterActivated is true.
        c.filterAction = TFdelete;
        kv::ScriptedDialogs dialogs;
        for (DialogAnswer a : t.answers)
            dialogs.answer(a);
        EXPECT_EQ(ConversionSetUpAndConfirmed(c, plan, services.make()).refusal, t.refusal);
        EXPECT_EQ(dialogs.pendingAnswers(), 0u);
        EXPECT_EQ(dialogs.unexpected(), 0u);
    }
}

TEST_F(RunSetUp, RulesNumberingAndDivider)
{
    kv::ScriptedDialogs dialogs;
    // Cut-only: both boxes empty gives the stand-in rule "@" -> "@".
    TRecasterChoices c = base();
    c.conversionPage = ConversionPage::WithinFiles;
    c.oneChange = c.cutSpaces = true;
    dialogs.answer(DialogAnswer::YesToAll);
    ASSERT_TRUE(ConversionSetUpAndConfirmed(c, plan, services.make()).confirmed);
    // A cut-only rule also turns off per-change confirmation.
    EXPECT_TRUE(plan.oneOffIsCutOnly);
    EXPECT_TRUE(plan.noConfirmation);
    EXPECT_TRUE(services.calls.contains(QStringLiteral("rule @->@")));

    // Numbering chosen after a one-off rule: neither the rule nor the rule file applies.
    services.calls.clear();
    // After this, the run's kinds are the numbering kind alone. No service call is logged, so
    // neither the one-off rule nor the rule file was built.
    c.insertNumbering = c.numberingDialogMade = c.multipleChanges = true;
    c.fromText = QStringLiteral("colour");
    c.numbering.template_ = QStringLiteral("<p #>");
    dialogs.answer(DialogAnswer::YesToAll);
    ASSERT_TRUE(ConversionSetUpAndConfirmed(c, plan, services.make()).confirmed);
    EXPECT_EQ(plan.kinds, kindBit(RG_InsertingParaNumbers));
    EXPECT_EQ(plan.numbering_specs.template_, QStringLiteral("<p #>"));
    EXPECT_TRUE(services.calls.isEmpty()) << services.calls.join(u',').toStdString();

    // Bounded rules: Cancel stops.
    c.insertNumbering = false;
    c.oneChange = false;
    // With oneChange and numbering off, only the rule file is used. forgotAsterisks brings the
    // bounded-rules question before the summary, and the queued Cancel answers it.
    services.forgotAsterisks = true;
    dialogs.answer(DialogAnswer::Cancel);
    EXPECT_EQ(ConversionSetUpAndConfirmed(c, plan, services.make()).refusal, Refusal::RulesBounded);

    // The divider: "  #x " gives "#"; an empty answer keeps the previous one.
    TRecasterChoices m = base();
    m.alternatives = AlternativesPage::Markup;
    m.cocoaToWordTag = true;
    services.dividerAnswer = QStringLiteral("  #x ");
    dialogs.answer(DialogAnswer::YesToAll);
    ASSERT_TRUE(ConversionSetUpAndConfirmed(m, plan, services.make()).confirmed);
    EXPECT_EQ(plan.COCOA_divider, QChar(u'#'));
    // A blank answer leaves COCOA_divider at the '#' from the run before, since plan is the
    // fixture's member.
    services.dividerAnswer = QStringLiteral("  ");
    dialogs.answer(DialogAnswer::YesToAll);
    ASSERT_TRUE(ConversionSetUpAndConfirmed(m, plan, services.make()).confirmed);
    EXPECT_EQ(plan.COCOA_divider, QChar(u'#'));
    EXPECT_EQ(dialogs.unexpected(), 0u);
}

// A target path under a plain file cannot be made. The one message names the copy-to box, the path
// and the system's reason.
TEST_F(RunSetUp, ATargetFolderThatCannotBeMadeNamesItsBoxAndTheReason)
{
    const QString file = dir.file(QStringLiteral("plain.txt"));
    ASSERT_TRUE(kv::test::writeAll(file, "x"));
    TRecasterChoices c = base();
    c.curlies = true;
    c.targetFolder = file + QStringLiteral("/out");
    kv::ScriptedDialogs dialogs;
    EXPECT_EQ(ConversionSetUpAndConfirmed(c, plan, services.make()).refusal, Refusal::TargetFolder);
    ASSERT_EQ(dialogs.shown().size(), 1u);
    const QString text = dialogs.shown()[0].request.text;
    EXPECT_TRUE(text.contains(QStringLiteral("or (safer) copy to"))) << text.toStdString();
    EXPECT_TRUE(text.contains(c.targetFolder)) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Not a directory"))) << text.toStdString();
}

// TagsNotToSwapFromEdit splits on commas and drops empty items. IsDocumentExtension ignores case,
// as ".RTF" shows, and matches whole extensions only, so ".d", ".do" and ".p" do not match.
TEST(RunSetUpHelpers, TagsAndDocumentExtensions)
{
    EXPECT_EQ(TagsNotToSwapFromEdit(QStringLiteral("<s>, </s>,,<p>")),
        (QStringList { QStringLiteral("<s>"), QStringLiteral("</s>"), QStringLiteral("<p>") }));
    for (const char* ext : { ".pdf", ".RTF", ".doc", ".docx", ".xls", ".xlsx" })
        EXPECT_TRUE(IsDocumentExtension(QString::fromLatin1(ext))) << ext;
    for (const char* ext : { ".d", ".do", ".txt", ".p", "" })
        EXPECT_FALSE(IsDocumentExtension(QString::fromLatin1(ext))) << ext;
}

} // namespace
