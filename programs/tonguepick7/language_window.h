#pragma once
// Unit: ChooseOrAddKVLanguage7 (the language settings window)
// The window of Tonguepick7, "Languages & Fonts": the system's languages beside
// the languages the suite works in. The user adds system languages or new
// languages based on an existing one, removes them, marks the main and
// alternative languages and edits a language's font, size, extra word symbols
// and hyphen rule. Saving writes the languages file and hands the selected
// language to the hub as the suite's current language; closing tells the hub
// the names of all chosen languages (the favourites) and the controller (560).
#include "base_window.h"
#include "tonguepick_work.h"

#include <QAbstractTableModel>
#include <QStringList>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QMenu;
class QMenuBar;
class QPushButton;
class QRadioButton;
class QToolButton;
class QTreeView;
class TElSpinEdit;
class TFormChooseLangs;

// The rows of the chosen-languages view, drawn from SuiteLanguages on demand.
class TChosenLanguagesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit TChosenLanguagesModel(TFormChooseLangs* form);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // The row count follows the list.
    void reset();
    // Every row is drawn again.
    void redraw();

private:
    TFormChooseLangs* form_;
};

class TFormChooseLangs : public TFormUtilitiesBase {
    Q_OBJECT
public:
    explicit TFormChooseLangs(QWidget* parent = nullptr);
    ~TFormChooseLangs() override;

    // Menus.
    QMenuBar* MainMenu1 = nullptr;
    QAction* Open1 = nullptr;
    QAction* Save1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* MenuItemEdit = nullptr;
    QAction* Delete1 = nullptr;
    QAction* Setas1default1 = nullptr;
    QAction* Setasamaindefault1 = nullptr;
    QAction* Help1 = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* SetasDefault1 = nullptr;
    QAction* SetasaMainLanguage1 = nullptr;
    QAction* DemoteFromDefaultList1 = nullptr;
    QMenu* PopupMenuMain = nullptr;
    QAction* Whattheheck1 = nullptr;

    // Controls.
    QListWidget* ListBoxAvailableLanguages = nullptr;
    QToolButton* ButtonSplitter1 = nullptr;
    QTreeView* ListViewChosenLanguages = nullptr;
    TChosenLanguagesModel* ChosenLanguagesModel = nullptr;
    QGroupBox* ElRadioGroupStatus = nullptr;
    QButtonGroup* StatusButtons = nullptr; // the radio group's items: 0 main, 1 available
    QGroupBox* GroupBoxLanguage = nullptr;
    QLabel* LabelSampleFont = nullptr;
    TElSpinEdit* AdvSpinEditFontSize = nullptr;
    QComboBox* AdvOfficeComboBoxFonts = nullptr;
    QCheckBox* CheckBoxMiddleCharsStart = nullptr;
    QCheckBox* CheckBoxMiddleCharsEnd = nullptr;
    QCheckBox* CheckBoxHyphensOKInWords = nullptr;
    QLineEdit* AdvEditAllowables = nullptr;
    QListWidget* ListBoxFontInfo = nullptr;
    QGroupBox* AdvGroupBoxNewLanguage = nullptr;
    QLineEdit* EditNewLanguageName = nullptr;
    QPushButton* ButtonNewLanguageOK = nullptr;

    // Fields.
    QStringList font_info; // the lines of ListBoxFontInfo
    bool Resetting = false; // the controls are being filled from a language
    bool all_set_up = false; // control events may be applied
    bool modificado = false; // unsaved changes

    // Overrides of the base window.
    QString TheIniName() const override;
    void StatusPanelClick(QObject* Sender, int PanelIndex) override;
    void RegisterStyler(bool Register) override;
    void PrepareOnShow() override;
    // WM_USER+144: help at the best context for the suggested one.
    bool WindowMessage(uint32_t message, uint32_t wParam, int32_t lParam) override;

    // Handlers.
    void ListViewChosenLanguagesSelectItem(int row, bool selected);
    void ElRadioGroupStatusClick(int itemIndex);
    void ALanguageDetailChange();
    void ButtonNewLanguageOKClick();
    void Open1Click();
    // True when the file was saved.
    bool Save1Click();
    void Exit1Click();
    void MenuItemEditClick();
    void Delete1Click();
    void SetasDefaultLanguageClick();
    void SetasAvailableLanguageClick();
    void Help1Click();
    void Whattheheck1Click();

    // Routines.
    // The selected chosen language's details; the hub's current language when
    // no chosen language is selected.
    Tfixed_lang_details32 GetSelectedLanguageDetails() const;
    void StoreSelectedLanguageDetails(const Tfixed_lang_details32& details);
    void ShowLanguageDetails();
    void RefreshLanguageDetails();
    void ResetDetailControls();
    void AddSelectedAvailableLanguages();
    void SetSelectedPreference(uint8_t preference);
    void ApplyDetailChanges(bool initial);
    // Hands a copy of the details to the hub as the suite's current language.
    void SendLanguageDetails(const Tfixed_lang_details32& details);
    void FillFontsForLanguage(int group);

    // The cells of a chosen language's row: name, "#1" / "*" / "", font face,
    // font size, "-" when hyphens join words, followed by the extra symbols.
    QStringList ListViewChosenLanguagesData(int row) const;
    // The selected row of the chosen-languages view; -1 for none.
    int selectedRow() const;
    void selectRow(int row);
    // The detail controls as the window shows them now.
    TLanguageDetailControls detailControls() const;
    // True when the available entry's language is already chosen (drawn in the
    // highlight colours).
    bool isChosenAvailableEntry(int row) const;

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void createControls();
    void FormCreate();
    void FormShow() override;
    void FormDestroy();
    void FillAvailableLanguages();
    void ListBoxAvailableLanguagesDrawItems();
    void ListBoxFontInfoDrawItems();
    void showSample(const QString& face, int size);
    // The view follows the list; the row (when it still exists) stays selected.
    void afterListChange(int keepRow);
    // The messages of the window's creation, shown once the window is on the screen, so
    // that no box stands alone before the window it speaks of.
    void showStartNotices();

    bool closing_ = false;
    bool fileFaultyAtStart_ = false;
    QString noMainLanguageNamed_; // the hub's language, when no language of the file is main
    bool startNoticesDue_ = false;
};
