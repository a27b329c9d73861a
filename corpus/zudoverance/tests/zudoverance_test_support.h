/*
 * Test helpers that build a holder with fixed settings, write small texts into a scratch folder as
 * chosen files, and turn the results (collocates, concordance hits, patterns, clusters) into plain
 * strings that a test can compare with expected values. The caller owns the holder from
 * newHolder() and fills its lists before reading them back through the string helpers.
 */
#pragma once
// Zudoverances made from tiny texts for the tests.
#include "zudoverance_clusters.h"
#include "zudoverance_collocates.h"
#include "zudoverance_holder.h"

#include "kv_test_support.h"

#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <tuple>
#include <vector>

namespace zt {

inline std::unique_ptr<T_WholeLinewiseHolder> newHolder()
{
    // The defaults are set first, then only the fields a test depends on are overridden; the fixed
    // seed makes any random choice repeat from run to run.
    auto h = std::make_unique<T_WholeLinewiseHolder>(
        TOnGetCentreOfMainForm {}, TOnMainListEntriesKnown {}, TOnFileInformation {}, uint8_t(10));
    h->fSettings.SetAllDefaults();
    h->fSettings.lineWidth = 60;
    h->fSettings.sortKinds[0] = 30; // byte position: lines in text order
    h->fSettings.sortKinds[1] = 30;
    h->fSettings.sortKinds[2] = 30;
    h->MakeOptions.randomSeed = 7;
    return h;
}

// The collocates as "WORD total", sorted, joined by commas.
inline QString collocateTotals(const TCollocateList& l)
{
    QStringList out;
    for (int32_t i = 0; i < l.Count(); ++i)
        out << QStringLiteral("%1 %2").arg(l.Entry(i)->word).arg(l.Entry(i)->rec.total);
    // Sorting makes the result independent of the list's own order.
    out.sort();
    return out.join(QLatin1Char(','));
}

inline TChosenFileDetailsFullRec chosen(const QString& folder, const QString& name)
{
    TChosenFileDetailsFullRec d;
    d.folderName = folder;
    d.base.name = name;
    return d;
}

// Writes each text (raw bytes) as t0.txt, t1.txt, ... and chooses them.
inline std::vector<TChosenFileDetailsFullRec> writeTexts(
    const kv::test::ScratchDir& dir, const std::vector<QByteArray>& texts)
{
    std::vector<TChosenFileDetailsFullRec> out;
    for (size_t i = 0; i < texts.size(); ++i) {
        const QString name = QStringLiteral("t%1.txt").arg(i);
        // EXPECT_TRUE records a failed write without stopping, so the file is still chosen and the
        // test fails later with the rest reported.
        EXPECT_TRUE(kv::test::writeAll(dir.file(name), texts[i]));
        out.push_back(chosen(dir.path(), name));
    }
    return out;
}

// The lines in text order as "text:byte:hit".
inline QStringList hits(const T_WholeLinewiseHolder& h)
{
    std::vector<std::tuple<int32_t, uint32_t, QString>> lines;
    const TZudoveranceList& l = *h.fZudoveranceList;
    for (int32_t i = 0; i < l.Count(); ++i) {
        const auto& b = l.Entry(i)->fData.base;
        // The hit is hit_characters code units of the line, read from midpoint on.
        lines.emplace_back(b.filename_num_original, b.byte_position,
            l.Entry(i)->fData.conc_line.mid(b.midpoint, b.hit_characters));
    }
    // Tuples sort by text number, then byte position, then hit, so the output follows the texts
    // whatever order the list holds.
    std::sort(lines.begin(), lines.end());
    QStringList out;
    for (const auto& [text, byte, hit] : lines)
        out << QStringLiteral("%1:%2:%3").arg(text).arg(byte).arg(hit);
    return out;
}

inline QByteArray utf16le(const QString& s, bool bom = true)
{
    QByteArray b;
    if (bom)
        b.append("\xFF\xFE", 2);
    // Each code unit is copied as two raw bytes, after FF FE when bom is true.
    b.append(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
    return b;
}

// The patterns rows at positions 48..52 as "word freq" cells joined by "|" ("-" when empty).
inline QStringList patterns(const TPatternsList& l)
{
    QStringList rows;
    for (int32_t r = 0; r < l.Count(); ++r) {
        const TPatternEntryRec d = l.PatternData(r);
        QStringList cells;
        for (int p = 48; p <= 52; ++p) {
            // Position p is held at index p - kFixedSpanFirst of ws and freqs.
            const size_t i = size_t(p - kv::kFixedSpanFirst);
            cells << (d.ws[i].isEmpty() ? QStringLiteral("-") : QStringLiteral("%1 %2").arg(d.ws[i]).arg(d.freqs[i]));
        }
        rows << cells.join(QLatin1Char('|'));
    }
    return rows;
}

// The clusters as "text|frequency|length|related" rows.
inline QStringList clusters(const TZudoveranceClusterList& l)
{
    QStringList out;
    for (int32_t i = 0; i < l.Count(); ++i) {
        const TClusterEntryRec d = l.Entry(i)->Rec();
        out << QStringLiteral("%1|%2|%3|%4").arg(d.line).arg(d.frequency).arg(d.cluster_length).arg(d.related_line);
    }
    return out;
}

} // namespace zt
