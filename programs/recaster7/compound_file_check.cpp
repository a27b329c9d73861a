/*
 * Checks that a byte buffer is a well-formed compound file and, when asked, that it holds a stream
 * with one of the wanted names, writing a reason on failure. Checker runs its stages in order:
 * header, allocation table, directory, small-stream tables, then streams. Each stage fills members
 * that the later ones read, and `&&` stops at the first failure. Every chain walk, in either
 * table, checks its bounds, detects loops and shares one link budget for the whole file. That
 * budget keeps the total work proportional to the file's size, even when entries reuse a chain.
 */
#include "compound_file_check.h"

#include <cstdint>
#include <vector>

namespace kv {

namespace {

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFreeSector = 0xFFFFFFFF;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
// Header table slots start at offset 76: 76 + 4 × 109 = 512, exactly the header's minimum size.
constexpr int kHeaderDifatEntries = 109;
constexpr int kDirectoryEntrySize = 128;
// Streams under 4096 bytes live in 64-byte small sectors; the header must state exactly this
// cutoff.
constexpr uint32_t kMiniStreamCutoff = 4096;
constexpr uint32_t kMiniSectorSize = 64;
constexpr uint8_t kSignature[8] = { 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1 };

class Checker {
public:
    Checker(const QByteArray& bytes, QString& reason)
        : b_(bytes)
        , reason_(reason)
    {
    }

    // Stage order matters: each stage reads sizes, tables or entry offsets that the one before it
    // set.
    bool run(const QStringList& wanted)
    {
        return header() && allocationTable() && directory() && miniTables() && streams(wanted);
    }

private:
    uint16_t u16(int64_t at) const
    {
        // Little-endian, and not bounds-checked: callers keep offsets inside the buffer, as the
        // header's 512-byte check and the per-entry 128-byte check do.
        return uint16_t(uint8_t(b_[qsizetype(at)]) | uint8_t(b_[qsizetype(at + 1)]) << 8);
    }
    uint32_t u32(int64_t at) const
    {
        return uint32_t(uint8_t(b_[qsizetype(at)])) | uint32_t(uint8_t(b_[qsizetype(at + 1)])) << 8
            | uint32_t(uint8_t(b_[qsizetype(at + 2)])) << 16 | uint32_t(uint8_t(b_[qsizetype(at + 3)])) << 24;
    }
    bool fail(const QString& why)
    {
        // Always returns false, so every check can end with `return fail(...)`.
        reason_ = QStringLiteral("not a sound Office compound file: ") + why;
        return false;
    }
    // The file position of a sector; sectors follow the header's sector.
    int64_t sectorAt(uint32_t sector) const { return (int64_t(sector) + 1) * sectorSize_; }
    // A 32-bit value of a sector; a last sector cut short reads as free.
    uint32_t sectorWord(uint32_t sector, uint32_t index) const
    {
        // Sector n starts at (n + 1) × size: with 512-byte sectors, sector 0 is at 512, just past
        // the header.
        const int64_t at = sectorAt(sector) + int64_t(index) * 4;
        return at + 4 <= b_.size() ? u32(at) : kFreeSector;
    }

    // Follows a chain of the given table from `first`, at most `limit` links,
    // collecting its sectors. False when a link leaves the table or the chain
    // loops (it is longer than the table has sectors) or does not end.
    bool chain(const std::vector<uint32_t>& table, uint32_t count, uint32_t first, std::vector<uint32_t>& out,
        const char* what)
    {
        out.clear();
        uint32_t at = first;
        while (at != kEndOfChain) {
            // Both bounds matter: the small-stream table may hold more entries than `count`
            // allows.
            if (at >= count || at >= table.size())
                return fail(QStringLiteral("the chain of %1 leaves the file").arg(QLatin1String(what)));
            // A chain longer than the table's sector count must visit some sector twice, so it is
            // treated as a loop.
            if (out.size() >= count)
                return fail(QStringLiteral("the chain of %1 loops").arg(QLatin1String(what)));
            // In a sound file no two chains share a sector, so all of them
            // together are no longer than the file: a file whose entries point
            // into the same long chain again and again is refused early.
            if (linksWalked_++ > linkBudget_)
                return fail(QStringLiteral("its streams share sectors"));
            // `out` was cleared above, so one vector can be reused across calls.
            out.push_back(at);
            at = table[at];
        }
        return true;
    }

    bool header()
    {
        // 512 bytes is the smallest header; every fixed offset read below lies within it.
        if (b_.size() < 512)
            return fail(QStringLiteral("it is shorter than its header"));
        for (int i = 0; i < 8; ++i)
            if (uint8_t(b_[i]) != kSignature[i])
                return fail(QStringLiteral("its signature is missing"));
        // Offsets 26, 28 and 30 hold the version, byte order mark and sector-size shift, which the
        // messages below name.
        const uint16_t major = u16(26);
        const uint16_t shift = u16(30);
        if (u16(28) != 0xFFFE)
            return fail(QStringLiteral("its byte order mark is wrong"));
        // Version 3 pairs with 512-byte sectors and version 4 with 4096-byte ones; any other
        // pairing is refused.
        if (!((major == 3 && shift == 9) || (major == 4 && shift == 12)))
            return fail(QStringLiteral("version %1 with sectors of 2^%2 bytes is not known").arg(major).arg(shift));
        // The value at 32 is the small-sector shift: 2^6 = 64, matching kMiniSectorSize.
        if (u16(32) != 6 || u32(56) != kMiniStreamCutoff)
            return fail(QStringLiteral("its small-stream sizes are wrong"));
        sectorSize_ = uint32_t(1) << shift;
        if (b_.size() < qsizetype(sectorSize_))
            return fail(QStringLiteral("it is shorter than its header"));
        // Sectors after the header, rounding a short last one up: a 1600-byte file with 512-byte
        // sectors gives (1088 + 511) / 512 = 3.
        sectorCount_ = uint32_t((int64_t(b_.size()) - sectorSize_ + sectorSize_ - 1) / sectorSize_);
        // Every sector once, and each 64-byte small sector once.
        linkBudget_ = 2 * uint64_t(sectorCount_) * (1 + sectorSize_ / kMiniSectorSize) + 16;
        // Offsets 44–72 give the counts and starting sectors of the tables read by the later
        // stages.
        fatSectors_ = u32(44);
        directoryStart_ = u32(48);
        miniFatStart_ = u32(60);
        miniFatSectors_ = u32(64);
        difatStart_ = u32(68);
        difatSectors_ = u32(72);
        // Offset 40 counts directory sectors; version 3 must leave it 0.
        if (major == 3 && u32(40) != 0)
            return fail(QStringLiteral("it counts directory sectors where its version has none"));
        // Every count is capped by the file's sector count, so the reserves and loops below stay
        // in proportion to the file.
        if (fatSectors_ == 0 || fatSectors_ > sectorCount_)
            return fail(QStringLiteral("it claims %1 allocation-table sectors in a file of %2 sectors")
                            .arg(fatSectors_)
                            .arg(sectorCount_));
        if (miniFatSectors_ > sectorCount_ || difatSectors_ > sectorCount_ || u32(40) > sectorCount_)
            return fail(QStringLiteral("it claims more sectors than the file holds"));
        return true;
    }

    bool allocationTable()
    {
        // Where the allocation table's sectors lie: 109 in the header, the rest in
        // a chain of further sectors.
        std::vector<uint32_t> fatSectorList;
        fatSectorList.reserve(fatSectors_);
        for (int i = 0; i < kHeaderDifatEntries && fatSectorList.size() < fatSectors_; ++i)
            fatSectorList.push_back(u32(76 + 4 * i));
        // The last word of each extra table sector links to the next, so a 512-byte sector carries
        // 127 entries.
        const uint32_t perSector = sectorSize_ / 4 - 1;
        uint32_t next = difatStart_;
        for (uint32_t n = 0; fatSectorList.size() < fatSectors_; ++n) {
            // Stops at the declared extra sector count, or at a link outside the file, before the
            // list is complete.
            if (n >= difatSectors_ || next >= sectorCount_)
                return fail(QStringLiteral("its allocation table is not where it says"));
            for (uint32_t i = 0; i < perSector && fatSectorList.size() < fatSectors_; ++i)
                fatSectorList.push_back(sectorWord(next, i));
            next = sectorWord(next, perSector);
        }
        // Each table sector must lie in the file and appear only once.
        std::vector<bool> used(sectorCount_, false);
        for (uint32_t s : fatSectorList) {
            if (s >= sectorCount_ || used[s])
                return fail(QStringLiteral("an allocation-table sector lies outside the file"));
            used[s] = true;
        }
        // Only the entries of sectors the file holds are kept.
        fat_.reserve(sectorCount_);
        // Entries beyond the file's sectors are dropped, so fat_ ends up exactly sectorCount_
        // long.
        for (uint32_t s : fatSectorList)
            for (uint32_t i = 0; i < sectorSize_ / 4 && fat_.size() < sectorCount_; ++i)
                fat_.push_back(sectorWord(s, i));
        if (fat_.size() < sectorCount_)
            return fail(QStringLiteral("its allocation table does not cover the file"));
        return true;
    }

    bool directory()
    {
        std::vector<uint32_t> sectors;
        if (!chain(fat_, sectorCount_, directoryStart_, sectors, "the directory"))
            return false;
        if (sectors.empty())
            return fail(QStringLiteral("it has no directory"));
        // 512 / 128 = 4 entries per sector, or 32 with 4096-byte sectors.
        const uint32_t perSector = sectorSize_ / kDirectoryEntrySize;
        for (uint32_t s : sectors)
            for (uint32_t i = 0; i < perSector; ++i) {
                const int64_t at = sectorAt(s) + int64_t(i) * kDirectoryEntrySize;
                if (at + kDirectoryEntrySize > b_.size())
                    return fail(QStringLiteral("its directory is cut short"));
                // Entries are kept as file offsets, and each whole 128-byte entry was checked to
                // lie inside the buffer.
                entries_.push_back(at);
            }
        const uint32_t count = uint32_t(entries_.size());
        for (uint32_t e = 0; e < count; ++e) {
            const int64_t at = entries_[e];
            // The kind byte is at offset 66. Kind 0 is unused; 1, 2 and 5 are accepted; 5, the
            // root, only at index 0.
            const uint8_t type = uint8_t(b_[qsizetype(at + 66)]);
            if (type == 0)
                continue;
            if (type != 1 && type != 2 && type != 5)
                return fail(QStringLiteral("directory entry %1 is of an unknown kind").arg(e));
            if ((type == 5) != (e == 0))
                return fail(QStringLiteral("its root entry is misplaced"));
            // The name length at offset 64 counts bytes including a zero terminator: it must be
            // even, 2–64, and end in a zero 16-bit unit.
            const uint16_t nameBytes = u16(at + 64);
            if (nameBytes < 2 || nameBytes > 64 || nameBytes % 2 != 0 || u16(at + nameBytes - 2) != 0)
                return fail(QStringLiteral("directory entry %1 has a damaged name").arg(e));
            // Each of the three links at 68, 72 and 76 must be kNoStream or an index inside the
            // directory.
            for (int link : { 68, 72, 76 }) {
                const uint32_t id = u32(at + link);
                if (id != kNoStream && id >= count)
                    return fail(QStringLiteral("directory entry %1 links outside the directory").arg(e));
            }
        }
        // Entry 0 must be the root even if every other entry is unused, since later stages read
        // it.
        if (count == 0 || uint8_t(b_[qsizetype(entries_[0] + 66)]) != 5)
            return fail(QStringLiteral("it has no root entry"));
        return true;
    }

    // The size a stream's entry gives (older versions keep only 32 bits).
    uint64_t streamSize(int64_t entry) const
    {
        const uint64_t low = u32(entry + 120);
        // With 512-byte sectors only the low 32 bits count and the high word is ignored.
        return sectorSize_ == 512 ? low : low | uint64_t(u32(entry + 124)) << 32;
    }

    bool miniTables()
    {
        // The small streams live in the root entry's stream, in 64-byte sectors
        // allocated by the mini table.
        const int64_t root = entries_[0];
        const uint64_t miniStreamSize = streamSize(root);
        std::vector<uint32_t> sectors;
        // The root's starting sector at offset 116 begins the container that holds all small
        // sectors.
        if (!chain(fat_, sectorCount_, u32(root + 116), miniStreamSectors_, "the small-stream container"))
            return false;
        if (miniStreamSize > uint64_t(miniStreamSectors_.size()) * sectorSize_)
            return fail(QStringLiteral("its small-stream container is larger than its sectors"));
        // Rounded up to whole small sectors: a 200-byte container gives 4.
        miniSectorCount_ = uint32_t((miniStreamSize + kMiniSectorSize - 1) / kMiniSectorSize);
        // No small-stream table sectors means an empty chain, so kEndOfChain is passed as the
        // start.
        if (!chain(fat_, sectorCount_, miniFatSectors_ == 0 ? kEndOfChain : miniFatStart_, sectors,
                "the small-stream table"))
            return false;
        if (sectors.size() != miniFatSectors_)
            return fail(QStringLiteral("its small-stream table is not as long as it says"));
        // Every word of the table sectors is kept; miniSectorCount_, not the table's length,
        // bounds the walks.
        for (uint32_t s : sectors)
            for (uint32_t i = 0; i < sectorSize_ / 4; ++i)
                miniFat_.push_back(sectorWord(s, i));
        return true;
    }

    bool streams(const QStringList& wanted)
    {
        // With no wanted names, the check passes once the structure is sound.
        bool found = wanted.isEmpty();
        std::vector<uint32_t> sectors;
        for (size_t e = 1; e < entries_.size(); ++e) {
            const int64_t at = entries_[e];
            // Only kind-2 entries are checked as streams; the root's container was checked in
            // miniTables.
            if (uint8_t(b_[qsizetype(at + 66)]) != 2)
                continue;
            const uint64_t size = streamSize(at);
            const uint32_t start = u32(at + 116);
            QString name;
            // Name length in 16-bit units, minus the terminator.
            for (int i = 0; i + 1 < u16(at + 64) / 2; ++i)
                name += QChar(u16(at + 2 * i));
            // At or above the cutoff a stream lives in full sectors through fat_, below it in
            // small sectors through miniFat_; an empty stream has no chain.
            if (size >= kMiniStreamCutoff) {
                if (!chain(fat_, sectorCount_, start, sectors, "a stream"))
                    return false;
                if (size > uint64_t(sectors.size()) * sectorSize_)
                    return fail(QStringLiteral("the stream %1 is larger than its sectors").arg(name));
            } else if (size > 0) {
                if (!chain(miniFat_, miniSectorCount_, start, sectors, "a small stream"))
                    return false;
                if (size > uint64_t(sectors.size()) * kMiniSectorSize)
                    return fail(QStringLiteral("the stream %1 is larger than its sectors").arg(name));
            }
            // Any stream entry matching any wanted name, ignoring case, is enough.
            for (const QString& w : wanted)
                found = found || name.compare(w, Qt::CaseInsensitive) == 0;
        }
        if (!found)
            return fail(QStringLiteral("it holds no %1 stream").arg(wanted.join(QStringLiteral(" or "))));
        return true;
    }

    // References to the caller's buffer and reason: the Checker must not outlive them, which holds
    // for the temporary in checkCompoundFile.
    const QByteArray& b_;
    QString& reason_;
    // Starts at 512 until the header stage sets it from the shift.
    uint32_t sectorSize_ = 512;
    uint32_t sectorCount_ = 0;
    uint32_t fatSectors_ = 0;
    uint32_t directoryStart_ = 0;
    uint32_t miniFatStart_ = 0;
    uint32_t miniFatSectors_ = 0;
    uint32_t difatStart_ = 0;
    uint32_t difatSectors_ = 0;
    uint32_t miniSectorCount_ = 0;
    // Counts links across every chain walk, checked against the budget set by the header stage.
    uint64_t linksWalked_ = 0;
    uint64_t linkBudget_ = 0;
    std::vector<uint32_t> fat_;
    std::vector<uint32_t> miniFat_;
    std::vector<uint32_t> miniStreamSectors_;
    std::vector<int64_t> entries_;
};

} // namespace

// Returns true when the file is sound; reason is written only on failure.
bool checkCompoundFile(const QByteArray& bytes, const QStringList& wantedStreams, QString& reason)
{
    return Checker(bytes, reason).run(wantedStreams);
}

} // namespace kv
