#pragma once
// Unit: boxwrightU (the Boxwright7 window and its pages)
// The main window of Boxwright7: twelve pages, each one file operation on one file, one
// folder or a folder tree. The file pages (compare, dates, move, count and delete, rename,
// find holes) run here with the engines of boxwright_work.h; the text pages (highlighter,
// lemma file, tags, splitter, joiner, file chunker) have their controls here and one method
// per Go button (see "Text pages" below), which their engines fill in.
//
// Every long run marks the window busy, shows the stop panel and polls global_panic_state
// between files; the stop panel raises it. The values of the controls are kept between runs
// in the program's settings file, except "delete all found" of Find Holes, which starts off.
//
// The window is built and switched in boxwright_window.cpp; each page's actions are defined in a
// file of their own, boxwright_<page>_page.cpp (see boxwright_window_parts.h).
#include "base_window.h"
#include "boxwright_work.h"
#include "kv_file_chunker.h"
#include "kv_file_compare.h"
#include "kv_file_iterator.h"

#include <QStringList>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QRadioButton;
class TAdvComboBox;
class TAdvGlowButton;
class TAdvOfficePage;
class TAdvOfficePager;
class TElFileNameEdit;
class TElFolderNameEdit;
class TElSpinEdit;
class TMyOpenFolderDialog;
class TFormOneTextFileShower;

// A titled group of option buttons, one chosen (ItemIndex), as the pages use them.
class TAdvOfficeRadioGroup;

class TFormBoxwright : public TFormUtilitiesBase {
    Q_OBJECT
public:
    explicit TFormBoxwright(QWidget* parent = nullptr);
    ~TFormBoxwright() override;

    TAdvOfficePager* PageControl1 = nullptr;

    // ---- Compare 2 Files ----
    TAdvOfficePage* TabSheetCompare2Files = nullptr;
    TElFileNameEdit* ElFileNameEditCompare1 = nullptr;
    TElFileNameEdit* ElFileNameEditCompare2 = nullptr;
    TAdvGlowButton* ButtonCompare = nullptr;
    QLabel* LabelMatchPercent = nullptr;
    QGroupBox* ElCheckGroupCompareResults = nullptr;
    // same size, same contents, same file attributes, same time & date
    QCheckBox* CompareResults[4] = {};
    TAdvGlowButton* ButtonDeleteFile1 = nullptr;
    TAdvGlowButton* ButtonDeleteFile2 = nullptr;
    TFileComparer FileComparer1;

    // ---- Dates ----
    TAdvOfficePage* AdvOfficePageDates = nullptr;
    TElFolderNameEdit* ElFolderNameEditDateTimeInput = nullptr;
    TElFileNameEdit* AdvFileNameEditDatesAndTimes = nullptr;
    QLineEdit* AdvEditMaskTime = nullptr;
    QCheckBox* AdvOfficeCheckBoxSubFoldersTooDates = nullptr;
    TAdvOfficeRadioGroup* AdvOfficeRadioGroupCentury = nullptr;
    TAdvGlowButton* AdvGlowButtonDatesTimesOK = nullptr;
    TAdvGlowButton* AdvGlowButtonShowDatesTimes = nullptr;
    TFileAndDirIterator FileAndDirIteratorTimeDate;

    // ---- Highlighter ----
    TAdvOfficePage* AdvOfficePageHighlighter = nullptr;
    TElFileNameEdit* AdvFileNameEditHighlighter = nullptr;
    TElFileNameEdit* AdvFileNameEditHighlightWords = nullptr;
    TAdvGlowButton* AdvGlowButtonHighlight = nullptr;
    TAdvGlowButton* AdvGlowButtonHighlighterEdit = nullptr;

    // ---- Lemma file ----
    TAdvOfficePage* AdvOfficePageLemmaFile = nullptr;
    TMyOpenFolderDialog* MyOpenFolderDialogLemmaFile = nullptr;
    TAdvComboBox* myAdvFilterComboLemma = nullptr;
    QLineEdit* ElEditLemmaMarkupContext = nullptr;
    QLineEdit* ElEditLemmaAttributeContext = nullptr;
    QLineEdit* ElEditLemmaWordContext = nullptr;
    QLineEdit* ElEditPOS = nullptr;
    TElFileNameEdit* ElFileNameEditLemmaFilename = nullptr;
    TElSpinEdit* AdvSpinEditLemmaMinFreq = nullptr;
    TElSpinEdit* AdvSpinEditLemmaVariantMinFreq = nullptr;
    TAdvGlowButton* AdvGlowButtonBuildLemmaFile = nullptr;
    QLabel* Label8 = nullptr;
    TFileAndDirIterator FileAndDirIteratorLemmaFile;
    // The one-text window, made at the first load and kept for later loads.
    TFormOneTextFileShower* FormOneTextFileShower = nullptr;

    // ---- Tags ----
    TAdvOfficePage* AdvOfficePageTags = nullptr;
    TMyOpenFolderDialog* MyOpenFolderDialogTagMismatches = nullptr;
    TAdvComboBox* myELFilterComboTagMismatch = nullptr;
    QLineEdit* ElEditTagSwitchOn = nullptr;
    QLineEdit* ElEditTagSwitchOff = nullptr;
    TElFileNameEdit* ElFileNameEditTagsMismatched = nullptr;
    TElSpinEdit* AdvSpinEditTagAllowedSpan = nullptr;
    QCheckBox* AdvOfficeCheckBoxTagsCheckUppercaseTags = nullptr;
    QLineEdit* ElEditTagComment = nullptr;
    TAdvGlowButton* AdvGlowButtonTagMismatches = nullptr;
    TFileAndDirIterator FileAndDirIteratorTags;

    // ---- Move files ----
    TAdvOfficePage* AdvOfficePageMoveToSubFolders = nullptr;
    TElFolderNameEdit* AdvDirectoryEditMoveSubFolders = nullptr;
    QLineEdit* AdvEditMoveSubFoldersTemplate = nullptr;
    TAdvOfficeRadioGroup* AdvOfficeRadioGroupTemplateUse = nullptr;
    TAdvOfficeRadioGroup* AdvOfficeRadioGroupMoveFilesAction = nullptr;
    TMyOpenFolderDialog* MyOpenFolderDialogMoveFilesDestin = nullptr;
    TAdvGlowButton* AdvGlowButtonMoveToSubFolders = nullptr;
    QLabel* LabelMoveExamples = nullptr;
    TFileAndDirIterator FileAndDirIteratorMoveSubFolders;

    // ---- Count and/or Delete ----
    TAdvOfficePage* AdvOfficePageDeleter = nullptr;
    TElFolderNameEdit* ElFolderNameEditRootDelete = nullptr;
    QLineEdit* AdvEditDeleteFileSpecs = nullptr;
    QCheckBox* AdvOfficeCheckBoxDeleteSubFolders = nullptr;
    QCheckBox* AdvOfficeCheckBoxDeleteRemoveSubFolders = nullptr;
    TAdvGlowButton* AdvGlowButtonCount = nullptr;
    TAdvGlowButton* AdvGlowButtonDeleteNow = nullptr;

    // ---- Rename ----
    TAdvOfficePage* TabSheetRename = nullptr;
    TElFolderNameEdit* ElFolderNameEditRename = nullptr;
    QLineEdit* ElEditRenameFindMask = nullptr;
    QCheckBox* CheckBoxRenameEnterSubFolders = nullptr;
    TAdvGlowButton* ButtonFindRenames = nullptr;
    TAdvGlowButton* ButtonRename = nullptr;
    QPlainTextEdit* MemoRename = nullptr;
    QLineEdit* LabeledEditRenameMask = nullptr;
    TElSpinEdit* ElSpinEditRename = nullptr;
    QLineEdit* AdvEditRenameTemplate = nullptr;
    QLineEdit* AdvEditRenameDateFormatOLD = nullptr;
    QLineEdit* AdvEditRenameDateFormatNEW = nullptr;
    QCheckBox* AdvOfficeCheckBoxRenameMoveByDate = nullptr;
    TFileAndDirIterator FileAndDirIteratorRename;

    // ---- Splitter ----
    TAdvOfficePage* TabSheetSplitter = nullptr;
    QLineEdit* AdvEditSplitterEOT = nullptr;
    TElFolderNameEdit* ElFolderNameEditSplitterDest = nullptr;
    TElFolderNameEdit* ElFolderNameEditSplitterSource = nullptr;
    TAdvComboBox* myAdvFilterComboSplitter = nullptr;
    QCheckBox* AdvOfficeCheckBoxSplitterSubFolders = nullptr;
    QCheckBox* AdvOfficeCheckBoxSplitAFTERSeparator = nullptr;
    TElSpinEdit* ElSpinEditSplitterMin = nullptr;
    TElSpinEdit* ElSpinEditSplitterMax = nullptr;
    TElSpinEdit* ElSpinEditSplitterTitleLineNum = nullptr;
    QCheckBox* CheckBoxSplitterBracketFirst = nullptr;
    TAdvGlowButton* ButtonSplitterOK = nullptr;
    QLabel* LabelSplitterFolder = nullptr;
    QListWidget* ListBoxSplitter = nullptr;
    TFileAndDirIterator FileAndDirIteratorSplitter;

    // ---- Joiner ----
    TAdvOfficePage* TabSheetJoiner = nullptr;
    QLineEdit* AdvEditJoinerEOT = nullptr;
    TElFolderNameEdit* ElFolderNameEditJoinerSource = nullptr;
    QCheckBox* CheckBoxJoinerSubFolders = nullptr;
    QLineEdit* ElEditJoinerFileSpecs = nullptr;
    TElFolderNameEdit* ElFolderNameEditJoinerDestination = nullptr;
    QCheckBox* CheckBoxCreateSameStructure = nullptr;
    QCheckBox* CheckBoxOneFilePerFolder = nullptr;
    TElSpinEdit* ElSpinEditJoinerMaxSize = nullptr;
    TAdvGlowButton* ButtonJoin = nullptr;
    QProgressBar* PCProgressBarJoiner = nullptr;
    TFileAndDirIterator FileAndDirIteratorJoiner;

    // ---- File Chunker ----
    TAdvOfficePage* TabSheetChunker = nullptr;
    TElFileNameEdit* ElFileNameEditFileToChunk = nullptr;
    TElFolderNameEdit* ElFolderNameEditCopyChunks = nullptr;
    TElSpinEdit* ElSpinEditChunkSize = nullptr;
    QCheckBox* CheckBoxCompressWhileChunking = nullptr;
    TAdvGlowButton* ButtonCopyBigFile = nullptr;
    TElFileNameEdit* ElFileNameEditRestoreFirstChunk = nullptr;
    TElFolderNameEdit* ElFolderNameEditRestoreChunks = nullptr;
    QCheckBox* CheckBoxDeleteChunks = nullptr;
    TAdvGlowButton* ButtonRestoreBigFile = nullptr;
    // Where the chunker works: the mounted folder with the most free space.
    QString FileChunkerWorkingFolder;
    kv::TFileChunker FileChunker1;

    // ---- Find Holes ----
    TAdvOfficePage* TabSheetHoles = nullptr;
    TElFolderNameEdit* ElFolderNameEditHoles = nullptr;
    TAdvComboBox* ELFilterComboHoles = nullptr;
    QCheckBox* CheckBoxHolesSubFolders = nullptr;
    QCheckBox* CheckBoxHolesDelete = nullptr;
    QCheckBox* CheckBoxHolesConfirm = nullptr;
    TAdvGlowButton* ButtonHoles = nullptr;
    QProgressBar* PCProgressBarHoles = nullptr;
    QListWidget* ListBoxHoles = nullptr;
    TFileAndDirIterator FileAndDirIteratorHoles;

    // Never used by a page; kept so every page's iterator has its place.
    TFileAndDirIterator FileAndDirIteratorCompareFiles;

    // ---- Working state ----
    bool TimeDateJustListing = false;
    bool check_uppercase_tags = false;
    int64_t holes_skipped = 0;
    int64_t holes_deleted = 0;
    int tag_allowed_span = 2;
    QStringList DatesAndTimesStringlist;
    QStringList tag_mismatches;
    QStringList SplitResults;
    QString DatesAndTimeMask;
    QString DatesAndTimesFilename;
    QString current_Filename;
    QString comment_tag;
    QString tag_mismatch_on;
    QString tag_mismatch_off;

    // The status message; names in it are shown escaped (kv::displayFileName), so a name
    // with a line break or bytes that are not UTF-8 stays on one readable line.
    void ShowStatusMessage(const QString& text);
    // ---- Overrides of the base window ----
    void StatusPanelClick(QObject* Sender, int PanelIndex) override;
    void PrepareOnShow() override;
    void RegisterStyler(bool Register) override;

    // ---- Events ----
    void PageControl1Change();
    // Compare 2 Files
    void ButtonCompareClick();
    void ButtonDeleteFile1Click();
    void ButtonDeleteFile2Click();
    void ElFileNameEditCompareDialogExecute(bool accepted);
    // Dates
    void AdvGlowButtonDatesTimesOKClick();
    void AdvGlowButtonShowDatesTimesClick();
    void FileAndDirIteratorTimeDateProcessingAFile(const QString& fullName, const TSearchRec& rec);
    // Move files
    void AdvGlowButtonMoveToSubFoldersClick();
    void AdvOfficeRadioGroupMoveFilesActionClick();
    // Count and/or Delete
    void AdvGlowButtonCountClick();
    void AdvGlowButtonDeleteNowClick();
    // Rename
    void ButtonFindRenamesClick();
    void ButtonRenameClick();
    // Find Holes
    void ButtonHolesClick();
    void FileAndDirIteratorHolesFoundFile(const QString& fullName, const TSearchRec& rec);
    bool FileAndDirIteratorHolesFilesProgress(int percent);
    // Puts the question about one file with a hole; sets `skip` and the asking state.
    void AskSkipFileWithHole(
        const QString& fileName, int percent, const QString& context, bool& skip, bool utf16);

    // ---- Text pages: one Go action each, filled in by their engines ----
    void AdvGlowButtonHighlightClick();
    void AdvGlowButtonHighlighterEditClick();
    void AdvGlowButtonBuildLemmaFileClick();
    void AdvGlowButtonTagMismatchesClick();
    void ButtonSplitterOKClick();
    void ButtonJoinClick();
    void ButtonCopyBigFileClick();
    void ButtonRestoreBigFileClick();
    void CheckBoxOneFilePerFolderClick();
    // Appends a line to a list of problems: after CR and "&& " when the list is not empty.
    static void AddErrorLine(QString& errors, const QString& message);
    // True when `folder` is a folder: one that is there, or a missing one made (with the
    // folders above it) after the user said Yes to making it. False for an empty name, a
    // name taken by something else, No, or a folder that cannot be made.
    bool folderMadeIfWanted(const QString& folder, int helpContext);

    // The century choice of the Dates page.
    TCenturyChoice centuryChoice() const;
    // The last Find Holes run (counters and question state), for the report.
    const THolesRun& holesRun() const { return holes_; }

protected:
    void FormShow() override;

private:
    void createControls();
    // The pager's and the window's help context follow the page on show.
    void helpFollowsActivePage();
    void FormCreate();
    void FormDestroy();
    // Marks a long run: busy, pages disabled, stop panel shown (and the reverse).
    void setRunning(bool running);
    bool stopRequested() const;
    // Shared start of both Dates buttons; false when the form is not filled in or no file.
    bool datesCommonStart();
    void saveAndOpenResults(const QString& fileName, const QStringList& lines);
    void deleteComparedFile(const QString& file, const QString& other);
    // Refuses (with a message) a mask list that names folders.
    bool masksAreSafe(const QString& masks);

    THolesRun holes_;
    TDatesAndTimesListing datesListing_;
    QList<TDateFromNameLine> dateLines_;
    bool datesSorted_ = false;
};

class TAdvOfficeRadioGroup : public QWidget {
    Q_OBJECT
public:
    // A group titled `caption` with one option button per item; each button's object name is
    // the group's name + "_" + its index (so the settings file keeps the choice).
    TAdvOfficeRadioGroup(
        const QString& name, const QString& caption, const QStringList& items, QWidget* parent);
    int ItemIndex() const;
    void setItemIndex(int index);
    QRadioButton* button(int index) const { return buttons_.value(index); }

signals:
    void clicked();

private:
    QList<QRadioButton*> buttons_;
};
