// The search template notebook: where an advanced search is composed.
#include "srform.h"

namespace kqz::srad {

HWND DisplaySearchTemplate(SrFormEntry &)
{
    return 0;
}
HWND CopyExistingSearch(SrFormEntry &)
{
    return 0;
}
void SrSetReplacedId(HWND, const char *) {}
const char *SrQueryReplacedId(HWND)
{
    return nullptr;
}
std::string SrQuerySavedTitle(HWND)
{
    return {};
}
void SrSetCloseWithoutAsking(HWND) {}
SrFormEntry *SrQueryEntry(HWND)
{
    return nullptr;
}

} // namespace kqz::srad
