#include "text_splitting.h"

#include "Kvane_strings.h"
#include "codepages.h"
#include "kv_files.h"
#include "kv_format.h"
#include "search_syntax.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

constexpr int kTitleChars = 50;

bool isPunct(QChar c)
{
    return c.isPunct();
}

// Writes a piece as a plain file (as a copy tool would, without a sync per piece); a piece
// that cannot be written whole is removed again.
bool writePiece(const QString& fileName, const kv::TPossiblyDodgyTextStringlist& piece,
    const kv::TextEncodingInfo& encoding, QString& error)
{
    const QByteArray bytes = kv::TPossiblyDodgyTextStringlist::EncodedText(piece.Text(), encoding);
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size() || !f.flush()) {
        error = f.errorString();
        f.close();
        QFile::remove(fileName);
        return false;
    }
    return true;
}

} // namespace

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

bool IsSeparatorLine(const QString& line, const TSplitSeparator& sep)
{
    if (!line.startsWith(sep.prefix))
        return false;
    if (!sep.suffix.isEmpty() && !line.contains(sep.suffix))
        return false;
    const QString rest = line.mid(sep.prefix.size());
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
    if (!st.lines.LoadFromFile(fullName, kv::CP_ACP, &error)) {
        SplitResults << Format(_KVSCannotBeReadS, { fullName, error });
        return 0;
    }
    st.unicode = st.lines.Encoding.encoding != kv::TextEncoding::CodePage;
    QString folder = settings.destination;
    if (!folder.endsWith(u'/'))
        folder += u'/';
    const QString sub = NewSubFolderFrom(fullName, settings.sourceFolder);
    if (!sub.isEmpty())
        folder += sub + u'/';
    folder += kv::sanitiseFileName(RemoveDotsFromFilename(shortName)) + u'/';

    const int n = st.lines.Count();
    const QString firstReport = Format(_KVFilenameNmanyLines, { shortName, double(n) });
    SplitResults << firstReport;
    int sinceSeparator = 0;
    int pieceStart = 0;
    const QStringList& L = st.lines.Strings;
    for (int i = 0; i < n; ++i) {
        ++sinceSeparator;
        if (i % 10000 == 0 && Status)
            Status(QString::number(i) + u'/' + QString::number(n));
        if (L[i].isEmpty())
            continue;
        if (settings.titleLineNum == sinceSeparator + 1)
            st.title = L[i];
        if (!IsSeparatorLine(L[i], separator))
            continue;
        if (i > 0 && settings.minimum <= sinceSeparator && sinceSeparator <= settings.maximum) {
            const int last = settings.splitAfter ? i : i - 1;
            WriteSplitChunk(folder, pieceStart, last, st);
            pieceStart = settings.splitAfter ? i + 1 : i;
            while (pieceStart < n - 1 && L[pieceStart].isEmpty())
                ++pieceStart;
        }
        sinceSeparator = 0;
        st.title.clear();
    }
    if (st.pieces > 0 && settings.minimum <= n - pieceStart && n - pieceStart <= settings.maximum)
        WriteSplitChunk(folder, pieceStart, n - 1, st);
    if (st.pieces == 0)
        SplitResults << firstReport + QStringLiteral(" (") + Format(_KVXNotFound, { settings.separatorTyped })
                + u')';
    return st.pieces;
}

bool TTextSplitter::WriteSplitChunk(const QString& folder, int first, int last, State& st)
{
    const int number = settings.splitAfter ? st.pieces + 1 : st.pieces;
    QString name = QString::number(number).rightJustified(4, u'0') + QStringLiteral(".txt");
    const QString title = st.title.left(kTitleChars).trimmed();
    if (!title.isEmpty())
        name = kv::sanitiseFileName(title, 200).trimmed() + u' ' + name;
    const QString fileName = folder + name;

    kv::TPossiblyDodgyTextStringlist piece;
    for (int i = std::max(first, 0); i <= last && i < st.lines.Count(); ++i)
        piece.Strings << st.lines.Strings[i];
    if (settings.bracketFirst && !piece.Strings.isEmpty()) {
        QString& f = piece.Strings.first();
        f = f.trimmed();
        if (!f.startsWith(u'<'))
            f.prepend(u'<');
        if (!f.endsWith(u'>'))
            f.append(u'>');
    }
    const QString lineReport = _KVChunk + QStringLiteral(" (") + QString::number(st.pieces + 1)
        + QStringLiteral(") ") + Format(_KVLineNtoN, { double(first + 1), double(last + 1) });

    if (QFileInfo::exists(fileName)) {
        if (overwriteAnswer_ < 0)
            overwriteAnswer_ = (OkToOverwrite && OkToOverwrite(fileName)) ? 1 : 0;
        if (overwriteAnswer_ == 0) {
            SplitResults << lineReport + QStringLiteral(": ") + fileName
                    + QStringLiteral(" already exists; not replaced");
            ++st.pieces; // numbering goes on as if written, so later pieces keep their names
            return false;
        }
    }
    QString error;
    kv::TextEncodingInfo enc = st.lines.Encoding;
    if (st.unicode)
        enc = kv::TextEncodingInfo { kv::TextEncoding::Utf16LeBom, kv::CP_UTF16LE, 2 };
    if (!QDir().mkpath(folder) || !writePiece(fileName, piece, enc, error)) {
        SplitResults << lineReport + QStringLiteral(": ") + (error.isEmpty() ? folder : error);
        ++st.pieces;
        return false;
    }
    ++st.pieces;
    written << fileName;
    SplitResults << lineReport;
    return true;
}
