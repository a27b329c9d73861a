#pragma once
// Unit: Kvane_error_dlgs_1 (the runtime's message boxes and questions)
// The runtime's dialog routines. Every message box and question of the suite goes
// through here; the routines never touch widgets themselves but hand each dialog to
// the installed presenter: the message-box presenter in a program, the console
// presenter when no GUI is installed, or a ScriptedDialogs object in a test.
#include <QString>

#include <cstddef>
#include <deque>
#include <vector>

namespace kv {

// What a dialog is about; decides the icon a presenter shows.
enum class DialogKind { Information, Warning, Error, Question };

// The buttons a dialog offers.
// YesNoAll offers Yes, No, Yes to all and No to all; YesToAllCancel Yes to all
// (the default) and Cancel; YesIgnoreAll Yes, Ignore, No to all and Yes to all
// (a question asked once per hit of a long task).
enum class DialogButtons { Ok, OkCancel, YesNo, YesNoCancel, YesNoAll, YesToAllCancel, YesIgnoreAll };

// The button the user chose.
enum class DialogAnswer { Ok, Cancel, Yes, No, YesToAll, NoToAll, Ignore };

struct DialogRequest {
    DialogKind kind = DialogKind::Information;
    DialogButtons buttons = DialogButtons::Ok;
    QString caption;
    QString text;
    int helpContext = 0; // the help topic of the dialog, 0 for none
    // Return (the default button) gives the safe answer instead of the first
    // button: for questions whose Yes deletes or replaces the user's files.
    bool safeDefault = false;
};

// The answer to give when nobody can be asked: the button that changes nothing
// (OK for a plain message, No for yes/no, Cancel where Cancel is offered).
DialogAnswer safeAnswer(DialogButtons buttons);

// True when the answer is one of the buttons offered.
bool answerFits(DialogButtons buttons, DialogAnswer answer);

// Shows dialogs. Each call returns one of the buttons the request offers.
class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;
    // A message with an OK button; returns when it has been closed.
    virtual void showMessage(const DialogRequest& request) = 0;
    // Yes or No.
    virtual DialogAnswer askYesNo(const DialogRequest& request) = 0;
    // Yes, No or Cancel.
    virtual DialogAnswer askYesNoCancel(const DialogRequest& request) = 0;
    // OK or Cancel.
    virtual DialogAnswer askOkCancel(const DialogRequest& request) = 0;
    // Yes, No, Yes to all or No to all. A presenter without such a box asks Yes or No.
    virtual DialogAnswer askYesNoAll(const DialogRequest& request) { return askYesNo(request); }
    // The other sets of buttons (request.buttons says which). A presenter without
    // such a box gives the safe answer.
    virtual DialogAnswer askChoice(const DialogRequest& request) { return safeAnswer(request.buttons); }
};

// The presenter used when none is installed: writes every dialog to stderr and
// answers with safeAnswer(), so a program without a GUI never waits and never
// agrees to anything.
class ConsolePresenter : public DialogPresenter {
public:
    void showMessage(const DialogRequest& request) override;
    DialogAnswer askYesNo(const DialogRequest& request) override;
    DialogAnswer askYesNoCancel(const DialogRequest& request) override;
    DialogAnswer askOkCancel(const DialogRequest& request) override;
};

// Installs a presenter (not owned; it must outlive its installation) and returns
// the one installed before. nullptr brings back the console presenter.
DialogPresenter* setDialogPresenter(DialogPresenter* presenter);
DialogPresenter& dialogPresenter();

// Hands a request to the installed presenter by its buttons; the answer is
// always one of the buttons offered.
DialogAnswer presentDialog(const DialogRequest& request);

// Test hook: while it lives it is the installed presenter. Answers are queued in
// advance and handed out in order, one per question; every dialog shown is
// recorded. A question with no queued answer, or whose next queued answer is not
// one of its buttons, is recorded as unexpected, reported on stderr and answered
// with the safe answer, so a test never blocks.
class ScriptedDialogs : public DialogPresenter {
public:
    struct Shown {
        DialogRequest request;
        DialogAnswer answer;
        bool unexpected;
    };

    ScriptedDialogs();
    ~ScriptedDialogs() override;
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // Queues the answer for the next question still unanswered.
    ScriptedDialogs& answer(DialogAnswer next);

    const std::vector<Shown>& shown() const { return shown_; }
    // Number of dialogs recorded as unexpected.
    std::size_t unexpected() const;
    // Queued answers no question has taken yet.
    std::size_t pendingAnswers() const { return answers_.size(); }

    void showMessage(const DialogRequest& request) override;
    DialogAnswer askYesNo(const DialogRequest& request) override;
    DialogAnswer askYesNoCancel(const DialogRequest& request) override;
    DialogAnswer askOkCancel(const DialogRequest& request) override;
    DialogAnswer askYesNoAll(const DialogRequest& request) override;
    DialogAnswer askChoice(const DialogRequest& request) override;

private:
    DialogAnswer take(const DialogRequest& request, DialogButtons buttons);

    DialogPresenter* previous_;
    std::deque<DialogAnswer> answers_;
    std::vector<Shown> shown_;
};

// General dialogs for callers without a routine of their own.
void showMessage(const QString& caption, const QString& text, DialogKind kind = DialogKind::Information);
void showError(const QString& text, const QString& caption = QString());
// True when the user answers Yes.
bool askYesNo(
    const QString& caption, const QString& text, DialogKind kind = DialogKind::Question, int helpContext = 0);
// Yes, No or Cancel.
DialogAnswer askYesNoCancel(
    const QString& caption, const QString& text, DialogKind kind = DialogKind::Question, int helpContext = 0);
// True when the user answers OK.
bool askOkCancel(
    const QString& caption, const QString& text, DialogKind kind = DialogKind::Question, int helpContext = 0);

} // namespace kv

// The runtime's named dialogs.

// A value that should be a number is not one; `what` says which (the caller
// formats it, e.g. the word and the offending cell).
void InvalidNumber(const QString& what);
// The input word-list text is missing.
void WordlistTXTFilenameNeeded();
// No usable output file name was given.
void OutputFilenameNeeded();
// Reading or processing `x` failed or the user stopped it.
void ProblemWithXOrStopPressed(const QString& x);
// Asks OK/Cancel whether to do what `text` describes; true on OK.
bool OKToDoX(const QString& text, int helpContext = 0);
// A list in a layout that is no longer current: were its texts (such as
// fileName) in Unicode? True on Yes.
bool AssumeTextFileXIsInUnicodeQ(const QString& fileName);
// The text of a Boolean in settings summaries: "yes" or "no".
QString YesorNo(bool value);

// The language settings' dialogs.
// The file was saved.
void SavedOK(const QString& fileName);
// The file could not be saved.
void FailedToSave(const QString& fileName);
// No language is marked as the main one; the suite works in `languageName`.
void NoPreferredLanguageButSetTo(const QString& languageName);
// The file holds no bytes (a warning, captioned `caption`, or "Warning" when empty).
void FileIsEmpty(const QString& fileName, const QString& caption = QString());
// No installed font writes the language.
void NoFontsAvailableForLanguage(const QString& languageName);
