// The stop list that collocates and patterns leave out: the hub says whether
// the running tool wants one and names its file; the lemmatiser library holds
// it once loaded, for every list of the tool.
#include "zudoverance_holder.h"

#include "dialog_routines.h"
#include "resource_strings.h"
#include "current_tool.h"
#include "kv_format.h"
#include "kv_lemmatiser.h"
#include "kvhub7.h"

#include <QFileInfo>

bool T_WholeLinewiseHolder::LoadStopListIfWanted()
{
    StopListProblem.clear();
    const int tool = int(current_tool_var);
    bool inUse = GetLemmaMatchStopWanted(tool, llStop);
    if (inUse && !ListLoaded(tool, llStop)) {
        const QString name = GetLemmaMatchStopFilename(tool, llStop);
        if (name.isEmpty())
            StopListProblem = Format(_KVCouldnTFindFileS, { _KVStopList });
        else if (!QFileInfo(name).isFile())
            StopListProblem = Format(_KVCouldnTFindFileS, { name });
        else if (LoadedOne(tool, name, llStop, {}, false, uint32_t(int32_t(TextSettings().lang.lcid))) <= 0)
            StopListProblem = Format(_KVFailedToReadX, { name });
        inUse = StopListProblem.isEmpty();
        kv::Global_stopLemmaMatchLoaded[size_t(llStop)] = inUse;
        if (!inUse && !fStopListProblemShown) {
            fStopListProblemShown = true;
            kv::showError(StopListProblem);
        }
    }
    fSettings.stopListWanted = inUse ? 1 : 0;
    Using_Stoplist = inUse;
    return inUse;
}
