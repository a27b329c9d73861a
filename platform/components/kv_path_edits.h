#pragma once
// File-name and folder-name edits: a line edit with a browse button and an
// optional label, and the file dialogs behind them. Every dialog goes through
// one replaceable hook, so tests answer dialogs in advance and never block.
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QToolButton;

namespace kv {

enum class FileDialogMode { Open, Save, Folder };

struct FileDialogRequest {
    FileDialogMode mode = FileDialogMode::Open;
    QWidget* parent = nullptr;
    QString title;
    QString initialPath; // a folder, or a file whose folder is shown
    QStringList filters; // Qt form, e.g. "Text files (*.txt)"; unused for folders
    QString selectedFilter;
};

struct FileDialogResult {
    bool accepted = false;
    QString path;
    QString selectedFilter;
};

using FileDialogHook = std::function<FileDialogResult(const FileDialogRequest&)>;

// Replaces the file dialogs (an empty function brings back the real ones).
void setFileDialogHook(FileDialogHook hook);
// Shows a file or folder dialog through the hook, or the real dialog.
FileDialogResult runFileDialog(const FileDialogRequest& request);

// Turns a filter written as "Text files (*.txt)|*.txt|All files (*.*)|*.*|"
// (description and patterns in turn, patterns separated by ';') into Qt's filter
// list {"Text files (*.txt)", "All files (*)"}: the description loses its own
// trailing parenthesised patterns, the patterns follow in parentheses, "*.*"
// becomes "*", a description without patterns is dropped and an empty one is
// replaced by the patterns.
QStringList qtFiltersFromFilterString(const QString& filter);

// A default extension without its leading dot: ".txt" and "txt" give "txt".
QString normalisedDefaultExtension(const QString& extension);

// The file name with "." + extension appended when its last path component has
// no dot at all; unchanged otherwise, or when the name or extension is empty.
QString withDefaultExtension(const QString& fileName, const QString& extension);

// The common part of the path edits: label, line edit and browse button.
class PathEdit : public QWidget {
    Q_OBJECT
public:
    explicit PathEdit(QWidget* parent = nullptr);

    QString labelText() const;
    // The label stands left of the edit; an empty text hides it.
    void setLabelText(const QString& text);

    QString text() const;
    void setText(const QString& text);

    QString dialogTitle() const { return title_; }
    void setDialogTitle(const QString& title) { title_ = title; }
    // Where the dialog opens when the edit is empty.
    QString initialFolder() const { return initialFolder_; }
    void setInitialFolder(const QString& folder) { initialFolder_ = folder; }

    QLabel* label() const { return label_; }
    QLineEdit* lineEdit() const { return edit_; }
    QToolButton* browseButton() const { return button_; }

    // Shows the dialog; when it is accepted the chosen name goes into the edit.
    // Returns whether it was accepted.
    bool browse();

signals:
    void textChanged(const QString& text);
    // After the dialog closed: whether a name was chosen.
    void dialogExecuted(bool accepted);

protected:
    virtual FileDialogRequest dialogRequest() const = 0;
    // The name the edit takes from an accepted dialog.
    virtual QString acceptedName(const FileDialogResult& result) { return result.path; }
    QString startPath() const;

private:
    QLabel* label_;
    QLineEdit* edit_;
    QToolButton* button_;
    QString title_;
    QString initialFolder_;
};

} // namespace kv

// A file-name edit: open or save dialog, filters, a default extension.
class TElFileNameEdit : public kv::PathEdit {
    Q_OBJECT
public:
    enum DialogKind { dkOpen, dkSave };

    explicit TElFileNameEdit(QWidget* parent = nullptr);

    QString FileName() const { return text(); }
    void setFileName(const QString& name) { setText(name); }

    DialogKind dialogKind() const { return kind_; }
    void setDialogKind(DialogKind kind) { kind_ = kind; }

    // The filter in "description|patterns|..." form (see kv::qtFiltersFromFilterString).
    QString filter() const { return filter_; }
    void setFilter(const QString& filter);
    QStringList qtFilters() const { return qtFilters_; }
    // The filter chosen in the dialog, counted from 1; 0 when there is none.
    int filterIndex() const { return filterIndex_; }
    void setFilterIndex(int index) { filterIndex_ = index; }

    // Stored without the leading dot (".txt" and "txt" both give "txt").
    QString defaultExt() const { return defaultExt_; }
    void setDefaultExt(const QString& extension) { defaultExt_ = kv::normalisedDefaultExtension(extension); }

protected:
    kv::FileDialogRequest dialogRequest() const override;
    // Save: the default extension is added to a name without one. Open: it is
    // added only when the name as chosen does not exist and the name with it does.
    QString acceptedName(const kv::FileDialogResult& result) override;

private:
    DialogKind kind_ = dkOpen;
    QString filter_;
    QStringList qtFilters_;
    int filterIndex_ = 1;
    QString defaultExt_;
};

// A folder-name edit: its dialog chooses a folder.
class TElFolderNameEdit : public kv::PathEdit {
    Q_OBJECT
public:
    explicit TElFolderNameEdit(QWidget* parent = nullptr);
    QString Folder() const { return text(); }
    void setFolder(const QString& folder) { setText(folder); }

protected:
    kv::FileDialogRequest dialogRequest() const override;
};

// The suite's folder chooser: a labelled folder edit whose Execute asks for a folder.
class TMyOpenFolderDialog : public TElFolderNameEdit {
    Q_OBJECT
public:
    explicit TMyOpenFolderDialog(QWidget* parent = nullptr);

    // Asks for a folder; true (and Folder() is the choice) when one was chosen.
    bool Execute() { return browse(); }

    // True when the edit names an existing file or folder; otherwise asks with
    // Execute and is true when the choice exists.
    bool ChosenExistingFileOrFolder();
};
