#pragma once
// Dates read from file names, dates written into files, and the user's date formats
// (docs/formats.md, "Dates in file names and date formats").
//
// DateFromFileName reads a date by position from a file's name with a mask of Y, M and D
// letters ("YYYY_MM_DD", "*DD.MM.YY": a leading "*" starts at the name's first digit).
// SetFileDate sets a file's last-write time to noon (local time) of a given day.
// DatefromUsersString / StringFromTYrMmDyHrMn read and write dates in a user's format of
// the letters yyyy, yy, mm, dd, hh and nn (minutes); every other character stands for itself.
#include <QDateTime>
#include <QString>

// A date read from a file name: year -4001 means none read, -1 in month or day "not read".
struct TDateFromName {
    int year = -4001;
    int month = -1;
    int day = -1;
};

// The century added to a two-digit year.
enum class TCenturyChoice { None = -1, Nineteenth = 0, Twentieth = 1, TwentyFirst = 2 };

// The renaming date: year, month, day, hour, minute (0 when not known).
struct TYrMmDyHrMn {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
};

// Reads a date from the name (folder and last extension are dropped first) by the mask. True
// with a valid date (a missing day becomes 15, a missing month 7); false when the mask or
// name is empty, the name holds no digit, no year was read, or the date read does not exist
// (month 13, 31 April). A year below 100 gets 1800, 1900 or 2000 added by the century choice
// (2000 for None).
bool DateFromFileName(const QString& mask, const QString& fileName, TDateFromName& date,
    TCenturyChoice century = TCenturyChoice::None);

// Sets the last-write and last-access times of the file (not of what a link points to) to
// 12:00 local time of the day given as decimal texts. False for a date that does not exist,
// a missing file, or when the file system refuses; `error` (when given) says why.
bool SetFileDate(const QString& fileName, const QString& day, const QString& month, const QString& year,
    QString* error = nullptr);

// Sets the last-write time of the file itself (a link at the name is changed, never what it
// points to, and nothing is made when the name is free). False when the file system refuses;
// `error` (when given) says why.
bool SetFileModificationTime(const QString& fileName, const QDateTime& when, QString* error = nullptr);

// Style 7 is "YYYY-MM-DD" with zero-padded fields; the suite uses no other style, and any
// other style number gives the same form.
QString YearMonthDayAsString(int year, int month, int day, int style = 7);

// Reads `text` laid out as `format`. Each letter group (yyyy, yy, mm, dd, hh, nn; case does not
// matter) takes exactly that many digits; every other format character skips one character of
// the text. A two-digit year below 50 is 20xx, else 19xx. False when the text is too short, a
// group holds a non-digit, or the date or time does not exist; `date` is then unchanged.
bool DatefromUsersString(const QString& text, const QString& format, TYrMmDyHrMn& date);

// Writes the date in the format: letter groups become zero-padded numbers (yy the last two
// digits of the year), every other character is copied.
QString StringFromTYrMmDyHrMn(const TYrMmDyHrMn& date, const QString& format);
