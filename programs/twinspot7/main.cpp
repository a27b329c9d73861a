// Twinspot7: word pairs that differ by one letter, a swap or an anagram.
#include "tool_tables.h"
#include "kv_startup.h"
#include "column_row_chooser.h"
#include "twinspot_window.h"

int main(int argc, char** argv)
{
    return kv::runUtilityProgram(
        ttTwinspot,
        [] {
            // The chooser is a form of its own beside the main window.
            auto* chooser = new TFormChooseColsAndRows;
            return new TFormTwinspot(chooser);
        },
        argc, argv);
}
