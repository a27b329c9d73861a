#pragma once
// The counting engine of Glyphscan7: takes the bytes of one text, decodes them to
// UTF-16, optionally cuts a header and merges case, classifies every code unit by
// the current language and adds the text to the run's totals.
//
// A caller sets the run's options (language, analysis, n, spaces in n-grams,
// header, case merging), calls StartRun(), then AnalyseBuffer() once per text;
// afterwards the totals are read directly (character_data, word_position_data,
// the encoding counts) or, for n-grams, through SortedCharGrams().
//
// Characters are counted block by block as the text is decoded: apart from the
// bytes it is given, the engine's memory does not grow with the text (except for
// texts in a multi-byte code page, which are decoded whole). N-grams are counted
// over the whole decoded text.
//
// A large text is shared out among threads: its characters, and its n-grams of
// up to three units, are counted part by part, each part on a thread of its own
// into a table of its own, and the tables are added at the end; the counts are
// those of one thread. Longer n-grams are counted on the caller's thread.
//
// Guarantees: every byte sequence decodes to some text; counts are 64-bit; word
// positions are counted only for letter codes 65 to 65500 at positions 1 to 10,
// never outside the table; the engine lets the message loop run in time slices
// (MyYieldProcess), also while its threads count, and never touches a widget.
//
// N-grams are counted in a hash map keyed by (text, word position) and sorted
// once, at the end, in the order of CompareCharGramRecs: by the n-gram's code
// units, then initial before medial before final.
#include "kvhub7_records.h"

#include <QHash>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

// An allocator that leaves new elements uninitialised on resize (they are written
// before they are read), so large arrays are not zero-filled first.
template <class T> struct DefaultInitAllocator : std::allocator<T> {
    template <class U> struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() = default;
    template <class U> DefaultInitAllocator(const DefaultInitAllocator<U>&) noexcept { }
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args)
    {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};

// The character-type flags of a text, one word per code unit.
using TKindArray = std::vector<uint16_t, DefaultInitAllocator<uint16_t>>;

enum TMyAnalysis { characters, chargrams };
enum TInitialMedialFinal { word_initial, word_medial, word_final };

// One n-gram at one place in the word; a space is written "_".
struct TCharGramRec {
    QString chargram;
    int64_t freq = 0;
    TInitialMedialFinal word_position = word_initial;
};

// The n-gram order: code units of chargram first, then word position.
int CompareCharGramRecs(const TCharGramRec& a, const TCharGramRec& b);

// Positions 1..10 of a word are counted for letter codes in this range.
inline constexpr int kFirstPositionCode = 65;
inline constexpr int kLastPositionCode = 65500;
inline constexpr int kWordPositions = 10;
inline constexpr int kMinCharGramLength = 2;
inline constexpr int kMaxCharGramLength = 1000;

// The middle-character rules of a language, applied to a kind array. The flags
// are those of char_types.h.
namespace glyphscan {

// A "." or "," standing between two digits becomes part of the number: it takes
// the digit flag and loses the punctuation flag. Does nothing when !enabled.
void HandleMiddleCharsInNumbers(bool enabled, QStringView text, uint16_t* kinds);

// A middle character (one of `middle`) becomes a word character (alphabetic) when
// it stands between two word characters; at the end of a word (after a word
// character, not before one) when atEnd; at the start (before a word character,
// not after one) when atStart. Decided left to right on the flags as they were
// before this call, so two middle characters in a row never join.
void HandleMiddleChars(QStringView text, uint16_t* kinds, QStringView middle, bool atEnd, bool atStart);

// The middle characters of a language: its extra word symbols, then "-" when the
// hyphen does not break words.
QString MiddleCharsOf(const Tfixed_lang_details32& li);

// Asks the system to back a large buffer that is about to be filled with huge
// pages, so that filling it costs few page faults. Harmless on small buffers
// and where the system does not offer them.
void AdviseLargeBuffer(void* data, size_t bytes);

} // namespace glyphscan

class TGlyphscanWork {
public:
    TGlyphscanWork();

    // Options of the run (set before StartRun).
    Tfixed_lang_details32 li {};
    bool middle_chars_in_numbers = false; // the text settings' byte 1043
    TMyAnalysis analysis = characters;
    int chargram_length = 3;
    bool allow_spaces_in_chargrams = false;
    QString header_to_cut;
    bool merge_case = false;

    // Counts of the run.
    int64_t unicode_texts = 0; // UTF-16 texts of either byte order
    int64_t unicode_reversed_texts = 0; // big-endian ones among them
    int64_t UTF8_Texts = 0; // UTF-8 texts, with or without signature
    int64_t files_processed = 0; // kept by the caller
    // The last text analysed, after the header cut and case merge. When counting
    // characters only its first last_text_limit units are kept, and
    // last_text_whole says whether that is all of it.
    QString last_text;
    bool last_text_whole = true;
    qsizetype last_text_limit = 1 << 20;
    TKindArray fwchar_kinds;
    // Units decoded and counted at a time when counting characters (at least 4).
    size_t block_units = 1 << 14;
    // A text of at least parallel_min_bytes bytes is counted on count_threads
    // threads (0: one per core of the machine), each taking a part of it into
    // a table of its own; the tables are added when all are done. The caller's
    // thread meanwhile keeps the message loop running.
    int count_threads = 0;
    size_t parallel_min_bytes = size_t(4) << 20;

    // character_data[u]: how often code unit u occurred.
    std::vector<int64_t> character_data;

    // How often letter u stood at position p (1..10) of a word; 0 outside
    // kFirstPositionCode..kLastPositionCode.
    int64_t WordPositionCount(int p, int u) const;

    // Zeroes the counts, empties last_text and the n-grams; clamps chargram_length
    // to 2..1000.
    void StartRun();

    // Decodes and counts one text. Always true (a buffer of fewer than 3 bytes adds
    // nothing and leaves last_text as it was).
    bool AnalyseBuffer(const char* data, int64_t size);

    // The decoded text, before the header cut and case merge, by the same rules
    // as AnalyseBuffer (so a converted copy reads its text exactly as the
    // analysis did). A UTF-8 signature stays in it as U+FEFF. Counts the text's
    // encoding like AnalyseBuffer does when countEncoding.
    QString DecodeBuffer(const char* data, int64_t size, bool countEncoding = true);
    // The code page the text is read in by those rules; 0 when it is read as UTF-8 or
    // UTF-16.
    int CodePageReadIn(const char* data, int64_t size);

    // Fills fwchar_kinds for last_text: length + 2 entries, the last two 0.
    void ClassifyCharacters();
    // Classifies all of last_text and adds it to the totals of the current
    // analysis. In n-gram mode through fwchar_kinds; in character mode the same
    // classification is made unit by unit while counting, and fwchar_kinds is
    // left alone.
    void CountTextCharacters();

    // Distinct n-grams so far.
    size_t CharGramCount() const;
    // The n-grams in CompareCharGramRecs order.
    std::vector<TCharGramRec> SortedCharGrams() const;

private:
    struct ViewHash {
        using is_transparent = void;
        size_t operator()(QStringView s) const noexcept { return qHash(s); }
        size_t operator()(const QString& s) const noexcept { return qHash(QStringView(s)); }
    };
    struct ViewEqual {
        using is_transparent = void;
        bool operator()(QStringView a, QStringView b) const noexcept { return a == b; }
    };
    using GramMap = std::unordered_map<QString, int64_t, ViewHash, ViewEqual>;

    // How a text's bytes become code units, decided once per text (counting its
    // encoding): strict UTF-8 (after a signature, which reads as U+FEFF), UTF-16
    // of either order from offset, a single-byte code page, or decoded whole.
    struct TextPlan {
        enum Kind { utf8, utf8_with_signature, utf16, single_byte, decoded } kind = utf8;
        size_t offset = 0;
        bool big_endian = false;
        int code_page = 0;
        QString text; // decoded: the whole text
    };
    class UnitStream;
    // Where the counting stands between two blocks.
    struct CountState {
        unsigned position = 0;
        bool prevRaw = false;
    };
    enum : uint8_t { kWordUnit = 1, kSurrogateUnit = 2, kMiddleUnit = 4, kPositionUnit = 8 };

    TextPlan planText(const char* data, size_t n, bool countEncoding = true);
    // The threads to share a text of n bytes among (1: none).
    int threadsFor(size_t n) const;
    void decodeInto(const char* data, size_t n, QString& text, bool countEncoding = true);
    // The text position just after the first header_to_cut, 0 when there is none.
    qsizetype headerEnd(const TextPlan& plan, const char* data, size_t n);
    void countCharactersOf(const char* data, size_t n);
    // Counts the units the stream hands out, as a text on its own that begins
    // after skip units, into chars and positions (tables like character_data
    // and word_position_data_). With keepText the first units go to last_text.
    void countStream(UnitStream& stream, qsizetype skip, bool keepText, int64_t* chars, int64_t* positions,
        std::vector<char16_t>& block);
    // Counts the text on `threads` threads when it can be cut into parts
    // whose counts add up to the whole's; false (nothing counted) otherwise.
    bool countCharactersInParts(const TextPlan& plan, const char* data, size_t n, qsizetype skip, int threads);
    // True when the counts after unit u never depend on what came before it:
    // no word character, no middle character, no surrogate half, also after
    // case merging.
    bool isCutUnit(char16_t u) const;
    void prepareUnitClasses();
    // Counts units [from, to) of text, whose first n units may be read.
    void countUnits(const char16_t* text, size_t from, size_t to, size_t n, CountState& state, int64_t* chars,
        int64_t* positions) const;
    void countCharGrams();
    struct PackedGramCounts;
    // Counts the n-grams that start in [from, to) of last_text; from is 0 or
    // a unit that is no gram character.
    void countCharGramsIn(qsizetype from, qsizetype to, PackedGramCounts& packed, bool yield);
    bool isGramUnit(qsizetype i) const;
    void addCharGram(QStringView gram, TInitialMedialFinal position);

    std::vector<int64_t> word_position_data_; // (p - 1) * 65536 + u, then a spare row
    // N-grams of up to three units, packed with their word position into one
    // 64-bit key (units with a space as "_", position + 1, length), counted in an
    // open-addressing table; longer ones go into the string maps.
    struct PackedGramCounts {
        std::vector<uint64_t> keys; // 0: empty slot (a packed key is never 0)
        std::vector<int64_t> counts;
        size_t used = 0;
        void clear();
        // Counts `by` more of key (never 0).
        void add(uint64_t key, int64_t by = 1)
        {
            if (keys.empty() || (used + 1) * 2 > keys.size()) [[unlikely]]
                grow();
            const size_t mask = keys.size() - 1;
            size_t slot = slotOf(key, mask);
            while (keys[slot] != 0 && keys[slot] != key)
                slot = (slot + 1) & mask;
            if (keys[slot] == 0) {
                keys[slot] = key;
                ++used;
            }
            counts[slot] += by;
        }
        static size_t slotOf(uint64_t key, size_t mask)
        {
            return size_t((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
        }
        void grow();
    };
    static constexpr int kMaxPackedLength = 3;

    std::array<GramMap, 3> grams_; // one map per word position
    PackedGramCounts packed_;
    std::vector<PackedGramCounts> part_grams_; // of the threads but the first
    // The k...Unit bits of every code unit, for the middle characters it was
    // made for.
    std::vector<uint8_t> unit_class_;
    std::vector<char16_t> block_;
    // The tables of the threads other than the first, which counts into the totals.
    std::vector<std::vector<int64_t, DefaultInitAllocator<int64_t>>> part_tables_;
    QString unit_class_middle_;
    QString gram_scratch_;
};
