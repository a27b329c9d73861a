// The holder's tag operations and the tag and marker lines of its notes.
#include "tag_handler.h"
#include "result_holder.h"

#include "resource_strings.h"
#include "kv_format.h"
#include "kvhub7.h"

namespace {

const QString kTab = QStringLiteral("\t");

// A marker as readable text: CR, LF and TAB written out.
QString readable(QString s)
{
    // Each control character becomes a backslash and a letter, so a marker of CR then LF is shown
    // as the four characters \r\n and cannot break the notes line it is written on.
    s.replace('\r', QStringLiteral("\\r"))
        .replace('\n', QStringLiteral("\\n"))
        .replace('\t', QStringLiteral("\\t"));
    return s;
}

} // namespace

void TKelvaneholder::ReCheckTags()
{
    ReplaceTagsWithDescriptions = GetReplaceTagsWithDescriptions();
    // The text tag handler carries the translate list too, so it alone is enough.
    if (TextTagHandler)
        TextTagHandler->LoadChangedTagLists();
}

void TKelvaneholder::StartProcessUsingTextTagHandler()
{
    if (!TextTagHandler)
        return;
    // With no tag handler there is nothing to reset; otherwise the multi-file state, the list of
    // tags seen and the parts-of-text state are all cleared before a new run.
    TextTagHandler->ClearBeforeMulti_fileProcessing();
    TextTagHandler->ClearArrayOfTagsPresent();
    TextTagHandler->ResetPartsOfTextForNewText();
}

QStringList TKelvaneholder::TagNotesLines() const
{
    QStringList lines;
    const TTextTagHandler* h = TextTagHandler;
    // The open and close arrays run in parallel and end at the first zero in open, so a zero at
    // index 0 means no unwanted tags; opens < and [ with closes > and ] give the pairs text "<...>
    // [...]" once the trailing space is trimmed.
    if (h && (h->fUnwantedTags.open[0] != 0)) {
        QString pairs;
        for (size_t i = 0; i < h->fUnwantedTags.open.size() && h->fUnwantedTags.open[i] != 0; ++i)
            pairs += QChar(h->fUnwantedTags.open[i]) + QStringLiteral("...")
                + QChar(h->fUnwantedTags.close[i]) + ' ';
        lines << kTab + Format(_KVXEqualsAndSpan, { _KVTagsToIgnore, pairs.trimmed(), GetIgnoreTagsSpan() });
    }
    if (h && GetTagsTranslateWanted() > 0)
        lines << kTab + Format(_KVTagsToTranslateHandled, { int(h->ArrayOfTranslationTagfileTags.size()) });
    if (h && GetTagsWanted() > 0)
        lines << kTab + Format(_KVTagsToKeepHandled, { int(h->ArrayOfTagfileTags.size()) });
    if (h && GetTagsExcludeWanted() > 0)
        lines << kTab + Format(_KVTagsToExcludeHandled, { int(h->ArrayOfTagFileExcludeTags.size()) });
    if (GetTextSelectingWithin()) {
        lines << kTab + _KVSelectingWithin;
        // Contexts are numbered 1 to 28; unused ones are skipped, and an extraFlag of 2 or more
        // lists the word as cut, anything lower as kept.
        for (int i = 1; i <= 28; ++i) {
            const TSelectEntry e = TSelectEntry::From(GetTextSelectWithinContext(i));
            if (!e.inUse())
                continue;
            const uint8_t mode = GetTextSelectWithinContext(i).extraFlag;
            lines << kTab + kTab + Format(mode >= 2 ? _KVCuttingX : _KVKeepingX, { e.word });
        }
        if (h && h->fparts_of_text_counts.cut_count > 0)
            lines << kTab + kTab + Format(_KVNCut, { h->fparts_of_text_counts.cut_count });
        if (h && h->fparts_of_text_counts.keep_count > 0)
            lines << kTab + kTab + Format(_KVNKept, { h->fparts_of_text_counts.keep_count });
    }
    return lines;
}

QStringList TKelvaneholder::MarkerNotesLines() const
{
    const QString* formats[8] = { &_KVSentenceStartMarkedBy, &_KVSentenceEndMarkedBy,
        &_KVParagraphStartMarkedBy, &_KVParagraphEndMarkedBy, &_KVHeadingStartMarkedBy,
        &_KVHeadingEndMarkedBy, &_KVSectionStartMarkedBy, &_KVSectionEndMarkedBy };
    QStringList lines;
    for (size_t m = 0; m < 8; ++m) {
        QString how = _KVNotMarked;
        if (TextTagHandler) {
            const TTextMarkerSetting& s = TextTagHandler->TextMarkerSettings[m];
            // Eight lines always come out, in the order of formats, which follows
            // TextMarkerSettings index by index; a marker reads auto when flagged automatic or
            // when its text is exactly auto, its readable text when not empty, and the not-marked
            // text otherwise or with no tag handler.
            if (s.automatic || s.text == "auto")
                how = QStringLiteral("auto");
            else if (!s.text.isEmpty())
                how = readable(s.text);
        }
        lines << kTab + Format(*formats[m], { how });
    }
    return lines;
}
