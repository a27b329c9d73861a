#pragma once
// Unit: chosenfilesbase_private (the chosen-texts list)
// The list of chosen texts every corpus computation works on: files and zip
// members with their folder, size, word count, dates, content kind, wanted flag,
// hits and jump positions, plus the folder list, free-text notes and overall
// figures. Built from folders (optionally into zips), single files or a plain
// list; checked, sorted and stored (docs/formats.md, "Chosen-texts file").
//
//   TSharedChosenFilesClass list(false, {}, tool);
//   list.AddedFolderContents("/home/me/texts", "*.txt", true, true);
//   list.SetSortTo(chosen_nome_arquivo, chosen_tamanho);
//   list.DoASort(true);
//
// Guarantees: a text is in the list once per (size, folder, name); a stored list
// that fails to read leaves the list empty and answers false; indices out of
// range are ignored by the setters and give an empty record elsewhere.
#include "chosen_file_records.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <unordered_set>
#include <vector>

namespace kv {
class StreamReader;
class StreamWriter;
} // namespace kv

struct TFileInfoExtraStatsRec {
    int64_t totalBytes = 0;
    int32_t zipsAdded = 0;
    int32_t version = 2;
    std::array<uint8_t, 24> carried {}; // kept unchanged

    bool operator==(const TFileInfoExtraStatsRec&) const = default;
};

enum TChosenFileSort_type : uint8_t {
    chosen_caminho = 0, // folder (zip member, then folder index)
    chosen_nome_arquivo = 1, // name, case ignored
    chosen_tamanho = 2, // size
    chosen_palavras = 3, // words
    chosen_tipo_de_arquivo = 4, // content kind
    chosen_randomico = 5, // random order
    chosen_data_textual = 6, // textual date
    chosen_whether_unwanted = 7, // wanted byte
};

enum TVLFileReadMode { tvl_failed, tvl_KV_Format, tvl_txt };

// The content kind of a file's bytes (fc_* bits): by signature, else UTF-8 when
// valid with non-ASCII bytes, else ANSI.
uint8_t ContentKindOfBytes(const QByteArray& head);
// The display letters of a content kind: "A", "8", "UB", "U", "D", "Z"; "?" for none.
QString ContentKindLetters(uint8_t kind);

// Rewrites one text file as UTF-16 little-endian with mark: UTF-8 (with or
// without signature) as UTF-8, other bytes in codePage. The original is kept
// as name + ".original" (an older copy is never replaced); false when nothing
// was rewritten. A text the page cannot read, or that reads as another encoding
// (kv::whyNotRewrittenInPlace), is left as it is and *why tells the reason.
bool ConvertTextFileToUTF16(const QString& name, int codePage, QString* why = nullptr);

// The code page of the hub's text settings: the language's own, or its LCID's ANSI page.
int TextSettingsCodePage();

class TSharedChosenFilesClass {
public:
    TSharedChosenFilesClass(bool ARestrictTo3LetterExtensions, std::function<void(int)> AOnError, int ATool);
    virtual ~TSharedChosenFilesClass() = default;

    int32_t version = 1;
    std::vector<TChosenFile_BaseRec> fFiles;
    QStringList fFolders;
    QStringList fNotes;
    TFileInfoExtraStatsRec fExtraStats;
    std::function<void(int)> fErrorEvent;
    std::function<void(const QString&)> fOnZipRead;
    std::function<void(const QString&)> fOnFolder;
    std::function<void(int)> fOnFilesPercent;
    bool RestrictTo3LetterExtensions;
    bool fthorough_check = false;
    bool check_duplicates_needed = false;
    int tempfolderPos = -1;
    int fTool;
    std::array<bool, 3> SortsAscending { true, true, true };
    std::array<bool, 3> SortsWanted { true, true, false };
    std::array<TChosenFileSort_type, 2> CurrentSort { chosen_caminho, chosen_nome_arquivo };
    bool Has_Sorted = false;
    bool Sorting = false;
    bool starting_a_folder = false;
    bool finishing_a_folder = false;

    void ClearThem();
    bool AddedAFile(TChosenFile_BaseRec D, const QString& aPath);
    bool AddIfNotInAlready(const TChosenFile_BaseRec& D, const QString& aPath);
    bool ToolAddAFile(const QString& LongFilename);
    int AddedFolderContents(const QString& aPath, const QString& AMask, bool WithSubDirs, bool WithinZips);
    void CopyFrom(const TSharedChosenFilesClass& Another);
    void Delete(int index);

    int FileIndex(int64_t ASize, const QString& aPath, const QString& AShortname) const;
    int FolderIndex(const QString& aPath) const;
    QString FolderName(int fileIndex) const;
    QString FullFilename(int index) const;
    TChosenFileDetailsFullRec GetFullFileDetails(int index);
    int GetFolderInfo(const QString& adir, bool& brandNew);
    int FileCount() const { return int(fFiles.size()); }
    int FolderCount() const { return int(fFolders.size()); }
    int32_t ZipsAdded() const { return fExtraStats.zipsAdded; }
    int64_t TotalBytes() const { return fExtraStats.totalBytes; }
    // The total bytes of the chosen texts cut into `divs` nearly equal parts: the upper
    // bound (exclusive) of each part.
    std::vector<int64_t> ComputedByteDivisions(int divs) const;
    // For a zip member: the member extracted to a new temporary file of this process in
    // the exchange folder (the caller removes it); empty for a plain text or a failure.
    QString TempFilewithZipOpened(int index) const;
    // Puts every text's jump positions in ascending order.
    void SortTheJumps();
    void SetHits(int i, int32_t v);
    void SetKind(int i, uint8_t v);
    void SetWanted(int i, uint8_t v);
    void SetWords(int i, int32_t v);

    int CheckFilesExist();
    void CheckForUnicode(bool thorough, bool& mixed_formats, bool& someUTF8);
    // Rewrites the ANSI and UTF-8 texts as UTF-16 after asking; keeps each
    // original as name + ".original" and replaces by rename. Bytes that are not
    // UTF-8 are read in codePage, by default the language's of the hub's text
    // settings. Answers how many changed; the texts left as they were, each with
    // its reason, are in ConversionsRefused (and the log).
    int ConvertUTF8sToUnicode(int codePage = 0);
    QStringList ConversionsRefused;
    void CheckDuplicates();
    void RemoveDuplicates();
    void StopCollecting();

    void SetSortTo(TChosenFileSort_type first, TChosenFileSort_type second);
    void DoASort(bool main_sort_ascending);

    bool ReadFromStream(kv::StreamReader& Stream);
    bool SaveToStream(kv::StreamWriter& Stream) const;

    static int32_t LowestJumpPosition(const TChosenFileDetailsFullRec& d);
    static int32_t PopFirstJumpAndRead(TChosenFileDetailsFullRec& d);

protected:
    QString keyOf(int64_t size, int folder, const QString& name) const;
    void rebuildIndex();
    std::unordered_set<QString> index_;
};
