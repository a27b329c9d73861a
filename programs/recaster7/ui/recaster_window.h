#pragma once
// Unit: RecasterU (the Recaster7 window)
// The main window of Recaster7, "Alter or filter lots of files". The user chooses the texts
// (a folder with a file mask, or named files) on "Files", the content filter on "Filters",
// and one combination of conversion kinds on "Conversion"; "OK" finds the files, checks the
// choices and shows a summary to confirm (recaster_setup.h), then filters and converts every
// file found through the engine link (recaster_engine_link.h), one result row per output.
//
// A run marks the window busy; a second "OK" while it yields is ignored. Every result row is
// kept. After a run the button reads "Close" until another page is chosen.
#include "base_window.h"
#include "kv_file_iterator.h"
#include "recaster_engine_link.h"
#include "recaster_setup.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QSet>

#include <memory>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QMenu;
class QRadioButton;
class QTableView;
class TAdvComboBox;
class TAdvGlowButton;
class TAdvOfficePage;
class TAdvOfficePager;
class TElFileNameEdit;
class TElFolderNameEdit;
class TElSpinEdit;
class TFormColumnTagged;
class TFormInsertNumbering;
class TFormMWUHandling;
class TFormReplaceCharsOrWords;
class TFormSimplifyXML;

// One row of the results: a file (or a summary text), a second text, a number (0: none).
struct TRecasterResultRow {
    QString first;
    QString second;
    int number = 0;
};

// The results grid's model: three columns (file names, converted, changes).
class TRecasterResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void ThreeColumnHeaders(const QString& title1, const QString& title2, const QString& title3);
    void add(const TRecasterResultRow& row);
    void clear();
    const QVector<TRecasterResultRow>& rows() const { return rows_; }

private:
    QVector<TRecasterResultRow> rows_;
    QString headers_[3];
};

class TFormRecaster : public TFormUtilitiesBase {
    Q_OBJECT
public:
    // The window takes the engine link; without one it makes the program's own.
    explicit TFormRecaster(
        std::unique_ptr<recaster::TRecasterEngineLink> link = {}, QWidget* parent = nullptr);
    ~TFormRecaster() override;

    TAdvOfficePager* PageControlMain = nullptr;
    TAdvGlowButton* ButtonOK = nullptr;

    // ---- Files ----
    TAdvOfficePage* TabSheetFiles = nullptr;
    TElFolderNameEdit* ElFolderNameEditSource = nullptr;
    TAdvComboBox* myAdvFilterCombo1 = nullptr;
    QCheckBox* CheckBoxSubFolders = nullptr; // "process sub-folders too"
    QRadioButton* RadioWholeFolder = nullptr; // "whole folder"
    QRadioButton* RadioSpecificFiles = nullptr; // "specific file(s)"

    // ---- Conversion ----
    TAdvOfficePage* TabSheetConversion = nullptr;
    QCheckBox* CheckBoxRecaster = nullptr; // "activated"
    QGroupBox* GroupTextConversion = nullptr;
    QRadioButton* RadioOverwrite = nullptr; // "over-write source texts"
    QRadioButton* RadioCopyTo = nullptr; // "or (safer) copy to"
    TElFolderNameEdit* ElFolderNameEditTarget = nullptr;
    QCheckBox* CheckBoxPreserveDates = nullptr;
    QCheckBox* CheckBoxCopyUnconverted = nullptr;
    TAdvOfficePager* PageControlConversion = nullptr;
    TAdvOfficePage* TabSheetWithinFiles = nullptr;
    TAdvOfficePage* TabSheetWholeFiles = nullptr;
    TAdvOfficePage* TabSheetExtract = nullptr;
    TAdvOfficePage* TabSheetResults = nullptr;

    // Within files
    QCheckBox* CheckBoxCutHeader = nullptr;
    QLineEdit* EditHeaderEnd = nullptr;
    QCheckBox* CheckBoxOneChange = nullptr; // "just one change, so"
    QComboBox* ElComboBoxAntes = nullptr; // from
    QComboBox* ElComboBoxDepois = nullptr; // to
    QListWidget* ListBoxSymbols = nullptr;
    QCheckBox* CheckBoxCaseSensitive = nullptr;
    QCheckBox* CheckBoxWholeWord = nullptr;
    QCheckBox* CheckBoxConfirmEach = nullptr;
    QCheckBox* CheckBoxCutSpaces = nullptr;
    QCheckBox* CheckBoxCutEnters = nullptr;
    QCheckBox* CheckBoxLiteral = nullptr;
    QCheckBox* CheckBoxInsertNumbering = nullptr;
    TAdvGlowButton* ElPopupButtonNumbering = nullptr;
    QCheckBox* CheckBoxMultipleChanges = nullptr; // "or more, using conversion file:"
    TElFileNameEdit* ElFileNameEditConversionFile = nullptr;
    TAdvGlowButton* ButtonEditConversionFile = nullptr;
    QCheckBox* CheckBoxMWU = nullptr; // "or multi-words processing"
    TAdvGlowButton* AdvGlowButtonMWUSpecs = nullptr;
    QCheckBox* CheckBoxReplacement = nullptr; // "or replacement"
    TAdvGlowButton* AdvGlowButtonReplaceCharsOrWords = nullptr;
    QCheckBox* CheckBoxWithinIntoUnicode = nullptr;

    // Whole files
    QCheckBox* CheckBoxAddTxt = nullptr;
    QCheckBox* CheckBoxCurlies = nullptr;
    QCheckBox* CheckBoxWholeIntoUnicode = nullptr;
    QCheckBox* CheckBoxRemoveLineBreaks = nullptr;
    QLineEdit* EditParaMarker = nullptr;
    TAdvOfficePager* PageControlAlternatives = nullptr;
    TAdvOfficePage* TabSheetNone = nullptr;
    TAdvOfficePage* TabSheetMarkup = nullptr;
    TAdvOfficePage* TabSheetDocuments = nullptr;
    TAdvOfficePage* TabSheetNonUnicode = nullptr;
    TAdvOfficePage* TabSheetOther = nullptr;
    QRadioButton* AdvOfficeRadioButtonNoOtherChanges = nullptr;
    // Mark-up
    QRadioButton* RadioXMLSimplify = nullptr;
    TAdvGlowButton* AdvGlowButtonSimplifyXML = nullptr;
    QRadioButton* RadioAngleBracketWords = nullptr;
    QRadioButton* RadioSwapTags = nullptr;
    QLineEdit* EditTagsNotToSwap = nullptr;
    QRadioButton* RadioCOCOAToWordTag = nullptr;
    QRadioButton* RadioCOCOAToTagWord = nullptr;
    QRadioButton* RadioEntities = nullptr;
    TElFileNameEdit* ElFileNameEditEntities = nullptr;
    QRadioButton* RadioRemoveTags = nullptr;
    TElSpinEdit* SpinEditTagSpan = nullptr;
    QRadioButton* RadioColumnTagged = nullptr;
    TAdvGlowButton* AdvGlowButtonColumnTag = nullptr;
    // Word/Excel/PDF/RTF/TMX
    QRadioButton* RadioFromDocuments = nullptr;
    QRadioButton* RadioFromTMX = nullptr;
    // non-Unicode
    QRadioButton* RadioCodepage = nullptr;
    TAdvComboBox* ElComboBoxDOStoANSI = nullptr;
    // Other
    QRadioButton* RadioFromUnix = nullptr;
    QRadioButton* RadioEncrypting = nullptr;
    QLineEdit* EditEncrypt = nullptr;
    QRadioButton* RadioLemmatising = nullptr;
    TElFileNameEdit* ElFileNameEditLemma = nullptr;
    QRadioButton* RadioSRT = nullptr;
    QComboBox* ComboBoxTalkLanguage = nullptr;
    TElSpinEdit* SpinEditSRTSeconds = nullptr;
    QRadioButton* RadioCapitals = nullptr;
    QRadioButton* RadioLowerCase = nullptr;
    QRadioButton* RadioTitleCase = nullptr;

    // Extract from files
    QLineEdit* EditExtractBegin = nullptr;
    QLineEdit* EditExtractContains = nullptr;
    QLineEdit* EditExtractEnd = nullptr;
    QLineEdit* EditExtractChunkMarker = nullptr;

    // Results
    QTableView* KVSimpleVirtualGridResults = nullptr;
    TRecasterResultsModel* ResultsModel = nullptr;
    QMenu* PopupMenuResults = nullptr;

    // ---- Filters ----
    TAdvOfficePage* TabSheetFilters = nullptr;
    QCheckBox* CheckBoxFilter = nullptr; // "activated"
    QGroupBox* GroupFilter = nullptr;
    QRadioButton* RadioFilterMove = nullptr; // "move to:"
    QRadioButton* RadioFilterDelete = nullptr; // "delete"
    QRadioButton* RadioFilterCopy = nullptr; // "copy to:"
    TElFolderNameEdit* ElFolderNameEditCopyOrMove = nullptr;
    QComboBox* ElComboBoxContaining = nullptr;
    QRadioButton* RadioPlaceAnywhere = nullptr;
    QRadioButton* RadioPlaceBefore = nullptr;
    QRadioButton* RadioPlaceBetween = nullptr;
    QLineEdit* EditBefore = nullptr;
    QLineEdit* EditBetween1 = nullptr;
    QLineEdit* EditBetween2 = nullptr;
    QCheckBox* CheckBoxFilterAddTxt = nullptr;
    QCheckBox* CheckBoxFilterIntoUnicode = nullptr;
    QCheckBox* CheckBoxFilterBuildSubDir = nullptr;
    QCheckBox* CheckBoxFilterCopyMissed = nullptr; // "copy any missed to"
    TElFolderNameEdit* ElFolderNameEditMissed = nullptr;
    TAdvGlowButton* ElPopupButtonLoadBNC = nullptr;
    TAdvGlowButton* ElPopupButtonLoadBNCXML = nullptr;

    // ---- State ----
    bool RGBusy = false;
    bool ConvertToOtherDir = true;
    bool conversion_wanted = false;
    int convert_successful = 0;
    int filter_successful = 0;
    int files_found = 0;
    int tag_span = 250;
    QSet<QString> FileExtensions;
    QString previous_filter;
    recaster::TRunPlan plan;
    TFileAndDirIterator FileAndDirIterator1;

    // The option dialogs (made on first use; the column and numbering ones with the window).
    TFormColumnTagged* FormColumnTagged = nullptr;
    TFormInsertNumbering* FormInsertNumbering = nullptr;
    QPointer<TFormMWUHandling> FormMWUHandling;
    QPointer<TFormReplaceCharsOrWords> FormReplaceCharsOrWords;
    QPointer<TFormSimplifyXML> FormSimplifyXML;
    recaster::TMWUHandlingRec mwuSpecs;
    QStringList MWU_List;
    bool replacingWords = false, replacingCharacters = false;
    QString matchListFile, charactersToReplace;
    QChar replaceChar = QChar(0xFFFF);
    recaster::TXML_SimplicationRec xmlSpecs;
    recaster::TColumnTemplate columnTemplates;

    // ---- Operations ----
    void ButtonGoClick();
    void PageControlMainChange();
    void CheckBoxRecasterClick();
    void CheckBoxFilterClick();
    void ElComboBoxAntesChange();
    void ElFileNameEditConversionFileChange();
    void ButtonEditConversionFileClick();
    void ElPopupButtonNumberingClick();
    void AdvGlowButtonColumnTagClick();
    void AdvGlowButtonMWUSpecsClick();
    void AdvGlowButtonReplaceCharsOrWordsClick();
    void AdvGlowButtonSimplifyXMLClick();
    void AdvOfficeRadioButtonNoOtherChangesClick();
    void AdvOfficeRadioGroupWholeFolderClick();
    void ElComboBoxDOStoANSIChange();
    void ElPopupButtonLoadBNCClick(bool xml);
    void ViewSource1Click();
    void Viewconvertedfile1Click();
    void AskStopRun();
    // Asks whether a rule marked "confirm each" changes one hit: Yes, Ignore, No to all,
    // Yes to all; answers the modal result (6, 5, 9, 10).
    int ConfirmRuleChange(const QString& context, const QString& rule);
    bool LoadFilterCategories(const QString& file);
    bool LoadSrtLanguages(const QString& file);
    bool LoadMwuList(const QString& file);
    bool SourcePathToIterator(const QString& path);
    void ShowLemmaProgress(int n, int total);
    // Inserts a symbol-list item, in its readable form, into a rule box at its cursor.
    void DropSymbol(QComboBox* box, const QString& item);
    // The window's choices as the run set-up reads them.
    recaster::TRecasterChoices Choices() const;
    // The code page of the code-page box's entry (0 for "none").
    int CodepageOfEntry(int index) const;

    void StatusPanelClick(QObject* sender, int panelIndex) override;
    void ToolActivated(int) override { }

protected:
    void FormShow() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void FormCreate();
    void ProcessAFile(const QString& fullName, const TSearchRec& rec);
    void openResultFile(int column);
    void addRow(const QString& a, const QString& b = {}, int n = 0);
    std::unique_ptr<recaster::TRecasterEngineLink> link_;
    QButtonGroup* alternatives_ = nullptr;
    QButtonGroup* caseGroup_ = nullptr;
    QRadioButton* caseUnchanged_ = nullptr;
    QString lastMask_;
    // The conversion page the kinds are read from: the one last chosen other than Results.
    TAdvOfficePage* workPage_ = nullptr;
    bool shownOnce_ = false;
    // The copies this run wrote (source, copy), recorded for the next run.
    QList<QPair<QString, QString>> runCopies_;
    bool resultsOnShow() const;
    void FollowActivePageHelp();

public:
    // The question asked before a run into a target folder that holds copies an
    // earlier run made from the same texts.
    static QString EarlierCopiesQuestion(const QString& target, qsizetype count);
    // The help of the page on show: on "Conversion", that of its active page (of the
    // active alternatives page under "Whole files"). The status bar's help and F1 on
    // the pages' tabs open it.
    int ActivePageHelpContext() const;
    // Says that a multi-word file gave no unit, naming it.
    static void NoMWUsFound(const QString& file);
};
