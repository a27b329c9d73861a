// The statistics list's rows as chosen texts.
#include "chosen_texts_exchange.h"
#include "text_statistics.h"

#include <QFileInfo>

// Only the name, folder, size and date of the formatted row are carried over. The folder is empty
// when the stored name holds no '/', and each record gets fw_ok and folderIndex -1.
TChosenFileDetailsFullRec TStatsEntry::DataAsChosenFileRec() const
{
    const TOne_text_stats_rec full = DataFormatted();
    TChosenFileDetailsFullRec d;
    const QFileInfo info(full.filename);
    d.base.name = info.fileName();
    d.folderName = full.filename.contains('/') ? info.path() : QString();
    d.base.size = int64_t(full.text_size);
    d.base.julianDate = full.textual_date;
    d.base.wanted = fw_ok;
    d.base.folderIndex = -1;
    return d;
}

// Stops at the first row that is not a TStatsEntry or that AddIfNotInAlready refuses, answering
// false; rows added before that stay in the list.
bool TKVStatsList::BuildKVFileDetails(TKVFileDetails* list) const
{
    if (!list)
        return false;
    for (int32_t i = 0; i < Count(); ++i) {
        const auto* entry = dynamic_cast<const TStatsEntry*>(Items(i));
        if (!entry)
            return false;
        const TChosenFileDetailsFullRec d = entry->DataAsChosenFileRec();
        if (!list->AddIfNotInAlready(d.base, d.folderName))
            return false;
    }
    return true;
}
