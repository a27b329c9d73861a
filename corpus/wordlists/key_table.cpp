/*
 * FindOrAdd probes cells linearly from the hash and first grows the table so that at most 70% of
 * the cells are used. grow builds a larger cell array, from the arena or from pages of its own,
 * and refills it from the old cells or, after ReleaseLookup, by hashing the kept keys again. Clear
 * drops the cells, entries and keys.
 */
#include "key_table.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

TExactKeyIndex::Entry& TExactKeyIndex::FindOrAdd(
    const char16_t* k, size_t n, uint32_t hash, int32_t value, bool& isNew)
{
    // The first add grows the table, since size_ is 0. With 256 cells, adding a 180th key (1800 >
    // 1792) doubles them. The test runs before the key is known to be new, so finding a held key
    // can grow the table too.
    if ((entries_.size() + 1) * 10 > size_ * 7)
        grow();
    const size_t mask = size_ - 1;
    Cell* cells = cells_;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        Cell& c = cells[at];
        if (c.entry == 0) {
            if (entries_.size() >= UINT32_MAX - 1 || (n > kHead && units_.size() + n > UINT32_MAX))
                throw std::length_error("too many distinct keys");
            Entry e;
            e.length = uint32_t(n);
            e.value = value;
            if (n <= kHead)
                std::copy_n(k, n, e.units);
            else {
                const auto start = uint32_t(units_.size());
                std::memcpy(e.units, &start, sizeof start);
                units_.append(k, k + n);
            }
            c.hash = hash;
            // Entry number plus one, so that 0 keeps marking an empty cell.
            c.entry = uint32_t(entries_.size() + 1);
            entries_.append(&e, &e + 1);
            isNew = true;
            return entries_[entries_.size() - 1];
        }
        // The stored hash is compared first to spare most entry reads; an equal hash still needs
        // the length and units to match.
        if (c.hash == hash) {
            Entry& e = entries_[c.entry - 1];
            if (e.length == n && SameUnits(Key(e), k, n)) {
                isNew = false;
                return e;
            }
        }
    }
}

void TExactKeyIndex::grow()
{
    size_t newSize = std::max<size_t>(256, size_ * 2);
    // After ReleaseLookup many entries may come back at once, so the size is doubled until they
    // fit under 70%.
    while (entries_.size() * 10 >= newSize * 7)
        newSize *= 2;
    // Fresh memory reads as zero: every cell starts empty untouched. The
    // cells are moved over with their hashes, or, after ReleaseLookup, made
    // again from the keys. (Hashes spread the cells over every page: the
    // pages are readied at once.)
    const size_t bytes = newSize * sizeof(Cell);
    TLargePages own;
    Cell* cells = nullptr;
    if (arena_)
        cells = static_cast<Cell*>(arena_->Take(bytes));
    else {
        own = TLargePages(bytes);
        cells = own.as<Cell>();
    }
    ReadyPages(cells, bytes);
    const size_t mask = newSize - 1;
    const auto place = [&](uint32_t hash, uint32_t entry) {
        size_t at = hash & mask;
        while (cells[at].entry != 0)
            at = (at + 1) & mask;
        cells[at] = { hash, entry };
    };
    if (size_ > 0) {
        for (size_t i = 0; i < size_; ++i)
            if (cells_[i].entry != 0)
                place(cells_[i].hash, cells_[i].entry);
    } else
        for (size_t i = 0; i < entries_.size(); ++i)
            place(Hash(Key(entries_[i]), entries_[i].length), uint32_t(i + 1));
    // This must come after the loop, since it frees the old cells that cells_ still points at.
    ReleaseLookup();
    cells_ = cells;
    size_ = newSize;
    ownCells_ = std::move(own);
}

void TExactKeyIndex::ReleaseLookup()
{
    if (arena_ && cells_)
        arena_->GiveBack(cells_, size_ * sizeof(Cell));
    ownCells_ = TLargePages();
    cells_ = nullptr;
    size_ = 0;
}

void TExactKeyIndex::Clear()
{
    ReleaseLookup();
    giveBack(entries_);
    giveBack(units_);
}
