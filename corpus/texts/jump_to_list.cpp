/*
 * Moves jump-to places and lists of them through streams as packed 8-byte records, and hands a
 * list's byte positions out to the chosen texts by text number. Saving sorts the list in place by
 * byte position and writes the count before the records; reading clears the list and appends
 * record by record, so a short stream leaves the records read so far.
 */
#include "jump_to_list.h"

#include "chosen_file_records.h"
#include "kv_memory.h"
#include "kv_stream.h"

#include <algorithm>
#include <limits>

bool TLinewiseJumpToHolder::ReadFromStream(kv::StreamReader& r)
{
    return r.readRecord(data);
}

bool TLinewiseJumpToHolder::SaveToStream(kv::StreamWriter& w) const
{
    return w.writeRecord(data);
}

void TLinewiseJumpToList::Reserve(size_t n)
{
    if (n <= items_.capacity())
        return;
    items_.reserve(n);
    // Only the not yet used tail is advised: growing a list of 10 places to room for 1000 covers
    // 990 records, 7920 bytes.
    kv::AdviseLargePages(items_.data() + items_.size(), (n - items_.size()) * sizeof(TLinewiseJumpTo));
}

std::vector<int32_t> TLinewiseJumpToList::Filenumbers() const
{
    std::vector<int32_t> numbers;
    for (const TLinewiseJumpTo& d : items_)
        if (std::find(numbers.begin(), numbers.end(), d.file_number) == numbers.end())
            numbers.push_back(d.file_number);
    return numbers;
}

bool TLinewiseJumpToList::SaveToStream(kv::StreamWriter& w)
{
    // The sort is stable, so places at equal byte positions keep their order, and it reorders the
    // list itself, not a copy.
    if (items_.size() > 1)
        std::stable_sort(items_.begin(), items_.end(),
            [](const TLinewiseJumpTo& a, const TLinewiseJumpTo& b) { return a.byte_position < b.byte_position; });
    bool ok = w.writeInt32(int32_t(items_.size()));
    for (const TLinewiseJumpTo& d : items_)
        ok = ok && w.writeRecord(d);
    return ok;
}

bool TLinewiseJumpToList::ReadFromStream(kv::StreamReader& r)
{
    Clear();
    int32_t n = 0;
    if (!r.readInt32(n) || n < 0)
        return false;
    // A count beyond the bytes left: the pairs there are read and kept, and
    // the answer is false. Nothing is allocated ahead for the count.
    for (int32_t i = 0; i < n; ++i) {
        TLinewiseJumpTo d;
        if (!r.readRecord(d))
            return false;
        items_.push_back(d);
    }
    return true;
}

int32_t JumpsIntoChosenTexts(const TLinewiseJumpToList& list, std::vector<TChosenFileDetailsFullRec>& texts)
{
    for (TChosenFileDetailsFullRec& t : texts)
        t.base.jumps.clear();
    int32_t given = 0;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const TLinewiseJumpTo& j = list.Item(i);
        // Negative or out-of-range text numbers, and positions that do not fit an int32, are
        // skipped without being counted.
        if (j.file_number < 0 || size_t(j.file_number) >= texts.size()
            || j.byte_position > uint32_t(std::numeric_limits<int32_t>::max()))
            continue;
        texts[size_t(j.file_number)].base.jumps.push_back(int32_t(j.byte_position));
        ++given;
    }
    for (TChosenFileDetailsFullRec& t : texts)
        std::sort(t.base.jumps.begin(), t.base.jumps.end());
    return given;
}
