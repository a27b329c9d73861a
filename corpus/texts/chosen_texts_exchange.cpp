/*
 * Reads and writes a tool's chosen-texts list in its stored form and as plain lists of names,
 * passes it between programs through an exchange file, and builds the strings and the table that
 * display it. Every read first clears the list. A name ending in ".txt" goes to the plain-list
 * reader and any other name to ReadFromStream. Every save of the stored form is written by
 * SaveToStream into a byte buffer, which kv::saveFileAtomically then writes out.
 */
#include "chosen_texts_exchange.h"

#include "resource_strings.h"
#include "tool_tables.h"
#include "log_file.h"
#include "ansi_text.h"
#include "kv_dates.h"
#include "kv_files.h"
#include "kv_folders.h"
#include "kv_format.h"
#include "kv_stream.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

namespace {

// Both readers refuse a file larger than this (256 MiB) before reading it.
constexpr qint64 kMaxListFileBytes = 256 * 1024 * 1024;

// Tries ISO first (2020-03-07), then the day-first forms with slash, dot or dash, each only while
// the date is still invalid; on false julian is left untouched.
bool parseDateText(const QString& s, double& julian)
{
    QDate d = QDate::fromString(s, Qt::ISODate);
    for (const char* f : { "d/M/yyyy", "d.M.yyyy", "d-M-yyyy" })
        if (!d.isValid())
            d = QDate::fromString(s, QString::fromLatin1(f));
    if (!d.isValid())
        return false;
    julian = kv::DateTimeToJulianDate(kv::QDateTimeToDateTime(d.startOfDay()));
    return true;
}

} // namespace

TKVFileDetails::TKVFileDetails(
    bool ARestrictTo3LetterExtensions, int ATool, std::function<void(int)> AOnError)
    : TSharedChosenFilesClass(ARestrictTo3LetterExtensions, std::move(AOnError), ATool)
{
}

QString TKVFileDetails::TempFilename() const
{
    const QString folder = kv::suiteFolder("exchange");
    // An empty name, when the exchange folder is not found, makes the save answer false and the
    // load fail.
    return folder.isEmpty() ? QString() : folder + '/' + Tool_Name(fTool) + ".chosen_texts";
}

bool TKVFileDetails::SavedToTempFile() const
{
    const bool saved = SaveAllChosenToFile(TempFilename());
    // Logged only when the save succeeded.
    if (saved && global_keeping_log)
        AddToLogFile(QStringLiteral("%1 saved %2").arg(TempFilename(), QStringLiteral("YES")));
    return saved;
}

bool TKVFileDetails::LoadedChosenFromTempFile()
{
    // Only the stored form counts as loaded; the exchange name never ends in ".txt".
    return ReadChosenFromFile(TempFilename()) == tvl_KV_Format;
}

bool TKVFileDetails::SaveAllChosenToFile(const QString& AFilename) const
{
    if (AFilename.isEmpty())
        return false;
    QByteArray bytes;
    kv::StreamWriter w(bytes);
    if (!SaveToStream(w))
        return false;
    return kv::saveFileAtomically(AFilename, bytes);
}

TVLFileReadMode TKVFileDetails::ReadChosenFromFile(const QString& AFilename)
{
    // Because the list is cleared first, every failing path below leaves it empty.
    ClearThem();
    if (AFilename.endsWith(".txt", Qt::CaseInsensitive))
        return ReadChosenFromPlainTextFile(AFilename);
    QFile f(AFilename);
    if (!QFileInfo(AFilename).isFile() || QFileInfo(AFilename).size() > kMaxListFileBytes
        || !f.open(QIODevice::ReadOnly))
        return tvl_failed;
    kv::StreamReader r(&f);
    return ReadFromStream(r) ? tvl_KV_Format : tvl_failed;
}

TVLFileReadMode TKVFileDetails::ReadChosenFromPlainTextFile(const QString& AFilename)
{
    QFile f(AFilename);
    if (QFileInfo(AFilename).size() > kMaxListFileBytes || !f.open(QIODevice::ReadOnly))
        return tvl_failed;
    const QString text = kv::decodeTextFile(f.readAll(), TextSettingsCodePage());
    int added = 0;
    for (const QString& raw : kv::splitLines(text)) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        QString file;
        double julian = 0;
        bool dated = false;
        // The first field naming an existing file becomes the text; every other non-empty field is
        // tried as a date, and a later valid date replaces an earlier one, so
        // "a.txt\t2020-01-02\t2021-05-06" keeps 2021-05-06.
        for (const QString& field : line.split('\t')) {
            const QString t = field.trimmed();
            if (file.isEmpty() && QFileInfo(t).isFile())
                file = t;
            else if (!t.isEmpty())
                dated = parseDateText(t, julian) || dated;
        }
        // Lines that name no existing file are skipped silently.
        if (file.isEmpty())
            continue;
        const QFileInfo info(file);
        TChosenFile_BaseRec r;
        r.name = info.fileName();
        r.size = info.size();
        r.timeStamp = kv::QDateTimeToDateTime(info.lastModified());
        // Without a date field, the textual date is the file's modification time.
        r.julianDate = dated ? julian : kv::DateTimeToJulianDate(r.timeStamp);
        r.words = -1;
        bool brandNew = false;
        r.folderIndex = GetFolderInfo(info.absolutePath(), brandNew);
        // A text already present with the same size, folder and name is not added twice.
        if (AddIfNotInAlready(r, info.absolutePath()))
            ++added;
    }
    // A list in which no line named an existing file fails as a whole.
    if (FileCount() == 0)
        return tvl_failed;
    fNotes << Format(_KVNManyTextFilesLoadedFrom, { double(FileCount()), AFilename });
    (void)added;
    return tvl_txt;
}

bool TKVFileDetails::WriteAllChosenToFileAsPlainText(const QString& AFilename) const
{
    QStringList lines;
    for (int i = 0; i < FileCount(); ++i)
        lines << FullFilename(i);
    return kv::saveFileAtomically(AFilename, kv::encodeUtf16LeWithBom(kv::joinCrlf(lines)));
}

QString TKVFileDetails::SuggestedFilename() const
{
    return SuggestedFilenameFor(FileCount() == 1 ? fFiles[0].name : QString(), fFolders);
}

QString TKVFileDetails::SuggestedFilenameFor(const std::vector<TChosenFileDetailsFullRec>& texts)
{
    QStringList folders;
    for (const TChosenFileDetailsFullRec& d : texts) {
        // A record without a folder name takes the folder from the path of its own name.
        const QString folder = d.folderName.isEmpty() ? QFileInfo(d.base.name).path() : d.folderName;
        if (!folders.contains(folder))
            folders << folder;
    }
    return SuggestedFilenameFor(texts.size() == 1 ? texts[0].base.name : QString(), folders);
}

QString TKVFileDetails::SuggestedFilenameFor(const QString& onlyText, const QStringList& fFolders)
{
    if (!onlyText.isEmpty())
        return QFileInfo(onlyText).completeBaseName();
    // At most four folders are joined and the result is cut to 60 characters, then trailing
    // slashes are chopped; "/x/, /y/" becomes "/x/, /y".
    QString folders = fFolders.mid(0, 4).join(", ");
    folders = folders.left(60);
    while (folders.endsWith('/'))
        folders.chop(1);
    return Format(_KVTheseFiles, { folders });
}

TPrintTable TKVFileDetails::PrintTable(int ATool) const
{
    TPrintTable t;
    t.title = Format(_KVXTextFiles, { Tool_Name(ATool) });
    t.headings = QStringList { _KVFilename, _KVSize, _KVWords, _KVUnicode, _KVDate, _KVWanted };
    // Every column from index 1, after the name, is right-aligned.
    t.firstRightAligned = 1;
    t.rows.reserve(fFiles.size());
    for (int i = 0; i < FileCount(); ++i) {
        const TChosenFile_BaseRec& r = fFiles[size_t(i)];
        t.rows.push_back({ FullFilename(i), SizeAsString(r.size), WordsAsString(r.words),
            KindAsString(r.contentKind), FormatJulianDateAsString(r.julianDate), WantedAsString(r.wanted) });
    }
    return t;
}

QString TKVFileDetails::SizeAsString(int64_t size)
{
    return QLocale().toString(qlonglong(size));
}

QString TKVFileDetails::WordsAsString(int32_t words)
{
    return words <= 0 ? QStringLiteral("??") : QLocale().toString(words);
}

QString TKVFileDetails::WantedAsString(uint8_t wanted)
{
    return wanted == fw_ok       ? QStringLiteral("OK")
        : wanted == fw_not_found ? QStringLiteral("not found")
                                 : QStringLiteral("??");
}

QString TKVFileDetails::FormatJulianDateAsString(double julianDate)
{
    kv::TDateTime t = 0;
    // A zero or negative date, or one that cannot be converted, gives an empty string.
    if (julianDate <= 0 || !kv::TryJulianDateToDateTime(julianDate, t))
        return {};
    return kv::DateTimeToQDateTime(t).date().toString(Qt::ISODate);
}
