/*
 * The window of the tool: the user names a folder or file, a mask and whether sub-folders and .zip
 * files count, and a run feeds each found text through the shared TGlyphscanWork, then fills the
 * character or n-gram list that two grid models show. ButtonAnalyseClick drives a run:
 * PrepareAnalysis fills found_, FileAndDirIterator1FoundFile reads each text (AnalyseFile, and
 * ConvertFile on a convert run), and BuildCharacterList and BuildCharGramList refresh the labels
 * and grids. After an analysis the Analyse button reads Convert and analysed_ keeps the texts it
 * belongs to; textsChoiceChanged turns it back as soon as the choice differs. Replacements are
 * edited in column 2 of the character grid, and problems met during a run gather in notes_ and are
 * shown once it ends.
 */
#include "glyphscan_window.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "charset_guess.h"
#include "codepages.h"
#include "input_dialog.h"
#include "kv_batch_dialogs.h"
#include "kv_controls.h"
#include "kv_file_iterator.h"
#include "kv_format.h"
#include "kv_path_edits.h"
#include "kv_status_bar.h"
#include "kv_styles.h"
#include "tool_registration.h"
#include "kvhub7.h"
#include "data_module.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRawFont>
#include <QScreen>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace {

// Help contexts of the window.
constexpr int kHelpMain = 5410;
// kHelpResults serves the three result pages and kHelpSettings the Settings page (set in
// PrepareOnShow); kHelpConvert goes with the convert question, the replace-copies question and the
// replacement dialog.
constexpr int kHelpResults = 5420;
constexpr int kHelpSettings = 5430;
constexpr int kHelpConvert = 5970;

// At most this many notes of skipped texts are listed after a run.
constexpr int kNotesShown = 20;

// The dialogs of this window: every box goes through the runtime's dialog routines.
void FailedToRead(const QString& fileName)
{
    // AnalyseFile shows this for a text that cannot be opened, a read that fails, and a buffer
    // that cannot be allocated.
    kv::showMessage(Tool_Name(ttGlyphscan), Format(_KVFailedToReadX, { fileName }), kv::DialogKind::Warning);
}

// codes is the list MissingGlyphsText builds ("$XXXX " entries), fontName the family of the
// character grid's font.
void TextHasCharactersNeedingDifferentFont(const QString& codes, const QString& fontName)
{
    kv::showMessage(Tool_Name(ttGlyphscan),
        QStringLiteral(
            "The texts hold characters that the font %1 cannot show:\n%2\nChoose another font on the "
            "Settings page to see them.")
            .arg(fontName, codes),
        kv::DialogKind::Information);
}

// Shown only after a convert run that wrote at least one copy.
void ConvertedTextsSavedWithConvertedExt(const QString& extension, int copies)
{
    kv::showMessage(Tool_Name(ttGlyphscan),
        QStringLiteral("%1 converted copies were saved beside their texts, with names ending in \"%2\".")
            .arg(copies)
            .arg(extension));
}

// Shown only when the clipboard reads back the text just set.
void ClipboardHasText()
{
    kv::showMessage(Tool_Name(ttGlyphscan), QStringLiteral("The list is on the clipboard."));
}

// The grids' font when none is named: Tahoma, where the system has it; otherwise the
// application's font.
QFont defaultGridFont()
{
    return QFontDatabase::hasFamily(QStringLiteral("Tahoma")) ? QFont(QStringLiteral("Tahoma"))
                                                              : QApplication::font();
}

// The count of texts found, with the user's digit grouping, shown in the results label while a run
// is prepared.
QString texts(int n)
{
    return UserNumberText(n);
}

} // namespace

// The file iterator is owned here through a unique_ptr and reused by every run.
TFormGlyphscan::TFormGlyphscan(QWidget* parent)
    : TFormUtilitiesBase(parent)
    , FileAndDirIterator1(std::make_unique<TFileAndDirIterator>())
{
    setObjectName(QStringLiteral("FormGlyphscan"));
    // Large enough for a screenful of rows in the grids, small enough for 1366 x 768.
    resize(1180, 660);
    // The texts and options are kept from run to run.
    setKeepsControlValues(true);
    // Shows the shared input dialog centred over this window; on cancel value is left as it was
    // and false is returned, on OK value takes the dialog's text. StatusBar1PanelClick is its only
    // user here.
    askReplacement = [this](const QString& caption, const QString& prompt, QString& value) {
        TGeneralInputDlg& dialog = generalInputDlg();
        dialog.setWindowTitle(caption);
        dialog.adjustSize();
        dialog.move(geometry().center() - dialog.rect().center());
        if (!dialog.Execute(prompt, value, kHelpConvert))
            return false;
        value = dialog.Value();
        return true;
    };
    // Asks the character grid's current font, so the answer follows the last ApplyGridFonts; a
    // font Qt cannot load as a raw font counts as showing nothing, so every counted code
    // MissingGlyphsText looks at would be listed.
    fontShows = [this](char16_t u) {
        const QRawFont raw = QRawFont::fromFont(StringGridCharacters->font());
        return raw.isValid() && raw.supportsCharacter(QChar(u));
    };
    // The controls come first because FormCreate puts models on the grids and reads the font box.
    createControls();
    FormCreate();
}

TFormGlyphscan::~TFormGlyphscan()
{
    FormDestroy();
}

void TFormGlyphscan::createControls()
{
    setWindowTitle(Tool_Name(ttGlyphscan));
    kv::setHelpContext(this, kHelpMain);
    // All rows of controls sit in one client widget, made the central widget at the end.
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);

    // The texts.
    auto* textsLine = new QHBoxLayout;
    ElFolderNameEdit1 = new TElFolderNameEdit(client);
    ElFolderNameEdit1->setObjectName(QStringLiteral("ElFolderNameEdit1"));
    ElFolderNameEdit1->setLabelText(QStringLiteral("file(s)"));
    // Editable, so any mask can be typed; PrepareAnalysis checks it before a folder is searched.
    ElComboBoxFileSpecs = new TAdvComboBox(
        { QStringLiteral("*.txt"), QStringLiteral("*.xml"), QStringLiteral("*.htm"), QStringLiteral("*.*") },
        client);
    ElComboBoxFileSpecs->setObjectName(QStringLiteral("ElComboBoxFileSpecs"));
    ElComboBoxFileSpecs->setEditable(true);
    CheckBoxZips = new QCheckBox(QStringLiteral(".zip files too"), client);
    CheckBoxZips->setObjectName(QStringLiteral("CheckBoxZips"));
    CheckBoxZips->setChecked(true);
    CheckBoxFolders = new QCheckBox(QStringLiteral("sub-folders too"), client);
    CheckBoxFolders->setObjectName(QStringLiteral("CheckBoxFolders"));
    textsLine->addWidget(ElFolderNameEdit1, 1);
    textsLine->addWidget(ElComboBoxFileSpecs);
    textsLine->addWidget(CheckBoxZips);
    textsLine->addWidget(CheckBoxFolders);
    layout->addLayout(textsLine);

    // The run.
    auto* runLine = new QHBoxLayout;
    // Stop starts disabled (FormCreate) and is enabled only by setRunning(true).
    ButtonAnalyse = new TAdvGlowButton(_KVAnalyse, client);
    ButtonAnalyse->setObjectName(QStringLiteral("ButtonAnalyse"));
    ButtonStop = new TAdvGlowButton(QStringLiteral("Stop"), client);
    ButtonStop->setObjectName(QStringLiteral("ButtonStop"));
    ElPopupButtonCopy = new TAdvGlowButton(QStringLiteral("Copy"), client);
    ElPopupButtonCopy->setObjectName(QStringLiteral("ElPopupButtonCopy"));
    LabelResults = new QLabel(client);
    LabelResults->setObjectName(QStringLiteral("LabelResults"));
    LabelFileInfo = new QLabel(client);
    LabelFileInfo->setObjectName(QStringLiteral("LabelFileInfo"));
    // Shows _KVTotal until a run ends; each run puts it back before counting.
    LabelTotalCharacters = new QLabel(_KVTotal, client);
    LabelTotalCharacters->setObjectName(QStringLiteral("LabelTotalCharacters"));
    runLine->addWidget(ButtonAnalyse);
    runLine->addWidget(ButtonStop);
    runLine->addWidget(ElPopupButtonCopy);
    runLine->addStretch();
    layout->addLayout(runLine);
    auto* labelsLine = new QHBoxLayout;
    labelsLine->addWidget(LabelResults, 2);
    labelsLine->addWidget(LabelFileInfo, 2);
    labelsLine->addWidget(LabelTotalCharacters, 1);
    LabelTotalCharacters->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    for (QLabel* label : { LabelResults, LabelFileInfo, LabelTotalCharacters })
        label->setMinimumWidth(0);
    layout->addLayout(labelsLine);
    PCProgressBar1 = new QProgressBar(client);
    PCProgressBar1->setObjectName(QStringLiteral("PCProgressBar1"));
    // A 0..1 range shows an empty bar; a range of 0..0 would make Qt show a busy bar.
    // PrepareAnalysis sets the real range.
    PCProgressBar1->setRange(0, 1);
    PCProgressBar1->setValue(0);
    layout->addWidget(PCProgressBar1);

    // The pages.
    PageControl1 = new TAdvOfficePager(client);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheetCharacters = new TAdvOfficePage(QStringLiteral("Characters"));
    TabSheetCharacters->setObjectName(QStringLiteral("TabSheetCharacters"));
    AdvOfficePageCharGrams = new TAdvOfficePage(QStringLiteral("CharGrams"));
    AdvOfficePageCharGrams->setObjectName(QStringLiteral("AdvOfficePageCharGrams"));
    TabSheetSettings = new TAdvOfficePage(QStringLiteral("Settings"));
    TabSheetSettings->setObjectName(QStringLiteral("TabSheetSettings"));
    TabSheetSourceText = new TAdvOfficePage(QStringLiteral("Source Text"));
    TabSheetSourceText->setObjectName(QStringLiteral("TabSheetSourceText"));
    for (TAdvOfficePage* page :
        { TabSheetCharacters, AdvOfficePageCharGrams, TabSheetSettings, TabSheetSourceText })
        PageControl1->addPage(page);
    layout->addWidget(PageControl1, 1);

    // The grids are read-only and select whole rows; the row numbers are their column 0 (see
    // resizeGridColumns), so the vertical header is hidden.
    auto makeGrid = [](QWidget* page, const QString& name) {
        auto* grid = new QTableView(page);
        grid->setObjectName(name);
        grid->verticalHeader()->hide();
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grid->setWordWrap(false);
        grid->setTextElideMode(Qt::ElideRight);
        grid->horizontalHeader()->setTextElideMode(Qt::ElideRight);
        return grid;
    };
    auto* charactersLayout = new QVBoxLayout(TabSheetCharacters);
    StringGridCharacters = makeGrid(TabSheetCharacters, QStringLiteral("StringGridCharacters"));
    charactersLayout->addWidget(StringGridCharacters);

    auto* gramsLayout = new QVBoxLayout(AdvOfficePageCharGrams);
    auto* lengthLine = new QHBoxLayout;
    // The n-gram length, 3 to begin with, is copied into Work before each run starts.
    AdvSpinEditCharGramLength
        = new TElSpinEdit(kMinCharGramLength, kMaxCharGramLength, 3, AdvOfficePageCharGrams);
    AdvSpinEditCharGramLength->setObjectName(QStringLiteral("AdvSpinEditCharGramLength"));
    auto* lengthLabel = new QLabel(QStringLiteral("CharGram size (>1) "), AdvOfficePageCharGrams);
    lengthLabel->setBuddy(AdvSpinEditCharGramLength);
    lengthLine->addWidget(lengthLabel);
    lengthLine->addWidget(AdvSpinEditCharGramLength);
    lengthLine->addStretch();
    gramsLayout->addLayout(lengthLine);
    StringGridCharGrams = makeGrid(AdvOfficePageCharGrams, QStringLiteral("StringGridCharGrams"));
    // The n-gram grid selects one row; the character grid keeps extended selection so one
    // replacement can be given to many rows.
    StringGridCharGrams->setSelectionMode(QAbstractItemView::SingleSelection);
    gramsLayout->addWidget(StringGridCharGrams);

    auto* settings = new QFormLayout(TabSheetSettings);
    ElFontComboBox1 = new QFontComboBox(TabSheetSettings);
    ElFontComboBox1->setObjectName(QStringLiteral("ElFontComboBox1"));
    ElFontComboBox1->setFontFilters(QFontComboBox::ScalableFonts);
    // Font size 8 to 40 points, 10 to begin with; SetGridFontAndRowHeight also keeps it at 8 or
    // more.
    ElSpinEditFontSize = new TElSpinEdit(8, 40, 10, TabSheetSettings);
    ElSpinEditFontSize->setObjectName(QStringLiteral("ElSpinEditFontSize"));
    auto* fontLine = new QHBoxLayout;
    fontLine->addWidget(ElFontComboBox1, 1);
    fontLine->addWidget(ElSpinEditFontSize);
    settings->addRow(QStringLiteral("font"), fontLine);
    // Copied into Work.header_to_cut at every run.
    ElEditHeaderToCut = new QLineEdit(TabSheetSettings);
    ElEditHeaderToCut->setObjectName(QStringLiteral("ElEditHeaderToCut"));
    settings->addRow(QStringLiteral("header to cut"), ElEditHeaderToCut);
    ElCheckBoxCopyCharactersOnly
        = new QCheckBox(QStringLiteral("copy letter characters only"), TabSheetSettings);
    ElCheckBoxCopyCharactersOnly->setObjectName(QStringLiteral("ElCheckBoxCopyCharactersOnly"));
    AdvOfficeCheckBoxCaseINsensitive
        = new QCheckBox(QStringLiteral("merge lower and UPPER case"), TabSheetSettings);
    AdvOfficeCheckBoxCaseINsensitive->setObjectName(QStringLiteral("AdvOfficeCheckBoxCaseINsensitive"));
    AdvOfficeCheckBoxIncludeSpacesInCharGrams
        = new QCheckBox(QStringLiteral("include spaces in chargrams"), TabSheetSettings);
    AdvOfficeCheckBoxIncludeSpacesInCharGrams->setObjectName(
        QStringLiteral("AdvOfficeCheckBoxIncludeSpacesInCharGrams"));
    for (QCheckBox* box : { ElCheckBoxCopyCharactersOnly, AdvOfficeCheckBoxCaseINsensitive,
             AdvOfficeCheckBoxIncludeSpacesInCharGrams })
        settings->addRow(box);
    ButtonHelp = new TAdvGlowButton(QStringLiteral("Help"), TabSheetSettings);
    ButtonHelp->setObjectName(QStringLiteral("ButtonHelp"));
    auto* helpLine = new QHBoxLayout;
    helpLine->addWidget(ButtonHelp);
    helpLine->addStretch();
    settings->addRow(helpLine);

    auto* sourceLayout = new QVBoxLayout(TabSheetSourceText);
    Memo = new QPlainTextEdit(TabSheetSourceText);
    Memo->setObjectName(QStringLiteral("Memo"));
    Memo->setReadOnly(true);
    sourceLayout->addWidget(Memo);

    setCentralWidget(client);

    connect(ButtonAnalyse, &QPushButton::clicked, this, &TFormGlyphscan::ButtonAnalyseClick);
    connect(ButtonStop, &QPushButton::clicked, this, &TFormGlyphscan::ButtonStopClick);
    connect(ButtonHelp, &QPushButton::clicked, this, &TFormGlyphscan::ButtonHelpClick);
    connect(ElPopupButtonCopy, &QPushButton::clicked, this, &TFormGlyphscan::ElPopupButtonCopyClick);
    connect(ElFontComboBox1, &QFontComboBox::currentFontChanged, this, &TFormGlyphscan::FontComboBoxChange);
    // The family and the size both re-apply the grid fonts.
    connect(ElSpinEditFontSize, &QSpinBox::valueChanged, this, &TFormGlyphscan::FontComboBoxChange);
    // Any change to the four choices of texts may turn Convert back into Analyse.
    connect(ElFolderNameEdit1, &kv::PathEdit::textChanged, this, &TFormGlyphscan::textsChoiceChanged);
    connect(ElComboBoxFileSpecs, &QComboBox::currentTextChanged, this, &TFormGlyphscan::textsChoiceChanged);
    connect(CheckBoxFolders, &QCheckBox::toggled, this, &TFormGlyphscan::textsChoiceChanged);
    connect(CheckBoxZips, &QCheckBox::toggled, this, &TFormGlyphscan::textsChoiceChanged);
    // The replacement column is edited from the grid: a double click on it.
    connect(StringGridCharacters, &QTableView::doubleClicked, this, [this](const QModelIndex& index) {
        // Column 2 holds the replacement; the double click has already made the clicked cell
        // current, and StatusBar1PanelClick acts on the current cell.
        if (index.column() == 2)
            StatusBar1PanelClick();
    });
}

void TFormGlyphscan::FormCreate()
{
    // A run's kind is set again by ButtonAnalyseClick from the active page.
    Work.analysis = characters;
    ButtonAnalyse->setImageNumber(0);
    ElPopupButtonCopy->setImageNumber(22);
    ButtonHelp->setImageNumber(144);
    ButtonStop->setImageNumber(168);
    ButtonStop->setEnabled(false);
    SetUpUserFolders();
    ElComboBoxFileSpecs->setItemIndex(0);
    // A font box with no text gets Tahoma or the application's font.
    if (ElFontComboBox1->currentText().isEmpty())
        ElFontComboBox1->setCurrentFont(defaultGridFont());
    SetColumnHeaders();
    // The models are built over CharDataList and CharGramList; the window clears and refills those
    // lists and calls reset() on the models after each change.
    CharactersModel = new TCharacterGridModel(CharDataList, this);
    CharGramsModel = new TCharGramGridModel(CharGramList, this);
    StringGridCharacters->setModel(CharactersModel);
    StringGridCharGrams->setModel(CharGramsModel);
    // The n-gram column 1 is one inch wide (logicalDpiX pixels).
    StringGridCharGrams->setColumnWidth(1, logicalDpiX());
    LabelFileInfo->clear();
    LabelResults->clear();
    PageControl1->setActivePage(TabSheetCharacters);
}

void TFormGlyphscan::FormDestroy()
{
    // Empties the result lists and the conversion list when the window goes.
    CharDataList.Clear();
    ConversionCharDataList.Clear();
    CharGramList.Clear();
}

void TFormGlyphscan::FormShow()
{
    TFormUtilitiesBase::FormShow();
    // The font kept from the last run comes back as the box's text.
    const QString family = ElFontComboBox1->currentText();
    // A kept family that the box does not show as its current font is set again, so that
    // ApplyGridFonts uses it.
    if (!family.isEmpty() && ElFontComboBox1->currentFont().family() != family)
        ElFontComboBox1->setCurrentFont(QFont(family));
    ApplyGridFonts();
}

void TFormGlyphscan::SetColumnHeaders()
{
    CharactersColumnHeaders = CharactersColumnTitles();
    CharGramsColumnHeaders = CharGramsColumnTitles();
}

void TFormGlyphscan::MudancaDeEstilo()
{
    TFormUtilitiesBase::MudancaDeEstilo();
    // A grid not yet created is skipped.
    for (QTableView* grid : { StringGridCharacters, StringGridCharGrams }) {
        if (!grid)
            continue;
        QPalette p = grid->horizontalHeader()->palette();
        // The grid headers take the style's dark gradient colour; the viewport repaints to show
        // it.
        p.setColor(QPalette::Button, GetABaseTMSGradientBackgroundDarkColour());
        grid->horizontalHeader()->setPalette(p);
        grid->viewport()->update();
    }
}

QWidget* TFormGlyphscan::GetChildForm()
{
    return this;
}

void TFormGlyphscan::RegisterStyler(bool Register)
{
    RegisterFormWithAppStyler(this, Register);
}

void TFormGlyphscan::PrepareOnShow()
{
    TFormUtilitiesBase::PrepareOnShow();
    // The pager hands these contexts to the help panel through activePageHelpContext in
    // StatusPanelClick.
    TabSheetCharacters->setHelpContext(kHelpResults);
    AdvOfficePageCharGrams->setHelpContext(kHelpResults);
    TabSheetSourceText->setHelpContext(kHelpResults);
    TabSheetSettings->setHelpContext(kHelpSettings);
}

void TFormGlyphscan::StatusPanelClick(QObject* Sender, int PanelIndex)
{
    Q_UNUSED(Sender);
    const int function = PanelIndexToPanelFunction(PanelIndex);
    if (function == kv::pfHelp) {
        if (DataModuleKelvane)
            DataModuleKelvane->HandleAHelpFileChoice(PageControl1->activePageHelpContext());
    } else if (function == kv::pfStop) {
        // The stop panel stops a run while one goes; after an analysis it is the Replace button
        // (setReplaceButton).
        if (running_) {
            ButtonStopClick();
        } else if (ButtonAnalyse->text() == _KVConvert) {
            // The Replace button: edit the replacement of the selected rows.
            const QModelIndex current = StringGridCharacters->currentIndex();
            // With no current cell the first row is taken.
            const int row = current.isValid() ? current.row() : 0;
            // The current cell moves to column 2 without touching the selection and its row is
            // then selected, because StatusBar1PanelClick only acts when the current cell is in
            // column 2.
            StringGridCharacters->selectionModel()->setCurrentIndex(
                CharactersModel->index(row, 2), QItemSelectionModel::NoUpdate);
            StringGridCharacters->selectionModel()->select(
                CharactersModel->index(row, 2), QItemSelectionModel::Select | QItemSelectionModel::Rows);
            StatusBar1PanelClick();
        }
    }
}

void TFormGlyphscan::ButtonHelpClick()
{
    if (DataModuleKelvane)
        DataModuleKelvane->HandleAHelpFileChoice(kHelpMain);
}

void TFormGlyphscan::ButtonStopClick()
{
    // stop_ ends ButtonAnalyseClick's loop before the next text; the iterator is asked to stop
    // too.
    stop_ = true;
    FileAndDirIterator1->RequestStop();
}

void TFormGlyphscan::FontComboBoxChange()
{
    ApplyGridFonts();
}

void TFormGlyphscan::setRunning(bool running)
{
    // running_ makes ButtonAnalyseClick and textsChoiceChanged return at once while a run goes.
    running_ = running;
    setBusy(running);
    ButtonAnalyse->setEnabled(!running);
    ButtonStop->setEnabled(running); // Stop only while a run goes
    if (running)
        ShowStatusMessage(QString()); // an earlier note (the texts changed) is over
    // Its progress goes to the controller too (its stop panel is the Replace button).
    ReportTaskToController(running);
    // A finished run sets the controller's overall progress back to 0.
    if (!running)
        SetOverallProgressPosition(0);
    ElPopupButtonCopy->setEnabled(!running);
    // One restore before the possible set, so repeated setRunning(true) calls keep at most one
    // wait cursor pushed.
    QApplication::restoreOverrideCursor();
    if (running)
        QApplication::setOverrideCursor(Qt::WaitCursor);
}

void TFormGlyphscan::setReplaceButton(bool shown)
{
    // Without a status bar or a stop panel there is nothing to change.
    TAdvOfficeStatusPanel* panel = AdvOfficeStatusBar1 ? AdvOfficeStatusBar1->panel(kv::pfStop) : nullptr;
    if (!panel)
        return;
    if (shown) {
        // Shown, the panel is a button with the Replace text and one inch wide; hidden, it is
        // plain text with no text.
        panel->setStyle(kv::PanelStyle::Button);
        panel->setIcon(QIcon());
        panel->setText(_KVReplace);
        panel->setPanelWidth(logicalDpiX());
        panel->setPanelVisible(true);
    } else {
        panel->setStyle(kv::PanelStyle::Text);
        panel->setText(QString());
    }
}

void TFormGlyphscan::ButtonAnalyseClick()
{
    // A click reached through MyYieldProcess during a run is ignored.
    if (running_)
        return;
    // converting is false unless the convert question below is answered yes with conversions to
    // apply.
    converting = false;
    // Convert belongs to the texts analysed; other texts are analysed first.
    if (ButtonAnalyse->text() == _KVConvert && currentChoice() != analysed_)
        textsChoiceChanged();
    // Read after the possible textsChoiceChanged, so texts changed since the analysis make this an
    // analyse run.
    const bool fromAnalyse = ButtonAnalyse->text() != _KVConvert;
    const TextsChoice runChoice = currentChoice();
    if (!fromAnalyse) {
        // The conversion list is built first because ConvertQuestion lists its replacements. With
        // an empty list the question offers a new analysis; a yes then gives a plain run,
        // converting stays false and the button still goes back to Analyse.
        const bool anything = BuildConversionList() > 0;
        converting = AreYouSureYouWantTo(ConvertQuestion(), kHelpConvert) && anything;
    }

    // Every option reaches Work before PrepareAnalysis calls Work.StartRun.
    Work.allow_spaces_in_chargrams = AdvOfficeCheckBoxIncludeSpacesInCharGrams->isChecked();
    TTextsett_rec32 textSettings;
    GetTextSettings(textSettings);
    Work.li = textSettings.lang;
    Work.middle_chars_in_numbers = textSettings.middleCharsInNumbers != 0;
    Work.header_to_cut = ElEditHeaderToCut->text();
    Work.merge_case = AdvOfficeCheckBoxCaseINsensitive->isChecked();
    LabelTotalCharacters->setText(_KVTotal);
    // The active page chooses the run: the CharGrams page gives an n-gram run, any other page a
    // character run.
    Work.analysis = PageControl1->ActivePage() == AdvOfficePageCharGrams ? chargrams : characters;

    // -1 is a missing or unusable name or mask, 0 is no texts found; either way nothing is run or
    // changed on the buttons.
    if (PrepareAnalysis() <= 0)
        return;

    // Asked once per convert run; the answer holds for every copy of the run.
    replace_copies_ = false;
    if (converting)
        replace_copies_ = askAboutExistingCopies() > 0;

    setRunning(true);
    stop_ = false;
    global_panic_state = 0;
    // Texts go in found_ order; stop_ and the panic state are checked before each text, so a Stop
    // lets the current text finish.
    for (const auto& [name, rec] : found_) {
        if (stop_ || global_panic_state != 0)
            break;
        FileAndDirIterator1FoundFile(name, rec);
    }
    PCProgressBar1->setValue(0);
    // The read buffer kept from text to text is released once the run is over.
    read_buffer_ = QByteArray();
    // The character list is built after every run, n-gram runs too; for those BuildCharGramList
    // below then sets the total label.
    BuildCharacterList();
    // A close asked for during the run: the window closes once the run is over,
    // without further messages.
    const bool closing = closePending();
    // closePending is read before the run ends because setRunning(false) ends the busy state.
    setRunning(false);

    // An analysis turns the button into Convert and shows the Replace panel; a convert run turns
    // both back.
    if (fromAnalyse) {
        setReplaceButton(true);
        ButtonAnalyse->setText(_KVConvert);
        // The texts as they were when the run began; a change typed meanwhile
        // asks for a new analysis.
        analysed_ = runChoice;
        // Compares the texts now chosen with runChoice and turns the button back to Analyse if
        // they were changed during the run.
        textsChoiceChanged();
    } else {
        setReplaceButton(false);
        ButtonAnalyse->setText(_KVAnalyse);
    }
    // Built after the button state is settled; the n-gram total replaces the character total in
    // the label.
    if (Work.analysis == chargrams)
        BuildCharGramList();
    if (closing)
        return;

    const QString family = StringGridCharacters->font().family();
    // Warns once per pair of texts and font family; a change of either one warns again.
    if (!(runChoice == fontWarnedFor_ && family == fontWarnedFamily_) && !MissingGlyphsText().isEmpty()) {
        fontWarnedFor_ = runChoice;
        fontWarnedFamily_ = family;
        warnMissingGlyphs();
    }

    if (!notes_.isEmpty()) {
        // At most kNotesShown notes, then _KVEtc when there were more; e.g. 25 notes show 20 lines
        // and the mark.
        QStringList shown = notes_.mid(0, kNotesShown);
        if (notes_.size() > kNotesShown)
            shown << _KVEtc;
        kv::showMessage(Tool_Name(ttGlyphscan), shown.join(u'\n'), kv::DialogKind::Warning);
    }
    if (converting && copies_written_ > 0)
        ConvertedTextsSavedWithConvertedExt(kConvertedExtension, copies_written_);
}

int TFormGlyphscan::askAboutExistingCopies()
{
    // Only plain texts count, since zip members are never converted; returns 1 for yes, 0 when no
    // copy exists or the answer is no.
    int existing = 0;
    for (const auto& [name, rec] : found_)
        if (!rec.isZipMember() && QFileInfo::exists(ConvertedFileName(name)))
            ++existing;
    if (existing == 0)
        return 0;
    return kv::askYesNo(Tool_Name(ttGlyphscan),
               QStringLiteral("%1 converted copies already exist. Replace them?").arg(existing),
               kv::DialogKind::Question, kHelpConvert)
        ? 1
        : 0;
}

int TFormGlyphscan::PrepareAnalysis()
{
    // The name is trimmed; an empty name returns -1 without a message.
    const QString name = ElFolderNameEdit1->text().trimmed();
    if (name.isEmpty())
        return -1;
    const QFileInfo info(name);
    // A name that is neither a folder nor a file also returns -1 without a message.
    if (!info.isDir() && !info.isFile())
        return -1;
    const QString mask = ElComboBoxFileSpecs->currentText().trimmed();
    // The mask is checked only for a folder; a named file ignores it.
    if (info.isDir() && !kv::IsSafeMaskList(mask)) {
        kv::showMessage(Tool_Name(ttGlyphscan),
            QStringLiteral("The file mask \"%1\" may not name a folder.").arg(mask), kv::DialogKind::Warning);
        return -1;
    }

    // A placeholder in the results label while the texts are searched.
    LabelResults->setText(QStringLiteral("..."));
    CharDataList.Clear();
    CharGramList.Clear();
    CharactersModel->reset();
    CharGramsModel->reset();
    // The n-gram length is set before StartRun, as are the options set in ButtonAnalyseClick.
    Work.chargram_length = AdvSpinEditCharGramLength->value();
    Work.StartRun();
    // The state of the last run (texts, notes, counts, copies) is cleared here.
    found_.clear();
    notes_.clear();
    processed_ = 0;
    copies_written_ = 0;

    if (info.isDir()) {
        FileAndDirIterator1->Clear();
        FileAndDirIterator1->RootFolder = info.absoluteFilePath();
        // An empty mask searches every file.
        FileAndDirIterator1->FileMask = mask.isEmpty() ? QStringLiteral("*.*") : mask;
        FileAndDirIterator1->SearchSubFolders = CheckBoxFolders->isChecked();
        FileAndDirIterator1->ReadZipFiles = CheckBoxZips->isChecked();
        // Members above the cap are listed, so that each becomes a note of the run.
        FileAndDirIterator1->ZipMemberSizeCap = std::numeric_limits<int64_t>::max();
        FileAndDirIterator1->IterateFindingFiles();
        // The iterator groups its finds by folder; each full name and search record goes into
        // found_.
        for (int f = 0; f < FileAndDirIterator1->fGetTotalFolders(); ++f) {
            const TFolderful& folder = FileAndDirIterator1->fGetOneFolderful(f);
            for (int i = 0; i < folder.fGetTotalFiles(); ++i) {
                const TSearchRec& rec = folder.fGetSearchRec(i);
                // Copies from an earlier conversion are results, not texts.
                if (IsConvertedCopy(rec.Name))
                    continue;
                found_.emplace_back(folder.fGetAFullname(i), rec);
            }
        }
    } else {
        // A file named directly is the only text, whatever the mask says.
        TSearchRec rec;
        // Only name and size are filled; the record stands for a plain file.
        rec.Name = info.fileName();
        rec.Size = info.size();
        found_.emplace_back(info.absoluteFilePath(), rec);
    }
    const int count = int(found_.size());
    LabelResults->setText(texts(count));
    // At least 1 as maximum, so 0 texts still give a 0..1 range and no busy bar.
    PCProgressBar1->setRange(0, std::max(1, count));
    PCProgressBar1->setValue(0);
    return count;
}

void TFormGlyphscan::FileAndDirIterator1FoundFile(const QString& fileName, const TSearchRec& rec)
{
    // Members are read out of their archive; an oversized one becomes a note, and an archive gone
    // since the search is passed over without a note.
    if (rec.isZipMember()) {
        // Zip members are counted, never converted.
        if (rec.Size > zip_member_cap) {
            // ZipMemberSizeCap was lifted in PrepareAnalysis, so oversized members arrive here and
            // are reported, not silently dropped.
            notes_ << QStringLiteral("%1: larger than %2 bytes, not read").arg(fileName).arg(zip_member_cap);
        } else if (QFileInfo::exists(rec.ZipArchive)) {
            QByteArray bytes;
            QString error;
            // The cap is passed to the reader too; a failed read adds the reader's reason as a
            // note.
            if (kv::ReadZipMember(rec.ZipArchive, rec.ZipMember, bytes, zip_member_cap, &error)) {
                // Empty members and buffers Work does not accept are not counted as processed.
                if (!bytes.isEmpty() && Work.AnalyseBuffer(bytes.constData(), bytes.size()))
                    ++processed_;
            } else {
                notes_ << QStringLiteral("%1: %2").arg(fileName, error);
            }
        }
    } else if (AnalyseFile(fileName)) {
        ++processed_;
    }
    // processed_ counts only texts Work accepted, so skipped texts do not move the bar.
    Work.files_processed = processed_;
    // The overall percent is processed_ x 100 / the bar's maximum: 3 texts of 12 give 25.
    PCProgressBar1->setValue(processed_);
    // The texts done, also on the controller's progress window.
    SetOverallProgressPosition(int(int64_t(processed_) * 100 / std::max(1, PCProgressBar1->maximum())));
    // Lets Stop, close requests and repaints through between texts.
    MyYieldProcess();
}

bool TFormGlyphscan::AnalyseFile(const QString& fileName)
{
    // A file gone since the search returns false without a message.
    if (!QFileInfo::exists(fileName))
        return false;
    try {
        // The read buffer is kept from text to text of a run, so that large texts
        // do not each pay for fresh memory.
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            FailedToRead(fileName);
            return false;
        }
        const qint64 size = file.size();
        // The kept buffer is resized to the file's size; an allocation failure lands in the
        // bad_alloc handler and is shown as a failed read.
        read_buffer_.resize(qsizetype(size));
        glyphscan::AdviseLargeBuffer(read_buffer_.data(), size_t(read_buffer_.size()));
        // A size of 0 skips the read; a failed read returns -1 and is reported.
        const qint64 got = size > 0 ? file.read(read_buffer_.data(), size) : 0;
        if (got < 0) {
            FailedToRead(fileName);
            return false;
        }
        // Shrunk to the bytes actually read, so a short read is analysed as read.
        read_buffer_.resize(qsizetype(got));
        // The copy is made from the same bytes the counts are made from.
        if (converting)
            ConvertFile(fileName, read_buffer_);
        // The convert step above runs before this check; an empty text is then reported and not
        // counted.
        if (read_buffer_.isEmpty()) {
            FileIsEmpty(fileName, Tool_Name(ttGlyphscan));
            return false;
        }
        return Work.AnalyseBuffer(read_buffer_.constData(), read_buffer_.size());
    } catch (const std::bad_alloc&) {
        FailedToRead(fileName);
        return false;
    }
}

bool TFormGlyphscan::ConvertFile(const QString& fileName, const QByteArray& bytes)
{
    const QString target = ConvertedFileName(fileName);
    // An existing copy is kept unless the user agreed to replace copies; the note names the copy.
    if (!replace_copies_ && QFileInfo::exists(target)) {
        notes_ << QStringLiteral("%1: already exists, not replaced").arg(target);
        return false;
    }
    // A text read in a code page that does not hold it would be copied garbled: no copy,
    // and the note says why.
    if (const int page = Work.CodePageReadIn(bytes.constData(), bytes.size()); page > 0) {
        // When Work reports the code page it reads these bytes in, the bytes are checked against
        // that page; a page of 0 or less skips the check.
        const kv::CodePageCheck check = kv::checkTextInCodePage(page, bytes.constData(), size_t(bytes.size()));
        // The note gives the first byte outside the page when there is one, otherwise what the
        // bytes look like and with what confidence.
        if (!check.held) {
            const QString why = check.invalidByte >= 0
                ? Format(_KVByteNNotInCodePageN, { qlonglong(check.invalidByte), page })
                : Format(_KVReadsAsSNotCodePageN, { check.looksLike, check.confidence, page });
            notes_ << Format(_KVSNotCopiedS, { fileName, why });
            return false;
        }
    }
    QString error;
    // The text is decoded by Work from the same bytes its counts come from.
    const QString text = Work.DecodeBuffer(bytes.constData(), bytes.size(), false);
    // The copy is written by the free ConvertFile from the lists header, with this run's
    // conversion list.
    if (!::ConvertFile(ConversionCharDataList, fileName, text, replace_copies_, &error)) {
        // One line per copy: the writer's reason names the copy itself, or it is named here.
        notes_ << (error.contains(target)
                ? error
                : Format(_KVFailedToSaveX, { target }) + QStringLiteral(": ") + error);
        return false;
    }
    // Counted for the message shown after the run.
    ++copies_written_;
    return true;
}

int TFormGlyphscan::BuildConversionList()
{
    // Fills ConversionCharDataList from the edited character rows; returns how many rows convert.
    return ::BuildConversionList(CharDataList, ConversionCharDataList);
}

void TFormGlyphscan::ApplyConversions(const QString& source, QString& result)
{
    result = ::ApplyConversions(ConversionCharDataList, source);
}

void TFormGlyphscan::BuildCharacterList()
{
    ::BuildCharacterList(Work, CharDataList);
    // The memo gets at most kMemoLimit characters of the last text, and _KVEtc on a new line when
    // it was longer or not held whole.
    if (Work.last_text.size() > kMemoLimit || !Work.last_text_whole)
        Memo->setPlainText(Work.last_text.left(kMemoLimit) + QStringLiteral("\n") + _KVEtc);
    else
        Memo->setPlainText(Work.last_text);
    // The summary labels are set before the total, which follows the filled list.
    ShowEncodingSummary();
    LabelTotalCharacters->setText(CharacterTotalText(CharDataList));
    // Both models are reset, since PrepareAnalysis cleared both lists.
    CharactersModel->reset();
    CharGramsModel->reset();
    // Fonts and the first column follow the new row count.
    ApplyGridFonts();
}

void TFormGlyphscan::BuildCharGramList()
{
    ::BuildCharGramList(Work, CharGramList);
    // The model is reset before the total and fonts follow the new list.
    CharGramsModel->reset();
    LabelTotalCharacters->setText(CharGramTotalText(CharGramList));
    ApplyGridFonts();
}

void TFormGlyphscan::ShowEncodingSummary()
{
    // The folder or file is passed as typed, not trimmed or made absolute.
    const TEncodingSummary summary = ::ShowEncodingSummary(Work, ElFolderNameEdit1->text());
    LabelFileInfo->setText(summary.fileInfo);
    LabelResults->setText(summary.results);
}

void TFormGlyphscan::SetGridFontAndRowHeight(QTableView* grid, int rows)
{
    // The grid's font is the box's family at the spin's size, never below 8 points.
    QFont font = ElFontComboBox1->currentFont();
    font.setPointSize(std::max(8, ElSpinEditFontSize->value()));
    grid->setFont(font);
    const QFontMetrics metrics(font);
    const QString sample = Format(QStringLiteral("%0.n "), { double(rows) });
    // Rows are 1.2 font heights: a font 15 pixels high gives rows of 18.
    grid->verticalHeader()->setDefaultSectionSize(int(std::lround(1.2 * metrics.height())));
    // Column 0 is three times the width of the row count as Format writes it; resizeGridColumns
    // sets column 0 to a different width, and the later call wins.
    grid->setColumnWidth(0, 3 * metrics.horizontalAdvance(sample));
}

void TFormGlyphscan::ApplyGridFonts()
{
    // The box may still be empty when fonts are applied first; the default font fills it.
    if (ElFontComboBox1->currentText().isEmpty())
        ElFontComboBox1->setCurrentFont(defaultGridFont());
    SetGridFontAndRowHeight(StringGridCharacters, CharDataList.Count());
    SetGridFontAndRowHeight(StringGridCharGrams, CharGramList.Count());
    CharactersModel->setCellFont(StringGridCharacters->font());
    CharGramsModel->setCellFont(StringGridCharGrams->font());
    // The replacement column is at least a sixth of an inch (16 pixels at 96 dpi); a wider width
    // is kept.
    StringGridCharacters->setColumnWidth(
        2, std::max(logicalDpiX() / 6, StringGridCharacters->columnWidth(2)));
    // The other columns are then fitted around these widths.
    fitGridColumns();
}

void TFormGlyphscan::resizeGridColumns()
{
    // Column 0 holds the row numbers: as wide as the row count's digits, and 10 pixels.
    for (QTableView* grid : { StringGridCharacters, StringGridCharGrams }) {
        // Column 0 is the width of the row count's digits plus 10: 250 rows give the width of
        // "250" plus 10 pixels.
        const int rows = grid->model() ? grid->model()->rowCount() : 0;
        grid->setColumnWidth(0, grid->fontMetrics().horizontalAdvance(QString::number(rows)) + 10);
    }
    fitGridColumns();
}

void TFormGlyphscan::fitGridColumns()
{
    // Every column but the first and last gets a minimum, and the last takes what is left.
    const int dpi = logicalDpiX();
    const int halfInch = dpi / 2;
    for (QTableView* grid : { StringGridCharacters, StringGridCharGrams }) {
        const int columns = grid->model() ? grid->model()->columnCount() : 0;
        // A grid with fewer than two columns, or no model yet, is left alone.
        if (columns < 2)
            continue;
        int used = 0;
        for (int c = 0; c + 1 < columns; ++c) {
            if (c > 0) {
                // The middle columns get half an inch, the replacement column of the character
                // grid only a sixth of an inch.
                const int minimum = (grid == StringGridCharacters && c == 2) ? dpi / 6 : halfInch;
                if (grid->columnWidth(c) < minimum)
                    grid->setColumnWidth(c, minimum);
            }
            used += grid->columnWidth(c);
        }
        // The last column takes the rest of the width, after a margin; never less than the
        // middle columns' half inch.
        const int margin = grid == StringGridCharacters ? dpi / columns : dpi / 4;
        // With a viewport 900 pixels wide, 700 used and a margin of 24, the last column gets 176;
        // when the rest is smaller it still gets half an inch.
        grid->setColumnWidth(columns - 1, std::max(halfInch, grid->viewport()->width() - used - margin));
    }
}

void TFormGlyphscan::resizeEvent(QResizeEvent* event)
{
    TFormUtilitiesBase::resizeEvent(event);
    // Resize events can come before the grids exist.
    if (StringGridCharacters)
        resizeGridColumns();
}

TFormGlyphscan::TextsChoice TFormGlyphscan::currentChoice() const
{
    // The name and mask trimmed, as PrepareAnalysis uses them; two choices are equal only when all
    // four parts are.
    return { ElFolderNameEdit1->text().trimmed(), ElComboBoxFileSpecs->currentText().trimmed(),
        CheckBoxFolders->isChecked(), CheckBoxZips->isChecked() };
}

void TFormGlyphscan::textsChoiceChanged()
{
    // Acts only outside a run, while the button reads Convert and the texts differ from those
    // analysed.
    if (running_ || ButtonAnalyse->text() != _KVConvert || currentChoice() == analysed_)
        return;
    setReplaceButton(false);
    ButtonAnalyse->setText(_KVAnalyse);
    ShowStatusMessage(QStringLiteral("The texts changed: analyse them before converting."));
}

QString TFormGlyphscan::ConvertQuestion() const
{
    // Zip members are left out because they are never converted; single ends as the last plain
    // text and is used only when there is exactly one.
    int texts = 0;
    QString single;
    for (const auto& [name, rec] : found_) {
        if (rec.isZipMember())
            continue;
        ++texts;
        single = name;
    }
    // The question describes the texts analysed (analysed_), not the ones now typed.
    const QFileInfo chosen(analysed_.name);
    QString what;
    if (chosen.isDir()) {
        // E.g. "12 texts in /data/texts (*.txt, sub-folders too)".
        what = QStringLiteral("%1 in %2 (%3%4)")
                   .arg(texts == 1 ? QStringLiteral("1 text") : QStringLiteral("%1 texts").arg(texts),
                       QDir::toNativeSeparators(chosen.absoluteFilePath()),
                       analysed_.mask.isEmpty() ? QStringLiteral("*.*") : analysed_.mask,
                       analysed_.subFolders ? QStringLiteral(", sub-folders too") : QString());
    } else {
        what = QDir::toNativeSeparators(chosen.absoluteFilePath());
    }
    // With no replacements the question offers a new analysis, since no copy would be written.
    if (ConversionCharDataList.Count() == 0)
        return QStringLiteral("analyse %1 again (no character has a replacement, so no copy is written)")
            .arg(what);
    if (texts == 1)
        return QStringLiteral("write a converted copy of %1 beside it as \"%2\" (UTF-16), replacing %3")
            .arg(what, QFileInfo(ConvertedFileName(single)).fileName(),
                ConversionsText(ConversionCharDataList));
    return QStringLiteral(
        "write converted copies of %1, each beside its text as \"NAME%2\" (UTF-16), replacing %3")
        .arg(what, kConvertedExtension, ConversionsText(ConversionCharDataList));
}

QString TFormGlyphscan::MissingGlyphsText() const
{
    QString text;
    // Only codes 256 and above are checked, so Latin-1 characters are never reported.
    for (int u = 256; u < 65536; ++u) {
        // A surrogate half is never a glyph of its own.
        if (u >= 0xD800 && u <= 0xDFFF)
            continue;
        // A code is listed when it occurred and the grid's font cannot show it.
        if (Work.character_data[size_t(u)] <= 0 || fontShows(char16_t(u)))
            continue;
        // Four uppercase hex digits after a dollar sign: code 12354 gives "$3042 ".
        text += QStringLiteral("$%1 ").arg(u, 4, 16, QChar(u'0')).toUpper();
        // Each entry is 6 characters, so after 17 codes the text passes 100 characters and ends
        // with _KVEtc.
        if (text.size() > 100) {
            text += _KVEtc;
            break;
        }
    }
    return text;
}

void TFormGlyphscan::warnMissingGlyphs()
{
    const QString text = MissingGlyphsText();
    if (!text.isEmpty())
        TextHasCharactersNeedingDifferentFont(text, StringGridCharacters->font().family());
}

void TFormGlyphscan::ElPopupButtonCopyClick()
{
    QString text;
    // The n-gram page copies the n-gram list; any other page copies the character list, letters
    // only when the Settings box is checked.
    if (PageControl1->ActivePage() == AdvOfficePageCharGrams)
        text = CharGramListCopyText(CharGramList);
    else
        text = CharacterListCopyText(CharDataList, ElCheckBoxCopyCharactersOnly->isChecked());
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->setText(text);
    // The message only follows when the clipboard reads back the same text.
    if (clipboard->text() == text)
        ClipboardHasText();
}

void TFormGlyphscan::StatusBar1PanelClick()
{
    const QModelIndex current = StringGridCharacters->currentIndex();
    // Acts only with a current cell in the replacement column; StatusPanelClick and the double
    // click both make sure of that.
    if (!current.isValid() || current.column() != 2)
        return;
    int top = current.row();
    int bottom = current.row();
    // The rows from the topmost to the bottommost selected all get the value, rows between them
    // that are not selected too: rows 3 and 7 selected change rows 3 to 7.
    for (const QModelIndex& index : StringGridCharacters->selectionModel()->selectedRows()) {
        top = std::min(top, index.row());
        bottom = std::max(bottom, index.row());
    }
    if (top < 0 || top >= CharDataList.Count())
        return;
    bottom = std::min(bottom, CharDataList.Count() - 1);
    // The dialog starts with the top row's replacement, and its prompt says whether one row or all
    // selected rows change.
    QString value = CharDataList.items[size_t(top)].replacement;
    const QString prompt = top == bottom ? _KVReplace : _KVReplaceAllSelected;
    if (!askReplacement(_KVSearchAndReplace, prompt, value))
        return;
    for (int r = top; r <= bottom; ++r)
        CharDataList.items[size_t(r)].replacement = value;
    // Only the changed rows are repainted; BuildConversionList reads the new replacements when
    // Convert is clicked.
    CharactersModel->rowsChanged(top, bottom);
}
