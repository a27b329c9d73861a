#include "text_splitting.h"

#include "resource_strings.h"
#include "codepages.h"
#include "kv_file_names.h"
#include "kv_files.h"
#include "kv_format.h"
#include "search_syntax.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <utility>

namespace {

constexpr int kTitleChars = 50;

bool isPunct(QChar c)
{
    return c.isPunct();
}

// The folders of `folder` that do not exist yet, deepest first.
QStringList missingFolders(const QString& folder)
{
    QStringList r;
    for (QString f = QDir::cleanPath(folder); !f.isEmpty() && !QFileInfo::exists(f);) {
        r << f;
        const QString up = QFileInfo(f).path();
        if (up == f)
            break;
        f = up;
    }
    return r;
}

} // namespace

// The lines of the piece being gathered, already encoded as its file will hold them (each
// line followed by CR LF, after a byte-order mark for UTF-16). Kept in memory up to a limit,
// then in a hidden temporary file in the piece's folder, so a piece of any length costs no
// more memory than that.
class TTextSplitter::PieceBuffer {
public:
    PieceBuffer(
        const kv::TextEncodingInfo& encoding, bool bracketFirst, qint64 spillBytes, const QString& folder)
        : encoding_(encoding)
        , unicode_(encoding.encoding != kv::TextEncoding::CodePage)
        , bracketFirst_(bracketFirst)
        , spillBytes_(std::max<qint64>(spillBytes, 1))
        , folder_(folder)
    {
    }
    ~PieceBuffer() { reset(); }

    qint64 lines() const { return lines_; }

    void add(QStringView line)
    {
        if (failed_) {
            ++lines_; // counted only: the piece is reported as failed when it is written
            return;
        }
        if (lines_++ == 0 && bracketFirst_) {
            // The bracket rule: the piece's first line, trimmed, between "<" and ">".
            QString f = line.trimmed().toString();
            if (!f.startsWith(u'<'))
                f.prepend(u'<');
            if (!f.endsWith(u'>'))
                f.append(u'>');
            append(f);
        } else {
            append(line);
        }
        if (!failed_ && bytes_.size() >= (spill_ ? kFileChunk : spillBytes_))
            spill();
    }

    // Puts the whole piece into a temporary file of its own in the piece's folder and empties
    // the buffer; the temporary's byte name, or an empty name with the reason in `error`.
    QByteArray finish(QString& error)
    {
        QByteArray done;
        if (failed_) {
            error = spillError_;
        } else if (!spill_ && !startSpill()) {
            error = spillError_;
        } else if (spill_->write(bytes_) != bytes_.size() || !spill_->flush()) {
            error = spill_->errorString();
        } else if (::fchmod(spill_->handle(), mode_t(kv::newFileMode())) != 0) {
            // The temporary is private until now; the piece gets what every new file gets.
            error = QString::fromLocal8Bit(std::strerror(errno));
        } else {
            spill_->close();
            if (spill_->error() == QFileDevice::NoError)
                done = std::exchange(spillPath_, QByteArray());
            else
                error = spill_->errorString();
        }
        reset();
        return done;
    }

    // Forgets the lines gathered so far (and their temporary file).
    void reset()
    {
        spill_.reset();
        if (!spillPath_.isEmpty())
            ::unlink(spillPath_.constData());
        spillPath_.clear();
        bytes_.clear();
        lines_ = 0;
        failed_ = false;
    }

    // Folders made for temporary files of pieces that may never be written.
    QStringList madeFolders;

private:
    static constexpr qint64 kFileChunk = qint64(1) << 20;

    QByteArray header() const { return unicode_ ? QByteArray("\xFF\xFE", 2) : QByteArray(); }

    void append(QStringView line)
    {
        if (unicode_) {
            const qsizetype at = bytes_.size();
            bytes_.resize(at + 2 * (line.size() + 2));
            uchar* dst = reinterpret_cast<uchar*>(bytes_.data()) + at;
            for (qsizetype i = 0; i < line.size(); ++i)
                qToLittleEndian<quint16>(line[i].unicode(), dst + 2 * i);
            std::memcpy(dst + 2 * line.size(), "\r\0\n\0", 4);
            return;
        }
        if (!kv::encodeCodePage(encoding_.codePage, line, scratch_))
            kv::encodeCodePage(1252, line, scratch_);
        bytes_ += scratch_;
        bytes_ += "\r\n";
    }

    bool startSpill()
    {
        if (!folderMade_) {
            const QStringList missing = missingFolders(folder_);
            if (!QDir().mkpath(folder_)) {
                fail(folder_ + QStringLiteral(": ") + QStringLiteral("the folder cannot be made"));
                return false;
            }
            folderMade_ = true;
            madeFolders += missing;
        }
        const int fd = kv::createRunTemporary(folder_, QStringLiteral(".kvsplit-"), spillPath_);
        if (fd < 0) {
            fail(folder_ + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
        spill_ = std::make_unique<QFile>();
        if (!spill_->open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)
            || spill_->write(header()) != header().size()) {
            fail(spill_->errorString());
            return false;
        }
        return true;
    }

    void spill()
    {
        if (!spill_ && !startSpill())
            return;
        if (spill_->write(bytes_) != bytes_.size()) {
            fail(spill_->errorString());
            return;
        }
        bytes_.clear();
    }

    void fail(const QString& why)
    {
        failed_ = true;
        spillError_ = why;
        spill_.reset();
        if (!spillPath_.isEmpty())
            ::unlink(spillPath_.constData());
        spillPath_.clear();
        bytes_.clear();
    }

    const kv::TextEncodingInfo encoding_;
    const bool unicode_;
    const bool bracketFirst_;
    const qint64 spillBytes_;
    const QString folder_;
    QByteArray bytes_;
    QByteArray scratch_;
    std::unique_ptr<QFile> spill_;
    QByteArray spillPath_; // the temporary file's byte name while it is this buffer's
    qint64 lines_ = 0;
    bool failed_ = false; // the piece could not be gathered; it is reported when written
    bool folderMade_ = false;
    QString spillError_;
};

TSplitSeparator ParseSplitSeparator(const QString& typed)
{
    TSplitSeparator s;
    s.parsed = kv::Parse_Restore(kv::DoMainParse_Translates(kv::Parse_Retain(typed, 0xE000)), 0xE000);
    qsizetype firstControl = -1;
    for (qsizetype i = 0; i < s.parsed.size(); ++i)
        if (s.parsed[i].unicode() < 32) {
            firstControl = i;
            break;
        }
    if (firstControl < 0) {
        s.prefix = s.parsed;
        return s;
    }
    s.prefix = s.parsed.left(firstControl);
    for (qsizetype i = firstControl; i < s.parsed.size(); ++i)
        if (s.parsed[i].unicode() >= 32)
            s.suffix += s.parsed[i];
    return s;
}

QString AppendLineWithBreak(const QString& text, const QString& line)
{
    return text.isEmpty() ? line : text + QStringLiteral("\r\n") + line;
}

bool IsSeparatorLine(QStringView line, const TSplitSeparator& sep)
{
    if (!line.startsWith(sep.prefix))
        return false;
    if (!sep.suffix.isEmpty() && !line.contains(sep.suffix))
        return false;
    const QStringView rest = line.mid(sep.prefix.size());
    // p is 1-based: the separator character at walk step k is tested against rest[p - 1].
    qsizetype p = 0;
    for (qsizetype k = sep.prefix.size(); k < sep.parsed.size(); ++k) {
        ++p;
        if (p > rest.size())
            continue; // beyond the end of the line: not tested
        const QChar c = rest[p - 1];
        switch (sep.parsed[k].unicode()) {
        case kv::kSwNumber:
            if (!c.isDigit())
                return false;
            // The walk goes on after the whole run of digits.
            while (p < rest.size() && rest[p].isDigit())
                ++p;
            break;
        case kv::kSwOneChar:
            if (!c.isLetterOrNumber() && !isPunct(c))
                return false;
            break;
        case kv::kSwAnyRun:
            return true;
        case kv::kSwLetter:
            if (!c.isLetter())
                return false;
            break;
        default:
            break; // a literal: the suffix test covers it
        }
    }
    return true;
}

QString RemoveDotsFromFilename(const QString& name)
{
    QString r = name;
    r.remove(u'.');
    return r;
}

QString NewSubFolderFrom(const QString& fullName, const QString& sourceFolder)
{
    const QString rel = QDir(sourceFolder).relativeFilePath(QFileInfo(fullName).absolutePath());
    if (rel == QStringLiteral(".") || rel.startsWith(QStringLiteral("..")) || QDir::isAbsolutePath(rel))
        return {};
    return rel;
}

QString SplitterSeparatorProblems(const QString& typed)
{
    if (typed.isEmpty())
        return _KVChooseAnEndOfTextSeparator;
    const QChar first = typed[0];
    if (first == u'#' || first == u'*' || first == u'?' || first == u'^')
        return _KVEndOfTextSeparatorMustntStartWild;
    return {};
}

int TTextSplitter::SplitOneFile(const QString& fullName)
{
    SplitResults.clear();
    State st;
    QString error;
    const QString shortName = QFileInfo(fullName).fileName();
    kv::TextFileBlockReader reader(blockBytes);
    if (!reader.open(fullName, kv::CP_ACP, &error)) {
        SplitResults << Format(_KVSCannotBeReadS, { fullName, error });
        return 0;
    }
    kv::TextEncodingInfo encoding = reader.encoding();
    if (encoding.encoding != kv::TextEncoding::CodePage)
        encoding = kv::TextEncodingInfo { kv::TextEncoding::Utf16LeBom, kv::CP_UTF16LE, 2 };
    QString folder = settings.destination;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    const QString sub = NewSubFolderFrom(fullName, settings.sourceFolder);
    // A folder name that is not UTF-8 cannot name a folder of pieces as it is.
    for (const QString& part : sub.split(u'/', Qt::SkipEmptyParts))
        folder += (kv::hasRawBytes(part) ? kv::sanitiseFileName(part) : part) + u'/';
    folder += kv::sanitiseFileName(RemoveDotsFromFilename(shortName)) + u'/';
    // What a run of this program that was killed left here is cleared first.
    kv::forEachLeftRunTemporary(
        folder, QStringLiteral(".kvsplit-"), [](const QByteArray& path) { ::unlink(path.constData()); });
    PieceBuffer piece(encoding, settings.bracketFirst, spillBytes, folder);
    const qsizetype writtenBefore = written.size();
    pending_.clear();
    fileStopped_ = false;

    // The piece being gathered holds the lines from pieceStart on. After a cut with AFTER on,
    // empty lines are skipped (pieceStart moves past them), but never the file's last line:
    // an empty line is held back until the next line shows it was not the last.
    qint64 i = -1;
    qint64 sinceSeparator = 0;
    qint64 pieceStart = 0;
    bool skipping = false;
    bool heldEmpty = false;
    const auto handleLine = [&](QStringView line) {
        ++i;
        ++sinceSeparator;
        if (i % 10000 == 0 && Status)
            Status(QString::number(i) + u'/'
                + QString::number(reader.size() ? 100 * reader.position() / reader.size() : 100) + u'%');
        bool added = false;
        if (skipping) {
            pieceStart = i;
            heldEmpty = line.isEmpty();
            if (!heldEmpty) {
                skipping = false;
                piece.add(line);
            }
            added = true;
        } else if (settings.splitAfter) {
            piece.add(line);
            added = true;
        }
        if (!line.isEmpty()) {
            if (settings.titleLineNum == sinceSeparator + 1)
                st.title = line.toString();
            if (IsSeparatorLine(line, separator)) {
                if (i > 0 && settings.minimum <= sinceSeparator && sinceSeparator <= settings.maximum) {
                    WriteSplitChunk(folder, pieceStart, settings.splitAfter ? i : i - 1, st, piece);
                    pieceStart = settings.splitAfter ? i + 1 : i;
                    skipping = settings.splitAfter;
                    heldEmpty = false;
                }
                sinceSeparator = 0;
                st.title.clear();
            }
        }
        if (!added)
            piece.add(line);
    };

    // Lines end at CR LF, LF or CR; a last line without an end is kept, an end at the very end
    // adds no empty line. A CR at the end of a block waits for the next block's first character.
    QString text;
    for (bool more = true; more && !fileStopped_;) {
        more = reader.readBlock(text);
        const char16_t* t = reinterpret_cast<const char16_t*>(text.constData());
        const qsizetype n = text.size();
        qsizetype start = 0;
        for (;;) {
            qsizetype end = start;
            while (end < n && (t[end] > u'\r' || (t[end] != u'\r' && t[end] != u'\n')))
                ++end;
            if (end == n)
                break;
            qsizetype next = end + 1;
            if (t[end] == u'\r') {
                if (next == n && more)
                    break;
                if (next < n && t[next] == u'\n')
                    ++next;
            }
            handleLine(QStringView(t + start, end - start));
            start = next;
            if (fileStopped_)
                break;
        }
        if (!more && start < n && !fileStopped_) {
            handleLine(QStringView(t + start, n - start));
            start = n;
        }
        // The unfinished line moves to the front; the storage stays for the next block.
        if (start > 0) {
            char16_t* w = reinterpret_cast<char16_t*>(text.data());
            std::memmove(w, w + start, size_t(n - start) * sizeof(char16_t));
            text.truncate(n - start);
        }
    }
    const qint64 lineCount = i + 1;
    const QString firstReport = Format(_KVFilenameNmanyLines, { shortName, double(lineCount) });
    SplitResults.prepend(firstReport);
    if (reader.failed()) {
        SplitResults << Format(_KVSCannotBeReadS, { fullName, reader.errorString() });
    } else if (!fileStopped_) {
        if (heldEmpty)
            piece.add(QStringView());
        const qint64 tail = lineCount - pieceStart;
        if (st.pieces > 0 && settings.minimum <= tail && tail <= settings.maximum)
            WriteSplitChunk(folder, pieceStart, lineCount - 1, st, piece);
    }
    piece.reset();
    placePieces(folder, st);
    if (written.size() == writtenBefore)
        for (const QString& made : std::as_const(piece.madeFolders))
            QDir().rmdir(made);
    if (st.pieces == 0)
        SplitResults << firstReport + QStringLiteral(" (") + Format(_KVXNotFound, { settings.separatorTyped })
                + u')';
    return int(written.size() - writtenBefore);
}

bool TTextSplitter::WriteSplitChunk(
    const QString& folder, qint64 first, qint64 last, State& st, PieceBuffer& piece)
{
    Pending p;
    p.number = settings.splitAfter ? st.pieces + 1 : st.pieces;
    p.title = st.title.left(kTitleChars).trimmed();
    p.report = _KVChunk + QStringLiteral(" (") + QString::number(st.pieces + 1) + QStringLiteral(") ")
        + Format(_KVLineNtoN, { double(first + 1), double(last + 1) });
    ++st.pieces; // numbering goes on even when a piece is not written, so later pieces keep their names
    ++piecesTried;
    QString error;
    p.temporary = piece.finish(error);
    if (p.temporary.isEmpty()) {
        // A piece that cannot be saved ends the run; the pieces before it are kept.
        stopForFailure(p.report, error.isEmpty() ? folder : error);
        return false;
    }
    pending_.push_back(std::move(p));
    return true;
}

void TTextSplitter::stopForFailure(const QString& report, const QString& reason)
{
    ++piecesFailed;
    if (failure.isEmpty())
        failure = reason;
    // Reported after the file's pieces that were saved before it.
    failureLines_ << report + QStringLiteral(": ")
            + Format(_KVSCannotBeSavedS, { QString(), reason }).trimmed();
    fileStopped_ = true;
}

void TTextSplitter::placePieces(const QString& folder, State& st)
{
    Q_UNUSED(st);
    // Every piece of the file is whole: they take their names now, numbered with as many
    // digits as the highest number needs (at least 4), so that name order is piece order.
    int highest = 0;
    for (const Pending& p : pending_)
        highest = std::max(highest, p.number);
    const int width = std::max(4, int(QString::number(highest).size()));
    bool renameFailed = false;
    for (Pending& p : pending_) {
        QString name = QString::number(p.number).rightJustified(width, u'0') + QStringLiteral(".txt");
        if (!p.title.isEmpty())
            name = kv::sanitiseFileName(p.title, 200).trimmed() + u' ' + name;
        const QString fileName = folder + name;
        const QByteArray target = kv::encodeFileName(fileName);
        const QString temporary = kv::decodeFileName(p.temporary);
        bool placed = !renameFailed && kv::renameNoReplace(temporary, fileName);
        int error = placed ? 0 : errno;
        struct stat there { };
        if (!placed && !renameFailed && ::lstat(target.constData(), &there) == 0) {
            if (overwriteAnswer_ < 0)
                overwriteAnswer_ = (OkToOverwrite && OkToOverwrite(fileName)) ? 1 : 0;
            if (overwriteAnswer_ == 0) {
                ::unlink(p.temporary.constData());
                ++piecesNotReplaced;
                SplitResults << p.report + QStringLiteral(": ") + fileName
                        + QStringLiteral(" already exists; not replaced");
                continue;
            }
            // The old piece is replaced in one step: it is there, whole, until the new one is.
            placed = ::rename(p.temporary.constData(), target.constData()) == 0;
            error = placed ? 0 : errno;
        }
        if (!placed) {
            ::unlink(p.temporary.constData());
            if (renameFailed) {
                // After a failed rename the run ends: the pieces not yet named are dropped.
                ++piecesFailed;
                continue;
            }
            renameFailed = true;
            stopForFailure(
                p.report, fileName + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
            continue;
        }
        written << fileName;
        SplitResults << p.report;
    }
    pending_.clear();
    SplitResults << failureLines_;
    failureLines_.clear();
}
