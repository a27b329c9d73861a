// A stored word list (.lst): check header, holder blocks, word list, statistics
// and key words.
#include "kv_fuzz_support.h"
#include "My_types.h"
#include "stats_unit.h"
#include "wordlist_base.h"

namespace {
std::unique_ptr<T_WholeWordlistHolder> newHolder()
{
    return std::make_unique<T_WholeWordlistHolder>(TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {},
        TOnFileInformation {}, uint8_t(kv::lkWordList), false, false);
}
constexpr int kWordlistTool = 0;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetCurrentTool(ttTwinspot);
    const QString name = kv::fuzz::writeInput(data, size, ".lst");
    auto h = newHolder();
    (void)h->ReadWholeFromFile(name, kWordlistTool);
    return 0;
}

void kvFuzzMakeSeeds(const QString& dir)
{
    SetCurrentTool(ttTwinspot);
    auto h = newHolder();
    for (const auto& [w, f] : { std::pair { "the", 90 }, { "cat", 12 }, { "caf\xC3\xA9", 3 } }) {
        auto made = h->fWLWords->NewEntry();
        auto* e = static_cast<TWordlistEntry*>(made.get());
        e->data.w = QString::fromUtf8(w);
        e->data.freq = f;
        e->data.n_files = 1;
        h->fWLWords->Add(std::move(made));
    }
    h->fWLWords->SortAlphabeticallyAscending();
    h->fWLWords->DoAnyFreqSorting();
    TOne_text_stats_rec text;
    text.filename = QStringLiteral("/corpus/one.txt");
    text.running_words = 105;
    text.sttr_basis = 1000;
    h->fStats->Add(std::make_unique<TStatsEntry>(text, h->fStats.get(), false));
    h->MainNotes() << QStringLiteral("a seed");
    h->SaveToFile(dir + QStringLiteral("/three.lst"), 300, 400, 96);
}
