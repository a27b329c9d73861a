/*
 * The holder's methods keep the stored lines and the character-type flags in step: Clear and
 * SetText rebuild Wchar_kinds_start after the base class has taken the text. SaveToFile chooses
 * between the scrambled bytes and the lines. FoundInText narrows the held text to the filter's
 * place before searching it.
 */
#include "recaster_text_holder.h"

#include "char_types.h"
#include "kv_files.h"

void TPlainTextReaderCType1::Clear()
{
    TPossiblyDodgyTextStringlist::Clear();
    // An empty holder keeps just the two trailing 0 entries, the same shape SetText gives an empty
    // text.
    Wchar_kinds_start.assign(2, 0);
}

QString TPlainTextReaderCType1::Text() const
{
    return TPossiblyDodgyTextStringlist::Text();
}

void TPlainTextReaderCType1::SetText(const QString& text)
{
    TPossiblyDodgyTextStringlist::SetText(text);
    // The vector is zeroed and sized two past the text before filling, so the two entries after
    // the flags of the last unit stay 0.
    Wchar_kinds_start.assign(size_t(text.size()) + 2, 0);
    kv::fillCharTypes(
        reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size()), Wchar_kinds_start.data());
}

bool TPlainTextReaderCType1::SaveToFile(
    const QString& FileName, const kv::TextEncodingInfo& Encoding, QString* error) const
{
    // With Encrypted set, Encoding is not used; the scrambled bytes are written as they are.
    if (Encrypted)
        return kv::saveFileAtomically(FileName, encrypted_string, error);
    return TPossiblyDodgyTextStringlist::SaveToFile(FileName, Encoding, error);
}

bool TPlainTextReaderCType1::FoundInText(const QStringList& AStrings, const QString& before_string,
    const QString& between1_string, const QString& between2_string, QString& StringFound,
    TFileFilterPlaceType place, bool try_them_all) const
{
    const QString text = Text();
    QStringView part(text);
    switch (place) {
    case TFFP_anywhere:
        break;
    case TFFP_before: {
        // An empty before_string gives -1 and so no match; for "abc#def" with "#", the part
        // searched is "abc".
        const qsizetype at = before_string.isEmpty() ? -1 : text.indexOf(before_string);
        if (at < 0)
            return false;
        part = part.left(at);
        break;
    }
    case TFFP_between: {
        if (between1_string.isEmpty() || between2_string.isEmpty())
            return false;
        const qsizetype from = text.indexOf(between1_string);
        if (from < 0)
            return false;
        // The second marker is searched from the end of the first, so for "x[a]y" with "[" and
        // "]": from 1, start 2, to 3, part "a".
        const qsizetype start = from + between1_string.size();
        const qsizetype to = text.indexOf(between2_string, start);
        if (to < 0)
            return false;
        part = part.mid(start, to - start);
        break;
    }
    }
    // Without try_them_all, AStrings is not looked at and StringFound is left as it is.
    if (!try_them_all)
        return !StringFound.isEmpty() && part.contains(StringFound);
    for (const QString& s : AStrings) {
        if (!s.isEmpty() && part.contains(s)) {
            StringFound = s;
            return true;
        }
    }
    return false;
}
