#include "zudoverance_maker.h"

#include "Kvane_strings.h"
#include "Kvdef.h"
#include "Logging_utilities.h"
#include "batch_procs.h"
#include "My_types_mini.h"
#include "char_types.h"
#include "kv_format.h"
#include "My_kpsmall.h"
#include "kv_dates.h"
#include "kvane_minimal_progress.h"
#include "kvhub7.h"
#include "zudoverance_clusters.h"
#include "zudoverance_holder.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstring>

// ---------------------------------------------------------------------------
// The plug-in

TZudoverancePlugin::TZudoverancePlugin(const QString& path)
    : library_(path, "HandleZudoveranceLine", QStringLiteral("The zudoverance plug-in"))
    , fn_(reinterpret_cast<THandleZudoveranceLineFn>(library_.Function()))
{
}

TZudoverancePlugin::~TZudoverancePlugin() = default;

bool TZudoverancePlugin::Keeps(const QString& line, int midpoint, int hitLength, uint32_t bytePosition,
    uint32_t lcid, const QString& fileName) const
{
    if (!fn_)
        return true;
    return fn_(reinterpret_cast<const char16_t*>(line.utf16()), uint32_t(uint16_t(midpoint)),
               uint32_t(uint16_t(hitLength)), bytePosition, lcid, 65535,
               reinterpret_cast<const char16_t*>(fileName.utf16()))
        != 0;
}

// ---------------------------------------------------------------------------
// Cutting and cleaning

TCutLine CutLine(const char16_t* text, const uint16_t* kinds, qsizetype n, qsizetype hit, qsizetype hitLen, int width,
    bool hideUnnumberedTags)
{
    TCutLine cut;
    width = std::max(width, 1);
    const qsizetype from = std::max<qsizetype>(0, hit - width / 2);
    const qsizetype to = std::min<qsizetype>(n, from + width);
    // Written straight into the line's own storage: at most to - from + 2 units.
    cut.line.resize(std::max<qsizetype>(0, to - from) + 2);
    char16_t* out = reinterpret_cast<char16_t*>(cut.line.data());
    qsizetype w = 0;
    cut.kinds.resize(size_t(cut.line.size()));
    uint16_t* kout = cut.kinds.data();
    cut.midpoint = -1;
    // Tags without a number are hidden, except in the hit and in the run of
    // them directly before it, which stay visible.
    qsizetype keptTagsFrom = hit;
    if (hideUnnumberedTags)
        while (keptTagsFrom > from && kinds[keptTagsFrom - 1] == kUnnumberedTagKind)
            --keptTagsFrom;
    cut.leftEdgeInWord = from > 0 && IsWordKind(kinds[from - 1]) && IsWordKind(kinds[from]);
    cut.rightEdgeInWord = to < n && to > from && IsWordKind(kinds[to - 1]) && IsWordKind(kinds[to]);
    for (qsizetype i = from; i < to; ++i) {
        if (i == hit)
            cut.midpoint = int(w);
        const char16_t c = text[i];
        uint16_t k = kinds[i];
        if (c == 0) {
            cut.rightEdgeInWord = false;
            break;
        }
        if (c == 1)
            continue;
        if (hideUnnumberedTags && k == kUnnumberedTagKind) {
            if (i < keptTagsFrom || i >= hit + hitLen)
                continue;
            k = kVisibleTagKind;
        }
        char16_t o = c;
        if (c == 0x19)
            o = u'<';
        else if (c == 0x18)
            o = u'>';
        else if (c <= 0x20) {
            if (!(k > 0x8800 || w == 0 || out[w - 1] != u' '))
                continue;
            o = u' ';
        }
        out[w] = o;
        kout[w] = k;
        ++w;
        if (i >= hit && i < hit + hitLen)
            ++cut.hitLength;
    }
    if (cut.midpoint < 0)
        cut.midpoint = int(w);
    out[w] = out[w + 1] = u' ';
    kout[w] = kout[w + 1] = kv::C1_BLANK | kv::C1_SPACE;
    cut.line.truncate(w + 2);
    cut.kinds.resize(size_t(w + 2));
    return cut;
}

namespace {

// The barrier a run of separators makes: 1 punctuation, 2..5 the markers of
// kinds 15, 17, 19, 21 (sentence, paragraph, heading, section ends).
uint8_t BarrierOf(uint16_t k)
{
    if ((k & 0xF800) == 0x8800) {
        const int code = k & 0x7FF;
        if (code >= 15 && code <= 21 && (code & 1))
            return uint8_t(2 + (code - 15) / 2);
        return 0;
    }
    if (!(k & 0x800) && (k & kv::C1_PUNCT))
        return 1;
    return 0;
}

// The 1-based number of the kept tag a character belongs to (kind 0x801 + n
// for kept tag n, so up to 0x7FF), 0 for no tag or a tag without number.
int16_t TagNumberOf(uint16_t k)
{
    if ((k & 0xF800) == 0x0800)
        return int16_t(k & 0x7FF);
    return 0;
}

// A word position keeps its tag in one byte.
uint8_t TagByteOf(uint16_t k)
{
    return uint8_t(std::min<int>(255, TagNumberOf(k)));
}

} // namespace

void FillLinePositions(const TCutLine& cut, int leftLimit, int rightLimit, TSortInfoRec pos[102])
{
    const int m = cut.midpoint;
    const int len = int(cut.kinds.size());
    const auto isWord = [&](int i) { return IsWordKind(cut.kinds[size_t(i)]); };
    // The stretch of whole words: a piece of a word at a cut edge is left out.
    int lo = 0, hi = len;
    if (cut.leftEdgeInWord) {
        while (lo < len && isWord(lo))
            ++lo;
        if (lo > m)
            lo = 0; // the hit's own word: never taken away
    }
    if (cut.rightEdgeInWord) {
        hi = std::max(0, len - 2); // the two blanks that end every line
        while (hi > 0 && isWord(hi - 1))
            --hi;
        if (hi < m + std::max(cut.hitLength, 1))
            hi = len;
    }
    const auto word = [&](int i) { return i >= lo && i < hi && isWord(i); };
    const auto tagChar = [&](int i) {
        if (i < lo || i >= hi)
            return false;
        const uint16_t k = cut.kinds[size_t(i)];
        return (k & 0xF800) == 0x0800 || k == kVisibleTagKind;
    };
    // The end of the word whose characters run on at i. Tag characters inside
    // a word belong to it; a second, different tag inside it ends it before
    // that tag (the word keeps the part with the tag met first).
    const auto wordEnd = [&](int i) {
        int first = 0;
        for (;;) {
            while (word(i))
                ++i;
            int j = i;
            bool other = false;
            for (; tagChar(j); ++j)
                if (const int t = TagNumberOf(cut.kinds[size_t(j)])) {
                    other |= first != 0 && t != first;
                    if (!first)
                        first = t;
                }
            if (j == i || other || !word(j))
                return i;
            i = j;
        }
    };
    // The same leftwards: the first character of the word that holds the word
    // character at i; the tag met first (nearest i) is the one the word keeps.
    const auto wordStart = [&](int i) {
        int first = 0;
        for (;;) {
            while (word(i - 1))
                --i;
            int j = i - 1;
            bool other = false;
            for (; tagChar(j); --j)
                if (const int t = TagNumberOf(cut.kinds[size_t(j)])) {
                    other |= first != 0 && t != first;
                    if (!first)
                        first = t;
                }
            if (j == i - 1 || other || !word(j))
                return i;
            i = j;
        }
    };
    for (int p = 0; p < kv::kSpanPositions; ++p)
        pos[p] = TSortInfoRec { int16_t(p < 50 ? lo - m : hi - m), 0, 0, 0 };
    leftLimit = std::clamp(leftLimit, 0, 50);
    rightLimit = std::clamp(rightLimit, 50, 101);

    // The centre: the word that holds the hit's first character. A hit that
    // opens with a numbered tag (the search word starts with it) starts at
    // that tag; tags without number that open it are passed over.
    int s50 = m;
    const bool numberedTagFirst = tagChar(m) && TagNumberOf(cut.kinds[size_t(m)]) != 0;
    if (tagChar(m)) {
        if (!numberedTagFirst)
            while (tagChar(s50))
                ++s50;
    } else if (word(s50))
        s50 = wordStart(s50);
    else
        while (word(s50 - 1))
            --s50;
    int e50 = std::min(hi, m + std::max(cut.hitLength, 0));
    if (word(e50 - 1))
        e50 = wordEnd(e50);
    else
        while (word(e50))
            ++e50;
    pos[50].start_position = int16_t(s50 - m);
    pos[50].coll_length = int16_t(e50 > s50 ? e50 - s50 : cut.hitLength);
    if (numberedTagFirst)
        pos[50].Tag_number_1Based = TagByteOf(cut.kinds[size_t(m)]);
    else
        for (int i = s50 - 1; i >= 0 && !word(i); --i)
            if (uint8_t t = TagByteOf(cut.kinds[size_t(i)])) {
                pos[50].Tag_number_1Based = t;
                break;
            }

    // Leftwards: the barrier between word p and p + 1 is kept at p. A word's
    // length runs from its start to its end, tags inside it included, as on
    // the right: its text is read from the line by start and length.
    int i = s50 - 1;
    for (int p = 49; p >= leftLimit; --p) {
        uint8_t barrier = 0, tag = 0;
        while (i >= 0 && !word(i)) {
            barrier = std::max(barrier, BarrierOf(cut.kinds[size_t(i)]));
            if (!tag)
                tag = TagByteOf(cut.kinds[size_t(i)]);
            --i;
        }
        if (i < 0)
            break;
        const int end = i + 1;
        i = wordStart(i);
        pos[p] = TSortInfoRec { int16_t(i - m), int16_t(end - i), barrier, tag };
        --i;
    }
    // Rightwards: the barrier met before word p is kept at p - 1.
    i = e50;
    for (int p = 51; p <= rightLimit; ++p) {
        uint8_t barrier = 0, tag = 0;
        while (i < len && !word(i)) {
            barrier = std::max(barrier, BarrierOf(cut.kinds[size_t(i)]));
            if (!tag)
                tag = TagByteOf(cut.kinds[size_t(i)]);
            ++i;
        }
        if (i >= len)
            break;
        pos[p - 1].barrier = barrier;
        const int start = i;
        i = wordEnd(i);
        pos[p] = TSortInfoRec { int16_t(start - m), int16_t(i - start), 0, tag };
    }
}

// ---------------------------------------------------------------------------
// The processor

TLinewiseBufferProcessor::TLinewiseBufferProcessor(
    T_WholeLinewiseHolder* holder, const TChosenFileDetailsFullRec& d, bool isFirstFile, TZudoveranceEngines& engines)
    : TBufferProcessor(holder, isFirstFile, false, holder->ListType(), d, holder->TextTagHandler)
    , H(holder)
    , fSearchAndDoEngine(&engines.engine)
    , fContextEngine(engines.context.get())
    , fExclusionEngine(engines.exclusion.get())
    , fTagContextEngine(engines.tagContext.get())
    , fPlugin(engines.plugin.get())
    , fRng(&engines.rng)
{
    allowed_last_word_gap = H->fSettings.allowedGap;
    width_ = std::max<int>(H->fSettings.lineWidth, 10);
    for (int32_t j : d.base.jumps)
        jumps_.push_back(size_t(uint32_t(j)));
    std::sort(jumps_.begin(), jumps_.end());
    jumpMode_ = !jumps_.empty() || H->fJumpToMode;
    nextJumpOfSw_.assign(size_t(std::max(1, H->fSWs.Count())), 0);
    firstLineOfText_ = H->fZudoveranceList->Count();
    fileDate_ = d.base.timeStamp;
    if (fileDate_ == 0 && d.base.zipMember == 0)
        kv::FileLastWriteDateTime(d.folderName + QLatin1Char('/') + d.base.name, fileDate_);
    lastKeptWordOfSw_.assign(size_t(std::max(1, H->fSWs.Count())), -1000);
    // Random sampling as the user set it in the hub, unless the caller decided.
    const auto& o = H->MakeOptions;
    fRandomising = o.randomising.value_or(GetRandomising());
    fRandomRange = o.randomising.has_value() ? o.randomRange : int32_t(uint16_t(GetRandomRange()));
    if (o.readFromByte >= 0) {
        // The reader starts at a multiple of 256 bytes: the window keeps its end.
        fReadTheWholeFile = false;
        StartReadingFrom = o.readFromByte;
        SpareBufferSize = int32_t(std::min<int64_t>(INT32_MAX - 512, int64_t(std::max(0, o.readBytes)) + o.readFromByte % 256 + 2));
    }
}

bool TLinewiseBufferProcessor::SetupTheBuffer()
{
    if (!TBufferProcessor::SetupTheBuffer())
        return false;
    // The lines show the text as it is: nothing is taken out of the buffer.
    Removing_Punctuation = false;
    Removing_IgnoreTags = false;
    Removing_unwanted_TagFile_Tags = false;
    // Section and media tags give the lines their tag context: their places are kept.
    bool sectionTags = false;
    if (fTagHandler)
        for (const TextTagRec& t : fTagHandler->ArrayOfTagfileTags)
            sectionTags = sectionTags || t.is_section_tag || t.FromSwapFile.isMediaTag;
    Retaining_Section_Starts = sectionTags;
    const TTextsett_rec32& ts = H->TextSettings();
    hideUnnumberedTags_ = ts.markupStartChar != 0 && ts.markupEndChar != 0;
    return true;
}

bool TLinewiseBufferProcessor::ProcessAChunkOfFile(int, int, int)
{
    if (global_panic_state >= 2)
        return false;
    fCurrent_filenum = H->fTextFilesWithSearchWord->Count();
    TZudoveranceList& list = *H->fZudoveranceList;
    const int32_t chunkFirstLine = list.Count();
    const int first = H->MakeOptions.oneAtATime >= 0 ? H->MakeOptions.oneAtATime : 0;
    const int last = H->MakeOptions.oneAtATime >= 0 ? H->MakeOptions.oneAtATime : H->fSWs.Count() - 1;
    for (int sw = first; sw <= last && sw < H->fSWs.Count(); ++sw) {
        MyYieldProcess();
        if (enough_ || H->CapReached())
            break;
        if (list.sws_found_counter.size() > size_t(sw) && list.sws_found_counter[size_t(sw)] >= H->fSettings.hitsWantedPerSw)
            continue;
        if (jumpMode_ && nextJumpOfSw_[size_t(sw)] >= jumps_.size())
            continue; // every place of this word's jump-to list is done
        const int32_t firstLineOfWord = list.Count();
        fSearchAndDoEngine->PrepareFirst(StartOfText(), ValidBufferCharacters(), [this, sw](const kv::TSearchFoundRec& f) {
            DoSearchFound(f, sw);
            return !enough_ && global_panic_state < 2
                && !(jumpMode_ && nextJumpOfSw_[size_t(sw)] >= jumps_.size());
        });
        fSearchAndDoEngine->SetKinds(GetWCharKindsStart());
        fSearchAndDoEngine->SearchAndDo(H->fSWs[sw], sw);
        if (allowed_last_word_gap >= 0 && sw > first) {
            std::vector<int32_t> earlier;
            for (int32_t i = firstLineOfText_; i < firstLineOfWord; ++i)
                earlier.push_back(list.Entry(i)->fData.base.word_num);
            RemoveHitsWithinGap(std::max(firstLineOfWord, chunkFirstLine), earlier);
        }
    }
    countChunkUnits();
    return true;
}

void TLinewiseBufferProcessor::countChunkUnits()
{
    const uint16_t* kinds = GetWCharKindsStart();
    const qsizetype n = ValidBufferCharacters();
    bool prevWord = false;
    int64_t words = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const uint16_t k = kinds[i];
        const bool w = !(k & 0x800) && (k & (kv::C1_ALPHA | kv::C1_DIGIT));
        words += w && !prevWord;
        prevWord = w;
        if ((k & 0xF800) == 0x8800) {
            const int code = k & 0x7FF;
            if (code >= 15 && code <= 21 && (code & 1)) {
                const int u = (code - 13) / 2;
                unitWords_[u].push_back(wordsInOpenUnit_[u] + int32_t(words - wordsAtUnitStart_[u]));
                ++unitsEnded_[u];
                wordsInOpenUnit_[u] = 0;
                wordsAtUnitStart_[u] = words;
            }
        }
    }
    for (int u = 1; u < 5; ++u) {
        wordsInOpenUnit_[u] += int32_t(words - wordsAtUnitStart_[u]);
        wordsAtUnitStart_[u] = 0;
    }
    wordsBeforeChunk_ += words;
}

void TLinewiseBufferProcessor::FinishText()
{
    words_in_text = wordsBeforeChunk_;
    TZudoveranceList& list = *H->fZudoveranceList;
    for (int u = 1; u < 5; ++u)
        if (wordsInOpenUnit_[u] > 0)
            unitWords_[u].push_back(wordsInOpenUnit_[u]);
    for (int32_t i = firstLineOfText_; i < list.Count(); ++i) {
        auto& b = list.Entry(i)->fData.base;
        for (int u = 1; u < 5; ++u) {
            const int32_t number = b.extras.unit_number[u];
            if (!jumpMode_ && number >= 1 && size_t(number) <= unitWords_[u].size())
                b.extras.unit_words[u] = unitWords_[u][size_t(number - 1)];
        }
        if (!jumpMode_ && words_in_text > 0) {
            b.percent_of_file = float(double(b.word_num) * 100.0 / double(words_in_text));
            b.has_percent = 1;
        }
    }
}

void TLinewiseBufferProcessor::DoSearchFound(const kv::TSearchFoundRec& hit, int sw)
{
    if (H->CapReached()) {
        enough_ = true;
        return;
    }
    if (fRandomising && fRandomRange > 1) {
        std::uniform_int_distribution<int32_t> pick(0, fRandomRange - 1);
        if (pick(*fRng) != 0)
            return;
    }
    const int64_t bytePos = SourceBytePos(hit.position);
    if (jumpMode_) {
        // Only the hits at the places still wanted; the search of this word
        // ends when none is left.
        size_t& next = nextJumpOfSw_[size_t(sw)];
        while (next < jumps_.size() && int64_t(jumps_[next]) < bytePos)
            ++next;
        if (next >= jumps_.size() || int64_t(jumps_[next]) != bytePos)
            return;
    }
    if (bytePos > int64_t(UINT32_MAX)) {
        // The line record keeps 32-bit byte positions.
        H->dud_compute_files.Add(fFullFilename);
        enough_ = true;
        return;
    }
    TLinewiseEntryRec line;
    auto& b = line.base;
    line.pExtraBase = std::make_unique<TLinewiseEntryRecExtraBase>();
    b.ExtraLinewiseEntryDatNum = 2;
    b.extras = hit.stats;
    for (int u = 0; u < 5; ++u) {
        const bool firstUnitOfChunk = hit.stats.unit_number[u] == 1;
        b.extras.unit_number[u] = hit.stats.unit_number[u] + (u > 0 ? unitsEnded_[u] : 0);
        if (u > 0 && firstUnitOfChunk)
            b.extras.word_in_unit[u] += wordsInOpenUnit_[u];
        b.extras.unit_words[u] = 0;
    }
    b.extras.word_in_unit[0] = int32_t(wordsBeforeChunk_ + hit.word_index + 1);
    b.byte_position = uint32_t(bytePos);
    b.byte_size_of_file = FileHandledInfo.size > 0 ? FileHandledInfo.size : kv::kUnknownFileSize;
    b.word_num = int32_t(wordsBeforeChunk_ + hit.word_index + 1);
    b.filename_num_original = fCurrent_filenum;
    b.hit_characters = int32_t(hit.length);

    TCutLine cut = CutLine(StartOfText(), GetWCharKindsStart(), ValidBufferCharacters(), hit.position, hit.length,
        width_, hideUnnumberedTags_);
    b.midpoint = int16_t(cut.midpoint);
    b.hit_characters = cut.hitLength; // the hit as the cleaned line holds it
    b.conc_line_chars = std::min<int32_t>(int32_t(cut.line.size()), width_);
    const auto& s = H->fSettings;
    const int leftLimit = std::min({ 45, 50 - s.collocateSpan.left, 50 - s.contextSpan.left, 50 - H->MakeOptions.exclusionLeft });
    const int rightLimit = std::max({ 55, 50 + s.collocateSpan.right, 50 + s.contextSpan.right, 50 + H->MakeOptions.exclusionRight });
    TSortInfoRec pos[kv::kSpanPositions];
    FillLinePositions(cut, leftLimit, rightLimit, pos);
    for (int p = 45; p <= 55; ++p)
        b.At(p) = pos[p];
    for (int p = 44; p >= 0 && pos[p].coll_length > 0; --p)
        line.other_left_collocs.push_back(pos[p]);
    for (int p = 56; p < kv::kSpanPositions && pos[p].coll_length > 0; ++p)
        line.other_right_collocs.push_back(pos[p]);
    b.sw_contains_a_tag = size_t(sw) < H->sw_tag_flags.size() && H->sw_tag_flags[size_t(sw)];

    if (!PassesContextChecks(cut, line))
        return;

    // Tag positions: runs of the characters of one tag.
    const int len = int(cut.kinds.size());
    const auto& saved = H->fArrayOfSavedTags;
    for (int i = 0; i < len;) {
        const uint16_t k = cut.kinds[size_t(i)];
        const int16_t t = TagNumberOf(k);
        if (t == 0) {
            ++i;
            continue;
        }
        int j = i + 1;
        while (j < len && cut.kinds[size_t(j)] == k)
            ++j;
        TTagPositionRec r {};
        r.tag_position = int16_t(i);
        r.used_length = int16_t(j - i);
        r.tagnumber_1Based = t;
        const bool known = size_t(t) <= saved.size();
        r.tag_colours[0] = known ? saved[size_t(t - 1)].tag.foreground_colour : kDefaultTagForeground;
        r.tag_colours[1] = known ? saved[size_t(t - 1)].tag.background_colour : kDefaultTagBackground;
        line.tag_positions_in_line.items.push_back(r);
        // The nearest numbered tag before the hit gives the tag context; an
        // end tag gives no distance. Sorting by tag context starts after the
        // tag's opening bracket (and its slash), so that a start tag and its
        // end tag sort together by the tag's name.
        if (i < cut.midpoint) {
            line.tag_context = cut.line.mid(i, j - i);
            const bool endTag = known ? saved[size_t(t - 1)].tag.tag_type == off_tag
                                      : line.tag_context.startsWith(QLatin1String("</"));
            b.tag_context_distance_from_SW = endTag ? 0 : cut.midpoint - j;
            b.tag_number_1_based = t;
            const QChar open = line.tag_context.isEmpty() ? QChar() : line.tag_context.front();
            const bool bracketed = !open.isLetterOrNumber() && !open.isSpace() && !open.isNull();
            b.tag_context_sort_Ptrpos
                = uint8_t(bracketed ? (line.tag_context.size() > 1 && line.tag_context[1] == QLatin1Char('/') ? 2 : 1) : 0);
        }
        i = j;
    }
    if (Retaining_Section_Starts && !SectionStarts.empty()) {
        // The last section (or media) tag at or before the hit gives the
        // context; its distance is in bytes of the text.
        const auto after = std::upper_bound(SectionStarts.begin(), SectionStarts.end(), bytePos,
            [](int64_t pos, const TSectionStartHolder& s) { return pos < s.bytePos; });
        if (after != SectionStarts.begin()) {
            const TSectionStartHolder& section = *(after - 1);
            line.tag_context = section.tag;
            b.tag_context_distance_from_SW = int32_t(std::min<int64_t>(bytePos - section.bytePos, INT32_MAX));
        }
    }
    if (fTagContextEngine && !DoTagContextWordFound(line))
        return;
    line.conc_line = std::move(cut.line);

    if (allowed_last_word_gap >= 0) {
        const int32_t last = lastKeptWordOfSw_[size_t(std::min<int>(sw, int(lastKeptWordOfSw_.size()) - 1))];
        if (last >= 0 && b.word_num - last <= allowed_last_word_gap)
            return;
    }
    if (fPlugin && !fPlugin->Keeps(line.conc_line, b.midpoint, b.hit_characters, b.byte_position, H->LCID(), fFullFilename))
        return;
    if (jumpMode_)
        ++nextJumpOfSw_[size_t(sw)];
    AddLine(std::move(line), sw);
}

bool TLinewiseBufferProcessor::WindowFinds(const TCutLine& cut, int left, int right,
    const kv::TSearchWordItems& items, kv::TAdditionalSearchAndDoEngine* engine, bool all, int exactPosition,
    TLinewiseEntryRec* record)
{
    TSortInfoRec pos[kv::kSpanPositions];
    FillLinePositions(cut, 50 - left, 50 + right, pos);
    int L = std::clamp(50 - left, 0, 50);
    int R = std::clamp(50 + right, 50, 101);
    if (const uint8_t barrier = H->fSettings.contextBarrier) {
        for (int p = 49; p >= L; --p)
            if (pos[p].barrier >= barrier) {
                L = p + 1;
                break;
            }
        for (int p = 50; p <= R; ++p)
            if (pos[p].barrier >= barrier) {
                R = p;
                break;
            }
    }
    const int m = cut.midpoint;
    const int lineLen = int(cut.line.size());
    const int from = std::clamp(m + pos[L].start_position, 0, lineLen);
    const int to = std::clamp(m + pos[R].start_position + std::max<int>(pos[R].coll_length, 0), from, lineLen);
    int exactStart = -1;
    if (exactPosition != 0) {
        const int p = 50 + exactPosition;
        if (p < 0 || p > 101 || pos[p].coll_length <= 0)
            return false;
        exactStart = m + pos[p].start_position;
    }
    const char16_t* w = reinterpret_cast<const char16_t*>(cut.line.utf16()) + from;
    if (global_keeping_log)
        AddToLogFile(QStringLiteral("context %1L %2R").arg(50 - L).arg(R - 50));
    const auto logged = [&](bool result) {
        if (global_keeping_log)
            AddToLogFile((result ? QStringLiteral("*** FOUND in ") : QStringLiteral("not found in "))
                + cut.line.mid(from, to - from));
        return result;
    };
    int found = 0;
    std::vector<std::pair<int, int>> hits; // start in the line, length
    for (int i = 0; i < items.Count(); ++i) {
        std::pair<int, int> got { -1, 0 };
        auto onFound = [&](const kv::TSearchFoundRec& f) {
            const int start = from + int(f.position);
            if (exactStart >= 0 && std::abs(start - exactStart) > 1)
                return true; // not at the wanted place: look further
            got = { start, int(f.length) };
            return false;
        };
        if (items[i].sw.contains(QLatin1Char('<')))
            engine->SearchWindowIgnoringTags(w, to - from, items[i], onFound);
        else
            engine->SearchWindow(w, to - from, items[i], onFound);
        if (got.first >= 0) {
            ++found;
            hits.push_back(got);
            if (!all)
                break;
        } else if (all) {
            return logged(false);
        }
    }
    if (found == 0)
        return logged(false);
    logged(true);
    if (record) {
        for (const auto& [start, length] : hits) {
            int n = 0;
            const auto wordStart = [&](int i) { return i >= 0 && i < int(cut.kinds.size()) && IsWordKind(cut.kinds[size_t(i)]) && (i == 0 || !IsWordKind(cut.kinds[size_t(i - 1)])); };
            if (start > m) {
                for (int i = m + 1; i <= start; ++i)
                    n += wordStart(i);
            } else {
                for (int i = start; i < m; ++i)
                    n += wordStart(i);
            }
            const int p = start > m ? 50 + n : 50 - n;
            if (p >= 0 && p <= 101)
                record->other_context_words.push_back(TSortInfoRec { int16_t(start - m), int16_t(length), 0, 0 });
        }
    }
    return true;
}

bool TLinewiseBufferProcessor::DoTagContextWordFound(const TLinewiseEntryRec& line)
{
    const QString& context = line.tag_context;
    bool found = false;
    for (int i = 0; i < H->fTagContextWordItems.Count() && !found && !context.isEmpty(); ++i)
        fTagContextEngine->SearchWindow(reinterpret_cast<const char16_t*>(context.utf16()), context.size(),
            H->fTagContextWordItems[i], [&](const kv::TSearchFoundRec&) {
                found = true;
                return false;
            });
    if (global_keeping_log)
        AddToLogFile((found ? QStringLiteral("*** FOUND in ") : QStringLiteral("not found in ")) + context);
    return found;
}

bool TLinewiseBufferProcessor::PassesContextChecks(const TCutLine& cut, TLinewiseEntryRec& line)
{
    const auto& s = H->fSettings;
    if (global_keeping_log && (s.contextWordsOn || s.exclusionWordsOn))
        AddToLogFile(QStringLiteral("context %1 %2").arg(H->fContextItems.AllTypedIn(), H->fExclusionItems.AllTypedIn()));
    if (s.exclusionWordsOn && fExclusionEngine && H->fExclusionItems.Count() > 0
        && WindowFinds(cut, H->MakeOptions.exclusionLeft, H->MakeOptions.exclusionRight, H->fExclusionItems,
            fExclusionEngine, false, 0, nullptr))
        return false;
    if (s.contextWordsOn && fContextEngine && H->fContextItems.Count() > 0
        && !WindowFinds(cut, s.contextSpan.left, s.contextSpan.right, H->fContextItems, fContextEngine,
            H->MakeOptions.requireAllContextWords, H->MakeOptions.exactContextPosition, &line))
        return false;
    return true;
}

void TLinewiseBufferProcessor::AddLine(TLinewiseEntryRec&& line, int sw)
{
    TZudoveranceList& list = *H->fZudoveranceList;
    auto& b = line.base;
    if (size_t(sw) < lastKeptWordOfSw_.size())
        lastKeptWordOfSw_[size_t(sw)] = b.word_num;
    if (list.sws_found_counter.size() <= size_t(sw))
        list.sws_found_counter.resize(size_t(sw) + 1, 0);
    if (++list.sws_found_counter[size_t(sw)] > H->fSettings.hitsWantedPerSw) {
        --list.sws_found_counter[size_t(sw)];
        list.sw_limit_reached = true;
        return;
    }
    ++H->fSWs[sw].found;
    if (jumpMode_) {
        b.extras = {};
        b.word_num = 0;
    }
    b.sw_number = sw;
    b.textfile_date = fileDate_;
    b.sw_starts = int16_t(b.midpoint + b.At(50).start_position);
    b.sw_finishes = int16_t(b.sw_starts + b.At(50).coll_length);
    if (!line.tag_positions_in_line.items.empty())
        list.fHasTagFileData = true;
    SetTagSortNumbers(line);
    line.tag_positions_in_line.extrainfo.centre_sw_position = b.At(50).start_position + b.midpoint;
    auto e = std::make_unique<TZudoveranceEntry>(&list, std::move(line));
    if (H->fSWs.Count() > 1 || H->MakeOptions.oneAtATime >= 0)
        e->SetSetText(H->fSWs[sw].typed);
    list.Add(std::move(e));
    ++lines_added;
}

void TLinewiseBufferProcessor::RemoveHitsWithinGap(int32_t firstLineOfWord, const std::vector<int32_t>& earlierWords)
{
    if (earlierWords.empty())
        return;
    std::vector<int32_t> sorted = earlierWords;
    std::sort(sorted.begin(), sorted.end());
    TZudoveranceList& list = *H->fZudoveranceList;
    bool removed = false;
    for (int32_t i = firstLineOfWord; i < list.Count(); ++i) {
        const int32_t w = list.Entry(i)->fData.base.word_num;
        // An earlier word's line at most the gap before this one (or at it).
        auto it = std::upper_bound(sorted.begin(), sorted.end(), w);
        if (it != sorted.begin() && w - *(it - 1) <= allowed_last_word_gap) {
            const int sw = list.Entry(i)->fData.base.sw_number;
            if (size_t(sw) < list.sws_found_counter.size())
                --list.sws_found_counter[size_t(sw)];
            --H->fSWs[sw].found;
            list.Extract(i);
            --lines_added;
            removed = true;
        }
    }
    if (removed)
        list.Pack();
}

// ---------------------------------------------------------------------------
// The holder's runs

bool T_WholeLinewiseHolder::CapReached() const
{
    const double cap = std::round(double(fZudoveranceList->fsearch_words_to_seek) * double(fSettings.hitsWantedPerSw));
    return double(fZudoveranceList->Count()) >= cap;
}

QString T_WholeLinewiseHolder::ResultName() const
{
    QStringList sws;
    for (int i = 0; i < fSWs.Count() && i < 4; ++i)
        sws << fSWs[i].typed;
    QString name = sws.join(QStringLiteral(", "));
    for (int i = 0; i < fContextItems.Count() && i < 4; ++i)
        name += QLatin1Char('-') + fContextItems[i].typed;
    return name;
}

bool T_WholeLinewiseHolder::MakeZudoverance(const std::vector<TChosenFileDetailsFullRec>& texts,
    const QString& searchWords, const TLinewiseJumpToList& jumpTo, int listKind)
{
    std::vector<TChosenFileDetailsFullRec> placed = texts;
    JumpsIntoChosenTexts(jumpTo, placed);
    // Texts without a place are not read.
    placed.erase(std::remove_if(placed.begin(), placed.end(), [](const auto& d) { return d.base.jumps.empty(); }),
        placed.end());
    if (placed.empty())
        return false;
    fJumpToMode = true;
    const bool made = MakeZudoverance(placed, searchWords, false, listKind);
    fJumpToMode = false;
    return made;
}

bool T_WholeLinewiseHolder::MakeZudoverance(
    const std::vector<TChosenFileDetailsFullRec>& texts, const QString& searchWords, bool batchMode, int listKind)
{
    QElapsedTimer timer;
    timer.start();
    kv::Global_Busy_Dont_Show_Data = true;
    global_panic_state = 0;
    kv::Global_batch_mode = batchMode;
    failed_texts = 0;
    dud_compute_files.Clear();
    MakeProblem.clear();
    struct BusyEnd {
        ~BusyEnd()
        {
            kv::Global_Busy_Dont_Show_Data = false;
            kv::Global_batch_mode = false;
        }
    } busyEnd;
    if (texts.empty())
        return false;
    TBatchProceduresRec& batch = BatchProcedures;
    if (batchMode && (batch.BatchRootFolder.isEmpty() || !QDir().mkpath(batch.BatchRootFolder))) {
        MakeProblem = QStringLiteral("The batch folder \"%1\" cannot be made.").arg(batch.BatchRootFolder);
        return false;
    }
    fTextFilesWithoutSearchWord.Clear();
    NotFoundFilesForNotesList.clear();
    fSWs = kv::TSearchWordItems(LCID());
    fSWs.AddedSearchWords(searchWords);
    takeItemLists();
    if (fSWs.Count() == 0)
        return false;
    rebuildTagFlags();
    SetListType(uint8_t(listKind));
    fTotalFilesToProcess = int32_t(texts.size());
    fZudoveranceList->sw_limit_reached = false;
    fZudoveranceList->sws_found_counter.assign(size_t(fSWs.Count()), 0);
    fZudoveranceList->fsearch_words_to_seek = MakeOptions.oneAtATime >= 0 ? 1 : fSWs.Count();
    SuggestedFilename = QStringLiteral("zudoverance_") + ResultName();
    for (QChar& c : SuggestedFilename)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c == QLatin1Char(':'))
            c = QLatin1Char('_');

    const std::unique_ptr<TZudoveranceEngines> engines = makeEngines();

    const int32_t n = int32_t(texts.size());
    const QString zipName = QFileInfo(batch.BatchRootFolder).fileName() + QStringLiteral(".zip");
    if (batchMode)
        batch.OnBatchFileNameAndMaxN(zipName, _KVCreating, n);
    int32_t saved = 0;
    for (int32_t c = 0; c < n; ++c) {
        // In batch mode the cap is per text: each text makes a zudoverance of its own.
        if (global_panic_state != 0 || (!batchMode && CapReached()))
            break;
        const TChosenFileDetailsFullRec& d = texts[size_t(c)];
        const QString fullName = d.folderName.isEmpty() ? d.base.name : d.folderName + QLatin1Char('/') + d.base.name;
        uint8_t status = 0, kind = 0;
        int32_t words = 0;
        if (!madeOneFile(d, c, n, status, kind, words, *engines)) {
            // A text that cannot be read is reported; the others are still searched.
            ++failed_texts;
            dud_compute_files.Add(fullName);
            if (fOnDudFile)
                fOnDudFile(fullName);
        }
        if (batchMode) {
            if (fZudoveranceList->Count() > 0 && global_panic_state == 0) {
                kv::Global_process_times[kv::lkZudoverance] = timer.restart();
                finishLines(QString::number(saved + 1), 1);
                if (BatchSaveToTempDir(fullName, c, n, d.base.julianDate))
                    ++saved;
                else if (fOnDudFile)
                    fOnDudFile(fullName);
            }
            clearForNextBatchText();
        }
    }
    if (global_panic_state != 0)
        return false;
    if (batchMode) {
        if (batch.Zip_Too && saved > 0 && !BatchZipFromTempDir(QStringLiteral(".cnc"), zipName, n))
            MakeProblem = QStringLiteral("The zudoverances could not all be zipped.");
        return saved > 0;
    }
    kv::Global_process_times[kv::lkZudoverance] = timer.elapsed();
    finishLines(QString(), n - failed_texts);
    return failed_texts < n;
}

void T_WholeLinewiseHolder::finishLines(const QString& batchNumber, int32_t textsRead)
{
    const bool zudoverance = ListType() == kv::lkZudoverance && MakeOptions.afterMaking;
    // Lines whose hit is a stop-list word go when the user asks for it.
    if (zudoverance && LoadStopListIfWanted() && GetStopListSettings(0) != 0)
        fZudoveranceList->CheckStops();
    if (GetRemoveDuplicatesAutomatically(int(current_tool_var))) {
        const TNumberAndTotalRec removed = fZudoveranceList->RemoveDuplicates();
        if (removed.total > 0)
            fZudoveranceList->Zap(false);
    }
    fTextFilesWithoutSearchWord.SortAlphabetically();
    fZudoveranceList->SetThreeSorts(fSettings.sortKinds[0], fSettings.sortKinds[1], fSettings.sortKinds[2]);
    fZudoveranceList->SetSortDirections();
    fZudoveranceList->DoASort(1, 0, fZudoveranceList->Count() - 1);
    fTextFilesWithSearchWord->EnsureOrderTableAllocated();
    fSettings.numberOfLines = fZudoveranceList->Count();
    SetKelvaneHolderMainListCount(fZudoveranceList->Count());
    // Counted from the lines as they stand: after the stop list and the
    // duplicates have gone, so that every result agrees with the lines shown.
    if (zudoverance)
        ComputeDerivedResults();
    StartStandardNotes(batchNumber, ListType(), _KVZudoveranceList, Format(_KVBasedOnNmanyFiles, { textsRead }));
    if (!fArrayOfSavedTags.empty())
        fNotes.append(QStringLiteral("\t") + Format(_KVDTagsHandled, { int32_t(fArrayOfSavedTags.size()) }));
    AddNotesOnSWResults();
    AddATimingNote(kv::lkZudoverance);
    if (zudoverance && !GetFastMinimalProcessing())
        for (const int list : { kv::lkCollocates, kv::lkZudoveranceClusters, kv::lkPatterns, kv::lkZudoverancePlot,
                 kv::lkTimeline })
            AddATimingNote(list);
}

void T_WholeLinewiseHolder::ComputeDerivedResults(bool plotToo)
{
    for (const int list : { kv::lkCollocates, kv::lkZudoveranceClusters, kv::lkPatterns, kv::lkZudoverancePlot,
             kv::lkTimeline })
        kv::Global_process_times[size_t(list)] = -1;
    if (GetFastMinimalProcessing())
        return;
    const auto timed = [](int list, const auto& compute) {
        QElapsedTimer timer;
        timer.start();
        compute();
        kv::Global_process_times[size_t(list)] = timer.elapsed();
    };
    // Collocates and clusters take the zudoverance's own settings (the hub's as
    // they were when it was made, or as stored with it), the cluster lengths
    // the hub's; the other computations read the stop list and the timeline
    // switch from the hub.
    timed(kv::lkCollocates, [&] { ComputeCollocates(*this); });
    timed(kv::lkZudoveranceClusters, [&] { ComputeClusters(*this); });
    timed(kv::lkPatterns, [&] { ComputePatterns(*this); });
    if (plotToo && fSWs.Count() > 0)
        timed(kv::lkZudoverancePlot, [&] { ComputePlot(*this); });
    timed(kv::lkTimeline, [&] { ComputeTimeline(*this); });
}

void T_WholeLinewiseHolder::clearForNextBatchText()
{
    fZudoveranceList->Clear();
    fZudoveranceList->sws_found_counter.assign(size_t(std::max(1, fSWs.Count())), 0);
    fZudoveranceList->sw_limit_reached = false;
    fZudoveranceList->fFattest_hit = 0;
    for (int i = 0; i < fSWs.Count(); ++i)
        fSWs[i].found = 0;
    fTextFilesWithSearchWord->Clear();
    fTextFilesWithoutSearchWord.Clear();
    NotFoundFilesForNotesList.clear();
    fSettings.numberOfLines = 0;
}

void T_WholeLinewiseHolder::takeItemLists()
{
    fContextItems = kv::TSearchWordItems(LCID());
    fContextItems.AddedSearchWords(MakeOptions.contextWords);
    fExclusionItems = kv::TSearchWordItems(LCID());
    fExclusionItems.AddedSearchWords(MakeOptions.exclusionWords);
    fTagContextWordItems = kv::TSearchWordItems(LCID());
    fTagContextWordItems.AddedSearchWords(MakeOptions.tagContextWords);
}

std::unique_ptr<TZudoveranceEngines> T_WholeLinewiseHolder::makeEngines()
{
    auto e = std::make_unique<TZudoveranceEngines>(LCID());
    e->engine.settings.skipPunctuation = fSettings.skipPunctuation != 0;
    if (fSettings.contextWordsOn) {
        e->context = std::make_unique<kv::TAdditionalSearchAndDoEngine>(LCID());
        e->context->SetContext_exact_gap_required(fSettings.contextExactGap);
    }
    if (fSettings.exclusionWordsOn)
        e->exclusion = std::make_unique<kv::TAdditionalSearchAndDoEngine>(LCID());
    if (fTagContextWordItems.Count() > 0) {
        // Tag contexts are tags: they are searched as they stand.
        e->tagContext = std::make_unique<kv::TAdditionalSearchAndDoEngine>(LCID());
        e->tagContext->settings.skipTags = false;
    }
    // The line plug-in the user chose in the hub, unless the caller decided.
    if (MakeOptions.usePlugin.value_or(GetUseUserFilter(1))) {
        const QString path = MakeOptions.usePlugin.has_value() ? MakeOptions.pluginPath : GetUserDLLFileName();
        e->plugin = std::make_unique<TZudoverancePlugin>(path);
        if (!e->plugin->Loaded()) {
            MakeProblem = e->plugin->Error();
            e->plugin.reset();
        }
    }
    e->rng.seed(MakeOptions.randomSeed ? MakeOptions.randomSeed : uint32_t(std::random_device {}()));
    return e;
}

bool T_WholeLinewiseHolder::MadeOneFileZudoverance(const TChosenFileDetailsFullRec& text, int32_t index,
    int32_t count, uint8_t& status, uint8_t& fileKind, int32_t& words)
{
    // One text with the holder's search words and the same settings as a whole run.
    takeItemLists();
    if (sw_tag_flags.size() != size_t(fSWs.Count()))
        rebuildTagFlags();
    const std::unique_ptr<TZudoveranceEngines> engines = makeEngines();
    return madeOneFile(text, index, count, status, fileKind, words, *engines);
}

bool T_WholeLinewiseHolder::madeOneFile(const TChosenFileDetailsFullRec& text, int32_t index, int32_t count,
    uint8_t& status, uint8_t& fileKind, int32_t& words, TZudoveranceEngines& engines)
{
    status = 0;
    fileKind = 0;
    words = 0;
    const int32_t position = fTextFilesWithSearchWord->Count();
    auto made = std::make_unique<TLinewiseFilenameEntry>(fTextFilesWithSearchWord, position, text);
    TLinewiseFilenameEntry* entry = made.get();
    fTextFilesWithSearchWord->Add(std::move(made));
    if (GlobalProgress && count > 0)
        GlobalProgress->OverallPercent(int32_t(int64_t(index) * 100 / count));

    TLinewiseBufferProcessor p(this, text, index == 0, engines);
    const bool ok = p.SetupTheBuffer() && p.ReadAndProcess(index);
    if (ok) {
        p.FinishText();
        words = int32_t(std::min<int64_t>(p.words_in_text, INT32_MAX));
        switch (p.Encoding()) {
        case TTextEncoding::utf16le:
            fileKind = fc_Unicode;
            break;
        case TTextEncoding::utf16be:
            fileKind = fc_UnicodeBigEndian;
            break;
        case TTextEncoding::utf8:
            fileKind = fc_UTF8;
            break;
        default:
            fileKind = fc_Ansi;
        }
        if (text.base.zipMember > 0 || p.FileHandledInfo.isZipped)
            fileKind |= fc_Zip;
        status = p.FileHandledInfo.skipped ? 2 : 1;
        entry->data.words_in_source_file = words;
        entry->data.other_data.hits_this_file = p.lines_added;
        entry->data.other_data.file_size = p.FileHandledInfo.size;
        entry->data.other_data.KindOfFile[0] = fileKind;
        const int32_t cp = p.SourceCodePage();
        std::memcpy(entry->data.other_data.spare, &cp, 4);
        kv::TDateTime modified = 0;
        if (!(fileKind & fc_Zip) && kv::FileLastWriteDateTime(p.fFullFilename, modified))
            entry->data.other_data.TextualDateAndTime = modified;
        entry->data.filestatus = 1;
    }
    if (!ok || p.lines_added == 0) {
        if (ok && status == 1) {
            TUnusedFileRec r;
            r.old.Juliandate = text.base.julianDate;
            r.old.wordcount = words;
            r.filename = entry->data.full_filename;
            fTextFilesWithoutSearchWord.Add(r);
            // Five names at most; the fifth then carries the count so far.
            const int32_t without = fTextFilesWithoutSearchWord.Count();
            if (NotFoundFilesForNotesList.size() <= 4)
                NotFoundFilesForNotesList << QFileInfo(r.filename).fileName();
            else
                NotFoundFilesForNotesList.last()
                    = QStringLiteral("%1 (%2)").arg(QFileInfo(fTextFilesWithoutSearchWord.items[4].filename).fileName()).arg(without);
        }
        fTextFilesWithSearchWord->Remove(position);
    }
    return ok;
}
