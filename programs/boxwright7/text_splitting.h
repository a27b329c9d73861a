#pragma once
// The Splitter page without widgets: cutting text files that hold many texts one after
// another into one file per text, at lines that match a separator pattern.
//
// The separator is typed in the suite's search syntax (search_syntax.h): "#" a run of
// digits, "?" one letter, digit or punctuation mark, "^" one letter, "*" the rest of the
// line. A line is a separator line when it begins with the separator's literal text before
// its first wildcard (case counts), holds the literal text after it, and the wildcards match.
//
// Pieces go to destination/<the source's sub-folder path>/<file name without dots>/, named
// "0001.txt", ... or "<title> 0001.txt". Texts read as ANSI are written back in the same
// code page byte for byte; Unicode texts are written as UTF-16 with a byte-order mark.
//
// A file is read and cut as a stream: memory stays at a few blocks plus the longest line,
// whatever the file's size. Every piece is written to a hidden temporary file in its folder
// (".kvsplit-<process id>-XXXXXX"; one longer than spillBytes is gathered there as it comes)
// and, once the whole source file is cut, the pieces take their names: numbered with as many
// digits as their count needs (at least four), so that name order is always piece order. An
// old piece is only ever replaced by a whole new one, and what a killed run left is cleared
// by the next run that writes into that folder.
#include "ansi_text.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// The typed separator after translation, and its two literal parts.
struct TSplitSeparator {
    QString parsed; // control characters U+001B..U+001E stand for the wildcards
    QString prefix; // before the first control character
    QString suffix; // the characters of code 32 or above after it, joined
};
TSplitSeparator ParseSplitSeparator(const QString& typed);

// The text, then CR LF when the text is not empty, then the line.
QString AppendLineWithBreak(const QString& text, const QString& line);

// "the rest of the line" walk: true when `line` is a separator line for `sep`.
bool IsSeparatorLine(QStringView line, const TSplitSeparator& sep);

// A folder name from a file name: the name with its dots taken out ("a.b.txt" -> "abtxt").
QString RemoveDotsFromFilename(const QString& name);
// The folder part of fullName below sourceFolder ("sub/deeper"), empty when none.
QString NewSubFolderFrom(const QString& fullName, const QString& sourceFolder);

struct TSplitSettings {
    QString separatorTyped;
    QString destination;
    QString sourceFolder;
    bool splitAfter = true;
    bool bracketFirst = true;
    int titleLineNum = 0;
    int minimum = 5;
    int maximum = 30000;
};

// The validation messages of the page (joined with CR LF; empty when all is well).
// `destinationExists` tells whether the destination is an existing folder or could be made.
QString SplitterSeparatorProblems(const QString& typed);

class TTextSplitter {
public:
    TSplitSettings settings;
    TSplitSeparator separator;

    // Shows "i/n" every 10000 lines.
    std::function<void(const QString& text)> Status;
    // Asked once per splitter when a piece's name is taken: true replaces earlier pieces.
    std::function<bool(const QString& fileName)> OkToOverwrite;

    // Splits one file; the number of pieces written. Fills SplitResults (emptied first).
    int SplitOneFile(const QString& fullName);

    QStringList SplitResults;
    QStringList written; // full names of all pieces written by this splitter

    // A piece that cannot be saved (a full disk, a folder that cannot be written) ends the
    // run: the file's whole pieces before it are kept, and `failure` says why. Over the run:
    int piecesTried = 0; // pieces cut
    int piecesFailed = 0; // of which not saved (the failed one, and those cut but not named)
    int piecesNotReplaced = 0; // not written because the user kept the file of that name
    QString failure; // the first failure's reason; empty while all went well
    bool failed() const { return !failure.isEmpty(); }

    // Memory use: bytes read at a time, and the size above which a piece being gathered
    // goes to a temporary file instead of memory.
    qint64 blockBytes = qint64(4) << 20;
    qint64 spillBytes = qint64(8) << 20;

    class PieceBuffer;

private:
    struct State {
        QString title;
        int pieces = 0;
    };
    // A whole piece in its temporary file, named when the file is done.
    struct Pending {
        QByteArray temporary;
        QString title;
        int number = 0;
        QString report;
    };
    bool WriteSplitChunk(const QString& folder, qint64 first, qint64 last, State& st, PieceBuffer& piece);
    void placePieces(const QString& folder, State& st);
    void stopForFailure(const QString& report, const QString& reason);
    int overwriteAnswer_ = -1; // -1 not asked, 0 no, 1 yes
    std::vector<Pending> pending_;
    QStringList failureLines_;
    bool fileStopped_ = false;
};
