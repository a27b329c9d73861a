#pragma once
// Unit: Kvdef (list kinds, stored-file records and signatures)
// List kinds of the suite's stored results: their names in the check header,
// default file extensions and owning tools, and the test whether a file is a
// stored result of a given tool.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

class QObject;

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <type_traits>

namespace kv {

// The list kinds the suite stores or shows. Numbers are part of the stored
// formats; kinds not named here are unused.
enum ListKind : int {
    lkWordList = 0,
    lkKeyWords = 1,
    lkKeyWordsDatabase = 2,
    lkDetailedConsistency = 4,
    lkCollocates = 5,
    lkZudoverance = 10,
    lkKeyWordPlots = 11,
    lkZudoverancePlot = 12,
    lkZudoveranceClusters = 13,
    lkPatterns = 14,
    lkKeyWordsDatabaseAssociates = 15,
    lkKeyWordsDatabaseClumps = 16,
    lkSourceTexts = 17,
    lkKeyWordLinks = 18,
    lkStatistics = 19,
    lkTimeline = 20,
    lkRelationshipsAsCreated = 21,
    lkIndex = 23,
    lkKeyWordClusters = 24,
    lkRelationships = 28,
};

constexpr int kListKindCount = 48; // list kinds are 0..47 (sets of kinds hold 48 bits)
constexpr uint8_t kNoListKind = 0xFF; // TKVStored_File_rec::listType when no kind is known
constexpr int kMaxListNameLength = 40; // characters of the check header's name field
constexpr int kCheckHeaderSize = 57;
constexpr int kCheckNameOffset = 16; // length byte, then the characters
constexpr int kExtraStuffMarkOffset = 56; // last name character, reused as a mark
constexpr uint8_t kExtraStuffMark = 9; // the holder's extra record follows the header

// Per list kind: the number of stored entries from which reading a list moves
// the progress display to the middle of the program's window, so that a long
// read is seen where the user looks. Lists whose entries are heavy (zudoverance
// lines, key-words database entries) reach it sooner.
extern const std::array<int32_t, kListKindCount> progress_show_in_Shell_thresholds;

// The list kind whose files a batch zip of this default extension (".lst",
// ".kws", ".cnc", ".stats", ".tokens") holds; -1 for any other extension.
int ListTypeFromDefaultExt(QStringView ext);

// Whether two language identifiers have the same primary language (bits 0-9).
constexpr bool SamePrimaryLanguage(uint32_t lcid1, uint32_t lcid2)
{
    return (lcid1 & 0x3FF) == (lcid2 & 0x3FF);
}

} // namespace kv

// Name of each list kind as stored in the check header, indexed by kind; empty
// for unused kinds. ANSI (plain ASCII), at most 40 characters.
extern const std::array<std::string_view, kv::kListKindCount> list_signature32;

// list_signature32 of a kind as bytes; empty for an unused or out-of-range kind.
QByteArray ListSignature(int kind);

// The list kind whose name a check header holds, -1 when none. A name of 40
// characters is matched on its first 39, since the mark of byte 56 may have
// replaced its last character.
int DiskFileType(QByteArrayView name);

// Default file extension (with the dot) of a list kind's stored result; empty
// for an unused kind.
QString DefaultExtFromListType(int kind);

// The tool that makes and stores results of a list kind; -1 for an unused kind.
int ToolTypeFromListType(int kind);

// What a stored-file test found out about a file. The fixed part comes first
// so that, as the stored-result holder expects, the list kind is byte 12:
//   0 signature  Int32 read from the check header (0 when none)
//   4 count      stored results in the file: 1 for a stored result, the number
//                of entries for a batch zip, 0 when the test failed
//   8 tool       tool whose signature the header carries (0xFF when none)
//   9 extraMark  byte 56 of the header (9 = the holder's extra record follows)
//  10 spare
//  12 listType   list kind (kv::kNoListKind when none)
//  13 spare
//  16 fileName   the file tested (set by the caller)
struct TKVStored_File_rec {
    int32_t signature = 0;
    int32_t count = 0;
    uint8_t tool = 0xFF;
    uint8_t extraMark = 0;
    uint8_t spare1[2] = {};
    uint8_t listType = kv::kNoListKind;
    uint8_t spare2[3] = {};
    QString fileName;

    // Forgets everything but the file name.
    void clearFindings();
};
static_assert(std::is_standard_layout_v<TKVStored_File_rec>);
static_assert(offsetof(TKVStored_File_rec, count) == 4);
static_assert(offsetof(TKVStored_File_rec, tool) == 8);
static_assert(offsetof(TKVStored_File_rec, listType) == 12);
static_assert(offsetof(TKVStored_File_rec, fileName) == 16);

// True when rec.fileName is a regular file whose first 57 bytes are a check
// header with the signature of the tool and the name of a known list kind; then
// rec holds the signature, tool, mark, list kind and a count of 1. Otherwise
// false, and rec keeps only its file name.
bool IsAKelvane32BitFileForTool(TKVStored_File_rec& rec, int tool);

// ---- Menus and help ---------------------------------------------------------------

// The menu command numbers (tags 0..231) whose menu items carry a check mark kept
// in the hub. Every other tag is a plain command.
extern const std::bitset<232> CheckableMenuItems;

// The word-list tag-display items (hidden, as prefix, as suffix, hide the words)
// and the one that shows a tag treatment of the text settings (0 the words only:
// hidden; 1 tag as prefix: as prefix; 2 the tag in place of the word: hide the
// words; 3 only tagged words: as suffix); -1 for any other treatment.
inline constexpr std::array<int, 4> kTagTreatmentMenuTags { 219, 220, 221, 223 };
int TagTreatmentMenuTag(int treatment);

// Installed by the window side's menu register while it exists: brings its
// menu items' check marks in step with the hub's. Engines call
// RedoMenuCheckStates() after changing hub check marks; without a register it
// does nothing.
extern std::function<void()> Global_RedoMenuCheckStatesProc;
void RedoMenuCheckStates();

// A place to stop in a debugger when something unexpected but harmless happened;
// it does nothing.
void Yikes();

// Set when the user chose to leave at once: the program ends without asking
// whether unsaved work should be kept.
extern bool no_check_exit;

// The program's help procedure: opens help for Global_MessageHelpCtx. The main
// window installs it; empty until then. The argument is the object asking.
extern std::function<void(QObject* sender)> Global_HelpProc;
// The help context of the message or dialog being shown; 0 for none.
extern int32_t Global_MessageHelpCtx;

// The display name of a list kind ("Word list", "Key words", ...); "List" for an
// unused kind.
QString list_type_as_string(int listKind);

// The user's read/write folder, as the base window set it up (empty before).
extern QString Global_user_ReadWrite_folder;

// Set for unattended runs: questions and warnings that would stop the run are
// skipped and the quiet answer is taken.
extern bool Global_run_without_error_messages;

// ---- Files ------------------------------------------------------------------------

// A text file's status as lists of texts show it.
inline constexpr int32_t kFileStatusUnknown = 0; // not tested
inline constexpr int32_t kFileStatusPresent = 1;
inline constexpr int32_t kFileStatusAbsent = 2;

// True for a name that is a network share ("//server/..." or "\\server\...")
// or that lies on a network file system (NFS, SMB/CIFS, sshfs ...) as the mount
// table says; the file itself is not touched, so a dead server cannot hang the
// caller.
bool IsANetworkFile(const QString& name);

// The file's status now: present when it is a file, else absent; a network file
// (IsANetworkFile) stays unknown unless checkUNC_files (the hub's
// GetUNCNetworkFilesChecking) asks for network files to be tested.
int32_t GetFileStatusOfAFile(const QString& name, bool checkUNC_files);

// The name of the user running the program (from the password database, else $USER).
QString Registry_Current_User();
