#pragma once
// One zudoverance line (TZudoveranceEntry): the 224-byte line record that
// locates the hit and the words around it, the 240-byte extra record, the cut
// line, its tag context, its tag positions and three lists of word positions,
// with the stream form every stored zudoverance keeps its lines in
// (docs/formats.md, "Zudoverance line").
//
// Word positions around the hit are span positions 0..101: the hit is 50, the
// words to its left 49, 48, ..., those to its right 51, 52, .... Positions
// 45..55 live in the line record; the others in the two collocate lists.
//
// Guarantees: the stored records are packed little-endian layouts with their
// sizes checked at compile time; the in-memory pointer of the extra record is
// never stored (its four bytes are written as 0 and ignored when read). Every
// count read from a stream is bounded by the bytes left before anything is
// allocated for it.
#include "kv_base_classes.h"
#include "kv_memory.h"
#include "kv_stream.h"
#include "search_engine.h"
#include "zudoverance_row_blocks.h"

#include <QString>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

class TZudoveranceList;
class TZudoveranceEntry;
class T_WholeLinewiseHolder;

namespace kv {
inline constexpr int kSpanCentre = 50;
inline constexpr int kSpanPositions = 102; // 0..101
inline constexpr int kFixedSpanFirst = 45;
inline constexpr int kFixedSpanLast = 55;
inline constexpr int32_t kLineSentinel = 500;
inline constexpr int32_t kUnknownFileSize = 2147483647;
inline constexpr int32_t kUnknownFileSizeMarker = 2147483647; // an empty list of texts without hits
// Layout versions of the zudoverance list: older forms are read by these.
inline constexpr int32_t kZudoveranceListVersion = 25;
} // namespace kv

#pragma pack(push, 1)
// One word of a line (6 bytes).
struct TSortInfoRec {
    int16_t start_position = 0; // from the line's midpoint
    int16_t coll_length = 0; // 0 (or negative at 50): no word here
    uint8_t barrier = 0; // between this position p and p + 1: 0 none, 1 punctuation, 2..5 markers
    uint8_t Tag_number_1Based = 0;
};

struct TLinewiseEntryRecBase {
    int32_t sentinel; // 0
    uint32_t byte_position; // 4
    int32_t hit_characters; // 8
    int32_t word_num; // 12
    int32_t filename_num_original; // 16: 1-based
    int32_t sw_number; // 20: 0-based
    int32_t zudoverance_line_mean_word_rank; // 24
    uint8_t spare_percent_of_file; // 28
    uint8_t has_percent; // 29
    uint8_t ExtraLinewiseEntryDatNum; // 30
    uint8_t tag_context_sort_Ptrpos; // 31
    int16_t midpoint; // 32
    TSortInfoRec fixed_sort_positions[11]; // 34: positions 45..55
    int32_t tag_context_distance_from_SW; // 100
    int16_t sw_starts; // 104
    int16_t sw_finishes; // 106
    uint8_t spare_ColouringTag_at_centre_word; // 108
    uint8_t spare_showing_empty_tag_by_SW; // 109
    uint8_t sw_contains_a_tag; // 110
    uint8_t spareB; // 111
    int32_t merge_num; // 112
    int32_t conc_line_chars; // 116
    uint32_t pExtraBase_stored; // 120: a pointer in the old layout; written as 0, never read
    float percent_of_file; // 124
    int64_t byte_size_of_file; // 128
    int32_t tag_number_1_based; // 136
    uint8_t spare[12]; // 140
    double textfile_date; // 152
    kv::TSearchStatsRec extras; // 160

    TSortInfoRec& At(int p) { return fixed_sort_positions[p - kv::kFixedSpanFirst]; }
    const TSortInfoRec& At(int p) const { return fixed_sort_positions[p - kv::kFixedSpanFirst]; }
};

struct TLinewiseEntryRecExtraBase {
    int32_t sentinel; // 0
    int16_t tag_sort_numbers_1Based[102]; // 4..207, one per span position
    uint8_t spare[24]; // 208
    uint8_t spareBools[8]; // 232
};

struct TTagPositionRec {
    int16_t used_length;
    int16_t tag_position; // character index in the line
    int32_t tag_colours[2]; // foreground, background
    int16_t tagnumber_1Based;
    uint8_t reserved[2];
};

struct TTagPositionsExtraRec {
    int32_t version; // 0
    int32_t centre_sw_position; // 4
    uint8_t search_word_started_with_Tag; // 8
    uint8_t pad9; // 9
    int16_t tag_sort_numbers_1Based[11]; // 10..31: positions 45..55
    uint8_t spare1[28]; // 32
    uint8_t spare2[4]; // 60
};
#pragma pack(pop)
static_assert(sizeof(TSortInfoRec) == 6);
static_assert(sizeof(TLinewiseEntryRecBase) == 224);
static_assert(offsetof(TLinewiseEntryRecBase, midpoint) == 32);
static_assert(offsetof(TLinewiseEntryRecBase, fixed_sort_positions) == 34);
static_assert(offsetof(TLinewiseEntryRecBase, tag_context_distance_from_SW) == 100);
static_assert(offsetof(TLinewiseEntryRecBase, merge_num) == 112);
static_assert(offsetof(TLinewiseEntryRecBase, pExtraBase_stored) == 120);
static_assert(offsetof(TLinewiseEntryRecBase, percent_of_file) == 124);
static_assert(offsetof(TLinewiseEntryRecBase, byte_size_of_file) == 128);
static_assert(offsetof(TLinewiseEntryRecBase, textfile_date) == 152);
static_assert(offsetof(TLinewiseEntryRecBase, extras) == 160);
static_assert(sizeof(TLinewiseEntryRecExtraBase) == 240);
static_assert(offsetof(TLinewiseEntryRecExtraBase, spare) == 208);
static_assert(sizeof(TTagPositionRec) == 16);
static_assert(sizeof(TTagPositionsExtraRec) == 64);
static_assert(offsetof(TTagPositionsExtraRec, tag_sort_numbers_1Based) == 10);

// A list of plain records that costs one pointer while empty, as most lines'
// lists are: its count and room are kept in front of the records.
template <class T> class TCompactList {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    TCompactList() = default;
    TCompactList(std::initializer_list<T> items)
    {
        reserve(items.size());
        for (const T& i : items)
            push_back(i);
    }
    TCompactList(const TCompactList& other) { *this = other; }
    TCompactList& operator=(const TCompactList& other)
    {
        if (this == &other)
            return *this;
        clear();
        if (!other.empty()) {
            reserve(other.size());
            std::memcpy(static_cast<void*>(block_->items), other.data(), other.size() * sizeof(T));
            block_->count = uint32_t(other.size());
        }
        return *this;
    }
    TCompactList(TCompactList&& other) noexcept
        : block_(std::exchange(other.block_, nullptr))
    {
    }
    TCompactList& operator=(TCompactList&& other) noexcept
    {
        std::swap(block_, other.block_);
        return *this;
    }
    ~TCompactList() { std::free(block_); }

    size_t size() const { return block_ ? block_->count : 0; }
    bool empty() const { return size() == 0; }
    T* data() { return block_ ? block_->items : nullptr; }
    const T* data() const { return block_ ? block_->items : nullptr; }
    T* begin() { return data(); }
    T* end() { return data() + size(); }
    const T* begin() const { return data(); }
    const T* end() const { return data() + size(); }
    T& operator[](size_t i) { return block_->items[i]; }
    const T& operator[](size_t i) const { return block_->items[i]; }
    const T& front() const { return block_->items[0]; }
    const T& back() const { return block_->items[size() - 1]; }
    void push_back(const T& item)
    {
        if (size() == (block_ ? block_->room : 0))
            reserve(std::max<size_t>(size() * 2, 4));
        block_->items[block_->count++] = item;
    }
    // New records are value-initialised.
    void resize(size_t n)
    {
        if (n == 0) {
            clear();
            return;
        }
        reserve(n);
        for (size_t i = block_->count; i < n; ++i)
            block_->items[i] = T {};
        block_->count = uint32_t(n);
    }
    void clear()
    {
        std::free(block_);
        block_ = nullptr;
    }

private:
    struct Block {
        uint32_t count;
        uint32_t room;
        T items[1];
    };
    void reserve(size_t n)
    {
        if (n <= (block_ ? block_->room : 0))
            return;
        const size_t room = std::max<size_t>(n, 4);
        if (room > UINT32_MAX)
            throw std::bad_alloc();
        auto* b = static_cast<Block*>(std::malloc(offsetof(Block, items) + room * sizeof(T)));
        if (!b)
            throw std::bad_alloc();
        b->count = 0;
        if (block_) {
            std::memcpy(static_cast<void*>(b->items), block_->items, block_->count * sizeof(T));
            b->count = block_->count;
            std::free(block_);
        }
        b->room = uint32_t(room);
        block_ = b;
    }
    Block* block_ = nullptr;
};
// A line's words, each as its position in the line.
using TSortInfoRecList = TCompactList<TSortInfoRec>;

// The words of a line beyond positions 45..55, those to the left from
// position 44 outwards and those to the right from 56 outwards, in one piece
// of memory (a line has a few of each side); one pointer while empty. The
// piece comes from the blocks the lines are made in, next to the line made
// last on the thread, rather than from the heap: lines are many, and their
// words are read with them.
class TSideWords {
public:
    TSideWords() = default;
    TSideWords(const TSideWords& other) { *this = other; }
    TSideWords& operator=(const TSideWords& other)
    {
        if (this != &other)
            Assign(other.Left(), other.LeftCount(), other.Right(), other.RightCount());
        return *this;
    }
    TSideWords(TSideWords&& other) noexcept
        : block_(std::exchange(other.block_, nullptr))
    {
    }
    TSideWords& operator=(TSideWords&& other) noexcept
    {
        std::swap(block_, other.block_);
        return *this;
    }
    ~TSideWords() { Clear(); }

    size_t LeftCount() const { return block_ ? block_->left : 0; }
    size_t RightCount() const { return block_ ? block_->right : 0; }
    // Position 44 - i; position 56 + i.
    const TSortInfoRec* Left() const { return block_ ? block_->items() : nullptr; }
    const TSortInfoRec* Right() const { return block_ ? block_->items() + block_->left : nullptr; }
    void Assign(const TSortInfoRec* left, size_t nLeft, const TSortInfoRec* right, size_t nRight)
    {
        TSortInfoRec* items = Reset(nLeft, nRight);
        if (nLeft)
            std::memcpy(static_cast<void*>(items), left, nLeft * sizeof(TSortInfoRec));
        if (nRight)
            std::memcpy(static_cast<void*>(items + nLeft), right, nRight * sizeof(TSortInfoRec));
    }
    // Room for nLeft words and then nRight, to be filled in; none when both are 0.
    TSortInfoRec* Reset(size_t nLeft, size_t nRight)
    {
        Clear();
        if (nLeft + nRight == 0)
            return nullptr;
        if (nLeft > UINT32_MAX || nRight > UINT32_MAX - nLeft)
            throw std::bad_alloc();
        auto* b = static_cast<Block*>(TPieces::Allocate(bytesOf(nLeft + nRight)));
        b->left = uint32_t(nLeft);
        b->right = uint32_t(nRight);
        block_ = b;
        return b->items();
    }
    void Clear()
    {
        if (block_)
            TPieces::Free(block_, bytesOf(size_t(block_->left) + block_->right));
        block_ = nullptr;
    }

private:
    using TPieces = kv::TBlockPieces<TZudoveranceEntry>;
    struct Block {
        uint32_t left;
        uint32_t right;
        TSortInfoRec* items() { return reinterpret_cast<TSortInfoRec*>(this + 1); }
    };
    static constexpr size_t bytesOf(size_t words) { return sizeof(Block) + words * sizeof(TSortInfoRec); }
    Block* block_ = nullptr;
};

// A text most lines leave empty, as a line's tag context: one pointer while
// empty.
class TRareText {
public:
    TRareText() = default;
    TRareText(const TRareText& other) { *this = other; }
    TRareText& operator=(const TRareText& other)
    {
        if (this != &other)
            *this = other.Text();
        return *this;
    }
    TRareText(TRareText&&) noexcept = default;
    TRareText& operator=(TRareText&&) noexcept = default;
    TRareText& operator=(const QString& text)
    {
        if (text.isEmpty())
            text_.reset();
        else if (text_)
            *text_ = text;
        else
            text_ = std::make_unique<QString>(text);
        return *this;
    }
    const QString& Text() const;
    bool isEmpty() const { return !text_; }

private:
    std::unique_ptr<QString> text_;
};

// The tag positions of one line with their extra record (kept only once
// something is written into it: most lines have no tags).
class TTagPositionsList {
public:
    TTagPositionsList() = default;
    TTagPositionsList(const TTagPositionsList& other);
    TTagPositionsList& operator=(const TTagPositionsList& other);
    TTagPositionsList(TTagPositionsList&&) noexcept = default;
    TTagPositionsList& operator=(TTagPositionsList&&) noexcept = default;
    TCompactList<TTagPositionRec> items;
    // The extra record, all zeros when none is kept.
    const TTagPositionsExtraRec& extrainfo() const;
    TTagPositionsExtraRec& extrainfoToWrite();
    void Clear();
    int32_t Count() const { return int32_t(items.size()); }
    void SetToZeroLength(int i);
    // n < 0: the 64-byte extra record first; then |n| records. Bounded by the bytes left.
    bool ReadFromStream(int32_t n, kv::StreamReader& r);
    // Gives each tag position its tag's colours when its number names one of them.
    void ChangeColoursTo(const std::vector<std::pair<int32_t, int32_t>>& colours);

private:
    std::unique_ptr<TTagPositionsExtraRec> extra_;
};

// The characters of a line. Most lines keep a string of their own. A line cut
// where hits lie close together keeps instead a stretch of one text that the
// lines around it share (its memory goes with the last line that keeps a part
// of it), and then the two blanks every made line ends with, which that text
// cannot hold after each of its lines. Read as a string, both are the same;
// changing a line gives it a string of its own.
class TLineText {
public:
    TLineText() = default;
    explicit TLineText(QString text)
        : chars_(std::move(text))
    {
    }
    // A stretch of a shared text; the line is it and two blanks.
    static TLineText StretchAndTwoBlanks(QString stretch)
    {
        TLineText t(std::move(stretch));
        t.blanks_ = true;
        return t;
    }
    TLineText& operator=(QString text)
    {
        chars_ = std::move(text);
        blanks_ = false;
        return *this;
    }
    qsizetype size() const { return chars_.size() + (blanks_ ? 2 : 0); }
    bool isEmpty() const { return size() == 0; }
    bool isNull() const { return chars_.isNull() && !blanks_; }
    // The line as one string (made anew for a shared stretch).
    QString Text() const;
    operator QString() const { return Text(); }
    // The characters held in one piece: all but a shared stretch's two blanks.
    QStringView Held() const { return chars_; }
    bool IsSharedStretch() const { return blanks_; }
    QChar at(qsizetype i) const { return i < chars_.size() ? chars_.at(i) : QChar(u' '); }
    // As QString::mid.
    QString mid(qsizetype pos, qsizetype n = -1) const;
    // Whether the characters [from, from + n) of both lines, as far as each
    // goes, are the same.
    bool SameAs(const TLineText& other, qsizetype from, qsizetype n) const;

private:
    QString chars_;
    bool blanks_ = false;
};

// A text that lines keep stretches of, filled on one thread. A stretch holds a
// share of the text as a copy of it would; the shares are taken many at once
// (a count changed for each line cost as much as the rest of its text) and
// those not handed out go back when the text is replaced or this goes: from
// then on the text's count is the lines that keep a part of it.
class TSharedLineText {
public:
    TSharedLineText() = default;
    TSharedLineText(const TSharedLineText&) = delete;
    TSharedLineText& operator=(const TSharedLineText&) = delete;
    TSharedLineText(TSharedLineText&& other) noexcept
        : text_(std::move(other.text_))
        , shares_(std::exchange(other.shares_, 0))
    {
    }
    TSharedLineText& operator=(TSharedLineText&& other) noexcept
    {
        releaseShares();
        text_ = std::move(other.text_);
        shares_ = std::exchange(other.shares_, 0);
        return *this;
    }
    ~TSharedLineText() { releaseShares(); }
    // A new text of n units (not set yet) in place of the last one, and its units.
    char16_t* Renew(qsizetype n);
    qsizetype size() const { return text_.size(); }
    // The line that is the n units at `at` of the text and two blanks.
    TLineText Stretch(const char16_t* at, qsizetype n);

private:
    void releaseShares() noexcept;
    QString text_;
    // Shares taken and not handed out yet.
    int shares_ = 0;
};

// The texts of lines read one after another on one thread. Lines made of
// hits close together overlap: a line that begins within the characters of
// the line before it keeps, as a made line does, a stretch of one text the
// lines around it share (then its two blanks); any other line keeps a string
// of its own, end to end with the others in blocks. A stretch is taken only
// where the shared text holds the line's own characters.
class TReadLineTexts {
public:
    TReadLineTexts() = default;
    TReadLineTexts(const TReadLineTexts&) = delete;
    TReadLineTexts& operator=(const TReadLineTexts&) = delete;
    // The text of the line of n units at units whose hit lies at byte hitByte
    // of text file and at unit hitUnit of the line.
    TLineText Make(const char16_t* units, qsizetype n, int32_t file, int64_t hitByte, int hitUnit);

private:
    // The lines of one text read last, and the text they share.
    struct Run {
        int32_t file = -1;
        // Where the line read last begins, in bytes of its text, and its units.
        int64_t lastFrom = 0;
        qsizetype lastLength = 0;
        // The shared text, which holds lines' units in [begin, end).
        TSharedLineText shared;
        char16_t* units = nullptr;
        qsizetype begin = 0;
        qsizetype end = 0;
        // The line placed in it last: where it begins in its text and in this.
        int64_t placedFrom = 0;
        qsizetype placedAt = 0;
    };
    // Where in the run's shared text the line of n units (its blanks left
    // out) begins, the units it lacks of the line added; -1 when the line
    // does not go there. close: the line begins within the line read before
    // it, before: before it; afterPlaced: how many bytes after the line
    // placed last it begins.
    static qsizetype place(Run& run, const char16_t* units, qsizetype n, bool close, bool before,
        std::optional<int64_t> afterPlaced);
    Run& runOf(int32_t file);
    kv::TStringBlocks blocks_;
    // Lines of several texts may come mixed (as when they stand in the order
    // of their places in their texts): a run for each of the texts last read.
    std::array<Run, 8> runs_;
    size_t nextRun_ = 0;
};

struct THighlightNumAndPos {
    int32_t Highlight_number = -1;
    std::vector<int> Highlight_span_pos_set;
};

// What few lines have: the extra record (when it holds something), the
// context words found, the tag positions, the tag context and the highlight.
struct TLineRarities {
    std::unique_ptr<TLinewiseEntryRecExtraBase> extraBase;
    TSortInfoRecList contextWords;
    TTagPositionsList tagPositions;
    TRareText tagContext;
    std::unique_ptr<THighlightNumAndPos> highlight;
};

// The line in memory. What few lines have costs the many lines without it one
// pointer: read, it is empty; once written, it is kept.
struct TLinewiseEntryRec {
    TLinewiseEntryRecBase base {};
    TSideWords other_collocs; // positions 0..44 and 56..101

    // The extra record, null when the line has none.
    const TLinewiseEntryRecExtraBase* ExtraBase() const { return rare_ ? rare_->extraBase.get() : nullptr; }
    void SetExtraBase(const TLinewiseEntryRecExtraBase& extra);
    void ClearExtraBase();
    // The context words found, by their places in the line.
    const TSortInfoRecList& ContextWords() const;
    TSortInfoRecList& ContextWordsToWrite() { return Rarities().contextWords; }
    const TTagPositionsList& TagPositions() const;
    TTagPositionsList& TagPositionsToWrite() { return Rarities().tagPositions; }
    bool HasTagPositions() const { return rare_ && !rare_->tagPositions.items.empty(); }
    const QString& TagContext() const;
    // An empty text keeps nothing.
    void SetTagContext(const QString& text);
    const THighlightNumAndPos& Highlight() const;
    THighlightNumAndPos& HighlightToSet();
    void ClearHighlight();

private:
    TLineRarities& Rarities();
    std::unique_ptr<TLineRarities> rare_;

public:
    // Last, and its padding free for what follows the record (see
    // TZudoveranceEntry).
    [[no_unique_address]] TLineText conc_line;
};

// What reading a line found out about its list as a whole: kept apart so that
// lines can be read on several threads and the findings joined afterwards.
struct TLineReadFindings {
    bool unknownText = false; // a line names a text the source-text list lacks
    bool tagData = false; // a line carries tag positions
};

// Lines are made many to a block (see zudoverance_row_blocks.h): the list of
// a frequent word holds a million lines and more.
class TZudoveranceEntry : public TKVBaseListObject, public kv::TMadeInBlocks<TZudoveranceEntry> {
public:
    explicit TZudoveranceEntry(TKVBaseDataClass* owner = nullptr);
    // Takes the line over.
    TZudoveranceEntry(TKVBaseDataClass* owner, TLinewiseEntryRec&& line);

    [[no_unique_address]] TLinewiseEntryRec fData;
    // (Declared after the record: it is kept in the padding after the line's
    // text, and takes no room of its own.)
    bool found_both_ends_of_sentence = false;

    // The line's highlight (kept only once one is set).
    const THighlightNumAndPos& Highlight() const { return fData.Highlight(); }
    THighlightNumAndPos& HighlightToSet() { return fData.HighlightToSet(); }
    void ClearHighlight() { fData.ClearHighlight(); }
    bool IsDuplicateOf(const TKVBaseListObject& other) const override;
    float GetAValueAsSingle(int column) const override;
    // 1 the line, 2 the category, 3 the tag context, 13 the text's file name.
    QString GetAWordAsString(int column) const override;
    void SetAWordAsString(int column, const QString& word) override;
    bool ReadFromStream(kv::StreamReader& r) override;
    // Reads a line of the current layout (list version 25 on, no old-layout
    // lines in the list, UTF-16) into this line, new as constructed and
    // owned by list, without changing the list: safe on several threads at
    // once for lines of one list, each thread with texts of its own, which
    // keep the line's text. False on damaged bytes.
    bool ReadCurrentLine(
        const TZudoveranceList& list, kv::StreamReader& r, TLineReadFindings& found, TReadLineTexts& texts);
    bool SaveToStream(kv::StreamWriter& w) const override;
    int ThisListsZudoveranceMidpoint() const override { return fData.base.midpoint; }
    QString MainWordAsPointer() const override { return fData.conc_line.Text(); }
    QString MainWordOnly() const override { return fData.conc_line.Text(); }
    int32_t MainWordLength() const override { return int32_t(fData.conc_line.size()); }

    // The n characters of the line from n div 2 before the midpoint (clipped).
    QString ZudoveranceCharactersAroundMidpoint(int n) const;
    // The word at a span position (empty beyond the stored lists).
    TSortInfoRec SortInfoAtSpan(int p) const;
    QString WordAtSpan(int p) const { return WordViewAtSpan(p).toString(); }
    QStringView WordViewAtSpan(int p) const;
    // The word s places in this line, whose text without its blanks is held
    // (as WordViewAtSpan gives it; for callers that read many words of a line
    // and take its text once).
    QStringView WordIn(QStringView held, const TSortInfoRec& s) const
    {
        if (s.coll_length <= 0)
            return {};
        const qsizetype from = qsizetype(fData.base.midpoint) + s.start_position;
        if (from < 0 || from >= held.size())
            return {};
        return held.mid(from, std::min<qsizetype>(s.coll_length, held.size() - from));
    }

    TZudoveranceList* List() const;

private:
    bool readLine(kv::StreamReader& r, TLineReadFindings& found);
    bool readLineFrom(const TZudoveranceList* list, kv::StreamReader& r, TLineReadFindings& found, bool kv4,
        TReadLineTexts* lineTexts = nullptr);
};

// The tag positions' sort numbers of positions 45..55 (see the line stream).
void SetTagSortNumbers(TLinewiseEntryRec& line);
// Reads the 104-byte line record of the oldest layout into base.
bool ReadOldLineRecord(kv::StreamReader& r, TLinewiseEntryRecBase& base);
