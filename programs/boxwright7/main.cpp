// Boxwright7: file operations on one file, one folder or a folder tree.
#include "My_types.h"
#include "boxwrightU.h"
#include "kv_startup.h"

int main(int argc, char** argv)
{
    return kv::runUtilityProgram(
        ttBoxwright, [] { return new TFormBoxwright; }, argc, argv);
}
