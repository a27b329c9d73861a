/*
 * Shows one text file in a read-only pane with its mark-up greyed and a list of key words
 * highlighted, with hit counts, a plot of hit positions and stepping from hit to hit.
 * OpenAndShowAText reads the file with every line end made one LF, so a position in text_ is the
 * same position in the pane's document; greys_ and highlights_ hold spans over text_ and reach
 * TSourceTextRichEdit through applyFormats. The pane does not format the document up front: each
 * paint formats only the blocks near the view, and a generation counter bumped by every change of
 * text, spans or colours tells which blocks are stale. AddWords supplies the words,
 * HighlightAnyKWS searches them and fills the list, the plot bar and the hit stepping, and
 * AutoSaveAsRTF writes the same colouring to a file.
 */
#include "one_text_window.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "ansi_text.h"
#include "codepages.h"
#include "kv_export_routines.h"
#include "kv_files.h"
#include "kv_format.h"
#include "kv_markup_strings.h"
#include "kv_open_with.h"
#include "kv_path_edits.h"
#include "kv_rtf_writer.h"
#include "kv_file_names.h"
#include "kvhub7.h"
#include "kvhub7_records.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSplitter>
#include <QStatusBar>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextDocument>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kInfoHelp = 6040;
constexpr int kRulerTag = 46; // the hub's menu tag that keeps "Show ruler"
// The span of a tag when the hub gives none.
constexpr qsizetype kDefaultMarkupSpan = 500;
// Texts with fewer lines than this have their mark-up greyed at load.
constexpr int kGreyOutAtLoadLines = 100'000;
// Lines formatted above and below those in view, so that a small scroll finds them ready.
constexpr int kBlocksAroundView = 4;

QColor rgb(uint32_t c)
{
    // The style's colours are read as 0x00RRGGBB: 0xFF0000 is red.
    return QColor(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF));
}

// The hub keeps plot colours as 0x00BBGGRR.
QColor bgr(uint32_t c)
{
    // Example: 0x0000FF is red here, but blue through rgb.
    return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

// The colours of the current style for key words and mark-up.
TWordHandlingColours styleWordColours()
{
    return GetWordHandling4Colour(GetCurrentTMSStyle());
}

// The text of a file as the pane shows it: decoded as every text of the suite is read, with
// each line end (CR LF, CR or LF) one LF and none after the last line, so that a position in
// it is the same position in the pane's document. No list of lines is made on the way.
bool readTextAsShown(const QString& fileName, QString& text)
{
    QFile f;
    // Returns false, with text untouched, when the file cannot be opened or read whole.
    if (!kv::openRegularFile(f, fileName))
        return false;
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        return false;
    text = kv::decodeTextFile(bytes, kv::systemAnsiCodePage());
    // Written in place: out never passes i, so each character is read before its slot is
    // overwritten. Example: "a\r\nb\rc\n" becomes "a\nb\nc".
    QChar* d = text.data();
    const qsizetype n = text.size();
    qsizetype out = 0;
    for (qsizetype i = 0; i < n; ++i) {
        QChar c = d[i];
        if (c == u'\r') {
            if (i + 1 < n && d[i + 1] == u'\n')
                ++i;
            c = u'\n';
        }
        d[out++] = c;
    }
    // Only one last LF is dropped: "a\n\n" keeps one, which shows as an empty last line.
    if (out > 0 && d[out - 1] == u'\n')
        --out;
    text.truncate(out);
    return true;
}

qsizetype longest(const std::vector<TSourceTextRichEdit::TSpan>& spans)
{
    // Zero for no spans.
    qsizetype n = 0;
    for (const auto& s : spans)
        n = std::max(n, s.length);
    return n;
}

} // namespace

// ---------------------------------------------------------------- Text pane

TSourceTextRichEdit::TSourceTextRichEdit(QWidget* parent)
    : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setUndoRedoEnabled(false);
    const TWordHandlingColours c = styleWordColours();
    colours_ = { rgb(uint32_t(c.searchWord)), rgb(uint32_t(c.tags)) };
}

void TSourceTextRichEdit::setText(const QString& text)
{
    // Spans of an older text would point into the wrong places, so they go with it.
    greys_.clear();
    keyWords_.clear();
    longestGrey_ = longestKeyWord_ = 0;
    // The pane's own document is filled in one go with undo off. It keeps the width it has
    // been laid out for, so no line gets a layout of its own before it is shown.
    document()->setPlainText(text);
    // A block generation of 0 means never formatted; the bump of generation_ makes every block
    // stale.
    blockGeneration_.assign(size_t(document()->blockCount()), 0);
    ++generation_;
    blocksFormatted_ = 0;
}

void TSourceTextRichEdit::setSpans(std::vector<TSpan> greys, std::vector<TSpan> keyWords)
{
    greys_ = std::move(greys);
    keyWords_ = std::move(keyWords);
    // The longest span bounds how far before a block a span can start and still reach into it,
    // which formatsFor relies on.
    longestGrey_ = longest(greys_);
    longestKeyWord_ = longest(keyWords_);
    // A new generation marks every block stale; the repaint reformats those near the view.
    ++generation_;
    blocksFormatted_ = 0;
    viewport()->update();
}

void TSourceTextRichEdit::setColours(const TColours& colours)
{
    // Unchanged colours keep the formats already made, so no block is redone.
    if (colours.keyWord == colours_.keyWord && colours.markup == colours_.markup)
        return;
    colours_ = colours;
    ++generation_;
    blocksFormatted_ = 0;
    viewport()->update();
}

QList<QTextLayout::FormatRange> TSourceTextRichEdit::formatsFor(qsizetype from, qsizetype to) const
{
    QList<QTextLayout::FormatRange> out;
    auto add = [&](const std::vector<TSpan>& spans, qsizetype longestSpan, const QTextCharFormat& format) {
        // The first span that may reach into [from, to): none starts more than the longest
        // span's length before `from`.
        auto it = std::lower_bound(spans.begin(), spans.end(), TSpan { from - longestSpan, 0 });
        // Spans are found with lower_bound, so each list must be sorted by position. Example: from
        // 100 with a longest span of 30 the search starts at 70; a span at 75 of length 30 ends at
        // 105 and gives the range at 0 of length 5, relative to the block.
        for (; it != spans.end() && it->position < to; ++it) {
            const qsizetype a = std::max(it->position, from);
            const qsizetype b = std::min(it->position + it->length, to);
            if (a < b)
                out.append({ int(a - from), int(b - a), format });
        }
    };
    QTextCharFormat grey;
    grey.setForeground(colours_.markup);
    QTextCharFormat keyWord;
    keyWord.setForeground(colours_.keyWord);
    keyWord.setFontWeight(QFont::Bold);
    // Mark-up ranges come first in the list and key-word ranges after them.
    add(greys_, longestGrey_, grey);
    add(keyWords_, longestKeyWord_, keyWord);
    return out;
}

void TSourceTextRichEdit::formatBlock(const QTextBlock& block)
{
    const size_t n = size_t(block.blockNumber());
    // The document may have gained blocks since setText; the table grows to match, with the new
    // blocks unformatted.
    if (n >= blockGeneration_.size())
        blockGeneration_.resize(size_t(document()->blockCount()), 0);
    // Nothing to do for a block beyond the document or one already formatted in this generation.
    if (n >= blockGeneration_.size() || blockGeneration_[n] == generation_)
        return;
    const qsizetype from = block.position();
    // block.length() counts the block's separator too, so the range covers it.
    QList<QTextLayout::FormatRange> formats = formatsFor(from, from + block.length());
    // Recorded before the early return, so an unformatted block without spans is not looked at
    // again in this generation.
    const bool hadFormats = blockGeneration_[n] != 0;
    blockGeneration_[n] = generation_;
    ++blocksFormatted_;
    if (formats.isEmpty() && !hadFormats)
        return; // a block never formatted needs nothing to be cleared
    block.layout()->setFormats(formats);
    // Marked dirty so the new formats are laid out and painted.
    document()->markContentsDirty(int(from), block.length());
}

void TSourceTextRichEdit::formatVisibleBlocks()
{
    // Starts up to four blocks above the first visible one.
    QTextBlock block = firstVisibleBlock();
    for (int i = 0; i < kBlocksAroundView && block.previous().isValid(); ++i)
        block = block.previous();
    const QPointF offset = contentOffset();
    const qreal bottom = viewport()->height();
    int after = 0;
    // Goes on until the fifth block whose top lies below the viewport has been formatted.
    for (; block.isValid() && after <= kBlocksAroundView; block = block.next()) {
        formatBlock(block);
        if (blockBoundingGeometry(block).translated(offset).top() > bottom)
            ++after;
    }
}

QList<QTextLayout::FormatRange> TSourceTextRichEdit::formatsOfBlock(int blockNumber) const
{
    const QTextBlock block = document()->findBlockByNumber(blockNumber);
    // The formats the layout holds now; empty for a block number outside the document.
    return block.isValid() ? block.layout()->formats() : QList<QTextLayout::FormatRange>();
}

void TSourceTextRichEdit::paintEvent(QPaintEvent* event)
{
    // Formatted before the base class paints, so the blocks painted already carry their colours.
    formatVisibleBlocks();
    QPlainTextEdit::paintEvent(event);
}

// ---------------------------------------------------------------- Plot bar

TPCPlotBar::TPCPlotBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PCPLotBar1"));
    setMinimumWidth(16);
}

void TPCPlotBar::setRange(qsizetype range)
{
    // At least 1, since a hit's row is its position divided by the range.
    range_ = std::max<qsizetype>(1, range);
    // -1 drops the cached pixel rows, rebuilt at the next paint.
    rowsHeight_ = -1;
    update();
}

void TPCPlotBar::setPlotLines(const std::vector<qsizetype>& positions)
{
    lines_ = positions;
    rowsHeight_ = -1;
    update();
}

void TPCPlotBar::setColours(const QColor& lines, const QColor& ruler)
{
    lineColour_ = lines;
    rulerColour_ = ruler;
    update();
}

void TPCPlotBar::setRuler(bool on)
{
    ruler_ = on;
    update();
}

void TPCPlotBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), palette().base());
    // The last pixel row is h; a bar one pixel high still gets h = 1.
    const int h = std::max(1, height() - 1);
    if (ruler_) {
        p.setPen(rulerColour_);
        // Eleven ticks at tenths of the height: those at 0, 50 and 100 % reach half the width, the
        // others a quarter.
        for (int i = 0; i <= 10; ++i) {
            const int y = h * i / 10;
            p.drawLine(0, y, i % 5 == 0 ? width() / 2 : width() / 4, y);
        }
    }
    // Many hits share a pixel row: each row is drawn once.
    if (rowsHeight_ != h) {
        // Example: range 1000, h 199: a hit at 500 falls in row 99 (99.5 cut down), and rows are
        // clamped to 0..h. Rebuilt only when the height or the data changed.
        rows_.assign(size_t(h) + 1, false);
        for (qsizetype pos : lines_)
            rows_[size_t(std::clamp(int(double(pos) * h / double(range_)), 0, h))] = true;
        rowsHeight_ = h;
    }
    p.setPen(lineColour_);
    for (int y = 0; y <= h; ++y)
        if (rows_[size_t(y)])
            p.drawLine(2, y, width() - 2, y);
}

// ---------------------------------------------------------------- Window

TFormOneTextFileShower::TFormOneTextFileShower(QWidget* parent)
    : QWidget(parent, Qt::Window)
{
    setObjectName(QStringLiteral("FormOneTextFileShower"));
    auto* layout = new QVBoxLayout(this);
    AdvSplitter1 = new QSplitter(Qt::Horizontal, this);
    AdvSplitter1->setObjectName(QStringLiteral("AdvSplitter1"));
    StyledListboxKWs = new QListWidget(AdvSplitter1);
    StyledListboxKWs->setObjectName(QStringLiteral("StyledListboxKWs"));
    SourceTextRich = new TSourceTextRichEdit(AdvSplitter1);
    SourceTextRich->setObjectName(QStringLiteral("SourceTextRich"));
    SourceTextRich->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    SourceTextRich->setContextMenuPolicy(Qt::CustomContextMenu);
    PCPLotBar1 = new TPCPlotBar(AdvSplitter1);
    PCPLotBar1->hide();
    // Only the text pane stretches; the list and the plot bar keep their width.
    AdvSplitter1->setStretchFactor(1, 1);
    layout->addWidget(AdvSplitter1, 1);

    AdvOfficeStatusBar1 = new QStatusBar(this);
    AdvOfficeStatusBar1->setObjectName(QStringLiteral("AdvOfficeStatusBar1"));
    LoadProgress = new QProgressBar(this);
    HighlightProgress = new QProgressBar(this);
    for (QProgressBar* b : { LoadProgress, HighlightProgress }) {
        b->setRange(0, 100);
        b->setMaximumWidth(100);
        AdvOfficeStatusBar1->addWidget(b);
    }
    auto toolButton = [this](const QString& name, const QString& text) {
        auto* b = new QToolButton(this);
        b->setObjectName(name);
        b->setText(text);
        AdvOfficeStatusBar1->addWidget(b);
        return b;
    };
    PreviousHitButton = toolButton(QStringLiteral("PreviousHitButton"), QStringLiteral("<"));
    NextHitButton = toolButton(QStringLiteral("NextHitButton"), QStringLiteral(">"));
    StopButton = toolButton(QStringLiteral("StopButton"), QStringLiteral("Stop"));
    StopButton->hide();
    LastPanel = new QLabel(this);
    AdvOfficeStatusBar1->addWidget(LastPanel, 1);
    layout->addWidget(AdvOfficeStatusBar1);
    connect(PreviousHitButton, &QToolButton::clicked, this, [this] { GoToNextHit(-1); });
    connect(NextHitButton, &QToolButton::clicked, this, [this] { GoToNextHit(1); });
    connect(StopButton, &QToolButton::clicked, this, [] {
        // Each click raises global_panic_state, stopping at 255; ShowHighlightProgress reports a
        // stop whenever it is not 0.
        if (global_panic_state < 255)
            ++global_panic_state;
    });
    connect(StyledListboxKWs, &QListWidget::itemSelectionChanged, this, [this] { StyledListboxKWsClick(); });

    AdvPopupMenuHighlighter = new QMenu(this);
    AdvPopupMenuHighlighter->setObjectName(QStringLiteral("AdvPopupMenuHighlighter"));
    AdvPopupMenuHighlighter->addAction(QStringLiteral("Highlight all"), this, [this] { HighlightAnyKWS(); });
    AdvPopupMenuHighlighter->addAction(QStringLiteral("Highlight selected"), this, [this] {
        // value() gives an empty string for a row outside the list.
        if (StyledListboxKWs->currentRow() >= 0)
            HighlightOneKW(rowWords().value(StyledListboxKWs->currentRow()));
    });
    AdvPopupMenuHighlighter->addAction(QStringLiteral("Save as RTF"), this, [this] { TryToSaveAsRTF(); });
    AdvPopupMenuHighlighter->addAction(QStringLiteral("Trim the text"), this, [this] { TrimTheText(true); });
    AdvPopupMenuHighlighter->addAction(QStringLiteral("Grey out <*>"), this, [this] { GreyOutAnyMarkup(); });
    AdvPopupMenuHighlighter->addAction(QStringLiteral("Info on scores"), this, [this] {
        const QString info = InfoOnCurrentText();
        kv::DialogRequest r;
        r.caption = Tool_Name(ttBoxwright);
        r.text = info;
        r.helpContext = kInfoHelp;
        kv::dialogPresenter().showMessage(r);
    });
    ShowRulerItem = AdvPopupMenuHighlighter->addAction(QStringLiteral("Show ruler"));
    ShowRulerItem->setObjectName(QStringLiteral("ShowRulerItem"));
    ShowRulerItem->setCheckable(true);
    // The ruler's state is read from and written back to the hub under kRulerTag.
    ShowRulerItem->setChecked(GetMenuItemChecked(kRulerTag));
    PCPLotBar1->setRuler(ShowRulerItem->isChecked());
    connect(ShowRulerItem, &QAction::toggled, this, [this](bool on) {
        SetMenuItemChecked(kRulerTag, on);
        PCPLotBar1->setRuler(on);
    });
    for (QWidget* w : { static_cast<QWidget*>(SourceTextRich), static_cast<QWidget*>(StyledListboxKWs) }) {
        w->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w, &QWidget::customContextMenuRequested, this,
            [this, w](const QPoint& at) { AdvPopupMenuHighlighter->popup(w->mapToGlobal(at)); });
    }

    // The text's font is the user's, from the text settings.
    TTextsett_rec32 settings {};
    GetTextSettings(settings);
    QFont font = SourceTextRich->font();
    // The font name is a fixed-size field of the settings record; an empty name or a size of 0
    // keeps the pane's own font.
    const QString family = kv::fixedString(settings.lang.fontName, std::size(settings.lang.fontName));
    if (!family.isEmpty())
        font.setFamily(family);
    if (settings.lang.fontSize > 0)
        font.setPointSize(settings.lang.fontSize);
    SourceTextRich->setFont(font);
    resize(900, 600);
}

bool TFormOneTextFileShower::OpenAndShowAText(const QString& fileName)
{
    QString text;
    // A file that cannot be read leaves the window and its current text as they are.
    if (!readTextAsShown(fileName, text))
        return false;
    PCPLotBar1->hide();
    text_ = std::move(text);
    // Everything tied to the old text is reset: spans, rows, words and the hit position.
    highlights_.clear();
    greys_.clear();
    rows_.clear();
    words_.clear();
    StyledListboxKWs->clear();
    StyledListboxKWs->hide();
    highlighted_ = false;
    currentHit_ = currentKW_ = -1;
    applyColours();
    // Shown before it is filled: the pane takes its width while empty, and the text is not
    // laid out again for a new width.
    if (!isVisible())
        show();
    SourceTextRich->setText(text_);
    // Texts of 100 000 lines or more are shown without grey mark-up; "Grey out <*>" does it on
    // request.
    if (SourceTextRich->document()->blockCount() < kGreyOutAtLoadLines)
        GreyOutAnyMarkup();
    current_short_filename = QFileInfo(fileName).fileName();
    setWindowTitle(current_short_filename);
    // Also puts the highlight bar back to 0.
    ShowHighlightProgress(0);
    SourceTextRich->moveCursor(QTextCursor::Start);
    return true;
}

void TFormOneTextFileShower::AddWords(const QStringList& words)
{
    for (const QString& w : words) {
        // Rows added here hold the word as text only, without the word stored under Qt::UserRole +
        // 1.
        words_ << w;
        StyledListboxKWs->addItem(w);
    }
    // The list is shown only while it holds words.
    StyledListboxKWs->setVisible(!words_.isEmpty());
}

QStringList TFormOneTextFileShower::rowWords() const
{
    QStringList r;
    // FillHitCounts keeps each row's word under Qt::UserRole + 1, apart from the row's text, which
    // also shows the count.
    for (int i = 0; i < StyledListboxKWs->count(); ++i)
        r << StyledListboxKWs->item(i)->data(Qt::UserRole + 1).toString();
    return r;
}

void TFormOneTextFileShower::ShowStopPanel(bool visible)
{
    StopButton->setVisible(visible);
    // PaiStopPanel, when set, is told as well.
    if (PaiStopPanel)
        PaiStopPanel(visible);
}

bool TFormOneTextFileShower::ShowHighlightProgress(int percent)
{
    MyYieldProcess();
    HighlightProgress->setValue(percent);
    // False once Stop has raised global_panic_state; this is the search's progress callback.
    return global_panic_state == 0;
}

void TFormOneTextFileShower::ShowLastPanelText(const QString& text)
{
    MyYieldProcess();
    LastPanel->setText(text);
}

void TFormOneTextFileShower::FillHitCounts()
{
    // Disabled while refilled, so StyledListboxKWsClick ignores the selection changes on the way.
    StyledListboxKWs->setEnabled(false);
    StyledListboxKWs->clear();
    rows_.clear();
    // Only words with at least one hit get a row; rows_[k] holds the search-list index of list row
    // k.
    for (int i = 0; i < searchList_.Count(); ++i) {
        const int64_t n = searchList_.CountAndFirstPosOfKWPositions(i).first;
        if (n > 0)
            rows_ << TNumberAndTotalRec { i, n };
    }
    // Most hits first; the stable sort keeps equal counts in search-list order.
    std::stable_sort(rows_.begin(), rows_.end(),
        [](const TNumberAndTotalRec& a, const TNumberAndTotalRec& b) { return a.total > b.total; });
    for (const TNumberAndTotalRec& r : rows_) {
        const QString word = searchList_.GetATypedInSW(r.number);
        auto* item = new QListWidgetItem(QStringLiteral("%1\t%2").arg(word).arg(r.total));
        item->setData(Qt::UserRole + 1, word);
        StyledListboxKWs->addItem(item);
    }
    StyledListboxKWs->setEnabled(true);
}

void TFormOneTextFileShower::searchAndCollect(kv::TSimpleSearchlist& list)
{
    // The search reads text_ in place, and its positions are positions in the pane's document too,
    // since both hold the same text.
    const std::u16string_view view(reinterpret_cast<const char16_t*>(text_.utf16()), size_t(text_.size()));
    list.SearchText(view, [this](int percent) { return ShowHighlightProgress(percent); });
    highlights_.clear();
    size_t n = 0;
    for (int i = 0; i < list.Count(); ++i)
        n += list.Hits(i).size();
    highlights_.reserve(n);
    for (int i = 0; i < list.Count(); ++i)
        for (const auto& h : list.Hits(i))
            highlights_.push_back({ h.position, h.length });
    // Sorted because the pane finds spans with lower_bound and stepping goes through them in text
    // order.
    std::sort(highlights_.begin(), highlights_.end());
}

bool TFormOneTextFileShower::DecideWhetherToHighlightNow()
{
    if (words_.isEmpty())
        return false;
    // A text longer than highlightWithoutAsking characters is highlighted only when the user
    // agrees.
    if (text_.size() > highlightWithoutAsking
        && !kv::askYesNo(Tool_Name(ttBoxwright),
            Format(QStringLiteral("%s: %s characters.\r\nHighlight the %d words of the list now?\r\n"
                                  "(\"Highlight all\" in the pop-up menu does it later.)"),
                { current_short_filename, QLocale().toString(qlonglong(text_.size())), int(words_.size()) })))
        return false;
    HighlightAnyKWS();
    return true;
}

int TFormOneTextFileShower::HighlightAnyKWS()
{
    // The list is taken from the rows when they hold words; else from the words added.
    QStringList words = highlighted_ ? rowWords() : words_;
    // Once highlighted, the rows hold only the words that had hits, so a second run searches just
    // those; with no row words it falls back to all words added.
    if (highlighted_ && words.isEmpty())
        words = words_;
    ShowStopPanel(true);
    // Cleared before the search, so a Stop pressed earlier does not end this one.
    global_panic_state = 0;
    searchList_.Clear();
    searchList_.LoadFromAStringlist(words);
    searchAndCollect(searchList_);
    highlighted_ = true;
    FillHitCounts();
    const int hits = int(searchList_.HighlightsFoundCount());
    ShowStopPanel(false);
    applyColours();
    applyFormats();
    // Stepping starts over from the first hit of all words.
    currentKW_ = -1;
    currentHit_ = -1;
    if (hits > 0) {
        TGeneralPlotSettings plot {};
        GetRulerPlotWordCloudFeatures(plot);
        // The plot colours are kept as 0x00BBGGRR, hence bgr.
        PCPLotBar1->setColours(bgr(plot.plotLineColour), bgr(plot.rulerColour));
        // The plot's scale is the text's length in characters, so a hit's row matches its place in
        // the text.
        PCPLotBar1->setRange(text_.size());
        PCPLotBar1->setPlotLines(searchList_.KeyWordPositionsAsArray());
        PCPLotBar1->setRuler(ShowRulerItem->isChecked());
        PCPLotBar1->show();
        {
            // The first word is chosen for "Highlight selected"; stepping still goes over
            // the hits of every word until the user picks a row.
            const QSignalBlocker quiet(StyledListboxKWs);
            StyledListboxKWs->setCurrentRow(0);
        }
        GoToNextHit(0);
    } else {
        PCPLotBar1->hide();
    }
    return hits;
}

int TFormOneTextFileShower::HighlightOneKW(const QString& word)
{
    ShowStopPanel(true);
    // A list of its own: searchList_, the rows and the plot stay as they are, and only highlights_
    // changes to this word's hits.
    kv::TSimpleSearchlist one;
    one.LoadFromAStringlist({ word });
    searchAndCollect(one);
    ShowStopPanel(false);
    applyColours();
    applyFormats();
    return int(one.HighlightsFoundCount());
}

QString TFormOneTextFileShower::InfoOnCurrentText()
{
    // The counts come from searchList_, so a text never highlighted is highlighted first.
    if (!highlighted_)
        HighlightAnyKWS();
    QStringList parts;
    int64_t total = 0;
    for (int i = 0; i < searchList_.Count(); ++i) {
        const int64_t n = searchList_.CountAndFirstPosOfKWPositions(i).first;
        if (n > 0)
            parts << Format(QStringLiteral("%s (%d)"), { searchList_.GetATypedInSW(i), qlonglong(n) });
        total += n;
    }
    // Words with hits as "word (n)" joined by commas, then CR and the total of all hits.
    return parts.join(u',') + u'\r' + Format(_KVTotalN, { qlonglong(total) });
}

void TFormOneTextFileShower::GreyOutAnyMarkup()
{
    TTextsett_rec32 settings {};
    GetTextSettings(settings);
    // A mark-up character of 0 in the settings means the default '<' or '>'.
    const QChar start = settings.markupStartChar ? QChar(settings.markupStartChar) : QChar(u'<');
    const QChar end = settings.markupEndChar ? QChar(settings.markupEndChar) : QChar(u'>');
    const int32_t hubSpan = GetIgnoreTagsSpan();
    // The hub's tag span when it sets one, else 500 characters.
    const qsizetype span = hubSpan > 0 ? hubSpan : kDefaultMarkupSpan;
    greys_.clear();
    const qsizetype size = std::max<qsizetype>(1, text_.size());
    int shown = 0;
    kv::ForEachTagWithin(text_, 0, start, end, span, [&](qsizetype open, qsizetype close) {
        // open and close are the positions of both mark-up characters, both included: open 10,
        // close 14 gives the span at 10 of length 5.
        greys_.push_back({ open, close - open + 1 });
        // The bar is set only when the percent changes; size is at least 1, so an empty text
        // cannot divide by 0.
        if (const int percent = int(close * 100 / size); percent != shown) {
            shown = percent;
            LoadProgress->setValue(percent);
        }
        return true;
    });
    LoadProgress->setValue(0);
    applyFormats();
}

void TFormOneTextFileShower::TrimTheText(bool allowSingleBlanks)
{
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    QStringList kept;
    // Example: "  a \t b  " becomes "a b", or "ab" without single blanks; lines left empty are
    // dropped.
    for (QString line : text_.split(u'\n')) {
        line = line.trimmed();
        line.replace(blanks, allowSingleBlanks ? QStringLiteral(" ") : QString());
        if (!line.isEmpty())
            kept << line;
    }
    text_ = kept.join(u'\n');
    // Every position changes, so the old text's spans and hit stepping are dropped; mark-up is not
    // greyed again.
    highlights_.clear();
    greys_.clear();
    highlighted_ = false;
    currentHit_ = -1;
    PCPLotBar1->hide();
    SourceTextRich->setText(text_);
    LoadProgress->setValue(0);
}

void TFormOneTextFileShower::applyFormats()
{
    // The pane gets its own copies; the window keeps greys_ and highlights_ for the RTF file.
    SourceTextRich->setSpans(greys_, highlights_);
}

void TFormOneTextFileShower::applyColours()
{
    const TWordHandlingColours c = styleWordColours();
    SourceTextRich->setColours({ rgb(uint32_t(c.searchWord)), rgb(uint32_t(c.tags)) });
}

const std::vector<TSourceTextRichEdit::TSpan>& TFormOneTextFileShower::currentHits() const
{
    // After a row was picked, stepping goes over that word's hits only; otherwise over every hit.
    return currentKW_ >= 0 ? wordHits_ : highlights_;
}

void TFormOneTextFileShower::StyledListboxKWsClick()
{
    const int row = StyledListboxKWs->currentRow();
    // Ignored while FillHitCounts refills the list, and for a row without an entry in rows_.
    if (!StyledListboxKWs->isEnabled() || row < 0 || row >= rows_.size())
        return;
    currentKW_ = rows_[row].number;
    wordHits_.clear();
    // wordHits_ keeps the hits in the order the search list gives them for that word.
    if (currentKW_ < searchList_.Count())
        for (const auto& h : searchList_.Hits(currentKW_))
            wordHits_.push_back({ h.position, h.length });
    // With currentHit_ at -1, GoToNextHit(1) goes to the word's first hit.
    currentHit_ = -1;
    GoToNextHit(1);
}

void TFormOneTextFileShower::GoToNextHit(int direction)
{
    const std::vector<TSourceTextRichEdit::TSpan>& hits = currentHits();
    if (hits.empty())
        return;
    const int n = int(hits.size());
    // Direction 0, or no valid current hit, starts at the first hit (the last one going back);
    // otherwise it steps with wrap-around: with 3 hits, back from 0 gives (0 + 2) % 3 = 2.
    if (direction == 0 || currentHit_ < 0 || currentHit_ >= n)
        currentHit_ = direction < 0 ? n - 1 : 0;
    else
        currentHit_ = (currentHit_ + (direction < 0 ? n - 1 : 1)) % n;
    const TSourceTextRichEdit::TSpan hit = hits[size_t(currentHit_)];
    QTextCursor c(SourceTextRich->document());
    // Anchor at the hit's start and cursor at its end, so the whole hit is selected, then centred.
    c.setPosition(int(hit.position));
    c.setPosition(int(hit.position + hit.length), QTextCursor::KeepAnchor);
    SourceTextRich->setTextCursor(c);
    SourceTextRich->centerCursor();
    // Hit and line numbers are shown counting from 1.
    ShowLastPanelText(Format(_KVItemNOfNAndLineNofN,
        { double(currentHit_ + 1), double(n), double(c.blockNumber() + 1),
            double(SourceTextRich->document()->blockCount()) }));
}

bool TFormOneTextFileShower::TryToSaveAsRTF()
{
    kv::FileDialogRequest r;
    r.mode = kv::FileDialogMode::Save;
    r.parent = this;
    // The name offered is the shown file's name without its last suffix.
    r.initialPath = QFileInfo(current_short_filename).completeBaseName();
    r.filters = { QStringLiteral("Rich text (*.rtf)"), QStringLiteral("All files (*)") };
    r.selectedFilter = r.filters.first();
    const kv::FileDialogResult res = kv::runFileDialog(r);
    if (!res.accepted || res.path.isEmpty())
        return false;
    QString name = res.path;
    // ".rtf" is added only when the name has no suffix and the rich-text filter was chosen.
    if (QFileInfo(name).suffix().isEmpty() && res.selectedFilter == r.filters.first())
        name += QStringLiteral(".rtf");
    return AutoSaveAsRTF(name, QString(), QString());
}

bool TFormOneTextFileShower::AutoSaveAsRTF(
    const QString& fileName, const QString& lineToInsert, const QString& details)
{
    // An existing file is replaced only after the user agrees.
    if (QFileInfo::exists(fileName)
        && !kv::askYesNo(Tool_Name(ttBoxwright),
            fileName + QStringLiteral("\r\n") + Format(_KVAreYouSureYouWantToS, { _KVReplace }),
            kv::DialogKind::Warning))
        return false;
    kv::RtfDocument doc;
    // Optional header lines, each on a line of its own before the text.
    for (const QString& extra : { lineToInsert, details })
        if (!extra.isEmpty()) {
            doc.AddText(extra);
            doc.AddLineBreak();
        }
    // Each character's colour: key word over grey over plain.
    std::vector<uint8_t> kind(size_t(text_.size()), 0);
    // Kinds: 0 plain, 1 mark-up, 2 key word; hits are marked after mark-up, so a key word inside a
    // tag is written as a key word. Span parts beyond the text are left out.
    for (const auto& [pos, len] : greys_)
        for (qsizetype i = pos; i < pos + len && i < text_.size(); ++i)
            kind[size_t(i)] = 1;
    for (const auto& [pos, len] : highlights_)
        for (qsizetype i = pos; i < pos + len && i < text_.size(); ++i)
            kind[size_t(i)] = 2;
    const TWordHandlingColours colours = styleWordColours();
    qsizetype i = 0;
    while (i < text_.size()) {
        // Each LF becomes an RTF line break.
        if (text_[i] == u'\n') {
            doc.AddLineBreak();
            ++i;
            continue;
        }
        // A run goes on while the kind stays the same and the line does not end. Example: "a <b>c"
        // with mark-up at 2 of length 3 is written as "a ", "<b>", "c".
        qsizetype j = i;
        while (j < text_.size() && text_[j] != u'\n' && kind[size_t(j)] == kind[size_t(i)])
            ++j;
        const uint8_t k = kind[size_t(i)];
        // Bold only for key words; the colours are the style's key-word, mark-up and base-text
        // colours.
        doc.SetBold(k == 2);
        doc.SetColour(uint32_t(k == 2 ? colours.searchWord : k == 1 ? colours.tags : colours.baseText));
        doc.AddText(text_.mid(i, j - i));
        i = j;
    }
    QString error;
    // Written through the atomic writer; a failure is shown with its reason and nothing is opened.
    if (!kv::saveFileAtomically(fileName, doc.ToRtf(), &error)) {
        kv::showError(Format(_KVFailedToSaveX, { fileName }) + QStringLiteral(": ") + error);
        return false;
    }
    // With confirm_RTF_save set, the user may open the saved file straight away.
    if (confirm_RTF_save
        && kv::askYesNo(Tool_Name(ttBoxwright),
            Format(_KVXSavedOK, { fileName }) + QStringLiteral("\r\n") + QStringLiteral("Open it now?")))
        TryToEdit(fileName, QFileInfo(fileName).absolutePath());
    return true;
}
