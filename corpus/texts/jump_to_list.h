#pragma once
// Jump-to lists: places in texts, each a text number (0-based, the text's place
// in the chosen texts) and a byte position in that text, so that a zudoverance
// can be made at those places only instead of searching whole texts. The corpus
// index fills one with every context of a word or phrase; the chosen-texts list
// takes the positions per text (JumpsIntoChosenTexts), and the zudoverancer
// takes them one at a time (TSharedChosenFilesClass::PopFirstJumpAndRead).
//
// Stream form: Int32 n, then n records of 8 bytes (Int32 text number, UInt32
// byte position). Saving sorts the list by byte position alone, compared as
// unsigned numbers (docs/formats.md, "Jump-to list").
#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace kv {
class StreamReader;
class StreamWriter;
} // namespace kv

struct TChosenFileDetailsFullRec;

#pragma pack(push, 1)
struct TLinewiseJumpTo {
    int32_t file_number = 0; // 0-based text number
    uint32_t byte_position = 0; // byte offset of the place in its text
};
#pragma pack(pop)
static_assert(sizeof(TLinewiseJumpTo) == 8);

class TLinewiseJumpToHolder {
public:
    explicit TLinewiseJumpToHolder(const TLinewiseJumpTo& d) : data(d) { }
    static std::unique_ptr<TLinewiseJumpToHolder> CreateBlank()
    {
        return std::make_unique<TLinewiseJumpToHolder>(TLinewiseJumpTo {});
    }
    // True when all 8 bytes moved.
    bool ReadFromStream(kv::StreamReader& r);
    bool SaveToStream(kv::StreamWriter& w) const;

    TLinewiseJumpTo data;
};

class TLinewiseJumpToList {
public:
    int32_t Count() const { return int32_t(items_.size()); }
    // (A reference from Item holds until the next Add.)
    const TLinewiseJumpTo& Item(int32_t i) const { return items_[size_t(i)]; }
    void Add(const TLinewiseJumpTo& d) { items_.push_back(d); }
    // Appends n places at once.
    void Append(const TLinewiseJumpTo* d, size_t n) { items_.insert(items_.end(), d, d + n); }
    // Room for n places; a large new buffer is asked for in large pages (a
    // list of a frequent word's places is filled at once).
    void Reserve(size_t n);
    // Drops every place after the first n.
    void KeepFirst(int32_t n) { items_.resize(std::min(items_.size(), size_t(std::max(n, 0)))); }
    void Clear() { items_.clear(); }
    // Each distinct text number, in the order of first appearance.
    std::vector<int32_t> Filenumbers() const;
    // Sorts by byte position (unsigned) when there is more than one pair, then
    // writes the count and the pairs; true when every byte was written.
    bool SaveToStream(kv::StreamWriter& w);
    // Replaces the list; true only when the count and every pair were read.
    bool ReadFromStream(kv::StreamReader& r);

private:
    std::vector<TLinewiseJumpTo> items_;
};

// Gives each chosen text the byte positions of the list that name it (its
// index in texts), in ascending order, replacing what it had; texts the list
// does not name get none. Pairs naming no chosen text, or lying beyond the
// positions a chosen text can keep (above 2^31 - 1), are left out; answers how
// many positions were given out.
int32_t JumpsIntoChosenTexts(const TLinewiseJumpToList& list, std::vector<TChosenFileDetailsFullRec>& texts);
