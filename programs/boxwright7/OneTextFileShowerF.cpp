/*
 * Shows one text in a read-only editor and marks where a word list's words occur. OpenAndShowAText
 * loads the text into text_ and drops all marks, and AddWords fills words_. HighlightAnyKWS
 * searches text_ through searchList_, turns the hits into highlights_ (position and length),
 * rebuilds the list as rows_ sorted by hits and plots the positions on TPCPlotBar. applyFormats
 * paints greys_ and then highlights_ as extra selections, and AutoSaveAsRTF writes the same two
 * layers as RTF runs. Every position is an index into text_, and the Stop button raises
 * global_panic_state, which the search's progress callback reads.
 */
#include "OneTextFileShowerF.h"

#include "Kvane_error_dlgs_1.h"
#include "Kvane_strings.h"
#include "My_kpsmall.h"
#include "My_types.h"
#include "codepages.h"
#include "kv_format.h"
#include "kv_markup_strings.h"
#include "kv_open_with.h"
#include "kv_path_edits.h"
#include "kv_rtf_writer.h"
#include "kv_text_stringlist.h"
#include "kvhub7.h"
#include "kvhub7_records.h"

#include <QAction>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QRegularExpression>
#include <QSplitter>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Colours are packed as 0xRRGGBB, the layout that rgb() unpacks; the key-word colour is also
// passed to the RTF writer.
constexpr uint32_t kKeyWordColour = 0xC00000;
constexpr uint32_t kGreyColour = 0x909090;
constexpr int kInfoHelp = 6040;
constexpr int kRulerTag = 46; // the hub's menu tag that keeps "Show ruler"

QColor rgb(uint32_t c)
{
    // Red comes from the top byte and blue from the bottom one: 0x102030 gives QColor(16, 32, 48).
    return QColor(int((c >> 16) & 0xFF), int((c >> 8) & 0xFF), int(c & 0xFF));
}

} // namespace

// ---------------------------------------------------------------- Plot bar

TPCPlotBar::TPCPlotBar(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PCPLotBar1"));
    setMinimumWidth(16);
}

void TPCPlotBar::setRange(qsizetype range)
{
    // Kept at least 1 so that paintEvent never divides by zero; an empty text gives a range of 1.
    range_ = std::max<qsizetype>(1, range);
    update();
}

void TPCPlotBar::setPlotLines(const std::vector<qsizetype>& positions)
{
    lines_ = positions;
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
    // h is the last pixel row, at least 1. A position p is drawn at p * h / range_, so a 201-pixel
    // bar with range 1000 and p 500 draws at y = 500 * 200 / 1000 = 100.
    const int h = std::max(1, height() - 1);
    if (ruler_) {
        p.setPen(palette().mid().color());
        // Eleven ticks at tenths of the height; ticks 0, 5 and 10 reach half the width and the
        // rest a quarter.
        for (int i = 0; i <= 10; ++i) {
            const int y = h * i / 10;
            p.drawLine(0, y, i % 5 == 0 ? width() / 2 : width() / 4, y);
        }
    }
    p.setPen(rgb(kKeyWordColour));
    for (qsizetype pos : lines_) {
        // Computed in double so that pos * h cannot overflow on long texts; the result is
        // truncated toward zero.
        const int y = int(double(pos) * h / double(range_));
        p.drawLine(2, y, width() - 2, y);
    }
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
    SourceTextRich = new QTextEdit(AdvSplitter1);
    SourceTextRich->setObjectName(QStringLiteral("SourceTextRich"));
    SourceTextRich->setReadOnly(true);
    // Plain read-only text keeps each position in text_ equal to a cursor position in the
    // document, which applyFormats and GoToNextHit rely on.
    SourceTextRich->setAcceptRichText(false);
    SourceTextRich->setLineWrapMode(QTextEdit::WidgetWidth);
    SourceTextRich->setContextMenuPolicy(Qt::CustomContextMenu);
    PCPLotBar1 = new TPCPlotBar(AdvSplitter1);
    PCPLotBar1->hide();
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
    // Stop only raises the shared global_panic_state, capped at 255 so that it cannot wrap; the
    // search learns of it through ShowHighlightProgress.
    connect(StopButton, &QToolButton::clicked, this, [] {
        if (global_panic_state < 255)
            ++global_panic_state;
    });
    // Choosing a row jumps to that word's first hit. During FillHitCounts the list is disabled, so
    // rebuilding it does not cause jumps.
    connect(StyledListboxKWs, &QListWidget::itemSelectionChanged, this, [this] { StyledListboxKWsClick(); });

    AdvPopupMenuHighlighter = new QMenu(this);
    AdvPopupMenuHighlighter->setObjectName(QStringLiteral("AdvPopupMenuHighlighter"));
    AdvPopupMenuHighlighter->addAction(QStringLiteral("Highlight all"), this, [this] { HighlightAnyKWS(); });
    AdvPopupMenuHighlighter->addAction(QStringLiteral("Highlight selected"), this, [this] {
        // The word comes from the row's stored data, which only FillHitCounts sets; nothing
        // happens when no row is current.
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
    // The check starts from the hub's menu tag and each toggle writes it back, so the choice
    // outlasts this window.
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
    // The record is zero-initialised, so an empty font name or a size of 0 leaves the editor's own
    // font in place.
    GetTextSettings(settings);
    QFont font = SourceTextRich->font();
    const QString family = kv::fixedString(settings.lang.fontName, std::size(settings.lang.fontName));
    if (!family.isEmpty())
        font.setFamily(family);
    if (settings.lang.fontSize > 0)
        font.setPointSize(settings.lang.fontSize);
    SourceTextRich->setFont(font);
    resize(900, 600);
}

// Returns false before touching any state, so a failed load leaves the previous text, words and
// marks on show.
bool TFormOneTextFileShower::OpenAndShowAText(const QString& fileName)
{
    kv::TPossiblyDodgyTextStringlist lines;
    if (!lines.LoadFromFile(fileName, kv::CP_ACP))
        return false;
    PCPLotBar1->hide();
    // Joined with a bare newline, so each block break in the document counts as one position, as
    // it does in text_.
    text_ = lines.Strings.join(u'\n');
    // Every mark, row, word and hit index belongs to the old text, so all are dropped; -1 means no
    // hit or word chosen.
    highlights_.clear();
    greys_.clear();
    rows_.clear();
    words_.clear();
    StyledListboxKWs->clear();
    StyledListboxKWs->hide();
    highlighted_ = false;
    currentHit_ = currentKW_ = -1;
    SourceTextRich->setPlainText(text_);
    current_short_filename = QFileInfo(fileName).fileName();
    setWindowTitle(current_short_filename);
    ShowHighlightProgress(0);
    if (!isVisible())
        show();
    SourceTextRich->moveCursor(QTextCursor::Start);
    return true;
}

// Words go both into words_, the source for the first highlight, and into plain list items that
// carry no hit count or row data.
void TFormOneTextFileShower::AddWords(const QStringList& words)
{
    for (const QString& w : words) {
        words_ << w;
        StyledListboxKWs->addItem(w);
    }
    StyledListboxKWs->setVisible(!words_.isEmpty());
}

QStringList TFormOneTextFileShower::rowWords() const
{
    QStringList r;
    // Reads the word stored under Qt::UserRole + 1. Items added by AddWords have none and give
    // empty strings, so words appear here only after FillHitCounts.
    for (int i = 0; i < StyledListboxKWs->count(); ++i)
        r << StyledListboxKWs->item(i)->data(Qt::UserRole + 1).toString();
    return r;
}

void TFormOneTextFileShower::ShowStopPanel(bool visible)
{
    StopButton->setVisible(visible);
    if (PaiStopPanel)
        PaiStopPanel(visible);
}

bool TFormOneTextFileShower::ShowHighlightProgress(int percent)
{
    // Yields first so that a click on Stop is processed; returns true while global_panic_state is
    // 0 and false once Stop has been pressed.
    MyYieldProcess();
    HighlightProgress->setValue(percent);
    return global_panic_state == 0;
}

void TFormOneTextFileShower::ShowLastPanelText(const QString& text)
{
    MyYieldProcess();
    LastPanel->setText(text);
}

void TFormOneTextFileShower::FillHitCounts()
{
    // StyledListboxKWsClick ignores selection changes while the list is disabled, so clearing and
    // refilling it does not jump to hits.
    StyledListboxKWs->setEnabled(false);
    StyledListboxKWs->clear();
    rows_.clear();
    for (int i = 0; i < searchList_.Count(); ++i) {
        // Words with no hits get no row, so rows_ and the list items stay aligned by index.
        const int64_t n = searchList_.CountAndFirstPosOfKWPositions(i).first;
        if (n > 0)
            rows_ << TNumberAndTotalRec { i, n };
    }
    // Most hits first; stable_sort keeps search-list order among equal totals, so totals 3, 7 and
    // 3 for words 0, 1 and 2 give rows 1, 0, 2.
    std::stable_sort(rows_.begin(), rows_.end(),
        [](const TNumberAndTotalRec& a, const TNumberAndTotalRec& b) { return a.total > b.total; });
    for (const TNumberAndTotalRec& r : rows_) {
        const QString word = searchList_.GetATypedInSW(r.number);
        // The shown text is the word, a tab and its total; the bare word is stored separately for
        // rowWords.
        auto* item = new QListWidgetItem(QStringLiteral("%1\t%2").arg(word).arg(r.total));
        item->setData(Qt::UserRole + 1, word);
        StyledListboxKWs->addItem(item);
    }
    StyledListboxKWs->setEnabled(true);
}

void TFormOneTextFileShower::searchAndCollect(kv::TSimpleSearchlist& list)
{
    // The search reads text_'s UTF-16 data in place through a view, so text_ must not change while
    // SearchText runs.
    const std::u16string_view view(reinterpret_cast<const char16_t*>(text_.utf16()), size_t(text_.size()));
    list.SearchText(view, [this](int percent) { return ShowHighlightProgress(percent); });
    highlights_.clear();
    // Every hit of every word goes into highlights_. Sorting by position gives GoToNextHit its
    // order when no single word is chosen.
    for (int i = 0; i < list.Count(); ++i)
        for (const auto& h : list.Hits(i))
            highlights_.emplace_back(h.position, h.length);
    std::sort(highlights_.begin(), highlights_.end());
}

int TFormOneTextFileShower::HighlightAnyKWS()
{
    // The list is taken from the rows when they hold words; else from the words added.
    QStringList words = highlighted_ ? rowWords() : words_;
    // After a first run the rows hold only words with hits, so a repeat searches just those. When
    // no word had a hit the rows are empty, and the full list is used again.
    if (highlighted_ && words.isEmpty())
        words = words_;
    ShowStopPanel(true);
    // Cleared before searching, so an earlier Stop does not end this run at once.
    global_panic_state = 0;
    searchList_.Clear();
    searchList_.LoadFromAStringlist(words);
    searchAndCollect(searchList_);
    highlighted_ = true;
    FillHitCounts();
    const int hits = int(searchList_.HighlightsFoundCount());
    ShowStopPanel(false);
    applyFormats();
    // With both indexes reset, GoToNextHit(0) below selects the first hit in the text.
    currentKW_ = -1;
    currentHit_ = -1;
    if (hits > 0) {
        // The bar's range is the text length, so each line sits at its hit's relative place in the
        // text.
        PCPLotBar1->setRange(text_.size());
        PCPLotBar1->setPlotLines(searchList_.KeyWordPositionsAsArray());
        PCPLotBar1->setRuler(ShowRulerItem->isChecked());
        PCPLotBar1->show();
        GoToNextHit(0);
    } else {
        PCPLotBar1->hide();
    }
    return hits;
}

int TFormOneTextFileShower::HighlightOneKW(const QString& word)
{
    // Only highlights_ is replaced. A local list is searched, so searchList_, the rows and
    // highlighted_ keep their state.
    ShowStopPanel(true);
    kv::TSimpleSearchlist one;
    one.LoadFromAStringlist({ word });
    searchAndCollect(one);
    ShowStopPanel(false);
    applyFormats();
    return int(one.HighlightsFoundCount());
}

QString TFormOneTextFileShower::InfoOnCurrentText()
{
    if (!highlighted_)
        HighlightAnyKWS();
    QStringList parts;
    int64_t total = 0;
    // Only words with hits are listed, but every count goes into the total: hits 2, 0 and 5 give
    // two entries and a total of 7.
    for (int i = 0; i < searchList_.Count(); ++i) {
        const int64_t n = searchList_.CountAndFirstPosOfKWPositions(i).first;
        if (n > 0)
            parts << Format(QStringLiteral("%s (%d)"), { searchList_.GetATypedInSW(i), qlonglong(n) });
        total += n;
    }
    return parts.join(u',') + u'\r' + Format(_KVTotalN, { qlonglong(total) });
}

void TFormOneTextFileShower::GreyOutAnyMarkup()
{
    greys_.clear();
    kv::ForEachTag(text_, 0, [this](qsizetype open, qsizetype close) {
        // A tag from open to close, inclusive: open 4 and close 8 give the range (4, 5), which
        // covers both brackets.
        greys_.emplace_back(open, close - open + 1);
        return true;
    });
    applyFormats();
}

void TFormOneTextFileShower::TrimTheText(bool allowSingleBlanks)
{
    static const QRegularExpression blanks(QStringLiteral("[ \\t]+"));
    QStringList kept;
    // Each line is trimmed, then each inner run of blanks becomes one space, or nothing without
    // allowSingleBlanks: " a \t b " gives "a b" or "ab". Empty lines are dropped.
    for (QString line : text_.split(u'\n')) {
        line = line.trimmed();
        line.replace(blanks, allowSingleBlanks ? QStringLiteral(" ") : QString());
        if (!line.isEmpty())
            kept << line;
    }
    text_ = kept.join(u'\n');
    // The positions changed with the text, so every mark is dropped and the plot bar hidden; the
    // words and rows stay.
    highlights_.clear();
    greys_.clear();
    highlighted_ = false;
    currentHit_ = -1;
    PCPLotBar1->hide();
    SourceTextRich->setPlainText(text_);
    LoadProgress->setValue(0);
}

void TFormOneTextFileShower::applyFormats()
{
    QList<QTextEdit::ExtraSelection> sels;
    auto add = [&](qsizetype pos, qsizetype len, uint32_t colour, bool bold) {
        QTextEdit::ExtraSelection s;
        s.cursor = QTextCursor(SourceTextRich->document());
        s.cursor.setPosition(int(pos));
        s.cursor.setPosition(int(pos + len), QTextCursor::KeepAnchor);
        s.format.setForeground(rgb(colour));
        if (bold)
            s.format.setFontWeight(QFont::Bold);
        sels << s;
    };
    // Greys go in first and highlights after, which matches the RTF rule of key word over grey.
    for (const auto& [pos, len] : greys_)
        add(pos, len, kGreyColour, false);
    for (const auto& [pos, len] : highlights_)
        add(pos, len, kKeyWordColour, true);
    SourceTextRich->setExtraSelections(sels);
}

std::vector<qsizetype> TFormOneTextFileShower::currentHits() const
{
    std::vector<qsizetype> r;
    // With a word chosen, only its hits in search order; otherwise every highlight by position.
    // The bounds check also covers an index left from an older search list.
    if (currentKW_ >= 0 && currentKW_ < searchList_.Count()) {
        for (const auto& h : searchList_.Hits(currentKW_))
            r.push_back(h.position);
    } else {
        for (const auto& h : highlights_)
            r.push_back(h.first);
    }
    return r;
}

void TFormOneTextFileShower::StyledListboxKWsClick()
{
    const int row = StyledListboxKWs->currentRow();
    if (!StyledListboxKWs->isEnabled() || row < 0 || row >= rows_.size())
        return;
    currentKW_ = rows_[row].number;
    currentHit_ = -1;
    GoToNextHit(1);
}

void TFormOneTextFileShower::GoToNextHit(int direction)
{
    const std::vector<qsizetype> hits = currentHits();
    if (hits.empty())
        return;
    const int n = int(hits.size());
    // Direction 0, or no hit yet, starts at the first hit (the last one when going back);
    // otherwise the index steps and wraps. Adding n - 1 steps back without a negative modulus:
    // with n = 4, going back from hit 0 gives (0 + 3) % 4 = 3.
    if (direction == 0 || currentHit_ < 0)
        currentHit_ = direction < 0 ? n - 1 : 0;
    else
        currentHit_ = (currentHit_ + (direction < 0 ? n - 1 : 1)) % n;
    const qsizetype pos = hits[size_t(currentHit_)];
    qsizetype len = 0;
    // The length comes from the highlight at this position (the last one when several start
    // there); with none, the length is 0 and the cursor is only placed.
    for (const auto& h : highlights_)
        if (h.first == pos)
            len = h.second;
    QTextCursor c(SourceTextRich->document());
    c.setPosition(int(pos));
    c.setPosition(int(pos + len), QTextCursor::KeepAnchor);
    SourceTextRich->setTextCursor(c);
    SourceTextRich->ensureCursorVisible();
    // Gives the hit's number out of n and its block (line) out of the document's blocks, all
    // counted from 1.
    ShowLastPanelText(Format(_KVItemNOfNAndLineNofN,
        { double(currentHit_ + 1), double(n), double(c.blockNumber() + 1),
            double(SourceTextRich->document()->blockCount()) }));
}

bool TFormOneTextFileShower::TryToSaveAsRTF()
{
    kv::FileDialogRequest r;
    r.mode = kv::FileDialogMode::Save;
    r.parent = this;
    r.initialPath = QFileInfo(current_short_filename).completeBaseName();
    r.filters = { QStringLiteral("Rich text (*.rtf)"), QStringLiteral("All files (*)") };
    r.selectedFilter = r.filters.first();
    const kv::FileDialogResult res = kv::runFileDialog(r);
    if (!res.accepted || res.path.isEmpty())
        return false;
    QString name = res.path;
    // The extension is added only when the name has none and the RTF filter was chosen: "story"
    // becomes "story.rtf", but with All files it stays "story".
    if (QFileInfo(name).suffix().isEmpty() && res.selectedFilter == r.filters.first())
        name += QStringLiteral(".rtf");
    return AutoSaveAsRTF(name, QString(), QString());
}

bool TFormOneTextFileShower::AutoSaveAsRTF(
    const QString& fileName, const QString& lineToInsert, const QString& details)
{
    // An existing file is replaced only after a yes; a no returns false before anything is built.
    if (QFileInfo::exists(fileName)
        && !kv::askYesNo(Tool_Name(ttBoxwright),
            fileName + QStringLiteral("\r\n") + Format(_KVAreYouSureYouWantToS, { _KVReplace }),
            kv::DialogKind::Warning))
        return false;
    kv::RtfDocument doc;
    for (const QString& extra : { lineToInsert, details })
        if (!extra.isEmpty()) {
            doc.AddText(extra);
            doc.AddLineBreak();
        }
    // Each character's colour: key word over grey over plain.
    std::vector<uint8_t> kind(size_t(text_.size()), 0);
    // Each character starts as 0 (plain); greys set 1 and highlights then set 2, so a key word
    // overrides grey. Ranges are clipped at the end of text_.
    for (const auto& [pos, len] : greys_)
        for (qsizetype i = pos; i < pos + len && i < text_.size(); ++i)
            kind[size_t(i)] = 1;
    for (const auto& [pos, len] : highlights_)
        for (qsizetype i = pos; i < pos + len && i < text_.size(); ++i)
            kind[size_t(i)] = 2;
    qsizetype i = 0;
    // Walks the text in runs of one kind that never cross a newline: "ab<x>cd" with the grey (2,
    // 3) gives "ab" plain, "<x>" grey and "cd" plain.
    while (i < text_.size()) {
        if (text_[i] == u'\n') {
            doc.AddLineBreak();
            ++i;
            continue;
        }
        qsizetype j = i;
        while (j < text_.size() && text_[j] != u'\n' && kind[size_t(j)] == kind[size_t(i)])
            ++j;
        const uint8_t k = kind[size_t(i)];
        // Format is set before every run, so no run inherits the previous run's format.
        doc.SetBold(k == 2);
        doc.SetColour(k == 2 ? kKeyWordColour : k == 1 ? kGreyColour : kv::RtfDocument::kBlack);
        doc.AddText(text_.mid(i, j - i));
        i = j;
    }
    if (!doc.SaveToFile(fileName)) {
        kv::showError(Format(_KVSCannotBeReadS, { fileName, QString() }));
        return false;
    }
    // With confirm_RTF_save on, the user may open the saved file; the result is true either way.
    if (confirm_RTF_save
        && kv::askYesNo(Tool_Name(ttBoxwright),
            Format(_KVXSavedOK, { fileName }) + QStringLiteral("\r\n") + QStringLiteral("Open it now?")))
        TryToEdit(fileName, QFileInfo(fileName).absolutePath());
    return true;
}
