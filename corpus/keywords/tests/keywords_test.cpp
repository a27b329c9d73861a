/*
 * Saves key-word lists to byte streams, reads them back and checks what survives: record bytes,
 * joined forms, affixes, per-text statistics, derived flags and frequency bounds. Old layouts are
 * produced by swapping each entry for a subclass that writes the shorter record, then saving
 * through the base list's writer. Joined entries are checked in both text widths, and every
 * truncation of a valid stream must make reading fail. The list, its holder and its statistics
 * list are built fresh in each test, and the reading list always gets its own holder or list
 * object.
 */
#include "keyword_entries.h"

#include "tool_tables.h"
#include "kv_test_support.h"
#include "text_statistics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

const int32_t kKeyWordsSignature = CurrentSignature(2);

struct Kw {
    const char* w;
    int32_t freq;
    float keyness;
    int32_t texts = 1;
    const char* prefix = "";
    const char* suffix = "";
};

// Entries are appended in the order given. The reference columns come from the study ones (ten
// times the frequency, 40 texts), BIC is half the keyness, and a negative keyness sets the
// negative flag, so "beta" with keyness -4 gets BIC -2 and negative 1.
void addKeyWords(TKeyWordList& list, std::initializer_list<Kw> kws)
{
    for (const Kw& k : kws) {
        auto e = std::make_unique<TKeyWordEntry>(&list);
        e->data.w = QString::fromUtf8(k.w);
        e->data.prefixo = QString::fromUtf8(k.prefix);
        e->data.suffixo = QString::fromUtf8(k.suffix);
        e->data.fixed.freq = k.freq;
        e->data.fixed.ref_freq = k.freq * 10;
        e->data.fixed.keyness = k.keyness;
        e->data.fixed.negative = k.keyness < 0 ? 1 : 0;
        e->data.fixed.n_texts = k.texts;
        e->data.fixed.ref_n_texts = 40;
        e->data.fixed.BIC = k.keyness / 2;
        list.Add(std::move(e));
    }
}

// An entry that writes the older layouts: 12 bytes up to layout 10, 48 bytes
// and the affixes from 11 to 22; never the joined forms.
class OldKeyWordEntry : public TKeyWordEntry {
public:
    using TKeyWordEntry::TKeyWordEntry;
    // Static, so every entry shares one layout; oldStream sets it before any entry is saved.
    static inline int32_t layout = 21;
    bool SaveToStream(kv::StreamWriter& w) const override
    {
        if (layout <= 10)
            return w.writeBytes(&data.fixed, 12) && kv::WriteUnknownLengthPointer(w, data.w);
        // Fields past the fixed record stay zero, padding it to the 48 bytes the older layouts
        // expect.
        uint8_t longRecord[48] = {};
        std::memcpy(longRecord, &data.fixed, sizeof data.fixed);
        return w.writeBytes(longRecord, 48) && kv::WriteUnknownLengthPointer(w, data.prefixo)
            && kv::WriteUnknownLengthPointer(w, data.suffixo) && kv::WriteUnknownLengthPointer(w, data.w);
    }
};

class OldKeyWordList : public TKeyWordList {
public:
    using TKeyWordList::TKeyWordList;
    // The stream as a writer of an older layout made it.
    QByteArray oldStream(int32_t layout)
    {
        // A single zero byte comes first, ahead of the list block.
        QByteArray bytes;
        kv::StreamWriter w(bytes);
        w.writeUInt8(0);
        OldKeyWordEntry::layout = layout;
        // Each entry is replaced by an OldKeyWordEntry holding a copy of its data, so the base
        // save calls the older writer through the override.
        for (int32_t i = 0; i < Count(); ++i) {
            auto old = std::make_unique<OldKeyWordEntry>(this);
            old->data = Entry(i)->data;
            Put(i, std::move(old));
        }
        // The version written with the block must match the entry layout, or the reader would
        // expect the current record size.
        version = layout;
        // Calls the base list's save directly, skipping TKeyWordList's own, which the old layouts
        // did not use.
        EXPECT_TRUE(TKVBaseLemmaMatchCapableList::SaveToStream(w));
        EXPECT_TRUE(fKWStats->SaveToStream(w));
        return bytes;
    }
};

TEST(KeyWordList, StreamRoundTripKeepsRecordsJoinedFormsAndAffixes)
{
    TKVBaseHolder holder;
    TKeyWordList list(&holder, kKeyWordsSignature);
    addKeyWords(list, { { "alpha", 30, 12.5f, 2, "", "s" }, { "beta", 3, -4.0f, 0 } });
    list.Entry(0)->data.joined_forms << "alphas"
                                     << "alphae";
    list.Entry(0)->data.fixed.log_ratio = 1.5f;
    // A marker byte deep in the fixed record; the memcmp below only passes if the whole record was
    // stored, not just the named fields.
    list.Entry(0)->data.fixed.stat_extra2[7] = 0x5A;
    TOne_text_stats_rec text;
    text.filename = QStringLiteral("/corpus/study.txt");
    text.running_words = 1234;
    text.textual_date = 2451545.0;
    list.fKWStats->Add(std::make_unique<TStatsEntry>(text, list.fKWStats.get(), false));
    list.fKWStats->Overall_stats.running_words = 1234;
    QByteArray bytes;
    kv::StreamWriter w(bytes);
    ASSERT_TRUE(list.SaveToStream(w));
    // Saving raises the version to at least the current stream version.
    EXPECT_GE(list.version, kKeywordListStreamVersion);

    TKeyWordList back(&holder, kKeyWordsSignature);
    kv::StreamReader r(bytes);
    ASSERT_TRUE(back.ReadFromStream(r));
    ASSERT_EQ(back.Count(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        const TKeyword_entry_rec& a = list.Entry(i)->data;
        const TKeyword_entry_rec& b = back.Entry(i)->data;
        EXPECT_EQ(std::memcmp(&a.fixed, &b.fixed, sizeof a.fixed), 0);
        EXPECT_EQ(b.joined_forms, a.joined_forms);
        EXPECT_EQ(b.w, a.w);
        EXPECT_EQ(b.prefixo, a.prefixo);
        EXPECT_EQ(b.suffixo, a.suffixo);
    }
    EXPECT_TRUE(r.atEnd());
    ASSERT_EQ(back.fKWStats->Count(), 1);
    EXPECT_EQ(back.fKWStats->GetFilename(0), "/corpus/study.txt");
    EXPECT_EQ(back.fKWStats->GetRunningWords(0), 1234);
    EXPECT_EQ(back.fKWStats->Overall_stats.running_words, 1234);
    EXPECT_TRUE(back.has_BIC_Scores);
    EXPECT_TRUE(back.has_LOGR_scores);
    EXPECT_TRUE(back.storedFlags.HasAffixes);
    EXPECT_FALSE(back.storedFlags.SomeDataFieldsMissing);
    // The bounds come from the two entries read: beta's 3 and alpha's 30.
    EXPECT_EQ(back.fLowestFreq, 3);
    EXPECT_EQ(back.fHighestFreq, 30);
}

TEST(KeyWordList, OlderLayoutsReadShortRecords)
{
    struct Case {
        int32_t layout;
        bool affixes;
        bool negativeDerived;
    };
    // Layout 10 takes the 12-byte branch and loses the suffix; layout 21 keeps it, and the reader
    // sets the negative flag from gamma's keyness of -2 even though it was cleared before writing.
    for (const Case c : { Case { 10, false, false }, Case { 21, true, true } }) {
        SCOPED_TRACE(c.layout);
        TKVBaseHolder holder;
        OldKeyWordList old(&holder, kKeyWordsSignature);
        // Both entries are given 0 texts.
        addKeyWords(old, { { "gamma", 5, -2.0f, 0, "", "'s" }, { "delta", 9, 3.0f, 0 } });
        for (int32_t i = 0; i < old.Count(); ++i)
            old.Entry(i)->data.fixed.negative = 0; // older writers did not set it
        const QByteArray bytes = old.oldStream(c.layout);

        TKeyWordList back(&holder, kKeyWordsSignature);
        kv::StreamReader r(bytes);
        ASSERT_TRUE(back.ReadFromStream(r));
        EXPECT_TRUE(r.atEnd());
        ASSERT_EQ(back.Count(), 2);
        const TKeyword_entry_rec& gamma = back.Entry(0)->data;
        EXPECT_EQ(gamma.w, "gamma");
        EXPECT_EQ(gamma.fixed.freq, 5);
        EXPECT_EQ(gamma.fixed.keyness, -2.0f);
        EXPECT_EQ(gamma.suffixo, c.affixes ? "'s" : "");
        EXPECT_EQ(gamma.fixed.negative, c.negativeDerived ? 1 : 0);
        // Twelve bytes hold no text counts: every entry has 0 texts.
        EXPECT_TRUE(back.storedFlags.SomeDataFieldsMissing);
    }
}

// Entries joined under a head are written and read in the list's text width,
// so a stored list with joined entries reads back what it saved in both widths.
TEST(KeyWordList, JoinedEntriesReadBackInBothWidths)
{
    for (const bool unicode : { true, false }) {
        SCOPED_TRACE(unicode ? "UTF-16" : "ANSI");
        TKVBaseHolder holder;
        holder.SetUnicode(unicode);
        TKeyWordList list(&holder, kKeyWordsSignature);
        addKeyWords(list, { { "alpha", 30, 12.5f }, { "beta", 3, 4.0f } });
        for (const char* form : { "alphas", "alphae" }) {
            // Made without an owning list; AddPrivateJoinInstance takes ownership, and the join
            // list keeps them in insertion order.
            auto joined = std::make_unique<TKeyWordEntry>(nullptr);
            joined->data.w = QString::fromUtf8(form);
            joined->data.fixed.freq = 4;
            list.Entry(0)->AddPrivateJoinInstance(std::move(joined));
        }
        QByteArray bytes;
        kv::StreamWriter w(bytes);
        ASSERT_TRUE(list.SaveToStream(w));

        TKVBaseHolder other;
        // A fresh holder with default settings: the check below shows reading sets its width from
        // the stream.
        TKeyWordList back(&other, kKeyWordsSignature);
        kv::StreamReader r(bytes);
        ASSERT_TRUE(back.ReadFromStream(r));
        EXPECT_TRUE(r.atEnd());
        EXPECT_EQ(other.GetUnicode(), unicode);
        ASSERT_EQ(back.Count(), 2);
        ASSERT_TRUE(back.Entry(0)->GetHasJoined());
        const auto& joined = back.Entry(0)->GetJoinListAndDetails();
        ASSERT_EQ(joined.size(), 2u);
        EXPECT_EQ(joined[0]->MainWordOnly(), "alphas");
        EXPECT_EQ(joined[1]->MainWordOnly(), "alphae");
        EXPECT_EQ(back.Entry(1)->data.w, "beta");
    }
}

TEST(KeyWordList, DamagedStreamsAnswerFalse)
{
    TKVBaseHolder holder;
    TKeyWordList list(&holder, kKeyWordsSignature);
    addKeyWords(list, { { "alpha", 30, 12.5f, 2, "", "s" } });
    list.Entry(0)->data.joined_forms << "alphas";
    QByteArray bytes;
    kv::StreamWriter w(bytes);
    ASSERT_TRUE(list.SaveToStream(w));
    // Starts at zero, so an empty stream is tried too; only the full length is left out.
    for (qsizetype cut = 0; cut < bytes.size(); ++cut) {
        TKeyWordList back(&holder, kKeyWordsSignature);
        kv::StreamReader r(bytes.left(cut));
        EXPECT_FALSE(back.ReadFromStream(r)) << "cut at " << cut;
    }
}

} // namespace
