/*
 * Converts between a language's fixed-size record and the values of the language window's detail
 * controls, and makes the window's other decisions: records for system languages, checks on new
 * names, and what closing asks. DetailControlsFor reads a record into control values.
 * ApplyDetailControls writes back only the fields that differ and counts them. Symbols exist in
 * two forms: a stored work string of at most 10 units and a readable edit text, converted through
 * the kv format routines. CloseQuestionFor builds the question from the main-language and modified
 * flags, and CloseStepFor turns the dialog's answer into the step to take.
 */
#include "tonguepick_work.h"

#include "resource_strings.h"
#include "codepages.h"
#include "charset_groups.h"
#include "kv_format.h"
#include "locale_order.h"
#include "search_syntax.h"

#include <algorithm>
#include <iterator>

QString LanguageNameOf(const Tfixed_lang_details32& details)
{
    // The field's element count comes from std::size, so the length read follows the array's
    // declared size rather than a separate constant.
    return kv::fixedString(details.languageName, std::size(details.languageName));
}

QString FontFaceOf(const Tfixed_lang_details32& details)
{
    return kv::fixedString(details.fontName, std::size(details.fontName));
}

QString StoredSymbolsOf(const Tfixed_lang_details32& details)
{
    return kv::fixedString(details.extraSymbols, std::size(details.extraSymbols));
}

QString SymbolsForEdit(const Tfixed_lang_details32& details)
{
    return kv::KVFormattedWorkStringToReadableString(StoredSymbolsOf(details));
}

QString StoredSymbolsOf(const QString& editText)
{
    // Truncation happens after the readable forms are turned into characters, so "<Tab>abc" stores
    // as four units (TAB, a, b, c), and "<Enter>" costs two units (CR LF).
    return kv::KVFormattedReadableStringToWorkString(editText).left(kMaxSymbolUnits);
}

TLanguageDetailControls DetailControlsFor(const Tfixed_lang_details32& details)
{
    TLanguageDetailControls c;
    c.fontSize = details.fontSize;
    c.selectedFont = FontFaceOf(details);
    c.allowAtStart = details.extraSymbolsAtStart != 0;
    c.allowAtEnd = details.extraSymbolsAtEnd != 0;
    // Inverted: a stored 0 means hyphens are allowed inside words, so the box shows checked.
    c.hyphensAllowedInWords = details.hyphenBreaksWord == 0;
    c.symbols = SymbolsForEdit(details);
    return c;
}

int ApplyDetailControls(const TLanguageDetailControls& controls, Tfixed_lang_details32& details)
{
    int changes = 0;
    // The comparison uses the raw control value before clamping: a control value of 5 against a
    // stored 10 counts as one change and stores 8; the clamp to 8..255 also keeps the value inside
    // uint8_t.
    if (controls.fontSize != details.fontSize) {
        ++changes;
        details.fontSize = uint8_t(std::clamp(controls.fontSize, kMinFontSize, 255));
    }
    // The face is cut to 100 units before comparing, so a longer selection whose first 100 units
    // equal the stored face counts as no change; an empty selection never overwrites the stored
    // face.
    const QString face = controls.selectedFont.left(kMaxFaceUnits);
    if (!face.isEmpty() && face != FontFaceOf(details)) {
        ++changes;
        kv::setFixedString(details.fontName, std::size(details.fontName), face);
    }
    if (controls.allowAtStart != (details.extraSymbolsAtStart != 0)) {
        ++changes;
        details.extraSymbolsAtStart = controls.allowAtStart ? 1 : 0;
    }
    if (controls.allowAtEnd != (details.extraSymbolsAtEnd != 0)) {
        ++changes;
        details.extraSymbolsAtEnd = controls.allowAtEnd ? 1 : 0;
    }
    // Comparing the stored forms means edit texts that convert to the same stored string, such as
    // a readable "<Tab>" and a typed TAB, do not count as a change.
    const QString symbols = StoredSymbolsOf(controls.symbols);
    if (symbols != StoredSymbolsOf(details)) {
        ++changes;
        kv::setFixedString(details.extraSymbols, std::size(details.extraSymbols), symbols);
    }
    // The box shows the inverse of "hyphen breaks word".
    if (controls.hyphensAllowedInWords == (details.hyphenBreaksWord != 0)) {
        ++changes;
        details.hyphenBreaksWord = controls.hyphensAllowedInWords ? 0 : 1;
    }
    // The count ranges from 0 to 6; zero means the record was left exactly as it was.
    return changes;
}

std::vector<TSystemLanguage> SystemLanguages()
{
    std::vector<TSystemLanguage> languages;
    for (uint32_t lcid : kv::systemLocaleIds()) {
        const QString name = kv::lcidDisplayName(lcid);
        // Locale ids with no display name are dropped from the list.
        if (!name.isEmpty())
            languages.push_back({ name, lcid });
    }
    // A stable sort keeps the system's order among names that are equal when case is ignored.
    std::stable_sort(
        languages.begin(), languages.end(), [](const TSystemLanguage& a, const TSystemLanguage& b) {
            return a.name.compare(b.name, Qt::CaseInsensitive) < 0;
        });
    return languages;
}

Tfixed_lang_details32 DetailsForSystemLanguage(
    const Tfixed_lang_details32& templateDetails, const QString& name, uint32_t lcid)
{
    // The copy keeps every template field that is not overwritten below, such as font, size and
    // symbol rules.
    Tfixed_lang_details32 details = templateDetails;
    kv::setFixedString(
        details.languageName, std::size(details.languageName), name.left(kMaxLanguageNameUnits));
    details.lcid = int32_t(lcid);
    details.preference = lpAlternative;
    details.windowsCodePage = uint16_t(kv::ansiCodePageForLcid(lcid));
    details.dosCodePage = uint16_t(kv::oemCodePageForLcid(lcid));
    details.fontCharset = CharsetForLanguage(int32_t(lcid));
    return details;
}

TNewNameProblem NewLanguageNameProblem(const QString& trimmedName, const TLinguaKvane& languages)
{
    if (trimmedName.isEmpty())
        return TNewNameProblem::Empty;
    // The check uses the name cut to 50 units, the form in which it would be stored, so a longer
    // name whose first 50 units match an existing language counts as in use.
    if (languages.IndexOfLanguageName(trimmedName.left(kMaxLanguageNameUnits)) >= 0)
        return TNewNameProblem::InUse;
    return TNewNameProblem::None;
}

bool HasMainLanguage(const TLinguaKvane& languages)
{
    for (int i = 0; i < languages.Count(); ++i)
        if (languages.Items(i)->data.preference == lpMain)
            return true;
    return false;
}

TCloseQuestion CloseQuestionFor(bool hasMain, bool modified)
{
    // The question says what Yes does (save the list, then close): No closes
    // without saving, Cancel keeps the window open.
    TCloseQuestion q;
    // With a main language and no changes, ask stays false and text stays empty.
    if (hasMain && !modified)
        return q;
    q.ask = true;
    const QString noMain = QStringLiteral("No language is marked as the main one.");
    const QString unsaved = QStringLiteral("The list has changes that are not saved.");
    // Example: no main language and unsaved changes gives both sentences, then " Save this list
    // and close?", the button explanation, " to mark one as the main language" and a final full
    // stop.
    if (!hasMain && modified)
        q.text = noMain + u' ' + unsaved;
    else if (!hasMain)
        q.text = noMain;
    else
        q.text = unsaved;
    q.text += QStringLiteral(" Save this list and close?\r\rYes saves and closes, No closes without "
                             "saving, Cancel keeps the window open");
    if (!hasMain)
        q.text += QStringLiteral(" to mark one as the main language");
    q.text += u'.';
    return q;
}

TCloseStep CloseStepFor(kv::DialogAnswer answer)
{
    // Every answer other than Yes and No, Cancel included, keeps the window open.
    switch (answer) {
    case kv::DialogAnswer::Yes:
        return TCloseStep::SaveThenClose;
    case kv::DialogAnswer::No:
        return TCloseStep::CloseWithoutSaving;
    default:
        return TCloseStep::KeepOpen;
    }
}
