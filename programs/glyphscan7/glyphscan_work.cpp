#include "glyphscan_work.h"

#include "ansi_text.h"
#include "char_types.h"
#include "codepages.h"
#include "kv_processors.h"
#include "yield_process.h"
#include "text_case.h"
#include "unicode_detect.h"

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/mman.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Units handled between two calls of the yield routine.
constexpr size_t kYieldStride = 1 << 16;

bool isDigitKind(uint16_t k)
{
    return (k & kv::C1_DIGIT) != 0;
}

bool isWordKind(uint16_t k)
{
    return (k & kv::C1_ALPHA) != 0;
}

bool isTrail(uint8_t b)
{
    return (b & 0xC0) == 0x80;
}

bool printableAscii(char16_t c)
{
    return (c >= 0x20 && c <= 0x7E) || c == u'\t' || c == u'\n' || c == u'\r';
}

// True when at least three byte pairs in four of an ASCII text are both printable:
// such bytes are single-byte text, never UTF-16.
bool isMostlyPrintable(const char* ascii, size_t n)
{
    const size_t pairs = n / 2;
    size_t printable = 0;
    for (size_t k = 0; k < pairs; ++k)
        printable += printableAscii(char16_t(ascii[2 * k])) && printableAscii(char16_t(ascii[2 * k + 1]));
    return printable * 4 >= pairs * 3;
}

// True when n bytes are strict UTF-8: no overlong forms, no encoded surrogates,
// nothing above U+10FFFF, no sequence cut off. *nonAscii tells whether any byte
// is above 0x7F, *zero whether any byte is 0.
bool isStrictUtf8(const char* data, size_t n, bool* nonAscii, bool* zero)
{
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    const uint8_t* const end = p + n;
    bool high = false;
    uint64_t zeroSeen = 0;
    while (p < end) {
        // Sixteen ASCII bytes at a time; zero bytes are noted on the way.
        while (end - p >= 16) {
            uint64_t a, b;
            std::memcpy(&a, p, 8);
            std::memcpy(&b, p + 8, 8);
            if ((a | b) & 0x8080808080808080ull)
                break;
            zeroSeen |= ((a - 0x0101010101010101ull) & ~a) | ((b - 0x0101010101010101ull) & ~b);
            p += 16;
        }
        if (p == end)
            break;
        const uint8_t lead = *p;
        if (lead < 0x80) {
            zeroSeen |= lead == 0 ? 0x80 : 0;
            ++p;
            continue;
        }
        high = true;
        const size_t left = size_t(end - p);
        if (lead >= 0xC2 && lead <= 0xDF) {
            if (left < 2 || !isTrail(p[1]))
                return false;
            p += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            if (left < 3 || !isTrail(p[1]) || !isTrail(p[2]) || (lead == 0xE0 && p[1] < 0xA0)
                || (lead == 0xED && p[1] > 0x9F))
                return false;
            p += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            if (left < 4 || !isTrail(p[1]) || !isTrail(p[2]) || !isTrail(p[3])
                || (lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] > 0x8F))
                return false;
            p += 4;
        } else {
            return false;
        }
    }
    *nonAscii = high;
    *zero = (zeroSeen & 0x8080808080808080ull) != 0;
    return true;
}

bool isHighSurrogate(char16_t u)
{
    return (u & 0xFC00) == 0xD800;
}

// The places that share [start, end) out into about `parts` parts of like
// size, start and end included: each cut is cutAt(place) of the even share's
// place, the first place from there on where a part may begin (end: none).
template <class CutAt> std::vector<size_t> partCuts(size_t start, size_t end, int parts, CutAt&& cutAt)
{
    std::vector<size_t> cuts { start };
    for (int k = 1; k < parts; ++k) {
        const size_t cut = cutAt(std::max(start + (end - start) / size_t(parts) * size_t(k), cuts.back()));
        if (cut >= end)
            break; // nothing to cut at from here to the end
        if (cut > cuts.back())
            cuts.push_back(cut);
    }
    cuts.push_back(end);
    return cuts;
}

// Runs work(0) ... work(parts - 1), each on a thread of its own, while the
// calling thread does `meanwhile` and then keeps the message loop running
// until all are done. A part that gets no thread runs on the calling thread.
template <class Work, class Meanwhile> void runParts(size_t parts, Work&& work, Meanwhile&& meanwhile)
{
    std::mutex mutex;
    std::condition_variable finished;
    size_t done = 0;
    const auto run = [&](size_t k) {
        work(k);
        std::lock_guard<std::mutex> lock(mutex);
        ++done;
        finished.notify_one();
    };
    std::vector<std::thread> workers;
    workers.reserve(parts);
    for (size_t k = 0; k < parts; ++k) {
        try {
            workers.emplace_back(run, k);
        } catch (const std::system_error&) {
            run(k);
        }
    }
    meanwhile();
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (done < parts) {
            finished.wait_for(lock, kv::kYieldInterval);
            lock.unlock();
            MyYieldProcess();
            lock.lock();
        }
    }
    for (auto& w : workers)
        w.join();
}

} // namespace

// The code units of one text, handed out a block at a time in the way the
// text's TextPlan says, so that a text is never decoded whole (except in a
// multi-byte code page or after a broken UTF-8 signature). A block never ends
// on the first half of a surrogate pair unless the text itself does.
class TGlyphscanWork::UnitStream {
public:
    UnitStream(const TextPlan& plan, const char* data, size_t n)
        : UnitStream(plan, data, startOf(plan), endOf(plan, n), true)
    {
    }
    // The part [from, to) of the text, both places as startOf and endOf give
    // them (units of a decoded text, else bytes); with `first` the part begins
    // the text (and hands out the signature's U+FEFF).
    UnitStream(const TextPlan& plan, const char* data, size_t from, size_t to, bool first)
        : plan_(plan)
        , p_(data + (plan.kind == TextPlan::decoded ? 0 : from))
        , end_(data + (plan.kind == TextPlan::decoded ? 0 : to))
        , signature_(first && plan.kind == TextPlan::utf8_with_signature)
        , taken_(plan.kind == TextPlan::decoded ? from : 0)
        , limit_(plan.kind == TextPlan::decoded ? to : 0)
    {
    }
    // The place `units` units after `from` (`first`: from the text's start,
    // which hands out the signature's U+FEFF); false when that place lies
    // inside a character of four UTF-8 bytes.
    static bool unitsTaken(const TextPlan& plan, const char* data, size_t from, size_t to, size_t units, size_t& at)
    {
        switch (plan.kind) {
        case TextPlan::utf8_with_signature:
            --units; // the U+FEFF (the skip counts it: it is at least 1)
            [[fallthrough]];
        case TextPlan::utf8:
            at = from;
            while (units > 0 && at < to) {
                const auto lead = uint8_t(data[at]);
                const size_t bytes = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
                const size_t got = bytes == 4 ? 2 : 1;
                if (got > units)
                    return false;
                units -= got;
                at += bytes;
            }
            at = std::min(at, to);
            return true;
        case TextPlan::utf16:
            at = std::min(to, from + 2 * units);
            return true;
        case TextPlan::single_byte:
        case TextPlan::decoded:
            at = std::min(to, from + units);
            return true;
        }
        return false;
    }
    // Where the text's units begin and end: units of a decoded text, else bytes.
    static size_t startOf(const TextPlan& plan) { return plan.kind == TextPlan::decoded ? 0 : plan.offset; }
    static size_t endOf(const TextPlan& plan, size_t n)
    {
        switch (plan.kind) {
        case TextPlan::decoded:
            return size_t(plan.text.size());
        case TextPlan::utf16:
            return plan.offset + (n - plan.offset) / 2 * 2;
        default:
            return n;
        }
    }

    // Writes up to cap (at least 4) units to out; 0 only at the end of the text.
    size_t fill(char16_t* out, size_t cap)
    {
        switch (plan_.kind) {
        case TextPlan::utf8:
        case TextPlan::utf8_with_signature:
            return fillUtf8(out, cap);
        case TextPlan::utf16: {
            const size_t left = size_t(end_ - p_) / 2;
            size_t count = std::min(cap, left);
            const auto* b = reinterpret_cast<const uint8_t*>(p_);
            if (!plan_.big_endian) {
                std::memcpy(out, p_, count * 2);
            } else {
                for (size_t i = 0; i < count; ++i)
                    out[i] = char16_t(b[2 * i] << 8 | b[2 * i + 1]);
            }
            if (count > 1 && count < left && isHighSurrogate(out[count - 1]))
                --count;
            p_ += count * 2;
            return count;
        }
        case TextPlan::single_byte: {
            const size_t count = std::min(cap, size_t(end_ - p_));
            kv::decodeCodePage(plan_.code_page, p_, count, scratch_);
            std::memcpy(out, scratch_.constData(), size_t(scratch_.size()) * 2);
            p_ += count;
            return size_t(scratch_.size());
        }
        case TextPlan::decoded: {
            const size_t left = limit_ - taken_;
            size_t count = std::min(cap, left);
            std::memcpy(out, plan_.text.constData() + taken_, count * 2);
            if (count > 1 && count < left && isHighSurrogate(out[count - 1]))
                --count;
            taken_ += count;
            return count;
        }
        }
        return 0;
    }

    // Appends up to step more units to text; 0 only at the end of the text.
    size_t appendTo(QString& text, size_t step)
    {
        const qsizetype at = text.size();
        text.resize(at + qsizetype(step));
        const size_t got = fill(reinterpret_cast<char16_t*>(text.data()) + at, step);
        text.resize(at + qsizetype(got));
        return got;
    }

private:
    // Strict UTF-8 (checked beforehand), eight ASCII bytes at a time.
    size_t fillUtf8(char16_t* out, size_t cap)
    {
        char16_t* o = out;
        char16_t* const oe = out + cap;
        if (signature_) {
            *o++ = 0xFEFF;
            signature_ = false;
        }
        const auto* p = reinterpret_cast<const uint8_t*>(p_);
        const auto* const end = reinterpret_cast<const uint8_t*>(end_);
        while (p < end && oe - o >= 2) {
#if defined(__SSE2__)
            if (end - p >= 16 && oe - o >= 16) {
                // Sixteen bytes widened at once; the ASCII bytes before the first
                // one above 0x7F are taken.
                const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
                const __m128i zero = _mm_setzero_si128();
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi8(bytes, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi8(bytes, zero));
                const unsigned high = unsigned(_mm_movemask_epi8(bytes));
                const int ascii = high ? std::countr_zero(high) : 16;
                p += ascii;
                o += ascii;
                if (ascii == 16)
                    continue;
            }
#else
            if (end - p >= 8 && oe - o >= 8) {
                uint64_t word;
                std::memcpy(&word, p, 8);
                for (int k = 0; k < 8; ++k)
                    o[k] = char16_t(p[k]);
                const uint64_t high = word & 0x8080808080808080ull;
                // The ASCII bytes before the first one above 0x7F are taken.
                const int ascii = high ? std::countr_zero(high) / 8 : 8;
                p += ascii;
                o += ascii;
                if (ascii == 8)
                    continue;
            }
#endif
            const uint8_t lead = *p;
            if (lead < 0x80) {
                *o++ = lead;
                ++p;
            } else if (lead < 0xE0) {
                *o++ = char16_t((lead & 0x1F) << 6 | (p[1] & 0x3F));
                p += 2;
            } else if (lead < 0xF0) {
                *o++ = char16_t((lead & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F));
                p += 3;
            } else {
                const char32_t cp = (char32_t(lead & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12
                                        | char32_t(p[2] & 0x3F) << 6 | (p[3] & 0x3F))
                    - 0x10000;
                *o++ = char16_t(0xD800 + (cp >> 10));
                *o++ = char16_t(0xDC00 + (cp & 0x3FF));
                p += 4;
            }
        }
        p_ = reinterpret_cast<const char*>(p);
        return size_t(o - out);
    }

    const TextPlan& plan_;
    const char* p_;
    const char* end_;
    bool signature_;
    size_t taken_ = 0;
    size_t limit_ = 0;
    QString scratch_;
};

int CompareCharGramRecs(const TCharGramRec& a, const TCharGramRec& b)
{
    const int c = QStringView(a.chargram).compare(QStringView(b.chargram), Qt::CaseSensitive);
    if (c != 0)
        return c < 0 ? -1 : 1;
    if (a.word_position != b.word_position)
        return a.word_position < b.word_position ? -1 : 1;
    return 0;
}

namespace glyphscan {

void HandleMiddleCharsInNumbers(bool enabled, QStringView text, uint16_t* kinds)
{
    if (!enabled)
        return;
    const qsizetype n = text.size();
    for (qsizetype i = 1; i + 1 < n; ++i) {
        const char16_t c = text[i].unicode();
        if ((c == u'.' || c == u',') && isDigitKind(kinds[i - 1]) && isDigitKind(kinds[i + 1]))
            kinds[i] = uint16_t((kinds[i] | kv::C1_DIGIT) & ~kv::C1_PUNCT);
    }
}

void HandleMiddleChars(QStringView text, uint16_t* kinds, QStringView middle, bool atEnd, bool atStart)
{
    if (middle.isEmpty())
        return;
    const qsizetype n = text.size();
    bool prevWord = false; // the previous unit's flag before this call
    for (qsizetype i = 0; i < n; ++i) {
        const bool wasWord = isWordKind(kinds[i]);
        if (!wasWord && middle.contains(text[i])) {
            const bool nextWord = i + 1 < n && isWordKind(kinds[i + 1]) && !middle.contains(text[i + 1]);
            if ((prevWord && nextWord) || (prevWord && !nextWord && atEnd)
                || (!prevWord && nextWord && atStart))
                kinds[i] = uint16_t(kinds[i] | kv::C1_ALPHA);
        }
        prevWord = wasWord;
    }
}

void AdviseLargeBuffer(void* data, size_t bytes)
{
    constexpr uintptr_t kHuge = uintptr_t(2) << 20;
    if (bytes < 4 * kHuge)
        return;
    const auto start = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const auto end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
#ifdef MADV_HUGEPAGE
    if (end > start)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#endif
}

QString MiddleCharsOf(const Tfixed_lang_details32& li)
{
    QString middle = kv::fixedString(li.extraSymbols, 11).left(10);
    if (!li.hyphenBreaksWord && !middle.contains(u'-'))
        middle += u'-';
    return middle;
}

} // namespace glyphscan

TGlyphscanWork::TGlyphscanWork()
    : character_data(65536, 0)
    , word_position_data_(size_t(kWordPositions + 1) * 65536, 0)
{
    li.SetAllDefaults();
}

int64_t TGlyphscanWork::WordPositionCount(int p, int u) const
{
    if (p < 1 || p > kWordPositions || u < 0 || u > 65535)
        return 0;
    return word_position_data_[size_t(p - 1) * 65536 + size_t(u)];
}

void TGlyphscanWork::StartRun()
{
    std::fill(character_data.begin(), character_data.end(), 0);
    std::fill(word_position_data_.begin(), word_position_data_.end(), 0);
    for (auto& m : grams_)
        m.clear();
    packed_.clear();
    chargram_length = std::clamp(chargram_length, kMinCharGramLength, kMaxCharGramLength);
    unicode_texts = unicode_reversed_texts = UTF8_Texts = files_processed = 0;
    // Emptied, keeping the allocations for the texts to come.
    last_text.truncate(0);
    fwchar_kinds.resize(0);
}

QString TGlyphscanWork::DecodeBuffer(const char* data, int64_t size, bool countEncoding)
{
    QString text;
    decodeInto(data, size_t(std::max<int64_t>(size, 0)), text, countEncoding);
    return text;
}

int TGlyphscanWork::CodePageReadIn(const char* data, int64_t size)
{
    const TextPlan plan = planText(data, size_t(std::max<int64_t>(size, 0)), false);
    return plan.kind == TextPlan::single_byte || plan.kind == TextPlan::decoded ? plan.code_page : 0;
}

TGlyphscanWork::TextPlan TGlyphscanWork::planText(const char* data, size_t n, bool countEncoding)
{
    const auto count = [countEncoding](int64_t& texts) {
        if (countEncoding)
            ++texts;
    };
    TextPlan plan;
    bool nonAscii = false;
    bool zero = false;
    // UTF-8 with signature: the signature stays in the text as U+FEFF.
    if (n >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        count(UTF8_Texts);
        plan.offset = 3;
        if (isStrictUtf8(data + 3, n - 3, &nonAscii, &zero)) {
            plan.kind = TextPlan::utf8_with_signature;
        } else {
            plan.kind = TextPlan::decoded;
            plan.text = QChar(0xFEFF) + QString::fromUtf8(data + 3, qsizetype(n - 3));
        }
        return plan;
    }
    // Valid UTF-8 with non-ASCII bytes and no zero byte is UTF-8, before the
    // UTF-16 test: short UTF-8 texts can pass for UTF-16 without a mark, while
    // UTF-16 text holds zero bytes or breaks the UTF-8 rules. Plain ASCII without
    // a zero byte reads the same in every code page (its bytes are themselves);
    // when at least three byte pairs in four are printable it is never UTF-16
    // either, so it is taken as it stands.
    if (isStrictUtf8(data, n, &nonAscii, &zero) && !zero) {
        if (nonAscii)
            count(UTF8_Texts);
        if (nonAscii || isMostlyPrintable(data, n)) {
            plan.kind = TextPlan::utf8;
            return plan;
        }
    }
    bool bigEndian = false;
    if (kv::looksLikeUtf16(data, n, &bigEndian)) {
        count(unicode_texts);
        if (bigEndian)
            count(unicode_reversed_texts);
        plan.kind = TextPlan::utf16;
        plan.big_endian = bigEndian;
        // Only a byte-order mark is dropped; a text without one keeps its first unit.
        const bool mark = n >= 2
            && (bigEndian ? uint8_t(data[0]) == 0xFE && uint8_t(data[1]) == 0xFF
                          : uint8_t(data[0]) == 0xFF && uint8_t(data[1]) == 0xFE);
        plan.offset = mark ? 2 : 0;
        return plan;
    }
    // Anything else is in the language's code page.
    plan.code_page = kv::ansiCodePageForLcid(uint32_t(li.lcid));
    if (kv::isSingleByteCodePage(plan.code_page)) {
        plan.kind = TextPlan::single_byte;
    } else {
        plan.kind = TextPlan::decoded;
        kv::decodeCodePage(plan.code_page, data, n, plan.text);
    }
    return plan;
}

void TGlyphscanWork::decodeInto(const char* data, size_t n, QString& text, bool countEncoding)
{
    const TextPlan plan = planText(data, n, countEncoding);
    UnitStream stream(plan, data, n);
    text.truncate(0);
    // A text never has more units than bytes.
    text.reserve(qsizetype(plan.kind == TextPlan::decoded ? size_t(plan.text.size()) : n));
    glyphscan::AdviseLargeBuffer(text.data(), size_t(text.capacity()) * 2);
    while (stream.appendTo(text, 1 << 16) > 0) { }
}

qsizetype TGlyphscanWork::headerEnd(const TextPlan& plan, const char* data, size_t n)
{
    // The first place of the header in the text, found block by block; the last
    // header length - 1 units of a block are kept for a header across two blocks.
    const qsizetype h = header_to_cut.size();
    UnitStream stream(plan, data, n);
    QString window;
    qsizetype windowStart = 0; // the text position of window[0]
    const size_t step = std::max<size_t>(block_units, 4);
    for (;;) {
        if (stream.appendTo(window, step) == 0)
            return 0;
        const qsizetype found = window.indexOf(header_to_cut);
        if (found >= 0)
            return windowStart + found + h;
        const qsizetype keep = std::min(window.size(), h - 1);
        windowStart += window.size() - keep;
        window.remove(0, window.size() - keep);
    }
}

bool TGlyphscanWork::AnalyseBuffer(const char* data, int64_t size)
{
    if (size < 3)
        return true;
    if (analysis == characters) {
        countCharactersOf(data, size_t(size));
        return true;
    }
    // N-grams: the text is decoded whole into last_text's own allocation, reused
    // from text to text.
    decodeInto(data, size_t(size), last_text);
    last_text_whole = true;
    if (!header_to_cut.isEmpty()) {
        const qsizetype at = last_text.indexOf(header_to_cut);
        if (at >= 0)
            last_text.remove(0, at + header_to_cut.size());
    }
    if (merge_case)
        last_text = kv::upperKeepLength(last_text);
    CountTextCharacters();
    return true;
}

void TGlyphscanWork::countCharactersOf(const char* data, size_t n)
{
    const TextPlan plan = planText(data, n);
    const qsizetype skip = header_to_cut.isEmpty() ? 0 : headerEnd(plan, data, n);
    prepareUnitClasses();
    const int threads = threadsFor(n);
    if (threads > 1 && countCharactersInParts(plan, data, n, skip, threads))
        return;
    UnitStream stream(plan, data, n);
    last_text.truncate(0);
    last_text_whole = true;
    countStream(stream, skip, true, character_data.data(), word_position_data_.data(), block_);
}

void TGlyphscanWork::countStream(UnitStream& stream, qsizetype skip, bool keepText, int64_t* chars,
    int64_t* positions, std::vector<char16_t>& block)
{
    // The text goes through a block of block_units units at a time: decoded,
    // its header skipped, case merged, its start kept in last_text, and counted.
    // Each block is counted up to its last two units, which are needed to decide
    // the units before them and move to the front of the next block, behind the
    // unit before them (unit 0 of the block; 0 before the text's first unit).
    // Only the thread that keeps the text yields to the message loop.
    const size_t step = std::max<size_t>(block_units, 4);
    block.resize(step + 3);
    char16_t* const b = block.data();
    b[0] = 0;
    size_t pending = 0;
    CountState state;
    size_t sinceYield = 0;
    for (;;) {
        char16_t* const fresh = b + 1 + pending;
        size_t got = stream.fill(fresh, step);
        const bool final = got == 0;
        if (skip > 0 && got > 0) {
            const size_t drop = std::min(size_t(skip), got);
            std::memmove(fresh, fresh + drop, (got - drop) * 2);
            got -= drop;
            skip -= qsizetype(drop);
        }
        if (merge_case)
            kv::upperInPlace(fresh, got);
        if (keepText) {
            const size_t keep
                = std::min(got, size_t(std::max<qsizetype>(last_text_limit - last_text.size(), 0)));
            last_text.append(reinterpret_cast<const QChar*>(fresh), qsizetype(keep));
            if (keep < got)
                last_text_whole = false;
        }
        const size_t have = 1 + pending + got;
        const size_t end = final ? have : std::max<size_t>(have, 3) - 2;
        countUnits(b, 1, end, have, state, chars, positions);
        if (final)
            break;
        b[0] = b[end - 1];
        pending = have - end;
        std::memmove(b + 1, b + end, pending * 2);
        sinceYield += got;
        if (keepText && sinceYield >= kYieldStride) {
            sinceYield = 0;
            MyYieldProcess();
        }
    }
}

int TGlyphscanWork::threadsFor(size_t n) const
{
    if (n < std::max<size_t>(parallel_min_bytes, 1))
        return 1;
    const int wanted = count_threads > 0 ? count_threads : kv::UsableProcessors();
    // Parts of less than 64 KB are not worth a thread (unless asked for).
    const size_t most = count_threads > 0 ? n : std::max<size_t>(n / (size_t(64) << 10), 1);
    return int(std::clamp<size_t>(size_t(std::max(wanted, 1)), 1, std::min<size_t>(most, 64)));
}

bool TGlyphscanWork::isCutUnit(char16_t u) const
{
    constexpr uint8_t kDecided = kWordUnit | kSurrogateUnit | kMiddleUnit;
    if (unit_class_[u] & kDecided)
        return false;
    if (merge_case) {
        char16_t upper = u;
        kv::upperInPlace(&upper, 1);
        if (unit_class_[upper] & kDecided)
            return false;
    }
    return true;
}

bool TGlyphscanWork::countCharactersInParts(
    const TextPlan& plan, const char* data, size_t n, qsizetype skip, int threads)
{
    // The text is cut just behind units after which the counts start afresh
    // (isCutUnit: the state of the count is then that of a text's start), so
    // each part is counted as a text of its own and the parts' counts add up
    // to the whole's. The look-ahead of the units before a cut never passes the
    // cut unit, and a cut unit is never half of a surrogate pair.
    const size_t lo = UnitStream::startOf(plan);
    const size_t hi = UnitStream::endOf(plan, n);
    size_t start = lo;
    bool first = true;
    if (skip > 0) {
        // The part after the header begins afresh, as a text of its own.
        if (!UnitStream::unitsTaken(plan, data, lo, hi, size_t(skip), start))
            return false;
        first = false;
    }
    // The unit at a place (a place where a unit begins), and the place after it.
    QString byteUnits;
    if (plan.kind == TextPlan::single_byte) {
        char all[256];
        for (int b = 0; b < 256; ++b)
            all[b] = char(b);
        kv::decodeCodePage(plan.code_page, all, 256, byteUnits);
        if (byteUnits.size() != 256)
            return false;
    }
    const auto cutAfter = [&](size_t at, size_t limit) -> size_t {
        // The place just behind the first cut unit at or after `at`, which is
        // moved to where a unit begins; `limit` when there is none before it.
        switch (plan.kind) {
        case TextPlan::utf8:
        case TextPlan::utf8_with_signature:
            // An ASCII byte is a character of its own in UTF-8.
            for (; at < limit; ++at) {
                const auto c = uint8_t(data[at]);
                if (c < 0x80 && isCutUnit(c))
                    return at + 1;
            }
            return limit;
        case TextPlan::utf16:
            for (at = lo + (at - lo + 1) / 2 * 2; at + 2 <= limit; at += 2) {
                const auto* b = reinterpret_cast<const uint8_t*>(data + at);
                const char16_t u = plan.big_endian ? char16_t(b[0] << 8 | b[1]) : char16_t(b[1] << 8 | b[0]);
                if (isCutUnit(u))
                    return at + 2;
            }
            return limit;
        case TextPlan::single_byte:
            for (; at < limit; ++at)
                if (isCutUnit(byteUnits[uint8_t(data[at])].unicode()))
                    return at + 1;
            return limit;
        case TextPlan::decoded:
            for (; at < limit; ++at)
                if (isCutUnit(plan.text[qsizetype(at)].unicode()))
                    return at + 1;
            return limit;
        }
        return limit;
    };
    const std::vector<size_t> cuts = partCuts(start, hi, threads, [&](size_t at) { return cutAfter(at, hi); });
    const size_t parts = cuts.size() - 1;
    if (parts < 2)
        return false;

    // The first part counts into the totals, the others into tables of their own.
    constexpr size_t kTable = size_t(kWordPositions + 2) * 65536;
    part_tables_.resize(parts - 1);
    std::vector<std::vector<char16_t>> blocks(parts);
    for (auto& t : part_tables_)
        t.resize(kTable);
    const auto countPart = [&](size_t k) {
        int64_t* chars = character_data.data();
        int64_t* positions = word_position_data_.data();
        if (k > 0) {
            auto& table = part_tables_[k - 1];
            std::fill(table.begin(), table.end(), 0);
            chars = table.data();
            positions = chars + 65536;
        }
        UnitStream part(plan, data, cuts[k], cuts[k + 1], first && k == 0);
        countStream(part, 0, false, chars, positions, blocks[k]);
    };
    // Meanwhile: the start of the text for last_text.
    const auto keepHead = [&] {
        last_text.truncate(0);
        UnitStream head(plan, data, start, hi, first);
        const size_t step = std::max<size_t>(block_units, 4);
        bool more = true;
        while (more && last_text.size() <= last_text_limit)
            more = head.appendTo(last_text, step) > 0;
        // Case merged before the cut, as the blocks are.
        if (merge_case)
            kv::upperInPlace(reinterpret_cast<char16_t*>(last_text.data()), size_t(last_text.size()));
        last_text_whole = last_text.size() <= last_text_limit;
        if (!last_text_whole)
            last_text.truncate(last_text_limit);
    };
    runParts(parts, countPart, keepHead);
    int64_t* chars = character_data.data();
    int64_t* positions = word_position_data_.data();
    for (const auto& table : part_tables_) {
        for (size_t u = 0; u < 65536; ++u)
            chars[u] += table[u];
        for (size_t i = 0; i < word_position_data_.size(); ++i)
            positions[i] += table[65536 + i];
    }
    return true;
}

void TGlyphscanWork::ClassifyCharacters()
{
    const size_t n = size_t(last_text.size());
    if (fwchar_kinds.capacity() < n + 2) {
        // A fresh array: asked for whole, so that huge pages can back it.
        fwchar_kinds = TKindArray();
        fwchar_kinds.reserve(n + 2);
        glyphscan::AdviseLargeBuffer(fwchar_kinds.data(), (n + 2) * sizeof(uint16_t));
    }
    fwchar_kinds.resize(n + 2);
    fwchar_kinds[n] = fwchar_kinds[n + 1] = 0;
    kv::fillCharTypes(reinterpret_cast<const char16_t*>(last_text.constData()), n, fwchar_kinds.data());
    glyphscan::HandleMiddleCharsInNumbers(middle_chars_in_numbers, last_text, fwchar_kinds.data());
    glyphscan::HandleMiddleChars(last_text, fwchar_kinds.data(), glyphscan::MiddleCharsOf(li),
        li.extraSymbolsAtEnd != 0, li.extraSymbolsAtStart != 0);
}

void TGlyphscanWork::CountTextCharacters()
{
    if (analysis == chargrams) {
        ClassifyCharacters();
        countCharGrams();
        return;
    }
    prepareUnitClasses();
    const auto* text = reinterpret_cast<const char16_t*>(last_text.constData());
    const size_t n = size_t(last_text.size());
    CountState state;
    for (size_t start = 0; start < n; start += kYieldStride) {
        MyYieldProcess();
        countUnits(text, start, std::min(n, start + kYieldStride), n, state, character_data.data(),
            word_position_data_.data());
    }
}

void TGlyphscanWork::prepareUnitClasses()
{
    // Class bits of a unit: a word character, a surrogate half (decided with its
    // neighbour), a middle character, a code the position table holds.
    const QString middle = glyphscan::MiddleCharsOf(li);
    if (!unit_class_.empty() && middle == unit_class_middle_)
        return;
    const uint16_t* table = kv::charTypeTable();
    unit_class_.resize(65536);
    for (size_t u = 0; u < 65536; ++u) {
        unit_class_[u] = (table[u] & kv::C1_ALPHA) ? kWordUnit : 0;
        if (u >= size_t(kFirstPositionCode) && u <= size_t(kLastPositionCode))
            unit_class_[u] |= kPositionUnit;
    }
    for (size_t u = 0xD800; u <= 0xDFFF; ++u)
        unit_class_[u] = kSurrogateUnit | kPositionUnit;
    for (QChar c : middle)
        unit_class_[c.unicode()] |= kMiddleUnit;
    unit_class_middle_ = middle;
}

void TGlyphscanWork::countUnits(const char16_t* text, size_t from, size_t to, size_t n, CountState& state,
    int64_t* chars, int64_t* positions) const
{
    // One pass: each unit's word flag is taken from the class table made from the
    // character-type table (a surrogate pair by its code point, as
    // ClassifyCharacters does), and the middle-character rule of HandleMiddleChars
    // is applied on the way, so no kind array is written. Reads text[i - 1] for
    // i > 0 and text[i + 1], text[i + 2] below n.
    const uint8_t* cls = unit_class_.data();
    const bool atEnd = li.extraSymbolsAtEnd != 0;
    const bool atStart = li.extraSymbolsAtStart != 0;
    // The word flag of unit i before the middle-character rule.
    const auto rawWord = [&](size_t i) -> bool {
        const char16_t u = text[i];
        if (!(cls[u] & kSurrogateUnit))
            return cls[u] & kWordUnit;
        char32_t cp = 0;
        if (u < 0xDC00 && i + 1 < n && (text[i + 1] & 0xFC00) == 0xDC00)
            cp = 0x10000 + (char32_t(u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        else if (u >= 0xDC00 && i > 0 && (text[i - 1] & 0xFC00) == 0xD800)
            cp = 0x10000 + (char32_t(text[i - 1] - 0xD800) << 10) + (u - 0xDC00);
        return cp != 0 && (kv::codePointType(cp) & kv::C1_ALPHA);
    };

    // The table row of a position: positions 1 to 10 have their rows; 0 (outside
    // a word or a code without a place) and 11 (past the tenth unit) go to the
    // spare row, so that nothing is branched around.
    static constexpr auto rowOf = [] {
        std::array<size_t, kWordPositions + 2> rows {};
        rows[0] = rows[kWordPositions + 1] = size_t(kWordPositions) * 65536;
        for (int p = 1; p <= kWordPositions; ++p)
            rows[size_t(p)] = size_t(p - 1) * 65536;
        return rows;
    }();
    // Of the current unit within its word, 0 outside words; it stops growing
    // past the table's last position.
    unsigned position = state.position;
    bool prevRaw = state.prevRaw;
    for (size_t i = from; i < to; ++i) {
        const char16_t u = text[i];
        ++chars[u];
        const uint8_t c = cls[u];
        bool raw = c & kWordUnit;
        bool word = raw;
        if (c & (kSurrogateUnit | kMiddleUnit)) [[unlikely]] {
            if (c & kSurrogateUnit) {
                raw = word = rawWord(i);
            } else if (!raw) {
                const bool next = i + 1 < n && !(cls[text[i + 1]] & kMiddleUnit) && rawWord(i + 1);
                word = (prevRaw && next) || (prevRaw && !next && atEnd) || (!prevRaw && next && atStart);
            }
        }
        prevRaw = raw;
        position = (position + unsigned(position <= unsigned(kWordPositions))) * unsigned(word);
        const unsigned placed = position * unsigned((c & kPositionUnit) != 0);
        ++positions[rowOf[placed] + u];
    }
    state.position = position;
    state.prevRaw = prevRaw;
}

void TGlyphscanWork::PackedGramCounts::clear()
{
    // Emptied; a table that had grown keeps its size.
    const size_t size = std::max<size_t>(keys.size(), 4096);
    keys.assign(size, 0);
    counts.assign(size, 0);
    used = 0;
}

void TGlyphscanWork::PackedGramCounts::grow()
{
    // Twice the size, every key placed again.
    std::vector<uint64_t> oldKeys = std::move(keys);
    std::vector<int64_t> oldCounts = std::move(counts);
    const size_t size = std::max<size_t>(4096, oldKeys.size() * 2);
    keys.assign(size, 0);
    counts.assign(size, 0);
    used = 0;
    for (size_t i = 0; i < oldKeys.size(); ++i) {
        if (oldKeys[i] == 0)
            continue;
        size_t slot = slotOf(oldKeys[i], size - 1);
        while (keys[slot] != 0)
            slot = (slot + 1) & (size - 1);
        keys[slot] = oldKeys[i];
        counts[slot] = oldCounts[i];
        ++used;
    }
}

void TGlyphscanWork::addCharGram(QStringView gram, TInitialMedialFinal position)
{
    GramMap& map = grams_[position];
    auto it = map.find(gram);
    if (it != map.end())
        ++it->second;
    else
        map.emplace(gram.toString(), 1);
}

void TGlyphscanWork::countCharGrams()
{
    const qsizetype n = last_text.size();
    const int threads = chargram_length <= kMaxPackedLength ? threadsFor(size_t(n) * 2) : 1;
    if (threads > 1) {
        // The text is cut at units that are no gram characters, so that every
        // run of gram characters, and every n-gram, lies in one part. Each part
        // counts into a table of its own (the first into the totals), and the
        // tables are added at the end.
        const std::vector<size_t> cuts = partCuts(0, size_t(n), threads, [&](size_t at) {
            while (at < size_t(n) && isGramUnit(qsizetype(at)))
                ++at;
            return at;
        });
        const size_t parts = cuts.size() - 1;
        part_grams_.resize(parts);
        runParts(
            parts,
            [&](size_t k) {
                PackedGramCounts& table = k == 0 ? packed_ : part_grams_[k];
                if (k > 0)
                    table.clear();
                countCharGramsIn(qsizetype(cuts[k]), qsizetype(cuts[k + 1]), table, false);
            },
            [] {});
        for (size_t k = 1; k < parts; ++k) {
            const PackedGramCounts& table = part_grams_[k];
            for (size_t i = 0; i < table.keys.size(); ++i)
                if (table.keys[i] != 0)
                    packed_.add(table.keys[i], table.counts[i]);
        }
        return;
    }
    countCharGramsIn(0, n, packed_, true);
}

bool TGlyphscanWork::isGramUnit(qsizetype i) const
{
    return (fwchar_kinds[size_t(i)] & kv::C1_ALPHA) || (allow_spaces_in_chargrams && last_text[i] == u' ');
}

void TGlyphscanWork::countCharGramsIn(qsizetype from, qsizetype to, PackedGramCounts& packed, bool yield)
{
    // Every n-gram that starts in [from, to); from is 0 or a unit that is no
    // gram character. N-grams of up to kMaxPackedLength units go into
    // `packed`, longer ones into the string maps.
    const QStringView text(last_text);
    const uint16_t* kinds = fwchar_kinds.data();
    const qsizetype n = text.size();
    const qsizetype len = chargram_length;
    const bool spaces = allow_spaces_in_chargrams;
    auto isGram = [&](qsizetype i) { return (kinds[i] & kv::C1_ALPHA) || (spaces && text[i] == u' '); };

    size_t sinceYield = 0;
    qsizetype i = from;
    while (i < to) {
        if (!isGram(i)) {
            ++i;
            continue;
        }
        // A run [a, b) of gram characters: every n-gram starting in it.
        const qsizetype a = i;
        qsizetype b = i;
        while (b < n && isGram(b))
            ++b;
        for (qsizetype s = a; s + len <= b; ++s) {
            TInitialMedialFinal position;
            if (s == a || text[s] == u' ')
                position = word_initial;
            else if (s + len >= n || !(kinds[s + len] & kv::C1_ALPHA) || text[s + len - 1] == u' ')
                position = word_final;
            else
                position = word_medial;
            if (len <= kMaxPackedLength) {
                uint64_t key = uint64_t(position + 1) << 48 | uint64_t(len) << 52;
                for (qsizetype k = 0; k < len; ++k) {
                    const char16_t u = text[s + k].unicode();
                    key |= uint64_t(u == u' ' ? u'_' : u) << (16 * k);
                }
                packed.add(key);
                continue;
            }
            QStringView gram = text.mid(s, len);
            if (spaces && gram.contains(u' ')) {
                gram_scratch_ = gram.toString();
                gram_scratch_.replace(u' ', u'_');
                gram = gram_scratch_;
            }
            addCharGram(gram, position);
        }
        sinceYield += size_t(b - a);
        if (yield && sinceYield >= kYieldStride / 16) {
            sinceYield = 0;
            MyYieldProcess();
        }
        i = b;
    }
}

size_t TGlyphscanWork::CharGramCount() const
{
    size_t n = packed_.used;
    for (const auto& m : grams_)
        n += m.size();
    return n;
}

std::vector<TCharGramRec> TGlyphscanWork::SortedCharGrams() const
{
    std::vector<TCharGramRec> out;
    out.reserve(CharGramCount());
    for (int p = 0; p < 3; ++p)
        for (const auto& [text, freq] : grams_[size_t(p)])
            out.push_back({ text, freq, TInitialMedialFinal(p) });
    for (size_t i = 0; i < packed_.keys.size(); ++i) {
        const uint64_t key = packed_.keys[i];
        if (key == 0)
            continue;
        const int len = int(key >> 52) & 0xF;
        QString text(len, Qt::Uninitialized);
        for (int k = 0; k < len; ++k)
            text[k] = QChar(char16_t(key >> (16 * k)));
        out.push_back({ text, packed_.counts[i], TInitialMedialFinal(int((key >> 48) & 0xF) - 1) });
    }
    std::sort(out.begin(), out.end(),
        [](const TCharGramRec& x, const TCharGramRec& y) { return CompareCharGramRecs(x, y) < 0; });
    return out;
}
