/*
 * Builds a twelve-page tabbed utilities window whose pages compare two files, list file dates,
 * load text for highlighting, build a lemma file, find tag mismatches, copy or move files into
 * sub-folders, count or delete, rename, split, join, chunk large files and find holes. The
 * constructor runs createControls, which builds every page through the small naming helpers and
 * wires each button and iterator callback to a handler, and then FormCreate, which sets opening
 * values and the window size. At show time FormShow and PrepareOnShow refresh per-session state
 * and attach each page's help context, with helpFollowsActivePage keeping window help on the page
 * in view. A run brackets itself with setRunning, polls stopRequested, which yields and then reads
 * global_panic_state (raised from a status panel in StatusPanelClick), and may finish through
 * folderMadeIfWanted and saveAndOpenResults.
 */
#include "boxwright_window.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "ansi_text.h"
#include "kv_controls.h"
#include "kv_file_chunker.h"
#include "kv_file_names.h"
#include "kv_files.h"
#include "kv_format.h"
#include "kv_open_with.h"
#include "kv_path_edits.h"
#include "kv_status_bar.h"
#include "kv_styles.h"
#include "data_module.h"

#include <QApplication>
#include <QCheckBox>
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

// Caption and pattern alternate, separated by pipes with a trailing pipe; fileEdit gives it to
// every file edit, and FormCreate sets it again on the two result-file edits before choosing
// filter index 1.
const QString kTextFilter = QStringLiteral("Text files (*.txt)|*.txt|All files (*.*)|*.*|");
// Order matters: filterCombo always selects item 0, and the lemma page takes only the first three
// items through mid(0, 3).
const QStringList kFilterItems = { QStringLiteral("All files (*.*)"), QStringLiteral("Text files (*.txt)"),
    QStringLiteral("Web files (*.xml;*.htm;*.html)"), QStringLiteral("Excel files (*.xls;*.xlsx)"),
    QStringLiteral("Word files (*.doc;*.docx)") };

// Help contexts of the pages, in page order.
constexpr int kPageHelp[12] = { 4160, 5600, 6050, 5980, 5990, 5500, 5890, 4190, 2450, 4670, 4180, 5630 };

// The window opens no larger than this, so it fits a 1366 x 768 screen with its frame.
constexpr int kMaxOpeningWidth = 1340;
constexpr int kMaxOpeningHeight = 700;

// Setting the name and returning the same pointer lets creation, naming and assignment share one
// expression; the name matters beyond lookup, since widgets left unnamed are not stored between
// sessions.
template <class T> T* named(T* w, const QString& name)
{
    w->setObjectName(name);
    return w;
}

// The initial checked state passed here is only the default; with control values kept, a stored
// state may replace it.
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

// Every file edit starts with the text filter; the two chunker edits override it afterwards with
// an all-files filter.
TElFileNameEdit* fileEdit(
    const QString& name, const QString& label, TElFileNameEdit::DialogKind kind, QWidget* parent)
{
    auto* e = named(new TElFileNameEdit(parent), name);
    e->setLabelText(label);
    e->setDialogKind(kind);
    e->setFilter(kTextFilter);
    return e;
}

// Arguments are minimum, maximum and initial value, in that order, e.g. spinEdit(name, 1, 5000, 2,
// p) allows 1 to 5000 and starts at 2.
TElSpinEdit* spinEdit(const QString& name, int min, int max, int value, QWidget* parent)
{
    return named(new TElSpinEdit(min, max, value, parent), name);
}

TAdvGlowButton* button(const QString& name, const QString& caption, QWidget* parent)
{
    return named(new TAdvGlowButton(caption, parent), name);
}

// Starts on item 0 of kFilterItems, the all-files entry.
TAdvComboBox* filterCombo(const QString& name, QWidget* parent)
{
    auto* c = named(new TAdvComboBox(kFilterItems, parent), name);
    c->setItemIndex(0);
    return c;
}

// Pages are made without a parent; createControls adds each one to PageControl1 after filling it,
// in the order that kPageHelp follows.
TAdvOfficePage* page(const QString& name, const QString& caption)
{
    return named(new TAdvOfficePage(caption), name);
}

// The writable mounted folder with the most free space (the home folder when none is found).
QString DriveWithMostFreeSpace()
{
    // Falls back to the home folder when no mounted volume qualifies.
    QString best = QDir::homePath();
    // Starting below zero lets the first usable volume win even when it reports 0 bytes free.
    qint64 most = -1;
    for (const QStorageInfo& v : QStorageInfo::mountedVolumes()) {
        // Invalid, not-ready and read-only volumes are skipped before their free space is read.
        if (!v.isValid() || !v.isReady() || v.isReadOnly())
            continue;
        // The strict comparison keeps the earlier of two volumes with equal space, and a root the
        // process cannot write to loses even with the most space; e.g. writable roots with 5 GB
        // and 20 GB free give the 20 GB root.
        if (v.bytesAvailable() > most && QFileInfo(v.rootPath()).isWritable()) {
            most = v.bytesAvailable();
            best = v.rootPath();
        }
    }
    return best;
}

} // namespace

// ---------------------------------------------------------------- Radio group

TAdvOfficeRadioGroup::TAdvOfficeRadioGroup(
    const QString& name, const QString& caption, const QStringList& items, QWidget* parent)
    : QWidget(parent)
{
    // The group's own name prefixes each button's name, so every choice is a separately named,
    // storable control.
    setObjectName(name);
    // Zero margins let the group box line up with sibling widgets in the page layouts.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* group = new QGroupBox(caption, this);
    auto* layout = new QVBoxLayout(group);
    for (int i = 0; i < items.size(); ++i) {
        // Buttons are named group name, underscore, index, e.g. AdvOfficeRadioGroupCentury_0 to _2
        // for the three century choices.
        auto* b = named(new QRadioButton(items[i], group), name + u'_' + QString::number(i));
        // Each button's clicked signal is forwarded to the group's clicked signal, so one
        // connection on the group hears a choice of any button.
        connect(b, &QRadioButton::clicked, this, &TAdvOfficeRadioGroup::clicked);
        layout->addWidget(b);
        // buttons_ keeps creation order, which is the index order used by ItemIndex and
        // setItemIndex.
        buttons_ << b;
    }
    outer->addWidget(group);
}

// Returns the first checked button's index, or -1 when none is checked, as for the century group
// until a choice is made or restored, since it gets no setItemIndex here.
int TAdvOfficeRadioGroup::ItemIndex() const
{
    for (int i = 0; i < buttons_.size(); ++i)
        if (buttons_[i]->isChecked())
            return i;
    return -1;
}

void TAdvOfficeRadioGroup::setItemIndex(int index)
{
    // QList::value yields a null pointer for an index out of range, so a bad index such as -1 or 5
    // leaves the choice unchanged; setChecked does not emit clicked, so handlers of the group's
    // clicked signal do not run.
    if (QRadioButton* b = buttons_.value(index))
        b->setChecked(true);
}

// ---------------------------------------------------------------- Window

TFormBoxwright::TFormBoxwright(QWidget* parent)
    : TFormUtilitiesBase(parent)
{
    // The window's object name is set before controls are built.
    setObjectName(QStringLiteral("FormBoxwright"));
    // Controls must exist before FormCreate, which sets values on many of them.
    createControls();
    FormCreate();
}

TFormBoxwright::~TFormBoxwright()
{
    // Releases the result lists held by the window.
    FormDestroy();
}

void TFormBoxwright::createControls()
{
    setWindowTitle(Tool_Name(ttBoxwright));
    auto* client = new QWidget(this);
    auto* layout = new QVBoxLayout(client);
    // The pager is built empty; the pages are added after all of them are filled.
    PageControl1 = named(new TAdvOfficePager(client), QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1);
    setCentralWidget(client);
    // Short aliases for the dialog kinds used by the file edits below.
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
            // Mouse events pass through and the box takes no focus, so the user cannot tick these;
            // they only show results.
            CompareResults[i]->setAttribute(Qt::WA_TransparentForMouseEvents);
            CompareResults[i]->setFocusPolicy(Qt::NoFocus);
            results->addWidget(CompareResults[i]);
        }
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
        // Gives a typed name without an extension the txt extension.
        AdvFileNameEditDatesAndTimes->setDefaultExt(QStringLiteral("txt"));
        AdvEditMaskTime = lineEdit(QStringLiteral("AdvEditMaskTime"), QStringLiteral("YYYY"), p);
        AdvOfficeCheckBoxSubFoldersTooDates = checkBox(QStringLiteral("AdvOfficeCheckBoxSubFoldersTooDates"),
            QStringLiteral("and sub-folders too"), true, p);
        // No item index is set here, so ItemIndex is -1 until a choice is made or a stored value
        // is restored.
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
        // Only the first three filter items (all, text and web files) are offered for lemma
        // sources.
        myAdvFilterComboLemma
            = named(new TAdvComboBox(kFilterItems.mid(0, 3), p), QStringLiteral("myAdvFilterComboLemma"));
        myAdvFilterComboLemma->setItemIndex(0);
        ElEditLemmaMarkupContext
            = lineEdit(QStringLiteral("ElEditLemmaMarkupContext"), QStringLiteral("<w* </w>"), p);
        ElEditLemmaAttributeContext
            = lineEdit(QStringLiteral("ElEditLemmaAttributeContext"), QStringLiteral("hw=\"*\""), p);
        ElEditLemmaWordContext = lineEdit(QStringLiteral("ElEditLemmaWordContext"), QStringLiteral(">*"), p);
        ElEditPOS = lineEdit(QStringLiteral("ElEditPOS"), QStringLiteral("c5=\"*\""), p);
        ElFileNameEditLemmaFilename = fileEdit(
            QStringLiteral("ElFileNameEditLemmaFilename"), QStringLiteral("Lemma filename"), dkSave, p);
        ElFileNameEditLemmaFilename->setDefaultExt(QStringLiteral("txt"));
        // Both frequency spins take 1 to 5000 and start at 2.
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
        // Start and end tags start empty and are left for the user to fill.
        ElEditTagSwitchOn = lineEdit(QStringLiteral("ElEditTagSwitchOn"), QString(), p);
        ElEditTagSwitchOff = lineEdit(QStringLiteral("ElEditTagSwitchOff"), QString(), p);
        ElFileNameEditTagsMismatched = fileEdit(
            QStringLiteral("ElFileNameEditTagsMismatched"), QStringLiteral("Save results to"), dkSave, p);
        ElFileNameEditTagsMismatched->setDefaultExt(QStringLiteral("txt"));
        // The allowed span takes 1 to 5000 and starts at 2.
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
        // Both radio groups start on item 0, and both are wired below to the same handler,
        // AdvOfficeRadioGroupMoveFilesActionClick.
        AdvOfficeRadioGroupTemplateUse = new TAdvOfficeRadioGroup(
            QStringLiteral("AdvOfficeRadioGroupTemplateUse"), QStringLiteral("Template use"),
            { QStringLiteral("as explained at left"), QStringLiteral("Windows file-specifications") }, p);
        AdvOfficeRadioGroupTemplateUse->setItemIndex(0);
        AdvOfficeRadioGroupMoveFilesAction
            = new TAdvOfficeRadioGroup(QStringLiteral("AdvOfficeRadioGroupMoveFilesAction"),
                QStringLiteral("Action"), { QStringLiteral("copy"), QStringLiteral("move") }, p);
        AdvOfficeRadioGroupMoveFilesAction->setItemIndex(0);
        MyOpenFolderDialogMoveFilesDestin
            = named(new TMyOpenFolderDialog(p), QStringLiteral("MyOpenFolderDialogMoveFilesDestin"));
        MyOpenFolderDialogMoveFilesDestin->setLabelText(QStringLiteral("Destination folder"));
        // The button is created with an empty caption.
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
        // The rename button starts disabled, unlike the find button beside it.
        ButtonRename->setEnabled(false);
        // The list of renames is shown read-only.
        MemoRename = named(new QPlainTextEdit(p), QStringLiteral("MemoRename"));
        MemoRename->setReadOnly(true);
        auto* maskGroup = new QGroupBox(QStringLiteral("Mask for new name (e.g. SUN###)"), p);
        auto* maskForm = new QFormLayout(maskGroup);
        LabeledEditRenameMask = lineEdit(QStringLiteral("LabeledEditRenameMask"), QString(), maskGroup);
        // The start number runs from 0 to TRenameRun::kLastNumber.
        ElSpinEditRename
            = spinEdit(QStringLiteral("ElSpinEditRename"), 0, TRenameRun::kLastNumber, 0, maskGroup);
        maskForm->addRow(QStringLiteral("Mask"), LabeledEditRenameMask);
        maskForm->addRow(QStringLiteral("Start number"), ElSpinEditRename);
        auto* templateGroup = new QGroupBox(QStringLiteral("Template for new name"), p);
        auto* templateForm = new QFormLayout(templateGroup);
        AdvEditRenameTemplate = lineEdit(QStringLiteral("AdvEditRenameTemplate"), QString(), templateGroup);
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
        // The minimum size takes 5 to 100000 and starts at 5; the maximum takes 1 to 10000000 and
        // starts at 30000.
        ElSpinEditSplitterMin = spinEdit(QStringLiteral("ElSpinEditSplitterMin"), 5, 100000, 5, p);
        ElSpinEditSplitterMax = spinEdit(QStringLiteral("ElSpinEditSplitterMax"), 1, 10000000, 30000, p);
        // The title line count takes 0 to 1000 and starts at 0.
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
        CheckBoxOneFilePerFolder = checkBox(QStringLiteral("CheckBoxOneFilePerFolder"),
            QStringLiteral("one text file for each folderful"), false, p);
        // Measured in Kbytes, as its row label says: 10 to 10000000, starting at 1000.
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
        // Chunks may be cut from any kind of file, so the text filter from fileEdit is replaced by
        // one for all files.
        ElFileNameEditFileToChunk->setFilter(QStringLiteral("All files (*.*)|*.*|"));
        ElFolderNameEditCopyChunks = folderEdit(QStringLiteral("ElFolderNameEditCopyChunks"),
            QStringLiteral("drive and folder for chunks"), copyGroup);
        // In Kb: 100 to 10000000, starting at 1000.
        ElSpinEditChunkSize = spinEdit(QStringLiteral("ElSpinEditChunkSize"), 100, 10000000, 1000, copyGroup);
        // An arrow step moves by 100 and a page step by 1000, e.g. from 1000 the up arrow gives
        // 1100 and Page Up gives 2000.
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
        // Deleting found files defaults to off and confirmation to on; FormShow clears the delete
        // box again each time.
        CheckBoxHolesDelete
            = checkBox(QStringLiteral("CheckBoxHolesDelete"), QStringLiteral("delete all found"), false, p);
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

    // Pages are added in the order of kPageHelp, since PrepareOnShow gives page i the help context
    // at index i.
    for (TAdvOfficePage* p : { TabSheetCompare2Files, AdvOfficePageDates, AdvOfficePageHighlighter,
             AdvOfficePageLemmaFile, AdvOfficePageTags, AdvOfficePageMoveToSubFolders, AdvOfficePageDeleter,
             TabSheetRename, TabSheetSplitter, TabSheetJoiner, TabSheetChunker, TabSheetHoles })
        PageControl1->addPage(p);
    // Every page's tab is in view: the tabs are never scrolled or cut short, and the window
    // opens wide enough for all of them (within a 1366 x 768 screen).
    PageControl1->setUsesScrollButtons(false);
    // No eliding, with scroll buttons off and tabs not expanded, keeps each caption whole.
    PageControl1->setElideMode(Qt::ElideNone);
    PageControl1->tabBar()->setExpanding(false);

    // Any change of page runs PageControl1Change, which also moves the window help to the new
    // page.
    connect(PageControl1, &QTabWidget::currentChanged, this, &TFormBoxwright::PageControl1Change);
    connect(ButtonCompare, &QPushButton::clicked, this, &TFormBoxwright::ButtonCompareClick);
    connect(ButtonDeleteFile1, &QPushButton::clicked, this, &TFormBoxwright::ButtonDeleteFile1Click);
    connect(ButtonDeleteFile2, &QPushButton::clicked, this, &TFormBoxwright::ButtonDeleteFile2Click);
    // Only the first compare edit reports an executed dialog; the second edit has no such
    // connection.
    connect(ElFileNameEditCompare1, &kv::PathEdit::dialogExecuted, this,
        &TFormBoxwright::ElFileNameEditCompareDialogExecute);
    connect(AdvGlowButtonDatesTimesOK, &QPushButton::clicked, this,
        &TFormBoxwright::AdvGlowButtonDatesTimesOKClick);
    connect(AdvGlowButtonShowDatesTimes, &QPushButton::clicked, this,
        &TFormBoxwright::AdvGlowButtonShowDatesTimesClick);
    connect(AdvGlowButtonMoveToSubFolders, &QPushButton::clicked, this,
        &TFormBoxwright::AdvGlowButtonMoveToSubFoldersClick);
    // Both radio groups on the move page share this handler, so a click in either runs it.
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
    // toggled fires on programmatic changes as well as clicks, so a restored or code-set value
    // also reaches this handler.
    connect(
        CheckBoxOneFilePerFolder, &QCheckBox::toggled, this, &TFormBoxwright::CheckBoxOneFilePerFolderClick);
    connect(ButtonCopyBigFile, &QPushButton::clicked, this, &TFormBoxwright::ButtonCopyBigFileClick);
    connect(ButtonRestoreBigFile, &QPushButton::clicked, this, &TFormBoxwright::ButtonRestoreBigFileClick);

    // The iterators call back into this window through lambdas that capture this, so they depend
    // on the window outliving any run.
    FileAndDirIteratorTimeDate.OnProcessingAFile
        = [this](const QString& f, const TSearchRec& r) { FileAndDirIteratorTimeDateProcessingAFile(f, r); };
    FileAndDirIteratorHoles.OnProcessingAFile
        = [this](const QString& f, const TSearchRec& r) { FileAndDirIteratorHolesFoundFile(f, r); };
    // The holes iterator gets whatever FileAndDirIteratorHolesFilesProgress returns.
    FileAndDirIteratorHoles.OnFilesProgress
        = [this](int percent) { return FileAndDirIteratorHolesFilesProgress(percent); };
    // The date iterator's progress only moves the overall progress display and always returns
    // true.
    FileAndDirIteratorTimeDate.OnFilesProgress = [this](int percent) {
        SetOverallProgressPosition(percent);
        return true;
    };
}

void TFormBoxwright::FormCreate()
{
    // Keeps the values of named controls, which is why every stored control is given an object
    // name.
    setKeepsControlValues(true);
    // Image numbers for the button icons.
    AdvGlowButtonHighlight->setImageNumber(170);
    ButtonFindRenames->setImageNumber(170);
    AdvGlowButtonHighlighterEdit->setImageNumber(23);
    // Labels, progress bars and delete buttons start blank, empty or disabled, whatever the layout
    // left.
    LabelMatchPercent->clear();
    LabelSplitterFolder->clear();
    PCProgressBarJoiner->setValue(0);
    // The holes bar uses a 0 to 100 range, matching the percent passed to the progress callbacks.
    PCProgressBarHoles->setRange(0, 100);
    PCProgressBarHoles->setValue(0);
    ButtonDeleteFile1->setEnabled(false);
    ButtonDeleteFile2->setEnabled(false);
    // Both chunk folder edits start empty.
    ElFolderNameEditCopyChunks->setFolder(QString());
    ElFolderNameEditRestoreChunks->setFolder(QString());
    // Chosen once, when the window is created: the writable volume with the most free space at
    // that moment.
    FileChunkerWorkingFolder = DriveWithMostFreeSpace();
    ElFileNameEditTagsMismatched->setFilter(kTextFilter);
    ElFileNameEditLemmaFilename->setFilter(kTextFilter);
    // Filter index 1 is set on both result-file edits after their filters are set again.
    ElFileNameEditTagsMismatched->setFilterIndex(1);
    ElFileNameEditLemmaFilename->setFilterIndex(1);
    Label8->clear();
    // The first page is made active before the move handler runs and before the size is worked
    // out.
    PageControl1->setActivePageIndex(0);
    // setItemIndex on the radio groups emits no clicked signal, so the handler is run once by hand
    // to match their opening choices.
    AdvOfficeRadioGroupMoveFilesActionClick();
    // Taking the larger of the two hints gives a size that fits both the preferred and the
    // smallest usable layout.
    const QSize wanted = sizeHint().expandedTo(minimumSizeHint());
    // Each side takes the larger of the current and wanted sizes, capped at the opening maximum;
    // e.g. a wanted 1500 x 650 from 640 x 480 gives min(1340, 1500) = 1340 wide and min(700, 650)
    // = 650 high.
    resize(std::min(kMaxOpeningWidth, std::max(width(), wanted.width())),
        std::min(kMaxOpeningHeight, std::max(height(), wanted.height())));
}

void TFormBoxwright::FormDestroy()
{
    // Empties the result lists held for the dates, tag-mismatch and splitter pages.
    DatesAndTimesStringlist.clear();
    tag_mismatches.clear();
    SplitResults.clear();
}

void TFormBoxwright::FormShow()
{
    // The base class's show steps run first, so the resets below apply after them.
    TFormUtilitiesBase::FormShow();
    // Deleting every file found is chosen anew for each session, never taken from the last.
    CheckBoxHolesDelete->setChecked(false);
    // Run again so state follows the radio choices as they stand when the window is shown.
    AdvOfficeRadioGroupMoveFilesActionClick();
    // When the first compare edit holds a name, its dialog opens in that file's folder, e.g.
    // /data/a.txt gives /data; an empty or all-space name leaves the dialog's folder as it was.
    const QString first = ElFileNameEditCompare1->FileName().trimmed();
    if (!first.isEmpty())
        ElFileNameEditCompare1->setInitialFolder(QFileInfo(first).absolutePath());
}

void TFormBoxwright::PrepareOnShow()
{
    TFormUtilitiesBase::PrepareOnShow();
    // The i < 12 bound keeps the lookup inside kPageHelp even if the pager held more pages.
    for (int i = 0; i < PageControl1->pageCount() && i < 12; ++i)
        PageControl1->page(i)->setHelpContext(kPageHelp[i]);
    // Applies the active page's help right away, not only after the next page change.
    helpFollowsActivePage();
}

void TFormBoxwright::helpFollowsActivePage()
{
    // Help asked where no field has the focus (the window, the tabs, the status bar) is the
    // help of the page on show.
    const int context = PageControl1->activePageHelpContext();
    // Both the pager and the window take the context, so help asked from either matches the page
    // on show.
    kv::setHelpContext(PageControl1, context);
    kv::setHelpContext(this, context);
}

void TFormBoxwright::ShowStatusMessage(const QString& text)
{
    // Every status message passes through kv::displayFileName before the base class shows it.
    TFormUtilitiesBase::ShowStatusMessage(kv::displayFileName(text));
}

void TFormBoxwright::RegisterStyler(bool Register)
{
    RegisterFormWithAppStyler(this, Register);
}

void TFormBoxwright::StatusPanelClick(QObject* Sender, int PanelIndex)
{
    Q_UNUSED(Sender);
    // The panel index is first mapped to a panel function, and only functions 8 and 9 act here.
    switch (PanelIndexToPanelFunction(PanelIndex)) {
    case 8:
        // Capped at 255 so repeated clicks never wrap the counter; any value above 0 makes
        // stopRequested report a stop.
        if (global_panic_state < 255)
            ++global_panic_state;
        break;
    case 9:
        // The help choice is skipped while DataModuleKelvane is null; otherwise it gets the active
        // page's help context.
        if (DataModuleKelvane)
            DataModuleKelvane->HandleAHelpFileChoice(PageControl1->activePageHelpContext());
        break;
    default:
        break;
    }
}

void TFormBoxwright::PageControl1Change()
{
    // Any change of page disables both delete buttons; FormCreate starts them disabled as well.
    ButtonDeleteFile1->setEnabled(false);
    ButtonDeleteFile2->setEnabled(false);
    helpFollowsActivePage();
}

void TFormBoxwright::setRunning(bool running)
{
    // While running, the pager is disabled so no other page can be chosen, and the progress panels
    // are reset with the inverse of the running flag.
    setBusy(running);
    PageControl1->setEnabled(!running);
    ResetProgressPanels(!running);
    // Qt stacks override cursors, so every setRunning(true) needs a matching setRunning(false) to
    // restore the normal cursor.
    if (running)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

bool TFormBoxwright::stopRequested() const
{
    // Yields first so pending events, such as a status panel click that raises global_panic_state,
    // are handled before the flag is read.
    MyYieldProcess();
    return global_panic_state > 0;
}

bool TFormBoxwright::masksAreSafe(const QString& masks)
{
    // Safe masks return true silently; otherwise a warning naming the masks is shown and false is
    // returned, leaving the caller to stop.
    if (kv::IsSafeMaskList(masks))
        return true;
    kv::showMessage(_KVWarning, Format(_KVMasksMayNotNameFolders, { masks }), kv::DialogKind::Warning);
    return false;
}

void TFormBoxwright::saveAndOpenResults(const QString& fileName, const QStringList& lines)
{
    QString error;
    // Lines are joined with CRLF and written as UTF-16 little-endian with a byte-order mark
    // through an atomic save.
    if (!kv::saveFileAtomically(fileName, kv::encodeUtf16LeWithBom(kv::joinCrlf(lines)), &error)) {
        // On failure the message shows the file name and the save error, and the file is not
        // opened.
        kv::showError(Format(_KVSCannotBeSavedS, { fileName, error }));
        return;
    }
    // The saved file is handed to TryToEdit together with its folder.
    TryToEdit(fileName, QFileInfo(fileName).absolutePath());
}

bool TFormBoxwright::folderMadeIfWanted(const QString& folder, int helpContext)
{
    // An existing folder returns true at once, without a question.
    if (QFileInfo(folder).isDir())
        return true;
    // An empty name, or one that kv::nameTaken reports as in use, returns false without asking.
    if (folder.isEmpty() || kv::nameTaken(folder))
        return false;
    // Asks under the tool's name with the given help context; No returns false and skips mkpath,
    // while Yes makes the whole path, e.g. /out/a/b with its missing parents, and returns whether
    // that worked.
    return kv::askYesNo(Tool_Name(ttBoxwright), Format(_KVMakeFolderSQ, { folder }), kv::DialogKind::Question,
               helpContext)
        && QDir().mkpath(folder);
}
