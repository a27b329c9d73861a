/*
 * Tests the kv date helpers that convert between QDateTime, TDateTime and Julian dates. TDateTime
 * counts days from midnight on 1899-12-30 and keeps the time of day as a fraction. The tests check
 * known moments in both directions and millisecond round trips, and they check that NaN,
 * infinities and out-of-range values are refused. Refusal shows up as an invalid QDateTime, a NaN
 * Julian date, an int64 maximum from the day and second differences, or a false return that leaves
 * the output untouched. Other tests cover truncated differences that are the same in both
 * directions, Now() and a file's last-write time.
 */
#include "kv_dates.h"
#include "kv_test_support.h"

#include <QFile>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using namespace kv;

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
// One second as a fraction of a day.
constexpr double kSecond = 1.0 / 86400.0;

TEST(DatesTest, KnownMomentsAsDateTimeAndJulianDate)
{
    struct Case {
        QDate date;
        QTime time;
        TDateTime value;
        double julian;
    };
    // Julian date = real moment in days + 2415018.5, e.g. 36526.5 + 2415018.5 = 2451545.0 for noon
    // on 2000-01-01.
    const Case cases[] = {
        { QDate(1899, 12, 30), QTime(0, 0), 0.0, 2415018.5 },
        { QDate(2000, 1, 1), QTime(12, 0), 36526.5, 2451545.0 },
        { QDate(1970, 1, 1), QTime(0, 0), 25569.0, 2440587.5 },
        { QDate(1900, 1, 1), QTime(18, 0), 2.75, 2415021.25 },
        // Before day 0 the fraction still counts forward from midnight.
        { QDate(1899, 12, 29), QTime(6, 0), -1.25, 2415017.75 },
        { QDate(1899, 12, 29), QTime(0, 0), -1.0, 2415017.5 },
        { QDate(1600, 3, 1), QTime(12, 0), -109511.5, 2305508.0 },
        { QDate(1, 1, 1), QTime(0, 0), -693593.0, 1721425.5 },
        { QDate(9999, 12, 31), QTime(0, 0), 2958465.0, 5373483.5 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date.toString(Qt::ISODate).toStdString());
        const QDateTime local(c.date, c.time);
        EXPECT_DOUBLE_EQ(QDateTimeToDateTime(local), c.value);
        EXPECT_EQ(DateTimeToQDateTime(c.value), local);
        EXPECT_NEAR(DateTimeToJulianDate(c.value), c.julian, 1e-9);
        // 12345 is not any expected result, so a pass shows that the value was written.
        TDateTime back = 12345;
        ASSERT_TRUE(TryJulianDateToDateTime(c.julian, back));
        EXPECT_NEAR(back, c.value, 1e-9);
        EXPECT_TRUE(IsValidDateTime(c.value));
    }
}

TEST(DatesTest, MillisecondsSurviveTheRoundTrip)
{
    // Milliseconds at both ends of a day, including the day just before day 0 and the last moment
    // of year 9999.
    const QDateTime moments[] = {
        QDateTime(QDate(2023, 6, 15), QTime(23, 59, 59, 999)),
        QDateTime(QDate(1850, 2, 3), QTime(0, 0, 0, 1)),
        QDateTime(QDate(1899, 12, 29), QTime(23, 59, 59, 999)),
        QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999)),
    };
    for (const QDateTime& m : moments) {
        SCOPED_TRACE(m.toString(Qt::ISODateWithMs).toStdString());
        EXPECT_EQ(DateTimeToQDateTime(QDateTimeToDateTime(m)), m);
    }
    // A moment given in UTC is taken as the same instant in local time.
    const QDateTime utc(QDate(2010, 5, 6), QTime(7, 8, 9), QTimeZone::utc());
    EXPECT_EQ(DateTimeToQDateTime(QDateTimeToDateTime(utc)).toUTC(), utc);
}

TEST(DatesTest, InvalidValuesAreRefusedWithoutUndefinedBehaviour)
{
    // -693594.0 is one day before 0001-01-01 (-693593.0 above), and ±9.3e18 lies beyond the int64
    // range of about ±9.22e18.
    const double bad[] = { kNaN, kInf, -kInf, 1e300, -1e300, kMaxDateTime + 1, -693594.0, 9.3e18, -9.3e18 };
    for (double v : bad) {
        SCOPED_TRACE(v);
        EXPECT_FALSE(IsValidDateTime(v));
        EXPECT_FALSE(DateTimeToQDateTime(v).isValid());
        EXPECT_TRUE(std::isnan(DateTimeToJulianDate(v)));
        EXPECT_EQ(SecondsBetween(v, 0.0), std::numeric_limits<int64_t>::max());
        EXPECT_EQ(SecondsBetween(0.0, v), std::numeric_limits<int64_t>::max());
        EXPECT_EQ(DaysBetween(v, 0.0), std::numeric_limits<int64_t>::max());
    }
    // Julian day 0 (4713 BC) lies before the first valid date.
    const double badJulian[] = { kNaN, kInf, -kInf, 1e300, -1e300, 0.0,
        kJulianDateOfDateTimeZero + kMaxDateTime + 1, kJulianDateOfDateTimeZero + kMinDateTime - 0.001 };
    for (double j : badJulian) {
        SCOPED_TRACE(j);
        // A refused Julian date must leave the output at 7.
        TDateTime untouched = 7;
        EXPECT_FALSE(TryJulianDateToDateTime(j, untouched));
        EXPECT_EQ(untouched, 7);
        EXPECT_TRUE(std::isnan(JulianDateToDateTime(j)));
    }
    EXPECT_TRUE(std::isnan(QDateTimeToDateTime(QDateTime())));
    // A null QDateTime and a date in year 10000 both give NaN.
    EXPECT_TRUE(std::isnan(QDateTimeToDateTime(QDateTime(QDate(10000, 1, 1), QTime(0, 0)))));
}

TEST(DatesTest, SecondsAndDaysBetweenAreWholeTruncatedAndSymmetric)
{
    struct Case {
        TDateTime a, b;
        int64_t seconds, days;
    };
    // Results are truncated toward zero, so 29.999 s gives 29. The 2.99 - 1.0 = 1.99 days gives
    // 1.99 * 86400 = 171936 s and 1 whole day. Across day 0, -1.25 and 0.25 differ by 1.5 as
    // numbers but are 86400 s apart. 45000.1 + 30 s must give 30 and not 29 after rounding error.
    const Case cases[] = {
        { 0.0, 30.9 * kSecond, 30, 0 },
        { 45000.0 + 30.9 * kSecond, 45000.0, 30, 0 },
        { 45000.0, 45000.0 + 29.999 * kSecond, 29, 0 },
        // 30 seconds built from fractions of a day, which is not exact in binary.
        { 45000.1, 45000.1 + 30 * kSecond, 30, 0 },
        { 45000.0 + 31 * kSecond, 45000.0, 31, 0 },
        { 1.0, 2.99, 171936, 1 },
        { 2.0, 0.0, 172800, 2 },
        // Across day 0: 1899-12-29 06:00 and 1899-12-30 06:00 are one day apart.
        { -1.25, 0.25, 86400, 1 },
        { -1.0, 0.0, 86400, 1 },
        { 5.0, 5.0, 0, 0 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " / " << c.b);
        EXPECT_EQ(SecondsBetween(c.a, c.b), c.seconds);
        EXPECT_EQ(SecondsBetween(c.b, c.a), c.seconds);
        EXPECT_EQ(DaysBetween(c.a, c.b), c.days);
        EXPECT_EQ(DaysBetween(c.b, c.a), c.days);
    }
}

TEST(DatesTest, NowLiesBetweenTwoClockReadings)
{
    const TDateTime before = QDateTimeToDateTime(QDateTime::currentDateTime());
    const TDateTime now = Now();
    const TDateTime after = QDateTimeToDateTime(QDateTime::currentDateTime());
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

TEST(DatesTest, FileLastWriteTimeInLocalTimeAndUtc)
{
    kv::test::ScratchDir dir;
    const QString name = dir.file("dated.txt");
    ASSERT_TRUE(kv::test::writeAll(name, "x"));
    // 10:20:30.500 UTC, with milliseconds to check that the fraction of a second survives.
    const QDateTime written(QDate(2019, 3, 15), QTime(10, 20, 30, 500), QTimeZone::utc());
    {
        QFile f(name);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(written, QFileDevice::FileModificationTime));
    }
    TDateTime utc = 0, local = 0;
    ASSERT_TRUE(FileLastWriteDateTime(name, utc, true));
    ASSERT_TRUE(FileLastWriteDateTime(name, local));
    // With true the time is read in UTC. 43539 is 2019-03-15: 36526 (2000-01-01) + 6940 days for
    // 2000 to 2018 + 73 days into the year.
    EXPECT_NEAR(utc, 43539.0 + (10 * 3600 + 20 * 60 + 30.5) * kSecond, 1e-9);
    // Without the flag the time is local and matches converting the same instant.
    EXPECT_DOUBLE_EQ(local, QDateTimeToDateTime(written));

    TDateTime untouched = 3;
    // A missing file returns false and leaves the output untouched.
    EXPECT_FALSE(FileLastWriteDateTime(dir.file("missing.txt"), untouched));
    EXPECT_EQ(untouched, 3);
}

} // namespace
