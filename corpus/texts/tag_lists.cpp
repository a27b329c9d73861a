/*
 * Reads and writes three user tag lists: tags to keep, tags to exclude, and character entities to
 * translate. A list is filled either from a user text file, which ParseUserText splits into
 * entries for the list's own ParseEntry, or from a binary copy file in the suite's exchange
 * folder, read item by item through ReadItem and written back through SavedToTempfile and
 * WriteItem. Keep and exclude records share one fixed byte block followed by the tag and
 * description strings. After a user keep file is read, CheckTagPartners pairs each opening tag
 * with its closing tag.
 */
#include "tag_lists.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "list_kinds.h"
#include "ansi_text.h"
#include "char_types.h"
#include "kv_files.h"
#include "kv_folders.h"
#include "kv_format.h"
#include "kv_stream.h"
#include "kv_string_forms.h"

#include <QColor>
#include <QFile>
#include <QFileInfo>

namespace {

// Copy files are small; anything larger is not one of ours.
constexpr qint64 kMaxCopyFileBytes = 64 * 1024 * 1024;
constexpr qint64 kMaxUserFileBytes = 64 * 1024 * 1024;
// From version 1 a stored record's fixed block is 84 bytes; version 0 copy files hold 12-byte
// blocks.
constexpr int kStoredTagBytes = 84;
constexpr int kOldStoredTagBytes = 12;

// Answers an empty name when there is no exchange folder, which the load and save routines treat
// as failure.
QString exchangeName(const char* file)
{
    const QString folder = kv::suiteFolder("exchange");
    return folder.isEmpty() ? QString() : folder + '/' + QLatin1String(file);
}

// NUL, LF, FF and CR end an entry in any input; vertical tab and the paragraph separator end one
// only in UTF-16 input.
bool isEntryEnd(char16_t c, bool utf16)
{
    return c == 0 || c == '\n' || c == '\f' || c == '\r' || (utf16 && (c == 0x0B || c == 0x2029));
}

// A comment also runs until a line separator (0x2028), but only in UTF-16 input.
bool isCommentEnd(char16_t c, bool utf16)
{
    return isEntryEnd(c, utf16) || (utf16 && c == 0x2028);
}

// Decimal, or hexadecimal after "x", "$" or "0x"; a trailing ";" is allowed.
bool parseCharCode(QString s, char16_t& out)
{
    // Example: " x41; " trims to "x41", is read as hexadecimal and gives 0x41; "65" is read as
    // decimal.
    s = s.trimmed();
    if (s.endsWith(';'))
        s.chop(1);
    bool ok = false;
    uint v = 0;
    if (s.startsWith("0x", Qt::CaseInsensitive))
        v = s.mid(2).toUInt(&ok, 16);
    else if (s.startsWith('x', Qt::CaseInsensitive) || s.startsWith('$'))
        v = s.mid(1).toUInt(&ok, 16);
    else
        v = s.toUInt(&ok, 10);
    // Zero, values above 0xFFFF and unparsable text are all rejected, leaving out unchanged.
    if (!ok || v == 0 || v > 0xFFFF)
        return false;
    out = char16_t(v);
    return true;
}

// Cuts `option` "text" out of s (the option ends with its opening quote).
// Answers 0 when the option is absent, 1 when cut, -1 when its closing quote is missing.
int cutQuotedOption(QString& s, const QString& option, QString& value)
{
    // Only the first occurrence is cut. Example: s = " <b> /description \"bold\"" gives value
    // "bold" and leaves " <b>", since everything from the option to its closing quote is removed.
    const qsizetype at = s.indexOf(option);
    if (at < 0)
        return 0;
    const qsizetype from = at + option.size();
    const qsizetype close = s.indexOf('"', from);
    if (close < 0)
        return -1;
    value = s.mid(from, close - from);
    s.remove(at, close + 1 - at);
    return 1;
}

} // namespace

bool readTagRecord(kv::StreamReader& r, int32_t version, TStoredTagRec& d)
{
    // A version 0 block is 12 bytes, so raw[12] stays zero and isTagForTagStringOnlyDisplay reads
    // as false.
    const int size = version == 0 ? kOldStoredTagBytes : kStoredTagBytes;
    uint8_t raw[kStoredTagBytes] = {};
    if (!r.readBytes(raw, size))
        return false;
    d.tag_type = raw[0];
    // The partner index is stored little-endian in bytes 1 and 2; the colours are copied as four
    // raw bytes each.
    d.partner = int16_t(raw[1] | (raw[2] << 8));
    d.isMediaTag = raw[3] != 0;
    std::memcpy(&d.foreground_colour, raw + 4, 4);
    std::memcpy(&d.background_colour, raw + 8, 4);
    d.isTagForTagStringOnlyDisplay = raw[12] != 0;
    return kv::ReadAString(r, d.tag) && kv::ReadAString(r, d.description);
}

bool writeTagRecord(kv::StreamWriter& w, const TStoredTagRec& d)
{
    // The full 84-byte block is always written with bytes 13 to 83 zero, so saved records always
    // have the current layout.
    uint8_t raw[kStoredTagBytes] = {};
    raw[0] = d.tag_type;
    raw[1] = uint8_t(d.partner & 0xFF);
    raw[2] = uint8_t((uint16_t(d.partner) >> 8) & 0xFF);
    raw[3] = d.isMediaTag ? 1 : 0;
    std::memcpy(raw + 4, &d.foreground_colour, 4);
    std::memcpy(raw + 8, &d.background_colour, 4);
    raw[12] = d.isTagForTagStringOnlyDisplay ? 1 : 0;
    return w.writeBytes(raw, kStoredTagBytes) && kv::WriteAString(w, d.tag)
        && kv::WriteAString(w, d.description);
}

bool NameToWebColour(const QString& name, int32_t& colour)
{
    // A few names are mapped first, and "DOLLAR GREEN" and "MEDIUMGRAY" are answered directly. The
    // remaining names lose their spaces, have GREY spelled GRAY and are looked up by QColor.
    QString n = name.trimmed().toUpper();
    if (n == "CREAM")
        n = "IVORY";
    else if (n == "DOLLAR GREEN") {
        colour = 0xC0DCC0;
        return true;
    } else if (n == "GREY-GREEN")
        n = "DARKSEAGREEN";
    else if (n == "LIGHT PURPLE")
        n = "ORCHID";
    n.remove(' ');
    n.replace("GREY", "GRAY");
    if (n == "MEDIUMGRAY") {
        colour = 0xA4A0A0; // RGB A0 A0 A4
        return true;
    }
    const QColor c = QColor::fromString(n.toLower());
    // Names beginning with "#" are refused even when QColor accepts them. On any failure colour is
    // left as it was.
    if (!c.isValid() || n.startsWith('#'))
        return false;
    // The colour is packed with red in the low byte, so "RED" gives 0x0000FF.
    colour = int32_t(c.red() | (c.green() << 8) | (c.blue() << 16));
    return true;
}

// ---- TBaseSwapList ------------------------------------------------------------------

TBaseSwapList::TBaseSwapList(uint32_t anLCID, uint16_t aCodepage)
    : fLCID(anLCID)
    , fCodepage(aCodepage)
{
}

bool TBaseSwapList::LoadFromTempFile()
{
    const QString name = TempFilename();
    const QFileInfo info(name);
    if (name.isEmpty() || !info.exists())
        return false;
    // The list is cleared only once the file exists, so a missing file keeps the current list
    // while a present but refused file empties it.
    Clear();
    if (info.isSymLink() || !info.isFile() || info.size() > kMaxCopyFileBytes)
        return false;
    QFile f(name);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    kv::StreamReader r(f.readAll());
    int32_t first = 0;
    int32_t version = 0;
    if (!r.readInt32(first))
        return false;
    // A non-negative first word is the item count of a version 0 file. A negative one is minus the
    // count and is followed by a version of at least 1: for example -5 and then 1 means five
    // version 1 items.
    int64_t count = first;
    if (first < 0) {
        count = -int64_t(first);
        if (!r.readInt32(version) || version < 1) {
            Clear();
            return false;
        }
    }
    for (int64_t i = 0; i < count; ++i) {
        // Running out of bytes or failing to read any item empties the whole list rather than
        // keeping a partial one.
        if (r.bytesLeft() <= 0 || !ReadItem(r, version)) {
            Clear();
            return false;
        }
    }
    return true;
}

bool TBaseSwapList::SavedToTempfile() const
{
    const QString name = TempFilename();
    if (name.isEmpty())
        return false;
    QByteArray bytes;
    kv::StreamWriter w(bytes);
    // The negative-count form is always written. An empty list writes 0 and a version word; on
    // reading, the 0 is taken as a version 0 count of zero and the version word is ignored.
    w.writeInt32(-Count());
    w.writeInt32(std::max<int32_t>(fVersion, 1));
    for (int i = 0; i < Count() && w.ok(); ++i)
        WriteItem(w, i);
    if (!w.ok())
        return false;
    return kv::saveFileAtomically(name, bytes);
}

void TBaseSwapList::TryToFuss(const QString& s)
{
    ++bad_lines;
    // Only the first five wrong entries raise a message; the counter stops at 0xFFFF.
    if (fWrong_Format_strs < 5 && !Global_run_without_error_messages)
        kv::showMessage(
            _KVWarning, ::Format(_KVTagFormatWrong, { s, CurrentTagType }), kv::DialogKind::Warning);
    if (fWrong_Format_strs < 0xFFFF)
        ++fWrong_Format_strs;
}

bool TBaseSwapList::ReadFromUserSpecifiedFile(const QString& filename)
{
    QFile f(filename);
    if (!f.exists() || QFileInfo(filename).size() > kMaxUserFileBytes || !f.open(QIODevice::ReadOnly))
        return false;
    // The counters are reset per file; quotes in particular runs across the whole file in
    // ParseUserText.
    bad_lines = 0;
    quotes = 0;
    fWrong_Format_strs = 0;
    const QByteArray bytes = f.readAll();
    // A file under two bytes counts as read but leaves the list unchanged.
    if (bytes.size() < 2)
        return true;
    const auto b0 = uint8_t(bytes[0]), b1 = uint8_t(bytes[1]);
    // A byte order mark selects UTF-16 decoding, little-endian for FF FE and big-endian for FE FF;
    // an odd trailing byte is dropped.
    if ((b0 == 0xFF && b1 == 0xFE) || (b0 == 0xFE && b1 == 0xFF)) {
        const bool big = b0 == 0xFE;
        QString text;
        const qsizetype n = (bytes.size() - 2) / 2;
        text.resize(n);
        for (qsizetype i = 0; i < n; ++i) {
            const auto lo = uint8_t(bytes[2 + 2 * i + (big ? 1 : 0)]);
            const auto hi = uint8_t(bytes[2 + 2 * i + (big ? 0 : 1)]);
            text[i] = QChar(char16_t(lo | (hi << 8)));
        }
        // UTF-16 text is cut at its first NUL.
        const qsizetype nul = text.indexOf(QChar(0));
        ParseUserText(nul < 0 ? text : text.left(nul), true);
        return true;
    }
    QByteArray ansi = bytes;
    const qsizetype nul = ansi.indexOf('\0');
    if (nul >= 0) {
        // An ANSI file holding a NUL is parsed only up to it, and only after the user agrees. A
        // silent run or a refusal returns true with nothing parsed.
        if (Global_run_without_error_messages
            || !kv::askYesNo(_KVWarning,
                filename + ::Format(_KVHasaHoleAtBytes, { double(nul) }) + ": " + _KVContinue,
                kv::DialogKind::Warning))
            return true;
        ansi.truncate(nul);
    }
    ParseUserText(kv::decodeTextFile(ansi, fCodepage), false);
    return true;
}

void TBaseSwapList::ParseUserText(const QString& text, bool utf16)
{
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // Skip what lies between entries; a ";" first starts a comment.
        while (i < n && (text[i].isSpace() || isEntryEnd(text[i].unicode(), utf16)))
            ++i;
        if (i >= n)
            break;
        // A ";" starts a comment only as the first non-space character of an entry.
        if (text[i] == ';') {
            while (i < n && !isCommentEnd(text[i].unicode(), utf16))
                ++i;
            continue;
        }
        const qsizetype start = i;
        while (i < n) {
            const char16_t c = text[i].unicode();
            if (isEntryEnd(c, utf16))
                break;
            // The quote count is not reset per entry, so after an unmatched quote, commas in all
            // later entries stop splitting.
            if (c == '"')
                ++quotes;
            else if (c == ',' && quotes % 2 == 0)
                break;
            ++i;
        }
        const QString entry = text.mid(start, i - start).trimmed();
        if (i < n)
            ++i; // the end character (a CR LF pair: the LF is skipped above)
        if (!entry.isEmpty())
            ParseEntry(entry);
    }
}

// ---- Keep list ------------------------------------------------------------------------

TTagsToKeepList::TTagsToKeepList(uint32_t anLCID, uint16_t aCodepage)
    : TBaseSwapList(anLCID, aCodepage)
{
    // CurrentTagType names the list kind in the wrong-format message TryToFuss shows.
    CurrentTagType = _KVTags;
}

QString TTagsToKeepList::TempFilename() const
{
    return exchangeName("tags_to_keep.dat");
}

bool TTagsToKeepList::CutDescription(QString& s, QString& description)
{
    // An absent description still succeeds (0 is not below 0); only a missing closing quote fails.
    return cutQuotedOption(s, " /description \"", description) >= 0;
}

void TTagsToKeepList::ParseEntry(const QString& entry)
{
    // The leading space lets an option written at the very start still match its " /option" search
    // string.
    QString s = ' ' + entry; // options are written after the tag, each after a space
    TStoredTagRec d;
    d.foreground_colour = kDefaultTagForeground;
    d.background_colour = kDefaultTagBackground;
    QString spec;
    int colour = cutQuotedOption(s, " /colour=\"", spec);
    if (colour == 0)
        colour = cutQuotedOption(s, " /color=\"", spec);
    if (colour < 0) {
        ++bad_lines;
        return;
    }
    if (colour > 0) {
        spec = spec.toUpper();
        // Example: "RED ON WHITE" takes the foreground from "RED" and the background from "WHITE".
        // A name that is not found keeps the default.
        const qsizetype on = spec.indexOf(" ON ");
        int32_t fg = d.foreground_colour, bg = kDefaultTagBackground;
        NameToWebColour(on < 0 ? spec : spec.left(on), fg);
        if (on >= 0)
            NameToWebColour(spec.mid(on + 4), bg);
        // A foreground equal to the background is replaced by black on white.
        if (fg == bg) {
            fg = 0;
            bg = 0xFFFFFF;
        }
        d.foreground_colour = fg;
        d.background_colour = bg;
    }
    if (!CutDescription(s, d.description)) {
        ++bad_lines;
        return;
    }
    if (const qsizetype at = s.indexOf(" /play media"); at >= 0) {
        d.isMediaTag = true;
        // 12 is the length of " /play media".
        s.remove(at, 12);
    }
    if (const qsizetype at = s.indexOf(" /tagstring_only"); at >= 0) {
        d.isTagForTagStringOnlyDisplay = true;
        // 16 is the length of " /tagstring_only".
        s.remove(at, 16);
    }
    d.tag = s.trimmed();
    // Tags shorter than three characters are dropped without counting a bad line.
    if (d.tag.size() < 3)
        return;
    if (!(d.tag.startsWith('<') && d.tag.endsWith('>'))) {
        ++bad_lines;
        // A tag outside angle brackets counts as a bad line and is added only when the user
        // agrees; a silent run drops it.
        if (Global_run_without_error_messages || !OKToDoX(::Format(_KVIncludeXQ, { d.tag }), 1850))
            return;
    }
    items.push_back({ d });
}

bool TTagsToKeepList::ReadItem(kv::StreamReader& r, int32_t version)
{
    TTagStringItem item;
    if (!readTagRecord(r, version, item.data))
        return false;
    items.push_back(std::move(item));
    return true;
}

bool TTagsToKeepList::WriteItem(kv::StreamWriter& w, int i) const
{
    return writeTagRecord(w, items[size_t(i)].data);
}

bool TTagsToKeepList::ReadFromUserSpecifiedFile(const QString& filename)
{
    const bool done = TBaseSwapList::ReadFromUserSpecifiedFile(filename);
    // Partners are rechecked after every read, even one that failed.
    CheckTagPartners();
    return done;
}

TStoredTagRec TTagsToKeepList::Item(int i) const
{
    // Out of range, this answers a default record with partner 0 and background 0.
    if (i < 0 || i >= Count()) {
        TStoredTagRec zero;
        zero.partner = 0;
        zero.background_colour = 0;
        return zero;
    }
    return items[size_t(i)].data;
}

int TTagsToKeepList::IndexOf(const TStoredTagRec& aTag) const
{
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].data == aTag)
            return int(i);
    return -1;
}

void TTagsToKeepList::CheckTagPartners()
{
    std::vector<QString> reduced;
    reduced.reserve(items.size());
    for (auto& item : items) {
        QString r = item.data.tag;
        // Tags are compared with spaces, "*" and "/" removed, and a tag containing "/" counts as
        // an off tag. For example, "<b>" and "</b>" both reduce to "<b>" and are of opposite
        // kinds, so they become partners.
        r.remove(' ').remove('*').remove('/');
        reduced.push_back(r);
    }
    auto kind = [&](size_t i) { return items[i].data.tag.contains('/') ? off_tag : on_tag; };
    for (size_t i = 0; i < items.size(); ++i) {
        for (size_t j = 0; j < items.size(); ++j) {
            // Each tag takes the first opposite-kind match. That match's partner is overwritten
            // even if it was paired before, and unmatched tags keep their tag_type.
            if (j == i || reduced[j] != reduced[i] || kind(j) == kind(i))
                continue;
            items[i].data.tag_type = kind(i);
            items[j].data.tag_type = kind(j);
            items[i].data.partner = int16_t(j);
            items[j].data.partner = int16_t(i);
            break;
        }
    }
}

// ---- Exclude list -------------------------------------------------------------------

TTagsToDeleteList::TTagsToDeleteList(uint32_t anLCID, uint16_t aCodepage)
    : TTagsToKeepList(anLCID, aCodepage)
{
}

QString TTagsToDeleteList::TempFilename() const
{
    return exchangeName("tags_to_exclude.dat");
}

bool TTagsToDeleteList::ReadFromUserSpecifiedFile(const QString& filename)
{
    // Unlike the keep list, CheckTagPartners is not run here; each exclude record gets partner -1
    // from ParseEntry.
    return TBaseSwapList::ReadFromUserSpecifiedFile(filename);
}

void TTagsToDeleteList::ParseEntry(const QString& entry)
{
    // The "/" test covers the whole entry, description included.
    if (!entry.contains('/')) {
        ++bad_lines;
        return;
    }
    QString s = ' ' + entry;
    TStoredTagRec d;
    if (!CutDescription(s, d.description)) {
        ++bad_lines;
        return;
    }
    d.tag = s.trimmed();
    d.tag_type = on_middle_and_off_again_tag;
    d.partner = -1;
    items.push_back({ d });
}

// ---- Translation list ---------------------------------------------------------------

TTagsToTranslateList::TTagsToTranslateList(uint32_t anLCID, uint16_t aCodepage)
    : TBaseSwapList(anLCID, aCodepage)
{
    // CurrentTagType names the list kind in TryToFuss messages.
    CurrentTagType = _KVCharacterEntities;
}

QString TTagsToTranslateList::TempFilename() const
{
    return exchangeName("entity_tags.dat");
}

void TTagsToTranslateList::ParseEntry(const QString& entry)
{
    const qsizetype space = entry.indexOf(' ');
    // The entry splits at its first space; a space at the very start or the very end is reported
    // as a wrong format.
    if (space <= 0 || space == entry.size() - 1) {
        TryToFuss(entry);
        return;
    }
    TTranslateTagRec d;
    d.long_form = entry.left(space);
    const QString rest = entry.mid(space + 1);
    // After "#" or "{" the rest is read as a character code, so "&amp; #38" gives character 38.
    // Otherwise the rest must be exactly one character.
    const bool coded = rest[0] == '#' || rest[0] == '{';
    if (coded ? !parseCharCode(rest.mid(1), d.short_form) : rest.size() != 1) {
        TryToFuss(entry);
        return;
    }
    if (!coded)
        d.short_form = rest[0].unicode();
    // The character's kind is worked out once here and stored along with the entry.
    d.short_C1 = kv::charType(d.short_form);
    items.push_back(d);
}

bool TTagsToTranslateList::ReadItem(kv::StreamReader& r, int32_t)
{
    TTranslateTagRec d;
    uint16_t c = 0;
    // The version is ignored: every stored entry is the character, its kind and the long form.
    if (!r.readUInt16(c) || !r.readUInt16(d.short_C1) || !kv::ReadAString(r, d.long_form))
        return false;
    d.short_form = c;
    items.push_back(d);
    return true;
}

bool TTagsToTranslateList::WriteItem(kv::StreamWriter& w, int i) const
{
    const auto& d = items[size_t(i)];
    return w.writeUInt16(d.short_form) && w.writeUInt16(d.short_C1) && kv::WriteAString(w, d.long_form);
}

int TTagsToTranslateList::IndexOf(const TTranslateTagRec& aTag) const
{
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == aTag)
            return int(i);
    return -1;
}
