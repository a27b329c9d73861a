#pragma once
// A text file held as lines together with the encoding it was read in, so that
// a program can change the lines and save them back the way they came (or in
// another encoding it chooses).
//
// Reading follows the suite's one rule for texts that may be "ANSI"
// (ansi_text.h): a byte-order mark decides; else valid UTF-8 with non-ASCII
// bytes is UTF-8; else the caller's code page. Lines end at CR LF, LF or CR.
// Saving writes every line followed by CR LF, atomically: a failed save leaves
// the old file as it was.
#include "ansi_text.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace kv {

class TPossiblyDodgyTextStringlist {
public:
    virtual ~TPossiblyDodgyTextStringlist() = default;

    // The lines of the text.
    QStringList Strings;
    // How the text was read (CodePage 1252 before any file was read).
    TextEncodingInfo Encoding;
    // Read in a code page that does not read every byte of it (bytes the page
    // leaves undefined, sequences that do not come back the same): why; empty for
    // a valid text. Such a text is never saved back over the file it came from.
    QString InvalidReason;

    int Count() const { return int(Strings.size()); }
    virtual void Clear();

    // Reads the file by the rule above; ansiCodePage is the page for bytes
    // that are neither marked nor UTF-8 (CP_ACP for the process's page). False,
    // with the list emptied, when the file cannot be read.
    bool LoadFromFile(const QString& fileName, int ansiCodePage = 0, QString* error = nullptr);

    // The lines, each followed by CR LF.
    virtual QString Text() const;
    // Splits the text into lines (a last line without an end is kept).
    virtual void SetText(const QString& text);

    // Saves the lines in the given encoding (a code page's characters that it
    // cannot hold become "?"). False, with the reason, when the file could not
    // be written, or when it is the file the lines were read from and
    // InvalidReason says they were not read whole.
    virtual bool SaveToFile(
        const QString& fileName, const TextEncodingInfo& encoding, QString* error = nullptr) const;

    // The bytes SaveToFile writes for a text in an encoding.
    static QByteArray EncodedText(const QString& text, const TextEncodingInfo& encoding);

private:
    QString loadedFrom_;
};

} // namespace kv
