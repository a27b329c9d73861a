#pragma once
// The hub's shared state as the hub's own sources see it: the byte layout of
// the state (Header, then the lock, then Settings and Registry in one State),
// the lock every Get and Set holds, and the accessors the settings functions
// are written with. Programs call kvhub7.h; only the hub's sources include this.
//
//   int32_t GetX() { return getValue(&Settings::x); }        // one field
//   void SetR(const R& r) { setRecord(r, &Settings::r); }     // a whole record
//   Locked l; l.settings().a[i] = v; l.changed();             // anything else
//
// State is the bytes of the state file: change it only with kLayoutVersion.
#include "kvhub7.h"

#include <QString>
#include <QtGlobal>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <pthread.h>

#pragma GCC visibility push(hidden)

namespace kv::hub {

// ---- Layout of the shared state -----------------------------------------------

constexpr char kMagic[8] = { 'K', 'V', 'H', 'U', 'B', '7', 'S', 'T' };
constexpr uint32_t kLayoutVersion = 1;

template <int Capacity> struct HubString {
    char16_t units[Capacity + 1];
};
using PathString = HubString<kv::kHubPathCapacity>;
using ShortString = HubString<kv::kHubShortCapacity>;

template <int C> QString read(const HubString<C>& s)
{
    return kv::fixedString(s.units, C + 1);
}
template <int C> bool write(HubString<C>& s, const QString& value)
{
    return kv::setFixedString(s.units, C + 1, value);
}

struct Header {
    char magic[8];
    uint32_t layoutVersion;
    uint32_t headerSize;
    uint64_t stateSize;
    uint32_t sealed; // 1: written by the last user on close, bodyCrc is valid
    uint32_t bodyCrc; // CRC-32 of everything after the lock
    uint32_t generation; // grows with every Set
    uint32_t reserved;
};

// A registration that lives as long as its process.
struct Owner {
    int32_t tool;
    int32_t hwnd;
    int32_t pid;
    int32_t reserved;
    uint64_t startTime; // the process's start time in clock ticks after boot
};

struct Settings {
    TTextsett_rec32 text;
    TConcSettingsRec32 conc;
    KV_keywords_settings_type32 keywords;
    TKeyWord_Database_settings keywordsDatabase;
    TWordlist_settings_rec wordlist;
    TWordlist_index_settings_rec index;
    TDetailedConsistencySettings32 detailedConsistency;
    TGeneralPlotSettings plot;
    TMovingWindowSettings movingWindow;
    TCollocateScriptSettings collocateScript;
    TConcgramMutualChecks concgramChecks;
    TPrinterPrefs printer;
    TMatchListSettings match[kv::kHubToolSlots];
    TMenuShortcuts shortcuts;
    uint8_t checked[kv::kCheckableTags];
    uint8_t popupInUse[kv::kCheckableTags];
    TTextSelectEntry atAll[kv::kTextSelectEntries];
    TTextSelectEntry within[kv::kTextSelectEntries];
    uint8_t procedureTags[kv::kHubProcedureTags];

    PathString defaultFolders[kv::kHubDefaultFolderKinds];
    PathString lastOpenedFolder;
    PathString logFile;
    PathString userDll;
    PathString lastMainToolFile[kv::kHubToolSlots];
    PathString listFiles[kv::kHubToolSlots][4];
    ShortString endOfTextHeader;
    ShortString clusterTag;
    ShortString favouriteLanguages;

    int32_t lemmaSettings[kv::kHubToolSlots];
    uint32_t stopSettings[kv::kHubToolSlots];
    uint8_t listWanted[kv::kHubToolSlots][4];
    uint8_t removeDuplicates[kv::kHubToolSlots];
    int32_t headingsWidth[kv::kHubToolSlots];

    uint8_t menuAltered;
    uint8_t logging;
    uint8_t useUserFilter[2];
    uint8_t uncChecking;
    uint8_t colourPercentages;
    uint8_t timelineBase;
    uint8_t timelineRounding;
    uint8_t deadKeys;
    uint8_t openSaveOption;
    uint8_t tagModified;
    uint8_t tagsExcludeModified;
    uint8_t tagTranslateModified;
    uint8_t replaceTagsWithDescriptions;
    uint8_t selectingAtAll;
    uint8_t selectingWithin;
    uint8_t cutLowCase;
    uint8_t exactWordLength;
    uint8_t lemmaHeadWordFreqOnly;
    uint8_t fastMinimal;
    uint8_t randomising;
    uint8_t maySaveBuffer;
    uint8_t postProcessSaveNames;
    uint8_t reservedFlag;
    int32_t helpAccessMode;
    int32_t style;
    int32_t wordsPerMillion;
    int32_t convertOptions;
    int32_t keyboard;
    int32_t tagsWanted;
    int32_t tagsExcludeWanted;
    int32_t tagsTranslateWanted;
    int32_t ignoreTagsSpan;
    int32_t headerCuts;
    int32_t cutStartOfLine;
    int32_t dispersionDivisions;
    int32_t concCharactersForTextOnly;
    int32_t randomRange;
};

struct Registry {
    Owner shell;
    int32_t shellInitialised;
    int32_t reserved;
    Owner progress;
    Owner active;
    Owner windows[kv::kHubWindowSlots];
    uint32_t nextToken;
    int32_t temp2[2];
    int32_t toolAltered;
    int32_t newChoice[2];
    tProgressParams progressParams;
};

struct State {
    Header header;
    alignas(64) pthread_mutex_t lock;
    alignas(64) Settings settings;
    Registry registry;
};

constexpr std::size_t kBodyOffset = offsetof(State, settings);

// The state, mapped on first use: the shared file, or a private copy with
// defaults when the file cannot be used.
State* state();

// Holds the state's lock for one Get or Set.
class Locked {
public:
    Locked()
        : s_(state())
    {
        const int rc = pthread_mutex_lock(&s_->lock);
        if (rc == EOWNERDEAD) {
            // A process died inside a Get or Set; the state itself is plain data
            // and stays usable.
            pthread_mutex_consistent(&s_->lock);
            qWarning("kvhub7: recovered the shared state's lock from a process that died holding it");
        }
    }
    ~Locked() { pthread_mutex_unlock(&s_->lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
    Settings& settings() { return s_->settings; }
    Registry& registry() { return s_->registry; }
    void changed() { ++s_->header.generation; }
    uint32_t generation() const { return s_->header.generation; }

private:
    State* s_;
};

inline bool toolOk(int tool)
{
    return tool >= 0 && tool < kv::kHubToolSlots;
}
inline bool checkTagOk(int tag)
{
    return tag >= 0 && tag < kv::kCheckableTags;
}
inline bool entryOk(int i)
{
    return i >= 1 && i <= kv::kTextSelectEntries;
}
inline bool listKindOk(int kind)
{
    return kind >= 0 && kind < 4;
}

template <typename R> void getRecord(R& out, R Settings::*field)
{
    Locked l;
    std::memcpy(static_cast<void*>(&out), &(l.settings().*field), sizeof(R));
}
template <typename R> void setRecord(const R& in, R Settings::*field)
{
    Locked l;
    std::memcpy(static_cast<void*>(&(l.settings().*field)), &in, sizeof(R));
    l.changed();
}
template <typename T> T getValue(T Settings::*field)
{
    Locked l;
    return l.settings().*field;
}
template <typename T> void setValue(T Settings::*field, T value)
{
    Locked l;
    l.settings().*field = value;
    l.changed();
}
inline bool getFlag(uint8_t Settings::*field)
{
    return getValue(field) != 0;
}
inline void setFlag(uint8_t Settings::*field, bool value)
{
    setValue<uint8_t>(field, value ? 1 : 0);
}
template <int C> QString getString(HubString<C> Settings::*field)
{
    Locked l;
    return read(l.settings().*field);
}
template <int C> bool setString(HubString<C> Settings::*field, const QString& value)
{
    Locked l;
    if (!write(l.settings().*field, value))
        return false;
    l.changed();
    return true;
}

} // namespace kv::hub

#pragma GCC visibility pop
