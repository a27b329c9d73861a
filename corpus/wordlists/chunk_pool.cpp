#include "chunk_pool.h"

#include "kv_processors.h"
#include "locale_order.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Bytes of a chunk copy of n characters: the characters, then the kinds and
// two zero kinds, in whole pages. (A longer chunk gets a new copy.)
size_t copyBytes(size_t n)
{
    constexpr size_t kPage = 4096;
    const size_t need = (2 * n + 2) * sizeof(char16_t);
    return (need + kPage - 1) / kPage * kPage;
}

// Copies n bytes to `to` with stores that go past the caches: a chunk copy
// is megabytes that a cutting thread on another core reads once, so the
// reading thread neither reads the copy's old lines in to write them nor
// gives its own cache to them. (The reader is the busier side when many
// threads cut.)
void copyPastCaches(void* to, const void* from, size_t n)
{
    auto* d = static_cast<char*>(to);
    const auto* s = static_cast<const char*>(from);
#if defined(__SSE2__)
    const size_t lead = std::min(n, size_t((16 - reinterpret_cast<uintptr_t>(d) % 16) % 16));
    std::memcpy(d, s, lead);
    d += lead, s += lead, n -= lead;
    for (; n >= 64; n -= 64, d += 64, s += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 48));
        _mm_stream_si128(reinterpret_cast<__m128i*>(d), a);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 16), b);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 32), c);
        _mm_stream_si128(reinterpret_cast<__m128i*>(d + 48), e);
    }
    // (The thread that cuts the chunk is handed it under the pool's lock,
    // after this fence.)
    _mm_sfence();
#endif
    std::memcpy(d, s, n);
}

// Chunk copies in flight when a running-word sink is told the words (a copy
// comes back once its chunk is cut), and the works beside them for the chunks
// cut ahead of their turn.
constexpr int kCopiesWithSink = 4;
constexpr int kWorksWithSink = kCopiesWithSink + 2;

} // namespace

int TWordlistTree::ThreadsForThisMachine(bool withSink)
{
    const int cores = kv::UsableProcessors();
    if (cores < 2)
        return 0;
    return std::clamp(withSink ? cores - 1 : cores, 0, 15);
}

void TWordlistTree::UseThreads(int threads, size_t chunkCharacters)
{
    if (pool_ || threads <= 0 || s_.isStopWord || s_.changeWord)
        return;
    threads_ = threads;
    if (chunkCharacters > 0)
        startPool(chunkCharacters);
}

void TWordlistTree::startPool(size_t chunkCharacters)
{
    // Copies for a chunk in hand, one being cut per thread and one being
    // made. Fresh memory costs a page fault per page at first write: each
    // thread writes its share of the copies before they are used, so
    // that the caller's copying does not wait for the faults.
    pool_ = std::make_unique<Pool>();
    const size_t bytes = copyBytes(chunkCharacters);
    // With a running-word sink each work also holds the chunk's running words
    // until the sink has them: a few copies in flight keep the threads busy
    // (the reader is the slower side), more would only hold memory. A work
    // without a copy holds a chunk cut ahead of its turn.
    const int copies = sink_ ? std::min(threads_ + 2, kCopiesWithSink) : threads_ + 2;
    const int works = sink_ ? std::min(threads_ + 2, kWorksWithSink) : threads_ + 2;
    for (int i = 0; i < works; ++i) {
        pool_->works.push_back(std::make_unique<ChunkWork>());
        pool_->idle.push_back(pool_->works.back().get());
    }
    // (Each element is written by one thread, and moved out under the lock.)
    auto fresh = std::make_shared<std::vector<TLargePages>>();
    for (int i = 0; i < copies; ++i)
        fresh->push_back(TLargePages(bytes));
    pool_->copiesWanted = pool_->copiesOut = size_t(copies);
    for (int i = 0; i < threads_; ++i)
        pool_->states.push_back(std::make_unique<CutState>());
    for (int i = 0; i < threads_; ++i)
        pool_->threads.emplace_back([this, i, fresh] {
            for (size_t k = size_t(i); k < fresh->size(); k += size_t(threads_)) {
                TLargePages& copy = (*fresh)[k];
                for (size_t at = 0; at < copy.bytes(); at += 4096)
                    copy.as<char>()[at] = 0;
                {
                    std::lock_guard lock(pool_->m);
                    pool_->giveBackCopy(std::move(copy));
                }
                pool_->workDone.notify_all();
            }
            kv::Collator::forLcid(s_.lcid, true); // this thread's, for the entries at the end
            pool_->run(*this, *pool_->states[size_t(i)]);
        });
}

void TWordlistTree::drain()
{
    if (!pool_)
        return;
    std::unique_lock lock(pool_->m);
    pool_->workDone.wait(lock, [&] { return pool_->counted == pool_->handed; });
    if (pool_->failure) {
        const std::exception_ptr failure = pool_->failure;
        pool_->failure = nullptr;
        std::rethrow_exception(failure);
    }
}

bool TWordlistTree::Processed_Buffer(const char16_t* buf, const uint16_t* wchar_types,
    int64_t len_in_characters, int64_t start_of_buffer, const std::function<int64_t(int64_t)>& bytePos,
    const TChunkByteOffsets& byteOffsets)
{
    if (threads_ > 0 && !pool_)
        startPool(size_t(std::max<int64_t>(len_in_characters, 0)));
    if (!pool_) {
        ChunkWork& w = *inlineWork_;
        w.text = buf;
        w.kinds = wchar_types;
        w.length = len_in_characters;
        w.divisionAt = divisionsOfChunk(len_in_characters, start_of_buffer, bytePos);
        w.bytePos = &bytePos;
        w.fileNumber = file_number_;
        if (!cutChunk(*inline_, w, stopRequested))
            return false;
        w.run.Link();
        applyChunk(w);
        return !(stopRequested && stopRequested());
    }
    if (stopRequested && stopRequested()) {
        pool_->stopping = true;
        return false;
    }
    ChunkWork* w = nullptr;
    {
        std::unique_lock lock(pool_->m);
        pool_->workDone.wait(lock, [&] { return pool_->stopping || (w = pool_->takeWork()) != nullptr; });
        if (pool_->stopping) {
            if (w)
                pool_->putBack(*w);
            return false;
        }
    }
    const auto n = size_t(std::max<int64_t>(len_in_characters, 0));
    if (w->copy.bytes() < (2 * n + 2) * sizeof(char16_t)) {
        w->copy = TLargePages(); // the old copy goes first
        w->copy = TLargePages(copyBytes(n));
    }
    char16_t* text = w->copy.as<char16_t>();
    auto* kinds = reinterpret_cast<uint16_t*>(text + n);
    copyPastCaches(text, buf, n * sizeof(char16_t));
    copyPastCaches(kinds, wchar_types, n * sizeof(uint16_t));
    kinds[n] = kinds[n + 1] = 0;
    w->text = text;
    w->kinds = kinds;
    w->length = int64_t(n);
    w->divisionAt = divisionsOfChunk(int64_t(n), start_of_buffer, bytePos);
    w->bytePos = nullptr;
    w->fileNumber = file_number_;
    w->byteOffsets.clear();
    w->byteStride = 0;
    // The sink is told each word's byte position after this call has returned
    // and the reader has moved on: kept per character (or as a stride).
    if (sink_ && bytePos && n > 0 && byteOffsets) {
        w->byteBase = bytePos(0);
        byteOffsets(int64_t(n), nullptr, w->byteStride);
        if (w->byteStride == 0) {
            w->byteOffsets.resize(n);
            byteOffsets(int64_t(n), w->byteOffsets.data(), w->byteStride);
        }
    } else if (sink_ && bytePos && n > 0) {
        w->byteBase = bytePos(0);
        w->byteOffsets.resize(n);
        for (size_t i = 0; i < n; ++i) {
            const int64_t offset = bytePos(int64_t(i)) - w->byteBase;
            if (offset < 0 || offset > int64_t(UINT32_MAX)) {
                {
                    std::lock_guard lock(pool_->m);
                    pool_->putBack(*w);
                }
                throw std::length_error("a chunk of text spans more than 4 GB");
            }
            w->byteOffsets[i] = uint32_t(offset);
        }
    }
    {
        std::lock_guard lock(pool_->m);
        w->sequence = pool_->handed++;
        pool_->queue.push_back(w);
    }
    pool_->workReady.notify_one();
    return !pool_->stopping;
}
