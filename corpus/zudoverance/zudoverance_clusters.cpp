#include "zudoverance_clusters.h"

#include "zudoverance_holder.h"

#include "My_kpsmall.h"

#include <QHash>

#include <string>
#include <string_view>
#include <unordered_map>

#include <algorithm>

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
    // Words get numbers as they are met, and a candidate is counted by its
    // numbers (a longer cluster from the same start is the shorter one and
    // the next number); texts are made once per distinct cluster.
    std::unordered_map<std::u16string_view, char32_t> wordIds;
    std::vector<QStringView> words;
    std::unordered_map<std::u32string, int32_t> counts;
    counts.reserve(size_t(lines.Count()) * 2);
    wordIds.reserve(size_t(lines.Count()));
    bool wordWithBlank = false;
    std::u32string key;
    char32_t ids[kv::kSpanPositions] = {};
    for (int32_t i = 0; i < lines.Count() && global_panic_state < 2; ++i) {
        if ((i & 0xFF) == 0)
            MyYieldProcess();
        const TZudoveranceEntry& line = *lines.Entry(i);
        if (line.GetDeleted() || line.fData.conc_line.isEmpty())
            continue;
        for (int p = lo; p <= hi; ++p) {
            const QStringView w = line.WordViewAtSpan(p);
            if (w.isEmpty()) {
                ids[p] = 0;
                continue;
            }
            const auto [at, added] = wordIds.try_emplace(
                std::u16string_view(reinterpret_cast<const char16_t*>(w.utf16()), size_t(w.size())),
                char32_t(words.size() + 1));
            if (added) {
                words.push_back(w);
                wordWithBlank = wordWithBlank || w.contains(QLatin1Char(' '));
            }
            ids[p] = at->second;
        }
        for (int start = lo; start <= hi; ++start) {
            key.clear();
            for (int p = start; p <= hi && p - start < largest; ++p) {
                if (ids[p] == 0)
                    break;
                if (p > start) {
                    // The boundary after a word inside the cluster ends it.
                    const int barrier = line.SortInfoAtSpan(p - 1).barrier;
                    if (barrier != 0 && barrier >= stopAt)
                        break;
                }
                key += ids[p];
                if (p - start + 1 >= smallest)
                    ++counts[key];
            }
        }
    }
    const auto textOf = [&](const std::u32string& k) {
        QString text;
        for (size_t j = 0; j < k.size(); ++j) {
            if (j > 0)
                text += QLatin1Char(' ');
            text += words[size_t(k[j]) - 1];
        }
        return text;
    };
    std::vector<TClusterEntryRec> kept;
    if (wordWithBlank) {
        // A word holding a blank (a phrase) can make two runs read alike: count by text.
        QHash<QString, int32_t> byText;
        for (const auto& [k, n] : counts)
            byText[textOf(k)] += n;
        for (auto it = byText.cbegin(); it != byText.cend(); ++it)
            if (it.value() >= o.minimumFrequency)
                kept.push_back({ it.value(), int32_t(spaces + 1 + it.key().count(QLatin1Char(' '))), it.key(), {} });
    } else {
        for (const auto& [k, n] : counts)
            if (n >= o.minimumFrequency) {
                const QString text = textOf(k);
                kept.push_back({ n, int32_t(spaces + 1 + text.count(QLatin1Char(' '))), text, {} });
            }
    }
    // Most frequent first; equal frequencies in the code-unit order of their text.
    std::sort(kept.begin(), kept.end(), [](const TClusterEntryRec& a, const TClusterEntryRec& b) {
        return a.frequency != b.frequency ? a.frequency > b.frequency : a.line < b.line;
    });
    if (smallest != largest) {
        // A cluster is related to every cluster whose text is a run of its
        // words (and the other way round). Each cluster's runs are looked up
        // by text, so the work grows with the clusters, not with their pairs;
        // the related items come in the clusters' order, as a comparison of
        // every pair in that order would give them.
        std::unordered_map<std::u16string_view, int32_t> byText;
        byText.reserve(kept.size());
        const auto view = [](const QString& s, qsizetype from, qsizetype n) {
            return std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()) + from, size_t(n));
        };
        for (size_t i = 0; i < kept.size(); ++i)
            byText.emplace(view(kept[i].line, 0, kept[i].line.size()), int32_t(i));
        std::vector<std::vector<int32_t>> related(kept.size());
        std::vector<qsizetype> starts; // where each word of a cluster starts, and one past the end
        for (size_t i = 0; i < kept.size(); ++i) {
            if ((i & 0xFF) == 0)
                MyYieldProcess();
            const QString& text = kept[i].line;
            starts.assign(1, 0);
            for (qsizetype c = 0; c < text.size(); ++c)
                if (text[c] == QLatin1Char(' '))
                    starts.push_back(c + 1);
            starts.push_back(text.size() + 1);
            const qsizetype n = qsizetype(starts.size()) - 1;
            for (qsizetype len = 1; len < n; ++len)
                for (qsizetype from = 0; from + len <= n; ++from) {
                    const qsizetype a = starts[size_t(from)], b = starts[size_t(from + len)] - 1;
                    const auto at = byText.find(view(text, a, b - a));
                    if (at == byText.end())
                        continue;
                    const int32_t j = at->second;
                    if (kept[size_t(j)].cluster_length >= kept[i].cluster_length)
                        continue;
                    related[i].push_back(j);
                    related[size_t(j)].push_back(int32_t(i));
                }
        }
        for (size_t i = 0; i < kept.size(); ++i) {
            std::vector<int32_t>& partners = related[i];
            std::sort(partners.begin(), partners.end());
            partners.erase(std::unique(partners.begin(), partners.end()), partners.end());
            QString& items = kept[i].related_line;
            for (const int32_t j : partners) {
                if (!items.isEmpty())
                    items += QLatin1Char(',');
                items += kept[size_t(j)].line + QStringLiteral(" (") + QString::number(kept[size_t(j)].frequency)
                    + QLatin1Char(')');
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
