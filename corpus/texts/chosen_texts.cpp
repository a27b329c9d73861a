/*
 * Keeps a list of chosen texts: file records, a table of folder paths that records point to by
 * index, and a list of notes, plus a hash set of size/folder/name keys that lets lookups reject
 * absent files quickly. Files come in through ToolAddAFile, AddIfNotInAlready or
 * AddedFolderContents, which walks folders and zip archives, and each of these ends in AddedAFile,
 * which updates the key set and the byte total. Methods that erase records or change sizes rebuild
 * the key set afterwards. SaveToStream and ReadFromStream write and read a check header, the extra
 * stats, the records, and then the folder and note lines. The long loops poll global_panic_state,
 * which StopCollecting sets, and call MyYieldProcess between steps.
 */
#include "chosen_texts.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "kv_format.h"
#include "list_kinds.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "zip_recognition.h"
#include "log_file.h"
#include "ansi_text.h"
#include "codepages.h"
#include "kvhub7.h"
#include "kv_dates.h"
#include "kv_file_iterator.h"
#include "kv_files.h"
#include "kv_file_names.h"
#include "corpus_statistics.h"
#include "kv_stream.h"
#include "kv_string_forms.h"
#include "source_text_marking.h"
#include "charset_guess.h"
#include "result_holder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <limits>
#include <random>

namespace {

// Size of the fixed binary part of each stored record. Bytes 29-31, 34-35 and 52-63 are never
// written and stay zero from the initialiser.
constexpr int kRecordBytes = 64;
// Stored in place of -i - 1 when a record's folder index is negative (unknown).
constexpr int32_t kUnknownFolderStored = std::numeric_limits<int32_t>::min();
// Upper bound on the character count that readLines accepts before it allocates anything.
constexpr qint64 kMaxFolderTextChars = 64 * 1024 * 1024;

// Example: archive "C:/a/b.zip" with member "x/y/t.txt" gives "C:/a/b.zip/x/y". With member
// "t.txt" it gives just "C:/a/b.zip".
QString zipFolderFor(const QString& archive, const QString& member)
{
    const qsizetype slash = member.lastIndexOf('/');
    return slash < 0 ? archive : archive + '/' + member.left(slash);
}

// zipMember fills the high 32 bits and the folder index, taken as unsigned, fills the low 32 bits.
// So zipMember orders first, and folder -1 becomes 0xFFFFFFFF, above any real index. Example:
// member 2, folder 5 gives 0x0000000200000005.
int64_t folderKey(const TChosenFile_BaseRec& r)
{
    return (int64_t(r.zipMember) << 32) | int64_t(uint32_t(r.folderIndex));
}

// <0 when a comes first under the ascending rule of key k (the larger first for
// folder, size, words and date; the smaller first for the others).
int compareBy(const TChosenFile_BaseRec& a, const TChosenFile_BaseRec& b, TChosenFileSort_type k)
{
    // Uses only operator<, so values that are neither less nor greater, such as NaN dates, count
    // as equal.
    auto cmp = [](auto x, auto y) { return x < y ? -1 : (y < x ? 1 : 0); };
    switch (k) {
    case chosen_caminho:
        // The arguments are swapped here, so larger keys come first; the same holds for size,
        // words and date below.
        return cmp(folderKey(b), folderKey(a));
    case chosen_nome_arquivo:
        return a.name.compare(b.name, Qt::CaseInsensitive);
    case chosen_tamanho:
        return cmp(b.size, a.size);
    case chosen_palavras:
        return cmp(b.words, a.words);
    case chosen_tipo_de_arquivo:
        return cmp(a.contentKind, b.contentKind);
    case chosen_data_textual:
        return cmp(b.julianDate, a.julianDate);
    // As a secondary key the random choice orders by wanted state, like the unwanted key. DoASort
    // shuffles instead when random is the primary key.
    case chosen_randomico:
    case chosen_whether_unwanted:
        return cmp(a.wanted, b.wanted);
    }
    return 0;
}

bool writeRecord(kv::StreamWriter& w, const TChosenFile_BaseRec& r)
{
    uint8_t raw[kRecordBytes] = {};
    // Example: index 0 is stored as -1 and index 5 as -6. A non-negative index always gives a
    // negative stored value, and readRecord uses that to recognise this layout.
    const int32_t folder = r.folderIndex < 0 ? kUnknownFolderStored : -r.folderIndex - 1;
    // The stored version is at least 2, so readRecord decodes the negative folder form written
    // above.
    const int32_t recVersion = std::max(r.recordVersion, 2);
    const uint8_t enc = r.enciphered ? 1 : 0;
    std::memcpy(raw + 0, &folder, 4);
    std::memcpy(raw + 4, &r.zipMember, 4);
    std::memcpy(raw + 8, &r.timeStamp, 8);
    std::memcpy(raw + 16, &r.size, 8);
    std::memcpy(raw + 24, &r.words, 4);
    raw[28] = enc;
    raw[32] = r.wanted;
    raw[33] = r.contentKind;
    std::memcpy(raw + 36, &recVersion, 4);
    std::memcpy(raw + 40, &r.julianDate, 8);
    std::memcpy(raw + 48, &r.hits, 4);
    // The name and jump list follow the fixed block, each with its own length, so stored records
    // vary in length.
    return w.writeBytes(raw, kRecordBytes) && kv::WriteAString(w, r.name) && kv::WriteIntegerList(w, r.jumps);
}

bool readRecord(kv::StreamReader& rd, TChosenFile_BaseRec& r)
{
    uint8_t raw[kRecordBytes];
    if (!rd.readBytes(raw, kRecordBytes))
        return false;
    int32_t folder = 0;
    std::memcpy(&folder, raw + 0, 4);
    std::memcpy(&r.recordVersion, raw + 36, 4);
    // Example: stored -6 with version 2 reads as 5. Stored 7 with version 1 reads as 7, and stored
    // -3 with version 1 reads as -1. A version 2 record with a non-negative value also takes the
    // else branch.
    if (r.recordVersion >= 2 && folder < 0) {
        // The current layout: the folder index written as -i - 1.
        r.folderIndex = folder == kUnknownFolderStored ? -1 : -folder - 1;
    } else {
        // An older layout keeps the index as it is, any negative one unknown.
        r.folderIndex = std::max(folder, -1);
    }
    std::memcpy(&r.zipMember, raw + 4, 4);
    std::memcpy(&r.timeStamp, raw + 8, 8);
    std::memcpy(&r.size, raw + 16, 8);
    std::memcpy(&r.words, raw + 24, 4);
    r.enciphered = raw[28] != 0;
    r.wanted = raw[32];
    r.contentKind = raw[33];
    std::memcpy(&r.julianDate, raw + 40, 8);
    std::memcpy(&r.hits, raw + 48, 4);
    return kv::ReadAString(rd, r.name) && kv::ReadIntegerList(rd, r.jumps);
}

bool writeLines(kv::StreamWriter& w, const QStringList& lines)
{
    const QString text = lines.join(QStringLiteral("\r\n"));
    // Writes the character count, then the raw UTF-16 code units at two bytes each in memory
    // order, with no terminator. readLines reads them back the same way.
    return w.writeInt32(int32_t(text.size())) && w.writeBytes(text.utf16(), qint64(text.size()) * 2);
}

bool readLines(kv::StreamReader& r, bool utf16, QStringList& lines)
{
    int32_t n = 0;
    // Refuses a negative count, a count above the cap, and any count canHold refuses at two bytes
    // per unit for UTF-16 or one byte otherwise.
    if (!r.readInt32(n) || n < 0 || n > kMaxFolderTextChars || !r.canHold(n, utf16 ? 2 : 1))
        return false;
    QString text;
    if (utf16) {
        text.resize(n);
        // Reads the bytes straight into the string's buffer, mirroring writeLines.
        if (!r.readBytes(text.data(), qint64(n) * 2))
            return false;
    } else {
        QByteArray bytes(n, '\0');
        if (!r.readBytes(bytes.data(), n))
            return false;
        // Lists stored with stats version 0 hold single-byte text, which is decoded with the
        // system ANSI code page.
        text = kv::decodeTextFile(bytes, kv::systemAnsiCodePage());
    }
    lines.clear();
    // Each line is trimmed, and blank lines are dropped.
    for (const QString& l : kv::splitLines(text))
        if (!l.trimmed().isEmpty())
            lines << l.trimmed();
    return true;
}

} // namespace

// Tests the byte-order marks and the zip and compound-document signatures in this order, then
// falls back to a 1252 decode that reports whether the head reads as UTF-8. It returns a single
// bit and never fc_Docx. Example: a head starting EF BB BF gives fc_UTF8.
uint8_t ContentKindOfBytes(const QByteArray& head)
{
    const auto* b = reinterpret_cast<const uint8_t*>(head.constData());
    const qsizetype n = head.size();
    if (n >= 2 && b[0] == 0xFF && b[1] == 0xFE)
        return fc_Unicode;
    if (n >= 2 && b[0] == 0xFE && b[1] == 0xFF)
        return fc_UnicodeBigEndian;
    if (n >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF)
        return fc_UTF8;
    if (n >= 4 && b[0] == 'P' && b[1] == 'K' && b[2] == 3 && b[3] == 4)
        return fc_Zip;
    if (n >= 4 && b[0] == 0xD0 && b[1] == 0xCF && b[2] == 0x11 && b[3] == 0xE0)
        return fc_Doc;
    kv::TextEncodingInfo info;
    kv::decodeTextFile(head, 1252, &info);
    return info.encoding == kv::TextEncoding::Utf8 ? fc_UTF8 : fc_Ansi;
}

// Letters come in a fixed order whatever the bit positions. Example: 0x03 gives "A8", 0x44 gives
// "UBU", and 0 gives "?".
QString ContentKindLetters(uint8_t kind)
{
    QString s;
    if (kind & fc_Ansi)
        s += "A";
    if (kind & fc_UTF8)
        s += "8";
    if (kind & fc_UnicodeBigEndian)
        s += "UB";
    if (kind & fc_Unicode)
        s += "U";
    if (kind & (fc_Doc | fc_Docx))
        s += "D";
    if (kind & fc_Zip)
        s += "Z";
    return s.isEmpty() ? QStringLiteral("?") : s;
}

TSharedChosenFilesClass::TSharedChosenFilesClass(
    bool ARestrictTo3LetterExtensions, std::function<void(int)> AOnError, int ATool)
    : fErrorEvent(std::move(AOnError))
    , RestrictTo3LetterExtensions(ARestrictTo3LetterExtensions)
    , fTool(ATool)
{
}

void TSharedChosenFilesClass::ClearThem()
{
    fNotes.clear();
    fFiles.clear();
    fFolders.clear();
    index_.clear();
    fExtraStats.totalBytes = 0;
    fExtraStats.zipsAdded = 0;
}

// Example: size 1200 in folder "C:/t" with name "a.txt" gives "1200\tC:/t\ta.txt". A folder index
// out of range gives an empty folder part. The key set answers membership only; FileIndex scans
// for the position.
QString TSharedChosenFilesClass::keyOf(int64_t size, int folder, const QString& name) const
{
    const QString dir = folder >= 0 && folder < fFolders.size() ? fFolders[folder] : QString();
    return QString::number(size) + '\t' + dir + '\t' + name;
}

// Needed after erasing records or changing sizes, because keys include the size.
void TSharedChosenFilesClass::rebuildIndex()
{
    index_.clear();
    for (const auto& r : fFiles)
        index_.insert(keyOf(r.size, r.folderIndex, r.name));
}

// Matches exactly and case-sensitively through a linear indexOf. An unknown path is appended and
// brandNew is set.
int TSharedChosenFilesClass::GetFolderInfo(const QString& adir, bool& brandNew)
{
    const int i = FolderIndex(adir);
    brandNew = i < 0;
    if (i >= 0)
        return i;
    fFolders << adir;
    return int(fFolders.size()) - 1;
}

int TSharedChosenFilesClass::FolderIndex(const QString& aPath) const
{
    return int(fFolders.indexOf(aPath));
}

// Only extensions longer than four characters with the dot are screened. ".KVpreparsed" is matched
// case-sensitively. Under the restriction, an extension passes only if its lower-case form occurs
// within ".html.kvencrypted": ".docx" is rejected, while ".html" and ".kvencrypted" pass, and
// ".txt" is never screened. Duplicates are not checked here.
bool TSharedChosenFilesClass::AddedAFile(TChosenFile_BaseRec D, const QString& aPath)
{
    const qsizetype dot = D.name.lastIndexOf('.');
    const QString ext = dot < 0 ? QString() : D.name.mid(dot);
    if (ext.size() > 4) {
        if (ext == ".KVpreparsed")
            return false;
        if (RestrictTo3LetterExtensions && !QString(".html.kvencrypted").contains(ext.toLower()))
            return false;
    }
    // Overwrites whatever the caller set, so enciphered follows the extension alone.
    D.enciphered = ext.compare(".kvencrypted", Qt::CaseInsensitive) == 0;
    // A caller that has already resolved the folder passes its index, and only otherwise is aPath
    // looked up or appended.
    if (D.folderIndex < 0) {
        bool brandNew = false;
        D.folderIndex = GetFolderInfo(aPath, brandNew);
    }
    index_.insert(keyOf(D.size, D.folderIndex, D.name));
    fExtraStats.totalBytes += D.size;
    fFiles.push_back(std::move(D));
    return true;
}

// A folder not in the table, or a key missing from the set, returns -1 without a scan. Otherwise
// the first exact match wins.
int TSharedChosenFilesClass::FileIndex(int64_t ASize, const QString& aPath, const QString& AShortname) const
{
    const int folder = FolderIndex(aPath);
    if (folder < 0 || !index_.contains(keyOf(ASize, folder, AShortname)))
        return -1;
    for (size_t i = 0; i < fFiles.size(); ++i)
        if (fFiles[i].size == ASize && fFiles[i].folderIndex == folder && fFiles[i].name == AShortname)
            return int(i);
    return -1;
}

bool TSharedChosenFilesClass::AddIfNotInAlready(const TChosenFile_BaseRec& D, const QString& aPath)
{
    if (FileIndex(D.size, aPath, D.name) >= 0)
        return false;
    return AddedAFile(D, aPath);
}

bool TSharedChosenFilesClass::ToolAddAFile(const QString& LongFilename)
{
    const QFileInfo info(LongFilename);
    // Directories, missing files and empty files are not added.
    if (!info.isFile() || info.size() == 0)
        return false;
    TChosenFile_BaseRec r;
    r.name = info.fileName();
    r.size = info.size();
    r.timeStamp = kv::QDateTimeToDateTime(info.lastModified());
    r.julianDate = kv::DateTimeToJulianDate(r.timeStamp);
    r.words = -1;
    return AddIfNotInAlready(r, info.absolutePath());
}

// The iterator first gathers every match, then records are built folder by folder. Returns how
// many were added, or 0 when the search found nothing.
int TSharedChosenFilesClass::AddedFolderContents(
    const QString& aPath, const QString& AMask, bool WithSubDirs, bool WithinZips)
{
    TFileAndDirIterator it;
    it.RootFolder = aPath;
    it.FileMask = AMask.isEmpty() ? QStringLiteral("*.*") : AMask;
    it.SearchSubFolders = WithSubDirs;
    it.ReadZipFiles = WithinZips;
    it.ZipMemberSizeCap = kv::kMaxZipMemberBytes;
    // Clears the stop flag. From then on the folder callback returns false once StopCollecting
    // sets it.
    global_panic_state = 0;
    it.OnSearchingFolder = [this](const QString& folder) {
        if (fOnFolder)
            fOnFolder(folder);
        MyYieldProcess();
        return global_panic_state == 0;
    };
    if (it.IterateFindingFiles() <= 0)
        return 0;
    int added = 0;
    QString lastArchive;
    QStringList memberNames;
    bool zipCounted = false; // an archive counts once, when a member of it is added
    for (int f = 0; f < it.fGetTotalFolders() && global_panic_state == 0; ++f) {
        const TFolderful& folder = it.fGetOneFolderful(f);
        for (int i = 0; i < folder.fGetTotalFiles() && global_panic_state == 0; ++i) {
            const TSearchRec& s = folder.fGetSearchRec(i);
            TChosenFile_BaseRec r;
            r.size = s.Size;
            r.timeStamp = s.Time;
            r.julianDate = kv::DateTimeToJulianDate(s.Time);
            r.words = -1;
            QString dir = folder.fGetDirName();
            if (s.isZipMember()) {
                // The member list and the zip-counted flag reset whenever a member's archive
                // differs from the previous member's.
                if (s.ZipArchive != lastArchive) {
                    lastArchive = s.ZipArchive;
                    kv::ZipMemberNames(lastArchive, memberNames);
                    zipCounted = false;
                    if (fOnZipRead)
                        fOnZipRead(lastArchive);
                }
                // A 1-based position in the archive's member list. Example: the third name gives
                // 3, and a name not found gives 0 and is skipped.
                r.zipMember = int32_t(memberNames.indexOf(kv::SanitisedZipMemberName(s.ZipMember))) + 1;
                if (r.zipMember <= 0)
                    continue;
                r.name = s.ZipMember.section('/', -1);
                dir = zipFolderFor(s.ZipArchive, kv::SanitisedZipMemberName(s.ZipMember));
            } else {
                r.name = s.Name;
            }
            bool brandNew = false;
            // The folder is registered even when the file is then skipped as a duplicate.
            tempfolderPos = GetFolderInfo(dir, brandNew);
            // A brand-new folder cannot hold the file yet, so the lookup is skipped. A duplicate
            // only sets a flag that triggers CheckDuplicates after the walk.
            if (!brandNew && FileIndex(r.size, dir, r.name) >= 0) {
                check_duplicates_needed = true;
                continue;
            }
            r.folderIndex = tempfolderPos;
            if (AddedAFile(r, dir)) {
                ++added;
                // zipsAdded counts an archive once, on the first member of it actually added.
                if (r.zipMember > 0 && !zipCounted) {
                    ++fExtraStats.zipsAdded;
                    zipCounted = true;
                }
            }
            MyYieldProcess();
        }
    }
    if (check_duplicates_needed)
        CheckDuplicates();
    return added;
}

// index_ is not copied but rebuilt from the copied records.
void TSharedChosenFilesClass::CopyFrom(const TSharedChosenFilesClass& Another)
{
    fFiles = Another.fFiles;
    fFolders = Another.fFolders;
    fNotes = Another.fNotes;
    fExtraStats = Another.fExtraStats;
    rebuildIndex();
}

void TSharedChosenFilesClass::Delete(int index)
{
    // An out-of-range index is ignored.
    if (index < 0 || index >= FileCount())
        return;
    fExtraStats.totalBytes -= fFiles[size_t(index)].size;
    fFiles.erase(fFiles.begin() + index);
    rebuildIndex();
}

QString TSharedChosenFilesClass::FolderName(int fileIndex) const
{
    if (fileIndex < 0 || fileIndex >= FileCount())
        return {};
    const int f = fFiles[size_t(fileIndex)].folderIndex;
    return f >= 0 && f < fFolders.size() ? fFolders[f] : QString();
}

QString TSharedChosenFilesClass::FullFilename(int index) const
{
    if (index < 0 || index >= FileCount())
        return {};
    const QString dir = FolderName(index);
    return dir.isEmpty() ? fFiles[size_t(index)].name : dir + '/' + fFiles[size_t(index)].name;
}

// On a bad index it returns a record with folder 0, words 0 and version 0 and reports the index
// through fErrorEvent. On success it sets starting_a_folder and finishing_a_folder from the
// neighbouring records.
TChosenFileDetailsFullRec TSharedChosenFilesClass::GetFullFileDetails(int index)
{
    TChosenFileDetailsFullRec d;
    if (index < 0 || index >= FileCount()) {
        d.base.folderIndex = 0;
        d.base.words = 0;
        d.base.recordVersion = 0;
        if (fErrorEvent)
            fErrorEvent(index);
        return d;
    }
    d.base = fFiles[size_t(index)];
    d.folderName = FolderName(index);
    const int f = d.base.folderIndex;
    // Example: folder indices [2, 2, 5] at index 1 give starting false and finishing true.
    starting_a_folder = index == 0 || fFiles[size_t(index - 1)].folderIndex != f;
    finishing_a_folder = index + 1 >= FileCount() || fFiles[size_t(index + 1)].folderIndex != f;
    return d;
}

// This and the three setters below ignore out-of-range indices and do not touch the key set.
void TSharedChosenFilesClass::SetHits(int i, int32_t v)
{
    if (i >= 0 && i < FileCount())
        fFiles[size_t(i)].hits = v;
}

void TSharedChosenFilesClass::SetKind(int i, uint8_t v)
{
    if (i >= 0 && i < FileCount())
        fFiles[size_t(i)].contentKind = v;
}

void TSharedChosenFilesClass::SetWanted(int i, uint8_t v)
{
    if (i >= 0 && i < FileCount())
        fFiles[size_t(i)].wanted = v;
}

void TSharedChosenFilesClass::SetWords(int i, int32_t v)
{
    if (i >= 0 && i < FileCount())
        fFiles[size_t(i)].words = v;
}

namespace {

} // namespace

// Tries each ".zip", case-insensitively, from the left. Example: for "C:/x/arc.zip/sub/t.zip.txt"
// it tests "C:/x/arc.zip" first, then "C:/x/arc.zip/sub/t.zip". It returns the whole name when no
// such prefix is a file.
QString ZipArchiveOfFullName(const QString& full)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype at = full.indexOf(".zip", from, Qt::CaseInsensitive);
        if (at < 0)
            return full;
        const QString candidate = full.left(at + 4);
        if (QFileInfo(candidate).isFile())
            return candidate;
        from = at + 4;
    }
}

namespace {

// Gives at most the first 64 KiB. A zip member is read whole and then cut, and an unreadable plain
// file gives an empty array.
QByteArray headOf(const TSharedChosenFilesClass& list, int i)
{
    const TChosenFile_BaseRec& r = list.fFiles[size_t(i)];
    if (r.zipMember > 0) {
        QByteArray bytes;
        kv::ReadZipMember(ZipArchiveOfFullName(list.FullFilename(i)), r.zipMember - 1, bytes);
        return bytes.left(65536);
    }
    QFile f(list.FullFilename(i));
    return f.open(QIODevice::ReadOnly) ? f.read(65536) : QByteArray();
}

} // namespace

int TSharedChosenFilesClass::CheckFilesExist()
{
    global_panic_state = 0;
    const int total = FileCount();
    // Walks backwards, so erasing record i does not shift the records still to be visited.
    for (int i = FileCount() - 1; i >= 0 && global_panic_state == 0; --i) {
        const TChosenFile_BaseRec& r = fFiles[size_t(i)];
        bool there = false;
        if (r.zipMember > 0) {
            const int64_t n = kv::ZipMemberCount(ZipArchiveOfFullName(FullFilename(i)));
            // A member counts as present when the archive holds at least as many members as its
            // 1-based number.
            there = n >= r.zipMember;
        } else {
            there = QFileInfo(FullFilename(i)).isFile();
        }
        if (!there) {
            fExtraStats.totalBytes -= r.size;
            fFiles.erase(fFiles.begin() + i);
        }
        if (fOnFilesPercent && total > 0)
            fOnFilesPercent(int(100 * int64_t(total - i) / total));
        MyYieldProcess();
    }
    // Runs even after a stop, since records may already have been erased.
    rebuildIndex();
    return FileCount();
}

void TSharedChosenFilesClass::CheckForUnicode(bool thorough, bool& mixed_formats, bool& someUTF8)
{
    mixed_formats = false;
    someUTF8 = false;
    fthorough_check = thorough;
    for (int i = 0; i < FileCount(); ++i) {
        const uint8_t kind = ContentKindOfBytes(headOf(*this, i));
        // Compares against the previous record's newly set kind, so any change between neighbours
        // marks the set mixed. thorough is only stored.
        if (i > 0 && kind != fFiles[size_t(i - 1)].contentKind)
            mixed_formats = true;
        fFiles[size_t(i)].contentKind = kind;
        someUTF8 |= (kind & fc_UTF8) != 0;
        if (fOnFilesPercent)
            fOnFilesPercent(int(100 * int64_t(i) / FileCount()));
        MyYieldProcess();
    }
    if (fOnFilesPercent)
        fOnFilesPercent(100);
}

int TextSettingsCodePage()
{
    TTextsett_rec32 ts {};
    GetTextSettings(ts);
    // A zero code page in the settings falls back to the ANSI page of the language's LCID.
    return ts.lang.windowsCodePage ? ts.lang.windowsCodePage : kv::ansiCodePageForLcid(uint32_t(ts.lang.lcid));
}

// Reads the whole file and refuses when whyNotRewrittenInPlace gives a reason. It decodes with the
// page and backs up the original before the atomic UTF-16LE write with a byte-order mark. An open
// error or refusal fills why; a failed backup returns false with why left empty.
bool ConvertTextFileToUTF16(const QString& name, int codePage, QString* why)
{
    QFile in(name);
    if (!in.open(QIODevice::ReadOnly)) {
        if (why)
            *why = in.errorString();
        return false;
    }
    const QByteArray bytes = in.readAll();
    in.close();
    // A text the page would misread is never rewritten in place.
    const QString unfit = kv::whyNotRewrittenInPlace(bytes, codePage);
    if (!unfit.isEmpty()) {
        if (why)
            *why = unfit;
        return false;
    }
    const QString text = kv::decodeTextFile(bytes, codePage);
    QStringList backedUp;
    if (!BackUpSourceTextOnce(name, backedUp))
        return false; // no copy, no rewrite
    return kv::saveFileAtomically(name, kv::encodeUtf16LeWithBom(text));
}

int TSharedChosenFilesClass::ConvertUTF8sToUnicode(int codePage)
{
    if (codePage <= 0)
        codePage = TextSettingsCodePage();
    std::vector<int> which;
    for (int i = 0; i < FileCount(); ++i) {
        const auto& r = fFiles[size_t(i)];
        // Takes only plain files whose kind is exactly Ansi or exactly UTF8 and which still exist;
        // combined bits do not match.
        if (r.zipMember == 0 && (r.contentKind == fc_Ansi || r.contentKind == fc_UTF8)
            && QFileInfo(FullFilename(i)).isFile())
            which.push_back(i);
    }
    // Asks once, naming the number of files; "no" or an empty selection changes nothing.
    if (which.empty() || !kv::askYesNo(_KVWarning, Format(_KVRewriteNTextsAsUTF16, { double(which.size()) })))
        return 0;
    int changed = 0;
    ConversionsRefused.clear();
    for (const int i : which) {
        const QString name = FullFilename(i);
        QString why;
        if (!ConvertTextFileToUTF16(name, codePage, &why)) {
            // Failures with a reason are listed in ConversionsRefused and logged, and those
            // without one are skipped silently.
            if (!why.isEmpty()) {
                ConversionsRefused << name + QStringLiteral(": ") + why;
                AddToLogFile(QStringLiteral("not rewritten as UTF-16: ") + ConversionsRefused.back());
            }
            continue;
        }
        fFiles[size_t(i)].contentKind = fc_Unicode;
        fFiles[size_t(i)].size = QFileInfo(name).size();
        ++changed;
    }
    // Sizes changed on disk and keys include size, so the set is rebuilt.
    rebuildIndex();
    return changed;
}

void TSharedChosenFilesClass::CheckDuplicates()
{
    std::vector<TChosenFile_BaseRec> kept;
    std::unordered_set<QString> seen;
    for (auto& r : fFiles) {
        // Adds the time stamp at 17 significant digits, which round-trips a double, and the member
        // number. So only records equal in all five fields are dropped, the first being kept in
        // order. Every dropped record's size/folder/name key stays on a kept record, so index_
        // stays valid.
        const QString key = keyOf(r.size, r.folderIndex, r.name) + '\t'
            + QString::number(r.timeStamp, 'g', 17) + '\t' + QString::number(r.zipMember);
        if (seen.insert(key).second)
            kept.push_back(std::move(r));
        else
            fExtraStats.totalBytes -= r.size;
    }
    fFiles = std::move(kept);
    check_duplicates_needed = false;
}

void TSharedChosenFilesClass::RemoveDuplicates()
{
    // chosen_tamanho with ascending true puts larger files first, and the previous secondary key
    // is kept.
    SetSortTo(chosen_tamanho, CurrentSort[1]);
    DoASort(true);
    std::vector<TChosenFile_BaseRec> kept;
    for (auto& r : fFiles) {
        // A record is dropped only when it matches the record kept just before it, so this relies
        // on the sort placing equal size/folder/name records next to each other.
        if (!kept.empty() && kept.back().size == r.size && kept.back().folderIndex == r.folderIndex
            && kept.back().name == r.name) {
            fExtraStats.totalBytes -= r.size;
            continue;
        }
        kept.push_back(std::move(r));
    }
    fFiles = std::move(kept);
}

void TSharedChosenFilesClass::StopCollecting()
{
    // Only sets the flag. The collecting, checking and iterator loops test it and stop.
    global_panic_state = 1;
}

void TSharedChosenFilesClass::SetSortTo(TChosenFileSort_type first, TChosenFileSort_type second)
{
    CurrentSort = { first, second };
}

void TSharedChosenFilesClass::DoASort(bool main_sort_ascending)
{
    Sorting = true;
    SortsAscending[0] = main_sort_ascending;
    SortsAscending[1] = true;
    // Has_Sorted is set only when two or more records exist, while Sorting is raised for the call
    // either way.
    if (FileCount() >= 2) {
        if (CurrentSort[0] == chosen_randomico) {
            std::mt19937_64 rng(std::random_device {}());
            std::shuffle(fFiles.begin(), fFiles.end(), rng); // every order equally likely
        } else {
            const TChosenFileSort_type k1 = CurrentSort[0], k2 = CurrentSort[1];
            std::stable_sort(fFiles.begin(), fFiles.end(), [&](const auto& a, const auto& b) {
                int c = compareBy(a, b, k1);
                // Descending negates the first key only; the second key always follows its
                // ascending rule, and stable_sort keeps earlier order among full ties.
                if (!main_sort_ascending)
                    c = -c;
                if (c == 0)
                    c = compareBy(a, b, k2);
                return c < 0;
            });
        }
        Has_Sorted = true;
    }
    Sorting = false;
}

bool TSharedChosenFilesClass::SaveToStream(kv::StreamWriter& Stream) const
{
    TCheckSignature h {};
    h.Clear();
    // The list name is a length-prefixed Latin-1 string of at most 40 bytes; ReadFromStream
    // rebuilds the same string to check it.
    h.signature = CurrentSignature(16);
    h.CheckHeight = version;
    const QByteArray name = QStringLiteral("KELVANE_CHOSEN_TEXTS_(%1)").arg(h.signature).toLatin1().left(40);
    h.listName[0] = uint8_t(name.size());
    std::memcpy(h.listName + 1, name.constData(), size_t(name.size()));
    if (!kv::writeCheckHeader(Stream, h))
        return false;
    Stream.writeInt64(fExtraStats.totalBytes);
    Stream.writeInt32(fExtraStats.zipsAdded);
    // A stats version of at least 2 makes the reader take the folder and note lines as UTF-16.
    Stream.writeInt32(std::max(fExtraStats.version, 2));
    Stream.writeBytes(fExtraStats.carried.data(), 24);
    Stream.writeInt32(int32_t(fFiles.size()));
    for (const auto& r : fFiles)
        if (!writeRecord(Stream, r))
            return false;
    return writeLines(Stream, fFolders) && writeLines(Stream, fNotes) && Stream.ok();
}

bool TSharedChosenFilesClass::ReadFromStream(kv::StreamReader& Stream)
{
    // Cleared first, so any failure leaves the list empty.
    ClearThem();
    TCheckSignature h {};
    if (!kv::readCheckHeader(Stream, h))
        return false;
    const QByteArray want
        = QStringLiteral("KELVANE_CHOSEN_TEXTS_(%1)").arg(CurrentSignature(16)).toLatin1().left(40);
    if (h.signature != CurrentSignature(16) || h.ListName() != want)
        return false; // not a chosen-texts file of this suite
    TFileInfoExtraStatsRec extra;
    int32_t n = 0;
    if (!Stream.readInt64(extra.totalBytes) || !Stream.readInt32(extra.zipsAdded)
        || !Stream.readInt32(extra.version) || !Stream.readBytes(extra.carried.data(), 24)
        || !Stream.readInt32(n) || n < 0 || !Stream.canHold(n, kRecordBytes + 8)) {
        ClearThem();
        return false;
    }
    std::vector<TChosenFile_BaseRec> files;
    files.reserve(size_t(n));
    for (int32_t i = 0; i < n; ++i) {
        TChosenFile_BaseRec r;
        if (!readRecord(Stream, r)) {
            ClearThem();
            return false;
        }
        files.push_back(std::move(r));
    }
    QStringList folders, notes;
    // Stats version 0 means single-byte lines; any positive version means UTF-16.
    if (!readLines(Stream, extra.version > 0, folders) || !readLines(Stream, extra.version > 0, notes)) {
        ClearThem();
        return false;
    }
    // Nothing is committed until every part has parsed.
    version = h.CheckHeight;
    fExtraStats = extra;
    fFiles = std::move(files);
    fFolders = folders;
    fNotes = notes;
    rebuildIndex();
    return true;
}

int32_t TSharedChosenFilesClass::LowestJumpPosition(const TChosenFileDetailsFullRec& d)
{
    if (d.base.jumps.empty())
        return 0;
    // Takes the first jump, which is the lowest only after SortTheJumps, and raises it to at least
    // 1. Example: jumps {0, 40} give 1, and no jumps give 0.
    const int32_t at = std::max(d.base.jumps.front(), 1);
    if (global_keeping_log)
        AddToLogFile(QStringLiteral("Jumping to position %1 (hex %2)").arg(at).arg(uint32_t(at), 8, 16, QChar('0')));
    return at;
}

std::vector<int64_t> TSharedChosenFilesClass::ComputedByteDivisions(int divs) const
{
    return kv::ComputedByteDivisions(TotalBytes(), divs);
}

QString TSharedChosenFilesClass::TempFilewithZipOpened(int index) const
{
    // Only zip members are extracted; any other index gives an empty string.
    if (index < 0 || index >= FileCount() || fFiles[size_t(index)].zipMember <= 0)
        return {};
    QByteArray bytes;
    if (!kv::ReadZipMember(ZipArchiveOfFullName(FullFilename(index)), fFiles[size_t(index)].zipMember - 1, bytes))
        return {};
    const QString folder = kv::exchangeFolder();
    if (folder.isEmpty())
        return {};
    QByteArray path;
    // Returns the new temporary file's descriptor and its path in path; the QFile below takes
    // ownership of the descriptor.
    const int fd = kv::createRunTemporary(folder, QStringLiteral("zipmember"), path);
    if (fd < 0)
        return {};
    QFile out;
    const bool written = out.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)
        && out.write(bytes) == bytes.size() && out.flush();
    out.close();
    const QString name = QFile::decodeName(path);
    // A partly written file is removed, so a non-empty result always names a fully written copy.
    if (!written) {
        QFile::remove(name);
        return {};
    }
    return name;
}

void TSharedChosenFilesClass::SortTheJumps()
{
    // Ascending order makes the front jump the lowest for LowestJumpPosition.
    for (auto& r : fFiles)
        std::sort(r.jumps.begin(), r.jumps.end());
}

// Drops the front jump and returns the next one. Example: {10, 20} returns 20, then 0 once the
// list is empty.
int32_t TSharedChosenFilesClass::PopFirstJumpAndRead(TChosenFileDetailsFullRec& d)
{
    if (!d.base.jumps.empty())
        d.base.jumps.erase(d.base.jumps.begin());
    return LowestJumpPosition(d);
}
