/*
 * Provides path edits: a label, a line edit and a browse button that opens a file or folder dialog
 * and writes the chosen path back. PathEdit::browse asks the subclass for a FileDialogRequest and
 * passes it to runFileDialog. runFileDialog uses an installed hook when one is set and Qt's static
 * file dialogs otherwise. The subclass then turns the result into the edit's text. The file edit
 * converts pipe-separated filter strings into Qt filters, keeps a 1-based filter index across
 * dialogs and adds a default extension where fitting.
 */
#include "kv_path_edits.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QToolButton>

namespace kv {

namespace {

FileDialogHook& dialogHook()
{
    // One hook serves the whole program; while it is an empty function, Qt's own dialogs are used.
    static FileDialogHook hook;
    return hook;
}

} // namespace

void setFileDialogHook(FileDialogHook hook)
{
    dialogHook() = std::move(hook);
}

FileDialogResult runFileDialog(const FileDialogRequest& request)
{
    // A set hook answers every request, so no Qt dialog opens.
    if (dialogHook())
        return dialogHook()(request);
    FileDialogResult result;
    switch (request.mode) {
    case FileDialogMode::Open:
    case FileDialogMode::Save: {
        // This is a copy of the wanted filter, which the dialog overwrites with the filter the
        // user ended on.
        QString selected = request.selectedFilter;
        const QString filters = request.filters.join(QStringLiteral(";;"));
        result.path = request.mode == FileDialogMode::Open
            ? QFileDialog::getOpenFileName(
                request.parent, request.title, request.initialPath, filters, &selected)
            : QFileDialog::getSaveFileName(
                request.parent, request.title, request.initialPath, filters, &selected);
        result.selectedFilter = selected;
        break;
    }
    case FileDialogMode::Folder:
        result.path = QFileDialog::getExistingDirectory(request.parent, request.title, request.initialPath);
        break;
    }
    // Accepted means only that a path came back; a cancelled Qt dialog gives an empty path.
    result.accepted = !result.path.isEmpty();
    return result;
}

QStringList qtFiltersFromFilterString(const QString& filter)
{
    // This strips a trailing parenthesised pattern list from a description so it is not repeated:
    // 'Text files (*.txt)' becomes 'Text files'.
    static const QRegularExpression trailingPatterns(QStringLiteral("\\s*\\([^()]*\\)\\s*$"));
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList result;
    // Parts alternate between description and patterns, and an unpaired last part is dropped.
    // 'Text (*.txt)|*.txt;*.log|All|*.*' gives 'Text (*.txt *.log)' and 'All (*)'.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString pattern = p.trimmed();
            if (pattern.isEmpty())
                continue;
            patterns << (pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern);
        }
        // A pair with no usable pattern yields no filter.
        if (patterns.isEmpty())
            continue;
        QString description = parts[i];
        description.remove(trailingPatterns);
        description = description.trimmed();
        const QString joined = patterns.join(QLatin1Char(' '));
        // An empty description falls back to the patterns, so '|*.txt' gives '*.txt (*.txt)'.
        if (description.isEmpty())
            description = joined;
        result << description + QStringLiteral(" (") + joined + QLatin1Char(')');
    }
    return result;
}

QString normalisedDefaultExtension(const QString& extension)
{
    QString e = extension.trimmed();
    // Every leading dot is removed, so both '..txt' and ' .txt ' give 'txt'.
    while (e.startsWith(QLatin1Char('.')))
        e.remove(0, 1);
    return e;
}

QString withDefaultExtension(const QString& fileName, const QString& extension)
{
    const QString ext = normalisedDefaultExtension(extension);
    // The name is left unchanged when it is empty, when there is no extension, or when it ends in
    // a folder slash.
    if (fileName.isEmpty() || ext.isEmpty() || fileName.endsWith(QLatin1Char('/')))
        return fileName;
    const QString last = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    // Any dot in the last part counts as an extension, so 'report.v2' and '.profile' stay as they
    // are. With extension txt, 'dir.d/report' becomes 'dir.d/report.txt'; only '/' separates
    // folders here.
    if (last.contains(QLatin1Char('.')))
        return fileName;
    return fileName + QLatin1Char('.') + ext;
}

PathEdit::PathEdit(QWidget* parent)
    : QWidget(parent)
    , label_(new QLabel(this))
    , edit_(new QLineEdit(this))
    , button_(new QToolButton(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(label_);
    layout->addWidget(edit_, 1);
    layout->addWidget(button_);
    // The buddy lets the label's hot key move focus to the edit.
    label_->setBuddy(edit_);
    label_->hide();
    button_->setText(QStringLiteral("..."));
    button_->setToolTip(tr("Browse"));
    // Focus given to this widget passes on to the line edit.
    setFocusProxy(edit_);
    connect(edit_, &QLineEdit::textChanged, this, &PathEdit::textChanged);
    connect(button_, &QToolButton::clicked, this, [this] { browse(); });
}

QString PathEdit::labelText() const
{
    return label_->text();
}

void PathEdit::setLabelText(const QString& text)
{
    label_->setText(text);
    label_->setVisible(!text.isEmpty());
}

QString PathEdit::text() const
{
    return edit_->text();
}

void PathEdit::setText(const QString& text)
{
    edit_->setText(text);
}

QString PathEdit::startPath() const
{
    const QString current = text().trimmed();
    // An empty or blank edit starts the dialog in initialFolder_.
    return current.isEmpty() ? initialFolder_ : current;
}

bool PathEdit::browse()
{
    FileDialogRequest request = dialogRequest();
    request.parent = this;
    const FileDialogResult result = runFileDialog(request);
    // The path is checked again because a hook may report accepted with no path.
    const bool accepted = result.accepted && !result.path.isEmpty();
    if (accepted)
        setText(acceptedName(result));
    // The signal is emitted after the text is set, and also with false when the dialog is
    // cancelled.
    emit dialogExecuted(accepted);
    return accepted;
}

} // namespace kv

TElFileNameEdit::TElFileNameEdit(QWidget* parent)
    : kv::PathEdit(parent)
{
}

void TElFileNameEdit::setFilter(const QString& filter)
{
    filter_ = filter;
    qtFilters_ = kv::qtFiltersFromFilterString(filter);
}

kv::FileDialogRequest TElFileNameEdit::dialogRequest() const
{
    kv::FileDialogRequest request;
    request.mode = kind_ == dkSave ? kv::FileDialogMode::Save : kv::FileDialogMode::Open;
    request.title = dialogTitle();
    request.initialPath = startPath();
    request.filters = qtFilters_;
    // filterIndex_ is 1-based; 0 or a number past the last filter selects none.
    if (filterIndex_ >= 1 && filterIndex_ <= qtFilters_.size())
        request.selectedFilter = qtFilters_[filterIndex_ - 1];
    return request;
}

QString TElFileNameEdit::acceptedName(const kv::FileDialogResult& result)
{
    // The chosen filter must match exactly; a filter not in qtFilters_ leaves the index as it was.
    const qsizetype chosenFilter = qtFilters_.indexOf(result.selectedFilter);
    if (chosenFilter >= 0)
        filterIndex_ = int(chosenFilter) + 1;
    const QString withExt = kv::withDefaultExtension(result.path, defaultExt_);
    // For saving, the name always gets the default extension when it has none.
    if (kind_ == dkSave)
        return withExt;
    // For opening, the extended name is used only when the name as chosen does not exist but the
    // extended one does. For example, 'data' becomes 'data.txt' when only data.txt exists.
    if (!QFileInfo::exists(result.path) && QFileInfo::exists(withExt))
        return withExt;
    return result.path;
}

TElFolderNameEdit::TElFolderNameEdit(QWidget* parent)
    : kv::PathEdit(parent)
{
}

kv::FileDialogRequest TElFolderNameEdit::dialogRequest() const
{
    kv::FileDialogRequest request;
    request.mode = kv::FileDialogMode::Folder;
    request.title = dialogTitle();
    request.initialPath = startPath();
    return request;
}

TMyOpenFolderDialog::TMyOpenFolderDialog(QWidget* parent)
    : TElFolderNameEdit(parent)
{
}

bool TMyOpenFolderDialog::ChosenExistingFileOrFolder()
{
    const QString current = Folder().trimmed();
    // A current folder that already exists is accepted without running Execute.
    if (!current.isEmpty() && QFileInfo::exists(current))
        return true;
    // Otherwise Execute must succeed and Folder must then name an existing path.
    return Execute() && QFileInfo::exists(Folder());
}
