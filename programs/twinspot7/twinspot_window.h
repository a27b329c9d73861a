#pragma once
// Unit: twinspotU (the Twinspot7 window)
// The main window of Twinspot7: input word list, output file and rules; reads the
// input into one word list per length, runs the pair search over every word and
// writes the results as a UTF-16 text the user can open.
#include "base_window.h"
#include "pair_search.h"

#include "kv_files.h"

#include <QDateTime>
#include <QStringList>

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTimer;
class TAdvComboBox;
class TAdvGlowButton;
class TAdvOfficePage;
class TAdvOfficePager;
class TElFileNameEdit;
class TElSpinEdit;
class TFormChooseColsAndRows;

class TFormTwinspot : public TFormUtilitiesBase {
    Q_OBJECT
public:
    explicit TFormTwinspot(TFormChooseColsAndRows* chooser, QWidget* parent = nullptr);
    ~TFormTwinspot() override;

    // Controls.
    TAdvOfficePager* PageControl1 = nullptr;
    TAdvOfficePage* TabSheetFiles = nullptr;
    TAdvOfficePage* TabSheetRules = nullptr;
    TElFileNameEdit* ElFilenameEditOutput = nullptr;
    QCheckBox* CheckBoxNumberOutput = nullptr;
    QCheckBox* CheckBoxShowFrequency = nullptr;
    QCheckBox* CheckBoxShowRule = nullptr;
    TAdvComboBox* AdvComboBoxSeparator = nullptr;
    TElFileNameEdit* ElFilenameEditInput = nullptr;
    QLineEdit* EditSuffixes = nullptr;
    TElSpinEdit* SpinEditMinLength = nullptr;
    TElSpinEdit* SpinEditStartMatch = nullptr;
    TElSpinEdit* ElSpinEditMinFreq = nullptr;
    TElSpinEdit* SpinEditMaxFreq = nullptr;
    QLabel* LabelMaxWordFreq = nullptr;
    QCheckBox* CheckBoxInsertions = nullptr;
    QCheckBox* CheckBoxSwappedLetters = nullptr;
    QCheckBox* CheckBox1LetterDifference = nullptr;
    QCheckBox* CheckBoxAnagrams = nullptr;
    QCheckBox* CheckBoxAllWords = nullptr;
    QLineEdit* EditAllWordsStartLetters = nullptr;
    TAdvGlowButton* ButtonFactoryDefaults = nullptr;
    QWidget* Panel1 = nullptr;
    QLabel* LabelProgress = nullptr;
    TAdvGlowButton* ButtonCompute = nullptr;
    TAdvGlowButton* ButtonStop = nullptr;
    TAdvGlowButton* ButtonResults = nullptr;
    QTimer* Timer1 = nullptr;
    QTimer* Timer2 = nullptr;

    // The pair search and its word lists.
    TTwinspotWork Engine;

    // Fields of a run.
    QDateTime start_time;
    bool columns_chosen = false;
    bool computing = false;
    int32_t min_word_length = 5;
    int32_t min_freq = 1;
    int32_t max_freq = 10;
    int64_t lines_saved = 0;
    int64_t words_handled = 0;
    int64_t n_words = 0;

    // Overrides of the base window.
    void StatusPanelClick(QObject* Sender, int PanelIndex) override;
    void RegisterStyler(bool Register) override;
    void PrepareOnShow() override;
    // The tool tells the controller "started" a second time after the base
    // window's own message.
    void AnnouncedToShell() override;

    // Handlers.
    void ButtonComputeClick();
    void ButtonStopClick();
    void ButtonResultsClick();
    void ButtonFactoryDefaultsClick();
    void CheckBoxAllWordsClick();
    void AdvComboBoxSeparatorChange();
    void Timer1Timer();
    void Timer2Timer();

    // Routines of the run.
    bool ReadWordsIntoLists();
    QString StoredWordListAsText(const QString& fileName);
    // Shows the chooser preset to the given row and column (the text's defaults
    // are row 4, column 1).
    bool ChooseColumnsAndRows(const QString& fileName, int presetRow = 4, int presetColumn = 1);
    void TakeCell(int cellNumber, const QString& cellText);
    bool WriteResultsHeader(QStringList& results);
    bool AddResultLine(QStringList& results);
    // A new row of the input: it starts without a word.
    void beginRow();
    // What reading the input met, to say why a run took no words.
    struct ReadCounts {
        int64_t nonBlankLines = 0; // lines with anything on them
        int64_t rows = 0; // of those, the rows from the start row on
        int64_t notText = 0; // rows whose word holds control characters
        int64_t wrongStartLetter = 0; // rows whose word does not begin with a chosen letter
        int64_t withFrequency = 0; // rows with a word and a frequency cell
        int64_t taken = 0; // words that went into the lists
        int64_t invalidNumbers = 0;
    };
    const ReadCounts& readCounts() const { return read_; }
    // Why a reading took no words (empty when it took some or was stopped).
    QString NoWordsReason() const;
    // Invalid-number messages shown one by one before the rest are only counted.
    static constexpr int kInvalidNumbersShown = 5;

    // The input as the run reads it (after a stored list became a text).
    QString inputFileName() const { return input_file_; }
    // Where the chooser's answer comes from; the default shows it modally. Tests
    // answer it: (file name, start row, word column; both preset) -> confirmed.
    std::function<bool(const QString& fileName, int& startRow, int& wordColumn)> askColumnsAndRows;

private:
    void createControls();
    void FormCreate();
    void FormDestroy();
    void setRunning(bool running);
    void yieldAndCheckStop();
    void removeTemporaryText();

    TFormChooseColsAndRows* chooser_;
    QString input_file_;
    QString chosen_file_; // the file the user chose (a stored list, not the text made of it)
    QString temporary_text_;
    int start_row_ = 4;
    int word_column_ = 1;
    // The row being read.
    QString row_word_;
    bool row_rejected_ = false;
    int64_t current_row_ = 0;
    ReadCounts read_;
    // The results file, written as the run goes.
    kv::AtomicFileWriter results_writer_;
    bool writeResults(QStringList& results);
};

// A word may go into the lists only when every code unit is a character (32 and above).
bool TwinspotWordIsUsable(const QString& word);
