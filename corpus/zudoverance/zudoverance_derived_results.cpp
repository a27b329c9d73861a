// The results counted from a zudoverance's lines (collocates, clusters,
// patterns, plot, timeline): counted once the lines are made, cleared, and
// counted again after the lines change.
#include "kv_memory.h"
#include "kv_task_runner.h"
#include "kvhub7.h"
#include "yield_process.h"
#include "zudoverance_clusters.h"
#include "zudoverance_counting.h"
#include "zudoverance_holder.h"

#include <QElapsedTimer>

#include <atomic>
#include <cstdint>
#include <exception>
#include <future>
#include <thread>

namespace {

// Counts the results `wanted` asks for, the time each took kept when `timed`:
// collocates and then clusters on the calling thread, and beside them, on a
// thread of their own, the plot and the timeline and then the patterns, so
// that the cores one leaves idle the other fills (they share the counting
// threads); one after another on the calling thread when the counts may use
// that thread alone. Only the calling thread yields to the message loop and
// shows progress. Between them they number the lines' words once, each
// count given the numbering it is given when they are counted one after
// another, and none changed while another reads it (the collocates add their
// search words to theirs; no other count changes one). The patterns start
// once the clusters have asked for theirs (or are done), or earlier, as soon
// as the collocates have settled theirs (before their sort), beside the rest
// of the collocates. Started so, they are given what the one-after-another
// order gives them when no numbering is made from their start until the
// clusters are done (asks that make none change nothing, whatever their
// order); when one is (wider horizons for the clusters, or lemma heads),
// they are counted again once the clusters are done. (With lemma heads the
// patterns make theirs first; the clusters find it only when their horizons
// lie within the patterns' positions, and then it is the very numbering they
// would have made.) The memory one
// frees stays with the process for the next: with one allocation scope over
// all of them the heaps are not trimmed back to the system between two
// results and faulted in again.
void countDerivedResults(T_WholeLinewiseHolder& h, const TZudoveranceWorkDoneRec& wanted, bool timed)
{
    const kv::TBulkAllocationScope bulk;
    TSharedCountedWords sharing(*h.fZudoveranceList);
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
    const auto plot = [&] {
        count(wanted.Plot_computed && h.fSWs.Count() > 0, kv::lkZudoverancePlot, [&] { ComputePlot(h); });
        count(wanted.Timeline_computed, kv::lkTimeline, [&] { ComputeTimeline(h); });
    };
    const auto patterns = [&] { count(wanted.Patterns_computed, kv::lkPatterns, [&] { ComputePatterns(h); }); };
    if (kv::gZudoveranceCountingThreads == 1 || kv::kept_threads::Count() == 0) {
        count(wanted.Collocates_computed, kv::lkCollocates, [&] { ComputeCollocates(h); });
        count(wanted.Clusters_computed, kv::lkZudoveranceClusters, [&] { ComputeClusters(h); });
        patterns();
        plot();
        return;
    }
    // The asks the patterns wait for (none until the collocates are done),
    // or the clusters done.
    std::atomic<size_t> patternsAfter { SIZE_MAX };
    std::atomic<bool> clustersDone { false };
    std::promise<void> besideDone;
    std::future<void> besideEnds = besideDone.get_future();
    std::thread beside([&] {
        const kv::TQuietThreadScope quiet;
        const TSharedCountedWords::TJoined joined(sharing);
        try {
            {
                // This thread takes the core of a counting thread while it counts.
                const kv::kept_threads::TStandIn standIn;
                plot();
            }
            bool early = false;
            size_t makesAtStart = 0;
            sharing.WaitUntil([&](size_t asks) {
                early = !(clustersDone || asks >= patternsAfter);
                makesAtStart = sharing.Makes();
                return !early || sharing.Settled();
            });
            {
                const kv::kept_threads::TStandIn standIn;
                patterns();
            }
            if (early) {
                sharing.WaitUntil([&](size_t) { return clustersDone.load(); });
                if (sharing.Makes() != makesAtStart) {
                    const kv::kept_threads::TStandIn standIn;
                    patterns();
                }
            }
            besideDone.set_value();
        } catch (...) {
            besideDone.set_exception(std::current_exception());
        }
    });
    // Waited for however the calling thread's counts end, yielding meanwhile.
    struct TJoin {
        std::thread& beside;
        std::future<void>& ends;
        std::atomic<bool>& clustersDone;
        TSharedCountedWords& sharing;
        ~TJoin()
        {
            clustersDone = true;
            sharing.Wake();
            while (ends.wait_for(kv::kYieldInterval) != std::future_status::ready)
                MyYieldProcess();
            beside.join();
        }
    };
    {
        const TJoin join { beside, besideEnds, clustersDone, sharing };
        count(wanted.Collocates_computed, kv::lkCollocates, [&] { ComputeCollocates(h); });
        patternsAfter = sharing.Asks() + 1;
        sharing.Wake();
        count(wanted.Clusters_computed, kv::lkZudoveranceClusters, [&] { ComputeClusters(h); });
    }
    besideEnds.get();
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
