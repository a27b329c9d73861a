/*
 * Computes the moving-window analysis over an index's running words and saves it.
 * ComputeMovingWindow walks the tokens in R runs that start W div R words apart, counting types
 * per window in one shared frequency array, and hands each full window to CompleteWindow.
 * CompleteWindow filters the counts and records the window's Dice overlap with the window before
 * it. PlaceSectionStarts turns section starts from byte positions into word positions, so the walk
 * can name the sections each window crosses. After each run ComputeMeanAndSD drops the unused last
 * overlap slot and sums the run up, and ComputeTTest then splits the overlaps into those near
 * section starts and those far from them. SaveToFiles writes the plot data in the field order
 * ReadPlotDataFromStream expects, then a UTF-16 text report built by ReportLines.
 */
#include "moving_window.h"

#include "index_handler.h"

#include "resource_strings.h"
#include "corpus_statistics.h"
#include "yield_process.h"
#include "kv_files.h"
#include "kv_format.h"
#include "kv_stream.h"
#include "kv_string_forms.h"
#include "kvhub7.h"
#include "progress_reporter.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <unordered_map>

namespace {

bool writeSingles(kv::StreamWriter& w, const std::vector<float>& v)
{
    // Writes an Int32 count and then each value; once a write fails, `ok` short-circuits so no
    // further values are written.
    bool ok = w.writeInt32(int32_t(v.size()));
    for (const float f : v)
        ok = ok && w.writeSingle(f);
    return ok;
}

bool readSingles(kv::StreamReader& r, std::vector<float>& v)
{
    int32_t n = 0;
    // A negative count, or one that canHold rejects for 4-byte items, fails before the vector is
    // sized, so a corrupt count cannot force a huge allocation.
    if (!r.readInt32(n) || n < 0 || !r.canHold(n, 4))
        return false;
    v.assign(size_t(n), 0.0f);
    for (float& f : v)
        if (!r.readSingle(f))
            return false;
    return true;
}

// Mean and population standard deviation; 0 and 0 for no values.
std::pair<float, float> meanAndSD(const std::vector<float>& v)
{
    if (v.empty())
        return { 0.0f, 0.0f };
    double sum = 0;
    for (const float f : v)
        sum += f;
    // Sums are kept in double; e.g. {0.2, 0.4} gives a mean of 0.3 and a population sd of 0.1.
    const double mean = sum / double(v.size());
    double sq = 0;
    for (const float f : v)
        sq += (f - mean) * (f - mean);
    return { float(mean), float(std::sqrt(sq / double(v.size()))) };
}

QString f3(double v)
{
    // Fixed notation with three decimals: 0.5 becomes "0.500".
    return QString::number(v, 'f', 3);
}

// text cut into chunks of at most n characters, at the last "," that fits.
QStringList chunks(const QString& text, int n)
{
    QStringList out;
    QString rest = text;
    while (rest.size() > n) {
        // Searches backwards from index n-1, so the comma found lies within the first n
        // characters. Each chunk ends with its comma; with no comma past index 0 the text is cut
        // hard at n. Example: "ab,cd,ef" with n = 5 finds the comma at 2 and gives "ab,", then
        // "cd,ef".
        int cut = rest.lastIndexOf(QLatin1Char(','), n - 1);
        cut = cut <= 0 ? n : cut + 1;
        out << rest.left(cut);
        rest = rest.mid(cut);
    }
    out << rest;
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// Section starts among the running words

std::vector<TPlacedSection> PlaceSectionStarts(const TSectionStartsList& starts, const TTokensFileRec* tokens,
    int64_t n, const std::vector<int64_t>& textBytes)
{
    std::vector<TPlacedSection> placed;
    if (starts.empty() || n <= 0)
        return placed;
    // Each text's first and last token (texts lie one after the other).
    int32_t texts = 0;
    // Text numbers run from 1, so the largest file_number sizes the per-text arrays; index 0 stays
    // unused.
    for (int64_t i = 0; i < n; ++i)
        texts = std::max(texts, int32_t(tokens[i].file_number));
    // -1 marks a text with no tokens. Because the texts' tokens are contiguous, first and last
    // bound each text's token range.
    std::vector<int64_t> first(size_t(texts) + 1, -1), last(size_t(texts) + 1, -1);
    for (int64_t i = 0; i < n; ++i) {
        const int32_t t = tokens[i].file_number;
        // Tokens with a text number below 1 belong to no text and are skipped.
        if (t < 1)
            continue;
        if (first[size_t(t)] < 0)
            first[size_t(t)] = i;
        last[size_t(t)] = i;
    }
    // A text's size is its textBytes entry when that is positive. Otherwise it is one byte past
    // its last token's position, or 0 for a text with no tokens.
    const auto size = [&](int32_t t) -> int64_t {
        if (size_t(t) < textBytes.size() && textBytes[size_t(t)] > 0)
            return textBytes[size_t(t)];
        return last[size_t(t)] < 0 ? 0 : int64_t(tokens[last[size_t(t)]].file_byte_position) + 1;
    };
    int32_t t = 1;
    int64_t previous = -1;
    // `t` and `previous` carry over from one start to the next, so in the older layout each start
    // is searched for only from the text of the start before it.
    for (const TSectionStartHolder& s : starts) {
        if (s.text > 0) {
            // The start knows its text (indexes that store it).
            t = s.text;
            if (t > texts || s.bytePos >= size(t))
                continue;
        } else {
            // Older indexes: the texts' starts follow one another, and a
            // position that falls back or lies beyond its text's size is the
            // next text's.
            if (s.bytePos <= previous)
                ++t;
            // Texts too small to hold the position, including texts with no tokens, are skipped;
            // this is how texts without section starts are passed over.
            while (t <= texts && s.bytePos >= size(t))
                ++t;
            if (t > texts)
                break;
        }
        // `previous` is updated in both branches, so a mix of stored and derived texts still
        // compares against the last start placed.
        previous = s.bytePos;
        if (first[size_t(t)] < 0)
            continue;
        // The first word at or after the start.
        int64_t lo = first[size_t(t)], hi = last[size_t(t)] + 1;
        // A lower-bound search within the text's token range, which relies on byte positions
        // ascending within a text. Example: tokens at bytes 0, 4 and 8 with a start at 5 give the
        // token at byte 8.
        while (lo < hi) {
            const int64_t mid = lo + (hi - lo) / 2;
            if (int64_t(tokens[mid].file_byte_position) < s.bytePos)
                lo = mid + 1;
            else
                hi = mid;
        }
        // The start lies after the text's last word and so covers none.
        if (lo > last[size_t(t)])
            continue;
        placed.push_back({ s.tag, t, lo });
    }
    return placed;
}

// ---------------------------------------------------------------------------
// TMovingWindowPlotDataHolder

TMovingWindowPlotDataHolder::TMovingWindowPlotDataHolder(int32_t windowSize, int32_t plannedRuns)
    : PlannedRuns(plannedRuns)
    , window_size(windowSize)
{
}

void TMovingWindowPlotDataHolder::AddAWindow(int32_t start, int32_t run)
{
    // Brings every per-run array up to `run`. Max starts at -1 and Min at 2, so the first Dice
    // value (0..1) replaces both.
    while (int32_t(Windows.size()) <= run) {
        Windows.emplace_back();
        OverlapValues.emplace_back();
        OverlapSD.push_back(0.0f);
        OverlapMean.push_back(0.0f);
        OverlapMax.push_back(-1.0f);
        OverlapMin.push_back(2.0f);
    }
    TMovingWindowRec rec;
    rec.Window_started = start;
    Windows[size_t(run)].push_back(std::move(rec));
    // Each window gets one overlap slot. Window k's slot is later written with window k + 1's
    // overlap, which leaves the last window's slot unused until ComputeMeanAndSD pops it.
    OverlapValues[size_t(run)].push_back(0.0f);
}

bool TMovingWindowPlotDataHolder::SavePlotDataToStream(kv::StreamWriter& w) const
{
    bool ok = w.writeInt32(PlannedRuns) && w.writeInt32(window_size) && w.writeInt32(Total_Tokens)
        && w.writeSingle(mean_section_near_overlaps) && w.writeSingle(mean_section_far_overlaps)
        && w.writeSingle(sd_section_near_overlaps) && w.writeSingle(sd_section_far_overlaps)
        && writeSingles(w, OverlapSD) && writeSingles(w, OverlapMean) && writeSingles(w, OverlapMax)
        && writeSingles(w, OverlapMin);
    // No run count is written before the overlap arrays; the reader takes the run count from
    // OverlapSD's length.
    for (const auto& run : OverlapValues)
        ok = ok && writeSingles(w, run);
    ok = ok && w.writeInt32(int32_t(Sections_Info.size()));
    for (const auto& [name, word] : Sections_Info)
        ok = ok && kv::WriteAString(w, name) && w.writeInt32(word);
    return ok && w.ok();
}

bool TMovingWindowPlotDataHolder::ReadPlotDataFromStream(kv::StreamReader& r)
{
    if (!r.readInt32(PlannedRuns) || !r.readInt32(window_size) || !r.readInt32(Total_Tokens)
        || !r.readSingle(mean_section_near_overlaps) || !r.readSingle(mean_section_far_overlaps)
        || !r.readSingle(sd_section_near_overlaps) || !r.readSingle(sd_section_far_overlaps)
        || !readSingles(r, OverlapSD) || !readSingles(r, OverlapMean) || !readSingles(r, OverlapMax)
        || !readSingles(r, OverlapMin))
        return false;
    // One overlap array per run the per-run arrays name.
    OverlapValues.assign(OverlapSD.size(), {});
    for (auto& run : OverlapValues)
        if (!readSingles(r, run))
            return false;
    int32_t n = 0;
    // The section count is checked against the remaining data at 8 bytes per entry before any
    // entry is read.
    if (!r.readInt32(n) || n < 0 || !r.canHold(n, 8))
        return false;
    // Earlier entries are cleared so a holder can be read into more than once.
    Sections_Info.clear();
    for (int32_t i = 0; i < n; ++i) {
        QString name;
        int32_t word = 0;
        if (!kv::ReadAString(r, name) || !r.readInt32(word))
            return false;
        Sections_Info.emplace_back(name, word);
    }
    return true;
}

// ---------------------------------------------------------------------------
// TMovingWindow

TMovingWindow::TMovingWindow(int32_t windowSize, std::function<QString(uint32_t)> word, int32_t plannedRuns)
    : PlotData(windowSize, plannedRuns)
    , word_(std::move(word))
{
}

void TMovingWindow::AddANewWindow(int32_t start, int32_t run)
{
    PlotData.AddAWindow(start, run);
}

void TMovingWindow::CompleteWindow(int32_t run, std::vector<std::pair<uint32_t, int32_t>> counts, int32_t minFreq,
    const std::vector<uint32_t>& grammar, int32_t endWord, const QString& closing, const QString& starting,
    bool shortTail)
{
    // AddANewWindow must already have been called for this run, or back() and the slot indexing
    // below have nothing to use.
    auto& windows = PlotData.Windows[size_t(run)];
    TMovingWindowRec& cur = windows.back();
    counts.erase(std::remove_if(counts.begin(), counts.end(),
                     [&](const auto& c) {
                         // binary_search requires `grammar` to be ascending, which it is when
                         // built in type order by ComputeMovingWindow.
                         return c.second < minFreq || std::binary_search(grammar.begin(), grammar.end(), c.first);
                     }),
        counts.end());
    cur.wordnums = std::move(counts);
    cur.window_ended = endWord;
    cur.last_few_words = closing;
    cur.first_few_words = starting;
    const size_t k = windows.size() - 1;
    if (k == 0)
        return; // a run's first window has nothing to overlap with
    const TMovingWindowRec& prev = windows[k - 1];
    cur.overlap_wordnumbers.clear();
    // Both lists ascend by type, so one merge pass collects the shared types, again in ascending
    // order; ReportLines relies on that order for its binary search.
    auto a = cur.wordnums.begin();
    auto b = prev.wordnums.begin();
    while (a != cur.wordnums.end() && b != prev.wordnums.end()) {
        if (a->first < b->first)
            ++a;
        else if (b->first < a->first)
            ++b;
        else {
            cur.overlap_wordnumbers.push_back(a->first);
            ++a;
            ++b;
        }
    }
    // Dice is 2 × shared / (types in this window + types in the previous one). For example, 3
    // shared types with 5 and 7 types gives 6 / 12 = 0.5.
    double dice = kv::Dice_Coefficient(
        int64_t(cur.overlap_wordnumbers.size()), int64_t(cur.wordnums.size()), int64_t(prev.wordnums.size()));
    // Two windows with no types left have no overlap to measure; 0 is what they share.
    if (dice == kNotApplicable)
        dice = 0.0;
    // A short tail copies slot k-2, which is the previous window's overlap against the window
    // before it. With k = 1 there is no such value, so the measured one stays.
    if (shortTail && k >= 2)
        dice = PlotData.OverlapValues[size_t(run)][k - 2];
    // Slot k-1 holds window k against window k-1, matching the header's "value k is window k + 1
    // against window k".
    PlotData.OverlapValues[size_t(run)][k - 1] = float(dice);
    // Min and max also take in a short tail's copied value.
    PlotData.OverlapMax[size_t(run)] = std::max(PlotData.OverlapMax[size_t(run)], float(dice));
    PlotData.OverlapMin[size_t(run)] = std::min(PlotData.OverlapMin[size_t(run)], float(dice));
}

void TMovingWindow::ComputeMeanAndSD(int32_t run)
{
    // Must run once per run, after its last window is completed: each call pops a value.
    auto& values = PlotData.OverlapValues[size_t(run)];
    if (!values.empty())
        values.pop_back(); // the last window has no successor
    // With no windows, or just one, the run's mean and sd become 0.
    const auto [mean, sd] = meanAndSD(values);
    PlotData.OverlapMean[size_t(run)] = mean;
    PlotData.OverlapSD[size_t(run)] = sd;
}

void TMovingWindow::ComputeTTest()
{
    TMovingWindowPlotDataHolder& d = PlotData;
    if (d.Sections_Info.empty())
        return;
    std::vector<int64_t> firstWords;
    for (const auto& section : d.Sections_Info)
        firstWords.push_back(section.second);
    std::sort(firstWords.begin(), firstWords.end());
    // Integer division, so windows under 10 words have `near` = 0, and only an exact match of a
    // start or end counts as near.
    const int64_t near = d.window_size / 10;
    // Whether a section's first word lies within `near` words of w.
    const auto isNear = [&](int64_t w) {
        // The first section word at or above w - near is near when it is also at most w + near.
        // Example: W = 1000 gives near = 100; a section at word 500 and a window start at 450 give
        // lower_bound(350) = 500 ≤ 550, so the window is near.
        const auto it = std::lower_bound(firstWords.begin(), firstWords.end(), w - near);
        return it != firstWords.end() && *it <= w + near;
    };
    std::vector<float> nearValues, farValues;
    for (size_t r = 0; r < d.OverlapValues.size(); ++r) {
        const auto& values = d.OverlapValues[r];
        const auto& windows = d.Windows[r];
        // Value k is classed by window k's start and end; the shorter of the two arrays bounds the
        // loop.
        for (size_t k = 0; k < values.size() && k < windows.size(); ++k)
            (isNear(windows[k].Window_started) || isNear(windows[k].window_ended) ? nearValues : farValues)
                .push_back(values[k]);
    }
    std::tie(d.mean_section_near_overlaps, d.sd_section_near_overlaps) = meanAndSD(nearValues);
    std::tie(d.mean_section_far_overlaps, d.sd_section_far_overlaps) = meanAndSD(farValues);
}

QString TMovingWindow::WindowResultsAsText(int32_t run, int32_t window, int32_t previousCount, int32_t thisCount) const
{
    const TMovingWindowRec& w = PlotData.Windows[size_t(run)][size_t(window)];
    const auto& values = PlotData.OverlapValues[size_t(run)];
    // A run's first window has no window before it and so no overlap.
    const QString dice = window > 0 && size_t(window - 1) < values.size() ? f3(values[size_t(window - 1)])
                                                                          : QStringLiteral("-");
    return Format(QStringLiteral("run %d, window %d, words %0.n-%0.n"),
               { run + 1, window + 1, w.Window_started + 1, w.window_ended + 1 })
        + QStringLiteral("\r\n\t")
        + QStringLiteral("(%1 matches, this: %2, last: %3)")
              .arg(w.overlap_wordnumbers.size())
              .arg(thisCount)
              .arg(previousCount)
        + QStringLiteral("\r\n\tDice coefficient of overlap: ") + dice + QStringLiteral("\r\n\t") + w.sections
        + QStringLiteral("\t...") + w.first_few_words + QStringLiteral("......") + w.last_few_words
        + QStringLiteral("...");
}

QStringList TMovingWindow::ReportLines() const
{
    const TMovingWindowPlotDataHolder& d = PlotData;
    QStringList lines { QStringLiteral("FOR EXCEL") };
    // Rows go only as far as the shortest run's overlap count, so every run has a value in each
    // printed row.
    size_t rows = SIZE_MAX;
    for (const auto& run : d.OverlapValues)
        rows = std::min(rows, run.size());
    if (d.OverlapValues.empty())
        rows = 0;
    for (size_t w = 0; w < rows; ++w) {
        bool any = false;
        QString line = QString::number(w + 1);
        for (const auto& run : d.OverlapValues) {
            // A row is printed only if some run has a positive overlap there.
            any = any || run[w] > 0;
            line += u'\t' + f3(run[w]);
        }
        if (any)
            lines << line;
    }
    lines << QString();
    if (!d.Sections_Info.empty()) {
        lines << QStringLiteral("SECTION\tWord #\tWindow #");
        for (const auto& [name, word] : d.Sections_Info)
            lines << name + u'\t' + QString::number(word) + u'\t' + QString::number(word / std::max(1, d.window_size) + 1);
        lines << QString()
              << QStringLiteral("Mean near overlaps %1 (sd %2)\r\nMean far overlaps %3 (sd %4)")
                     .arg(f3(d.mean_section_near_overlaps), f3(d.sd_section_near_overlaps),
                         f3(d.mean_section_far_overlaps), f3(d.sd_section_far_overlaps))
              << QString();
    }
    lines << QString() << QStringLiteral("DETAILS");
    for (size_t r = 0; r < d.Windows.size(); ++r) {
        lines << QStringLiteral("********** Run %1 *****************").arg(r + 1);
        lines << Format(_KVMinX, { _KVOverlap }) + QStringLiteral(": ") + f3(d.OverlapMin[r]) + QStringLiteral("\r\n")
                + Format(_KVMaxX, { _KVOverlap }) + QStringLiteral(": ") + f3(d.OverlapMax[r]) + QStringLiteral("\r\n")
                + Format(_KVMeanX, { _KVOverlap }) + QStringLiteral(": ") + f3(d.OverlapMean[r])
                + QStringLiteral("\r\n") + Format(_KVSDX, { _KVOverlap }) + QStringLiteral(": ") + f3(d.OverlapSD[r]);
        const auto& windows = d.Windows[r];
        for (size_t k = 0; k < windows.size(); ++k) {
            const TMovingWindowRec& w = windows[k];
            // The first window gets -1 as its previous count, since it has no window before it.
            lines << WindowResultsAsText(int32_t(r), int32_t(k), k == 0 ? -1 : int32_t(windows[k - 1].wordnums.size()),
                int32_t(w.wordnums.size()));
            auto byFreq = w.wordnums;
            // Sorted by descending frequency; the stable sort keeps ties in ascending type order.
            std::stable_sort(byFreq.begin(), byFreq.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
            QStringList shared, other;
            for (const auto& [type, freq] : byFreq) {
                const QString item = word_(type) + u'(' + QString::number(freq) + u')';
                (std::binary_search(w.overlap_wordnumbers.begin(), w.overlap_wordnumbers.end(), type) ? shared : other)
                    << item;
            }
            // Long lists are cut at commas into pieces of at most 120 characters, joined by tabs.
            lines << QStringLiteral("OVERLAPS: ") + chunks(shared.join(u',').toLower(), 120).join(QStringLiteral("\t"));
            lines << QStringLiteral("OTHER: ") + chunks(other.join(u',').toLower(), 120).join(QStringLiteral("\t"));
        }
        lines << QStringLiteral("********** END OF Run %1 *****************").arg(r + 1) << QStringLiteral("\r\n");
    }
    return lines;
}

bool TMovingWindow::SaveToFiles(const QString& txtName, const QString& plotName)
{
    {
        QByteArray bytes;
        kv::StreamWriter w(bytes);
        // The plot file is written first. If it fails, nothing else is written and the text report
        // is not attempted.
        if (!PlotData.SavePlotDataToStream(w) || !kv::saveFileAtomically(plotName, bytes))
            return false;
    }
    const QString text = ReportLines().join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    // An FF FE mark, then the string's UTF-16 code units as they lie in memory, two bytes each.
    QByteArray bytes("\xFF\xFE", 2);
    bytes.append(reinterpret_cast<const char*>(text.utf16()), text.size() * 2);
    return kv::saveFileAtomically(txtName, bytes);
}

// ---------------------------------------------------------------------------
// The walk over the index

std::unique_ptr<TMovingWindowResult> TIndexHandler::ComputeMovingWindow(
    int32_t windowSize, int32_t plannedRuns, const QStringList& grammarWords)
{
    // Every type's word is read, whatever the minimum load frequency of the
    // analyses; the handler's own types and settings stay as they are.
    std::vector<TIndexTypeRec> all;
    const std::vector<TIndexTypeRec>* types = &types_;
    // With a minimum load frequency above 1, the loaded types may lack rare words. All types are
    // re-read with a minimum of 1; a failed read leaves `types` null and gives an empty result.
    if (IndexSettings.minLoadFrequency > 1) {
        if (!fTypeFileStream || !fTypeFileStream->ReadAllData(all, 1))
            types = nullptr;
        else
            types = &all;
    }
    TokenView tok;
    // Bad sizes, no types or no token view give an empty moving window rather than a failure.
    if (!types || windowSize <= 0 || plannedRuns <= 0 || !tokenView(tok))
        return std::make_unique<TMovingWindow>(windowSize, [](uint32_t) { return QString(); }, plannedRuns);
    // The words of the moving window are copied out before `all` goes.
    auto words = std::make_shared<std::vector<QString>>();
    words->reserve(types->size());
    for (const TIndexTypeRec& t : *types)
        words->push_back(t.w);
    auto result = std::make_unique<TMovingWindow>(
        windowSize, [words](uint32_t t) { return t < words->size() ? (*words)[t] : QString(); }, plannedRuns);
    TMovingWindowSettings settings {};
    GetMovingWindowSettings(settings);
    // A minimum window frequency below 1 is raised to 1, so every counted type passes.
    const int32_t minFreq = std::max(1, int(settings.minWindowFrequency));
    std::vector<uint32_t> grammar;
    {
        QSet<QString> g(grammarWords.begin(), grammarWords.end());
        // Type numbers are pushed in increasing order, which keeps `grammar` ascending for
        // CompleteWindow's binary search.
        for (size_t i = 0; i < words->size(); ++i)
            if (!(*words)[i].isEmpty() && g.contains((*words)[i]))
                grammar.push_back(uint32_t(i));
    }
    result->PlotData.Total_Tokens = int32_t(tok.n);
    // `freq` holds every type's count in the current window, and `touched` lists the types seen
    // there. Only those are reset, so each window costs its own size rather than the vocabulary's.
    std::vector<int32_t> freq(words->size(), 0);
    std::vector<uint32_t> touched;
    // Words from `from` to `to` inclusive, clipped to the token range, lower-cased and joined by
    // spaces.
    const auto wordsOf = [&](int64_t from, int64_t to) {
        QStringList out;
        for (int64_t i = std::max<int64_t>(0, from); i <= to && i < tok.n; ++i) {
            const uint32_t t = TypeRecWithoutTextMarker(tok.p[i].word_type_number);
            out << (t < words->size() ? (*words)[t].toLower() : QString());
        }
        return out.join(u' ');
    };
    // The section starts among the running words; each text's size in bytes
    // tells its starts from the next text's.
    std::vector<int64_t> textBytes(1, 0);
    if (fStats)
        for (int32_t i = 0; i < fStats->Count(); ++i) {
            const auto* e = dynamic_cast<const TStatsEntry*>(fStats->Items(i));
            textBytes.push_back(e ? int64_t(e->fdata.text_size) : 0);
        }
    const std::vector<TPlacedSection> sections = PlaceSectionStarts(fMarkupSectionStarts, tok.p, tok.n, textBytes);
    std::vector<bool> sectionAdded(sections.size(), false);
    // Both stop flags are cleared before the walk, so an earlier stop does not end this one at
    // once.
    global_panic_state = 0;
    analysisStopped_ = false;
    // Runs start `step` words apart; e.g. W = 8 and R = 2 gives runs starting at words 0 and 4.
    // With R > W the step is 0 and every run starts at word 0.
    const int32_t step = windowSize / plannedRuns;
    for (int32_t j = 0; j < plannedRuns && !analysisStopped_; ++j) {
        int64_t s = int64_t(j) * step;
        int32_t k = 0;
        // Every run begins with a window, even one starting past the last token; that window is
        // removed after the loop.
        result->AddANewWindow(int32_t(s), j);
        // The section the walk is in (the last start at or before the token,
        // in the token's text) and the one noted for the current window.
        size_t next = 0;
        int64_t in = -1, noted = -1;
        // The section cursor only moves forward, which relies on `sections` being ordered by word.
        // A section counts only while the token is in that section's text.
        const auto inSection = [&](int64_t l) {
            while (next < sections.size() && sections[next].word <= l)
                in = int64_t(next++);
            return in >= 0 && sections[size_t(in)].text == tok.p[l].file_number ? in : -1;
        };
        const auto complete = [&](int64_t l, bool shortTail) {
            // Sorting `touched` makes the counts ascend by type, as CompleteWindow's merge needs.
            std::sort(touched.begin(), touched.end());
            std::vector<std::pair<uint32_t, int32_t>> counts;
            counts.reserve(touched.size());
            for (const uint32_t t : touched) {
                counts.emplace_back(t, freq[t]);
                freq[t] = 0;
            }
            touched.clear();
            // The closing words are the last eleven up to `l`, and the starting words run from the
            // window start to at most ten words later.
            result->CompleteWindow(j, std::move(counts), minFreq, grammar, int32_t(l), wordsOf(l - 10, l),
                wordsOf(s, std::min(s + 10, l)), shortTail);
        };
        for (int64_t l = s; l < tok.n; ++l) {
            MyYieldProcess();
            // Progress is reported every 4096 tokens.
            if ((l & 4095) == 0 && GlobalProgress)
                GlobalProgress->ThisPercent(int32_t(l * 100 / tok.n));
            if (global_panic_state != 0) {
                analysisStopped_ = true;
                break;
            }
            const int64_t section = inSection(l);
            // A section is added to a window's text once per window, and to Sections_Info only
            // during the first run.
            if (section >= 0 && section != noted) {
                const TPlacedSection& placed = sections[size_t(section)];
                if (j == 0 && !sectionAdded[size_t(section)]) {
                    sectionAdded[size_t(section)] = true;
                    result->PlotData.Sections_Info.emplace_back(placed.name, int32_t(placed.word));
                }
                QString& text = result->PlotData.Windows[size_t(j)].back().sections;
                text += (text.isEmpty() ? QString() : QStringLiteral("-")) + placed.name;
                noted = section;
            }
            const uint32_t t = TypeRecWithoutTextMarker(tok.p[l].word_type_number);
            // Type numbers beyond the word list are not counted.
            if (t < freq.size()) {
                if (freq[t]++ == 0)
                    touched.push_back(t);
            }
            // A full window is closed, and the next one starts at the following word. A new window
            // is opened only while tokens remain, so a corpus that ends exactly on a window
            // boundary leaves no empty window.
            if (++k == windowSize) {
                complete(l, false);
                s = l + 1;
                k = 0;
                noted = -1;
                if (l + 1 < tok.n)
                    result->AddANewWindow(int32_t(s), j);
            }
        }
        if (analysisStopped_) {
            // A stop keeps the windows completed so far; the one begun is
            // dropped, and a run with no complete window goes altogether.
            TMovingWindowPlotDataHolder& d = result->PlotData;
            // The window begun at the stop and its overlap slot are removed; `freq` is reset for
            // the next run, since the array is shared.
            d.Windows[size_t(j)].pop_back();
            d.OverlapValues[size_t(j)].pop_back();
            for (const uint32_t t : touched)
                freq[t] = 0;
            touched.clear();
            if (d.Windows[size_t(j)].empty()) {
                // Run j is the last one added, so popping the back of every per-run array removes
                // it, and the walk ends without computing its mean.
                d.Windows.pop_back();
                d.OverlapValues.pop_back();
                d.OverlapSD.pop_back();
                d.OverlapMean.pop_back();
                d.OverlapMax.pop_back();
                d.OverlapMin.pop_back();
                break;
            }
        } else if (k > 0)
            complete(tok.n - 1, true);
        else if (result->PlotData.Windows[size_t(j)].back().window_ended == 0
            && result->PlotData.Windows[size_t(j)].back().Window_started >= tok.n) {
            // A run that starts beyond the last token holds no window.
            result->PlotData.Windows[size_t(j)].pop_back();
            result->PlotData.OverlapValues[size_t(j)].pop_back();
        }
        result->ComputeMeanAndSD(j);
        if (GlobalProgress)
            GlobalProgress->OverallPercent(int32_t((j + 1) * 100 / plannedRuns));
    }
    // The near and far figures use every run's windows, so they are computed once, after all runs.
    result->ComputeTTest();
    return result;
}
