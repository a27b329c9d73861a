// Recaster7: alters or filters lots of text files in one run.
#include "My_types.h"
#include "RecasterU.h"
#include "generalInput_dlgU.h"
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
