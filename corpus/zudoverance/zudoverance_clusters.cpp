#include "zudoverance_clusters.h"

#include "zudoverance_holder.h"

#include <algorithm>
#include <map>

bool ComputeClusters(T_WholeLinewiseHolder& h, const TClusterOptions& o)
{
    TZudoveranceClusterList& list = *h.fClusterList;
    list.Clear();
    h.work_done.Clusters_computed = false;
    const TZudoveranceList& lines = *h.fZudoveranceList;
    const int smallest = std::max(1, o.smallest);
    const int largest = std::max(smallest, o.largest);
    const int lo = std::max(0, kv::kSpanCentre - std::max(0, o.left));
    const int hi = std::min(101, kv::kSpanCentre + std::max(0, o.right));
    const int stopAt = h.fSettings.collocateStopAt;
    const int spaces = h.fSWs.Count() > 0 ? int(h.fSWs[0].typed.left(81).count(QLatin1Char(' '))) : 0;
    std::map<QString, int32_t> counts;
    for (int32_t i = 0; i < lines.Count(); ++i) {
        const TZudoveranceEntry& line = *lines.Entry(i);
        if (line.GetDeleted() || line.fData.conc_line.isEmpty())
            continue;
        for (int start = lo; start <= hi; ++start) {
            if (line.WordViewAtSpan(start).isEmpty())
                continue;
            for (int len = smallest; len <= largest && start + len - 1 <= hi; ++len) {
                QStringList words;
                bool ok = true;
                for (int p = start; p < start + len && ok; ++p) {
                    const QStringView w = line.WordViewAtSpan(p);
                    const int barrier = line.SortInfoAtSpan(p).barrier;
                    if (w.isEmpty() || (p < start + len - 1 && barrier != 0 && barrier >= stopAt))
                        ok = false;
                    else
                        words << w.toString();
                }
                if (!ok)
                    break; // a longer cluster from this start crosses the same gap or boundary
                ++counts[words.join(QLatin1Char(' '))];
            }
        }
    }
    std::vector<TClusterEntryRec> kept;
    for (const auto& [text, n] : counts)
        if (!text.isEmpty() && n >= o.minimumFrequency)
            kept.push_back({ n, int32_t(spaces + 1 + text.count(QLatin1Char(' '))), text, {} });
    std::stable_sort(
        kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.frequency > b.frequency; });
    if (smallest != largest) {
        const auto padded = [](const QString& s) { return QLatin1Char(' ') + s + QLatin1Char(' '); };
        const auto relate = [](TClusterEntryRec& to, const TClusterEntryRec& other) {
            const QString item = QStringLiteral("%1 (%2)").arg(other.line).arg(other.frequency);
            if (to.related_line.split(QLatin1Char(',')).contains(item))
                return;
            if (!to.related_line.isEmpty())
                to.related_line += QLatin1Char(',');
            to.related_line += item;
        };
        for (size_t a = 0; a < kept.size(); ++a)
            for (size_t b = a + 1; b < kept.size(); ++b) {
                TClusterEntryRec& x = kept[a];
                TClusterEntryRec& y = kept[b];
                if (x.cluster_length == y.cluster_length)
                    continue;
                const bool xShorter = x.cluster_length < y.cluster_length;
                const QString& shorter = xShorter ? x.line : y.line;
                const QString& longer = xShorter ? y.line : x.line;
                if (padded(longer).contains(padded(shorter))) {
                    relate(x, y);
                    relate(y, x);
                }
            }
    }
    for (const TClusterEntryRec& r : kept) {
        auto e = std::make_unique<TZudoveranceClusterEntry>(&list);
        e->data = r;
        list.NoteFrequency(r.frequency);
        list.Add(std::move(e));
    }
    h.work_done.Clusters_computed = list.Count() > 0;
    return h.work_done.Clusters_computed;
}
