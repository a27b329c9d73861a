/*
 * Runs the Dates, Move files, Rename and Find Holes work on files that a TFileAndDirIterator has
 * already gathered, or on one file, and reports through counters and lines of text instead of
 * touching the window. The callable members StopRequested, Status, Progress, Ask and Delete are
 * each tested before they are called, so an engine also runs with none of them set. The dates
 * listing counts files per hour key, then reports gaps of more than four days before the counts. A
 * holes run needs Start before ProcessFile and FinishLines, because Start resets its counters and
 * its question state.
 */
#include "boxwright_work.h"

#include "resource_strings.h"
#include "ansi_text.h"
#include "kv_file_names.h"
#include "kv_files.h"
#include "kv_format.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <cstring>
#include <sys/stat.h>

// ---------------------------------------------------------------- Dates

QString DateHourKey(const QDateTime& moment)
{
    // The fixed widths put the year at characters 0-3, the month at 5-6 and the day at 8-9, which
    // is where dayNumberOfKey reads them back.
    return moment.toString(QStringLiteral("yyyy MM dd hh"));
}

void TDatesAndTimesListing::AddFile(const QString& fullName)
{
    // Only the whole seconds of the last-write time are used, taken as UTC; a failed stat leaves
    // the QDateTime invalid, and the file then goes to the unreadable lines.
    struct stat st { };
    const QDateTime written = ::stat(kv::encodeFileName(fullName).constData(), &st) == 0
        ? QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, Qt::UTC)
        : QDateTime();
    if (!written.isValid()) {
        unreadable << Format(
            _KVSCannotBeReadS, { kv::displayFileName(fullName), QStringLiteral("no last-write time") });
        return;
    }
    AddKey(DateHourKey(written));
}

void TDatesAndTimesListing::AddKey(const QString& key)
{
    // A new key starts at zero in operator[], so its first file makes it 1.
    ++counts[key];
}

static qint64 dayNumberOfKey(const QString& key)
{
    // A key that does not give a valid date counts as day 0.
    const QDate d(key.mid(0, 4).toInt(), key.mid(5, 2).toInt(), key.mid(8, 2).toInt());
    return d.isValid() ? d.toJulianDay() : 0;
}

QStringList TDatesAndTimesListing::Lines() const
{
    QStringList gaps;
    const QString* previous = nullptr;
    // previous points at a key inside counts, which stays valid because this const method does not
    // change counts; keys on the same day give 0 days, and a key 6 days after the one before gives
    // a "6 days" line.
    for (const auto& [key, count] : counts) {
        if (previous) {
            const qint64 days = dayNumberOfKey(key) - dayNumberOfKey(*previous);
            if (days > 4)
                gaps << Format("%d %s ", { qlonglong(days), _KVDays })
                        + Format(_KVBetweenXandY, { *previous, key });
        }
        previous = &key;
    }
    QStringList out;
    if (!gaps.isEmpty())
        out << _KVGaps.toUpper() << gaps << QString();
    for (const auto& [key, count] : counts)
        out << key + u'\t' + Format("(%d)", { qlonglong(count) });
    // Files without a readable time come last, after the counts.
    out << unreadable;
    return out;
}

TDateFromNameLine DateLineFromFileName(const QString& mask, const QString& fullName, TCenturyChoice century)
{
    TDateFromNameLine out;
    // The line pairs the shown name with either the formatted date or the unknown-date text, so
    // every file gets a line.
    out.hasDate = DateFromFileName(mask, fullName, out.date, century);
    out.fullName = fullName;
    out.line = kv::displayFileName(fullName) + u'\t'
        + (out.hasDate ? YearMonthDayAsString(out.date.year, out.date.month, out.date.day, 7)
                       : _KVUnknown_date_str);
    return out;
}

// ---------------------------------------------------------------- Move files

void TMoveToSubFoldersRun::Run(const TFileAndDirIterator& found, const TMoveSettings& settings)
{
    // The counters and problems are reset, so they hold only this run.
    done = notDone = 0;
    problems.clear();
    const int64_t total = found.fGetTotalFilesFound();
    // With no destination, the sub-folders are made under the source folder itself.
    const QString destination = settings.destination.isEmpty() ? settings.sourceFolder : settings.destination;
    int64_t running = 0;
    // The total > 0 test also keeps the percentage below from dividing by zero.
    for (int f = 0; f < found.fGetTotalFolders() && total > 0; ++f) {
        if (StopRequested && StopRequested())
            break;
        const TFolderful& folder = found.fGetOneFolderful(f);
        if (Status)
            Status(folder.fGetDirName());
        const int inFolder = folder.fGetTotalFiles();
        for (int i = 0; i < inFolder; ++i) {
            ++running;
            if (Progress)
                Progress(
                    int(running * 100 / total), (i % 255 == 0) ? int((inFolder - i) * 100 / inFolder) : -1);
            const QString shortName = folder.fGetAShortName(i);
            QString subFolder;
            bool wanted = false;
            // Files are chosen in one of three ways: the template names a sub-folder for every
            // file, or the masks from a file are matched, or the template itself is used as a
            // mask.
            if (settings.asExplained) {
                subFolder = FolderNameFromTemplate(shortName, settings.workingTemplate);
                wanted = !subFolder.isEmpty();
                if (!wanted) {
                    // Every file of the tree is meant; one the template gives no usable folder
                    // name ("", ".", "..", a control character) is skipped, and says so.
                    ++notDone;
                    problems << kv::displayFileName(folder.fGetAFullname(i)) + u'\t'
                            + QStringLiteral("the template gives no usable sub-folder name");
                    continue;
                }
            } else if (!settings.masksFromFile.isEmpty()) {
                // Empty masks are passed over; one matching mask is enough.
                wanted = std::any_of(settings.masksFromFile.begin(), settings.masksFromFile.end(),
                    [&](const QString& m) { return !m.isEmpty() && kv::MatchesOneMask(shortName, m); });
            } else {
                wanted = kv::MatchesMask(shortName, settings.workingTemplate);
            }
            if (!wanted)
                continue;
            QString target, why;
            // In the mask cases subFolder stays empty; any outcome but Done is listed with its
            // reason and, when known, the target name.
            const TCopyMoveOutcome outcome = CopyOrMoveAFileRetainingDirStructure(folder.fGetAFullname(i),
                subFolder, destination, settings.copy, settings.sourceFolder, &target, &why);
            if (outcome == TCopyMoveOutcome::Done) {
                ++done;
            } else {
                ++notDone;
                problems << kv::displayFileName(folder.fGetAFullname(i)) + u'\t' + why
                        + (target.isEmpty() ? QString() : u'\t' + kv::displayFileName(target));
            }
        }
        // After each folder the status shows the running count of files done.
        if (Status)
            Status(Format(_KVDoneN, { qlonglong(done) }));
    }
}

// ---------------------------------------------------------------- Rename

QStringList TRenameRun::Run(
    const TFileAndDirIterator& found, const TRenameSettings& settings, int startNumber)
{
    QStringList memo;
    renamed = 0;
    renames.clear();
    // The number carries over from file to file and rises only when a built name is taken, so the
    // next file starts from the last number that was free.
    int number = startNumber;
    const int64_t total = found.fGetTotalFilesFound();
    int64_t handled = 0;
    // The number changes the name only when a mask is in use; without one a taken name
    // stays taken, so there is nothing to count up.
    const bool numbered = !settings.mask.isEmpty();
    for (int f = 0; f < found.fGetTotalFolders(); ++f) {
        const TFolderful& folder = found.fGetOneFolderful(f);
        for (int i = 0; i < folder.fGetTotalFiles(); ++i) {
            // On stop, the renames made so far stay done and are kept in renames.
            if (StopRequested && StopRequested()) {
                memo << _KVFinished;
                return memo;
            }
            ++handled;
            if (Progress && total > 0)
                Progress(int(handled * 100 / total));
            const QString fullName = folder.fGetAFullname(i);
            struct stat st { };
            // A file gone since the search is passed over; lstat looks at a symbolic link itself,
            // not at its target.
            if (::lstat(kv::encodeFileName(fullName).constData(), &st) != 0)
                continue;
            // The name by its characters (a name that is not UTF-8 keeps its bytes, escaped).
            const QFileInfo info(fullName);
            // For "a.tar.gz" the extension is ".gz" and the base is "a.tar"; a name without a
            // suffix keeps its whole name as the base.
            const QString ext = info.suffix().isEmpty() ? QString() : u'.' + info.suffix();
            const QString base = info.suffix().isEmpty() ? info.fileName() : info.completeBaseName();
            TNewName newName;
            bool built
                = NewNameFromMaskAndTemplate(settings, info.absolutePath(), number, base, ext, newName);
            // lstat also finds a dangling link, so such a name counts as taken.
            auto taken = [](const QString& n) {
                struct stat t { };
                return ::lstat(kv::encodeFileName(n).constData(), &t) == 0;
            };
            // The number rises until the built name is free or kLastNumber is reached.
            while (built && taken(newName.fullName) && numbered && number < kLastNumber) {
                ++number;
                built = NewNameFromMaskAndTemplate(settings, info.absolutePath(), number, base, ext, newName);
            }
            // The name is tested again after the loop, because the loop can stop at kLastNumber
            // with a name that is still taken; the target folder is made before the move.
            bool ok = built && !taken(newName.fullName) && kv::makePath(newName.folder)
                && MoveFile(fullName, newName.fullName);
            if (ok) {
                ++renamed;
                renames.append({ fullName, newName.fullName });
                memo << kv::displayFileName(fullName) + QStringLiteral(" -> ")
                        + kv::displayFileName(newName.fullName);
                // The file date is set only for a date from 1970 on.
                if (settings.moveByDate && newName.date.year >= 1970)
                    SetFileDate(newName.fullName, QString::number(newName.date.day),
                        QString::number(newName.date.month), QString::number(newName.date.year));
            } else {
                memo << Format(_KVSNotRenamed, { kv::displayFileName(fullName) });
            }
        }
    }
    memo << _KVFinished;
    return memo;
}

QString SaveRenameList(const QString& folder, const QDateTime& when,
    const QList<QPair<QString, QString>>& renames, QString* error)
{
    QStringList lines;
    lines.reserve(renames.size());
    for (const auto& [before, after] : renames)
        lines << before + u'\t' + after;
    // The list is written as UTF-16 little-endian with a BOM, with CRLF line ends.
    const QByteArray bytes = kv::encodeUtf16LeWithBom(kv::joinCrlf(lines));
    const QString stem = QStringLiteral("renamed files ") + when.toString(QStringLiteral("yyyy-MM-dd HH.mm.ss"));
    constexpr int kMostTries = 1000;
    // The first try has no number and later tries add " (2)", " (3)" and so on, up to 1000 names.
    for (int n = 1; n <= kMostTries; ++n) {
        const QString name = QDir(folder).filePath(
            stem + (n == 1 ? QString() : QStringLiteral(" (%1)").arg(n)) + QStringLiteral(".txt"));
        if (kv::nameTaken(name))
            continue;
        // Only the first free name is written; if saving fails, an empty name is returned with the
        // saver's error.
        return kv::saveFileAtomically(name, bytes, error) ? name : QString();
    }
    if (error)
        *error = QDir(folder).filePath(stem) + QStringLiteral(": every name is taken");
    return QString();
}

// ---------------------------------------------------------------- Find holes

THoleCheck CheckFileForHole(const QString& fileName)
{
    THoleCheck c;
    QFile file;
    if (!kv::openRegularFile(file, fileName, &c.error))
        return c;
    c.readable = true;
    c.size = file.size();
    // An empty file comes back readable, with size 0 and no hole; ProcessFile handles it on its
    // own.
    if (c.size == 0)
        return c;

    constexpr qint64 kChunk = 1 << 20;
    QByteArray buffer(kChunk, Qt::Uninitialized);
    qint64 n = file.read(buffer.data(), kChunk);
    if (n < 0) {
        c.readable = false;
        c.error = file.errorString();
        return c;
    }
    const auto* b = reinterpret_cast<const unsigned char*>(buffer.constData());
    // Whether the text is UTF-16 is decided from the first chunk only and needs at least 3 bytes:
    // a BOM in either byte order, or a nonzero byte followed by a zero byte.
    if (n >= 3) {
        const bool bom = (b[0] == 0xFF && b[1] == 0xFE) || (b[0] == 0xFE && b[1] == 0xFF);
        // The first zero byte is the second byte: an ASCII character in UTF-16 little-endian.
        const bool asciiInUtf16 = b[0] != 0 && b[1] == 0;
        c.utf16 = bom || asciiInUtf16;
    }
    c.unitSize = c.utf16 ? 2 : 1;
    bool found = false;
    QByteArray carry; // an odd byte left over between UTF-16 chunks
    for (;;) {
        QByteArray chunk = carry + QByteArray::fromRawData(buffer.constData(), n);
        carry.clear();
        qint64 usable = chunk.size();
        // An odd last byte is kept for the next chunk, so UTF-16 pairs stay aligned across chunk
        // borders.
        if (c.utf16 && usable % 2 == 1) {
            carry = chunk.right(1);
            --usable;
        }
        const char* data = chunk.constData();
        qint64 zeroAt = -1; // in units of this chunk
        if (c.utf16) {
            // In UTF-16 a hole is a zero unit: two zero bytes at an even offset.
            for (qint64 u = 0; u + 1 < usable; u += 2)
                if (data[u] == 0 && data[u + 1] == 0) {
                    zeroAt = u / 2;
                    break;
                }
        } else if (const void* z = std::memchr(data, 0, size_t(usable))) {
            zeroAt = static_cast<const char*>(z) - data;
        }
        // Only the newly read bytes are added, so a carried byte is not counted twice.
        c.bytesRead += n;
        if (zeroAt >= 0) {
            found = true;
            c.unitsBeforeZero += zeroAt;
            // The context is up to 50 units before the zero, with control characters turned into
            // spaces so it shows on one line.
            const qint64 from = std::max<qint64>(0, zeroAt - 50);
            const QByteArray before = chunk.mid(from * c.unitSize, (zeroAt - from) * c.unitSize);
            c.context = c.utf16
                ? QString::fromUtf16(reinterpret_cast<const char16_t*>(before.constData()), before.size() / 2)
                : kv::decodeTextFile(before, 1252);
            for (QChar& ch : c.context)
                if (ch.unicode() < 0x20)
                    ch = u' ';
            break;
        }
        // A chunk without a zero adds all of its whole units to the count before the zero.
        c.unitsBeforeZero += usable / c.unitSize;
        n = file.read(buffer.data(), kChunk);
        if (n < 0) {
            c.readable = false;
            c.error = file.errorString();
            return c;
        }
        if (n == 0)
            break;
    }
    // A file that reads back shorter than its reported size also counts as having a hole; for a
    // UTF-16 file of 1000 bytes with the zero at unit 100, percent = 2 * 100 * 100 / 1000 = 20.
    c.hasHole = found || c.bytesRead < c.size;
    if (c.hasHole)
        c.percent
            = int(std::llround(double(c.unitSize) * double(c.unitsBeforeZero) * 100.0 / double(c.size)));
    return c;
}

bool THoleQuestionState::skipFor(THoleAnswer answer)
{
    // A true result means skip, so the file is kept; the two to-all answers stop further questions
    // and remember whether later files are skipped.
    switch (answer) {
    case THoleAnswer::YesOrOk:
        return true;
    case THoleAnswer::NoOrCancel:
        return false;
    case THoleAnswer::NoToAll:
        asking = false;
        forcedSkip_ = false;
        return false;
    case THoleAnswer::YesToAll:
        asking = false;
        forcedSkip_ = true;
        return true;
    case THoleAnswer::Closed:
        return true; // a closed box deletes nothing
    }
    return true;
}

QString THolesRun::Start(int64_t filesFound)
{
    // Each run starts from zero counts, with the question asked again.
    holes_deleted = holes_skipped = unreadable = empty_kept = 0;
    files_found = filesFound;
    question = THoleQuestionState();
    return Format(_KVProcessingNmanyFiles, { double(filesFound) });
}

QStringList THolesRun::ProcessFile(const QString& fullName)
{
    // A Delete callable, when set, replaces DeleteFile.
    const auto remove = [this](const QString& f) { return Delete ? Delete(f) : DeleteFile(f); };
    const THoleCheck c = CheckFileForHole(fullName);
    // Each call gives at most one line, and none for a readable file without a hole.
    if (!c.readable) {
        ++unreadable;
        return { Format(_KVSCannotBeReadS, { fullName, c.error }) };
    }
    if (c.size == 0) {
        // Unless all found files are deleted, an empty file is kept and counted apart from files
        // with holes.
        if (!deleteAllFound) {
            ++empty_kept;
            return { Format(_KVSHasZeroSize, { fullName }) };
        }
        if (remove(fullName)) {
            ++holes_deleted;
            return { Format(_KVSDeletedAsZeroSize, { fullName }) };
        }
        ++holes_skipped;
        return { Format(_KVSNotDeleted, { fullName }) };
    }
    if (!c.hasHole)
        return {};
    bool skip = false;
    // Without confirmFirst, skip stays false and the file is deleted; after a to-all answer, the
    // remembered choice decides without asking.
    if (deleteAllFound) {
        if (confirmFirst && question.asking && Ask)
            skip = question.skipFor(Ask(fullName, c.percent, c.context));
        else if (confirmFirst && !question.asking)
            skip = question.forcedSkip();
    }
    if (!skip && deleteAllFound) {
        if (remove(fullName)) {
            ++holes_deleted;
            return { Format(_KVSDeleted, { fullName }) };
        }
        ++holes_skipped;
        return { Format(_KVSNotDeleted, { fullName }) };
    }
    // This is reached when nothing is deleted, or when the answer was to skip.
    ++holes_skipped;
    return { deleteAllFound ? Format(_KVSSkipped, { fullName }) : Format(_KVFileHasaHole, { fullName }) };
}

QStringList THolesRun::FinishLines() const
{
    QStringList out;
    out << Format(_KVNmanyDeleted, { qlonglong(holes_deleted) });
    if (files_found == 0) {
        out << _KVNoFileFound;
        return out;
    }
    // For 100 files with 3 deleted, 2 skipped, 1 unreadable and none empty, 94 files are left,
    // shown as 94%.
    const int64_t without = files_found - holes_deleted - holes_skipped - unreadable - empty_kept;
    const long long percent = std::llround(double(without) * 100.0 / double(files_found));
    out << Format(kv::FormatLocale::user(), "%.0n", { qlonglong(without) }) + u'(' + QString::number(percent)
            + "%) " + _KVWithoutHoles;
    return out;
}
