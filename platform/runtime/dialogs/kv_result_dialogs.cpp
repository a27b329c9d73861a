/*
 * Each routine shows one fixed error or warning. It formats the file name, or a figure, into a
 * resource string and captions the box Error or Warning, using the general kv dialogs so the
 * installed presenter receives it.
 */
#include "kv_result_dialogs.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "kv_format.h"

void FailedToRead(const QString& fileName)
{
    kv::showError(Format(_KVFailedToReadX, { fileName }), _KVError);
}

void NotAValidKVFile(const QString& fileName)
{
    kv::showError(Format(_KVNotAValidKelvaneFileX, { fileName }), _KVError);
}

void FailedToFind(const QString& fileName)
{
    kv::showError(Format(_KVCouldnTFindFileS, { fileName }), _KVError);
}

void WrongToolForFile(const QString& fileName)
{
    kv::showError(Format(_KVWrongToolForFileX, { fileName }), _KVError);
}

void CantComputeKWSIfDifferentLanguages()
{
    // The key-words label is formatted into a general "cannot compute X" text, not a message of
    // its own.
    kv::showMessage(_KVWarning, Format(_KVCannotComputeXIfLangsDiffer, { _KVKeywords }), kv::DialogKind::Warning);
}

void KeyWordsNotFullLemmaProcessing()
{
    kv::showMessage(_KVWarning, _KVKeyWordsNotFullLemmaProcessing, kv::DialogKind::Warning);
}

void KeyWordsFoundLessThanNPercentMatches(int percent)
{
    // The whole-number percentage is converted to double before it is handed to Format.
    kv::showMessage(
        _KVWarning, Format(_KVKeyWordsFoundLessThanNPercentMatches, { double(percent) }), kv::DialogKind::Warning);
}
