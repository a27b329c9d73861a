#pragma once
// The one place where Recaster7's window meets the conversion engine. The window fills the
// link once per confirmed run (BeginRun with the run's plan) and then hands it every file
// found: FilterFile first when a filter is active, ConvertFile when the file was not taken by
// the filter. The link turns the engine's answers into result rows.
//
// MakeRecasterEngineLink() gives the link to the engine built into the program; tests hand
// the window a link of their own.
#include "kv_dates.h"
#include "recaster_setup.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace recaster {

// The outcome of one file, as the results grid shows it.
enum class FileResult { Failed, Unsure, Unchanged, LooksOK };

struct TConvertedOutput {
    QString fileName;
    int changes = 0;
};

struct TFileOutcome {
    FileResult result = FileResult::Failed;
    QVector<TConvertedOutput> outputs; // one per file written (LooksOK)
    QString reason; // why the file failed or stayed unsure (may be empty)
    QStringList notes; // further rows about the file (a skipped language, a name clash)
};

// What the run tells the window while it works.
struct TRunCallbacks {
    std::function<bool(int percent)> thisProgress;
    std::function<bool(int percent)> overallProgress;
    std::function<void(int n, int total)> lemmaProgress;
    // Asks about one rule hit: the context and the rule; answers a modal result.
    std::function<int(const QString& context, const QString& rule)> confirmRule;
};

class TRecasterEngineLink {
public:
    virtual ~TRecasterEngineLink() = default;
    // False when the link has no engine to run (the run is then refused with a message).
    virtual bool available() const = 0;
    // The services the run set-up needs (file loading, rule making).
    virtual TSetUpServices services() = 0;
    // Takes the plan of a confirmed run; clears the copy counter and subtitle lists.
    virtual void BeginRun(const TRunPlan& plan, const TRunCallbacks& callbacks) = 0;
    // True when the filter took the file (it is then not converted). `problem` says what went
    // wrong with it (a failed copy, a moved file whose source stayed), else it is emptied.
    virtual bool FilterFile(const QString& fullName, QString& problem) = 0;
    virtual TFileOutcome ConvertFile(const QString& fullName, const QString& rootFolder,
        const QString& targetFolder, kv::TDateTime fileTime)
        = 0;
    // After the last file: the subtitle master pass; the number of unconverted files copied.
    virtual int FinishRun() = 0;
};

std::unique_ptr<TRecasterEngineLink> MakeRecasterEngineLink();

} // namespace recaster
