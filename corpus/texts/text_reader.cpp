#include "text_reader.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "log_file.h"
#include "kv_format.h"
#include "list_kinds.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "zip_recognition.h"
#include "char_types.h"
#include "chunk_scans.h"
#include "codepages.h"
#include "html_entities.h"
#include "tool_registration.h"
#include "progress_reporter.h"
#include "kvhub7.h"
#include "kv_memory.h"
#include "search_engine.h"
#include "unicode_detect.h"
#include "result_holder.h"

#include <QFileInfo>
#include <QTime>

#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

namespace {

constexpr qsizetype kDetectSample = 65536;

// The 256 characters of a single-byte page (NUL read as a space) and their
// kinds, built once per page.
struct SingleBytePage {
    std::array<char16_t, 256> text {};
    std::array<uint16_t, 256> kind {};
    bool asciiAsIs = false; // bytes 1..127 are the ASCII characters with their usual kinds
};

const SingleBytePage& singleBytePage(int codePage, bool joinersInWords)
{
    static thread_local int page = -1;
    static thread_local bool joiners = false;
    static thread_local SingleBytePage table;
    if (page != codePage || joiners != joinersInWords) {
        char bytes[256];
        for (int i = 0; i < 256; ++i)
            bytes[i] = char(i);
        QString out;
        kv::decodeCodePage(codePage, bytes, 256, out);
        for (int i = 0; i < 256; ++i) {
            char16_t c = i < out.size() ? out[i].unicode() : char16_t(i);
            if (c == 0)
                c = u' ';
            table.text[size_t(i)] = c;
            table.kind[size_t(i)] = kv::scan::unitKind(kv::charTypeTable(), c, joinersInWords);
        }
        table.asciiAsIs = true;
        for (int i = 1; i < 128; ++i)
            table.asciiAsIs = table.asciiAsIs && table.text[size_t(i)] == char16_t(i)
                && table.kind[size_t(i)] == kv::charTypeTable()[i];
        page = codePage;
        joiners = joinersInWords;
    }
    return table;
}

// Widens the run of ASCII bytes (NUL excepted) from p[i] on into text units,
// the low bits of their byte offsets, and their kinds; answers its length. Up
// to 16 units and kinds past the run may be written (callers keep that room:
// out <= i and 16 more bytes remain). byRanges: kinds by
// kv::scan::asciiKinds16 (only when kv::scan::asciiKindsByRanges()).
qsizetype widenAscii(const char* p, qsizetype i, qsizetype n, char16_t* t, uint16_t* o, uint16_t* k,
    const uint16_t* table, [[maybe_unused]] bool byRanges)
{
    qsizetype done = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (i + done + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + done));
        const unsigned stop = unsigned(_mm_movemask_epi8(v) | _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
        const int run = stop ? __builtin_ctz(stop) : 16;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t + done), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(t + done + 8), _mm_unpackhi_epi8(v, zero));
        const __m128i at
            = _mm_add_epi16(_mm_set1_epi16(short(i + done)), _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + done), at);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + done + 8), _mm_add_epi16(at, _mm_set1_epi16(8)));
        if (byRanges && run == 16)
            kv::scan::asciiKinds16(v, k + done);
        else
            for (int j = 0; j < run; ++j)
                k[done + j] = table[uint8_t(p[i + done + j])];
        done += run;
        if (run < 16)
            return done;
    }
#endif
    while (i + done < n && uint8_t(p[i + done] - 1) < 0x7F) {
        t[done] = char16_t(uint8_t(p[i + done]));
        o[done] = uint16_t(i + done);
        k[done] = table[t[done]];
        ++done;
    }
    return done;
}

// Lead bytes of a double-byte page: a byte that does not decode on its own.
const std::array<bool, 256>& leadByteTable(int codePage)
{
    static thread_local int page = -1;
    static thread_local std::array<bool, 256> table {};
    if (page != codePage) {
        for (int b = 0; b < 256; ++b) {
            const char c = char(b);
            QString out;
            kv::decodeCodePage(codePage, &c, 1, out);
            table[size_t(b)] = b >= 0x80 && (out.isEmpty() || out[0] == QChar(0xFFFD));
        }
        page = codePage;
    }
    return table;
}

// Whether any byte has its high bit set. Every chunk of a text that has been
// ASCII so far is checked whole before it is decoded: 64 bytes are tested at
// a time, as eight words, so the check goes at the speed of memory.
bool hasNonAscii(const char* p, qsizetype n)
{
    constexpr uint64_t high = 0x8080808080808080u;
    qsizetype i = 0;
    for (; i + 64 <= n; i += 64) {
        uint64_t w[8];
        std::memcpy(w, p + i, sizeof w);
        if ((w[0] | w[1] | w[2] | w[3] | w[4] | w[5] | w[6] | w[7]) & high)
            return true;
    }
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, sizeof w);
        if (w & high)
            return true;
    }
    for (; i < n; ++i)
        if (uint8_t(p[i]) >= 0x80)
            return true;
    return false;
}

// UTF-16 of either byte order, by the units of the sample; a sample cut
// inside a surrogate pair is judged without its last unit.
bool looksLikeUtf16Sample(const QByteArray& head, bool& big)
{
    const qsizetype even = head.size() & ~qsizetype(1);
    return kv::looksLikeUtf16(head.constData(), size_t(even), &big)
        || (even >= 6 && kv::looksLikeUtf16(head.constData(), size_t(even - 2), &big));
}

// How well bytes read as UTF-8: whole multi-byte sequences, and bytes that
// start no valid sequence. A sequence cut by the end of the bytes counts as
// whole when the bytes are only the start of the text (allowCut).
struct Utf8Census {
    qsizetype multiByte = 0;
    qsizetype invalid = 0;
};

Utf8Census utf8Census(const char* p, qsizetype n, bool allowCut)
{
    Utf8Census c;
    qsizetype i = 0;
    while (i < n) {
        const auto b = uint8_t(p[i]);
        if (b < 0x80) {
            ++i;
            continue;
        }
        const int len = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
        bool ok = len > 0 && !(len == 2 && b < 0xC2) && b <= 0xF4;
        int k = 1;
        for (; ok && k < len && i + k < n; ++k)
            ok = (uint8_t(p[i + k]) & 0xC0) == 0x80;
        if (ok && k < len) // cut by the end of the bytes
            ok = allowCut;
        if (ok && i + 1 < n) { // overlong forms, surrogates, beyond U+10FFFF
            const auto b1 = uint8_t(p[i + 1]);
            ok = !((b == 0xE0 && b1 < 0xA0) || (b == 0xED && b1 >= 0xA0) || (b == 0xF0 && b1 < 0x90)
                || (b == 0xF4 && b1 >= 0x90));
        }
        if (ok) {
            ++c.multiByte;
            i += len;
        } else {
            ++c.invalid;
            ++i;
        }
    }
    return c;
}

// Bytes are read as UTF-8 when they hold whole multi-byte sequences and at
// most rare bytes that are not UTF-8 (one per 10,000 bytes, and fewer than the
// good sequences): a stray byte does not turn a UTF-8 text into mojibake.
bool readsAsUtf8(const Utf8Census& c, qsizetype n)
{
    return c.multiByte > 0
        && (c.invalid == 0
            || (c.invalid * 10000 <= std::max<qsizetype>(n, 10000) && c.invalid < c.multiByte));
}

// The end of the last whole UTF-8 sequence in p[from, n): where a chunk that is
// not the text's last stops decoding, so that no character is cut in two.
qsizetype wholeUtf8End(const char* p, qsizetype from, qsizetype n)
{
    for (qsizetype j = n - 1; j >= from && j >= n - 4; --j) {
        const auto b = uint8_t(p[j]);
        if ((b & 0xC0) == 0x80)
            continue;
        const int len = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 1;
        return j + len > n ? j : n;
    }
    return n;
}

} // namespace

// ---- TMyMemoryStream --------------------------------------------------------------

bool TMyMemoryStream::Open(const TChosenFileDetailsFullRec& d, const QString& fullName, QString* why)
{
    if (d.base.zipMember > 0) {
        isZipMember = true;
        if (!kv::ReadZipMember(ZipArchiveOfFullName(fullName), d.base.zipMember - 1, whole_, why))
            return false;
        fcomplete_file_size = whole_.size();
        return true;
    }
    file_.setFileName(fullName);
    if (!file_.open(QIODevice::ReadOnly)) {
        if (why)
            *why = file_.errorString();
        return false;
    }
    const QString suffix = QFileInfo(fullName).suffix();
    encrypted_stream = suffix.size() >= 4
        && (d.base.enciphered || suffix.compare("KVencrypted", Qt::CaseInsensitive) == 0);
    if (encrypted_stream) {
        if (!unscrambler_.open(file_, kv::ScramblePassphrase(), why))
            return false;
        encryption_mark_size = kv::kScrambleMarkSize;
    }
    fcomplete_file_size = file_.size() - encryption_mark_size;
    return true;
}

QByteArray TMyMemoryStream::ReadAt(int64_t from, int64_t n)
{
    QByteArray out;
    ReadInto(from, n, out);
    return out;
}

void TMyMemoryStream::ReadInto(int64_t from, int64_t n, QByteArray& into)
{
    n = std::clamp<int64_t>(n, 0, std::max<int64_t>(0, fcomplete_file_size - from));
    if (isZipMember) {
        into = whole_.mid(qsizetype(from), qsizetype(n));
        return;
    }
    const bool fresh = into.capacity() < qsizetype(n);
    into.resize(qsizetype(n));
    if (fresh)
        kv::AdviseLargePages(into.constData(), size_t(n));
    if (n == 0 || !file_.seek(from + encryption_mark_size)) {
        into.clear();
        return;
    }
    const qint64 got = file_.read(into.data(), n);
    into.resize(qsizetype(std::max<qint64>(got, 0)));
    if (encrypted_stream)
        unscrambler_.apply(into.data(), size_t(into.size()), uint64_t(from));
}

// ---- TBufferProcessor -------------------------------------------------------------

TBufferProcessor::TBufferProcessor(TKelvaneholder* AWH, bool aIsFirstFile,
    bool ARequiringPrecomposedCharacters, int AListType, const TChosenFileDetailsFullRec& Adata_to_process,
    TTextTagHandler* ATagHandler, TOnChangeUnicodeSettingTo AnOnChangeUnicodeSettingTo,
    TOnUpdateAllFileHandledInfo aOnUpdateAllFileHandledInfo)
    : fone_data_to_process(Adata_to_process)
    , fTagHandler(ATagHandler)
    , WH(AWH)
    , fThis_List(AListType)
    , IsFirstFile(aIsFirstFile)
    , RequiringPrecomposedCharacters(ARequiringPrecomposedCharacters)
    , fOnChangeUnicodeSettingTo(std::move(AnOnChangeUnicodeSettingTo))
    , fOnUpdateAllFileHandledInfo(std::move(aOnUpdateAllFileHandledInfo))
{
    fFullFilename = Adata_to_process.folderName.isEmpty()
        ? Adata_to_process.base.name
        : Adata_to_process.folderName + '/' + Adata_to_process.base.name;
    if (fTagHandler) {
        fTagHandler->ArrayOfTextMarkersFoundPtr = Arr_OfTextMarkersFound;
        fTagHandler->BufsSectionStarts = &SectionStarts;
        fTagHandler->fUse_Unicode = true;
        fTagHandler->BytePosOf = [this](qsizetype i) { return SourceBytePos(i); };
    }
}

TBufferProcessor::~TBufferProcessor()
{
    if (fTagHandler) {
        fTagHandler->ArrayOfTextMarkersFoundPtr = nullptr;
        fTagHandler->BufsSectionStarts = nullptr;
        fTagHandler->BytePosOf = nullptr;
    }
    if (fOnUpdateAllFileHandledInfo)
        fOnUpdateAllFileHandledInfo(FileHandledInfo, IsFirstFile);
    if (WH) {
        TFileHandledRec r;
        r.isHTML = FileHandledInfo.isHTML;
        r.isZipped = FileHandledInfo.isZipped;
        r.isUnicode = FileHandledInfo.isUnicode;
        r.isUTF8 = FileHandledInfo.isUTF8;
        r.converted = FileHandledInfo.converted;
        WH->UpdateAllFileHandledInfo(r, IsFirstFile);
    }
}

void TBufferProcessor::HandleTextStatsAtEndOfBuffer(int, int) { }

bool TBufferProcessor::ProcessAChunkOfFile(int, int, int)
{
    return false;
}

bool TBufferProcessor::holderUnicode() const
{
    return WH ? WH->GetUnicode() : ownUnicode_;
}

void TBufferProcessor::setHolderUnicode(bool on)
{
    if (WH)
        WH->SetUnicode(on);
    ownUnicode_ = on;
}

int64_t TBufferProcessor::SourceBytePos(qsizetype i) const
{
    const int64_t mark = stream_ ? stream_->encryption_mark_size : 0;
    if (i < 0 || (offsetBase_.empty() && !affineStride_))
        return mark + chunkStart_;
    return mark + chunkStart_ + offsetAt(std::min(i, valid_));
}

void TBufferProcessor::SourceByteOffsets(qsizetype n, uint32_t* out, uint32_t& stride) const
{
    n = std::min(n, valid_);
    stride = 0;
    if (n <= 0)
        return;
    if (offsetBase_.empty() && !affineStride_) {
        if (out)
            std::fill_n(out, size_t(n), 0u);
        return;
    }
    if (affineStride_ && affineCount_ >= n) {
        stride = affineStride_;
        return;
    }
    if (!out)
        return;
    const uint32_t first = offsetAt(0);
    for (qsizetype i = 0; i < n; ++i)
        out[i] = offsetAt(i) - first;
}

bool TBufferProcessor::MeasureSourceFile()
{
    stream_ = std::make_unique<TMyMemoryStream>();
    if (!stream_->Open(fone_data_to_process, fFullFilename, &LastError)) {
        stream_.reset();
        return false;
    }
    FileHandledInfo.size = stream_->Size();
    FileHandledInfo.isZipped = stream_->isZipMember;
    if (global_keeping_log)
        AddToLogFile(QStringLiteral("Analysing %1: %2 bytes").arg(fFullFilename).arg(stream_->Size()));
    fChunksToDo = stream_->isZipMember ? 0 : int(stream_->Size() / chunkBytes_);
    file_analysed = true;
    return true;
}

bool TBufferProcessor::SetupTheBuffer()
{
    if (!file_analysed && !MeasureSourceFile())
        return false;
    if (!stream_ || stream_->Size() <= 0) {
        AddToLogFile(QStringLiteral("SetupTheBuffer failed"));
        return false;
    }
    TTextsett_rec32 ts {};
    if (WH)
        ts = WH->TextSettings();
    else
        GetTextSettings(ts);
    fLCID = ts.lang.lcid ? uint32_t(ts.lang.lcid) : 1033;
    fCodePage = ts.lang.windowsCodePage ? ts.lang.windowsCodePage : kv::ansiCodePageForLcid(fLCID);
    fConvertToUnicode = ts.convertToUnicode != 0;
    // Stops and commas inside numbers follow the suite's current text settings,
    // whatever settings the holder's list was made with.
    if (WH) {
        TTextsett_rec32 current {};
        GetTextSettings(current);
        fMiddleCharsInNumbers = current.middleCharsInNumbers != 0;
    } else {
        fMiddleCharsInNumbers = ts.middleCharsInNumbers != 0;
    }
    ftag_clearing_max = GetIgnoreTagsSpan();
    if (ftag_clearing_max <= 0)
        ftag_clearing_max = 1000;
    Translating_Tags = GetTagsTranslateWanted() > 0;
    Retaining_TagFileTags = GetTagsWanted() > 0;
    End_Of_Header = GetEndOfTextHeader();
    Cutting_Header = !End_Of_Header.isEmpty();
    // Unwanted mark-up is dealt with when both of the holder's ignore-tag switches are on
    // (a processor without a holder keeps both on).
    Removing_IgnoreTags = Marking_IgnoreTags = !WH || (WH->IgnoreTagsInTexts && WH->IgnoreTagsInDisplay);
    Removing_Punctuation = true;
    fMarking_Text_Elements = true;
    wide_allowables = QString::fromStdU16String(
        kv::LanguageMiddleChars(kv::fixedString(ts.lang.extraSymbols, 11), ts.lang.hyphenBreaksWord != 0));
    Removing_unwanted_TagFile_Tags = GetTagsExcludeWanted() > 0;
    ClusterTag = GetWordListClusterTag();
    fCheckingBetween = false;
    if (GetTextSelectingAtAll()) {
        for (int i = 0; i < 28; ++i) {
            TTextSelectEntry e {};
            if (GetTextSelectAtAllString(i + 1, e)) {
                ftext_select_atall_W[size_t(i)] = TSelectEntry::From(e);
                fCheckingBetween |= ftext_select_atall_W[size_t(i)].inUse();
            }
        }
    }
    fHandlingOnlyPartsOfTexts = fTagHandler && fTagHandler->HandlingOnlyPartsOfText;
    // A zudoverance's handler finds kept tags by the brackets the unwanted-tag marking
    // writes, so its kept tags are looked for after that marking.
    RunningTool = fTagHandler && fTagHandler->IsZudoveranceVariant ? ttZudoverancer : ttWordlist;
    if (fTagHandler)
        fTagHandler->ClearArrayOfTagsPresent();
    return true;
}

void TBufferProcessor::DecideEncoding(const QByteArray& head, int64_t& textStart)
{
    textStart = 0;
    fTextSignature = head.left(4);
    const auto* b = reinterpret_cast<const uint8_t*>(head.constData());
    const qsizetype n = head.size();
    codePage_ = fCodePage;
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xFE) {
        encoding_ = TTextEncoding::utf16le;
    } else if (n >= 3 && b[0] == 0xFE && b[1] == 0xFF) {
        encoding_ = TTextEncoding::utf16be;
        LittleEndian = true;
    } else if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
        // Before the UTF-16 guess: a UTF-8 signature is never the start of UTF-16 text.
        encoding_ = TTextEncoding::utf8;
        FileHandledInfo.isUTF8 = true;
        textStart = 3;
    } else if (readsAsUtf8(utf8Census(head.constData(), n, !(stream_ && n >= stream_->Size())), n)) {
        // Strict UTF-8 comes before any UTF-16 guess: Greek or Cyrillic UTF-8
        // also passes as UTF-16 of one byte order or the other.
        encoding_ = TTextEncoding::utf8;
    } else if (bool big = false; n >= 4 && looksLikeUtf16Sample(head, big)) {
        encoding_ = big ? TTextEncoding::utf16be : TTextEncoding::utf16le;
    } else if (hasNonAscii(head.constData(), n)) {
        encoding_ = TTextEncoding::codePage;
    } else {
        encoding_ = TTextEncoding::codePage;
        asciiSoFar_ = true;
    }
    if (encoding_ == TTextEncoding::utf16le || encoding_ == TTextEncoding::utf16be) {
        if (n >= 2 && ((b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF))) {
            FileSignatureBytes = 2;
            textStart = 2;
        }
        FileHandledInfo.isUnicode = true;
        codePage_ = encoding_ == TTextEncoding::utf16le ? kv::CP_UTF16LE : kv::CP_UTF16BE;
    } else if (encoding_ == TTextEncoding::utf8) {
        codePage_ = kv::CP_UTF8;
    }
}

void TBufferProcessor::DecodeRaw(const QByteArray& raw, qsizetype from, bool atEnd)
{
    kindsFilled_ = false;
    affineStride_ = 0;
    affineCount_ = 0;
    basesKnown_ = 0;
    const char* p = raw.constData();
    qsizetype n = raw.size();
    // Room for the space and the two zeros the text's last chunk ends with.
    reserveChunk(size_t(n - from) + 3);
    char16_t* t = StartOfText();
    uint16_t* o = offsetLow_.data(); // the low bits; settleOffsetBases gives the rest
    qsizetype out = 0;
    if (asciiSoFar_ && hasNonAscii(p + from, n - from)) {
        asciiSoFar_ = false;
        if (readsAsUtf8(utf8Census(p + from, n - from, !atEnd), n - from)) {
            encoding_ = TTextEncoding::utf8;
            codePage_ = kv::CP_UTF8;
        }
    }
    if (!atEnd) {
        // A chunk that is not the text's last decodes whole characters only;
        // the bytes of a character the read cut in two start the next chunk.
        if (encoding_ == TTextEncoding::utf8)
            n = wholeUtf8End(p, from, n);
        else if (encoding_ == TTextEncoding::utf16le || encoding_ == TTextEncoding::utf16be)
            n = from + ((n - from) & ~qsizetype(1));
        else if (encoding_ == TTextEncoding::codePage && !kv::isSingleByteCodePage(codePage_)) {
            const auto& lead = leadByteTable(codePage_);
            qsizetype i = from;
            while (i < n && !(lead[uint8_t(p[i])] && i + 1 == n))
                i += lead[uint8_t(p[i])] ? 2 : 1;
            n = std::min(i, n);
        }
    }
    decodedEnd_ = n;
    switch (encoding_) {
    case TTextEncoding::utf16le:
    case TTextEncoding::utf16be: {
        const bool big = encoding_ == TTextEncoding::utf16be;
        if (!big && QSysInfo::ByteOrder == QSysInfo::LittleEndian) {
            const qsizetype units = (n - from) / 2;
            std::memcpy(t, p + from, size_t(units) * 2);
            out = units;
        } else {
            for (qsizetype i = from; i + 1 < n; i += 2) {
                const auto lo = uint8_t(p[i + (big ? 1 : 0)]), hi = uint8_t(p[i + (big ? 0 : 1)]);
                t[out++] = char16_t(lo | (hi << 8));
            }
        }
        setAffineOffsets(from, 2, out);
        break;
    }
    case TTextEncoding::utf8: {
        // Text, byte offsets and kinds in one pass (NUL read as a space).
        const uint16_t* table = kv::charTypeTable();
        const bool joiners = RequiringPrecomposedCharacters;
#if defined(__SSE2__)
        const bool byRanges = kv::scan::asciiKindsByRanges();
#else
        const bool byRanges = false;
#endif
        uint16_t* k = GetWCharKindsStart();
        qsizetype i = from;
        qsizetype settledTo = 0; // bases are settled as the decoding goes, while the offsets are in cache
        while (i < n) {
            // Runs of ASCII sixteen bytes at a time.
            const qsizetype run = widenAscii(p, i, n, t + out, o + out, k + out, table, byRanges);
            out += run;
            i += run;
            if (out - settledTo >= 16384) {
                settleOffsetBases(out, uint32_t(from));
                settledTo = out;
            }
            if (i >= n)
                break;
            const auto b = uint8_t(p[i]);
            if (b < 0x80) { // the tail, or a run cut short by a NUL
                t[out] = b ? char16_t(b) : u' ';
                k[out] = table[t[out]];
                o[out++] = uint16_t(i++);
                continue;
            }
            if (b >= 0xC2 && b < 0xE0 && i + 1 < n && (uint8_t(p[i + 1]) & 0xC0) == 0x80) {
                // The common two-byte letter (U+0080-U+07FF: no joiner, no surrogate).
                t[out] = char16_t(((b & 0x1F) << 6) | (uint8_t(p[i + 1]) & 0x3F));
                k[out] = table[t[out]];
                o[out++] = uint16_t(i);
                i += 2;
                continue;
            }
            if ((b & 0xF0) == 0xE0 && i + 2 < n && (uint8_t(p[i + 1]) & 0xC0) == 0x80
                && (uint8_t(p[i + 2]) & 0xC0) == 0x80) {
                // A whole three-byte sequence: shortest form (U+0800 on) and no surrogate.
                const auto c = char16_t(
                    ((b & 0x0F) << 12) | ((uint8_t(p[i + 1]) & 0x3F) << 6) | (uint8_t(p[i + 2]) & 0x3F));
                if (c >= 0x800 && (c & 0xF800) != 0xD800) {
                    t[out] = c;
                    k[out] = kv::scan::unitKind(table, c, joiners);
                    o[out++] = uint16_t(i);
                    i += 3;
                    continue;
                }
            }
            const int len = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
            char32_t cp = len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
            bool ok = len > 0 && i + len <= n;
            for (int j = 1; ok && j < len; ++j) {
                const auto c = uint8_t(p[i + j]);
                ok = (c & 0xC0) == 0x80;
                cp = (cp << 6) | (c & 0x3F);
            }
            if (ok
                && ((len == 2 && cp < 0x80) || (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000)))
                    || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF))))
                ok = false;
            if (!ok) {
                ++invalidUtf8_;
                t[out] = 0xFFFD;
                k[out] = table[0xFFFD];
                o[out++] = uint16_t(i++);
                continue;
            }
            if (cp >= 0x10000) {
                k[out] = k[out + 1] = kv::codePointType(cp);
                t[out] = char16_t(0xD800 + ((cp - 0x10000) >> 10));
                o[out++] = uint16_t(i);
                t[out] = char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
                o[out++] = uint16_t(i);
            } else {
                t[out] = char16_t(cp);
                k[out] = kv::scan::unitKind(table, char16_t(cp), joiners);
                o[out++] = uint16_t(i);
            }
            i += len;
        }
        kindsFilled_ = true;
        // Every character one byte (ASCII, or a byte read as U+FFFD): the
        // offsets follow from the position, and callers need not copy them.
        if (out == n - from)
            setAffineOffsets(from, 1, out);
        break;
    }
    default:
        if (kv::isSingleByteCodePage(codePage_)) {
            // Text, byte offsets and kinds in one pass (NUL read as a space).
            // A copy on the stack: the loop then reads plain memory, not thread-local storage.
            const SingleBytePage page = singleBytePage(codePage_, RequiringPrecomposedCharacters);
            uint16_t* k = GetWCharKindsStart();
            const auto* bytes = reinterpret_cast<const uint8_t*>(p + from);
            const qsizetype m = n - from;
            const char16_t* pageText = page.text.data();
            const uint16_t* pageKind = page.kind.data();
            // Eight bytes from j on through the page's tables.
            const auto eightByTable = [&](qsizetype j) {
                uint64_t eight;
                std::memcpy(&eight, bytes + j, 8);
#pragma GCC unroll 8
                for (int b = 0; b < 8; ++b, eight >>= 8) {
                    t[j + b] = pageText[eight & 0xFF];
                    k[j + b] = pageKind[eight & 0xFF];
                }
            };
            qsizetype j = 0;
#if defined(__SSE2__)
            if (page.asciiAsIs && kv::scan::asciiKindsByRanges()) {
                // Sixteen bytes at a time, widened and typed by ranges when all are ASCII (NUL excepted).
                const __m128i zero = _mm_setzero_si128();
                for (; j + 16 <= m; j += 16) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + j));
                    if (_mm_movemask_epi8(v) | _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))) {
                        eightByTable(j);
                        eightByTable(j + 8);
                        continue;
                    }
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(t + j), _mm_unpacklo_epi8(v, zero));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(t + j + 8), _mm_unpackhi_epi8(v, zero));
                    kv::scan::asciiKinds16(v, k + j);
                }
            }
#endif
            for (; j + 8 <= m; j += 8)
                eightByTable(j);
            for (; j < m; ++j) {
                t[j] = pageText[bytes[j]];
                k[j] = pageKind[bytes[j]];
            }
            out = m;
            setAffineOffsets(from, 1, out);
            kindsFilled_ = true;
        } else {
            // Double-byte pages: character starts from the lead bytes, then one conversion.
            const auto& lead = leadByteTable(codePage_);
            std::vector<uint32_t> starts;
            qsizetype i = from;
            while (i < n) {
                starts.push_back(uint32_t(i));
                i += (lead[uint8_t(p[i])] && i + 1 < n) ? 2 : 1;
            }
            QString s;
            kv::decodeCodePage(codePage_, p + from, size_t(n - from), s);
            if (s.size() == qsizetype(starts.size())) {
                for (qsizetype k = 0; k < s.size(); ++k) {
                    t[out] = s[k].unicode();
                    o[out++] = uint16_t(starts[size_t(k)]);
                }
            } else {
                for (size_t k = 0; k < starts.size(); ++k) {
                    const uint32_t e = k + 1 < starts.size() ? starts[k + 1] : uint32_t(n);
                    QString one;
                    kv::decodeCodePage(codePage_, p + starts[k], e - starts[k], one);
                    for (const QChar c : one) {
                        t[out] = c.unicode();
                        o[out++] = uint16_t(starts[k]);
                    }
                }
            }
        }
        break;
    }
    valid_ = out;
    if (!affineStride_)
        settleOffsetBases(out, uint32_t(from));
}

void TBufferProcessor::fillKinds()
{
    // NUL becomes a space, every unit gets the kind of its character, and
    // joiners are word-internal when precomposed characters are required.
    kv::scan::fillChunkKinds(StartOfText(), GetWCharKindsStart(), valid_, RequiringPrecomposedCharacters);
}

void TBufferProcessor::setAffineOffsets(qsizetype from, int stride, qsizetype count)
{
    affineFrom_ = uint32_t(from);
    affineStride_ = uint32_t(stride);
    affineCount_ = count;
}

void TBufferProcessor::SwapChunkBuffers(TChunkBuffers& buffers)
{
    text_.swap(buffers.text);
    kinds_.swap(buffers.kinds);
    offsetLow_.swap(buffers.offsetLow);
    offsetBase_.swap(buffers.offsetBase);
    raw_.swap(buffers.raw);
}

void TBufferProcessor::SetChunkLead(qsizetype units)
{
    lead_ = size_t(std::max<qsizetype>(units, 0));
}

void TBufferProcessor::TradeChunkBuffers(TChunkVector<char16_t>& text, TChunkVector<uint16_t>& kinds)
{
    text_.swap(text);
    kinds_.swap(kinds);
}

void TBufferProcessor::reserveChunk(size_t n)
{
    // The first chunk of a reading writes all of these before any word can be
    // counted: in large pages that costs a few faults, not one per 4 KB. A
    // buffer that has to grow grows with room to spare, as the chunks' sizes
    // vary a little: it then moves (and copies what it holds) seldom.
    const auto grow = [](auto& buffer, size_t units) {
        if (buffer.size() >= units)
            return;
        if (buffer.capacity() < units)
            kv::ResizeInLargePages(buffer, units + units / 16);
        buffer.resize(units);
    };
    grow(text_, lead_ + n);
    grow(offsetLow_, n);
    if (offsetBase_.size() < n / 64 + 1)
        offsetBase_.resize(n / 64 + 1);
    grow(kinds_, lead_ + n);
}

void TBufferProcessor::FoldPrecomposed()
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return;
    const char16_t* text = StartOfText();
    const icu::UnicodeString all(false, text, int32_t(valid_));
    if (nfc->quickCheck(all, status) == UNORM_YES)
        return;
    TChunkVector<char16_t> t;
    TChunkVector<uint32_t> o;
    t.reserve(size_t(valid_) + 2);
    o.reserve(size_t(valid_) + 2);
    qsizetype i = 0;
    while (i < valid_) {
        qsizetype e = i + 1;
        while (e < valid_ && !nfc->hasBoundaryBefore(text[e]))
            ++e;
        const icu::UnicodeString seg(false, text + i, int32_t(e - i));
        UErrorCode st = U_ZERO_ERROR;
        if (nfc->isNormalized(seg, st)) {
            for (qsizetype k = i; k < e; ++k) {
                t.push_back(text[k]);
                o.push_back(offsetAt(k));
            }
        } else {
            const icu::UnicodeString folded = nfc->normalize(seg, st);
            for (int32_t k = 0; k < folded.length(); ++k) {
                t.push_back(folded.charAt(k));
                o.push_back(offsetAt(i));
            }
        }
        i = e;
    }
    adoptRewritten(t, o);
}

void TBufferProcessor::adoptRewritten(TChunkVector<char16_t>& t, const TChunkVector<uint32_t>& o)
{
    kindsFilled_ = false;
    affineStride_ = 0;
    valid_ = qsizetype(t.size());
    const size_t units = std::max(t.size() + 2, text_.size() > lead_ ? text_.size() - lead_ : 0);
    t.resize(units, 0);
    if (lead_ == 0)
        text_.swap(t);
    reserveChunk(units);
    if (lead_ != 0) // the room before the chunk stays where it is
        std::copy(t.begin(), t.end(), StartOfText());
    basesKnown_ = 0;
    for (qsizetype i = 0; i < valid_; ++i)
        setOffset(i, o[size_t(i)]);
}

void TBufferProcessor::DropCharacters(const std::vector<std::pair<qsizetype, qsizetype>>& ranges)
{
    if (ranges.empty())
        return;
    // The offsets are read before any is written: a block's base may change on the way.
    std::vector<uint32_t> off(size_t(valid_) + 2);
    for (qsizetype i = 0; i < valid_ + 2; ++i)
        off[size_t(i)] = offsetAt(i);
    char16_t* text = StartOfText();
    uint16_t* kinds = GetWCharKindsStart();
    qsizetype j = 0;
    size_t r = 0;
    for (qsizetype i = 0; i < valid_; ++i) {
        while (r < ranges.size() && ranges[r].second <= i)
            ++r;
        if (r < ranges.size() && i >= ranges[r].first)
            continue;
        text[j] = text[i];
        kinds[j] = kinds[i];
        off[size_t(j)] = off[size_t(i)];
        ++j;
    }
    off[size_t(j)] = off[size_t(valid_)];
    off[size_t(j) + 1] = off[size_t(valid_) + 1];
    text[j] = text[j + 1] = 0;
    kinds[j] = kinds[j + 1] = 0;
    affineStride_ = 0;
    affineCount_ = 0;
    basesKnown_ = 0;
    for (qsizetype i = 0; i < j + 2; ++i)
        setOffset(i, off[size_t(i)]);
    valid_ = j;
}

void TBufferProcessor::setOffset(qsizetype i, uint32_t offset)
{
    const qsizetype b = i >> 6;
    if (b >= basesKnown_) {
        if (offsetBase_.size() <= size_t(b))
            offsetBase_.resize(size_t(b) + 1);
        offsetBase_[size_t(b)] = offset;
        basesKnown_ = b + 1;
    }
    offsetLow_[size_t(i)] = uint16_t(offset);
}

void TBufferProcessor::settleOffsetBases(qsizetype count, uint32_t first)
{
    const qsizetype blocks = (count + 63) / 64;
    if (blocks == 0) {
        basesKnown_ = 0;
        return;
    }
    uint32_t* base = offsetBase_.data();
    const uint16_t* low = offsetLow_.data();
    qsizetype b = basesKnown_; // blocks settled by an earlier call keep their bases
    if (b == 0)
        base[b++] = first;
    for (; b < blocks; ++b)
        base[b] = base[b - 1] + uint16_t(low[b * 64] - low[(b - 1) * 64]);
    basesKnown_ = blocks;
}

void TBufferProcessor::DecodeHtmlEntities()
{
    kv::ensureUserHtmlEntitiesLoaded();
    TChunkVector<char16_t> t;
    TChunkVector<uint32_t> o;
    t.reserve(size_t(valid_) + 2);
    o.reserve(size_t(valid_) + 2);
    const char16_t* text = StartOfText();
    for (qsizetype i = 0; i < valid_;) {
        if (text[i] != u'&') {
            t.push_back(text[i]);
            o.push_back(offsetAt(i));
            ++i;
            continue;
        }
        // The entity runs to the first ";" or blank (kept by the decoder when a blank).
        qsizetype e = i + 1;
        while (e < valid_ && e - i < 40 && text[e] != u';' && text[e] != u' ' && text[e] != u'&' && text[e] > 32)
            ++e;
        if (e < valid_ && text[e] == u';')
            ++e;
        std::u16string cand(text + i, size_t(e - i));
        const std::u16string original = cand;
        cand.push_back(0);
        const int32_t len = DecodeEntitiesInPlace(cand.data());
        cand.resize(size_t(std::max(len, 0)));
        if (cand == original || cand.empty()) {
            t.push_back(u'&');
            o.push_back(offsetAt(i));
            ++i;
            continue;
        }
        for (const char16_t c : cand) {
            t.push_back(c);
            o.push_back(offsetAt(i));
        }
        i = e;
    }
    adoptRewritten(t, o);
}

bool TBufferProcessor::LoadAndPrepareChunk(int chunk, bool& stop)
{
    stop = false;
    const int64_t size = stream_->Size();
    int64_t readFrom = nextChunkStart_;
    // A zip member is held whole in memory and read as one text, whatever its size.
    int64_t want = stream_->isZipMember ? std::max<int64_t>(0, size - readFrom) : chunkBytes_;
    if (!fReadTheWholeFile) {
        StartReadingFrom = (StartReadingFrom / 256) * 256;
        readFrom = StartReadingFrom;
        want = std::max(0, SpareBufferSize - 2);
    }
    if (chunk == 0 && encoding_ == TTextEncoding::unknown) {
        DecideEncoding(stream_->ReadAt(0, kDetectSample), textStart_);
        if (FileHandledInfo.isUTF8) {
            const int32_t options = GetConvertTextFileOptions();
            // "To all" answers are kept in the options, so the later texts are not asked.
            // (Where nobody can be asked, the dialogs answer No.)
            if ((options & 8) && (options & 4) && !Global_run_without_error_messages) {
                const bool suspended = SuspendProgress();
                kv::DialogRequest q;
                q.kind = kv::DialogKind::Question;
                q.buttons = kv::DialogButtons::YesNoAll;
                q.caption = _KVWarning;
                q.text = Format(_KVSaveUTF8TextAsUTF16, { fFullFilename });
                const kv::DialogAnswer a = kv::presentDialog(q);
                if (suspended)
                    ResumeProgress();
                if (a == kv::DialogAnswer::YesToAll || a == kv::DialogAnswer::NoToAll)
                    SetConvertTextFileOptions(options & ~4);
                if (a == kv::DialogAnswer::Yes || a == kv::DialogAnswer::YesToAll) {
                    PleaseConvertTheFileToUnicode = true;
                    FileHandledInfo.wantsConversion = true;
                    stop = true;
                    return false;
                }
            }
        }
    }
    stream_->ReadInto(readFrom, want, raw_);
    const QByteArray& raw = raw_;
    if (raw.isEmpty())
        return false;
    if (global_keeping_log && fReadTheWholeFile && !stream_->isZipMember)
        AddToLogFile(QStringLiteral("Last chunk ended at %1, getting from %2: have just read %3 bytes")
                .arg(readFrom + raw.size(), 8, 16, QChar('0'))
                .arg(readFrom, 8, 16, QChar('0'))
                .arg(raw.size(), 6, 16, QChar('0')));
    chunkStart_ = readFrom;
    qsizetype skip = 0;
    if (readFrom < textStart_)
        skip = qsizetype(textStart_ - readFrom);
    if (!fReadTheWholeFile && encoding_ == TTextEncoding::utf8)
        while (skip < raw.size() && (uint8_t(raw[skip]) & 0xC0) == 0x80)
            ++skip; // a window starts on a whole character
    const bool last = !fReadTheWholeFile || stream_->isZipMember || readFrom + raw.size() >= size;
    DecodeRaw(raw, skip, last);
    FileHandledInfo.invalidUtf8Bytes = invalidUtf8_;

    // HTML: "<html>" in any case at the start of the text.
    if (chunk == 0 && valid_ > 5
        && QStringView(StartOfText(), 6).compare(u"<html>", Qt::CaseInsensitive) == 0) {
        isHtml_ = true;
        FileHandledInfo.isHTML = true;
        setHolderUnicode(true);
    }
    const bool sourceUtf16 = encoding_ == TTextEncoding::utf16le || encoding_ == TTextEncoding::utf16be;
    if (sourceUtf16 || encoding_ == TTextEncoding::utf8 || isHtml_)
        setHolderUnicode(true);
    if (!sourceUtf16 && (holderUnicode() || fConvertToUnicode))
        FileHandledInfo.converted = true;
    if (sourceUtf16 && RequiringPrecomposedCharacters)
        FoldPrecomposed();
    if (isHtml_)
        DecodeHtmlEntities();
    if (fOnChangeUnicodeSettingTo && chunk == 0)
        fOnChangeUnicodeSettingTo(holderUnicode());

    // NUL characters become spaces: here where the chunk end is looked for,
    // elsewhere in the pass that fills the kinds below.
    std::replace(StartOfText() + std::max<qsizetype>(0, valid_ - kChunkBoundarySearch - 1),
        StartOfText() + valid_, char16_t(0), char16_t(' '));

    if (!last) {
        // End on a control character (or failing that a space) within reach, which
        // then starts the next chunk; failing both, on the last whole character.
        qsizetype cut = -1;
        for (const char16_t limit : { char16_t(31), char16_t(32) }) {
            for (qsizetype i = 1; i <= kChunkBoundarySearch && i < valid_; ++i)
                if (StartOfText()[valid_ - i] <= limit) {
                    cut = valid_ - i;
                    break;
                }
            if (cut >= 0)
                break;
        }
        if (cut < 0) {
            cut = valid_ - 1;
            if (cut > 0 && QChar::isLowSurrogate(StartOfText()[cut])
                && QChar::isHighSurrogate(StartOfText()[cut - 1]))
                --cut;
        }
        if (cut <= 0) {
            cut = valid_; // a chunk without any boundary at all: keep it whole
            nextChunkStart_ = chunkStart_ + decodedEnd_;
        } else {
            nextChunkStart_ = chunkStart_ + offsetAt(cut);
        }
        valid_ = cut;
        affineCount_ = std::min(affineCount_, valid_); // the entries from here on are stored
        basesKnown_ = std::min(basesKnown_, (valid_ + 63) / 64); // later blocks get new bases
        StartOfText()[valid_] = 0;
        setOffset(valid_, uint32_t(nextChunkStart_ - chunkStart_));
    } else {
        // The last chunk ends with one space, at the byte after the text: an
        // offset that still follows from the position when the others do.
        reserveChunk(size_t(valid_) + 3);
        if (affineStride_ && affineCount_ == valid_
            && int64_t(affineFrom_) + int64_t(affineStride_) * valid_ == int64_t(raw.size()))
            ++affineCount_;
        setOffset(valid_, uint32_t(raw.size()));
        StartOfText()[valid_] = u' ';
        ++valid_;
        setOffset(valid_, uint32_t(raw.size()));
        StartOfText()[valid_] = 0;
        nextChunkStart_ = readFrom + raw.size();
    }
    reserveChunk(size_t(valid_) + 2);
    setOffset(valid_ + 1, offsetAt(valid_));
    GetWCharKindsStart()[valid_] = GetWCharKindsStart()[valid_ + 1] = 0;
    if (!kindsFilled_)
        fillKinds();
    else if (last)
        GetWCharKindsStart()[valid_ - 1] = kv::charType(u' ');
    return true;
}

bool TBufferProcessor::ProcessChunk(int fnum, int chunk)
{
    MyYieldProcess();
    chunk_ = chunk;
    if (fTagHandler)
        fTagHandler->FileBytePos = (stream_ ? stream_->encryption_mark_size : 0) + nextChunkStart_;
    bool stop = false;
    bool answer = false;
    try {
        NoteBugPlace(QStringLiteral("allocating memory"), QStringLiteral("PrepareChunk"));
        if (!LoadAndPrepareChunk(chunk, stop))
            return false;
        answer = PreProcessChunk(chunk);
    } catch (const std::exception& e) {
        // A failure is told with the stage it happened in.
        throw std::runtime_error((BugReportText() + QStringLiteral(": ") + QString::fromLocal8Bit(e.what()))
                                     .toStdString());
    }
    if (answer && !FileHandledInfo.skipped) {
        int64_t jump = 0;
        for (const int32_t j : fone_data_to_process.base.jumps)
            if (j > 0) {
                jump = j;
                break;
            }
        if (jump == 0 || SourceBytePos(valid_) >= jump)
            answer = ProcessAChunkOfFile(fnum, chunk, fChunksToDo);
    }
    return answer;
}

bool TBufferProcessor::ReadAndProcess(int fnum)
{
    const QFileInfo where(fFullFilename);
    if (GlobalProgress)
        GlobalProgress->ProgressLongMessage(
            QStringLiteral("...") + QFileInfo(where.path()).fileName() + '/' + where.fileName());
    if (global_keeping_log)
        AddToLogFile(QStringLiteral("TEXT FILE = ") + fFullFilename + QStringLiteral(" at ")
            + QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
    MyYieldProcess();
    if (!file_analysed && !MeasureSourceFile())
        return false;
    if (stream_->Size() == 0)
        return true;
    if (fTagHandler && fHandlingOnlyPartsOfTexts)
        fTagHandler->ResetPartsOfTextForNewText();
    bool answer = true;
    if (!fReadTheWholeFile) {
        if (global_panic_state == 0)
            answer = ProcessChunk(-1, 0);
        return answer;
    }
    for (int i = 0; answer && global_panic_state == 0 && nextChunkStart_ < stream_->Size(); ++i) {
        if (global_keeping_log)
            AddToLogFile(QStringLiteral("%1 chunk %2 of %3 ********").arg(fFullFilename).arg(i + 1).arg(fChunksToDo + 1));
        answer = ProcessChunk(fnum, i);
        HandleTextStatsAtEndOfBuffer(i + 1, fChunksToDo + 1);
        if (FileHandledInfo.skipped || PleaseConvertTheFileToUnicode)
            break;
        if (i >= fChunksToDo && nextChunkStart_ < stream_->Size())
            ++fChunksToDo;
    }
    if (global_keeping_log)
        AddToLogFile(QStringLiteral("TEXT FILE analysed. Size = %1 (whole file = %2) and processed = %3")
                .arg(stream_->Size())
                .arg(answer ? QStringLiteral("yes") : QStringLiteral("no"))
                .arg(nextChunkStart_));
    return answer;
}
