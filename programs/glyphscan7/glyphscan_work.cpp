#include "glyphscan_work.h"

#include "My_kpsmall.h"
#include "ansi_text.h"
#include "char_types.h"
#include "codepages.h"
#include "text_case.h"
#include "unicode_detect.h"

#include <algorithm>
#include <cstring>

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
    chargram_length = std::clamp(chargram_length, kMinCharGramLength, kMaxCharGramLength);
    unicode_texts = unicode_reversed_texts = UTF8_Texts = files_processed = 0;
    last_text.clear();
    fwchar_kinds.clear();
}

QString TGlyphscanWork::DecodeBuffer(const char* data, int64_t size)
{
    const auto n = size_t(size);
    // UTF-8 with signature: the signature stays in the text as U+FEFF.
    if (n >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) {
        ++UTF8_Texts;
        // The signature is put back by hand, whatever the decoder does with it.
        return QChar(0xFEFF) + QString::fromUtf8(data + 3, qsizetype(n - 3));
    }
    // Valid UTF-8 with non-ASCII bytes and no zero byte is UTF-8, before the
    // UTF-16 test: short UTF-8 texts can pass for UTF-16 without a mark, while
    // UTF-16 text holds zero bytes or breaks the UTF-8 rules.
    bool nonAscii = false;
    if (std::memchr(data, 0, n) == nullptr && kv::isValidUtf8(data, n, &nonAscii) && nonAscii) {
        ++UTF8_Texts;
        return QString::fromUtf8(data, qsizetype(n));
    }
    bool bigEndian = false;
    if (kv::looksLikeUtf16(data, n, &bigEndian)) {
        ++unicode_texts;
        const size_t units = n / 2;
        QString text(qsizetype(units), Qt::Uninitialized);
        char16_t* out = reinterpret_cast<char16_t*>(text.data());
        std::memcpy(out, data, units * 2);
        if (bigEndian) {
            ++unicode_reversed_texts;
            for (size_t i = 0; i < units; ++i)
                out[i] = char16_t((out[i] >> 8) | (out[i] << 8));
        }
        // Only a byte-order mark is dropped; a text without one keeps its first unit.
        if (units > 0 && out[0] == 0xFEFF)
            text.remove(0, 1);
        return text;
    }
    // Anything else is in the language's code page.
    QString text;
    kv::decodeCodePage(kv::ansiCodePageForLcid(uint32_t(li.lcid)), data, n, text);
    return text;
}

bool TGlyphscanWork::AnalyseBuffer(const char* data, int64_t size)
{
    if (size < 3)
        return true;
    last_text = DecodeBuffer(data, size);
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
    fwchar_kinds.assign(n + 2, 0);
    kv::fillCharTypes(reinterpret_cast<const char16_t*>(last_text.constData()), n, fwchar_kinds.data());
    glyphscan::HandleMiddleCharsInNumbers(middle_chars_in_numbers, last_text, fwchar_kinds.data());
    glyphscan::HandleMiddleChars(last_text, fwchar_kinds.data(), glyphscan::MiddleCharsOf(li),
        li.extraSymbolsAtEnd != 0, li.extraSymbolsAtStart != 0);
}

void TGlyphscanWork::CountTextCharacters()
{
    ClassifyCharacters();
    if (analysis == chargrams)
        countCharGrams();
    else
        countCharacters();
}

void TGlyphscanWork::countCharacters()
{
    const char16_t* text = reinterpret_cast<const char16_t*>(last_text.constData());
    const uint16_t* kinds = fwchar_kinds.data();
    const size_t n = size_t(last_text.size());
    int64_t* chars = character_data.data();
    int64_t* positions = word_position_data_.data();
    int position = 0; // of the current unit within its word; 0 outside words
    for (size_t start = 0; start < n; start += kYieldStride) {
        MyYieldProcess();
        const size_t end = std::min(n, start + kYieldStride);
        for (size_t i = start; i < end; ++i) {
            const char16_t u = text[i];
            ++chars[u];
            if (kinds[i] & kv::C1_ALPHA) {
                ++position;
                if (position <= kWordPositions && u >= kFirstPositionCode && u <= kLastPositionCode)
                    ++positions[size_t(position - 1) * 65536 + u];
            } else {
                position = 0;
            }
        }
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
            QStringView gram = text.mid(s, len);
            if (spaces && gram.contains(u' ')) {
                gram_scratch_ = gram.toString();
                gram_scratch_.replace(u' ', u'_');
                gram = gram_scratch_;
            }
            TInitialMedialFinal position;
            if (s == a || text[s] == u' ')
                position = word_initial;
            else if (s + len >= n || !(kinds[s + len] & kv::C1_ALPHA) || text[s + len - 1] == u' ')
                position = word_final;
            else
                position = word_medial;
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
    size_t n = 0;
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
    std::sort(out.begin(), out.end(),
        [](const TCharGramRec& x, const TCharGramRec& y) { return CompareCharGramRecs(x, y) < 0; });
    return out;
}
