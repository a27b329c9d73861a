#pragma once
// Unit: file_joining (the text joiner)
// The Joiner page without widgets: joining the text files of a folder tree into a few
// numbered output files (0.txt, 1.txt, ...), each text preceded by a marker line whose "#"
// characters become the text's number.
//
// Output files are written in the ANSI code page; a text holding characters that page
// cannot hold goes into an output file of its own written as UTF-8 with a byte-order mark
// (and later texts follow it there), and the join says so. Output files that existed before
// the join are appended to only when AppendToEarlier answers yes; otherwise the numbering
// passes over them. A text that cannot be read or written is a problem line and is not
// counted as joined.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <set>

struct TJoinerFolderRec {
    int64_t create_bytes = 0; // characters written to the current output, CR LF counted
    int create_file_num = 0;
    QString create_filename;
};

struct TJoinerSettingsRec {
    QString base_output_dir;
    QString base_input_dir;
    QString filemask = QStringLiteral("*.*");
    QString eot;
    int64_t max_size = 1000000; // in characters
    bool create_same_structure = true;
    bool one_file_per_folder = false;
    bool sub_folders_too = true;
};

// Why a join may not start: empty when source and destination may be used together.
// Compares canonical paths: the same folder (also by another name or letter case) or a
// destination inside the source is refused.
QString JoinerFoldersProblem(const QString& source, const QString& destination);

class TFileJoiner {
public:
    explicit TFileJoiner(const QString& baseOutputDir);

    void AddToJoinerFile(const QString& fileName);
    void StartOutputFile(int n);
    // The step before the files of one source folder: nothing for a folder without files;
    // otherwise, with create_same_structure, CreateDirStructure; without it, with
    // one_file_per_folder, StartFolderFile.
    void ProcessingAFolder(const QString& folder, int validFilesWithin);
    // One output file for the folder in the destination itself, named after the folder (the
    // source folder's own texts: 0.txt); a name another folder of this join has already
    // taken gets " (2)", " (3)" ... added.
    void StartFolderFile(const QString& folder);
    // Makes the source folder's place below the destination (the same sub-folder path) the
    // current output folder and starts its output numbering at 0; with one_file_per_folder
    // the folder's own name becomes the output file's name in its parent. A folder outside
    // the source, or one that would lead out of the destination (also through a link), is a
    // problem line and its texts go to the destination itself.
    void CreateDirStructure(const QString& folder);
    QString ExpandMarkerNumber(const QString& marker) const;

    // Asked once, the first time an output file that existed before this join would be
    // written to: true appends to it, false passes over it to the next free number.
    std::function<bool(const QString& fileName)> AppendToEarlier;

    bool has_saved = false;
    QString current_filename;
    QString current_folder;
    TJoinerFolderRec current_joiner_rec;
    int64_t joiner_files_handled = 0; // texts joined
    TJoinerSettingsRec joiner_settings;

    QStringList problems; // one line per text not joined
    QStringList unicodeOutputs; // output files written as UTF-8
    QStringList outputs; // every output file written to

private:
    bool isEarlierFile(const QString& name);
    bool writeText(const QString& marker, const QStringList& lines, bool utf8, QString& error);
    int askedAppend_ = -1;
    bool currentUtf8_ = false;
    std::set<QString> started_; // output files made or first appended to by this join
    std::set<QString> folderFileNames_; // names given by StartFolderFile, case-folded
};
