// Recaster7: alters or filters lots of text files in one run.
#include "tool_tables.h"
#include "recaster_window.h"
#include "input_dialog.h"
#include "kv_startup.h"

int main(int argc, char** argv)
{
    return kv::runUtilityProgram(
        ttRecaster,
        [] {
            auto* form = new TFormRecaster;
            // The input dialog asks for the tag divider of a run.
            generalInputDlg();
            return form;
        },
        argc, argv);
}
