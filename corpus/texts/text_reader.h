#pragma once
// Unit: FileBufHandler (text reading and pre-processing)
// The text reader: every corpus computation reads its source texts through
// TBufferProcessor. For one chosen text (a file, a zip member or a scrambled
// ".KVencrypted" text) it reads chunk by chunk, decides the encoding (UTF-16 of
// either byte order, UTF-8, or the language's code page), decodes to UTF-16,
// ends each chunk on a whole character at a line or word boundary, builds the
// kind array and runs the pre-processing steps (tags, header cut, selections,
// characters) before handing the chunk to ProcessAChunkOfFile, which a tool's
// processor overrides.
//
//   struct Counter : TBufferProcessor { bool ProcessAChunkOfFile(int, int, int) override; };
//   Counter p(holder, true, false, kind, fullRec, &tagHandler);
//   if (p.SetupTheBuffer()) p.ReadAndProcess(0);
//
// Guarantees:
// - Every character of the text is in exactly one chunk; a chunk never ends
//   inside a character, whatever the encoding.
// - SourceBytePos(i) gives the exact byte position in the file of chunk
//   character i (its first byte), for writing marks back into source texts.
// - Memory stays a few chunks, whatever the text's size (a zip member is read
//   whole, capped at kv::kMaxZipMemberBytes).
// - A scrambled text is read only after its MAC checked out.
#include "chosen_file_records.h"

#include <QFile>
#include <QString>

#include <cstdint>
#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "tag_handler.h"
#include "kv_scramble.h"

class TKelvaneholder;

constexpr int64_t kChunkBytes = 2097152;
constexpr int kChunkBoundarySearch = 10000;

// How the bytes of a text are decoded.
enum class TTextEncoding { unknown, utf16le, utf16be, utf8, codePage };

// What the reader found out about one text, reported to the holder.
struct TTextReadInfo {
    int64_t size = 0;
    bool isHTML = false;
    bool isZipped = false;
    bool isUnicode = false; // UTF-16 source
    bool isUTF8 = false; // UTF-8 signature
    bool converted = false; // a UTF-16 copy was made from another encoding
    bool skipped = false; // rejected by the selection criteria
    bool wantsConversion = false; // the user agreed to have it saved as UTF-16
    // Bytes of a text read as UTF-8 that start no valid sequence; each became U+FFFD.
    int64_t invalidUtf8Bytes = 0;
};

// The chunk source: one text's bytes, from a file, a zip member or a scrambled file.
class TMyMemoryStream {
public:
    // Opens the text; false with a reason.
    bool Open(const TChosenFileDetailsFullRec& d, const QString& fullName, QString* why);
    // Reads up to n bytes at offset `from` of the text (after any scramble mark).
    QByteArray ReadAt(int64_t from, int64_t n);
    // The same into `into` (its storage reused from call to call).
    void ReadInto(int64_t from, int64_t n, QByteArray& into);
    int64_t Size() const { return fcomplete_file_size; }
    // Bytes in the file ahead of the text (the scramble mark); added to byte positions.
    int64_t encryption_mark_size = 0;
    bool encrypted_stream = false;
    bool isZipMember = false;

private:
    QFile file_;
    QByteArray whole_; // a zip member, read whole
    kv::Unscrambler unscrambler_;
    int64_t fcomplete_file_size = 0;
};

// Chunk buffers grow without zero-filling: every unit is written before it is read.
template <class T> struct TChunkAllocator : std::allocator<T> {
    template <class U> struct rebind {
        using other = TChunkAllocator<U>;
    };
    TChunkAllocator() = default;
    template <class U> TChunkAllocator(const TChunkAllocator<U>&) noexcept { }
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... A> void construct(U* p, A&&... a)
    {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};
template <class T> using TChunkVector = std::vector<T, TChunkAllocator<T>>;

// How a chunk's characters allowed inside words and numbers are settled, and
// (with punctuation) its mid-word punctuation blanked: the last step of the
// pre-processing (kv::scan::settleAllowables). It reads and writes the chunk
// alone, so a caller that defers it may run it on any thread.
struct TChunkAllowables {
    TChunkAllowables(QStringView allowedCharacters, bool middleInNumbers, bool punctuation);
    std::array<uint64_t, 1024> allowed {}; // a bit per BMP character
    bool anyAllowed = false;
    bool middleInNumbers = false;
    bool punctuation = false;
    void Settle(char16_t* text, uint16_t* kinds, qsizetype n) const;
};

class TBufferProcessor {
public:
    using TOnChangeUnicodeSettingTo = std::function<void(bool)>;
    using TOnUpdateAllFileHandledInfo = std::function<void(const TTextReadInfo&, bool isFirstFile)>;

    // AWH may be null: the processor then uses the hub's text settings.
    TBufferProcessor(TKelvaneholder* AWH, bool aIsFirstFile, bool ARequiringPrecomposedCharacters,
        int AListType, const TChosenFileDetailsFullRec& Adata_to_process, TTextTagHandler* ATagHandler,
        TOnChangeUnicodeSettingTo AnOnChangeUnicodeSettingTo = {},
        TOnUpdateAllFileHandledInfo aOnUpdateAllFileHandledInfo = {});
    virtual ~TBufferProcessor();
    TBufferProcessor(const TBufferProcessor&) = delete;
    TBufferProcessor& operator=(const TBufferProcessor&) = delete;

    // The buffers a chunk is read and decoded into. A caller that reads many
    // texts one after another swaps them in before reading each text and out
    // after it, so that a text allocates (and first touches) no new ones.
    struct TChunkBuffers {
        TChunkVector<char16_t> text;
        TChunkVector<uint16_t> kinds;
        TChunkVector<uint16_t> offsetLow;
        std::vector<uint32_t> offsetBase;
        QByteArray raw;
    };
    // Before the first chunk is read or after the last.
    void SwapChunkBuffers(TChunkBuffers& buffers);
    // Chunks are read with `units` of room before them in the text and kind
    // buffers, where a caller that takes the buffers over can put the text
    // before the chunk; set before the first chunk is read.
    void SetChunkLead(qsizetype units);
    qsizetype ChunkLead() const { return qsizetype(lead_); }
    // The bytes read for each chunk (kChunkBytes unless set, before the text
    // is set up); a zip member is read whole whatever this is.
    void SetChunkBytes(int64_t bytes) { chunkBytes_ = std::max<int64_t>(bytes, 1); }
    // From ProcessAChunkOfFile: hands the chunk's text and kind buffers over
    // (the chunk at the lead, as StartOfText() and GetWCharKindsStart() showed
    // it) for the given ones, whose contents are not kept: the next chunk is
    // read into those. The chunk then is not to be read through the processor.
    void TradeChunkBuffers(TChunkVector<char16_t>& text, TChunkVector<uint16_t>& kinds);

    // ---- Virtual operations, in slot order ----
    virtual bool ReadPreparsedBuffer() { return false; } // no pre-parsed buffer files exist
    virtual bool SavePreparsedBuffer() { return false; }
    virtual bool CanProcessBuffer() { return true; }
    virtual void HandleTextStatsAtEndOfBuffer(int thisChunk, int TotalChunksOfFile);
    virtual bool SetupTheBuffer();
    virtual bool ProcessAChunkOfFile(int filenum, int chunknum, int chunksToDo);

    bool ReadAndProcess(int fnum);

    // The chunk: text and kinds (ValidBufferCharacters + 2 words, the last two 0).
    char16_t* StartOfText() { return text_.data() + lead_; }
    uint16_t* GetWCharKindsStart() { return kinds_.data() + lead_; }
    qsizetype ValidBufferCharacters() const { return valid_; }
    // Byte position in the file of chunk character i (i == valid count: the next byte).
    int64_t SourceBytePos(qsizetype i) const;
    // The byte offsets of chunk characters 0 .. n - 1 from that of character 0
    // (SourceBytePos(i) - SourceBytePos(0)), for callers that keep them after
    // the chunk has gone: stride > 0 when they are i * stride (out is not
    // written), else stride is 0 and out (when not null) receives the n offsets.
    void SourceByteOffsets(qsizetype n, uint32_t* out, uint32_t& stride) const;
    int CurrentChunk() const { return chunk_; }
    TTextEncoding Encoding() const { return encoding_; }
    int SourceCodePage() const { return codePage_; }

    // Pre-processing operations derived processors may call.
    void HandleAllowables();
    // With false, the pre-processing leaves its last step to whoever takes
    // the chunk: TChunkAllowables(wide_allowables, fMiddleCharsInNumbers,
    // Removing_Punctuation), with the text's settings once the buffer is set up.
    bool Settling_Allowables = true;
    void CutLowerCaseWords();
    void CutUpperCaseWords() { }
    void Capitalise();

    TChosenFileDetailsFullRec fone_data_to_process;
    QString fFullFilename;
    TTextTagHandler* fTagHandler;
    TKelvaneholder* WH;
    int fThis_List;
    bool IsFirstFile;
    bool RequiringPrecomposedCharacters;
    bool fReadTheWholeFile = true;
    int32_t SpareBufferSize = 10000;
    int64_t StartReadingFrom = 0;
    int fChunksToDo = 0;
    bool file_analysed = false;
    TTextReadInfo FileHandledInfo;
    QByteArray fTextSignature;
    int FileSignatureBytes = 0;
    bool LittleEndian = false; // the mark showed reversed (big-endian) bytes
    bool PleaseConvertTheFileToUnicode = false;
    int32_t fHeaderLengthInChars = 0;
    int32_t ftag_clearing_max = 1000;
    QString End_Of_Header;
    QString wide_allowables;
    QString ClusterTag;
    bool Cutting_Header = false;
    bool Translating_Tags = false;
    bool Retaining_TagFileTags = false;
    bool Retaining_Section_Starts = false;
    bool Removing_unwanted_TagFile_Tags = false;
    bool Removing_IgnoreTags = false;
    bool Marking_IgnoreTags = false;
    bool Removing_Punctuation = true;
    bool fCheckingBetween = false;
    bool fHandlingOnlyPartsOfTexts = false;
    bool fMarking_Text_Elements = true;
    std::array<TSelectEntry, 28> ftext_select_atall_W;
    // Buffer details.
    bool HasMediaTags = false;
    bool HasSectionTags = false;
    TSectionStartsList SectionStarts;
    int32_t Arr_OfTextMarkersFound[8] = {};
    // The running tool (0 the word-list tool).
    int RunningTool = 0;
    // The text's language settings.
    uint32_t fLCID = 1033;
    int fCodePage = 1252;
    bool fConvertToUnicode = false; // text settings byte 1041
    bool fMiddleCharsInNumbers = false; // byte 1043 of the hub's current text settings
    QString LastError;

protected:
    // The pre-processing of one chunk; false when the chunk may not be analysed.
    bool PreProcessChunk(int chunk);

private:
    bool MeasureSourceFile();
    bool ProcessChunk(int fnum, int chunk);
    bool LoadAndPrepareChunk(int chunk, bool& stop);
    void DecideEncoding(const QByteArray& raw, int64_t& textStart);
    void DecodeRaw(const QByteArray& raw, qsizetype from, bool atEnd);
    void FoldPrecomposed();
    void DecodeHtmlEntities();
    bool SelectionCriteriaMet();
    bool CutHeader();
    void MarkClusters();
    void markAllowables(bool punctuation);
    bool holderUnicode() const;
    void setHolderUnicode(bool on);

    TOnChangeUnicodeSettingTo fOnChangeUnicodeSettingTo;
    TOnUpdateAllFileHandledInfo fOnUpdateAllFileHandledInfo;
    std::unique_ptr<TMyMemoryStream> stream_;
    TTextEncoding encoding_ = TTextEncoding::unknown;
    int codePage_ = 1252;
    bool asciiSoFar_ = false; // code page not yet settled: the text so far is ASCII
    bool isHtml_ = false;
    bool ownUnicode_ = false;
    int64_t chunkStart_ = 0; // byte position in the text of the chunk's first byte
    int64_t nextChunkStart_ = 0;
    int64_t textStart_ = 0; // bytes of a byte-order mark
    int chunk_ = 0;
    // Chunk buffers, kept from chunk to chunk (they never shrink).
    TChunkVector<char16_t> text_;
    TChunkVector<uint16_t> kinds_;
    size_t lead_ = 0; // units of text_ and kinds_ before the chunk
    int64_t chunkBytes_ = kChunkBytes;
    // Per character: its byte offset from chunkStart_. Where the offsets follow
    // from the position (single-byte pages, UTF-16), the first affineCount_ are
    // affineFrom_ + affineStride_ * i and are not stored. The others are kept
    // as their low 16 bits and, per 64 characters, a base: a whole offset at or
    // below each of theirs and less than 65,536 below (64 characters never span
    // that many bytes). offsetAt answers every kind.
    TChunkVector<uint16_t> offsetLow_;
    std::vector<uint32_t> offsetBase_;
    qsizetype basesKnown_ = 0; // blocks of 64 with a base
    uint32_t affineFrom_ = 0;
    uint32_t affineStride_ = 0; // 0: every offset is stored
    qsizetype affineCount_ = 0;
    uint32_t offsetAt(qsizetype i) const
    {
        if (affineStride_ && i < affineCount_)
            return affineFrom_ + affineStride_ * uint32_t(i);
        const uint32_t base = offsetBase_[size_t(i) >> 6];
        return base + uint16_t(offsetLow_[size_t(i)] - uint16_t(base));
    }
    // Stores the offset of character i, which is at or above those before it.
    void setOffset(qsizetype i, uint32_t offset);
    // Gives bases to the first count offsets, written as low bits only; the
    // first of them is `first`. Blocks settled by an earlier call since
    // basesKnown_ was cleared keep theirs, so it can be called as offsets come.
    void settleOffsetBases(qsizetype count, uint32_t first);
    void setAffineOffsets(qsizetype from, int stride, qsizetype count);
    QByteArray raw_;
    void reserveChunk(size_t n);
    void fillKinds();
    bool kindsFilled_ = false; // the decoder gave the kinds (and NUL was read as a space)
    // Takes the characters of the ranges [from, to) (in order, apart) out of the chunk,
    // with their kinds and byte offsets.
    void DropCharacters(const std::vector<std::pair<qsizetype, qsizetype>>& ranges);
    // Takes a rewritten chunk (characters and their byte offsets) as the chunk.
    void adoptRewritten(TChunkVector<char16_t>& t, const TChunkVector<uint32_t>& o);
    qsizetype valid_ = 0;
    qsizetype decodedEnd_ = 0; // bytes of the chunk decoded (whole characters)
    int64_t invalidUtf8_ = 0; // bytes of a UTF-8 text read as U+FFFD
};
