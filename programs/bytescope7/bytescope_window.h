#pragma once
// Unit: bytescopeU (the Bytescope7 window)
// The main window of Bytescope7: one file at a time as rows of hexadecimal
// units, each coloured by its code, beside the file's characters and its
// decoded text. The file is mapped, never read whole, so any size opens at
// once. "Search" finds the next occurrence of the search box's text, or with an
// empty box scans the file for control codes and NUL holes. The "Settings" page
// edits the colours (kept in the colours file), the columns and the font.
#include "base_window.h"
#include "bytescope_colours.h"
#include "bytescope_file.h"
#include "bytescope_search.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QFontComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QListWidget;
class QRadioButton;
class QSpinBox;
class QSplitter;
class TAdvGlowButton;
class TAdvOfficePage;
class TAdvOfficePager;
class TBytePane;
class TColourListModel;
class TElFileNameEdit;
class TElSpinEdit;
class TTextPane;

class TFormBytescope : public TFormUtilitiesBase {
    Q_OBJECT
public:
    // parameters: the command line to parse (none: the program's own arguments).
    explicit TFormBytescope(std::optional<QStringList> parameters = std::nullopt, QWidget* parent = nullptr);
    ~TFormBytescope() override;

    // Controls.
    TAdvOfficePager* PageControl1 = nullptr;
    TAdvOfficePage* TabSheetMain = nullptr;
    TAdvOfficePage* TabSheetSettings = nullptr;
    TAdvGlowButton* ButtonLoad = nullptr;
    TAdvGlowButton* ButtonStop = nullptr;
    QLineEdit* ElEdit1 = nullptr; // the search box
    TAdvGlowButton* ElPopupButtonSearch = nullptr;
    QGroupBox* ElRadioGroup1 = nullptr; // "characters"
    QRadioButton* RadioButton1Byte = nullptr;
    QRadioButton* RadioButton2Bytes = nullptr;
    TElFileNameEdit* AdvFileNameEdit1 = nullptr;
    TAdvGlowButton* AdvGlowButtonSynch = nullptr;
    QCheckBox* ElCheckBoxRightToLeft = nullptr;
    QCheckBox* AdvOfficeCheckBoxShowTextToo = nullptr;
    QSplitter* Splitter1 = nullptr;
    TBytePane* ListBoxLeft = nullptr;
    TTextPane* TextStringGridVirtual1 = nullptr;
    QListView* ListBoxCharacterColours = nullptr;
    QLabel* LabelUnicodeName = nullptr;
    QListWidget* LMDColorListBoxFore = nullptr;
    QListWidget* LMDColorListBoxBack = nullptr;
    TAdvGlowButton* ButtonFromHereDown = nullptr;
    TElSpinEdit* ElSpinEditColumns = nullptr;
    QCheckBox* CheckBoxHexOffsets = nullptr;
    QFontComboBox* LMDFontComboBox1 = nullptr;
    QSpinBox* LMDFontSizeComboBox1 = nullptr;
    // Kept in the settings file only.
    QCheckBox* CheckBoxTwoBytesKept = nullptr;
    TElSpinEdit* ElSpinEditLeftWidth = nullptr;
    TElSpinEdit* ElSpinEditWindowWidth = nullptr;

    // State.
    enum class Pane { none, bytes, text };
    Pane list_clicked = Pane::none;
    TByteSearch search;
    TDelicacy delicacy = as_bytes;
    int64_t encodingsize = 0;
    int64_t text_size = 0;
    int64_t buffer_size = 1;
    int hex_columns = 16;
    bool has_zeroes = false;
    bool colours_altered = false;
    bool Getting_Library_info = false;
    bool loading = false;
    bool escaping = false;
    TCharacterColours background_colours {};
    TCharacterColours character_colours {};
    TAnomalyReport last_scan;

    const TBytescopeFile& file() const { return file_; }
    QString coloursFile() const { return coloursFile_; }
    void setColoursFile(const QString& file) { coloursFile_ = file; }

    // Asks for a code (the colour editor with nothing chosen); replaceable by tests.
    std::function<std::optional<int>()> askCharacterNumber;

    // Overrides of the base window.
    QWidget* GetChildForm() override;
    void StatusPanelClick(QObject* sender, int panelIndex) override;
    void RegisterStyler(bool doRegister) override;
    void PrepareOnShow() override;

    // Event handlers.
    void FormCreate();
    void FormShow() override;
    void FormActivate() override;
    void FormDestroy();
    void ButtonLoadClick();
    void ButtonStopClick();
    void ElPopupButtonSearchClick();
    void RadioButtonDelicacyClick();
    void AdvFileNameEdit1DialogExit(bool accepted);
    void AdvGlowButtonSynchClick();
    void AdvOfficeCheckBoxShowTextTooClick();
    void ElCheckBoxRightToLeftClick();
    void ElSpinEditColumnsChange();
    void ListBoxLeftClick();
    void ListBoxLeftKeyUp();
    void TextStringGridVirtual1Click();
    void LMDFontComboBox1SelectionChange();
    // The text pane's colours from the global style, its frame colour from the top panel.
    void StyleTextGrid();
    void ListboxCharacterColoursClick();
    void ColorGrid1Click();
    void ButtonFromHereDownClick();
    // Dropped files: the first goes into the file-name box and is loaded.
    void WMDropFiles(const QStringList& files);

    // Own operations.
    void ClearBuffer();
    void IdleLoad();
    void ShowProgress(int percent);
    void ScanForAnomalies();
    void ShowUnicodeName(int code);
    // Follows a change of the shown file's size (another program cut it short
    // or added to it): maps it again, keeps the panes where they are as far as
    // the file still reaches and says the new size. True when it changed.
    bool FollowFileSize();
    // The chosen code of the colour list; -1 for none.
    int chosenCode() const;
    // Sets a code's colours; colours_altered only when one really changed.
    void setCodeColours(int code, uint32_t foreground, uint32_t background);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void createControls();
    void selectColour(QListWidget* list, uint32_t colour);
    uint32_t selectedColour(QListWidget* list, uint32_t fallback) const;
    void showFileName();

    std::optional<QStringList> parameters_;
    // A scan reads the mapping it started with: it is not mapped again meanwhile.
    bool scanning_ = false;
    TBytescopeFile file_;
    QString coloursFile_;
    TColourListModel* colourModel_ = nullptr;
};
