#include "glyphscan_work.h"

#include "My_kpsmall.h"
#include "ansi_text.h"
#include "char_types.h"
#include "codepages.h"
#include "text_case.h"
#include "unicode_detect.h"

#include <algorithm>
#include <cstring>

#include <sys/mman.h>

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
bool isMostlyPrintable(const QString& ascii)
{
    const qsizetype pairs = ascii.size() / 2;
    qsizetype printable = 0;
    for (qsizetype k = 0; k < pairs; ++k)
        printable += printableAscii(ascii[2 * k].unicode()) && printableAscii(ascii[2 * k + 1].unicode());
    return printable * 4 >= pairs * 3;
}

// Validates and decodes strict UTF-8 in one pass into out from index `offset`
// (out resized to fit, its allocation reused; the first `offset` units are the
// caller's). False at the first ill-formed sequence (overlong forms, encoded
// surrogates, above U+10FFFF, cut off). *nonAscii tells whether any byte is above
// 0x7F, *zero whether any byte is 0.
bool decodeStrictUtf8(const char* data, size_t n, QString& out, qsizetype offset, bool* nonAscii, bool* zero)
{
    const auto* p = reinterpret_cast<const uint8_t*>(data);
    const uint8_t* const end = p + n;
    out.resize(offset + qsizetype(n));
    char16_t* const o0 = reinterpret_cast<char16_t*>(out.data());
    glyphscan::AdviseLargeBuffer(o0, size_t(out.size()) * 2);
    char16_t* o = o0 + offset;
    bool high = false;
    uint64_t zeroSeen = 0;
    while (p < end) {
        // Eight ASCII bytes at a time; zero bytes are noted on the way.
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, 8);
            if (word & 0x8080808080808080ull)
                break;
            zeroSeen |= (word - 0x0101010101010101ull) & ~word & 0x8080808080808080ull;
            for (int k = 0; k < 8; ++k)
                o[k] = p[k];
            p += 8;
            o += 8;
        }
        if (p == end)
            break;
        const uint8_t lead = *p;
        if (lead < 0x80) {
            zeroSeen |= lead == 0;
            *o++ = lead;
            ++p;
            continue;
        }
        high = true;
        const size_t left = size_t(end - p);
        char32_t cp;
        if (lead >= 0xC2 && lead <= 0xDF) {
            if (left < 2 || !isTrail(p[1]))
                return false;
            cp = char32_t(lead & 0x1F) << 6 | (p[1] & 0x3F);
            p += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            if (left < 3 || !isTrail(p[1]) || !isTrail(p[2]) || (lead == 0xE0 && p[1] < 0xA0)
                || (lead == 0xED && p[1] > 0x9F))
                return false;
            cp = char32_t(lead & 0x0F) << 12 | char32_t(p[1] & 0x3F) << 6 | (p[2] & 0x3F);
            p += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            if (left < 4 || !isTrail(p[1]) || !isTrail(p[2]) || !isTrail(p[3])
                || (lead == 0xF0 && p[1] < 0x90) || (lead == 0xF4 && p[1] > 0x8F))
                return false;
            cp = char32_t(lead & 0x07) << 18 | char32_t(p[1] & 0x3F) << 12 | char32_t(p[2] & 0x3F) << 6
                | (p[3] & 0x3F);
            p += 4;
        } else {
            return false;
        }
        if (cp >= 0x10000) {
            cp -= 0x10000;
            *o++ = char16_t(0xD800 + (cp >> 10));
            *o++ = char16_t(0xDC00 + (cp & 0x3FF));
        } else {
            *o++ = char16_t(cp);
        }
    }
    out.resize(qsizetype(o - o0));
    *nonAscii = high;
    *zero = zeroSeen != 0;
    return true;
}

} // namespace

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
    , word_position_data_(size_t(kWordPositions) * 65536, 0)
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

QString TGlyphscanWork::DecodeBuffer(const char* data, int64_t size)
{
    QString text;
    decodeInto(data, size_t(std::max<int64_t>(size, 0)), text);
    return text;
}

void TGlyphscanWork::decodeInto(const char* data, size_t n, QString& text)
{
    bool nonAscii = false;
    bool zero = false;
    // UTF-8 with signature: the signature stays in the text as U+FEFF.
    if (n >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        ++UTF8_Texts;
        if (!decodeStrictUtf8(data + 3, n - 3, text, 1, &nonAscii, &zero))
            text = QChar(0xFEFF) + QString::fromUtf8(data + 3, qsizetype(n - 3));
        text[0] = QChar(0xFEFF);
        return;
    }
    // Valid UTF-8 with non-ASCII bytes and no zero byte is UTF-8, before the
    // UTF-16 test: short UTF-8 texts can pass for UTF-16 without a mark, while
    // UTF-16 text holds zero bytes or breaks the UTF-8 rules. Plain ASCII without
    // a zero byte reads the same in every code page (its bytes are themselves);
    // when at least three byte pairs in four are printable it is never UTF-16
    // either, so it is taken as it stands.
    if (decodeStrictUtf8(data, n, text, 0, &nonAscii, &zero) && !zero) {
        if (nonAscii)
            ++UTF8_Texts;
        if (nonAscii || isMostlyPrintable(text))
            return;
    }
    bool bigEndian = false;
    if (kv::looksLikeUtf16(data, n, &bigEndian)) {
        ++unicode_texts;
        if (bigEndian)
            ++unicode_reversed_texts;
        size_t units = n / 2;
        const auto unitAt = [&](size_t i) {
            const auto lo = uint8_t(data[2 * i + (bigEndian ? 1 : 0)]);
            const auto hi = uint8_t(data[2 * i + (bigEndian ? 0 : 1)]);
            return char16_t(hi << 8 | lo);
        };
        // Only a byte-order mark is dropped; a text without one keeps its first unit.
        size_t first = units > 0 && unitAt(0) == 0xFEFF ? 1 : 0;
        text.resize(qsizetype(units - first));
        char16_t* out = reinterpret_cast<char16_t*>(text.data());
        glyphscan::AdviseLargeBuffer(out, (units - first) * 2);
        if (!bigEndian) {
            std::memcpy(out, data + 2 * first, (units - first) * 2);
        } else {
            for (size_t i = first; i < units; ++i)
                out[i - first] = unitAt(i);
        }
        return;
    }
    // Anything else is in the language's code page.
    kv::decodeCodePage(kv::ansiCodePageForLcid(uint32_t(li.lcid)), data, n, text);
}

bool TGlyphscanWork::AnalyseBuffer(const char* data, int64_t size)
{
    if (size < 3)
        return true;
    // The text is decoded into last_text's own allocation, reused from text to text.
    decodeInto(data, size_t(size), last_text);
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
    } else {
        countCharacters();
    }
}

void TGlyphscanWork::countCharacters()
{
    // One pass: each unit's word flag is taken from a class table made from the
    // character-type table (a surrogate pair by its code point, as
    // ClassifyCharacters does), and the middle-character rule of HandleMiddleChars
    // is applied on the way, so no kind array is written.
    // Class bits of a unit: a word character, a surrogate half (decided with its
    // neighbour), a middle character.
    enum : uint8_t { kWord = 1, kSurrogate = 2, kMiddle = 4 };
    const QString middle = glyphscan::MiddleCharsOf(li);
    if (unit_class_.empty() || middle != unit_class_middle_) {
        const uint16_t* table = kv::charTypeTable();
        unit_class_.resize(65536);
        for (size_t u = 0; u < 65536; ++u)
            unit_class_[u] = (table[u] & kv::C1_ALPHA) ? kWord : 0;
        for (size_t u = 0xD800; u <= 0xDFFF; ++u)
            unit_class_[u] = kSurrogate;
        for (QChar c : middle)
            unit_class_[c.unicode()] |= kMiddle;
        unit_class_middle_ = middle;
    }
    const uint8_t* cls = unit_class_.data();
    const char16_t* text = reinterpret_cast<const char16_t*>(last_text.constData());
    const size_t n = size_t(last_text.size());
    const bool atEnd = li.extraSymbolsAtEnd != 0;
    const bool atStart = li.extraSymbolsAtStart != 0;
    // The word flag of unit i before the middle-character rule.
    const auto rawWord = [&](size_t i) -> bool {
        const char16_t u = text[i];
        if (!(cls[u] & kSurrogate))
            return cls[u] & kWord;
        char32_t cp = 0;
        if (u < 0xDC00 && i + 1 < n && (text[i + 1] & 0xFC00) == 0xDC00)
            cp = 0x10000 + (char32_t(u - 0xD800) << 10) + (text[i + 1] - 0xDC00);
        else if (u >= 0xDC00 && i > 0 && (text[i - 1] & 0xFC00) == 0xD800)
            cp = 0x10000 + (char32_t(text[i - 1] - 0xD800) << 10) + (u - 0xDC00);
        return cp != 0 && (kv::codePointType(cp) & kv::C1_ALPHA);
    };

    int64_t* chars = character_data.data();
    int64_t* positions = word_position_data_.data();
    int position = 0; // of the current unit within its word; 0 outside words
    bool prevRaw = false;
    for (size_t start = 0; start < n; start += kYieldStride) {
        MyYieldProcess();
        const size_t end = std::min(n, start + kYieldStride);
        for (size_t i = start; i < end; ++i) {
            const char16_t u = text[i];
            ++chars[u];
            const uint8_t c = cls[u];
            bool raw = c & kWord;
            bool word = raw;
            if (c & (kSurrogate | kMiddle)) [[unlikely]] {
                if (c & kSurrogate) {
                    raw = word = rawWord(i);
                } else if (!raw) {
                    const bool next = i + 1 < n && !(cls[text[i + 1]] & kMiddle) && rawWord(i + 1);
                    word = (prevRaw && next) || (prevRaw && !next && atEnd) || (!prevRaw && next && atStart);
                }
            }
            prevRaw = raw;
            if (word) {
                ++position;
                if (position <= kWordPositions
                    && unsigned(u - kFirstPositionCode) <= unsigned(kLastPositionCode - kFirstPositionCode))
                    ++positions[size_t(position - 1) * 65536 + u];
            } else {
                position = 0;
            }
        }
    }
}

void TGlyphscanWork::PackedGramCounts::clear()
{
    keys.assign(4096, 0);
    counts.assign(4096, 0);
    used = 0;
}

void TGlyphscanWork::PackedGramCounts::add(uint64_t key)
{
    if (keys.empty() || (used + 1) * 2 > keys.size()) {
        // Grow to twice the size and place every key again.
        std::vector<uint64_t> oldKeys = std::move(keys);
        std::vector<int64_t> oldCounts = std::move(counts);
        const size_t size = std::max<size_t>(4096, oldKeys.size() * 2);
        keys.assign(size, 0);
        counts.assign(size, 0);
        used = 0;
        for (size_t i = 0; i < oldKeys.size(); ++i) {
            if (oldKeys[i] == 0)
                continue;
            size_t slot = size_t((oldKeys[i] * 0x9E3779B97F4A7C15ull) >> 20) & (size - 1);
            while (keys[slot] != 0)
                slot = (slot + 1) & (size - 1);
            keys[slot] = oldKeys[i];
            counts[slot] = oldCounts[i];
            ++used;
        }
    }
    const size_t mask = keys.size() - 1;
    size_t slot = size_t((key * 0x9E3779B97F4A7C15ull) >> 20) & mask;
    while (keys[slot] != 0 && keys[slot] != key)
        slot = (slot + 1) & mask;
    if (keys[slot] == 0) {
        keys[slot] = key;
        ++used;
    }
    ++counts[slot];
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
    const QStringView text(last_text);
    const uint16_t* kinds = fwchar_kinds.data();
    const qsizetype n = text.size();
    const qsizetype len = chargram_length;
    const bool spaces = allow_spaces_in_chargrams;
    auto isGram = [&](qsizetype i) { return (kinds[i] & kv::C1_ALPHA) || (spaces && text[i] == u' '); };

    size_t sinceYield = 0;
    qsizetype i = 0;
    while (i < n) {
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
                packed_.add(key);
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
        if (sinceYield >= kYieldStride / 16) {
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
