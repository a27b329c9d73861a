#pragma once
// Unit: batch_procs (the batch-procedure record)
// Parameters of a batch run, in which a tool computes one result per text (or
// group of texts), writes them into a folder and optionally zips them: the one
// record BatchProcedures, the batch zip's name, and the record's events, which
// callers fire without testing them.
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

namespace kv {

// An event of the batch record. Firing it calls its handler when one is set
// and does nothing otherwise, so an event is always safe to fire.
template <typename Signature> class BatchEvent;

template <typename... Args> class BatchEvent<void(Args...)> {
public:
    BatchEvent() = default;
    template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, BatchEvent>) BatchEvent(F&& handler)
        : handler_(std::forward<F>(handler))
    {
    }
    template <typename F>
    requires(!std::is_same_v<std::remove_cvref_t<F>, BatchEvent>) BatchEvent& operator=(F&& handler)
    {
        handler_ = std::forward<F>(handler);
        return *this;
    }
    void operator()(Args... args) const
    {
        if (handler_)
            handler_(args...);
    }
    bool assigned() const { return static_cast<bool>(handler_); }

private:
    std::function<void(Args...)> handler_;
};

} // namespace kv

// A file is being added to the zip: its name and how far that has got (0..1);
// setting `cancel` asks the zipping to stop.
using TAddingToZipEvent = kv::BatchEvent<void(const QString& fileName, double progress, bool& cancel)>;
// How far the whole zipping has got (0..1); setting `cancel` asks it to stop.
using TZipProgressEvent = kv::BatchEvent<void(double progress, bool& cancel)>;
// A batch starts a process (creating, zipping) on `maxN` results for this zip name.
using TNotifyFilenameAndMaxN
    = kv::BatchEvent<void(const QString& batchFileName, const QString& process, int32_t maxN)>;
// Zipping has reached `upTo` of `maxN`; `endOfSection` is set for the last (or
// only) part, `bySections` when the results go in sub-folder by sub-folder.
using TZippingNotifySection
    = kv::BatchEvent<void(int32_t upTo, int32_t maxN, bool endOfSection, bool bySections)>;
// Result number n has been saved.
using TNotifyBatchProgress = kv::BatchEvent<void(int32_t n)>;

// The batch record. It lives in memory only and is never stored.
struct TBatchProceduresRec {
    int32_t mode = 0; // 0 no batch; 1 and above: batch kinds
    std::array<uint8_t, 104> spare {};
    int32_t ExtraFoldersUsed = 0; // highest result sub-folder used + 1
    int32_t Files_to_Process = 0;
    int32_t files_saved = 0;
    TAddingToZipEvent OnAddingToZip;
    TZipProgressEvent OnZipProgress;
    TNotifyFilenameAndMaxN OnBatchFileNameAndMaxN;
    TZippingNotifySection OnZippingASection;
    TNotifyBatchProgress OnProgressing;
    QStringList BatchTempFileNames; // results saved into sub-folders, still to be zipped
    QString BatchRootFolder;
    QString BatchRootCopyTo;
    QString ZipShortFilename; // a plain file name, never a path
    QString ZipShortFilenameBase;
    bool ZipToStream = false;
    bool Computations_In_Place_Not_temp_dir = false;
    bool UseExtraFolders = false;
    bool Delete_Results_After_Zipping = false;
    bool Zip_Too = false;
    bool Preserve_FileDates = false;
};

// The do-nothing handlers every event of a fresh batch record starts with.
class TDummy {
public:
    void NoteBatchFileAndMax(const QString& batchFileName, const QString& process, int32_t maxN);
    void NoteBatchProgress(int32_t n);
    void NoteZippingSection(int32_t upTo, int32_t maxN, bool endOfSection, bool bySections);
    void NoteAddingToZip(const QString& fileName, double progress, bool& cancel);
    void NoteZipProgress(double progress, bool& cancel);
};

// The suite's one batch record: all fields zero and every event on a TDummy
// handler at start-up.
extern TBatchProceduresRec BatchProcedures;

// Sets ZipShortFilename and ZipShortFilenameBase of BatchProcedures: the name,
// or the resource text _KVBatchXZipname when it is empty; every "%s" in it becomes the
// list name without its "."s (nothing else in the name is interpreted); the
// result is made a plain file name (no folder parts) ending in ".zip".
void SetBatchZipName(const QString& name, const QString& listName);

namespace kv {

// SetBatchZipName's rule: the short zip name made from a name and a list name.
QString batchZipName(const QString& name, const QString& listName);

// A batch record as at start-up: fields zero, every event on a TDummy handler.
TBatchProceduresRec freshBatchProcedures();

// The zip's full name: ZipShortFilename inside BatchRootFolder; empty when
// either is empty or the name would leave the folder.
QString batchZipFullName(const TBatchProceduresRec& rec);

} // namespace kv
