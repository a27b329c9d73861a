#pragma once
// Unit: glyphscanU (the Glyphscan7 window)
// The main window of Glyphscan7: choose one text or a folder of texts (with a
// file mask, sub-folders and zip members), count their characters or n-grams,
// see the counts in two grids, copy them, and write converted copies in which
// the characters whose replacement was edited (by default the control
// characters other than tab, line feed and carriage return) are replaced.
//
// One press of Analyse counts and offers Replace; the next press (Convert) asks,
// saying how many copies go where, then writes "name.chars_converted.txt" copies
// (UTF-16LE with mark, the text decoded as the analysis decoded it) while it
// counts again, and the button returns to Analyse. Convert belongs to the texts
// analysed: a change of folder, mask or options returns the button to Analyse.
// Zip members are counted, never converted; converted copies are never counted
// and never overwrite an existing file without the user's yes; a copy that
// cannot be saved is named once, with the reason, after the run. The texts and
// options are kept between runs.
#include "base_window.h"
#include "glyphscan_grids.h"
#include "glyphscan_lists.h"
#include "glyphscan_work.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QTableView;
class TAdvComboBox;
class TAdvGlowButton;
class TAdvOfficePage;
class TAdvOfficePager;
class TElFolderNameEdit;
class TElSpinEdit;
class TFileAndDirIterator;
struct TSearchRec;

class TFormGlyphscan : public TFormUtilitiesBase {
    Q_OBJECT
public:
    explicit TFormGlyphscan(QWidget* parent = nullptr);
    ~TFormGlyphscan() override;

    // Controls.
    TElFolderNameEdit* ElFolderNameEdit1 = nullptr;
    TAdvComboBox* ElComboBoxFileSpecs = nullptr;
    QCheckBox* CheckBoxZips = nullptr;
    QCheckBox* CheckBoxFolders = nullptr;
    TAdvGlowButton* ButtonAnalyse = nullptr;
    TAdvGlowButton* ButtonStop = nullptr;
    TAdvGlowButton* ElPopupButtonCopy = nullptr;
    QLabel* LabelResults = nullptr;
    QLabel* LabelFileInfo = nullptr;
    QLabel* LabelTotalCharacters = nullptr;
    QProgressBar* PCProgressBar1 = nullptr;
    TAdvOfficePager* PageControl1 = nullptr;
    TAdvOfficePage* TabSheetCharacters = nullptr;
    TAdvOfficePage* AdvOfficePageCharGrams = nullptr;
    TAdvOfficePage* TabSheetSettings = nullptr;
    TAdvOfficePage* TabSheetSourceText = nullptr;
    QTableView* StringGridCharacters = nullptr;
    QTableView* StringGridCharGrams = nullptr;
    TElSpinEdit* AdvSpinEditCharGramLength = nullptr;
    QPlainTextEdit* Memo = nullptr;
    QFontComboBox* ElFontComboBox1 = nullptr;
    TAdvGlowButton* ButtonHelp = nullptr;
    TElSpinEdit* ElSpinEditFontSize = nullptr;
    QLineEdit* ElEditHeaderToCut = nullptr;
    QCheckBox* ElCheckBoxCopyCharactersOnly = nullptr;
    QCheckBox* AdvOfficeCheckBoxCaseINsensitive = nullptr;
    QCheckBox* AdvOfficeCheckBoxIncludeSpacesInCharGrams = nullptr;
    std::unique_ptr<TFileAndDirIterator> FileAndDirIterator1;

    // The counting state, the result lists and the grids' models.
    TGlyphscanWork Work;
    TCharDataList CharDataList;
    TCharDataList ConversionCharDataList;
    TCharGramList CharGramList;
    QStringList CharactersColumnHeaders;
    QStringList CharGramsColumnHeaders;
    TCharacterGridModel* CharactersModel = nullptr;
    TCharGramGridModel* CharGramsModel = nullptr;
    bool converting = false;

    // Zip members larger than this are not read; each is noted in the run's notes.
    int64_t zip_member_cap = int64_t(256) * 1024 * 1024;
    // The Source Text page shows at most this many characters of the last text.
    static constexpr qsizetype kMemoLimit = 1'000'000;

    // Overrides of the base window.
    void MudancaDeEstilo() override;
    QWidget* GetChildForm() override;
    void StatusPanelClick(QObject* Sender, int PanelIndex) override;
    void RegisterStyler(bool Register) override;
    void PrepareOnShow() override;
    void FormShow() override;

    // Handlers.
    void ButtonAnalyseClick();
    void ButtonStopClick();
    void ButtonHelpClick();
    void ElPopupButtonCopyClick();
    void FontComboBoxChange();
    // One text found (a file, or a zip member when rec names an archive).
    void FileAndDirIterator1FoundFile(const QString& fileName, const TSearchRec& rec);
    // Edits the replacement of the selected rows of the character grid (column 2).
    void StatusBar1PanelClick();

    // The run.
    int PrepareAnalysis();
    bool AnalyseFile(const QString& fileName);
    // Writes the converted copy of a text from its bytes, decoded as the
    // analysis decodes them. A copy that cannot be saved is a note of the run.
    bool ConvertFile(const QString& fileName, const QByteArray& bytes);
    int BuildConversionList();
    void ApplyConversions(const QString& source, QString& result);
    void BuildCharacterList();
    void BuildCharGramList();
    void ShowEncodingSummary();
    void ApplyGridFonts();

    // The texts of the run, in order (converted copies left out).
    const std::vector<std::pair<QString, TSearchRec>>& foundTexts() const { return found_; }
    // Notes of the last run: texts skipped and why.
    const QStringList& runNotes() const { return notes_; }
    // The convert question: how many copies are written, where, under what
    // names, and which characters they replace.
    QString ConvertQuestion() const;
    // Code points the character grid's font cannot show that occurred, as the
    // warning lists them ("$0416 $0417 ..."); empty when none.
    QString MissingGlyphsText() const;

    // The replacement prompt: (caption, prompt, value in/out) -> OK. The default
    // shows the one-line input dialog; tests answer it.
    std::function<bool(const QString& caption, const QString& prompt, QString& value)> askReplacement;
    // Whether the grid's font shows a code unit; the default asks the font's glyph table.
    std::function<bool(char16_t)> fontShows;

private:
    void createControls();
    void FormCreate();
    void FormDestroy();
    void SetColumnHeaders();
    void SetGridFontAndRowHeight(QTableView* grid, int rows);
    // On resize: column 0 fits the row count's digits, then fitGridColumns().
    void resizeGridColumns();
    // The middle columns at least half an inch (column 2 of the character grid a sixth),
    // the last one the rest of the grid's width after a margin.
    void fitGridColumns();
    void setReplaceButton(bool shown);
    void setRunning(bool running);
    void warnMissingGlyphs();
    int askAboutExistingCopies();
    // The texts as chosen now: the folder or file, the mask and the two options.
    struct TextsChoice {
        QString name, mask;
        bool subFolders = false, zips = false;
        bool operator==(const TextsChoice&) const = default;
    };
    TextsChoice currentChoice() const;
    // A change of the texts after an analysis: Convert belongs to the texts
    // analysed, so the button returns to Analyse.
    void textsChoiceChanged();
    void resizeEvent(QResizeEvent* event) override;

    std::vector<std::pair<QString, TSearchRec>> found_;
    QByteArray read_buffer_;
    QStringList notes_;
    int processed_ = 0;
    int copies_written_ = 0;
    bool stop_ = false;
    bool running_ = false;
    bool replace_copies_ = false;
    TextsChoice analysed_; // the texts of the analysis that offered Convert
    // The texts and font the missing-glyphs warning was last given for: it is
    // given once per set of texts (and font), not after every run over them.
    TextsChoice fontWarnedFor_;
    QString fontWarnedFamily_;
};
