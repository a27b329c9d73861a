/*
 * The main window of a byte viewer. It maps a file through file_, shows its bytes in ListBoxLeft
 * and its decoded text in TextStringGridVirtual1, searches it with a TByteSearch, and runs the
 * control-code and NUL scan. It also edits the per-code foreground and background colour tables
 * that the byte pane paints with. The constructor builds the widgets, then FormCreate restores the
 * ini values and queues IdleLoad, which loads the remembered or named file. text_size,
 * encodingsize, hex_columns and delicacy are shared by loading, searching, syncing and scanning,
 * and FollowFileSize refreshes the first two whenever the file has changed size. The loading and
 * scanning_ flags keep a load, a size refresh and a scan from overlapping while events are
 * processed.
 */
#include "bytescope_window.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "log_file.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "bytescope_panes.h"
#include "input_dialog.h"
#include "kv_controls.h"
#include "kv_format.h"
#include "kv_image_lists.h"
#include "kv_path_edits.h"
#include "kv_status_bar.h"
#include "kv_styles.h"
#include "tool_registration.h"
#include "bytescope_command_line.h"
#include "data_module.h"
#include "code_point_names.h"

#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QListWidget>
#include <QMimeData>
#include <QRadioButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// One help context is used for the window, both pages, the character-number dialog and the
// no-anomalies dialog.
constexpr int kHelpContext = 5010;

// The colours the two colour lists offer, as 0x00BBGGRR.
const std::pair<const char*, uint32_t> kNamedColours[] = {
    { "Black", 0x000000 },
    { "Maroon", 0x000080 },
    { "Green", 0x008000 },
    { "Olive", 0x008080 },
    { "Navy", 0x800000 },
    { "Purple", 0x800080 },
    { "Teal", 0x808000 },
    { "Gray", 0x808080 },
    { "Silver", 0xC0C0C0 },
    { "Red", 0x0000FF },
    { "Lime", 0x00FF00 },
    { "Yellow", 0x00FFFF },
    { "Blue", 0xFF0000 },
    { "Fuchsia", 0xFF00FF },
    { "Aqua", 0xFFFF00 },
    { "White", 0xFFFFFF },
    { "Money Green", 0xC0DCC0 },
    { "Sky Blue", 0xF0CAA6 },
    { "Cream", 0xF0FBFF },
    { "Medium Gray", 0xA4A0A0 },
};

// The tool's registered name, used as the caption of every message box in this window.
QString appCaption()
{
    return Tool_Name(ttBytescope);
}

// Shown when the file box is empty or does not name a regular file, so no load is attempted.
void fileNotFound(const QString& name)
{
    kv::showMessage(appCaption(), Format(_KVXNotFound, { name }), kv::DialogKind::Warning);
}

} // namespace

// parameters_ keeps an optional argument list. When it is set, FormCreate parses it instead of the
// process's own arguments.
TFormBytescope::TFormBytescope(std::optional<QStringList> parameters, QWidget* parent)
    : TFormUtilitiesBase(parent)
    , parameters_(std::move(parameters))
{
    setObjectName(QStringLiteral("FormBytescope"));
    // Large enough for a screenful of rows beside the text, small enough for 1366 x 768.
    resize(1180, 640);
    coloursFile_ = kv::coloursFileName();
    // Used by ColorGrid1Click when no character is chosen. It returns nullopt on Cancel, on text
    // that is not hexadecimal, or on a value outside 0..FFFF. For example, " 41 " is trimmed and
    // read as 65, while "1F600" is read as 0x1F600, which is over 0xFFFF, so it gives nullopt.
    askCharacterNumber = [this]() -> std::optional<int> {
        TGeneralInputDlg& dlg = generalInputDlg();
        dlg.offering_alternatives = false;
        if (!dlg.Execute(QStringLiteral("Character number (hexadecimal, 0 to FFFF)"), QStringLiteral("0041"),
                kHelpContext))
            return std::nullopt;
        bool ok = false;
        const int code = dlg.Value().trimmed().toInt(&ok, 16);
        if (!ok || code < 0 || code > 0xFFFF)
            return std::nullopt;
        return code;
    };
    // createControls must come first, because FormCreate reads and sets the widgets it creates.
    createControls();
    FormCreate();
}

TFormBytescope::~TFormBytescope()
{
    FormDestroy();
}

// Builds the two pages and connects every signal. The object names are given so that code such as
// StyleTextGrid can find widgets by name.
void TFormBytescope::createControls()
{
    setWindowTitle(QStringLiteral("Bytescope"));
    kv::setHelpContext(this, kHelpContext);
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    PageControl1 = new TAdvOfficePager(client);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheetMain = new TAdvOfficePage(QStringLiteral("Main"));
    TabSheetMain->setObjectName(QStringLiteral("TabSheetMain"));
    TabSheetMain->setHelpContext(kHelpContext);
    TabSheetSettings = new TAdvOfficePage(QStringLiteral("Settings"));
    TabSheetSettings->setObjectName(QStringLiteral("TabSheetSettings"));
    TabSheetSettings->setHelpContext(kHelpContext);
    PageControl1->addPage(TabSheetMain);
    PageControl1->addPage(TabSheetSettings);
    layout->addWidget(PageControl1);
    setCentralWidget(client);

    // Main: the top panel, then the byte pane beside the text.
    auto* mainLayout = new QVBoxLayout(TabSheetMain);
    auto* top = new QWidget(TabSheetMain);
    // StyleTextGrid looks this panel up by this name to copy its window colour, so the name must
    // stay as it is.
    top->setObjectName(QStringLiteral("PanelTop"));
    auto* topLayout = new QVBoxLayout(top);
    auto* row1 = new QHBoxLayout;
    ButtonLoad = new TAdvGlowButton(QStringLiteral("Load"), top);
    ButtonLoad->setObjectName(QStringLiteral("ButtonLoad"));
    ButtonStop = new TAdvGlowButton(QStringLiteral("Stop"), top);
    ButtonStop->setObjectName(QStringLiteral("ButtonStop"));
    ElEdit1 = new QLineEdit(top);
    ElEdit1->setObjectName(QStringLiteral("ElEdit1"));
    ElEdit1->setPlaceholderText(QStringLiteral("text to find (empty: scan for anomalies)"));
    ElPopupButtonSearch = new TAdvGlowButton(QStringLiteral("Search"), top);
    ElPopupButtonSearch->setObjectName(QStringLiteral("ElPopupButtonSearch"));
    ElRadioGroup1 = new QGroupBox(QStringLiteral("characters"), top);
    ElRadioGroup1->setObjectName(QStringLiteral("ElRadioGroup1"));
    auto* radios = new QHBoxLayout(ElRadioGroup1);
    RadioButton1Byte = new QRadioButton(QStringLiteral("1 byte"), ElRadioGroup1);
    RadioButton1Byte->setObjectName(QStringLiteral("RadioButton1Byte"));
    RadioButton2Bytes = new QRadioButton(QStringLiteral("2 bytes"), ElRadioGroup1);
    RadioButton2Bytes->setObjectName(QStringLiteral("RadioButton2Bytes"));
    radios->addWidget(RadioButton1Byte);
    radios->addWidget(RadioButton2Bytes);
    row1->addWidget(ButtonLoad);
    row1->addWidget(ButtonStop);
    row1->addWidget(ElEdit1, 1);
    row1->addWidget(ElPopupButtonSearch);
    row1->addWidget(ElRadioGroup1);
    topLayout->addLayout(row1);
    auto* row2 = new QHBoxLayout;
    AdvFileNameEdit1 = new TElFileNameEdit(top);
    AdvFileNameEdit1->setObjectName(QStringLiteral("AdvFileNameEdit1"));
    AdvFileNameEdit1->setLabelText(QStringLiteral("file:"));
    AdvFileNameEdit1->setDialogKind(TElFileNameEdit::dkOpen);
    AdvFileNameEdit1->setFilter(QStringLiteral("Text files (*.txt)|*.txt|All files (*.*)|*.*|"));
    AdvFileNameEdit1->setFilterIndex(2);
    AdvGlowButtonSynch = new TAdvGlowButton(QStringLiteral("Synch"), top);
    AdvGlowButtonSynch->setObjectName(QStringLiteral("AdvGlowButtonSynch"));
    ElCheckBoxRightToLeft = new QCheckBox(QStringLiteral("display right-to-left"), top);
    ElCheckBoxRightToLeft->setObjectName(QStringLiteral("ElCheckBoxRightToLeft"));
    AdvOfficeCheckBoxShowTextToo = new QCheckBox(QStringLiteral("display text"), top);
    AdvOfficeCheckBoxShowTextToo->setObjectName(QStringLiteral("AdvOfficeCheckBoxShowTextToo"));
    AdvOfficeCheckBoxShowTextToo->setChecked(true);
    row2->addWidget(AdvFileNameEdit1, 1);
    row2->addWidget(AdvGlowButtonSynch);
    row2->addWidget(ElCheckBoxRightToLeft);
    row2->addWidget(AdvOfficeCheckBoxShowTextToo);
    topLayout->addLayout(row2);
    mainLayout->addWidget(top);

    Splitter1 = new QSplitter(Qt::Horizontal, TabSheetMain);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    ListBoxLeft = new TBytePane(Splitter1);
    ListBoxLeft->setObjectName(QStringLiteral("ListBoxLeft"));
    TextStringGridVirtual1 = new TTextPane(Splitter1);
    TextStringGridVirtual1->setObjectName(QStringLiteral("TextStringGridVirtual1"));
    Splitter1->addWidget(ListBoxLeft);
    Splitter1->addWidget(TextStringGridVirtual1);
    mainLayout->addWidget(Splitter1, 1);

    // Settings: the colour editor, columns, font.
    auto* settingsLayout = new QHBoxLayout(TabSheetSettings);
    auto* colourBox = new QGroupBox(QStringLiteral("Colours"), TabSheetSettings);
    auto* colourLayout = new QGridLayout(colourBox);
    ListBoxCharacterColours = new QListView(colourBox);
    ListBoxCharacterColours->setObjectName(QStringLiteral("ListBoxCharacterColours"));
    ListBoxCharacterColours->setUniformItemSizes(true);
    // The model reads the two colour tables through these pointers. After a table changes,
    // coloursChanged must be called for the list to repaint, as ColorGrid1Click and
    // ButtonFromHereDownClick do.
    colourModel_ = new TColourListModel(&character_colours, &background_colours, this);
    ListBoxCharacterColours->setModel(colourModel_);
    LabelUnicodeName = new QLabel(colourBox);
    LabelUnicodeName->setObjectName(QStringLiteral("LabelUnicodeName"));
    LMDColorListBoxFore = new QListWidget(colourBox);
    LMDColorListBoxFore->setObjectName(QStringLiteral("LMDColorListBoxFore"));
    LMDColorListBoxBack = new QListWidget(colourBox);
    LMDColorListBoxBack->setObjectName(QStringLiteral("LMDColorListBoxBack"));
    // Both lists get the same named colours. Each item stores its BGR value under Qt::UserRole,
    // which is what selectColour matches against and selectedColour returns.
    for (QListWidget* list : { LMDColorListBoxFore, LMDColorListBoxBack }) {
        for (const auto& [name, value] : kNamedColours) {
            QPixmap swatch(16, 16);
            swatch.fill(kv::colourFromBGR(value));
            auto* item = new QListWidgetItem(QIcon(swatch), QString::fromLatin1(name), list);
            item->setData(Qt::UserRole, uint(value));
        }
    }
    ButtonFromHereDown = new TAdvGlowButton(QStringLiteral("Colour from here down"), colourBox);
    ButtonFromHereDown->setObjectName(QStringLiteral("ButtonFromHereDown"));
    colourLayout->addWidget(ListBoxCharacterColours, 0, 0, 3, 1);
    colourLayout->addWidget(new QLabel(QStringLiteral("foreground"), colourBox), 0, 1);
    colourLayout->addWidget(new QLabel(QStringLiteral("background"), colourBox), 0, 2);
    colourLayout->addWidget(LMDColorListBoxFore, 1, 1);
    colourLayout->addWidget(LMDColorListBoxBack, 1, 2);
    colourLayout->addWidget(ButtonFromHereDown, 2, 1, 1, 2);
    colourLayout->addWidget(LabelUnicodeName, 3, 0, 1, 3);
    settingsLayout->addWidget(colourBox, 1);

    auto* side = new QVBoxLayout;
    auto* columnsBox = new QGroupBox(QStringLiteral("Columns to show"), TabSheetSettings);
    auto* columnsLayout = new QFormLayout(columnsBox);
    ElSpinEditColumns = new TElSpinEdit(2, 16, 16, columnsBox);
    ElSpinEditColumns->setObjectName(QStringLiteral("ElSpinEditColumns"));
    columnsLayout->addRow(QStringLiteral("2-digit columns"), ElSpinEditColumns);
    CheckBoxHexOffsets = new QCheckBox(QStringLiteral("show file-byte numbers in hex"), columnsBox);
    CheckBoxHexOffsets->setObjectName(QStringLiteral("CheckBoxHexOffsets"));
    CheckBoxHexOffsets->setChecked(true);
    columnsLayout->addRow(CheckBoxHexOffsets);
    side->addWidget(columnsBox);
    auto* fontBox = new QGroupBox(QStringLiteral("Font"), TabSheetSettings);
    auto* fontLayout = new QFormLayout(fontBox);
    LMDFontComboBox1 = new QFontComboBox(fontBox);
    LMDFontComboBox1->setObjectName(QStringLiteral("LMDFontComboBox1"));
    LMDFontSizeComboBox1 = new QSpinBox(fontBox);
    LMDFontSizeComboBox1->setObjectName(QStringLiteral("LMDFontSizeComboBox1"));
    LMDFontSizeComboBox1->setRange(6, 72);
    LMDFontSizeComboBox1->setValue(10);
    fontLayout->addRow(QStringLiteral("font"), LMDFontComboBox1);
    fontLayout->addRow(QStringLiteral("size"), LMDFontSizeComboBox1);
    side->addWidget(fontBox);
    // These three controls are never shown. They only carry the TwoBytes, LeftWidth and
    // WindowWidth ini values between FormCreate and FormDestroy.
    CheckBoxTwoBytesKept = new QCheckBox(TabSheetSettings);
    CheckBoxTwoBytesKept->setObjectName(QStringLiteral("CheckBoxTwoBytesKept"));
    ElSpinEditLeftWidth = new TElSpinEdit(50, 10000, 300, TabSheetSettings);
    ElSpinEditLeftWidth->setObjectName(QStringLiteral("ElSpinEditLeftWidth"));
    ElSpinEditWindowWidth = new TElSpinEdit(50, 10000, 200, TabSheetSettings);
    ElSpinEditWindowWidth->setObjectName(QStringLiteral("ElSpinEditWindowWidth"));
    for (QWidget* hidden :
        std::initializer_list<QWidget*> { CheckBoxTwoBytesKept, ElSpinEditLeftWidth, ElSpinEditWindowWidth })
        hidden->hide();
    side->addStretch();
    settingsLayout->addLayout(side);

    connect(ButtonLoad, &QPushButton::clicked, this, &TFormBytescope::ButtonLoadClick);
    connect(ButtonStop, &QPushButton::clicked, this, &TFormBytescope::ButtonStopClick);
    connect(ElPopupButtonSearch, &QPushButton::clicked, this, &TFormBytescope::ElPopupButtonSearchClick);
    // Enter in the search box acts as the Search button, so an empty box starts the anomaly scan.
    connect(ElEdit1, &QLineEdit::returnPressed, this, &TFormBytescope::ElPopupButtonSearchClick);
    // toggled fires when RadioButton1Byte turns on and when it turns off. This one connection
    // therefore covers both radio buttons, and the handler reads RadioButton2Bytes to decide.
    connect(RadioButton1Byte, &QRadioButton::toggled, this, &TFormBytescope::RadioButtonDelicacyClick);
    connect(
        AdvFileNameEdit1, &kv::PathEdit::dialogExecuted, this, &TFormBytescope::AdvFileNameEdit1DialogExit);
    // Enter in the file box loads that file, just as the Load button does.
    connect(AdvFileNameEdit1->lineEdit(), &QLineEdit::returnPressed, this, &TFormBytescope::ButtonLoadClick);
    connect(AdvGlowButtonSynch, &QPushButton::clicked, this, &TFormBytescope::AdvGlowButtonSynchClick);
    connect(AdvOfficeCheckBoxShowTextToo, &QCheckBox::toggled, this,
        &TFormBytescope::AdvOfficeCheckBoxShowTextTooClick);
    connect(ElCheckBoxRightToLeft, &QCheckBox::toggled, this, &TFormBytescope::ElCheckBoxRightToLeftClick);
    connect(ElSpinEditColumns, &QSpinBox::valueChanged, this, &TFormBytescope::ElSpinEditColumnsChange);
    connect(CheckBoxHexOffsets, &QCheckBox::toggled, ListBoxLeft, &TBytePane::setHexOffsets);
    connect(ListBoxLeft, &TBytePane::clicked, this, &TFormBytescope::ListBoxLeftClick);
    // The file may have changed size since the panes last drew it.
    connect(ListBoxLeft, &TBytePane::aboutToPaint, this, &TFormBytescope::FollowFileSize);
    connect(TextStringGridVirtual1, &TTextPane::aboutToPaint, this, &TFormBytescope::FollowFileSize);
    // Releasing Home in the byte pane, like clicking it, makes the next search start from offset
    // 0.
    connect(ListBoxLeft, &TBytePane::homeReleased, this, &TFormBytescope::ListBoxLeftKeyUp);
    connect(TextStringGridVirtual1, &TTextPane::clicked, this, &TFormBytescope::TextStringGridVirtual1Click);
    connect(LMDFontComboBox1, &QFontComboBox::currentFontChanged, this,
        &TFormBytescope::LMDFontComboBox1SelectionChange);
    connect(LMDFontSizeComboBox1, &QSpinBox::valueChanged, this,
        &TFormBytescope::LMDFontComboBox1SelectionChange);
    connect(ListBoxCharacterColours->selectionModel(), &QItemSelectionModel::currentChanged, this,
        &TFormBytescope::ListboxCharacterColoursClick);
    connect(LMDColorListBoxFore, &QListWidget::itemClicked, this, &TFormBytescope::ColorGrid1Click);
    connect(LMDColorListBoxBack, &QListWidget::itemClicked, this, &TFormBytescope::ColorGrid1Click);
    connect(ButtonFromHereDown, &QPushButton::clicked, this, &TFormBytescope::ButtonFromHereDownClick);
}

// Order matters here. The font is applied before neededWidth is read, so the default width of the
// byte pane fits a row in that font. Each ini value then overrides the default that was set just
// before it. The colour tables start from the defaults, and the colours file overlays them. If
// that file cannot be read, the failure is only logged and the defaults stay.
void TFormBytescope::FormCreate()
{
    setAcceptDrops(true);
    RegisterStyler(true);
    colours_altered = false;
    Tool_imagelist_master.SetImagesAndNumberForButton(ButtonStop, kv::ImageStop);
    Tool_imagelist_master.SetImagesAndNumberForButton(ElPopupButtonSearch, kv::ImageFind);
    ApplySharedControlSettings(this);
    // The file panel is wide enough for a path; a longer one loses its middle
    // (the folder's start and the file's name stay) and shows whole as tooltip.
    if (TAdvOfficeStatusPanel* panel = AdvOfficeStatusBar1->panel(1)) {
        // The status panel for the file name is sixty 'x' widths wide.
        panel->setPanelWidth(fontMetrics().horizontalAdvance(QLatin1Char('x')) * 60);
        panel->setElideMode(Qt::ElideMiddle);
    }

    list_clicked = Pane::none;
    loading = false;
    // Bytes are the default until a load looks at the file's encoding.
    delicacy = as_bytes;
    LabelUnicodeName->clear();
    AdvFileNameEdit1->setFileName(QString());
    ElEdit1->clear();
    RadioButton1Byte->setChecked(true);
    // Remembered between runs.
    const QString fontName = iniValue(QStringLiteral("FontName")).toString();
    if (!fontName.isEmpty())
        LMDFontComboBox1->setCurrentFont(QFont(fontName));
    LMDFontSizeComboBox1->setValue(iniValue(QStringLiteral("FontSize"), 10).toInt());
    ElSpinEditColumns->setValue(iniValue(QStringLiteral("Columns"), ElSpinEditColumns->value()).toInt());
    // hex_columns is copied from the spin box after the ini value is applied, because the
    // divisions in Synch and in search use it.
    hex_columns = ElSpinEditColumns->value();
    ListBoxLeft->setHexColumns(hex_columns);
    CheckBoxHexOffsets->setChecked(iniValue(QStringLiteral("HexOffsets"), true).toBool());
    LMDFontComboBox1SelectionChange();
    // By default the byte pane is as wide as a row in the chosen font and columns.
    ElSpinEditWindowWidth->setValue(std::clamp(width(), 50, 10000));
    ElSpinEditLeftWidth->setValue(std::clamp(ListBoxLeft->neededWidth(), 50, 10000));
    CheckBoxTwoBytesKept->setChecked(iniValue(QStringLiteral("TwoBytes"), false).toBool());
    ElSpinEditLeftWidth->setValue(
        iniValue(QStringLiteral("LeftWidth"), ElSpinEditLeftWidth->value()).toInt());
    ElSpinEditWindowWidth->setValue(
        iniValue(QStringLiteral("WindowWidth"), ElSpinEditWindowWidth->value()).toInt());

    SetDefaultColourTables(character_colours, background_colours);
    if (!LoadColourTables(character_colours, background_colours, coloursFile_))
        AddToLogFile(QStringLiteral("colours file unreadable: ") + coloursFile_);
    ListBoxLeft->setColours(&character_colours, &background_colours);

    // This placeholder applies until a load sets buffer_size to text_size + hex_columns.
    buffer_size = 1;
    PageControl1->setActivePage(TabSheetMain);

    // A supplied list is parsed only when it is non-empty. Without one, the process arguments are
    // parsed only when there is more than the program name. A parsed file name takes precedence
    // over LastFile.
    TKVParamsFound found;
    if (parameters_) {
        int position = 0;
        if (!parameters_->isEmpty())
            ParseCommandLine(found, *parameters_, position);
    } else if (QCoreApplication::arguments().size() > 1) {
        ParseCommandLine(found);
    }
    // A file named on the command line, else the one shown last time.
    if (!found.formatted_params.isEmpty())
        AdvFileNameEdit1->setFileName(found.formatted_params);
    else
        AdvFileNameEdit1->setFileName(iniValue(QStringLiteral("LastFile")).toString());
    // The zero-delay timer runs IdleLoad once the event loop is running, after the window has been
    // set up.
    QTimer::singleShot(0, this, &TFormBytescope::IdleLoad);
}

// A name that is not an existing regular file (for example, a LastFile that has since been
// deleted) is skipped silently here. Passing it to ButtonLoadClick would show the not-found
// warning.
void TFormBytescope::IdleLoad()
{
    ResetProgressPanels(true);
    const QString name = AdvFileNameEdit1->FileName();
    if (!name.isEmpty() && QFileInfo(name).isFile())
        ButtonLoadClick();
}

// With no font chosen, Arial is used where the system has it, otherwise the application font. A
// size of 6 or less becomes 10.
void TFormBytescope::FormShow()
{
    TFormUtilitiesBase::FormShow();
    if (DataModuleKelvane)
        DataModuleKelvane->SetContextMenuHelp(this, DataModuleKelvane->PopupActionBar1);
    // No font chosen: Arial, where the system has it (else the application's font); a size
    // of 6 points or less: 10.
    if (LMDFontComboBox1->currentText().isEmpty())
        LMDFontComboBox1->setCurrentFont(QFontDatabase::hasFamily(QStringLiteral("Arial"))
                ? QFont(QStringLiteral("Arial"))
                : QApplication::font());
    if (LMDFontSizeComboBox1->value() <= 6)
        LMDFontSizeComboBox1->setValue(10);
    LMDFontComboBox1SelectionChange();
    // Before layout the splitter may still be 0 wide, so the window width is used instead. For
    // example, with a width of 1180, a handle of 5 and a left width of 300, the text pane gets
    // 875, and never less than 50.
    const int room = (Splitter1->width() > 0 ? Splitter1->width() : width()) - Splitter1->handleWidth();
    Splitter1->setSizes({ ElSpinEditLeftWidth->value(), std::max(50, room - ElSpinEditLeftWidth->value()) });
}

void TFormBytescope::FormActivate()
{
    TFormUtilitiesBase::FormActivate();
    StyleTextGrid();
}

// Called on every activation, so a change to the global style made elsewhere shows here the next
// time the window is activated.
void TFormBytescope::StyleTextGrid()
{
    // The text pane's colours follow the global style; its frame takes the top panel's.
    const QPalette style = kv::paletteForStyle(Global_TMSStyle);
    QPalette pal = TextStringGridVirtual1->palette();
    for (const QPalette::ColorRole role :
        { QPalette::Base, QPalette::Text, QPalette::Highlight, QPalette::HighlightedText })
        pal.setColor(role, style.color(role));
    if (const QWidget* top = findChild<QWidget*>(QStringLiteral("PanelTop")))
        pal.setColor(QPalette::Window, top->palette().color(QPalette::Window));
    TextStringGridVirtual1->setPalette(pal);
    TextStringGridVirtual1->viewport()->update();
}

// The live states are copied into the hidden controls first, then everything is written to the
// ini. The splitter's first size is kept only when it is positive.
void TFormBytescope::FormDestroy()
{
    RegisterStyler(false);
    CheckBoxTwoBytesKept->setChecked(RadioButton2Bytes->isChecked());
    if (!Splitter1->sizes().isEmpty() && Splitter1->sizes().first() > 0)
        ElSpinEditLeftWidth->setValue(Splitter1->sizes().first());
    ElSpinEditWindowWidth->setValue(std::clamp(width(), 50, 10000));
    setIniValue(QStringLiteral("TwoBytes"), CheckBoxTwoBytesKept->isChecked());
    setIniValue(QStringLiteral("LeftWidth"), ElSpinEditLeftWidth->value());
    setIniValue(QStringLiteral("WindowWidth"), ElSpinEditWindowWidth->value());
    setIniValue(QStringLiteral("FontName"), LMDFontComboBox1->currentFont().family());
    setIniValue(QStringLiteral("FontSize"), LMDFontSizeComboBox1->value());
    setIniValue(QStringLiteral("Columns"), ElSpinEditColumns->value());
    setIniValue(QStringLiteral("HexOffsets"), CheckBoxHexOffsets->isChecked());
    // With no file open, LastFile is stored empty, so the next start loads nothing.
    setIniValue(QStringLiteral("LastFile"), file_.isOpen() ? file_.fileName() : QString());
    // The colours file is written only after an edit actually changed a value. A failed save
    // reports the error and leaves colours_altered set.
    if (colours_altered) {
        QString error;
        if (SaveColourTables(character_colours, background_colours, coloursFile_, &error))
            colours_altered = false;
        else
            kv::showError(
                Format(_KVFailedToSaveX, { coloursFile_ }) + QStringLiteral("\n") + error, appCaption());
    }
    // Closing comes last, after file_.isOpen and fileName have been read for LastFile.
    ClearBuffer();
}

QWidget* TFormBytescope::GetChildForm()
{
    return this;
}

void TFormBytescope::StatusPanelClick(QObject*, int panelIndex)
{
    // Only panel functions 8 and 9 react to a click: 8 stops the running scan, and 9 opens help
    // for the active page's context. Any other panel is ignored.
    switch (PanelIndexToPanelFunction(panelIndex)) {
    case 8:
        ButtonStopClick();
        break;
    case 9:
        if (DataModuleKelvane)
            DataModuleKelvane->HandleAHelpFileChoice(PageControl1->activePageHelpContext());
        break;
    default:
        break;
    }
}

void TFormBytescope::RegisterStyler(bool doRegister)
{
    RegisterFormWithAppStyler(this, doRegister);
}

void TFormBytescope::PrepareOnShow()
{
    TFormUtilitiesBase::PrepareOnShow();
    TabSheetMain->setHelpContext(kHelpContext);
    TabSheetSettings->setHelpContext(kHelpContext);
}

// Both panes drop their pointers to file_.data() before file_ is closed, and the sizes return to
// 0. FollowFileSize and the search then see a closed file.
void TFormBytescope::ClearBuffer()
{
    ListBoxLeft->setSource(nullptr, 0);
    TextStringGridVirtual1->clearText();
    file_.close();
    text_size = 0;
    encodingsize = 0;
}

void TFormBytescope::showFileName()
{
    if (TAdvOfficeStatusPanel* panel = AdvOfficeStatusBar1->panel(1))
        panel->setText(AdvFileNameEdit1->FileName());
}

void TFormBytescope::ShowProgress(int percent)
{
    SetThisProgressPosition(percent);
}

// The loading flag spans the whole load, so a paint that calls FollowFileSize in the middle of it,
// for example while a dialog is open, does nothing.
void TFormBytescope::ButtonLoadClick()
{
    // Nothing new is loaded while a scan reads the file shown (a drop, Enter in the box).
    if (loading || scanning_)
        return;
    escaping = false;
    TextStringGridVirtual1->clearText();
    TextStringGridVirtual1->setRightToLeft(ElCheckBoxRightToLeft->isChecked());
    ListBoxLeft->setSource(nullptr, 0);
    hex_columns = ElSpinEditColumns->value();
    ListBoxLeft->setHexColumns(hex_columns);

    const QString name = AdvFileNameEdit1->FileName();
    if (name.isEmpty() || !QFileInfo(name).isFile()) {
        fileNotFound(name);
        return;
    }
    if (TAdvOfficeStatusPanel* panel = AdvOfficeStatusBar1->panel(1))
        panel->setText(Format(_KVLoadingX, { name }));
    loading = true;
    ListBoxLeft->setLoading(true);
    ClearBuffer();
    // A new file always starts the next search at 0, and it counts as a new search text.
    search.Restart();
    search.last_search.clear();
    QString error;
    // Failing to open and having an empty file both end with no source in either pane. The status
    // text and the flags are still reset below.
    if (!file_.open(name, &error)) {
        kv::showError(Format(_KVFailedToReadX, { name }) + QStringLiteral("\n") + error, appCaption());
    } else if (file_.size() == 0) {
        FileIsEmpty(name, appCaption());
        file_.close();
    } else {
        text_size = file_.size();
        // buffer_size is the file size plus one row of columns. For example, 1000 bytes with 16
        // columns gives 1016.
        buffer_size = text_size + hex_columns;
        encodingsize = file_.encoding().bomSize;
        // A UTF-16 file proposes 2-byte units. If the user accepts, checking RadioButton2Bytes
        // fires RadioButtonDelicacyClick, which returns at once because delicacy is already
        // as_words. If the user declines, 1-byte units stay.
        delicacy = file_.encoding().isUtf16() ? as_words : as_bytes;
        ListBoxLeft->setSource(file_.data(), text_size);
        if (delicacy == as_words && RadioButton1Byte->isChecked()) {
            if (kv::askYesNo(appCaption(),
                    name + QStringLiteral("\n") + _KVUnicode + QStringLiteral(": show it in 2-byte units?")))
                RadioButton2Bytes->setChecked(true);
            else
                delicacy = as_bytes;
        } else if (delicacy == as_bytes && RadioButton2Bytes->isChecked()) {
            delicacy = as_words;
        }
        ListBoxLeft->setDelicacy(delicacy);
        if (AdvOfficeCheckBoxShowTextToo->isChecked())
            TextStringGridVirtual1->setSource(file_.data(), text_size, file_.encoding());
    }
    showFileName();
    ShowProgress(0);
    loading = false;
    ListBoxLeft->setLoading(false);
}

// The scan's progress callback checks both flags between blocks and returns false when either is
// set, which stops the scan.
void TFormBytescope::ButtonStopClick()
{
    escaping = true;
    global_panic_state = 1;
}

// Only a real change of unit size reaches the byte pane.
void TFormBytescope::RadioButtonDelicacyClick()
{
    const TDelicacy wanted = RadioButton2Bytes->isChecked() ? as_words : as_bytes;
    if (wanted == delicacy)
        return;
    delicacy = wanted;
    ListBoxLeft->setDelicacy(delicacy);
}

void TFormBytescope::AdvFileNameEdit1DialogExit(bool accepted)
{
    if (accepted)
        ButtonLoadClick();
}

// When the text pane was clicked last, its highlighted row's middle character is divided by the
// column count to give a byte row. For example, 1000 with 16 columns gives row 62, and the top row
// becomes 52 so the row sits ten rows down. Otherwise the text pane moves to the first byte of the
// current byte row, so row 62 gives offset 992.
void TFormBytescope::AdvGlowButtonSynchClick()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    if (list_clicked == Pane::text) {
        const int64_t mid = TextStringGridVirtual1->HighlightedRowMidCharacter();
        if (mid >= 0) {
            const int64_t row = mid / hex_columns;
            ListBoxLeft->setTopRow(std::max<int64_t>(0, row - 10));
            ListBoxLeft->setCurrentRow(row);
        }
    } else {
        TextStringGridVirtual1->SetHighlightedRowTo(ListBoxLeft->currentRow() * hex_columns);
    }
    QApplication::restoreOverrideCursor();
}

// The text is shown only for an open, non-empty file. Unchecking the box clears it.
void TFormBytescope::AdvOfficeCheckBoxShowTextTooClick()
{
    if (AdvOfficeCheckBoxShowTextToo->isChecked() && file_.isOpen() && text_size > 0)
        TextStringGridVirtual1->setSource(file_.data(), text_size, file_.encoding());
    else
        TextStringGridVirtual1->clearText();
}

void TFormBytescope::ElCheckBoxRightToLeftClick()
{
    TextStringGridVirtual1->setRightToLeft(ElCheckBoxRightToLeft->isChecked());
}

// The column count stays even. With hex_columns at 8, stepping up to 9 becomes 10, and stepping
// down from 10 to 9 becomes 8. The signal blocker keeps the corrected setValue from re-entering
// this handler. buffer_size then follows the new column count.
void TFormBytescope::ElSpinEditColumnsChange()
{
    // Stepping keeps even values: an odd value moves one further the same way.
    int value = ElSpinEditColumns->value();
    if (value & 1) {
        const int next = value > hex_columns ? value + 1 : value - 1;
        value = std::clamp(next, 2, 16);
        QSignalBlocker block(ElSpinEditColumns);
        ElSpinEditColumns->setValue(value);
    }
    hex_columns = value;
    buffer_size = text_size + hex_columns;
    ListBoxLeft->setHexColumns(hex_columns);
}

// Remembers the byte pane for Synch and makes the next search start at offset 0.
void TFormBytescope::ListBoxLeftClick()
{
    list_clicked = Pane::bytes;
    search.Restart();
}

void TFormBytescope::ListBoxLeftKeyUp()
{
    search.Restart();
}

void TFormBytescope::TextStringGridVirtual1Click()
{
    list_clicked = Pane::text;
}

// The panes never get a size below 8 points, although the size box allows 6 and 7.
void TFormBytescope::LMDFontComboBox1SelectionChange()
{
    QFont font = LMDFontComboBox1->currentFont();
    font.setPointSize(std::max(8, LMDFontSizeComboBox1->value()));
    ListBoxLeft->setFont(font);
    ListBoxCharacterColours->setFont(font);
    TextStringGridVirtual1->setFont(font);
    ListBoxLeft->viewport()->update();
    TextStringGridVirtual1->viewport()->update();
}

// The size is refreshed first, so the search sees every current byte. An empty box runs the
// anomaly scan instead.
void TFormBytescope::ElPopupButtonSearchClick()
{
    FollowFileSize();
    const bool loaded = file_.isOpen() && text_size > 0;
    if (!loaded)
        return;
    const QString text = ElEdit1->text();
    if (text.isEmpty()) {
        ScanForAnomalies();
        return;
    }
    // The file's code page lets the 1-byte search find the text as that page encodes it. Each call
    // continues one unit past the previous hit of the same text.
    const int64_t p = search.Next(file_.data(), text_size, text, delicacy, file_.encoding().codePage);
    if (p < 0) {
        kv::showMessage(appCaption(), Format(_KVXNotFound, { text }));
        return;
    }
    // The hit is marked in the bytes, and the text follows to its line.
    ListBoxLeft->setMark(p, search.last_found_length);
    // A hit at offset 100 with 16 columns lands in row 6, which becomes both the top row and the
    // current row.
    ListBoxLeft->setTopRow(p / hex_columns);
    ListBoxLeft->setCurrentRow(p / hex_columns);
    TextStringGridVirtual1->SetHighlightedRowTo(p);
}

// Runs only on an open, non-empty file that still exists on disk. The stop flags are cleared
// first, so an earlier Stop does not end this scan at once.
void TFormBytescope::ScanForAnomalies()
{
    FollowFileSize();
    if (!file_.isOpen() || text_size == 0 || !QFileInfo(AdvFileNameEdit1->FileName()).isFile())
        return;
    has_zeroes = false;
    escaping = false;
    global_panic_state = 0;
    setBusy(true);
    ButtonLoad->setEnabled(false);
    // MyYieldProcess in the callback processes events. scanning_ and the disabled Load button stop
    // a drop, an Enter or a paint from loading or remapping the file in the middle of the scan.
    scanning_ = true;
    // This mapping value is compared with the value read after the scan. A difference means the
    // bytes were remapped while they were being read.
    const int mapping = file_.mapping();
    last_scan = ::ScanForAnomalies(
        file_.data(), text_size, encodingsize, delicacy,
        [this](int percent) {
            ShowProgress(percent);
            MyYieldProcess();
            return !escaping && global_panic_state == 0;
        },
        [this](
            int64_t offset, uchar* buffer, int64_t length) { return file_.readAt(offset, buffer, length); });
    scanning_ = false;
    ButtonLoad->setEnabled(true);
    ShowProgress(0);
    setBusy(false);
    const QString name = AdvFileNameEdit1->FileName();
    // Bytes the file lost during the scan were read as zeros: no report on them.
    FollowFileSize();
    if (!file_.isOpen() || file_.mapping() != mapping) {
        last_scan = {};
        kv::showMessage(appCaption(),
            QStringLiteral("%1 changed size while it was scanned; scan it again.").arg(name),
            kv::DialogKind::Warning);
        return;
    }
    // Each finding has its own message. The NUL warning gives its position as a percentage and the
    // text before it. The no-anomalies notice appears only when nothing was found and the scan was
    // not stopped.
    has_zeroes = last_scan.has_zeroes;
    if (last_scan.total > 0)
        kv::showMessage(appCaption(), AnomalyMessage(last_scan));
    if (has_zeroes)
        kv::showMessage(appCaption(),
            Format(_KVFileHasaHole, { name }) + QStringLiteral(" (%1%)\n\n").arg(last_scan.zeroPercent)
                + last_scan.textBeforeZero,
            kv::DialogKind::Warning);
    if (last_scan.total == 0 && !has_zeroes && !last_scan.stopped)
        kv::presentDialog({ kv::DialogKind::Information, kv::DialogButtons::Ok, appCaption(),
            Format(_KVXNotFound, { _KVNoAnomalies }) + QStringLiteral(": ") + name, kHelpContext });
}

// Returns false while loading or scanning, when no file is open, or when followSizeChange returns
// false. After a change, the sizes and encodingsize are refreshed, both panes are pointed at the
// new data, and the old and new sizes are shown and logged, along with any error text.
bool TFormBytescope::FollowFileSize()
{
    if (loading || scanning_ || !file_.isOpen())
        return false;
    const int64_t before = text_size;
    QString error;
    if (!file_.followSizeChange(&error))
        return false;
    text_size = file_.size();
    buffer_size = text_size + hex_columns;
    encodingsize = file_.encoding().bomSize;
    ListBoxLeft->setSource(file_.data(), text_size, true);
    if (AdvOfficeCheckBoxShowTextToo->isChecked())
        TextStringGridVirtual1->setSource(file_.data(), text_size, file_.encoding(), true);
    QString message
        = QStringLiteral("%1 changed size: now %2 bytes (was %3)")
              .arg(file_.fileName(), kv::byteOffsetText(text_size, false), kv::byteOffsetText(before, false));
    if (!error.isEmpty())
        message += QStringLiteral("; ") + error;
    ShowStatusMessage(message);
    AddToLogFile(message);
    return true;
}

// The current row of the colour list is the character code, because rows index both colour tables
// directly. It is -1 when there is no current row.
int TFormBytescope::chosenCode() const
{
    const QModelIndex current = ListBoxCharacterColours->currentIndex();
    return current.isValid() ? current.row() : -1;
}

// The flag keeps a nested call from starting a second lookup. An empty name leaves the previous
// label text in place.
void TFormBytescope::ShowUnicodeName(int code)
{
    if (Getting_Library_info)
        return;
    Getting_Library_info = true;
    const QString name = UnicodeNameOf(uint32_t(code));
    if (!name.isEmpty())
        LabelUnicodeName->setText(name);
    Getting_Library_info = false;
}

// Only the low 24 bits are compared. A colour that no item holds gets a new item named by its
// #rrggbb form, so the lists grow with colours from the colours file.
void TFormBytescope::selectColour(QListWidget* list, uint32_t colour)
{
    colour &= 0xFFFFFF;
    for (int i = 0; i < list->count(); ++i) {
        if (list->item(i)->data(Qt::UserRole).toUInt() == colour) {
            list->setCurrentRow(i);
            return;
        }
    }
    // A colour the list does not name joins it.
    QPixmap swatch(16, 16);
    swatch.fill(kv::colourFromBGR(colour));
    auto* item = new QListWidgetItem(QIcon(swatch), kv::colourFromBGR(colour).name(), list);
    item->setData(Qt::UserRole, uint(colour));
    list->setCurrentItem(item);
}

// With no current item, the caller's current table value is kept.
uint32_t TFormBytescope::selectedColour(QListWidget* list, uint32_t fallback) const
{
    QListWidgetItem* item = list->currentItem();
    return item ? item->data(Qt::UserRole).toUInt() : fallback;
}

void TFormBytescope::ListboxCharacterColoursClick()
{
    const int code = chosenCode();
    // With no code chosen, the label is cleared and the lists show a black background and a white
    // foreground.
    if (code < 0) {
        LabelUnicodeName->clear();
        selectColour(LMDColorListBoxBack, 0x000000);
        selectColour(LMDColorListBoxFore, 0xFFFFFF);
        return;
    }
    ShowUnicodeName(code);
    selectColour(LMDColorListBoxFore, character_colours[size_t(code)]);
    selectColour(LMDColorListBoxBack, background_colours[size_t(code)]);
}

// Codes outside 0..FFFF are ignored. colours_altered is set only when a value differs, so applying
// the same colours again does not cause a save on close.
void TFormBytescope::setCodeColours(int code, uint32_t foreground, uint32_t background)
{
    if (code < 0 || code > 0xFFFF)
        return;
    if (character_colours[size_t(code)] != foreground || background_colours[size_t(code)] != background)
        colours_altered = true;
    character_colours[size_t(code)] = foreground;
    background_colours[size_t(code)] = background;
}

// When no code is chosen, the user is asked for one. Making it current runs
// ListboxCharacterColoursClick, which moves both lists to that code's stored colours.
void TFormBytescope::ColorGrid1Click()
{
    int code = chosenCode();
    if (code < 0) {
        const std::optional<int> asked = askCharacterNumber ? askCharacterNumber() : std::nullopt;
        if (!asked)
            return;
        // Choosing the code shows its colours; the click's colour applies next time.
        ListBoxCharacterColours->setCurrentIndex(colourModel_->index(*asked));
        return;
    }
    // Both colours are taken from the lists together. A list with no current item keeps that
    // code's existing colour.
    setCodeColours(code, selectedColour(LMDColorListBoxFore, character_colours[size_t(code)]),
        selectedColour(LMDColorListBoxBack, background_colours[size_t(code)]));
    colourModel_->coloursChanged();
    ListBoxLeft->viewport()->update();
}

// Every code from the chosen one up to 0xFFFF gets the chosen pair. For example, starting at
// 0x0400 sets 64512 codes.
void TFormBytescope::ButtonFromHereDownClick()
{
    const int code = chosenCode();
    if (code < 0)
        return;
    const uint32_t fore = selectedColour(LMDColorListBoxFore, character_colours[size_t(code)]);
    const uint32_t back = selectedColour(LMDColorListBoxBack, background_colours[size_t(code)]);
    for (int c = code; c <= 0xFFFF; ++c)
        setCodeColours(c, fore, back);
    colourModel_->coloursChanged();
    ListBoxLeft->viewport()->update();
}

void TFormBytescope::dragEnterEvent(QDragEnterEvent* event)
{
    // Any drag that carries URLs is accepted. dropEvent then keeps only the local files.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void TFormBytescope::dropEvent(QDropEvent* event)
{
    QStringList files;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            files << url.toLocalFile();
    if (files.isEmpty())
        return;
    // Only a drop that contains at least one local file is accepted and passed on.
    event->acceptProposedAction();
    WMDropFiles(files);
}

void TFormBytescope::WMDropFiles(const QStringList& files)
{
    // Only the first dropped file is taken.
    if (files.isEmpty())
        return;
    AdvFileNameEdit1->setFileName(files.first());
    ButtonLoadClick();
}

void TFormBytescope::keyPressEvent(QKeyEvent* event)
{
    // Escape acts as the Stop button and is not passed to the base class.
    if (event->key() == Qt::Key_Escape) {
        ButtonStopClick();
        event->accept();
        return;
    }
    TFormUtilitiesBase::keyPressEvent(event);
}
