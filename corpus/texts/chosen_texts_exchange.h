#pragma once
// Unit: chosenfilesbaseU_new (a tool's chosen-texts list and its files)
// What a tool adds to its chosen-texts list: the exchange file through which the
// suite's programs hand the list to one another (in the private exchange
// folder), the stored chosen-texts file, the plain-text list forms and the
// display strings.
#include "chosen_texts.h"
#include "kv_print_table.h"

class TKVFileDetails : public TSharedChosenFilesClass {
public:
    TKVFileDetails(bool ARestrictTo3LetterExtensions, int ATool, std::function<void(int)> AOnError = {});

    // The exchange folder + the tool's name + ".chosen_texts".
    QString TempFilename() const;
    bool SavedToTempFile() const;
    bool LoadedChosenFromTempFile();
    // Saves by temporary file and rename; a failed save keeps the old file.
    bool SaveAllChosenToFile(const QString& AFilename) const;
    // A name ending in ".txt" is a plain list, anything else a chosen-texts file.
    TVLFileReadMode ReadChosenFromFile(const QString& AFilename);
    // Lines of file names, each optionally followed by a TAB and a date for that text.
    TVLFileReadMode ReadChosenFromPlainTextFile(const QString& AFilename);
    // One full name per line, UTF-16 little-endian with byte-order mark.
    bool WriteAllChosenToFileAsPlainText(const QString& AFilename) const;

    QString SuggestedFilename() const;
    // The same for one text (onlyText, its name) or else for texts in folders.
    static QString SuggestedFilenameFor(const QString& onlyText, const QStringList& folders);
    // The same for texts chosen for one run: the text's name when there is one,
    // else their folders in the order met.
    static QString SuggestedFilenameFor(const std::vector<TChosenFileDetailsFullRec>& texts);
    // The list as it is printed (kv::PrintTable of the components prints it, in
    // the tool's font): the title _KVXTextFiles with the tool's name; columns
    // full name, size, words, kind letters, textual date and wanted, the ones
    // after the name right-aligned.
    TPrintTable PrintTable(int ATool) const;
    static QString KindAsString(uint8_t kind) { return ContentKindLetters(kind); }
    static QString SizeAsString(int64_t size);
    static QString WordsAsString(int32_t words);
    static QString WantedAsString(uint8_t wanted);
    static QString FormatJulianDateAsString(double julianDate);
};
