#pragma once
// The index written one record at a time, as the index layout was first
// described: a word tree seeded with the 19 seed words, every token appended
// at the end of the file, and every repeated word's previous occurrence read,
// stepped back to and rewritten on disk. Slow and plain; the tests build the
// same corpora with it and with TIndexHandler and compare the files byte for
// byte.
#include "index_files.h"
#include "index_handler.h"
#include "text_statistics.h"

#include <QFile>
#include <QString>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

class LiteralIndexWriter {
public:
    // A new index (mode 0), or the existing one of that name to add to (mode 1).
    LiteralIndexWriter(const QString& base, bool adding)
        : base_(base)
    {
        for (const char* s : { "M_8z", "F_8z", "S_8z", "C_8z", "U_8z", "\xC3\x80_8z", "}_8z", "P_8z", "\xC3\xA0_8z",
                 "J_8z", "T_8z", "m_8z", "f_8z", "s_8z", "c_8z", "u_8z", "p_8z", "j_8z", "t_8z" }) {
            TIndexTypeRec seed;
            std::memset(&seed.r, 0xFF, sizeof seed.r);
            seed.r.freq = -10;
            seed.w = QString::fromUtf8(s);
            tree_[seed.w] = seed;
        }
        if (!adding) {
            tokens_ = std::make_unique<TTokenFileStream>(base + ".tokens", TIndexFileStream::kCreate);
            ok_ = tokens_->WriteNEntries(0);
            return;
        }
        tokens_ = std::make_unique<TTokenFileStream>(base + ".tokens", TIndexFileStream::kReadWrite);
        tokens_->fTokenEntries = tokens_->ReadNEntries();
        total_ = tokens_->fTokenEntries;
        TTypeFileStream types(base + ".types", TIndexFileStream::kReadOnly);
        std::vector<TIndexTypeRec> read;
        ok_ = tokens_->fTokenEntries >= 0 && types.ReadAllData(read, 0);
        for (const TIndexTypeRec& t : read) {
            const auto it = tree_.find(t.w);
            // Only a seed may give way to a type read from the file.
            if (it != tree_.end() && it->second.r.freq > 0)
                ok_ = false;
            tree_[t.w] = t;
        }
        types_ = int32_t(read.size());
        notes_ = types.fNotes;
        ok_ = ok_ && tokens_->Truncate();
    }

    bool ok() const { return ok_; }

    void SetRunningWordsAtFileStart(int64_t n) { textStart_ = n; }

    void HandleAWord(const QString& word, uint32_t marks, int64_t running, int64_t bytePos, int32_t textNumber)
    {
        TTokensFileRec tok;
        std::memset(&tok, 0xFF, sizeof tok);
        tok.file_number = textNumber;
        tok.file_byte_position = int32_t(bytePos);
        const uint32_t m = (marks & 7u) << 28;
        auto it = tree_.find(word);
        const auto newType = [&](TIndexTypeRec& t) {
            t.r.n_texts = 1;
            t.r.freq = 1;
            t.r.word_type_num = uint32_t(types_++) | m;
            t.r.last_running_word_count = int32_t(running);
            t.r.first_token_place = t.r.last_token_place = int32_t(total_);
            tok.word_type_number = t.r.word_type_num;
        };
        if (it == tree_.end()) {
            TIndexTypeRec t;
            std::memset(&t.r, 0xFF, sizeof t.r);
            t.w = word;
            newType(t);
            tree_[word] = t;
        } else if (it->second.r.freq <= 0) {
            newType(it->second); // a seed met for the first time
        } else {
            TIndexTypeRec& t = it->second;
            ++t.r.freq;
            if (t.r.last_running_word_count <= textStart_)
                ++t.r.n_texts;
            t.r.last_running_word_count = int32_t(running);
            ok_ = tokens_->UpdateNextKnownToken(t.r.last_token_place, int32_t(total_)) && ok_;
            t.r.last_token_place = int32_t(total_);
            tok.word_type_number = (t.r.word_type_num & kTypeNumberMask) | m;
        }
        ok_ = tokens_->WriteAtEnd(tok) && ok_;
        ++total_;
    }

    void MakeLastEntryEOT() { ok_ = tokens_->MakeLastEntryEOT() && ok_; }

    // Writes the types, the token header and the given settings block, and
    // the statistics and section starts as the handler keeps them.
    // generation: the build stamp all four files carry.
    bool Save(const TWordlist_index_settings_rec& block, TKVStatsList& stats, const TSectionStartsList& sections,
        const std::vector<TGridHeadingRec>& headings, const kv::TMyStreamableStringlist& notes, uint64_t generation)
    {
        std::vector<TIndexTypeRec> byNumber(static_cast<size_t>(types_));
        for (auto& [word, t] : tree_)
            if (t.r.freq > 0) {
                t.r.word_type_num &= kTypeNumberMask;
                byNumber[t.r.word_type_num] = t;
            }
        TTypeFileStream types(base_ + ".types", TIndexFileStream::kCreate);
        types.fGridHeadings = headings;
        types.fNotes = notes;
        types.fStamp = generation;
        tokens_->fTokenEntries = int32_t(total_);
        QByteArray markup;
        kv::StreamWriter w(markup);
        WriteSectionStarts(w, sections, generation);
        const QByteArray statsBytes = IndexStatsBytes(stats, generation);
        QFile f(base_ + ".markup"), g(base_ + ".stats");
        return ok_ && types.WriteAllData(byNumber) && tokens_->Saved() && tokens_->WriteIndexSettings(block)
            && g.open(QIODevice::WriteOnly) && g.write(statsBytes) == statsBytes.size()
            && f.open(QIODevice::WriteOnly) && f.write(markup) == markup.size();
    }

    kv::TMyStreamableStringlist notes_;

private:
    QString base_;
    std::unique_ptr<TTokenFileStream> tokens_;
    std::map<QString, TIndexTypeRec> tree_;
    int32_t types_ = 0;
    int64_t total_ = 0;
    int64_t textStart_ = 0;
    bool ok_ = true;
};
