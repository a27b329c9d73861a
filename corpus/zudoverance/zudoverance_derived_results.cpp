// The results counted from a zudoverance's lines (collocates, clusters,
// patterns, plot, timeline): counted once the lines are made, cleared, and
// counted again after the lines change.
#include "kv_memory.h"
#include "kvhub7.h"
#include "zudoverance_clusters.h"
#include "zudoverance_counting.h"
#include "zudoverance_holder.h"

#include <QElapsedTimer>

namespace {

// Counts the results `wanted` asks for, one after another, the time each took
// kept when `timed`. Between them they number the lines' words once, and the
// memory one frees stays with the process for the next: with one allocation
// scope over all of them the heaps are not trimmed back to the system between
// two results and faulted in again.
void countDerivedResults(T_WholeLinewiseHolder& h, const TZudoveranceWorkDoneRec& wanted, bool timed)
{
    const kv::TBulkAllocationScope bulk;
    const TSharedCountedWords sharing(*h.fZudoveranceList);
    const auto count = [timed](bool want, int list, const auto& compute) {
        if (!want)
            return;
        QElapsedTimer timer;
        timer.start();
        compute();
        if (timed)
            kv::Global_process_times[size_t(list)] = timer.elapsed();
    };
    // Collocates and clusters take the zudoverance's own settings (the hub's as
    // they were when it was made, or as stored with it), the cluster lengths
    // the hub's; the other computations read the stop list and the timeline
    // switch from the hub.
    count(wanted.Collocates_computed, kv::lkCollocates, [&] { ComputeCollocates(h); });
    count(wanted.Clusters_computed, kv::lkZudoveranceClusters, [&] { ComputeClusters(h); });
    count(wanted.Patterns_computed, kv::lkPatterns, [&] { ComputePatterns(h); });
    count(wanted.Plot_computed && h.fSWs.Count() > 0, kv::lkZudoverancePlot, [&] { ComputePlot(h); });
    count(wanted.Timeline_computed, kv::lkTimeline, [&] { ComputeTimeline(h); });
}

} // namespace

void T_WholeLinewiseHolder::ComputeDerivedResults(bool plotToo)
{
    for (const int list : { kv::lkCollocates, kv::lkZudoveranceClusters, kv::lkPatterns, kv::lkZudoverancePlot,
             kv::lkTimeline })
        kv::Global_process_times[size_t(list)] = -1;
    if (GetFastMinimalProcessing())
        return;
    TZudoveranceWorkDoneRec all;
    all.Collocates_computed = all.Clusters_computed = all.Patterns_computed = all.Timeline_computed = true;
    all.Plot_computed = plotToo;
    countDerivedResults(*this, all, true);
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
    countDerivedResults(*this, was, false);
}
