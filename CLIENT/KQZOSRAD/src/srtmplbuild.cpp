// A saved search into the template and the form, and the template's pages
// into a saved search.
#include "srformint.h"

namespace kqz::srad {

HWND CopyExistingSearch(SrFormEntry &)
{
    return 0;
}

ULONG DisplayExistingSearchForm(SrFormEntry &)
{
    return 6640;
}

void BuildAndReply(NotebookData &, ULONG) {}

} // namespace kqz::srad
