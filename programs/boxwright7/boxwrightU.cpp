/*
 * A window of twelve pages of file tools: compare two files, dates, highlighter, lemma file, tags,
 * move, count or delete, rename, splitter, joiner, chunker and holes. createControls builds and
 * connects every page, and FormCreate sets the starting state and size. Most actions check the
 * page's fields, reset global_panic_state, call setRunning(true), let a file iterator or engine
 * work through callbacks, then call setRunning(false) and report. global_panic_state is the shared
 * stop flag: a status panel raises it and stopRequested reads it after yielding. Callbacks that
 * capture a handler's locals are cleared before the handler returns.
 */
#include "boxwrightU.h"

#include "Kvane_error_dlgs_1.h"
#include "Kvane_strings.h"
#include "My_kpsmall.h"
#include "My_types.h"
#include "ansi_text.h"
#include "kv_batch_dialogs.h"
#include "kv_controls.h"
#include "kv_file_batch.h"
#include "kv_file_chunker.h"
#include "file_joining.h"
#include "kv_text_stringlist.h"
#include "lemma_tags.h"
#include "OneTextFileShowerF.h"
#include "simple_searchlist.h"
#include "codepages.h"
#include "text_splitting.h"
#include "kv_file_names.h"
#include "kv_files.h"
#include "kv_format.h"
#include "kv_open_with.h"
#include "kv_path_edits.h"
#include "kv_status_bar.h"
#include "kv_styles.h"
#include "kvhub7.h"
#include "tool_data_module.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QStorageInfo>
#include <QTabBar>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Pairs of description and mask, each followed by '|': the form the file-name edits take as
// filters.
const QString kTextFilter = QStringLiteral("Text files (*.txt)|*.txt|All files (*.*)|*.*|");
// Entries of the file-type combos. FileFilterWithinFilterText takes the masks from the parentheses
// of the chosen entry, and the lemma page offers only the first three.
const QStringList kFilterItems = { QStringLiteral("All files (*.*)"), QStringLiteral("Text files (*.txt)"),
    QStringLiteral("Web files (*.xml;*.htm;*.html)"), QStringLiteral("Excel files (*.xls;*.xlsx)"),
    QStringLiteral("Word files (*.doc;*.docx)") };

// Help contexts of the pages, in page order.
constexpr int kPageHelp[12] = { 4160, 5600, 6050, 5980, 5990, 5500, 5890, 4190, 2450, 4670, 4180, 5630 };
// The same number as the chunker page's entry in kPageHelp; used when offering to make a folder
// for chunks.
constexpr int kChunkerHelp = 4180;

// The window opens no larger than this, so it fits a 1366 x 768 screen with its frame.
constexpr int kMaxOpeningWidth = 1340;
constexpr int kMaxOpeningHeight = 700;

// Lines shown at most in a message that lists files.
constexpr int kListedInMessage = 20;

QString shortName(const QString& fullName)
{
    return QFileInfo(fullName).fileName();
}

// The first lines of a list for a message, with "etc." when there are more.
QString firstLines(const QStringList& lines)
{
    // Gives up to kListedInMessage lines, plus _KVEtc as an extra line when there are more: 25
    // lines give 20 and the etc line, joined with CRLF.
    QStringList shown = lines.mid(0, kListedInMessage);
    if (lines.size() > kListedInMessage)
        shown << _KVEtc;
    return shown.join(QStringLiteral("\r\n"));
}

template <class T> T* named(T* w, const QString& name)
{
    // Returns the widget itself, so each control is created, parented and named in one expression.
    w->setObjectName(name);
    return w;
}

QCheckBox* checkBox(const QString& name, const QString& caption, bool on, QWidget* parent)
{
    auto* box = named(new QCheckBox(caption, parent), name);
    box->setChecked(on);
    return box;
}

QLineEdit* lineEdit(const QString& name, const QString& text, QWidget* parent)
{
    return named(new QLineEdit(text, parent), name);
}

TElFolderNameEdit* folderEdit(const QString& name, const QString& label, QWidget* parent)
{
    auto* e = named(new TElFolderNameEdit(parent), name);
    e->setLabelText(label);
    return e;
}

TElFileNameEdit* fileEdit(
    const QString& name, const QString& label, TElFileNameEdit::DialogKind kind, QWidget* parent)
{
    auto* e = named(new TElFileNameEdit(parent), name);
    e->setLabelText(label);
    e->setDialogKind(kind);
    // Every file edit starts with the text filter; the chunker's edits replace it after creation.
    e->setFilter(kTextFilter);
    return e;
}

TElSpinEdit* spinEdit(const QString& name, int min, int max, int value, QWidget* parent)
{
    // The arguments are the range and the start value: spinEdit(name, 5, 100000, 5, p) allows 5 to
    // 100000 and starts at 5.
    return named(new TElSpinEdit(min, max, value, parent), name);
}

TAdvGlowButton* button(const QString& name, const QString& caption, QWidget* parent)
{
    return named(new TAdvGlowButton(caption, parent), name);
}

TAdvComboBox* filterCombo(const QString& name, QWidget* parent)
{
    auto* c = named(new TAdvComboBox(kFilterItems, parent), name);
    c->setItemIndex(0);
    return c;
}

TAdvOfficePage* page(const QString& name, const QString& caption)
{
    // A page has no parent until it is added to PageControl1 at the end of createControls.
    return named(new TAdvOfficePage(caption), name);
}

// The masks of a filter entry: "Text files (*.txt)" gives "*.txt"; an entry without
// parentheses is taken as masks itself.
QString FileFilterWithinFilterText(const QString& text)
{
    // The last '(' and ')' are used, so "Web files (*.xml;*.htm;*.html)" gives
    // "*.xml;*.htm;*.html". Without a proper pair, the whole trimmed text is the mask, and an
    // empty text gives an empty mask.
    const qsizetype open = text.lastIndexOf(u'(');
    const qsizetype close = text.lastIndexOf(u')');
    if (open < 0 || close < open)
        return text.trimmed();
    return text.mid(open + 1, close - open - 1).trimmed();
}

// The writable mounted folder with the most free space (the home folder when none is found).
QString DriveWithMostFreeSpace()
{
    // most starts at -1, so a volume with 0 bytes free can still be chosen. The strict comparison
    // keeps the first of several equally free volumes.
    QString best = QDir::homePath();
    qint64 most = -1;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        // Invalid, unready and read-only volumes are skipped, and a volume wins only when its root
        // folder is writable too.
        if (!v.isValid() || !v.isReady() || v.isReadOnly())
            continue;
        if (v.bytesAvailable() > most && QFileInfo(v.rootPath()).isWritable()) {
            most = v.bytesAvailable();
            best = v.rootPath();
        }
    }
    return best;
}

// A name part (mask, template, date format) may not hold a separator or control character.
bool holdsSeparatorOrControl(const QString& text)
{
    // Both slash kinds count on every platform, as do characters below 0x20 and DEL (0x7F).
    return std::any_of(text.begin(), text.end(),
        [](QChar c) { return c == u'/' || c == u'\\' || c.unicode() < 0x20 || c.unicode() == 0x7F; });
}

} // namespace

// ---------------------------------------------------------------- Radio group

TAdvOfficeRadioGroup::TAdvOfficeRadioGroup(
    const QString& name, const QString& caption, const QStringList& items, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(name);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(caption, this);
    auto* layout = new QVBoxLayout(group);
    for (int i = 0; i < items.size(); ++i) {
        // Each button gets an object name of its own, name_0, name_1 and so on; a click on any of
        // them emits the group's clicked signal.
        auto* b = named(new QRadioButton(items[i], group), name + u'_' + QString::number(i));
        connect(b, &QRadioButton::clicked, this, &TAdvOfficeRadioGroup::clicked);
        layout->addWidget(b);
        buttons_ << b;
    }
    outer->addWidget(group);
}

int TAdvOfficeRadioGroup::ItemIndex() const
{
    // The index of the first checked button, or -1 when none is checked, as in the century group
    // before any choice.
    for (int i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->isChecked())
            return i;
    return -1;
}

void TAdvOfficeRadioGroup::setItemIndex(int index)
{
    // QList::value gives nullptr for an index out of range, so such an index changes nothing.
    if (QRadioButton* b = buttons_.value(index))
        b->setChecked(true);
}

// ---------------------------------------------------------------- Window

TFormBoxwright::TFormBoxwright(QWidget* parent)
    : TFormUtilitiesBase(parent)
{
    setObjectName(QStringLiteral("FormBoxwright"));
    // The controls must exist before FormCreate sets their starting values.
    createControls();
    FormCreate();
}

TFormBoxwright::~TFormBoxwright()
{
    FormDestroy();
}

void TFormBoxwright::createControls()
{
    setWindowTitle(Tool_Name(ttBoxwright));
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    PageControl1 = named(new TAdvOfficePager(client), QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1);
    setCentralWidget(client);
    // Short names for the two dialog kinds: open for inputs, save for result files.
    const auto dkOpen = TElFileNameEdit::dkOpen;
    const auto dkSave = TElFileNameEdit::dkSave;

    // Compare 2 Files
    TabSheetCompare2Files = page(QStringLiteral("TabSheetCompare2Files"), QStringLiteral("Compare 2 Files"));
    {
        auto* l = new QVBoxLayout(TabSheetCompare2Files);
        ElFileNameEditCompare1 = fileEdit(QStringLiteral("ElFileNameEditCompare1"), QStringLiteral("File 1"),
            dkOpen, TabSheetCompare2Files);
        ElFileNameEditCompare2 = fileEdit(QStringLiteral("ElFileNameEditCompare2"), QStringLiteral("File 2"),
            dkOpen, TabSheetCompare2Files);
        ButtonCompare
            = button(QStringLiteral("ButtonCompare"), QStringLiteral("Compare"), TabSheetCompare2Files);
        LabelMatchPercent = named(new QLabel(TabSheetCompare2Files), QStringLiteral("LabelMatchPercent"));
        ElCheckGroupCompareResults = named(new QGroupBox(QStringLiteral("Results"), TabSheetCompare2Files),
            QStringLiteral("ElCheckGroupCompareResults"));
        auto* results = new QVBoxLayout(ElCheckGroupCompareResults);
        const char* captions[4]
            = { "same size", "same contents", "same file attributes", "same time && date" };
        for (int i = 0; i < 4; ++i) {
            // Results of the last comparison, not settings: no object name, so never stored.
            // "&&" is how a caption shows an ampersand (a lone "&" marks the next character
            // as the key to press).
            CompareResults[i] = new QCheckBox(QString::fromLatin1(captions[i]), ElCheckGroupCompareResults);
            // The results can be read but not changed: mouse clicks pass through and the boxes
            // never take the focus; only ButtonCompareClick checks them.
            CompareResults[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
            CompareResults[i]->setFocusPolicy(Qt::NoFocus);
            results->addWidget(CompareResults[i]);
        }
        // Both delete buttons start disabled (in FormCreate) and are enabled only when a
        // comparison finds perfect duplicates.
        ButtonDeleteFile1 = button(
            QStringLiteral("ButtonDeleteFile1"), QStringLiteral("Delete File 1"), TabSheetCompare2Files);
        ButtonDeleteFile2 = button(
            QStringLiteral("ButtonDeleteFile2"), QStringLiteral("Delete File 2"), TabSheetCompare2Files);
        l->addWidget(ElFileNameEditCompare1);
        l->addWidget(ElFileNameEditCompare2);
        auto* row = new QHBoxLayout;
        row->addWidget(ButtonCompare);
        row->addWidget(LabelMatchPercent, 1);
        l->addLayout(row);
        l->addWidget(ElCheckGroupCompareResults);
        auto* del = new QHBoxLayout;
        del->addWidget(ButtonDeleteFile1);
        del->addWidget(ButtonDeleteFile2);
        del->addStretch();
        l->addLayout(del);
        l->addStretch();
    }

    // Dates
    AdvOfficePageDates = page(QStringLiteral("AdvOfficePageDates"), QStringLiteral("Dates"));
    {
        QWidget* p = AdvOfficePageDates;
        auto* l = new QVBoxLayout(p);
        ElFolderNameEditDateTimeInput = folderEdit(
            QStringLiteral("ElFolderNameEditDateTimeInput"), QStringLiteral("Folder to process"), p);
        AdvFileNameEditDatesAndTimes = fileEdit(
            QStringLiteral("AdvFileNameEditDatesAndTimes"), QStringLiteral("Results file"), dkSave, p);
        // A results name typed without an extension gets .txt.
        AdvFileNameEditDatesAndTimes->setDefaultExt(QStringLiteral("txt"));
        AdvEditMaskTime = lineEdit(QStringLiteral("AdvEditMaskTime"), QStringLiteral("YYYY"), p);
        AdvOfficeCheckBoxSubFoldersTooDates = checkBox(QStringLiteral("AdvOfficeCheckBoxSubFoldersTooDates"),
            QStringLiteral("and sub-folders too"), true, p);
        // No item is checked when the group is built, so ItemIndex gives -1 and centuryChoice
        // gives None until one is chosen.
        AdvOfficeRadioGroupCentury = new TAdvOfficeRadioGroup(QStringLiteral("AdvOfficeRadioGroupCentury"),
            QStringLiteral("Century if two characters"),
            { QStringLiteral("19th"), QStringLiteral("20th"), QStringLiteral("21st") }, p);
        AdvGlowButtonDatesTimesOK
            = button(QStringLiteral("AdvGlowButtonDatesTimesOK"), QStringLiteral("Make list using Mask"), p);
        AdvGlowButtonShowDatesTimes = button(
            QStringLiteral("AdvGlowButtonShowDatesTimes"), QStringLiteral("Show file Dates && Times"), p);
        l->addWidget(ElFolderNameEditDateTimeInput);
        l->addWidget(AdvOfficeCheckBoxSubFoldersTooDates);
        l->addWidget(AdvFileNameEditDatesAndTimes);
        auto* form = new QFormLayout;
        form->addRow(QStringLiteral("Mask"), AdvEditMaskTime);
        l->addLayout(form);
        l->addWidget(AdvOfficeRadioGroupCentury);
        auto* row = new QHBoxLayout;
        row->addWidget(AdvGlowButtonDatesTimesOK);
        row->addWidget(AdvGlowButtonShowDatesTimes);
        row->addStretch();
        l->addLayout(row);
        l->addStretch();
    }

    // Highlighter
    AdvOfficePageHighlighter
        = page(QStringLiteral("AdvOfficePageHighlighter"), QStringLiteral("Highlighter"));
    {
        QWidget* p = AdvOfficePageHighlighter;
        auto* l = new QVBoxLayout(p);
        AdvFileNameEditHighlighter = fileEdit(
            QStringLiteral("AdvFileNameEditHighlighter"), QStringLiteral("Source text"), dkOpen, p);
        AdvFileNameEditHighlightWords = fileEdit(QStringLiteral("AdvFileNameEditHighlightWords"),
            QStringLiteral("list of highlight words"), dkOpen, p);
        AdvGlowButtonHighlight
            = button(QStringLiteral("AdvGlowButtonHighlight"), QStringLiteral("Load text && words"), p);
        AdvGlowButtonHighlighterEdit
            = button(QStringLiteral("AdvGlowButtonHighlighterEdit"), QStringLiteral("Edit"), p);
        l->addWidget(AdvFileNameEditHighlighter);
        l->addWidget(AdvFileNameEditHighlightWords);
        auto* row = new QHBoxLayout;
        row->addWidget(AdvGlowButtonHighlight);
        row->addWidget(AdvGlowButtonHighlighterEdit);
        row->addStretch();
        l->addLayout(row);
        l->addStretch();
    }

    // Lemma file
    AdvOfficePageLemmaFile = page(QStringLiteral("AdvOfficePageLemmaFile"), QStringLiteral("Lemma file"));
    {
        QWidget* p = AdvOfficePageLemmaFile;
        auto* l = new QFormLayout(p);
        MyOpenFolderDialogLemmaFile
            = named(new TMyOpenFolderDialog(p), QStringLiteral("MyOpenFolderDialogLemmaFile"));
        MyOpenFolderDialogLemmaFile->setLabelText(QStringLiteral("Folder"));
        // Only the first three entries are offered: all, text and web files.
        myAdvFilterComboLemma
            = named(new TAdvComboBox(kFilterItems.mid(0, 3), p), QStringLiteral("myAdvFilterComboLemma"));
        myAdvFilterComboLemma->setItemIndex(0);
        // The context edits start with defaults in a start*end form; ParseContextEdit reads them
        // when the lemma file is built.
        ElEditLemmaMarkupContext
            = lineEdit(QStringLiteral("ElEditLemmaMarkupContext"), QStringLiteral("<w* </w>"), p);
        ElEditLemmaAttributeContext
            = lineEdit(QStringLiteral("ElEditLemmaAttributeContext"), QStringLiteral("hw=\"*\""), p);
        ElEditLemmaWordContext = lineEdit(QStringLiteral("ElEditLemmaWordContext"), QStringLiteral(">*"), p);
        ElEditPOS = lineEdit(QStringLiteral("ElEditPOS"), QStringLiteral("c5=\"*\""), p);
        ElFileNameEditLemmaFilename = fileEdit(
            QStringLiteral("ElFileNameEditLemmaFilename"), QStringLiteral("Lemma filename"), dkSave, p);
        ElFileNameEditLemmaFilename->setDefaultExt(QStringLiteral("txt"));
        // Both minimum frequencies run from 1 to 5000 and start at 2.
        AdvSpinEditLemmaMinFreq = spinEdit(QStringLiteral("AdvSpinEditLemmaMinFreq"), 1, 5000, 2, p);
        AdvSpinEditLemmaVariantMinFreq
            = spinEdit(QStringLiteral("AdvSpinEditLemmaVariantMinFreq"), 1, 5000, 2, p);
        AdvGlowButtonBuildLemmaFile
            = button(QStringLiteral("AdvGlowButtonBuildLemmaFile"), QStringLiteral("Build lemma file"), p);
        Label8 = named(new QLabel(p), QStringLiteral("Label8"));
        l->addRow(MyOpenFolderDialogLemmaFile);
        l->addRow(QStringLiteral("Type of files"), myAdvFilterComboLemma);
        l->addRow(QStringLiteral("mark-up context"), ElEditLemmaMarkupContext);
        l->addRow(QStringLiteral("lemma attribute context"), ElEditLemmaAttributeContext);
        l->addRow(QStringLiteral("word context"), ElEditLemmaWordContext);
        l->addRow(QStringLiteral("optional extra attributes"), ElEditPOS);
        l->addRow(ElFileNameEditLemmaFilename);
        l->addRow(QStringLiteral("min. headword freq."), AdvSpinEditLemmaMinFreq);
        l->addRow(QStringLiteral("min. member freq."), AdvSpinEditLemmaVariantMinFreq);
        l->addRow(AdvGlowButtonBuildLemmaFile, Label8);
    }

    // Tags
    AdvOfficePageTags = page(QStringLiteral("AdvOfficePageTags"), QStringLiteral("Tags"));
    {
        QWidget* p = AdvOfficePageTags;
        auto* l = new QFormLayout(p);
        MyOpenFolderDialogTagMismatches
            = named(new TMyOpenFolderDialog(p), QStringLiteral("MyOpenFolderDialogTagMismatches"));
        MyOpenFolderDialogTagMismatches->setLabelText(QStringLiteral("Folder"));
        myELFilterComboTagMismatch = filterCombo(QStringLiteral("myELFilterComboTagMismatch"), p);
        // Start and end tags begin empty; AdvGlowButtonTagMismatchesClick does nothing until both
        // are filled.
        ElEditTagSwitchOn = lineEdit(QStringLiteral("ElEditTagSwitchOn"), QString(), p);
        ElEditTagSwitchOff = lineEdit(QStringLiteral("ElEditTagSwitchOff"), QString(), p);
        ElFileNameEditTagsMismatched = fileEdit(
            QStringLiteral("ElFileNameEditTagsMismatched"), QStringLiteral("Save results to"), dkSave, p);
        ElFileNameEditTagsMismatched->setDefaultExt(QStringLiteral("txt"));
        AdvSpinEditTagAllowedSpan = spinEdit(QStringLiteral("AdvSpinEditTagAllowedSpan"), 1, 5000, 2, p);
        AdvOfficeCheckBoxTagsCheckUppercaseTags
            = checkBox(QStringLiteral("AdvOfficeCheckBoxTagsCheckUppercaseTags"),
                QStringLiteral("check all uppercase tags"), false, p);
        ElEditTagComment = lineEdit(QStringLiteral("ElEditTagComment"), QString(), p);
        AdvGlowButtonTagMismatches
            = button(QStringLiteral("AdvGlowButtonTagMismatches"), QStringLiteral("Find mismatches"), p);
        l->addRow(MyOpenFolderDialogTagMismatches);
        l->addRow(QStringLiteral("Type of files"), myELFilterComboTagMismatch);
        l->addRow(QStringLiteral("start"), ElEditTagSwitchOn);
        l->addRow(QStringLiteral("end"), ElEditTagSwitchOff);
        l->addRow(QStringLiteral("comment"), ElEditTagComment);
        l->addRow(QStringLiteral("allowed span"), AdvSpinEditTagAllowedSpan);
        l->addRow(AdvOfficeCheckBoxTagsCheckUppercaseTags);
        l->addRow(ElFileNameEditTagsMismatched);
        l->addRow(AdvGlowButtonTagMismatches);
    }

    // Move files
    AdvOfficePageMoveToSubFolders
        = page(QStringLiteral("AdvOfficePageMoveToSubFolders"), QStringLiteral("Move files"));
    {
        QWidget* p = AdvOfficePageMoveToSubFolders;
        auto* l = new QVBoxLayout(p);
        AdvDirectoryEditMoveSubFolders = folderEdit(
            QStringLiteral("AdvDirectoryEditMoveSubFolders"), QStringLiteral("Source files folder"), p);
        AdvEditMoveSubFoldersTemplate
            = lineEdit(QStringLiteral("AdvEditMoveSubFoldersTemplate"), QStringLiteral("AAAA*"), p);
        AdvOfficeRadioGroupTemplateUse = new TAdvOfficeRadioGroup(
            QStringLiteral("AdvOfficeRadioGroupTemplateUse"), QStringLiteral("Template use"),
            { QStringLiteral("as explained at left"), QStringLiteral("Windows file-specifications") }, p);
        // By default the template is used as explained, and files are copied rather than moved.
        AdvOfficeRadioGroupTemplateUse->setItemIndex(0);
        AdvOfficeRadioGroupMoveFilesAction
            = new TAdvOfficeRadioGroup(QStringLiteral("AdvOfficeRadioGroupMoveFilesAction"),
                QStringLiteral("Action"), { QStringLiteral("copy"), QStringLiteral("move") }, p);
        AdvOfficeRadioGroupMoveFilesAction->setItemIndex(0);
        MyOpenFolderDialogMoveFilesDestin
            = named(new TMyOpenFolderDialog(p), QStringLiteral("MyOpenFolderDialogMoveFilesDestin"));
        MyOpenFolderDialogMoveFilesDestin->setLabelText(QStringLiteral("Destination folder"));
        // No caption here; AdvOfficeRadioGroupMoveFilesActionClick sets it to copy now or move
        // now.
        AdvGlowButtonMoveToSubFolders = button(QStringLiteral("AdvGlowButtonMoveToSubFolders"), QString(), p);
        LabelMoveExamples
            = new QLabel(QStringLiteral("Examples:\nAAAA* will use the first four characters to "
                                        "generate a folder-name.\n??AA* will take the third and fourth "
                                        "characters only to generate a folder-name."),
                p);
        l->addWidget(AdvDirectoryEditMoveSubFolders);
        auto* form = new QFormLayout;
        form->addRow(QStringLiteral("Template (e.g. ??AAAA*)"), AdvEditMoveSubFoldersTemplate);
        l->addLayout(form);
        auto* row = new QHBoxLayout;
        row->addWidget(LabelMoveExamples, 1);
        row->addWidget(AdvOfficeRadioGroupTemplateUse);
        row->addWidget(AdvOfficeRadioGroupMoveFilesAction);
        l->addLayout(row);
        l->addWidget(MyOpenFolderDialogMoveFilesDestin);
        l->addWidget(AdvGlowButtonMoveToSubFolders);
        l->addStretch();
    }

    // Count and/or Delete
    AdvOfficePageDeleter
        = page(QStringLiteral("AdvOfficePageDeleter"), QStringLiteral("Count and/or Delete"));
    {
        QWidget* p = AdvOfficePageDeleter;
        auto* l = new QVBoxLayout(p);
        ElFolderNameEditRootDelete
            = folderEdit(QStringLiteral("ElFolderNameEditRootDelete"), QStringLiteral("Root folder"), p);
        // Masks default to every file; masksAreSafe checks them before any count or deletion.
        AdvEditDeleteFileSpecs = lineEdit(QStringLiteral("AdvEditDeleteFileSpecs"), QStringLiteral("*.*"), p);
        AdvOfficeCheckBoxDeleteSubFolders = checkBox(QStringLiteral("AdvOfficeCheckBoxDeleteSubFolders"),
            QStringLiteral("in sub-folders too"), false, p);
        AdvOfficeCheckBoxDeleteRemoveSubFolders
            = checkBox(QStringLiteral("AdvOfficeCheckBoxDeleteRemoveSubFolders"),
                QStringLiteral("remove sub-folders if empty"), false, p);
        AdvGlowButtonCount = button(QStringLiteral("AdvGlowButtonCount"), QStringLiteral("Count"), p);
        AdvGlowButtonDeleteNow
            = button(QStringLiteral("AdvGlowButtonDeleteNow"), QStringLiteral("Delete now"), p);
        l->addWidget(ElFolderNameEditRootDelete);
        auto* form = new QFormLayout;
        form->addRow(QStringLiteral("Files to find (e.g. *.txt;*.xml;baby??.doll)"), AdvEditDeleteFileSpecs);
        l->addLayout(form);
        l->addWidget(AdvOfficeCheckBoxDeleteSubFolders);
        l->addWidget(AdvOfficeCheckBoxDeleteRemoveSubFolders);
        auto* row = new QHBoxLayout;
        row->addWidget(AdvGlowButtonCount);
        row->addWidget(AdvGlowButtonDeleteNow);
        row->addStretch();
        l->addLayout(row);
        l->addStretch();
    }

    // Rename
    TabSheetRename = page(QStringLiteral("TabSheetRename"), QStringLiteral("Rename"));
    {
        QWidget* p = TabSheetRename;
        auto* l = new QVBoxLayout(p);
        ElFolderNameEditRename
            = folderEdit(QStringLiteral("ElFolderNameEditRename"), QStringLiteral("Folder"), p);
        ElEditRenameFindMask = lineEdit(QStringLiteral("ElEditRenameFindMask"), QStringLiteral("*.TXT"), p);
        CheckBoxRenameEnterSubFolders = checkBox(
            QStringLiteral("CheckBoxRenameEnterSubFolders"), QStringLiteral("and sub-folders too"), false, p);
        ButtonFindRenames = button(QStringLiteral("ButtonFindRenames"), QStringLiteral("Find Files"), p);
        ButtonRename = button(QStringLiteral("ButtonRename"), QStringLiteral("Rename"), p);
        // Rename stays disabled until Find Files finds at least one file, because the rename works
        // on that search's result.
        ButtonRename->setEnabled(false);
        MemoRename = named(new QPlainTextEdit(p), QStringLiteral("MemoRename"));
        MemoRename->setReadOnly(true);
        auto* maskGroup = new QGroupBox(QStringLiteral("Mask for new name (e.g. SUN###)"), p);
        auto* maskForm = new QFormLayout(maskGroup);
        LabeledEditRenameMask = lineEdit(QStringLiteral("LabeledEditRenameMask"), QString(), maskGroup);
        // Start numbers run from 0 to TRenameRun::kLastNumber.
        ElSpinEditRename
            = spinEdit(QStringLiteral("ElSpinEditRename"), 0, TRenameRun::kLastNumber, 0, maskGroup);
        maskForm->addRow(QStringLiteral("Mask"), LabeledEditRenameMask);
        maskForm->addRow(QStringLiteral("Start number"), ElSpinEditRename);
        auto* templateGroup = new QGroupBox(QStringLiteral("Template for new name"), p);
        auto* templateForm = new QFormLayout(templateGroup);
        AdvEditRenameTemplate = lineEdit(QStringLiteral("AdvEditRenameTemplate"), QString(), templateGroup);
        // The old and new date formats start out alike.
        AdvEditRenameDateFormatOLD = lineEdit(
            QStringLiteral("AdvEditRenameDateFormatOLD"), QStringLiteral("yyyy_mm_dd"), templateGroup);
        AdvEditRenameDateFormatNEW = lineEdit(
            QStringLiteral("AdvEditRenameDateFormatNEW"), QStringLiteral("yyyy_mm_dd"), templateGroup);
        AdvOfficeCheckBoxRenameMoveByDate = checkBox(QStringLiteral("AdvOfficeCheckBoxRenameMoveByDate"),
            QStringLiteral("move by date"), false, templateGroup);
        templateForm->addRow(QStringLiteral("Template"), AdvEditRenameTemplate);
        templateForm->addRow(QStringLiteral("dates"), AdvEditRenameDateFormatOLD);
        templateForm->addRow(QStringLiteral("new format"), AdvEditRenameDateFormatNEW);
        templateForm->addRow(AdvOfficeCheckBoxRenameMoveByDate);
        l->addWidget(ElFolderNameEditRename);
        auto* form = new QFormLayout;
        form->addRow(QStringLiteral("Files to find (e.g. *.txt;*.xml;baby??.doll)"), ElEditRenameFindMask);
        l->addLayout(form);
        l->addWidget(CheckBoxRenameEnterSubFolders);
        auto* groups = new QHBoxLayout;
        groups->addWidget(maskGroup);
        groups->addWidget(templateGroup);
        l->addLayout(groups);
        auto* row = new QHBoxLayout;
        row->addWidget(ButtonFindRenames);
        row->addWidget(ButtonRename);
        row->addStretch();
        l->addLayout(row);
        l->addWidget(MemoRename, 1);
    }

    // Splitter
    TabSheetSplitter = page(QStringLiteral("TabSheetSplitter"), QStringLiteral("Splitter"));
    {
        QWidget* p = TabSheetSplitter;
        auto* l = new QFormLayout(p);
        AdvEditSplitterEOT = lineEdit(QStringLiteral("AdvEditSplitterEOT"), QString(), p);
        ElFolderNameEditSplitterDest = folderEdit(
            QStringLiteral("ElFolderNameEditSplitterDest"), QStringLiteral("destination folder"), p);
        ElFolderNameEditSplitterSource = folderEdit(
            QStringLiteral("ElFolderNameEditSplitterSource"), QStringLiteral("files to split"), p);
        myAdvFilterComboSplitter = filterCombo(QStringLiteral("myAdvFilterComboSplitter"), p);
        AdvOfficeCheckBoxSplitterSubFolders = checkBox(QStringLiteral("AdvOfficeCheckBoxSplitterSubFolders"),
            QStringLiteral("sub-folders too"), false, p);
        AdvOfficeCheckBoxSplitAFTERSeparator
            = checkBox(QStringLiteral("AdvOfficeCheckBoxSplitAFTERSeparator"),
                QStringLiteral("split AFTER separator"), true, p);
        // Minimum 5 to 100000, starting at 5; the maximum below allows 1 to 10000000 and starts at
        // 30000. Both are read afresh for every file split.
        ElSpinEditSplitterMin = spinEdit(QStringLiteral("ElSpinEditSplitterMin"), 5, 100000, 5, p);
        ElSpinEditSplitterMax = spinEdit(QStringLiteral("ElSpinEditSplitterMax"), 1, 10000000, 30000, p);
        ElSpinEditSplitterTitleLineNum
            = spinEdit(QStringLiteral("ElSpinEditSplitterTitleLineNum"), 0, 1000, 0, p);
        CheckBoxSplitterBracketFirst = checkBox(
            QStringLiteral("CheckBoxSplitterBracketFirst"), QStringLiteral("<bracket first line>"), true, p);
        ButtonSplitterOK = button(QStringLiteral("ButtonSplitterOK"), QStringLiteral("Split now"), p);
        LabelSplitterFolder = named(new QLabel(p), QStringLiteral("LabelSplitterFolder"));
        ListBoxSplitter = named(new QListWidget(p), QStringLiteral("ListBoxSplitter"));
        l->addRow(QStringLiteral("start/end of text separator"), AdvEditSplitterEOT);
        l->addRow(ElFolderNameEditSplitterSource);
        l->addRow(QStringLiteral("file types"), myAdvFilterComboSplitter);
        l->addRow(AdvOfficeCheckBoxSplitterSubFolders);
        l->addRow(ElFolderNameEditSplitterDest);
        l->addRow(AdvOfficeCheckBoxSplitAFTERSeparator);
        l->addRow(QStringLiteral("required sizes (min.)"), ElSpinEditSplitterMin);
        l->addRow(QStringLiteral("to (max.)"), ElSpinEditSplitterMax);
        l->addRow(QStringLiteral("title lines"), ElSpinEditSplitterTitleLineNum);
        l->addRow(CheckBoxSplitterBracketFirst);
        l->addRow(ButtonSplitterOK, LabelSplitterFolder);
        l->addRow(ListBoxSplitter);
    }

    // Joiner
    TabSheetJoiner = page(QStringLiteral("TabSheetJoiner"), QStringLiteral("Joiner"));
    {
        QWidget* p = TabSheetJoiner;
        auto* l = new QFormLayout(p);
        AdvEditJoinerEOT = lineEdit(QStringLiteral("AdvEditJoinerEOT"), QString(), p);
        ElFolderNameEditJoinerSource = folderEdit(
            QStringLiteral("ElFolderNameEditJoinerSource"), QStringLiteral("Folder with files to join"), p);
        CheckBoxJoinerSubFolders = checkBox(
            QStringLiteral("CheckBoxJoinerSubFolders"), QStringLiteral("and sub-folders too"), true, p);
        ElEditJoinerFileSpecs = lineEdit(QStringLiteral("ElEditJoinerFileSpecs"), QStringLiteral("*.*"), p);
        ElFolderNameEditJoinerDestination = folderEdit(
            QStringLiteral("ElFolderNameEditJoinerDestination"), QStringLiteral("Destination folder: "), p);
        CheckBoxCreateSameStructure = checkBox(QStringLiteral("CheckBoxCreateSameStructure"),
            QStringLiteral("recreate same sub-folders as source"), true, p);
        // Off at first; while it is on, CheckBoxOneFilePerFolderClick disables the size limit.
        CheckBoxOneFilePerFolder = checkBox(QStringLiteral("CheckBoxOneFilePerFolder"),
            QStringLiteral("one text file for each folderful"), false, p);
        // Kbytes from 10 to 10000000, starting at 1000; ButtonJoinClick multiplies the value by
        // 1000.
        ElSpinEditJoinerMaxSize = spinEdit(QStringLiteral("ElSpinEditJoinerMaxSize"), 10, 10000000, 1000, p);
        ButtonJoin = button(QStringLiteral("ButtonJoin"), QStringLiteral("Join now"), p);
        PCProgressBarJoiner = named(new QProgressBar(p), QStringLiteral("PCProgressBarJoiner"));
        l->addRow(QStringLiteral("End of text marker"), AdvEditJoinerEOT);
        l->addRow(ElFolderNameEditJoinerSource);
        l->addRow(CheckBoxJoinerSubFolders);
        l->addRow(QStringLiteral("file specifications:"), ElEditJoinerFileSpecs);
        l->addRow(ElFolderNameEditJoinerDestination);
        l->addRow(CheckBoxCreateSameStructure);
        l->addRow(CheckBoxOneFilePerFolder);
        l->addRow(QStringLiteral("Max. size (Kbytes) "), ElSpinEditJoinerMaxSize);
        l->addRow(ButtonJoin, PCProgressBarJoiner);
    }

    // File Chunker
    TabSheetChunker = page(QStringLiteral("TabSheetChunker"), QStringLiteral("File Chunker"));
    {
        QWidget* p = TabSheetChunker;
        auto* l = new QVBoxLayout(p);
        auto* copyGroup = new QGroupBox(QStringLiteral("Copy a Large File"), p);
        auto* copyForm = new QFormLayout(copyGroup);
        ElFileNameEditFileToChunk = fileEdit(
            QStringLiteral("ElFileNameEditFileToChunk"), QStringLiteral("file to chunk"), dkOpen, copyGroup);
        // Any file can be chunked, so this edit takes all files instead of the text filter.
        ElFileNameEditFileToChunk->setFilter(QStringLiteral("All files (*.*)|*.*|"));
        ElFolderNameEditCopyChunks = folderEdit(QStringLiteral("ElFolderNameEditCopyChunks"),
            QStringLiteral("drive and folder for chunks"), copyGroup);
        // Chunk size from 100 to 10000000, starting at 1000, with a step of 100 and a page of
        // 1000.
        ElSpinEditChunkSize = spinEdit(QStringLiteral("ElSpinEditChunkSize"), 100, 10000000, 1000, copyGroup);
        ElSpinEditChunkSize->setSingleStep(100);
        ElSpinEditChunkSize->setPageStep(1000);
        CheckBoxCompressWhileChunking = checkBox(QStringLiteral("CheckBoxCompressWhileChunking"),
            QStringLiteral("compress while chunking"), false, copyGroup);
        ButtonCopyBigFile = button(QStringLiteral("ButtonCopyBigFile"), QStringLiteral("Copy"), copyGroup);
        copyForm->addRow(ElFileNameEditFileToChunk);
        copyForm->addRow(ElFolderNameEditCopyChunks);
        copyForm->addRow(QStringLiteral("size of each chunk (Kb)"), ElSpinEditChunkSize);
        copyForm->addRow(CheckBoxCompressWhileChunking);
        copyForm->addRow(ButtonCopyBigFile);
        auto* restoreGroup = new QGroupBox(QStringLiteral("Restore from Chunks"), p);
        auto* restoreForm = new QFormLayout(restoreGroup);
        ElFileNameEditRestoreFirstChunk = fileEdit(QStringLiteral("ElFileNameEditRestoreFirstChunk"),
            QStringLiteral("first chunk"), dkOpen, restoreGroup);
        ElFileNameEditRestoreFirstChunk->setFilter(QStringLiteral("All files (*.*)|*.*|"));
        ElFolderNameEditRestoreChunks = folderEdit(
            QStringLiteral("ElFolderNameEditRestoreChunks"), QStringLiteral("restore to"), restoreGroup);
        CheckBoxDeleteChunks = checkBox(QStringLiteral("CheckBoxDeleteChunks"),
            QStringLiteral("delete chunks afterwards"), false, restoreGroup);
        ButtonRestoreBigFile
            = button(QStringLiteral("ButtonRestoreBigFile"), QStringLiteral("Restore"), restoreGroup);
        restoreForm->addRow(ElFileNameEditRestoreFirstChunk);
        restoreForm->addRow(ElFolderNameEditRestoreChunks);
        restoreForm->addRow(CheckBoxDeleteChunks);
        restoreForm->addRow(ButtonRestoreBigFile);
        l->addWidget(copyGroup);
        l->addWidget(restoreGroup);
        l->addStretch();
    }

    // Find Holes
    TabSheetHoles = page(QStringLiteral("TabSheetHoles"), QStringLiteral("Find Holes"));
    {
        QWidget* p = TabSheetHoles;
        auto* l = new QVBoxLayout(p);
        ElFolderNameEditHoles
            = folderEdit(QStringLiteral("ElFolderNameEditHoles"), QStringLiteral("Folder"), p);
        ELFilterComboHoles = filterCombo(QStringLiteral("ELFilterComboHoles"), p);
        CheckBoxHolesSubFolders = checkBox(
            QStringLiteral("CheckBoxHolesSubFolders"), QStringLiteral("process sub-folders too"), true, p);
        CheckBoxHolesDelete
            = checkBox(QStringLiteral("CheckBoxHolesDelete"), QStringLiteral("delete all found"), false, p);
        // Confirm first starts checked and delete all found starts unchecked; FormShow also
        // unchecks delete on each show.
        CheckBoxHolesConfirm
            = checkBox(QStringLiteral("CheckBoxHolesConfirm"), QStringLiteral("confirm first"), true, p);
        ButtonHoles = button(QStringLiteral("ButtonHoles"), QStringLiteral("Find Holes"), p);
        PCProgressBarHoles = named(new QProgressBar(p), QStringLiteral("PCProgressBarHoles"));
        ListBoxHoles = named(new QListWidget(p), QStringLiteral("ListBoxHoles"));
        l->addWidget(ElFolderNameEditHoles);
        auto* form = new QFormLayout;
        form->addRow(QStringLiteral("File specifications"), ELFilterComboHoles);
        l->addLayout(form);
        auto* boxes = new QHBoxLayout;
        boxes->addWidget(CheckBoxHolesSubFolders);
        boxes->addWidget(CheckBoxHolesDelete);
        boxes->addWidget(CheckBoxHolesConfirm);
        boxes->addStretch();
        l->addLayout(boxes);
        auto* row = new QHBoxLayout;
        row->addWidget(ButtonHoles);
        row->addWidget(PCProgressBarHoles, 1);
        l->addLayout(row);
        l->addWidget(ListBoxHoles, 1);
    }

    // Pages are added in this order, which must match kPageHelp, because PrepareOnShow gives page
    // i the context kPageHelp[i].
    for (TAdvOfficePage* p : { TabSheetCompare2Files, AdvOfficePageDates, AdvOfficePageHighlighter,
             AdvOfficePageLemmaFile, AdvOfficePageTags, AdvOfficePageMoveToSubFolders, AdvOfficePageDeleter,
             TabSheetRename, TabSheetSplitter, TabSheetJoiner, TabSheetChunker, TabSheetHoles })
        PageControl1->addPage(p);
    // Every page's tab is in view: the tabs are never scrolled or cut short, and the window
    // opens wide enough for all of them (within a 1366 x 768 screen).
    PageControl1->setUsesScrollButtons(false);
    PageControl1->setElideMode(Qt::ElideNone);
    PageControl1->tabBar()->setExpanding(false);

    // Changing the page turns the compare delete buttons off again and moves help to the new page.
    connect(PageControl1, &QTabWidget::currentChanged, this, &TFormBoxwright::PageControl1Change);
    connect(ButtonCompare, &QPushButton::clicked, this, &TFormBoxwright::ButtonCompareClick);
    connect(ButtonDeleteFile1, &QPushButton::clicked, this, &TFormBoxwright::ButtonDeleteFile1Click);
    connect(ButtonDeleteFile2, &QPushButton::clicked, this, &TFormBoxwright::ButtonDeleteFile2Click);
    // Only the first file edit reports its dialog, so the second file's dialog can then open in
    // the first file's folder.
    connect(ElFileNameEditCompare1, &kv::PathEdit::dialogExecuted, this,
        &TFormBoxwright::ElFileNameEditCompareDialogExecute);
    connect(AdvGlowButtonDatesTimesOK, &QPushButton::clicked, this,
        &TFormBoxwright::AdvGlowButtonDatesTimesOKClick);
    connect(AdvGlowButtonShowDatesTimes, &QPushButton::clicked, this,
        &TFormBoxwright::AdvGlowButtonShowDatesTimesClick);
    connect(AdvGlowButtonMoveToSubFolders, &QPushButton::clicked, this,
        &TFormBoxwright::AdvGlowButtonMoveToSubFoldersClick);
    // Both radio groups share this handler, which reads only the action group, so a template-use
    // click just refreshes the same caption.
    connect(AdvOfficeRadioGroupMoveFilesAction, &TAdvOfficeRadioGroup::clicked, this,
        &TFormBoxwright::AdvOfficeRadioGroupMoveFilesActionClick);
    connect(AdvOfficeRadioGroupTemplateUse, &TAdvOfficeRadioGroup::clicked, this,
        &TFormBoxwright::AdvOfficeRadioGroupMoveFilesActionClick);
    connect(AdvGlowButtonCount, &QPushButton::clicked, this, &TFormBoxwright::AdvGlowButtonCountClick);
    connect(
        AdvGlowButtonDeleteNow, &QPushButton::clicked, this, &TFormBoxwright::AdvGlowButtonDeleteNowClick);
    connect(ButtonFindRenames, &QPushButton::clicked, this, &TFormBoxwright::ButtonFindRenamesClick);
    connect(ButtonRename, &QPushButton::clicked, this, &TFormBoxwright::ButtonRenameClick);
    connect(ButtonHoles, &QPushButton::clicked, this, &TFormBoxwright::ButtonHolesClick);
    connect(
        AdvGlowButtonHighlight, &QPushButton::clicked, this, &TFormBoxwright::AdvGlowButtonHighlightClick);
    connect(AdvGlowButtonHighlighterEdit, &QPushButton::clicked, this,
        &TFormBoxwright::AdvGlowButtonHighlighterEditClick);
    connect(AdvGlowButtonBuildLemmaFile, &QPushButton::clicked, this,
        &TFormBoxwright::AdvGlowButtonBuildLemmaFileClick);
    connect(AdvGlowButtonTagMismatches, &QPushButton::clicked, this,
        &TFormBoxwright::AdvGlowButtonTagMismatchesClick);
    connect(ButtonSplitterOK, &QPushButton::clicked, this, &TFormBoxwright::ButtonSplitterOKClick);
    connect(ButtonJoin, &QPushButton::clicked, this, &TFormBoxwright::ButtonJoinClick);
    // Toggling, by the user or by code, switches the size spin on or off.
    connect(
        CheckBoxOneFilePerFolder, &QCheckBox::toggled, this, &TFormBoxwright::CheckBoxOneFilePerFolderClick);
    connect(ButtonCopyBigFile, &QPushButton::clicked, this, &TFormBoxwright::ButtonCopyBigFileClick);
    connect(ButtonRestoreBigFile, &QPushButton::clicked, this, &TFormBoxwright::ButtonRestoreBigFileClick);

    // These two iterators keep their callbacks for the window's lifetime, as the callbacks call
    // only members. Other iterators get callbacks for each run and lose them afterwards, since
    // those capture a handler's locals.
    FileAndDirIteratorTimeDate.OnProcessingAFile
        = [this](const QString& f, const TSearchRec& r) { FileAndDirIteratorTimeDateProcessingAFile(f, r); };
    FileAndDirIteratorHoles.OnProcessingAFile
        = [this](const QString& f, const TSearchRec& r) { FileAndDirIteratorHolesFoundFile(f, r); };
    FileAndDirIteratorHoles.OnFilesProgress
        = [this](int percent) { return FileAndDirIteratorHolesFilesProgress(percent); };
    // Always returns true; a stop during the dates run comes from the per-file callback calling
    // RequestStop.
    FileAndDirIteratorTimeDate.OnFilesProgress = [this](int percent) {
        SetOverallProgressPosition(percent);
        return true;
    };
}

void TFormBoxwright::FormCreate()
{
    // The compare result boxes are left unnamed so that this keeping of values passes them by.
    setKeepsControlValues(true);
    AdvGlowButtonHighlight->setImageNumber(170);
    ButtonFindRenames->setImageNumber(170);
    AdvGlowButtonHighlighterEdit->setImageNumber(23);
    // Result labels, progress bars and delete buttons start empty or off.
    LabelMatchPercent->clear();
    LabelSplitterFolder->clear();
    PCProgressBarJoiner->setValue(0);
    PCProgressBarHoles->setRange(0, 100);
    PCProgressBarHoles->setValue(0);
    ButtonDeleteFile1->setEnabled(false);
    ButtonDeleteFile2->setEnabled(false);
    ElFolderNameEditCopyChunks->setFolder(QString());
    ElFolderNameEditRestoreChunks->setFolder(QString());
    // The chunk folders start empty; the working folder is the writable volume with the most free
    // space.
    FileChunkerWorkingFolder = DriveWithMostFreeSpace();
    ElFileNameEditTagsMismatched->setFilter(kTextFilter);
    ElFileNameEditLemmaFilename->setFilter(kTextFilter);
    ElFileNameEditTagsMismatched->setFilterIndex(1);
    ElFileNameEditLemmaFilename->setFilterIndex(1);
    Label8->clear();
    // The first page is on show, and the move button gets its caption.
    PageControl1->setActivePageIndex(0);
    AdvOfficeRadioGroupMoveFilesActionClick();
    // Grows to the layout's wanted size but never past 1340 x 700: with 1500 x 650 wanted, a
    // window of 800 x 500 becomes 1340 x 650.
    const QSize wanted = sizeHint().expandedTo(minimumSizeHint());
    resize(std::min(kMaxOpeningWidth, std::max(width(), wanted.width())),
        std::min(kMaxOpeningHeight, std::max(height(), wanted.height())));
}

void TFormBoxwright::FormDestroy()
{
    // Empties the result lists of the dates, tags and splitter pages.
    DatesAndTimesStringlist.clear();
    tag_mismatches.clear();
    SplitResults.clear();
}

void TFormBoxwright::FormShow()
{
    TFormUtilitiesBase::FormShow();
    // Deleting every file found is chosen anew for each session, never taken from the last.
    CheckBoxHolesDelete->setChecked(false);
    // The move button's caption is set again after the base FormShow has run.
    AdvOfficeRadioGroupMoveFilesActionClick();
    // The first compare dialog opens in the folder of the file already named.
    const QString first = ElFileNameEditCompare1->FileName().trimmed();
    if (!first.isEmpty())
        ElFileNameEditCompare1->setInitialFolder(QFileInfo(first).absolutePath());
}

void TFormBoxwright::PrepareOnShow()
{
    TFormUtilitiesBase::PrepareOnShow();
    // Bounded both by the page count and by the 12 entries of kPageHelp.
    for (int i = 0; i < PageControl1->pageCount() && i < 12; ++i)
        PageControl1->page(i)->setHelpContext(kPageHelp[i]);
    helpFollowsActivePage();
}

void TFormBoxwright::helpFollowsActivePage()
{
    // Help asked where no field has the focus (the window, the tabs, the status bar) is the
    // help of the page on show.
    const int context = PageControl1->activePageHelpContext();
    kv::setHelpContext(PageControl1, context);
    kv::setHelpContext(this, context);
}

void TFormBoxwright::ShowStatusMessage(const QString& text)
{
    // Every status text passes through displayFileName first.
    TFormUtilitiesBase::ShowStatusMessage(kv::displayFileName(text));
}

void TFormBoxwright::RegisterStyler(bool Register)
{
    RegisterFormWithAppStyler(this, Register);
}

void TFormBoxwright::StatusPanelClick(QObject* Sender, int PanelIndex)
{
    Q_UNUSED(Sender);
    // Panel function 8 raises the stop counter, capped at 255, as the text window's Stop button
    // does; 9 opens the help choice for the active page; other panels do nothing.
    switch (PanelIndexToPanelFunction(PanelIndex)) {
    case 8:
        if (global_panic_state < 255)
            ++global_panic_state;
        break;
    case 9:
        if (DataModuleKelvane)
            DataModuleKelvane->HandleAHelpFileChoice(PageControl1->activePageHelpContext());
        break;
    default:
        break;
    }
}

void TFormBoxwright::PageControl1Change()
{
    ButtonDeleteFile1->setEnabled(false);
    ButtonDeleteFile2->setEnabled(false);
    helpFollowsActivePage();
}

void TFormBoxwright::setRunning(bool running)
{
    // Marks the window busy, disables all pages so that no second action starts, and resets the
    // progress panels afterwards. Wait cursors are pushed and popped, so every setRunning(true)
    // needs a matching setRunning(false).
    setBusy(running);
    PageControl1->setEnabled(!running);
    ResetProgressPanels(!running);
    if (running)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

bool TFormBoxwright::stopRequested() const
{
    // Yields first so that a stop click waiting in the event queue is counted; any value above 0
    // means stop.
    MyYieldProcess();
    return global_panic_state > 0;
}

bool TFormBoxwright::masksAreSafe(const QString& masks)
{
    // A refused list is named in a warning and false is returned, so callers can simply return.
    if (kv::IsSafeMaskList(masks))
        return true;
    kv::showMessage(_KVWarning, Format(_KVMasksMayNotNameFolders, { masks }), kv::DialogKind::Warning);
    return false;
}

void TFormBoxwright::saveAndOpenResults(const QString& fileName, const QStringList& lines)
{
    QString error;
    // Writes UTF-16 little-endian with a byte-order mark and CRLF lines. On failure the error is
    // shown and nothing is opened; on success the file opens in the editor.
    if (!kv::saveFileAtomically(fileName, kv::encodeUtf16LeWithBom(kv::joinCrlf(lines)), &error)) {
        kv::showError(Format(_KVSCannotBeSavedS, { fileName, error }));
        return;
    }
    TryToEdit(fileName, QFileInfo(fileName).absolutePath());
}

// ---------------------------------------------------------------- Compare 2 Files

void TFormBoxwright::ButtonCompareClick()
{
    // Old results are cleared first, so a compare that is refused or fails shows nothing from the
    // last one.
    LabelMatchPercent->clear();
    ButtonDeleteFile1->setEnabled(false);
    ButtonDeleteFile2->setEnabled(false);
    for (QCheckBox* box : CompareResults)
        box->setChecked(false);
    const QString f1 = ElFileNameEditCompare1->FileName().trimmed();
    const QString f2 = ElFileNameEditCompare2->FileName().trimmed();
    // Returns silently when either name is not an existing file.
    if (!QFileInfo(f1).isFile() || !QFileInfo(f2).isFile())
        return;
    FileComparer1.FileName1 = f1;
    FileComparer1.FileName2 = f2;
    // Line-break differences are ignored; LineBreaksIgnored tells afterwards whether any were
    // found.
    FileComparer1.IgnoreLineBreakDifferences = true;
    ShowStatusMessage(Format(_KVComparingS1S2, { shortName(f1), shortName(f2) }));
    QString error;
    setRunning(true);
    const bool ok = FileComparer1.Compare(&error);
    setRunning(false);
    if (!ok) {
        kv::showError(Format(_KVSCannotBeReadS, { f1 + QStringLiteral(", ") + f2, error }));
        return;
    }
    // Two names of one file: only a status message, and the delete buttons stay off so that
    // neither name is deleted as a spare.
    if (FileComparer1.SameFile) {
        ShowStatusMessage(Format(_KVSameFileUnderTwoNames, { f1, f2 }));
        return;
    }
    // The percentage is formatted in the user's locale, with a note on its own line when line
    // breaks were ignored.
    QString label = Format(
        kv::FormatLocale::user(), _KVFirstXPercentMatch, { double(FileComparer1.PercentMatching()) });
    if (FileComparer1.LineBreaksIgnored)
        label += u'\n' + _KVCRLFSWereIgnored;
    LabelMatchPercent->setText(label);
    const bool flags[4] = { FileComparer1.SameSize, FileComparer1.SameContents, FileComparer1.SameAttributes,
        FileComparer1.SameDateTime };
    for (int i = 0; i < 4; ++i)
        CompareResults[i]->setChecked(flags[i]);
    // Only when size, contents, attributes and time all agree may either copy be deleted.
    if (flags[0] && flags[1] && flags[2] && flags[3]) {
        ShowStatusMessage(_KVPerfectDuplicates);
        ButtonDeleteFile1->setEnabled(true);
        ButtonDeleteFile2->setEnabled(true);
    } else {
        ShowStatusMessage(Format(_KVS1S2Differ, { shortName(f1), shortName(f2) }));
    }
}

void TFormBoxwright::deleteComparedFile(const QString& file, const QString& other)
{
    // Only while the other copy still exists as a file of its own is this one a spare.
    if (!QFileInfo(other).isFile() || kv::sameFile(file, other)) {
        ButtonDeleteFile1->setEnabled(false);
        ButtonDeleteFile2->setEnabled(false);
        ShowStatusMessage(Format(_KVSameFileUnderTwoNames, { file, other }));
        return;
    }
    // The buttons go off only when OKToDeleteFile returns true.
    if (OKToDeleteFile(file)) {
        ButtonDeleteFile1->setEnabled(false);
        ButtonDeleteFile2->setEnabled(false);
    }
}

void TFormBoxwright::ButtonDeleteFile1Click()
{
    deleteComparedFile(
        ElFileNameEditCompare1->FileName().trimmed(), ElFileNameEditCompare2->FileName().trimmed());
}

void TFormBoxwright::ButtonDeleteFile2Click()
{
    deleteComparedFile(
        ElFileNameEditCompare2->FileName().trimmed(), ElFileNameEditCompare1->FileName().trimmed());
}

void TFormBoxwright::ElFileNameEditCompareDialogExecute(bool accepted)
{
    const QString first = ElFileNameEditCompare1->FileName().trimmed();
    // Once file 1 is chosen, file 2's dialog starts in that file's folder.
    if (accepted && !first.isEmpty())
        ElFileNameEditCompare2->setInitialFolder(QFileInfo(first).absolutePath());
}

// ---------------------------------------------------------------- Dates

TCenturyChoice TFormBoxwright::centuryChoice() const
{
    // Items 0 to 2 map to the three centuries; -1 (nothing checked) gives None.
    switch (AdvOfficeRadioGroupCentury->ItemIndex()) {
    case 0:
        return TCenturyChoice::Nineteenth;
    case 1:
        return TCenturyChoice::Twentieth;
    case 2:
        return TCenturyChoice::TwentyFirst;
    default:
        return TCenturyChoice::None;
    }
}

bool TFormBoxwright::datesCommonStart()
{
    const QString folder = ElFolderNameEditDateTimeInput->Folder().trimmed();
    DatesAndTimesFilename = AdvFileNameEditDatesAndTimes->FileName().trimmed();
    // Refuses an empty or missing folder, an empty results name, a results name whose folder is
    // missing, and a name that is itself a folder.
    if (folder.isEmpty() || !QFileInfo(folder).isDir() || DatesAndTimesFilename.isEmpty()
        || !QFileInfo(QFileInfo(DatesAndTimesFilename).absolutePath()).isDir()
        || QFileInfo(DatesAndTimesFilename).isDir()) {
        FormNotFilled(_KVSelectFolder);
        return false;
    }
    FileAndDirIteratorTimeDate.RootFolder = folder;
    FileAndDirIteratorTimeDate.FileMask = QStringLiteral("*.*");
    FileAndDirIteratorTimeDate.SearchSubFolders = AdvOfficeCheckBoxSubFoldersTooDates->isChecked();
    // Results of any earlier run are emptied before the search.
    DatesAndTimesStringlist.clear();
    dateLines_.clear();
    datesListing_ = TDatesAndTimesListing();
    // This only finds the files; ProcessAllFilesFound calls the per-file callback later. No file
    // found means a message and false.
    if (FileAndDirIteratorTimeDate.IterateFindingFiles() == 0) {
        NoFilesSelected();
        return false;
    }
    return true;
}

void TFormBoxwright::FileAndDirIteratorTimeDateProcessingAFile(const QString& fullName, const TSearchRec& rec)
{
    Q_UNUSED(rec);
    // On a stop the iterator is asked to end, but the file in hand is still recorded.
    if (stopRequested())
        FileAndDirIteratorTimeDate.RequestStop();
    // TimeDateJustListing, set by the clicked button, chooses between a listing and a date line
    // from the name, by mask and century.
    if (TimeDateJustListing)
        datesListing_.AddFile(fullName);
    else
        dateLines_ << DateLineFromFileName(DatesAndTimeMask, fullName, centuryChoice());
}

void TFormBoxwright::AdvGlowButtonDatesTimesOKClick()
{
    TimeDateJustListing = false;
    // Read before datesCommonStart, so the per-file callback uses this run's mask.
    DatesAndTimeMask = AdvEditMaskTime->text().trimmed();
    if (!datesCommonStart())
        return;
    setRunning(true);
    global_panic_state = 0;
    FileAndDirIteratorTimeDate.ProcessAllFilesFound();
    setRunning(false);

    // Dates are written into the files only after saying how many will change.
    const qsizetype settable = std::count_if(
        dateLines_.begin(), dateLines_.end(), [](const TDateFromNameLine& l) { return l.settable(); });
    // Asked once, with the number of files whose names gave a usable date; with none there is no
    // question and no date is set.
    const bool setDates = settable > 0
        && kv::askYesNo(QString(), Format(_KVNFilesGetDateFromName, { qlonglong(settable) }),
            kv::DialogKind::Question, 5600);
    for (TDateFromNameLine& l : dateLines_) {
        QString line = l.line;
        QString why;
        // A failed date set keeps the line and appends a tab and the reason.
        if (setDates && l.settable()
            && !SetFileDate(l.fullName, QString::number(l.date.day), QString::number(l.date.month),
                QString::number(l.date.year), &why))
            line += u'\t' + Format(_KVDateNotSetS, { why });
        DatesAndTimesStringlist << line;
    }
    // Once a listing has been made in this session, these lines are sorted too.
    if (datesSorted_)
        DatesAndTimesStringlist.sort();
    saveAndOpenResults(DatesAndTimesFilename, DatesAndTimesStringlist);
}

void TFormBoxwright::AdvGlowButtonShowDatesTimesClick()
{
    TimeDateJustListing = true;
    if (!datesCommonStart())
        return;
    // The list stays sorted as text for as long as the program runs.
    datesSorted_ = true;
    setRunning(true);
    global_panic_state = 0;
    FileAndDirIteratorTimeDate.ProcessAllFilesFound();
    setRunning(false);
    // The listing's own lines become the results.
    DatesAndTimesStringlist = datesListing_.Lines();
    saveAndOpenResults(DatesAndTimesFilename, DatesAndTimesStringlist);
}

// ---------------------------------------------------------------- Move files

void TFormBoxwright::AdvOfficeRadioGroupMoveFilesActionClick()
{
    // Item 1 is move; anything else is copy.
    const bool move = AdvOfficeRadioGroupMoveFilesAction->ItemIndex() == 1;
    AdvGlowButtonMoveToSubFolders->setText(Format(_KVXNow, { move ? _KVMove : _KVCopy }));
}

void TFormBoxwright::AdvGlowButtonMoveToSubFoldersClick()
{
    const QString source = AdvDirectoryEditMoveSubFolders->Folder().trimmed();
    const QString templ = AdvEditMoveSubFoldersTemplate->text().trimmed();
    TMoveToSubFoldersRun run;
    // Reports done and, when there are any, not-done counts. It also runs when the fields are
    // empty, and then reports zero done.
    auto finish = [&] {
        ShowStatusMessage(_KVFinished.toUpper() + QStringLiteral(". ")
            + Format(_KVDoneN, { qlonglong(run.done) })
            + (run.notDone > 0
                    ? QStringLiteral(". ") + Format(_KVNotDoneNTargetTaken, { qlonglong(run.notDone) })
                    : QString()));
    };
    // An empty or missing folder, or an empty template, reports a run that did nothing.
    if (source.isEmpty() || !QFileInfo(source).isDir() || templ.isEmpty()) {
        finish();
        return;
    }
    TMoveSettings settings;
    settings.sourceFolder = QDir(source).absolutePath();
    const QString destination = MyOpenFolderDialogMoveFilesDestin->Folder().trimmed();
    // No destination means the source folder itself.
    settings.destination = destination.isEmpty() ? settings.sourceFolder : QDir(destination).absolutePath();
    settings.asExplained = AdvOfficeRadioGroupTemplateUse->ItemIndex() != 1;
    settings.copy = AdvOfficeRadioGroupMoveFilesAction->ItemIndex() != 1;
    settings.workingTemplate = settings.asExplained ? templ.section(u'*', 0, 0) : templ;
    if (settings.workingTemplate.isEmpty()) {
        FormNotFilled(_KVTemplate);
        return;
    }
    // In file-specification mode the template may name a file of masks; only typed masks go
    // through masksAreSafe.
    const bool templateFile = !settings.asExplained && QFileInfo(settings.workingTemplate).isFile();
    if (!settings.asExplained && !templateFile && !masksAreSafe(settings.workingTemplate))
        return;
    const QString verb = settings.copy ? _KVCopy : _KVMove;
    // One confirmation names the template, the action and the destination.
    if (!ConfirmOK(Format(_KVUseXasTemplate, { settings.workingTemplate }),
            Format(_KVVerbNounToPlace, { verb, _KVFiles, settings.destination }), 5500))
        return;
    global_panic_state = 0;
    setRunning(true);
    if (templateFile) {
        // The masks file is read only after confirmation, inside the running state.
        TAcceptableTemplateStringlist masks;
        masks.LoadFromFile(settings.workingTemplate);
        settings.masksFromFile = masks.Strings;
    }
    // Zip members cannot be copied or moved one by one, so archives are taken as files.
    FileAndDirIteratorMoveSubFolders.Clear();
    // Every file in the whole source tree is found first; run.Run applies the settings to them.
    FileAndDirIteratorMoveSubFolders.RootFolder = settings.sourceFolder;
    FileAndDirIteratorMoveSubFolders.FileMask = QStringLiteral("*");
    FileAndDirIteratorMoveSubFolders.SearchSubFolders = true;
    FileAndDirIteratorMoveSubFolders.ReadZipFiles = false;
    FileAndDirIteratorMoveSubFolders.IterateFindingFiles();
    run.Status = [this](const QString& text) { ShowStatusMessage(text); };
    // A current value below 0 means that only the overall progress changes.
    run.Progress = [this](int overall, int current) {
        if (current >= 0)
            SetThisProgressPosition(current);
        SetOverallProgressPosition(overall);
    };
    run.StopRequested = [this] { return stopRequested(); };
    run.Run(FileAndDirIteratorMoveSubFolders, settings);
    setRunning(false);
    finish();
    if (!run.problems.isEmpty()) {
        // Every file skipped is listed: the box shows the first ones, the report all of them.
        const QString report = GetUserReadWriteFolder() + QStringLiteral("/boxwright_skipped_files.txt");
        QString error;
        const bool saved
            = kv::saveFileAtomically(report, kv::encodeUtf16LeWithBom(kv::joinCrlf(run.problems)), &error);
        kv::showMessage(_KVWarning,
            Format(_KVNotDoneNTargetTaken, { qlonglong(run.notDone) }) + QStringLiteral("\r\n")
                + firstLines(run.problems)
                + (saved ? QStringLiteral("\r\n\r\n") + report : QStringLiteral("\r\n") + error),
            kv::DialogKind::Warning);
        if (saved)
            TryToEdit(report, QFileInfo(report).absolutePath());
    }
}

// ---------------------------------------------------------------- Count and/or Delete

void TFormBoxwright::AdvGlowButtonCountClick()
{
    const QString root = ElFolderNameEditRootDelete->Folder().trimmed();
    const QString specs = AdvEditDeleteFileSpecs->text().trimmed();
    // Returns silently on a missing root or empty specs; unsafe specs get a warning.
    if (root.isEmpty() || !QFileInfo(root).isDir() || specs.isEmpty() || !masksAreSafe(specs))
        return;
    // Counting does not call setRunning: only the cursor changes, and the pages stay usable.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int64_t n = ListOfFilesAndDirs(root, specs, AdvOfficeCheckBoxDeleteSubFolders->isChecked());
    QApplication::restoreOverrideCursor();
    ReportedAFact(Format(_KVNTotalFilesToProcess, { qlonglong(n) }));
}

void TFormBoxwright::AdvGlowButtonDeleteNowClick()
{
    const QString root = ElFolderNameEditRootDelete->Folder().trimmed();
    const QString specs = AdvEditDeleteFileSpecs->text().trimmed();
    if (root.isEmpty() || !QFileInfo(root).isDir() || specs.isEmpty() || !masksAreSafe(specs))
        return;
    const bool subFolders = AdvOfficeCheckBoxDeleteSubFolders->isChecked();
    const int64_t n = ListOfFilesAndDirs(root, specs, subFolders);
    // Zero files still goes ahead when empty sub-folders are to be removed.
    if (n == 0 && !(subFolders && AdvOfficeCheckBoxDeleteRemoveSubFolders->isChecked())) {
        NoFilesSelected();
        return;
    }
    // The question names the specs, the root (with all sub-folders when chosen) and the count just
    // made.
    const QString question = Format(_KVDeleteS, { Format(_KVXTextFiles, { specs }) }) + u' '
        + Format(_KVInX, { root + (subFolders ? _KVAndAllSubFolders : QString()) }) + QStringLiteral(" (")
        + Format(_KVNTotalFilesToProcess, { qlonglong(n) }) + u')';
    if (!AreYouSureYouWantTo(question, 5890))
        return;
    setRunning(true);
    const TDeleteResult r
        = DeleteAllFilesOn(root, specs, subFolders, AdvOfficeCheckBoxDeleteRemoveSubFolders->isChecked());
    setRunning(false);
    NFilesDeleted(r.deleted);
    // Files that could not be deleted are counted, and the first 20 are listed.
    if (!r.failed.isEmpty())
        kv::showError(Format(_KVNFilesNotDeleted, { qlonglong(r.failed.size()) }) + QStringLiteral("\r\n")
            + firstLines(r.failed));
}

// ---------------------------------------------------------------- Rename

void TFormBoxwright::ButtonFindRenamesClick()
{
    const QString folder = ElFolderNameEditRename->Folder().trimmed();
    if (folder.isEmpty()) {
        kv::showError(_KVChooseADriveAndFolder);
        return;
    }
    const QString mask = ElEditRenameFindMask->text().trimmed();
    if (!masksAreSafe(mask))
        return;
    MemoRename->clear();
    // The iterator's result is kept for ButtonRenameClick, which passes this same iterator to the
    // rename run.
    FileAndDirIteratorRename.Clear();
    FileAndDirIteratorRename.FileMask = mask;
    FileAndDirIteratorRename.RootFolder = folder;
    FileAndDirIteratorRename.SearchSubFolders = CheckBoxRenameEnterSubFolders->isChecked();
    const int64_t n = FileAndDirIteratorRename.IterateFindingFiles();
    // Rename is enabled only when files were found.
    ButtonRename->setEnabled(n > 0);
    QStringList lines;
    // Names are listed only for fewer than 1000 files; the count line always ends the memo.
    if (n < 1000)
        for (const QString& name : FileAndDirIteratorRename.AllFullNames())
            lines << kv::displayFileName(name);
    lines << Format(kv::FormatLocale::user(), _KVNManyX, { qlonglong(n), _KVFiles });
    MemoRename->setPlainText(lines.join(u'\n'));
}

void TFormBoxwright::ButtonRenameClick()
{
    MemoRename->clear();
    TRenameSettings settings;
    // Only the folder is made absolute; the two date formats are kept untrimmed.
    settings.startFolder = QDir(ElFolderNameEditRename->Folder().trimmed()).absolutePath();
    settings.mask = LabeledEditRenameMask->text().trimmed();
    settings.templ = AdvEditRenameTemplate->text().trimmed();
    settings.oldDateFormat = AdvEditRenameDateFormatOLD->text();
    settings.newDateFormat = AdvEditRenameDateFormatNEW->text();
    settings.moveByDate = AdvOfficeCheckBoxRenameMoveByDate->isChecked();
    // Mask and template may not hold separators or control characters; the new date format is
    // checked only when a template is given.
    for (const QString& part : { settings.mask, settings.templ }) {
        if (holdsSeparatorOrControl(part)) {
            kv::showMessage(_KVWarning, Format(_KVMasksMayNotNameFolders, { part }), kv::DialogKind::Warning);
            return;
        }
    }
    if (!settings.templ.isEmpty() && holdsSeparatorOrControl(settings.newDateFormat)) {
        kv::showMessage(_KVWarning, Format(_KVDateFormatMayNotHoldS, { settings.newDateFormat }),
            kv::DialogKind::Warning);
        return;
    }
    // A mask, when given and confirmed, is used; otherwise a given template is offered next, so
    // refusing the mask can still lead to a template rename.
    bool go = !settings.mask.isEmpty() && OKToDoXWord(Format(_KVUseXasMask, { settings.mask }), 4190);
    if (!go && !settings.templ.isEmpty())
        go = OKToDoXWord(Format(_KVUseXasTemplate, { settings.templ }), 4190);
    // Moving by date needs one more confirmation.
    if (go && settings.moveByDate)
        go = ConfirmOK(
            Format(_KVUseXOptionToDoY, { _KVYearAndMonth, Format("%s %s", { _KVMove, _KVFiles }) }),
            QString(), 4190);
    // With nothing confirmed, the memo shows finished and no file is touched.
    if (!go) {
        MemoRename->setPlainText(_KVFinished);
        return;
    }
    global_panic_state = 0;
    setRunning(true);
    TRenameRun run;
    run.Progress = [this](int percent) { SetOverallProgressPosition(percent); };
    run.StopRequested = [this] { return stopRequested(); };
    // The spin's value is the first number; the run gives back the memo lines.
    QStringList memo = run.Run(FileAndDirIteratorRename, settings, ElSpinEditRename->value());
    setRunning(false);
    // The names before and after are also written down, a list per run, so that every
    // rename can be traced (and undone by hand) after the memo is gone.
    if (!run.renames.isEmpty()) {
        const QString folder = GetUserReadWriteFolder();
        QString error;
        // The list's name comes back empty on failure, and the memo then names the folder and the
        // error.
        const QString list = SaveRenameList(folder, QDateTime::currentDateTime(), run.renames, &error);
        memo << (!list.isEmpty() ? Format(_KVOldAndNewNamesListedInS, { list })
                                 : Format(_KVSCannotBeSavedS, { folder, error }));
    }
    MemoRename->setPlainText(memo.join(u'\n'));
}

// ---------------------------------------------------------------- Find Holes

void TFormBoxwright::AskSkipFileWithHole(
    const QString& fileName, int percent, const QString& context, bool& skip, bool utf16)
{
    // Asked as a delete question, then turned into the skip question's terms, where each answer is
    // reversed: Yes to delete is No to skip, No to delete is Yes to skip, and the All answers swap
    // the same way. Any other answer counts as Closed.
    Q_UNUSED(utf16); // the context is decoded already by the check
    // The box asks whether to delete: Yes deletes, No keeps; Esc and closing keep.
    const kv::DialogAnswer answer = kv::presentDialog({ kv::DialogKind::Question, kv::DialogButtons::YesNoAll,
        QString(), Format(_KVSHasHoleAtNDeleteIt, { fileName, percent, context.left(50) }), 5630 });
    THoleAnswer asked = THoleAnswer::Closed;
    switch (answer) {
    case kv::DialogAnswer::Yes:
        asked = THoleAnswer::NoOrCancel; // do not skip
        break;
    case kv::DialogAnswer::No:
        asked = THoleAnswer::YesOrOk; // skip
        break;
    case kv::DialogAnswer::YesToAll:
        asked = THoleAnswer::NoToAll;
        break;
    case kv::DialogAnswer::NoToAll:
        asked = THoleAnswer::YesToAll;
        break;
    default:
        break;
    }
    skip = holes_.question.skipFor(asked);
}

void TFormBoxwright::FileAndDirIteratorHolesFoundFile(const QString& fullName, const TSearchRec& rec)
{
    Q_UNUSED(rec);
    // Checked before the file is read, so no file is processed after a stop.
    if (stopRequested()) {
        FileAndDirIteratorHoles.RequestStop();
        return;
    }
    // Each line the check reports is listed, and the counters are copied from holes_ after every
    // file.
    for (const QString& line : holes_.ProcessFile(fullName))
        ListBoxHoles->addItem(kv::displayFileName(line));
    holes_deleted = holes_.holes_deleted;
    holes_skipped = holes_.holes_skipped;
}

bool TFormBoxwright::FileAndDirIteratorHolesFilesProgress(int percent)
{
    // Always true; a stop comes through RequestStop in the per-file callback.
    PCProgressBarHoles->setValue(percent);
    MyYieldProcess();
    return true;
}

void TFormBoxwright::ButtonHolesClick()
{
    // Counters, progress and list are reset before the folder is checked, so a missing folder
    // leaves only its message.
    holes_deleted = holes_skipped = 0;
    PCProgressBarHoles->setValue(0);
    ListBoxHoles->clear();
    const QString folder = ElFolderNameEditHoles->Folder().trimmed();
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        ListBoxHoles->addItem(Format(_KVFolderSNotFound, { kv::displayFileName(folder) }));
        return;
    }
    FileAndDirIteratorHoles.RootFolder = folder;
    // The mask comes from the combo entry's parentheses, and zip files are not opened.
    FileAndDirIteratorHoles.FileMask = FileFilterWithinFilterText(ELFilterComboHoles->currentText());
    FileAndDirIteratorHoles.SearchSubFolders = CheckBoxHolesSubFolders->isChecked();
    FileAndDirIteratorHoles.ReadZipFiles = false;
    const int64_t found = FileAndDirIteratorHoles.IterateFindingFiles();

    holes_.deleteAllFound = CheckBoxHolesDelete->isChecked();
    holes_.confirmFirst = CheckBoxHolesConfirm->isChecked();
    // holes_ asks through this; the decision goes back as YesOrOk for skip and NoOrCancel for
    // delete.
    holes_.Ask = [this](const QString& file, int percent, const QString& context) {
        bool skip = true;
        AskSkipFileWithHole(file, percent, context, skip, false);
        // The state was updated by the question; hand back the decision in its terms.
        return skip ? THoleAnswer::YesOrOk : THoleAnswer::NoOrCancel;
    };
    // Start gets the number of files found and gives the list's first line.
    ListBoxHoles->addItem(holes_.Start(found));
    // Without a question per file, say how many files would go and ask once.
    if (holes_.deleteAllFound && !holes_.confirmFirst && found > 0) {
        // When deleting without a question per file, every found file is read once first; it
        // counts when it is readable and either empty or holding a hole. With none, or on a
        // refusal, deleteAllFound is turned off and files are only listed.
        int64_t toGo = 0;
        for (const QString& f : FileAndDirIteratorHoles.AllFullNames()) {
            const THoleCheck c = CheckFileForHole(f);
            toGo += (c.readable && (c.size == 0 || c.hasHole)) ? 1 : 0;
        }
        if (toGo == 0
            || !AreYouSureYouWantTo(
                Format(_KVDeleteS, { Format(_KVNManyX, { qlonglong(toGo), _KVFiles }) }), 5630))
            holes_.deleteAllFound = false;
    }
    global_panic_state = 0;
    setRunning(true);
    FileAndDirIteratorHoles.ProcessAllFilesFound();
    setRunning(false);
    // FinishLines closes the list with the run's summary.
    for (const QString& line : holes_.FinishLines())
        ListBoxHoles->addItem(line);
}

// ---------------------------------------------------------------- Text pages
//
// Each Go action below is where its page's engine is called; the controls it reads are the
// members of the page's section in boxwrightU.h.

// ---------------------------------------------------------------- Highlighter

void TFormBoxwright::AdvGlowButtonHighlightClick()
{
    const QString textName = AdvFileNameEditHighlighter->FileName().trimmed();
    const QString wordsName = AdvFileNameEditHighlightWords->FileName().trimmed();
    // Returns silently unless both names are existing files, and when the word list cannot be
    // loaded.
    if (!QFileInfo(textName).isFile() || !QFileInfo(wordsName).isFile())
        return;
    kv::TSimpleSearchlist list(kv::DefaultSimpleSearchSettings());
    if (!list.LoadFromFile(wordsName))
        return;
    // The text window is made once, owned by this window and reused; its stop callback hides and
    // shows this window's progress panels.
    if (!FormOneTextFileShower) {
        FormOneTextFileShower = new TFormOneTextFileShower(this);
        FormOneTextFileShower->PaiStopPanel = [this](bool visible) { ResetProgressPanels(!visible); };
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    FormOneTextFileShower->OpenAndShowAText(textName);
    QApplication::restoreOverrideCursor();
    QStringList words;
    // Only each word's typed-in form is passed on; the text window builds its own search list when
    // highlighting.
    for (int i = 0; i < list.Count(); ++i)
        words << list.GetATypedInSW(i);
    FormOneTextFileShower->AddWords(words);
    FormOneTextFileShower->DecideWhetherToHighlightNow();
    FormOneTextFileShower->raise();
}

void TFormBoxwright::AdvGlowButtonHighlighterEditClick()
{
    const QString wordsName = AdvFileNameEditHighlightWords->FileName().trimmed();
    if (!wordsName.isEmpty())
        TryToEdit(wordsName, QFileInfo(wordsName).absolutePath());
}

// The whole text of a file, read as lines by the suite's rule for texts; false when unreadable.
static bool readWholeText(const QString& fileName, QString& text, QString& error)
{
    kv::TPossiblyDodgyTextStringlist lines;
    // The suite's text loader, with the ANSI page as fallback; the text is the loaded lines joined
    // again.
    if (!lines.LoadFromFile(fileName, kv::CP_ACP, &error))
        return false;
    text = lines.Text();
    return true;
}

// True when the file may be written: it does not exist, or the user agrees to replace it.
static bool mayWriteOutput(const QString& fileName, int helpContext)
{
    // A missing file may always be written; an existing one only after a yes to the replace
    // question.
    if (!QFileInfo::exists(fileName))
        return true;
    return kv::askYesNo(Tool_Name(ttBoxwright),
        fileName + QStringLiteral("\r\n") + Format(_KVAreYouSureYouWantToS, { _KVReplace }),
        kv::DialogKind::Warning, helpContext);
}

// ---------------------------------------------------------------- Lemma file

void TFormBoxwright::AdvGlowButtonBuildLemmaFileClick()
{
    SetOverallProgressPosition(0);
    // The three required contexts must parse. The extra one is parsed only when typed, and then it
    // must parse too. Any failure, an empty output name or no chosen folder ends with a status
    // message.
    const auto markup = ParseContextEdit(ElEditLemmaMarkupContext->text(), true);
    const auto lemma = ParseContextEdit(ElEditLemmaAttributeContext->text(), true);
    const auto word = ParseContextEdit(ElEditLemmaWordContext->text(), true);
    const QString extraText = ElEditPOS->text().trimmed();
    const auto extra = extraText.isEmpty() ? std::nullopt : ParseContextEdit(extraText, false);
    const QString outName = ElFileNameEditLemmaFilename->FileName().trimmed();
    if (!markup || !lemma || !word || outName.isEmpty() || (!extraText.isEmpty() && !extra)
        || !MyOpenFolderDialogLemmaFile->ChosenExistingFileOrFolder()) {
        ShowStatusMessage(_KVFormNotFilledInRight);
        return;
    }
    // Asked before any file is read, so a refusal costs no work.
    if (!mayWriteOutput(outName, 5980))
        return;
    const TLemmaContexts contexts { *markup, *lemma, *word, extra };
    THeadWordStringlistWithSubStringlist list;
    // The two frequency limits are set before the list is filled.
    list.minimum_headword_Freq = AdvSpinEditLemmaMinFreq->Value();
    list.min_variant_freq = AdvSpinEditLemmaVariantMinFreq->Value();
    QStringList unreadable;
    FileAndDirIteratorLemmaFile.Clear();
    FileAndDirIteratorLemmaFile.RootFolder = MyOpenFolderDialogLemmaFile->Folder().trimmed();
    FileAndDirIteratorLemmaFile.FileMask = FileFilterWithinFilterText(myAdvFilterComboLemma->currentText());
    FileAndDirIteratorLemmaFile.SearchSubFolders = true;
    FileAndDirIteratorLemmaFile.ReadZipFiles = false;
    // Captures locals by reference: the file's name shows in Label8, unreadable files are noted,
    // and each readable text adds its lemma pairs to list.
    FileAndDirIteratorLemmaFile.OnProcessingAFile = [&](const QString& fullName, const TSearchRec&) {
        Label8->setText(QFileInfo(fullName).fileName());
        QString text;
        QString error;
        if (!readWholeText(fullName, text, error)) {
            unreadable << Format(_KVSCannotBeReadS, { kv::displayFileName(fullName), error });
            return;
        }
        AddLemmaPairsOfText(text, contexts, list);
        MyYieldProcess();
    };
    FileAndDirIteratorLemmaFile.OnFilesProgress = [this](int percent) {
        SetOverallProgressPosition(percent);
        // Returning false asks the iterator to stop.
        return !stopRequested();
    };
    global_panic_state = 0;
    setRunning(true);
    const int64_t found = FileAndDirIteratorLemmaFile.IterateFindingFiles();
    if (found > 0)
        FileAndDirIteratorLemmaFile.ProcessAllFilesFound();
    // Cleared at once, because both callbacks refer to this function's locals.
    FileAndDirIteratorLemmaFile.OnProcessingAFile = nullptr;
    FileAndDirIteratorLemmaFile.OnFilesProgress = nullptr;
    Label8->setText(Format(_KVDoneN, { qlonglong(found) }));
    int lines = 0;
    QString error;
    // Nothing is written when no headword was found, and the count stays 0; a negative count means
    // the save failed, which gives an error box and a count of 0.
    if (!list.headwords.empty())
        lines = list.ProcessAndSaveToFile(outName, &error);
    setRunning(false);
    if (lines < 0) {
        kv::showError(Format(_KVSCannotBeSavedS, { outName, error }));
        lines = 0;
    }
    ShowStatusMessage(Format(_KVNmanyEntriesFound, { qlonglong(lines) }));
    // Unreadable files are reported after the count, the first 20 of them.
    if (!unreadable.isEmpty())
        kv::showMessage(_KVWarning, firstLines(unreadable), kv::DialogKind::Warning);
}

// ---------------------------------------------------------------- Tags

void TFormBoxwright::AdvGlowButtonTagMismatchesClick()
{
    SetOverallProgressPosition(0);
    // Tags, comment, span and case check are stored in members, which the per-file callback reads.
    tag_mismatch_on = ElEditTagSwitchOn->text().trimmed();
    tag_mismatch_off = ElEditTagSwitchOff->text().trimmed();
    const QString outName = ElFileNameEditTagsMismatched->FileName().trimmed();
    // Returns silently when either tag, the output name or the folder is missing.
    if (tag_mismatch_on.isEmpty() || tag_mismatch_off.isEmpty() || outName.isEmpty()
        || !MyOpenFolderDialogTagMismatches->ChosenExistingFileOrFolder())
        return;
    comment_tag = ElEditTagComment->text().trimmed();
    check_uppercase_tags = AdvOfficeCheckBoxTagsCheckUppercaseTags->isChecked();
    tag_allowed_span = AdvSpinEditTagAllowedSpan->Value();
    tag_mismatches.clear();
    FileAndDirIteratorTags.Clear();
    FileAndDirIteratorTags.RootFolder = MyOpenFolderDialogTagMismatches->Folder().trimmed();
    FileAndDirIteratorTags.FileMask = FileFilterWithinFilterText(myELFilterComboTagMismatch->currentText());
    FileAndDirIteratorTags.SearchSubFolders = true;
    FileAndDirIteratorTags.ReadZipFiles = false;
    // Each file is read whole; an unreadable one gives two result lines, its name and then a tab
    // with the reason.
    FileAndDirIteratorTags.OnProcessingAFile = [this](const QString& fullName, const TSearchRec&) {
        current_Filename = fullName;
        QString text;
        QString error;
        if (!readWholeText(fullName, text, error)) {
            tag_mismatches << kv::displayFileName(fullName)
                           << u'\t' + Format(_KVSCannotBeReadS, { kv::displayFileName(fullName), error });
            return;
        }
        // A new checker for each file; each problem adds lines under the current file's name.
        TTagChecker checker(comment_tag, tag_allowed_span, [this](const TTagProblem& p) {
            tag_mismatches << TagProblemLines(current_Filename, p);
            return false;
        });
        checker.CheckText(text, check_uppercase_tags, tag_mismatch_on, tag_mismatch_off);
        MyYieldProcess();
    };
    FileAndDirIteratorTags.OnFilesProgress = [this](int percent) {
        SetOverallProgressPosition(percent);
        return !stopRequested();
    };
    global_panic_state = 0;
    setRunning(true);
    const int64_t found = FileAndDirIteratorTags.IterateFindingFiles();
    if (found > 0)
        FileAndDirIteratorTags.ProcessAllFilesFound();
    FileAndDirIteratorTags.OnProcessingAFile = nullptr;
    FileAndDirIteratorTags.OnFilesProgress = nullptr;
    setRunning(false);
    ShowStatusMessage(Format(_KVDoneN, { qlonglong(found) }));
    SetOverallProgressPosition(0);
    // Results are written only when there are mismatches and the file may be replaced.
    if (!tag_mismatches.isEmpty() && mayWriteOutput(outName, 5990))
        saveAndOpenResults(outName, tag_mismatches);
}

// An error box with OK and Help.
static void errorBoxWithHelp(const QString& text, int helpContext)
{
    // The splitter and joiner pages report problems through this, each with its own help context.
    kv::DialogRequest r;
    r.kind = kv::DialogKind::Error;
    r.caption = _KVError;
    r.text = text;
    r.helpContext = helpContext;
    kv::dialogPresenter().showMessage(r);
}

// ---------------------------------------------------------------- Splitter

void TFormBoxwright::ButtonSplitterOKClick()
{
    constexpr int kHelp = 2450;
    // An empty mask from the combo means every file.
    QString mask = FileFilterWithinFilterText(myAdvFilterComboSplitter->currentText());
    if (mask.isEmpty())
        mask = QStringLiteral("*.*");
    const QString sourceText = ElFolderNameEditSplitterSource->Folder().trimmed();
    QString message;
    QString sourceFolder;
    QString chosenFile; // one file chosen: that file alone is split
    const QFileInfo sourceInfo(sourceText);
    // A folder as source splits every matching file; a single file splits only itself; anything
    // else is a missing source.
    if (!sourceText.isEmpty() && sourceInfo.isDir()) {
        sourceFolder = sourceInfo.absoluteFilePath();
        if (!masksAreSafe(mask))
            return;
    } else if (!sourceText.isEmpty() && sourceInfo.isFile()) {
        // Its name is shown as the filter, but it is never used as a mask: a name may hold
        // ";", "*" or "?", which would split other files (or not this one).
        sourceFolder = sourceInfo.absolutePath();
        chosenFile = sourceInfo.absoluteFilePath();
        // Only an editable combo can show the file name.
        if (myAdvFilterComboSplitter->isEditable())
            myAdvFilterComboSplitter->setCurrentText(sourceInfo.fileName());
    } else {
        message = _KVChooseASourceTextsFolder;
    }
    const QString destination = ElFolderNameEditSplitterDest->Folder().trimmed();
    // Problems are collected as lines and shown together in one error box.
    if (destination.isEmpty()) {
        // An empty destination would put the pieces below the file-system root.
        message = AppendLineWithBreak(message, _KVChooseADestinationFolder);
    } else if (!folderMadeIfWanted(destination, kHelp)) {
        message = AppendLineWithBreak(message, _KVChooseADestinationFolder);
    }
    // Checked only for a searched folder tree with sub-folders. Canonical paths are compared, and
    // the '/' after the source keeps siblings apart: with source /data, a destination of /data/out
    // is refused but /database is not.
    if (!sourceFolder.isEmpty() && chosenFile.isEmpty() && QFileInfo(destination).isDir()
        && AdvOfficeCheckBoxSplitterSubFolders->isChecked()) {
        // Pieces inside the searched tree would be split again by the next run.
        const QString s = QFileInfo(sourceFolder).canonicalFilePath();
        const QString d = QFileInfo(destination).canonicalFilePath();
        if (d == s || d.startsWith(s + u'/'))
            message = AppendLineWithBreak(message, _KVSourceandDestinationMustDiffer);
    }
    const QString typed = AdvEditSplitterEOT->text();
    // The typed separator is checked first; a parse that gives neither prefix nor suffix is
    // refused separately below.
    const QString separatorProblem = SplitterSeparatorProblems(typed);
    if (!separatorProblem.isEmpty())
        message = AppendLineWithBreak(message, separatorProblem);
    if (!message.isEmpty()) {
        errorBoxWithHelp(message, kHelp);
        return;
    }
    LabelSplitterFolder->clear();
    ListBoxSplitter->clear();
    TTextSplitter splitter;
    splitter.separator = ParseSplitSeparator(typed);
    if (splitter.separator.prefix.isEmpty() && splitter.separator.suffix.isEmpty()) {
        errorBoxWithHelp(_KVChooseAnEndOfTextSeparator, kHelp);
        return;
    }
    splitter.settings.separatorTyped = typed;
    splitter.settings.destination = QDir(destination).absolutePath();
    splitter.settings.sourceFolder = sourceFolder;
    splitter.Status = [this](const QString& text) { ShowStatusMessage(text); };
    // Replacing an existing piece asks each time, with the splitter page's help.
    splitter.OkToOverwrite = [](const QString& fileName) {
        return kv::askYesNo(Tool_Name(ttBoxwright),
            fileName + QStringLiteral("\r\n") + Format(_KVAreYouSureYouWantToS, { _KVReplace }),
            kv::DialogKind::Warning, 2450);
    };

    global_panic_state = 0;
    // The folders to work through, each with its files: the iterator's, or the chosen file.
    struct FolderFiles {
        QString folder;
        QStringList files;
    };
    std::vector<FolderFiles> work;
    setRunning(true);
    // A chosen file forms one folder with one file; otherwise the work is every folderful the
    // iterator found. The list is fixed before any piece is written.
    if (!chosenFile.isEmpty()) {
        work.push_back({ sourceFolder, { chosenFile } });
    } else {
        FileAndDirIteratorSplitter.Clear();
        FileAndDirIteratorSplitter.RootFolder = sourceFolder;
        FileAndDirIteratorSplitter.FileMask = mask;
        FileAndDirIteratorSplitter.SearchSubFolders = AdvOfficeCheckBoxSplitterSubFolders->isChecked();
        FileAndDirIteratorSplitter.ReadZipFiles = false;
        if (FileAndDirIteratorSplitter.IterateFindingFiles() > 0) {
            const int folders = FileAndDirIteratorSplitter.fGetTotalFolders();
            work.reserve(size_t(folders));
            for (int f = 0; f < folders; ++f) {
                const TFolderful& folder = FileAndDirIteratorSplitter.fGetOneFolderful(f);
                FolderFiles one { folder.fGetDirName(), {} };
                for (int i = 0; i < folder.fGetTotalFiles(); ++i)
                    one.files << folder.fGetAFullname(i);
                work.push_back(std::move(one));
            }
        }
    }
    const int folders = int(work.size());
    for (int f = 0; f < folders && global_panic_state == 0; ++f) {
        const FolderFiles& folder = work[size_t(f)];
        ListBoxSplitter->clear();
        // The list is cleared for each folder, and the label shows the folder's number and name,
        // as in (2/5) and a path.
        LabelSplitterFolder->setText(
            Format(QStringLiteral("(%d/%d) %s"), { f + 1, folders, kv::displayFileName(folder.folder) }));
        const int files = int(folder.files.size());
        for (int i = 0; i < files; ++i) {
            if (stopRequested())
                break;
            // The page's settings are read afresh for every file.
            splitter.settings.splitAfter = AdvOfficeCheckBoxSplitAFTERSeparator->isChecked();
            splitter.settings.bracketFirst = CheckBoxSplitterBracketFirst->isChecked();
            splitter.settings.titleLineNum = ElSpinEditSplitterTitleLineNum->Value();
            splitter.settings.minimum = ElSpinEditSplitterMin->Value();
            splitter.settings.maximum = ElSpinEditSplitterMax->Value();
            splitter.SplitOneFile(folder.files[i]);
            SplitResults = splitter.SplitResults;
            for (const QString& line : std::as_const(SplitResults))
                ListBoxSplitter->addItem(kv::displayFileName(line));
            // Progress is counted within the folder: after the third of four files it is 75.
            SetOverallProgressPosition(int((i + 1) * 100 / files));
            if (splitter.failed())
                break; // a piece that cannot be saved ends the run
        }
        if (splitter.failed())
            break;
    }
    setRunning(false);
    // The summary goes to the top of the list: a failure with the pieces failed out of those
    // tried, or finished (with any pieces not replaced), or not found when no piece was tried.
    if (splitter.failed()) {
        const QString summary = Format(_KVSplitStoppedNofNS,
            { double(splitter.piecesFailed), double(splitter.piecesTried), splitter.failure });
        ListBoxSplitter->insertItem(0, kv::displayFileName(summary));
        errorBoxWithHelp(summary, kHelp);
    } else if (splitter.piecesTried > 0) {
        ListBoxSplitter->insertItem(0,
            splitter.piecesNotReplaced > 0 ? _KVFinished + QStringLiteral(". ")
                    + Format(_KVNPiecesNotReplaced, { double(splitter.piecesNotReplaced) })
                                           : _KVFinished);
    } else {
        ListBoxSplitter->insertItem(0,
            QStringLiteral("\r\n ****") + Format(_KVNotFoundIn, { sourceFolder }) + QStringLiteral(" ****"));
    }
}

// ---------------------------------------------------------------- Joiner

void TFormBoxwright::CheckBoxOneFilePerFolderClick()
{
    // The size limit is not used in one-file-per-folder mode, so its spin is disabled.
    ElSpinEditJoinerMaxSize->setEnabled(!CheckBoxOneFilePerFolder->isChecked());
}

void TFormBoxwright::ButtonJoinClick()
{
    constexpr int kHelp = 4670;
    PCProgressBarJoiner->setValue(0);
    const QString destination = ElFolderNameEditJoinerDestination->Folder().trimmed();
    const QString source = ElFolderNameEditJoinerSource->Folder().trimmed();
    const QString marker = AdvEditJoinerEOT->text().trimmed();
    QString problem;
    // A typed destination that does not exist yet is made when the user agrees,
    // once everything else is in order (so a refused join makes no folder).
    const bool destinationMissing = !destination.isEmpty() && !QFileInfo::exists(destination);
    // The first problem wins, in this order: destination, source, marker, source equal to
    // destination (ignoring case), making a missing destination, then JoinerFoldersProblem. A
    // missing destination is offered only once all the rest is right.
    if (destination.isEmpty() || (!destinationMissing && !QFileInfo(destination).isDir()))
        problem = _KVChooseADestinationFolder;
    else if (source.isEmpty() || !QFileInfo(source).isDir())
        problem = _KVChooseASourceTextsFolder;
    else if (marker.isEmpty())
        problem = _KVChooseAnEndOfTextSeparator;
    else if (source.compare(destination, Qt::CaseInsensitive) == 0)
        problem = _KVSourceandDestinationMustDiffer;
    else if (destinationMissing && !folderMadeIfWanted(destination, kHelp))
        problem = _KVChooseADestinationFolder;
    else
        problem = JoinerFoldersProblem(source, destination);
    // An empty specification means every file; it is checked after the folder problems.
    QString mask = ElEditJoinerFileSpecs->text().trimmed();
    if (mask.isEmpty())
        mask = QStringLiteral("*.*");
    if (!problem.isEmpty()) {
        errorBoxWithHelp(problem, kHelp);
        return;
    }
    if (!masksAreSafe(mask))
        return;
    TFileJoiner joiner(QDir(destination).absolutePath());
    joiner.joiner_settings.eot = marker;
    joiner.joiner_settings.base_input_dir = QDir(source).absolutePath();
    joiner.joiner_settings.filemask = mask;
    // The spin counts Kbytes of 1000 bytes, so 1000 gives a limit of 1000000 bytes.
    joiner.joiner_settings.max_size = int64_t(ElSpinEditJoinerMaxSize->Value()) * 1000;
    joiner.joiner_settings.create_same_structure = CheckBoxCreateSameStructure->isChecked();
    joiner.joiner_settings.one_file_per_folder = CheckBoxOneFilePerFolder->isChecked();
    joiner.joiner_settings.sub_folders_too = CheckBoxJoinerSubFolders->isChecked();
    // An output file left from an earlier join is appended to only after a yes; otherwise the join
    // uses the next free numbers.
    joiner.AppendToEarlier = [](const QString& fileName) {
        return kv::askYesNo(Tool_Name(ttBoxwright),
            fileName + QStringLiteral("\r\n")
                + QStringLiteral("This output file is left from an earlier join. Append "
                                 "to it? (No: the join uses the next free numbers.)"),
            kv::DialogKind::Question, 4670);
    };

    global_panic_state = 0;
    FileAndDirIteratorJoiner.Clear();
    FileAndDirIteratorJoiner.RootFolder = joiner.joiner_settings.base_input_dir;
    FileAndDirIteratorJoiner.FileMask = mask;
    FileAndDirIteratorJoiner.SearchSubFolders = joiner.joiner_settings.sub_folders_too;
    FileAndDirIteratorJoiner.ReadZipFiles = false;
    // Folders without files, or any folder after a stop, are skipped; otherwise the joiner is told
    // of the folder before its files arrive.
    FileAndDirIteratorJoiner.OnProcessingAFolder = [&](const QString& folder, int, int filesWithin, int) {
        if (filesWithin == 0 || stopRequested())
            return;
        ShowStatusMessage(folder);
        MyYieldProcess();
        joiner.ProcessingAFolder(folder, filesWithin);
    };
    FileAndDirIteratorJoiner.OnProcessingAFile
        = [&](const QString& fullName, const TSearchRec&) { joiner.AddToJoinerFile(fullName); };
    FileAndDirIteratorJoiner.OnFilesProgress = [this](int percent) {
        PCProgressBarJoiner->setValue(percent);
        return !stopRequested();
    };
    setRunning(true);
    const int64_t found = FileAndDirIteratorJoiner.IterateFindingFiles();
    if (found > 0)
        FileAndDirIteratorJoiner.ProcessAllFilesFound();
    setRunning(false);
    // All three callbacks capture joiner or locals by reference, so they are cleared before those
    // go out of scope.
    FileAndDirIteratorJoiner.OnProcessingAFolder = nullptr;
    FileAndDirIteratorJoiner.OnProcessingAFile = nullptr;
    FileAndDirIteratorJoiner.OnFilesProgress = nullptr;
    // Nothing found is an error, shown after the callbacks are cleared.
    if (found == 0) {
        errorBoxWithHelp(_KVNoFilesToProcess, kHelp);
        return;
    }
    QString text = Format(_KVNmanyJoined, { double(joiner.joiner_files_handled) });
    // Outputs written as UTF-8, and then any problems, are listed up to 20 each; problems turn the
    // box into a warning.
    if (!joiner.unicodeOutputs.isEmpty())
        text += QStringLiteral("\r\n\r\n")
            + QStringLiteral(
                "Some texts hold characters the ANSI code page cannot; they were written as UTF-8 to:")
            + QStringLiteral("\r\n") + firstLines(joiner.unicodeOutputs);
    if (!joiner.problems.isEmpty())
        text += QStringLiteral("\r\n\r\n") + firstLines(joiner.problems);
    kv::DialogRequest r;
    r.kind = joiner.problems.isEmpty() ? kv::DialogKind::Information : kv::DialogKind::Warning;
    r.caption = Tool_Name(ttBoxwright);
    r.text = text;
    r.helpContext = kHelp;
    kv::dialogPresenter().showMessage(r);
}

// ---------------------------------------------------------------- File Chunker

void TFormBoxwright::AddErrorLine(QString& errors, const QString& message)
{
    errors = AppendLineWithBreak(errors, message);
}

bool TFormBoxwright::folderMadeIfWanted(const QString& folder, int helpContext)
{
    // An existing folder is accepted, and an empty name or one already taken is refused without
    // asking. Otherwise the folder, with its parents, is made only after a yes.
    if (QFileInfo(folder).isDir())
        return true;
    if (folder.isEmpty() || kv::nameTaken(folder))
        return false;
    return kv::askYesNo(Tool_Name(ttBoxwright), Format(_KVMakeFolderSQ, { folder }), kv::DialogKind::Question,
               helpContext)
        && QDir().mkpath(folder);
}

void TFormBoxwright::ButtonCopyBigFileClick()
{
    const QString name = ElFileNameEditFileToChunk->FileName().trimmed();
    const QString folder = ElFolderNameEditCopyChunks->Folder().trimmed();
    const int64_t spin = ElSpinEditChunkSize->Value();
    QString errors;
    const QFileInfo info(name);
    // The file must exist and be larger than spin * 1024 bytes: with 1000, larger than 1024000
    // bytes.
    if (name.isEmpty())
        AddErrorLine(errors, _KVNoFileSpecified);
    else if (!info.isFile())
        AddErrorLine(errors, Format(_KVXNotFound, { name }));
    else if (info.size() <= spin * 1024)
        AddErrorLine(errors, _KVFileIsntBiggerThanChunkSize);
    // A missing folder is offered to be made once nothing else is wrong.
    if (errors.isEmpty() ? !folderMadeIfWanted(folder, kChunkerHelp) : !QFileInfo(folder).isDir())
        AddErrorLine(errors, Format(_KVSIsntAFolder, { u'"' + folder + u'"' }));
    // All errors are shown together, and nothing is made.
    if (!errors.isEmpty()) {
        kv::showError(errors);
        return;
    }
    FileChunker1.FileName = info.absoluteFilePath();
    // The chunker is given spin * 1000 bytes as its chunk size.
    FileChunker1.ChunkSize = spin * 1000;
    FileChunker1.Folder = QDir(folder).absolutePath();
    FileChunker1.ZipToo = CheckBoxCompressWhileChunking->isChecked();
    // Returning false after a stop asks the chunker to end.
    FileChunker1.OnProgress = [this](int percent) {
        SetThisProgressPosition(percent);
        return !stopRequested();
    };
    global_panic_state = 0;
    ShowStatusMessage(Format(_KVCuttingXIntoChunksInY, { FileChunker1.FileName, FileChunker1.Folder }));
    setRunning(true);
    ShowProgressAtController();
    const int made = FileChunker1.MakeChunkFiles();
    setRunning(false);
    // Zero chunks means failure, shown with the chunker's last error.
    if (made == 0) {
        kv::showError(FileChunker1.LastError);
        return;
    }
    ShowStatusMessage(Format(_KVDChunksCreatedInS, { made, FileChunker1.Folder }));
    // The first chunk's name is put into the restore field, ready for a restore.
    ElFileNameEditRestoreFirstChunk->setFileName(FileChunker1.FirstChunkName());
}

void TFormBoxwright::ButtonRestoreBigFileClick()
{
    const QString name = ElFileNameEditRestoreFirstChunk->FileName().trimmed();
    const QString folder = ElFolderNameEditRestoreChunks->Folder().trimmed();
    QString errors;
    if (name.isEmpty())
        AddErrorLine(errors, _KVNoFileSpecified);
    else if (!QFileInfo(name).isFile())
        AddErrorLine(errors, Format(_KVXNotFound, { name }));
    // As for copying, the folder is offered only when the chunk name is fine.
    if (errors.isEmpty() ? !folderMadeIfWanted(folder, kChunkerHelp) : !QFileInfo(folder).isDir())
        AddErrorLine(errors, Format(_KVSIsntAFolder, { u'"' + folder + u'"' }));
    if (!errors.isEmpty()) {
        kv::showError(errors);
        return;
    }
    // The manifest beside the pieces decides sizes and names; the spin is not used.
    FileChunker1.FileName = QFileInfo(name).absoluteFilePath();
    FileChunker1.Folder = QDir(folder).absolutePath();
    // Chunks are deleted after a restore only when that box is checked.
    FileChunker1.DeleteAfterRestore = CheckBoxDeleteChunks->isChecked();
    FileChunker1.OnProgress = [this](int percent) {
        SetThisProgressPosition(percent);
        return !stopRequested();
    };
    global_panic_state = 0;
    ShowStatusMessage(Format(_KVRestoringXFromChunksInY, { FileChunker1.FileName, FileChunker1.Folder }));
    setRunning(true);
    ShowProgressAtController();
    const bool ok = FileChunker1.RestoreAllChunks();
    setRunning(false);
    // The error names the restored file, or the chunk when no restored name is known, followed by
    // the chunker's last error.
    if (ok)
        ShowStatusMessage(Format(_KVChunksRestoredAs, { FileChunker1.RestoredFileName() }));
    else
        kv::showError(
            Format(_KVProblemRestoring,
                { FileChunker1.RestoredFileName().isEmpty() ? name : FileChunker1.RestoredFileName() })
            + QStringLiteral("\r\n") + FileChunker1.LastError);
}
