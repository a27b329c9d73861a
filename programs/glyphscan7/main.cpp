// Glyphscan7: character and n-gram counts over texts, and converted copies.
#include "tool_tables.h"
#include "input_dialog.h"
#include "glyphscan_window.h"
#include "kv_startup.h"
#include "kv_suite_mutex.h"
#include "tool_registration.h"

int main(int argc, char** argv)
{
    // The controller holds the suite's lock while it runs; without it the
    // controller is started before the window is made. The handle stays open
    // for the program's life.
    const int suiteMutex = SuiteMutexExists(QString::fromUtf16(kKelvaneToolsMutexName));
    return kv::runUtilityProgram(
        ttGlyphscan,
        [suiteMutex] {
            if (suiteMutex == 0)
                StartTool(ttController);
            auto* form = new TFormGlyphscan;
            generalInputDlg();
            return form;
        },
        argc, argv);
}
