/*
 * Converts between byte text and UTF-16 for a fixed list of code pages, each reached through
 * findPage and handled by its kind. Single-byte pages use 256-entry tables built once from ICU and
 * shared by all threads; multi-byte pages use ICU converters cached per thread; the two UTF-16
 * pages are converted here. CodePageDecoder does the same piece by piece with its own state, so a
 * character cut between pieces is kept for the next one. The rest maps a language id to its
 * default ANSI and OEM pages and asks ICU's charset detector whether bytes read as some other
 * encoding. CP_ACP and CP_OEMCP stand for the process-wide pages that setSystemCodePages changes.
 */
#include "codepages.h"

#include "ansi_text.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>
#include <unicode/ucsdet.h>

#include <QLocale>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace kv {

namespace {

// Chooses the path taken by every decode, encode and validity check; a listed page is always
// exactly one of these kinds.
enum class PageKind { SingleByte, MultiByte, Utf16Le, Utf16Be };

// icuName is the converter name handed to ucnv_open; name is the text codePageName returns.
struct PageInfo {
    int codePage;
    const char* icuName; // null for the UTF-16 pages, which are converted here
    const char* name;
    PageKind kind;
};

// Sorted by number.
constexpr PageInfo kPages[] = {
    { 437, "ibm-437_P100-1995", "OEM United States", PageKind::SingleByte },
    { 720, "ibm-720_P100-1997", "OEM Arabic", PageKind::SingleByte },
    { 737, "ibm-737_P100-1997", "OEM Greek", PageKind::SingleByte },
    { 775, "ibm-775_P100-1996", "OEM Baltic", PageKind::SingleByte },
    { 850, "ibm-850_P100-1995", "OEM Multilingual Latin 1", PageKind::SingleByte },
    { 852, "ibm-852_P100-1995", "OEM Latin 2", PageKind::SingleByte },
    { 855, "ibm-855_P100-1995", "OEM Cyrillic", PageKind::SingleByte },
    { 857, "ibm-857_P100-1995", "OEM Turkish", PageKind::SingleByte },
    { 858, "ibm-858_P100-1997", "OEM Multilingual Latin 1 + Euro", PageKind::SingleByte },
    { 860, "ibm-860_P100-1995", "OEM Portuguese", PageKind::SingleByte },
    { 861, "ibm-861_P100-1995", "OEM Icelandic", PageKind::SingleByte },
    { 862, "ibm-862_P100-1995", "OEM Hebrew", PageKind::SingleByte },
    { 863, "ibm-863_P100-1995", "OEM French Canadian", PageKind::SingleByte },
    { 865, "ibm-865_P100-1995", "OEM Nordic", PageKind::SingleByte },
    { 866, "ibm-866_P100-1995", "OEM Russian", PageKind::SingleByte },
    { 869, "ibm-869_P100-1995", "OEM Modern Greek", PageKind::SingleByte },
    { 874, "windows-874-2000", "Thai", PageKind::SingleByte },
    { 932, "ibm-943_P15A-2003", "Japanese Shift-JIS", PageKind::MultiByte },
    { 936, "windows-936-2000", "Simplified Chinese GBK", PageKind::MultiByte },
    { 949, "windows-949-2000", "Korean Unified Hangul", PageKind::MultiByte },
    { 950, "windows-950-2000", "Traditional Chinese Big5", PageKind::MultiByte },
    { 1200, nullptr, "UTF-16 little-endian", PageKind::Utf16Le },
    { 1201, nullptr, "UTF-16 big-endian", PageKind::Utf16Be },
    { 1250, "ibm-5346_P100-1998", "Central European", PageKind::SingleByte },
    { 1251, "ibm-5347_P100-1998", "Cyrillic", PageKind::SingleByte },
    { 1252, "ibm-5348_P100-1997", "Western European", PageKind::SingleByte },
    { 1253, "ibm-5349_P100-1998", "Greek", PageKind::SingleByte },
    { 1254, "ibm-5350_P100-1998", "Turkish", PageKind::SingleByte },
    { 1255, "ibm-9447_P100-2002", "Hebrew", PageKind::SingleByte },
    { 1256, "ibm-9448_X100-2005", "Arabic", PageKind::SingleByte },
    { 1257, "ibm-9449_P100-2002", "Baltic", PageKind::SingleByte },
    { 1258, "ibm-5354_P100-1998", "Vietnamese", PageKind::SingleByte },
    { 10000, "macos-0_2-10.2", "Mac Roman", PageKind::SingleByte },
    { 20866, "ibm-878_P100-1996", "Cyrillic KOI8-R", PageKind::SingleByte },
    { 28591, "ISO-8859-1", "ISO 8859-1 Latin 1", PageKind::SingleByte },
    { 28592, "ibm-912_P100-1995", "ISO 8859-2 Central European", PageKind::SingleByte },
    { 28595, "ibm-915_P100-1995", "ISO 8859-5 Cyrillic", PageKind::SingleByte },
    { 28597, "ibm-9005_X110-2007", "ISO 8859-7 Greek", PageKind::SingleByte },
    { 28605, "ibm-923_P100-1998", "ISO 8859-15 Latin 9", PageKind::SingleByte },
    { 65001, "UTF-8", "UTF-8", PageKind::MultiByte },
};

// Each page is a single int read and written independently, so relaxed loads are enough. The
// values change only through setSystemCodePages, which accepts listed pages only.
std::atomic<int> gAnsiCodePage { 1252 };
std::atomic<int> gOemCodePage { 850 };

// Every other value, unknown ones included, passes through unchanged and is rejected later by
// findPage.
int resolve(int codePage)
{
    if (codePage == CP_ACP)
        return gAnsiCodePage.load(std::memory_order_relaxed);
    if (codePage == CP_OEMCP)
        return gOemCodePage.load(std::memory_order_relaxed);
    return codePage;
}

// The binary search needs kPages sorted by number. Example: 1249 makes lower_bound land on 1250,
// whose number differs, so the result is null.
const PageInfo* findPage(int codePage)
{
    codePage = resolve(codePage);
    const auto it = std::lower_bound(std::begin(kPages), std::end(kPages), codePage,
        [](const PageInfo& p, int cp) { return p.codePage < cp; });
    if (it == std::end(kPages) || it->codePage != codePage)
        return nullptr;
    return &*it;
}

// ---- single-byte pages: a 256-entry table each way, built once from ICU ----

struct SingleByteTable {
    // After building, every byte has a unit here, undefined bytes included, so decoding never
    // loses a byte.
    std::array<char16_t, 256> toUnicode {};
    // Decoding does not look at this; firstInvalidByte does, to call a text not held by the page.
    std::array<bool, 256> defined {}; // the page gives the byte a character of its own
    // Two-level reverse map: high byte of the unit -> 256 entries of byte or -1.
    std::array<std::unique_ptr<std::array<int16_t, 256>>, 256> fromUnicode;

    // A block exists only for high bytes the page uses. Example: U+20AC looks in block 0x20 at
    // index 0xAC; a missing block gives -1, meaning the page has no byte for the unit.
    int byteFor(char16_t u) const
    {
        const auto& block = fromUnicode[u >> 8];
        return block ? (*block)[u & 0xFF] : -1;
    }
    // A new block starts filled with -1 so that units never set read as having no byte.
    void setByteFor(char16_t u, int byte)
    {
        auto& block = fromUnicode[u >> 8];
        if (!block) {
            block = std::make_unique<std::array<int16_t, 256>>();
            block->fill(-1);
        }
        (*block)[u & 0xFF] = static_cast<int16_t>(byte);
    }
};

// Null when ICU has no converter of that name. c1Defined says whether a byte mapped to
// U+0080..U+009F is a character of the page.
std::unique_ptr<SingleByteTable> buildSingleByteTable(const char* icuName, bool c1Defined)
{
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(icuName, &err);
    if (U_FAILURE(err))
        return nullptr;
    // With the STOP callback an unmappable byte makes ucnv_toUChars fail instead of writing a
    // substitute, so the byte goes on to the hole loop below.
    ucnv_setToUCallBack(cnv, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);

    auto table = std::make_unique<SingleByteTable>();
    // Kept apart from the table and copied in at the end, after the hole loop has read it.
    std::array<bool, 256> defined {};
    // ASCII is itself on every page we list (the IBM tables in ICU rotate
    // 0x1A/0x1C/0x7F; the Windows pages do not).
    for (int b = 0; b < 0x80; ++b) {
        table->toUnicode[b] = static_cast<char16_t>(b);
        table->setByteFor(static_cast<char16_t>(b), b);
        defined[b] = true;
    }
    for (int b = 0x80; b < 0x100; ++b) {
        const char byte = static_cast<char>(b);
        UChar out[4];
        UErrorCode e = U_ZERO_ERROR;
        // Each byte is converted alone, so the converter is reset each time to carry no state from
        // the byte before.
        ucnv_resetToUnicode(cnv);
        const int32_t len = ucnv_toUChars(cnv, out, 4, &byte, 1, &e);
        // A byte is skipped when the conversion fails, yields more than one unit, a surrogate or
        // U+FFFD, or gives a unit an earlier byte already owns. The last keeps the reverse map
        // one-to-one: a high byte that ICU maps to an ASCII unit becomes a hole, since ASCII took
        // those units first.
        if (U_FAILURE(e) || len != 1 || U16_IS_SURROGATE(out[0]) || out[0] == 0xFFFD
            || table->byteFor(out[0]) >= 0)
            continue;
        table->toUnicode[b] = out[0];
        table->setByteFor(out[0], b);
        // A C1 control where a Windows or DOS page has a hole is the hole kept, not a
        // character of the page; the ISO 8859 pages do have them.
        defined[b] = c1Defined || out[0] < 0x80 || out[0] > 0x9F;
    }
    ucnv_close(cnv);

    // Undefined bytes get a unit of their own so that every byte survives.
    for (int b = 0x80; b < 0x100; ++b) {
        // Only bytes with no unit at all are filled. C1-mapped bytes already have a non-zero unit
        // and keep it.
        if (defined[b] || table->toUnicode[b] != 0)
            continue;
        // The byte's own value is used when free, else 0xF700 plus the byte: byte 0x90 becomes
        // U+0090, or U+F790 when that is taken. The reverse entry lets such text encode back to
        // the same byte.
        char16_t u = static_cast<char16_t>(b);
        if (table->byteFor(u) >= 0)
            u = static_cast<char16_t>(0xF700 + b);
        if (table->byteFor(u) >= 0)
            return nullptr; // cannot happen with the pages listed; refuse rather than lose bytes
        table->toUnicode[b] = u;
        table->setByteFor(u, b);
    }
    table->defined = defined;
    return table;
}

const SingleByteTable* singleByteTable(const PageInfo& page)
{
    // Each thread keeps its own pointers, so after a page's first use on a thread no lock is
    // taken.
    thread_local std::unordered_map<int, const SingleByteTable*> local;
    if (const auto it = local.find(page.codePage); it != local.end())
        return it->second;

    static std::mutex mutex;
    // Entries are never erased, so the pointers handed out stay valid for the process. A failed
    // build stores null as well and is not retried; callers check for null.
    static std::map<int, std::unique_ptr<SingleByteTable>> tables; // kept for the process's life
    const SingleByteTable* result = nullptr;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = tables.find(page.codePage);
        if (it == tables.end())
            it = tables
                     .emplace(page.codePage,
                         buildSingleByteTable(page.icuName, page.codePage >= 28591 && page.codePage <= 28605))
                     .first;
        result = it->second.get();
    }
    local.emplace(page.codePage, result);
    return result;
}

// ---- multi-byte pages: ICU converters, cached per thread ----

void toUnicodeReplacement(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
    UConverterCallbackReason reason, UErrorCode* err)
{
    // Reasons after UCNV_IRREGULAR in ICU's enum (reset, close, clone) are passed through. An
    // unassigned, illegal or irregular sequence becomes one U+FFFD, and the error is cleared so
    // that conversion goes on.
    if (reason > UCNV_IRREGULAR)
        return;
    *err = U_ZERO_ERROR;
    const UChar replacement = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, err);
}

// ICU keeps a pointer to lossy as the from-Unicode callback's context, so the entry must not move;
// it is held by unique_ptr in the cache for that reason.
struct CachedConverter {
    UConverter* cnv = nullptr;
    bool lossy = false;
    ~CachedConverter()
    {
        if (cnv)
            ucnv_close(cnv);
    }
};

// Marks the conversion lossy through the context pointer, then lets ICU's substitute callback
// write the page's substitution bytes.
void fromUnicodeReplacement(const void* context, UConverterFromUnicodeArgs* args, const UChar* codeUnits,
    int32_t length, UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* err)
{
    if (reason > UCNV_IRREGULAR)
        return;
    *static_cast<bool*>(const_cast<void*>(context)) = true;
    UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, codeUnits, length, codePoint, reason, err);
}

// A converter for a multi-byte page with the suite's replacement rules; null when ICU has none.
UConverter* openConverter(const PageInfo& page, bool* lossy)
{
    // Each later ICU call returns at once when err already holds a failure, so a single check
    // after the setup covers every step.
    UErrorCode err = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(page.icuName, &err);
    if (U_FAILURE(err))
        return nullptr;
    ucnv_setToUCallBack(cnv, toUnicodeReplacement, nullptr, nullptr, nullptr, &err);
    ucnv_setFromUCallBack(cnv, fromUnicodeReplacement, lossy, nullptr, nullptr, &err);
    // UTF-8 keeps ICU's own substitution; every other multi-byte page writes "?" for a character
    // it cannot hold.
    if (page.codePage != CP_UTF8)
        ucnv_setSubstChars(cnv, "?", 1, &err);
    if (U_FAILURE(err)) {
        ucnv_close(cnv);
        return nullptr;
    }
    return cnv;
}

// One converter per page and thread, shared by every call on that thread, so each whole conversion
// resets it first. A page ICU cannot open is not cached and is tried again on the next call.
CachedConverter* multiByteConverter(const PageInfo& page)
{
    thread_local std::unordered_map<int, std::unique_ptr<CachedConverter>> cache;
    if (const auto it = cache.find(page.codePage); it != cache.end())
        return it->second.get();

    auto entry = std::make_unique<CachedConverter>();
    entry->cnv = openConverter(page, &entry->lossy);
    CachedConverter* result = entry->cnv ? entry.get() : nullptr;
    if (result)
        cache.emplace(page.codePage, std::move(entry));
    return result;
}

// ICU takes at most 2^31-1 bytes per call; longer inputs go in slices.
constexpr size_t kSlice = size_t(1) << 30;

// Appends the characters of n bytes to out. Without flush, a sequence cut off
// at the end stays in the converter for the next call.
bool decodeWithIcu(UConverter* cnv, const char* data, size_t n, bool flush, QString& out)
{
    // out keeps its first start units; on failure it is cut back to them, so a failed call appends
    // nothing.
    const qsizetype start = out.size();
    out.resize(start + static_cast<qsizetype>(n) + 8);
    qsizetype written = start;
    const char* src = data;
    const char* const end = data + n;
    for (;;) {
        // Input above 2^30 bytes goes in slices. Flushing happens only on the last slice, so a
        // sequence cut between slices stays in the converter.
        const char* sliceEnd = (size_t(end - src) > kSlice) ? src + kSlice : end;
        const bool flushNow = flush && sliceEnd == end;
        // Taken again on each turn because a resize can move the buffer.
        UChar* const base = reinterpret_cast<UChar*>(out.data());
        UChar* target = base + written;
        UErrorCode err = U_ZERO_ERROR;
        ucnv_toUnicode(cnv, &target, base + out.size(), &src, sliceEnd, nullptr, flushNow, &err);
        written = target - base;
        // ICU has already advanced src and target past what it converted, so the same slice goes
        // on after growing by half plus 16 units.
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(out.size() + out.size() / 2 + 16);
            continue;
        }
        if (U_FAILURE(err)) {
            out.resize(start);
            return false;
        }
        // Also ends the loop for n == 0, after a single call that flushes.
        if (src == end)
            break;
    }
    out.resize(written);
    return true;
}

bool encodeWithIcu(CachedConverter& c, QStringView text, QByteArray& out)
{
    // The cached converter is shared on the thread, so its state and the lossy flag are cleared
    // before each text.
    ucnv_resetFromUnicode(c.cnv);
    c.lossy = false;
    const size_t units = static_cast<size_t>(text.size());
    // Starts at the page's longest byte sequence per unit, plus 8; an overflow grows it by half
    // plus 16 bytes.
    out.resize(static_cast<qsizetype>(units) * ucnv_getMaxCharSize(c.cnv) + 8);
    qsizetype written = 0;
    const UChar* src = reinterpret_cast<const UChar*>(text.utf16());
    const UChar* const end = src + units;
    for (;;) {
        // Slices are 2^29 units, so each slice's input stays within ICU's int32 lengths.
        const UChar* sliceEnd = (size_t(end - src) > kSlice / 2) ? src + kSlice / 2 : end;
        const bool flush = sliceEnd == end;
        char* const base = out.data();
        char* target = base + written;
        UErrorCode err = U_ZERO_ERROR;
        ucnv_fromUnicode(c.cnv, &target, base + out.size(), &src, sliceEnd, nullptr, flush, &err);
        written = target - base;
        if (err == U_BUFFER_OVERFLOW_ERROR) {
            out.resize(out.size() + out.size() / 2 + 16);
            continue;
        }
        if (U_FAILURE(err)) {
            out.clear();
            return false;
        }
        // Both tests are needed: after an overflow src may still be short of the slice's end.
        if (sliceEnd == end && src == end)
            break;
    }
    out.resize(written);
    return true;
}

// Appends the units of n bytes (n even) to out.
void decodeUtf16(bool bigEndian, const char* data, size_t n, QString& out)
{
    // Expects n even; callers strip an odd last byte and deal with it themselves.
    const size_t units = n / 2;
    const qsizetype start = out.size();
    out.resize(start + static_cast<qsizetype>(units));
    char16_t* dst = reinterpret_cast<char16_t*>(out.data()) + start;
    const uchar* src = reinterpret_cast<const uchar*>(data);
    for (size_t i = 0; i < units; ++i)
        dst[i] = bigEndian ? qFromBigEndian<quint16>(src + 2 * i) : qFromLittleEndian<quint16>(src + 2 * i);
}

// Appends the units of n bytes of a single-byte page to out.
void decodeSingleByte(const SingleByteTable& table, const char* data, size_t n, QString& out)
{
    // Exactly one unit per byte, so the room is sized once and filled by index.
    const qsizetype start = out.size();
    out.resize(start + static_cast<qsizetype>(n));
    char16_t* dst = reinterpret_cast<char16_t*>(out.data()) + start;
    const uchar* src = reinterpret_cast<const uchar*>(data);
    for (size_t i = 0; i < n; ++i)
        dst[i] = table.toUnicode[src[i]];
}

void encodeUtf16(bool bigEndian, QStringView text, QByteArray& out)
{
    // Two bytes per unit, each unit copied as it is, lone surrogates included.
    out.resize(text.size() * 2);
    uchar* dst = reinterpret_cast<uchar*>(out.data());
    const char16_t* src = text.utf16();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (bigEndian)
            qToBigEndian<quint16>(src[i], dst + 2 * i);
        else
            qToLittleEndian<quint16>(src[i], dst + 2 * i);
    }
}

} // namespace

bool isKnownCodePage(int codePage)
{
    // CP_ACP and CP_OEMCP count as known, since findPage resolves them first.
    return findPage(codePage) != nullptr;
}

std::vector<int> knownCodePages()
{
    // kPages order, hence ascending by number, with the UTF-16 pages and 65001 included.
    std::vector<int> pages;
    for (const PageInfo& p : kPages)
        pages.push_back(p.codePage);
    return pages;
}

QString codePageName(int codePage)
{
    const PageInfo* page = findPage(codePage);
    return page ? QString::fromLatin1(page->name) : QString();
}

bool isSingleByteCodePage(int codePage)
{
    const PageInfo* page = findPage(codePage);
    return page && page->kind == PageKind::SingleByte;
}

int systemAnsiCodePage()
{
    return gAnsiCodePage.load(std::memory_order_relaxed);
}

int systemOemCodePage()
{
    return gOemCodePage.load(std::memory_order_relaxed);
}

void setSystemCodePages(int ansiCodePage, int oemCodePage)
{
    // Values not above CP_OEMCP or not listed are ignored, and the page already set is kept.
    if (ansiCodePage > CP_OEMCP && isKnownCodePage(ansiCodePage))
        gAnsiCodePage.store(ansiCodePage, std::memory_order_relaxed);
    if (oemCodePage > CP_OEMCP && isKnownCodePage(oemCodePage))
        gOemCodePage.store(oemCodePage, std::memory_order_relaxed);
}

bool decodeCodePage(int codePage, const char* data, size_t n, QString& out)
{
    // The result replaces out; an unknown page returns false with out empty.
    out.clear();
    const PageInfo* page = findPage(codePage);
    if (!page)
        return false;
    if (n == 0)
        return true;
    switch (page->kind) {
    case PageKind::Utf16Le:
    case PageKind::Utf16Be:
        // Example: 5 bytes give two units from the first 4, then U+FFFD for the fifth.
        decodeUtf16(page->kind == PageKind::Utf16Be, data, n & ~size_t(1), out);
        if (n & 1)
            out.append(QChar(0xFFFD)); // a lone last byte is no character
        return true;
    case PageKind::SingleByte: {
        const SingleByteTable* table = singleByteTable(*page);
        if (!table)
            return false;
        decodeSingleByte(*table, data, n, out);
        return true;
    }
    case PageKind::MultiByte: {
        CachedConverter* c = multiByteConverter(*page);
        if (!c)
            return false;
        // The cached converter may hold a partial sequence left by an earlier unflushed use on
        // this thread.
        ucnv_resetToUnicode(c->cnv);
        return decodeWithIcu(c->cnv, data, n, true, out);
    }
    }
    return false;
}

bool decodeCodePage(int codePage, const QByteArray& bytes, QString& out)
{
    return decodeCodePage(codePage, bytes.constData(), static_cast<size_t>(bytes.size()), out);
}

bool encodeCodePage(int codePage, QStringView text, QByteArray& out, bool* lossy)
{
    // lossy is cleared before any early return, so false with lossy false still means failure.
    out.resize(0); // keeps the storage for the next call
    if (lossy)
        *lossy = false;
    const PageInfo* page = findPage(codePage);
    if (!page)
        return false;
    if (text.isEmpty())
        return true;
    switch (page->kind) {
    case PageKind::Utf16Le:
    case PageKind::Utf16Be:
        encodeUtf16(page->kind == PageKind::Utf16Be, text, out);
        return true;
    case PageKind::SingleByte: {
        const SingleByteTable* table = singleByteTable(*page);
        if (!table)
            return false;
        out.resize(text.size());
        char* dst = out.data();
        const char16_t* src = text.utf16();
        const qsizetype n = text.size();
        qsizetype w = 0;
        bool lost = false;
        for (qsizetype i = 0; i < n; ++i) {
            const char16_t u = src[i];
            // Units below 0x80 are their own bytes, as the table build made ASCII identical on
            // every single-byte page. A hole's unit, such as U+F790, finds its byte through the
            // reverse map and so encodes back to the byte it came from.
            const int b = u < 0x80 ? u : table->byteFor(u);
            if (b >= 0) {
                dst[w++] = static_cast<char>(b);
                continue;
            }
            // One "?" per character: a surrogate pair stands for one.
            if (QChar::isHighSurrogate(u) && i + 1 < n && QChar::isLowSurrogate(src[i + 1]))
                ++i;
            dst[w++] = '?';
            lost = true;
        }
        out.resize(w);
        if (lossy)
            *lossy = lost;
        return true;
    }
    case PageKind::MultiByte: {
        CachedConverter* c = multiByteConverter(*page);
        if (!c || !encodeWithIcu(*c, text, out))
            return false;
        if (lossy)
            *lossy = c->lossy;
        return true;
    }
    }
    return false;
}

qsizetype firstInvalidByte(int codePage, const char* data, size_t n)
{
    // Returns the index of the first byte the page cannot read, or -1 when there is none; an
    // unknown page, or one whose table or converter is missing, gives 0.
    const PageInfo* page = findPage(codePage);
    if (!page)
        return 0;
    switch (page->kind) {
    case PageKind::Utf16Le:
    case PageKind::Utf16Be:
        // Example: 7 bytes give 6, the lone last byte.
        return (n & 1) ? qsizetype(n - 1) : -1;
    case PageKind::SingleByte: {
        const SingleByteTable* table = singleByteTable(*page);
        if (!table)
            return 0;
        const auto* p = reinterpret_cast<const uchar*>(data);
        for (size_t i = 0; i < n; ++i)
            if (!table->defined[p[i]])
                return qsizetype(i);
        return -1;
    }
    case PageKind::MultiByte: {
        // Decoded and encoded again, the bytes must come back as they were.
        QString text;
        QByteArray back;
        if (!decodeCodePage(page->codePage, data, n, text) || !encodeCodePage(page->codePage, text, back))
            return 0;
        const size_t common = std::min(n, size_t(back.size()));
        const auto at = std::mismatch(data, data + common, back.constData());
        if (at.first != data + common)
            return qsizetype(at.first - data);
        // With equal prefixes: shorter output gives its length, longer output gives n, equal
        // lengths give -1.
        return size_t(back.size()) == n ? -1 : qsizetype(common);
    }
    }
    return 0;
}

QString MultiByteToWideChar(int codePage, const QByteArray& bytes)
{
    // Any failure gives an empty string, since decodeCodePage clears out or cuts it back.
    QString out;
    decodeCodePage(codePage, bytes, out);
    return out;
}

QByteArray WideCharToMultiByte(int codePage, QStringView text)
{
    // Empty on failure; whether characters were lost is not reported.
    QByteArray out;
    encodeCodePage(codePage, text, out);
    return out;
}

// ---- decoding piece by piece ----

struct CodePageDecoder::State {
    // page stays null when setup fails; isValid reads that.
    const PageInfo* page = nullptr;
    const SingleByteTable* table = nullptr;
    UConverter* cnv = nullptr;
    // Holds the first byte of a UTF-16 unit whose second byte comes with the next piece.
    bool hasOddByte = false; // UTF-16: the first byte of a unit cut between pieces
    char oddByte = 0;
    ~State()
    {
        if (cnv)
            ucnv_close(cnv);
    }
};

CodePageDecoder::CodePageDecoder(int codePage)
    : state_(new State)
{
    const PageInfo* page = findPage(codePage);
    if (!page)
        return;
    if (page->kind == PageKind::SingleByte) {
        state_->table = singleByteTable(*page);
        if (!state_->table)
            return;
    } else if (page->kind == PageKind::MultiByte) {
        // A converter of its own: the cached ones are reset by every whole decode.
        CachedConverter* c = multiByteConverter(*page);
        UErrorCode err = U_ZERO_ERROR;
        state_->cnv = c ? ucnv_clone(c->cnv, &err) : nullptr;
        if (!state_->cnv || U_FAILURE(err)) {
            if (state_->cnv)
                ucnv_close(state_->cnv);
            state_->cnv = nullptr;
            return;
        }
        ucnv_resetToUnicode(state_->cnv);
    }
    // Set only after every step has succeeded, so any failure above leaves the decoder invalid.
    state_->page = page;
}

CodePageDecoder::~CodePageDecoder()
{
    delete state_;
}

bool CodePageDecoder::isValid() const
{
    return state_->page != nullptr;
}

const char16_t* CodePageDecoder::singleByteUnits() const
{
    // The 256 units of a single-byte page, null for other pages.
    return state_->table ? state_->table->toUnicode.data() : nullptr;
}

// Appends to out. last flushes ICU and turns a pending UTF-16 byte into U+FFFD. Example in
// UTF-16LE: pieces of 3 and 3 bytes give one unit and a kept byte, then the kept byte paired with
// the next first byte plus one more unit: 3 units in all.
bool CodePageDecoder::decode(const char* data, size_t n, bool last, QString& out)
{
    State& s = *state_;
    if (!s.page)
        return false;
    switch (s.page->kind) {
    case PageKind::SingleByte:
        decodeSingleByte(*s.table, data, n, out);
        return true;
    case PageKind::MultiByte:
        return decodeWithIcu(s.cnv, data, n, last, out);
    case PageKind::Utf16Le:
    case PageKind::Utf16Be: {
        const bool big = s.page->kind == PageKind::Utf16Be;
        // n > 0 keeps an empty piece from reading data[0]; the pending byte then waits.
        if (s.hasOddByte && n > 0) {
            const char pair[2] = { s.oddByte, data[0] };
            decodeUtf16(big, pair, 2, out);
            s.hasOddByte = false;
            ++data;
            --n;
        }
        decodeUtf16(big, data, n & ~size_t(1), out);
        if (n & 1) {
            s.hasOddByte = true;
            s.oddByte = data[n - 1];
        }
        if (last && s.hasOddByte) {
            out.append(QChar(0xFFFD)); // a lone last byte is no character
            s.hasOddByte = false;
        }
        return true;
    }
    }
    return false;
}

// ---- default pages of a language ----

namespace {

struct LanguagePages {
    // Matched against a full 16-bit language id in kByLanguage and against the low 10 bits in
    // kByPrimary.
    uint16_t id; // primary language id, or a full language id (LCID's low 16 bits)
    uint16_t ansi;
    uint16_t oem;
};

// By primary language id (the LCID's low 10 bits), ascending.
constexpr LanguagePages kByPrimary[] = {
    { 0x01, 1256, 720 }, // Arabic
    { 0x02, 1251, 866 }, // Bulgarian
    { 0x03, 1252, 850 }, // Catalan
    { 0x04, 936, 936 }, // Chinese (PRC, Singapore; the traditional ones below)
    { 0x05, 1250, 852 }, // Czech
    { 0x06, 1252, 850 }, // Danish
    { 0x07, 1252, 850 }, // German
    { 0x08, 1253, 737 }, // Greek
    { 0x09, 1252, 850 }, // English (United States below)
    { 0x0A, 1252, 850 }, // Spanish
    { 0x0B, 1252, 850 }, // Finnish
    { 0x0C, 1252, 850 }, // French
    { 0x0D, 1255, 862 }, // Hebrew
    { 0x0E, 1250, 852 }, // Hungarian
    { 0x0F, 1252, 850 }, // Icelandic
    { 0x10, 1252, 850 }, // Italian
    { 0x11, 932, 932 }, // Japanese
    { 0x12, 949, 949 }, // Korean
    { 0x13, 1252, 850 }, // Dutch
    { 0x14, 1252, 850 }, // Norwegian
    { 0x15, 1250, 852 }, // Polish
    { 0x16, 1252, 850 }, // Portuguese
    { 0x18, 1250, 852 }, // Romanian
    { 0x19, 1251, 866 }, // Russian
    { 0x1A, 1250, 852 }, // Croatian, Serbian and Bosnian in Latin script (Cyrillic below)
    { 0x1B, 1250, 852 }, // Slovak
    { 0x1C, 1250, 852 }, // Albanian
    { 0x1D, 1252, 850 }, // Swedish
    { 0x1E, 874, 874 }, // Thai
    { 0x1F, 1254, 857 }, // Turkish
    { 0x20, 1256, 720 }, // Urdu
    { 0x21, 1252, 850 }, // Indonesian
    { 0x22, 1251, 866 }, // Ukrainian
    { 0x23, 1251, 866 }, // Belarusian
    { 0x24, 1250, 852 }, // Slovenian
    { 0x25, 1257, 775 }, // Estonian
    { 0x26, 1257, 775 }, // Latvian
    { 0x27, 1257, 775 }, // Lithuanian
    { 0x28, 1251, 866 }, // Tajik
    { 0x29, 1256, 720 }, // Persian
    { 0x2A, 1258, 1258 }, // Vietnamese
    { 0x2C, 1254, 857 }, // Azeri, Latin script (Cyrillic below)
    { 0x2D, 1252, 850 }, // Basque
    { 0x2F, 1251, 866 }, // Macedonian
    { 0x36, 1252, 850 }, // Afrikaans
    { 0x38, 1252, 850 }, // Faroese
    { 0x3E, 1252, 850 }, // Malay
    { 0x3F, 1251, 866 }, // Kazakh
    { 0x40, 1251, 866 }, // Kyrgyz
    { 0x41, 1252, 437 }, // Swahili
    { 0x42, 1250, 852 }, // Turkmen
    { 0x43, 1254, 857 }, // Uzbek, Latin script (Cyrillic below)
    { 0x44, 1251, 866 }, // Tatar
    { 0x50, 1251, 866 }, // Mongolian, Cyrillic script
    { 0x56, 1252, 850 }, // Galician
    { 0x6D, 1251, 866 }, // Bashkir
    { 0x80, 1256, 720 }, // Uyghur
    { 0x85, 1251, 866 }, // Yakut
    { 0x8C, 1256, 720 }, // Dari
};

// Sub-languages whose pages differ from their primary language's, ascending.
constexpr LanguagePages kByLanguage[] = {
    { 0x0404, 950, 950 }, // Chinese, Taiwan
    { 0x0409, 1252, 437 }, // English, United States
    { 0x082C, 1251, 866 }, // Azeri, Cyrillic
    { 0x0843, 1251, 866 }, // Uzbek, Cyrillic
    { 0x0850, 1252, 850 }, // Mongolian, traditional script (no ANSI page of its own)
    { 0x0C04, 950, 950 }, // Chinese, Hong Kong
    { 0x0C1A, 1251, 855 }, // Serbian, Cyrillic
    { 0x1404, 950, 950 }, // Chinese, Macau
    { 0x1C1A, 1251, 855 }, // Serbian, Cyrillic, Bosnia and Herzegovina
    { 0x201A, 1251, 855 }, // Bosnian, Cyrillic
    { 0x281A, 1251, 855 }, // Serbian, Cyrillic, Serbia
    { 0x301A, 1251, 855 }, // Serbian, Cyrillic, Montenegro
    { 0x641A, 1251, 855 }, // Bosnian, Cyrillic (neutral)
    { 0x6C1A, 1251, 855 }, // Serbian, Cyrillic (neutral)
    { 0x7C04, 950, 950 }, // Chinese, traditional (neutral)
};

// lower_bound needs each array ascending by id.
const LanguagePages* findLanguage(const LanguagePages* begin, const LanguagePages* end, uint32_t id)
{
    const auto it
        = std::lower_bound(begin, end, id, [](const LanguagePages& e, uint32_t key) { return e.id < key; });
    return (it != end && it->id == id) ? it : nullptr;
}

// The full id is tried first. Example: 0x0C04 finds 950 in kByLanguage; 0x0804 is not there, and
// 0x0804 & 0x3FF = 0x04 gives 936 from kByPrimary.
const LanguagePages* pagesForLcid(uint32_t lcid)
{
    if (const auto* e = findLanguage(std::begin(kByLanguage), std::end(kByLanguage), lcid & 0xFFFF))
        return e;
    return findLanguage(std::begin(kByPrimary), std::end(kByPrimary), lcid & 0x3FF);
}

} // namespace

int ansiCodePageForLcid(uint32_t lcid)
{
    const LanguagePages* e = pagesForLcid(lcid);
    // A language in neither list gets 1252.
    return e ? e->ansi : 1252;
}

int oemCodePageForLcid(uint32_t lcid)
{
    const LanguagePages* e = pagesForLcid(lcid);
    // A language in neither list gets 850.
    return e ? e->oem : 850;
}

// ---- telling a text of the page from one of another encoding ----

namespace {

// The detector's names that stand for a page of ours.
int pageOfCharset(const char* name)
{
    // Exact, case-sensitive match; 0 means the name stands for none of our pages.
    static const std::pair<const char*, int> kNames[] = {
        { "UTF-8", CP_UTF8 }, { "Shift_JIS", 932 }, { "GB18030", 936 }, { "EUC-KR", 949 }, { "Big5", 950 },
        { "windows-1250", 1250 }, { "windows-1251", 1251 }, { "windows-1252", 1252 }, { "windows-1253", 1253 },
        { "windows-1254", 1254 }, { "windows-1255", 1255 }, { "windows-1256", 1256 }, { "KOI8-R", 20866 },
        { "ISO-8859-1", 28591 }, { "ISO-8859-2", 28592 }, { "ISO-8859-5", 28595 }, { "ISO-8859-7", 28597 },
    };
    for (const auto& [n, page] : kNames)
        if (std::strcmp(n, name) == 0)
            return page;
    return 0;
}

bool isMultiByteCharset(const char* name)
{
    // Readings in these are believed whatever the page; single-byte readings must first pass the
    // tests below.
    for (const char* n : { "UTF-8", "Shift_JIS", "GB18030", "EUC-KR", "EUC-JP", "Big5", "ISO-2022-JP",
             "ISO-2022-KR", "ISO-2022-CN" })
        if (std::strcmp(n, name) == 0)
            return true;
    return false;
}

// EBCDIC and wide encodings: the detector offers them for nearly anything.
bool isIgnoredCharset(const char* name)
{
    // Any name starting with UTF-16 or UTF-32, or with IBM42, is skipped.
    return std::strncmp(name, "UTF-16", 6) == 0 || std::strncmp(name, "UTF-32", 6) == 0
        || std::strncmp(name, "IBM42", 5) == 0;
}

// Pages the detector has letter statistics or byte rules for.
bool detectorKnowsPage(int page)
{
    return (page >= 1250 && page <= 1256) || page == 932 || page == 936 || page == 949 || page == 950;
}

bool decodeCharset(const char* name, const char* data, size_t n, QString& out)
{
    // Known names are decoded with our own tables, so the comparison with the page's reading uses
    // the same mapping on both sides.
    if (const int page = pageOfCharset(name))
        return decodeCodePage(page, data, n, out);
    UErrorCode status = U_ZERO_ERROR;
    UConverter* cnv = ucnv_open(name, &status);
    if (U_FAILURE(status))
        return false;
    // Room for two units per byte plus 2; a longer result makes ICU report a failure, and the
    // reading is then not counted as the same.
    out.resize(qsizetype(n) * 2 + 2);
    const int32_t len = ucnv_toUChars(cnv, reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), data,
        int32_t(n), &status);
    ucnv_close(cnv);
    if (U_FAILURE(status))
        return false;
    out.resize(len);
    return true;
}

struct DetectorCloser {
    void operator()(UCharsetDetector* d) const { ucsdet_close(d); }
};

} // namespace

QString EncodingGuess::description() const
{
    // Example: "UTF-8 with confidence 100 of 100" when the language is empty.
    return QStringLiteral("%1%2 with confidence %3 of 100")
        .arg(charset, language.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(language))
        .arg(confidence);
}

bool looksLikeOtherEncoding(const char* data, size_t n, int codePage, EncodingGuess* guess)
{
    codePage = resolve(codePage);
    // Bytes of a UTF-16 page are not single- or multi-byte text, so the detector is not asked
    // about them.
    if (!findPage(codePage) || codePage == CP_UTF16LE || codePage == CP_UTF16BE)
        return false;
    const auto* bytes = reinterpret_cast<const uchar*>(data);
    // Pure ASCII is held by every page.
    const auto* first = std::find_if(bytes, bytes + n, [](uchar b) { return b >= 0x80; });
    if (first == bytes + n)
        return false;
    // The window is placed from the first byte above 0x7F, so a long ASCII lead-in does not dilute
    // what the detector sees.
    const size_t from = otherEncodingWindowStart(first - bytes);
    data += from;
    if (n - from > kOtherEncodingWindow) {
        // A UTF-8 character cut by the window's end is left out, as a whole text would read it.
        size_t end = kOtherEncodingWindow;
        // data[end] is the first byte past the window. Example: when a 3-byte character has its
        // lead at end-1, data[end] is a continuation byte, end steps back to end-1, that byte is a
        // lead and the loop stops, so the whole character is left out.
        for (int k = 0; k < 3 && (uchar(data[end]) & 0xC0) == 0x80; ++k)
            --end;
        n = end;
    } else {
        n -= from;
    }
    if (isValidUtf8(data, n)) {
        // UTF-8 is the page itself, so nothing speaks against it.
        if (codePage == CP_UTF8)
            return false;
        if (guess)
            *guess = { QStringLiteral("UTF-8"), QString(), 100 };
        return true;
    }
    // A single-byte reading is told by letter statistics that mostly look at ASCII
    // letters: it says little about a text with few bytes above 0x7F, and nothing
    // about a short text of a double-byte page (the detector ranks five kana as KOI8-R
    // with 37, "İstanbul" in 1254 as Latin-1 with 60).
    const auto nonAscii = std::count_if(data, data + n, [](char c) { return uchar(c) >= 0x80; });
    const bool singleBytePage = isSingleByteCodePage(codePage);
    // On a multi-byte page a single-byte reading needs twice the confidence.
    const int singleByteConfidence = singleBytePage ? kOtherEncodingConfidence : 2 * kOtherEncodingConfidence;
    // At least 3 bytes above 0x7F for a single-byte page and 12 otherwise, and only for pages the
    // detector has rules for.
    const bool singleByteCounts = detectorKnowsPage(codePage) && nonAscii >= (singleBytePage ? 3 : 12);
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, DetectorCloser> detector(ucsdet_open(&status));
    if (U_FAILURE(status))
        return false;
    ucsdet_setText(detector.get(), data, int32_t(n), &status);
    int32_t count = 0;
    const UCharsetMatch** matches = ucsdet_detectAll(detector.get(), &count, &status);
    if (U_FAILURE(status) || !matches)
        return false;
    QString pageReading;
    bool pageRead = false;
    const UCharsetMatch* other = nullptr;
    int otherConfidence = 0;
    for (int32_t i = 0; i < count; ++i) {
        const char* name = ucsdet_getName(matches[i], &status);
        const int confidence = ucsdet_getConfidence(matches[i], &status);
        // ICU lists matches by falling confidence, so the first one under the threshold ends the
        // search.
        if (U_FAILURE(status) || confidence < kOtherEncodingConfidence)
            break;
        // Matches as confident as the first other reading are still checked, so a tie that reads
        // as the page cancels it.
        if (other && confidence < otherConfidence)
            break; // nothing ranked as high reads it as the page does
        if (isIgnoredCharset(name)
            || (!isMultiByteCharset(name) && (!singleByteCounts || confidence < singleByteConfidence)))
            continue;
        // A match counts as the page when it names it or decodes to the very characters the page
        // gives. The page's own reading is made once, on first need.
        bool same = pageOfCharset(name) == codePage;
        if (!same) {
            if (!pageRead) {
                pageRead = true;
                if (!decodeCodePage(codePage, data, n, pageReading))
                    return false;
            }
            QString reading;
            same = decodeCharset(name, data, n, reading) && reading == pageReading;
        }
        // Some reading ranked this high gives the page's characters, so the text is taken as the
        // page's.
        if (same)
            return false;
        if (!other) {
            other = matches[i];
            otherConfidence = confidence;
        }
    }
    if (!other)
        return false;
    if (guess) {
        guess->charset = QString::fromLatin1(ucsdet_getName(other, &status));
        const QString code = QString::fromLatin1(ucsdet_getLanguage(other, &status));
        // An empty code, or one that QLocale makes AnyLanguage or C, leaves language empty.
        const QLocale::Language language = code.isEmpty() ? QLocale::AnyLanguage : QLocale(code).language();
        guess->language = language == QLocale::AnyLanguage || language == QLocale::C
            ? QString()
            : QLocale::languageToString(language);
        guess->confidence = otherConfidence;
    }
    return true;
}

} // namespace kv
