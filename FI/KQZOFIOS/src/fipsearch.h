// What the search shares with its tests: the text of a criterion composed
// with the caller's filters, as the library server receives it.
#ifndef KQZ_FIPSEARCH_H
#define KQZ_FIPSEARCH_H

#include "kqzfmsearch.h"

#include <string>

namespace kqz::fip {

std::string ComposeSearchText(const char *pszSearch, USHORT usTypeFilter, ULONG fWipFilter, USHORT usSuspendFilter);

} // namespace kqz::fip

#endif
