#include "word_cutting.h"

#include "chunk_scans.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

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

bool TWordlistTree::cutChunk(CutState& cs, ChunkWork& w, const std::function<bool()>& stop)
{
    w.reset();
    // The chunk's events and distinct keys get room for most texts at once:
    // grown from nothing they would be copied into fresh pages at every
    // step, and room never written is never touched (and at 2 MB or more
    // it is filled on large pages). A word and what ends it take two
    // characters at least, and most words are met more than once. A copy
    // gets room for the longest chunk it can hold, so that it is not made
    // again for a chunk a little longer than the ones before.
    const auto n = std::max(size_t(std::max<int64_t>(w.length, 0)), w.copy.bytes() / (2 * sizeof(char16_t)));
    if (w.events.capacity() < n / 2) {
        w.events.reserve(n / 2 + 16);
        w.keys.reserve(n / 4 + 16);
        w.words.reserve(n / 4 + 16);
    }
    if (cs.byTable.capacity() < w.keys.capacity()) {
        cs.byTable.clear(); // (nothing of the last chunk is copied)
        cs.byTable.reserve(w.keys.capacity());
    }
    if (std::exchange(cs.slotsUsed, true) && cs.slotCount > 0)
        std::memset(static_cast<void*>(cs.slotArray()), 0, cs.slotCount * sizeof(CutState::Slot));
    std::fill(std::begin(cs.tableKeys), std::end(cs.tableKeys), 0u);
    const char16_t* buf = w.text;
    const uint16_t* wchar_types = w.kinds;
    const int64_t len_in_characters = w.length;
    // Which end markers the chunk has: a start marker closes a unit only when
    // the chunk has no end markers of its kind. Looked for at the first start
    // marker only, so chunks without markers are read once.
    bool hasEnd[22] = {};
    bool endsKnown = false;
    size_t divisionCursor = 0;
    const auto divisionAt = [&](int64_t i) {
        if (w.divisionAt.empty())
            return -1;
        while (divisionCursor + 1 < w.divisionAt.size() && w.divisionAt[divisionCursor + 1].first <= i)
            ++divisionCursor;
        return w.divisionAt[divisionCursor].second;
    };

    // Words and markers are found a few steps ahead of their counting, so that
    // the index slot of a plain word is on its way in while earlier words count.
    struct Found {
        int64_t start, end;
        int tag; // tag number; -1: a marker (start holds its number)
        bool isNumber, plain;
        uint32_t hash;
        bool punctuation; // the character that ends the word is punctuation
        TExactKeyIndex::Head head; // with hash, of a plain word that is its own key
    };
    constexpr size_t kAhead = 16;
    Found ahead[kAhead];
    size_t head = 0, queued = 0;
    uint32_t words = 0;
    const bool chunked = sink_ != nullptr && sink_->TakesChunks();
    const bool placing = sink_ != nullptr && !chunked;
    TRunningWordChunk& run = w.run;
    if (chunked && len_in_characters > 0) {
        run.byteBase = w.byteOf(0);
        // The words go into a vector the sink is done with, when it has one
        // (with room for a chunk like the last); else room is made at once,
        // as a vector grown from nothing would be copied at every step (a
        // word and its separator take some four to six characters in most
        // texts).
        if (run.tokens.capacity() == 0)
            sink_->SpareRoom(run);
        if (run.tokens.capacity() == 0)
            run.ReserveFor(size_t(len_in_characters / 4));
    }
    // A sink that takes chunks gets each running word with its marks, as it
    // is cut; the words are linked to the chunk's next one of the same place
    // once the chunk is cut (TRunningWordChunk::Link).
    const auto runningWord = [&](const Found& f) {
        const int64_t offset = w.byteOf(f.start) - run.byteBase;
        if (offset < 0 || offset > int64_t(UINT32_MAX))
            throw std::length_error("a chunk of text spans more than 4 GB");
        run.Append(w.events.back(), f.punctuation ? 1u : 0u, uint32_t(offset), w.running);
    };
    const bool keysPlainWords = s_.tagTreatment != wltt_only_tagged;
    const auto countOne = [&](const Found& f) {
        if (placing)
            w.places.resize(w.events.size(), { f.start, f.punctuation });
        if (f.tag < 0) {
            w.events.push_back(kEventMarker + uint32_t(f.start));
            if (chunked) {
                const int m = int(f.start);
                const uint32_t marks = m == mSentenceEnd ? 2u
                    : (m == mParagraphEnd || m == mHeadingEnd || m == mSectionEnd) ? 4u
                                                                                  : 0u;
                if (run.tokens.empty())
                    run.leadingMarks |= marks;
                else
                    run.tokens.back().word |= marks << TRunningWordChunk::kMarksShift;
            }
            return;
        }
        const size_t eventsBefore = w.events.size();
        const int division = divisionAt(f.start);
        if (f.plain && f.hash != 0 && keysPlainWords) {
            // Most words: hashed as they were found, so their own key (of
            // allowed length, not a number to remove), and counted.
            cutRunningWord(w, qsizetype(f.end - f.start), f.isNumber);
            cutKey(cs, w, buf + f.start, size_t(f.end - f.start), f.hash, f.head, division);
        } else if (f.plain)
            cutPlainWord(cs, w, buf + f.start, f.end - f.start, f.isNumber, f.hash, f.head, division);
        else {
            // The word's characters without tag characters, and the tag's.
            QString word, tagText;
            for (int64_t j = f.start; j < f.end; ++j)
                (isTagChar(wchar_types[j]) ? tagText : word).append(QChar(buf[j]));
            cutTaggedWord(cs, w, tagText + word, f.tag, f.isNumber, division);
        }
        if (chunked && w.events.size() > eventsBefore && w.events.back() < kEventMarker)
            runningWord(f);
        if (placing)
            w.places.resize(w.events.size(), { f.start, f.punctuation });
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
            const int m = k & 0xFF;
            const bool isStart
                = m == mSentenceStart || m == mParagraphStart || m == mHeadingStart || m == mSectionStart;
            if (isStart && !endsKnown) {
                for (int64_t j = 0; j < len_in_characters; ++j) {
                    const uint16_t c = wchar_types[j];
                    if (isMarker(c) && (c & 0xFF) >= mSentenceStart && (c & 0xFF) <= mSectionEnd)
                        hasEnd[c & 0xFF] = true;
                }
                endsKnown = true;
            }
            if (m >= mSentenceStart && m <= mSectionEnd && (!isStart || !hasEnd[m + 1]))
                push({ m, 0, -1, false, false, 0, false, {} });
            ++i;
            continue;
        }
        const bool starts = (isTagChar(k) && tagNumber(k) != 0) || isDefinedDigit(k) || isDefinedAlpha(k);
        if (!starts) {
            ++i;
            continue;
        }
        const int64_t start = i;
        bool isNumber = false, hasTagChars = false;
        int tag = 0;
        for (; i < len_in_characters; ++i) {
            i += kv::scan::kindRun(wchar_types, i, len_in_characters, kLetterBits, kLetter);
            if (i == len_in_characters)
                break;
            const uint16_t c = wchar_types[i];
            if (isTagChar(c)) {
                // A blanked or marked stretch (a tag character without a number)
                // ends the word; the next word starts after it.
                if (tagNumber(c) == 0)
                    break;
                hasTagChars = true;
                if (tag == 0)
                    tag = tagNumber(c);
            } else if (isDefinedDigit(c))
                isNumber = true;
            else if (!isDefinedAlpha(c) && !isOnlyDefined(c))
                break;
        }
        const int64_t end = i;
        if (end <= start)
            continue;
        const bool plain = !hasTagChars && buf[start] != u'<' && !s_.isStopWord;
        uint32_t hash = 0;
        TExactKeyIndex::Head head {};
        const int64_t n = end - start;
        if (plain && n >= minLength && !(isNumber && !s_.includeNumbers)
            && !(s_.wl.maxWordLength > 0 && n > s_.wl.maxWordLength)) {
            head = TExactKeyIndex::HeadOf(buf + start, size_t(n));
            hash = TExactKeyIndex::Hash(head, buf + start, size_t(n));
            if (cs.slotCount > 0)
                __builtin_prefetch(cs.slotArray() + (hash & (cs.slotCount - 1)), 1);
        }
        const bool punctuation
            = i < len_in_characters && !isMarker(wchar_types[i]) && (wchar_types[i] & 0x10) != 0;
        push({ start, end, tag, isNumber, plain, hash, punctuation, head });
        if ((++words & 1023) == 0 && stop && stop())
            return false;
    }
    for (; queued > 0; --queued, head = (head + 1) % kAhead)
        countOne(ahead[head]);
    // The keys by table, each place's count (in its word until the word has
    // its id; for the plug-in kept in placeCounts as well), and the slots
    // emptied for the next chunk. About half the slots are empty, in no
    // order: each slot is written out without a branch, an empty one after
    // the keys and counts (fill[kParts], words[keys]), where nothing reads.
    constexpr uint32_t kParts = TPartitionedKeys::kParts;
    cs.tableStarts[0] = 0;
    for (uint32_t p = 0; p < kParts; ++p)
        cs.tableStarts[p + 1] = cs.tableStarts[p] + cs.tableKeys[p];
    uint32_t fill[kParts + 1];
    std::copy_n(cs.tableStarts, kParts + 1, fill);
    const size_t keys = w.keys.size();
    cs.byTable.resize(keys + 1);
    CutState::TableKey* byTable = cs.byTable.data();
    w.words.resize(keys + 1); // the counts by place, an empty slot's after them
    int32_t* countAt = w.words.data();
    CutState::Slot* slotAt = cs.slotArray();
    for (size_t j = 0; j < cs.slotCount; ++j) {
        const CutState::Slot c = slotAt[j];
        const uint32_t empty = c.place == 0 ? 1u : 0u; // (an empty slot's hash is 0)
        const uint32_t p = TPartitionedKeys::PartOf(c.hash) | empty << TPartitionedKeys::kBits;
        CutState::TableKey& k = byTable[fill[p]];
        std::memcpy(k.headWords, &c.head, sizeof k.headWords);
        k.length = c.length;
        k.hash = c.hash;
        k.place = c.place - 1;
        fill[p] += 1 - empty;
        countAt[size_t(c.place) - 1 + empty * (keys + 1)] = c.count;
        slotAt[j] = CutState::Slot {};
    }
    cs.slotsUsed = false;
    w.words.resize(keys);
    if (s_.changeWord)
        w.placeCounts.assign(w.words.begin(), w.words.end());
    resolveChunk(cs, w);
    return true;
}

void TWordlistTree::cutTaggedWord(
    CutState& cs, ChunkWork& w, QString full, int tagNumber, bool number, int division) const
{
    // Split "<tag>word": the tag text (kept tag characters, or a "<...>" that
    // reached the word) and the word.
    QString tagText;
    if (full.startsWith(u'<')) {
        const qsizetype close = full.indexOf(u'>', 1);
        if (close > 0) {
            tagText = full.left(close + 1);
            full = full.mid(close + 1);
            w.hasTags = true;
        }
    }
    QString& word = full;
    if (word.isEmpty() && tagText.isEmpty())
        return;
    // Length without tag characters; too short: not counted at all.
    const qsizetype len = word.size();
    if (len < s_.wl.minWordLength)
        return;
    if (s_.isStopWord && s_.isStopWord(word)) {
        ++w.stopWords; // a running word of the corpus, not of the text
        return;
    }
    if (cutRunningWord(w, len, number))
        word = QStringLiteral("#");
    if (s_.wl.maxWordLength > 0 && word.size() > s_.wl.maxWordLength) {
        if (s_.exactWordLength)
            word.clear();
        else
            word = word.left(s_.wl.maxWordLength - 1) + u'+';
    }
    // At most one key is counted for the word.
    std::optional<std::u16string> key;
    const auto use = [&](const QString& w, const QString& prefix, int tag) { key = keyOf(w, prefix, tag); };
    if (!word.isEmpty() || s_.tagTreatment == wltt_tag_instead) {
        const QString display = tagNumber > 0 && s_.tagDisplay ? s_.tagDisplay(tagNumber) : QString();
        const QString shown = display.isEmpty() ? tagText : display;
        switch (s_.tagTreatment) {
        case wltt_tag_as_prefix:
            use(word, shown, tagText.isEmpty() ? 0 : tagNumber);
            break;
        case wltt_tag_instead:
            if (!shown.isEmpty())
                use(shown, QString(), tagNumber);
            else if (!word.isEmpty())
                use(word, QString(), 0);
            break;
        case wltt_only_tagged:
            if (tagNumber > 0 && !word.isEmpty())
                use(word, shown, tagNumber);
            break;
        default:
            if (!word.isEmpty())
                use(word, QString(), 0);
        }
    }
    if (key) {
        const TExactKeyIndex::Head head = TExactKeyIndex::HeadOf(key->data(), key->size());
        cutKey(cs, w, key->data(), key->size(), TExactKeyIndex::Hash(head, key->data(), key->size()), head, division);
    } else
        w.events.push_back(kEventRunning);
}

bool TWordlistTree::cutRunningWord(ChunkWork& w, qsizetype len, bool number) const
{
    ++w.running;
    if (len <= kv::kMaxCountedWordLength)
        ++w.lengths[len];
    else
        ++w.lengths[0];
    if (number && !s_.includeNumbers) {
        ++w.numbersRemoved;
        return true;
    }
    ++w.tokensUsed;
    return false;
}

void TWordlistTree::cutPlainWord(CutState& cs, ChunkWork& w, const char16_t* p, int64_t n, bool number,
    uint32_t hash, const TExactKeyIndex::Head& head, int division) const
{
    // A word without tags and with no stop list: its key is the word itself,
    // looked up in place, so a word already met costs no allocation. hash and
    // head are the word's, when the word is its own key (hash 0: not worked
    // out).
    if (n < s_.wl.minWordLength)
        return;
    const char16_t* key = p;
    size_t keyLength = size_t(n);
    bool hashed = hash != 0;
    if (cutRunningWord(w, qsizetype(n), number)) {
        key = u"#";
        keyLength = 1;
        hashed = false;
    }
    bool add = true;
    if (s_.wl.maxWordLength > 0 && int64_t(keyLength) > s_.wl.maxWordLength) {
        add = !s_.exactWordLength;
        cs.scratch.assign(key, size_t(s_.wl.maxWordLength - 1));
        cs.scratch.push_back(u'+');
        key = cs.scratch.data();
        keyLength = cs.scratch.size();
        hashed = false;
    }
    if (add && s_.tagTreatment != wltt_only_tagged) {
        if (hashed)
            cutKey(cs, w, key, keyLength, hash, head, division);
        else {
            const TExactKeyIndex::Head own = TExactKeyIndex::HeadOf(key, keyLength);
            cutKey(cs, w, key, keyLength, TExactKeyIndex::Hash(own, key, keyLength), own, division);
        }
    } else
        w.events.push_back(kEventRunning);
}

void TWordlistTree::cutKey(CutState& cs, ChunkWork& w, const char16_t* key, size_t n, uint32_t hash,
    const TExactKeyIndex::Head& head, int division) const
{
    // key: the word alone, or word, 0, tag text, 0, tag number (keyOf). Its
    // place among the chunk's distinct keys, found in the cutter's slots.
    using Slot = CutState::Slot;
    if ((w.keys.size() + 1) * 10 > cs.slotCount * 7) {
        const size_t grown = std::max<size_t>(4096, cs.slotCount * 2);
        TLargePages pages(grown * sizeof(Slot));
        ReadyPages(pages.as<void>(), pages.bytes());
        Slot* to = pages.as<Slot>();
        const Slot* from = cs.slotArray();
        for (size_t i = 0; i < cs.slotCount; ++i)
            if (from[i].place != 0) {
                size_t at = from[i].hash & (grown - 1);
                while (to[at].place != 0)
                    at = (at + 1) & (grown - 1);
                to[at] = from[i];
            }
        cs.slotPages = std::move(pages);
        cs.slotCount = grown;
    }
    const size_t mask = cs.slotCount - 1;
    constexpr size_t kHead = CutState::kHead;
    Slot* slotAt = cs.slotArray();
    Slot* k = nullptr;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        Slot& c = slotAt[at];
        if (c.place == 0) {
            const bool inText = key >= w.text && key + n <= w.text + w.length;
            const size_t from = inText ? size_t(key - w.text) : w.ownUnits.size();
            if (from >= (size_t(1) << 31))
                throw std::length_error("a chunk of text spans more than 4 GB");
            w.keys.push_back({ uint32_t(from), inText ? 0u : 1u, uint32_t(n), hash });
            if (!inText)
                w.ownUnits.insert(w.ownUnits.end(), key, key + n);
            if (!w.oneDivision)
                w.divisions.resize(w.divisions.size() + size_t(w.dWidth), 0);
            ++cs.tableKeys[TPartitionedKeys::PartOf(hash)];
            c = { hash, uint32_t(w.keys.size()), uint32_t(n), 0, head };
            k = &c;
            break;
        }
        if (c.hash == hash && c.length == n && c.head == head
            && (n <= kHead || TExactKeyIndex::SameUnits(w.keyOf(w.keys[c.place - 1]) + kHead, key + kHead, n - kHead))) {
            k = &c;
            break;
        }
    }
    const uint32_t place = k->place - 1;
    ++k->count;
    if (division >= 0 && w.dWidth > 0 && !w.oneDivision)
        ++w.divisions[size_t(place) * size_t(w.dWidth) + size_t(division - w.dLo)];
    w.events.push_back(place);
}
