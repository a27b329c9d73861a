// Boxwright7: file operations on one file, one folder or a folder tree.
#include "tool_tables.h"
#include "boxwright_window.h"
#include "kv_startup.h"

int main(int argc, char** argv)
{
    return kv::runUtilityProgram(
        ttBoxwright, [] { return new TFormBoxwright; }, argc, argv);
}
