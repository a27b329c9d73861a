#pragma once
// Unit: PlainTextReader_unit (the text holder and plain-text readers)
// Recaster7's text holder: the text of the file being converted, as lines,
// with the character type of every character, and the scrambled form to write
// instead of the text when the file is being scrambled.
//
// Every conversion step sets the whole text through SetText (the virtual text
// setter); the holder then recomputes Wchar_kinds_start, the character-type-1
// flags (char_types.h) of each UTF-16 unit of that text, followed by two 0
// entries. SaveToFile writes the lines in the encoding asked for, or, when
// Encrypted is set, the scrambled bytes unchanged.
//
// FoundInText is the content filter's test on the held text.
#include "kv_text_stringlist.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// The result of converting one file; the readers give it too.
enum TTextConversionResult { rgr_failed = 0, rgr_unsure = 1, rgr_unchanged = 2, rgr_looksOK = 3 };

// Where the content filter looks for its string.
enum TFileFilterPlaceType { TFFP_anywhere, TFFP_before, TFFP_between };

class TPlainTextReaderCType1 : public kv::TPossiblyDodgyTextStringlist {
public:
    TPlainTextReaderCType1() = default;

    // The scrambled file to be written instead of the text (kind "encrypting").
    QByteArray encrypted_string;
    // One flag word per UTF-16 unit of the last text set, plus two 0 entries.
    std::vector<uint16_t> Wchar_kinds_start;
    // SaveToFile writes encrypted_string instead of the lines.
    bool Encrypted = false;

    void Clear() override;
    QString Text() const override;
    // Takes the text as lines and recomputes Wchar_kinds_start.
    void SetText(const QString& text) override;
    bool SaveToFile(const QString& FileName, const kv::TextEncodingInfo& Encoding,
        QString* error = nullptr) const override;
    void SetEncryptedString(const QByteArray& Value) { encrypted_string = Value; }

    // The content filter's test. The part of the text searched: all of it
    // (anywhere); the text in front of the first before_string (before); the
    // text between the first between1_string and the next between2_string
    // after it (between). A place whose markers are missing or empty matches
    // nothing. Without try_them_all the test is whether StringFound (the
    // typed string) occurs in that part; with it, the items of AStrings are
    // tried in order and the first that occurs becomes StringFound. The
    // comparison is exact (case-sensitive); empty strings never match.
    bool FoundInText(const QStringList& AStrings, const QString& before_string,
        const QString& between1_string, const QString& between2_string, QString& StringFound,
        TFileFilterPlaceType place, bool try_them_all) const;
};
