#pragma once
// Steps the pages of the Boxwright7 window share, for the window's own files only. The
// window (TFormBoxwright, boxwright_window.h) is one class: its frame (construction, page
// switching, running state, shared member steps) is in boxwright_window.cpp, and each page's
// actions are in a file of their own, boxwright_<page>_page.cpp. Each Go action is where its
// page's engine is called; the controls it reads are the members of the page's section in
// boxwright_window.h. A page file includes this header and takes these names in with
//
//   using namespace kv::boxwright;

#include "codepages.h"
#include "kv_format.h"
#include "kv_text_stringlist.h"
#include "dialog_routines.h"
#include "resource_strings.h"
#include "tool_tables.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>

namespace kv::boxwright {

// Lines shown at most in a message that lists files.
inline constexpr int kListedInMessage = 20;

// The first lines of a list for a message, with "etc." when there are more.
inline QString firstLines(const QStringList& lines)
{
    QStringList shown = lines.mid(0, kListedInMessage);
    if (lines.size() > kListedInMessage)
        shown << _KVEtc;
    return shown.join(QStringLiteral("\r\n"));
}

// The masks of a filter entry: "Text files (*.txt)" gives "*.txt"; an entry without
// parentheses is taken as masks itself.
inline QString FileFilterWithinFilterText(const QString& text)
{
    const qsizetype open = text.lastIndexOf(u'(');
    const qsizetype close = text.lastIndexOf(u')');
    if (open < 0 || close < open)
        return text.trimmed();
    return text.mid(open + 1, close - open - 1).trimmed();
}

// The whole text of a file, read as lines by the suite's rule for texts; false when unreadable.
inline bool readWholeText(const QString& fileName, QString& text, QString& error)
{
    kv::TPossiblyDodgyTextStringlist lines;
    if (!lines.LoadFromFile(fileName, kv::CP_ACP, &error))
        return false;
    text = lines.Text();
    return true;
}

// True when the file may be written: it does not exist, or the user agrees to replace it.
inline bool mayWriteOutput(const QString& fileName, int helpContext)
{
    if (!QFileInfo::exists(fileName))
        return true;
    return kv::askYesNo(Tool_Name(ttBoxwright),
        fileName + QStringLiteral("\r\n") + Format(_KVAreYouSureYouWantToS, { _KVReplace }),
        kv::DialogKind::Warning, helpContext);
}

// An error box with OK and Help.
inline void errorBoxWithHelp(const QString& text, int helpContext)
{
    kv::DialogRequest r;
    r.kind = kv::DialogKind::Error;
    r.caption = _KVError;
    r.text = text;
    r.helpContext = helpContext;
    kv::dialogPresenter().showMessage(r);
}

} // namespace kv::boxwright
