/*
 * A window for editing the suite's chosen languages (SuiteLanguages) and each language's font,
 * size and word-treatment settings. The left list shows the system's languages. The right table
 * shows SuiteLanguages through TChosenLanguagesModel, which reads every row back from the form.
 * Selecting a row makes that language current and fills the detail controls. Editing those
 * controls writes into the language's record, sends it to the hub and marks the list modified.
 * Resetting turns handlers away while controls are filled from code, and all_set_up stops
 * ApplyDetailChanges from running inside itself or a reset.
 */
#include "language_window.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "log_file.h"
#include "charset_groups.h"
#include "installed_fonts.h"
#include "kv_controls.h"
#include "kv_format.h"
#include "kv_messages.h"
#include "kv_status_bar.h"
#include "kv_styles.h"
#include "tool_registration.h"
#include "kvhub7.h"
#include "main_window_operations.h"
#include "data_module.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QScreen>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSplitter>
#include <QToolButton>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// This is the window's own help context, used by the help menu, the help panel and its questions.
// The other context is given to the available list and the new-language confirmation.
constexpr int kFormHelpContext = 4280;
constexpr int kAvailableHelpContext = 4290;
// The only window message WindowMessage answers itself; its wParam picks the help context.
constexpr uint32_t kHelpRequestMessage = kv::WM_USER + 144;
// Codes passed to TellShell: the first when a close goes ahead after the favourites are set, the
// second when the window is destroyed.
constexpr uint16_t kCodeFavouritesChanged = 560;
constexpr uint16_t kCodeClosing = 4600;

// The table's column count and headers come from this array, and ListViewChosenLanguagesData gives
// its cells in this same order.
const char* const kColumnTitles[] = { "language", "status", "font", "size", "symbols" };

// The hub's current language record. It stands in when no row is selected and is the template for
// languages added from the system list.
Tfixed_lang_details32 hubLanguage()
{
    TTextsett_rec32 settings;
    GetTextSettings(settings);
    return settings.lang;
}

void logLine(const QString& line)
{
    AddToLogFile(line);
}

} // namespace

// ---- The chosen-languages view's rows --------------------------------------------

TChosenLanguagesModel::TChosenLanguagesModel(TFormChooseLangs* form)
    : QAbstractTableModel(form)
    , form_(form)
{
}

// A flat table: a valid parent has no children, and absent SuiteLanguages means no rows.
int TChosenLanguagesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() || !SuiteLanguages ? 0 : SuiteLanguages->Count();
}

int TChosenLanguagesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(std::size(kColumnTitles));
}

// Nothing is cached. Every cell asks the form for its whole row, so a reset or redraw is enough to
// show changes in SuiteLanguages. A row past the list's end gives empty cells.
QVariant TChosenLanguagesModel::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid())
        return {};
    const QStringList cells = form_->ListViewChosenLanguagesData(index.row());
    return index.column() < cells.size() ? cells[index.column()] : QString();
}

QVariant TChosenLanguagesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0
        || section >= int(std::size(kColumnTitles)))
        return {};
    return QString::fromLatin1(kColumnTitles[section]);
}

// Begins and ends a reset with nothing in between, because the rows live in SuiteLanguages; this
// makes the view re-read counts after rows were added or removed. It also clears the selection,
// which afterListChange restores.
void TChosenLanguagesModel::reset()
{
    beginResetModel();
    endResetModel();
}

// For edits that keep the row count: marks every cell changed so the view re-reads all of them.
// With no rows, nothing is emitted.
void TChosenLanguagesModel::redraw()
{
    if (rowCount() > 0)
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1));
}

// ---- The window ------------------------------------------------------------------

TFormChooseLangs::TFormChooseLangs(QWidget* parent)
    : TFormUtilitiesBase(parent)
{
    setObjectName(QStringLiteral("FormChooseLangs"));
    // The controls are built first because FormCreate uses the menu actions and the model.
    createControls();
    FormCreate();
}

TFormChooseLangs::~TFormChooseLangs()
{
    FormDestroy();
}

void TFormChooseLangs::createControls()
{
    setWindowTitle(QStringLiteral("Languages & Fonts"));
    kv::setHelpContext(this, kFormHelpContext);
    resize(900, 640);
    // Centred on the screen.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    // Menus.
    MainMenu1 = new QMenuBar;
    MainMenu1->setObjectName(QStringLiteral("MainMenu1"));
    auto action = [this](QMenu* menu, const char* name, const QString& caption) {
        QAction* a = menu->addAction(caption);
        a->setObjectName(QString::fromLatin1(name));
        return a;
    };
    QMenu* file = MainMenu1->addMenu(QStringLiteral("&File"));
    Open1 = action(file, "Open1", QStringLiteral("Load custom data"));
    Save1 = action(file, "Save1", QStringLiteral("Save"));
    Exit1 = action(file, "Exit1", QStringLiteral("E&xit"));
    Exit1->setShortcut(QKeySequence(Qt::ALT | Qt::Key_X));
    QMenu* edit = MainMenu1->addMenu(QStringLiteral("&Edit"));
    MenuItemEdit = action(edit, "MenuItemEdit", QStringLiteral("Edit/New language"));
    MenuItemEdit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_E));
    Delete1 = action(edit, "Delete1", QStringLiteral("Delete"));
    // Stays disabled until a chosen row is selected. The selection handler and afterListChange
    // keep it in step with the selection.
    Delete1->setEnabled(false);
    Setas1default1 = action(edit, "Setas1default1", QStringLiteral("Set as #1 default (**)"));
    Setasamaindefault1 = action(edit, "Setasamaindefault1", QStringLiteral("Set as subsidiary default (*)"));
    Help1 = MainMenu1->addAction(QStringLiteral("&Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    setMenuBar(MainMenu1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    SetasDefault1 = action(PopupMenu1, "SetasDefault1", QStringLiteral("set as #1 default (**)"));
    SetasaMainLanguage1
        = action(PopupMenu1, "SetasaMainLanguage1", QStringLiteral("set as an alternative (*)"));
    DemoteFromDefaultList1 = action(PopupMenu1, "DemoteFromDefaultList1", QStringLiteral("delete"));
    PopupMenuMain = new QMenu(this);
    PopupMenuMain->setObjectName(QStringLiteral("PopupMenuMain"));
    Whattheheck1 = action(PopupMenuMain, "Whattheheck1", QStringLiteral("Context help"));

    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);

    // The two lists with the splitter's button between them.
    auto* splitter = new QSplitter(Qt::Horizontal, client);
    auto* availablePane = new QWidget(splitter);
    auto* availableLayout = new QVBoxLayout(availablePane);
    availableLayout->setContentsMargins(0, 0, 0, 0);
    availableLayout->addWidget(new QLabel(QStringLiteral("available languages"), availablePane));
    ListBoxAvailableLanguages = new QListWidget(availablePane);
    ListBoxAvailableLanguages->setObjectName(QStringLiteral("ListBoxAvailableLanguages"));
    ListBoxAvailableLanguages->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Drag only. Drops on the chosen table are handled in eventFilter, which adds the list's
    // selection rather than the dragged data.
    ListBoxAvailableLanguages->setDragEnabled(true);
    ListBoxAvailableLanguages->setDragDropMode(QAbstractItemView::DragOnly);
    kv::setHelpContext(ListBoxAvailableLanguages, kAvailableHelpContext);
    availableLayout->addWidget(ListBoxAvailableLanguages);
    auto* buttonPane = new QWidget(splitter);
    auto* buttonLayout = new QVBoxLayout(buttonPane);
    buttonLayout->setContentsMargins(2, 0, 2, 0);
    ButtonSplitter1 = new QToolButton(buttonPane);
    ButtonSplitter1->setObjectName(QStringLiteral("ButtonSplitter1"));
    ButtonSplitter1->setArrowType(Qt::RightArrow);
    ButtonSplitter1->setToolTip(QStringLiteral("add the selected languages to the chosen ones"));
    buttonLayout->addStretch();
    buttonLayout->addWidget(ButtonSplitter1);
    buttonLayout->addStretch();
    auto* chosenPane = new QWidget(splitter);
    auto* chosenLayout = new QVBoxLayout(chosenPane);
    chosenLayout->setContentsMargins(0, 0, 0, 0);
    chosenLayout->addWidget(new QLabel(QStringLiteral("chosen languages"), chosenPane));
    ListViewChosenLanguages = new QTreeView(chosenPane);
    ListViewChosenLanguages->setObjectName(QStringLiteral("ListViewChosenLanguages"));
    ListViewChosenLanguages->setRootIsDecorated(false);
    ListViewChosenLanguages->setUniformRowHeights(true);
    ListViewChosenLanguages->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListViewChosenLanguages->setSelectionMode(QAbstractItemView::SingleSelection);
    ListViewChosenLanguages->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListViewChosenLanguages->setAcceptDrops(true);
    ListViewChosenLanguages->viewport()->setAcceptDrops(true);
    // The filter sees the viewport's drag and drop events before the tree view does.
    ListViewChosenLanguages->viewport()->installEventFilter(this);
    ListViewChosenLanguages->setContextMenuPolicy(Qt::CustomContextMenu);
    ChosenLanguagesModel = new TChosenLanguagesModel(this);
    ListViewChosenLanguages->setModel(ChosenLanguagesModel);
    // Every column is as wide as what it shows (the name column grows with the names, new
    // ones included), so that all of them are in view; the last one takes the rest.
    ListViewChosenLanguages->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    ListViewChosenLanguages->header()->setStretchLastSection(true);
    chosenLayout->addWidget(ListViewChosenLanguages);
    splitter->addWidget(availablePane);
    splitter->addWidget(buttonPane);
    splitter->addWidget(chosenPane);
    splitter->setStretchFactor(0, 2);
    splitter->setStretchFactor(2, 3);
    layout->addWidget(splitter, 1);

    // The selected language's details.
    auto* details = new QHBoxLayout;
    ElRadioGroupStatus = new QGroupBox(client);
    ElRadioGroupStatus->setObjectName(QStringLiteral("ElRadioGroupStatus"));
    auto* statusLayout = new QHBoxLayout(ElRadioGroupStatus);
    // Ids 0 and 1 are what ElRadioGroupStatusClick receives: 0 means main, 1 means alternative.
    StatusButtons = new QButtonGroup(this);
    const QString statusTexts[] = { QStringLiteral("main language"), QStringLiteral("available language") };
    for (int i = 0; i < 2; ++i) {
        auto* button = new QRadioButton(statusTexts[i], ElRadioGroupStatus);
        button->setObjectName(QStringLiteral("ElRadioGroupStatusItem%1").arg(i));
        StatusButtons->addButton(button, i);
        statusLayout->addWidget(button);
    }

    GroupBoxLanguage = new QGroupBox(QStringLiteral("Language"), client);
    GroupBoxLanguage->setObjectName(QStringLiteral("GroupBoxLanguage"));
    auto* languageLayout = new QVBoxLayout(GroupBoxLanguage);
    languageLayout->addWidget(ElRadioGroupStatus);
    auto* fontGroup = new QGroupBox(QStringLiteral("Font"), GroupBoxLanguage);
    auto* fontLayout = new QGridLayout(fontGroup);
    AdvOfficeComboBoxFonts = new QComboBox(fontGroup);
    AdvOfficeComboBoxFonts->setObjectName(QStringLiteral("AdvOfficeComboBoxFonts"));
    AdvOfficeComboBoxFonts->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    AdvOfficeComboBoxFonts->setMinimumContentsLength(18);
    // Range kMinFontSize to kMaxFontSize, starting at 10, the same size ResetDetailControls
    // restores.
    AdvSpinEditFontSize = new TElSpinEdit(kMinFontSize, kMaxFontSize, 10, fontGroup);
    AdvSpinEditFontSize->setObjectName(QStringLiteral("AdvSpinEditFontSize"));
    LabelSampleFont = new QLabel(QStringLiteral("Sample Text"), fontGroup);
    LabelSampleFont->setObjectName(QStringLiteral("LabelSampleFont"));
    LabelSampleFont->setMinimumHeight(48);
    fontLayout->addWidget(AdvOfficeComboBoxFonts, 0, 0);
    fontLayout->addWidget(new QLabel(QStringLiteral("size"), fontGroup), 0, 1);
    fontLayout->addWidget(AdvSpinEditFontSize, 0, 2);
    fontLayout->addWidget(LabelSampleFont, 1, 0, 1, 3);
    languageLayout->addWidget(fontGroup);
    auto* treatment = new QGroupBox(QStringLiteral("Treatment"), GroupBoxLanguage);
    auto* treatmentLayout = new QGridLayout(treatment);
    AdvEditAllowables = new QLineEdit(treatment);
    AdvEditAllowables->setObjectName(QStringLiteral("AdvEditAllowables"));
    // No length limit here: readable forms such as "<Tab>" are longer than the
    // characters they stand for; the stored form keeps at most 10 units.
    AdvEditAllowables->setPlaceholderText(QStringLiteral("e.g. ' or <Tab>"));
    auto* symbolsLabel = new QLabel(QStringLiteral("symbols within word"), treatment);
    symbolsLabel->setBuddy(AdvEditAllowables);
    CheckBoxMiddleCharsStart = new QCheckBox(QStringLiteral("allow at start of word"), treatment);
    CheckBoxMiddleCharsStart->setObjectName(QStringLiteral("CheckBoxMiddleCharsStart"));
    CheckBoxMiddleCharsEnd = new QCheckBox(QStringLiteral("allow to right end of word"), treatment);
    CheckBoxMiddleCharsEnd->setObjectName(QStringLiteral("CheckBoxMiddleCharsEnd"));
    CheckBoxHyphensOKInWords = new QCheckBox(QStringLiteral("hyphens allowed in words"), treatment);
    CheckBoxHyphensOKInWords->setObjectName(QStringLiteral("CheckBoxHyphensOKInWords"));
    treatmentLayout->addWidget(symbolsLabel, 0, 0);
    treatmentLayout->addWidget(AdvEditAllowables, 0, 1);
    treatmentLayout->addWidget(CheckBoxMiddleCharsStart, 1, 0, 1, 2);
    treatmentLayout->addWidget(CheckBoxMiddleCharsEnd, 2, 0, 1, 2);
    treatmentLayout->addWidget(CheckBoxHyphensOKInWords, 3, 0, 1, 2);
    languageLayout->addWidget(treatment);
    details->addWidget(GroupBoxLanguage, 1);

    auto* rightColumn = new QVBoxLayout;
    ListBoxFontInfo = new QListWidget(client);
    ListBoxFontInfo->setObjectName(QStringLiteral("ListBoxFontInfo"));
    rightColumn->addWidget(ListBoxFontInfo, 1);
    AdvGroupBoxNewLanguage = new QGroupBox(QStringLiteral("New language"), client);
    AdvGroupBoxNewLanguage->setObjectName(QStringLiteral("AdvGroupBoxNewLanguage"));
    auto* newLayout = new QHBoxLayout(AdvGroupBoxNewLanguage);
    EditNewLanguageName = new QLineEdit(AdvGroupBoxNewLanguage);
    EditNewLanguageName->setObjectName(QStringLiteral("EditNewLanguageName"));
    // The same limit that names from the system list are cut to, so a typed name never exceeds the
    // stored length.
    EditNewLanguageName->setMaxLength(kMaxLanguageNameUnits);
    ButtonNewLanguageOK = new QPushButton(QStringLiteral("OK"), AdvGroupBoxNewLanguage);
    ButtonNewLanguageOK->setObjectName(QStringLiteral("ButtonNewLanguageOK"));
    newLayout->addWidget(EditNewLanguageName, 1);
    newLayout->addWidget(ButtonNewLanguageOK);
    rightColumn->addWidget(AdvGroupBoxNewLanguage);
    details->addLayout(rightColumn, 1);
    layout->addLayout(details);
    setCentralWidget(client);

    // Events.
    connect(Open1, &QAction::triggered, this, &TFormChooseLangs::Open1Click);
    connect(Save1, &QAction::triggered, this, [this] { Save1Click(); });
    connect(Exit1, &QAction::triggered, this, &TFormChooseLangs::Exit1Click);
    connect(MenuItemEdit, &QAction::triggered, this, &TFormChooseLangs::MenuItemEditClick);
    connect(Delete1, &QAction::triggered, this, &TFormChooseLangs::Delete1Click);
    connect(DemoteFromDefaultList1, &QAction::triggered, this, &TFormChooseLangs::Delete1Click);
    connect(Setas1default1, &QAction::triggered, this, &TFormChooseLangs::SetasDefaultLanguageClick);
    connect(SetasDefault1, &QAction::triggered, this, &TFormChooseLangs::SetasDefaultLanguageClick);
    connect(Setasamaindefault1, &QAction::triggered, this, &TFormChooseLangs::SetasAvailableLanguageClick);
    connect(SetasaMainLanguage1, &QAction::triggered, this, &TFormChooseLangs::SetasAvailableLanguageClick);
    connect(Help1, &QAction::triggered, this, &TFormChooseLangs::Help1Click);
    connect(Whattheheck1, &QAction::triggered, this, &TFormChooseLangs::Whattheheck1Click);
    connect(ButtonSplitter1, &QToolButton::clicked, this, &TFormChooseLangs::AddSelectedAvailableLanguages);
    connect(ButtonNewLanguageOK, &QPushButton::clicked, this, &TFormChooseLangs::ButtonNewLanguageOKClick);
    connect(StatusButtons, &QButtonGroup::idClicked, this, &TFormChooseLangs::ElRadioGroupStatusClick);
    // The selection, not the current row, says which language is shown: a click
    // moves the current row before it selects, and the details must follow the
    // selection once it has changed.
    connect(ListViewChosenLanguages->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this](const QItemSelection&, const QItemSelection&) {
            const int row = selectedRow();
            if (row >= 0)
                ListViewChosenLanguagesSelectItem(row, true);
            Delete1->setEnabled(row >= 0);
        });
    connect(ListViewChosenLanguages, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenu1->popup(ListViewChosenLanguages->viewport()->mapToGlobal(at));
    });
    // valueChanged and textChanged also fire when ShowLanguageDetails fills the controls.
    // RefreshLanguageDetails sets Resetting around that fill, and ALanguageDetailChange returns at
    // once while it is set.
    connect(AdvSpinEditFontSize, &QSpinBox::valueChanged, this, &TFormChooseLangs::ALanguageDetailChange);
    connect(AdvEditAllowables, &QLineEdit::textChanged, this, &TFormChooseLangs::ALanguageDetailChange);
    connect(AdvOfficeComboBoxFonts, &QComboBox::currentIndexChanged, this,
        &TFormChooseLangs::ALanguageDetailChange);
    // Both combo signals are connected so that picking the current entry again (activated only)
    // still goes through the apply path. Fills from code block the combo's signals.
    connect(AdvOfficeComboBoxFonts, &QComboBox::activated, this, &TFormChooseLangs::ALanguageDetailChange);
    // Uses clicked, not toggled, so the setChecked calls that fill the boxes from a record are
    // never taken for edits.
    for (QCheckBox* box : { CheckBoxMiddleCharsStart, CheckBoxMiddleCharsEnd, CheckBoxHyphensOKInWords })
        connect(box, &QCheckBox::clicked, this, &TFormChooseLangs::ALanguageDetailChange);
}

// Loads the list, picks the current language, and fills both lists and the details.
void TFormChooseLangs::FormCreate()
{
    all_set_up = false;
    Resetting = false;
    if (global_keeping_log)
        logLine(QStringLiteral("creating tonguepick form .."));
    const QString file = kv::languagesFileName();
    Open1->setEnabled(QFileInfo::exists(file));
    // A missing file is not a fault; only a file that exists and does not load is reported.
    fileFaultyAtStart_ = !SuiteLanguages->LoadedFromFile(file) && QFileInfo::exists(file);
    SuiteLanguages->SetCurrentNumToPreferred();
    const QString hubName = LanguageNameOf(hubLanguage());
    noMainLanguageNamed_.clear();
    // When no language is preferred, the hub's language becomes current if the list has any
    // languages, and its name is kept for the start notice.
    if (SuiteLanguages->CurrentLangNum < 0) {
        if (SuiteLanguages->Count() > 0)
            SuiteLanguages->CurrentLangNum = SuiteLanguages->IndexOfLanguageName(hubName);
        noMainLanguageNamed_ = hubName;
    }
    // Notices wait for the first FormShow, because the window is not yet visible here.
    startNoticesDue_ = fileFaultyAtStart_ || !noMainLanguageNamed_.isEmpty();
    if (global_keeping_log)
        logLine(QStringLiteral("Current Language name= ") + hubName);
    ChosenLanguagesModel->reset();
    FillAvailableLanguages();
    // Resets the controls and shows the current details; only after that are detail edits allowed
    // to apply.
    ApplyDetailChanges(true);
    if (global_keeping_log)
        logLine(QStringLiteral("created tonguepick form"));
}

void TFormChooseLangs::FormShow()
{
    TFormUtilitiesBase::FormShow();
    // Selecting the current row fires selectionChanged, which shows the row and applies any
    // differences between the controls and the record.
    if (SuiteLanguages->CurrentLangNum >= 0)
        selectRow(SuiteLanguages->CurrentLangNum);
    if (DataModuleKelvane)
        DataModuleKelvane->SetContextMenuHelp(this, PopupMenuMain);
    // Cleared after the selection above, whose apply step can mark the list modified, so merely
    // opening the window never asks to save.
    modificado = false;
    if (startNoticesDue_) {
        // Cleared before the timer is started, so later shows give no notices.
        startNoticesDue_ = false;
        // After the show has been painted: the box comes up over the window.
        QTimer::singleShot(0, this, &TFormChooseLangs::showStartNotices);
    }
}

void TFormChooseLangs::showStartNotices()
{
    // First the file fault, then the missing main language, each only if FormCreate found it.
    if (fileFaultyAtStart_)
        kv::showMessage(_KVError, Format(_KVXNotFoundOrFaulty, { kv::languagesFileName() }), kv::DialogKind::Error);
    if (!noMainLanguageNamed_.isEmpty())
        NoPreferredLanguageButSetTo(noMainLanguageNamed_);
}

// Runs from the destructor: logs the closing, tells the shell with kCodeClosing and drops the font
// info lines.
void TFormChooseLangs::FormDestroy()
{
    LogToolClosing();
    TellShell(kCodeClosing);
    font_info.clear();
}

QString TFormChooseLangs::TheIniName() const
{
    return {};
}

// Base handling runs first; the help panel then opens this window's help topic.
void TFormChooseLangs::StatusPanelClick(QObject* Sender, int PanelIndex)
{
    TFormUtilitiesBase::StatusPanelClick(Sender, PanelIndex);
    if (PanelIndexToPanelFunction(PanelIndex) == kv::pfHelp && DataModuleKelvane)
        DataModuleKelvane->HandleAHelpFileChoice(kFormHelpContext);
}

void TFormChooseLangs::RegisterStyler(bool Register)
{
    RegisterFormWithAppStyler(this, Register);
}

void TFormChooseLangs::PrepareOnShow()
{
    TFormUtilitiesBase::PrepareOnShow();
    kv::setHelpContext(this, kFormHelpContext);
}

// Only kHelpRequestMessage is handled here, and it is reported as handled (true) even when there
// is no data module. Every other message goes to the base class.
bool TFormChooseLangs::WindowMessage(uint32_t message, uint32_t wParam, int32_t lParam)
{
    if (message != kHelpRequestMessage)
        return TFormUtilitiesBase::WindowMessage(message, wParam, lParam);
    if (DataModuleKelvane)
        DataModuleKelvane->HandleAHelpFileChoice(DataModuleKelvane->GetTheBestHelpContext(int32_t(wParam)));
    return true;
}

// ---- The lists -------------------------------------------------------------------

void TFormChooseLangs::FillAvailableLanguages()
{
    ListBoxAvailableLanguages->clear();
    for (const TSystemLanguage& language : SystemLanguages()) {
        auto* item = new QListWidgetItem(language.name, ListBoxAvailableLanguages);
        // Each item keeps its language id in Qt::UserRole; AddSelectedAvailableLanguages reads it
        // back to build the new record.
        item->setData(Qt::UserRole, language.lcid);
    }
    ListBoxAvailableLanguages->clearSelection();
    // Then highlights the entries that are already chosen.
    ListBoxAvailableLanguagesDrawItems();
}

bool TFormChooseLangs::isChosenAvailableEntry(int row) const
{
    const QListWidgetItem* item = ListBoxAvailableLanguages->item(row);
    // The name is cut to kMaxLanguageNameUnits, as it is when added, so a system name longer than
    // the limit still matches its stored form. A missing item counts as not chosen.
    return item && SuiteLanguages->IndexOfLanguageName(item->text().left(kMaxLanguageNameUnits)) >= 0;
}

void TFormChooseLangs::ListBoxAvailableLanguagesDrawItems()
{
    // Languages already chosen stand out in the highlight colours.
    const QPalette palette = ListBoxAvailableLanguages->palette();
    for (int row = 0; row < ListBoxAvailableLanguages->count(); ++row) {
        QListWidgetItem* item = ListBoxAvailableLanguages->item(row);
        const bool chosen = isChosenAvailableEntry(row);
        item->setBackground(chosen ? palette.brush(QPalette::Highlight) : QBrush());
        item->setForeground(chosen ? palette.brush(QPalette::HighlightedText) : QBrush());
    }
}

void TFormChooseLangs::ListBoxFontInfoDrawItems()
{
    ListBoxFontInfo->setEnabled(false);
    ListBoxFontInfo->clear();
    ListBoxFontInfo->addItems(font_info);
    // The first line is the heading (the language and its id, or the no-language notice) and is
    // drawn red. The list is disabled while it is refilled.
    if (QListWidgetItem* first = ListBoxFontInfo->item(0))
        first->setForeground(Qt::red);
    ListBoxFontInfo->setEnabled(true);
}

QStringList TFormChooseLangs::ListViewChosenLanguagesData(int row) const
{
    const TLinguaKvaneHolder* holder = SuiteLanguages->Items(row);
    if (!holder)
        return {};
    const Tfixed_lang_details32& d = holder->data;
    // A main language shows "#1", an alternative shows "*", and any other preference shows
    // nothing.
    const QString mark = d.preference == lpMain ? QStringLiteral("#1")
        : d.preference == lpAlternative         ? QStringLiteral("*")
                                                : QString();
    // A leading "-" marks a language whose hyphens do not break words (hyphenBreaksWord false);
    // for example, symbols "'" are shown as "-'".
    const QString hyphen = d.hyphenBreaksWord ? QString() : QStringLiteral("-");
    return { LanguageNameOf(d), mark, FontFaceOf(d), QString::number(d.fontSize),
        hyphen + SymbolsForEdit(d) };
}

int TFormChooseLangs::selectedRow() const
{
    // The view allows at most one selected row. A row that SuiteLanguages no longer holds counts
    // as none.
    const QModelIndexList rows = ListViewChosenLanguages->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return -1;
    const int row = rows.first().row();
    return row < SuiteLanguages->Count() ? row : -1;
}

void TFormChooseLangs::selectRow(int row)
{
    // An out-of-range row, including -1, gives an invalid index and leaves the selection as it is
    // (cleared, after a reset). Otherwise the whole row is selected and made current, which emits
    // selectionChanged.
    const QModelIndex index = ChosenLanguagesModel->index(row, 0);
    if (!index.isValid())
        return;
    ListViewChosenLanguages->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TFormChooseLangs::afterListChange(int keepRow)
{
    // Callers work out the row to keep before this reset clears the selection. The row is then
    // selected again, the available list's highlights follow the new list, and Delete follows the
    // selection.
    ChosenLanguagesModel->reset();
    selectRow(keepRow);
    ListBoxAvailableLanguagesDrawItems();
    Delete1->setEnabled(selectedRow() >= 0);
}

bool TFormChooseLangs::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ListViewChosenLanguages->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            // Accepts a drag from the available languages.
            auto* drag = static_cast<QDropEvent*>(event);
            // Only drags from the available list are accepted, and only as a copy. Returning true
            // keeps the tree view's own drag handling from running.
            if (drag->source() == ListBoxAvailableLanguages) {
                drag->setDropAction(Qt::CopyAction);
                drag->accept();
            } else {
                drag->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* drop = static_cast<QDropEvent*>(event);
            if (drop->source() == ListBoxAvailableLanguages) {
                drop->setDropAction(Qt::CopyAction);
                drop->accept();
                // The dropped data is not read. The languages added are those selected in the
                // available list, which is what a drag from that list carries.
                AddSelectedAvailableLanguages();
            } else {
                drop->ignore();
            }
            return true;
        }
        default:
            break;
        }
    }
    return TFormUtilitiesBase::eventFilter(watched, event);
}

// ---- Details -----------------------------------------------------------------------

Tfixed_lang_details32 TFormChooseLangs::GetSelectedLanguageDetails() const
{
    Tfixed_lang_details32 details;
    const int row = selectedRow();
    // Reads the selected row's record. With no selected row, an empty list or a failed read, the
    // hub's language stands in.
    if (SuiteLanguages->Count() > 0 && row >= 0 && SuiteLanguages->GetLanguageDetails(row, details))
        return details;
    return hubLanguage();
}

void TFormChooseLangs::StoreSelectedLanguageDetails(const Tfixed_lang_details32& details)
{
    const int row = selectedRow();
    // With no selected row, nothing is stored.
    if (row >= 0)
        SuiteLanguages->SetLanguageDetails(row, details);
}

void TFormChooseLangs::SendLanguageDetails(const Tfixed_lang_details32& details)
{
    // A copy, so the caller's record stays as it is whatever SetLangDetails does with its
    // argument.
    Tfixed_lang_details32 copy = details;
    SetLangDetails(copy);
}

TLanguageDetailControls TFormChooseLangs::detailControls() const
{
    TLanguageDetailControls c;
    c.fontSize = AdvSpinEditFontSize->value();
    // With no current entry (an empty combo), the font name is empty.
    c.selectedFont
        = AdvOfficeComboBoxFonts->currentIndex() >= 0 ? AdvOfficeComboBoxFonts->currentText() : QString();
    c.allowAtStart = CheckBoxMiddleCharsStart->isChecked();
    c.allowAtEnd = CheckBoxMiddleCharsEnd->isChecked();
    c.hyphensAllowedInWords = CheckBoxHyphensOKInWords->isChecked();
    c.symbols = AdvEditAllowables->text();
    return c;
}

void TFormChooseLangs::showSample(const QString& face, int size)
{
    QFont font(face);
    // Sizes below kMinFontSize are raised to it; for example, 0 is shown at kMinFontSize.
    font.setPointSize(std::max(size, kMinFontSize));
    LabelSampleFont->setFont(font);
    LabelSampleFont->setText(face);
}

void TFormChooseLangs::ShowLanguageDetails()
{
    // With no language chosen there are no details to show (not the hub's
    // language, which is no row of the list): the group says what to do.
    const bool none = SuiteLanguages->Count() == 0;
    GroupBoxLanguage->setEnabled(!none);
    if (none) {
        // An exclusive group will not uncheck its checked button, so exclusivity is lifted while
        // all buttons are cleared.
        StatusButtons->setExclusive(false);
        for (QAbstractButton* button : StatusButtons->buttons())
            button->setChecked(false);
        StatusButtons->setExclusive(true);
        GroupBoxLanguage->setTitle(QStringLiteral("Language"));
        LabelSampleFont->clear();
        // Signals are blocked so that emptying the combo is not taken for a font choice.
        const bool blocked = AdvOfficeComboBoxFonts->blockSignals(true);
        AdvOfficeComboBoxFonts->clear();
        AdvOfficeComboBoxFonts->blockSignals(blocked);
        // The notice becomes the info list's red heading.
        font_info = QStringList { QStringLiteral(
            "No language is chosen yet. Add one from the available languages on the left.") };
        ListBoxFontInfoDrawItems();
        return;
    }
    const Tfixed_lang_details32 details = GetSelectedLanguageDetails();
    const QString name = LanguageNameOf(details);

    // The radio group shows the preference; other preferences select nothing.
    StatusButtons->setExclusive(false);
    for (QAbstractButton* button : StatusButtons->buttons())
        button->setChecked(false);
    StatusButtons->setExclusive(true);
    if (details.preference == lpMain)
        StatusButtons->button(0)->setChecked(true);
    else if (details.preference == lpAlternative)
        StatusButtons->button(1)->setChecked(true);

    // DetailControlsFor turns the record into the values the controls show.
    const TLanguageDetailControls shown = DetailControlsFor(details);
    CheckBoxHyphensOKInWords->setChecked(shown.hyphensAllowedInWords);
    CheckBoxMiddleCharsStart->setChecked(shown.allowAtStart);
    CheckBoxMiddleCharsEnd->setChecked(shown.allowAtEnd);
    AdvEditAllowables->setText(shown.symbols);
    // The spin box keeps to its range, so it may show a size other than the record's. The sample
    // below uses the record's size.
    AdvSpinEditFontSize->setValue(shown.fontSize);

    // For example, lcid 0x0419 has 25 in its low 9 bits, which gives character set 204 and group
    // 8. The combo gets that group's fonts, with the stored face selected if it is offered.
    FillFontsForLanguage(CharsetGroup(CharsetForLanguage(details.lcid)));
    GroupBoxLanguage->setTitle(name);
    if (AdvOfficeComboBoxFonts->currentIndex() >= 0)
        showSample(AdvOfficeComboBoxFonts->currentText(), details.fontSize);
    else
        LabelSampleFont->clear();

    // The heading line comes first, then every offered font.
    font_info = QStringList { Format(_KVLanguageFonts, { name, int64_t(details.lcid) }) };
    for (int i = 0; i < AdvOfficeComboBoxFonts->count(); ++i)
        font_info.append(AdvOfficeComboBoxFonts->itemText(i));
    ListBoxFontInfoDrawItems();
}

void TFormChooseLangs::FillFontsForLanguage(int group)
{
    const Tfixed_lang_details32 details = GetSelectedLanguageDetails();
    // The stored face is looked for in the group's list first, then the standard fallbacks, then
    // the first name.
    const TFontChoice choice = FontsForLanguage(group, FontFaceOf(details));
    const bool blocked = AdvOfficeComboBoxFonts->blockSignals(true);
    AdvOfficeComboBoxFonts->clear();
    for (int i = 0; i < choice.names.size(); ++i)
        AdvOfficeComboBoxFonts->addItem(choice.names[i], choice.fontTypes[i]);
    AdvOfficeComboBoxFonts->setCurrentIndex(choice.selected);
    AdvOfficeComboBoxFonts->blockSignals(blocked);
    // An empty group leaves the combo empty with no current entry, and NoFontsAvailableForLanguage
    // gets the language's name.
    if (choice.noFonts())
        NoFontsAvailableForLanguage(LanguageNameOf(details));
}

void TFormChooseLangs::RefreshLanguageDetails()
{
    // Filling the controls fires their signals. While a refresh is under way, another one is not
    // started and handlers see Resetting.
    if (Resetting)
        return;
    Resetting = true;
    ShowLanguageDetails();
    Resetting = false;
}

void TFormChooseLangs::ResetDetailControls()
{
    // all_set_up is off while the controls are reset and on afterwards, whatever it was before.
    // Resetting is put back as it was, so a reset inside a refresh does not end the refresh's
    // guard.
    all_set_up = false;
    const bool wasResetting = Resetting;
    Resetting = true;
    CheckBoxMiddleCharsStart->setChecked(false);
    CheckBoxMiddleCharsEnd->setChecked(false);
    CheckBoxHyphensOKInWords->setChecked(false);
    LabelSampleFont->clear();
    AdvSpinEditFontSize->setValue(10);
    Resetting = wasResetting;
    all_set_up = true;
}

void TFormChooseLangs::ALanguageDetailChange()
{
    if (Resetting)
        return;
    ApplyDetailChanges(false);
}

void TFormChooseLangs::ApplyDetailChanges(bool initial)
{
    // The first run, from FormCreate: clears the controls, shows the current details, then lets
    // edits apply.
    if (initial) {
        ResetDetailControls();
        RefreshLanguageDetails();
        all_set_up = true;
        return;
    }
    // Off during a reset or another apply, so control changes caused by ApplyDetailControls or
    // showSample are not applied a second time.
    if (!all_set_up)
        return;
    Tfixed_lang_details32 details = GetSelectedLanguageDetails();
    all_set_up = false;
    // Merges the control values into the record and counts what changed.
    const int changes = ApplyDetailControls(detailControls(), details);
    showSample(FontFaceOf(details), details.fontSize);
    // Every change of the selected language goes to the hub at once; unsaved
    // changes stay unsaved until a save, whatever later edits find.
    if (changes > 0 && selectedRow() >= 0) {
        // Only a selected row's record changes; with no selection, the edits only change the
        // sample shown.
        modificado = true;
        SendLanguageDetails(details);
        StoreSelectedLanguageDetails(details);
        ChosenLanguagesModel->redraw();
    }
    all_set_up = true;
}

// ---- Handlers ----------------------------------------------------------------------

void TFormChooseLangs::ListViewChosenLanguagesSelectItem(int row, bool selected)
{
    // A deselection changes nothing, and a selection made while Resetting is set is ignored.
    if (Resetting || !selected)
        return;
    // The selected row becomes the current language before its details are read.
    SuiteLanguages->CurrentLangNum = row;
    RefreshLanguageDetails();
    // The controls now show the language; what they show differently from its
    // record (a font the system lacks, replaced by one it has) becomes its own.
    ApplyDetailChanges(false);
    // The new-language box shows the id that a new language would copy.
    AdvGroupBoxNewLanguage->setTitle(
        Format(_KVNewLanguageBasedOn, { int64_t(GetSelectedLanguageDetails().lcid) }));
}

void TFormChooseLangs::AddSelectedAvailableLanguages()
{
    if (Resetting)
        return;
    // New languages start from the hub's language record, with the system name and id put in.
    const Tfixed_lang_details32 templateDetails = hubLanguage();
    bool added = false;
    for (QListWidgetItem* item : ListBoxAvailableLanguages->selectedItems()) {
        const QString name = item->text().left(kMaxLanguageNameUnits);
        // Names already in the list are skipped, so no language is added twice. The name is cut as
        // isChosenAvailableEntry cuts it.
        if (SuiteLanguages->IndexOfLanguageName(name) >= 0)
            continue;
        // The detail controls go back to defaults before each add; they are filled again from the
        // selected record afterwards.
        ResetDetailControls();
        SuiteLanguages->AddALanguage(
            DetailsForSystemLanguage(templateDetails, name, item->data(Qt::UserRole).toUInt()));
        added = true;
    }
    // selectedRow() is read before the reset clears the selection, so the same row is selected
    // again.
    afterListChange(selectedRow());
    // Only when something was added are the details shown again and applied, and the list marked
    // modified.
    if (added) {
        RefreshLanguageDetails();
        ApplyDetailChanges(false);
        modificado = true;
    }
}

void TFormChooseLangs::ButtonNewLanguageOKClick()
{
    if (Resetting)
        return;
    Tfixed_lang_details32 details = GetSelectedLanguageDetails();
    const QString name = EditNewLanguageName->text().trimmed();
    // The trimmed name is put back in the edit, so the user sees the name that was checked.
    EditNewLanguageName->setText(name);
    // Empty and already-used names are refused with a warning, and nothing is added.
    switch (NewLanguageNameProblem(name, *SuiteLanguages)) {
    case TNewNameProblem::Empty:
        kv::showMessage(
            _KVWarning, QStringLiteral("Please type a name for the new language."), kv::DialogKind::Warning);
        return;
    case TNewNameProblem::InUse:
        kv::showMessage(_KVWarning,
            Format(_KVXIsAlreadyInUse, { u'"' + name + u'"' }) + u'\r' + _KVChooseAnother,
            kv::DialogKind::Warning);
        return;
    case TNewNameProblem::None:
        break;
    }
    if (!OKToDoX(Format(_KVCreateNewLanguageBasedOn, { LanguageNameOf(details) }), kAvailableHelpContext))
        return;
    // Only after confirmation: the new language copies the selected record (or the hub's), becomes
    // an alternative, and takes the typed name, cut to kMaxLanguageNameUnits units.
    details.preference = lpAlternative;
    kv::setFixedString(
        details.languageName, std::size(details.languageName), name.left(kMaxLanguageNameUnits));
    SuiteLanguages->AddALanguage(details);
    afterListChange(selectedRow());
    RefreshLanguageDetails();
    ApplyDetailChanges(false);
    modificado = true;
}

void TFormChooseLangs::MenuItemEditClick()
{
    // Only prefills the name box; nothing is added until OK is pressed.
    EditNewLanguageName->setText(Format(_KVBasedOnStr, { LanguageNameOf(GetSelectedLanguageDetails()) }));
}

void TFormChooseLangs::Delete1Click()
{
    // Only a chosen language can be deleted.
    if (selectedRow() < 0)
        return;
    // The language is removed by this name, which is taken from the selected record.
    const QString name = LanguageNameOf(GetSelectedLanguageDetails());
    if (!kv::askOkCancel(
            _KVWarning, Format(_KVDeleteXOK, { name }), kv::DialogKind::Question, kFormHelpContext))
        return;
    modificado = true;
    SuiteLanguages->RemoveALanguage(name);
    // The current language (the main one) is selected and shown, never the
    // language that is gone.
    afterListChange(SuiteLanguages->CurrentLangNum);
    RefreshLanguageDetails();
    ListViewChosenLanguages->setFocus();
}

void TFormChooseLangs::SetSelectedPreference(uint8_t preference)
{
    if (selectedRow() < 0)
        return;
    Tfixed_lang_details32 details = GetSelectedLanguageDetails();
    details.preference = preference;
    // The preference is set in the list by name, then the record is stored and sent to the hub.
    // After that, the current language is taken from the preferences again and the table and
    // details are refreshed.
    SuiteLanguages->SetLangPreference(LanguageNameOf(details), preference);
    StoreSelectedLanguageDetails(details);
    SendLanguageDetails(details);
    SuiteLanguages->SetCurrentNumToPreferred();
    modificado = true;
    ChosenLanguagesModel->redraw();
    RefreshLanguageDetails();
}

void TFormChooseLangs::ElRadioGroupStatusClick(int itemIndex)
{
    if (Resetting)
        return;
    // Button 0 gives lpMain; any other id gives lpAlternative.
    SetSelectedPreference(itemIndex == 0 ? lpMain : lpAlternative);
}

void TFormChooseLangs::SetasDefaultLanguageClick()
{
    SetSelectedPreference(lpMain);
}

void TFormChooseLangs::SetasAvailableLanguageClick()
{
    SetSelectedPreference(lpAlternative);
}

bool TFormChooseLangs::Save1Click()
{
    // QFileInfo gives size 0 for a missing or empty file, so in that case an empty list is saved
    // without a question.
    const QString file = kv::languagesFileName();
    // An empty list replaces a file only when the user says so.
    if (SuiteLanguages->Count() == 0 && QFileInfo(file).size() > 0
        && !kv::askYesNo(_KVWarning,
            QStringLiteral("No language is chosen. Saving now replaces %1 with an empty list of "
                           "languages.\rSave the empty list?")
                .arg(file),
            kv::DialogKind::Warning, kFormHelpContext))
        return false;
    // The selected record is sent to the hub before the file is written.
    SendLanguageDetails(GetSelectedLanguageDetails());
    if (!SuiteLanguages->SavedToFile(file)) {
        // On failure the list stays modified and false is returned, which keeps the window open
        // when this runs from closeEvent.
        FailedToSave(file);
        return false;
    }
    modificado = false;
    // The file now exists, so loading it is offered.
    Open1->setEnabled(true);
    SavedOK(file);
    return true;
}

void TFormChooseLangs::Open1Click()
{
    const QString file = kv::languagesFileName();
    // A file that does not read leaves the list as it was.
    if (!SuiteLanguages->ReplacedFromFile(file)) {
        kv::showMessage(_KVError, Format(_KVXNotFoundOrFaulty, { file }), kv::DialogKind::Error);
        return;
    }
    // The loaded list's current language is selected and shown, and the list counts as unmodified.
    afterListChange(SuiteLanguages->CurrentLangNum);
    RefreshLanguageDetails();
    modificado = false;
    kv::showMessage(_KVOK, Format(_KVXIsLoaded, { file }));
}

void TFormChooseLangs::Exit1Click()
{
    close();
}

void TFormChooseLangs::Help1Click()
{
    if (DataModuleKelvane)
        DataModuleKelvane->HandleAHelpFileChoice(kFormHelpContext);
}

void TFormChooseLangs::Whattheheck1Click()
{
    if (DataModuleKelvane)
        DataModuleKelvane->HandleAHelpFileChoice(DataModuleKelvane->GetTheBestHelpContext(0));
}

void TFormChooseLangs::closeEvent(QCloseEvent* event)
{
    // Once the questions have been passed, closing_ sends any later close event straight to the
    // base class.
    if (closing_) {
        TFormUtilitiesBase::closeEvent(event);
        return;
    }
    // Whether to ask, and what, depends on whether a main language exists and whether anything was
    // changed.
    const TCloseQuestion question = CloseQuestionFor(HasMainLanguage(*SuiteLanguages), modificado);
    if (question.ask) {
        const kv::DialogAnswer answer
            = kv::askYesNoCancel(_KVWarning, question.text, kv::DialogKind::Question, kFormHelpContext);
        switch (CloseStepFor(answer)) {
        case TCloseStep::KeepOpen:
            event->ignore();
            return;
        case TCloseStep::SaveThenClose:
            if (!Save1Click()) {
                event->ignore(); // nothing is lost: the window stays open
                return;
            }
            break;
        case TCloseStep::CloseWithoutSaving:
            break;
        }
    }
    closing_ = true;
    // Only a close that goes ahead gives the shell the chosen names and kCodeFavouritesChanged.
    SetNamesOfFavouriteLanguages(SuiteLanguages->NamesOfAllLanguages());
    TellShell(kCodeFavouritesChanged);
    TFormUtilitiesBase::closeEvent(event);
}
