// Bytescope7: the bytes and characters of any file, in colour.
#include "My_types.h"
#include "bytescopeU.h"
#include "kv_startup.h"

int main(int argc, char** argv)
{
    return kv::runUtilityProgram(
        ttBytescope, [] { return new TFormBytescope; }, argc, argv);
}
