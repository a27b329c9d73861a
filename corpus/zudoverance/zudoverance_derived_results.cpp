// The results counted from a zudoverance's lines (collocates, clusters,
// patterns, plot, timeline): counted once the lines are made, cleared, and
// counted again after the lines change.
#include "kvhub7.h"
#include "zudoverance_clusters.h"
#include "zudoverance_counting.h"
#include "zudoverance_holder.h"

#include <QElapsedTimer>

void T_WholeLinewiseHolder::ComputeDerivedResults(bool plotToo)
{
    for (const int list : { kv::lkCollocates, kv::lkZudoveranceClusters, kv::lkPatterns, kv::lkZudoverancePlot,
             kv::lkTimeline })
        kv::Global_process_times[size_t(list)] = -1;
    if (GetFastMinimalProcessing())
        return;
    // The counts below number the lines' words once between them.
    const TSharedCountedWords sharing(*fZudoveranceList);
    const auto timed = [](int list, const auto& compute) {
        QElapsedTimer timer;
        timer.start();
        compute();
        kv::Global_process_times[size_t(list)] = timer.elapsed();
    };
    // Collocates and clusters take the zudoverance's own settings (the hub's as
    // they were when it was made, or as stored with it), the cluster lengths
    // the hub's; the other computations read the stop list and the timeline
    // switch from the hub.
    timed(kv::lkCollocates, [&] { ComputeCollocates(*this); });
    timed(kv::lkZudoveranceClusters, [&] { ComputeClusters(*this); });
    timed(kv::lkPatterns, [&] { ComputePatterns(*this); });
    if (plotToo && fSWs.Count() > 0)
        timed(kv::lkZudoverancePlot, [&] { ComputePlot(*this); });
    timed(kv::lkTimeline, [&] { ComputeTimeline(*this); });
}

void T_WholeLinewiseHolder::ClearDerivedResults()
{
    fCollocateList->Clear();
    fClusterList->Clear();
    fPatternsList->Clear();
    fConcPlotList->Clear();
    fTimeLineList->Clear();
    fTimeLineList->OverallTimeLineEntry->Clear();
    work_done = TZudoveranceWorkDoneRec {};
}

void T_WholeLinewiseHolder::RecountDerivedResults()
{
    const TZudoveranceWorkDoneRec was = work_done;
    ClearDerivedResults();
    if (was.Collocates_computed)
        ComputeCollocates(*this);
    if (was.Clusters_computed)
        ComputeClusters(*this);
    if (was.Patterns_computed)
        ComputePatterns(*this);
    if (was.Plot_computed && fSWs.Count() > 0)
        ComputePlot(*this);
    if (was.Timeline_computed)
        ComputeTimeline(*this);
}
