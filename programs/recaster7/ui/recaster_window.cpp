/*
 * Builds and runs Recaster7's main window. createControls lays out the Files, Conversion and
 * Filters pages with their nested page controls, FormCreate and FormShow set the starting values,
 * and the button handlers keep what the option dialogs return (multi-word units, replacement, XML
 * simplification, column templates, numbering) in member fields. ButtonGoClick runs a job: it
 * finds the files through FileAndDirIterator1, reads the controls into TRecasterChoices with
 * Choices, and has ConversionSetUpAndConfirmed fill the member plan. It then lets the iterator
 * call ProcessAFile for each file, which filters and converts that file through link_. RGBusy,
 * global_panic_state and the application-wide event filter are shared between the running job and
 * the stop requests that come from Esc or the status bar. TRecasterResultsModel holds the Results
 * page's rows, one or more per file plus the run's summary.
 */
#include "recaster_window.h"

#include "recaster_earlier_copies.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "suite_languages.h"
#include "yield_process.h"
#include "recaster_options.h"
#include "input_dialog.h"
#include "kv_batch_dialogs.h"
#include "kv_controls.h"
#include "kv_format.h"
#include "kv_open_with.h"
#include "kv_path_edits.h"
#include "kv_status_bar.h"
#include "kv_styles.h"
#include "kv_text_stringlist.h"
#include "search_syntax.h"
#include "kvhub7.h"
#include "data_module.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QRadioButton>
#include <QTableView>
#include <QVBoxLayout>

using namespace recaster;

namespace {

// The mask box's entries. MasksOfEntry keeps the part in brackets, so choosing "Web files
// (*.xml;*.htm;*.html)" gives the iterator the mask "*.xml;*.htm;*.html".
const QStringList kMaskEntries = { QStringLiteral("All files (*.*)"), QStringLiteral("Text files (*.txt)"),
    QStringLiteral("Web files (*.xml;*.htm;*.html)") };
// The same three entries in the file boxes' filter form: each caption is followed by its masks,
// and every part ends with "|".
const QString kFileBoxFilter = QStringLiteral(
    "All files (*.*)|*.*|Text files (*.txt)|*.txt|Web files (*.xml;*.htm;*.html)|*.xml;*.htm;*.html|");
// Symbols offered for dragging into the from and to boxes. DropSymbol inserts only items of this
// list, so a drag that carries any other text inserts nothing.
const QStringList kSymbols = { QStringLiteral("<Enter>"), QStringLiteral("<Enter><Enter>"),
    QStringLiteral("<Tab>"), QStringLiteral("<Tab><Tab>"), QStringLiteral("*"), QStringLiteral("#"),
    QStringLiteral("?"), QStringLiteral("~") };
// The code-page box's entries and their code pages.
const QStringList kCodepageEntries = { QStringLiteral("none"), QStringLiteral("1250 Central European"),
    QStringLiteral("1251 Cyrillic"), QStringLiteral("1252 Latin1"), QStringLiteral("1253 Greek"),
    QStringLiteral("1254 Turkish"), QStringLiteral("1255 Hebrew"), QStringLiteral("1256 Arabic"),
    QStringLiteral("1257 Baltic"), QStringLiteral("1258 Vietnamese"), QStringLiteral("874 Thai"),
    QStringLiteral("932 ShiftJis"), QStringLiteral("936 Simpl. Chinese GB2312"),
    QStringLiteral("949 Korean U. Hangul"), QStringLiteral("950 Trad. Chinese Big5") };
// Shown when conversion or filtering is activated but link_ reports that no engine is available.
// The run then ends before any set-up is done.
const QString kNoEngine = QStringLiteral("The conversion engine is not part of this build of Recaster7.");
const QString kWantToStop = QStringLiteral("Stop the run?");
const QString kNoMWUsFound = QStringLiteral(
    "No multi-word units were found in %1: the file is missing, cannot be read or holds no line.");
// Format fills the %s with the source path as typed, after SourcePathToIterator found neither a
// folder nor a file there.
const QString kSourceNotFound = QStringLiteral("Folder or file not found:\r\n%s");
// The second question of AskStopRun. Yes sets global_panic_state to 1 and leaves the window open;
// No sets it to 3 and closes the window.
const QString kFinishFolderFirst = QStringLiteral(
    "Finish the files already started and stop there?\r\n(No: stop now and close Recaster7.)");

// Gives a widget its object name and returns it, so creating and naming fit in one expression. A
// control left unnamed, such as EditEncrypt, is kept out of the settings file.
template <class T> T* named(T* w, const QString& name)
{
    w->setObjectName(name);
    return w;
}

QCheckBox* check(const QString& name, const QString& caption, QWidget* parent)
{
    return named(new QCheckBox(caption, parent), name);
}

QRadioButton* radio(const QString& name, const QString& caption, QWidget* parent)
{
    return named(new QRadioButton(caption, parent), name);
}

TAdvGlowButton* button(const QString& name, const QString& caption, QWidget* parent)
{
    return named(new TAdvGlowButton(caption, parent), name);
}

QLineEdit* edit(const QString& name, const QString& text, QWidget* parent)
{
    return named(new QLineEdit(text, parent), name);
}

// Every file box gets the three-entry filter and a label that may be empty, for boxes whose
// neighbouring check box or radio button serves as the caption.
TElFileNameEdit* fileEdit(const QString& name, const QString& label, QWidget* parent)
{
    auto* e = named(new TElFileNameEdit(parent), name);
    e->setLabelText(label);
    e->setFilter(kFileBoxFilter);
    e->setFilterIndex(2);
    return e;
}

TElFolderNameEdit* folderEdit(const QString& name, const QString& label, QWidget* parent)
{
    auto* e = named(new TElFolderNameEdit(parent), name);
    e->setLabelText(label);
    return e;
}

// Each page carries its own help context, which ActivePageHelpContext reads when it looks for the
// innermost page on show.
TAdvOfficePage* page(const QString& name, const QString& caption, int help)
{
    auto* p = named(new TAdvOfficePage(caption), name);
    p->setHelpContext(help);
    return p;
}

// Lays widgets out from left to right and ends with a stretch, so they stay packed at the left
// however wide the window is.
QHBoxLayout* row(std::initializer_list<QWidget*> widgets)
{
    auto* r = new QHBoxLayout;
    for (QWidget* w : widgets)
        r->addWidget(w);
    r->addStretch();
    return r;
}

// The masks inside a mask entry: "Text files (*.txt)" gives "*.txt"; other text is a mask.
QString MasksOfEntry(const QString& entry)
{
    // The last bracket pair counts, and the masks are trimmed. Text with no such pair is taken
    // whole as a mask, so a typed "*.doc" passes through unchanged.
    const qsizetype open = entry.lastIndexOf(u'(');
    const qsizetype close = entry.lastIndexOf(u')');
    return (open >= 0 && close > open) ? entry.mid(open + 1, close - open - 1).trimmed() : entry.trimmed();
}

// Lines of a small list file (one item per line), empty ones left out; false when unreadable.
bool ReadItemLines(const QString& file, QStringList& items)
{
    // A path that is not an existing file, or a file that does not load, gives false before the
    // caller's list is touched.
    kv::TPossiblyDodgyTextStringlist list;
    if (!QFileInfo(file).isFile() || !list.LoadFromFile(file))
        return false;
    // The list is cleared only after the file has loaded. Each line is trimmed and blank lines are
    // dropped, so "  a ", "", " b" gives "a" and "b".
    items.clear();
    for (const QString& line : list.Strings)
        if (!line.trimmed().isEmpty())
            items << line.trimmed();
    return true;
}

} // namespace

// ---------------------------------------------------------------- Results model

int TRecasterResultsModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: only the invisible root has rows, and any valid parent gets 0, as Qt table
    // models require.
    return parent.isValid() ? 0 : int(rows_.size());
}

int TRecasterResultsModel::columnCount(const QModelIndex& parent) const
{
    // Three columns (the source file, the converted file or a note, and a count), titled by
    // ThreeColumnHeaders.
    return parent.isValid() ? 0 : 3;
}

QVariant TRecasterResultsModel::data(const QModelIndex& index, int role) const
{
    // Guards against a row the view may still ask for after clear has emptied the list.
    if (!index.isValid() || index.row() >= rows_.size())
        return {};
    const TRecasterResultRow& r = rows_.at(index.row());
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
        case 0:
            return r.first;
        case 1:
            return r.second;
        case 2:
            // A count shows only when it is non-zero, so rows that carry only text, such as
            // summary lines, failures and notes, leave the third column blank.
            return r.number ? QVariant(QString::number(r.number)) : QVariant();
        default:
            return {};
        }
    }
    // A cell too narrow for its text (a long path, a failure's reason) shows the
    // whole of it as its tooltip.
    if (role == Qt::ToolTipRole && index.column() < 2) {
        const QString& text = index.column() == 0 ? r.first : r.second;
        return text.isEmpty() ? QVariant() : QVariant(text);
    }
    // Counts are right-aligned so that the digits of different rows line up.
    if (role == Qt::TextAlignmentRole && index.column() == 2)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant TRecasterResultsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Only the three horizontal sections have titles of their own; vertical headers and other
    // roles go to the base class.
    if (role == Qt::DisplayRole && orientation == Qt::Horizontal && section >= 0 && section < 3)
        return headers_[section];
    return QAbstractTableModel::headerData(section, orientation, role);
}

void TRecasterResultsModel::ThreeColumnHeaders(
    const QString& title1, const QString& title2, const QString& title3)
{
    headers_[0] = title1;
    headers_[1] = title2;
    headers_[2] = title3;
    // Tells the view that all three titles may have changed, so it repaints them without a model
    // reset.
    emit headerDataChanged(Qt::Horizontal, 0, 2);
}

void TRecasterResultsModel::add(const TRecasterResultRow& row)
{
    // A row is appended at the end, with first and last both equal to the current size, so a view
    // that already shows rows grows by one and keeps its selection.
    beginInsertRows({}, int(rows_.size()), int(rows_.size()));
    rows_ << row;
    endInsertRows();
}

void TRecasterResultsModel::clear()
{
    // A reset rather than a row removal, because the whole list goes at once before each run.
    beginResetModel();
    rows_.clear();
    endResetModel();
}

// ---------------------------------------------------------------- Window

TFormRecaster::TFormRecaster(std::unique_ptr<TRecasterEngineLink> link, QWidget* parent)
    : TFormUtilitiesBase(parent)
    , link_(link ? std::move(link) : MakeRecasterEngineLink())
{
    // link_ is already set here: a null link passed in is replaced by MakeRecasterEngineLink, so
    // later calls have a link to ask.
    setObjectName(QStringLiteral("FormRecaster"));
    setWindowTitle(QStringLiteral("Alter or filter lots of files"));
    kv::setHelpContext(this, 2480);
    // createControls must come first: FormCreate sets values on the widgets it builds and calls
    // the click handlers that read them.
    createControls();
    FormCreate();
}

TFormRecaster::~TFormRecaster()
{
    // A window destroyed during a run may still be the application's event filter and may still
    // have set the wait cursor, so both are undone here.
    qApp->removeEventFilter(this);
    // The option dialogs are created by this window without a parent, so it deletes them itself.
    // The first three are made only when their buttons are first clicked.
    delete FormMWUHandling.data();
    delete FormReplaceCharsOrWords.data();
    delete FormSimplifyXML.data();
    delete FormColumnTagged;
    delete FormInsertNumbering;
    QApplication::restoreOverrideCursor();
}

void TFormRecaster::createControls()
{
    // Everything sits on one client widget: the main page control, with the OK button below it as
    // the default button.
    auto* client = new QWidget(this);
    auto* main = new QVBoxLayout(client);
    PageControlMain = named(new TAdvOfficePager(client), QStringLiteral("PageControlMain"));
    main->addWidget(PageControlMain);
    ButtonOK = button(QStringLiteral("ButtonOK"), _KVOK, client);
    ButtonOK->setImageNumber(140);
    ButtonOK->setDefault(true);
    main->addLayout(row({ ButtonOK }));

    // ---- Files ----
    TabSheetFiles = page(QStringLiteral("TabSheetFiles"), QStringLiteral("Files"), 2550);
    {
        auto* l = new QVBoxLayout(TabSheetFiles);
        RadioWholeFolder
            = radio(QStringLiteral("RadioWholeFolder"), QStringLiteral("whole folder"), TabSheetFiles);
        RadioSpecificFiles
            = radio(QStringLiteral("RadioSpecificFiles"), QStringLiteral("specific file(s)"), TabSheetFiles);
        // Whole folder starts out chosen. Even so, AdvOfficeRadioGroupWholeFolderClick goes by
        // what the source box holds, not by these buttons, when it decides whether sub-folders
        // apply.
        RadioWholeFolder->setChecked(true);
        l->addLayout(row({ RadioWholeFolder, RadioSpecificFiles }));
        ElFolderNameEditSource = folderEdit(
            QStringLiteral("ElFolderNameEditSource"), QStringLiteral("source folder or file"), TabSheetFiles);
        l->addWidget(ElFolderNameEditSource);
        myAdvFilterCombo1
            = named(new TAdvComboBox(kMaskEntries, TabSheetFiles), QStringLiteral("myAdvFilterCombo1"));
        // Editable so that a mask can be typed. myAdvFilterCombo1's activated signal and
        // AdvOfficeRadioGroupWholeFolderClick both read and write its edit text.
        myAdvFilterCombo1->setEditable(true);
        myAdvFilterCombo1->setItemIndex(0);
        l->addWidget(myAdvFilterCombo1);
        CheckBoxSubFolders = check(
            QStringLiteral("CheckBoxSubFolders"), QStringLiteral("process sub-folders too"), TabSheetFiles);
        l->addWidget(CheckBoxSubFolders);
        l->addStretch();
    }

    // ---- Conversion ----
    TabSheetConversion = page(QStringLiteral("TabSheetConversion"), QStringLiteral("Conversion"), 2550);
    {
        auto* l = new QVBoxLayout(TabSheetConversion);
        GroupTextConversion = named(new QGroupBox(QStringLiteral("Text Conversion"), TabSheetConversion),
            QStringLiteral("GroupTextConversion"));
        auto* g = new QVBoxLayout(GroupTextConversion);
        CheckBoxRecaster
            = check(QStringLiteral("CheckBoxRecaster"), QStringLiteral("activated"), GroupTextConversion);
        RadioOverwrite = radio(
            QStringLiteral("RadioOverwrite"), QStringLiteral("over-write source texts"), GroupTextConversion);
        RadioCopyTo
            = radio(QStringLiteral("RadioCopyTo"), QStringLiteral("or (safer) copy to"), GroupTextConversion);
        ElFolderNameEditTarget
            = folderEdit(QStringLiteral("ElFolderNameEditTarget"), QString(), GroupTextConversion);
        CheckBoxPreserveDates = check(QStringLiteral("CheckBoxPreserveDates"),
            QStringLiteral("preserve file dates"), GroupTextConversion);
        CheckBoxCopyUnconverted = check(QStringLiteral("CheckBoxCopyUnconverted"),
            QStringLiteral("copy unconverted too"), GroupTextConversion);
        g->addWidget(CheckBoxRecaster);
        g->addLayout(row({ RadioOverwrite, RadioCopyTo, ElFolderNameEditTarget }));
        g->addLayout(row({ CheckBoxPreserveDates, CheckBoxCopyUnconverted }));
        l->addWidget(GroupTextConversion);
        PageControlConversion
            = named(new TAdvOfficePager(TabSheetConversion), QStringLiteral("PageControlConversion"));
        l->addWidget(PageControlConversion);
    }

    // Within files
    TabSheetWithinFiles = page(QStringLiteral("TabSheetWithinFiles"), QStringLiteral("Within files"), 5260);
    {
        QWidget* p = TabSheetWithinFiles;
        auto* l = new QVBoxLayout(p);
        CheckBoxCutHeader
            = check(QStringLiteral("CheckBoxCutHeader"), QStringLiteral("cut header up to here:"), p);
        EditHeaderEnd = edit(QStringLiteral("EditHeaderEnd"), {}, p);
        l->addLayout(row({ CheckBoxCutHeader, EditHeaderEnd }));
        CheckBoxOneChange
            = check(QStringLiteral("CheckBoxOneChange"), QStringLiteral("just one change, so"), p);
        // The from and to boxes of "just one change". Their line edits accept drops and are
        // watched by eventFilter, which takes symbols dragged from ListBoxSymbols.
        ElComboBoxAntes = named(new QComboBox(p), QStringLiteral("ElComboBoxAntes"));
        ElComboBoxDepois = named(new QComboBox(p), QStringLiteral("ElComboBoxDepois"));
        for (QComboBox* box : { ElComboBoxAntes, ElComboBoxDepois }) {
            box->setEditable(true);
            box->setMinimumWidth(160);
            box->lineEdit()->setAcceptDrops(true);
            box->lineEdit()->installEventFilter(this);
        }
        ListBoxSymbols = named(new QListWidget(p), QStringLiteral("ListBoxSymbols"));
        ListBoxSymbols->addItems(kSymbols);
        // Dragging is enabled on the symbol list; the drop side is handled in eventFilter, which
        // checks that the drag's source is this list.
        ListBoxSymbols->setDragEnabled(true);
        ListBoxSymbols->setMaximumHeight(90);
        l->addLayout(row({ CheckBoxOneChange, new QLabel(QStringLiteral("from"), p), ElComboBoxAntes,
            new QLabel(QStringLiteral("to"), p), ElComboBoxDepois, ListBoxSymbols }));
        CheckBoxCaseSensitive
            = check(QStringLiteral("CheckBoxCaseSensitive"), QStringLiteral("case sensitive"), p);
        CheckBoxWholeWord = check(QStringLiteral("CheckBoxWholeWord"), QStringLiteral("whole word"), p);
        CheckBoxConfirmEach = check(QStringLiteral("CheckBoxConfirmEach"), QStringLiteral("confirm each"), p);
        CheckBoxCutSpaces
            = check(QStringLiteral("CheckBoxCutSpaces"), QStringLiteral("cut redundant spaces"), p);
        CheckBoxCutEnters
            = check(QStringLiteral("CheckBoxCutEnters"), QStringLiteral("cut redundant <Enter>s"), p);
        CheckBoxLiteral = check(QStringLiteral("CheckBoxLiteral"), QStringLiteral("literal"), p);
        l->addLayout(row({ CheckBoxCaseSensitive, CheckBoxWholeWord, CheckBoxConfirmEach, CheckBoxCutSpaces,
            CheckBoxCutEnters, CheckBoxLiteral }));
        CheckBoxInsertNumbering
            = check(QStringLiteral("CheckBoxInsertNumbering"), QStringLiteral("or insert numbering"), p);
        ElPopupButtonNumbering
            = button(QStringLiteral("ElPopupButtonNumbering"), QStringLiteral("specify numbering"), p);
        l->addLayout(row({ CheckBoxInsertNumbering, ElPopupButtonNumbering }));
        CheckBoxMultipleChanges = check(
            QStringLiteral("CheckBoxMultipleChanges"), QStringLiteral("or more, using conversion file:"), p);
        ElFileNameEditConversionFile = fileEdit(QStringLiteral("ElFileNameEditConversionFile"), QString(), p);
        ButtonEditConversionFile
            = button(QStringLiteral("ButtonEditConversionFile"), QStringLiteral("Edit"), p);
        ButtonEditConversionFile->setImageNumber(23);
        l->addLayout(
            row({ CheckBoxMultipleChanges, ElFileNameEditConversionFile, ButtonEditConversionFile }));
        CheckBoxMWU = check(QStringLiteral("CheckBoxMWU"), QStringLiteral("or multi-words processing"), p);
        AdvGlowButtonMWUSpecs
            = button(QStringLiteral("AdvGlowButtonMWUSpecs"), QStringLiteral("multi-word specifications"), p);
        l->addLayout(row({ CheckBoxMWU, AdvGlowButtonMWUSpecs }));
        CheckBoxReplacement
            = check(QStringLiteral("CheckBoxReplacement"), QStringLiteral("or replacement"), p);
        AdvGlowButtonReplaceCharsOrWords = button(
            QStringLiteral("AdvGlowButtonReplaceCharsOrWords"), QStringLiteral("words or characters"), p);
        l->addLayout(row({ CheckBoxReplacement, AdvGlowButtonReplaceCharsOrWords }));
        CheckBoxWithinIntoUnicode
            = check(QStringLiteral("CheckBoxWithinIntoUnicode"), QStringLiteral("into Unicode"), p);
        l->addWidget(CheckBoxWithinIntoUnicode);
        l->addStretch();
    }

    // Whole files
    TabSheetWholeFiles = page(QStringLiteral("TabSheetWholeFiles"), QStringLiteral("Whole files"), 4850);
    // Two exclusive groups. alternatives_ links the option buttons of all five alternatives pages,
    // and caseGroup_ links only the case buttons, so a case change is chosen apart from the other
    // options.
    alternatives_ = new QButtonGroup(this);
    caseGroup_ = new QButtonGroup(this);
    {
        QWidget* p = TabSheetWholeFiles;
        auto* l = new QVBoxLayout(p);
        CheckBoxAddTxt = check(QStringLiteral("CheckBoxAddTxt"), QStringLiteral(".TXT file-extensions"), p);
        CheckBoxCurlies = check(QStringLiteral("CheckBoxCurlies"), QStringLiteral("curly quotes etc."), p);
        CheckBoxWholeIntoUnicode
            = check(QStringLiteral("CheckBoxWholeIntoUnicode"), QStringLiteral("into Unicode"), p);
        CheckBoxRemoveLineBreaks
            = check(QStringLiteral("CheckBoxRemoveLineBreaks"), QStringLiteral("removing line-breaks"), p);
        EditParaMarker = edit(QStringLiteral("EditParaMarker"), QStringLiteral("<Enter><Enter>"), p);
        l->addLayout(row({ CheckBoxAddTxt, CheckBoxCurlies, CheckBoxWholeIntoUnicode }));
        l->addLayout(
            row({ CheckBoxRemoveLineBreaks, new QLabel(QStringLiteral("para marker:"), p), EditParaMarker }));
        PageControlAlternatives = named(new TAdvOfficePager(p), QStringLiteral("PageControlAlternatives"));
        l->addWidget(PageControlAlternatives);
    }
    TabSheetNone = page(QStringLiteral("TabSheetNone"), QStringLiteral("None"), 4850);
    {
        auto* l = new QVBoxLayout(TabSheetNone);
        AdvOfficeRadioButtonNoOtherChanges = radio(QStringLiteral("AdvOfficeRadioButtonNoOtherChanges"),
            QStringLiteral("no other changes"), TabSheetNone);
        l->addWidget(AdvOfficeRadioButtonNoOtherChanges);
        l->addStretch();
    }
    TabSheetMarkup = page(QStringLiteral("TabSheetMarkup"), QStringLiteral("Mark-up"), 4852);
    {
        QWidget* p = TabSheetMarkup;
        auto* l = new QVBoxLayout(p);
        RadioXMLSimplify = radio(QStringLiteral("RadioXMLSimplify"), QStringLiteral("XLM simplification"), p);
        AdvGlowButtonSimplifyXML
            = button(QStringLiteral("AdvGlowButtonSimplifyXML"), QStringLiteral("options"), p);
        l->addLayout(row({ RadioXMLSimplify, AdvGlowButtonSimplifyXML }));
        RadioAngleBracketWords
            = radio(QStringLiteral("RadioAngleBracketWords"), QStringLiteral("<TAG>word to <word>TAG"), p);
        l->addWidget(RadioAngleBracketWords);
        RadioSwapTags
            = radio(QStringLiteral("RadioSwapTags"), QStringLiteral("swap <tag> and word except for:"), p);
        EditTagsNotToSwap = edit(QStringLiteral("EditTagsNotToSwap"), QStringLiteral("<s>,</s>,<p>,</p>"), p);
        l->addLayout(row({ RadioSwapTags, EditTagsNotToSwap }));
        RadioCOCOAToWordTag
            = radio(QStringLiteral("RadioCOCOAToWordTag"), QStringLiteral("word_TAG to word<TAG>"), p);
        RadioCOCOAToTagWord
            = radio(QStringLiteral("RadioCOCOAToTagWord"), QStringLiteral("word_TAG to <TAG>word"), p);
        l->addLayout(row({ RadioCOCOAToWordTag, RadioCOCOAToTagWord }));
        RadioEntities
            = radio(QStringLiteral("RadioEntities"), QStringLiteral("entitities to characters using"), p);
        ElFileNameEditEntities = fileEdit(QStringLiteral("ElFileNameEditEntities"), QString(), p);
        l->addLayout(row({ RadioEntities, ElFileNameEditEntities }));
        RadioRemoveTags = radio(QStringLiteral("RadioRemoveTags"), QStringLiteral("removing all tags"), p);
        // The longest tag, from 10 to 100000 and 250 at start, the same default as
        // TRecasterChoices::tagSpan and TRunPlan::tag_span.
        SpinEditTagSpan = named(new TElSpinEdit(10, 100000, 250, p), QStringLiteral("SpinEditTagSpan"));
        l->addLayout(row({ RadioRemoveTags, new QLabel(QStringLiteral("longest tag"), p), SpinEditTagSpan }));
        RadioColumnTagged
            = radio(QStringLiteral("RadioColumnTagged"), QStringLiteral("from column tagged"), p);
        AdvGlowButtonColumnTag
            = button(QStringLiteral("AdvGlowButtonColumnTag"), QStringLiteral("template"), p);
        l->addLayout(row({ RadioColumnTagged, AdvGlowButtonColumnTag }));
        l->addStretch();
    }
    TabSheetDocuments
        = page(QStringLiteral("TabSheetDocuments"), QStringLiteral("Word/Excel/PDF/RTF/TMX"), 4854);
    {
        auto* l = new QVBoxLayout(TabSheetDocuments);
        RadioFromDocuments = radio(QStringLiteral("RadioFromDocuments"),
            QStringLiteral("from MS Word, .RTF, .PDF or Excel to .txt"), TabSheetDocuments);
        RadioFromTMX
            = radio(QStringLiteral("RadioFromTMX"), QStringLiteral("from TMX files"), TabSheetDocuments);
        l->addWidget(RadioFromDocuments);
        l->addWidget(RadioFromTMX);
        l->addStretch();
    }
    TabSheetNonUnicode = page(QStringLiteral("TabSheetNonUnicode"), QStringLiteral("non-Unicode"), 4856);
    {
        auto* l = new QVBoxLayout(TabSheetNonUnicode);
        RadioCodepage = radio(
            QStringLiteral("RadioCodepage"), QStringLiteral("codepage conversion"), TabSheetNonUnicode);
        ElComboBoxDOStoANSI = named(
            new TAdvComboBox(kCodepageEntries, TabSheetNonUnicode), QStringLiteral("ElComboBoxDOStoANSI"));
        ElComboBoxDOStoANSI->setItemIndex(0);
        l->addLayout(row({ RadioCodepage, ElComboBoxDOStoANSI }));
        l->addStretch();
    }
    TabSheetOther = page(QStringLiteral("TabSheetOther"), QStringLiteral("Other"), 4858);
    {
        QWidget* p = TabSheetOther;
        auto* l = new QVBoxLayout(p);
        RadioFromUnix = radio(QStringLiteral("RadioFromUnix"), QStringLiteral("Unix to Windows"), p);
        l->addWidget(RadioFromUnix);
        RadioEncrypting = radio(QStringLiteral("RadioEncrypting"), QStringLiteral("encrypting"), p);
        // Left unnamed so the settings file never keeps the scrambling string.
        EditEncrypt = new QLineEdit(p);
        EditEncrypt->setEchoMode(QLineEdit::Password);
        l->addLayout(row({ RadioEncrypting, EditEncrypt }));
        RadioLemmatising = radio(QStringLiteral("RadioLemmatising"), QStringLiteral("lemmatising"), p);
        ElFileNameEditLemma = fileEdit(QStringLiteral("ElFileNameEditLemma"), QString(), p);
        l->addLayout(row({ RadioLemmatising, ElFileNameEditLemma }));
        RadioSRT = radio(QStringLiteral("RadioSRT"), QStringLiteral("SRT transcripts"), p);
        ComboBoxTalkLanguage = named(new QComboBox(p), QStringLiteral("ComboBoxTalkLanguage"));
        ComboBoxTalkLanguage->setEditable(true);
        SpinEditSRTSeconds = named(new TElSpinEdit(0, 100000, 0, p), QStringLiteral("SpinEditSRTSeconds"));
        l->addLayout(row({ RadioSRT, ComboBoxTalkLanguage, new QLabel(QStringLiteral("seconds to add"), p),
            SpinEditSRTSeconds }));
        auto* changeText = new QGroupBox(QStringLiteral("change text"), p);
        auto* cl = new QHBoxLayout(changeText);
        RadioCapitals = radio(QStringLiteral("RadioCapitals"), QStringLiteral("CAPITALS"), changeText);
        RadioLowerCase = radio(QStringLiteral("RadioLowerCase"), QStringLiteral("lower case"), changeText);
        RadioTitleCase = radio(QStringLiteral("RadioTitleCase"), QStringLiteral("Title Case"), changeText);
        // A hidden button in the case group. The user cannot uncheck every button of an exclusive
        // group, so checking this one is how the visible case buttons are cleared, as
        // AdvOfficeRadioButtonNoOtherChangesClick does.
        caseUnchanged_ = new QRadioButton(changeText);
        caseUnchanged_->hide();
        caseUnchanged_->setChecked(true);
        for (QRadioButton* b : { RadioCapitals, RadioLowerCase, RadioTitleCase }) {
            cl->addWidget(b);
            caseGroup_->addButton(b);
        }
        caseGroup_->addButton(caseUnchanged_);
        l->addWidget(changeText);
        l->addStretch();
    }
    // One exclusive group spanning the five pages: checking any of these sixteen buttons unchecks
    // the one checked before, so at most one of them is on.
    for (QRadioButton* b : { AdvOfficeRadioButtonNoOtherChanges, RadioXMLSimplify, RadioAngleBracketWords,
             RadioSwapTags, RadioCOCOAToWordTag, RadioCOCOAToTagWord, RadioEntities, RadioRemoveTags,
             RadioColumnTagged, RadioFromDocuments, RadioFromTMX, RadioCodepage, RadioFromUnix,
             RadioEncrypting, RadioLemmatising, RadioSRT })
        alternatives_->addButton(b);
    // Page order of the alternatives control; Choices maps whichever page is active to
    // AlternativesPage.
    for (TAdvOfficePage* p :
        { TabSheetNone, TabSheetMarkup, TabSheetDocuments, TabSheetNonUnicode, TabSheetOther })
        PageControlAlternatives->addPage(p);

    // Extract from files
    TabSheetExtract = page(QStringLiteral("TabSheetExtract"), QStringLiteral("Extract from files"), 2550);
    {
        QWidget* p = TabSheetExtract;
        auto* f = new QFormLayout(p);
        EditExtractBegin = edit(QStringLiteral("EditExtractBegin"), {}, p);
        EditExtractContains = edit(QStringLiteral("EditExtractContains"), {}, p);
        EditExtractEnd = edit(QStringLiteral("EditExtractEnd"), {}, p);
        EditExtractChunkMarker = edit(QStringLiteral("EditExtractChunkMarker"), {}, p);
        f->addRow(QStringLiteral("start of each chunk"), EditExtractBegin);
        f->addRow(QStringLiteral("only chunks containing (or leave blank)"), EditExtractContains);
        f->addRow(QStringLiteral("end of each chunk"), EditExtractEnd);
        f->addRow(QStringLiteral("marker between chunks"), EditExtractChunkMarker);
    }

    // Results
    TabSheetResults = page(QStringLiteral("TabSheetResults"), QStringLiteral("Results"), 2550);
    {
        auto* l = new QVBoxLayout(TabSheetResults);
        KVSimpleVirtualGridResults
            = named(new QTableView(TabSheetResults), QStringLiteral("KVSimpleVirtualGridResults"));
        // The model is parented to the window, so it lives as long as the window does; FormCreate
        // gives it its column titles.
        ResultsModel = new TRecasterResultsModel(this);
        KVSimpleVirtualGridResults->setModel(ResultsModel);
        KVSimpleVirtualGridResults->setSelectionBehavior(QAbstractItemView::SelectRows);
        KVSimpleVirtualGridResults->setEditTriggers(QAbstractItemView::NoEditTriggers);
        KVSimpleVirtualGridResults->verticalHeader()->hide();
        // The context menu appears where the user right-clicked, mapped from viewport coordinates
        // to the screen.
        KVSimpleVirtualGridResults->setContextMenuPolicy(Qt::CustomContextMenu);
        l->addWidget(KVSimpleVirtualGridResults);
        PopupMenuResults = new QMenu(this);
        QAction* viewSource = PopupMenuResults->addAction(QStringLiteral("View source file"));
        viewSource->setObjectName(QStringLiteral("ViewSource1"));
        QAction* viewConverted = PopupMenuResults->addAction(QStringLiteral("View converted file"));
        viewConverted->setObjectName(QStringLiteral("Viewconvertedfile1"));
        connect(viewSource, &QAction::triggered, this, &TFormRecaster::ViewSource1Click);
        connect(viewConverted, &QAction::triggered, this, &TFormRecaster::Viewconvertedfile1Click);
        connect(
            KVSimpleVirtualGridResults, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
                PopupMenuResults->popup(KVSimpleVirtualGridResults->viewport()->mapToGlobal(at));
            });
        // A double click on the first or second column opens that row's source or converted file.
        // openResultFile goes by the view's current index, not by the clicked index passed here.
        connect(KVSimpleVirtualGridResults, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& i) {
                if (i.column() <= 1)
                    openResultFile(i.column());
            });
    }
    // Page order of the conversion control. The Results page comes last and is never stored as
    // workPage_.
    for (TAdvOfficePage* p : { TabSheetWithinFiles, TabSheetWholeFiles, TabSheetExtract, TabSheetResults })
        PageControlConversion->addPage(p);

    // ---- Filters ----
    TabSheetFilters = page(QStringLiteral("TabSheetFilters"), QStringLiteral("Filters"), 2520);
    {
        QWidget* p = TabSheetFilters;
        auto* l = new QVBoxLayout(p);
        CheckBoxFilter = check(QStringLiteral("CheckBoxFilter"), QStringLiteral("activated"), p);
        l->addWidget(CheckBoxFilter);
        GroupFilter = named(new QGroupBox(QStringLiteral("Filter"), p), QStringLiteral("GroupFilter"));
        auto* g = new QVBoxLayout(GroupFilter);
        ElComboBoxContaining = named(new QComboBox(GroupFilter), QStringLiteral("ElComboBoxContaining"));
        ElComboBoxContaining->setEditable(true);
        // The "any in this list" item stays last. LoadFilterCategories adds it back after loading,
        // and Choices leaves it out of containingItems.
        ElComboBoxContaining->addItem(_KVANYINTHISLIST);
        ElPopupButtonLoadBNC
            = button(QStringLiteral("ElPopupButtonLoadBNC"), QStringLiteral("load BNC World"), GroupFilter);
        ElPopupButtonLoadBNCXML
            = button(QStringLiteral("ElPopupButtonLoadBNCXML"), QStringLiteral("load BNC XML"), GroupFilter);
        g->addLayout(row({ new QLabel(QStringLiteral("containing"), GroupFilter), ElComboBoxContaining,
            ElPopupButtonLoadBNC, ElPopupButtonLoadBNCXML }));
        RadioPlaceAnywhere
            = radio(QStringLiteral("RadioPlaceAnywhere"), QStringLiteral("anywhere"), GroupFilter);
        RadioPlaceBefore = radio(QStringLiteral("RadioPlaceBefore"), QStringLiteral("before"), GroupFilter);
        RadioPlaceBetween
            = radio(QStringLiteral("RadioPlaceBetween"), QStringLiteral("between"), GroupFilter);
        // The filter starts out looking anywhere in a file, with copying as its action.
        RadioPlaceAnywhere->setChecked(true);
        // A group of its own, so the place buttons do not uncheck the action buttons that share
        // GroupFilter.
        auto* places = new QButtonGroup(GroupFilter);
        for (QRadioButton* b : { RadioPlaceAnywhere, RadioPlaceBefore, RadioPlaceBetween })
            places->addButton(b);
        EditBefore = edit(QStringLiteral("EditBefore"), {}, GroupFilter);
        EditBetween1 = edit(QStringLiteral("EditBetween1"), {}, GroupFilter);
        EditBetween2 = edit(QStringLiteral("EditBetween2"), {}, GroupFilter);
        g->addLayout(row({ RadioPlaceAnywhere, RadioPlaceBefore, EditBefore, RadioPlaceBetween, EditBetween1,
            new QLabel(QStringLiteral("and"), GroupFilter), EditBetween2 }));
        RadioFilterMove = radio(QStringLiteral("RadioFilterMove"), QStringLiteral("move to:"), GroupFilter);
        RadioFilterDelete = radio(QStringLiteral("RadioFilterDelete"), QStringLiteral("delete"), GroupFilter);
        RadioFilterCopy = radio(QStringLiteral("RadioFilterCopy"), QStringLiteral("copy to:"), GroupFilter);
        RadioFilterCopy->setChecked(true);
        auto* actions = new QButtonGroup(GroupFilter);
        for (QRadioButton* b : { RadioFilterMove, RadioFilterDelete, RadioFilterCopy })
            actions->addButton(b);
        ElFolderNameEditCopyOrMove
            = folderEdit(QStringLiteral("ElFolderNameEditCopyOrMove"), QString(), GroupFilter);
        g->addLayout(
            row({ RadioFilterMove, RadioFilterCopy, ElFolderNameEditCopyOrMove, RadioFilterDelete }));
        CheckBoxFilterAddTxt = check(
            QStringLiteral("CheckBoxFilterAddTxt"), QStringLiteral("add .txt if necessary"), GroupFilter);
        CheckBoxFilterIntoUnicode
            = check(QStringLiteral("CheckBoxFilterIntoUnicode"), QStringLiteral("into Unicode"), GroupFilter);
        CheckBoxFilterBuildSubDir = check(
            QStringLiteral("CheckBoxFilterBuildSubDir"), QStringLiteral("build sub-folders"), GroupFilter);
        g->addLayout(row({ CheckBoxFilterAddTxt, CheckBoxFilterIntoUnicode, CheckBoxFilterBuildSubDir }));
        CheckBoxFilterCopyMissed = check(
            QStringLiteral("CheckBoxFilterCopyMissed"), QStringLiteral("copy any missed to"), GroupFilter);
        ElFolderNameEditMissed = folderEdit(QStringLiteral("ElFolderNameEditMissed"), QString(), GroupFilter);
        g->addLayout(row({ CheckBoxFilterCopyMissed, ElFolderNameEditMissed }));
        l->addWidget(GroupFilter);
        l->addStretch();
    }
    // The three main pages, in the order the tabs show them.
    for (TAdvOfficePage* p : { TabSheetFiles, TabSheetConversion, TabSheetFilters })
        PageControlMain->addPage(p);
    setCentralWidget(client);

    // ---- Events ----
    connect(ButtonOK, &QPushButton::clicked, this, &TFormRecaster::ButtonGoClick);
    // Resets the button's caption from "Close" to OK once the results are no longer on show.
    connect(PageControlMain, &QTabWidget::currentChanged, this, &TFormRecaster::PageControlMainChange);
    for (TAdvOfficePager* pages : { PageControlMain, PageControlConversion, PageControlAlternatives })
        connect(pages, &QTabWidget::currentChanged, this, &TFormRecaster::FollowActivePageHelp);
    // Called once so that the page controls carry the starting pages' help context before any page
    // changes.
    FollowActivePageHelp();
    connect(CheckBoxRecaster, &QCheckBox::toggled, this, &TFormRecaster::CheckBoxRecasterClick);
    // The same handler follows the copy-unconverted box and the overwrite button, so the target
    // box is enabled again whenever copy-to is chosen.
    connect(CheckBoxCopyUnconverted, &QCheckBox::toggled, this, &TFormRecaster::CheckBoxRecasterClick);
    connect(RadioOverwrite, &QRadioButton::toggled, this, &TFormRecaster::CheckBoxRecasterClick);
    connect(CheckBoxFilter, &QCheckBox::toggled, this, &TFormRecaster::CheckBoxFilterClick);
    connect(ElComboBoxAntes, &QComboBox::editTextChanged, this, &TFormRecaster::ElComboBoxAntesChange);
    // Only the user's own change of the rule file ticks its box; the name set at start does not.
    connect(ElFileNameEditConversionFile, &kv::PathEdit::textChanged, this,
        [this](const QString& file) { ButtonEditConversionFile->setEnabled(QFileInfo(file).isFile()); });
    connect(ElFileNameEditConversionFile->lineEdit(), &QLineEdit::textEdited, this,
        &TFormRecaster::ElFileNameEditConversionFileChange);
    // A file picked through the box's dialog counts as the user's own change; a cancelled dialog
    // does not.
    connect(ElFileNameEditConversionFile, &kv::PathEdit::dialogExecuted, this, [this](bool accepted) {
        if (accepted)
            ElFileNameEditConversionFileChange();
    });
    connect(
        ButtonEditConversionFile, &QPushButton::clicked, this, &TFormRecaster::ButtonEditConversionFileClick);
    connect(ElPopupButtonNumbering, &QPushButton::clicked, this, &TFormRecaster::ElPopupButtonNumberingClick);
    connect(AdvGlowButtonColumnTag, &QPushButton::clicked, this, &TFormRecaster::AdvGlowButtonColumnTagClick);
    connect(AdvGlowButtonMWUSpecs, &QPushButton::clicked, this, &TFormRecaster::AdvGlowButtonMWUSpecsClick);
    connect(AdvGlowButtonReplaceCharsOrWords, &QPushButton::clicked, this,
        &TFormRecaster::AdvGlowButtonReplaceCharsOrWordsClick);
    connect(
        AdvGlowButtonSimplifyXML, &QPushButton::clicked, this, &TFormRecaster::AdvGlowButtonSimplifyXMLClick);
    connect(AdvOfficeRadioButtonNoOtherChanges, &QRadioButton::clicked, this,
        &TFormRecaster::AdvOfficeRadioButtonNoOtherChangesClick);
    connect(
        RadioWholeFolder, &QRadioButton::clicked, this, &TFormRecaster::AdvOfficeRadioGroupWholeFolderClick);
    connect(RadioSpecificFiles, &QRadioButton::clicked, this,
        &TFormRecaster::AdvOfficeRadioGroupWholeFolderClick);
    // After a pick from the source dialog, the mask and the sub-folder box follow the new source.
    connect(ElFolderNameEditSource, &kv::PathEdit::dialogExecuted, this,
        [this](bool) { AdvOfficeRadioGroupWholeFolderClick(); });
    // A folder typed after a single file brings the folder's mask back.
    connect(ElFolderNameEditSource->lineEdit(), &QLineEdit::textEdited, this,
        &TFormRecaster::AdvOfficeRadioGroupWholeFolderClick);
    // workPage_ keeps the last page other than Results, so Choices still reads the kinds of the
    // page the user worked on after a run has switched to Results.
    connect(PageControlConversion, &QTabWidget::currentChanged, this, [this] {
        if (PageControlConversion->ActivePage() != TabSheetResults)
            workPage_ = PageControlConversion->ActivePage();
        if (!resultsOnShow())
            ButtonOK->setText(_KVOK);
    });
    // activated fires only on a choice the user makes, so setting the index in code does not tick
    // the codepage option.
    connect(ElComboBoxDOStoANSI, &QComboBox::activated, this, &TFormRecaster::ElComboBoxDOStoANSIChange);
    connect(ElPopupButtonLoadBNC, &QPushButton::clicked, this, [this] { ElPopupButtonLoadBNCClick(false); });
    connect(
        ElPopupButtonLoadBNCXML, &QPushButton::clicked, this, [this] { ElPopupButtonLoadBNCClick(true); });
    // previous_filter follows each mask the user picks from the list.
    connect(myAdvFilterCombo1, &QComboBox::activated, this,
        [this] { previous_filter = myAdvFilterCombo1->currentText(); });
}

void TFormRecaster::FormCreate()
{
    // Shared settings are applied first; the lines after it then set this window's own starting
    // values.
    ApplySharedControlSettings(this);
    RadioCopyTo->setChecked(true);
    RGBusy = false;
    global_panic_state = 0;
    const QString userFolder = GetUserReadWriteFolder();
    ElFileNameEditEntities->setInitialFolder(userFolder);
    ElFileNameEditConversionFile->setFileName(QDir(userFolder).filePath(QStringLiteral("convert.txt")));
    // The default target: a folder under the user's home folder, also the copy-or-move folder.
    const QString target = QDir(QDir::homePath()).filePath(QStringLiteral("Recaster7 output"));
    ElFolderNameEditTarget->setFolder(target);
    ElFolderNameEditCopyOrMove->setFolder(target);
    LoadSrtLanguages(QDir(userFolder).filePath(QStringLiteral("SRT languages.txt")));
    LoadFilterCategories(QDir(userFolder).filePath(QStringLiteral("BNC World categories.txt")));
    // The results grid's column titles: the first two columns share the spare width, and the count
    // column fits its contents.
    ResultsModel->ThreeColumnHeaders(_KVFilenames, _KVConverted, _KVAlterations);
    KVSimpleVirtualGridResults->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    KVSimpleVirtualGridResults->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    KVSimpleVirtualGridResults->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    // Both dialogs are made up front, so Choices can copy the numbering settings whether or not
    // the numbering button was ever clicked.
    FormColumnTagged = new TFormColumnTagged;
    FormInsertNumbering = new TFormInsertNumbering;
    // Starting pages. workPage_ matches the conversion control's start, so Choices reads Whole
    // files until the user picks another page.
    PageControlAlternatives->setActivePage(TabSheetNone);
    PageControlMain->setActivePage(TabSheetFiles);
    PageControlConversion->setActivePage(TabSheetWholeFiles);
    workPage_ = TabSheetWholeFiles;
    // Brings the enabled states into line with the starting boxes, since setting the values above
    // did not necessarily emit toggled.
    CheckBoxRecasterClick();
    CheckBoxFilterClick();
    setKeepsControlValues(true);
}

void TFormRecaster::FormShow()
{
    // A new showing starts with conversion and filtering off and no alternative chosen, so each
    // session's kinds must be chosen again; the toggled handlers follow whenever a box changes.
    TFormUtilitiesBase::FormShow();
    // Whatever the last run chose, a new session starts on the safer choice:
    // converted copies go to the target folder, the sources stay as they are.
    if (!shownOnce_) {
        shownOnce_ = true;
        RadioCopyTo->setChecked(true);
    }
    CheckBoxRecaster->setChecked(false);
    CheckBoxFilter->setChecked(false);
    AdvOfficeRadioButtonNoOtherChanges->setChecked(true);
    // Called explicitly because setChecked does not emit clicked; it also clears the case buttons
    // through caseUnchanged_.
    AdvOfficeRadioButtonNoOtherChangesClick();
    // previous_filter starts from the mask on show.
    previous_filter = myAdvFilterCombo1->currentText();
}

void TFormRecaster::StatusPanelClick(QObject* sender, int panelIndex)
{
    Q_UNUSED(sender);
    // Panel function 8 asks the iterator to stop and, unless a stop is already under way, sets
    // global_panic_state to 1, which ProcessAFile checks before each file. Panel function 9 opens
    // help for the innermost page on show.
    switch (PanelIndexToPanelFunction(panelIndex)) {
    case 8:
        FileAndDirIterator1.RequestStop();
        if (global_panic_state == 0)
            global_panic_state = 1;
        break;
    case 9:
        if (DataModuleKelvane)
            DataModuleKelvane->HandleAHelpFileChoice(ActivePageHelpContext());
        break;
    default:
        break;
    }
}

int TFormRecaster::ActivePageHelpContext() const
{
    // The innermost page on show that has a context of its own (the page controls'
    // own contexts follow this answer, so they are not asked).
    QList<TAdvOfficePager*> chain { PageControlMain };
    // The chain grows inward only through pages on show. Alternatives are looked at only while
    // Conversion and Whole files are both active.
    if (PageControlMain->ActivePage() == TabSheetConversion) {
        chain << PageControlConversion;
        if (PageControlConversion->ActivePage() == TabSheetWholeFiles)
            chain << PageControlAlternatives;
    }
    // Searched from the innermost pager outward. With Conversion, Whole files and Mark-up on show
    // the answer is 4852; a page with context 0 would pass the search on to Whole files' 4850.
    for (qsizetype i = chain.size() - 1; i >= 0; --i)
        if (const TAdvOfficePage* page = chain[i]->ActivePage(); page && page->helpContext() != 0)
            return page->helpContext();
    // No page in the chain has a context, so the window's own context, 2480, is used.
    return kv::helpContext(this);
}

void TFormRecaster::FollowActivePageHelp()
{
    // F1 takes the context of the focused control or of the nearest parent that has
    // one: on the pages' own tabs that is the page control's, kept as the page's help.
    const int context = ActivePageHelpContext();
    // All three pagers carry the same context, so F1 on any visible tab row gives the innermost
    // page's help.
    kv::setHelpContext(PageControlMain, context);
    kv::setHelpContext(PageControlConversion, context);
    kv::setHelpContext(PageControlAlternatives, context);
}

void TFormRecaster::PageControlMainChange()
{
    if (!resultsOnShow())
        ButtonOK->setText(_KVOK);
}

bool TFormRecaster::resultsOnShow() const
{
    // Results count as on show only when both the main and the conversion controls show them; a
    // Results page hidden behind another main page does not.
    return PageControlMain->ActivePage() == TabSheetConversion
        && PageControlConversion->ActivePage() == TabSheetResults;
}

void TFormRecaster::CheckBoxRecasterClick()
{
    // Connected to three signals, so the controls follow the activated box, the copy-unconverted
    // box and the overwrite button alike.
    const bool on = CheckBoxRecaster->isChecked();
    for (QWidget* w : { static_cast<QWidget*>(RadioOverwrite), static_cast<QWidget*>(RadioCopyTo),
             static_cast<QWidget*>(CheckBoxPreserveDates), static_cast<QWidget*>(CheckBoxCopyUnconverted),
             static_cast<QWidget*>(PageControlConversion) })
        w->setEnabled(on);
    // The target folder applies only to copies: with conversion on and over-write chosen, the box
    // stays disabled.
    ElFolderNameEditTarget->setEnabled(on && RadioCopyTo->isChecked());
    TabSheetResults->setEnabled(true);
}

void TFormRecaster::CheckBoxFilterClick()
{
    GroupFilter->setEnabled(CheckBoxFilter->isChecked());
}

void TFormRecaster::ElComboBoxAntesChange()
{
    // Typing in the from box ticks "just one change". Emptying the box again leaves the tick as it
    // is.
    if (!ElComboBoxAntes->currentText().isEmpty())
        CheckBoxOneChange->setChecked(true);
}

void TFormRecaster::ElFileNameEditConversionFileChange()
{
    // Called only for the user's own edits and dialog picks (see the connections in
    // createControls). Edit is enabled only for an existing file, and the multiple-changes box is
    // ticked.
    ButtonEditConversionFile->setEnabled(QFileInfo(ElFileNameEditConversionFile->FileName()).isFile());
    CheckBoxMultipleChanges->setChecked(true);
}

void TFormRecaster::ButtonEditConversionFileClick()
{
    const QString file = ElFileNameEditConversionFile->FileName();
    // The file is checked again because it may have gone since the button was enabled.
    if (QFileInfo(file).isFile())
        TryToEdit(windowHandle(), file, GetUserReadWriteFolder());
}

void TFormRecaster::ElPopupButtonNumberingClick()
{
    // The box follows the dialog's answer: OK ticks it and any other answer unticks it. The
    // settings themselves are read by Choices from the dialog.
    CheckBoxInsertNumbering->setChecked(FormInsertNumbering->ShowModal() == TTMSStylableForm::mrOk);
}

void TFormRecaster::AdvGlowButtonColumnTagClick()
{
    // The templates are copied only on OK, so a cancelled dialog keeps the earlier templates and
    // the current option.
    if (FormColumnTagged->ShowModal() == TTMSStylableForm::mrOk) {
        columnTemplates = FormColumnTagged->Templates;
        RadioColumnTagged->setChecked(true);
    }
}

void TFormRecaster::AdvGlowButtonMWUSpecsClick()
{
    // Made on first use. Later clicks reuse the same dialog, which keeps what the user last
    // entered.
    if (!FormMWUHandling)
        FormMWUHandling = new TFormMWUHandling;
    if (FormMWUHandling->ShowModal() != TTMSStylableForm::mrOk)
        return;
    // The box is ticked before the list is loaded, so a failed load leaves it ticked with
    // mwuSpecs.loaded false.
    CheckBoxMWU->setChecked(true);
    mwuSpecs = FormMWUHandling->specifications;
    // An unreadable or empty list file counts as not loaded; MWU_List then keeps its earlier
    // items.
    mwuSpecs.loaded = LoadMwuList(mwuSpecs.filename);
    if (!mwuSpecs.loaded) {
        NoMWUsFound(mwuSpecs.filename);
        return;
    }
    if (mwuSpecs.add_tags) {
        // Inserting markup needs an opening tag. Without one the specs are marked not loaded and
        // the user is told, with the box left ticked.
        if (mwuSpecs.tag_on.isEmpty()) {
            mwuSpecs.loaded = false;
            FormNotFilled(_KVMultiWordTagNeeded);
            return;
        }
        // The closing tag is always derived from the opening one, never taken from the dialog.
        mwuSpecs.tag_off = SameTagButSwitchedOff(mwuSpecs.tag_on);
    }
}

void TFormRecaster::AdvGlowButtonReplaceCharsOrWordsClick()
{
    // Made on first use and reused, like the multi-word dialog.
    if (!FormReplaceCharsOrWords)
        FormReplaceCharsOrWords = new TFormReplaceCharsOrWords;
    const bool ok = FormReplaceCharsOrWords->ShowModal() == TTMSStylableForm::mrOk;
    // Cancel unticks the replacement box but keeps the earlier words, characters and match list in
    // the member fields.
    CheckBoxReplacement->setChecked(ok);
    if (ok) {
        replacingWords = FormReplaceCharsOrWords->replacing_words;
        replacingCharacters = FormReplaceCharsOrWords->replacing_characters;
        matchListFile = FormReplaceCharsOrWords->match_list_fname;
        charactersToReplace = FormReplaceCharsOrWords->characters_to_replace;
        replaceChar = FormReplaceCharsOrWords->replace_char;
    }
}

void TFormRecaster::AdvGlowButtonSimplifyXMLClick()
{
    if (!FormSimplifyXML)
        FormSimplifyXML = new TFormSimplifyXML;
    // The removals are emptied before the dialog opens, and the specs are then copied from the
    // dialog whether it ended in OK or not; only OK checks the simplification option.
    xmlSpecs.Removals.clear();
    const bool ok = FormSimplifyXML->ShowModal() == TTMSStylableForm::mrOk;
    if (ok)
        RadioXMLSimplify->setChecked(true);
    xmlSpecs = FormSimplifyXML->XML_Simplifications;
}

void TFormRecaster::AdvOfficeRadioButtonNoOtherChangesClick()
{
    // Unchecks every option button of the alternatives pages but this one.
    AdvOfficeRadioButtonNoOtherChanges->setChecked(true);
    // Also clears the case buttons, which are in a group of their own.
    caseUnchanged_->setChecked(true);
}

void TFormRecaster::AdvOfficeRadioGroupWholeFolderClick()
{
    // lastMask_ holds the folder mask while a single file's name stands in the mask box. For
    // example, with mask "*.txt" and a file source "a.doc", lastMask_ becomes "*.txt" and the box
    // shows "a.doc"; choosing a folder again puts "*.txt" back.
    const QString source = ElFolderNameEditSource->Folder();
    if (QFileInfo(source).isDir()) {
        if (!lastMask_.isEmpty()) {
            myAdvFilterCombo1->setEditText(lastMask_);
            lastMask_.clear();
        }
        CheckBoxSubFolders->setEnabled(true);
    } else {
        // A source that is neither a folder nor a file only disables the sub-folder box; the mask
        // stays as it is.
        CheckBoxSubFolders->setEnabled(false);
        if (QFileInfo(source).isFile()) {
            if (lastMask_.isEmpty())
                lastMask_ = myAdvFilterCombo1->currentText();
            myAdvFilterCombo1->setEditText(QFileInfo(source).fileName());
        }
    }
}

void TFormRecaster::ElComboBoxDOStoANSIChange()
{
    // Entry 0 ("none") does not tick the codepage option; any real code page does.
    if (ElComboBoxDOStoANSI->currentIndex() > 0)
        RadioCodepage->setChecked(true);
}

int TFormRecaster::CodepageOfEntry(int index) const
{
    // The code page is the entry's first space-separated word: index 3, "1252 Latin1", gives 1252.
    // Index 0 and indexes out of range give 0.
    if (index <= 0 || index >= kCodepageEntries.size())
        return 0;
    return kCodepageEntries.at(index).section(u' ', 0, 0).toInt();
}

void TFormRecaster::ElPopupButtonLoadBNCClick(bool xml)
{
    // Both load buttons share this handler and differ only in the list file they read from the
    // user's folder.
    LoadFilterCategories(QDir(GetUserReadWriteFolder())
                             .filePath(xml ? QStringLiteral("BNC XML categories.txt")
                                           : QStringLiteral("BNC World categories.txt")));
}

bool TFormRecaster::LoadFilterCategories(const QString& file)
{
    QStringList items;
    // An unreadable or empty list file leaves the box as it was and gives false.
    if (!ReadItemLines(file, items) || items.isEmpty())
        return false;
    ElComboBoxContaining->clear();
    ElComboBoxContaining->addItems(items);
    ElComboBoxContaining->addItem(_KVANYINTHISLIST);
    // Selects the last loaded item: with three items the count is 4 (the "any in this list" entry
    // added last), so index 2, the third item, is chosen.
    ElComboBoxContaining->setCurrentIndex(ElComboBoxContaining->count() - 2);
    return true;
}

bool TFormRecaster::LoadSrtLanguages(const QString& file)
{
    QStringList items;
    // As with the filter categories, a missing or empty file keeps the box's earlier entries.
    if (!ReadItemLines(file, items) || items.isEmpty())
        return false;
    ComboBoxTalkLanguage->clear();
    ComboBoxTalkLanguage->addItems(items);
    ComboBoxTalkLanguage->setCurrentIndex(0);
    return true;
}

void TFormRecaster::NoMWUsFound(const QString& file)
{
    // The file name is set into the message's %1 placeholder.
    kv::showMessage(_KVWarning, kNoMWUsFound.arg(file), kv::DialogKind::Warning);
}

bool TFormRecaster::LoadMwuList(const QString& file)
{
    QStringList items;
    // An empty file counts as a failure, so MWU_List is replaced only by a non-empty list.
    if (!ReadItemLines(file, items) || items.isEmpty())
        return false;
    MWU_List = items;
    return true;
}

bool TFormRecaster::SourcePathToIterator(const QString& path)
{
    // A folder becomes the iterator's root as a clean absolute path. Any other path gives false,
    // which ButtonGoClick reports as not found.
    const QFileInfo info(path);
    if (info.isDir()) {
        FileAndDirIterator1.RootFolder = QDir::cleanPath(info.absoluteFilePath());
        return true;
    }
    if (info.isFile()) {
        // A file source searches its own folder with its name as the mask, so only that file is
        // found.
        FileAndDirIterator1.RootFolder = info.absolutePath();
        // The folder's mask comes back when a folder is chosen again.
        if (lastMask_.isEmpty() && myAdvFilterCombo1->currentText() != info.fileName())
            lastMask_ = myAdvFilterCombo1->currentText();
        myAdvFilterCombo1->setEditText(info.fileName());
        FileAndDirIterator1.FileMask = info.fileName();
        return true;
    }
    return false;
}

void TFormRecaster::DropSymbol(QComboBox* box, const QString& item)
{
    QLineEdit* line = box->lineEdit();
    // Nothing happens when the box has no line edit or when the text is not one of kSymbols.
    if (!line || !kSymbols.contains(item))
        return;
    // The symbol goes through kv's work-string conversion and back, so the readable form those
    // helpers produce is inserted at the cursor, replacing any selection.
    line->insert(kv::KVFormattedWorkStringToReadableString(kv::KVFormattedReadableStringToWorkString(item)));
    // A drop into the from box ticks "just one change" in the same way typing there does.
    if (box == ElComboBoxAntes)
        ElComboBoxAntesChange();
}

bool TFormRecaster::eventFilter(QObject* watched, QEvent* event)
{
    // While a run yields, Esc released anywhere in the program asks whether to stop.
    if (RGBusy && event->type() == QEvent::KeyRelease
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape
        && !static_cast<QKeyEvent*>(event)->isAutoRepeat()) {
        // Returning true keeps the Esc release from reaching the control that had the focus.
        AskStopRun();
        return true;
    }
    // Only the two line edits watched since createControls are handled. Drags from anywhere but
    // ListBoxSymbols fall through to the base class.
    for (QComboBox* box : { ElComboBoxAntes, ElComboBoxDepois }) {
        if (!box || watched != box->lineEdit())
            continue;
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            auto* e = static_cast<QDropEvent*>(event);
            if (e->source() == ListBoxSymbols) {
                e->acceptProposedAction();
                return true;
            }
        } else if (event->type() == QEvent::Drop) {
            auto* e = static_cast<QDropEvent*>(event);
            if (e->source() == ListBoxSymbols && ListBoxSymbols->currentItem()) {
                DropSymbol(box, ListBoxSymbols->currentItem()->text());
                e->acceptProposedAction();
                return true;
            }
        }
    }
    // All other events, and drags from other sources, go to the base class.
    return TFormUtilitiesBase::eventFilter(watched, event);
}

void TFormRecaster::AskStopRun()
{
    // The wait cursor is dropped so that the questions are not shown under it.
    QApplication::restoreOverrideCursor();
    // A No to the first question changes nothing and the run goes on. After a Yes the iterator is
    // asked to stop, whichever answer the second question then gets.
    if (kv::askYesNo(windowTitle(), kWantToStop)) {
        FileAndDirIterator1.RequestStop();
        if (kv::askYesNo(windowTitle(), kFinishFolderFirst)) {
            global_panic_state = 1;
        } else {
            global_panic_state = 3;
            close();
        }
    }
}

int TFormRecaster::ConfirmRuleChange(const QString& context, const QString& rule)
{
    QApplication::restoreOverrideCursor();
    // Two lines: the rule in use, then the file or place being converted.
    const QString text = Format(QStringLiteral("%s %s"), { _KVUsingTheRule, rule }) + QStringLiteral("\r\n")
        + Format(QStringLiteral("%s ... %s ..."), { _KVConvert.toLower(), context });
    // A question with Yes, Yes to all, No to all and Ignore-style buttons; 2550 is the help
    // context the dialog opens.
    const kv::DialogAnswer answer = kv::presentDialog(
        { kv::DialogKind::Question, kv::DialogButtons::YesIgnoreAll, windowTitle(), text, 2550 });
    // The answers become the integer codes that the confirmRule callback hands back to the engine;
    // any other answer, including closing the dialog, gives 5.
    switch (answer) {
    case kv::DialogAnswer::Yes:
        return 6;
    case kv::DialogAnswer::YesToAll:
        return 10;
    case kv::DialogAnswer::NoToAll:
        return 9;
    default:
        return 5;
    }
}

void TFormRecaster::ShowLemmaProgress(int n, int total)
{
    // Lets the window repaint and take clicks while the lemma file loads, so the count stays on
    // show.
    QCoreApplication::processEvents();
    ShowStatusMessage(Format(_KVNManyOutOfN, { n, total }));
}

TRecasterChoices TFormRecaster::Choices() const
{
    // Reads the window's state only, with no questions and no files loaded, so the set-up code can
    // work on a plain value.
    TRecasterChoices c;
    c.source = ElFolderNameEditSource->Folder();
    // The counts come from the search that ButtonGoClick ran just before.
    c.filesFound = FileAndDirIterator1.fGetTotalFilesFound();
    const QString root = QDir::cleanPath(FileAndDirIterator1.RootFolder);
    // Files in folders other than the root are counted as sub-folder files: a root with 10 files
    // and one sub-folder with 4 gives filesFound 14 and filesInSubFolders 4.
    for (int i = 0; i < FileAndDirIterator1.fGetTotalFolders(); ++i) {
        const TFolderful& f = FileAndDirIterator1.fGetOneFolderful(i);
        if (QDir::cleanPath(f.fGetDirName()) != root)
            c.filesInSubFolders += f.fGetTotalFiles();
    }
    // FileExtensions is a set, so each extension appears once, and sorting fixes their order.
    c.extensionsFound = QStringList(FileExtensions.begin(), FileExtensions.end());
    c.extensionsFound.sort();

    c.filterActivated = CheckBoxFilter->isChecked();
    // With none of the three action buttons checked, the action is TFno_filtering.
    c.filterAction = RadioFilterMove->isChecked() ? TFMove
        : RadioFilterDelete->isChecked()          ? TFdelete
        : RadioFilterCopy->isChecked()            ? TFCopy
                                                  : TFno_filtering;
    c.filterPlace = RadioPlaceBefore->isChecked() ? TFFP_before
        : RadioPlaceBetween->isChecked()          ? TFFP_between
                                                  : TFFP_anywhere;
    c.copyOrMoveFolder = ElFolderNameEditCopyOrMove->Folder();
    c.containingText = ElComboBoxContaining->currentText();
    // Every listed item except the "any in this list" entry counts as a search item, whichever
    // item is selected.
    for (int i = 0; i < ElComboBoxContaining->count(); ++i)
        if (ElComboBoxContaining->itemText(i) != _KVANYINTHISLIST)
            c.containingItems << ElComboBoxContaining->itemText(i);
    c.beforeText = EditBefore->text();
    c.between1 = EditBetween1->text();
    c.between2 = EditBetween2->text();
    c.filterAddTxt = CheckBoxFilterAddTxt->isChecked();
    c.filterIntoUnicode = CheckBoxFilterIntoUnicode->isChecked();
    c.filterBuildSubDir = CheckBoxFilterBuildSubDir->isChecked();
    c.copyMissed = CheckBoxFilterCopyMissed->isChecked();
    c.missedFolder = ElFolderNameEditMissed->Folder();

    c.conversionActivated = CheckBoxRecaster->isChecked();
    c.overwriteSources = RadioOverwrite->isChecked();
    c.targetFolder = ElFolderNameEditTarget->Folder();
    c.preserveDates = CheckBoxPreserveDates->isChecked();
    c.copyUnconverted = CheckBoxCopyUnconverted->isChecked();
    // The kinds come from the page last chosen for them, also while the results are on show.
    const TAdvOfficePage* conv = workPage_ ? workPage_ : PageControlConversion->ActivePage();
    // ConversionPage::Results results only when no working page has been stored yet and Results is
    // on show.
    c.conversionPage = conv == TabSheetExtract ? ConversionPage::Extract
        : conv == TabSheetWholeFiles           ? ConversionPage::WholeFiles
        : conv == TabSheetResults              ? ConversionPage::Results
                                               : ConversionPage::WithinFiles;
    c.extractBegin = EditExtractBegin->text();
    c.extractContains = EditExtractContains->text();
    c.extractEnd = EditExtractEnd->text();
    c.extractChunkMarker = EditExtractChunkMarker->text();

    c.cutHeader = CheckBoxCutHeader->isChecked();
    c.headerEnd = EditHeaderEnd->text();
    c.mwuProcessing = CheckBoxMWU->isChecked();
    c.mwu = mwuSpecs;
    // Both flags come from the multi-word dialog's last result, not from any check box.
    c.mwuInsertMarkup = mwuSpecs.add_tags;
    c.mwuReplaceSpace = mwuSpecs.insert_char;
    c.replacement = CheckBoxReplacement->isChecked();
    c.replacingWords = replacingWords;
    c.replacingCharacters = replacingCharacters;
    c.matchListFile = matchListFile;
    c.charactersToReplace = charactersToReplace;
    c.replaceChar = replaceChar;
    c.oneChange = CheckBoxOneChange->isChecked();
    c.insertNumbering = CheckBoxInsertNumbering->isChecked();
    // Tells the set-up whether numbering settings exist at all; they are copied only in that case.
    c.numberingDialogMade = FormInsertNumbering != nullptr;
    if (FormInsertNumbering)
        c.numbering = FormInsertNumbering->specifications;
    c.multipleChanges = CheckBoxMultipleChanges->isChecked();
    c.ruleFile = ElFileNameEditConversionFile->FileName();
    c.fromText = ElComboBoxAntes->currentText(); // as typed: the rule maker reads <Enter> and <Tab>
    c.toText = ElComboBoxDepois->currentText();
    c.caseSensitive = CheckBoxCaseSensitive->isChecked();
    c.wholeWord = CheckBoxWholeWord->isChecked();
    c.confirmEach = CheckBoxConfirmEach->isChecked();
    c.literal = CheckBoxLiteral->isChecked();
    c.cutSpaces = CheckBoxCutSpaces->isChecked();
    c.cutEnters = CheckBoxCutEnters->isChecked();
    c.withinIntoUnicode = CheckBoxWithinIntoUnicode->isChecked();

    c.addTxt = CheckBoxAddTxt->isChecked();
    c.curlies = CheckBoxCurlies->isChecked();
    c.wholeIntoUnicode = CheckBoxWholeIntoUnicode->isChecked();
    c.removeLineBreaks = CheckBoxRemoveLineBreaks->isChecked();
    c.paraMarker = EditParaMarker->text();
    // The alternatives page on show is recorded along with every option button, so the set-up can
    // tell which page the choice belongs to.
    const TAdvOfficePage* alt = PageControlAlternatives->ActivePage();
    c.alternatives = alt == TabSheetMarkup ? AlternativesPage::Markup
        : alt == TabSheetDocuments         ? AlternativesPage::Documents
        : alt == TabSheetNonUnicode        ? AlternativesPage::NonUnicode
        : alt == TabSheetOther             ? AlternativesPage::Other
                                           : AlternativesPage::None;
    c.fromUnix = RadioFromUnix->isChecked();
    c.encrypting = RadioEncrypting->isChecked();
    c.encryptStr = EditEncrypt->text();
    c.lemmatising = RadioLemmatising->isChecked();
    c.lemmaFile = ElFileNameEditLemma->FileName();
    c.srt = RadioSRT->isChecked();
    c.srtLanguage = ComboBoxTalkLanguage->currentText();
    c.srtSecondsToAdd = SpinEditSRTSeconds->value();
    // The hidden caseUnchanged_ button gives CaseChange::None.
    c.caseChange = RadioCapitals->isChecked() ? CaseChange::Capitals
        : RadioLowerCase->isChecked()         ? CaseChange::Lower
        : RadioTitleCase->isChecked()         ? CaseChange::Title
                                              : CaseChange::None;
    c.xmlSimplify = RadioXMLSimplify->isChecked();
    c.xml = xmlSpecs;
    c.angleBracketWords = RadioAngleBracketWords->isChecked();
    c.swapTags = RadioSwapTags->isChecked();
    c.tagsNotToSwap = EditTagsNotToSwap->text();
    c.cocoaToWordTag = RadioCOCOAToWordTag->isChecked();
    c.cocoaToTagWord = RadioCOCOAToTagWord->isChecked();
    c.entities = RadioEntities->isChecked();
    c.entityFile = ElFileNameEditEntities->FileName();
    c.removeTags = RadioRemoveTags->isChecked();
    c.tagSpan = SpinEditTagSpan->value();
    c.columnTagged = RadioColumnTagged->isChecked();
    c.columnTemplates = columnTemplates;
    c.fromDocuments = RadioFromDocuments->isChecked();
    c.fromTMX = RadioFromTMX->isChecked();
    c.codepage = RadioCodepage->isChecked();
    // Stored as a number, and 0 for "none".
    c.codepageNumber = CodepageOfEntry(ElComboBoxDOStoANSI->currentIndex());
    return c;
}

void TFormRecaster::addRow(const QString& a, const QString& b, int n)
{
    // Both texts and the count go into one model row.
    ResultsModel->add({ a, b, n });
}

void TFormRecaster::ButtonGoClick()
{
    // A run yields to the message loop between files: a second click then must not start
    // another run inside the first.
    if (RGBusy)
        return;
    // Each run starts from empty results, empty extensions and zero counts.
    ResultsModel->clear();
    FileExtensions.clear();
    convert_successful = filter_successful = 0;
    // After a run has finished with its results on show, the button reads "Close", and a click
    // then closes the window instead of running again.
    if (ButtonOK->text() == _KVClose && resultsOnShow()) {
        close();
        return;
    }
    ButtonOK->setText(_KVOK);
    files_found = 0;
    // Texts that are not UTF-8 are read in the code page of the main language as it is now.
    kv::followMainLanguageCodePages();
    // A folder typed after a single file was chosen takes the folder's mask again.
    AdvOfficeRadioGroupWholeFolderClick();
    // conversion_wanted is what ProcessAFile checks before each file, so unticking the box during
    // the run does not change it.
    conversion_wanted = CheckBoxRecaster->isChecked();
    ResetProgressPanels(false);
    RGBusy = true;
    setBusy(true);
    // The application-wide filter lets eventFilter see an Esc release in any window while RGBusy
    // is set.
    qApp->installEventFilter(this);
    global_panic_state = 0;
    FileAndDirIterator1.Clear();
    // The mask comes from the box's text; SourcePathToIterator below replaces it for a single-file
    // source.
    FileAndDirIterator1.FileMask = MasksOfEntry(myAdvFilterCombo1->currentText());
    const QString source = ElFolderNameEditSource->Folder();
    // An empty source is not an error here: no files are searched, and it is left to the set-up's
    // checks.
    const bool sourceFound = source.trimmed().isEmpty() || SourcePathToIterator(source);
    if (!source.trimmed().isEmpty() && sourceFound) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // The sub-folder box counts only when it is enabled, so a single-file source never
        // searches sub-folders.
        FileAndDirIterator1.SearchSubFolders
            = CheckBoxSubFolders->isEnabled() && CheckBoxSubFolders->isChecked();
        int folders = 0;
        // Shows each folder as it is searched with a running count. Returning false once a stop
        // has been asked ends the search.
        FileAndDirIterator1.OnSearchingFolder = [this, &folders](const QString& folder) {
            ShowStatusMessage(Format(QStringLiteral("%s (%.0n)"), { folder, ++folders }));
            return global_panic_state == 0;
        };
        FileAndDirIterator1.IterateFindingFiles();
        // Extensions are kept lower-cased with a dot: "Report.TXT" gives ".txt", and a file with
        // no suffix adds an empty string.
        for (const QString& name : FileAndDirIterator1.AllFullNames()) {
            const QString suffix = QFileInfo(name).suffix().toLower();
            FileExtensions.insert(suffix.isEmpty() ? QString() : u'.' + suffix);
        }
        QApplication::restoreOverrideCursor();
    }

    // Undoes what the start of the run set: the event filter, RGBusy, the progress panels and the
    // busy state. Each early return calls it.
    const auto endRun = [this] {
        qApp->removeEventFilter(this);
        RGBusy = false;
        ResetProgressPanels(true);
        setBusy(false);
    };
    if (!sourceFound) {
        kv::showMessage(windowTitle(), Format(kSourceNotFound, { source }), kv::DialogKind::Warning);
        endRun();
        return;
    }
    TRecasterChoices choices = Choices();
    // The engine is needed only when something is activated; with both off, the set-up still runs
    // and gives its own refusal.
    if ((choices.conversionActivated || choices.filterActivated) && !link_->available()) {
        kv::showError(kNoEngine);
        endRun();
        return;
    }
    // plan is a member, so ProcessAFile and the code after the run read the kinds and settings
    // that the set-up confirmed.
    const TSetUpOutcome outcome = ConversionSetUpAndConfirmed(choices, plan, link_->services());
    if (!outcome.confirmed) {
        endRun();
        return;
    }
    // Copies an earlier run made from these texts into the target folder (and
    // left as they were) are replaced only when the user says so.
    recaster::TSetAsideCopies setAside(plan.TargetFolder);
    runCopies_.clear();
    // Earlier copies matter only when converted files go to a target folder; over-writing the
    // sources makes no copies.
    if (plan.converting && plan.ConvertToOtherDir && !plan.TargetFolder.isEmpty()) {
        QSet<QString> sources;
        for (const QString& name : FileAndDirIterator1.AllFullNames())
            sources.insert(QDir::cleanPath(name));
        const QList<recaster::TEarlierCopy> earlier
            = recaster::OwnCopiesStillThere(plan.TargetFolder, sources);
        if (!earlier.isEmpty()) {
            // Yes sets the earlier copies aside to be replaced, No leaves them as they are, and
            // Cancel or closing the dialog ends the run before any file is touched.
            switch (kv::askYesNoCancel(windowTitle(),
                EarlierCopiesQuestion(plan.TargetFolder, earlier.size()), kv::DialogKind::Question, 2550)) {
            case kv::DialogAnswer::Yes:
                setAside.SetAside(earlier);
                break;
            case kv::DialogAnswer::No:
                break;
            default:
                endRun();
                return;
            }
        }
    }
    // The Files page shows during the run, so the progress and status stay on view.
    PageControlMain->setActivePage(TabSheetFiles);
    tag_span = plan.tag_span;
    ConvertToOtherDir = plan.ConvertToOtherDir;
    // The lemma count is shown only when more than 50 entries were loaded; otherwise the message
    // is cleared.
    ShowStatusMessage(
        outcome.lemmaEntries > 50 ? Format(_KVNManyLemmaForms, { outcome.lemmaEntries }) : QString());
    ShowStatusMessage(Format(_KVNTotalFilesToProcess, { double(choices.filesFound) }));

    // The engine reports progress and asks about rules through these callbacks, which all reach
    // back into this window.
    TRunCallbacks callbacks;
    callbacks.thisProgress = [this](int p) { return SetThisProgressPosition(p); };
    callbacks.overallProgress = [this](int p) { return SetOverallProgressPosition(p); };
    callbacks.lemmaProgress = [this](int n, int total) { ShowLemmaProgress(n, total); };
    callbacks.confirmRule
        = [this](const QString& context, const QString& rule) { return ConfirmRuleChange(context, rule); };
    link_->BeginRun(plan, callbacks);
    // The iterator calls ProcessAFile for each file found in the search above, in the order it
    // found them.
    FileAndDirIterator1.OnProcessingAFile
        = [this](const QString& full, const TSearchRec& rec) { ProcessAFile(full, rec); };
    ShowProgressAtController();
    FileAndDirIterator1.ProcessAllFilesFound();
    // FinishRun gives the number of files copied unchanged, which the summary shows when
    // copy-unconverted is on.
    const int copied = link_->FinishRun();
    // Earlier copies whose text failed this time come back; the copies written
    // are recorded for the next run.
    setAside.Finish();
    // The list of copies is written for the next run. If it cannot be written, the reason becomes
    // a row of its own under the list's name.
    if (plan.converting && plan.ConvertToOtherDir && !runCopies_.isEmpty()) {
        QString error;
        if (!recaster::RecordCopies(plan.TargetFolder, runCopies_, &error))
            addRow(
                recaster::earlierCopiesListName(plan.TargetFolder), QStringLiteral("not written: ") + error);
    }

    // Summary rows follow the files' rows: a heading, then successes out of the files processed.
    if (plan.converting) {
        addRow(_KVConversion);
        addRow(Format(_KVNManyXedOutOfN, { convert_successful, _KVSuccessfullyProcessed, files_found }));
        if (plan.CopyUnconverted && copied > 0)
            addRow(Format(
                _KVNManyXedOutOfN, { copied, Format(_KVAlsoCopiedTo, { _KVUnchanged }), files_found }));
    }
    if (plan.filtering) {
        addRow(_KVFilters);
        addRow(Format(_KVNManyXedOutOfN, { filter_successful, _KVSuccessfullyProcessed, files_found }));
    }
    // Selects a row near the end, so the summary is in view: with 12 rows that is row 7, and with
    // three rows or fewer it is row 1.
    KVSimpleVirtualGridResults->selectRow(std::max(1, ResultsModel->rowCount() - 5));
    // The same clean-up as endRun, done here in steps so that the page switch comes before the
    // panels reset.
    qApp->removeEventFilter(this);
    RGBusy = false;
    // Results come to the front only after a conversion; a run that only filtered stays on the
    // Files page.
    if (plan.converting) {
        PageControlMain->setActivePage(TabSheetConversion);
        PageControlConversion->setActivePage(TabSheetResults);
    }
    ResetProgressPanels(true);
    setBusy(false);
    // The status bar ends with the run's outcome.
    QStringList ended;
    if (plan.converting)
        ended << _KVConversion
                + Format(_KVNManyXedOutOfN, { convert_successful, _KVSuccessfullyProcessed, files_found });
    if (plan.filtering)
        ended << _KVFilters
                + Format(_KVNManyXedOutOfN, { filter_successful, _KVSuccessfullyProcessed, files_found });
    if (global_panic_state != 0)
        ended << _KVStopped;
    ShowStatusMessage(ended.join(QStringLiteral("; ")));
    // "Close" ends the program only while the results are on show.
    if (resultsOnShow())
        ButtonOK->setText(_KVClose);
}

void TFormRecaster::ProcessAFile(const QString& fullName, const TSearchRec& rec)
{
    // A stop request skips every file after it, before the count or the progress bars move.
    if (global_panic_state != 0)
        return;
    ++files_found;
    // total is at least 1, so an empty search cannot divide by zero.
    const int64_t total = std::max<int64_t>(1, FileAndDirIterator1.fGetTotalFilesFound());
    // The files done so far on the overall bar; the current bar fills when
    // this file is done.
    SetOverallProgressPosition(int(int64_t(files_found - 1) * 100 / total));
    SetThisProgressPosition(0);
    // The guard runs on every return below. With 4 files, the third starts the overall bar at 50
    // and leaves it at 75.
    const auto fileDone = qScopeGuard([this, total] {
        SetThisProgressPosition(100);
        SetOverallProgressPosition(int(int64_t(files_found) * 100 / total));
    });
    // The filter comes first. A file the filter takes is counted, gets its row and is then left
    // out of conversion.
    if (plan.filtering && plan.filter_action != TFno_filtering) {
        ShowStatusMessage(Format(_KVFilteringX, { fullName }));
        QString problem;
        const bool taken = link_->FilterFile(fullName, problem);
        if (taken) {
            ++filter_successful;
            addRow(Format(_KVXFiltered, { u'"' + fullName + u'"' }));
        }
        // A problem gets its own row whether or not the file was taken.
        if (!problem.isEmpty())
            addRow(fullName, problem);
        if (taken)
            return;
    }
    // Nothing is converted when the box was off at the start of the run or the plan has no kinds.
    if (!conversion_wanted || plan.kinds == 0)
        return;
    ShowStatusMessage(Format(_KVConvertingX, { fullName }));
    // The root folder and the target folder are passed along, together with the file's time.
    const TFileOutcome out
        = link_->ConvertFile(fullName, FileAndDirIterator1.RootFolder, plan.TargetFolder, rec.Time);
    // A failed or unsure file's row says why, when the engine knows.
    const auto marked = [&out](const QString& mark) {
        return out.reason.isEmpty() ? mark : mark + QStringLiteral(": ") + out.reason;
    };
    // Only LooksOK counts as a success. The other results give one row with their mark and the
    // engine's reason, when it has one.
    switch (out.result) {
    case FileResult::Failed:
        addRow(fullName, marked(QStringLiteral("FAILED")));
        break;
    case FileResult::Unsure:
        addRow(fullName, marked(QStringLiteral("????")));
        break;
    case FileResult::LooksOK:
        ++convert_successful;
        // One row per converted output with its count, and each pair is recorded for the list of
        // copies written after the run.
        for (const TConvertedOutput& o : out.outputs) {
            addRow(fullName, o.fileName, o.changes);
            runCopies_.append({ fullName, o.fileName });
        }
        break;
    case FileResult::Unchanged:
        addRow(fullName, marked(QStringLiteral("unchanged")));
        break;
    }
    // Notes from the engine follow as extra rows for the same file.
    for (const QString& note : out.notes)
        addRow(fullName, note);
}

QString TFormRecaster::EarlierCopiesQuestion(const QString& target, qsizetype count)
{
    // The count sets the wording: 1 gives "1 converted copy", "it" and "it is"; 3 gives "3
    // converted copies", "them" and "they are".
    return QStringLiteral("The target folder %1 holds %2 that an earlier run of Recaster7 made from "
                          "these texts (unchanged since). Replace %3 with this run's copies?\r\r"
                          "Yes replaces %3 (an earlier copy comes back if its text fails to convert "
                          "now); No leaves %3 as %4, and those texts are not converted again; "
                          "Cancel stops here.")
        .arg(QDir::toNativeSeparators(target),
            count == 1 ? QStringLiteral("1 converted copy")
                       : QStringLiteral("%1 converted copies").arg(count),
            count == 1 ? QStringLiteral("it") : QStringLiteral("them"),
            count == 1 ? QStringLiteral("it is") : QStringLiteral("they are"));
}

void TFormRecaster::openResultFile(int column)
{
    const QModelIndex current = KVSimpleVirtualGridResults->currentIndex();
    // With no current row, or a row beyond the model's end, nothing opens.
    if (!current.isValid() || current.row() >= ResultsModel->rowCount())
        return;
    const TRecasterResultRow& r = ResultsModel->rows().at(current.row());
    const QString file = column == 0 ? r.first : r.second;
    // Only an existing file opens, so summary rows and notes, whose texts are not paths, are
    // passed over.
    if (QFileInfo(file).isFile())
        TryToEdit(windowHandle(), file, GetUserReadWriteFolder());
}

void TFormRecaster::ViewSource1Click()
{
    openResultFile(0);
}

void TFormRecaster::Viewconvertedfile1Click()
{
    openResultFile(1);
}
