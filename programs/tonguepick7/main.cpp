// Tonguepick7: the languages the suite works in, with fonts by character set.
#include "ChooseOrAddKVLanguage7.h"
#include "My_types.h"
#include "font_stuff.h"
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
