#pragma once
// Unit: my_TagSwapLists (the tag lists and their files)
// The three tag lists the user describes his mark-up with: tags to keep, tags
// whose stretch is excluded, and character entities translated into one
// character. Each list reads the user's own tag file (ReadFromUserSpecifiedFile)
// and travels between the suite's programs as a copy file in the private
// exchange folder (SavedToTempfile / LoadFromTempFile; layout in
// docs/formats.md, "Tag list copy files").
//
//   TTagsToKeepList keep(lcid, 1252);
//   keep.ReadFromUserSpecifiedFile(path);   // parses, pairs opening/closing tags
//   keep.SavedToTempfile();                 // other programs LoadFromTempFile()
//
// Guarantees: a copy file that fails to read leaves the list empty (never half
// read) and answers false; the copy is replaced by rename, so a reader never
// sees a half-written file; nothing follows a symbolic link in the folder.
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace kv {
class StreamReader;
class StreamWriter;
} // namespace kv

enum TTag_OnOffUnique : uint8_t {
    unique_tag = 0,
    on_tag = 1,
    off_tag = 2,
    on_middle_and_off_again_tag = 3,
};

// One kept or excluded tag (stored bytes 0-83, then tag and description).
struct TStoredTagRec {
    uint8_t tag_type = unique_tag;
    int16_t partner = -1;
    bool isMediaTag = false;
    int32_t foreground_colour = 0; // 0x00BBGGRR
    int32_t background_colour = 0xFFFFFF;
    bool isTagForTagStringOnlyDisplay = false; // byte 12; bytes 13-83 reserved (zero)
    QString tag;
    QString description;

    bool operator==(const TStoredTagRec&) const = default;
};

// The stored form of one tag: its 84-byte record (12 bytes in lists of
// version 0), then the tag text and its description as AStrings.
bool readTagRecord(kv::StreamReader& r, int32_t version, TStoredTagRec& d);
bool writeTagRecord(kv::StreamWriter& w, const TStoredTagRec& d);

// One entity translation.
struct TTranslateTagRec {
    char16_t short_form = 0;
    uint16_t short_C1 = 0; // CT_CTYPE1 type of short_form
    QString long_form;

    bool operator==(const TTranslateTagRec&) const = default;
};

// Default colours of a kept tag (the style's tag text and tag background).
constexpr int32_t kDefaultTagForeground = 0x800000; // navy
constexpr int32_t kDefaultTagBackground = 0xFFFFFF; // white

// The web colour (0x00BBGGRR) of a tag file's colour name; the suite's own names
// ("Cream", "Dollar Green", "Grey-Green", "Light Purple", "Medium Grey", ...) and
// every web colour name, case and spaces ignored. False for an unknown name.
bool NameToWebColour(const QString& name, int32_t& colour);

// The base of the three lists.
class TBaseSwapList {
public:
    TBaseSwapList(uint32_t anLCID, uint16_t aCodepage);
    virtual ~TBaseSwapList() = default;

    int32_t fVersion = 1;
    int32_t quotes = 0;
    int32_t bad_lines = 0;
    uint32_t fLCID;
    uint16_t fWrong_Format_strs = 0;
    uint16_t fCodepage;
    QString CurrentTagType;

    virtual int Count() const = 0;
    virtual void Clear() = 0;

    // Parses one entry of a user file (already trimmed, not a comment).
    virtual void ParseEntry(const QString& entry) = 0;
    // Reads one item (copy-file version given) and appends it; false on a damaged item.
    virtual bool ReadItem(kv::StreamReader& r, int32_t version) = 0;
    virtual bool WriteItem(kv::StreamWriter& w, int i) const = 0;
    // The full name of this list's copy file in the exchange folder.
    virtual QString TempFilename() const = 0;
    // Reads a user's tag file; false only when it is missing or unreadable.
    virtual bool ReadFromUserSpecifiedFile(const QString& filename);

    bool LoadFromTempFile();
    bool SavedToTempfile() const;
    // Counts a format error and warns for the first five.
    void TryToFuss(const QString& s);

protected:
    // Splits decoded text into entries and hands them to ParseEntry.
    void ParseUserText(const QString& text, bool utf16);
};

class TTagStringItem {
public:
    TStoredTagRec data;
};

class TTagsToKeepList : public TBaseSwapList {
public:
    TTagsToKeepList(uint32_t anLCID, uint16_t aCodepage);

    std::vector<TTagStringItem> items;

    int Count() const override { return int(items.size()); }
    void Clear() override { items.clear(); }
    void ParseEntry(const QString& entry) override;
    bool ReadItem(kv::StreamReader& r, int32_t version) override;
    bool WriteItem(kv::StreamWriter& w, int i) const override;
    QString TempFilename() const override;
    bool ReadFromUserSpecifiedFile(const QString& filename) override;

    // The record of item i; a default record for an index out of range.
    TStoredTagRec Item(int i) const;
    int IndexOf(const TStoredTagRec& aTag) const;
    void CheckTagPartners();

protected:
    // Cuts " /description "..."" out of s; false when its closing quote is missing.
    static bool CutDescription(QString& s, QString& description);
};

class TTagsToDeleteList : public TTagsToKeepList {
public:
    TTagsToDeleteList(uint32_t anLCID, uint16_t aCodepage);
    void ParseEntry(const QString& entry) override;
    QString TempFilename() const override;
    bool ReadFromUserSpecifiedFile(const QString& filename) override;
};

class TTagsToTranslateList : public TBaseSwapList {
public:
    TTagsToTranslateList(uint32_t anLCID, uint16_t aCodepage);

    std::vector<TTranslateTagRec> items;

    int Count() const override { return int(items.size()); }
    void Clear() override { items.clear(); }
    void ParseEntry(const QString& entry) override;
    bool ReadItem(kv::StreamReader& r, int32_t version) override;
    bool WriteItem(kv::StreamWriter& w, int i) const override;
    QString TempFilename() const override;
    int IndexOf(const TTranslateTagRec& aTag) const;
};
