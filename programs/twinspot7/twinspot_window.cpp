/*
 * Shows a window that reads a word list of words and frequencies, sorts the words into per-length
 * lists in Engine, and runs Engine's pair search on each word, writing every pair line found to a
 * UTF-16LE results file. Compute drives a run: the input and output names are checked first, then
 * ReadWordsIntoLists fills the lists. For a stored list it first makes a temporary text copy, then
 * asks for the start row and word column and passes each tab-separated cell through beginRow and
 * TakeCell. Next NoWordsReason explains an empty result, then the header and result lines are
 * written and committed. The read_ counters, n_words, words_handled, lines_saved and computing are
 * shared between the run, the message builders and the two timers. Engine.StopPairSearch is raised
 * by the Stop button, the status bar's stop panel or a close request, and it ends the reading loop
 * and the search loop.
 */
#include "twinspot_window.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "list_kinds.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "ansi_text.h"
#include "kv_controls.h"
#include "kv_files.h"
#include "kv_folders.h"
#include "kv_format.h"
#include "kv_open_with.h"
#include "kv_path_edits.h"
#include "kv_status_bar.h"
#include "kv_styles.h"
#include "tool_registration.h"
#include "progress_reporter.h"
#include "kvhub7.h"
#include "locale_order.h"
#include "main_window_operations.h"
#include "column_row_chooser.h"
#include "data_module.h"
#include "wordlist.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Twenty-six asterisks; the line ends the header block and the whole results file.
const QString kClosingLine = QString(26, u'*');

// Formats a count in the system locale's number format; it is used for output line numbers and
// status panel 3.
QString userNumber(int64_t n)
{
    return QLocale::system().toString(qlonglong(n));
}

// Counts seconds on from midnight and shows them as HH:mm:ss, so 3725 gives 01:02:05; QTime wraps
// at a full day, which Timer1Timer avoids by skipping estimates of a day or more.
QString timeText(int64_t seconds)
{
    return QTime(0, 0).addSecs(int(seconds)).toString(QStringLiteral("HH:mm:ss"));
}

} // namespace

// True only when every UTF-16 unit is 32 or above, so a word holding a tab or other control
// character is refused; an empty word passes, but TakeCell never gets here with one.
bool TwinspotWordIsUsable(const QString& word)
{
    return std::all_of(word.cbegin(), word.cend(), [](QChar c) { return c.unicode() >= 32; });
}

// The controls must exist before FormCreate, which fills and wires them; chooser may be null, and
// ChooseColumnsAndRows then needs askColumnsAndRows or reports no choice.
TFormTwinspot::TFormTwinspot(TFormChooseColsAndRows* chooser, QWidget* parent)
    : TFormUtilitiesBase(parent)
    , chooser_(chooser)
{
    setObjectName(QStringLiteral("FormTwinspot"));
    createControls();
    FormCreate();
}

TFormTwinspot::~TFormTwinspot()
{
    // Also removes any temporary text copy of a stored list left behind by an interrupted run.
    FormDestroy();
    removeTemporaryText();
}

// Deletes the text copy made by StoredWordListAsText and forgets its name, so a second call does
// nothing.
void TFormTwinspot::removeTemporaryText()
{
    if (!temporary_text_.isEmpty())
        QFile::remove(temporary_text_);
    temporary_text_.clear();
}

void TFormTwinspot::createControls()
{
    setWindowTitle(Tool_Name(ttTwinspot));
    kv::setHelpContext(this, 4200);
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);

    PageControl1 = new TAdvOfficePager(client);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheetFiles = new TAdvOfficePage(QStringLiteral("&Files"));
    TabSheetFiles->setObjectName(QStringLiteral("TabSheetFiles"));
    TabSheetFiles->setHelpContext(4220);
    TabSheetRules = new TAdvOfficePage(QStringLiteral("&Rules"));
    TabSheetRules->setObjectName(QStringLiteral("TabSheetRules"));
    TabSheetRules->setHelpContext(4240);
    PageControl1->addPage(TabSheetFiles);
    PageControl1->addPage(TabSheetRules);
    layout->addWidget(PageControl1);

    // Files: results and the list to analyse.
    auto* filesLayout = new QVBoxLayout(TabSheetFiles);
    auto* results = new QGroupBox(QStringLiteral("Results"), TabSheetFiles);
    auto* resultsLayout = new QVBoxLayout(results);
    ElFilenameEditOutput = new TElFileNameEdit(results);
    ElFilenameEditOutput->setObjectName(QStringLiteral("ElFilenameEditOutput"));
    ElFilenameEditOutput->setLabelText(QStringLiteral("save in:"));
    ElFilenameEditOutput->setDialogKind(TElFileNameEdit::dkSave);
    ElFilenameEditOutput->setDefaultExt(QStringLiteral(".txt"));
    resultsLayout->addWidget(ElFilenameEditOutput);
    auto* boxes = new QHBoxLayout;
    CheckBoxNumberOutput = new QCheckBox(QStringLiteral("number each &line"), results);
    CheckBoxNumberOutput->setObjectName(QStringLiteral("CheckBoxNumberOutput"));
    CheckBoxNumberOutput->setChecked(true);
    CheckBoxShowFrequency = new QCheckBox(QStringLiteral("show frequencies"), results);
    CheckBoxShowFrequency->setObjectName(QStringLiteral("CheckBoxShowFrequency"));
    CheckBoxShowFrequency->setChecked(true);
    CheckBoxShowRule = new QCheckBox(QStringLiteral("show rule"), results);
    CheckBoxShowRule->setObjectName(QStringLiteral("CheckBoxShowRule"));
    CheckBoxShowRule->setChecked(true);
    boxes->addWidget(CheckBoxNumberOutput);
    boxes->addWidget(CheckBoxShowFrequency);
    boxes->addWidget(CheckBoxShowRule);
    resultsLayout->addLayout(boxes);
    auto* separatorLine = new QHBoxLayout;
    // The item order is relied on by AdvComboBoxSeparatorChange: index 0 is comma, 1 space, 2 tab.
    AdvComboBoxSeparator = new TAdvComboBox(
        { QStringLiteral("comma"), QStringLiteral("space"), QStringLiteral("tab") }, results);
    AdvComboBoxSeparator->setObjectName(QStringLiteral("AdvComboBoxSeparator"));
    auto* separatorLabel = new QLabel(QStringLiteral("separate multiple corrections with:"), results);
    separatorLabel->setBuddy(AdvComboBoxSeparator);
    separatorLine->addWidget(separatorLabel);
    separatorLine->addWidget(AdvComboBoxSeparator);
    separatorLine->addStretch();
    resultsLayout->addLayout(separatorLine);
    filesLayout->addWidget(results);

    auto* listGroup = new QGroupBox(QStringLiteral("List to analyse"), TabSheetFiles);
    auto* listLayout = new QVBoxLayout(listGroup);
    ElFilenameEditInput = new TElFileNameEdit(listGroup);
    ElFilenameEditInput->setObjectName(QStringLiteral("ElFilenameEditInput"));
    ElFilenameEditInput->setLabelText(QStringLiteral("input word list:"));
    ElFilenameEditInput->setDialogKind(TElFileNameEdit::dkOpen);
    listLayout->addWidget(ElFilenameEditInput);
    filesLayout->addWidget(listGroup);
    filesLayout->addStretch();

    // Rules.
    auto* rules = new QFormLayout(TabSheetRules);
    EditSuffixes = new QLineEdit(TabSheetRules);
    EditSuffixes->setObjectName(QStringLiteral("EditSuffixes"));
    rules->addRow(QStringLiteral("end letters to ignore if at last letter:"), EditSuffixes);
    SpinEditMinLength = new TElSpinEdit(TabSheetRules);
    SpinEditMinLength->setObjectName(QStringLiteral("SpinEditMinLength"));
    SpinEditMinLength->setRange(1, 50);
    rules->addRow(QStringLiteral("minimum word length:"), SpinEditMinLength);
    SpinEditStartMatch = new TElSpinEdit(TabSheetRules);
    SpinEditStartMatch->setObjectName(QStringLiteral("SpinEditStartMatch"));
    // A value of 0 is raised to 1 when a run starts, so 0 and 1 both compare from the first
    // letter.
    SpinEditStartMatch->setRange(0, kTwinspotMaxWordLength);
    rules->addRow(QStringLiteral("letters to ignore at start of word"), SpinEditStartMatch);
    ElSpinEditMinFreq = new TElSpinEdit(TabSheetRules);
    ElSpinEditMinFreq->setObjectName(QStringLiteral("ElSpinEditMinFreq"));
    ElSpinEditMinFreq->setRange(1, 1000000);
    rules->addRow(QStringLiteral("min. word frequency:"), ElSpinEditMinFreq);
    SpinEditMaxFreq = new TElSpinEdit(TabSheetRules);
    SpinEditMaxFreq->setObjectName(QStringLiteral("SpinEditMaxFreq"));
    SpinEditMaxFreq->setRange(1, 1000000);
    LabelMaxWordFreq = new QLabel(QStringLiteral("max. word frequency:"), TabSheetRules);
    LabelMaxWordFreq->setObjectName(QStringLiteral("LabelMaxWordFreq"));
    rules->addRow(LabelMaxWordFreq, SpinEditMaxFreq);
    CheckBoxInsertions = new QCheckBox(QStringLiteral("Insertions (abxcd v. abcd)"), TabSheetRules);
    CheckBoxInsertions->setObjectName(QStringLiteral("CheckBoxInsertions"));
    CheckBoxSwappedLetters = new QCheckBox(QStringLiteral("Swapped letters (abcd v. acbd)"), TabSheetRules);
    CheckBoxSwappedLetters->setObjectName(QStringLiteral("CheckBoxSwappedLetters"));
    CheckBox1LetterDifference
        = new QCheckBox(QStringLiteral("1 letter difference (abcd v. abxd)"), TabSheetRules);
    CheckBox1LetterDifference->setObjectName(QStringLiteral("CheckBox1LetterDifference"));
    CheckBoxAnagrams = new QCheckBox(QStringLiteral("Anagrams too (abcd v. adbc)"), TabSheetRules);
    CheckBoxAnagrams->setObjectName(QStringLiteral("CheckBoxAnagrams"));
    for (QCheckBox* box :
        { CheckBoxInsertions, CheckBoxSwappedLetters, CheckBox1LetterDifference, CheckBoxAnagrams })
        rules->addRow(box);
    auto* startLine = new QHBoxLayout;
    CheckBoxAllWords = new QCheckBox(QStringLiteral("only words starting with"), TabSheetRules);
    CheckBoxAllWords->setObjectName(QStringLiteral("CheckBoxAllWords"));
    EditAllWordsStartLetters = new QLineEdit(QStringLiteral("A"), TabSheetRules);
    EditAllWordsStartLetters->setObjectName(QStringLiteral("EditAllWordsStartLetters"));
    startLine->addWidget(CheckBoxAllWords);
    startLine->addWidget(EditAllWordsStartLetters);
    rules->addRow(startLine);
    ButtonFactoryDefaults = new TAdvGlowButton(QStringLiteral("Factory Defaults"), TabSheetRules);
    ButtonFactoryDefaults->setObjectName(QStringLiteral("ButtonFactoryDefaults"));
    rules->addRow(ButtonFactoryDefaults);

    // The run.
    Panel1 = new QWidget(client);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    kv::setHelpContext(Panel1, 4250);
    auto* panelLayout = new QHBoxLayout(Panel1);
    LabelProgress = new QLabel(Panel1);
    LabelProgress->setObjectName(QStringLiteral("LabelProgress"));
    ButtonCompute = new TAdvGlowButton(QStringLiteral("Compute"), Panel1);
    ButtonCompute->setObjectName(QStringLiteral("ButtonCompute"));
    ButtonStop = new TAdvGlowButton(QStringLiteral("Stop"), Panel1);
    ButtonStop->setObjectName(QStringLiteral("ButtonStop"));
    ButtonResults = new TAdvGlowButton(QStringLiteral("Results"), Panel1);
    ButtonResults->setObjectName(QStringLiteral("ButtonResults"));
    ButtonResults->setEnabled(false);
    panelLayout->addWidget(LabelProgress, 1);
    panelLayout->addWidget(ButtonCompute);
    panelLayout->addWidget(ButtonStop);
    panelLayout->addWidget(ButtonResults);
    layout->addWidget(Panel1);
    setCentralWidget(client);

    // Timer1 refreshes the remaining-time estimate in panel 1 once a minute and Timer2 the elapsed
    // time in panel 2 once a second; both run only between the start and end of a computation.
    Timer1 = new QTimer(this);
    Timer1->setInterval(60000);
    Timer2 = new QTimer(this);
    Timer2->setInterval(1000);

    connect(ButtonCompute, &QPushButton::clicked, this, &TFormTwinspot::ButtonComputeClick);
    connect(ButtonStop, &QPushButton::clicked, this, &TFormTwinspot::ButtonStopClick);
    connect(ButtonResults, &QPushButton::clicked, this, &TFormTwinspot::ButtonResultsClick);
    connect(ButtonFactoryDefaults, &QPushButton::clicked, this, &TFormTwinspot::ButtonFactoryDefaultsClick);
    connect(CheckBoxAllWords, &QCheckBox::toggled, this, &TFormTwinspot::CheckBoxAllWordsClick);
    connect(AdvComboBoxSeparator, &QComboBox::currentIndexChanged, this,
        &TFormTwinspot::AdvComboBoxSeparatorChange);
    connect(Timer1, &QTimer::timeout, this, &TFormTwinspot::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TFormTwinspot::Timer2Timer);
}

void TFormTwinspot::FormCreate()
{
    // After the base window's creation the user's folders are set up once more
    // (help, crash folder, logging, window registration, shortcuts); the second
    // "started" follows the base window's, once the controller was started.
    SetUpUserFolders();
    ButtonCompute->setImageNumber(140);
    ButtonStop->setImageNumber(168);
    ButtonResults->setImageNumber(38);

    // The list kind's default extension without its leading dot, used three times per filter part
    // below.
    const QString ext = DefaultExtFromListType(kv::lkWordList).mid(1);
    // Stored word lists and tab-separated word lists (.txt, .tsv) side by side
    // first, then each kind alone.
    ElFilenameEditInput->setFilter(Format("Word lists (*.%s;*.txt;*.tsv)|*.%s;*.txt;*.tsv|", { ext, ext })
        + Format("%s files (*.%s)|*.%s|", { QString::fromLatin1(ListSignature(0)), ext, ext })
        + QStringLiteral("Tab-separated word lists (*.txt;*.tsv)|*.txt;*.tsv|All files (*.*)|*.*|"));
    ElFilenameEditOutput->setFilter(QStringLiteral("Text files (*.txt)|*.txt|All files (*.*)|*.*|"));

    // The window starts idle with empty word lists before the defaults are applied.
    computing = false;
    Engine.ClearWordLists();
    n_words = 0;
    ButtonFactoryDefaultsClick();
    // The last session's choices come back at the first showing: "Factory
    // defaults restored" is said only when the button restores them.
    ShowStatusMessage(QString());
    PageControl1->setActivePage(TabSheetFiles);
    // The files and rules the user chose last come back at the first showing
    // (the window's settings file) over the factory defaults.
    setKeepsControlValues(true);

    // Panels 1 to 3 each get three quarters of an inch, for example 72 pixels at 96 dpi, and start
    // blank.
    const int width = logicalDpiX() * 3 / 4;
    for (int panel = 1; panel <= 3; ++panel) {
        if (TAdvOfficeStatusPanel* p = AdvOfficeStatusBar1->panel(panel)) {
            p->setStyle(kv::PanelStyle::Text);
            p->setText(QString());
            p->setPanelWidth(width);
        }
    }
    // Engine reports the word it is working on in the last status panel, if the bar has any
    // panels.
    Engine.WordStatusPanel = [this](const QString& word) {
        if (AdvOfficeStatusBar1->panelCount() > 0)
            AdvOfficeStatusBar1->panel(AdvOfficeStatusBar1->panelCount() - 1)->setText(word);
    };
    // Engine calls back here during long searches, so events keep flowing and a close request can
    // stop the search.
    Engine.Yield = [this] { yieldAndCheckStop(); };
}

void TFormTwinspot::AnnouncedToShell()
{
    TellShell(4601);
}

void TFormTwinspot::yieldAndCheckStop()
{
    // Lets pending window events run, including Stop clicks, before the search goes on.
    MyYieldProcess();
    // A close request while busy raises the global stop state.
    if (global_panic_state != 0)
        Engine.StopPairSearch = true;
}

void TFormTwinspot::FormDestroy()
{
    // Logs the closing, frees the word lists and tells the shell, which AnnouncedToShell told
    // earlier with its own code.
    LogToolClosing();
    Engine.ClearWordLists();
    TellShell(4600);
}

void TFormTwinspot::StatusPanelClick(QObject* Sender, int PanelIndex)
{
    Q_UNUSED(Sender);
    // The panel's function, not its position, decides the action: function 8 stops the search and
    // 9 opens the help for the active page's context.
    switch (PanelIndexToPanelFunction(PanelIndex)) {
    case 8:
        Engine.StopPairSearch = true;
        break;
    case 9:
        if (DataModuleKelvane)
            DataModuleKelvane->HandleAHelpFileChoice(PageControl1->activePageHelpContext());
        break;
    default:
        break;
    }
}

void TFormTwinspot::RegisterStyler(bool Register)
{
    RegisterFormWithAppStyler(this, Register);
}

void TFormTwinspot::PrepareOnShow()
{
    // The base preparation runs first, then each page gets its help context again.
    TFormUtilitiesBase::PrepareOnShow();
    TabSheetFiles->setHelpContext(4220);
    TabSheetRules->setHelpContext(4240);
}

void TFormTwinspot::ButtonFactoryDefaultsClick()
{
    // The handler is called directly so Engine.PairSeparator goes back to a comma whether or not
    // the combo signals a change.
    AdvComboBoxSeparator->setItemIndex(0);
    AdvComboBoxSeparatorChange();
    LabelProgress->clear();
    CheckBoxAnagrams->setChecked(false);
    CheckBox1LetterDifference->setChecked(true);
    CheckBoxSwappedLetters->setChecked(true);
    CheckBoxInsertions->setChecked(true);
    SpinEditStartMatch->setValue(1);
    SpinEditMinLength->setValue(5);
    ElSpinEditMinFreq->setValue(1);
    SpinEditMaxFreq->setValue(10);
    EditSuffixes->clear();
    ElFilenameEditInput->setFileName(GetDefaultFolder(0));
    // The results go into the user's own folder; without a usable one no name is
    // proposed (a run then asks for one) and nothing is made elsewhere.
    const QString userFolder = GetUserReadWriteFolder();
    const QString tempFolder = userFolder + QStringLiteral("/temp");
    // The temp folder is created only inside a usable user folder; if that fails the output name
    // is left empty and Compute asks for one.
    ElFilenameEditOutput->setFileName(!userFolder.isEmpty() && kv::makePrivateFolder(tempFolder)
            ? tempFolder + QStringLiteral("/typos.txt")
            : QString());
    CheckBoxNumberOutput->setChecked(true);
    ShowStatusMessage(_KVFactoryDefaults);
}

void TFormTwinspot::CheckBoxAllWordsClick()
{
    // Checking the start-letter box disables the maximum-frequency spin and its label; unchecking
    // enables them again.
    const bool enabled = !CheckBoxAllWords->isChecked();
    SpinEditMaxFreq->setEnabled(enabled);
    LabelMaxWordFreq->setEnabled(enabled);
}

void TFormTwinspot::AdvComboBoxSeparatorChange()
{
    // Any index other than 1 or 2, including -1 for no selection, gives a comma.
    switch (AdvComboBoxSeparator->ItemIndex()) {
    case 1:
        Engine.PairSeparator = u' ';
        break;
    case 2:
        Engine.PairSeparator = u'\t';
        break;
    default:
        Engine.PairSeparator = u',';
        break;
    }
}

void TFormTwinspot::ButtonStopClick()
{
    Engine.StopPairSearch = true;
}

void TFormTwinspot::ButtonResultsClick()
{
    // Checks the file first, then asks the desktop to open it; each failure gives one reason,
    // shown in the status bar and as a warning, and success shows nothing.
    const QString output = ElFilenameEditOutput->FileName().trimmed();
    QString why;
    if (!QFileInfo(output).isFile())
        why = QStringLiteral("The results file %1 is not there any more (moved, renamed or deleted). "
                             "Compute makes it again.")
                  .arg(output);
    else if (!DesktopNamesAProgramFor(output) || !TryToEdit(output, QFileInfo(output).absolutePath()))
        why = QStringLiteral("No program could open the results file %1: the desktop names no program "
                             "for text files (or it did not start). Open the file with a text editor "
                             "that reads UTF-16.")
                  .arg(output);
    if (why.isEmpty())
        return;
    ShowStatusMessage(why);
    kv::showMessage(_KVWarning, why, kv::DialogKind::Warning);
}

void TFormTwinspot::setRunning(bool running)
{
    // While a run is busy nothing may start another or change its input; Stop
    // and the status bar's stop panel keep working, and closing waits for the end.
    setBusy(running);
    // The rule controls stay usable during a run, but their values were already copied into Engine
    // and the frequency fields before the search began.
    ButtonCompute->setEnabled(!running);
    ButtonFactoryDefaults->setEnabled(!running);
    ElFilenameEditInput->setEnabled(!running);
    ElFilenameEditOutput->setEnabled(!running);
}

void TFormTwinspot::ButtonComputeClick()
{
    // A click that arrives while a run is busy, with the button disabled, is dropped.
    if (!ButtonCompute->isEnabled())
        return;
    min_freq = ElSpinEditMinFreq->value();
    max_freq = SpinEditMaxFreq->value();
    min_word_length = SpinEditMinLength->value();
    // StartMatch is the first compared letter, so it is at least 1; a spin value of 0 becomes 1
    // and no letters are skipped.
    Engine.StartMatch = std::max(1, SpinEditStartMatch->value());
    Engine.StopPairSearch = false;
    // Clears an earlier close request, so it does not stop this run at once.
    global_panic_state = 0;
    Engine.ClearWordLists();

    // The input must be an existing file, and the output name must not be empty or a folder;
    // either failure asks for a name and starts nothing.
    if (!QFileInfo(ElFilenameEditInput->FileName()).isFile()) {
        WordlistTXTFilenameNeeded();
        return;
    }
    const QString output = ElFilenameEditOutput->FileName().trimmed();
    if (output.isEmpty() || QFileInfo(output).isDir()) {
        OutputFilenameNeeded();
        return;
    }

    // A new run starts with clean panels and progress label.
    for (int panel = 1; panel < AdvOfficeStatusBar1->panelCount(); ++panel)
        if (TAdvOfficeStatusPanel* p = AdvOfficeStatusBar1->panel(panel))
            p->setText(QString());
    LabelProgress->clear();
    ShowStatusMessage(QString());

    setRunning(true);
    if (!ReadWordsIntoLists()) {
        // A cancelled column choice ends quietly; any other read failure reports the input file.
        if (columns_chosen)
            ProblemWithXOrStopPressed(ElFilenameEditInput->FileName());
        removeTemporaryText();
        setRunning(false);
        return;
    }
    if (const QString why = NoWordsReason(); !why.isEmpty()) {
        // Nothing to search: say why instead of running to "0 lines of output".
        removeTemporaryText();
        ShowStatusMessage(why);
        kv::showError(why);
        setRunning(false);
        return;
    }
    // Nothing reaches the output name until commit; a failed open is shown and ends the run before
    // the timers start.
    if (!results_writer_.open(output)) {
        removeTemporaryText();
        ShowStatusMessage(results_writer_.error());
        kv::showError(results_writer_.error());
        setRunning(false);
        return;
    }

    ResetProgressPanels(false);
    computing = true;
    start_time = QDateTime::currentDateTime();
    Timer1->start();
    Timer2->start();

    Engine.EndLetters = EditSuffixes->text();
    Engine.AllowAnagrams = CheckBoxAnagrams->isChecked();
    Engine.AllowInsertions = CheckBoxInsertions->isChecked();
    Engine.AllowSwaps = CheckBoxSwappedLetters->isChecked();
    Engine.AllowOneLetter = CheckBox1LetterDifference->isChecked();
    Engine.ShowFrequencies = CheckBoxShowFrequency->isChecked();
    Engine.ShowRules = CheckBoxShowRule->isChecked();

    // The results go into the save's temporary file as they are found; the
    // file takes the output's name only once the run has ended.
    QStringList results;
    lines_saved = 0;
    words_handled = 0;
    // The UTF-16LE byte-order mark is written once, here; writeResults strips the mark from each
    // later chunk.
    results_writer_.write(QByteArrayLiteral("\xFF\xFE"));
    WriteResultsHeader(results);
    writeResults(results);

    if (!Engine.StopPairSearch)
        Engine.PrepareSearch();
    int64_t wordsToCompare = 0;
    // Sums the words that will be searched, from the minimum length up; the overall percentage
    // divides by this sum, clamped to at least 1.
    for (int length = std::max(1, min_word_length); length <= kTwinspotMaxWordLength; ++length)
        wordsToCompare += int64_t(Engine.WordsByLength[length].size());
    for (int length = std::max(1, min_word_length);
         length <= kTwinspotMaxWordLength && !Engine.StopPairSearch; ++length) {
        LabelProgress->setText(_KVWordLength + Format(": %d", { length }));
        const auto& list = Engine.WordsByLength[length];
        if (!list.empty() && GlobalProgress)
            GlobalProgress->ProgressShortMessage(LabelProgress->text());
        for (size_t k = 0; k < list.size() && !Engine.StopPairSearch; ++k) {
            // This length's words on the current bar, all words on the overall one
            // (both also at the controller's progress window).
            SetThisProgressPosition(int(int64_t(k) * 100 / int64_t(list.size())));
            // When the overall position call returns true and a progress controller exists, it
            // also gets the number of lines saved so far.
            if (SetOverallProgressPosition(
                    int(int64_t(words_handled) * 100 / std::max<int64_t>(1, wordsToCompare)))
                && GlobalProgress)
                GlobalProgress->RunningWords(lines_saved);
            yieldAndCheckStop();
            const word_and_freq word = list[k];
            ++words_handled;
            // A false from the search, from adding the line or from writing leaves only this
            // length's loop; the outer loop then goes on to the next length unless StopPairSearch
            // is set.
            if (!Engine.FindPairsOfWord(min_word_length, word) || !AddResultLine(results)
                || !writeResults(results))
                break;
        }
    }
    if (Engine.StopPairSearch)
        results << QStringLiteral("***** ") + _KVStopped;
    results << kClosingLine;

    const bool stopped = Engine.StopPairSearch;
    // Commit runs only if the final write worked; the error text is taken before cancel, which
    // runs on both paths and clears the writer.
    const bool saved = writeResults(results) && results_writer_.commit();
    const QString error = results_writer_.error();
    results_writer_.cancel();
    removeTemporaryText();

    // Resets the rule and stops both timers, so they stop updating the status panels once the run
    // ends.
    Engine.CurrentRule = rule_none;
    Timer1->stop();
    Timer2->stop();
    ResetProgressPanels(true);
    if (saved) {
        ShowStatusMessage(stopped ? Format(_KVTwinspotStoppedAfter, { words_handled, n_words, lines_saved })
                                  : Format(_KVNLinesOfOutput, { lines_saved }));
        ButtonResults->setEnabled(true);
    } else {
        ShowStatusMessage(error);
        ButtonResults->setEnabled(false);
        kv::showError(error);
    }
    // Only the first kInvalidNumbersShown bad numbers were shown during reading; the rest are
    // counted in one message here.
    if (read_.invalidNumbers > kInvalidNumbersShown)
        kv::showMessage(QString(),
            Format(_KVTwinspotMoreInvalidNumbers,
                { read_.invalidNumbers - kInvalidNumbersShown, inputFileName() }));
    computing = false;
    setRunning(false);
}

bool TFormTwinspot::writeResults(QStringList& results)
{
    // An empty list writes nothing and counts as success.
    if (results.isEmpty())
        return true;
    // UTF-16LE units, each line ended by CR LF (the byte-order mark went first).
    const QByteArray bytes = kv::encodeUtf16LeWithBom(kv::joinCrlf(results)).mid(2);
    // Clears the list so each result line is written exactly once.
    results.clear();
    return results_writer_.write(bytes);
}

QString TFormTwinspot::NoWordsReason() const
{
    // Returns an empty reason when any word was taken or a stop was asked for; otherwise the first
    // matching check below explains the empty result.
    if (read_.taken > 0 || Engine.StopPairSearch)
        return {};
    const QString file = ElFilenameEditInput->FileName();
    if (read_.nonBlankLines == 0)
        return Format(_KVTwinspotEmptyFile, { file });
    if (read_.rows == 0)
        return Format(_KVTwinspotAllBeforeStartRow, { read_.nonBlankLines, file, start_row_ });
    if (read_.notText == read_.rows)
        return Format(_KVTwinspotNotText, { file });
    // For example, 10 rows with 4 not text and 6 with the wrong start letter give the start-letter
    // message.
    if (read_.wrongStartLetter > 0 && read_.notText + read_.wrongStartLetter == read_.rows)
        return Format(_KVTwinspotNoneWithStartLetters,
            { read_.wrongStartLetter, file, EditAllWordsStartLetters->text() });
    // Rows were accepted as words, but none had a cell right after the word column.
    if (read_.withFrequency == 0)
        return Format(_KVTwinspotNoFrequencyColumn, { file, word_column_ });
    // Words with frequencies existed, but length or frequency limits removed them all.
    return Format(_KVTwinspotAllFilteredOut,
        { read_.withFrequency, file, std::max(1, min_word_length), kTwinspotMaxWordLength, min_freq,
            max_freq });
}

bool TFormTwinspot::ChooseColumnsAndRows(const QString& fileName, int presetRow, int presetColumn)
{
    int row = presetRow;
    int column = presetColumn;
    // A set askColumnsAndRows callback takes precedence over the chooser dialog; with neither, no
    // choice is made.
    if (askColumnsAndRows) {
        columns_chosen = askColumnsAndRows(fileName, row, column);
    } else if (chooser_) {
        chooser_->filename = fileName;
        chooser_->SetColumnRangeAllowed(2);
        chooser_->ElSpinEditColumnStart->setValue(presetColumn);
        chooser_->ElSpinEditRowStart->setValue(presetRow);
        columns_chosen = chooser_->ShowModal() == TTMSStylableForm::mrOk;
        row = chooser_->ElSpinEditRowStart->value();
        column = chooser_->ElSpinEditColumnStart->value();
    } else {
        columns_chosen = false;
    }
    // Row and column are kept at 1 or more only on success; a cancelled choice leaves the last
    // run's start_row_ and word_column_ unchanged.
    if (columns_chosen) {
        start_row_ = std::max(1, row);
        word_column_ = std::max(1, column);
    }
    return columns_chosen;
}

QString TFormTwinspot::StoredWordListAsText(const QString& fileName)
{
    // Loads the whole stored list so it can be saved again as plain text for the line reader.
    T_WholeWordlistHolder holder(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {},
        uint8_t(kv::lkWordList), false, false);
    // A list that cannot be read is said plainly rather than run as an empty list.
    if (!holder.ReadWholeFromFile(fileName, kWordlistOwnerTool).b1) {
        ProblemWithXOrStopPressed(fileName);
        return {};
    }
    // The text goes to the user's private exchange folder and is removed after the run.
    QTemporaryFile file(kv::exchangeFolder() + QStringLiteral("/twinspot-XXXXXX.txt"));
    // The copy must outlive this object; removeTemporaryText deletes it after the run.
    file.setAutoRemove(false);
    // Failing to create the file returns an empty name, which ReadWordsIntoLists treats as
    // failure, with no message.
    if (!file.open())
        return {};
    const QString name = file.fileName();
    file.close();
    if (!holder.SaveListAsTXT(holder.WordlistOfListType(kv::lkWordList), name)) {
        QFile::remove(name);
        ProblemWithXOrStopPressed(fileName);
        return {};
    }
    return name;
}

void TFormTwinspot::beginRow()
{
    // Clears the word and rejection flag left by the previous row, so every row starts unjudged.
    row_word_.clear();
    row_rejected_ = false;
}

void TFormTwinspot::TakeCell(int cellNumber, const QString& cellText)
{
    // Cells are numbered from 1; empty cells, and every cell after a rejection, are ignored.
    if (cellText.isEmpty() || row_rejected_)
        return;
    if (cellNumber == word_column_) {
        // A letter below 32 cannot be counted by the pair search: such a row is
        // rejected here.
        if (!TwinspotWordIsUsable(cellText)) {
            ++read_.notText;
            row_rejected_ = true;
            return;
        }
        // The word's first character must appear anywhere in the start-letters text, compared
        // case-sensitively: with "A", "Apple" passes and "apple" does not.
        if (CheckBoxAllWords->isChecked() && !EditAllWordsStartLetters->text().contains(cellText.front())) {
            ++read_.wrongStartLetter;
            row_rejected_ = true;
            return;
        }
        row_word_ = cellText;
        return;
    }
    // Only the cell right after an accepted word is read, as its frequency; other cells are
    // ignored.
    if (cellNumber != word_column_ + 1 || row_word_.isEmpty())
        return;
    ++read_.withFrequency;
    // Commas and dots are removed before parsing, so "1,234" gives 1234 and "1.5" gives 15.
    QString digits = cellText;
    digits.remove(u',');
    digits.remove(u'.');
    int32_t frequency = 0;
    // An empty cell after removing separators, or an unparsable one, gives frequency 0, which the
    // default minimum of 1 then filters out.
    if (!digits.isEmpty()) {
        bool ok = false;
        frequency = digits.toInt(&ok);
        if (!ok) {
            frequency = 0;
            // The first few are said where they are; the rest are counted and
            // said once when the run ends.
            if (++read_.invalidNumbers <= kInvalidNumbersShown)
                InvalidNumber(Format(_KVTwinspotInvalidNumberAt,
                    { ElFilenameEditInput->FileName(), current_row_, cellText, row_word_ }));
        }
    }
    // The length is counted in UTF-16 units; a row is taken only when it has a frequency cell and
    // both limits allow it, for example with limits 5 and 1 to 10, "apple" at 7 is taken and at 11
    // is not.
    const qsizetype length = row_word_.size();
    if (length >= min_word_length && length <= kTwinspotMaxWordLength && frequency >= min_freq
        && frequency <= max_freq) {
        Engine.WordsByLength[length].push_back({ row_word_, frequency });
        ++read_.taken;
    }
}

bool TFormTwinspot::ReadWordsIntoLists()
{
    // The chooser's result is reset so a failure before the choice is not reported as a read
    // problem.
    columns_chosen = false;
    input_file_ = ElFilenameEditInput->FileName();
    chosen_file_ = input_file_;
    ShowStatusMessage(Format(_KVReadingS, { input_file_ }));
    bool storedList = false;
    if (IsStoredFileForTool(input_file_, kWordlistOwnerTool)) {
        const QString text = StoredWordListAsText(input_file_);
        if (text.isEmpty())
            return false;
        temporary_text_ = text;
        // chosen_file_ keeps the user's file name for the results header, while input_file_ now
        // points at the text copy.
        chosen_file_ = input_file_;
        input_file_ = text;
        storedList = true;
    }
    // A stored list's text starts with its heading line and numbers its rows:
    // the chooser starts on its first row of words and on the word column.
    if (!ChooseColumnsAndRows(input_file_, storedList ? 2 : 4, storedList ? 2 : 1))
        return false;

    n_words = 0;
    // The counters start fresh each run, since NoWordsReason and the closing messages read them.
    read_ = ReadCounts {};
    QStringList lines;
    if (!kv::loadTextFileLines(input_file_, kv::hubAnsiCodePage(), lines))
        return false;
    try {
        int64_t row = 0;
        for (const QString& raw : lines) {
            if (Engine.StopPairSearch)
                break;
            yieldAndCheckStop();
            const QString line = raw.trimmed();
            // Row numbers count every physical line, including blank ones, so start_row_ refers to
            // line positions in the file.
            ++row;
            if (line.isEmpty())
                continue;
            ++read_.nonBlankLines;
            if (row < start_row_)
                continue;
            ++read_.rows;
            current_row_ = row;
            ++n_words;
            // Progress is updated every 256 counted rows, as a share of all lines.
            if (n_words % 256 == 255)
                SetOverallProgressPosition(int(n_words * 100 / lines.size()));
            beginRow();
            qsizetype from = 0;
            // Splits at tabs only as far as the frequency column; for "apple\t12" with word column
            // 1, cell 1 is "apple" and cell 2 is "12".
            for (int cell = 1; cell <= word_column_ + 1; ++cell) {
                const qsizetype tab = line.indexOf(u'\t', from);
                if (tab < 0) {
                    TakeCell(cell, line.mid(from));
                    break;
                }
                TakeCell(cell, line.mid(from, tab - from).trimmed());
                from = tab + 1;
            }
        }
    } catch (...) {
        return false;
    }

    const kv::Collator& collator = kv::Collator::forLcid(uint32_t(kv::hubLcid()), false);
    for (auto& list : Engine.WordsByLength) {
        // Sorts each length's list by the hub locale's collation; the stable sort keeps equal
        // words in file order.
        std::stable_sort(list.begin(), list.end(),
            [&](const word_and_freq& a, const word_and_freq& b) { return collator.compare(a.w, b.w) < 0; });
        MyYieldProcess();
    }
    ShowStatusMessage(Format(_KVNFound, { n_words }));
    return true;
}

bool TFormTwinspot::WriteResultsHeader(QStringList& results)
{
    try {
        // Each header line is one list entry; they reach the file through writeResults.
        results << _KVTwinspotAnalysis + QStringLiteral("  ")
                + QLocale::system().toString(QDate::currentDate(), QLocale::ShortFormat);
        results << Format(_KVNWordsInFileX, { n_words, chosen_file_ });
        results << _KVRules + u':';
        results << u'\t' + Format(_KVInsertionDeletionRule, { YesorNo(CheckBoxInsertions->isChecked()) });
        results << u'\t' + Format(_KVSwappedLetterRule, { YesorNo(CheckBoxSwappedLetters->isChecked()) });
        results << u'\t'
                + Format(_KV1LetterDifferenceRule, { YesorNo(CheckBox1LetterDifference->isChecked()) });
        results << u'\t' + Format(_KVAnagramsRule, { YesorNo(CheckBoxAnagrams->isChecked()) });
        results << _KVSettings + u':';
        if (!EditSuffixes->text().isEmpty())
            results << u'\t' + Format(_KVEndLettersToIgnore, { EditSuffixes->text() });
        // The letters skipped at the start of each word, said once: the first compared letter
        // is StartMatch.
        results << u'\t' + Format(_KVDisregardingFirstNLetters, { Engine.StartMatch - 1 });
        results << u'\t' + Format(_KVMinimumLengthLetters, { min_word_length });
        if (CheckBoxAllWords->isChecked()) {
            results << u'\t' + Format(_KVCheckingAllWordsBeginningWith, { EditAllWordsStartLetters->text() });
        } else {
            QString line = u'\t' + _KVCheckingAllWords;
            // The minimum frequency is noted only when it differs from its default of 1.
            if (min_freq != 1)
                line += QStringLiteral(" (") + Format(_KVMinFrequencyX, { min_freq }) + u')';
            results << line;
        }
        results << u'\t' + Format(_KVMaxFreqFor1LetterDifference, { max_freq });
        results << kClosingLine;
        return true;
    } catch (...) {
        return false;
    }
}

bool TFormTwinspot::AddResultLine(QStringList& results)
{
    // An empty PairLine means the word had no pairs; nothing is added and numbering does not
    // advance.
    if (Engine.PairLine.isEmpty())
        return true;
    try {
        // Lines are numbered only as they are kept, and the same number goes to status panel 3.
        ++lines_saved;
        const QString number = userNumber(lines_saved);
        results << (CheckBoxNumberOutput->isChecked() ? number + u'\t' + Engine.PairLine : Engine.PairLine);
        if (TAdvOfficeStatusPanel* p = AdvOfficeStatusBar1->panel(3))
            p->setText(number);
        return true;
    } catch (...) {
        return false;
    }
}

void TFormTwinspot::Timer2Timer()
{
    if (!computing)
        return;
    // Shows the elapsed time only once at least a second has passed.
    const int64_t elapsed = start_time.secsTo(QDateTime::currentDateTime());
    if (elapsed > 0)
        if (TAdvOfficeStatusPanel* p = AdvOfficeStatusBar1->panel(2))
            p->setText(timeText(elapsed));
}

void TFormTwinspot::Timer1Timer()
{
    if (!computing)
        return;
    const int64_t s = start_time.secsTo(QDateTime::currentDateTime());
    if (s <= 0 || words_handled <= 0)
        return;
    // For example, 600 words in 60 seconds is 10 per second; with 3000 words in all, 2400 are left
    // and 240 seconds gives 00:04:00.
    const float rate = float(words_handled) / float(s);
    const double left = std::round(double(n_words - words_handled) / double(rate));
    // More than a day, or no sensible figure: nothing is shown.
    if (!std::isfinite(left) || left < 0 || left >= 24 * 3600)
        return;
    if (TAdvOfficeStatusPanel* p = AdvOfficeStatusBar1->panel(1))
        p->setText(timeText(int64_t(left)));
}
