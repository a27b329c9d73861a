// The notes of a stored result: how, when, from what and with which settings it
// was made.
#include "result_holder.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "current_tool.h"
#include "ansi_text.h"
#include "kv_dates.h"
#include "kv_files.h"
#include "kv_format.h"
#include "kv_open_with.h"
#include "kvhub7.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace {

// Indents a detail line one level under the line before it.
const QChar kTab = QLatin1Char('\t');

// Formats of the user-date-version line and of the date-and-user line.
const QString kUserDateVersion = QStringLiteral("Made by %s on %s with %s");
const QString kDateAndUser = QStringLiteral("%s, %s");
// What a loaded lemma, match, stop or spare list is, with its file name.
const QString kLoadedListDescriptions[4] = {
    QStringLiteral("Lemma list: %s"),
    QStringLiteral("Match list: %s"),
    QStringLiteral("Stop list: %s"),
    QStringLiteral("Extra list: %s"),
};

// The current time as year-month-day and 24-hour clock text, used in the made-by line and in each
// later note's heading.
QString nowText()
{
    return kv::DateTimeToQDateTime(kv::Now()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString trueFalse(bool v)
{
    return v ? QStringLiteral("true") : QStringLiteral("false");
}

// The selection word is read as a fixed-length field over its whole array.
QString selectEntryText(const TTextSelectEntry& e)
{
    return kv::fixedString(e.word, std::size(e.word));
}

} // namespace

// Negative times give no text. For example, 150 ms gives no text because only more than 200 ms
// counts, 45000 ms gives 45 seconds, and 3723456 ms gives 1 hour, 2 minutes, 3 seconds and 456 ms.
QString kv::timingNoteText(int64_t ms)
{
    if (ms < 0)
        return {};
    const int64_t hours = ms / 3600000;
    const int64_t minutes = ms / 60000 % 60;
    const int64_t seconds = ms / 1000 % 60;
    const int64_t millis = ms % 1000;
    // A whole hour with no minutes or seconds is reported as hours and minutes,
    // never as its milliseconds.
    if (hours == 0 && minutes == 0 && seconds == 0)
        return millis > 200 ? Format(_KVTookNMs, { millis }) : QString();
    // The clock form shows total minutes and seconds, so 3723456 ms becomes "62:03".
    if (hours != 0 || minutes != 0)
        return Format(_KVTookX, { Format(QStringLiteral("%.2d:%.2d"), { hours * 60 + minutes, seconds }) });
    return Format(_KVTookNSeconds, { seconds });
}

// Clears the notes, so it must run before any other note is added. It then writes the list kind,
// the batch number in batch mode, the message, and the made-by line with the version text cut by
// leftWhole to 51. Text-format lines and loaded-list lines follow, and the settings come last.
void TKelvaneholder::StartStandardNotes(
    const QString& aBatchNumber, int /*aListType*/, const QString& /*aProcedure*/, const QString& aMessage)
{
    fNotes.clear();
    fNotes.append(list_type_as_string(ListType()));
    if (kv::Global_batch_mode)
        fNotes.append(QStringLiteral("# ") + aBatchNumber);
    if (!aMessage.isEmpty())
        fNotes.append(aMessage);
    fNotes.append(Format(
        kUserDateVersion, { Registry_Current_User(), nowText(), kv::leftWhole(GetVersionInfo(), 51) }));

    // A mixed-formats line stands in for the per-format lines, which are written only when the
    // tool parses source text.
    if (mixed_text_formats) {
        fNotes.append(kTab + _KVMixedTextFormats);
    } else if (ToolParsesSourceText()) {
        const TFileHandledRec& f = AllFileHandledInfo;
        if (f.isHTML)
            fNotes.append(kTab + _KVHTML);
        if (f.isZipped)
            fNotes.append(kTab + _KVZippedText);
        if (f.isUnicode)
            fNotes.append(kTab + _KVUnicode);
        if (f.isUTF8)
            fNotes.append(kTab + _KVUTF8);
        if (f.converted)
            fNotes.append(kTab + Format(_KVConvertedTo, { _KVUnicode }));
        const QString header = GetEndOfTextHeader();
        if (!header.isEmpty()) {
            fNotes.append(kTab + Format(_KVDocumentHeader + QStringLiteral(" =%s"), { header })
                + QStringLiteral(" (") + Format(_KVCutInNTexts, { GetTimesEndOfTextHeaderCut() })
                + QLatin1Char(')'));
        }
        fNotes.append(TagNotesLines());
        if (GetTextSelectingAtAll())
            fNotes.append(kTab + _KVSelectingBetween);
    }

    // The index picks the description, in the order lemma, match, stop and extra; only lists
    // flagged as loaded get a line.
    for (int kind = 0; kind < 4; ++kind) {
        if (kv::Global_stopLemmaMatchLoaded[size_t(kind)]) {
            fNotes.append(kTab
                + Format(
                    kLoadedListDescriptions[kind], { GetLemmaMatchStopFilename(current_tool_var, kind) }));
        }
    }
    AddSettingsNotes();
}

// Language and font lines are always written; symbol, number, hyphen and marker lines only when
// the tool parses source text.
void TKelvaneholder::AddSettingsNotes()
{
    const Tfixed_lang_details32& lang = ftextsettings.lang;
    fNotes.append(Format(_KVCurrentXSettings, { _KVLanguage }));
    fNotes.append(
        kTab + Format(_KVLanguageUsed, { kv::fixedString(lang.languageName, std::size(lang.languageName)) }));
    fNotes.append(kTab
        + Format(_KVFontIsAndSizeIs,
            { kv::fixedString(lang.fontName, std::size(lang.fontName)), int(lang.fontSize) }));
    if (ToolParsesSourceText()) {
        const QString extra = kv::fixedString(lang.extraSymbols, 10);
        if (!extra.isEmpty()) {
            // Extra symbols allowed neither at the start nor at the end are noted as allowed in
            // the middle.
            QString where = _KVMiddle;
            if (lang.extraSymbolsAtStart && lang.extraSymbolsAtEnd)
                where = _KVAnywhere;
            else if (lang.extraSymbolsAtStart)
                where = _KVStart;
            else if (lang.extraSymbolsAtEnd)
                where = _KVEnd;
            fNotes.append(kTab + Format(_KVSymbolsTreatedAsCharacters, { extra })
                + Format(_KVAllowedAtPosXOfWord, { where }));
        }
        // The numbers line is left out when current_tool_var is 3.
        if (current_tool_var != 3)
            fNotes.append(
                kTab + Format(_KVXIncludedTF, { _KVNumbers, trueFalse(ftextsettings.includeNumbers != 0) }));
        fNotes.append(kTab + Format(_KVHyphensSeparateWords, { trueFalse(lang.hyphenBreaksWord != 0) }));
        fNotes.append(MarkerNotesLines());
    }
    if (fTotalFilesToProcess > 0)
        fNotes.append(kTab + Format(_KVNTotalFilesToProcess, { fTotalFilesToProcess }));
}

// An empty message adds nothing; any other is indented one tab.
void TKelvaneholder::AddOneDuringMainComputationNote(const QString& aMessage)
{
    if (!aMessage.isEmpty())
        fNotes.append(kTab + aMessage);
}

// The date-and-user line is not indented, and the procedure name and the message go beneath it
// with one tab each. An empty procedure name is simply skipped.
void TKelvaneholder::AddOneLaterNote(const QString& aMessage, const QString& AProcedureName)
{
    if (aMessage.isEmpty())
        return;
    fNotes.append(Format(kDateAndUser, { nowText(), Registry_Current_User() }));
    AddOneDuringMainComputationNote(AProcedureName);
    AddOneDuringMainComputationNote(aMessage);
}

// An out-of-range list kind is ignored, and a time that timingNoteText leaves empty (negative, or
// 200 ms or less) adds no line.
void TKelvaneholder::AddATimingNote(int list)
{
    if (list < 0 || list >= kv::kListKindCount)
        return;
    const QString took = kv::timingNoteText(kv::Global_process_times[size_t(list)]);
    if (!took.isEmpty())
        fNotes.append(kTab + list_type_as_string(list) + QStringLiteral(" (") + took + QLatin1Char(')'));
}

// The first non-empty line gets one tab fewer than the rest. For example, tabs 2 gives 1 tab and
// then 2 tabs, while tabs 0 gives none. Empty lines are skipped and do not count as the first
// line.
void TKelvaneholder::AddNoteDetails(std::unique_ptr<QStringList> Details, int tabs)
{
    if (!Details)
        return;
    bool first = true;
    for (const QString& line : *Details) {
        if (line.isEmpty())
            continue;
        const int n = first ? std::max(tabs - 1, 0) : std::max(tabs, 0);
        fNotes.append(QString(n, kTab) + line);
        first = false;
    }
}

// Starts with a space and walks selection entries 1 to 28. The "within" entries are added even
// when empty. Only the very last comma is turned into a space, so " Only if: a,b," becomes " Only
// if: a,b ", while a comma before the parts section stays.
QString TKelvaneholder::SelectingOrCuttingTextFiles() const
{
    QString s = QStringLiteral(" ");
    if (GetTextSelectingAtAll()) {
        s += _KVOnlyIf + QStringLiteral(": ");
        for (int i = 1; i <= 28; ++i) {
            TTextSelectEntry e {};
            if (GetTextSelectAtAllString(i, e))
                s += selectEntryText(e) + QLatin1Char(',');
        }
    }
    if (GetTextSelectingWithin()) {
        s += _KVParts + QStringLiteral(": ");
        for (int i = 1; i <= 28; ++i)
            s += selectEntryText(GetTextSelectWithinContext(i)) + QLatin1Char(',');
    }
    if (s.endsWith(QLatin1Char(',')))
        s[s.size() - 1] = QLatin1Char(' ');
    return s;
}

// ---- File-information text ---------------------------------------------------

namespace {

// The hub's default folder for results, where the tool's editor starts and where
// a file-information text goes when no folder was opened last.
QString toolDefaultFolder()
{
    return GetDefaultFolder(1);
}

} // namespace

QString kv::FileInfoNameAt(const QString& name, const QTime& t)
{
    const QString tail
        = QStringLiteral("(") + t.toString(QStringLiteral("hhmm")) + QStringLiteral(")_FileInfo.txt");
    // The extension is dropped only when the last dot follows the last slash or backslash. At
    // 14:05, "x/list.lst" becomes "x/list(1405)_FileInfo.txt", and "a.b/list" becomes
    // "a.b/list(1405)_FileInfo.txt".
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot > slash ? name.left(dot) : name) + tail;
}

QString TKelvaneholder::FileInfoFilename() const
{
    const QTime now = kv::DateTimeToQDateTime(kv::Now()).time();
    // Goes beside the opened file when it still exists; otherwise into the last opened folder, or
    // the default folder, under the suggested file name's file part.
    if (!OpenedFilename.isEmpty() && QFileInfo(OpenedFilename).isFile())
        return kv::FileInfoNameAt(OpenedFilename, now);
    QString folder = GetLastOpenedFolder();
    if (folder.isEmpty())
        folder = toolDefaultFolder();
    return QDir(folder).filePath(kv::FileInfoNameAt(QFileInfo(SuggestedFilename).fileName(), now));
}

bool TKelvaneholder::CopyFilenamesInfoToNotepad(const TTextFilesWithObjects& TextFiles)
{
    QStringList found;
    QStringList notFound;
    // Numbers follow each file's 1-based place in TextFiles, so found and not-found lines keep
    // their original numbers.
    for (size_t i = 0; i < TextFiles.size(); ++i) {
        const QString line = QString::number(i + 1) + kTab + TextFiles[i].name;
        (TextFiles[i].object ? found : notFound).append(line);
    }
    QStringList lines;
    if (!found.isEmpty()) {
        lines.append(Format(_KVNFound, { int64_t(found.size()) }));
        lines.append(found);
    }
    if (!notFound.isEmpty()) {
        lines.append(Format(_KVXNotFound, { QString::number(notFound.size()) }));
        lines.append(notFound);
    }
    const QString fname = FileInfoFilename();
    // Saved as UTF-16 little-endian with a byte-order mark and CR LF line ends. A failure is shown
    // and answers false; otherwise the answer is whether the editor opened the file.
    if (!kv::saveFileAtomically(fname, kv::encodeUtf16LeWithBom(kv::joinCrlf(lines)))) {
        kv::showError(Format(_KVFailedToSaveX, { fname }));
        return false;
    }
    return TryToEdit(fname, toolDefaultFolder());
}
