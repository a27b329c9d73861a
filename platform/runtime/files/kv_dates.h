#pragma once
// Date-time values of the runtime (docs/formats.md, "Dates and times").
//
// A TDateTime is a double: the whole part counts days from 1899-12-30, the fraction is the time
// of day (0.5 = noon), local wall-clock time. Before 1899-12-30 the whole part is negative and
// the fraction still counts forward from midnight: -1.25 is 1899-12-29 06:00. Valid values lie
// between 0001-01-01 00:00 and 9999-12-31 23:59:59.999; NaN, infinities and values outside
// that range are invalid and every routine here handles them without undefined behaviour.
#include <QDateTime>
#include <QString>

#include <cstdint>

namespace kv {

using TDateTime = double;

// Days from 1899-12-30 of the first and last valid TDateTime (0001-01-01 and 9999-12-31).
constexpr double kMinDateTime = -693593.0;
constexpr double kMaxDateTime = 2958465.0 + 86399999.0 / 86400000.0;
// The astronomical Julian date of 1899-12-30 00:00.
constexpr double kJulianDateOfDateTimeZero = 2415018.5;

bool IsValidDateTime(TDateTime value);

// The current local date and time.
TDateTime Now();

// Local wall-clock time, to the millisecond. An invalid value gives an invalid QDateTime.
QDateTime DateTimeToQDateTime(TDateTime value);
// Converts to local time first. An invalid or out-of-range QDateTime gives NaN.
TDateTime QDateTimeToDateTime(const QDateTime& value);

// Astronomical Julian date: continuous days from noon 4713 BC; 1899-12-30 00:00 is 2415018.5
// and 2000-01-01 12:00 is 2451545.0. An invalid TDateTime gives NaN.
double DateTimeToJulianDate(TDateTime value);
// False when the Julian date falls outside the valid TDateTime range or is not finite.
bool TryJulianDateToDateTime(double julianDate, TDateTime& value);
// As above, giving NaN when the Julian date is out of range.
TDateTime JulianDateToDateTime(double julianDate);

// Whole seconds between two moments, truncated, never negative. Moments are compared to the
// millisecond, so 30.9 s gives 30 and a difference that is 30 s up to rounding gives 30.
// When either value is invalid the answer is INT64_MAX ("unmeasurably far apart"), so that a
// wait bounded by it ends.
int64_t SecondsBetween(TDateTime a, TDateTime b);
// Whole days between two moments, truncated, never negative; INT64_MAX when either is invalid.
int64_t DaysBetween(TDateTime a, TDateTime b);

// Last-write time of a file, as local time or as UTC (as the file system keeps it). False when
// the file does not exist or has no readable time.
bool FileLastWriteDateTime(const QString& fileName, TDateTime& value, bool asUtc = false);

} // namespace kv
