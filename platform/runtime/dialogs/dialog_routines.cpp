/*
 * Sends every dialog through one replaceable presenter. presentDialog calls the ask method that
 * matches the request's buttons and replaces any answer those buttons do not offer with
 * safeAnswer. When no presenter is installed, a static ConsolePresenter writes the request to
 * stderr and returns the cautious answer. ScriptedDialogs installs itself for its lifetime, hands
 * out queued answers in order and records every request, marking those it could not answer. The
 * free functions build requests from resource strings and pass them to presentDialog.
 */
#include "dialog_routines.h"

#include "resource_strings.h"
#include "kv_format.h"

#include <QTextStream>

#include <cstdio>

namespace {

// A function-local static built on first use, so it is available whenever no presenter is
// installed.
kv::ConsolePresenter& consolePresenter()
{
    static kv::ConsolePresenter presenter;
    return presenter;
}

// The presenter set by setDialogPresenter; while it is null, the console presenter is used.
kv::DialogPresenter* installed = nullptr;

const char* kindName(kv::DialogKind kind)
{
    switch (kind) {
    case kv::DialogKind::Information:
        return "information";
    case kv::DialogKind::Warning:
        return "warning";
    case kv::DialogKind::Error:
        return "error";
    case kv::DialogKind::Question:
        return "question";
    }
    return "?";
}

const char* answerName(kv::DialogAnswer answer)
{
    switch (answer) {
    case kv::DialogAnswer::Ok:
        return "OK";
    case kv::DialogAnswer::Cancel:
        return "Cancel";
    case kv::DialogAnswer::Yes:
        return "Yes";
    case kv::DialogAnswer::No:
        return "No";
    case kv::DialogAnswer::YesToAll:
        return "Yes to all";
    case kv::DialogAnswer::NoToAll:
        return "No to all";
    case kv::DialogAnswer::Ignore:
        return "Ignore";
    }
    return "?";
}

void writeToStderr(const kv::DialogRequest& request, const char* note)
{
    QString text = request.text;
    // CR LF pairs are replaced first, so each pair becomes a single newline, and then any lone CRs
    // are; for example, "a\r\nb\rc" prints as three lines.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QTextStream err(stderr);
    err << "[" << kindName(request.kind) << "] ";
    if (!request.caption.isEmpty())
        err << request.caption << ": ";
    err << text;
    if (note)
        err << " -> " << note;
    err << Qt::endl;
}

} // namespace

namespace kv {

// Returns the cautious answer for each button set: Ok when it is the only button, No when there is
// no Cancel, Cancel when there is one, and NoToAll for YesIgnoreAll.
DialogAnswer safeAnswer(DialogButtons buttons)
{
    switch (buttons) {
    case DialogButtons::Ok:
        return DialogAnswer::Ok;
    case DialogButtons::YesNo:
    case DialogButtons::YesNoAll:
        return DialogAnswer::No;
    case DialogButtons::OkCancel:
    case DialogButtons::YesNoCancel:
    case DialogButtons::YesToAllCancel:
        return DialogAnswer::Cancel;
    case DialogButtons::YesIgnoreAll:
        return DialogAnswer::NoToAll;
    }
    return DialogAnswer::Cancel;
}

// presentDialog and ScriptedDialogs::take use this check to catch answers for buttons that were
// never offered.
bool answerFits(DialogButtons buttons, DialogAnswer answer)
{
    switch (buttons) {
    case DialogButtons::Ok:
        return answer == DialogAnswer::Ok;
    case DialogButtons::OkCancel:
        return answer == DialogAnswer::Ok || answer == DialogAnswer::Cancel;
    case DialogButtons::YesNo:
        return answer == DialogAnswer::Yes || answer == DialogAnswer::No;
    case DialogButtons::YesNoCancel:
        return answer == DialogAnswer::Yes || answer == DialogAnswer::No || answer == DialogAnswer::Cancel;
    case DialogButtons::YesNoAll:
        return answer == DialogAnswer::Yes || answer == DialogAnswer::No || answer == DialogAnswer::YesToAll
            || answer == DialogAnswer::NoToAll;
    case DialogButtons::YesToAllCancel:
        return answer == DialogAnswer::YesToAll || answer == DialogAnswer::Cancel;
    case DialogButtons::YesIgnoreAll:
        return answer == DialogAnswer::Yes || answer == DialogAnswer::Ignore || answer == DialogAnswer::NoToAll
            || answer == DialogAnswer::YesToAll;
    }
    return false;
}

void ConsolePresenter::showMessage(const DialogRequest& request)
{
    writeToStderr(request, nullptr);
}

// The console cannot ask, so it logs the question together with the answer it assumes and returns
// that answer.
DialogAnswer ConsolePresenter::askYesNo(const DialogRequest& request)
{
    writeToStderr(request, answerName(DialogAnswer::No));
    return DialogAnswer::No;
}

DialogAnswer ConsolePresenter::askYesNoCancel(const DialogRequest& request)
{
    writeToStderr(request, answerName(DialogAnswer::Cancel));
    return DialogAnswer::Cancel;
}

DialogAnswer ConsolePresenter::askOkCancel(const DialogRequest& request)
{
    writeToStderr(request, answerName(DialogAnswer::Cancel));
    return DialogAnswer::Cancel;
}

// Returns the presenter that was installed before, so that ScriptedDialogs can restore it.
DialogPresenter* setDialogPresenter(DialogPresenter* presenter)
{
    DialogPresenter* previous = installed;
    installed = presenter;
    return previous;
}

DialogPresenter& dialogPresenter()
{
    return installed ? *installed : consolePresenter();
}

DialogAnswer presentDialog(const DialogRequest& request)
{
    DialogPresenter& presenter = dialogPresenter();
    // Every case below either assigns answer or returns. Ok survives only when no case matches;
    // answerFits then returns false and safeAnswer decides.
    DialogAnswer answer = DialogAnswer::Ok;
    switch (request.buttons) {
    case DialogButtons::Ok:
        presenter.showMessage(request);
        return DialogAnswer::Ok;
    case DialogButtons::OkCancel:
        answer = presenter.askOkCancel(request);
        break;
    case DialogButtons::YesNo:
        answer = presenter.askYesNo(request);
        break;
    case DialogButtons::YesNoCancel:
        answer = presenter.askYesNoCancel(request);
        break;
    case DialogButtons::YesNoAll:
        answer = presenter.askYesNoAll(request);
        break;
    case DialogButtons::YesToAllCancel:
    // Both button sets go to askChoice, which has to read request.buttons to know which buttons to
    // offer.
    case DialogButtons::YesIgnoreAll:
        answer = presenter.askChoice(request);
        break;
    }
    // A presenter that answers with a button it did not offer gets the safe answer.
    return answerFits(request.buttons, answer) ? answer : safeAnswer(request.buttons);
}

// The constructor installs this object and the destructor restores the presenter it replaced, so
// instances must be destroyed in the reverse order of their creation.
ScriptedDialogs::ScriptedDialogs()
    : previous_(setDialogPresenter(this))
{
}

ScriptedDialogs::~ScriptedDialogs()
{
    setDialogPresenter(previous_);
}

ScriptedDialogs& ScriptedDialogs::answer(DialogAnswer next)
{
    answers_.push_back(next);
    return *this;
}

// Counts the recorded requests that received the fallback answer instead of a queued one.
std::size_t ScriptedDialogs::unexpected() const
{
    std::size_t count = 0;
    for (const Shown& s : shown_)
        count += s.unexpected ? 1 : 0;
    return count;
}

void ScriptedDialogs::showMessage(const DialogRequest& asked)
{
    DialogRequest request = asked;
    // Messages are recorded with Ok buttons and never take an answer from the queue.
    request.buttons = DialogButtons::Ok;
    shown_.push_back({ request, DialogAnswer::Ok, false });
}

DialogAnswer ScriptedDialogs::take(const DialogRequest& asked, DialogButtons buttons)
{
    DialogRequest request = asked;
    request.buttons = buttons;
    // A queued answer is used only when it fits, and one that does not fit stays at the front. For
    // example, with Yes queued, an OkCancel question gets Cancel and Yes waits for the next
    // question.
    if (!answers_.empty() && answerFits(request.buttons, answers_.front())) {
        const DialogAnswer next = answers_.front();
        answers_.pop_front();
        shown_.push_back({ request, next, false });
        return next;
    }
    const DialogAnswer fallback = safeAnswer(request.buttons);
    shown_.push_back({ request, fallback, true });
    writeToStderr(request,
        answers_.empty() ? "UNEXPECTED question: no answer queued"
                         : "UNEXPECTED question: queued answer does not fit");
    return fallback;
}

DialogAnswer ScriptedDialogs::askYesNo(const DialogRequest& request)
{
    return take(request, DialogButtons::YesNo);
}

DialogAnswer ScriptedDialogs::askYesNoCancel(const DialogRequest& request)
{
    return take(request, DialogButtons::YesNoCancel);
}

DialogAnswer ScriptedDialogs::askOkCancel(const DialogRequest& request)
{
    return take(request, DialogButtons::OkCancel);
}

DialogAnswer ScriptedDialogs::askYesNoAll(const DialogRequest& request)
{
    return take(request, DialogButtons::YesNoAll);
}

DialogAnswer ScriptedDialogs::askChoice(const DialogRequest& request)
{
    // Keeps the request's own buttons, which presentDialog sends only for YesToAllCancel and
    // YesIgnoreAll.
    return take(request, request.buttons);
}

void showMessage(const QString& caption, const QString& text, DialogKind kind)
{
    presentDialog({ kind, DialogButtons::Ok, caption, text, 0 });
}

void showError(const QString& text, const QString& caption)
{
    presentDialog({ DialogKind::Error, DialogButtons::Ok, caption.isEmpty() ? _KVError : caption, text, 0 });
}

bool askYesNo(const QString& caption, const QString& text, DialogKind kind, int helpContext)
{
    // Only Yes gives true; No and any substituted safe answer give false.
    return presentDialog({ kind, DialogButtons::YesNo, caption, text, helpContext }) == DialogAnswer::Yes;
}

DialogAnswer askYesNoCancel(const QString& caption, const QString& text, DialogKind kind, int helpContext)
{
    return presentDialog({ kind, DialogButtons::YesNoCancel, caption, text, helpContext });
}

bool askOkCancel(const QString& caption, const QString& text, DialogKind kind, int helpContext)
{
    // Only Ok gives true, so Cancel or any substituted answer declines.
    return presentDialog({ kind, DialogButtons::OkCancel, caption, text, helpContext }) == DialogAnswer::Ok;
}

} // namespace kv

void InvalidNumber(const QString& what)
{
    kv::showMessage(_KVError, Format(_KVNotAValidNumberX, { what }), kv::DialogKind::Error);
}

void WordlistTXTFilenameNeeded()
{
    kv::showMessage(_KVWarning, _KVWordlistTXTFilenameNeeded, kv::DialogKind::Warning);
}

void OutputFilenameNeeded()
{
    kv::showMessage(_KVWarning, _KVOutputFilenameNeeded, kv::DialogKind::Warning);
}

void ProblemWithXOrStopPressed(const QString& x)
{
    kv::showMessage(_KVWarning, Format(_KVProblemWithXOrStopPressed, { x }), kv::DialogKind::Warning);
}

bool OKToDoX(const QString& text, int helpContext)
{
    return kv::askOkCancel(_KVPleaseConfirm, text, kv::DialogKind::Question, helpContext);
}

bool AssumeTextFileXIsInUnicodeQ(const QString& fileName)
{
    // A false reply, including the console presenter's default No, means single-byte texts.
    return kv::askYesNo(_KVWarning,
        Format(QStringLiteral("Were the texts of this list, such as %s, in Unicode? (No: single-byte texts)"), { fileName }));
}

QString YesorNo(bool value)
{
    return value ? _KVYesAsWord : _KVNoAsWord;
}

void SavedOK(const QString& fileName)
{
    kv::showMessage(_KVSaved, Format(_KVXSavedOK, { fileName }));
}

void FailedToSave(const QString& fileName)
{
    kv::showError(Format(_KVFailedToSaveX, { fileName }), _KVError);
}

void NoPreferredLanguageButSetTo(const QString& languageName)
{
    kv::showMessage(
        _KVWarning, Format(_KVNoPreferredLanguageButSetTo, { languageName }), kv::DialogKind::Warning);
}

void FileIsEmpty(const QString& fileName, const QString& caption)
{
    // An empty caption falls back to the warning caption.
    kv::showMessage(caption.isEmpty() ? _KVWarning : caption, Format(_KVXIsEmpty, { fileName }),
        kv::DialogKind::Warning);
}

void NoFontsAvailableForLanguage(const QString& languageName)
{
    kv::showMessage(
        _KVWarning, Format(_KVNoFontsAvailableForLanguage, { languageName }), kv::DialogKind::Warning);
}
