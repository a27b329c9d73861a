#pragma once
// The copies a run into a target folder leaves there, recognised by a later run.
//
// After a run that copies into a target folder, the window records each copy it
// wrote (source, copy, size and time) in a hidden list in the target folder. A
// later run over the same texts finds which of those copies are still as the
// earlier run left them: those, and only those, are this suite's own earlier
// copies, which the user may let the new run replace. A replaced copy is first
// set aside under a hidden folder of the target and comes back when its text
// fails to convert this time; nothing else in the target is ever touched.
#include <QList>
#include <QSet>
#include <QString>

namespace recaster {

struct TEarlierCopy {
    QString source; // the text it was made from (absolute)
    QString copy; // the copy (absolute)
    qint64 size = 0;
    qint64 modifiedMs = 0; // its last-modified time, milliseconds since the epoch
    bool operator==(const TEarlierCopy&) const = default;
};

// The hidden list and the hidden folder for set-aside copies, in a target folder.
QString earlierCopiesListName(const QString& targetFolder);
QString setAsideFolderName(const QString& targetFolder);

// The list of a target folder; empty when there is none or it cannot be read.
// Lines that are not four TAB-separated fields are skipped.
QList<TEarlierCopy> ReadEarlierCopies(const QString& targetFolder);

// Records the copies a run wrote: entries of the list for the same copies are
// replaced, the others kept when their copy is still there. The size and time
// are read from each copy now. False (with *error) when the list cannot be saved.
bool RecordCopies(const QString& targetFolder, const QList<QPair<QString, QString>>& sourceAndCopy,
    QString* error = nullptr);

// The recorded copies whose source is among `sources` (absolute names) and that
// are still inside the target, not links, and of the recorded size and time.
QList<TEarlierCopy> OwnCopiesStillThere(const QString& targetFolder, const QSet<QString>& sources);

// Moves copies aside before a run replaces them, and afterwards removes the
// ones replaced and brings back the ones whose new copy was not written.
class TSetAsideCopies {
public:
    explicit TSetAsideCopies(QString targetFolder);
    // Moves each copy under the set-aside folder (same relative path); returns
    // how many were moved. A copy that cannot be moved stays where it is.
    int SetAside(const QList<TEarlierCopy>& copies);
    // After the run: a copy written anew drops its set-aside one; any other
    // comes back to its place. Returns how many came back.
    int Finish();
    int count() const { return int(moved_.size()); }

private:
    QString target_;
    QList<QPair<QString, QString>> moved_; // copy, set-aside name
};

} // namespace recaster
