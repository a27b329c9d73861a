#pragma once
// Unit: font_stuff (installed fonts by character-set group)
// The installed fonts, listed once per character-set group, and the rules that
// pick the font offered for a language.
//
// At start-up the program creates the fifteen lists (CreateOrFreeFontLists(1))
// and fills them from the installed font families (EnumerateFontsByCharset):
// each family goes into every group whose script it writes. The lists are not
// read again while the program runs. The language window asks FontsForLanguage
// for the names to offer and the one to select.
//
// The desktop's font database tells which families write Vietnamese, Korean,
// Chinese, Japanese, Arabic, Greek, Cyrillic, Hebrew and Thai. It puts every
// Latin-script family into one writing system, so the Eastern European, Baltic,
// Turkish and Western groups take only the Latin families that hold the
// letters those languages need (a coverage test of the family's own font
// file, not of a substitute).
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// Font types kept with each name (the values the desktop's font enumeration uses).
inline constexpr int kRasterFontType = 1;
inline constexpr int kTrueTypeFontType = 4;

// One face of a group's list.
struct TFontListEntry {
    QString name;
    int fontType = kTrueTypeFontType;
};

// A group's list: sorted by name ignoring case, each name once.
using TFontList = std::vector<TFontListEntry>;

// 1 creates the fifteen lists (empty); 0 frees them (and logs "quit font_stuff, ").
void CreateOrFreeFontLists(int action);
// True between CreateOrFreeFontLists(1) and (0).
bool FontListsExist();
// The list of a group (0..14); an empty list for other groups or when the lists
// do not exist.
const TFontList& FontListOfGroup(int group);

// Empties every list, then adds every installed family once per group whose
// script it writes (through AddEnumeratedFont). Needs the application's GUI.
void EnumerateFontsByCharset();

// The enumeration's step: a face whose name begins with "@" (a vertical face)
// is skipped; any other is added (once, kept whole) with its font type to the
// list of CharsetGroup(charset). Nothing happens while the lists do not exist.
void AddEnumeratedFont(const QString& face, uint8_t charset, int fontType);

// What the language window's font combo box shows for a language.
struct TFontChoice {
    QStringList names; // the offered names, in list order
    QList<int> fontTypes; // the font type of each name
    int selected = -1; // the index to select; -1 for none
    bool noFonts() const { return names.isEmpty(); }
};

// The fill rules: every non-empty name of the list, in order; selected is the
// language's stored face when it is offered (ignoring case), else the first of
// the fallback faces that is offered, else the first name; -1 when nothing is
// offered.
TFontChoice FontsForLanguage(
    const TFontList& list, const QString& storedFace, const QStringList& fallbackFaces);
// The same for a group of the installed fonts, with the standard fallbacks.
TFontChoice FontsForLanguage(int group, const QString& storedFace);

// The standard fallbacks: "Tahoma", then the desktop's general font family.
QStringList StandardFallbackFaces();

// The letters a Latin-script family must hold to serve a group (9, 10, 11 or 14);
// empty for the other groups.
QString CoverageSampleOfGroup(int group);
