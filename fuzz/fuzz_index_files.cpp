// A corpus index from outside: the input is its four files (three UInt32
// lengths, then that many bytes of ".tokens", ".types" and ".stats", the rest
// ".markup"; a file of no bytes is left out); the index is opened for analysis
// and for adding texts, and every look-up runs.
#include "index_handler.h"
#include "kv_fuzz_support.h"
#include "tool_tables.h"
#include "wordlist.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>

namespace {

// Each run and the seed maker get a fresh holder of the index kind, with empty callbacks.
std::unique_ptr<T_WholeWordlistHolder> newHolder()
{
    return std::make_unique<T_WholeWordlistHolder>(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
        TOnFileInformation {}, uint8_t(kv::lkIndex), false, false);
}

void writeFile(const QString& name, const QByteArray& bytes)
{
    QFile f(name);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetCurrentTool(ttWordlist);
    // The first 12 bytes are the three lengths, so shorter inputs are dropped.
    if (size < 12)
        return 0;
    // Only the folder of the written input is used; the four files are "fuzzed" plus their
    // extension in that folder.
    const QString base = QFileInfo(kv::fuzz::writeInput(data, 0, ".fuzzindex")).absolutePath()
        + QStringLiteral("/fuzzed");
    size_t at = 12;
    const char* exts[] = { ".tokens", ".types", ".stats", ".markup" };
    for (int i = 0; i < 4; ++i) {
        // Each length is read in the host's byte order and cut to the bytes left. For example, a
        // length of 1000 with 40 bytes left gives a 40-byte file, and the files after it come out
        // empty. The fourth file takes all that remains.
        uint32_t n = uint32_t(size - at);
        if (i < 3) {
            std::memcpy(&n, data + 4 * i, 4);
            n = uint32_t(std::min<size_t>(n, size - at));
        }
        const QString name = base + QLatin1String(exts[i]);
        // A file from the last run is removed first. ".tokens" and ".types" are written even when
        // empty, while an empty ".stats" or ".markup" stays absent.
        QFile::remove(name);
        if (n > 0 || i < 2)
            writeFile(name, QByteArray(reinterpret_cast<const char*>(data + at), qsizetype(n)));
        at += n;
    }
    auto holder = newHolder();
    {
        // The first handler opens the index for analysis; the second, further down, opens it for
        // adding texts.
        TIndexHandler h(holder.get(), 2, base);
        if (h.LoadedTheFiles()) {
            const std::vector<int32_t> sorted = h.SortedWords();
            std::vector<uint32_t> numbers;
            QString phrase;
            // Only the first four sorted word types are looked up. Their words also make the
            // phrase for AllContextsOf, and their numbers make the list for TypeRecArrayToString.
            for (size_t i = 0; i < sorted.size() && i < 4; ++i) {
                const QString w = h.WordFromWordType(sorted[i]);
                TTokenRecAndPlaceList places;
                (void)h.ListOfAllContextsToAWord(w, places);
                (void)h.WordNumberFromWord(w);
                numbers.push_back(uint32_t(sorted[i]));
                phrase += w + QLatin1Char(' ');
            }
            TLinewiseJumpToList list;
            (void)h.AllContextsOf(phrase, list);
            QString words;
            (void)h.TypeRecArrayToString(numbers, words);
            (void)h.ExportData(base + ".report", 1, sorted.empty() ? QString() : h.WordFromWordType(sorted[0]));
            TTokensFileRec buf[kMaxPhraseWords];
            TTokenFileStream tokens(base + ".tokens", TIndexFileStream::kReadOnly);
            // The read starts two entries before the counted end and asks for three, so it reaches
            // one past the last entry. With fewer than two entries, the start is below zero.
            tokens.fTokenEntries = tokens.ReadNEntries();
            (void)tokens.ReadSeveralTextOrderRecs(tokens.fTokenEntries - 2, 3, buf);
        }
    }
    {
        // Adding texts reads the same files another way; nothing is saved.
        TIndexHandler h(holder.get(), 1, base);
        if (h.LoadedTheFiles())
            (void)h.HandleAWord(u"FUZZ", 1, 1, 0, 1);
    }
    return 0;
}

void kvFuzzMakeSeeds(const QString& dir)
{
    SetCurrentTool(ttWordlist);
    const QString base = dir + QStringLiteral("/seed");
    auto holder = newHolder();
    {
        // A new index is made at the seed base; if it cannot be opened, no seed is written.
        TIndexHandler h(holder.get(), 0, base);
        if (!h.LoadedTheFiles())
            return;
        const char* words[] = { "THE", "CAT", "SAT", "ON", "THE", "MAT", "THE", "END" };
        int64_t running = 0;
        // Both texts hold the same eight words, and running counts on across them. Word 9, the
        // first of text 2, is handed 1, 9, 63 and 2.
        for (int text = 1; text <= 2; ++text) {
            h.SetRunningWordsAtFileStart(running);
            for (const char* w : words) {
                ++running;
                h.HandleAWord(QString::fromLatin1(w), uint32_t(running % 8), running, 7 * running, text);
            }
            h.MakeLastEntryEOT();
            // One "<h2>" section starts in each text, at 14 and then at 28.
            TSectionStartsList starts { { QStringLiteral("<h2>"), 14 * text, 0 } };
            h.UpdatedMarkupSections(starts);
        }
        h.Save(h.Notes, h.GridHeadings);
    }
    QByteArray files[4];
    const char* exts[] = { ".tokens", ".types", ".stats", ".markup" };
    for (int i = 0; i < 4; ++i) {
        QFile f(base + QLatin1String(exts[i]));
        if (!f.open(QIODevice::ReadOnly))
            return;
        files[i] = f.readAll();
    }
    // The seed is laid out as the test reads it: three lengths, then the four files back to back.
    QByteArray seed(12, '\0');
    for (int i = 0; i < 3; ++i) {
        const auto n = uint32_t(files[i].size());
        std::memcpy(seed.data() + 4 * i, &n, 4);
    }
    kv::fuzz::writeSeed(dir, QStringLiteral("two_texts.index"), seed + files[0] + files[1] + files[2] + files[3]);
    // The same index without its ".stats" and ".markup": opening looks for
    // the statistics after the settings block and refuses the set.
    QByteArray bare(12, '\0');
    // The third length stays zero, so the test writes no ".stats" and, with nothing left, no
    // ".markup".
    for (int i = 0; i < 2; ++i) {
        const auto n = uint32_t(files[i].size());
        std::memcpy(bare.data() + 4 * i, &n, 4);
    }
    kv::fuzz::writeSeed(dir, QStringLiteral("two_texts_bare.index"), bare + files[0] + files[1]);
    // The seed index files are removed, so only the two seeds stay in the folder.
    for (const char* ext : { ".tokens", ".types", ".stats", ".markup" })
        QFile::remove(base + ext);
}
