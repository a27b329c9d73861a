#pragma once
// What the language window decides, without its widgets: how the detail
// controls change a language's record, which languages the system offers, how
// new languages are made, and what closing the window asks.
//
// The window reads its controls into a TLanguageDetailControls and lets
// ApplyDetailControls carry the differences into the language's 1040-byte
// record; the window then stores the record in SuiteLanguages. Nothing here
// talks to the hub or the controller.
#include "dialog_routines.h"
#include "suite_languages.h"
#include "kvhub7_records.h"

#include <QString>

#include <cstdint>
#include <vector>

// Limits of the detail fields.
inline constexpr int kMinFontSize = 8;
inline constexpr int kMaxFontSize = 30;
inline constexpr int kMaxFaceUnits = 100;
inline constexpr int kMaxLanguageNameUnits = 50;
inline constexpr int kMaxSymbolUnits = 10;

// The values of the window's detail controls.
struct TLanguageDetailControls {
    int fontSize = 10; // the size spin
    QString selectedFont; // the font combo's selection; empty when none
    bool allowAtStart = false; // "allow at start of word"
    bool allowAtEnd = false; // "allow to right end of word"
    bool hyphensAllowedInWords = false; // shows the inverse of "hyphen breaks word"
    QString symbols; // the "symbols within word" edit
};

// The controls as they show a language.
TLanguageDetailControls DetailControlsFor(const Tfixed_lang_details32& details);

// Carries every control that differs from the record into it and returns the
// number of changes: (1) the size (stored as at least 8), (2) the font when one
// is selected (at most 100 units), (3) allowed at start, (4) allowed at the end,
// (5) the symbols in their stored form, (6) the hyphen rule.
int ApplyDetailControls(const TLanguageDetailControls& controls, Tfixed_lang_details32& details);

// The symbols as a record stores them (at most 10 units); the symbols edit's
// text of a record's symbols (readable forms "<Tab>" and "<Enter>" for TAB and
// CR LF); and the stored form of an edit's text (readable forms turned into
// their characters, at most 10 units).
QString StoredSymbolsOf(const Tfixed_lang_details32& details);
QString SymbolsForEdit(const Tfixed_lang_details32& details);
QString StoredSymbolsOf(const QString& editText);

// Fields of a record read as text.
QString LanguageNameOf(const Tfixed_lang_details32& details);
QString FontFaceOf(const Tfixed_lang_details32& details);

// A language the system has data for.
struct TSystemLanguage {
    QString name;
    uint32_t lcid = 0;
};
// The system's languages (every locale with a language id), sorted by name
// ignoring case.
std::vector<TSystemLanguage> SystemLanguages();

// A system language added to the suite: a copy of the template (the hub's
// current language) named after it (at most 50 units), sorting by its locale,
// as an alternative language, with the locale's Windows and DOS code pages and
// the font character set of its script.
Tfixed_lang_details32 DetailsForSystemLanguage(
    const Tfixed_lang_details32& templateDetails, const QString& name, uint32_t lcid);

// Why a new language name cannot be used.
enum class TNewNameProblem { None, Empty, InUse };
// The name as the edit keeps it (trimmed) is checked against the list.
TNewNameProblem NewLanguageNameProblem(const QString& trimmedName, const TLinguaKvane& languages);

// True when some language is the main one (preference 3).
bool HasMainLanguage(const TLinguaKvane& languages);

// The question asked when the window closes; none when there is a main
// language and nothing is unsaved.
struct TCloseQuestion {
    bool ask = false;
    QString text;
};
TCloseQuestion CloseQuestionFor(bool hasMain, bool modified);

// What closing does after the answer: Cancel keeps the window, Yes saves first
// (and keeps the window open when the save fails), No closes without saving.
enum class TCloseStep { KeepOpen, SaveThenClose, CloseWithoutSaving };
TCloseStep CloseStepFor(kv::DialogAnswer answer);
