#pragma once
// Unit: modify_source_texts_basics (source-text modification and zip member count)
// Writing marks back into the user's source texts: the marker tag, the once-only
// backup, insertion at a byte position, joining the spaces of a range, and the
// modifications log; plus the member count of a zip archive.
//
// Guarantees: nothing is written into a text that has no ".original" backup
// beside it as a regular file (BackUpSourceTextOnce makes it and never
// overwrites one; a link at that name is no backup); every
// rewrite goes through a temporary file and a rename, so a failure leaves the
// text as it was; a text keeps its own encoding.
#include <QString>
#include <QStringList>

#include <cstdint>

enum TModifySourceTexts : uint8_t { mst_none = 0, mst_set = 1, mst_search_word = 2, mst_undo = 3 };

// The current local time as "yyyymmddhhnn".
QString TimeStampNow();

// "<ut_" + text + "/>" for a plain word; a text already in angle brackets unchanged.
QString MarkerTagFor(const QString& text);

// Copies the file to name + ".original" unless that copy exists already, and
// notes the name in `saved`. True when the backup exists afterwards as a regular
// file. A text that is not a regular file itself, and a backup name taken by
// anything else (a symbolic link, dangling or not, or a folder), are refused:
// false, with the reason in `why` (when given).
bool BackUpSourceTextOnce(const QString& filename, QStringList& saved, QString* why = nullptr);

// Inserts MarkerTagFor(marker) (given back in marker) at the byte position: an
// 8-bit text gets the tag in its code page (65001 for UTF-8), a UTF-16 text at
// character bytePosition / 2 (both byte orders). Answers the number of characters
// inserted, 0 when nothing was (no backup, a position outside the text, or a
// failed write). Callers move later positions by the answer (twice it for UTF-16).
int32_t InsertMarkerIntoFile(
    const QString& filename, QString& marker, int64_t bytePosition, bool isUTF16, int codePage);

// Within characters [first, first + length) (1-based) of the text, every space
// outside angle brackets becomes `joiner`; the whole text is saved back in its
// own encoding (UTF-16 with byte-order mark for the W form, the given code page
// for the A form). `unchanged` receives the range as it was; empty on any error.
bool ReplaceSpacesInRangeW(
    const QString& filename, QChar joiner, int64_t first, QString& unchanged, int64_t length);
bool ReplaceSpacesInRangeA(
    const QString& filename, QChar joiner, int64_t first, QString& unchanged, int64_t length, int codePage);

// The log of modifications: "modifications_log.txt" in the suite's user folder
// unless set (UTF-16 with byte-order mark, one TAB-separated line per change).
QString ModificationsLogFilename();
void SetModificationsLogFilename(const QString& filename);
bool AddToModificationsLog(const QString& markerText, const QString& filename, const QString& userGivenName,
    QString& markerTag, TModifySourceTexts kind, int32_t count, const QString& searchWord,
    const QString& dateText);

// The number of members of a zip archive; 0 when the file is missing or no archive.
int32_t ZipMemberCount(const QString& filename);
