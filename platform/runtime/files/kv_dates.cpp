/*
 * Converts TDateTime values to and from QDateTime, Julian dates, whole-second and whole-day
 * differences, and file times. Every conversion goes through "continuous days", where a negative
 * stored value has its fraction mirrored so that time increases steadily. The range is checked on
 * that continuous scale, and results are mapped back to the stored form. Invalid input gives NaN,
 * an invalid QDateTime, false or INT64_MAX instead of a value.
 */
#include "kv_dates.h"

#include <QFileInfo>

#include <cmath>
#include <limits>

namespace kv {

namespace {

constexpr int64_t kMsPerDay = 86400000;

QDate dayZero()
{
    return QDate(1899, 12, 30);
}

// The stored form counts the fraction forward from midnight even before day 0; this gives the
// value on a continuous time line (days from 1899-12-30 00:00), where -1.25 becomes -0.75.
double continuousDays(TDateTime value)
{
    if (value >= 0)
        return value;
    // For a whole part -1, the fraction -0.25 is mirrored: -1 - (-0.25) = -0.75.
    const double whole = std::trunc(value);
    return whole - (value - whole);
}

TDateTime fromContinuousDays(double days)
{
    if (days >= 0)
        return days;
    // This inverts continuousDays: for -0.75, floor gives -1 and the fraction 0.25, so the result
    // is -1 - 0.25 = -1.25.
    const double whole = std::floor(days);
    return whole - (days - whole);
}

bool continuousInRange(double days)
{
    return std::isfinite(days) && days >= kMinDateTime && days <= kMaxDateTime;
}

// Milliseconds from 1899-12-30 00:00 of a valid value.
int64_t toMilliseconds(TDateTime value)
{
    // Rounding to the nearest millisecond is what lets a difference of 30 s, less a float error,
    // count as exactly 30 s.
    return std::llround(continuousDays(value) * double(kMsPerDay));
}

TDateTime wallClockToDateTime(const QDate& date, const QTime& time)
{
    if (!date.isValid() || !time.isValid())
        return std::numeric_limits<double>::quiet_NaN();
    const int64_t ms = dayZero().daysTo(date) * kMsPerDay + time.msecsSinceStartOfDay();
    const double days = double(ms) / double(kMsPerDay);
    // The range is checked on continuous days before mapping back, because stored values are not
    // ordered below 0.
    if (!continuousInRange(days))
        return std::numeric_limits<double>::quiet_NaN();
    return fromContinuousDays(days);
}

} // namespace

bool IsValidDateTime(TDateTime value)
{
    // isfinite is tested first, so NaN and infinities never reach the arithmetic.
    return std::isfinite(value) && continuousInRange(continuousDays(value));
}

TDateTime Now()
{
    return QDateTimeToDateTime(QDateTime::currentDateTime());
}

QDateTime DateTimeToQDateTime(TDateTime value)
{
    if (!IsValidDateTime(value))
        return QDateTime();
    const int64_t ms = toMilliseconds(value);
    // Division truncates toward zero, so a negative remainder is moved into the day before. For
    // example, -64800000 ms gives day 0 and -64800000, which becomes day -1 at 21600000 ms, that
    // is 1899-12-29 06:00.
    int64_t day = ms / kMsPerDay;
    int64_t msOfDay = ms % kMsPerDay;
    if (msOfDay < 0) {
        msOfDay += kMsPerDay;
        --day;
    }
    return QDateTime(dayZero().addDays(day), QTime::fromMSecsSinceStartOfDay(int(msOfDay)));
}

TDateTime QDateTimeToDateTime(const QDateTime& value)
{
    if (!value.isValid())
        return std::numeric_limits<double>::quiet_NaN();
    const QDateTime local = value.toLocalTime();
    return wallClockToDateTime(local.date(), local.time());
}

double DateTimeToJulianDate(TDateTime value)
{
    if (!IsValidDateTime(value))
        return std::numeric_limits<double>::quiet_NaN();
    // The Julian date is continuous, so the offset is added to continuous days, not to the stored
    // form.
    return continuousDays(value) + kJulianDateOfDateTimeZero;
}

bool TryJulianDateToDateTime(double julianDate, TDateTime& value)
{
    if (!std::isfinite(julianDate))
        return false;
    const double days = julianDate - kJulianDateOfDateTimeZero;
    if (!continuousInRange(days))
        return false;
    value = fromContinuousDays(days);
    return true;
}

TDateTime JulianDateToDateTime(double julianDate)
{
    TDateTime value = 0;
    if (!TryJulianDateToDateTime(julianDate, value))
        return std::numeric_limits<double>::quiet_NaN();
    return value;
}

int64_t SecondsBetween(TDateTime a, TDateTime b)
{
    if (!IsValidDateTime(a) || !IsValidDateTime(b))
        return std::numeric_limits<int64_t>::max();
    const int64_t diff = toMilliseconds(a) - toMilliseconds(b);
    // The valid range spans about 3.2e14 ms, so neither the difference nor its negation can
    // overflow.
    return (diff < 0 ? -diff : diff) / 1000;
}

int64_t DaysBetween(TDateTime a, TDateTime b)
{
    if (!IsValidDateTime(a) || !IsValidDateTime(b))
        return std::numeric_limits<int64_t>::max();
    const int64_t diff = toMilliseconds(a) - toMilliseconds(b);
    return (diff < 0 ? -diff : diff) / kMsPerDay;
}

bool FileLastWriteDateTime(const QString& fileName, TDateTime& value, bool asUtc)
{
    const QFileInfo info(fileName);
    if (!info.exists())
        return false;
    const QDateTime written = info.lastModified();
    if (!written.isValid())
        return false;
    // The same instant gives different wall-clock values depending on asUtc.
    const QDateTime t = asUtc ? written.toUTC() : written.toLocalTime();
    const TDateTime result = wallClockToDateTime(t.date(), t.time());
    // wallClockToDateTime gives NaN for an out-of-range time, and value is left untouched in that
    // case.
    if (std::isnan(result))
        return false;
    value = result;
    return true;
}

} // namespace kv
