#pragma once
// Tiny corpora for the index tests: texts of words with their marks, built
// into an index word by word (TIndexHandler::HandleAWord) as the word-list
// maker hands them over.
#include "index_handler.h"
#include "wordlist.h"

#include "list_kinds.h"
#include "kv_test_support.h"

#include <QString>
#include <QStringList>

#include <cstring>
#include <memory>
#include <vector>

namespace kv::test {

struct Tok {
    QString word;
    uint32_t marks = 0;
};
using Text = std::vector<Tok>;

// "a b. c" -> a, b (punctuation and sentence end), c; "|" alone ends a
// paragraph after the word before it.
inline Text textOf(const QString& words)
{
    Text t;
    for (const QString& w : words.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (w == QLatin1String("|")) {
            if (!t.empty())
                t.back().marks |= kMarkParagraphEnd;
            continue;
        }
        if (w.endsWith(QLatin1Char('.')))
            t.push_back({ w.chopped(1), kMarkPunctuation | kMarkSentenceEnd });
        else if (w.endsWith(QLatin1Char(',')))
            t.push_back({ w.chopped(1), kMarkPunctuation });
        else
            t.push_back({ w, 0 });
    }
    return t;
}

inline std::unique_ptr<T_WholeWordlistHolder> indexHolder()
{
    return std::make_unique<T_WholeWordlistHolder>(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
        TOnFileInformation {}, uint8_t(kv::lkIndex), false, false);
}

// Where the running words of a corpus stand; a word's byte position in its
// text is 10 times its place there.
struct Feed {
    int64_t running = 0; // corpus running words so far
    int32_t text = 0; // texts so far
};

// Hands the texts to an index being built (any object with the handler's
// building calls), as the word-list maker does.
template <class Index> void feed(Index& index, const std::vector<Text>& texts, Feed& at)
{
    for (const Text& t : texts) {
        ++at.text;
        index.SetRunningWordsAtFileStart(at.running);
        int64_t place = 0;
        for (const Tok& tok : t) {
            ++at.running;
            index.HandleAWord(tok.word, tok.marks, at.running, 10 * place++, at.text);
        }
        index.MakeLastEntryEOT();
    }
}

// Builds (mode 0) or extends (mode 1) the index at base with the texts.
inline bool buildIndex(const QString& base, int mode, const std::vector<Text>& texts, Feed& at, QString* error = nullptr,
    size_t bufferRecords = 5)
{
    auto holder = indexHolder();
    TIndexHandler h(holder.get(), mode, base);
    h.write_buffer_records = bufferRecords;
    h.event_batch_records = bufferRecords;
    bool ok = h.LoadedTheFiles() && h.ReadyToStartComputing();
    if (ok) {
        feed(h, texts, at);
        ok = h.Save(h.Notes, h.GridHeadings);
    }
    if (error)
        *error = h.LastError();
    return ok;
}

// Every token record of an index, read straight from its file.
// The bytes of an index file with its build stamp zeroed: two builds of the
// same texts differ only there.
inline QByteArray unstamped(QByteArray bytes)
{
    for (qsizetype at = bytes.indexOf("KVGN"); at >= 0 && at + 12 <= bytes.size(); at = bytes.indexOf("KVGN", at + 12))
        std::memset(bytes.data() + at + 4, 0, 8);
    return bytes;
}

inline std::vector<TTokensFileRec> tokensOf(const QString& base)
{
    const QByteArray b = readAll(base + ".tokens");
    int32_t n = 0;
    std::memcpy(&n, b.constData() + 57, 4);
    std::vector<TTokensFileRec> out(static_cast<size_t>(std::max(n, 0)));
    std::memcpy(out.data(), b.constData() + kIndexHeaderSize, size_t(n) * sizeof(TTokensFileRec));
    return out;
}

} // namespace kv::test
