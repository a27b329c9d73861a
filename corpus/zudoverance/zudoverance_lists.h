#pragma once
// The lists a zudoverance keeps beside its lines: the source texts
// (TLinewiseFilenamelist, list kind 17) that every line names by a 1-based
// number, the texts searched without a hit (TUnusedFileList) and the clusters
// found around the search word (TZudoveranceClusterList, list kind 13).
// Stored forms in docs/formats.md ("Zudoverance source texts", "Texts without
// hits", "Zudoverance clusters").
//
// A line's text is found through FilenameOfOriginal(n): the number a line
// carries is the text's position when the zudoverance was made, mapped through
// OriginalFilenumbers to where that text stands now, so sorting the list never
// makes a line name another text.
#include "chosen_file_records.h"
#include "kv_base_classes.h"
#include "result_holder.h"
#include "zudoverance_entry.h"
#include "zudoverance_row_blocks.h"

#include <QString>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#pragma pack(push, 1)
struct TLinewiseFilenameEntryAdditionalRec {
    int32_t version; // 0
    uint8_t spare_IsUTF16; // 4
    uint8_t StillInZudoverance; // 5
    uint8_t spare2; // 6
    uint8_t spare3; // 7
    uint8_t KindOfFile[8]; // 8: content-kind bits in byte 0
    double TextualDateAndTime; // 16
    int32_t hits_this_file; // 24
    uint8_t align28[4]; // 28
    int64_t file_size; // 32
    int32_t zero_based_filename_num; // 40
    uint8_t spare[68]; // 44
};
#pragma pack(pop)
static_assert(sizeof(TLinewiseFilenameEntryAdditionalRec) == 112);
static_assert(offsetof(TLinewiseFilenameEntryAdditionalRec, file_size) == 32);
static_assert(offsetof(TLinewiseFilenameEntryAdditionalRec, zero_based_filename_num) == 40);

struct TLinewiseFilenameEntryRecPlus {
    uint8_t filestatus = 0; // 0 not checked, 1 present, 2 missing
    int32_t words_in_source_file = -1;
    QString full_filename;
    TLinewiseFilenameEntryAdditionalRec other_data {};
};

class TLinewiseFilenamelist;

class TLinewiseFilenameEntry : public TKVBaseListObject {
public:
    explicit TLinewiseFilenameEntry(TKVBaseDataClass* owner = nullptr);
    TLinewiseFilenameEntry(TKVBaseDataClass* owner, int32_t position, const TChosenFileDetailsFullRec& d);

    TLinewiseFilenameEntryRecPlus data;

    TChosenFileDetailsFullRec DataAsChosenFileRec() const;
    QString GetFullFilename() const { return data.full_filename; }
    void SetFullFilename(const QString& s) { data.full_filename = s; }
    QString GetAWordAsString(int column) const override;
    void SetAWordAsString(int column, const QString& word) override;
    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) const override;
    void ZeroTheDataRec() override { data = {}; }
};

class TLinewiseFilenamelist : public TKVBaseLemmaMatchCapableList {
public:
    TLinewiseFilenamelist(TKVBaseHolder* holder, int32_t signature);

    TtriBool fTextFilesStillInPlace = tb_unknown;
    std::vector<int32_t> OriginalFilenumbers;
    bool OriginalFilenumbersKnown = false;

    TLinewiseFilenameEntry* Entry(int32_t i) const;
    // The position that holds the text of original number n (0-based); numbers
    // beyond the table are taken as positions. -1 when none.
    int32_t PositionOfOriginal(int32_t n) const;
    // The entry of a line's text number (1-based), mapped; null outside the list.
    TLinewiseFilenameEntry* EntryOfLineNumber(int32_t filename_num_original) const;
    QString FilenameOfLineNumber(int32_t filename_num_original) const;
    QString GetFilename(int32_t i) const;
    int32_t IndexOfAFilename(const QString& name) const;
    void EnsureOrderTableAllocated();
    void SetOriginalFilenumber(int32_t n);
    int32_t FilesStillExisting(bool checkUNC_files) override;
    int32_t DoAFilenameSearchAndReplace(const QString& search, const QString& replace, bool withinPathOnly) override;
    void Set1Sort(int level, int kind) override;
    int CompareWithBase(const TKVBaseListObject& entry, int level) const override;
    int HeaderColumnToSortNeeded(int, int) const override { return 1; }
    bool DoASort(int ATrueCol, int32_t start, int32_t finish) override;
    bool SaveToStream(kv::StreamWriter& w) override;
    // Reading ends by checking which texts are still there (network paths not
    // checked) and telling the hub that the choice of texts is new.
    bool ReadFromStream(kv::StreamReader& r) override;
    bool MergeWith(TKVBaseLemmaMatchCapableList* Another) override;
    // The base cell; the status column (kStatusColumn) shows the text's status
    // on disk now (1 present, 2 missing, 0 not known), as a number with its name.
    static constexpr int kStatusColumn = 2;
    TGrid_data_rec DrawgridDataRec(int column, int32_t row, int gridAlternative) const override;

private:
    std::vector<int32_t> positionOfOriginal_;
};

// A text searched without a hit.
#pragma pack(push, 1)
struct TUnusedFileRecOLd {
    double Juliandate; // 0
    int32_t wordcount; // 8
    uint8_t spare[44]; // 12
};
#pragma pack(pop)
static_assert(sizeof(TUnusedFileRecOLd) == 56);

struct TUnusedFileRec {
    TUnusedFileRecOLd old {};
    QString filename;
};

class TUnusedFileList {
public:
    std::vector<TUnusedFileRec> items;
    int32_t fversion_num = 1;
    int32_t Count() const { return int32_t(items.size()); }
    void Add(const TUnusedFileRec& r) { items.push_back(r); }
    void Clear();
    int32_t IndexOfAFilename(const QString& name) const;
    TUnusedFileRec Item(int32_t i) const;
    void SortAlphabetically();
    bool SaveToStream(kv::StreamWriter& w, kv::TextWidth width, int codePage);
    bool ReadFromStream(kv::StreamReader& r, kv::TextWidth width, int codePage);
};

// A cluster row's frequency, length and text.
struct TClusterRowRec {
    int32_t frequency = 0;
    int32_t cluster_length = 0;
    QString line;
};

// A cluster row as a whole, its related clusters spelt out.
struct TClusterEntryRec : TClusterRowRec {
    QString related_line;
};

// Where the related clusters of rows counted together are spelt from when
// they are read: Spell(index) gives those of the row counted at that index.
// Shared by the rows that read from it (counted references, on any thread);
// it goes with the last of them.
class TRelatedClustersSource {
public:
    TRelatedClustersSource() = default;
    TRelatedClustersSource(const TRelatedClustersSource&) = delete;
    TRelatedClustersSource& operator=(const TRelatedClustersSource&) = delete;
    virtual QString Spell(uint32_t index) const = 0;
    void Hold() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
    void Release() const noexcept
    {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }

protected:
    virtual ~TRelatedClustersSource() = default;

private:
    mutable std::atomic<uint32_t> refs_ { 0 };
};

// A cluster row's related clusters ("text (frequency)" items joined by ","):
// a text of the row's own (read from a stored list, or set), or spelt each
// time it is read from the source of the rows counted with it, so that
// hundreds of thousands of rows need not hold texts that few are ever shown.
// Sixteen bytes beside a row, whichever it holds.
class TRelatedClusters {
public:
    TRelatedClusters() = default;
    TRelatedClusters(const TRelatedClusters& other) { *this = other; }
    TRelatedClusters(TRelatedClusters&& other) noexcept
        : p_(std::exchange(other.p_, 0))
        , n_(std::exchange(other.n_, 0))
    {
    }
    TRelatedClusters& operator=(const TRelatedClusters& other);
    TRelatedClusters& operator=(TRelatedClusters&& other) noexcept;
    ~TRelatedClusters() { clear(); }
    QString Text() const;
    void Set(QStringView text);
    // Spelt from then on from the source's row at index.
    void SpellFrom(const TRelatedClustersSource& source, uint32_t index);
    // The text as it is written to a stored list: valid while this holds it.
    QString Viewed() const;
    // A text of its own read as a stored list holds it (kv::ReadAString's form).
    bool Read(kv::StreamReader& r);

private:
    void clear() noexcept;
    // 0: empty; the units of a text of its own (n_ of them, from malloc: the
    // lowest bit clear); or a source's address with kSpelt set, n_ the row's
    // index.
    static constexpr uintptr_t kSpelt = 1;
    uintptr_t p_ = 0;
    uint32_t n_ = 0;
};

// A list holds hundreds of thousands of these: made many to a block.
class TZudoveranceClusterEntry : public TKVBaseListObject,
                                 public kv::TMadeInBlocks<TZudoveranceClusterEntry> {
public:
    explicit TZudoveranceClusterEntry(TKVBaseDataClass* owner = nullptr);
    TClusterRowRec data;
    TRelatedClusters related;
    // The row as a whole, its related clusters spelt out.
    TClusterEntryRec Rec() const;
    QString GetAWordAsString(int column) const override;
    void SetAWordAsString(int column, const QString& word) override;
    QString MainWordAsPointer() const override { return data.line; }
    QString MainWordOnly() const override { return data.line; }
    int32_t FrequencyNum() const override { return data.frequency; }
    float GetAValueAsSingle(int column) const override;
    void ZeroTheDataRec() override
    {
        data = {};
        related = {};
    }
    bool ReadFromStream(kv::StreamReader& r) override;
    bool SaveToStream(kv::StreamWriter& w) const override;
};

class TZudoveranceClusterList : public TKVBaseLemmaMatchCapableList {
public:
    TZudoveranceClusterList(TKVBaseHolder* holder, int32_t signature);
    TZudoveranceClusterEntry* Entry(int32_t i) const;
    TClusterEntryRec ClusterData(int32_t row) const;
    void SetClusterLengths();
    // A sort by the related clusters spells each row's once, not at every
    // comparison; the order is that of CompareWithBase.
    bool DoASort(int ATrueCol, int32_t start, int32_t finish) override;
    int CompareWithBase(const TKVBaseListObject& entry, int level) const override;
    void SetSortSettingsToDefault(bool clearing) override;
    int HeaderColumnToSortNeeded(int level, int column) const override;
    int PredefinedSetColumnNumber() const override { return 3; }
    double NumericalData(int column, int32_t row) const override;
    // Row row (from 0): column 0 its number, 2 the frequency and 4 the cluster
    // length as whole numbers; 1 the cluster, 3 the category, 5 the related
    // clusters as text; other columns empty.
    TGrid_data_rec DrawgridDataRec(int column, int32_t row, int gridAlternative) const override;
    TCloudDatum GetNextCloudDatum() override;
    bool SaveToStream(kv::StreamWriter& w) override;
    bool ReadFromStream(kv::StreamReader& r) override;

private:
    int32_t cloudCursor_ = 0;
};

