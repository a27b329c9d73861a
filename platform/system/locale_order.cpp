#include "locale_order.h"

#include <algorithm>
#include <cstring>
#include <climits>
#include <map>
#include <memory>
#include <utility>

#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/uset.h>

namespace kv {

namespace {

// ICU takes 32-bit lengths; longer strings are ordered by their first
// kMaxIcuLength units (then by code units, see compare()).
constexpr size_t kMaxIcuLength = INT32_MAX;

QByteArray icuLocaleForLcid(uint32_t lcid)
{
    char buf[ULOC_FULLNAME_CAPACITY + 1] = {};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = uloc_getLocaleForLCID(lcid, buf, sizeof buf - 1, &status);
    if (U_FAILURE(status) || n <= 0 || status == U_STRING_NOT_TERMINATED_WARNING)
        return {};
    const QByteArray name(buf, n);
    if (name == "root")
        return {};
    return name;
}

int compareUnits(const char16_t* a, size_t na, const char16_t* b, size_t nb)
{
    const size_t n = std::min(na, nb);
    for (size_t i = 0; i < n; ++i) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return na < nb ? -1 : (na > nb ? 1 : 0);
}

const char16_t* units(QStringView s)
{
    return reinterpret_cast<const char16_t*>(s.utf16());
}

} // namespace

QString lcidToLocaleName(uint32_t lcid)
{
    return QString::fromLatin1(icuLocaleForLcid(lcid));
}

uint32_t localeNameToLcid(const QString& name)
{
    const QByteArray in = name.trimmed().toLatin1();
    if (in.isEmpty())
        return 0;
    char buf[ULOC_FULLNAME_CAPACITY + 1] = {};
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = 0;
    if (in.contains('-'))
        n = uloc_forLanguageTag(in.constData(), buf, sizeof buf - 1, nullptr, &status);
    else
        n = uloc_canonicalize(in.constData(), buf, sizeof buf - 1, &status);
    if (U_FAILURE(status) || n <= 0 || status == U_STRING_NOT_TERMINATED_WARNING)
        return 0;
    return uloc_getLCID(buf);
}

QString lcidDisplayName(uint32_t lcid, bool native)
{
    const QByteArray locale = icuLocaleForLcid(lcid);
    if (locale.isEmpty())
        return {};
    UChar buf[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n
        = uloc_getDisplayName(locale.constData(), native ? locale.constData() : "en", buf, 256, &status);
    if (U_FAILURE(status) || n <= 0 || n > 256)
        return {};
    return QString(reinterpret_cast<const QChar*>(buf), n);
}

Collator::Collator(uint32_t lcid, bool caseSensitive)
    : lcid_(lcid)
    , caseSensitive_(caseSensitive)
{
    const QByteArray locale = icuLocaleForLcid(lcid);
    UErrorCode status = U_ZERO_ERROR;
    collator_ = ucol_open(locale.isEmpty() ? "root" : locale.constData(), &status);
    if (U_FAILURE(status)) {
        if (collator_)
            ucol_close(collator_);
        status = U_ZERO_ERROR;
        collator_ = ucol_open("root", &status);
        if (U_FAILURE(status)) {
            if (collator_)
                ucol_close(collator_);
            collator_ = nullptr;
            return;
        }
    } else {
        localeName_ = QString::fromLatin1(locale);
    }
    ucol_setStrength(collator_, caseSensitive ? UCOL_TERTIARY : UCOL_SECONDARY);
}

Collator::~Collator()
{
    if (collator_)
        ucol_close(collator_);
}

// Words of the letters a to z alone, most of the words of many languages, are
// keyed without ICU where the language orders these letters one by one: each
// a single primary byte with the common weights of the later levels, and no
// contraction or context among them. Such a word's key is then its letters'
// primary bytes followed by what the later levels make of that many common
// weights, which depends on the length alone. Both are read off ICU's own
// keys, and the rule is checked against ICU for every letter, every pair of
// letters and every length; a language that breaks it keys every word by ICU.
// Words of the letters A to Z alone (words counted in capitals) are keyed so
// too, where a letter's case weight may be its own (W's is not the others' in
// the root order): each letter's last key byte then follows the tail, one a
// letter in the word's order.
struct Collator::PlainLetters {
    static constexpr size_t kLongest = 64; // longer words are keyed by ICU
    bool usable = false;
    bool lastBytes = false; // whether each letter's last byte follows the tail
    uint8_t primary[26] = {};
    uint8_t last[26] = {};
    QByteArray tails; // the tail of an n-letter word: tails[tailEnd[n - 1], tailEnd[n])
    uint16_t tailEnd[kLongest + 1] = {};
};

namespace {

bool isPlainLetter(char16_t c, char16_t first)
{
    return c >= first && c <= first + 25;
}

} // namespace

const Collator::PlainLetters& Collator::plainLetters(bool capitals) const
{
    std::unique_ptr<PlainLetters>& slot = plain_[capitals ? 1 : 0];
    if (slot)
        return *slot;
    slot = std::make_unique<PlainLetters>();
    PlainLetters& p = *slot;
    const char16_t first = capitals ? u'A' : u'a';
    const auto icuKey = [&](const std::u16string& s) {
        uint8_t key[512];
        const int32_t n = ucol_getSortKey(
            collator_, reinterpret_cast<const UChar*>(s.data()), int32_t(s.size()), key, int32_t(sizeof key));
        return n > 0 && size_t(n) <= sizeof key ? QByteArray(reinterpret_cast<const char*>(key), n - 1) : QByteArray();
    };
    // The key the rule gives a word of plain letters whose tail is `tail`.
    const auto ruled = [&](const std::u16string& s, const QByteArray& tail) {
        QByteArray key;
        for (const char16_t c : s)
            key += char(p.primary[c - first]);
        key += tail;
        for (const char16_t c : s)
            if (p.lastBytes)
                key += char(p.last[c - first]);
        return key;
    };
    if (!collator_)
        return p;
    // A contraction or a context of these letters alone joins letters.
    UErrorCode status = U_ZERO_ERROR;
    USet* contractions = uset_openEmpty();
    ucol_getContractionsAndExpansions(collator_, contractions, nullptr, true, &status);
    bool joined = U_FAILURE(status);
    for (int32_t i = 0; !joined && i < uset_getItemCount(contractions); ++i) {
        UChar32 from = 0, to = 0;
        UChar text[128];
        status = U_ZERO_ERROR;
        const int32_t n = uset_getItem(contractions, i, &from, &to, text, 128, &status);
        joined = U_FAILURE(status) || (n > 0 && std::all_of(text, text + n, [&](UChar c) { return isPlainLetter(c, first); }));
    }
    uset_close(contractions);
    if (joined)
        return p;
    // Each letter: one primary byte (not a separator), then the tail of one
    // letter, the same for every letter (or else, but for the last byte).
    std::vector<QByteArray> keys;
    for (char16_t c = first; c <= first + 25; ++c) {
        keys.push_back(icuKey(std::u16string(1, c)));
        if (keys.back().size() < 3 || uint8_t(keys.back()[0]) <= 2 || keys.back()[1] != '\x01')
            return p;
    }
    p.lastBytes = std::any_of(keys.begin(), keys.end(), [&](const QByteArray& k) { return k.mid(1) != keys[0].mid(1); });
    for (size_t c = 0; c < 26; ++c) {
        const QByteArray& key = keys[c];
        if (p.lastBytes && key.mid(1, key.size() - 2) != keys[0].mid(1, keys[0].size() - 2))
            return p;
        p.primary[c] = uint8_t(key[0]);
        p.last[c] = uint8_t(key.back());
    }
    // Every length's tail, the same for two words of that length.
    for (size_t n = 1; n <= PlainLetters::kLongest; ++n) {
        std::u16string a, b;
        for (size_t i = 0; i < n; ++i) {
            a += char16_t(first + i % 26);
            b += char16_t(first + (i * 11 + 5) % 26);
        }
        const QByteArray key = icuKey(a);
        const QByteArray around = ruled(a, {});
        const qsizetype lead = qsizetype(n), after = p.lastBytes ? qsizetype(n) : 0;
        if (key.size() <= lead + after || !key.startsWith(around.first(lead)) || !key.endsWith(around.sliced(lead)))
            return p;
        const QByteArray tailOfN = key.sliced(lead, key.size() - lead - after);
        if (icuKey(b) != ruled(b, tailOfN) || p.tails.size() + tailOfN.size() > UINT16_MAX)
            return p;
        p.tails += tailOfN;
        p.tailEnd[n] = uint16_t(p.tails.size());
    }
    // Every pair of letters.
    for (char16_t x = first; x <= first + 25; ++x)
        for (char16_t y = first; y <= first + 25; ++y) {
            const std::u16string s { x, y };
            if (icuKey(s) != ruled(s, p.tails.mid(p.tailEnd[1], p.tailEnd[2] - p.tailEnd[1])))
                return p;
        }
    p.usable = true;
    return p;
}

const Collator& Collator::forLcid(uint32_t lcid, bool caseSensitive)
{
    thread_local std::map<std::pair<uint32_t, bool>, std::unique_ptr<Collator>> cache;
    std::unique_ptr<Collator>& slot = cache[{ lcid, caseSensitive }];
    if (!slot)
        slot = std::make_unique<Collator>(lcid, caseSensitive);
    return *slot;
}

int Collator::compare(const char16_t* a, size_t na, const char16_t* b, size_t nb) const
{
    if (!collator_)
        return compareUnits(a, na, b, nb);
    const size_t la = std::min(na, kMaxIcuLength);
    const size_t lb = std::min(nb, kMaxIcuLength);
    const UCollationResult r = ucol_strcoll(collator_, reinterpret_cast<const UChar*>(a), int32_t(la),
        reinterpret_cast<const UChar*>(b), int32_t(lb));
    if (r != UCOL_EQUAL || (la == na && lb == nb))
        return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
    return compareUnits(a, na, b, nb);
}

int Collator::compare(QStringView a, QStringView b) const
{
    return compare(units(a), size_t(a.size()), units(b), size_t(b.size()));
}

QByteArray Collator::sortKey(QStringView s) const
{
    QByteArray key;
    appendSortKey(s, key);
    return key;
}

size_t Collator::appendSortKey(QStringView s, QByteArray& out) const
{
    const size_t len = std::min(size_t(s.size()), kMaxIcuLength);
    const qsizetype start = out.size();
    if (!collator_) {
        // No order data: the code units, big-endian, order as compare() does.
        out.resize(start + qsizetype(len * 2));
        char* d = out.data() + start;
        for (size_t i = 0; i < len; ++i) {
            *d++ = char(s[qsizetype(i)].unicode() >> 8);
            *d++ = char(s[qsizetype(i)].unicode() & 0xFF);
        }
        return len * 2;
    }
    // A word of the letters a to z alone, or of A to Z alone (words counted
    // in capitals), keyed from a table of ICU's own keys.
    const char16_t first = len > 0 && isPlainLetter(s[0].unicode(), u'A') ? u'A' : u'a';
    if (len > 0 && len <= PlainLetters::kLongest
        && std::all_of(s.begin(), s.begin() + qsizetype(len), [&](QChar c) { return isPlainLetter(c.unicode(), first); })) {
        const PlainLetters& p = plainLetters(first == u'A');
        if (p.usable) {
            const size_t tail = size_t(p.tailEnd[len] - p.tailEnd[len - 1]);
            const size_t size = len + tail + (p.lastBytes ? len : 0);
            out.resize(start + qsizetype(size));
            char* d = out.data() + start;
            for (size_t i = 0; i < len; ++i)
                *d++ = char(p.primary[s[qsizetype(i)].unicode() - first]);
            std::memcpy(d, p.tails.constData() + p.tailEnd[len - 1], tail);
            d += tail;
            for (size_t i = 0; i < len && p.lastBytes; ++i)
                *d++ = char(p.last[s[qsizetype(i)].unicode() - first]);
            return size;
        }
    }
    const UChar* text = reinterpret_cast<const UChar*>(s.utf16());
    // Most keys fit a buffer at hand and are appended as they are; a longer
    // one is asked again with its size.
    constexpr int32_t kGuess = 256;
    uint8_t atHand[kGuess];
    int32_t need = ucol_getSortKey(collator_, text, int32_t(len), atHand, kGuess);
    if (need > 0 && need <= kGuess) {
        out.append(reinterpret_cast<const char*>(atHand), need - 1); // without the closing 0
        return size_t(need - 1);
    }
    if (need > kGuess) {
        out.resize(start + need);
        const int32_t got = ucol_getSortKey(
            collator_, text, int32_t(len), reinterpret_cast<uint8_t*>(out.data() + start), need);
        need = got > 0 && got <= need ? got : 0;
    }
    if (need <= 0) {
        out.resize(start);
        return 0;
    }
    out.resize(start + need - 1); // without the closing 0
    return size_t(need - 1);
}

size_t Collator::caseInsensitiveLength(const char* key, size_t n) const
{
    // Without order data the key is the code units, for either case rule.
    if (!collator_ || !caseSensitive_)
        return n;
    // Letters, 1, accents, 1, case and variant forms: the key ends before the
    // second level separator.
    const void* first = std::memchr(key, 1, n);
    if (!first)
        return n;
    const auto afterFirst = size_t(static_cast<const char*>(first) - key) + 1;
    const void* second = std::memchr(key + afterFirst, 1, n - afterFirst);
    return second ? size_t(static_cast<const char*>(second) - key) : n;
}

bool sameWord(const Collator& collator, QStringView a, QStringView b)
{
    // Identical code units always collate equal; the collator is asked all the
    // same so the rule reads as it is meant.
    return compareUnits(units(a), size_t(a.size()), units(b), size_t(b.size())) == 0
        && collator.compare(a, b) == 0;
}

int compareWords(const Collator& collator, QStringView a, QStringView b)
{
    const int r = collator.compare(a, b);
    if (r != 0)
        return r;
    return compareUnits(units(a), size_t(a.size()), units(b), size_t(b.size()));
}

QByteArray wordSortKey(const Collator& collator, QStringView s)
{
    QByteArray key;
    appendWordSortKey(collator, s, key);
    return key;
}

size_t appendWordSortKey(const Collator& collator, QStringView s, QByteArray& out)
{
    // The collator's key holds no zero byte; a 0 ends it, so a key that is a
    // prefix of another still sorts first, and the code units only decide
    // between words the collator finds equal.
    const size_t collatorPart = collator.appendSortKey(s, out);
    const qsizetype start = out.size();
    out.resize(start + 1 + 2 * s.size());
    char* d = out.data() + start;
    *d++ = '\0';
    for (QChar c : s) {
        *d++ = char(c.unicode() >> 8);
        *d++ = char(c.unicode() & 0xFF);
    }
    return collatorPart;
}

int compareStringW(uint32_t lcid, uint32_t flags, const char16_t* a, int na, const char16_t* b, int nb)
{
    if (na < -1 || nb < -1 || (!a && na != 0) || (!b && nb != 0))
        return 0;
    const size_t la = na == -1 ? std::char_traits<char16_t>::length(a) : size_t(na);
    const size_t lb = nb == -1 ? std::char_traits<char16_t>::length(b) : size_t(nb);
    const Collator& collator = Collator::forLcid(lcid, !(flags & NORM_IGNORECASE));
    return collator.compare(a ? a : u"", la, b ? b : u"", lb) + 2;
}

int compareStringA(uint32_t lcid, uint32_t flags, const QString& a, const QString& b)
{
    const Collator& collator = Collator::forLcid(lcid, !(flags & NORM_IGNORECASE));
    return collator.compare(a, b) + 2;
}

} // namespace kv
