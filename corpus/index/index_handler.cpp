#include "index_handler.h"

#include "resource_strings.h"
#include "list_kinds.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "codepages.h"
#include "kv_format.h"
#include "kvhub7.h"
#include "locale_order.h"
#include "wordlist.h"

#include "kv_file_names.h"
#include "kv_files.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <future>
#include <utility>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The seed words of the word trees, as a type of the index may spell them.
const std::array<QString, 19>& seedWords()
{
    static const std::array<QString, 19> seeds { QStringLiteral("M_8z"), QStringLiteral("F_8z"),
        QStringLiteral("S_8z"), QStringLiteral("C_8z"), QStringLiteral("U_8z"), QStringLiteral(u"\u00C0_8z"),
        QStringLiteral("}_8z"), QStringLiteral("P_8z"), QStringLiteral(u"\u00E0_8z"), QStringLiteral("J_8z"),
        QStringLiteral("T_8z"), QStringLiteral("m_8z"), QStringLiteral("f_8z"), QStringLiteral("s_8z"),
        QStringLiteral("c_8z"), QStringLiteral("u_8z"), QStringLiteral("p_8z"), QStringLiteral("j_8z"),
        QStringLiteral("t_8z") };
    return seeds;
}

bool validIndexFile(const QString& name)
{
    TIndexFileStream f(name, TIndexFileStream::kReadOnly);
    return f.IsOpen() && f.ReadNEntries() >= 0;
}

bool replaceFile(const QString& from, const QString& to)
{
    return ::rename(kv::encodeFileName(from).constData(), kv::encodeFileName(to).constData()) == 0;
}

// Writes all of bytes to fd, puts them on the disk and closes fd.
bool writeAndClose(int fd, const QByteArray& bytes)
{
    bool ok = fd >= 0;
    for (qsizetype at = 0; ok && at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        at += ok ? n : 0;
    }
    ok = ok && ::fsync(fd) == 0;
    if (fd >= 0)
        ok = ::close(fd) == 0 && ok;
    return ok;
}

// The first line of a commit record.
constexpr char kCommitMagic[] = "KVINDEXCOMMIT 1";

// The folder of a file, as its bytes.
QByteArray folderBytesOf(const QString& name)
{
    return kv::encodeFileName(QFileInfo(name).absolutePath());
}

QByteArray fileNameBytesOf(const QString& name)
{
    return kv::encodeFileName(QFileInfo(name).fileName());
}

uint64_t newGeneration()
{
    uint64_t g = 0;
    while (g == 0)
        g = QRandomGenerator::system()->generate64();
    return g;
}

// Copies the first n bytes of one open file into another from position 0.
bool copyPrefix(const TIndexFileStream& from, TIndexFileStream& to, int64_t n)
{
    std::vector<char> buf(size_t(8) << 20);
    for (int64_t at = 0; at < n;) {
        const int64_t part = std::min<int64_t>(n - at, int64_t(buf.size()));
        if (!from.ReadAt(at, buf.data(), part) || !to.WriteAt(at, buf.data(), part))
            return false;
        at += part;
        MyYieldProcess();
    }
    return true;
}

} // namespace

TIndexHandler::TIndexHandler(T_WholeWordlistHolder* holder, int mode, const QString& indexName)
    : fIndexMode(std::clamp(mode, 0, 2))
    , holder_(holder)
{
    SetFileNameOfIndex(indexName);
    // A copy of the user's index settings; nothing is written back to the hub.
    GetWordlistIndexSettings(IndexSettings);
    IndexSettings.latestTextStart = 0;
    global_panic_state = 0;
    fStats = std::make_unique<TKVStatsList>(holder, CurrentSignature(kWordlistOwnerTool));
    SetIndexHandlerUnicode(true);
    GridHeadings = StandardIndexHeadings();
    fOk = !fFilename.isEmpty();
}

TIndexHandler::~TIndexHandler()
{
    if (building_ && !saved_)
        Abandon();
    stopJoiner();
    stopWorker();
    // The read-back goes on without the handler (the handler's end does not
    // wait for it).
    KeepReadingBack(std::move(readBack_));
}

void TIndexHandler::SetFileNameOfIndex(const QString& name)
{
    const QString bare = IndexNameWithoutExtension(name);
    fFilename_changed = fFilename.isEmpty() || fFilename.toLower() != bare.toLower();
    fFilename = bare;
    TokenOrderFilename = bare + QStringLiteral(".tokens");
    TypeOrderFilename = bare + QStringLiteral(".types");
    StatsFilename = bare + QStringLiteral(".stats");
    MarkupSectionsFilename = bare + QStringLiteral(".markup");
}

bool TIndexHandler::fail(const QString& message)
{
    if (error_.isEmpty())
        error_ = message;
    fOk = false;
    return false;
}

int TIndexHandler::collatorLcid() const
{
    return holder_ ? holder_->TextSettings().lang.lcid : int(kv::kDefaultLcid);
}

bool TIndexHandler::caseSensitive() const
{
    return holder_ && holder_->WordlistSettings.caseSensitive != 0;
}

void TIndexHandler::SetIndexHandlerUnicode(bool value)
{
    IndexSettings.unicodeFlagSet = 1;
    IndexSettings.isUnicode = value ? 1 : 0;
}

void TIndexHandler::ConvertTokenTreeToUnicode()
{
    SetIndexHandlerUnicode(true);
}

bool TIndexHandler::SetGetAllTypes()
{
    IndexSettings.minLoadFrequency = 1;
    return true;
}

int TIndexHandler::makeTemporary(const QString& finalName, QString& name)
{
    QByteArray path;
    const int fd = kv::createTemporaryFor(finalName, path);
    if (fd < 0) {
        name.clear();
        return -1;
    }
    name = kv::decodeFileName(path);
    temporaries_.push_back(name);
    return fd;
}

void TIndexHandler::clearLeftTemporaries() const
{
    for (const QString& name : { TokenOrderFilename, TypeOrderFilename, StatsFilename, MarkupSectionsFilename }) {
        kv::clearLeftTemporariesOf(name);
        // The fixed names earlier builds used.
        const QByteArray old = kv::encodeFileName(name + QStringLiteral(".partial"));
        struct stat st { };
        if (::lstat(old.constData(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
            ::unlink(old.constData());
    }
}

QString TIndexHandler::commitRecordName() const
{
    return fFilename + QStringLiteral(".kvcommit");
}

bool TIndexHandler::commitFiles(const std::vector<std::pair<QString, QString>>& renames)
{
    const auto step = [this](int k) {
        if (onCommitStep)
            onCommitStep(k);
    };
    // Nothing reads a file while it is replaced.
    readBack_.reset();
    // A folder at a final name would stop the renames half-way: refused first.
    for (const auto& [from, to] : renames) {
        struct stat st { };
        if (::lstat(kv::encodeFileName(to).constData(), &st) == 0 && S_ISDIR(st.st_mode))
            return fail(Format(_KVFailedToSaveX, { to }) + QStringLiteral(": it is a folder"));
    }
    // Something at the record's name that the open did not take for a record
    // of a cut-off save is not replaced (it may be a file of the user's).
    if (kv::nameTaken(commitRecordName()))
        return fail(Format(_KVFailedToSaveX, { _KVIndex })
            + QStringLiteral(": %1 stands where the index keeps its commit record").arg(commitRecordName()));
    step(0);
    QByteArray record = QByteArray(kCommitMagic) + '\n' + QByteArray::number(qint64(::getpid())) + '\n';
    for (const auto& [from, to] : renames)
        record += fileNameBytesOf(from).toPercentEncoding() + '\t' + fileNameBytesOf(to).toPercentEncoding() + '\n';
    QString why;
    if (!kv::saveFileAtomically(commitRecordName(), record, &why))
        return fail(why);
    step(1);
    // From here on the new set is the index: a rename that fails leaves the
    // record and the files it names for the next open to finish.
    int k = 2;
    for (const auto& [from, to] : renames) {
        if (!replaceFile(from, to)) {
            temporaries_.clear();
            return fail(Format(_KVFailedToSaveX, { to })
                + QStringLiteral(" (the next opening of the index puts the new files in place)"));
        }
        step(k++);
    }
    kv::syncFolderOf(TokenOrderFilename);
    ::unlink(kv::encodeFileName(commitRecordName()).constData());
    step(k);
    return true;
}

bool TIndexHandler::finishLeftCommit()
{
    const QString name = commitRecordName();
    struct stat st { };
    if (::lstat(kv::encodeFileName(name).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 65536)
        return true; // none, or nothing a save of this index made
    QFile f;
    if (!kv::openRegularFile(f, name))
        return true;
    const QList<QByteArray> lines = f.readAll().split('\n');
    f.close();
    if (lines.size() < 3 || lines[0] != kCommitMagic)
        return true;
    bool ok = false;
    const qint64 pid = lines[1].toLongLong(&ok);
    // A save going on in another process finishes its own commit.
    if (!ok || (pid != ::getpid() && pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno != ESRCH)))
        return true;
    // Only renames of this index's temporaries to its own four names.
    const QByteArray folder = folderBytesOf(TokenOrderFilename) + '/';
    std::vector<std::pair<QByteArray, QByteArray>> renames;
    for (qsizetype i = 2; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        const QList<QByteArray> pair = lines[i].split('\t');
        if (pair.size() != 2)
            return true;
        const QByteArray from = QByteArray::fromPercentEncoding(pair[0]);
        const QByteArray to = QByteArray::fromPercentEncoding(pair[1]);
        bool known = false;
        for (const QString& final : { TokenOrderFilename, TypeOrderFilename, StatsFilename, MarkupSectionsFilename })
            known = known
                || (to == fileNameBytesOf(final) && from.startsWith(kv::encodeFileName(kv::temporaryPrefixFor(final)))
                    && !from.contains('/'));
        if (!known)
            return true;
        renames.emplace_back(folder + from, folder + to);
    }
    for (const auto& [from, to] : renames) {
        struct stat t { };
        if (::lstat(from.constData(), &t) != 0 || !S_ISREG(t.st_mode))
            continue; // renamed before the save was cut off
        if (::rename(from.constData(), to.constData()) != 0)
            return fail(QStringLiteral("A save of the index %1 was cut off and %2 cannot be put in place: %3")
                            .arg(fFilename, kv::decodeFileName(to), QString::fromLocal8Bit(std::strerror(errno))));
    }
    kv::syncFolderOf(TokenOrderFilename);
    ::unlink(kv::encodeFileName(name).constData());
    return true;
}

QByteArray IndexStatsBytes(TKVStatsList& stats, uint64_t generation)
{
    QByteArray bytes = kv::StatsFileHeader(kWordlistOwnerTool);
    {
        kv::StreamWriter w(bytes);
        if (!stats.SaveToStream(w) || !w.ok())
            return {};
    }
    if (generation != 0)
        bytes.append(IndexStampTrailer(generation));
    return bytes;
}

bool ReadIndexStats(const QByteArray& bytes, TKVStatsList& stats, uint64_t& generation)
{
    generation = 0;
    const QByteArray header = bytes.left(kv::kCheckHeaderSize);
    bool suite = false;
    for (int tool = 0; tool < kv::kToolCount && !suite; ++tool)
        suite = kv::StatsFileHeaderOK(header, tool);
    if (!suite)
        return false;
    stats.Clear();
    stats.Overall_stats = TOne_text_stats_rec {};
    kv::StreamReader r(bytes);
    if (!r.seek(kv::kCheckHeaderSize) || !stats.ReadFromStream(r))
        return false;
    generation = IndexStampOfTrailer(bytes.constData() + r.pos(), r.bytesLeft());
    return true;
}

bool TIndexHandler::stampsAgree(uint64_t tokens, uint64_t types)
{
    if (tokens == 0 && types == 0 && statsStamp_ == 0 && markupStamp_ == 0)
        return true; // made before the files carried stamps
    // The stamp most of the files carry; the first file without it is named.
    const std::pair<QString, uint64_t> files[] = { { TokenOrderFilename, tokens }, { TypeOrderFilename, types },
        { StatsFilename, statsThere_ ? statsStamp_ : 0 }, { MarkupSectionsFilename, markupThere_ ? markupStamp_ : 0 } };
    uint64_t most = 0;
    int mostCount = 0;
    for (const auto& f : files) {
        const auto n = int(std::count_if(std::begin(files), std::end(files), [&](const auto& g) { return g.second == f.second; }));
        if (f.second != 0 && n > mostCount) {
            most = f.second;
            mostCount = n;
        }
    }
    QString odd;
    for (const auto& f : files)
        if (odd.isEmpty() && f.second != most)
            odd = f.first;
    if (odd.isEmpty())
        return true;
    return fail(QStringLiteral("The files of the index %1 do not belong together: %2 is missing or comes from "
                               "another build (a build was cut off while it replaced them). Build the index again.")
                    .arg(fFilename, odd));
}

void TIndexHandler::ResetTheSettingsFromTextbuf()
{
    TWordlist_index_settings_rec hub {};
    GetWordlistIndexSettings(hub);
    IndexSettings.minLoadFrequency = std::max<int32_t>(hub.minLoadFrequency, 1);
    IndexSettings.relationSettings = hub.relationSettings;
    IndexSettings.clusterSettings = hub.clusterSettings;
    TConcSettingsRec32 conc {};
    GetConcSaveRec(conc);
    std::memcpy(&IndexSettings.valueFromConcSettings, &conc.collocateSpan, sizeof IndexSettings.valueFromConcSettings);
}

void TIndexHandler::AddToItemsToProcess(const QString& word)
{
    ItemsToProcess.append(word.toUpper());
}

bool TIndexHandler::typesUpToDate()
{
    if (building_ || !fTypeFileStream || IndexSettings.minLoadFrequency == typesReadWith_)
        return true;
    const int32_t minFreq = IndexSettings.minLoadFrequency;
    if (!fTypeFileStream->ReadAllData(types_, minFreq))
        return fail(Format(_KVFailedToReadX, { TypeOrderFilename }));
    typesReadWith_ = minFreq;
    least_frequent_entry_showing = INT32_MAX;
    for (const TIndexTypeRec& t : types_)
        if (t.r.freq > 0)
            least_frequent_entry_showing = std::min(least_frequent_entry_showing, int32_t { t.r.freq });
    sortedWordsReady_ = false;
    return true;
}

// ---- Opening ----

bool TIndexHandler::LoadedTheFiles()
{
    if (!fOk)
        return fail(QStringLiteral("No index name is given."));
    // A save cut off once its new files were whole is finished first; what
    // else a killed run left goes.
    if (!finishLeftCommit())
        return false;
    clearLeftTemporaries();
    const bool tokensOk = validIndexFile(TokenOrderFilename);
    const bool typesOk = validIndexFile(TypeOrderFilename);
    const bool tokensThere = QFileInfo::exists(TokenOrderFilename);
    const bool typesThere = QFileInfo::exists(TypeOrderFilename);
    if (tokensOk != typesOk || (tokensThere && !tokensOk) || (typesThere && !typesOk))
        return fail(Format(_KVXORYNotFoundOrFaulty, { TypeOrderFilename, TokenOrderFilename }));
    const bool existing = tokensOk && typesOk;
    if (fIndexMode == 2) {
        if (!existing)
            return fail(Format(_KVXORYNotFoundOrFaulty, { TypeOrderFilename, TokenOrderFilename }));
        return openForAnalysis();
    }
    // Mode 0 over an existing index builds a new one beside it.
    return prepareBuilding();
}

void TIndexHandler::applyTextSettingsFromBlock()
{
    TTextsett_rec32 ts = IndexSettings.textSettings;
    if (ts.lang.languageName[0] == 0) {
        GetTextSettings(ts);
        IndexSettings.textSettings = ts;
    }
    if (ts.maxTextsPerWord <= 0)
        ts.maxTextsPerWord = INT32_MAX;
    if (holder_)
        holder_->SetTextSettings(ts);
    TWordlist_index_settings_rec hub {};
    GetWordlistIndexSettings(hub);
    if (IndexSettings.relationSettings.minJointFrequency == 0)
        IndexSettings.relationSettings.minJointFrequency = hub.relationSettings.minJointFrequency;
    if (IndexSettings.clusterSettings.minFrequency == 0)
        IndexSettings.clusterSettings.minFrequency = hub.clusterSettings.minFrequency;
    if (IndexSettings.minLoadFrequency == 0)
        IndexSettings.minLoadFrequency = hub.minLoadFrequency;
    if (IndexSettings.minLoadFrequency <= 0)
        IndexSettings.minLoadFrequency = 1;
}

bool TIndexHandler::readSettingsBlock(TTokenFileStream& tokens)
{
    const int32_t n = tokens.ReadNEntries();
    if (n < 0 || TTokenFileStream::RecordPosition(n) + kIndexSettingsSize > tokens.Size())
        return fail(Format(_KVFailedToReadX, { TokenOrderFilename }));
    tokens.fTokenEntries = n;
    if (!tokens.ReadIndexSettings(IndexSettings))
        return fail(Format(_KVFailedToReadX, { TokenOrderFilename }));
    // Older layouts kept no running-word base (a first Int32 of 0 or more).
    runningBase_ = IndexSettings.runningWordMarker < 0 ? -int64_t(IndexSettings.runningWordMarker) - 1 : 0;
    applyTextSettingsFromBlock();
    return true;
}

bool TIndexHandler::openForAnalysis()
{
    fTokenFileStream = std::make_unique<TTokenFileStream>(TokenOrderFilename, TIndexFileStream::kReadOnly);
    if (!fTokenFileStream->IsOpen() || !readSettingsBlock(*fTokenFileStream))
        return fail(Format(_KVFailedToReadX, { TokenOrderFilename }));
    fTokenFileStream->MapForReading();
    fTypeFileStream = std::make_unique<TTypeFileStream>(TypeOrderFilename, TIndexFileStream::kReadOnly);
    fTypeFileStream->width = IndexSettings.isUnicode ? kv::TextWidth::Utf16 : kv::TextWidth::Ansi;
    fTypeFileStream->codePage = kv::ansiCodePageForLcid(uint32_t(IndexSettings.textSettings.lang.lcid));
    fTypeFileStream->MapForReading();
    if (!fTypeFileStream->ReadAllData(types_, IndexSettings.minLoadFrequency))
        return fail(Format(_KVFailedToReadX, { TypeOrderFilename }));
    typesReadWith_ = IndexSettings.minLoadFrequency;
    overall_index_types = int32_t(types_.size());
    least_frequent_entry_showing = INT32_MAX;
    for (const TIndexTypeRec& t : types_)
        if (t.r.freq > 0)
            least_frequent_entry_showing = std::min(least_frequent_entry_showing, int32_t { t.r.freq });
    TotalTokensInIndex = int64_t(fTokenFileStream->fTokenEntries) - IndexSettings.excludedTokens;
    Notes = fTypeFileStream->fNotes;
    GridHeadings = fTypeFileStream->fGridHeadings;
    sortedWordsReady_ = false;
    if (!LoadStatsAndMarkup())
        return fail(Format(_KVFailedToReadX, { StatsFilename }));
    generation_ = IndexStampOfSettings(IndexSettings);
    return stampsAgree(generation_, fTypeFileStream->fStamp);
}

bool TIndexHandler::prepareBuilding()
{
    error_.clear();
    dropTemporaries();
    types_.clear();
    words_.Clear();
    recordType_.clear();
    fStats->Clear();
    fStats->Overall_stats = {};
    fMarkupSectionStarts.clear();
    stopJoiner();
    stopWorker();
    tokens_ = 0;
    joinedTokens_ = 0;
    tokenInText_ = false;
    newUnits_.clear();
    newStarts_.clear();
    typeStamp_.clear();
    told_.clear();
    toldTypes_.clear();
    toldPlace_.clear();
    runningBase_ = 0;
    oldTexts_ = 0;
    textsStarted_ = 0;
    overall_index_types = 0;
    const bool extend = fIndexMode == 1 && validIndexFile(TokenOrderFilename) && validIndexFile(TypeOrderFilename);
    generation_ = newGeneration();
    readBack_.reset();
    const int fd = makeTemporary(TokenOrderFilename, tmpTokens_);
    building_ = true;
    if (fd < 0)
        return fail(Format(_KVFailedToSaveX, { TokenOrderFilename }));
    fTokenFileStream = std::make_unique<TTokenFileStream>(tmpTokens_, fd);
    const QString& tmpTokens = tmpTokens_;
    if (!extend) {
        if (!fTokenFileStream->WriteNEntries(0))
            return fail(Format(_KVFailedToSaveX, { tmpTokens }));
        GridHeadings = StandardIndexHeadings();
        Notes.clear();
    } else {
        // The old index stays as it is: its tokens are copied, and the new
        // texts go after them in the copy.
        TTokenFileStream old(TokenOrderFilename, TIndexFileStream::kReadOnly);
        if (!old.IsOpen() || !readSettingsBlock(old))
            return fail(Format(_KVFailedToReadX, { TokenOrderFilename }));
        tokens_ = old.fTokenEntries;
        TTypeFileStream oldTypes(TypeOrderFilename, TIndexFileStream::kReadOnly);
        oldTypes.width = IndexSettings.isUnicode ? kv::TextWidth::Utf16 : kv::TextWidth::Ansi;
        oldTypes.codePage = kv::ansiCodePageForLcid(uint32_t(IndexSettings.textSettings.lang.lcid));
        oldTypes.MapForReading();
        if (!oldTypes.ReadAllData(types_, 0))
            return fail(Format(_KVFailedToReadX, { TypeOrderFilename }));
        // Each type once, with its places among the old tokens; the next run
        // counts its running words after every one the index holds.
        int64_t lastRunning = std::max<int64_t>(IndexSettings.latestTextStart, runningBase_);
        for (const TIndexTypeRec& t : types_) {
            bool isNew = false;
            if (t.w.isEmpty() || t.r.freq <= 0 || t.r.first_token_place < 0 || t.r.first_token_place >= tokens_
                || t.r.last_token_place < t.r.first_token_place || t.r.last_token_place >= tokens_)
                return fail(Format(_KVFailedToReadX, { TypeOrderFilename }));
            const auto* units = reinterpret_cast<const char16_t*>(t.w.utf16());
            words_.FindOrAdd(units, size_t(t.w.size()), TExactKeyIndex::Hash(units, size_t(t.w.size())),
                int32_t(t.r.word_type_num), isNew);
            if (!isNew)
                return fail(QStringLiteral("The index %1 holds the word \"%2\" twice.").arg(fFilename, t.w));
            lastRunning = std::max<int64_t>(lastRunning, t.r.last_running_word_count);
        }
        runningBase_ = lastRunning;
        overall_index_types = int32_t(types_.size());
        Notes = oldTypes.fNotes;
        GridHeadings = oldTypes.fGridHeadings;
        if (!LoadStatsAndMarkup())
            return fail(Format(_KVFailedToReadX, { StatsFilename }));
        if (!stampsAgree(IndexStampOfSettings(IndexSettings), oldTypes.fStamp))
            return false;
        oldTexts_ = fStats->Count();
        if (!copyPrefix(old, *fTokenFileStream, TTokenFileStream::RecordPosition(tokens_)))
            return fail(Format(_KVFailedToSaveX, { tmpTokens }));
    }
    fTokenFileStream->fTokenEntries = int32_t(tokens_);
    fTokenFileStream->writeDirect = write_direct;
    fTokenFileStream->StartBuffered(tokens_, write_buffer_records, true);
    fTokenFileStream->yieldWhenWriting = false;
    joinedTokens_ = tokens_;
    firstNewType_ = int32_t(types_.size());
    textStart_ = runningBase_;
    startWorker();
    startJoiner();
    return true;
}

bool TIndexHandler::ReadyToStartComputing()
{
    this_files_index_entries = 0;
    DudSeeds = 0;
    return fOk && building_;
}

int64_t TIndexHandler::CurrentTokenIndexSize() const
{
    return building_ ? joinedTokens_ + int64_t(told_.tokens.size())
                     : (fTokenFileStream ? fTokenFileStream->fTokenEntries : 0);
}

void TIndexHandler::IndexTokenRecFromN(int64_t i, TTokensFileRec& rec)
{
    if (!fTokenFileStream)
        throw TIndexSeekProblem();
    fTokenFileStream->ReadTokenRec(i, rec);
}

// ---- Building ----

void TIndexHandler::SetRunningWordsAtFileStart(int64_t n)
{
    MyYieldProcess();
    if (!flushTold())
        return;
    IndexSettings.latestTextStart = int32_t(std::min<int64_t>(n, INT32_MAX));
    this_files_index_entries = 0;
    textStart_ = n;
    tokenInText_ = false;
}

// ---- The writing thread ----

void TIndexHandler::startWorker()
{
    worker_ = std::make_unique<Worker>();
    Worker& w = *worker_;
    w.jobs.Start(
        [this, &w](Job& job) {
            if (!w.failed && !writeJob(job)) {
                w.jobs.Locked([&] {
                    if (w.error.isEmpty())
                        w.error = Format(_KVFailedToSaveX, { fTokenFileStream->FileName() });
                });
                w.failed = true;
            }
        },
        [&w](Job& job) {
            job.tokens.clear();
            if (job.tokens.capacity() > 0 && w.spares.size() < kSpareTokenVectors)
                w.spares.push_back(std::move(job.tokens));
            if (job.placeType.capacity() > 0 && w.spareTypes.size() < kSpareTokenVectors)
                w.spareTypes.push_back(std::move(job.placeType));
            if (job.links.capacity() > 0 && w.spareLinks.size() < kSpareTokenVectors)
                w.spareLinks.push_back(std::move(job.links));
        });
}

template <class V> V TIndexHandler::spare(std::vector<V> Worker::*pool)
{
    V v;
    if (worker_)
        worker_->jobs.Locked([&] {
            std::vector<V>& from = (*worker_).*pool;
            if (!from.empty()) {
                v = std::move(from.back());
                from.pop_back();
            }
        });
    v.clear();
    return v;
}

bool TIndexHandler::workerFailure()
{
    return fail(worker_->jobs.Locked([&] { return worker_->error; }));
}

bool TIndexHandler::submit(Job&& job)
{
    if (!worker_)
        return fail(Format(_KVFailedToSaveX, { _KVIndex }));
    // One job may wait while one is written; more would only hold memory.
    if (!worker_->jobs.Hand(std::move(job), 1))
        return fail(Format(_KVFailedToSaveX, { _KVIndex }));
    return !worker_->failed || workerFailure();
}

bool TIndexHandler::drainWorker()
{
    if (!worker_)
        return false;
    worker_->jobs.Drain();
    return !worker_->failed || workerFailure();
}

void TIndexHandler::stopWorker()
{
    if (!worker_)
        return;
    worker_->jobs.Stop();
    worker_.reset();
}

bool TIndexHandler::writeJob(Job& job)
{
    TTokenFileStream& f = *fTokenFileStream;
    if (job.previousMarks != 0 && !f.BufferedAddMarks(job.base - 1, job.previousMarks << 28))
        return false;
    if (!f.BufferedLinks(job.links.data(), job.links.size()))
        return false;
    const auto text = job.textNumber;
    const auto base = int32_t(job.base);
    const auto byteBase = int32_t(job.byteBase);
    const TRunningWordChunk::Token* from = job.tokens.data();
    const int32_t* placeType = job.placeType.data();
    // The chunk's words were written on another thread a while ago: mostly
    // out of the cache, they are fetched a little ahead.
    constexpr size_t kAhead = 64;
    const size_t n = job.tokens.size();
    const bool made = f.BufferedAppendMade(n, [&](size_t i) {
        if (i % 4 == 0 && i + kAhead < n)
            __builtin_prefetch(from + i + kAhead);
        const TRunningWordChunk::Token& t = from[i];
        const uint32_t type = uint32_t(placeType[t.word & TRunningWordChunk::kPlaceMask]) & kTypeNumberMask;
        return TTokensFileRec { type | (t.word & ~TRunningWordChunk::kPlaceMask), t.next < 0 ? -1 : base + t.next,
            text, byteBase + int32_t(t.byteOffset) };
    });
    if (!made)
        return false;
    tokens_ += int64_t(job.tokens.size());
    return !job.textEnd || tokens_ == 0 || f.BufferedMarkTextEnd(tokens_ - 1);
}

// ---- Joining the chunks, in corpus order ----

int32_t TIndexHandler::typeOf(QStringView word, bool& isNew)
{
    const auto* units = reinterpret_cast<const char16_t*>(word.utf16());
    const auto n = size_t(word.size());
    TExactKeyIndex::Slot& slot = words_.FindOrAdd(units, n, TExactKeyIndex::Hash(units, n), overall_index_types, isNew);
    if (!isNew)
        return slot.value;
    if (overall_index_types >= kMaxIndexTypes) {
        fail(QStringLiteral("The index cannot hold more than %1 distinct words.").arg(kMaxIndexTypes));
        return -1;
    }
    if (newUnits_.size() + n > UINT32_MAX) {
        fail(QStringLiteral("The index's words would not fit in a type file (at most 2 GB)."));
        return -1;
    }
    newStarts_.push_back(uint32_t(newUnits_.size()));
    newUnits_.insert(newUnits_.end(), units, units + n);
    return overall_index_types++;
}

void TIndexHandler::regroupByType(TRunningWordChunk& c, std::vector<int32_t>& placeType)
{
    // Rare: words the plug-in drops, or keys that differ only by their tags.
    // The tokens are taken again in order, one place per type.
    TRunningWordChunk g;
    g.byteBase = c.byteBase;
    g.leadingMarks = c.leadingMarks;
    std::vector<int32_t> types;
    std::unordered_map<int32_t, int32_t> placeOf;
    for (const TRunningWordChunk::Token& t : c.tokens) {
        const uint32_t p = t.word & TRunningWordChunk::kPlaceMask;
        const int32_t type = placeType[p];
        const uint32_t marks = t.word >> TRunningWordChunk::kMarksShift;
        if (type < 0) {
            // Not a running word of the index: the end marks after it follow
            // the word before it (its own punctuation does not).
            if (g.tokens.empty())
                g.leadingMarks |= marks & 6u;
            else
                g.tokens.back().word |= (marks & 6u) << TRunningWordChunk::kMarksShift;
            continue;
        }
        const auto [it, added] = placeOf.try_emplace(type, int32_t(types.size()));
        if (added)
            types.push_back(type);
        g.Add(uint32_t(it->second), marks, t.byteOffset, c.lastRunning[p]);
    }
    c = std::move(g);
    placeType = std::move(types);
}

bool TIndexHandler::joinChunk(
    TRunningWordChunk& c, std::vector<int32_t>& placeType, int64_t runningOffset, int32_t textNumber)
{
    if (!fOk)
        return false;
    // Each place one type, each type one place: else the chunk is regrouped.
    if (++stamp_ == 0) {
        std::fill(typeStamp_.begin(), typeStamp_.end(), 0u);
        stamp_ = 1;
    }
    bool simple = true;
    constexpr size_t kAhead = 16;
    for (size_t p = 0; p < placeType.size(); ++p) {
        if (p + kAhead < placeType.size() && size_t(placeType[p + kAhead]) < typeStamp_.size())
            __builtin_prefetch(&typeStamp_[size_t(placeType[p + kAhead])], 1);
        const int32_t type = placeType[p];
        if (type < 0) {
            simple = false;
            continue;
        }
        if (size_t(type) >= typeStamp_.size())
            resizeInLargePages(typeStamp_, std::max(size_t(type) + 1, typeStamp_.size() * 2), 0u);
        simple = simple && typeStamp_[size_t(type)] != stamp_;
        typeStamp_[size_t(type)] = stamp_;
    }
    if (!simple)
        regroupByType(c, placeType);
    const auto n = int64_t(c.tokens.size());
    Job job;
    job.previousMarks = tokenInText_ ? c.leadingMarks & 7u : 0u;
    if (n == 0 && job.previousMarks == 0)
        return true;
    if (joinedTokens_ + n > INT32_MAX)
        return fail(QStringLiteral("The index cannot hold more than %1 running words.").arg(INT32_MAX));
    if (n > 0 && (c.byteBase < 0 || c.byteBase + int64_t(c.tokens.back().byteOffset) > INT32_MAX))
        return fail(QStringLiteral("A text over 2 GB cannot be indexed."));
    const int64_t base = joinedTokens_;
    // Per type of the chunk: its record, and the link from its last record
    // before the chunk to its first one in it.
    const size_t places = placeType.size();
    job.links = spare(&Worker::spareLinks);
    job.links.reserve(places);
    // The types' records lie anywhere among them: each is fetched a few
    // places ahead.
    for (size_t p = 0; p < places; ++p) {
        if (p + kAhead < places && size_t(placeType[p + kAhead]) < types_.size())
            __builtin_prefetch(&types_[size_t(placeType[p + kAhead])], 1);
        const auto type = size_t(placeType[p]);
        const auto first = int32_t(base + c.first[p]);
        const auto last = int32_t(base + c.last[p]);
        const auto running = int32_t(std::clamp<int64_t>(runningOffset + c.lastRunning[p], INT32_MIN, INT32_MAX));
        if (type == types_.size()) {
            TIndexTypeRec& t = types_.emplace_back();
            t.r.first_token_place = first;
            t.r.last_token_place = last;
            t.r.word_type_num = uint32_t(type);
            t.r.last_running_word_count = running;
            t.r.n_texts = 1;
            t.r.freq = c.count[p];
            std::memset(t.r.spare, 0xFF, sizeof t.r.spare);
            ++this_files_index_entries;
            continue;
        }
        if (type > types_.size())
            return fail(Format(_KVFailedToSaveX, { _KVIndex }));
        TIndexTypeRec& t = types_[type];
        t.r.freq = t.r.freq + c.count[p];
        if (int64_t(t.r.last_running_word_count) <= textStart_) {
            ++this_files_index_entries;
            t.r.n_texts = t.r.n_texts + 1;
        }
        job.links.emplace_back(int64_t(t.r.last_token_place), first);
        t.r.last_token_place = last;
        t.r.last_running_word_count = running;
    }
    job.base = base;
    job.byteBase = c.byteBase;
    job.textNumber = textNumber;
    joinedTokens_ += n;
    tokenInText_ = tokenInText_ || n > 0;
    // The chunk's records go to the writing thread; whoever fills the chunk
    // next takes a spare vector for its words (nothing holds one meanwhile).
    job.tokens = std::move(c.tokens);
    c.tokens.clear();
    job.placeType = std::move(placeType);
    return submit(std::move(job));
}

bool TIndexHandler::flushTold()
{
    if (!drainJoiner())
        return false;
    if (told_.tokens.empty() && told_.leadingMarks == 0)
        return fOk;
    std::vector<int32_t> placeType = std::move(toldTypes_);
    for (const int32_t type : placeType)
        toldPlace_[size_t(type)] = 0;
    const bool ok = joinChunk(told_, placeType, 0, toldText_);
    told_.clear();
    if (told_.tokens.capacity() == 0)
        told_.tokens = spare(&Worker::spares);
    toldTypes_.clear();
    return ok;
}

bool TIndexHandler::HandleAWord(
    QStringView word, uint32_t marks, int64_t corpusRunningWords, int64_t bytePosition, int32_t textNumber)
{
    if (!fOk || !building_ || word.isEmpty() || !drainJoiner())
        return false;
    if (joinedTokens_ + int64_t(told_.tokens.size()) >= INT32_MAX)
        return fail(QStringLiteral("The index cannot hold more than %1 running words.").arg(INT32_MAX));
    if (bytePosition < 0 || bytePosition > INT32_MAX)
        return fail(QStringLiteral("A text over 2 GB cannot be indexed."));
    // The words are gathered as a chunk of their own, joined when it is full,
    // at a text's end and when the text or the byte positions change course.
    if (!told_.tokens.empty()
        && (textNumber != toldText_ || bytePosition < told_.byteBase
            || told_.tokens.size() >= std::max<size_t>(event_batch_records, 1))
        && !flushTold())
        return false;
    bool isNew = false;
    const int32_t type = typeOf(word, isNew);
    if (type < 0)
        return false;
    if (told_.tokens.empty()) {
        told_.byteBase = bytePosition;
        toldText_ = textNumber;
    }
    if (size_t(type) >= toldPlace_.size())
        toldPlace_.resize(std::max(size_t(type) + 1, toldPlace_.size() * 2), 0);
    int32_t& place = toldPlace_[size_t(type)];
    if (place == 0) {
        toldTypes_.push_back(type);
        place = int32_t(toldTypes_.size());
    }
    told_.Add(uint32_t(place - 1), marks, uint32_t(bytePosition - told_.byteBase), corpusRunningWords);
    return true;
}

bool TIndexHandler::MakeLastEntryEOT()
{
    if (!fOk || !building_ || !flushTold())
        return false;
    Job e;
    e.textEnd = true;
    e.base = joinedTokens_;
    tokenInText_ = false;
    return submit(std::move(e));
}

bool TIndexHandler::UpdatedMarkupSections(TSectionStartsList& sections)
{
    // Each start knows its text, so that it is placed there however its
    // byte position compares with other texts' sizes.
    for (TSectionStartHolder& start : sections)
        if (start.text == 0)
            start.text = oldTexts_ + textsStarted_;
    fMarkupSectionStarts.insert(fMarkupSectionStarts.end(), sections.begin(), sections.end());
    sections.clear();
    return true;
}

bool TIndexHandler::StartOfText(const TWordlistTree& tree, int64_t runningWords, int64_t textBytes)
{
    if (!fOk || !building_)
        return false;
    if (textBytes > INT32_MAX)
        return fail(QStringLiteral("A text over 2 GB cannot be indexed."));
    tree_ = &tree;
    ++textsStarted_;
    SetRunningWordsAtFileStart(runningBase_ + runningWords);
    if (textsStarted_ == 1 && joiner_ && fOk) {
        JoinJob ready;
        ready.readyTypes = typesToReady(textBytes);
        joiner_->jobs.Hand(std::move(ready), kWaitingChunks);
    }
    return fOk;
}

void TIndexHandler::RunningWords(TRunningWordChunk& chunk, const std::vector<int32_t>& records, int64_t runningBefore)
{
    if (!fOk || !building_ || !tree_ || !joiner_)
        return;
    Joiner& j = *joiner_;
    // A few chunks may wait while one is joined (the first ones, whose words
    // are mostly new, take longest); more would only hold memory.
    if (!j.jobs.WaitForRoom(kWaitingChunks))
        return;
    JoinJob job;
    j.jobs.Locked([&] {
        if (!j.spares.empty()) {
            job = std::move(j.spares.back());
            j.spares.pop_back();
        }
    });
    std::swap(job.chunk, chunk);
    chunk.clear();
    // The chunk's next words get a token vector when they are cut
    // (SpareRoom), not while the chunk waits to be read and handed over.
    lastChunkTokens_.store(job.chunk.tokens.size(), std::memory_order_relaxed);
    const size_t places = job.chunk.first.size();
    makeRoom(chunk.first, places);
    makeRoom(chunk.last, places);
    makeRoom(chunk.count, places);
    makeRoom(chunk.lastRunning, places);
    job.records.assign(records.begin(), records.end());
    job.tree = tree_;
    job.runningOffset = runningBase_ + runningBefore;
    job.textNumber = oldTexts_ + textsStarted_;
    j.jobs.Hand(std::move(job), kWaitingChunks);
}

void TIndexHandler::SpareRoom(TRunningWordChunk& chunk)
{
    chunk.tokens = spare(&Worker::spares);
    if (chunk.tokens.capacity() > 0)
        makeRoom(chunk.tokens, lastChunkTokens_.load(std::memory_order_relaxed));
}

bool TIndexHandler::joinHanded(JoinJob& job)
{
    // The type of each place, new types numbered in the order the chunk
    // first meets them.
    TRunningWordChunk& chunk = job.chunk;
    const std::vector<int32_t>& records = job.records;
    std::vector<int32_t> placeType = spare(&Worker::spareTypes);
    placeType.assign(chunk.first.size(), -1);
    // Room for as many new types as the chunk has places, made at once.
    if (types_.capacity() < types_.size() + placeType.size()) {
        const size_t room = std::max(types_.capacity() * 2, types_.size() + placeType.size());
        reserveInLargePages(types_, room);
        reserveInLargePages(newStarts_, room - size_t(firstNewType_));
    }
    // The places whose records have no type yet: their words are fetched
    // together (RecordWords), then they are given types in place order.
    constexpr size_t kAhead = 16;
    unknownPlaces_.clear();
    unknownRecords_.clear();
    for (size_t p = 0; p < placeType.size(); ++p) {
        if (p + kAhead < records.size() && size_t(records[p + kAhead]) < recordType_.size())
            __builtin_prefetch(&recordType_[size_t(records[p + kAhead])]);
        const int32_t record = p < records.size() ? records[p] : -1;
        if (record < 0)
            continue;
        if (size_t(record) >= recordType_.size())
            resizeInLargePages(recordType_, std::max(size_t(record) + 1, recordType_.size() * 2), -1);
        const int32_t known = recordType_[size_t(record)];
        if (known < 0) {
            unknownPlaces_.push_back(uint32_t(p));
            unknownRecords_.push_back(record);
        } else
            placeType[p] = known;
    }
    if (!unknownPlaces_.empty()) {
        wordUnits_.clear();
        job.tree->RecordWords(unknownRecords_.data(), unknownRecords_.size(), wordUnits_, wordSpans_);
        for (size_t i = 0; i < unknownPlaces_.size(); ++i) {
            // (With the plug-in two places may share a record.)
            int32_t& known = recordType_[size_t(unknownRecords_[i])];
            bool isNew = false;
            if (known < 0) {
                const auto [start, length] = wordSpans_[i];
                known = typeOf(QStringView(wordUnits_.data() + start, qsizetype(length)), isNew);
            }
            if (known < 0)
                return false;
            placeType[unknownPlaces_[i]] = known;
        }
    }
    return joinChunk(chunk, placeType, job.runningOffset, job.textNumber);
}

void TIndexHandler::startJoiner()
{
    joiner_ = std::make_unique<Joiner>();
    Joiner& j = *joiner_;
    j.jobs.Start(
        [this](JoinJob& job) {
            if (!job.tree)
                readyTypes(job.readyTypes);
            else if (fOk)
                joinHanded(job);
        },
        [&j](JoinJob& job) {
            job.chunk.clear();
            job.records.clear();
            if (j.spares.size() < kSpareChunks)
                j.spares.push_back(std::move(job));
        });
}

void TIndexHandler::readyTypes(size_t n)
{
    const size_t to = types_.size() + n;
    readyRoom(types_, to);
    words_.Reserve(to);
    readyRoom(newStarts_, newStarts_.size() + n);
    readyRoom(newUnits_, newUnits_.size() + n * kReadyUnitsPerWord);
    if (recordType_.size() < n)
        resizeInLargePages(recordType_, n, -1);
    if (typeStamp_.size() < to)
        resizeInLargePages(typeStamp_, to, 0u);
    // joinHanded's scratch, for a chunk of n new words.
    readyRoom(unknownPlaces_, n);
    readyRoom(unknownRecords_, n);
    readyRoom(wordUnits_, n * kReadyUnitsPerWord);
    readyRoom(wordSpans_, n);
    if (worker_) {
        std::vector<int32_t> placeType;
        readyRoom(placeType, n);
        worker_->jobs.Locked([&] {
            if (worker_->spareTypes.size() < kSpareTokenVectors)
                worker_->spareTypes.push_back(std::move(placeType));
        });
    }
}

bool TIndexHandler::drainJoiner()
{
    if (joiner_)
        joiner_->jobs.Drain();
    return fOk;
}

void TIndexHandler::stopJoiner()
{
    if (!joiner_)
        return;
    joiner_->jobs.Stop();
    joiner_.reset();
}

bool TIndexHandler::EndOfText(TSectionStartsList& sections)
{
    const bool ok = MakeLastEntryEOT() && UpdatedMarkupSections(sections);
    tree_ = nullptr;
    return ok && fOk;
}

// ---- Saving ----

bool TIndexHandler::LoadStatsAndMarkup()
{
    fStats->Clear();
    fMarkupSectionStarts.clear();
    statsStamp_ = markupStamp_ = 0;
    statsThere_ = QFileInfo::exists(StatsFilename);
    markupThere_ = QFileInfo::exists(MarkupSectionsFilename);
    if (!statsThere_) {
        // Older indexes keep the statistics after the settings block.
        TTokenFileStream tokens(TokenOrderFilename, TIndexFileStream::kReadOnly);
        const int32_t n = tokens.ReadNEntries();
        const int64_t from = TTokenFileStream::RecordPosition(std::max(n, 0)) + kIndexSettingsSize;
        const int64_t rest = tokens.Size() - from;
        if (n < 0 || rest <= 0)
            return false;
        QByteArray bytes(qsizetype(rest), Qt::Uninitialized);
        if (!tokens.ReadAt(from, bytes.data(), rest))
            return false;
        kv::StreamReader r(bytes);
        if (!fStats->ReadFromStream(r))
            return false;
        stats_total_running_words = fStats->Overall_stats.running_words;
        return true;
    }
    QFile stats;
    if (!kv::openRegularFile(stats, StatsFilename) || !ReadIndexStats(stats.readAll(), *fStats, statsStamp_))
        return false;
    stats_total_running_words = fStats->Overall_stats.running_words;
    if (!markupThere_)
        return true;
    QFile f;
    if (!kv::openRegularFile(f, MarkupSectionsFilename))
        return false;
    kv::StreamReader r(&f);
    return ReadSectionStarts(r, fMarkupSectionStarts, &markupStamp_);
}

bool TIndexHandler::statsAndMarkupFiles(QString& stats, QString& markup, StatsAndMarkup& files)
{
    files.stats = IndexStatsBytes(*fStats, generation_);
    {
        kv::StreamWriter w(files.markup);
        if (files.stats.isEmpty() || !WriteSectionStarts(w, fMarkupSectionStarts, generation_) || !w.ok())
            return false;
    }
    files.statsFd = makeTemporary(StatsFilename, stats);
    files.markupFd = makeTemporary(MarkupSectionsFilename, markup);
    return true;
}

bool TIndexHandler::StatsAndMarkup::Written()
{
    const bool statsOk = writeAndClose(std::exchange(statsFd, -1), stats);
    const bool markupOk = writeAndClose(std::exchange(markupFd, -1), markup);
    return statsOk && markupOk;
}

bool TIndexHandler::writeStatsAndMarkup(QString& stats, QString& markup)
{
    StatsAndMarkup files;
    const bool made = statsAndMarkupFiles(stats, markup, files);
    return files.Written() && made;
}

bool TIndexHandler::SaveStatsAndMarkup()
{
    if (!fStats)
        return false;
    fStats->ShowShortMessage(_KVStatistics);
    // New files beside the old ones: while building they replace them with
    // the others at the end, else at once (each file whole, the stamp kept).
    QString stats, markup;
    const bool written = writeStatsAndMarkup(stats, markup);
    if (building_)
        return written;
    if (!written) {
        dropTemporaries();
        return false;
    }
    const bool ok = commitFiles({ { stats, StatsFilename }, { markup, MarkupSectionsFilename } });
    dropTemporaries();
    return ok;
}

bool TIndexHandler::Save(const kv::TMyStreamableStringlist& notes, const std::vector<TGridHeadingRec>& headings)
{
    fStats->ShowShortMessage(_KVSaving);
    if (fIndexMode == 2 || !building_) {
        if (!fTypeFileStream)
            return fail(Format(_KVFailedToSaveX, { _KVIndex }));
        // The types stay; the headings and notes after them are replaced, in a
        // new file that takes the old one's place with the statistics and
        // section starts. The types are copied a piece at a time.
        fStats->ShowShortMessage(_KVStatistics);
        QString stats, markup;
        if (!writeStatsAndMarkup(stats, markup)) {
            dropTemporaries();
            return fail(Format(_KVFailedToSaveX, { StatsFilename }));
        }
        const int64_t keep = fTypeFileStream->fGridHeadingsStart;
        const QByteArray tail = fTypeFileStream->HeadingsNotesAndStamp(notes, headings);
        QString tmp;
        const int fd = makeTemporary(TypeOrderFilename, tmp);
        bool ok = fd >= 0 && !tail.isEmpty();
        {
            TTypeFileStream copy(tmp, fd);
            ok = ok && copyPrefix(*fTypeFileStream, copy, keep) && copy.WriteAt(keep, tail.constData(), tail.size())
                && copy.Synced();
        }
        if (!ok) {
            dropTemporaries();
            return fail(Format(_KVFailedToSaveX, { TypeOrderFilename }));
        }
        ok = commitFiles({ { stats, StatsFilename }, { markup, MarkupSectionsFilename }, { tmp, TypeOrderFilename } });
        dropTemporaries();
        if (!ok)
            return false;
        const uint64_t stamp = fTypeFileStream->fStamp;
        const TTypeFileStream& old = *fTypeFileStream;
        auto reopened = std::make_unique<TTypeFileStream>(TypeOrderFilename, TIndexFileStream::kReadOnly);
        reopened->width = old.width;
        reopened->codePage = old.codePage;
        reopened->fTypeEntries = old.fTypeEntries;
        reopened->fGridHeadingsStart = keep;
        reopened->fStamp = stamp;
        reopened->fGridHeadings = headings;
        reopened->fNotes = notes;
        reopened->MapForReading();
        fTypeFileStream = std::move(reopened);
        Notes = notes;
        GridHeadings = headings;
        fStats->ShowShortMessage(_KVDone);
        return true;
    }
    if (!fOk || !flushTold() || !drainWorker())
        return fail(Format(_KVFailedToSaveX, { _KVIndex }));
    stopJoiner();
    stopWorker();
    // The words of the types first met in this run join their records: for
    // the type file, as views of the units gathered (their own copies are
    // made while the token file goes to the disk).
    if (types_.size() != size_t(firstNewType_) + newStarts_.size())
        return fail(Format(_KVFailedToSaveX, { _KVIndex }));
    const auto newWord = [&](size_t i) {
        const size_t start = newStarts_[i];
        const size_t end = i + 1 < newStarts_.size() ? newStarts_[i + 1] : newUnits_.size();
        return QStringView(newUnits_.data() + start, qsizetype(end - start));
    };
    for (size_t i = 0; i < newStarts_.size(); ++i) {
        const QStringView w = newWord(i);
        types_[size_t(firstNewType_) + i].w = QString::fromRawData(w.data(), w.size());
    }
    const auto ownWords = [&] {
        for (size_t i = 0; i < newStarts_.size(); ++i)
            types_[size_t(firstNewType_) + i].w = newWord(i).toString();
        newUnits_ = {};
        newStarts_ = {};
    };
    // Seeds no text held: the word trees would drop them here.
    DudSeeds = 0;
    for (const QString& seed : seedWords()) {
        const auto* units = reinterpret_cast<const char16_t*>(seed.utf16());
        const auto n = size_t(seed.size());
        bool isNew = false;
        words_.FindOrAdd(units, n, TExactKeyIndex::Hash(units, n), -1, isNew);
        if (isNew)
            ++DudSeeds;
    }
    for (TIndexTypeRec& t : types_)
        t.r.word_type_num &= kTypeNumberMask;
    // The token file is complete once the buffers and the settings block are
    // written: that is done, and the file put on the disk, on a thread of its
    // own while the other files are written (and synced) here, and all are
    // on the disk before any takes its place.
    fTokenFileStream->fTokenEntries = int32_t(tokens_);
    if (IndexSettings.layoutNumber < 1)
        IndexSettings.layoutNumber = 1;
    IndexSettings.runningWordMarker = int32_t(-std::min<int64_t>(runningBase_, INT32_MAX - 1) - 1);
    if (holder_)
        IndexSettings.textSettings = holder_->TextSettings();
    SetIndexHandlerUnicode(true);
    SetIndexStampOfSettings(IndexSettings, generation_);
    // (The future waits for the thread on every way out.)
    std::future<bool> tokensSaved = std::async(std::launch::async,
        [tokens = fTokenFileStream.get(), settings = IndexSettings] {
            return tokens->FlushBuffered() && tokens->Saved() && tokens->WriteIndexSettings(settings)
                && tokens->Synced();
        });
    // The statistics and section starts go to their files (and the disk) on a
    // thread of their own as well: the syncs of the files then go together.
    QString tmpStats, tmpMarkup;
    fStats->ShowShortMessage(_KVStatistics);
    StatsAndMarkup statsAndMarkup;
    const bool statsAndMarkupMade = statsAndMarkupFiles(tmpStats, tmpMarkup, statsAndMarkup);
    std::future<bool> statsAndMarkupSaved
        = std::async(std::launch::async, [&statsAndMarkup] { return statsAndMarkup.Written(); });
    QString tmpTypes;
    {
        const int fd = makeTemporary(TypeOrderFilename, tmpTypes);
        if (fd < 0) {
            ownWords();
            return fail(Format(_KVFailedToSaveX, { TypeOrderFilename }));
        }
        TTypeFileStream types(tmpTypes, fd);
        types.width = kv::TextWidth::Utf16;
        types.fGridHeadings = headings.empty() ? StandardIndexHeadings() : headings;
        types.fNotes = notes;
        types.fStamp = generation_;
        if (!types.IsOpen() || !types.WriteAllData(types_) || !types.Synced()) {
            ownWords();
            return fail(QStringLiteral("The index's types could not be written to %1 (a type file is limited to 2 GB).")
                            .arg(types.FileName()));
        }
        Notes = notes;
        GridHeadings = types.fGridHeadings;
    }
    // The types' words become strings of their own (no view outlives the
    // units) while the token file is finished.
    ownWords();
    const bool statsAndMarkupWritten = statsAndMarkupSaved.get() && statsAndMarkupMade;
    if (!tokensSaved.get() || !statsAndMarkupWritten)
        return fail(Format(_KVFailedToSaveX, { _KVIndex }));
    // Every new file is complete and on the disk: they take the old ones'
    // places, as one set.
    if (!commitFiles({ { tmpStats, StatsFilename }, { tmpMarkup, MarkupSectionsFilename },
            { tmpTypes, TypeOrderFilename }, { tmpTokens_, TokenOrderFilename } }))
        return false;
    // The token file went to the disk past the system's cache: it is read
    // back into it in the background, so that the first look-up after the
    // build need not wait for the disk.
    if (fTokenFileStream->DirectBytes() > 0)
        readBack_ = std::make_unique<TFileReadBack>(TokenOrderFilename);
    fTokenFileStream.reset();
    TotalTokensInIndex = tokens_ - IndexSettings.excludedTokens;
    saved_ = true;
    building_ = false;
    temporaries_.clear();
    fStats->ShowShortMessage(_KVDone);
    return true;
}

bool TIndexHandler::ProcessAfterWordHandling(const QStringList& notes, const TKVStatsList& newTexts)
{
    if (fIndexMode == 1 && oldTexts_ > 0)
        Notes.append(_KVAddingToIndex);
    Notes.append(notes);
    // The new texts' rows follow the old ones, so that a token's text number
    // is its row + 1.
    for (int32_t i = 0; i < newTexts.Count(); ++i)
        if (const TStatsEntry* e = newTexts.Row(i))
            fStats->Add(std::make_unique<TStatsEntry>(e->DataFormatted(), fStats.get(), false));
    if (oldTexts_ == 0)
        fStats->Overall_stats = newTexts.Overall_stats;
    else {
        const int32_t section = holder_ ? holder_->WordlistSettings.sttrSection : 0;
        // Every row is there already: this only adds the overall figures.
        fStats->MergeWith(const_cast<TKVStatsList*>(&newTexts), overall_index_types, section, section);
    }
    fStats->SetOverallEntries(overall_index_types);
    const bool ok = Save(Notes, GridHeadings);
    return ok;
}

void TIndexHandler::dropTemporaries()
{
    for (const QString& name : temporaries_)
        ::unlink(kv::encodeFileName(name).constData());
    temporaries_.clear();
}

void TIndexHandler::removeTemporaryFiles()
{
    stopJoiner();
    stopWorker();
    fTokenFileStream.reset();
    dropTemporaries();
}

void TIndexHandler::Abandon()
{
    removeTemporaryFiles();
    building_ = false;
    told_.clear();
    toldTypes_.clear();
    fOk = false;
}

bool StartAnIndexHandler(T_WholeWordlistHolder& holder, const QString& indexName, int mode, QString* message)
{
    auto handler = std::make_unique<TIndexHandler>(&holder, mode, indexName);
    if (!handler->LoadedTheFiles()) {
        if (message)
            *message = handler->LastError();
        return false;
    }
    holder.SetIndexHandler(std::move(handler));
    return true;
}
