// A statistics file: check header, then the statistics list stream.
#include "kv_fuzz_support.h"
#include "tool_tables.h"
#include "text_statistics.h"

namespace {
// Built once on first use and kept for every run, since each TKVStatsList holds only a pointer to
// it.
TKVBaseHolder& holder()
{
    static TKVBaseHolder h { 1033, true };
    return h;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The tool is set before CurrentSignature(0) is taken.
    SetCurrentTool(ttWordlist);
    const QString name = kv::fuzz::writeInput(data, size, ".stats");
    TKVStatsList list(&holder(), CurrentSignature(0));
    (void)list.ReadFromFile(name);
    return 0;
}

void kvFuzzMakeSeeds(const QString& dir)
{
    // This is the same tool as the fuzz run uses, so the seed's signature matches the reader's.
    SetCurrentTool(ttWordlist);
    TKVStatsList list(&holder(), CurrentSignature(0));
    // Three entries with different names, word counts and types.
    for (int i = 0; i < 3; ++i) {
        TOne_text_stats_rec d;
        d.filename = QStringLiteral("/corpus/text%1.txt").arg(i);
        d.running_words = 100 * (i + 1);
        d.types = 40 + i;
        d.sttr_basis = 1000;
        d.textual_date = 2451545.0;
        list.Add(std::make_unique<TStatsEntry>(d, &list, false));
    }
    list.SaveToFile(dir + QStringLiteral("/three.stats"));
}
