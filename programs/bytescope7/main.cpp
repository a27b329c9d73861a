// Bytescope7: the bytes and characters of any file, in colour.
#include "tool_tables.h"
#include "bytescope_window.h"
#include "kv_startup.h"

int main(int argc, char** argv)
{
    return kv::runUtilityProgram(
        ttBytescope, [] { return new TFormBytescope; }, argc, argv);
}
