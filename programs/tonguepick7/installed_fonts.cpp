/*
 * Keeps one sorted list of installed font families per character-set group, with no name twice,
 * and decides which names a language's font box offers and which one it selects. The lists live in
 * one heap array that CreateOrFreeFontLists creates and frees. While that array is absent, every
 * reader gets an empty list and every writer does nothing. EnumerateFontsByCharset fills the lists
 * group by group from the desktop font database through AddEnumeratedFont. FontsForLanguage turns
 * one group's list into names, font types and a selected index.
 */
#include "installed_fonts.h"

#include "log_file.h"
#include "charset_groups.h"

#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QRawFont>

#include <algorithm>
#include <array>
#include <memory>

namespace {

using FontLists = std::array<TFontList, kv::kCharsetGroupCount>;
// Null before CreateOrFreeFontLists(1) and after CreateOrFreeFontLists(0); every function below
// checks it before touching the lists.
std::unique_ptr<FontLists> g_lists;

// A function-local static, so FontListOfGroup can return a reference that stays valid after the
// call, even for a bad group or absent lists.
const TFontList& emptyList()
{
    static const TFontList empty;
    return empty;
}

bool lessIgnoringCase(const TFontListEntry& entry, const QString& name)
{
    return entry.name.compare(name, Qt::CaseInsensitive) < 0;
}

// Uses a binary search in the same case-blind order the list is kept in, so the insert keeps it
// sorted. A name that differs only in case from one already present (for example "arial" after
// "Arial") is dropped, and the first entry keeps its font type.
void addSorted(TFontList& list, const QString& name, int fontType)
{
    auto at = std::lower_bound(list.begin(), list.end(), name, lessIgnoringCase);
    if (at != list.end() && at->name.compare(name, Qt::CaseInsensitive) == 0)
        return; // each name once
    list.insert(at, TFontListEntry { name, fontType });
}

// The writing system of a group whose script the font database tells apart;
// Latin for the four groups refined by coverage.
QFontDatabase::WritingSystem writingSystemOfGroup(int group)
{
    switch (group) {
    case 0:
        return QFontDatabase::Vietnamese;
    case 1:
    case 2:
        return QFontDatabase::Korean;
    case 3:
        return QFontDatabase::TraditionalChinese;
    case 4:
        return QFontDatabase::SimplifiedChinese;
    case 5:
        return QFontDatabase::Japanese;
    case 6:
        return QFontDatabase::Arabic;
    case 7:
        return QFontDatabase::Greek;
    case 8:
        return QFontDatabase::Cyrillic;
    case 12:
        return QFontDatabase::Hebrew;
    case 13:
        return QFontDatabase::Thai;
    default:
        return QFontDatabase::Latin;
    }
}

// True when the family's own font (not a substitute) holds every letter of the sample.
bool familyHolds(const QRawFont& raw, const QString& family, const QString& sample)
{
    // Compares the loaded font's own family with the one asked for. If the font system resolved
    // the family to some other font, the test fails even when that other font holds every sample
    // letter.
    if (!raw.isValid() || raw.familyName().compare(family, Qt::CaseInsensitive) != 0)
        return false;
    for (QChar c : sample)
        if (!raw.supportsCharacter(c))
            return false;
    return true;
}

} // namespace

void CreateOrFreeFontLists(int action)
{
    // Calling with 1 again keeps the existing lists. Calling with 0 frees and logs even when no
    // lists exist. Any other action does nothing.
    if (action == 1) {
        if (!g_lists)
            g_lists = std::make_unique<FontLists>();
    } else if (action == 0) {
        g_lists.reset();
        AddToLogFile(QStringLiteral("quit font_stuff, "));
    }
}

bool FontListsExist()
{
    return g_lists != nullptr;
}

const TFontList& FontListOfGroup(int group)
{
    if (!g_lists || group < 0 || group >= kv::kCharsetGroupCount)
        return emptyList();
    return (*g_lists)[std::size_t(group)];
}

void AddEnumeratedFont(const QString& face, uint8_t charset, int fontType)
{
    if (!g_lists || face.isEmpty() || face.startsWith(u'@'))
        return;
    // The enumeration passes each group's own character set, and the table's sets are all
    // different, so the family lands in that same group. Set 0 and any unknown set go to group 14.
    addSorted((*g_lists)[std::size_t(CharsetGroup(charset))], face, fontType);
}

QString CoverageSampleOfGroup(int group)
{
    switch (group) {
    case 9: // a c-caron e-caron l-stroke o-double-acute r-caron u-ring z-caron a-breve t-cedilla
        return QStringLiteral(u"\u0105\u010D\u011B\u0142\u0151\u0159\u016F\u017E\u0103\u0163");
    case 10: // a e i u with macron, a e i u with ogonek or dot, l n k g with cedilla
        return QStringLiteral(u"\u0101\u0113\u012B\u016B\u0105\u0117\u012F\u0173\u013C\u0146\u0137\u0123");
    case 11: // g-breve, s-cedilla, dotless i, capital I with dot
        return QStringLiteral(u"\u011F\u011E\u015F\u015E\u0131\u0130");
    case 14: // e-acute n-tilde sharp s ae o-slash oe
        return QStringLiteral(u"\u00E9\u00F1\u00DF\u00E6\u00F8\u0153");
    default:
        return {};
    }
}

void EnumerateFontsByCharset()
{
    if (!g_lists)
        return;
    const auto& groups = kv::charsetGroups();
    // Clearing first lets the enumeration run again without keeping families that have since gone.
    for (auto& list : *g_lists)
        list.clear();
    // The same Latin family comes up for groups 9, 10, 11 and 14. The cache loads its font once
    // and tests that font against each group's sample.
    QHash<QString, QRawFont> rawFonts; // one font file per Latin family
    for (int g = 0; g < kv::kCharsetGroupCount; ++g) {
        const QFontDatabase::WritingSystem system = writingSystemOfGroup(g);
        const QString sample = CoverageSampleOfGroup(g);
        // Groups 1 and 2 both ask for the Korean writing system, so a Korean family is added to
        // both lists.
        for (const QString& family : QFontDatabase::families(system)) {
            if (QFontDatabase::isPrivateFamily(family))
                continue;
            if (!sample.isEmpty()) {
                auto it = rawFonts.find(family);
                if (it == rawFonts.end())
                    it = rawFonts.insert(family, QRawFont::fromFont(QFont(family)));
                if (!familyHolds(*it, family, sample))
                    continue;
            }
            // Only two types are stored: smoothly scalable families as TrueType, all others as
            // raster.
            const int type = QFontDatabase::isSmoothlyScalable(family) ? kTrueTypeFontType : kRasterFontType;
            AddEnumeratedFont(family, groups[std::size_t(g)].charset, type);
        }
    }
}

TFontChoice FontsForLanguage(
    const TFontList& list, const QString& storedFace, const QStringList& fallbackFaces)
{
    TFontChoice choice;
    for (const TFontListEntry& entry : list) {
        if (entry.name.isEmpty())
            continue;
        choice.names.append(entry.name);
        choice.fontTypes.append(entry.fontType);
    }
    if (choice.names.isEmpty())
        return choice;
    // Matches offered names case-blind. An empty face matches nothing; empty names were already
    // left out above.
    auto indexOf = [&](const QString& face) {
        if (face.isEmpty())
            return -1;
        for (int i = 0; i < choice.names.size(); ++i)
            if (choice.names[i].compare(face, Qt::CaseInsensitive) == 0)
                return i;
        return -1;
    };
    // The stored face wins if offered. Otherwise the fallbacks are tried in order, and the first
    // one offered is taken. If none is offered, index 0 is used. For example, with the stored face
    // missing and only the second fallback offered, that fallback's index is selected.
    choice.selected = indexOf(storedFace);
    for (const QString& face : fallbackFaces) {
        if (choice.selected >= 0)
            break;
        choice.selected = indexOf(face);
    }
    if (choice.selected < 0)
        choice.selected = 0;
    return choice;
}

QStringList StandardFallbackFaces()
{
    QStringList faces { QStringLiteral("Tahoma") };
    // The general family is appended only when the database names one. If it is also Tahoma, the
    // duplicate changes nothing because the first match wins.
    const QString general = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
    if (!general.isEmpty())
        faces.append(general);
    return faces;
}

TFontChoice FontsForLanguage(int group, const QString& storedFace)
{
    return FontsForLanguage(FontListOfGroup(group), storedFace, StandardFallbackFaces());
}
