#pragma once
// The files of a corpus index and their two streams.
//
// An index is four files sharing one base name: ".tokens" holds every running
// word of the indexed texts in corpus order, ".types" every distinct word with
// its frequency and the places of its first and last occurrence, ".stats" the
// statistics list of the texts and ".markup" their section starts. The
// occurrences of a type are chained through the token records
// (next_known_token), so every context of a word is reached without reading the
// whole token file. Byte layouts: docs/formats.md, "Corpus index".
//
//   TTokenFileStream tokens(name + ".tokens", TIndexFileStream::kCreate);
//   tokens.WriteNEntries(0);
//   tokens.WriteAtEnd(rec);                 // one record at a time, or
//   tokens.StartBuffered(0, 1 << 20);       // through a write buffer:
//   tokens.BufferedAppend(rec);             //   appends and patches chains in
//   tokens.BufferedLink(previous, next);    //   memory, and on disk only for
//   tokens.FlushBuffered();                 //   records already written
//
// The streams read through a read-only memory map when one is made
// (MapForReading), else by positioned reads. Every read is bounded by the file's
// size: counts, slot positions and string lengths taken from a file never make
// a read or an allocation beyond its bytes. Reading a token record that is not
// there (a broken chain) throws TIndexSeekProblem from ReadTokenRec; every
// other reader answers false.
#include "tag_handler.h"
#include "kv_page_arena.h"
#include "corpus_list_base.h"

#include "kv_string_forms.h"
#include "kvhub7_records.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#pragma pack(push, 1)
// One running word (16 bytes).
struct TTokensFileRec {
    uint32_t word_type_number; // bits 0-27 the type, 28-31 the marks of what follows
    int32_t next_known_token; // next record of the same type; -1 at the last
    int32_t file_number; // text, from 1 (place in the statistics list + 1)
    int32_t file_byte_position; // offset of the word's first byte in its text
};
// The stored part of a type record (36 bytes; 24 in version-0 files).
struct TIndexTypeFileRec {
    int32_t first_token_place;
    int32_t last_token_place;
    uint32_t word_type_num;
    int32_t last_running_word_count;
    int32_t n_texts;
    int32_t freq;
    uint8_t spare[12];
};
// The header of ".tokens" and ".types" (61 bytes).
struct TIndexFileHeader {
    int32_t signature;
    int32_t zero;
    int32_t version;
    int32_t save_width;
    uint8_t name[41]; // length byte, then up to 40 characters
    int32_t entries;
};
#pragma pack(pop)
static_assert(sizeof(TTokensFileRec) == 16);
static_assert(sizeof(TIndexTypeFileRec) == 36);
static_assert(sizeof(TIndexFileHeader) == 61);

inline constexpr int64_t kIndexHeaderSize = 61;
inline constexpr int64_t kTokenRecSize = 16;
inline constexpr int64_t kTypeRecSize = 36;
inline constexpr int64_t kTypeRecV0Size = 24;
inline constexpr int64_t kIndexSettingsSize = int64_t(sizeof(TWordlist_index_settings_rec));
// Token records a phrase look-up reads at once, so the longest phrase.
inline constexpr int kMaxPhraseWords = 102;
inline constexpr uint32_t kTypeNumberMask = 0x0FFFFFFF;
// The type number standing for any word in a row of numbers ("*").
inline constexpr uint32_t kWildcardType = 0x0FFFFFFF;
// Types are numbered below this (the wildcard is no type).
inline constexpr int32_t kMaxIndexTypes = 0x0FFFFFFF;
// Marks of what follows a word, in the word's bits 28-31 (bits 0-2 as the
// word-list maker hands them over).
inline constexpr uint32_t kMarkPunctuation = 1;
inline constexpr uint32_t kMarkSentenceEnd = 2;
inline constexpr uint32_t kMarkParagraphEnd = 4;
inline constexpr uint32_t kTextEndBit = 0x80000000u;

inline bool TypeRecIsPunctEnd(uint32_t t) { return (t & 0x10000000u) != 0; }
inline bool TypeRecIsSentEnd(uint32_t t) { return (t & 0x20000000u) != 0; }
inline bool TypeRecIsParaHeadEnd(uint32_t t) { return (t & 0x40000000u) != 0; }
inline bool TypeRecIsTextEnd(uint32_t t) { return (t & kTextEndBit) != 0; }
inline bool TypeRecIsUnmarked(uint32_t t) { return (t & ~kTypeNumberMask) == 0; }
inline uint32_t TypeRecWithoutTextMarker(uint32_t t) { return t & kTypeNumberMask; }

// A type in memory: the stored record and its word.
struct TIndexTypeRec {
    TIndexTypeFileRec r {};
    QString w;
};

// A token record that is not in the file: a broken chain or a damaged index.
class TIndexSeekProblem : public std::runtime_error {
public:
    TIndexSeekProblem() : std::runtime_error("Index Seek problem") { }
};

// The index file names: the name without its extension and the given one.
QString IndexNameWithoutExtension(const QString& name);
QString IndexFileName(const QString& indexName, const char* extension);

// The headings an index's word list is shown with (grid kind of list kind 23).
std::vector<TGridHeadingRec> StandardIndexHeadings();
// The stream forms of the headings and the section starts (docs/formats.md).
bool WriteGridHeadings(kv::StreamWriter& w, const std::vector<TGridHeadingRec>& headings);
bool ReadGridHeadings(kv::StreamReader& r, std::vector<TGridHeadingRec>& headings);
// Section starts are written in the form that carries each start's text and
// the index's build stamp; the older form (no texts, no stamp: generation 0)
// is read too.
bool WriteSectionStarts(kv::StreamWriter& w, const TSectionStartsList& starts, uint64_t generation = 0);
bool ReadSectionStarts(kv::StreamReader& r, TSectionStartsList& starts, uint64_t* generation = nullptr);

// The build stamp that ties the four files of one index together: a random
// number, the same in all four, made anew by every build (docs/formats.md,
// "Corpus index"). 0 stands for none (an index made before stamps).
// In ".types" and ".stats" it follows the file's own contents as 12 bytes:
// "KVGN" and the number.
inline constexpr int64_t kIndexStampSize = 12;
QByteArray IndexStampTrailer(uint64_t generation);
// The stamp of a trailer of exactly kIndexStampSize bytes; 0 for anything else.
uint64_t IndexStampOfTrailer(const char* bytes, int64_t n);
// In ".tokens" it lies in the first 12 bytes the settings block leaves free (at 3300).
uint64_t IndexStampOfSettings(const TWordlist_index_settings_rec& settings);
void SetIndexStampOfSettings(TWordlist_index_settings_rec& settings, uint64_t generation);

// An open index file: the header they share, positioned reads and writes.
class TIndexFileStream {
public:
    // Open modes: create (an empty file, replacing one there), read and
    // write, read only.
    enum Mode { kCreate = 0, kReadWrite = 1, kReadOnly = 2 };
    // The signature the index files carry: that of the tool that makes word
    // lists and indexes.
    static int32_t IndexSignature();

    TIndexFileStream(const QString& fileName, Mode mode);
    // Takes over fd, a new empty file made for the stream (a temporary of a
    // build); it closes it.
    TIndexFileStream(const QString& fileName, int fd);
    virtual ~TIndexFileStream();
    TIndexFileStream(const TIndexFileStream&) = delete;
    TIndexFileStream& operator=(const TIndexFileStream&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // Writes what the system holds of the file to the disk.
    bool Synced() const;
    const QString& FileName() const { return fileName_; }
    int64_t Size() const;
    // Maps the whole file read-only; reads then come from memory. False when
    // it cannot be mapped (reads go on by positioned reads).
    bool MapForReading();

    // Writes the 61-byte header with the count; true when all of it was written.
    bool WriteNEntries(int32_t count);
    // True when the header carries the index signature and the name of list
    // kind 23; `list` takes the kind the name gives.
    bool CheckSignature();
    // The count at byte 57, or -1 when the header is not an index's.
    int32_t ReadNEntries();
    int32_t CheckSaveWidth();
    int32_t HeaderVersion();

    int list = -1; // list kind of the header read last

    // Exactly n bytes at pos; false when the file does not have them.
    bool ReadAt(int64_t pos, void* dst, int64_t n) const;
    // The same by positioned reads, also when the file is mapped: for a long
    // stretch read once, where first touching the map's pages costs more
    // than copying them.
    bool ReadAtByCopy(int64_t pos, void* dst, int64_t n) const;
    // Asks the system to bring n bytes from pos into its cache, without
    // waiting for them: for a long stretch about to be read in pieces.
    void ReadAhead(int64_t pos, int64_t n) const;
    bool WriteAt(int64_t pos, const void* src, int64_t n);
    // The mapped bytes (null when not mapped).
    const uint8_t* Mapped() const { return map_; }
    // How many bytes the map holds (the file's size when it was mapped).
    int64_t MappedSize() const { return map_ ? mapSize_ : 0; }
    // Off when the file is written by a thread other than the window's
    // (which alone may yield to the message loop).
    bool yieldWhenWriting = true;

protected:
    bool readHeader(TIndexFileHeader& h);
    bool truncateTo(int64_t size);

    QString fileName_;
    int fd_ = -1;
    const uint8_t* map_ = nullptr;
    int64_t mapSize_ = 0;
};

class TTokenFileStream : public TIndexFileStream {
public:
    TTokenFileStream(const QString& fileName, Mode mode);
    TTokenFileStream(const QString& fileName, int fd);
    ~TTokenFileStream() override;

    int32_t fTokenEntries = 0;
    TTokensFileRec fTokenFileRec {};

    static int64_t RecordPosition(int64_t i) { return kIndexHeaderSize + kTokenRecSize * i; }
    // The records the file holds between its header and its end.
    int64_t RecordsInFile() const;

    // ---- One record at a time ----
    // Appends one record at the end of the file.
    bool WriteAtEnd(const TTokensFileRec& rec);
    bool ReadTextOrderRec(int64_t i);
    // Fills buf (kMaxPhraseWords records) with 0xFF bytes, then reads count
    // records from record i; true only when all were read. count is at most
    // kMaxPhraseWords.
    bool ReadSeveralTextOrderRecs(int64_t i, int count, TTokensFileRec* buf);
    // Record i among the first fTokenEntries; throws TIndexSeekProblem otherwise.
    void ReadTokenRec(int64_t i, TTokensFileRec& rec);
    uint32_t ReadTokenType(int64_t i, TTokensFileRec& rec);
    // Rewrites next_known_token of record i; nothing when it cannot be read.
    bool UpdateNextKnownToken(int64_t i, int32_t next);
    // Marks the last record of the file as the end of its text (bit 31 set,
    // bits 28-30 cleared); nothing, and true, when the file has no record.
    bool MakeLastEntryEOT();
    int64_t JumpToIndexSettings() const { return RecordPosition(fTokenEntries); }
    bool ReadIndexSettings(TWordlist_index_settings_rec& settings);
    bool WriteIndexSettings(const TWordlist_index_settings_rec& settings);
    bool Saved() { return WriteNEntries(fTokenEntries); }
    // Cuts the file after record fTokenEntries - 1 (drops the settings block).
    bool Truncate() { return truncateTo(RecordPosition(fTokenEntries)); }

    // ---- Through a write buffer ----
    // Records from firstIndex on are appended in a buffer of `capacity`
    // records. A full buffer is held in memory while kSettleAfter more fill
    // (a record's next occurrence mostly comes before then): links and marks
    // into the buffers held are patched there, and each buffer is written
    // once, whole, when it leaves. Written straight to the disk, the records
    // nothing will change any more go before then, as they settle: those
    // before the first one still open (its link not set: its type's last
    // occurrence so far) and before the last one appended (whose marks the
    // next words set). Links to records already written are kept
    // and written, in file order, with the next buffer when they are few,
    // else by FlushBuffered or when half a million are kept (written
    // straight to the disk, by a thread of their own once their records are
    // there). With
    // readyAhead, threads of their own make the pages of the next buffer
    // to fill ready in memory (the first time round) and write the records
    // on to the disk while the others are made, so that the sync at the end
    // finds little left to write. Where the file system takes them (and
    // writeDirect is on) the buffers go to the disk straight from memory, in
    // aligned blocks, past the system's cache: the few bytes of a buffer
    // beyond its last whole block go with the next. Else they are written
    // through the cache, whose pages for the next writes a thread makes
    // ready (the file grows ahead of its records meanwhile, and FlushBuffered
    // cuts it after the last one).
    void StartBuffered(int64_t firstIndex, size_t capacity, bool readyAhead = false);
    // Set before StartBuffered: off, the buffers always go through the cache.
    bool writeDirect = true;
    // The alignment of the blocks written straight to the disk; 0: what the
    // file system asks. A block the system refuses goes through the cache,
    // and so does every one after it.
    int64_t directAlignment = 0;
    // The bytes the last buffered run wrote straight to the disk.
    int64_t DirectBytes() const { return directBytes_; }
    // Written straight to the disk: the file's bytes handed on to be written
    // so far (0 otherwise).
    int64_t SentBytes() const { return direct_ && headSent_ ? directTo_ : 0; }
    bool BufferedAppend(const TTokensFileRec& rec);
    // Room for up to n records at the buffer's end (a full buffer is put
    // aside first): given records to fill, null when a write failed.
    TTokensFileRec* BufferedAppendRoom(size_t n, size_t& given);
    // Appends n records, record i being make(i), through BufferedAppendRoom;
    // written straight to the disk, the records whose link is not set are
    // counted as they are made rather than read again. False when a write
    // failed.
    template <class Make> bool BufferedAppendMade(size_t n, Make&& make);
    bool BufferedLink(int64_t previous, int32_t next);
    // The same for n links (previous, next) at once.
    bool BufferedLinks(const std::pair<int64_t, int32_t>* links, size_t n);
    // Sets bit 31 and clears bits 28-30 of record i.
    bool BufferedMarkTextEnd(int64_t i);
    // Adds marks (bits 28-30) to record i.
    bool BufferedAddMarks(int64_t i, uint32_t marks);
    // Writes the buffers and the pending links, and ends the buffering: the
    // file ends after the last record. False on a failed write.
    bool FlushBuffered();
    int64_t BufferedRecords() const { return bufferStart_ + int64_t(filled_); }

private:
    // Links to records in the file kept before they are written (16 bytes
    // each): up to kFewPendingLinks they are written with each buffer.
    static constexpr size_t kMaxPendingLinks = size_t(1) << 19;
    static constexpr size_t kFewPendingLinks = size_t(1) << 14;
    // Full buffers held before the oldest is written.
    static constexpr size_t kSettleAfter = 4;
    // Buffers in the ring: those held, the one filling and, written
    // straight to the disk, the one on its way there.
    size_t ringSlots() const { return kSettleAfter + (direct_ ? 2 : 1); }
    // Puts the full buffer aside (writing the oldest held when kSettleAfter
    // are); withLinks: the pending links are written too.
    bool nextBuffer(bool withLinks);
    // Writes the oldest buffer held and frees it.
    bool writeOldestHeld();
    // Writes the links (sorted here) into the records written before, and
    // empties links.
    bool writeLinks(std::vector<std::pair<int64_t, int32_t>>& links);
    // Record i when it is in a buffer (the one filling, one held, or the
    // bytes of the last one written that wait for the next), else null.
    TTokensFileRec* inMemory(int64_t i);
    // The buffers: ringSlots() of capacity_ records in one piece of memory
    // (large pages, used again and again rather than made anew), each
    // slotLead_ bytes into its slot of slotBytes_. held_: those full and
    // not yet written, oldest first, each following the one before; fill_:
    // the one filling, from record bufferStart_.
    struct Held {
        int64_t first;
        TTokensFileRec* records;
        size_t n;
    };
    TLargePages ring_;
    size_t slotBytes_ = 0;
    size_t slotLead_ = 0;
    std::deque<Held> held_;
    std::vector<TTokensFileRec*> free_;
    TTokensFileRec* fill_ = nullptr;
    size_t filled_ = 0;
    // The pages of the file the buffers go to, made ready while they fill:
    // in memory and marked written, so that writing the records is a copy
    // (new page-cache memory costs most where it is first touched).
    struct Readier;
    void readyPagesAhead();
    // Has the buffer's pages made while the one before fills (the first
    // time each buffer is used).
    void readyBuffer(TTokensFileRec* buffer);
    // Written straight to the disk: has every buffer's pages made, from the
    // first records on.
    void readyRing();
    size_t buffersReadied_ = 0;
    void stopReadying();
    std::unique_ptr<Readier> readier_;
    int64_t grownTo_ = 0; // the size the file was grown to ahead of its records
    // Sends the file's bytes written so far on to the disk.
    struct Sender;
    void sendUpTo(int64_t byte);
    void stopSending();
    std::unique_ptr<Sender> sender_;
    // Writing straight to the disk (direct_): the file's bytes up to
    // directTo_ are written or on their way, each block from memory whose
    // address agrees with its place in the file modulo align_. Those of the
    // last buffer beyond its last whole block are copied before the next
    // buffer's records in its slot (from record carryFirst_ on) and go with
    // it. A slot whose block is on its way is free once it was written.
    struct Writer;
    bool startDirect();
    // Writes the bytes of buffer `records` (from record `first`) up to the
    // file offset `end`: whole blocks go to the writer, the head before the
    // first block and, when last, the tail through the cache. With release
    // the buffer is done: its slot is free once the blocks handed are written.
    bool sendDirect(TTokensFileRec* records, int64_t first, int64_t end, bool last, bool release = true);
    // Counts the records appended since the last count whose link is not
    // set (each piece of kSettlePiece records its own count).
    void countOpen();
    // Room for the count of the piece holding record i.
    int32_t& openOfPiece(int64_t i);
    // Hands on the records settled so far, when there are enough of them.
    bool sendSettled();
    static constexpr int64_t kSettlePiece = 1024;
    std::vector<int32_t> open_; // per piece from countBase_: records whose link is not set
    int64_t countBase_ = 0;
    int64_t countedTo_ = 0;
    int64_t settledPieces_ = 0; // the pieces before are settled or handed on
    int64_t minSend_ = 0;
    bool headSent_ = false;
    // A free slot for the next buffer (waits for the oldest in flight).
    TTokensFileRec* freeSlot();
    // Ends the writer (waiting for the blocks handed to it when finish); false
    // when a block could not be written.
    bool stopWriting(bool finish);
    // Writes the pending links whose records are on the disk (all when all).
    bool writeLinksWritten(bool all);
    std::unique_ptr<Writer> writer_;
    int directFd_ = -1; // the file opened for writing past the cache, until the writer has it
    struct Patcher;
    std::unique_ptr<Patcher> patcher_;
    bool direct_ = false;
    int64_t align_ = 0;
    int64_t directTo_ = 0;
    int64_t directFrom_ = 0; // the first block's start: the bytes before went through the cache
    int64_t carryFirst_ = 0;
    std::deque<std::pair<TTokensFileRec*, uint64_t>> inFlight_; // slot, its block's number
    uint64_t handed_ = 0;
    int64_t directBytes_ = 0;
    std::unique_ptr<char[]> patchWindow_; // writeLinks' stretch read, patched and written back
    // Changes record i, in a buffer or in the file.
    template <class F> bool patchRecord(int64_t i, F change);
    size_t capacity_ = 0;
    int64_t bufferStart_ = 0;
    std::vector<std::pair<int64_t, int32_t>> pendingLinks_;
};

template <class Make> bool TTokenFileStream::BufferedAppendMade(size_t n, Make&& make)
{
    for (size_t done = 0; done < n;) {
        size_t given = 0;
        TTokensFileRec* to = BufferedAppendRoom(n - done, given);
        if (!to)
            return false;
        const int64_t first = BufferedRecords() - int64_t(given);
        // BufferedAppendRoom counted every record before these (countOpen).
        if (!direct_ || countedTo_ != first) {
            for (size_t i = 0; i < given; ++i)
                to[i] = make(done + i);
        } else {
            for (size_t i = 0; i < given;) {
                const int64_t piece = (first + int64_t(i) - countBase_) / kSettlePiece;
                const size_t end = size_t(std::min<int64_t>(int64_t(given), countBase_ + (piece + 1) * kSettlePiece - first));
                int32_t open = 0;
                for (; i < end; ++i) {
                    const TTokensFileRec rec = make(done + i);
                    open += rec.next_known_token == -1 ? 1 : 0;
                    to[i] = rec;
                }
                openOfPiece(first + int64_t(end) - 1) += open;
            }
            countedTo_ = first + int64_t(given);
        }
        done += given;
    }
    return true;
}

// Reads a file back into the system's cache in the background: a thread asks
// the system for its pages a megabyte at a time (without waiting for them), so
// that a first look-up after it was written past the cache finds it there. A
// file larger than `limit` bytes is left alone; a negative limit stands for a
// quarter of the memory the system has available (a large file must not push
// everything else out of the cache). The thread opens the file itself, so
// nothing waits for it to start.
class TFileReadBack {
public:
    TFileReadBack(const QString& fileName, int64_t limit = -1);
    // Stops at once (Finish(0)).
    ~TFileReadBack();
    TFileReadBack(const TFileReadBack&) = delete;
    TFileReadBack& operator=(const TFileReadBack&) = delete;
    // Lets the thread go on asking for at most `within` milliseconds more,
    // then ends it; it has ended on return.
    void Finish(int64_t within);
    // The bytes asked for so far (the whole file once it is done; 0 for a
    // file too large or that could not be opened).
    int64_t Asked() const { return asked_.load(); }
    // Whether the thread has asked for all it will.
    bool Done() const { return done_.load(); }

private:
    void run(const QByteArray& name, int64_t limit);
    std::atomic<int64_t> asked_ { 0 };
    std::atomic<bool> done_ { false };
    // Steady-clock nanoseconds after which the thread asks no more.
    std::atomic<int64_t> deadline_ { INT64_MAX };
    std::thread thread_;
};

// Lets a read-back go on after whatever started it has ended (it holds
// nothing of its starter's: only the file, which it opened itself): it is
// let go once done, and stopped at once when the process ends.
void KeepReadingBack(std::unique_ptr<TFileReadBack> back);

// The memory the system has available (MemAvailable), in bytes; -1 when it
// cannot be told.
int64_t AvailableMemoryBytes();

class TTypeFileStream : public TIndexFileStream {
public:
    TTypeFileStream(const QString& fileName, Mode mode);
    // A new file made for the stream (see TIndexFileStream).
    TTypeFileStream(const QString& fileName, int fd);

    std::vector<TGridHeadingRec> fGridHeadings;
    // The build stamp after the notes (0: none); written when not 0.
    uint64_t fStamp = 0;
    kv::TMyStreamableStringlist fNotes;
    int64_t fGridHeadingsStart = 0;
    int32_t fTypeEntries = 0;
    // How the words are stored: UTF-16, or ANSI in the code page.
    kv::TextWidth width = kv::TextWidth::Utf16;
    int codePage = 1252;

    static int64_t TypeSlotPosition(int64_t i) { return kIndexHeaderSize + 4 * i; }
    // Type i, when its slot points at a record of number i whose word can be read.
    std::optional<TIndexTypeRec> ReadTypeRec(int32_t i);
    // The same into rec; rec is zero-filled when type i cannot be read.
    bool ReadTypeRecInto(int32_t i, TIndexTypeRec& rec);
    // Writes the whole file: header, slots, the types (in number order, each
    // types[i].r.word_type_num == i), the headings and the notes. False, with
    // nothing promised about the file, when a write fails or the records would
    // lie beyond the 2 GB that the slots can address.
    bool WriteAllData(const std::vector<TIndexTypeRec>& types);
    // Reads every type in number order into types (resized to the count).
    // Types below minFreq are left empty (freq 0, null word). False when the
    // header is not an index's, its count is more than the file's bytes can
    // hold, or any type cannot be read. The headings, the notes and the stamp
    // after the last type are read too.
    bool ReadAllData(std::vector<TIndexTypeRec>& types, int32_t minFreq);
    bool RewriteHeadingsAndNotes(
        const kv::TMyStreamableStringlist& notes, const std::vector<TGridHeadingRec>& headings);
    // The headings, the notes and the stamp as they follow the types.
    QByteArray HeadingsNotesAndStamp(
        const kv::TMyStreamableStringlist& notes, const std::vector<TGridHeadingRec>& headings) const;
    bool Truncate() { return truncateTo(0); }

private:
    // Reads the record at pos of the given record size and its word; end
    // receives the position after the word.
    bool readTypeAt(int64_t pos, int64_t recSize, TIndexTypeRec& rec, int64_t& end);
};
