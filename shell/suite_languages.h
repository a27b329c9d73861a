#pragma once
// Unit: LinguasNoSistemaU (the suite's languages and the languages file)
// The languages the suite works in, and the languages file that keeps them.
//
// Each language is a 1040-byte Tfixed_lang_details32: its sorting locale (LCID),
// code pages, font, extra word characters, hyphen rule and preference (main,
// alternative, available). Every program holds one list, SuiteLanguages, from its
// start-up to its shut-down; the language settings program loads, edits and saves
// it.
//
// The languages file is UTF-16LE text with a byte-order mark and CR LF line ends:
// per language a "[name]" line, twelve "key=value" lines and an empty line (see
// docs/formats.md, "The languages file"). Yes/no values are written as "YES" and
// "NO" whatever the user's language, so any setting reads them back.
//
// A file that exists but could not be read is remembered: saving over it is
// refused, so a failed load followed by a save never replaces the user's
// languages with an empty or partial list.
#include "kvhub7_records.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <vector>

// How the suite treats a language (byte 43 of the language record).
enum Tlang_preference : uint8_t {
    lpNotInstalled = 0,
    lpAvailable = 1,
    lpAlternative = 2,
    lpMain = 3,
};

// The text of a preference: "main language", "alternative language",
// "available language", "language not installed in system"; "" for other values.
QString PreferenceText(uint8_t preference);

// One language of the list.
class TLinguaKvaneHolder {
public:
    // A language with all 1040 bytes zero.
    TLinguaKvaneHolder();
    // A language with a copy of the details.
    explicit TLinguaKvaneHolder(const Tfixed_lang_details32& details);

    static std::unique_ptr<TLinguaKvaneHolder> Create(const Tfixed_lang_details32& details);
    static std::unique_ptr<TLinguaKvaneHolder> CreateBlank();

    // The sorting locale.
    int32_t GetTheLCID() const { return data.lcid; }
    // The language's section of the languages file ("[name]", twelve key lines,
    // an empty line), appended to list.
    void SavedToText(QStringList& list) const;

    Tfixed_lang_details32 data;
};

// The suite's languages, owning their holders.
class TLinguaKvane {
public:
    TLinguaKvane();
    ~TLinguaKvane();
    TLinguaKvane(const TLinguaKvane&) = delete;
    TLinguaKvane& operator=(const TLinguaKvane&) = delete;

    // Index of the current language, -1 for none.
    int32_t CurrentLangNum = -1;

    int Count() const { return int(items_.size()); }
    // The language at the index, or nullptr outside 0..Count()-1.
    TLinguaKvaneHolder* Items(int index);
    const TLinguaKvaneHolder* Items(int index) const;

    // Frees all languages; no language is current.
    void Clear();
    // Appends a language with a copy of the details; returns its index.
    int AddALanguage(const Tfixed_lang_details32& details);
    // Copies the language's 1040 bytes into details; false (details untouched)
    // for an index outside the list.
    bool GetLanguageDetails(int index, Tfixed_lang_details32& details) const;
    // Overwrites the language's 1040 bytes; false for an index outside the list.
    bool SetLanguageDetails(int index, const Tfixed_lang_details32& details);
    // The first language whose name equals name ignoring case, else -1.
    int32_t IndexOfLanguageName(const QString& name) const;
    // Removes the named language (the first of that name). Afterwards the current
    // language is the first main one; when there is none and languages remain,
    // the first language becomes current and main. False when the name is unknown.
    bool RemoveALanguage(const QString& name);
    // CurrentLangNum := index of the first main language, else -1.
    void SetCurrentNumToPreferred();
    // Gives the named language the preference; making it main turns every other
    // main language into an alternative one. Unknown names change nothing.
    void SetLangPreference(const QString& name, uint8_t preference);
    // The names of all languages in list order, joined by TAB.
    QString NamesOfAllLanguages() const;

    // Replaces the list by the languages of the file. False, with an empty list,
    // when the file is missing or cannot be read, or holds text but no language
    // (a damaged file); a file that exists but cannot be read is then protected
    // from SavedToFile until it loads successfully. An empty file reads as an
    // empty list.
    bool LoadedFromFile(const QString& fileName);
    // The same, except that a file that does not read leaves the list (and the
    // current language) as it was.
    bool ReplacedFromFile(const QString& fileName);
    // Writes the list to the file (replacing it atomically). False when it cannot
    // be written, or when the file is one that exists but failed to load.
    bool SavedToFile(const QString& fileName);
    // Appends the languages of the lines, then sorts the whole list (main first,
    // then alternative, available, not installed; by name ignoring case within
    // each) and makes the first main language current.
    void LoadFromStrings(const QStringList& lines);
    // Appends every language's section to lines.
    void SaveToStrings(QStringList& lines) const;

    // True when SavedToFile refuses this file because it exists and failed to load.
    bool keepsUnreadableFile(const QString& fileName) const;

private:
    // After reading: a language whose stored name is empty, or is the system's name of
    // some locale, takes the system's name of its own sorting locale (when under 51
    // characters), unless another language of the list has that name already. A name
    // the user gave is kept.
    void takeSystemNames();

    std::vector<std::unique_ptr<TLinguaKvaneHolder>> items_;
    QSet<QString> unreadableFiles_; // absolute names of files that exist but failed to load
};

// The program's language list, from kv::createSuiteLanguages() to
// kv::freeSuiteLanguages(); nullptr outside that time.
extern TLinguaKvane* SuiteLanguages;

namespace kv {

// Start-up: creates SuiteLanguages (empty, no current language) and the list of
// the system's locale ids. Calling it again keeps what exists.
void createSuiteLanguages();
// Shut-down: frees SuiteLanguages and empties the list of locale ids.
void freeSuiteLanguages();

// The system's locale ids: the LCIDs of the locales the system has data for
// (ICU's available locales, each mapped to its LCID), distinct and ascending,
// without 0. Empty before createSuiteLanguages().
const std::vector<uint32_t>& systemLocaleIds();
// Builds that list afresh (what createSuiteLanguages() stores).
std::vector<uint32_t> collectSystemLocaleIds();

// The languages file: the user's read/write folder + "KV7_language_choices.ini";
// empty when the user folder cannot be made.
QString languagesFileName();

// The suite's main language: the first main language of `languages` (of the
// languages file when null), else the hub's current language.
Tfixed_lang_details32 mainLanguageDetails(const TLinguaKvane* languages = nullptr);

// The process's "system" ANSI and OEM code pages (CP_ACP, CP_OEMCP), by which every
// text without a byte-order mark that is not UTF-8 is read, become the main
// language's Windows and DOS code pages; a page the language leaves at 0 or the
// system does not know is its locale's default page. Every program calls it at
// start-up and when a window of it is activated, so a change of the main language
// is followed; the language settings program also as soon as it changes the main
// language. Answers the ANSI page now in force.
int followMainLanguageCodePages(const TLinguaKvane* languages = nullptr);

} // namespace kv
