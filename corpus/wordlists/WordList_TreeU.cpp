/*
 * Counts a corpus's words into a table of distinct keys while reading text buffers whose
 * characters come with kind codes, then builds the word list from the kept records. A caller runs
 * StartText, one or more Processed_Buffer calls and EndText for each text, then OverallStats and
 * MakeEntries; Clear empties everything but the settings. Processed_Buffer finds words and unit
 * markers, countPlainWord or countWord applies the length, stop, number and tag rules, and addKey
 * looks the key up in TExactKeyIndex, an open-addressed table whose slots hold either the counts
 * themselves or, when a change-word plug-in joins spellings, a record number into hot_. Each
 * record also owns one row of per-division frequencies, from which MakeEntries works out
 * dispersion.
 */
#include "WordList_TreeU.h"

#include "locale_order.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <sys/mman.h>
#include <map>

namespace {

// Kind-array values (FileBufHandler.h).
constexpr uint16_t kDigit = 0x4;
constexpr uint16_t kPunct = 0x10;
constexpr uint16_t kAlpha = 0x100;
constexpr uint16_t kDefined = 0x200;

// A kind with the top bit set is a unit marker; its marker number is in the low byte.
bool isMarker(uint16_t k)
{
    return (k & 0x8000) != 0;
}
// Tag characters have kinds 0x800 to 0xFFF; the part above 0x800 is the tag number, and 0 there
// means a tag character without a number, which ends a word.
bool isTagChar(uint16_t k)
{
    return !isMarker(k) && (k & 0xF800) == 0x800;
}
int tagNumber(uint16_t k)
{
    return k - 0x800;
}
bool isDefinedDigit(uint16_t k)
{
    return !isMarker(k) && (k & (kDefined | kDigit)) == (kDefined | kDigit);
}
bool isDefinedAlpha(uint16_t k)
{
    return !isMarker(k) && (k & (kDefined | kAlpha)) == (kDefined | kAlpha);
}
// A kind of exactly kDefined (no digit, letter or other class bit) may sit inside a word but
// cannot start one.
bool isOnlyDefined(uint16_t k)
{
    return k == kDefined;
}

// Each end marker is its start marker plus one; Processed_Buffer relies on this when it looks up
// hasEnd[m + 1].
enum Marker : int {
    mSentenceStart = 14,
    mSentenceEnd,
    mParagraphStart,
    mParagraphEnd,
    mHeadingStart,
    mHeadingEnd,
    mSectionStart,
    mSectionEnd,
};

// The exact key of a record: the word alone when it has no tag, else word, tag
// text and tag number separated by zero units (which no word holds), so that no
// two different triples give one key.
std::u16string keyOf(const QString& w, const QString& prefix, int tag)
{
    std::u16string k;
    k.reserve(size_t(w.size() + prefix.size() + 3));
    k.append(reinterpret_cast<const char16_t*>(w.utf16()), size_t(w.size()));
    if (prefix.isEmpty() && tag == 0)
        return k;
    k.push_back(u'\0');
    k.append(reinterpret_cast<const char16_t*>(prefix.utf16()), size_t(prefix.size()));
    k.push_back(u'\0');
    k.push_back(char16_t(tag));
    return k;
}

// Stores a unit count, mean and sample standard deviation from running sums: units of 10 and 20
// words give sum 30, sumsq 500, mean 15 and sd sqrt((500 - 2*225)/1), about 7.07. An n of 0 sets
// only the count.
void addUnit(kv::TUnitLengthStats& into, double sum, double sumsq, int32_t n)
{
    into.count = n;
    if (n <= 0)
        return;
    const double mean = sum / n;
    into.mean = float(mean);
    // The max with 0 keeps rounding from giving a negative variance when every unit has the same
    // size.
    into.sd = n < 2 ? 0.0f : float(std::sqrt(std::max(0.0, (sumsq - n * mean * mean) / (n - 1))));
}

} // namespace

uint32_t TExactKeyIndex::Hash(const char16_t* k, size_t n)
{
    // Eight bytes at a time, multiplied and folded; the length is mixed in so
    // that keys differing only by trailing zero units differ.
    uint64_t h = 0x9E3779B97F4A7C15ull ^ (uint64_t(n) * 0xFF51AFD7ED558CCDull);
    size_t i = 0;
    // memcpy reads four UTF-16 units as one 64-bit word without needing alignment; the zero to
    // three leftover units are packed into tail.
    for (; i + 4 <= n; i += 4) {
        uint64_t v;
        std::memcpy(&v, k + i, 8);
        h = (h ^ v) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
    }
    uint64_t tail = 0;
    for (; i < n; ++i)
        tail = (tail << 16) | k[i];
    h = (h ^ tail) * 0x94D049BB133111EBull;
    h ^= h >> 32;
    return uint32_t(h);
}

bool TExactKeyIndex::sameKey(const Slot& s, const char16_t* k, size_t n) const
{
    // sized is the key length plus one, so that 0 can mean an empty slot; a different length can
    // never be the same key.
    if (s.sized != n + 1)
        return false;
    // Keys of at most kInlineUnits units live in the slot itself; longer ones are an offset into
    // arena_, an offset rather than a pointer so that arena_ may reallocate.
    const char16_t* have = n <= kInlineUnits ? s.key.units : arena_.data() + s.key.offset;
    return std::memcmp(have, k, n * 2) == 0;
}

TExactKeyIndex::Slot& TExactKeyIndex::FindOrAdd(
    const char16_t* k, size_t n, uint32_t hash, int32_t value, bool& isNew)
{
    // Grows before adding once the table would pass 70% full: with 1024 slots up to 716 keys fit,
    // and the 717th doubles the size. An empty table (size 0) grows to 1024 here, so the mask
    // below is always a power of two minus one.
    if (size_t(count_ + 1) * 10 > size_ * 7)
        grow();
    const size_t mask = size_ - 1;
    // Linear probing from the hash's low bits; the load limit means an empty slot is always
    // reached.
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot& s = slots_[at];
        // A new key takes the caller's value and zeroed counts.
        if (s.sized == 0) {
            s.hash = hash;
            s.sized = uint32_t(n + 1);
            s.value = value;
            s.counts = {};
            if (n <= kInlineUnits) {
                std::copy_n(k, n, s.key.units);
            } else {
                s.key.offset = uint32_t(arena_.size());
                arena_.insert(arena_.end(), k, k + n);
            }
            ++count_;
            isNew = true;
            return s;
        }
        // The stored hash is compared first, so most mismatches skip the key comparison.
        if (s.hash == hash && sameKey(s, k, n)) {
            isNew = false;
            return s;
        }
    }
}

void TExactKeyIndex::FreeSlots::operator()(Slot* p) const
{
    munmap(p, bytes);
}

void TExactKeyIndex::grow()
{
    const size_t oldSize = size_;
    const size_t newSize = std::max<size_t>(1024, oldSize * 2);
    const size_t bytes = newSize * sizeof(Slot);
    // Fresh anonymous memory reads as zero: every slot starts empty untouched.
    void* raw = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
#ifdef MADV_HUGEPAGE
    madvise(raw, bytes, MADV_HUGEPAGE);
#endif
    // old first owns the new block; after the swap it owns the previous slots together with their
    // own deleter size and unmaps them on return, while slots_ holds the new ones.
    std::unique_ptr<Slot[], FreeSlots> old(static_cast<Slot*>(raw), FreeSlots { bytes });
    old.swap(slots_);
    size_ = newSize;
    const size_t mask = newSize - 1;
    // Keys are already distinct, so rehashing only probes for an empty slot and never compares
    // keys; arena offsets stay valid because arena_ is untouched.
    for (size_t i = 0; i < oldSize; ++i) {
        const Slot& s = old[i];
        if (s.sized == 0)
            continue;
        size_t at = s.hash & mask;
        while (slots_[at].sized != 0)
            at = (at + 1) & mask;
        slots_[at] = s;
    }
}

// Unmaps the slots; the next FindOrAdd grows from size 0 to 1024 again.
void TExactKeyIndex::Clear()
{
    slots_.reset();
    size_ = 0;
    arena_.clear();
    count_ = 0;
}

// Answers 1 - CV / sqrt(n - 1), clamped to 0..1, where CV is the population standard deviation
// over the mean of the per-division counts: counts {5, 5} give 1 (evenly spread), while {10, 0}
// give mean 5, sd 5, CV 1 and so 0. Fewer than two divisions or no occurrences give 0.
float DispersionValue(const std::vector<int32_t>& counts)
{
    const size_t n = counts.size();
    if (n < 2)
        return 0.0f;
    double sum = 0;
    for (int32_t c : counts)
        sum += c;
    if (sum <= 0)
        return 0.0f;
    const double mean = sum / double(n);
    double var = 0;
    for (int32_t c : counts)
        var += (c - mean) * (c - mean);
    const double v = std::sqrt(var / double(n)) / mean;
    return float(std::clamp(1.0 - v / std::sqrt(double(n - 1)), 0.0, 1.0));
}

// Finds the division holding a byte position: starts must be ascending, and the answer is the last
// start not above pos. With starts {0, 100, 200}, pos 150 finds 200 as the first greater start and
// answers 1; a pos before the first start, negative, or at or past totalBytes answers -1.
int CorrectDivision(const std::vector<int64_t>& starts, int64_t totalBytes, int64_t pos)
{
    if (starts.empty() || pos < 0 || pos >= totalBytes)
        return -1;
    const auto it = std::upper_bound(starts.begin(), starts.end(), pos);
    return int(it - starts.begin()) - 1;
}

TWordlistTree::TWordlistTree(TWordlistMakeSettings settings)
    : s_(std::move(settings))
{
    // A negative section size is stored as a basis of 0.
    overall_.sttr_basis = uint16_t(std::max<int16_t>(0, s_.wl.sttrSection));
}

// Resets the per-text counters and open units; the corpus totals, the index and the records carry
// over. file_number must grow from text to text, since foundMatch counts a new text for a record
// only when the record's stored file number is smaller.
void TWordlistTree::StartText(int32_t file_number)
{
    text_ = {};
    text_.sttr_basis = overall_.sttr_basis;
    file_number_ = file_number;
    textRunningWords_ = 0;
    sectionWords_ = sectionTypes_ = 0;
    sttrSum_ = sttrSumSq_ = 0;
    sttrN_ = 0;
    sentence_ = paragraph_ = heading_ = section_ = {};
    inHeading_ = false;
}

// A unit with no words adds nothing, so repeated or adjacent markers do not count empty sentences
// or paragraphs.
void TWordlistTree::closeUnit(UnitCounter& u)
{
    if (u.words > 0) {
        u.sum += u.words;
        u.sumsq += double(u.words) * u.words;
        ++u.n;
    }
    u.words = 0;
}

void TWordlistTree::handleMarker(int marker)
{
    switch (marker) {
    case mSentenceStart:
    case mSentenceEnd:
        // Sentence markers inside a heading drop the words so far rather than counting a sentence.
        if (!inHeading_)
            closeUnit(sentence_);
        else
            sentence_.words = 0;
        break;
    case mParagraphStart:
    case mParagraphEnd:
        closeUnit(paragraph_);
        break;
    case mHeadingStart:
        closeUnit(heading_);
        inHeading_ = true;
        break;
    case mHeadingEnd:
        closeUnit(heading_);
        inHeading_ = false;
        // The heading's words are not carried into the first sentence after it.
        sentence_.words = 0;
        break;
    case mSectionStart:
    case mSectionEnd:
        closeUnit(section_);
        break;
    default:
        break;
    }
}

// Adds the section's distinct-word count to the sttr sums of both this text and the corpus, then
// starts a new section.
void TWordlistTree::foldSection()
{
    // The distinct words of a full section of sttr_basis running words.
    sttrSum_ += sectionTypes_;
    sttrSumSq_ += double(sectionTypes_) * sectionTypes_;
    ++sttrN_;
    oSttrSum_ += sectionTypes_;
    oSttrSumSq_ += double(sectionTypes_) * sectionTypes_;
    ++oSttrN_;
    sectionWords_ = sectionTypes_ = 0;
}

// Answers false when stopRequested says so, which is checked every 1024 words and at the end;
// words still queued when it stops mid-buffer are not counted.
bool TWordlistTree::Processed_Buffer(const char16_t* buf, const uint16_t* wchar_types,
    int64_t len_in_characters, int64_t start_of_buffer, const std::function<int64_t(int64_t)>& bytePos)
{
    // Which end markers the chunk has: a start marker closes a unit only when
    // the chunk has no end markers of its kind. Looked for at the first start
    // marker only, so chunks without markers are read once.
    bool hasEnd[22] = {};
    bool endsKnown = false;
    const bool dividing = !s_.byteDivisions.empty();
    // Without divisions every position is 0 and divisionOf answers -1; without bytePos the
    // character index stands for the byte offset within the buffer.
    const auto posOf
        = [&](int64_t i) { return dividing ? start_of_buffer + (bytePos ? bytePos(i) : i) : int64_t(0); };

    // Words and markers are found a few steps ahead of their counting, so that
    // the index slot of a plain word is on its way in while earlier words count.
    struct Found {
        int64_t start, end;
        int tag; // tag number; -1: a marker (start holds its number)
        bool isNumber, plain;
        uint32_t hash;
    };
    // A ring of 16 found items: push counts the oldest once the ring is full, so counting trails
    // finding by 16 items and the order of words and markers is kept.
    constexpr size_t kAhead = 16;
    Found ahead[kAhead];
    size_t head = 0, queued = 0;
    uint32_t words = 0;
    const auto countOne = [&](const Found& f) {
        // A marker is handled in its queued order among the words, so unit counts see exactly the
        // words before it.
        if (f.tag < 0) {
            handleMarker(int(f.start));
            return;
        }
        if (f.plain)
            countPlainWord(buf + f.start, f.end - f.start, f.isNumber, posOf(f.start), f.hash);
        else {
            // The word's characters without tag characters, and the tag's.
            QString word, tagText;
            // Tag characters are gathered in front of the word, so countWord gets the tag text
            // first wherever those characters stood in the word.
            for (int64_t j = f.start; j < f.end; ++j)
                (isTagChar(wchar_types[j]) ? tagText : word).append(QChar(buf[j]));
            countWord(tagText + word, f.tag, f.isNumber, posOf(f.start));
        }
    };
    const auto push = [&](const Found& f) {
        if (queued == kAhead) {
            countOne(ahead[head]);
            head = (head + 1) % kAhead;
            --queued;
        }
        ahead[(head + queued) % kAhead] = f;
        ++queued;
    };

    const int minLength = std::max<int>(s_.wl.minWordLength, 0);
    int64_t i = 0;
    while (i < len_in_characters) {
        const uint16_t k = wchar_types[i];
        if (isMarker(k)) {
            // Only marker numbers 14 to 21 are acted on; any other marker is skipped.
            const int m = k & 0xFF;
            const bool isStart
                = m == mSentenceStart || m == mParagraphStart || m == mHeadingStart || m == mSectionStart;
            // The whole buffer is scanned for end markers once, at the first start marker seen.
            if (isStart && !endsKnown) {
                for (int64_t j = 0; j < len_in_characters; ++j) {
                    const uint16_t c = wchar_types[j];
                    if (isMarker(c) && (c & 0xFF) >= mSentenceStart && (c & 0xFF) <= mSectionEnd)
                        hasEnd[c & 0xFF] = true;
                }
                endsKnown = true;
            }
            // End markers always close their unit; a start marker closes it only when this buffer
            // has no matching end marker, so a sentence between markers 14 and 15 is closed by 15
            // alone and not twice.
            if (m >= mSentenceStart && m <= mSectionEnd && (!isStart || !hasEnd[m + 1]))
                push({ m, 0, -1, false, false, 0 });
            ++i;
            continue;
        }
        // A word begins at a numbered tag character, a digit or a letter; any other character is
        // skipped.
        const bool starts = (isTagChar(k) && tagNumber(k) != 0) || isDefinedDigit(k) || isDefinedAlpha(k);
        if (!starts) {
            ++i;
            continue;
        }
        const int64_t start = i;
        int64_t cut = -1; // first tag character without a number
        bool isNumber = false, hasTagChars = false;
        int tag = 0;
        // The word runs over tag characters, digits, letters and bare-defined characters; the
        // first tag number seen becomes the word's tag, and a tag character without a number cuts
        // the word there although the scan goes on past it.
        for (; i < len_in_characters; ++i) {
            const uint16_t c = wchar_types[i];
            if (isTagChar(c)) {
                hasTagChars = true;
                if (tagNumber(c) == 0) {
                    if (cut < 0)
                        cut = i;
                } else if (tag == 0)
                    tag = tagNumber(c);
            } else if (isDefinedDigit(c))
                isNumber = true;
            else if (!isDefinedAlpha(c) && !isOnlyDefined(c))
                break;
        }
        const int64_t end = cut >= 0 ? cut : i;
        if (end <= start)
            continue;
        // Only words with no tag characters, no leading '<' and no stop list take the fast path
        // through countPlainWord.
        const bool plain = !hasTagChars && buf[start] != u'<' && !s_.isStopWord;
        uint32_t hash = 0;
        const int64_t n = end - start;
        // The hash is worked out early only when the word will be counted under its own key (long
        // enough, not a removed number, not too long), so its index slot can be prefetched;
        // otherwise 0 leaves the hashing to countPlainWord.
        if (plain && n >= minLength && !(isNumber && !s_.includeNumbers)
            && !(s_.wl.maxWordLength > 0 && n > s_.wl.maxWordLength)) {
            hash = TExactKeyIndex::Hash(buf + start, size_t(n));
            index_.Prefetch(hash);
        }
        push({ start, end, tag, isNumber, plain, hash });
        // The stop check runs on every 1024th word.
        if ((++words & 1023) == 0 && stopRequested && stopRequested())
            return false;
    }
    // Drains the ring in order after the last character.
    for (; queued > 0; --queued, head = (head + 1) % kAhead)
        countOne(ahead[head]);
    return !(stopRequested && stopRequested());
}

void TWordlistTree::countWord(QString full, int tagNumber, bool number, int64_t bytePosition)
{
    // Split "<tag>word": the tag text (kept tag characters, or a "<...>" that
    // reached the word) and the word.
    QString tagText;
    // A leading '<...>' becomes the tag text; a '<' with no '>' after it stays part of the word.
    if (full.startsWith(u'<')) {
        const qsizetype close = full.indexOf(u'>', 1);
        if (close > 0) {
            tagText = full.left(close + 1);
            full = full.mid(close + 1);
            ATextHasTags = true;
        }
    }
    QString& word = full;
    if (word.isEmpty() && tagText.isEmpty())
        return;
    // Length without tag characters; too short: not counted at all.
    const qsizetype len = word.size();
    // Length checks use the word without its tag text; a too-short word is not a running word
    // either.
    if (len < s_.wl.minWordLength)
        return;
    // Stop words count toward the corpus total only, not toward the text, units, sections or word
    // lengths.
    if (s_.isStopWord && s_.isStopWord(word)) {
        ++totalRunningWords_; // a running word of the corpus, not of the text
        return;
    }
    // Numbers being removed are still running words and are counted under the key "#".
    if (countAsRunningWord(len, number))
        word = QStringLiteral("#");
    // Too-long words are dropped when exactWordLength is set, else cut to max - 1 characters plus
    // '+': with a maximum of 10, a 14-character word keeps 9 characters and '+', 10 in all.
    if (s_.wl.maxWordLength > 0 && word.size() > s_.wl.maxWordLength) {
        if (s_.exactWordLength)
            word.clear();
        else
            word = word.left(s_.wl.maxWordLength - 1) + u'+';
    }
    // Under wltt_tag_instead an empty word may still be added under its tag.
    if (!word.isEmpty() || s_.tagTreatment == wltt_tag_instead) {
        const QString display = tagNumber > 0 && s_.tagDisplay ? s_.tagDisplay(tagNumber) : QString();
        const QString shown = display.isEmpty() ? tagText : display;
        switch (s_.tagTreatment) {
        // The key joins word and shown tag text; the tag number joins it only when tag text was
        // found.
        case wltt_tag_as_prefix:
            addToTree(word, shown, tagText.isEmpty() ? 0 : tagNumber, bytePosition);
            break;
        case wltt_tag_instead:
            // The shown tag stands for the word; when there is none the word is counted alone.
            if (!shown.isEmpty())
                addToTree(shown, QString(), tagNumber, bytePosition);
            else if (!word.isEmpty())
                addToTree(word, QString(), 0, bytePosition);
            break;
        case wltt_only_tagged:
            // Only words with a tag number are added; the others are running words only.
            if (tagNumber > 0 && !word.isEmpty())
                addToTree(word, shown, tagNumber, bytePosition);
            break;
        default:
            if (!word.isEmpty())
                addToTree(word, QString(), 0, bytePosition);
        }
    }
    // Each full section of sttrSection counted words folds its distinct-word count into the sttr
    // sums.
    if (s_.wl.sttrSection > 0 && sectionWords_ >= s_.wl.sttrSection)
        foldSection();
}

// Counts one running word in every tally and answers true when it is a number to be replaced by
// "#". Lengths above kv::kMaxCountedWordLength share slot 0 of word_lengths.
bool TWordlistTree::countAsRunningWord(qsizetype len, bool number)
{
    ++totalRunningWords_;
    ++textRunningWords_;
    ++text_.running_words;
    ++sentence_.words;
    ++paragraph_.words;
    ++heading_.words;
    ++section_.words;
    ++countedWords_;
    ++sectionWords_;
    if (len <= kv::kMaxCountedWordLength)
        ++text_.word_lengths[len];
    else
        ++text_.word_lengths[0];
    if (number && !s_.includeNumbers) {
        ++text_.numbers_removed;
        return true;
    }
    ++text_.tokens_used;
    return false;
}

void TWordlistTree::countPlainWord(
    const char16_t* p, int64_t n, bool number, int64_t bytePosition, uint32_t hash)
{
    // A word without tags and with no stop list: its key is the word itself,
    // looked up in place, so a word already counted costs no allocation. hash
    // is the word's, when the word is its own key (0: not worked out).
    if (n < s_.wl.minWordLength)
        return;
    const char16_t* key = p;
    size_t keyLength = size_t(n);
    bool hashed = hash != 0;
    // A removed number goes under "#", whose hash is worked out below.
    if (countAsRunningWord(qsizetype(n), number)) {
        key = u"#";
        keyLength = 1;
        hashed = false;
    }
    bool add = true;
    // Cut keys are built in keyScratch_; when exactWordLength is set they are built but not added.
    if (s_.wl.maxWordLength > 0 && int64_t(keyLength) > s_.wl.maxWordLength) {
        add = !s_.exactWordLength;
        keyScratch_.assign(key, size_t(s_.wl.maxWordLength - 1));
        keyScratch_.push_back(u'+');
        key = keyScratch_.data();
        keyLength = keyScratch_.size();
        hashed = false;
    }
    // Plain words have no tag, so under wltt_only_tagged they are running words only.
    if (add && s_.tagTreatment != wltt_only_tagged)
        addKey(key, keyLength, hashed ? hash : TExactKeyIndex::Hash(key, keyLength), keyLength, bytePosition);
    if (s_.wl.sttrSection > 0 && sectionWords_ >= s_.wl.sttrSection)
        foldSection();
}

int TWordlistTree::divisionOf(int64_t bytePosition) const
{
    return s_.byteDivisions.empty() ? -1 : CorrectDivision(s_.byteDivisions, total_bytes, bytePosition);
}

// wordLength tells recordOf where the word ends inside the key.
void TWordlistTree::addToTree(const QString& word, const QString& prefix, int tagNumber, int64_t bytePosition)
{
    const std::u16string key = keyOf(word, prefix, tagNumber);
    addKey(key.data(), key.size(), TExactKeyIndex::Hash(key.data(), key.size()), size_t(word.size()),
        bytePosition);
}

void TWordlistTree::addKey(
    const char16_t* key, size_t n, uint32_t hash, size_t wordLength, int64_t bytePosition)
{
    // key: the word alone, or word, 0, tag text, 0, tag number (keyOf).
    const int division = divisionOf(bytePosition);
    bool isNew = false;
    // A new key is given the next record number as its value; with a change-word plug-in that
    // value is replaced below.
    TExactKeyIndex::Slot& slot = index_.FindOrAdd(key, n, hash, RecordCount(), isNew);
    // Without the plug-in each slot holds its record's counts; with it the counts live in hot_,
    // indexed by record, so that several slots can share one record.
    const bool joining = bool(s_.changeWord); // several spellings may share a record
    if (!isNew) {
        // A value of -1 marks a spelling the plug-in dropped; its later occurrences stay running
        // words but join no record.
        if (slot.value >= 0)
            foundMatch(slot.value, joining ? hot_[size_t(slot.value)] : slot.counts, division);
        return; // else dropped by the plug-in
    }
    if (!joining) {
        newRecord(key, n, wordLength, division, slot.counts);
        return;
    }
    const Wordlist_tree_rec spelling = recordOf(key, n, wordLength);
    // The plug-in is asked once per spelling; its answer decides the record
    // every occurrence of the spelling counts in, so joined words share all
    // their counts (frequency, texts, divisions) exactly.
    std::optional<QString> changed;
    try {
        changed = s_.changeWord(spelling.w);
    } catch (...) {
        changed.reset(); // a plug-in that throws drops the word
    }
    // A missing or empty answer drops the spelling for good, since the plug-in is not asked again.
    if (!changed || changed->isEmpty()) {
        slot.value = -1;
        return;
    }
    // The changed word keeps the spelling's tag text and tag number, so joined words under
    // different tags stay apart.
    const std::u16string finalKey = keyOf(*changed, spelling.prefixo_or_tag, spelling.tag_number_1Based);
    bool finalNew = false;
    // final_ maps each changed key to one record: two spellings changed to the same word find the
    // same target, and only the first makes the record.
    const int32_t target
        = final_
              .FindOrAdd(finalKey.data(), finalKey.size(),
                  TExactKeyIndex::Hash(finalKey.data(), finalKey.size()), RecordCount(), finalNew)
              .value;
    slot.value = target;
    if (finalNew) {
        hot_.emplace_back();
        newRecord(finalKey.data(), finalKey.size(), size_t(changed->size()), division, hot_.back());
    } else
        foundMatch(target, hot_[size_t(target)], division);
}

// Splits a key made by keyOf: with word "cat", tag text "<N>" and tag 5 the key has 9 units; the
// tag text is the 3 units from offset 4 (9 - 3 - 3) and the tag is the last unit.
Wordlist_tree_rec TWordlistTree::recordOf(const char16_t* key, size_t n, size_t wordLength)
{
    // key: the word alone, or word, 0, tag text, 0, tag number (keyOf).
    Wordlist_tree_rec r;
    r.w = QString::fromUtf16(key, qsizetype(wordLength));
    if (n > wordLength) {
        r.prefixo_or_tag = QString::fromUtf16(key + wordLength + 1, qsizetype(n - wordLength - 3));
        r.tag_number_1Based = key[n - 1];
    }
    return r;
}

// Record numbers are handed out in order; each record gets a zeroed row of one count per division,
// laid out record after record, and its counts start at one occurrence in one text, last seen at
// the current word.
int32_t TWordlistTree::newRecord(
    const char16_t* key, size_t n, size_t wordLength, int division, TWordCounts& c)
{
    // Only the key is kept; the strings are made for the kept words at the end.
    const auto r = RecordCount();
    recordKeys_.push_back({ uint32_t(recordUnits_.size()), uint32_t(n), uint32_t(wordLength) });
    recordUnits_.insert(recordUnits_.end(), key, key + n);
    c = { 1, 1, file_number_, int32_t(countedWords_) };
    const size_t divisions = s_.byteDivisions.size();
    if (divisions > 0) {
        divisionFreqs_.resize(divisionFreqs_.size() + divisions, 0);
        if (division >= 0)
            divisionFreqs_[size_t(r) * divisions + size_t(division)] = 1;
    }
    ++text_.types;
    ++sectionTypes_;
    return r;
}

// A record last seen in an earlier file is new to this text and this section; otherwise it is new
// to the section when its last occurrence was at or before the section's start. With countedWords_
// 2500 and sectionWords_ 500 the section began after word 2000, so a word last seen at 1800 adds a
// section type and one seen at 2100 does not.
void TWordlistTree::foundMatch(int32_t record, TWordCounts& r, int division)
{
    ++r.f;
    if (division >= 0)
        ++divisionFreqs_[size_t(record) * s_.byteDivisions.size() + size_t(division)];
    if (r.file_number < file_number_) {
        ++text_.types;
        ++r.n_files;
        r.file_number = file_number_;
        ++sectionTypes_;
    } else if (r.run_w <= countedWords_ - sectionWords_)
        ++sectionTypes_; // first time in this section
    r.run_w = int32_t(countedWords_);
}

void TWordlistTree::finishUnit(const UnitCounter& u, kv::TUnitLengthStats& out)
{
    addUnit(out, u.sum, u.sumsq, u.n);
}

// Closes this text's open units, adds its sums and counts into the corpus totals and answers its
// statistics; it belongs after the text's last Processed_Buffer call.
TOne_text_stats_rec TWordlistTree::EndText(int64_t textBytes)
{
    // Units still open at the end of the text end there.
    for (UnitCounter* u : { &sentence_, &paragraph_, &heading_, &section_ })
        closeUnit(*u);
    for (auto [t, o] : { std::pair { &sentence_, &oSentence_ }, { &paragraph_, &oParagraph_ },
             { &heading_, &oHeading_ }, { &section_, &oSection_ } }) {
        o->sum += t->sum;
        o->sumsq += t->sumsq;
        o->n += t->n;
    }
    finishUnit(sentence_, text_.sentences);
    finishUnit(paragraph_, text_.paragraphs);
    finishUnit(heading_, text_.headings);
    finishUnit(section_, text_.sections);
    addUnit(text_.sttr, sttrSum_, sttrSumSq_, sttrN_);
    // Text sizes above UINT32_MAX are held at UINT32_MAX, here and in the corpus total.
    text_.text_size = uint32_t(std::min<int64_t>(textBytes, UINT32_MAX));
    text_.words_in_list = text_.tokens_used;
    overall_.running_words += text_.running_words;
    overall_.tokens_used += text_.tokens_used;
    overall_.words_in_list += text_.words_in_list;
    overall_.numbers_removed += text_.numbers_removed;
    overall_.text_size = uint32_t(std::min<int64_t>(int64_t(overall_.text_size) + textBytes, UINT32_MAX));
    for (int n = 0; n <= kv::kMaxCountedWordLength; ++n)
        overall_.word_lengths[n] += text_.word_lengths[n];
    double mean = 0, sd = 0;
    kv::MeanAndSDWordLength(text_, mean, sd);
    text_.word_length = { text_.running_words, float(mean), float(sd) };
    return text_;
}

// Works out the corpus statistics from the totals without changing them; types is every record
// made, before the frequency filters of MakeEntries.
TOne_text_stats_rec TWordlistTree::OverallStats() const
{
    TOne_text_stats_rec o = overall_;
    o.types = RecordCount();
    finishUnit(oSentence_, o.sentences);
    finishUnit(oParagraph_, o.paragraphs);
    finishUnit(oHeading_, o.headings);
    finishUnit(oSection_, o.sections);
    addUnit(o.sttr, oSttrSum_, oSttrSumSq_, oSttrN_);
    double mean = 0, sd = 0;
    kv::MeanAndSDWordLength(o, mean, sd);
    o.word_length = { o.running_words, float(mean), float(sd) };
    return o;
}

// Empties records, counts and both indexes and resets the corpus totals; the settings stay, and
// per-text state is reset by the next StartText.
void TWordlistTree::Clear()
{
    recordKeys_.clear();
    recordUnits_.clear();
    hot_.clear();
    divisionFreqs_.clear();
    index_.Clear();
    final_.Clear();
    overall_ = {};
    overall_.sttr_basis = uint16_t(std::max<int16_t>(0, s_.wl.sttrSection));
    oSttrSum_ = oSttrSumSq_ = 0;
    oSttrN_ = 0;
    oSentence_ = oParagraph_ = oHeading_ = oSection_ = {};
    totalRunningWords_ = 0;
    countedWords_ = 0;
}

// Only records whose frequency and text counts fall inside the settings' limits become entries, in
// collator word order. A minimum frequency below 1 acts as 1, and a maximum of 0 or less for
// frequency or texts means no limit.
void TWordlistTree::MakeEntries(TKVWordList& list)
{
    const int32_t minFreq = std::max<int32_t>(1, s_.wl.minFrequency);
    const int32_t maxFreq = s_.wl.maxFrequency > 0 ? s_.wl.maxFrequency : INT32_MAX;
    const int32_t maxTexts = s_.maxTextsPerWord > 0 ? s_.maxTextsPerWord : INT32_MAX;
    const size_t divisions = s_.byteDivisions.size();
    std::vector<int32_t> counts(divisions);
    // The kept records in the list's word order (compareWords on the word, then
    // the tag text): one collator key per spelling, then byte comparisons.
    struct Kept {
        QByteArray key;
        size_t i; // record number
        size_t r; // in records
    };
    std::vector<Kept> kept;
    // Without the plug-in the counts are still in the index slots; they are copied into hot_ by
    // record number, so both cases read hot_ below.
    if (!s_.changeWord) {
        hot_.assign(size_t(RecordCount()), TWordCounts {});
        index_.ForEach([&](const TExactKeyIndex::Slot& slot) {
            if (slot.value >= 0)
                hot_[size_t(slot.value)] = slot.counts;
        });
    }
    const kv::Collator& coll = kv::Collator::forLcid(list.LCID(), true);
    std::vector<Wordlist_tree_rec> records; // the kept ones, as kept[].r says
    for (size_t i = 0; i < recordKeys_.size(); ++i) {
        const TWordCounts& h = hot_[i];
        if (h.f < minFreq || h.f > maxFreq || h.n_files < s_.wl.minTexts || h.n_files > maxTexts)
            continue;
        const RecordKey& k = recordKeys_[i];
        Wordlist_tree_rec r = recordOf(recordUnits_.data() + k.start, k.length, k.wordLength);
        r.f = h.f;
        r.n_files = h.n_files;
        // The collator sort key is made once per kept record so the sort compares bytes; ties fall
        // back to comparing the tag text, then suffixo.
        kept.push_back({ kv::wordSortKey(coll, r.w), i, records.size() });
        records.push_back(std::move(r));
    }
    std::sort(kept.begin(), kept.end(), [&](const Kept& a, const Kept& b) {
        const int c = a.key.compare(b.key);
        if (c != 0)
            return c < 0;
        const Wordlist_tree_rec& x = records[a.r];
        const Wordlist_tree_rec& y = records[b.r];
        const int p = kv::compareWords(coll, x.prefixo_or_tag, y.prefixo_or_tag);
        return p != 0 ? p < 0 : kv::compareWords(coll, x.suffixo, y.suffixo) < 0;
    });
    for (const Kept& k : kept) {
        const size_t i = k.i;
        const Wordlist_tree_rec& r = records[k.r];
        // Each record's row of division counts is copied into counts for the dispersion; with no
        // divisions counts is empty and dispersion is 0.
        std::copy_n(divisionFreqs_.begin() + std::ptrdiff_t(i * divisions), divisions, counts.begin());
        auto made = list.NewEntry();
        auto* e = static_cast<TWordlistEntry*>(made.get());
        e->data.w = r.w;
        e->data.prefixo = r.prefixo_or_tag;
        e->data.suffixo = r.suffixo;
        e->data.n_files = r.n_files;
        e->data.freq = r.f;
        e->data.dispersion = DispersionValue(counts);
        list.NoteFrequency(r.f);
        // The tag number's display text, when there is one, is stored on the entry through
        // SetAWordAsString.
        if (r.tag_number_1Based > 0 && s_.tagDisplay) {
            const QString set = s_.tagDisplay(r.tag_number_1Based);
            if (!set.isEmpty())
                e->SetAWordAsString(8, set);
        }
        list.Add(std::move(made));
    }
}
