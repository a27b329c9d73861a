/*
 * Keeps the suite's list of languages. Each language is a TLinguaKvaneHolder wrapping one
 * fixed-layout Tfixed_lang_details32 record. The file is text with "[...]" section lines followed
 * by "key=value" lines. LoadFromStrings turns lines into records, swaps in the system's locale
 * names where that is allowed, sorts the records and picks the main language as current. Files
 * that cannot be read, or that hold no language, are remembered, and SavedToFile will not
 * overwrite them. Start-up code creates the global list and caches the system's locale ids.
 * mainLanguageDetails and followMainLanguageCodePages set the system code pages from the main
 * language.
 */
#include "suite_languages.h"

#include "resource_strings.h"
#include "ansi_text.h"
#include "codepages.h"
#include "kv_files.h"
#include "kv_format.h"
#include "kvhub7.h"
#include "locale_order.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>

#include <unicode/uloc.h>

// The fields this unit reads and writes, at the offsets every other copy of the
// record (the hub, stored settings) uses.
static_assert(offsetof(Tfixed_lang_details32, extraSymbolsAtEnd) == 0);
static_assert(offsetof(Tfixed_lang_details32, extraSymbolsAtStart) == 1);
static_assert(offsetof(Tfixed_lang_details32, lcid) == 4);
static_assert(offsetof(Tfixed_lang_details32, preference) == 43);
static_assert(offsetof(Tfixed_lang_details32, hyphenBreaksWord) == 45);
static_assert(offsetof(Tfixed_lang_details32, windowsCodePage) == 46);
static_assert(offsetof(Tfixed_lang_details32, dosCodePage) == 48);
static_assert(offsetof(Tfixed_lang_details32, extraSymbols) == 50);
static_assert(offsetof(Tfixed_lang_details32, fontCharset) == 330);
static_assert(offsetof(Tfixed_lang_details32, fontSize) == 331);
static_assert(offsetof(Tfixed_lang_details32, fontName) == 332);
static_assert(offsetof(Tfixed_lang_details32, languageName) == 936);

// Null until createSuiteLanguages runs.
TLinguaKvane* SuiteLanguages = nullptr;

namespace {

// Longest texts the record holds (units, without the terminator).
constexpr int kMaxNameUnits = 50;
// Longer values are cut by kv::leftWhole before they are stored.
constexpr int kMaxFontNameUnits = 100;
constexpr int kMaxSymbolUnits = 10;

// Yes and no as the file holds them, the same under every language setting.
const QString kFileYes = QStringLiteral("YES");
// Any value that is not a yes leaves a flag at 0, so "NO" and unreadable text both mean no.
const QString kFileNo = QStringLiteral("NO");

// The keys of a language's section, in the order they are written and tried.
enum Key {
    kLanguageName,
    kSortAsIn,
    kPreference,
    kHyphenBreaksWord,
    kWindowsCodepage,
    kDosCodepage,
    kFontName,
    kFontCharacterSet,
    kFontSize,
    kExtraSymbols,
    kAllowAtStart,
    kAllowAtEnd,
    // Sizes keyText and bounds the key loop in matchKeyLine.
    kKeyCount
};

// SavedToText writes the keys in this same order. Matching a key is case-sensitive, while yes
// values match ignoring case.
const QString keyText[kKeyCount] = {
    QStringLiteral("language name"),
    QStringLiteral("sort as in"),
    QStringLiteral("preference"),
    QStringLiteral("hyphen breaks word"),
    QStringLiteral("Windows codepage"),
    QStringLiteral("Dos codepage"),
    QStringLiteral("font name"),
    QStringLiteral("font character set"),
    QStringLiteral("font size"),
    QStringLiteral("extra ANSI symbols within a word"),
    QStringLiteral("allow extra symbols at start of word"),
    QStringLiteral("allow extra symbols at end of word"),
};

// Drops blanks and control characters (everything up to U+0020) at both ends.
QStringView trimBlanks(QStringView s)
{
    qsizetype b = 0;
    qsizetype e = s.size();
    while (b < e && s[b].unicode() <= 0x20)
        ++b;
    while (e > b && s[e - 1].unicode() <= 0x20)
        --e;
    // Same trimming rule as kv::trimmedControls.
    return s.mid(b, e - b);
}

// A decimal Int32 after optional leading blanks and sign; false for anything
// else, including values outside the Int32 range.
bool parseInt32(QStringView s, int32_t& out)
{
    qsizetype i = 0;
    // Only leading blanks are skipped, so "12 " fails. Values reach this from a trimmed line, so
    // blanks after them are already gone, and " 1252" after "=" still parses.
    while (i < s.size() && s[i].unicode() <= 0x20)
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i] == u'-';
        ++i;
    }
    if (i == s.size())
        return false;
    int64_t value = 0;
    for (; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        if (c < u'0' || c > u'9')
            return false;
        value = value * 10 + (c - u'0');
        // One above INT32_MAX is let through so that "-2147483648" stays in range after negation.
        if (value > int64_t(INT32_MAX) + 1)
            return false;
    }
    if (negative)
        value = -value;
    if (value > INT32_MAX || value < INT32_MIN)
        return false;
    out = int32_t(value);
    return true;
}

// True for a yes as this file or an older one holds it.
bool isYes(const QString& value)
{
    return value.compare(kFileYes, Qt::CaseInsensitive) == 0
        || value.compare(_KVYes, Qt::CaseInsensitive) == 0;
}

void setText(char16_t* field, std::size_t capacity, const QString& value, int maxUnits)
{
    kv::setFixedString(field, capacity, kv::leftWhole(value, maxUnits));
}

QString languageName(const Tfixed_lang_details32& d)
{
    return kv::fixedString(d.languageName, std::size(d.languageName));
}

// Applies one key's value to a language read from the file.
void applyValue(Tfixed_lang_details32& d, Key key, const QString& value)
{
    int32_t n = 0;
    // Each key only sets its field. A value that fails to parse leaves the field as it was (zero
    // in a blank record). When a key repeats, the later line wins, except that a yes flag, once
    // set, stays set.
    switch (key) {
    case kLanguageName:
        setText(d.languageName, std::size(d.languageName), value, kMaxNameUnits);
        break;
    case kSortAsIn:
        // The system's name for the locale is taken after the whole file is read
        // (TLinguaKvane::takeSystemNames).
        if (parseInt32(value, n))
            d.lcid = n;
        break;
    case kPreference:
        for (uint8_t p : { lpMain, lpAlternative, lpAvailable })
            if (value == PreferenceText(p))
                d.preference = p;
        break;
    case kHyphenBreaksWord:
        if (isYes(value))
            d.hyphenBreaksWord = 1;
        break;
    case kWindowsCodepage:
        if (parseInt32(value, n))
            d.windowsCodePage = uint16_t(n & 0xFFFF);
        break;
    case kDosCodepage:
        if (parseInt32(value, n))
            d.dosCodePage = uint16_t(n & 0xFFFF);
        break;
    case kFontName:
        setText(d.fontName, std::size(d.fontName), value, kMaxFontNameUnits);
        break;
    case kFontCharacterSet:
        if (parseInt32(value, n))
            d.fontCharset = uint8_t(n & 0xFF);
        break;
    case kFontSize:
        if (parseInt32(value, n))
            d.fontSize = uint8_t(n & 0xFF);
        break;
    case kExtraSymbols:
        setText(d.extraSymbols, std::size(d.extraSymbols), value, kMaxSymbolUnits);
        break;
    case kAllowAtStart:
        if (isYes(value))
            d.extraSymbolsAtStart = 1;
        break;
    case kAllowAtEnd:
        if (isYes(value))
            d.extraSymbolsAtEnd = 1;
        break;
    case kKeyCount:
        break;
    }
}

// The key a line sets and its value: the first key the line begins with
// (case-sensitive) whose rest, after blanks, is "=" and a non-empty value.
bool matchKeyLine(QStringView line, Key& key, QString& value)
{
    for (int k = 0; k < kKeyCount; ++k) {
        if (!line.startsWith(keyText[k]))
            continue;
        const QStringView rest = trimBlanks(line.mid(keyText[k].size()));
        if (!rest.startsWith(u'='))
            continue;
        // "key =" with nothing after it is skipped, so an empty value is never applied.
        if (rest.size() == 1)
            continue;
        key = Key(k);
        value = rest.mid(1).toString();
        return true;
    }
    return false;
}

QString absoluteName(const QString& fileName)
{
    // The absolute path is the key of unreadableFiles_.
    return QFileInfo(fileName).absoluteFilePath();
}

// Filled by createSuiteLanguages and emptied by freeSuiteLanguages. takeSystemNames collects the
// ids itself when this is empty.
std::vector<uint32_t> localeIds;

} // namespace

QString PreferenceText(uint8_t preference)
{
    switch (preference) {
    case lpNotInstalled:
        return QStringLiteral("language not installed in system");
    case lpAvailable:
        return QStringLiteral("available language");
    case lpAlternative:
        return QStringLiteral("alternative language");
    case lpMain:
        return QStringLiteral("main language");
    default:
        // An unknown preference gives an empty text. SavedToText then writes "preference=", which
        // matchKeyLine ignores on reading back.
        return {};
    }
}

// ---- TLinguaKvaneHolder ------------------------------------------------------------

TLinguaKvaneHolder::TLinguaKvaneHolder()
{
    // Every field is zero, so all names are empty and all flags are off.
    std::memset(&data, 0, sizeof data);
}

TLinguaKvaneHolder::TLinguaKvaneHolder(const Tfixed_lang_details32& details)
{
    // The record is copied byte for byte.
    std::memcpy(&data, &details, sizeof data);
}

std::unique_ptr<TLinguaKvaneHolder> TLinguaKvaneHolder::Create(const Tfixed_lang_details32& details)
{
    return std::make_unique<TLinguaKvaneHolder>(details);
}

std::unique_ptr<TLinguaKvaneHolder> TLinguaKvaneHolder::CreateBlank()
{
    return std::make_unique<TLinguaKvaneHolder>();
}

void TLinguaKvaneHolder::SavedToText(QStringList& list) const
{
    const QString name = languageName(data);
    auto yesNo = [](uint8_t b) { return b ? kFileYes : kFileNo; };
    auto line = [&](Key k, const QString& value) { list.append(keyText[k] + u'=' + value); };
    // The section header shows the stored name. An empty name still writes "[]", which reading
    // back takes as a section.
    list.append(u'[' + name + u']');
    line(kLanguageName, name);
    line(kSortAsIn, QString::number(data.lcid));
    line(kPreference, PreferenceText(data.preference));
    line(kHyphenBreaksWord, yesNo(data.hyphenBreaksWord));
    line(kWindowsCodepage, QString::number(data.windowsCodePage));
    line(kDosCodepage, QString::number(data.dosCodePage));
    line(kFontName, kv::fixedString(data.fontName, std::size(data.fontName)));
    line(kFontCharacterSet, QString::number(data.fontCharset));
    line(kFontSize, QString::number(data.fontSize));
    line(kExtraSymbols, kv::fixedString(data.extraSymbols, std::size(data.extraSymbols)));
    line(kAllowAtStart, yesNo(data.extraSymbolsAtStart));
    line(kAllowAtEnd, yesNo(data.extraSymbolsAtEnd));
    list.append(QString());
}

// ---- TLinguaKvane ------------------------------------------------------------------

TLinguaKvane::TLinguaKvane() = default;
TLinguaKvane::~TLinguaKvane() = default;

TLinguaKvaneHolder* TLinguaKvane::Items(int index)
{
    // Out of range gives null rather than failing.
    return index >= 0 && index < Count() ? items_[size_t(index)].get() : nullptr;
}

const TLinguaKvaneHolder* TLinguaKvane::Items(int index) const
{
    return index >= 0 && index < Count() ? items_[size_t(index)].get() : nullptr;
}

void TLinguaKvane::Clear()
{
    items_.clear();
    CurrentLangNum = -1;
}

int TLinguaKvane::AddALanguage(const Tfixed_lang_details32& details)
{
    items_.push_back(TLinguaKvaneHolder::Create(details));
    // The new language is appended without sorting, and the current language does not change.
    return Count() - 1;
}

bool TLinguaKvane::GetLanguageDetails(int index, Tfixed_lang_details32& details) const
{
    const TLinguaKvaneHolder* h = Items(index);
    if (!h)
        return false;
    std::memcpy(&details, &h->data, sizeof details);
    return true;
}

bool TLinguaKvane::SetLanguageDetails(int index, const Tfixed_lang_details32& details)
{
    TLinguaKvaneHolder* h = Items(index);
    if (!h)
        return false;
    std::memcpy(&h->data, &details, sizeof details);
    return true;
}

int32_t TLinguaKvane::IndexOfLanguageName(const QString& name) const
{
    // Names are compared ignoring case, and the first match wins.
    for (int i = 0; i < Count(); ++i)
        if (languageName(items_[size_t(i)]->data).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

bool TLinguaKvane::RemoveALanguage(const QString& name)
{
    const int32_t i = IndexOfLanguageName(name);
    if (i < 0)
        return false;
    items_.erase(items_.begin() + i);
    SetCurrentNumToPreferred();
    // If the removed language was the only main one, the first remaining language becomes main and
    // current.
    if (CurrentLangNum < 0 && !items_.empty()) {
        CurrentLangNum = 0;
        items_.front()->data.preference = lpMain;
    }
    return true;
}

void TLinguaKvane::SetCurrentNumToPreferred()
{
    CurrentLangNum = -1;
    for (int i = 0; i < Count(); ++i)
        if (items_[size_t(i)]->data.preference == lpMain) {
            CurrentLangNum = i;
            return;
        }
}

void TLinguaKvane::SetLangPreference(const QString& name, uint8_t preference)
{
    const int32_t i = IndexOfLanguageName(name);
    if (i < 0)
        return;
    // Making a language main first demotes every other main language to alternative.
    if (preference == lpMain)
        for (auto& h : items_)
            if (h->data.preference == lpMain)
                h->data.preference = lpAlternative;
    items_[size_t(i)]->data.preference = preference;
}

QString TLinguaKvane::NamesOfAllLanguages() const
{
    QStringList names;
    for (const auto& h : items_)
        names.append(languageName(h->data));
    return names.join(u'\t');
}

bool TLinguaKvane::keepsUnreadableFile(const QString& fileName) const
{
    // A remembered file that no longer exists may be written again.
    if (unreadableFiles_.isEmpty() || !QFileInfo::exists(fileName))
        return false;
    if (unreadableFiles_.contains(absoluteName(fileName)))
        return true;
    // The file may be named another way than when it was remembered, so each entry is also checked
    // with sameFile.
    for (const QString& f : unreadableFiles_)
        if (kv::sameFile(f, fileName))
            return true;
    return false;
}

bool TLinguaKvane::LoadedFromFile(const QString& fileName)
{
    Clear();
    const QString key = absoluteName(fileName);
    // A missing file is not marked unreadable, so it can still be created by a save.
    if (!QFileInfo::exists(fileName))
        return false;
    QFile f(fileName);
    QByteArray bytes;
    bool ok = QFileInfo(fileName).isFile() && f.open(QIODevice::ReadOnly);
    if (ok) {
        bytes = f.readAll();
        ok = f.error() == QFileDevice::NoError;
    }
    if (!ok) {
        unreadableFiles_.insert(key);
        return false;
    }
    // The system's ANSI code page is passed to decodeTextFile alongside the bytes.
    const QString text = kv::decodeTextFile(bytes, kv::systemAnsiCodePage());
    static const QRegularExpression lineEnd(QStringLiteral("\r\n|\r|\n"));
    LoadFromStrings(text.split(lineEnd));
    // An empty or blank file loads as no languages and counts as read.
    if (items_.empty() && !text.trimmed().isEmpty()) {
        // Something that holds no language at all is damaged (or no languages
        // file): it is not read, and not replaced.
        unreadableFiles_.insert(key);
        return false;
    }
    unreadableFiles_.remove(key);
    return true;
}

bool TLinguaKvane::ReplacedFromFile(const QString& fileName)
{
    TLinguaKvane read;
    // The file is read into a temporary list, so a failed read leaves this list unchanged.
    if (!read.LoadedFromFile(fileName))
        return false;
    items_ = std::move(read.items_);
    CurrentLangNum = read.CurrentLangNum;
    unreadableFiles_.remove(absoluteName(fileName));
    return true;
}

bool TLinguaKvane::SavedToFile(const QString& fileName)
{
    // A file that exists but could not be read is not overwritten.
    if (keepsUnreadableFile(fileName))
        return false;
    QStringList lines;
    SaveToStrings(lines);
    // The file is written as UTF-16 LE with a mark and CR LF line ends, through
    // saveFileAtomically.
    if (!kv::saveFileAtomically(fileName, kv::encodeUtf16LeWithBom(kv::joinCrlf(lines))))
        return false;
    unreadableFiles_.remove(absoluteName(fileName));
    return true;
}

void TLinguaKvane::LoadFromStrings(const QStringList& lines)
{
    TLinguaKvaneHolder* current = nullptr;
    for (const QString& raw : lines) {
        // This does not clear the list first, so new languages are appended to what is already
        // there.
        const QStringView line = trimBlanks(raw);
        if (line.isEmpty())
            continue;
        // A section line only starts a new blank record, and its text is not used. A name comes
        // only from "language name=", or later from takeSystemNames.
        if (line.startsWith(u'[') && line.endsWith(u']')) {
            items_.push_back(TLinguaKvaneHolder::CreateBlank());
            current = items_.back().get();
            continue;
        }
        // Key lines before the first section are ignored.
        if (!current)
            continue;
        Key key;
        QString value;
        if (matchKeyLine(line, key, value))
            applyValue(current->data, key, value);
    }
    takeSystemNames();
    // Higher preference values sort first, and equal preferences sort by name ignoring case. The
    // sort is stable, so names that compare equal keep their file order.
    std::stable_sort(items_.begin(), items_.end(), [](const auto& a, const auto& b) {
        if (a->data.preference != b->data.preference)
            return a->data.preference > b->data.preference;
        return languageName(a->data).compare(languageName(b->data), Qt::CaseInsensitive) < 0;
    });
    SetCurrentNumToPreferred();
}

void TLinguaKvane::takeSystemNames()
{
    // The names the system gives its locales, made only when a stored name needs them.
    std::optional<QSet<QString>> systemNames;
    // The set of system names is built once, and only when a stored name has to be checked.
    const auto isSystemNameOfALocale = [&](const QString& name) {
        if (!systemNames) {
            systemNames.emplace();
            const std::vector<uint32_t>& known
                = kv::systemLocaleIds().empty() ? kv::collectSystemLocaleIds() : kv::systemLocaleIds();
            for (uint32_t id : known)
                systemNames->insert(kv::lcidDisplayName(id).toCaseFolded());
        }
        return systemNames->contains(name.toCaseFolded());
    };
    for (auto& h : items_) {
        Tfixed_lang_details32& d = h->data;
        if (d.lcid == 0)
            continue;
        const QString systemName = kv::lcidDisplayName(uint32_t(d.lcid));
        const QString stored = languageName(d);
        // A system name of 51 units or more is skipped rather than cut to fit the 50-unit name.
        if (systemName.isEmpty() || systemName == stored || systemName.size() >= 51)
            continue;
        // A name the user gave (one that names no locale of the system) is kept, and so is
        // any name whose replacement another language of the list already has: two
        // languages never end up under one name.
        if (!stored.isEmpty() && !isSystemNameOfALocale(stored))
            continue;
        if (IndexOfLanguageName(systemName) >= 0)
            continue;
        // An empty stored name, or one that is another locale's system name, takes this language's
        // system name.
        setText(d.languageName, std::size(d.languageName), systemName, kMaxNameUnits);
    }
}

void TLinguaKvane::SaveToStrings(QStringList& lines) const
{
    for (const auto& h : items_)
        h->SavedToText(lines);
}

// ---- Start-up and shut-down --------------------------------------------------------

namespace kv {

std::vector<uint32_t> collectSystemLocaleIds()
{
    std::vector<uint32_t> ids;
    const int32_t n = uloc_countAvailable();
    ids.reserve(size_t(std::max(n, 0)));
    for (int32_t i = 0; i < n; ++i) {
        const char* name = uloc_getAvailable(i);
        if (!name)
            continue;
        // uloc_getLCID gives 0 for locales with no id, and those are left out.
        const uint32_t lcid = uloc_getLCID(name);
        if (lcid != 0)
            ids.push_back(lcid);
    }
    std::sort(ids.begin(), ids.end());
    // Several locale names can share one id, so duplicates are removed after sorting.
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

const std::vector<uint32_t>& systemLocaleIds()
{
    return localeIds;
}

void createSuiteLanguages()
{
    // Calling this again keeps the existing list and cache.
    if (!SuiteLanguages)
        SuiteLanguages = new TLinguaKvane;
    if (localeIds.empty())
        localeIds = collectSystemLocaleIds();
}

void freeSuiteLanguages()
{
    delete SuiteLanguages;
    SuiteLanguages = nullptr;
    localeIds.clear();
    localeIds.shrink_to_fit();
}

QString languagesFileName()
{
    const QString folder = GetUserReadWriteFolder();
    if (folder.isEmpty())
        return QString(); // no usable user folder: no languages file anywhere else
    // Formats to "KV7_language_choices.ini" in the user folder.
    return folder + u'/' + Format(QStringLiteral("KV%d_language_choices.ini"), { 7 });
}

Tfixed_lang_details32 mainLanguageDetails(const TLinguaKvane* languages)
{
    TLinguaKvane fromFile;
    // With no list given, the languages file is read into a local list. The details are returned
    // by value, so nothing refers to that list afterwards.
    if (!languages) {
        const QString file = languagesFileName();
        if (!file.isEmpty() && QFileInfo(file).isFile())
            fromFile.LoadedFromFile(file);
        languages = &fromFile;
    }
    for (int i = 0; i < languages->Count(); ++i)
        if (languages->Items(i)->data.preference == lpMain)
            return languages->Items(i)->data;
    // When no language is main, the language of the stored text settings is used.
    TTextsett_rec32 settings;
    GetTextSettings(settings);
    return settings.lang;
}

int followMainLanguageCodePages(const TLinguaKvane* languages)
{
    const Tfixed_lang_details32 main = mainLanguageDetails(languages);
    // An lcid of 0 or below falls back to 1033.
    const uint32_t lcid = main.lcid > 0 ? uint32_t(main.lcid) : 1033u;
    // A stored code page is used only when it is above CP_OEMCP and known. Otherwise the code page
    // is derived from the lcid.
    const int ansi = main.windowsCodePage > CP_OEMCP && isKnownCodePage(main.windowsCodePage)
        ? int(main.windowsCodePage)
        : ansiCodePageForLcid(lcid);
    const int oem = main.dosCodePage > CP_OEMCP && isKnownCodePage(main.dosCodePage) ? int(main.dosCodePage)
                                                                                      : oemCodePageForLcid(lcid);
    setSystemCodePages(ansi, oem);
    // The answer is the ANSI code page as it stands after setting, read back with
    // systemAnsiCodePage.
    return systemAnsiCodePage();
}

} // namespace kv
