#pragma once
// The one-text window of the Highlighter page: one source text with the words of a word
// list highlighted, the words that occur listed by their numbers of hits, the hits' places
// plotted on a bar beside the text, stepping from hit to hit, mark-up greyed out, the text
// trimmed, and the whole saved as RTF.
//
//     TFormOneTextFileShower w;
//     w.OpenAndShowAText("story.txt");
//     w.AddWords(wordsFromFile);     // the word list's rows, in file order
//     w.HighlightAnyKWS();           // hits; rows now sorted by hits, words without none gone
//     w.GoToNextHit(+1);
//
// The text is never changed on disk; "Trim the text" changes only what is shown (and saved
// as RTF).
#include "simple_searchlist.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QSplitter;
class QStatusBar;
class QTextEdit;
class QToolButton;

// A vertical bar with a line at each hit's place along the text, and an optional ruler.
class TPCPlotBar : public QWidget {
    Q_OBJECT
public:
    explicit TPCPlotBar(QWidget* parent = nullptr);
    void setRange(qsizetype range);
    void setPlotLines(const std::vector<qsizetype>& positions);
    void setRuler(bool on);
    bool ruler() const { return ruler_; }
    const std::vector<qsizetype>& plotLines() const { return lines_; }
    QSize sizeHint() const override { return { 28, 200 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qsizetype range_ = 1;
    std::vector<qsizetype> lines_;
    bool ruler_ = false;
};

// One row of the word list after highlighting.
struct TNumberAndTotalRec {
    int number = -1; // the word's index in the search list
    int64_t total = 0; // its hits
};

class TFormOneTextFileShower : public QWidget {
    Q_OBJECT
public:
    explicit TFormOneTextFileShower(QWidget* parent = nullptr);

    QString current_short_filename;
    bool confirm_RTF_save = true;
    // The calling window's stop panel, shown and hidden with this window's.
    std::function<void(bool visible)> PaiStopPanel;

    QListWidget* StyledListboxKWs = nullptr;
    QSplitter* AdvSplitter1 = nullptr;
    QTextEdit* SourceTextRich = nullptr;
    TPCPlotBar* PCPLotBar1 = nullptr;
    QStatusBar* AdvOfficeStatusBar1 = nullptr;
    QMenu* AdvPopupMenuHighlighter = nullptr;
    // "Show ruler": its check is kept between runs (menu tag 46 of the hub).
    QAction* ShowRulerItem = nullptr;
    QProgressBar* LoadProgress = nullptr;
    QProgressBar* HighlightProgress = nullptr;
    QToolButton* PreviousHitButton = nullptr;
    QToolButton* NextHitButton = nullptr;
    QToolButton* StopButton = nullptr;
    QLabel* LastPanel = nullptr;

    // Loads the text (the suite's text rule: mark, UTF-8, else the ANSI page); false and
    // nothing changed when it cannot be read. Empties the word list.
    bool OpenAndShowAText(const QString& fileName);
    // Appends words to the word list (shown only when it holds any).
    void AddWords(const QStringList& words);
    // Highlights every word of the list; the number of hits.
    int HighlightAnyKWS();
    // Highlights one word only.
    int HighlightOneKW(const QString& word);
    // "word (hits)," ... then CR and the total; highlights all first when nothing has been.
    QString InfoOnCurrentText();
    void GreyOutAnyMarkup();
    // Trims every line, makes runs of blanks one blank (or none without allowSingleBlanks)
    // and drops empty lines; highlights are cleared.
    void TrimTheText(bool allowSingleBlanks);
    // Asks for a name (proposing the text's name without extension, ".rtf" chosen).
    bool TryToSaveAsRTF();
    // Writes the shown text with its highlights as RTF; an existing file only after the
    // user agrees. `lineToInsert` and `details`, when given, become the first lines.
    bool AutoSaveAsRTF(const QString& fileName, const QString& lineToInsert, const QString& details);
    // Moves to the next (direction >= 0) or previous hit of the current word (of all
    // words when none is chosen); selects it and shows its line.
    void GoToNextHit(int direction);

    QString text() const { return text_; }
    const QList<TNumberAndTotalRec>& rows() const { return rows_; }
    QStringList rowWords() const;
    int currentHit() const { return currentHit_; }
    bool highlighted() const { return highlighted_; }

private:
    void FillHitCounts();
    void ShowStopPanel(bool visible);
    bool ShowHighlightProgress(int percent);
    void ShowLastPanelText(const QString& text);
    void applyFormats();
    // Searches the text for the list's words; their hits become the highlights.
    void searchAndCollect(kv::TSimpleSearchlist& list);
    void StyledListboxKWsClick();
    std::vector<qsizetype> currentHits() const;

    QString text_;
    QStringList words_; // the typed-in words of the list, in file order
    kv::TSimpleSearchlist searchList_;
    QList<TNumberAndTotalRec> rows_;
    std::vector<std::pair<qsizetype, qsizetype>> highlights_; // position, length
    std::vector<std::pair<qsizetype, qsizetype>> greys_;
    int currentKW_ = -1;
    int currentHit_ = -1;
    bool highlighted_ = false;
};
