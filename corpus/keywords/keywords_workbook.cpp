// The per-text workbook of a key-words batch: one sheet per text with its
// key-word grid, a details sheet with one column of key words per text, and
// two summary sheets (by frequency and alphabetical) of every key word found
// with its total frequency and the number of texts it was key in.
#include "keywords_holder.h"

#include "dialog_routines.h"

#include "resource_strings.h"
#include "kv_export_routines.h"
#include "kv_format.h"
#include "kv_xlsx_writer.h"
#include "locale_order.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr int kFrequencySheet = 1;
constexpr int kAlphabeticalSheet = 2;
// Sheet numbers are 1-based. The frequency and alphabetical summaries and the details sheet take
// the first three places.
constexpr int kDetailsSheet = 3;
// Used to turn each grid heading's width into a column width in characters, as at 96 dots per
// inch.
constexpr int kScreenDpi = 96;

} // namespace

// A function-local static, so every holder shares one counter. It is returned by reference so
// callers can move it; this file only reads it.
int32_t& T_WholeKeywordsHolder::SheetCounter()
{
    static int32_t counter = 0;
    return counter;
}

// The base class opens the workbook for the given list, or for fKWList when none is given. Only a
// batch job goes on to get the three named sheets and the Spreadsheet pointer, which the other
// methods here need to be non-null.
bool T_WholeKeywordsHolder::DoStartAnExcelFile(TExcel_job_task disambiguator, TKVBaseLemmaMatchCapableList* aList)
{
    if (!TKelvaneholder::DoStartAnExcelFile(disambiguator, aList ? aList : fKWList.get()))
        return false;
    if (disambiguator != exc_in_kw_batch)
        return true;
    kv::XlsxWorkbook* book = ExcelBook();
    while (book->ExcelSheetCount() < 3)
        book->AddASheet();
    const QString names[3] = { _KVFrequency, _KVAlphabetical, _KVDetails };
    for (int i = 0; i < 3; ++i) {
        book->SetAnActiveSheet(i + 1);
        book->SetAnActiveSheetname(TitleCasedString(names[i]));
    }
    Spreadsheet = book;
    return true;
}

void T_WholeKeywordsHolder::ExportKeyWordsPerTextToExcel(TKeyWordList& aList)
{
    kv::XlsxWorkbook* book = Spreadsheet;
    if (!book)
        return;
    // Adds sheets until the sheet numbered c + 3 exists. For example, with c = 2 sheets are added
    // until there are 5, and this text goes on sheet 5.
    const int32_t c = SheetCounter();
    while (book->ExcelSheetCount() <= c + 2)
        book->AddASheet();
    aList.DefineExcelFormats(*book);
    // The study source is a UTF-16 field of 261 units. Only its file-name part, upper-cased, names
    // the sheet and heads it.
    const QString name = QFileInfo(kv::Utf16FieldToString(aList.KWSettings.studySource, 261)).fileName().toUpper();
    const int sheet = c + 3;
    book->SetAnActiveSheet(sheet);
    book->SetAnActiveSheetname(name);
    const int headings = int(aList.GridHeadings.size());
    // Merges row 1 across every heading column, and across at least one even when there are no
    // headings.
    book->MergeCells(1, 1, 1, -1, std::max(1, headings));
    book->SetACellStringWithFormat(1, 1, name, aList.excel_header_format);
    for (int i = 0; i < headings; ++i) {
        book->SetAColumnWidthInChars(i + 1, kv::AColumnWidthInChars(kScreenDpi, aList.GridHeadings[size_t(i)].width));
        book->SetACellStringWithFormat(2, i + 1, aList.GridHeadings[size_t(i)].title, aList.excel_header_format);
    }
    for (int32_t r = 0; r < aList.Count(); ++r) {
        QString word;
        // Reset for each row, so a row with no usable frequency in column 2 stays at -1 and is not
        // gathered.
        excelCurrentFreq_ = -1;
        for (int i = 0; i < headings; ++i) {
            const TGrid_data_rec cell = aList.DrawgridDataRec(i, r, 0);
            if (i == 1)
                word = cell.text;
            if (i == 2 && cell.value != kNotApplicable)
                excelCurrentFreq_ = int32_t(std::lround(cell.value));
            aList.DoExportaCellToExcel(ThisCellRec { i, r + 2, sheet - 1 }, cell, r, i);
        }
        if (!word.isEmpty() && excelCurrentFreq_ > 0) {
            // A word met for the first time counts one text. Otherwise its frequency is added, and
            // its text count grows only when filenum is below c. So, for example, frequency 5 in
            // text 0 and 3 in text 2 give 8 over 2 texts, while a second hit in text 2 adds no
            // text.
            auto [it, added] = excelTree_.try_emplace(word, TKWExcelRec { word, excelCurrentFreq_, c, 1 });
            if (!added) {
                it->second.freq += excelCurrentFreq_;
                if (it->second.filenum < c) {
                    ++it->second.n_files;
                    it->second.filenum = c;
                }
            }
        }
    }
    // The details sheet: this text's name and its key words alphabetically.
    book->SetAnActiveSheet(kDetailsSheet);
    book->SetACellString(2, c + 1, name);
    // Sorts the caller's list in place. The list stays in word order after this call; the text's
    // own sheet was already written in its earlier order.
    aList.SortBy(ksk_word, true);
    for (int32_t r = 0; r < aList.Count(); ++r)
        book->SetACellString(r + 3, c + 1, aList.Entry(r)->GetAWordPlusAffixesAsString(1));
}

void T_WholeKeywordsHolder::WriteKWSheetHeading(const QString& first, const QString& second)
{
    kv::XlsxWorkbook* book = Spreadsheet;
    if (!book)
        return;
    // Merges four columns of row 1: the summary columns 2 to 4 and the column before them.
    book->MergeCells(1, 1, 1, -1, 4);
    const QString text = second.isEmpty() ? first : Format(QStringLiteral("%s: %s"), { first, second });
    book->SetACellStringWithFormat(1, 1, text.toUpper(), fKWList->excel_header_format);
}

bool T_WholeKeywordsHolder::FinishKeyWordsWorkbook()
{
    kv::XlsxWorkbook* book = Spreadsheet;
    if (!book)
        return false;
    std::vector<TKWExcelRec> results;
    // Every gathered record has a frequency above 0, so this test keeps all of them.
    for (const auto& [word, rec] : excelTree_)
        if (rec.freq >= 1)
            results.push_back(rec);
    if (results.empty())
        return false; // nothing gathered: the workbook is not saved
    // Alphabetical in the order of the texts' language, not of code units.
    const kv::Collator& coll = kv::Collator::forLcid(uint32_t(TextSettings().lang.lcid), false);
    // Words are compared with a collator for the texts' language, not by code units.
    std::stable_sort(results.begin(), results.end(),
        [&](const TKWExcelRec& a, const TKWExcelRec& b) { return kv::compareWords(coll, a.wd, b.wd) < 0; });
    auto writeSummary = [&](int sheet, const QString& order) {
        book->SetAnActiveSheet(sheet);
        WriteKWSheetHeading(_KVSort, order);
        const QString titles[3] = { _KVWords, _KVFrequency, _KVTexts };
        for (int i = 0; i < 3; ++i)
            book->SetACellStringWithFormat(2, i + 2, TitleCasedString(titles[i]), fKWList->excel_header_format);
        for (size_t i = 0; i < results.size(); ++i) {
            const int row = int(i) + 3;
            book->SetACellString(row, 2, results[i].wd);
            book->SetACellInt(row, 3, results[i].freq);
            book->SetACellInt(row, 4, results[i].n_files);
        }
    };
    // The alphabetical sheet must be written first. The stable frequency sort below then keeps
    // words of equal frequency in alphabetical order.
    writeSummary(kAlphabeticalSheet, _KVAlphabetical);
    std::stable_sort(results.begin(), results.end(),
        [](const TKWExcelRec& a, const TKWExcelRec& b) { return a.freq > b.freq; });
    writeSummary(kFrequencySheet, _KVFrequency);
    // The details sheet is made active before saving.
    book->SetAnActiveSheet(kDetailsSheet);
    WriteKWSheetHeading(_KVDetails, QString());
    // Saved once; the workbook stays readable until the holder starts another
    // or is freed. A failed save is told and leaves the computation's result.
    const bool saved = book->SaveAnExcelFile(SpreadsheetFilename);
    // A failed save still leaves FailureMessage set. The dialog is shown only when error messages
    // are not globally suppressed.
    if (!saved) {
        FailureMessage = Format(_KVFailedToSaveX, { SpreadsheetFilename });
        if (!kv::Global_run_without_error_messages)
            FailedToSave(SpreadsheetFilename);
    }
    return saved;
}
