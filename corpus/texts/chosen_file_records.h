#pragma once
// The record of one chosen text and its full form with the folder name; shared by
// the chosen-texts list (chosen_texts.h) and the text reader
// (text_reader.h). Stored layout in docs/formats.md, "Chosen-texts file".
#include <QString>

#include <cstdint>
#include <vector>

// Content-kind bits of a text (TFileContentsSet).
enum : uint8_t {
    fc_Ansi = 0x01,
    fc_UTF8 = 0x02,
    fc_Unicode = 0x04,
    fc_Doc = 0x08,
    fc_Docx = 0x10,
    fc_Zip = 0x20,
    fc_UnicodeBigEndian = 0x40,
};

// 0 not yet tested, 1 OK, 2 not found.
enum TFileWantedType : uint8_t { fw_untested = 0, fw_ok = 1, fw_not_found = 2 };

struct TChosenFile_BaseRec {
    int32_t folderIndex = -1;
    int32_t zipMember = 0; // 1-based member number; 0 for a plain file
    double timeStamp = 0; // last write, local TDateTime (days since 1899-12-30)
    int64_t size = 0;
    int32_t words = -1;
    bool enciphered = false;
    uint8_t wanted = fw_untested;
    uint8_t contentKind = 0;
    int32_t recordVersion = 2;
    double julianDate = 0;
    int32_t hits = 0;
    std::vector<int32_t> jumps; // byte positions to jump to
    QString name; // file name, or the member's name inside its archive
};

struct TChosenFileDetailsFullRec {
    TChosenFile_BaseRec base;
    QString folderName;
};

// The archive of a zip member's full name (archive + "/" + member path): the part
// up to the first ".zip" that is a file; the name itself when there is none.
QString ZipArchiveOfFullName(const QString& full);
