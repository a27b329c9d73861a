// Tonguepick7: the languages the suite works in, with fonts by character set.
#include "language_window.h"
#include "tool_tables.h"
#include "installed_fonts.h"
#include "kv_startup.h"

int main(int argc, char** argv)
{
    const int result = kv::runUtilityProgram(
        ttTonguepick,
        [] {
            // The installed fonts are listed once, before the window offers them.
            CreateOrFreeFontLists(1);
            EnumerateFontsByCharset();
            return new TFormChooseLangs;
        },
        argc, argv);
    CreateOrFreeFontLists(0);
    return result;
}
