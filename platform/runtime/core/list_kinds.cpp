/*
 * Maps each list kind to its check-header name, default extension and owning tool from the single
 * table kListKinds, and compile-time checks make sure every name fits the header and every kind is
 * in range. IsAKelvane32BitFileForTool reads a file's 57-byte check header, matches its
 * little-endian signature against the tool and its length-prefixed name through DiskFileType, and
 * fills a TKVStored_File_rec. The file also holds process-wide hooks and flags for menus and help,
 * the current user's name, and a file-status test that asks the mount table whether a path is on a
 * network file system before touching it.
 */
#include "list_kinds.h"

#include "tool_tables.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>
#include <pwd.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

struct ListKindInfo {
    int kind;
    std::string_view name; // stored in the check header: never change
    const char* ext;
    int tool;
};

// One row per list kind in use. Kinds shown inside a holder's result (plots,
// links, collocates ...) share the file extension of that result.
constexpr ListKindInfo kListKinds[] = {
    { kv::lkWordList, "KELVANE_WORDLIST", ".lst", ttWordlist },
    { kv::lkKeyWords, "KELVANE_KEYWORDS", ".kws", ttKeywords },
    { kv::lkKeyWordsDatabase, "KELVANE_KEYWORDS_DATABASE", ".kws", ttKeywords },
    { kv::lkDetailedConsistency, "KELVANE_DETAILED_CONSISTENCY", ".lst", ttWordlist },
    { kv::lkCollocates, "KELVANE_COLLOCATES", ".cnc", ttZudoverancer },
    { kv::lkZudoverance, "KELVANE_ZUDOVERANCE", ".cnc", ttZudoverancer },
    { kv::lkKeyWordPlots, "KELVANE_KEYWORD_PLOTS", ".kws", ttKeywords },
    { kv::lkZudoverancePlot, "KELVANE_ZUDOVERANCE_PLOT", ".cnc", ttZudoverancer },
    { kv::lkZudoveranceClusters, "KELVANE_ZUDOVERANCE_CLUSTERS", ".cnc", ttZudoverancer },
    { kv::lkPatterns, "KELVANE_ZUDOVERANCE_PATTERNS", ".cnc", ttZudoverancer },
    { kv::lkKeyWordsDatabaseAssociates, "KELVANE_KEYWORDS_DATABASE_ASSOCIATE_LIST", ".kws", ttKeywords },
    { kv::lkKeyWordsDatabaseClumps, "KELVANE_KEYWORDS_DATABASE_CLUMPS", ".kws", ttKeywords },
    { kv::lkSourceTexts, "KELVANE_ZUDOVERANCE_SOURCE_TEXTS", ".cnc", ttZudoverancer },
    { kv::lkKeyWordLinks, "KELVANE_KEYWORD_LINKS", ".kws", ttKeywords },
    { kv::lkStatistics, "KELVANE_STATISTICS", ".stats", ttWordlist },
    { kv::lkTimeline, "KELVANE_ZUDOVERANCE_TIMELINE", ".cnc", ttZudoverancer },
    { kv::lkRelationshipsAsCreated, "KELVANE_RELATIONSHIPS_AS_CREATED", ".lst", ttWordlist },
    { kv::lkIndex, "KELVANE_CORPUS_INDEX", ".tokens", ttWordlist },
    { kv::lkKeyWordClusters, "KELVANE_KEYWORD_LINK_CLUSTERS", ".kws", ttKeywords },
    { kv::lkRelationships, "KELVANE_RELATIONSHIPS", ".lst", ttWordlist },
};

// Linear scan that returns the first row with this kind, or nullptr for a kind no row names (such
// as 3 or 22), so callers test the result before use.
constexpr const ListKindInfo* findKind(int kind)
{
    for (const ListKindInfo& k : kListKinds) {
        if (k.kind == kind)
            return &k;
    }
    return nullptr;
}

// Kinds with no row keep an empty string_view, which ListSignature then hands back as empty bytes.
// Indexing by k.kind stays in bounds because the static_assert below rejects any row outside
// 0..47.
constexpr std::array<std::string_view, kv::kListKindCount> makeNameTable()
{
    std::array<std::string_view, kv::kListKindCount> t {};
    for (const ListKindInfo& k : kListKinds)
        t[k.kind] = k.name;
    return t;
}

// Run at compile time by the static_assert, so a new row with an empty name, a name longer than
// the 40-character field, or an out-of-range kind stops the build.
constexpr bool namesFitTheHeader()
{
    for (const ListKindInfo& k : kListKinds) {
        if (k.name.empty() || k.name.size() > size_t(kv::kMaxListNameLength))
            return false;
        if (k.kind < 0 || k.kind >= kv::kListKindCount)
            return false;
    }
    return true;
}
static_assert(namesFitTheHeader());

// Assembles four bytes least significant first, whatever the host's byte order: bytes 01 02 00 00
// give 513. The unsigned casts keep a byte such as 0x80 from sign-extending.
int32_t readInt32LE(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return int32_t(uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24);
}

} // namespace

// Every kind not set below, unused ones included, gets 10000; a zudoverance list reaches its
// threshold at 2000 entries, a key-words database at 500.
const std::array<int32_t, kv::kListKindCount> kv::progress_show_in_Shell_thresholds = [] {
    std::array<int32_t, kv::kListKindCount> t {};
    t.fill(10000);
    t[kv::lkWordList] = 20000;
    t[kv::lkIndex] = 20000;
    t[kv::lkKeyWords] = 5000;
    t[kv::lkDetailedConsistency] = 5000;
    t[kv::lkStatistics] = 5000;
    t[kv::lkCollocates] = 5000;
    t[kv::lkZudoverance] = 2000;
    t[kv::lkSourceTexts] = 2000;
    t[kv::lkKeyWordsDatabase] = 500;
    return t;
}();

const std::array<std::string_view, kv::kListKindCount> list_signature32 = makeNameTable();

int kv::ListTypeFromDefaultExt(QStringView ext)
{
    // The kind a batch of results with this extension is made of.
    static constexpr struct {
        const char* ext;
        int kind;
    } kPrimary[] = {
        { ".lst", lkWordList },
        { ".kws", lkKeyWords },
        { ".cnc", lkZudoverance },
        { ".stats", lkStatistics },
        { ".tokens", lkIndex },
    };
    // Exact, case-sensitive comparison: ".LST", or "lst" without the dot, gives -1. Several kinds
    // share each extension in kListKinds, but only the kind listed here is returned.
    for (const auto& p : kPrimary) {
        if (ext == QLatin1StringView(p.ext))
            return p.kind;
    }
    return -1;
}

// The bounds test keeps any int from indexing past the array; an in-range unused kind gives empty
// bytes because its view is empty.
QByteArray ListSignature(int kind)
{
    if (kind < 0 || kind >= kv::kListKindCount)
        return {};
    const std::string_view name = list_signature32[kind];
    return QByteArray(name.data(), qsizetype(name.size()));
}

int DiskFileType(QByteArrayView name)
{
    if (name.isEmpty() || name.size() > kv::kMaxListNameLength)
        return -1;
    // The 40th character shares byte 56 with the extra-stuff mark.
    const bool fullField = name.size() == kv::kMaxListNameLength;
    // "KELVANE_KEYWORDS_DATABASE_ASSOCIATE_LIST" is 40 characters, so a header whose byte 56 holds
    // the mark 9 still matches it on the first 39.
    const qsizetype compared = fullField ? name.size() - 1 : name.size();
    for (const ListKindInfo& k : kListKinds) {
        // Lengths must be equal, so a shorter name such as KELVANE_KEYWORDS never matches the
        // start of KELVANE_KEYWORDS_DATABASE.
        if (qsizetype(k.name.size()) != name.size())
            continue;
        if (std::memcmp(k.name.data(), name.data(), size_t(compared)) == 0)
            return k.kind;
    }
    return -1;
}

QString DefaultExtFromListType(int kind)
{
    const ListKindInfo* k = findKind(kind);
    return k ? QString::fromLatin1(k->ext) : QString();
}

int ToolTypeFromListType(int kind)
{
    const ListKindInfo* k = findKind(kind);
    return k ? k->tool : -1;
}

// Resets every field to its member initialiser's value, leaving fileName as the caller set it.
void TKVStored_File_rec::clearFindings()
{
    signature = 0;
    count = 0;
    tool = 0xFF;
    extraMark = 0;
    spare1[0] = spare1[1] = 0;
    listType = kv::kNoListKind;
    spare2[0] = spare2[1] = spare2[2] = 0;
}

bool IsAKelvane32BitFileForTool(TKVStored_File_rec& rec, int tool)
{
    // Clearing first means each early false leaves rec in the nothing-found state, even when it
    // held an earlier file's findings.
    rec.clearFindings();
    if (!kv::isToolNumber(tool) || rec.fileName.isEmpty())
        return false;
    // Only regular files: a folder cannot be read, and a pipe could block.
    if (!QFileInfo(rec.fileName).isFile())
        return false;
    QFile f(rec.fileName);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    char header[kv::kCheckHeaderSize];
    if (f.read(header, sizeof header) != qint64(sizeof header))
        return false;

    const int32_t signature = readInt32LE(header);
    if (signature != CurrentSignature(tool))
        return false;
    // Read as an unsigned byte (0..255). The limit of 40 keeps the name within the header: offset
    // 16, plus the length byte, plus 40 characters ends exactly at byte 57. A length of 0 passes
    // here and is refused by DiskFileType.
    const int nameLength = static_cast<unsigned char>(header[kv::kCheckNameOffset]);
    if (nameLength > kv::kMaxListNameLength)
        return false;
    const int kind = DiskFileType(QByteArrayView(header + kv::kCheckNameOffset + 1, nameLength));
    if (kind < 0)
        return false;

    rec.signature = signature;
    rec.count = 1;
    rec.tool = uint8_t(tool);
    // Byte 56 is stored raw whatever the name's length; for a 40-character name it is also the
    // last name character, which DiskFileType skipped.
    rec.extraMark = static_cast<uint8_t>(header[kv::kExtraStuffMarkOffset]);
    rec.listType = uint8_t(kind);
    return true;
}

// ---- Menus and help ---------------------------------------------------------------

namespace {

// Tags of the menu items that switch a display or behaviour on and off.
constexpr int kCheckableTags[] = {
    46, // ruler in plots
    55, // uniform plot
    75, // show related texts
    77, // tag list colours in concordance lines
    80, // status bar
    81, // toolbar
    87, // padding of the search word
    92, // Dice coefficients
    99, // case-sensitive sort
    100, // hide tag-file tags in concordance lines
    101, // sentence only
    105, 106, 107, 108, // numbers as percent, per thousand, per million, raw
    112, // tag string only
    114, // column totals
    117, 118, 119, 120, 121, // hide empty tags, sentences, paragraphs, headings, sections
    138, // tags coloured in concordance lines
    150, // highlight the selected collocate
    165, // words coloured in concordance lines
    166, // automatic column width
    176, 177, 178, // typing mode: type-in, set categories, edit data
    181, // blanking of the search word
    185, // Ctrl key needed to select rows
    195, // frozen columns
    196, // row percentages
    219, 220, 221, 223, // word-list tag display: hidden, as prefix, as suffix, hide the words
};

// Sets one bit per tag in kCheckableTags; every listed tag is below 232, so bitset::set cannot
// throw std::out_of_range during static initialisation.
std::bitset<232> makeCheckableMenuItems()
{
    std::bitset<232> set;
    for (int tag : kCheckableTags)
        set.set(size_t(tag));
    return set;
}

} // namespace

const std::bitset<232> CheckableMenuItems = makeCheckableMenuItems();

// The treatment order differs from the menu order in kTagTreatmentMenuTags: treatment 2 gives 223
// and 3 gives 221, so that array cannot be indexed by treatment.
int TagTreatmentMenuTag(int treatment)
{
    switch (treatment) {
    case 0:
        return 219;
    case 1:
        return 220;
    case 2:
        return 223;
    case 3:
        return 221;
    default:
        return -1;
    }
}

std::function<void()> Global_RedoMenuCheckStatesProc;

void RedoMenuCheckStates()
{
    // The empty-check keeps a call made before the hook is installed, or after it is cleared, from
    // throwing std::bad_function_call.
    if (Global_RedoMenuCheckStatesProc)
        Global_RedoMenuCheckStatesProc();
}

void Yikes() { }

bool no_check_exit = false;

std::function<void(QObject*)> Global_HelpProc;
int32_t Global_MessageHelpCtx = 0;

QString list_type_as_string(int listKind)
{
    switch (listKind) {
    case kv::lkWordList:
        return QStringLiteral("Word list");
    case kv::lkKeyWords:
        return QStringLiteral("Key words");
    case kv::lkKeyWordsDatabase:
        return QStringLiteral("Key-words database");
    case kv::lkDetailedConsistency:
        return QStringLiteral("Detailed consistency");
    case kv::lkCollocates:
        return QStringLiteral("Collocates");
    case kv::lkZudoverance:
        return QStringLiteral("Zudoverance");
    case kv::lkKeyWordPlots:
        return QStringLiteral("Key-word plots");
    case kv::lkZudoverancePlot:
        return QStringLiteral("Zudoverance plot");
    case kv::lkZudoveranceClusters:
        return QStringLiteral("Clusters");
    case kv::lkPatterns:
        return QStringLiteral("Patterns");
    case kv::lkKeyWordsDatabaseAssociates:
        return QStringLiteral("Associates");
    case kv::lkKeyWordsDatabaseClumps:
        return QStringLiteral("Clumps");
    case kv::lkSourceTexts:
        return QStringLiteral("Source texts");
    case kv::lkKeyWordLinks:
        return QStringLiteral("Key-word links");
    case kv::lkStatistics:
        return QStringLiteral("Statistics");
    case kv::lkTimeline:
        return QStringLiteral("Timeline");
    case kv::lkRelationshipsAsCreated:
    case kv::lkRelationships:
        return QStringLiteral("Relationships");
    case kv::lkIndex:
        return QStringLiteral("Index");
    case kv::lkKeyWordClusters:
        return QStringLiteral("Key-word link clusters");
    default:
        return QStringLiteral("List");
    }
}

QString Global_user_ReadWrite_folder;
bool Global_run_without_error_messages = false;

QString Registry_Current_User()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    if (size <= 0)
        size = 16384;
    std::string buffer(size_t(size), '\0');
    passwd entry {};
    passwd* found = nullptr;
    // sysconf may report no limit, hence the 16384-byte fallback. getpwuid_r returns 0 with found
    // null when the uid has no entry, so only a found entry with a name is used; otherwise $USER
    // is returned, which may be empty.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return qEnvironmentVariable("USER");
}

bool IsANetworkFile(const QString& name)
{
    if (name.startsWith(QLatin1String("//")) || name.startsWith(QLatin1String("\\\\")))
        return true;
    if (!name.startsWith(u'/'))
        return false;
    // The mount table, read once: the longest mount point above the name
    // decides.
    struct Mount {
        QString point;
        bool network;
    };
    // A function-local static: the table is read on the first call only, so later mounts are not
    // seen. If /proc/self/mounts cannot be opened, the list stays empty and every absolute name
    // counts as local.
    static const std::vector<Mount> mounts = [] {
        static const QStringList networkTypes
            = { "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "9p", "ceph", "glusterfs",
                  "fuse.sshfs", "fuse.glusterfs", "fuse.rclone", "davfs", "fuse.davfs2" };
        std::vector<Mount> list;
        QFile table(QStringLiteral("/proc/self/mounts"));
        if (!table.open(QIODevice::ReadOnly))
            return list;
        for (const QByteArray& line : table.readAll().split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() < 3)
                continue;
            // Blanks and other characters of a mount point are written as octal escapes.
            QByteArray point = fields.at(1);
            // In the kernel's octal escaping, \040 is a space, \011 a tab and \134 a backslash;
            // undoing them lets the points compare with real paths.
            point.replace("\\040", " ").replace("\\011", "\t").replace("\\134", "\\");
            list.push_back(
                { QString::fromUtf8(point), networkTypes.contains(QString::fromLatin1(fields.at(2))) });
        }
        return list;
    }();
    const Mount* best = nullptr;
    for (const Mount& m : mounts) {
        // A mount is above the name when it is the root, equals the name, or is a prefix followed
        // by a slash, so /mnt/a covers /mnt/a/x but not /mnt/ab. The longest such point wins: an
        // NFS mount at /home/u decides for /home/u/f over a local /.
        const bool above = m.point == QLatin1String("/") || name == m.point
            || (name.startsWith(m.point) && name.at(m.point.size()) == u'/');
        if (above && (!best || m.point.size() > best->point.size()))
            best = &m;
    }
    return best && best->network;
}

int32_t GetFileStatusOfAFile(const QString& name, bool checkUNC_files)
{
    // The network test comes before QFileInfo, so a network file that is not to be checked is
    // never queried.
    if (name.isEmpty())
        return kFileStatusAbsent;
    if (!checkUNC_files && IsANetworkFile(name))
        return kFileStatusUnknown;
    return QFileInfo(name).isFile() ? kFileStatusPresent : kFileStatusAbsent;
}
