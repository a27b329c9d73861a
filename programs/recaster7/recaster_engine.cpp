#include "recaster_engine.h"

#include "document_readers.h"
#include "resource_strings.h"
#include "yield_process.h"
#include "ansi_text.h"
#include "codepages.h"
#include "html_entities.h"
#include "kv_files.h"
#include "kv_lemmatiser.h"
#include "kv_scramble.h"
#include "recaster_streaming.h"
#include "text_case.h"
#include "unicode_detect.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <cstring>
#include <future>
#include <string>

using namespace kv::recast;

namespace {

const QString kNotAText
    = QStringLiteral("the file holds NUL characters, so it is not a text (a program, a document or other "
                     "binary data); it was left alone");
const QString kLeftAsItWas = QStringLiteral("the chosen conversions change nothing in it; it was left as it was");
const QString kNotInPlace = QStringLiteral("; it was not rewritten in place");

// Why a text read in `page` is not a valid text of it: the first byte that page
// leaves undefined or does not give back (`byte` < 0 when the bytes end early).
QString notValidInPage(int page, bool chosenPage, int byte, qint64 offset)
{
    const QString at = byte < 0 ? QStringLiteral("the bytes end inside a character")
                                : QStringLiteral("byte 0x%1 at offset %2")
                                      .arg(QString::number(byte, 16).toUpper().rightJustified(2, u'0'))
                                      .arg(offset);
    return QStringLiteral("the text is not valid in code page %1, %2 (%3): it is in the code page of "
                          "another language, or damaged")
        .arg(page)
        .arg(chosenPage ? QStringLiteral("the one chosen") : QStringLiteral("the main language's"), at);
}

// Why a text that reads as another encoding is not read in `page`.
QString otherEncodingReason(int page, bool chosenPage, const kv::EncodingGuess& guess)
{
    return QStringLiteral("the text looks like %1, not like a text of code page %2, %3: it is in another "
                          "encoding")
        .arg(guess.description())
        .arg(page)
        .arg(chosenPage ? QStringLiteral("the one chosen") : QStringLiteral("the main language's"));
}

const QString kUnicodeNotPaged = QStringLiteral("the text is marked as Unicode; the code page was not applied");
const QString kUtf8NotPaged
    = QStringLiteral("the text is UTF-8 (without a mark, but valid UTF-8); the code page was not applied");
const QString kUtf16NotPaged
    = QStringLiteral("the text is UTF-16 (without a mark); the code page was not applied");

bool isUnmarkedUtf16(const kv::TextEncodingInfo& e)
{
    return e.encoding == kv::TextEncoding::CodePage && (e.codePage == kv::CP_UTF16LE || e.codePage == kv::CP_UTF16BE);
}

// The first bytes of a file that tell UTF-16 without a mark (so that a file read in
// blocks is judged as when read whole).
constexpr qsizetype kUtf16Head = qsizetype(64) << 10;

// UTF-16 without a mark, told apart from a text of a code page by the file's first
// bytes (`head`, at most kUtf16Head of them) and its size, which must be even. Only
// bytes that hold a zero byte are asked: those are no text of any page, while a short
// text of a double-byte page (or "\x93a\x94" in 1252) can pass for UTF-16 that has
// none; and UTF-16 with a blank, a line end or any Latin letter has a zero byte.
bool unmarkedUtf16(const char* head, qsizetype headSize, qint64 fileSize, bool& bigEndian)
{
    const size_t n = size_t(std::min(headSize, kUtf16Head)) & ~size_t(1);
    return fileSize % 2 == 0 && std::memchr(head, 0, n) != nullptr && kv::looksLikeUtf16(head, n, &bigEndian);
}

// A file's bytes as the suite reads a text, and UTF-16 without a mark as UTF-16
// (kept so when saved: code page 1200 or 1201 writes no mark).
QString decodedText(const QByteArray& bytes, kv::TextEncodingInfo& info)
{
    QString text = kv::decodeTextFile(bytes, kv::systemAnsiCodePage(), &info);
    bool big = false;
    if (info.encoding == kv::TextEncoding::CodePage
        && unmarkedUtf16(bytes.constData(), bytes.size(), bytes.size(), big)) {
        const int page = big ? kv::CP_UTF16BE : kv::CP_UTF16LE;
        kv::decodeCodePage(page, bytes, text);
        info = kv::TextEncodingInfo { kv::TextEncoding::CodePage, page, 0 };
    }
    return text;
}

const QSet<QString>& documentExtensions()
{
    static const QSet<QString> exts = { QStringLiteral("rtf"), QStringLiteral("pdf"), QStringLiteral("docx"),
        QStringLiteral("doc"), QStringLiteral("xls"), QStringLiteral("xlsx") };
    return exts;
}

QString canonical(const QString& path)
{
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool isInside(const QString& path, const QString& folder)
{
    if (folder.isEmpty())
        return false;
    const QString f = canonical(folder);
    const QString p = canonical(path);
    return p.startsWith(f + u'/') || p == f;
}

QString withExtension(const QString& name, const QString& ext)
{
    const QFileInfo fi(name);
    const QString file = fi.fileName();
    const qsizetype dot = file.lastIndexOf(u'.');
    const QString base = dot > 0 ? file.left(dot) : file;
    const qsizetype slash = name.lastIndexOf(u'/');
    return name.left(slash + 1) + base + ext;
}

bool hasExtension(const QString& name)
{
    const QString file = QFileInfo(name).fileName();
    return file.lastIndexOf(u'.') > 0;
}

void setFileTime(const QString& name, const QDateTime& when)
{
    QFile f(name);
    if (when.isValid() && f.open(QIODevice::ReadWrite))
        f.setFileTime(when, QFileDevice::FileModificationTime);
}

} // namespace

TRecaster::TRecaster(uint32_t anLCID, TOnConfirmMessage AConfirmMessage)
    : kv::TSearchAndDoEngine(true, true, anLCID)
    , sws(anLCID)
    , fOnConfirmMessage(AConfirmMessage ? std::move(AConfirmMessage) : TOnConfirmMessage(&DefaultConfirm))
{
    // Line breaks, tabs and spaces at either end of a rule's from-text are searched as
    // typed; a blank between its words matches any run of blanks, as in every search.
    settings.edgeBlanksAsTyped = true;
}

TRecaster::~TRecaster() = default;

// ---- rules ---------------------------------------------------------------------

bool TRecaster::TranslationFileProcessed(const QString& filename, TFileConvertType how, QString* error)
{
    conversionlist.mode = how;
    return conversionlist.LoadFromFile(filename, error);
}

bool TRecaster::TranslationOneOffStringsProcessed(const QString& antes, const QString& depois, bool sensit,
    bool whole, bool confirm, bool cut_space, bool cut_enter, bool is_literal)
{
    QString letters;
    if (is_literal)
        letters += u'L';
    if (!sensit)
        letters += u'I';
    if (whole)
        letters += u'W';
    if (confirm)
        letters += u'C';
    if (cut_space)
        letters += u'S';
    if (cut_enter)
        letters += u'E';
    // The prefix is always written, so that a rule without letters is
    // case-sensitive when sensit asks for it.
    const QString line = u'/' + letters + u' ' + u'"' + antes + kRuleSeparator + depois + u'"';
    oneOffRule.Clear();
    oneOffRule.mode = RG_one_change;
    oneOffRule.Add(line);
    if (oneOffRule.Count() == 0 && oneOffRule.logging)
        oneOffRule.log << line + QStringLiteral("-- no search words!");
    return oneOffRule.Count() > 0;
}

void TRecaster::ClearRules()
{
    oneOffRule.Clear();
    conversionlist.Clear();
}

bool TRecaster::PreparedForConversion()
{
    sws.ClearAll();
    if (inserting_para_numbers) {
        fcut_all_tags = fcut_double_crlf = fcut_space = false;
        return true;
    }
    confirm_status = 0;
    // The typed rule first (its kind comes first), then the rule file's.
    for (const TRecasterTranslationList* list : { &oneOffRule, &conversionlist })
        for (int i = 0; i < list->Count(); ++i) {
            TConverterParametersRec rec;
            list->RuleParameters(i, rec);
            sws.AddASearchWord(rec);
        }
    fcut_all_tags = oneOffRule.fcut_all_tags || conversionlist.fcut_all_tags;
    fcut_space = oneOffRule.fCut_Spaces || conversionlist.fCut_Spaces;
    fcut_double_crlf = oneOffRule.fcut_double_crlf || conversionlist.fcut_double_crlf;
    return sws.RuleCount() > 0 || fcut_all_tags || fcut_space || fcut_double_crlf;
}

bool TRecaster::LoadedAMatchList(const QString& fname)
{
    if (::ListLoaded(tool, llMatch))
        return true;
    return ::LoadedOne(tool, fname, llMatch, {}, false, LCID()) > 0;
}

// ---- the rule pass -------------------------------------------------------------

bool TRecaster::SearchAndReplaceAll()
{
    // A hit to replace: where it is, how long it is, and what goes there. Most
    // hits take the rule's to-text as it stands; a padded one (a wildcard hit
    // keeping its line breaks and tabs) takes a stretch of `padded`.
    struct Hit {
        qsizetype pos, len;
        qsizetype withAt; // offset into `padded`, or -1 for the to-text
        qsizetype withLen;
    };
    std::vector<Hit> hits;
    std::u16string padded;
    // The rebuilt text of a rule that lengthens it; the old text's buffer is
    // kept for the next such rule, so one run allocates at most twice.
    QString spare;
    for (int i = 0; i < sws.RuleCount(); ++i) {
        const TConverterParametersRec& rec = sws.arr[size_t(i)];
        current_search_num = i;
        MyYieldProcess();
        if (global_panic_state)
            break;
        if (fOnThisProgress)
            fOnThisProgress(int(int64_t(i) * 100 / sws.RuleCount()));
        if (rec.has(rgp_all_tags)) {
            alterations_made += RemoveAllTags(fText, u'<', u'>', rec.asterisk_search, true);
            continue;
        }
        if (rec.has(rgp_add))
            continue;
        hits.clear();
        padded.clear();
        const qsizetype fromLen = rec.convert_from.size();
        const QStringView to(rec.convert_to);
        const bool confirming = rec.flags & kv::sw_confirm;
        // "left~right": the engine finds the first span of at most the marker's count of
        // whole words between the two parts; the span gives way to the to-text, once a pass.
        const bool wordsBetween = rec.has(rgp_whole_string_of_words);
        bool spanDone = false;
        // The engine reads a buffer up to its first NUL: every NUL-free stretch
        // of the text is searched on its own, so NULs stay where they are.
        qsizetype base = 0;
        auto onFound = [&](const kv::TSearchFoundRec& f) {
            const qsizetype pos = base + f.position;
            if (confirming && confirm_status < 8) {
                const qsizetype from = std::max<qsizetype>(0, pos - 25);
                confirm_status = fOnConfirmMessage(fText.mid(from, 50), rec.original_string);
            }
            if (confirming && confirm_status != 6 && confirm_status != 10)
                return true;
            const QStringView hit = QStringView(fText).mid(pos, f.length);
            if (wordsBetween) {
                spanDone = true;
                if (to != hit) {
                    hits.push_back({ pos, f.length, -1, to.size() });
                    ++alterations_made;
                }
                return false;
            }
            if (to.size() == fromLen && f.length > to.size()) {
                // A wildcard hit longer than an equal-length to-text keeps its
                // line breaks and tabs, then spaces fill the rest.
                const size_t at = padded.size();
                padded.append(to.utf16(), size_t(to.size()));
                padded.append(size_t(hit.count(u'\r')), u'\r');
                padded.append(size_t(hit.count(u'\t')), u'\t');
                padded.resize(at + size_t(f.length), u' ');
                const std::u16string_view with(padded.data() + at, size_t(f.length));
                // A replacement equal to its hit changes nothing and is not counted.
                if (with
                    == std::u16string_view(
                        reinterpret_cast<const char16_t*>(hit.utf16()), size_t(hit.size()))) {
                    padded.resize(at);
                    return true;
                }
                hits.push_back({ pos, f.length, qsizetype(at), f.length });
            } else {
                if (to == hit)
                    return true;
                hits.push_back({ pos, f.length, -1, to.size() });
            }
            ++alterations_made;
            return true;
        };
        const char16_t* data = reinterpret_cast<const char16_t*>(fText.utf16());
        const qsizetype n = fText.size();
        while (base < n && !spanDone) {
            const qsizetype nul = QStringView(fText).indexOf(QChar(0), base);
            const qsizetype end = nul < 0 ? n : nul;
            if (end > base) {
                PrepareFirst(data + base, end - base, onFound);
                SearchAndDo(sws.searchItems[size_t(i)], i);
            }
            base = end + 1;
        }
        if (hits.empty())
            continue;
        // One rebuild per rule: linear in the text whatever the lengths. When no
        // replacement is longer than its hit the text is compacted in place
        // (the writer never passes the reader); else it is copied into `spare`.
        const char16_t* toData = reinterpret_cast<const char16_t*>(to.utf16());
        auto withOf = [&](const Hit& h) { return h.withAt < 0 ? toData : padded.data() + h.withAt; };
        qsizetype grow = 0;
        bool anyLonger = false;
        for (const Hit& h : hits) {
            grow += h.withLen - h.len;
            anyLonger = anyLonger || h.withLen > h.len;
        }
        const qsizetype newSize = n + grow;
        char16_t* out;
        const char16_t* src;
        if (anyLonger) {
            spare.resize(newSize);
            out = reinterpret_cast<char16_t*>(spare.data());
            src = reinterpret_cast<const char16_t*>(fText.constData());
        } else {
            out = reinterpret_cast<char16_t*>(fText.data());
            src = out;
        }
        qsizetype copied = 0;
        qsizetype w = 0;
        for (const Hit& h : hits) {
            if (out != src || w != copied)
                std::memmove(out + w, src + copied, size_t(h.pos - copied) * sizeof(char16_t));
            w += h.pos - copied;
            std::memcpy(out + w, withOf(h), size_t(h.withLen) * sizeof(char16_t));
            w += h.withLen;
            copied = h.pos + h.len;
        }
        if (out != src || w != copied)
            std::memmove(out + w, src + copied, size_t(n - copied) * sizeof(char16_t));
        if (anyLonger)
            fText.swap(spare);
        else
            fText.truncate(newSize);
    }
    return true;
}

void TRecaster::CutDoubleLineBreaks()
{
    // Within a sentence a single line break becomes a space; a break after a
    // sentence end stays; empty lines go.
    QString out;
    out.reserve(fText.size());
    const qsizetype n = fText.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = fText[i];
        if (c == u'\r' && i + 1 < n && fText[i + 1] == u'\n') {
            const bool doubled = (i + 3 < n && fText[i + 2] == u'\r' && fText[i + 3] == u'\n')
                || (out.endsWith(QStringLiteral("\r\n")));
            qsizetype p = out.size() - 1;
            while (p >= 0 && (out[p] == u' ' || out[p] == u'\t'))
                --p;
            const bool sentenceEnd = p >= 0 && kv::EndOfSentence(p + 1, out.left(p + 1)) == p + 1;
            if (doubled || sentenceEnd || p < 0) {
                if (!out.endsWith(QStringLiteral("\r\n")) && p >= 0)
                    out += QStringLiteral("\r\n");
            } else if (p == out.size() - 1) {
                out += u' ';
            }
            ++i;
            continue;
        }
        out += c;
    }
    fText = out;
}

void TRecaster::CutRedundantSpaces()
{
    static const QRegularExpression lineStart(QStringLiteral("(^|\\n)[ \\t]+"));
    static const QRegularExpression beforePunct(QStringLiteral(" +([.,;:!?])"));
    static const QRegularExpression runs(QStringLiteral("  +"));
    fText.replace(lineStart, QStringLiteral("\\1"));
    fText.replace(beforePunct, QStringLiteral("\\1"));
    fText.replace(runs, QStringLiteral(" "));
}

void TRecaster::TruncateAtNull()
{
    const qsizetype at = fText.indexOf(QChar(0));
    if (at >= 0)
        fText.truncate(at);
}

bool TRecaster::applyRulePasses()
{
    if (fcut_double_crlf)
        CutDoubleLineBreaks();
    if (fcut_space)
        CutRedundantSpaces();
    SearchAndReplaceAll();
    if (fcut_double_crlf)
        CutDoubleLineBreaks();
    if (fcut_space)
        CutRedundantSpaces();
    return true;
}

// ---- kinds that need the engine's state -----------------------------------------

bool TRecaster::decodeWithCodepage()
{
    using kv::TextEncoding;
    const kv::TextEncodingInfo& e = plain.Encoding;
    if (e.encoding != TextEncoding::CodePage && e.encoding != TextEncoding::Utf8) {
        notes << kUnicodeNotPaged;
        return false;
    }
    // Unicode without a mark is Unicode all the same: re-read through a page it
    // would only become other characters.
    if (isUnmarkedUtf16(e)) {
        notes << kUtf16NotPaged;
        return false;
    }
    if (e.encoding == TextEncoding::Utf8 && fWinCodepageConvert != kv::CP_UTF8) {
        notes << kUtf8NotPaged;
        return false;
    }
    // Read in the chosen page already: the text is what decoding gives.
    if ((e.encoding == TextEncoding::CodePage && e.codePage == fWinCodepageConvert)
        || (e.encoding == TextEncoding::Utf8 && fWinCodepageConvert == kv::CP_UTF8))
        return kv::isKnownCodePage(fWinCodepageConvert);
    // The bytes as they were read (exactly so for single-byte pages and UTF-8),
    // decoded with the chosen page.
    const QByteArray bytes = kv::TPossiblyDodgyTextStringlist::EncodedText(fText, e);
    QString out;
    if (!kv::isKnownCodePage(fWinCodepageConvert) || !kv::decodeCodePage(fWinCodepageConvert, bytes, out))
        return false;
    fText = out;
    return true;
}

QString TRecaster::unfitForCodePages(const char* data, size_t n, const kv::TextEncodingInfo& e) const
{
    using kv::TextEncoding;
    if (e.encoding != TextEncoding::CodePage || isUnmarkedUtf16(e))
        return {}; // Unicode, marked or not: read as it is
    auto check = [&](int page, bool chosen) -> QString {
        const qsizetype bad = kv::firstInvalidByte(page, data, n);
        if (bad < 0)
            return {};
        return notValidInPage(page, chosen, bad < qsizetype(n) ? int(uint8_t(data[bad])) : -1, bad);
    };
    // A single-byte page gives every byte back as it was read, so only the page that
    // decodes the text counts; a multi-byte page that read the text must have read it whole.
    const bool pageApplies = conversion_actions.has(RG_from_Codepage) && kv::isKnownCodePage(fWinCodepageConvert);
    if (e.encoding == TextEncoding::CodePage && (!pageApplies || !kv::isSingleByteCodePage(e.codePage))) {
        const QString why = check(e.codePage, false);
        if (!why.isEmpty())
            return why;
    }
    if (pageApplies) {
        const QString why = check(fWinCodepageConvert, true);
        if (!why.isEmpty())
            return why;
    }
    // Valid in the page is not enough: a Shift-JIS text can hold no byte 1252 leaves undefined.
    const int page = pageApplies ? fWinCodepageConvert : e.codePage;
    kv::EncodingGuess guess;
    if (kv::looksLikeOtherEncoding(data, n, page, &guess))
        return otherEncodingReason(page, pageApplies, guess);
    return {};
}

void TRecaster::encodeToCodepage()
{
    plain.Encoding = kv::TextEncodingInfo { kv::TextEncoding::CodePage, fWinCodepageConvert, 0 };
    SaveInUnicode = false;
    ++alterations_made;
}

void TRecaster::lemmatise()
{
    lemmas_handled = 0;
    std::vector<LemmaPair> pairs;
    ::TraverseLemmasDoing(tool,
        [&](const QString& variant, const QString& head, int, int32_t total, int32_t current, bool, bool) {
            if (!global_panic_state)
                pairs.push_back({ variant, head });
            lemma_total = total;
            lemmas_handled = current;
        });
    alterations_made += Lemmatise(fText, pairs);
    if (fOnLemmaProgress)
        fOnLemmaProgress(lemmas_handled, lemma_total);
}

bool TRecaster::blankMatchWords()
{
    if (!::ListLoaded(tool, llMatch))
        return false;
    QString upper = kv::upperKeepLength(fText);
    int n = 0;
    ::TraverseMatchesDoing(tool, [&](const QString& word, int, int32_t, int32_t, bool split, bool) {
        n += BlankOutMatchWord(fText, upper, split ? ::PalavraFromString(word) : word);
    });
    alterations_made += n;
    return n > 0;
}

bool TRecaster::scramble()
{
    // The scrambled file holds the text as UTF-16 (precomposed, with its mark).
    QByteArray out;
    fText = kv::foldPrecomposed(fText);
    if (Encrypt_Str.isEmpty() || !kv::ScrambleBytes(kv::encodeUtf16LeWithBom(fText), Encrypt_Str, out)) {
        LastReason = Encrypt_Str.isEmpty() ? QStringLiteral("no scrambling string was given")
                                           : QStringLiteral("the text could not be scrambled");
        return false;
    }
    plain.SetEncryptedString(out);
    plain.Encrypted = true;
    return true;
}

// ---- one file ------------------------------------------------------------------

TTextConversionResult TRecaster::convertText(
    const QString& fullname, QString& outName, int tag_span, bool toOtherDir)
{
    const TSetOfTFileConvertType& k = conversion_actions;
    TTextConversionResult result = rgr_looksOK;
    const bool isDocument = documentExtensions().contains(QFileInfo(fullname).suffix().toLower());
    plain.Clear();
    plain.Encoding = {};
    plain.Encrypted = false;
    fText.clear();
    if (!k.has(RG_from_Word_Excel_PDF_RTF)) {
        QFile f(fullname);
        if (!f.open(QIODevice::ReadOnly)) {
            LastReason = f.errorString();
            return rgr_failed;
        }
        const QByteArray bytes = f.readAll();
        fText = decodedText(bytes, plain.Encoding);
        if (fText.isEmpty()) {
            LastReason = QStringLiteral("the file holds no text");
            return rgr_failed;
        }
        fUnfitReason = unfitForCodePages(bytes.constData(), size_t(bytes.size()), plain.Encoding);
    }
    if (isDocument)
        result = rgr_unsure;
    // A file that holds NULs is no text (a program, random bytes, a document no reader
    // read): converting it would only damage a copy of it. A text re-read through a
    // chosen code page is judged as that page reads it.
    const bool readAsText = !k.has(RG_from_Word_Excel_PDF_RTF);
    const bool pageRereads = k.has(RG_from_Codepage) && plain.Encoding.encoding == kv::TextEncoding::CodePage
        && !isUnmarkedUtf16(plain.Encoding);
    if (readAsText && !pageRereads && fText.contains(QChar(0))) {
        LastReason = kNotAText;
        return rgr_failed;
    }
    fOriginal = fText;

    if (k.has(RG_Cut_Header) && !HeaderToCut.isEmpty() && TextAfterHeaderEnd(fText, HeaderToCut))
        ++alterations_made;
    if (k.has(RG_InsertingParaNumbers))
        alterations_made += InsertParagraphNumbers(fText, numbering_specs.min_characters,
            numbering_specs.required_text, numbering_specs.template_, numbering_specs.at_para_start);

    if (k.has(RG_from_Word_Excel_PDF_RTF)) {
        if (!HasDocumentReader(fullname)) {
            LastReason = QStringLiteral("no document reader for this kind of file");
            return rgr_failed;
        }
        const TReaderOutcome o = ExtractDocumentText(fullname, plain);
        if (o.result == rgr_failed) {
            LastReason = o.reason;
            return rgr_failed;
        }
        fText = plain.Text();
        plain.Strings.clear();
        ++alterations_made; // the document made text
        SaveInUnicode = o.SaveInUnicode;
        result = o.result;
        outName = withExtension(outName, QStringLiteral(".txt"));
        fMadeByReader = true;
    }
    if (k.has(RG_from_Codepage)) {
        const bool decoded = !SaveInUnicode && decodeWithCodepage();
        if (readAsText && fText.contains(QChar(0))) {
            LastReason = kNotAText;
            return rgr_failed;
        }
        if (SaveInUnicode) {
            encodeToCodepage();
        } else if (decoded) {
            ++alterations_made;
            SaveInUnicode = true;
        }
    }
    if (k.has(RG_into_Unicode)) {
        SaveInUnicode = true;
        if (!k.has(RG_from_Word_Excel_PDF_RTF) && !k.has(RG_TMX_Files))
            result = rgr_looksOK;
    }
    if (k.has(RG_from_Unix))
        alterations_made += UnixStringToWindowsStringW(fText);
    if (k.has(RG_MWU_Underscoring) && MWU_Specs.insert_char) {
        const int n = UnderscoreMultiWordUnits(
            fText, MWU_List, MWU_Specs.underscore_character, MWU_Specs.case_sensitive);
        alterations_made += n;
        // Each unit that joining changes is processed, whether the text holds it or not.
        MWU_strings_processed += int(std::count_if(MWU_List.cbegin(), MWU_List.cend(),
            [](const QString& unit) { return unit.contains(u' '); }));
    }
    if (k.has(RG_lemmatising))
        lemmatise();
    if (k.has(RG_extracting)) {
        if (ExtractChunks(fText, ExtractBegin, ExtractEnd, ExtractContains, ExtractChunkMarker)) {
            result = rgr_looksOK;
            ++alterations_made;
        } else {
            LastReason = QStringLiteral("no chunk to extract");
            result = rgr_failed;
        }
    }
    if (k.has(RG_from_columned_text))
        alterations_made += ColumnsToTaggedText(fText, u'\t', ColumnTaggedTemplate, 80);
    if (k.has(RG_MWU_search)) {
        const int n = TagMultiWordUnits(
            fText, MWU_List, MWU_Specs.tag_on, MWU_Specs.tag_off, MWU_Specs.case_sensitive);
        alterations_made += n;
        result = n ? rgr_looksOK : rgr_unchanged;
    }
    if (k.has(RG_RemovingLineBreaks))
        alterations_made += JoinLinesAtParaMarker(fText, ParaGraphMarker);
    if (k.has(RG_COCOA_To_Word_Tag))
        alterations_made += ConvertCocoaTags(fText, COCOA_divider, true) ? 1 : 0;
    else if (k.has(RG_COCOA_To_Tag_Word))
        alterations_made += ConvertCocoaTags(fText, COCOA_divider, false) ? 1 : 0;
    if (k.has(RG_angle_bracket_words))
        alterations_made += BracketTagNotWord(fText);
    if (k.has(RG_swapping_tag_and_word))
        alterations_made += SwapTagsAndWords(fText, TagsNotToSwap);
    if (k.has(RG_from_HTML_entities)) {
        kv::ensureUserHtmlEntitiesLoaded();
        const QString decoded = kv::entitiesDecoded(fText);
        if (decoded != fText) {
            fText = decoded;
            ++alterations_made;
        }
    }
    if (k.has(RG_clearing_Markup)) {
        ParaDivHeadingEndToCRLF(fText);
        alterations_made += RemoveAllTags(fText, u'<', u'>', std::clamp(tag_span, 10, 100000), true);
    }
    if (k.has(RG_XML_simplify))
        alterations_made += SimplifyXml(
            fText, XML_Simplication.XML_start, XML_Simplication.XML_End, XML_Simplication.Removals);
    if (k.has(RG_curlies_and_dashes))
        alterations_made += StraightenQuotesAndDashes(fText);
    if (k.has(RG_Replace_words) || k.has(RG_Replace_chars)) {
        if (k.has(RG_Replace_words))
            blankMatchWords();
        if (k.has(RG_Replace_chars))
            alterations_made += ReplaceChars(fText, CharsToReplace, ReplacementChar);
    }
    if (k.has(RG_one_change) || (k.has(RG_multiple_changes) && !k.has(RG_InsertingParaNumbers)))
        applyRulePasses();
    if (k.has(RG_SRT_Transcripts)) {
        alterations_made += SrtToStartTags(fText, SRT_seconds_to_add);
        outName = SrtOutputName(outName, SRT_SpeechLanguage, fSrtMaster);
    }
    if (k.has(RG_Force_Capitals))
        kv::upperInPlace(reinterpret_cast<char16_t*>(fText.data()), size_t(fText.size()));
    if (k.has(RG_Force_Titlecase))
        fText = TitleCasedString(fText);
    if (k.has(RG_Force_LowerCase))
        kv::lowerInPlace(reinterpret_cast<char16_t*>(fText.data()), size_t(fText.size()));
    if (k.has(RG_encrypting) && Encrypt_Str.isEmpty()) {
        LastReason = QStringLiteral("no scrambling string was given");
        return rgr_failed;
    }

    if (result == rgr_looksOK && !toOtherDir && !fMadeByReader && isDocument) {
        LastReason = QStringLiteral("a document is not written over in place");
        return rgr_unsure;
    }
    if (result == rgr_unsure && LastReason.isEmpty())
        LastReason = QStringLiteral("a document that no reader turned into text");
    return result;
}

TTextConversionResult TRecaster::ConvertedAFile(const QString& fullname, const QString& Ahead_dir,
    const QString& Aalternate_dir, int tag_span, uint32_t anLCID, bool AWithNoConfirmation,
    bool ConvertToOtherDir)
{
    Q_UNUSED(anLCID);
    if (AWithNoConfirmation)
        confirm_status = 10;
    head_dir = Ahead_dir;
    alternate_dir = Aalternate_dir;
    SaveInUnicode = false;
    fMadeByReader = false;
    fSrtMaster = true;
    fUnfitReason.clear();
    LastReason.clear();
    const QFileInfo fi(fullname);
    if (!fi.isFile()) {
        LastReason = QStringLiteral("the file does not exist");
        return rgr_failed;
    }
    if (ConvertToOtherDir && isInside(fullname, alternate_dir)) {
        LastReason = QStringLiteral("the file lies in the target folder");
        return rgr_failed;
    }
    if (fRunOutputs.contains(canonical(fullname))) {
        LastReason = QStringLiteral("the file was written by this run");
        return rgr_failed;
    }
    ThisFilesDateTime = fi.lastModified();
    MyYieldProcess();

    QString outName = fullname;
    TTextConversionResult result = rgr_failed;
    try {
        if (conversion_actions.has(RG_TMX_Files)) {
            // The translation memory writes its own files; nothing else runs.
            QFile f(fullname);
            if (!f.open(QIODevice::ReadOnly)) {
                LastReason = f.errorString();
                return rgr_failed;
            }
            fText = decodedText(f.readAll(), plain.Encoding);
            if (conversion_actions.has(RG_Cut_Header) && TextAfterHeaderEnd(fText, HeaderToCut))
                ++alterations_made;
            return splitTmxByLanguage(fullname, ConvertToOtherDir);
        }
        bool streamed = false;
        result = convertStreamed(fullname, ConvertToOtherDir, streamed);
        if (streamed)
            return result;
        result = convertText(fullname, outName, tag_span, ConvertToOtherDir);
        const bool unchanged
            = result == rgr_looksOK && !ConvertToOtherDir && unchangedInPlace(fullname, outName);
        fOriginal.clear();
        if (unchanged) {
            LastReason = kLeftAsItWas;
            return rgr_unchanged;
        }
        if (result == rgr_looksOK && !ConvertToOtherDir && !fUnfitReason.isEmpty()) {
            // Rewriting it would replace the bytes the page does not read with stand-ins.
            LastReason = fUnfitReason + kNotInPlace;
            return rgr_failed;
        }
        if (ConvertToOtherDir && (result == rgr_looksOK || (result == rgr_unchanged && CopyUnconverted))
            && !fUnfitReason.isEmpty())
            notes << fUnfitReason;
        // The text is saved as converted: its own leading and trailing blanks stay.
        if (result == rgr_looksOK) {
            const QString target
                = ConvertToOtherDir ? TargetFolderFor(outName) + QFileInfo(outName).fileName() : outName;
            if (!SaveConvertedText(target, fullname))
                result = rgr_failed;
        } else if (result == rgr_unchanged && ConvertToOtherDir && CopyUnconverted) {
            ++unaltered_copied;
            const QString folder = TargetFolderFor(outName) + _KVUnchanged + u'/';
            QDir().mkpath(folder);
            const QString target = folder + QFileInfo(outName).fileName();
            if (claimAndSave(target, fullname, encodedKeepingEveryCharacter(fText))) {
                setFileTime(target, ThisFilesDateTime);
                saved_AS_filename = target;
                resultsfilenames << target;
            }
        }
    } catch (const std::exception& e) {
        LastReason = QString::fromUtf8(e.what());
        result = rgr_failed;
    }
    return result;
}

bool TRecaster::unchangedInPlace(const QString& fullname, const QString& outName) const
{
    if (outName != fullname || fMadeByReader || conversion_actions.has(RG_encrypting)
        || (conversion_actions.has(RG_adding_TXT) && (force_TXT_regardless || !hasExtension(outName))))
        return false;
    if (!SaveInUnicode)
        return fText == fOriginal;
    // Saved as UTF-16: unchanged only when it was UTF-16 already and stays so, composed.
    return plain.Encoding.encoding == kv::TextEncoding::Utf16LeBom && kv::foldPrecomposed(fText) == fOriginal;
}

QString TRecaster::TargetFolderFor(const QString& file)
{
    Subdir.clear();
    const QString dir = QDir::cleanPath(QFileInfo(file).absolutePath());
    const QString root = head_dir.isEmpty() ? QString() : canonical(head_dir);
    if (!root.isEmpty() && dir != root && dir.startsWith(root + u'/'))
        Subdir = dir.mid(root.size() + 1);
    QString out = canonical(alternate_dir) + u'/';
    if (!Subdir.isEmpty())
        out += Subdir + u'/';
    QDir().mkpath(out);
    return out;
}

bool TRecaster::outputAllowed(const QString& name, const QString& source)
{
    const QString c = canonical(name);
    if (fRunOutputs.contains(c)) {
        LastReason = QStringLiteral("another file of this run was already saved as %1").arg(name);
        return false;
    }
    // A link at the name is never written through, wherever it leads.
    if (kv::isSymbolicLink(name)) {
        LastReason = QStringLiteral("%1 is a symbolic link; nothing was written through it").arg(name);
        return false;
    }
    // Nothing but the file's own source is ever replaced, also in the target folder:
    // a file there that this run did not write stays as it is.
    if (kv::nameTaken(name) && !kv::sameFile(name, source)) {
        LastReason = QStringLiteral("%1 exists and is not the file converted; it was left alone").arg(name);
        return false;
    }
    // A folder on the way that is a link must not carry the output out of the target.
    if (!alternate_dir.isEmpty() && isInside(name, alternate_dir)) {
        const QString folder = QFileInfo(QFileInfo(name).absolutePath()).canonicalFilePath();
        const QString target = QFileInfo(alternate_dir).canonicalFilePath();
        if (folder.isEmpty() || target.isEmpty() || (folder != target && !folder.startsWith(target + u'/'))) {
            LastReason = QStringLiteral("%1 would lie outside the target folder; nothing was written").arg(name);
            return false;
        }
    }
    return true;
}

bool TRecaster::claimAndSave(const QString& name, const QString& source, const QByteArray& bytes)
{
    if (!outputAllowed(name, source))
        return false;
    const QString c = canonical(name);
    QString error;
    if (!kv::saveFileAtomically(name, bytes, &error)) {
        LastReason = error;
        return false;
    }
    fRunOutputs.insert(c);
    return true;
}

bool TRecaster::SaveConvertedText(const QString& name, const QString& source)
{
    QString out = name;
    QByteArray bytes;
    if (conversion_actions.has(RG_encrypting)) {
        out = withExtension(out, QStringLiteral(".KVencrypted"));
        SaveInUnicode = true;
        ++alterations_made;
        if (!scramble())
            return false;
        bytes = plain.encrypted_string;
    } else {
        if (conversion_actions.has(RG_adding_TXT) && (force_TXT_regardless || !hasExtension(out)))
            out = withExtension(out, QStringLiteral(".txt"));
        if (SaveInUnicode) {
            ++alterations_made;
            fText = kv::foldPrecomposed(fText);
            bytes = kv::encodeUtf16LeWithBom(fText);
        } else {
            bytes = encodedKeepingEveryCharacter(fText);
        }
    }
    if (!claimAndSave(out, source, bytes))
        return false;
    noteSaved(out);
    return true;
}

QByteArray TRecaster::encodedKeepingEveryCharacter(const QString& text)
{
    const kv::TextEncodingInfo& e = plain.Encoding;
    if (e.encoding == kv::TextEncoding::CodePage && kv::isKnownCodePage(e.codePage)) {
        QByteArray out;
        bool lossy = false;
        if (kv::encodeCodePage(e.codePage, text, out, &lossy) && !lossy)
            return out;
        // Characters the page cannot hold would become "?": the text is saved as UTF-8.
        notes << QStringLiteral("the converted text holds characters that code page %1 cannot hold; "
                                "it was saved as UTF-8")
                     .arg(e.codePage);
        plain.Encoding = kv::TextEncodingInfo { kv::TextEncoding::Utf8Bom, kv::CP_UTF8, 3 };
    }
    return kv::TPossiblyDodgyTextStringlist::EncodedText(text, plain.Encoding);
}

void TRecaster::noteSaved(const QString& out)
{
    if (RestoringDateTime)
        setFileTime(out, ThisFilesDateTime);
    if (conversion_actions.has(RG_SRT_Transcripts))
        (fSrtMaster ? SRTMasterFiles : SRTTranslationFiles) << out;
    saved_AS_filename = out;
    resultsfilenames << out;
}

TTextConversionResult TRecaster::convertStreamed(const QString& fullname, bool toOtherDir, bool& handled)
{
    handled = false;
    const TSetOfTFileConvertType& k = conversion_actions;
    auto bit = [](TFileConvertType t) { return 1u << int(t); };
    const uint32_t lineEndsOnly = bit(RG_from_Unix) | bit(RG_adding_TXT);
    const uint32_t characterKinds = lineEndsOnly | bit(RG_from_Codepage) | bit(RG_into_Unicode)
        | bit(RG_curlies_and_dashes) | bit(RG_Replace_chars) | bit(RG_Force_Capitals)
        | bit(RG_Force_LowerCase);
    if (StreamBlockBytes <= 0 || k.empty() || (k.bits & ~characterKinds))
        return rgr_failed;
    // Documents get their own results; a multi-byte "ANSI" page does not give
    // its bytes back unchanged; an unknown page fails as a whole text.
    if (documentExtensions().contains(QFileInfo(fullname).suffix().toLower())
        || !kv::isSingleByteCodePage(kv::systemAnsiCodePage())
        || (k.has(RG_from_Codepage) && !kv::isKnownCodePage(fWinCodepageConvert)))
        return rgr_failed;
    QFile in(fullname);
    if (!in.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || in.size() == 0)
        return rgr_failed;

    // The mark, as the file-reading rule reads it.
    const QByteArray head = in.read(3);
    kv::TextEncodingInfo input;
    bool marked = true;
    if (head.startsWith("\xEF\xBB\xBF"))
        input = { kv::TextEncoding::Utf8Bom, kv::CP_UTF8, 3 };
    else if (head.startsWith("\xFF\xFE"))
        input = { kv::TextEncoding::Utf16LeBom, kv::CP_UTF16LE, 2 };
    else if (head.startsWith("\xFE\xFF"))
        input = { kv::TextEncoding::Utf16BeBom, kv::CP_UTF16BE, 2 };
    else
        marked = false;

    StreamPlan plan;
    plan.blockBytes = StreamBlockBytes;
    bool scanned = false;
    plan.skip = input.bomBytes;
    plan.decodePage = marked ? input.codePage : 0;
    // The code page decodes the bytes as they are; a text with a Unicode mark
    // keeps its reading.
    bool pageApplied = k.has(RG_from_Codepage) && !marked;
    // What the scan found decides how the text reads and whether it fits its
    // page; false when the file could not be read.
    const auto takeScan = [&](const StreamScan& scan, int page) {
        if (!scan.ok)
            return false;
        input = scan.utf8 ? kv::TextEncodingInfo { kv::TextEncoding::Utf8, kv::CP_UTF8, 0 }
                          : kv::TextEncodingInfo { kv::TextEncoding::CodePage, kv::systemAnsiCodePage(), 0 };
        if (scan.utf8 && fWinCodepageConvert != kv::CP_UTF8)
            pageApplied = false;
        if ((pageApplied || !scan.utf8) && scan.firstInvalid >= 0)
            fUnfitReason = notValidInPage(page, pageApplied, scan.invalidByte, scan.firstInvalid);
        page = pageApplied ? fWinCodepageConvert : kv::systemAnsiCodePage();
        kv::EncodingGuess guess;
        if (fUnfitReason.isEmpty() && !scan.utf8 && scan.firstNonAscii >= 0) {
            // What the bytes look like is asked of the window the whole text would be asked of.
            if (!in.seek(qint64(kv::otherEncodingWindowStart(scan.firstNonAscii))))
                return false;
            const QByteArray window = in.read(qint64(kv::kOtherEncodingWindow) + 4);
            if (kv::looksLikeOtherEncoding(window.constData(), size_t(window.size()), page, &guess))
                fUnfitReason = otherEncodingReason(page, pageApplied, guess);
        }
        if (pageApplied)
            plan.decodePage = fWinCodepageConvert;
        else if (k.bits & ~lineEndsOnly)
            plan.decodePage = input.codePage;
        return true;
    };
    const bool scanAlongside = !pageApplied && !(k.bits & ~lineEndsOnly);
    std::future<StreamScan> scanning;
    if (!marked) {
        // Valid UTF-8 with a byte above 0x7F is UTF-8 (the page is applied to it
        // only when it is UTF-8 itself), anything else the "ANSI" page: that decides
        // how the characters read. The page that decodes the text must read every
        // byte of it, and the text must not look like another encoding.
        if (!in.seek(0))
            return rgr_failed;
        const QByteArray head = in.read(kUtf16Head);
        bool big = false;
        if (unmarkedUtf16(head.constData(), head.size(), in.size(), big))
            return rgr_failed; // UTF-16 without a mark: the whole-text path reads it
        const int page = pageApplied ? fWinCodepageConvert : kv::systemAnsiCodePage();
        if (scanAlongside) {
            // Only the line ends change, and the bytes convert alike whatever
            // the scan finds: it reads the file beside the conversion, through
            // a handle of its own, and what it finds is taken afterwards.
            scanning = std::async(std::launch::async, [name = fullname, block = StreamBlockBytes, page] {
                QFile f(name);
                if (!f.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
                    StreamScan failed;
                    failed.ok = false;
                    return failed;
                }
                return ScanStream(f, block, page);
            });
        } else {
            if (!in.seek(0))
                return rgr_failed;
            // A large text is read twice: the scan fills the first half of the file's bar.
            const StreamScan scan = ScanStream(in, StreamBlockBytes, page, [this](int p) {
                if (fOnThisProgress)
                    fOnThisProgress(p / 2);
            });
            scanned = true;
            if (!takeScan(scan, page))
                return rgr_failed;
        }
    }
    // Without a page to decode with, the bytes are UTF-8 or of a single-byte
    // page and only their line ends change: they are converted as they are.
    SaveInUnicode = pageApplied || k.has(RG_into_Unicode);
    plan.toUtf16 = SaveInUnicode;
    plan.output = input;
    plan.lineEnds = k.has(RG_from_Unix);
    plan.curlies = k.has(RG_curlies_and_dashes);
    plan.replaceChars = k.has(RG_Replace_chars);
    plan.chars = CharsToReplace;
    plan.replacement = ReplacementChar;
    plan.upper = k.has(RG_Force_Capitals);
    plan.lower = k.has(RG_Force_LowerCase);

    QString out = toOtherDir ? TargetFolderFor(fullname) + QFileInfo(fullname).fileName() : fullname;
    if (k.has(RG_adding_TXT) && (force_TXT_regardless || !hasExtension(out)))
        out = withExtension(out, QStringLiteral(".txt"));
    kv::AtomicFileWriter writer;
    if (!writer.open(out))
        return rgr_failed;
    plan.progress = [this, scanned](int p) {
        if (fOnThisProgress)
            fOnThisProgress(scanned ? 50 + p / 2 : p);
    };
    const StreamOutcome o = StreamConvert(in, plan, writer, true);
    if (scanning.valid() && !takeScan(scanning.get(), kv::systemAnsiCodePage()))
        return rgr_failed;
    if (!o.ok && !o.sawNul)
        return rgr_failed; // the whole-text path reads it again and says why (or saves
                           // the characters the page cannot hold)

    // From here on the results are the whole-text path's, in its order.
    handled = true;
    plain.Clear();
    plain.Encoding = input;
    fText.clear();
    if (o.units == 0) {
        LastReason = QStringLiteral("the file holds no text");
        return rgr_failed;
    }
    if (o.sawNul) {
        LastReason = kNotAText;
        return rgr_failed;
    }
    if (k.has(RG_from_Codepage) && marked)
        notes << kUnicodeNotPaged;
    else if (k.has(RG_from_Codepage) && input.encoding == kv::TextEncoding::Utf8 && !pageApplied)
        notes << kUtf8NotPaged;
    alterations_made += o.changes + (pageApplied ? 1 : 0) + (SaveInUnicode ? 1 : 0);
    // In place, a text the kinds did not change is left as it is (case mappings count
    // no changes, so they always write).
    if (!toOtherDir && out == fullname && alterations_made == 0 && !plan.upper && !plan.lower) {
        writer.cancel();
        LastReason = kLeftAsItWas;
        return rgr_unchanged;
    }
    if (!fUnfitReason.isEmpty()) {
        if (!toOtherDir) {
            writer.cancel();
            LastReason = fUnfitReason + kNotInPlace;
            return rgr_failed;
        }
        notes << fUnfitReason;
    }
    if (!outputAllowed(out, fullname))
        return rgr_failed;
    if (!writer.commit()) {
        LastReason = writer.error();
        return rgr_failed;
    }
    fRunOutputs.insert(canonical(out));
    noteSaved(out);
    return rgr_looksOK;
}

TTextConversionResult TRecaster::splitTmxByLanguage(const QString& fullname, bool toOtherDir)
{
    // Anchored on the whole name: "$" alone would let a final line break through.
    static const QRegularExpression safeName(
        QRegularExpression::anchoredPattern(QStringLiteral("[A-Za-z0-9_-]{1,35}")));
    const std::vector<TmxLanguage> langs = CollectTmxSegments(fText);
    if (langs.empty()) {
        LastReason = QStringLiteral("no translation units with a language were found");
        return rgr_failed;
    }
    const QString base = toOtherDir ? TargetFolderFor(fullname) + QFileInfo(fullname).fileName() : fullname;
    // A translation memory is XML: its five predefined entities are always decoded, then
    // whatever the user's entity table adds.
    kv::ensureUserHtmlEntitiesLoaded();
    TEntityRecList entities;
    for (const char* e : { "&amp; 38", "&lt; 60", "&gt; 62", "&quot; 34", "&apos; 39" })
        entities.AddIfFormatOK(QString::fromLatin1(e));
    for (int i = 0; i < HtmlEntities.Count(); ++i)
        entities.Add(HtmlEntities.Items(i).data);
    bool any = false;
    for (const TmxLanguage& l : langs) {
        if (!safeName.match(l.language).hasMatch()) {
            notes << QStringLiteral("%1: the language name \"%2\" cannot be part of a file name; skipped")
                         .arg(QFileInfo(fullname).fileName(), l.language.left(80));
            continue;
        }
        QString body = kv::joinCrlf(l.segments);
        body = kv::entitiesDecoded(WithoutMarkup(body, u'<', u'>', 200), entities);
        const QString name = withExtension(base, u'.' + l.language + QStringLiteral(".txt"));
        if (!claimAndSave(name, fullname, kv::encodeUtf16LeWithBom(body))) {
            notes << LastReason;
            continue;
        }
        resultsfilenames << name;
        saved_AS_filename = name;
        ++alterations_made;
        any = true;
    }
    if (!any && LastReason.isEmpty())
        LastReason = QStringLiteral("no language could be written");
    return any ? rgr_looksOK : rgr_failed;
}

// ---- after a run ---------------------------------------------------------------

int TRecaster::ProcessSRTMasterfiles()
{
    int total = 0;
    for (const QString& m : std::as_const(SRTMasterFiles)) {
        const QFileInfo mi(m);
        if (!mi.isFile())
            continue;
        QStringList masterLines;
        if (!kv::loadTextFileLines(m, kv::systemAnsiCodePage(), masterLines))
            continue;
        for (const QString& t : std::as_const(SRTTranslationFiles)) {
            const QFileInfo ti(t);
            if (!ti.isFile() || ti.absolutePath() != mi.absolutePath()
                || ti.completeBaseName().compare(mi.completeBaseName(), Qt::CaseInsensitive) != 0)
                continue;
            QFile f(t);
            if (!f.open(QIODevice::ReadOnly))
                continue;
            kv::TextEncodingInfo enc;
            const QByteArray bytes = f.readAll();
            const QString text = kv::decodeTextFile(bytes, kv::systemAnsiCodePage(), &enc);
            f.close();
            // A text its code page does not read whole is not rewritten.
            if (enc.encoding == kv::TextEncoding::CodePage
                && kv::firstInvalidByte(enc.codePage, bytes.constData(), size_t(bytes.size())) >= 0)
                continue;
            QStringList lines = kv::splitLines(text);
            const int n = MarkMissingMasterTimes(masterLines, lines);
            if (n
                && kv::saveFileAtomically(
                    t, kv::TPossiblyDodgyTextStringlist::EncodedText(kv::joinCrlf(lines), enc)))
                total += n;
        }
    }
    return total;
}

// ---- the content filter --------------------------------------------------------

bool TRecaster::FilteredAFile(const QString& fullname, const QString& alternate_dir_,
    const QStringList& search_strings, const QString& text_string, const QString& before_string,
    const QString& between1_string, const QString& between2_string, TFileFilterType action_wanted,
    TFileFilterPlaceType place, bool HandleMissing, const QString& PutMissingTo, bool BuildASubDir,
    bool try_all_search_strings, bool addTXT, bool filterintoUnicode)
{
    Q_UNUSED(filterintoUnicode); // the file is copied byte for byte; the answer is the copy's
    LastReason.clear();
    try {
        const QFileInfo fi(fullname);
        if (!fi.isFile() || action_wanted == TFno_filtering)
            return false;
        QFile f(fullname);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        plain.SetText(decodedText(f.readAll(), plain.Encoding));
        if (plain.Count() == 0)
            return false;
        QString found = text_string;
        const bool hit = plain.FoundInText(search_strings, before_string, between1_string, between2_string,
            found, place, try_all_search_strings);
        const bool missed = !hit;
        if (missed && !HandleMissing)
            return false;
        const QString folder = missed ? PutMissingTo : alternate_dir_;
        if ((missed || action_wanted != TFdelete) && folder.trimmed().isEmpty()) {
            LastReason = QStringLiteral("no folder to copy or move into");
            return false;
        }
        Subdir.clear();
        if (!missed && BuildASubDir && !found.isEmpty())
            Subdir = kv::sanitiseFileName(QString(found).replace(u':', u' '), 200) + u'/';
        QString name = fi.fileName();
        if (addTXT && !hasExtension(name))
            name += QStringLiteral(".txt");
        QString dest = QDir::cleanPath(folder) + u'/' + Subdir + name;
        if (!missed && action_wanted == TFdelete)
            return ::DeleteFile(fullname);
        if (kv::sameFile(fullname, dest)
            || canonical(fullname).compare(canonical(dest), Qt::CaseInsensitive) == 0)
            return true;
        QDir().mkpath(QFileInfo(dest).absolutePath());
        // Never overwrite another file of this run, and never overwrite when moving.
        if (kv::nameTaken(dest) && (fRunOutputs.contains(canonical(dest)) || action_wanted == TFMove)) {
            const QFileInfo di(dest);
            const QString stem = di.completeBaseName(), ext = di.suffix();
            for (int k = 2;; ++k) {
                const QString alt = di.absolutePath() + u'/' + stem + QStringLiteral(" (%1)").arg(k)
                    + (ext.isEmpty() ? QString() : u'.' + ext);
                if (!kv::nameTaken(alt)) {
                    dest = alt;
                    break;
                }
            }
        }
        if (!CopyFileW(fullname, dest, false)) {
            LastReason = QStringLiteral("could not copy to %1").arg(dest);
            return false;
        }
        fRunOutputs.insert(canonical(dest));
        if (!missed && action_wanted == TFMove && !::DeleteFile(fullname)) {
            LastReason = QStringLiteral("copied to %1 but the source could not be deleted").arg(dest);
            return true;
        }
        return true;
    } catch (const std::exception& e) {
        LastReason = QString::fromUtf8(e.what());
        return false;
    }
}

void TRecaster::StartRun()
{
    unaltered_copied = 0;
    SRTMasterFiles.clear();
    SRTTranslationFiles.clear();
    fRunOutputs.clear();
}

void TRecaster::ClearSecrets()
{
    Encrypt_Str.fill(u'\0');
    Encrypt_Str.clear();
    plain.encrypted_string.clear();
}

void TRecaster::StartFile()
{
    alterations_made = 0;
    resultsfilenames.clear();
    notes.clear();
    LastReason.clear();
}
