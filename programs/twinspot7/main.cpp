// Twinspot7: word pairs that differ by one letter, a swap or an anagram.
#include "My_types.h"
#include "kv_startup.h"
#include "text_format_checkerU.h"
#include "twinspotU.h"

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
