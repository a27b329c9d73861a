// A stored zudoverance (.cnc): check header, holder blocks, settings, source
// texts, notes, text settings, saved tags, search words, lines, texts without
// hits, clusters, collocates, patterns, the dispersion plot and the timeline;
// then the grid cells of what was read, as a window draws them.
#include "tool_tables.h"
#include "current_tool.h"
#include "kv_fuzz_support.h"
#include "kvhub7.h"
#include "zudoverance_clusters.h"
#include "zudoverance_collocates.h"
#include "zudoverance_holder.h"
#include "zudoverance_patterns.h"
#include "zudoverance_plot.h"
#include "zudoverance_timeline.h"

#include <QFile>

#include <algorithm>

namespace {
std::unique_ptr<T_WholeLinewiseHolder> newHolder()
{
    auto h = std::make_unique<T_WholeLinewiseHolder>(
        TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {}, uint8_t(kv::lkZudoverance));
    h->fSettings.SetAllDefaults();
    h->fSettings.lineWidth = 40;
    return h;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SetCurrentTool(ttTwinspot);
    const QString name = kv::fuzz::writeInput(data, size, ".cnc");
    auto h = newHolder();
    if (!h->ReadWholeFromFile(name, int(current_tool_var)).b1)
        return 0;
    // The first rows of each grid, every column and one beyond, as a window draws them.
    const auto draw = [](const TKVBaseDataClass& list, int columns) {
        const int32_t rows = std::min<int32_t>(list.TotalRowCount(), 16);
        for (int32_t r = 0; r < rows; ++r)
            for (int c = 0; c <= columns; ++c)
                (void)GridCellAsText(list.DrawgridDataRec(c, r, list.GridKind()));
    };
    draw(*h->fZudoveranceList, 16);
    h->fZudoveranceList->showing_percentages = true;
    draw(*h->fZudoveranceList, 16);
    draw(*h->fConcPlotList, 7);
    draw(*h->fTimeLineList, 7);
    draw(*h->fCollocateList, 30);
    draw(*h->fPatternsList, 12);
    draw(*h->fClusterList, 6);
    for (int32_t i = 0; i < std::min<int32_t>(h->fCollocateList->Count(), 16); ++i)
        (void)h->fCollocateList->GetNextCloudDatum();
    return 0;
}

void kvFuzzMakeSeeds(const QString& dir)
{
    SetCurrentTool(ttTwinspot);
    const QString text = dir + QStringLiteral("/seed_text.txt");
    QFile f(text);
    if (!f.open(QIODevice::WriteOnly))
        return;
    f.write("The cat sat. <s>A dog ran</s> after the cat.");
    f.close();
    TChosenFileDetailsFullRec d;
    d.folderName = dir;
    d.base.name = QStringLiteral("seed_text.txt");
    TVisibleTagRec tag;
    tag.tag.tag = QStringLiteral("<s>");
    // The lines only, with one cluster.
    auto h = newHolder();
    h->fArrayOfSavedTags.push_back(tag);
    h->MakeOptions.afterMaking = false;
    h->MakeZudoverance({ d }, QStringLiteral("cat/dog"));
    auto c = std::make_unique<TZudoveranceClusterEntry>(h->fClusterList);
    c->data.line = QStringLiteral("the cat");
    c->data.frequency = 2;
    h->fClusterList->Add(std::move(c));
    h->work_done.Clusters_computed = true;
    h->SaveToFile(dir + QStringLiteral("/two.cnc"), 300, 400, 96);
    // A zudoverance as it is made, with every block: its derived results,
    // the timeline's included.
    const bool timeline = GetCarryoutProcedureTagBoolean(58);
    SetCarryoutProcedureTagBoolean(58, true);
    auto made = newHolder();
    made->fArrayOfSavedTags.push_back(tag);
    made->MakeZudoverance({ d }, QStringLiteral("cat/dog"));
    SetCarryoutProcedureTagBoolean(58, timeline);
    made->SaveToFile(dir + QStringLiteral("/made.cnc"), 300, 400, 96);
    // The same lines with the results worked out from them, so that their
    // blocks are in the seeds too.
    ComputeCollocates(*h, {});
    ComputePatterns(*h);
    ComputePlot(*h);
    h->SaveToFile(dir + QStringLiteral("/derived.cnc"), 300, 400, 96);
    // Every list: clusters counted, collocates scored, the timeline too.
    TClusterOptions o;
    o.minimumFrequency = 1;
    ComputeClusters(*h, o);
    ComputeCollocateAssociationScores(*h->fCollocateList, [](const QString&) { return int64_t(3); }, 100, 5, 5);
    const bool timelines = GetCarryoutProcedureTagBoolean(58);
    SetCarryoutProcedureTagBoolean(58, true);
    ComputeTimeline(*h);
    SetCarryoutProcedureTagBoolean(58, timelines);
    h->SaveToFile(dir + QStringLiteral("/every_list.cnc"), 300, 400, 96);
    QFile::remove(text);
}
