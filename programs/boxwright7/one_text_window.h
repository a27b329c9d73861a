#pragma once
// Unit: OneTextFileShowerF (the one-text window of the Highlighter page)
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

#include <QColor>
#include <QList>
#include <QPlainTextEdit>
#include <QString>
#include <QStringList>
#include <QTextLayout>
#include <QWidget>

#include <functional>
#include <vector>

class QLabel;
class QListWidget;
class QMenu;
class QProgressBar;
class QSplitter;
class QStatusBar;
class QToolButton;

// The text pane: plain text, read-only, with key words and mark-up coloured. The coloured
// spans are kept as sorted positions and turned into formats only for the lines about to be
// painted, so a text with a million hits costs no more to show or scroll than one with none.
class TSourceTextRichEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    struct TSpan {
        qsizetype position;
        qsizetype length;
        bool operator<(const TSpan& o) const { return position < o.position; }
    };
    struct TColours {
        QColor keyWord;
        QColor markup;
    };

    explicit TSourceTextRichEdit(QWidget* parent = nullptr);
    // Replaces the text; every span is dropped.
    void setText(const QString& text);
    // The spans, each list sorted by position: mark-up greyed, key words bold in their colour
    // (drawn over the grey where both apply).
    void setSpans(std::vector<TSpan> greys, std::vector<TSpan> keyWords);
    void setColours(const TColours& colours);
    const TColours& colours() const { return colours_; }
    const std::vector<TSpan>& greys() const { return greys_; }
    const std::vector<TSpan>& keyWords() const { return keyWords_; }
    // Gives the lines in view (and a few on either side) their formats when they lack the
    // current ones. Painting does this itself.
    void formatVisibleBlocks();
    // The formats the block carries now.
    QList<QTextLayout::FormatRange> formatsOfBlock(int blockNumber) const;
    // Blocks given formats since the spans last changed.
    int blocksFormatted() const { return blocksFormatted_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<QTextLayout::FormatRange> formatsFor(qsizetype from, qsizetype to) const;
    void formatBlock(const QTextBlock& block);

    std::vector<TSpan> greys_;
    std::vector<TSpan> keyWords_;
    qsizetype longestGrey_ = 0;
    qsizetype longestKeyWord_ = 0;
    TColours colours_;
    // The generation of spans each block was formatted with; 0: never formatted.
    std::vector<uint32_t> blockGeneration_;
    uint32_t generation_ = 1;
    int blocksFormatted_ = 0;
};

// A vertical bar with a line at each hit's place along the text, and an optional ruler.
class TPCPlotBar : public QWidget {
    Q_OBJECT
public:
    explicit TPCPlotBar(QWidget* parent = nullptr);
    void setRange(qsizetype range);
    void setPlotLines(const std::vector<qsizetype>& positions);
    void setRuler(bool on);
    void setColours(const QColor& lines, const QColor& ruler);
    bool ruler() const { return ruler_; }
    QColor lineColour() const { return lineColour_; }
    QColor rulerColour() const { return rulerColour_; }
    const std::vector<qsizetype>& plotLines() const { return lines_; }
    QSize sizeHint() const override { return { 28, 200 }; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qsizetype range_ = 1;
    std::vector<qsizetype> lines_;
    bool ruler_ = false;
    QColor lineColour_ = Qt::black;
    QColor rulerColour_ = Qt::gray;
    // Which pixel rows hold a line, for the height they were worked out at.
    std::vector<bool> rows_;
    int rowsHeight_ = -1;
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
    // Texts longer than this (in characters) are highlighted only after asking.
    qsizetype highlightWithoutAsking = 2'000'000;
    // The calling window's stop panel, shown and hidden with this window's.
    std::function<void(bool visible)> PaiStopPanel;

    QListWidget* StyledListboxKWs = nullptr;
    QSplitter* AdvSplitter1 = nullptr;
    TSourceTextRichEdit* SourceTextRich = nullptr;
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
    // Highlights the words at once when the text is small; for a large text asks first.
    // True when the words were highlighted.
    bool DecideWhetherToHighlightNow();
    // Highlights every word of the list; the number of hits.
    int HighlightAnyKWS();
    // Highlights one word only.
    int HighlightOneKW(const QString& word);
    // "word (hits)," ... then CR and the total; highlights all first when nothing has been.
    QString InfoOnCurrentText();
    // Greys every tag: from the text settings' mark-up start character to its end character,
    // no longer than the hub's span.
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
    void applyColours();
    // Searches the text for the list's words; their hits become the highlights.
    void searchAndCollect(kv::TSimpleSearchlist& list);
    void StyledListboxKWsClick();
    // The hits GoToNextHit steps over: the current word's, or all.
    const std::vector<TSourceTextRichEdit::TSpan>& currentHits() const;

    QString text_;
    QStringList words_; // the typed-in words of the list, in file order
    kv::TSimpleSearchlist searchList_;
    QList<TNumberAndTotalRec> rows_;
    std::vector<TSourceTextRichEdit::TSpan> highlights_; // sorted by position
    std::vector<TSourceTextRichEdit::TSpan> greys_;
    std::vector<TSourceTextRichEdit::TSpan> wordHits_; // the current word's hits
    int currentKW_ = -1;
    int currentHit_ = -1;
    bool highlighted_ = false;
};
