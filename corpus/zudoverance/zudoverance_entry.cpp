#include "zudoverance_entry.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "kv_format.h"
#include "kv_memory.h"
#include "kv_string_forms.h"

#include "zudoverance_holder.h"
#include "zudoverance_list.h"

#include <QFileInfo>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>

// ---------------------------------------------------------------------------
// TRareText

const QString& TRareText::Text() const
{
    static const QString none;
    return text_ ? *text_ : none;
}

// ---------------------------------------------------------------------------
// TLineText

QString TLineText::Text() const
{
    if (!blanks_)
        return chars_;
    QString text(chars_.size() + 2, Qt::Uninitialized);
    QChar* to = std::copy_n(chars_.constData(), chars_.size(), text.data());
    to[0] = to[1] = QChar(u' ');
    return text;
}

QString TLineText::mid(qsizetype pos, qsizetype n) const
{
    if (!blanks_ || (pos >= 0 && n >= 0 && pos <= chars_.size() - n))
        return chars_.mid(pos, n);
    return Text().mid(pos, n);
}

bool TLineText::SameAs(const TLineText& other, qsizetype from, qsizetype n) const
{
    const qsizetype end = std::min(from + n, size());
    if (end - from != std::min(from + n, other.size()) - from)
        return false;
    // The characters both hold in one piece, then the rest one by one.
    const qsizetype held = std::max(from, std::min({ end, chars_.size(), other.chars_.size() }));
    if (QStringView(chars_).mid(from, held - from) != QStringView(other.chars_).mid(from, held - from))
        return false;
    for (qsizetype i = held; i < end; ++i)
        if (at(i) != other.at(i))
            return false;
    return true;
}

// ---------------------------------------------------------------------------
// TSharedLineText

char16_t* TSharedLineText::Renew(qsizetype n)
{
    releaseShares();
    text_ = QString(n, Qt::Uninitialized);
    return reinterpret_cast<char16_t*>(text_.data());
}

TLineText TSharedLineText::Stretch(const char16_t* at, qsizetype n)
{
    constexpr int kSharesAtOnce = 256;
    auto* d = text_.data_ptr().d_ptr();
    if (shares_ == 0) {
        d->ref_.fetchAndAddRelaxed(kSharesAtOnce);
        shares_ = kSharesAtOnce;
    }
    --shares_;
    return TLineText::StretchAndTwoBlanks(QString(QString::DataPointer(d, const_cast<char16_t*>(at), n)));
}

void TSharedLineText::releaseShares() noexcept
{
    // (The text's own share is still held: the count does not reach 0 here.)
    if (shares_ > 0)
        text_.data_ptr().d_ptr()->ref_.fetchAndSubRelaxed(shares_);
    shares_ = 0;
}

// ---------------------------------------------------------------------------
// TReadLineTexts

TReadLineTexts::Run& TReadLineTexts::runOf(int32_t file)
{
    for (Run& run : runs_)
        if (run.file == file)
            return run;
    Run& run = runs_[nextRun_];
    nextRun_ = (nextRun_ + 1) % runs_.size();
    run = Run {};
    run.file = file;
    return run;
}

TLineText TReadLineTexts::Make(const char16_t* units, qsizetype n, int32_t file, int64_t hitByte, int hitUnit)
{
    // Where the line begins in its text: as many bytes before the hit as it
    // has units before it (in a text of one byte a character, a few more
    // where cleaning left characters out). Lines are stored in any order:
    // one may begin before the line read before it as well as after it.
    Run& run = runOf(file);
    const int64_t from = hitByte - hitUnit;
    const bool close = std::abs(from - run.lastFrom) < std::max<int64_t>(run.lastLength, n);
    const bool before = from < run.lastFrom;
    run.lastFrom = from;
    run.lastLength = n;
    // Only a line that ends in the two blanks of a cut line can be a stretch,
    // and only one of at most kWidest units: a shared text has room for four
    // lines at least, and a line of a damaged file may be of any length.
    constexpr qsizetype kWidest = 8192;
    const qsizetype held = n - 2;
    if (held > 0 && held <= kWidest && units[held] == u' ' && units[held + 1] == u' ') {
        const std::optional<int64_t> afterPlaced
            = run.units ? std::optional(from - run.placedFrom) : std::nullopt;
        if (const qsizetype at = place(run, units, held, close, before, afterPlaced); at >= 0) {
            run.placedFrom = from;
            // The stretch holds a share of the text as a copy of it would.
            return run.shared.Stretch(run.units + at, held);
        }
    }
    return TLineText(blocks_.Make(units, size_t(n)));
}

qsizetype TReadLineTexts::place(
    Run& run, const char16_t* units, qsizetype n, bool close, bool before, std::optional<int64_t> afterPlaced)
{
    // Whether the units the line at a and the shared text both hold are the
    // same (most places differ at the first).
    const auto holds = [&](qsizetype a) {
        const qsizetype lo = std::max(a, run.begin), hi = std::min(a + n, run.end);
        return lo < hi && run.units[lo] == units[lo - a]
            && std::equal(run.units + lo + 1, run.units + hi, units + (lo - a) + 1);
    };
    // A line that begins d bytes of text after (or before) the one placed
    // last begins in the shared text at most d units after (before) it, fewer
    // where a character takes more than a byte or was left out: the first
    // place from there towards it that holds the line's characters serves.
    qsizetype at = -1;
    bool found = false;
    // (Only places where the line overlaps what the text holds, and only for
    // a line that begins within as many bytes of the placed one as it has
    // units: most lines farther away overlap nothing, and looking at every
    // place took longer than the rest of the line's reading.)
    if (afterPlaced && std::abs(*afterPlaced) <= n) {
        const qsizetype guess = run.placedAt + qsizetype(*afterPlaced);
        const bool back = *afterPlaced >= 0;
        const qsizetype last = back ? run.placedAt - 1 : run.placedAt + 1;
        for (qsizetype a = back ? std::min(guess, run.end - 1) : std::max(guess, run.begin - n + 1);
             back ? a >= last : a <= last; a += back ? -1 : 1)
            if (holds(a)) {
                at = a;
                found = true;
                break;
            }
    }
    // A line far from the one before keeps a copy of its own: a text shared
    // with nothing would only keep memory longer. A close one is put next to
    // what the text holds.
    if (!found && !close)
        return -1;
    if (!found)
        at = before ? run.begin - n : run.end;
    if (!run.units || at < 0 || at + n > run.shared.size()) {
        // A new text, twice as long as the last one came to be, up to 16
        // lines: whatever keeps one of its lines keeps all of it. Lines read
        // from the end of a text backwards fill it from its end.
        const qsizetype room = std::clamp<qsizetype>(2 * (run.end - run.begin), 4 * (n + 2), 16 * (n + 2));
        run.units = run.shared.Renew(room);
        at = before ? room - n : 0;
        run.begin = run.end = at;
    }
    // The line's units the text lacks, before and after those it holds (the
    // line touches or overlaps them: what the text holds stays in one piece).
    if (at < run.begin) {
        std::copy(units, units + (run.begin - at), run.units + at);
        run.begin = at;
    }
    if (at + n > run.end) {
        std::copy(units + (run.end - at), units + n, run.units + run.end);
        run.end = at + n;
    }
    run.placedAt = at;
    return at;
}

// ---------------------------------------------------------------------------
// TLinewiseEntryRec: what few lines have

TLineRarities& TLinewiseEntryRec::Rarities()
{
    if (!rare_)
        rare_ = std::make_unique<TLineRarities>();
    return *rare_;
}

void TLinewiseEntryRec::SetExtraBase(const TLinewiseEntryRecExtraBase& extra)
{
    Rarities().extraBase = std::make_unique<TLinewiseEntryRecExtraBase>(extra);
}

void TLinewiseEntryRec::ClearExtraBase()
{
    if (rare_)
        rare_->extraBase.reset();
}

const TSortInfoRecList& TLinewiseEntryRec::ContextWords() const
{
    static const TSortInfoRecList kNone;
    return rare_ ? rare_->contextWords : kNone;
}

const TTagPositionsList& TLinewiseEntryRec::TagPositions() const
{
    static const TTagPositionsList kNone;
    return rare_ ? rare_->tagPositions : kNone;
}

const QString& TLinewiseEntryRec::TagContext() const
{
    static const QString kNone;
    return rare_ ? rare_->tagContext.Text() : kNone;
}

void TLinewiseEntryRec::SetTagContext(const QString& text)
{
    if (rare_ || !text.isEmpty())
        Rarities().tagContext = text;
}

const THighlightNumAndPos& TLinewiseEntryRec::Highlight() const
{
    static const THighlightNumAndPos kNone {};
    return rare_ && rare_->highlight ? *rare_->highlight : kNone;
}

THighlightNumAndPos& TLinewiseEntryRec::HighlightToSet()
{
    TLineRarities& r = Rarities();
    if (!r.highlight)
        r.highlight = std::make_unique<THighlightNumAndPos>();
    return *r.highlight;
}

void TLinewiseEntryRec::ClearHighlight()
{
    if (rare_)
        rare_->highlight.reset();
}

// ---------------------------------------------------------------------------
// TTagPositionsList

namespace {
const TTagPositionsExtraRec kNoTagExtra {};
} // namespace

TTagPositionsList::TTagPositionsList(const TTagPositionsList& other)
    : items(other.items)
    , extra_(other.extra_ ? std::make_unique<TTagPositionsExtraRec>(*other.extra_) : nullptr)
{
}

TTagPositionsList& TTagPositionsList::operator=(const TTagPositionsList& other)
{
    if (this != &other) {
        items = other.items;
        extra_ = other.extra_ ? std::make_unique<TTagPositionsExtraRec>(*other.extra_) : nullptr;
    }
    return *this;
}

const TTagPositionsExtraRec& TTagPositionsList::extrainfo() const
{
    return extra_ ? *extra_ : kNoTagExtra;
}

TTagPositionsExtraRec& TTagPositionsList::extrainfoToWrite()
{
    if (!extra_)
        extra_ = std::make_unique<TTagPositionsExtraRec>();
    return *extra_;
}

void TTagPositionsList::Clear()
{
    items.clear();
    extra_.reset();
}

void TTagPositionsList::SetToZeroLength(int i)
{
    if (i >= 0 && i < Count())
        items[size_t(i)].used_length = 0;
}

bool TTagPositionsList::ReadFromStream(int32_t n, kv::StreamReader& r)
{
    if (n < 0 && !r.readRecord(extrainfoToWrite()))
        return false;
    const int64_t m = n < 0 ? -int64_t(n) : int64_t(n);
    if (!r.canHold(m, qint64(sizeof(TTagPositionRec)))) {
        r.fail();
        return false;
    }
    items.resize(size_t(m));
    for (auto& t : items)
        if (!r.readRecord(t))
            return false;
    if (extrainfo().version == 0 && n > 0)
        for (const auto& t : items)
            if (t.tag_position == extrainfo().centre_sw_position)
                extrainfoToWrite().search_word_started_with_Tag = 1;
    return true;
}

void TTagPositionsList::ChangeColoursTo(const std::vector<std::pair<int32_t, int32_t>>& colours)
{
    for (auto& t : items)
        if (t.tagnumber_1Based >= 1 && size_t(t.tagnumber_1Based) <= colours.size()) {
            t.tag_colours[0] = colours[size_t(t.tagnumber_1Based - 1)].first;
            t.tag_colours[1] = colours[size_t(t.tagnumber_1Based - 1)].second;
        }
}

void SetTagSortNumbers(TLinewiseEntryRec& line)
{
    const TTagPositionsList& tags = line.TagPositions();
    int from = 0;
    for (int p = kv::kFixedSpanFirst; p <= kv::kFixedSpanLast; ++p) {
        // An empty position has no word for a tag to open (its start reads 0,
        // which would be the hit's own).
        if (p != kv::kSpanCentre && line.base.At(p).coll_length <= 0)
            continue;
        const int w = line.base.At(p).start_position + line.base.midpoint;
        for (int i = from; i < tags.Count(); ++i) {
            const auto& t = tags.items[size_t(i)];
            if (t.tag_position + t.used_length == w) {
                line.TagPositionsToWrite().extrainfoToWrite().tag_sort_numbers_1Based[p - kv::kFixedSpanFirst] = int16_t(i + 1);
                from = i + 1;
                break;
            }
        }
    }
}

bool ReadOldLineRecord(kv::StreamReader& r, TLinewiseEntryRecBase& b)
{
    uint8_t raw[104];
    if (!r.readBytes(raw, sizeof raw))
        return false;
    std::memcpy(&b.hit_characters, raw + 0, 4);
    std::memcpy(&b.byte_position, raw + 4, 4);
    std::memcpy(&b.word_num, raw + 8, 4);
    std::memcpy(&b.filename_num_original, raw + 16, 4);
    std::memcpy(&b.sw_number, raw + 20, 4);
    b.spare_percent_of_file = raw[24];
    b.percent_of_file = float(raw[24]);
    b.has_percent = raw[25];
    b.ExtraLinewiseEntryDatNum = raw[26];
    b.tag_context_sort_Ptrpos = raw[27];
    std::memcpy(&b.midpoint, raw + 28, 2);
    std::memcpy(b.fixed_sort_positions, raw + 36, 66);
    return true;
}

TZudoveranceEntry::TZudoveranceEntry(TKVBaseDataClass* owner)
    : TKVBaseListObject(owner)
{
}

TZudoveranceEntry::TZudoveranceEntry(TKVBaseDataClass* owner, TLinewiseEntryRec&& line)
    : TKVBaseListObject(owner)
    , fData(std::move(line))
{
}

// A list holds millions of lines: the line's object takes 328 bytes (336 with
// the allocator's header), its sentence flag the padding after its text.
static_assert(sizeof(TZudoveranceEntry) <= 288);

TZudoveranceList* TZudoveranceEntry::List() const
{
    return dynamic_cast<TZudoveranceList*>(Owner());
}


bool TZudoveranceEntry::IsDuplicateOf(const TKVBaseListObject& other) const
{
    const auto* o = dynamic_cast<const TZudoveranceEntry*>(&other);
    if (!o || o->fData.base.midpoint != fData.base.midpoint)
        return false;
    const qsizetype s = std::max(0, fData.base.midpoint - 250);
    const TLineText& a = fData.conc_line;
    const TLineText& b = o->fData.conc_line;
    if (a.size() - s < 500 || b.size() - s < 500)
        return a.size() == b.size() && a.SameAs(b, 0, a.size());
    return a.SameAs(b, s, 500);
}

float TZudoveranceEntry::GetAValueAsSingle(int column) const
{
    const auto* l = List();
    if (!l)
        return 0.0f;
    for (int32_t i = 0; i < l->Count(); ++i)
        if (l->Items(i) == this)
            return float(l->NumericalData(column, i + 1));
    return 0.0f;
}

QString TZudoveranceEntry::GetAWordAsString(int column) const
{
    switch (column) {
    case 1:
        return fData.conc_line.Text();
    case 2:
        return GetSetText();
    case 3:
        return fData.TagContext();
    case 13: {
        const auto* l = List();
        const auto* h = l ? l->LinewiseHolder() : nullptr;
        if (!h)
            return {};
        const QString full = h->LineFilename(*this);
        return h->fSettings.showFullFileNames ? full : QFileInfo(full).fileName();
    }
    default:
        return TKVBaseListObject::GetAWordAsString(column);
    }
}

void TZudoveranceEntry::SetAWordAsString(int column, const QString& word)
{
    if (column == 2)
        SetSetText(word);
}

QString TZudoveranceEntry::ZudoveranceCharactersAroundMidpoint(int n) const
{
    const qsizetype from = qsizetype(fData.base.midpoint) - n / 2;
    const qsizetype a = std::max<qsizetype>(0, from);
    const qsizetype e = std::min<qsizetype>(fData.conc_line.size(), from + n);
    return a < e ? fData.conc_line.mid(a, e - a) : QString();
}

TSortInfoRec TZudoveranceEntry::SortInfoAtSpan(int p) const
{
    if (p >= kv::kFixedSpanFirst && p <= kv::kFixedSpanLast)
        return fData.base.At(p);
    if (p < kv::kFixedSpanFirst && p >= 0) {
        const size_t i = size_t(44 - p);
        if (i < fData.other_collocs.LeftCount())
            return fData.other_collocs.Left()[i];
    } else if (p > kv::kFixedSpanLast) {
        const size_t i = size_t(p - 56);
        if (i < fData.other_collocs.RightCount())
            return fData.other_collocs.Right()[i];
    }
    return {};
}

QStringView TZudoveranceEntry::WordViewAtSpan(int p) const
{
    // A word is never one of the blanks a shared stretch leaves out.
    return WordIn(fData.conc_line.Held(), SortInfoAtSpan(p));
}

namespace {

bool writeInfoList(kv::StreamWriter& w, const TSortInfoRec* items, size_t n)
{
    if (!w.writeInt32(int32_t(n)))
        return false;
    for (size_t i = 0; i < n; ++i)
        if (!w.writeRecord(items[i]))
            return false;
    return true;
}

bool writeInfoList(kv::StreamWriter& w, const TSortInfoRecList& l)
{
    return writeInfoList(w, l.data(), l.size());
}

// The words beyond positions 45..55 as two lists, left then right (each a
// count and its records), in one block. Bounded by the bytes left.
bool readSideWords(kv::StreamReader& r, TSideWords& words)
{
    const auto count = [&r](int32_t& n) {
        if (!r.readInt32(n))
            return false;
        n = std::max(n, 0);
        if (!r.canHold(n, qint64(sizeof(TSortInfoRec)))) {
            r.fail();
            return false;
        }
        return true;
    };
    int32_t left = 0, right = 0;
    if (!count(left))
        return false;
    // The left words wait here until the right ones are counted.
    thread_local std::vector<TSortInfoRec> buffer;
    buffer.resize(size_t(left));
    if (left > 0 && !r.readBytes(buffer.data(), qint64(left) * qint64(sizeof(TSortInfoRec))))
        return false;
    if (!count(right))
        return false;
    TSortInfoRec* items = words.Reset(size_t(left), size_t(right));
    if (left > 0)
        std::memcpy(static_cast<void*>(items), buffer.data(), size_t(left) * sizeof(TSortInfoRec));
    if (right > 0 && !r.readBytes(items + left, qint64(right) * qint64(sizeof(TSortInfoRec)))) {
        words.Clear();
        return false;
    }
    return true;
}

bool readInfoList(kv::StreamReader& r, TSortInfoRecList& l)
{
    int32_t n = 0;
    if (!r.readInt32(n))
        return false;
    if (n <= 0)
        return true;
    if (!r.canHold(n, 6)) {
        r.fail();
        return false;
    }
    l.resize(size_t(n));
    for (auto& s : l)
        if (!r.readRecord(s))
            return false;
    return true;
}

// The line's characters as the list stores its strings. A shared stretch
// in a list of UTF-16 strings is written as it stands, then its two blanks,
// without making the line as one string first.
bool writeLineText(const TZudoveranceList* l, kv::StreamWriter& w, const TLineText& text)
{
    if (!text.IsSharedStretch() || (l && l->ListTextWidth() != kv::TextWidth::Utf16))
        return TKVBaseLemmaMatchCapableList::WriteListString(l, w, text.Text());
    static constexpr char16_t kBlanks[2] = { u' ', u' ' };
    const QStringView held = text.Held();
    return w.writeInt32(int32_t(text.size())) && w.writeBytes(held.utf16(), qint64(held.size()) * 2)
        && w.writeBytes(kBlanks, qint64(sizeof kBlanks));
}

} // namespace

bool TZudoveranceEntry::SaveToStream(kv::StreamWriter& w) const
{
    auto* self = const_cast<TZudoveranceEntry*>(this);
    TLinewiseEntryRecBase b = fData.base;
    b.sentinel = kv::kLineSentinel;
    b.ExtraLinewiseEntryDatNum = 2;
    b.pExtraBase_stored = 0;
    self->fData.base.sentinel = b.sentinel;
    self->fData.base.ExtraLinewiseEntryDatNum = 2;
    if (!w.writeRecord(b))
        return false;
    // A line without an extra record of its own stores an empty one.
    static const TLinewiseEntryRecExtraBase kNoExtra {};
    if (!w.writeRecord(fData.ExtraBase() ? *fData.ExtraBase() : kNoExtra))
        return false;
    const auto* l = List();
    if (!writeLineText(l, w, fData.conc_line)
        || !TKVBaseLemmaMatchCapableList::WriteListString(l, w, fData.TagContext()))
        return false;
    if (!writeInfoList(w, fData.ContextWords()))
        return false;
    const auto& tags = fData.TagPositions();
    if (!w.writeInt32(-tags.Count()))
        return false;
    if (tags.Count() != 0) {
        TTagPositionsExtraRec x = tags.extrainfo();
        x.version = std::max(x.version, 2);
        if (!w.writeRecord(x))
            return false;
        for (const auto& t : tags.items)
            if (!w.writeRecord(t))
                return false;
    }
    const TSideWords& side = fData.other_collocs;
    return writeInfoList(w, side.Left(), side.LeftCount()) && writeInfoList(w, side.Right(), side.RightCount());
}

bool TZudoveranceEntry::ReadFromStream(kv::StreamReader& r)
{
    ClearHighlight();
    fData = TLinewiseEntryRec {};
    TLineReadFindings found;
    bool ok = false;
    try {
        ok = readLine(r, found);
    } catch (const std::exception&) {
        ok = false;
    }
    if (TZudoveranceList* list = List()) {
        list->Dud_CNC_Filenames_found = list->Dud_CNC_Filenames_found || found.unknownText;
        list->fHasTagFileData = list->fHasTagFileData || found.tagData;
    }
    return ok;
}

bool TZudoveranceEntry::ReadCurrentLine(
    const TZudoveranceList& list, kv::StreamReader& r, TLineReadFindings& found, TReadLineTexts& texts)
{
    // A new line holds nothing yet: nothing is cleared first.
    try {
        return readLineFrom(&list, r, found, false, &texts);
    } catch (const std::exception&) {
        return false;
    }
}

bool TZudoveranceEntry::readLine(kv::StreamReader& r, TLineReadFindings& found)
{
    TZudoveranceList* list = List();
    T_WholeLinewiseHolder* h = list ? list->LinewiseHolder() : nullptr;

    // The first four bytes are only peeked: they tell the old layout apart.
    const qint64 at = r.pos();
    int32_t first = 0;
    if (!r.readInt32(first) || !r.seek(at))
        return false;
    if (first != 0 && first != kv::kLineSentinel && first != -kv::kLineSentinel && h) {
        if (list->Count() == 0) {
            // The first line of an old layout: the user is told, and says
            // which width the texts (and so the stored lines) had.
            kv::showMessage(QString(), _KVANoLongerCurre);
            TLinewiseFilenamelist* texts = h->fTextFilesWithSearchWord;
            h->SetUnicode(AssumeTextFileXIsInUnicodeQ(texts && texts->Count() > 0 ? texts->GetFilename(0) : QString()));
            kv::showMessage(QString(), Format(_KVTryingX, { h->GetUnicode() ? _KVUnicode : _KVAnsi }));
        }
        h->fKV4data = true;
    }
    return readLineFrom(list, r, found, h && h->fKV4data);
}

namespace {

// A pointer string of UTF-16 units, made in the line texts when it holds any
// (the units are copied out first: in the stream they may lie at any byte).
bool readTextInBlocks(kv::StreamReader& r, TReadLineTexts& texts, const TLinewiseEntryRecBase& b, TLineText& line,
    int32_t& units)
{
    const qint64 at = r.pos();
    int32_t n = 0;
    if (!r.readInt32(n))
        return false;
    if (n <= 0) {
        QString s;
        if (!r.seek(at) || !kv::ReadUnknownLengthPointer(r, kv::TextWidth::Utf16, 0, s, &units))
            return false;
        line = std::move(s);
        return true;
    }
    if (!r.canHold(n, 2)) {
        r.fail();
        return false;
    }
    thread_local std::u16string buffer;
    buffer.resize(size_t(n));
    if (!r.readBytes(buffer.data(), qint64(n) * 2))
        return false;
    line = texts.Make(buffer.data(), n, b.filename_num_original, b.byte_position, b.sw_starts);
    units = n;
    return true;
}

} // namespace

bool TZudoveranceEntry::readLineFrom(
    const TZudoveranceList* list, kv::StreamReader& r, TLineReadFindings& found, bool kv4, TReadLineTexts* lineTexts)
{
    const T_WholeLinewiseHolder* h = list ? list->LinewiseHolder() : nullptr;
    const int32_t v = list ? list->version : kv::kZudoveranceListVersion;

    auto& b = fData.base;
    if (v >= 24) {
        if (!r.readRecord(b))
            return false;
    } else if (kv4) {
        if (!ReadOldLineRecord(r, b))
            return false;
    } else {
        // Lists of versions 22 and 23 keep the 224-byte record as it is now.
        if (!r.readRecord(b))
            return false;
    }
    b.pExtraBase_stored = 0;
    fData.ClearExtraBase();
    if (v >= 25) {
        // Kept only when it holds something: most lines' is empty.
        TLinewiseEntryRecExtraBase extra {};
        if (!r.readRecord(extra))
            return false;
        static const TLinewiseEntryRecExtraBase kNoExtra {};
        if (std::memcmp(&extra, &kNoExtra, sizeof extra) != 0)
            fData.SetExtraBase(extra);
    }
    if (v < 23)
        b.percent_of_file = float(b.spare_percent_of_file);

    const TLinewiseFilenamelist* texts = h ? h->fTextFilesWithSearchWord : nullptr;
    if (list && texts && !texts->EntryOfLineNumber(b.filename_num_original))
        found.unknownText = true;
    if (b.byte_size_of_file == 0) {
        b.byte_size_of_file = kv::kUnknownFileSize;
        if (h && h->fAtLeastOneTextFileInPlace == tb_true) {
            const QFileInfo fi(h->LineFilename(*this));
            if (fi.isFile())
                b.byte_size_of_file = fi.size();
        }
    }
    if (h && !h->fSettings.lineTagFlagsValid && b.sw_number >= 0
        && size_t(b.sw_number) < h->sw_tag_flags.size())
        b.sw_contains_a_tag = h->sw_tag_flags[size_t(b.sw_number)] ? 1 : 0;

    int32_t allocated = 0;
    const kv::TextWidth width = list ? list->ListTextWidth() : kv::TextWidth::Utf16;
    // (UTF-16 strings have no code page.)
    const int cp = list && width != kv::TextWidth::Utf16 ? list->TextCodePage() : 1252;
    if (lineTexts && width == kv::TextWidth::Utf16) {
        if (!readTextInBlocks(r, *lineTexts, b, fData.conc_line, allocated))
            return false;
    } else {
        QString lineText;
        if (!kv::ReadUnknownLengthPointer(r, width, cp, lineText, &allocated))
            return false;
        fData.conc_line = std::move(lineText);
    }
    if (v < 22)
        b.conc_line_chars = allocated;
    QString tagContext;
    if (!kv::ReadUnknownLengthPointer(r, width, cp, tagContext))
        return false;
    fData.SetTagContext(tagContext);
    if (fData.conc_line.isNull())
        fData.conc_line = QStringLiteral("");

    const int32_t centre = b.At(50).start_position + b.midpoint;
    if (kv4) {
        if (!r.skip(60))
            return false;
    } else {
        // Kept only when there are some: most lines have none.
        TSortInfoRecList words;
        if (!readInfoList(r, words))
            return false;
        if (!words.empty())
            fData.ContextWordsToWrite() = std::move(words);
    }
    int32_t n = 0;
    if (!r.readInt32(n))
        return false;
    if (n != 0) {
        // The centre is known before the tags are read (an older list's tags
        // are matched against it); a stored extra record keeps its own.
        TTagPositionsList& tags = fData.TagPositionsToWrite();
        if (n > 0)
            tags.extrainfoToWrite().centre_sw_position = centre;
        if (!tags.ReadFromStream(n, r))
            return false;
        if (n > 0)
            tags.extrainfoToWrite().centre_sw_position = centre;
        if (tags.extrainfo().tag_sort_numbers_1Based[5] == 0)
            SetTagSortNumbers(fData);
        found.tagData = true;
    }
    if (!readSideWords(r, fData.other_collocs))
        return false;
    if (b.sw_contains_a_tag && b.At(50).coll_length < 0)
        b.At(50).coll_length = int16_t(b.hit_characters & 0xFFFF);
    return r.ok();
}
