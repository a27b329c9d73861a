/*
 * Keeps a tool's stored results in a file: a check header, then an extra-stuff record, with
 * readers and writers for the text settings, colour and keyword-settings blocks and converters
 * from older keyword and font layouts. StartSaveToFile writes the header at offset 0, and
 * SaveToStream goes back to rewrite it with the extra-stuff mark before appending the record, all
 * through an atomic writer in SaveToFile. Reading checks the header signature against the tool
 * before ReadWholeFromStream reads the record when the mark is present. Process-wide flags, the
 * last found context, the registered lists and dud-file names, and small routines for DPI scaling,
 * free file names and menus sit beside it.
 */
#include "result_holder.h"

#include "chosen_texts.h"

#include "ansi_text.h"
#include "dialog_routines.h"
#include "resource_strings.h"
#include "list_kinds.h"
#include "log_file.h"
#include "yield_process.h"
#include "tool_tables.h"
#include "current_tool.h"
#include "zip_recognition.h"
#include "kv_dates.h"
#include "kv_files.h"
#include "kv_format.h"
#include "tool_registration.h"
#include "progress_reporter.h"
#include "kvhub7.h"
#include "search_engine.h"
#include "text_statistics.h"
#include "text_case.h"
#include "locale_order.h"

#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>

#include <zip.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>

// ---- Runtime values ----------------------------------------------------------

namespace kv {
// When set, SaveToFile shows no saving message.
bool Global_batch_mode = false;
// The constructor clears this flag and the destructor sets it; while it is set,
// AStatsFilenameDataRec hands out hidden cells.
bool Global_Busy_Dont_Show_Data = false;
bool Global_run_without_error_messages = false;
std::array<int64_t, kListKindCount> Global_process_times {};
std::array<bool, 4> Global_stopLemmaMatchLoaded {};
} // namespace kv

namespace {

constexpr int kScriptProgressCode = 5640;
constexpr int kZipSectionsHelpContext = 1780;
constexpr int kLastMenuNumber = 224;

int32_t int32At(const QByteArray& bytes, int at)
{
    // Four bytes in host byte order; 0 unless all four lie inside bytes, so a 644-byte buffer
    // answers at 640 but gives 0 at 641.
    int32_t v = 0;
    if (at >= 0 && at + 4 <= bytes.size())
        std::memcpy(&v, bytes.constData() + at, 4);
    return v;
}

// |v|, keeping the one value whose negative does not exist.
int32_t absInt32(int32_t v)
{
    // Negating INT32_MIN would overflow, so that one value comes back unchanged and still
    // negative.
    return v == INT32_MIN ? v : (v < 0 ? -v : v);
}

// The number of members of a zip archive, 0 when it cannot be opened.
int64_t zipMemberCount(const QString& name)
{
    int error = 0;
    // Opened read-only, counted and discarded without writing; a failed open or a negative count
    // gives 0.
    zip_t* z = zip_open(QFile::encodeName(name).constData(), ZIP_RDONLY, &error);
    if (!z)
        return 0;
    const zip_int64_t n = zip_get_num_entries(z, 0);
    zip_discard(z);
    return n < 0 ? 0 : n;
}

} // namespace

namespace {
// Shared by the three routines below; SetLastFoundContext replaces both values together.
int32_t lastFoundNumber = 0;
QString lastFoundText;
} // namespace

void SetLastFoundContext(int32_t n, const QString& text)
{
    lastFoundNumber = n;
    lastFoundText = text;
}

int32_t LastFoundContextNumber()
{
    return lastFoundNumber;
}

QString LastFoundContext()
{
    return lastFoundText;
}

// ---- Check header -------------------------------------------------------------

void TCheckSignature::Clear()
{
    // Zeroes the whole record, name field included, byte by byte.
    std::memset(static_cast<void*>(this), 0, sizeof(*this));
}

void TCheckSignature::SetListName(int listKind)
{
    std::memset(listName, 0, sizeof listName);
    // The name is stored with its length in byte 0 and the characters after it, which is how
    // ListName reads it back.
    kv::StoreShortStringField(listName, kv::kMaxListNameLength, ListSignature(listKind));
}

QByteArray TCheckSignature::ListName() const
{
    const int length = listName[0];
    // A length byte above kMaxListNameLength would run past the field, so it gives an empty name
    // instead.
    if (length > kv::kMaxListNameLength)
        return {}; // a damaged field names no kind
    return QByteArray(reinterpret_cast<const char*>(listName + 1), length);
}

int TCheckSignature::ListKind() const
{
    // DiskFileType matches a 40-character name on its first 39 characters, since
    // byte 56 may hold the extra-stuff mark instead of the last one.
    return DiskFileType(ListName());
}

bool kv::writeCheckHeader(StreamWriter& w, const TCheckSignature& header)
{
    return w.writeRecord(header);
}

bool kv::readCheckHeader(StreamReader& r, TCheckSignature& header)
{
    // Cleared first, so a header that cannot be read leaves zeros rather than a previous file's
    // values.
    header.Clear();
    if (!r.canHold(kCheckHeaderSize, 1))
        return false;
    return r.readRecord(header);
}

// ---- Extra-stuff record ---------------------------------------------------------

TKelvaneHolderExtraStuffHolder::TKelvaneHolderExtraStuffHolder()
{
    std::memset(static_cast<void*>(&rec), 0, sizeof rec);
}

bool TKelvaneHolderExtraStuffHolder::ReadFromStream(kv::StreamReader& r)
{
    // Cleared first for the same reason as the header: a failed read leaves no earlier record or
    // parent name behind.
    std::memset(static_cast<void*>(&rec), 0, sizeof rec);
    parent_filename.clear();
    if (!r.canHold(sizeof rec, 1) || !r.readRecord(rec))
        return false;
    // Layouts after kLastHolderVersionWithoutParent end in the parent file name; older ones end in
    // kOldExtraStuffTailBytes, which are skipped unread.
    if (rec.KelvaneHolderVersion > kv::kLastHolderVersionWithoutParent)
        return kv::ReadAString(r, parent_filename);
    return r.skip(kv::kOldExtraStuffTailBytes);
}

bool TKelvaneHolderExtraStuffHolder::SaveToStream(kv::StreamWriter& w)
{
    // The parent name is always written, while reading expects it only above
    // kLastHolderVersionWithoutParent, so the version raised by SaveToStream decides how this
    // record reads back.
    return w.writeRecord(rec) && kv::WriteAString(w, parent_filename);
}

void TKelvaneHolderExtraStuffHolder::RaiseVersion(int32_t v)
{
    rec.KelvaneHolderVersion = std::max(rec.KelvaneHolderVersion, v);
}

// ---- Older layouts ----------------------------------------------------------------

KV_keywords_settings_type32 KV_keywords_settings_type32FromV4(const QByteArray& v4)
{
    KV_keywords_settings_type32 s {};
    // Defaults come first, so a buffer shorter than the V4 size gives plain defaults; otherwise
    // seven fields are taken from fixed offsets in host byte order, minFrequency from only two
    // bytes.
    s.SetAllDefaults();
    if (v4.size() < kv::kKeyWordsSettingsV4Size)
        return s;
    const char* p = v4.constData();
    std::memcpy(&s.maxP, p + 0, 4);
    std::memcpy(&s.minFrequency, p + 4, 2);
    std::memcpy(&s.maxWanted, p + 8, 4);
    std::memcpy(&s.studyTokens, p + 12, 4);
    std::memcpy(&s.referenceTokens, p + 16, 4);
    std::memcpy(&s.studyTexts, p + 20, 4);
    std::memcpy(&s.referenceTexts, p + 24, 4);
    s.version = 4;
    return s;
}

KV_keywords_settings_type32 KV_keywords_settings_type32FromV5OLd(const QByteArray& v5old)
{
    constexpr int kSharedBytes = 1184;
    KV_keywords_settings_type32 s {};
    s.SetAllDefaults();
    if (v5old.size() < kv::kKeyWordsSettingsV5OldSize)
        return s;
    // The first kSharedBytes bytes lie over the current record byte for byte; everything after
    // them keeps its default.
    std::memcpy(static_cast<void*>(&s), v5old.constData(), kSharedBytes);
    s.version = 5;
    return s;
}

void New_WinFontFromOldWin_Font(Tfixed_lang_details32& lang)
{
    constexpr int kOldFontOffset = 8;
    constexpr int kOldFontNameCapacity = 33;
    uint8_t old[35];
    // The old block at offset 8 holds charset, size, name length and up to 33 name bytes; it is
    // copied out before the font block is zeroed, so the zeroing cannot destroy it.
    std::memcpy(old, reinterpret_cast<const uint8_t*>(&lang) + kOldFontOffset, sizeof old);
    // A length above 33 is cut to 33 so the name never reads past the copied block.
    const int length = std::min<int>(old[2], kOldFontNameCapacity);
    const QString name = kv::AnsiFieldToString(old + 3, length, 1252);

    std::memset(reinterpret_cast<uint8_t*>(&lang) + kv::kFontBlockOffset, 0, kv::kFontBlockSize);
    lang.fontCharset = old[0];
    lang.fontSize = old[1];
    kv::setFixedString(lang.fontName, std::size(lang.fontName), kv::leftWhole(name, 100));
}

bool ReadInTextSettings(kv::StreamReader& r, int32_t /*holderVersion*/, TTextsett_rec32& settings)
{
    std::memset(static_cast<void*>(&settings), 0, sizeof settings);
    if (!r.canHold(sizeof settings, 1))
        return false;
    return r.readRecord(settings);
}

// ---- Small runtime routines ----------------------------------------------------

QString kv::ForcedToBeNewFile(const QString& name)
{
    // A name is free only when nothing stands there, not even a link leading nowhere.
    if (!kv::nameTaken(name))
        return name;
    const QFileInfo info(name);
    const QString folder = info.path();
    const QString base = info.completeBaseName();
    const QString ext = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    // Tries name (2), name (3) and so on until a free name turns up: with /a/list.kv taken the
    // answer is /a/list (2).kv; only the last suffix is kept apart, so a.b.c gives a.b (2).c.
    for (int i = 2;; ++i) {
        const QString candidate = folder + QLatin1Char('/') + base + QStringLiteral(" (%1)").arg(i) + ext;
        if (!kv::nameTaken(candidate))
            return candidate;
    }
}

int32_t kv::DimensionScaledForDPI(int32_t value, int32_t fromDpi)
{
    if (fromDpi <= 0)
        return value;
    // Without an application or a primary screen, 96 dots per inch is assumed.
    double screenDpi = 96.0;
    if (QGuiApplication::instance() && QGuiApplication::primaryScreen())
        screenDpi = QGuiApplication::primaryScreen()->logicalDotsPerInch();
    // 600 pixels saved at 96 dpi become 900 on a 144 dpi screen; the result is clamped to the
    // int32 range and truncated toward zero.
    const double scaled = double(value) * screenDpi / double(fromDpi);
    return int32_t(std::clamp(scaled, double(INT32_MIN), double(INT32_MAX)));
}

// ---- Registered lists and dud files ---------------------------------------------

void TKVBaseListList::Add(TKVBaseLemmaMatchCapableList* list, const TOnGetCentreOfMainForm& aOnGetFormCentre)
{
    if (!list)
        return;
    // The centre callback is handed to the list as it is registered; a null list is ignored.
    list->OnCentreOfMainForm = aOnGetFormCentre;
    lists_.push_back(list);
}

TKVBaseLemmaMatchCapableList* TKVBaseListList::Items(int32_t index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return lists_[size_t(index)];
}

void TDudFileList::Add(const QString& name)
{
    if (!names_.contains(name))
        names_.append(name);
}

// ---- The holder ------------------------------------------------------------------

TKelvaneholder::TKelvaneholder(TOnGetCentreOfMainForm AOnCentreOfMainForm,
    TOnMainListEntriesKnown AOnMainEntriesKnown, TOnFileInformation AOnDudFile,
    const TTextsett_rec32& ATextSettings, bool AUsingStoplist, bool AUsingLemmaList,
    TTextTagHandler* ATextTagHandler, TTextTagHandler* aTextTranslateTagHandler)
    : TKVBaseHolder(uint32_t(ATextSettings.lang.lcid))
    , KelvaneExtraStuff(std::make_unique<TKelvaneHolderExtraStuffHolder>())
    , fOnDudFile(std::move(AOnDudFile))
    , fOnMainListEntriesKnown(std::move(AOnMainEntriesKnown))
    , fOnGetCentreOfMainForm(std::move(AOnCentreOfMainForm))
    , TextTagHandler(ATextTagHandler)
    , TextTranslateTagHandler(aTextTranslateTagHandler)
    , Using_Stoplist(AUsingStoplist)
    , Using_Lemmalist(AUsingLemmaList)
{
    // Searches find words as the word lists make them: with the middle
    // characters of the language of the text settings.
    kv::SetLanguageMiddleCharsSource([](uint32_t lcid) {
        // The settings are read afresh at each call, so later changes take effect; a request for
        // another language gets the default middle characters, while lcid 0 or the settings' own
        // language gets its extra symbols and its hyphen rule.
        TTextsett_rec32 ts {};
        GetTextSettings(ts);
        if (lcid != 0 && lcid != uint32_t(ts.lang.lcid))
            return kv::TSearchSettings().middleChars;
        return kv::LanguageMiddleChars(
            kv::fixedString(ts.lang.extraSymbols, 11), ts.lang.hyphenBreaksWord != 0);
    });
    fCheck.Clear();
    ReplaceTagsWithDescriptions = GetReplaceTagsWithDescriptions();
    GetRulerPlotWordCloudFeatures(plot_settings);
    ftextsettings = ATextSettings;
    MainFile.listType = kv::lkWordList;
    // Clearing the busy flag lets data show again; the destructor sets it back.
    kv::Global_Busy_Dont_Show_Data = false;
    global_panic_state = 0;
}

TKelvaneholder::~TKelvaneholder()
{
    kv::Global_Busy_Dont_Show_Data = true;
    AddToLogFile(QStringLiteral("Closing Notes & lists"));
}

int32_t TKelvaneholder::GetRelativeEntropyBasis() const
{
    return KelvaneExtraStuff->rec.Saved_RelativeEntropyBasis;
}

void TKelvaneholder::SetUnicode(bool Value)
{
    // The lists' words take the holder's width, so they are converted only when
    // the holder turns from ANSI to UTF-16 (a list's conversion sets the flag
    // again, which then asks nothing more).
    const bool wasUnicode = GetUnicode();
    TKVBaseHolder::SetUnicode(Value);
    // GetUnicode is asked again after the base setter, so conversion runs only when the holder
    // really became UTF-16.
    if (Value && !wasUnicode && fKVBaseLists.Count() > 0 && GetUnicode()) {
        for (int32_t i = 0; i < fKVBaseLists.Count(); ++i)
            fKVBaseLists.Items(i)->ConvertEntriesToUnicode();
    }
}

void TKelvaneholder::AdoptUnicodeSetting(TKelvaneholder* /*other*/) { }

void TKelvaneholder::MarkListsSaved(bool asLastFile)
{
    // The last-file name is recorded only when asked for and the holder has a file name; every
    // list is marked unmodified either way.
    if (asLastFile && !OpenedFilename.isEmpty())
        SetLastMainToolFileName(current_tool_var, OpenedFilename);
    for (int32_t i = 0; i < fKVBaseLists.Count(); ++i)
        fKVBaseLists.Items(i)->fModified = false;
}

void TKelvaneholder::RegisterBaseLists()
{
    fKVBaseLists.Clear();
}

bool TKelvaneholder::MergeWith(TKelvaneholder* Another, const QString& AnothersFilename)
{
    if (!Another)
        return false;
    AdoptUnicodeSetting(Another);
    // The notes gain a line naming the other file with the current time, then all of the other's
    // notes; nothing else of it is taken, and only a null holder gives false.
    const QString when = kv::DateTimeToQDateTime(kv::Now()).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    fNotes.append(Format(_KVMergedWith, { AnothersFilename }) + QLatin1Char(' ') + when);
    fNotes.append(Another->fNotes);
    return true;
}

bool TKelvaneholder::ReadWholeFromStream(kv::StreamReader& Stream)
{
    // HasAllDataFields starts true and reaches the caller as b2 of ReadWholeFromFile; a negative
    // kind from the header becomes kNoListKind.
    HasAllDataFields = true;
    dud_source_Files.Clear();
    const int kind = fCheck.ListKind();
    MainFile.listType = kind < 0 ? kv::kNoListKind : uint8_t(kind);
    if (!fCheck.HasExtraStuffMark())
        return true; // older files have no extra-stuff record
    if (!KelvaneExtraStuff->ReadFromStream(Stream))
        return false;
    // The entry count is announced only when a callback is set and the count is positive.
    if (fOnMainListEntriesKnown && KelvaneExtraStuff->rec.main_list_count > 0)
        fOnMainListEntriesKnown(KelvaneExtraStuff->rec.main_list_count);
    return true;
}

bool TKelvaneholder::SaveToStream(kv::StreamWriter& Stream)
{
    const qint64 here = Stream.pos();
    // The header must have been written at the start (StartSaveToFile): it is
    // rewritten there with the mark, and the record follows where we stand.
    if (here < kv::kCheckHeaderSize)
        return false;
    // The version is raised and the mark set on fCheck before the header is rewritten, so the
    // header on disk announces the record that follows it.
    KelvaneExtraStuff->RaiseVersion(kv::kHolderLayoutVersion);
    fCheck.Mark() = kv::kExtraStuffMark;
    if (!Stream.seek(0))
        return false;
    const bool headerWritten = kv::writeCheckHeader(Stream, fCheck);
    // The position is restored even when the rewrite failed, but either failure gives false.
    if (!Stream.seek(here) || !headerWritten)
        return false;
    return KelvaneExtraStuff->SaveToStream(Stream);
}

bool TKelvaneholder::readHeaderFrom(kv::StreamReader& r, int tool)
{
    if (!kv::readCheckHeader(r, fCheck))
        return false;
    // A header carrying another tool's signature reads as a failure, even though fCheck now holds
    // it.
    return fCheck.signature == CurrentSignature(tool);
}

T2_BooleanRec TKelvaneholder::ReadWholeFromFile(const QString& fname, int as_tool)
{
    T2_BooleanRec result;
    HasAllDataFields = true;
    OpenedFilename = fname;
    QFile f(fname);
    bool read = false;
    // Only a regular file is opened; any std::exception from reading counts as a failed read, and
    // a failed read clears OpenedFilename.
    if (QFileInfo(fname).isFile() && f.open(QIODevice::ReadOnly)) {
        try {
            kv::StreamReader r(&f);
            read = readHeaderFrom(r, as_tool) && ReadWholeFromStream(r);
        } catch (const std::exception&) {
            read = false;
        }
    }
    if (read) {
        result.b1 = true;
        result.b2 = HasAllDataFields;
    } else {
        OpenedFilename.clear();
    }
    return result;
}

bool TKelvaneholder::StartSaveToFile(
    kv::StreamWriter& s, const QString& /*fname*/, int32_t cheight, int32_t cwidth, int32_t pixels)
{
    fCheck.Clear();
    fCheck.signature = CurrentSignature(current_tool_var);
    // The DPI is stored negated; TryToGetClientHeightOrWidth scales only when CheckDPI is
    // negative, taking its absolute value.
    fCheck.CheckDPI = -pixels;
    fCheck.SetListName(ListType());
    fCheck.CheckHeight = cheight;
    fCheck.CheckWidth = cwidth;
    const bool written = kv::writeCheckHeader(s, fCheck);
    // Byte 0 of reserved2 is set to 1 here, as SavedTextSettings and KWSettingsSaved also do
    // before writing.
    ftextsettings.lang.reserved2[0] = 1;
    SourceTextFilename = _KVNone;
    KelvaneExtraStuff->RaiseVersion(kv::kHolderLayoutVersion);
    return written;
}

bool TKelvaneholder::StartReadFromStream(kv::StreamReader& s)
{
    return readHeaderFrom(s, current_tool_var);
}

bool TKelvaneholder::SaveToFile(const QString& fname, int32_t cheight, int32_t cwidth, int32_t pixels)
{
    if (!kv::Global_batch_mode && GlobalProgress)
        GlobalProgress->ProgressShortMessage(_KVSaving);
    QString name = fname;
    // The list kind's default extension is added only when the name has none.
    if (QFileInfo(name).suffix().isEmpty())
        name += DefaultExtFromListType(ListType());

    // Written beside the target and put in its place only when complete, so a
    // failed save keeps the old file; a link standing at the name is refused.
    bool saved = false;
    kv::AtomicFileWriter file;
    if (file.open(name)) {
        {
            // The writer lives in its own scope so it is gone before commit, and commit runs only
            // when the header, the record and the flush all succeeded.
            kv::StreamWriter w(file.device());
            saved = StartSaveToFile(w, name, cheight, cwidth, pixels) && SaveToStream(w) && w.flush();
        }
        saved = saved && file.commit();
    }
    if (!kv::Global_batch_mode && GlobalProgress)
        GlobalProgress->ProgressShortMessage(QString());
    return saved;
}

bool TKelvaneholder::AddToZipFile(void* /*AZip*/, const QString& /*fname*/)
{
    return false;
}

void TKelvaneholder::UpdateSettingsFromTextbuf(int aTag)
{
    RefreshLoggingState();
    GetRulerPlotWordCloudFeatures(plot_settings);
    TTextsett_rec32 hub {};
    // The hub's text settings are copied in through SetTextSettings, so its rule for
    // maxTextsPerWord applies.
    GetTextSettings(hub);
    SetTextSettings(hub);
    // Only tag 233 also resets the tag state and reloads the tag lists.
    if (aTag == 233) {
        ClearTagState();
        ReCheckTags();
    }
}

void TKelvaneholder::UpdateSettingsFromTextbuf(
    int aTag, TKVBaseLemmaMatchCapableList* aList, int /*aListType*/)
{
    UpdateSettingsFromTextbuf(aTag);
    // Column visibility is recomputed only for that tag and only when a list is given.
    if (aTag == 233 && aList)
        SetDefaultColumnVisibility(*aList);
}

void TKelvaneholder::WriteSettingsToLog(bool /*AResult*/, const QString& /*aProcedure*/) { }

// ---- Blocks ------------------------------------------------------------------------

bool TKelvaneholder::SavedTextSettings(kv::StreamWriter& s)
{
    ftextsettings.lang.reserved2[0] = 1;
    return s.writeRecord(ftextsettings);
}

bool TKelvaneholder::ReadTextSettings(kv::StreamReader& s)
{
    if (!ReadInTextSettings(s, KelvaneHolderVersionNumber(), ftextsettings))
        return false;
    TTextsett_rec32 hub {};
    GetTextSettings(hub);
    // With the same language as the hub, the hub's font block replaces the stored one; stored
    // settings in another language keep their own font.
    if (ftextsettings.lang.lcid == hub.lang.lcid) {
        std::memcpy(reinterpret_cast<uint8_t*>(&ftextsettings) + kv::kFontBlockOffset,
            reinterpret_cast<const uint8_t*>(&hub) + kv::kFontBlockOffset, kv::kFontBlockSize);
    }
    return true;
}

bool TKelvaneholder::SavedColours(kv::StreamWriter& s)
{
    // The spare block is written raw at its full size, and ReadColours reads the same number of
    // bytes back after checking they are there.
    return s.writeBytes(vestigial_spare.data(), qint64(vestigial_spare.size()));
}

bool TKelvaneholder::ReadColours(kv::StreamReader& s, int32_t /*version*/)
{
    if (!s.canHold(qint64(vestigial_spare.size()), 1))
        return false;
    return s.readBytes(vestigial_spare.data(), qint64(vestigial_spare.size()));
}

bool TKelvaneholder::KWSettingsSaved(kv::StreamWriter& s, KV_keywords_settings_type32& settings)
{
    // The caller's settings keep the raised version and the reserved byte; maxWanted is changed
    // only in the copy that is written.
    settings.version = std::max(settings.version, kv::kKeyWordsSettingsVersion);
    settings.lang.reserved2[0] = 1;
    KV_keywords_settings_type32 stored = settings;
    // maxWanted is stored as a negative number: 50 and -50 both become -50, and 0 becomes -1.
    stored.maxWanted = settings.maxWanted == 0 ? -1 : -absInt32(settings.maxWanted);
    return s.writeRecord(stored);
}

bool TKelvaneholder::KWSettingsRead(kv::StreamReader& s, KV_keywords_settings_type32& settings)
{
    std::memset(static_cast<void*>(&settings), 0, sizeof settings);
    const qint64 start = s.pos();
    const int32_t version = KelvaneHolderVersionNumber();
    bool read = false;
    // Holder versions below 5 may hold one of three layouts, told apart by probing: a non-negative
    // int32 at byte 640 of the V4-sized block means V4; otherwise the stream is rewound for a
    // V5-old-sized block, where an int32 of 3 at byte 1184 means V5-old, and anything else is
    // rewound and read as the current record.
    if (version < 5) {
        QByteArray v4(kv::kKeyWordsSettingsV4Size, '\0');
        if (!s.canHold(v4.size(), 1) || !s.readBytes(v4.data(), v4.size()))
            return false;
        if (int32At(v4, 640) >= 0) {
            settings = KV_keywords_settings_type32FromV4(v4);
            read = true;
        } else {
            QByteArray v5(kv::kKeyWordsSettingsV5OldSize, '\0');
            if (s.seek(start) && s.canHold(v5.size(), 1) && s.readBytes(v5.data(), v5.size())) {
                if (int32At(v5, 1184) == 3) {
                    settings = KV_keywords_settings_type32FromV5OLd(v5);
                    read = true;
                } else {
                    read = s.seek(start) && s.canHold(sizeof settings, 1) && s.readRecord(settings);
                }
            }
        }
    } else {
        read = s.canHold(sizeof settings, 1) && s.readRecord(settings);
        if (read && version == 5)
            New_WinFontFromOldWin_Font(settings.lang);
    }
    // Undoes the negative storage: -50 reads as 50, and positive values pass unchanged.
    settings.maxWanted = absInt32(settings.maxWanted);
    return read;
}

// ---- Properties and small operations ------------------------------------------------

void TKelvaneholder::SetTextSettings(const TTextsett_rec32& settings)
{
    ftextsettings = settings;
    // A count of zero or less means no limit, held as INT32_MAX.
    if (ftextsettings.maxTextsPerWord <= 0)
        ftextsettings.maxTextsPerWord = INT32_MAX;
}

void TKelvaneholder::SetTextSettings_Language(const Tfixed_lang_details32& lang)
{
    ftextsettings.lang = lang;
    SetKVBaseListsLCIDToTextSettingsLCID();
}

void TKelvaneholder::SetKVBaseListsLCIDToTextSettingsLCID()
{
    SetLCID(uint32_t(ftextsettings.lang.lcid));
}

TIntegerAndBooleanRec TKelvaneholder::TryToGetClientHeightOrWidth(int32_t aScreenMax, bool is_height) const
{
    TIntegerAndBooleanRec r;
    // b tells whether both stored sizes are positive; the size is still worked out when they are
    // not.
    r.b = fCheck.CheckHeight > 0 && fCheck.CheckWidth > 0;
    int32_t v = is_height ? fCheck.CheckHeight : fCheck.CheckWidth;
    if (fCheck.CheckDPI < 0)
        v = kv::DimensionScaledForDPI(v, absInt32(fCheck.CheckDPI));
    // Capped at three quarters of the screen, dividing first: for 1081 the cap is 1081 / 4 * 3 =
    // 810.
    r.i = std::min(v, aScreenMax / 4 * 3);
    return r;
}

int32_t TKelvaneholder::Capitalised(QString& p, bool /*in_UNicode*/) const
{
    // In the text's language, one unit for one unit.
    kv::upperInPlace(reinterpret_cast<char16_t*>(p.data()), size_t(p.size()),
        kv::lcidToLocaleName(uint32_t(ftextsettings.lang.lcid)).toLatin1());
    return int32_t(p.size());
}

void TKelvaneholder::CheckMenuItemsAfterLoadFromFile()
{
    const int held = TagTreatmentMenuTag(TextSettings_TagTreatment());
    // Only the menu item matching the held tag treatment ends up checked; every other tag in
    // kTagTreatmentMenuTags is unchecked.
    for (int tag : kTagTreatmentMenuTags)
        TryToSetAMenuItemChecked(tag, tag == held);
    RedoMenuCheckStates();
}

bool TKelvaneholder::TryToSetAMenuItemChecked(int n, bool Value)
{
    if (n < 0 || n > kLastMenuNumber)
        return false;
    return SetMenuItemChecked(n, Value);
}

bool TKelvaneholder::ToolParsesSourceText() const
{
    const int t = current_tool_var;
    return t == 0 || t == 1 || t == 3 || t == 4;
}

void TKelvaneholder::UpdateAllFileHandledInfo(const TFileHandledRec& thisfile, bool first_file)
{
    // The first file sets the baseline; later files set mixed_text_formats when any of five format
    // flags differs, and it stays set until the next first file.
    if (first_file) {
        AllFileHandledInfo = thisfile;
        mixed_text_formats = false;
        return;
    }
    const TFileHandledRec& a = AllFileHandledInfo;
    if (a.isHTML != thisfile.isHTML || a.isZipped != thisfile.isZipped || a.isUnicode != thisfile.isUnicode
        || a.isUTF8 != thisfile.isUTF8 || a.converted != thisfile.converted)
        mixed_text_formats = true;
}

void TKelvaneholder::UpdateKVShell()
{
    SetToolAlteredSettings(current_tool_var);
}

void TKelvaneholder::HandleScriptProgress(int32_t n, int32_t out_of)
{
    SetTemp2Longint(n, out_of);
    TellOwnWindow(kScriptProgressCode);
}

void TKelvaneholder::WarnTooManyFilesInZipfile(int32_t n)
{
    if (kv::Global_run_without_error_messages)
        return;
    kv::DialogRequest request;
    request.kind = kv::DialogKind::Warning;
    request.caption = _KVZipping;
    request.text = Format(_KVNTotalFilesToProcess, { n }) + QStringLiteral(": ") + _KVZipFileWillBeInSections;
    request.helpContext = kZipSectionsHelpContext;
    kv::presentDialog(request);
}

void TKelvaneholder::DudTextFile(const QString& D)
{
    kv::showError(Format(_KVFailedToReadX, { D }));
}

namespace {

QString julianDateText(double julianDate)
{
    // A date of 0 means none and gives an empty text, as does a date that does not convert;
    // otherwise only the ISO date is kept.
    if (julianDate == 0.0)
        return {};
    const QDateTime when = kv::DateTimeToQDateTime(kv::JulianDateToDateTime(julianDate));
    return when.isValid() ? when.date().toString(Qt::ISODate) : QString();
}

} // namespace

TStatsFilenameDataRec TKelvaneholder::AStatsFilenameDataRec(
    TKVBaseLemmaMatchCapableList* aList, int TheCol, int32_t TheRow) const
{
    TStatsFilenameDataRec d;
    // The cell starts hidden and stays so while data is not to be shown, for a list that is not a
    // statistics list, or for a row with no entry.
    d.cell.visible = false;
    const auto* stats = dynamic_cast<const TKVStatsList*>(aList);
    if (kv::Global_Busy_Dont_Show_Data || !stats)
        return d;
    if (TheRow == 0) {
        d.cell = TGrid_data_rec {};
        stats->TopRowDataRec(TheCol, d.cell);
        return d;
    }
    if (TheCol == 0) {
        d.cell = stats->DrawgridDataRec(0, TheRow, kStatsFileGridKind);
        return d;
    }
    // Grid rows are mapped through ConvertedForOverallCount before the entry is looked up; the
    // cell is marked when it lies in the main word column.
    const TStatsEntry* e = stats->Row(stats->ConvertedForOverallCount(TheRow));
    if (!e)
        return d;
    d.cell.visible = true;
    d.marked = TheCol == stats->MainWordColumn();
    d.filename = stats->FullFilename(*e);
    d.dateText = julianDateText(e->fdata.textual_date);
    d.fileStatus = GetFileStatusOfAFile(d.filename, GetUNCNetworkFilesChecking());
    return d;
}

void TKelvaneholder::CheckAllFnamesForZippedEntries(TSharedChosenFilesClass& fnames)
{
    QStringList zips;
    for (int i = 0; i < fnames.FileCount(); ++i)
        if (fnames.GetFullFileDetails(i).base.zipMember == 0)
            zips << fnames.FullFilename(i);
    CheckAllFnamesForZippedEntries(zips);
}

void TKelvaneholder::SetupListsGridHeadings()
{
    const int32_t width = GetBaseHeadingsWidth(current_tool_var);
    for (int32_t i = 0; i < fKVBaseLists.Count(); ++i) {
        TKVBaseLemmaMatchCapableList* list = fKVBaseLists.Items(i);
        if (!list)
            continue;
        // A statistics list without headings takes its kind's own.
        if (auto* stats = dynamic_cast<TKVStatsList*>(list); stats && stats->GridHeadings.empty())
            stats->SetUpGridHeadings();
        // A positive heading width from the tool replaces every heading's width; 0 or less leaves
        // them as they are.
        if (width > 0)
            for (TGridHeadingRec& h : list->GridHeadings)
                h.width = width;
        SetDefaultColumnVisibility(*list);
    }
}

void TKelvaneholder::SetDefaultColumnVisibility(TKVBaseLemmaMatchCapableList& list)
{
    if (list.Count() == 0)
        return; // no data yet to judge by: the columns stay as the list set them up
    // Columns 2 to at most 20 are shown only when they hold data: with 25 headings that is 2 to
    // 20, with 5 it is 2 to 4; columns 0 and 1 keep their setting.
    const int last = std::min(20, int(list.GridHeadings.size()) - 1);
    for (int c = 2; c <= last; ++c)
        list.GridHeadings[size_t(c)].visible = !list.IsEmptyDataColumn(c);
}

void TKelvaneholder::CheckAllFnamesForZippedEntries(const QStringList& fnames)
{
    for (const QString& name : fnames) {
        if (!IsAZipFile(name))
            continue;
        const int64_t members = zipMemberCount(name);
        // A zip of 10 members adds 9 to the total, capped at INT32_MAX; a zip that cannot be
        // opened or has no members adds nothing.
        if (members > 0)
            fTotalFilesToProcess = int32_t(std::min<int64_t>(INT32_MAX, fTotalFilesToProcess + members - 1));
    }
}
