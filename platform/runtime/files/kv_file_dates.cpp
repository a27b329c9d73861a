/*
 * Reads dates out of file names with a positional Y/M/D mask, sets a file's timestamps through
 * utimensat without following links, and reads and writes dates in a user's letter-group format.
 * DateFromFileName walks the mask and the name side by side and hands each finished run of digits
 * to storeDatePart. DatefromUsersString and StringFromTYrMmDyHrMn both scan the format with
 * groupAt, so they agree on which letters form a group. SetFileDate and SetFileModificationTime
 * differ only in the instant they pass to setFileTimes and in whether the access time changes too.
 */
#include "kv_file_dates.h"

#include <QDate>
#include <QDateTime>
#include "kv_file_names.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

// None is the part before the mask's first Y, M or D letter; no digits are collected under it.
enum class Part { None, Year, Month, Day };

// Turns the digits gathered for one part into its field and empties the buffer, so the next part
// starts fresh. A year below 100 gets a century: 99 with Twentieth becomes 1999, and with None or
// TwentyFirst it becomes 2099. A year written "0099" also counts as below 100.
void storeDatePart(Part part, QString& digits, TDateFromName& date, TCenturyChoice century)
{
    if (digits.isEmpty() || part == Part::None)
        return;
    bool ok = false;
    const int value = digits.toInt(&ok);
    digits.clear();
    // The digits are only '0' to '9', so toInt fails only on overflow; the buffer has already been
    // cleared.
    if (!ok)
        return;
    switch (part) {
    case Part::Year:
        date.year = value;
        if (value < 100) {
            switch (century) {
            case TCenturyChoice::Nineteenth:
                date.year += 1800;
                break;
            case TCenturyChoice::Twentieth:
                date.year += 1900;
                break;
            default:
                date.year += 2000;
                break;
            }
        }
        break;
    case Part::Month:
        date.month = value;
        break;
    case Part::Day:
        date.day = value;
        break;
    case Part::None:
        break;
    }
}

// One letter group of a user's date format at `i`, or 0 when none starts there.
struct Group {
    char letter = 0; // 'y', 'm', 'd', 'h', 'n'
    int length = 0;
};

// yyyy is tried before yy, so four y letters form one group and not two. Near the end of the
// format, mid() returns fewer characters and the longer group cannot match. A lone y or m is a
// plain character.
Group groupAt(const QString& format, qsizetype i)
{
    static const struct {
        const char* text;
        char letter;
    } groups[]
        = { { "yyyy", 'y' }, { "yy", 'y' }, { "mm", 'm' }, { "dd", 'd' }, { "hh", 'h' }, { "nn", 'n' } };
    for (const auto& g : groups) {
        const QLatin1String t(g.text);
        if (format.mid(i, t.size()).compare(t, Qt::CaseInsensitive) == 0)
            return { g.letter, int(t.size()) };
    }
    return {};
}

// Sets the last-write time (and the last-access time with `access`) of the name itself,
// never of what a link there points to.
bool setFileTimes(const QString& fileName, const QDateTime& when, bool access, QString* error)
{
    // Division truncates toward zero, so before the epoch the remainder is negative and must be
    // carried. For example, -1500 ms gives -1 s and -500000000 ns, which is corrected to -2 s and
    // 500000000 ns.
    const qint64 ms = when.toMSecsSinceEpoch();
    struct timespec times[2];
    times[1].tv_sec = time_t(ms / 1000);
    times[1].tv_nsec = long(ms % 1000) * 1000000L;
    if (times[1].tv_nsec < 0) {
        times[1].tv_sec -= 1;
        times[1].tv_nsec += 1000000000L;
    }
    // utimensat takes the access time first and the modification time second. UTIME_OMIT in
    // tv_nsec leaves the access time as it is.
    times[0] = times[1];
    if (!access)
        times[0].tv_nsec = UTIME_OMIT;
    if (::utimensat(AT_FDCWD, kv::encodeFileName(fileName).constData(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        if (error)
            *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    return true;
}

} // namespace

bool DateFromFileName(
    const QString& mask, const QString& fileName, TDateFromName& date, TCenturyChoice century)
{
    date = TDateFromName();
    // completeBaseName keeps everything before the last dot, so inner dots stay for the mask to
    // skip over.
    QString name = QFileInfo(fileName).completeBaseName();
    QString m = mask;
    const auto firstDigit = std::find_if(name.begin(), name.end(), [](QChar c) { return c.isDigit(); });
    if (m.isEmpty() || name.isEmpty() || firstDigit == name.end())
        return false;
    // With the star, the mask's first letter lines up with the name's first digit: "*DD.MM.YY" on
    // "photo 24.12.99" compares "DD.MM.YY" with "24.12.99".
    if (m.startsWith(u'*')) {
        name = name.mid(firstDigit - name.begin());
        m = m.mid(1);
    }
    Part part = Part::None;
    QString digits;
    // Mask and name are walked by position up to the shorter length. A mask character that is not
    // Y, M or D keeps the current part, so a digit under a separator still counts for that part.
    // Under any position, only ASCII digits are collected.
    for (qsizetype p = 0; p < name.size() && p < m.size(); ++p) {
        const QChar letter = m[p].toUpper();
        const Part now = letter == u'Y' ? Part::Year
            : letter == u'M'            ? Part::Month
            : letter == u'D'            ? Part::Day
                                        : part;
        // A change of letter closes the previous part. For example, "YYMMDD" on "050607" yields
        // year 5 (before the century), month 6 and day 7.
        if (now != part) {
            storeDatePart(part, digits, date, century);
            part = now;
        }
        if (part != Part::None && name[p] >= u'0' && name[p] <= u'9')
            digits += name[p];
    }
    storeDatePart(part, digits, date, century);
    // Only the year is required; a missing month or day falls back to a default.
    if (date.year == -4001)
        return false;
    if (date.month == -1)
        date.month = 7;
    if (date.day == -1)
        date.day = 15;
    // A date that does not exist resets the result, so the caller never sees a partly filled one.
    if (!QDate::isValid(date.year, date.month, date.day)) {
        date = TDateFromName();
        return false;
    }
    return true;
}

bool SetFileDate(
    const QString& fileName, const QString& day, const QString& month, const QString& year, QString* error)
{
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    bool okD = false, okM = false, okY = false;
    // QDate takes year, month, day in that order. A field that is not a whole number after
    // trimming clears its ok flag.
    const QDate d(year.trimmed().toInt(&okY), month.trimmed().toInt(&okM), day.trimmed().toInt(&okD));
    if (!okD || !okM || !okY || !d.isValid())
        return fail(QStringLiteral("%1-%2-%3 is not a date").arg(year, month, day));
    // A local day without a noon, such as a clock shift at that hour, gives an invalid QDateTime
    // and is refused rather than moved.
    const QDateTime noon(d, QTime(12, 0), Qt::LocalTime);
    if (!noon.isValid())
        return fail(QStringLiteral("%1-%2-%3 has no noon in local time").arg(year, month, day));
    return setFileTimes(fileName, noon, true, error);
}

bool SetFileModificationTime(const QString& fileName, const QDateTime& when, QString* error)
{
    if (!when.isValid()) {
        if (error)
            *error = QStringLiteral("no valid time");
        return false;
    }
    // Only the last-write time changes; the access time stays as it was.
    return setFileTimes(fileName, when, false, error);
}

// Field widths are minimums: year 5 prints "0005", and year 12345 keeps all five digits.
QString YearMonthDayAsString(int year, int month, int day, int /*style*/)
{
    return QStringLiteral("%1-%2-%3")
        .arg(year, 4, 10, QLatin1Char('0'))
        .arg(month, 2, 10, QLatin1Char('0'))
        .arg(day, 2, 10, QLatin1Char('0'));
}

// Fields are parsed into a local copy, so date is written only on success. A format character
// outside a group skips any one text character, not only a matching one. Text left after the
// format ends is ignored.
bool DatefromUsersString(const QString& text, const QString& format, TYrMmDyHrMn& date)
{
    TYrMmDyHrMn read;
    bool hasDay = false, hasMonth = false;
    qsizetype t = 0;
    for (qsizetype f = 0; f < format.size();) {
        const Group g = groupAt(format, f);
        if (g.length == 0) {
            if (t >= text.size())
                return false;
            ++t;
            ++f;
            continue;
        }
        if (t + g.length > text.size())
            return false;
        int value = 0;
        for (int k = 0; k < g.length; ++k) {
            const QChar c = text[t + k];
            if (c < u'0' || c > u'9')
                return false;
            value = value * 10 + (c.unicode() - u'0');
        }
        switch (g.letter) {
        case 'y':
            // A yyyy group takes the number as it stands, so "0099" is year 99.
            read.year = g.length == 2 ? (value < 50 ? 2000 + value : 1900 + value) : value;
            break;
        case 'm':
            read.month = value;
            hasMonth = true;
            break;
        case 'd':
            read.day = value;
            hasDay = true;
            break;
        case 'h':
            read.hour = value;
            break;
        case 'n':
            read.minute = value;
            break;
        }
        t += g.length;
        f += g.length;
    }
    // Missing fields are filled in only for this check, and read keeps 0 there. With no year, 2000
    // (a leap year) is used, so day 29 of month 2 passes. With no month or no day, 1 is used.
    const bool dateOk
        = QDate::isValid(read.year ? read.year : 2000, hasMonth ? read.month : 1, hasDay ? read.day : 1);
    if (!dateOk || read.hour > 23 || read.minute > 59)
        return false;
    date = read;
    return true;
}

// yy writes year % 100, so 1999 and 2099 both give "99". Widths are minimums, so a larger value is
// written in full and never cut.
QString StringFromTYrMmDyHrMn(const TYrMmDyHrMn& date, const QString& format)
{
    QString out;
    for (qsizetype f = 0; f < format.size();) {
        const Group g = groupAt(format, f);
        if (g.length == 0) {
            out += format[f++];
            continue;
        }
        int value = 0;
        switch (g.letter) {
        case 'y':
            value = g.length == 2 ? date.year % 100 : date.year;
            break;
        case 'm':
            value = date.month;
            break;
        case 'd':
            value = date.day;
            break;
        case 'h':
            value = date.hour;
            break;
        case 'n':
            value = date.minute;
            break;
        }
        out += QStringLiteral("%1").arg(value, g.length, 10, QLatin1Char('0'));
        f += g.length;
    }
    return out;
}
