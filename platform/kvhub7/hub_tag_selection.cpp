// Mark-up tags and text selection kept in the hub: tag counts and flags, the
// end-of-text header, and the at-all and within-context selection entries.
#include "kvhub7.h"

#include "hub_shared_state.h"

using namespace kv::hub;

// ---- Tags and selection ---------------------------------------------------------------------

int32_t GetTagsWanted()
{
    return getValue(&Settings::tagsWanted);
}
void SetTagsWanted(int32_t count)
{
    setValue(&Settings::tagsWanted, count);
}
int32_t GetTagsExcludeWanted()
{
    return getValue(&Settings::tagsExcludeWanted);
}
void SetTagsExcludeWanted(int32_t count)
{
    setValue(&Settings::tagsExcludeWanted, count);
}
int32_t GetTagsTranslateWanted()
{
    return getValue(&Settings::tagsTranslateWanted);
}
void SetTagsTranslateWanted(int32_t count)
{
    setValue(&Settings::tagsTranslateWanted, count);
}
bool GetTagModified()
{
    return getFlag(&Settings::tagModified);
}
void SetTagModified(bool value)
{
    setFlag(&Settings::tagModified, value);
}
bool GetTagsExcludeModified()
{
    return getFlag(&Settings::tagsExcludeModified);
}
void SetTagsExcludeModified(bool value)
{
    setFlag(&Settings::tagsExcludeModified, value);
}
bool GetTagTranslateModified()
{
    return getFlag(&Settings::tagTranslateModified);
}
void SetTagTranslateModified(bool value)
{
    setFlag(&Settings::tagTranslateModified, value);
}
bool GetReplaceTagsWithDescriptions()
{
    return getFlag(&Settings::replaceTagsWithDescriptions);
}
void SetReplaceTagsWithDescriptions(bool value)
{
    setFlag(&Settings::replaceTagsWithDescriptions, value);
}
int32_t GetIgnoreTagsSpan()
{
    return getValue(&Settings::ignoreTagsSpan);
}
void SetIgnoreTagsSpan(int32_t span)
{
    setValue(&Settings::ignoreTagsSpan, span);
}
QString GetEndOfTextHeader()
{
    return getString(&Settings::endOfTextHeader);
}
// Fails and keeps the old markers when setFixedString refuses the value for the short field.
bool SetEndOfTextHeader(const QString& markers)
{
    return setString(&Settings::endOfTextHeader, markers);
}

// Incrementing inside one lock keeps concurrent callers from overwriting each other's counts,
// which a separate Get followed by a Set could do.
void IncTimesEndOfTextHeaderCut()
{
    Locked l;
    ++l.settings().headerCuts;
    l.changed();
}

int32_t GetTimesEndOfTextHeaderCut()
{
    return getValue(&Settings::headerCuts);
}
// Overwrites the count that IncTimesEndOfTextHeaderCut accumulates.
void SetTimesEndOfTextHeaderCut(int32_t n)
{
    setValue(&Settings::headerCuts, n);
}
bool GetTextSelectingAtAll()
{
    return getFlag(&Settings::selectingAtAll);
}
void SetTextSelectingAtAll(bool value)
{
    setFlag(&Settings::selectingAtAll, value);
}

// Entries are numbered from 1: i runs 1..kTextSelectEntries and maps to atAll[i - 1], so i = 1
// reads atAll[0]. A bad index fills entry with defaults and returns false.
bool GetTextSelectAtAllString(int i, TTextSelectEntry& entry)
{
    if (!entryOk(i)) {
        entry.SetAllDefaults();
        return false;
    }
    Locked l;
    std::memcpy(static_cast<void*>(&entry), &l.settings().atAll[i - 1], sizeof entry);
    return true;
}

bool SetTextSelectAtAllString(int i, const TTextSelectEntry& entry)
{
    if (!entryOk(i))
        return false;
    Locked l;
    std::memcpy(static_cast<void*>(&l.settings().atAll[i - 1]), &entry, sizeof entry);
    l.changed();
    return true;
}

bool GetTextSelectingWithin()
{
    return getFlag(&Settings::selectingWithin);
}
void SetTextSelectingWithin(bool value)
{
    setFlag(&Settings::selectingWithin, value);
}

// Uses the same 1-based numbering as the at-all entries, but returns by value: an out-of-range i
// gives a defaulted entry with no sign of failure.
TTextSelectEntry GetTextSelectWithinContext(int i)
{
    TTextSelectEntry entry;
    // Defaults are set first so the bad-index path still returns a defined entry.
    entry.SetAllDefaults();
    if (!entryOk(i))
        return entry;
    Locked l;
    std::memcpy(static_cast<void*>(&entry), &l.settings().within[i - 1], sizeof entry);
    return entry;
}

bool SetTextSelectWithinContext(int i, const TTextSelectEntry& entry)
{
    if (!entryOk(i))
        return false;
    Locked l;
    std::memcpy(static_cast<void*>(&l.settings().within[i - 1]), &entry, sizeof entry);
    l.changed();
    return true;
}

int32_t GetCutStartOfTextLine()
{
    return getValue(&Settings::cutStartOfLine);
}
void SetCutStartOfTextLine(int32_t value)
{
    setValue(&Settings::cutStartOfLine, value);
}
QString GetWordListClusterTag()
{
    return getString(&Settings::clusterTag);
}
bool SetWordListClusterTag(const QString& tag)
{
    return setString(&Settings::clusterTag, tag);
}
bool GetCutLowCase()
{
    return getFlag(&Settings::cutLowCase);
}
void SetCutLowCase(bool value)
{
    setFlag(&Settings::cutLowCase, value);
}
bool GetExactWordLength()
{
    return getFlag(&Settings::exactWordLength);
}
void SetExactWordLength(bool value)
{
    setFlag(&Settings::exactWordLength, value);
}
