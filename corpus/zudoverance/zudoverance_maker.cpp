/*
 * Makes the lines of a zudoverance from the chosen texts. Each text is read chunk by chunk, and
 * one chunk is held until the next is read, so that hits near a chunk's end can see the text after
 * it. Every search word is searched in the held chunk, and each hit must pass random sampling, the
 * jump-to places, the word gap and the optional plug-in before it becomes a line. The holder reads
 * the texts on threads or one at a time, and in batch mode it finishes and saves one zudoverance
 * per text; otherwise it finishes all lines at the end with the stop list, duplicates, sorting and
 * notes. Chunk copies, read buffers and the random generator live in the shared engines, so each
 * text reuses them.
 */
#include "zudoverance_maker.h"

#include "batch_run.h"
#include "chosen_texts_exchange.h"
#include "kv_dates.h"
#include "kv_format.h"
#include "kv_memory.h"
#include "kv_processors.h"
#include "progress_reporter.h"
#include "resource_strings.h"
#include "list_kinds.h"
#include "kvhub7.h"
#include "log_file.h"
#include "yield_process.h"
#include "current_tool.h"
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

// The line plug-in decides whether a made line is kept.
bool TZudoverancePlugin::Keeps(const QString& line, int midpoint, int hitLength, uint32_t bytePosition,
    uint32_t lcid, const QString& fileName) const
{
    // With no function from the library, every line is kept.
    if (!fn_)
        return true;
    // midpoint and hitLength are cut to their low 16 bits before widening, so a midpoint of 70000
    // is passed as 4464. Any nonzero return keeps the line.
    return fn_(reinterpret_cast<const char16_t*>(line.utf16()), uint32_t(uint16_t(midpoint)),
               uint32_t(uint16_t(hitLength)), bytePosition, lcid, 65535,
               reinterpret_cast<const char16_t*>(fileName.utf16()))
        != 0;
}

namespace {

// True when the tag handler has any section tag or media tag; a null handler gives false. Both
// SetupTheBuffer and lineMakingThreads rely on it.
bool KeepsSectionStarts(const TTextTagHandler* tags)
{
    if (tags)
        for (const TextTagRec& t : tags->ArrayOfTagfileTags)
            if (t.is_section_tag || t.FromSwapFile.isMediaTag)
                return true;
    return false;
}

} // namespace

// ---------------------------------------------------------------------------
// Chunks with the text around them

qsizetype TChunkCopy::MarginFor(int lineWidth)
{
    // A line's width on either side of a hit, and room for a phrase to run on.
    return qsizetype(std::max(lineWidth, 10)) + 4096;
}

// Records the chunk's byte range in the source and takes over the reader's buffers. When later is
// set, room is reserved and the margins are left unfilled; otherwise the end of the chunk before
// is copied in at once.
void TChunkCopy::Take(TLinewiseBufferProcessor& p, const TChunkCopy* previous, qsizetype margin, bool later)
{
    const TChunkView v = p.ChunkView();
    firstByte = p.SourceBytePos(0);
    endByte = p.SourceBytePos(v.n);
    // Text before is taken only when the chunk before ends exactly where this one starts. It is
    // capped at the margin and at that chunk's length, so a 3000-unit chunk before with a 4106
    // margin gives 3000.
    const qsizetype before
        = previous && previous->endByte == firstByte ? std::min(margin, previous->view.n) : 0;
    // The first call only asks for the stride. With no stride and a chunk that is not empty, the
    // byte offset of each character is filled into offsets.
    p.SourceByteOffsets(v.n, nullptr, stride);
    if (!stride && v.n > 0) {
        offsets.resize(size_t(v.n));
        p.SourceByteOffsets(v.n, offsets.data(), stride);
    }
    // The reader's buffers, with the chunk after room for a margin, become
    // these (no copy of the chunk); the reader reads the next chunk into the
    // ones held so far. The end of the chunk before goes into that room.
    start = p.ChunkLead();
    p.TradeChunkBuffers(chars, kinds);
    // start + n + margin + 2 units let Extend grow the buffers without moving the chunk, so the
    // view stays valid.
    if (later) {
        chars.reserve(size_t(start + v.n + margin) + 2);
        kinds.reserve(size_t(start + v.n + margin) + 2);
    }
    view = v;
    // The view begins past the lead room, and FillMargins writes the text before into that room.
    view.text = chars.data() + start;
    view.kinds = kinds.data() + start;
    view.before = before;
    view.after = 0;
    if (!later)
        FillMargins(previous, nullptr);
}

// Adds up to margin units from the start of next after the chunk, and does nothing when next does
// not continue this chunk's bytes.
void TChunkCopy::Extend(const TChunkCopy& next, qsizetype margin, bool later)
{
    if (next.firstByte != endByte)
        return;
    const qsizetype after = std::min(margin, next.view.n);
    const size_t at = size_t(start + view.n);
    // Two extra units, both set to zero, end the text after the margin.
    chars.resize(at + size_t(after) + 2);
    kinds.resize(at + size_t(after) + 2);
    chars[at + size_t(after)] = chars[at + size_t(after) + 1] = 0;
    kinds[at + size_t(after)] = kinds[at + size_t(after) + 1] = 0;
    view.after = after;
    if (later)
        return; // the buffers kept room for this: the chunk has not moved
    // The resize may have moved the buffers, so the view is pointed at them again before copying.
    view.text = chars.data() + start;
    view.kinds = kinds.data() + start;
    FillMargins(nullptr, &next);
}

// Copies the last view.before units of previous in front of start and the first view.after units
// of next after the chunk, for both characters and kinds. The room in front suffices because start
// is the chunk lead, which is MarginFor of the same line width that caps before.
void TChunkCopy::FillMargins(const TChunkCopy* previous, const TChunkCopy* next)
{
    if (previous && view.before > 0) {
        const qsizetype before = view.before;
        std::memcpy(chars.data() + start - before, previous->view.text + previous->view.n - before,
            size_t(before) * sizeof(char16_t));
        std::memcpy(kinds.data() + start - before, previous->view.kinds + previous->view.n - before,
            size_t(before) * sizeof(uint16_t));
    }
    if (next && view.after > 0) {
        const size_t at = size_t(start + view.n);
        std::memcpy(chars.data() + at, next->view.text, size_t(view.after) * sizeof(char16_t));
        std::memcpy(kinds.data() + at, next->view.kinds, size_t(view.after) * sizeof(uint16_t));
    }
}

// ---------------------------------------------------------------------------
// The processor

TLinewiseBufferProcessor::TLinewiseBufferProcessor(T_WholeLinewiseHolder* holder, const TChosenFileDetailsFullRec& d,
    bool isFirstFile, TZudoveranceEngines& engines, TChunkSink* sink)
    : TBufferProcessor(holder, isFirstFile, false, holder->ListType(), d, holder->TextTagHandler)
    , H(holder)
    , sink_(sink)
    , fSearchAndDoEngine(&engines.engine)
    , fPlugin(engines.plugin.get())
    , fRng(&engines.rng)
    , maker_(*holder, engines, holder->fContextItems, holder->fExclusionItems, holder->fTagContextWordItems)
    , lines_(*holder, !d.base.jumps.empty() || holder->fJumpToMode)
    , held_(engines.heldChunk)
    , next_(engines.nextChunk)
{
    // Each chunk is handed to a TChunkCopy with room for the end of the chunk before it.
    SetChunkLead(TChunkCopy::MarginFor(H->fSettings.lineWidth));
    // Chunks are read kLineChunkBytes at a time.
    SetChunkBytes(kLineChunkBytes);
    allowed_last_word_gap = H->fSettings.allowedGap;
    // Jump places go through uint32_t, so a negative number becomes a large place (−1 becomes
    // 4294967295) rather than a sign-extended one.
    for (int32_t j : d.base.jumps)
        jumps_.push_back(size_t(uint32_t(j)));
    // Sorted so that DoSearchFound can move each search word's cursor forward only.
    std::sort(jumps_.begin(), jumps_.end());
    jumpMode_ = !jumps_.empty() || H->fJumpToMode;
    // One jump cursor per search word, with at least one slot even when there are no words.
    nextJumpOfSw_.assign(size_t(std::max(1, H->fSWs.Count())), 0);
    // A text dated in the chosen-texts list is dated by that date; the file's own time
    // stands in only where the list gives none.
    if (d.base.julianDate == 0 || !kv::TryJulianDateToDateTime(d.base.julianDate, fileDate_))
        fileDate_ = d.base.timeStamp;
    // If there is still no date and the text is not a zip member, the file's last write time on
    // disk is used.
    if (fileDate_ == 0 && d.base.zipMember == 0)
        kv::FileLastWriteDateTime(d.folderName + QLatin1Char('/') + d.base.name, fileDate_);
    // Random sampling as the user set it in the hub, unless the caller decided.
    const auto& o = H->MakeOptions;
    fRandomising = o.randomising.value_or(GetRandomising());
    // The hub's range is read as an unsigned 16-bit number.
    fRandomRange = o.randomising.has_value() ? o.randomRange : int32_t(uint16_t(GetRandomRange()));
    if (o.readFromByte >= 0) {
        // The reader starts at a multiple of 256 bytes: the window keeps its end.
        fReadTheWholeFile = false;
        StartReadingFrom = o.readFromByte;
        // Room for the bytes wanted (negatives count as 0), the offset into the 256-byte block and
        // 2. For byte 1000 and 500 bytes, reading starts at 768 and 500+232+2 = 734 bytes reach
        // byte 1502.
        SpareBufferSize = int32_t(std::min<int64_t>(INT32_MAX - 512, int64_t(std::max(0, o.readBytes)) + o.readFromByte % 256 + 2));
    }
}

// Every hit line must show the text unchanged, so no removal steps run on the buffer.
bool TLinewiseBufferProcessor::SetupTheBuffer()
{
    if (!TBufferProcessor::SetupTheBuffer())
        return false;
    // The lines show the text as it is: nothing is taken out of the buffer.
    Removing_Punctuation = false;
    Removing_IgnoreTags = false;
    Removing_unwanted_TagFile_Tags = false;
    // Section and media tags give the lines their tag context: their places are kept.
    Retaining_Section_Starts = KeepsSectionStarts(fTagHandler);
    return true;
}

// StartOfText and GetWCharKindsStart are reached through a non-const self. Section starts are
// given only when they are kept.
TChunkView TLinewiseBufferProcessor::ChunkView() const
{
    TChunkView v;
    auto* self = const_cast<TLinewiseBufferProcessor*>(this);
    v.text = self->StartOfText();
    v.kinds = self->GetWCharKindsStart();
    v.n = ValidBufferCharacters();
    v.fileSize = FileHandledInfo.size;
    v.fileDate = fileDate_;
    v.sections = Retaining_Section_Starts ? &SectionStarts : nullptr;
    return v;
}

// A panic state of 2 or more ends the reading. With a sink, each chunk goes to it and nothing is
// searched here.
bool TLinewiseBufferProcessor::ProcessAChunkOfFile(int, int, int)
{
    if (global_panic_state >= 2)
        return false;
    if (sink_)
        return sink_->TakeChunk(*this);
    // The chunk is held until the next one is read: the start of that one
    // ends the lines near its end.
    const qsizetype margin = TChunkCopy::MarginFor(H->fSettings.lineWidth);
    // With chunks A, B and C, A is only held at first. B then takes A's end in front, A takes B's
    // start after it and is searched. C is treated the same way against B, and FinishChunks
    // searches C last.
    next_.Take(*this, holding_ ? &held_ : nullptr, margin);
    if (holding_) {
        held_.Extend(next_, margin);
        searchChunk(held_);
    }
    // After the swap, next_ holds the searched chunk's buffers, which the next Take hands back to
    // the reader.
    std::swap(held_, next_);
    holding_ = true;
    return true;
}

// The last held chunk has no text after it. It is searched unless a sink took the chunks or a
// panic stopped the run. Clearing holding_ keeps the next text from joining this one. madeOneFile
// calls this even when reading failed.
void TLinewiseBufferProcessor::FinishChunks()
{
    if (holding_ && !sink_ && global_panic_state < 2)
        searchChunk(held_);
    holding_ = false;
}

void TLinewiseBufferProcessor::searchChunk(const TChunkCopy& copy)
{
    // beginText has already added this text's entry, so the count is the text's 1-based number,
    // which its lines name.
    lines_.fCurrent_filenum = H->fTextFilesWithSearchWord->Count();
    TZudoveranceList& list = *H->fZudoveranceList;
    const int32_t chunkFirstLine = list.Count();
    // When oneAtATime is 0 or more, only that search word is searched; otherwise every word is.
    const int first = H->MakeOptions.oneAtATime >= 0 ? H->MakeOptions.oneAtATime : 0;
    const int last = H->MakeOptions.oneAtATime >= 0 ? H->MakeOptions.oneAtATime : H->fSWs.Count() - 1;
    const TChunkView& chunk = copy.view;
    for (int sw = first; sw <= last && sw < H->fSWs.Count(); ++sw) {
        MyYieldProcess();
        // Words still in the loop are skipped once the text has enough lines or the cap for the
        // whole run is reached.
        if (lines_.enough || H->CapReached())
            break;
        // A word that already has its wanted number of hits is not searched again.
        if (list.sws_found_counter.size() > size_t(sw) && list.sws_found_counter[size_t(sw)] >= H->fSettings.hitsWantedPerSw)
            continue;
        if (jumpMode_ && nextJumpOfSw_[size_t(sw)] >= jumps_.size())
            continue; // every place of this word's jump-to list is done
        const int32_t firstLineOfWord = list.Count();
        // The text after the chunk is searched too, for hits that start in it.
        fSearchAndDoEngine->PrepareFirst(chunk.text, chunk.n + chunk.after, [&](const kv::TSearchFoundRec& f) {
            if (f.position >= chunk.n)
                return false; // hits come in text order
            DoSearchFound(f, sw, copy);
            return !lines_.enough && global_panic_state < 2
                && !(jumpMode_ && nextJumpOfSw_[size_t(sw)] >= jumps_.size());
        });
        fSearchAndDoEngine->SetKinds(chunk.kinds);
        fSearchAndDoEngine->SearchAndDo(H->fSWs[sw], sw);
        // For every word but the first, the word numbers of this text's lines from earlier words
        // are gathered. This word's lines within the allowed gap of those are removed, only among
        // lines made in this chunk.
        if (allowed_last_word_gap >= 0 && sw > first) {
            std::vector<int32_t> earlier;
            for (int32_t i = lines_.firstLineOfText; i < firstLineOfWord; ++i)
                earlier.push_back(list.Entry(i)->fData.base.word_num);
            lines_.RemoveHitsWithinGap(std::max(firstLineOfWord, chunkFirstLine), earlier, allowed_last_word_gap);
        }
    }
    // Only the chunk's own units are counted, not the margins.
    lines_.EndChunk(CountChunkUnits(chunk.kinds, chunk.n));
}

// A hit becomes a line only after it passes the cap, sampling, the jump place, the 32-bit position
// limit, Make, the gap and the plug-in, in that order.
void TLinewiseBufferProcessor::DoSearchFound(const kv::TSearchFoundRec& hit, int sw, const TChunkCopy& chunk)
{
    if (H->CapReached()) {
        lines_.enough = true;
        return;
    }
    // Only a pick of 0 from 0 to range−1 is kept, so a range of 4 keeps about one hit in four.
    if (fRandomising && fRandomRange > 1) {
        std::uniform_int_distribution<int32_t> pick(0, fRandomRange - 1);
        if (pick(*fRng) != 0)
            return;
    }
    const int64_t bytePos = chunk.BytePos(hit.position);
    if (jumpMode_) {
        // Only the hits at the places still wanted; the search of this word
        // ends when none is left.
        size_t& next = nextJumpOfSw_[size_t(sw)];
        // The cursor passes places before the hit, so a place whose hit was rejected is never
        // matched later.
        while (next < jumps_.size() && int64_t(jumps_[next]) < bytePos)
            ++next;
        if (next >= jumps_.size() || int64_t(jumps_[next]) != bytePos)
            return;
    }
    // Such a text is named among the dud texts, and its reading ends.
    if (bytePos > int64_t(UINT32_MAX)) {
        // The line record keeps 32-bit byte positions.
        H->dud_compute_files.Add(fFullFilename);
        lines_.enough = true;
        return;
    }
    TLinewiseEntryRec made;
    if (!maker_.Make(hit, sw, bytePos, chunk.view, made))
        return;
    auto line = std::make_unique<TZudoveranceEntry>(H->fZudoveranceList, std::move(made));
    // Lines are many and each is new memory: it is asked for in large pages.
    kv::NoteBulkAllocation(line.get());
    // CarryOver runs before the gap and plug-in checks, on lines that may then be dropped.
    lines_.CarryOver(*line);
    const auto& b = line->fData.base;
    if (allowed_last_word_gap >= 0) {
        // The slot index is clamped to the last one. With the last kept word at 120 and a gap of
        // 5, word 124 is dropped and word 126 kept.
        const int32_t last
            = lines_.lastKeptWordOfSw[size_t(std::min<int>(sw, int(lines_.lastKeptWordOfSw.size()) - 1))];
        if (last >= 0 && b.word_num - last <= allowed_last_word_gap)
            return;
    }
    if (fPlugin
        && !fPlugin->Keeps(line->fData.conc_line, b.midpoint, b.hit_characters, b.byte_position, H->LCID(), fFullFilename))
        return;
    // The cursor moves on only for a line that is kept.
    if (jumpMode_)
        ++nextJumpOfSw_[size_t(sw)];
    lines_.Add(std::move(line), sw);
}

// ---------------------------------------------------------------------------
// The holder's runs

bool T_WholeLinewiseHolder::CapReached() const
{
    // Computed in double so that the product cannot overflow: 3 words × 200 hits gives 600 lines.
    const double cap = std::round(double(fZudoveranceList->fsearch_words_to_seek) * double(fSettings.hitsWantedPerSw));
    return double(fZudoveranceList->Count()) >= cap;
}

// Up to four search words are joined by ", ", then up to four context words each follow a '-', as
// in "cat, dog-pet".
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

// The chosen texts are copied and given their jump places, and texts without any are dropped. Jump
// mode is on only for this run.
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

// On every return, BusyEnd resets the busy and batch flags. An empty choice of texts, a batch
// folder that cannot be made, or no search words gives false.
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
    // With one word at a time, only one word counts towards the cap.
    fZudoveranceList->fsearch_words_to_seek = MakeOptions.oneAtATime >= 0 ? 1 : fSWs.Count();
    SuggestedFilename = TKVFileDetails::SuggestedFilenameFor(texts) + QLatin1Char('_') + ResultName();
    // Slashes, backslashes, colons and control characters in the name become underscores.
    for (QChar& c : SuggestedFilename)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.unicode() < 0x20 || c == QLatin1Char(':'))
            c = QLatin1Char('_');

    const std::unique_ptr<TZudoveranceEngines> engines = makeEngines();
    // Lines are many small allocations: heaps grow in large steps meanwhile.
    const kv::TBulkAllocationScope bulk;

    const int32_t n = int32_t(texts.size());
    const QString zipName = QFileInfo(batch.BatchRootFolder).fileName() + QStringLiteral(".zip");
    if (batchMode)
        batch.OnBatchFileNameAndMaxN(zipName, _KVCreating, n);
    int32_t saved = 0;
    // With threads, the lines are made in parallel and the loop below does not run.
    const int threads = lineMakingThreads(texts, batchMode, *engines);
    if (threads > 0)
        makeLinesInParallel(texts, *engines, threads);
    for (int32_t c = 0; c < n && threads == 0; ++c) {
        // In batch mode the cap is per text: each text makes a zudoverance of its own.
        if (global_panic_state != 0 || (!batchMode && CapReached()))
            break;
        const TChosenFileDetailsFullRec& d = texts[size_t(c)];
        const QString fullName = d.folderName.isEmpty() ? d.base.name : d.folderName + QLatin1Char('/') + d.base.name;
        uint8_t status = 0, kind = 0;
        int32_t words = 0;
        // A text that fails to read is counted and reported, and the run goes on.
        if (!madeOneFile(d, c, n, status, kind, words, *engines))
            textNotRead(d);
        if (batchMode) {
            // Only a text that made lines, with no panic, is finished and saved, numbered after
            // those saved before it. The list is cleared either way.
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
    // A panic gives false even when batch texts were saved, and nothing is zipped.
    if (global_panic_state != 0)
        return false;
    if (batchMode) {
        // A failed zip is noted in MakeProblem, but the result still counts the saved texts.
        if (batch.Zip_Too && saved > 0 && !BatchZipFromTempDir(QStringLiteral(".cnc"), zipName, n))
            MakeProblem = QStringLiteral("The zudoverances could not all be zipped.");
        return saved > 0;
    }
    kv::Global_process_times[kv::lkZudoverance] = timer.elapsed();
    finishLines(QString(), n - failed_texts);
    // True when at least one text was read.
    return failed_texts < n;
}

// The stop list and the derived results apply only to a zudoverance list made with afterMaking
// set.
void T_WholeLinewiseHolder::finishLines(const QString& batchNumber, int32_t textsRead)
{
    const bool zudoverance = ListType() == kv::lkZudoverance && MakeOptions.afterMaking;
    // Lines whose hit is a stop-list word go when the user asks for it.
    if (zudoverance && LoadStopListIfWanted() && GetStopListSettings(0) != 0)
        fZudoveranceList->CheckStops();
    if (GetRemoveDuplicatesAutomatically(int(current_tool_var))) {
        // The list is zapped only when duplicates were removed.
        const TNumberAndTotalRec removed = fZudoveranceList->RemoveDuplicates();
        if (removed.total > 0)
            fZudoveranceList->Zap(false);
    }
    fTextFilesWithoutSearchWord.SortAlphabetically();
    fZudoveranceList->SetThreeSorts(fSettings.sortKinds[0], fSettings.sortKinds[1], fSettings.sortKinds[2]);
    fZudoveranceList->SetSortDirections();
    // An empty list is sorted with finish −1.
    fZudoveranceList->DoASort(1, 0, fZudoveranceList->Count() - 1);
    // The lines stay as sorted; the next sort by the same kinds goes the other way.
    for (uint8_t& ascending : fZudoveranceList->sortState.ascending)
        ascending = ascending ? 0 : 1;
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
    // The user asked for the texts' details after each run: written beside the
    // result's texts and named in the notes.
    if (batchNumber.isEmpty() && GetPostProcessSaveFilenames())
        CopyFilenameDetailsToNotepad(QString(), false);
}

// Resets the per-text state for the next batch text, keeping at least one found-counter slot.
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

// Rebuilt from MakeOptions on each call, so every run uses the current words.
void T_WholeLinewiseHolder::takeItemLists()
{
    fContextItems = kv::TSearchWordItems(LCID());
    fContextItems.AddedSearchWords(MakeOptions.contextWords);
    fExclusionItems = kv::TSearchWordItems(LCID());
    fExclusionItems.AddedSearchWords(MakeOptions.exclusionWords);
    fTagContextWordItems = kv::TSearchWordItems(LCID());
    fTagContextWordItems.AddedSearchWords(MakeOptions.tagContextWords);
}

// Context, exclusion and tag-context engines are made only when their settings or items ask for
// them.
std::unique_ptr<TZudoveranceEngines> T_WholeLinewiseHolder::makeSearchEngines() const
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
    return e;
}

// A plug-in that fails to load leaves its error in MakeProblem, and the run goes on without it.
std::unique_ptr<TZudoveranceEngines> T_WholeLinewiseHolder::makeEngines()
{
    auto e = makeSearchEngines();
    // The line plug-in the user chose in the hub, unless the caller decided.
    if (MakeOptions.usePlugin.value_or(GetUseUserFilter(1))) {
        const QString path = MakeOptions.usePlugin.has_value() ? MakeOptions.pluginPath : GetUserDLLFileName();
        e->plugin = std::make_unique<TZudoverancePlugin>(path);
        if (!e->plugin->Loaded()) {
            MakeProblem = e->plugin->Error();
            e->plugin.reset();
        }
    }
    // A nonzero seed makes sampling repeatable; 0 seeds from random_device.
    e->rng.seed(MakeOptions.randomSeed ? MakeOptions.randomSeed : uint32_t(std::random_device {}()));
    return e;
}

// Tag flags are rebuilt only when their count differs from the search words'. Fresh engines are
// made for each call.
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

// The order matters: the entry is added, the text is read, the last chunk is searched, the lines
// are finished only on success, and endText then keeps or removes the entry.
bool T_WholeLinewiseHolder::madeOneFile(const TChosenFileDetailsFullRec& text, int32_t index, int32_t count,
    uint8_t& status, uint8_t& fileKind, int32_t& words, TZudoveranceEngines& engines)
{
    int32_t position = 0;
    TLinewiseFilenameEntry* entry = beginText(text, position);
    // Text 3 of 8 shows 37 percent.
    if (GlobalProgress && count > 0)
        GlobalProgress->OverallPercent(int32_t(int64_t(index) * 100 / count));

    TLinewiseBufferProcessor p(this, text, index == 0, engines);
    // The processor borrows the engines' read buffers, and the second swap gives them back for the
    // next text.
    p.SwapChunkBuffers(engines.readBuffers);
    const bool ok = p.SetupTheBuffer() && p.ReadAndProcess(index);
    p.FinishChunks();
    if (ok)
        p.Lines().Finish();
    endText(entry, position, TTextReadOutcome::Of(p, ok), p.Lines(), status, fileKind, words);
    p.SwapChunkBuffers(engines.readBuffers);
    return ok;
}

// Captures what endText needs from the processor; zipMember is true for any member number above 0.
TTextReadOutcome TTextReadOutcome::Of(const TLinewiseBufferProcessor& p, bool ok)
{
    TTextReadOutcome r;
    r.ok = ok;
    r.encoding = p.Encoding();
    r.info = p.FileHandledInfo;
    r.codePage = p.SourceCodePage();
    r.fullFilename = p.fFullFilename;
    r.zipMember = p.fone_data_to_process.base.zipMember > 0;
    r.julianDate = p.fone_data_to_process.base.julianDate;
    return r;
}

// The entry is added at the end before reading, at the position endText later removes when no
// lines were made.
TLinewiseFilenameEntry* T_WholeLinewiseHolder::beginText(const TChosenFileDetailsFullRec& text, int32_t& position)
{
    position = fTextFilesWithSearchWord->Count();
    auto made = std::make_unique<TLinewiseFilenameEntry>(fTextFilesWithSearchWord, position, text);
    TLinewiseFilenameEntry* entry = made.get();
    fTextFilesWithSearchWord->Add(std::move(made));
    return entry;
}

// All outputs are 0 unless the text was read. The file kind comes from the encoding, with Ansi for
// any other, and the zip bit is added for zipped texts.
void T_WholeLinewiseHolder::endText(TLinewiseFilenameEntry* entry, int32_t position, const TTextReadOutcome& r,
    const TTextLines& lines, uint8_t& status, uint8_t& fileKind, int32_t& words)
{
    status = 0;
    fileKind = 0;
    words = 0;
    if (r.ok) {
        words = int32_t(std::min<int64_t>(lines.words_in_text, INT32_MAX));
        switch (r.encoding) {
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
        if (r.zipMember || r.info.isZipped)
            fileKind |= fc_Zip;
        // A skipped text gets status 2, and any other text read gets 1.
        status = r.info.skipped ? 2 : 1;
        entry->data.words_in_source_file = words;
        entry->data.other_data.hits_this_file = lines.lines_added;
        entry->data.other_data.file_size = r.info.size;
        entry->data.other_data.KindOfFile[0] = fileKind;
        const int32_t cp = r.codePage;
        // The code page is kept in the first four bytes of spare.
        std::memcpy(entry->data.other_data.spare, &cp, 4);
        kv::TDateTime modified = 0;
        if (!(fileKind & fc_Zip) && kv::FileLastWriteDateTime(r.fullFilename, modified))
            entry->data.other_data.TextualDateAndTime = modified;
        entry->data.filestatus = 1;
    }
    // Texts that failed or made no lines leave the list. Only texts read and not skipped go into
    // the list of texts without hits.
    if (!r.ok || lines.lines_added == 0) {
        if (r.ok && status == 1) {
            TUnusedFileRec u;
            u.old.Juliandate = r.julianDate;
            u.old.wordcount = words;
            u.filename = entry->data.full_filename;
            fTextFilesWithoutSearchWord.Add(u);
            // Five names at most; the fifth then carries the count so far.
            const int32_t without = fTextFilesWithoutSearchWord.Count();
            if (NotFoundFilesForNotesList.size() <= 4)
                NotFoundFilesForNotesList << QFileInfo(u.filename).fileName();
            else
                NotFoundFilesForNotesList.last()
                    = QStringLiteral("%1 (%2)").arg(QFileInfo(fTextFilesWithoutSearchWord.items[4].filename).fileName()).arg(without);
        }
        fTextFilesWithSearchWord->Remove(position);
    }
}

// A result of 0 means every line is made on the reading thread. An explicit thread count is used
// as given; otherwise the result is the usable cores less one, at most 15, so 8 cores give 7 and a
// single core gives 0.
int T_WholeLinewiseHolder::lineMakingThreads(const std::vector<TChosenFileDetailsFullRec>& texts, bool batchMode,
    const TZudoveranceEngines& engines) const
{
    // What depends on the lines kept before it, or is not known to bear
    // threads, keeps every line to the reading thread.
    if (MakeOptions.threads < 0 || batchMode || fJumpToMode || MakeOptions.readFromByte >= 0
        || fSettings.hitsWantedPerSw != INT32_MAX || fSettings.allowedGap >= 0 || engines.plugin || global_keeping_log
        || KeepsSectionStarts(TextTagHandler))
        return 0;
    if (MakeOptions.randomising.value_or(GetRandomising())
        && (MakeOptions.randomising.has_value() ? MakeOptions.randomRange : int32_t(uint16_t(GetRandomRange()))) > 1)
        return 0;
    for (const TChosenFileDetailsFullRec& d : texts)
        if (!d.base.jumps.empty())
            return 0;
    if (MakeOptions.threads > 0)
        return MakeOptions.threads;
    const int cores = kv::UsableProcessors();
    return cores > 1 ? std::min(cores - 1, 15) : 0;
}

// Counted in failed_texts, which decides the run's result, and named among the dud texts.
void T_WholeLinewiseHolder::textNotRead(const TChosenFileDetailsFullRec& d)
{
    // A text that cannot be read is reported; the others are still searched.
    const QString fullName = d.folderName.isEmpty() ? d.base.name : d.folderName + QLatin1Char('/') + d.base.name;
    ++failed_texts;
    dud_compute_files.Add(fullName);
    if (fOnDudFile)
        fOnDudFile(fullName);
}
