/*
 * Makes the global tool-pages list on first request, and frees it by resetting the pointer.
 */
#include "tool_pages.h"

TToolPages* ToolPages = nullptr;

namespace kv {

void createToolPages()
{
    if (!ToolPages)
        ToolPages = new TToolPages;
}

void freeToolPages()
{
    delete ToolPages;
    ToolPages = nullptr;
}

} // namespace kv
