// What the container's parts share inside the module, and the two seams a
// program may set: where the list and the item counts come from (a test
// stands in for a slow or failing library, or for privileges, with them).
#ifndef KQZ_WBINT_H
#define KQZ_WBINT_H

#include "kqzowb.h"

#include <functional>
#include <string>
#include <vector>

namespace kqz::wb {

inline constexpr const char *kSource = "KQZOWB";

// Counts the items of the work basket uid: 0 with *count, or the code.
using CountFn = std::function<ULONG(SIMSESSION *, const char *uid, ULONG *count)>;
CountFn &CountHook();
// An empty function gives the library's counts back.
KQZAPI void SetCountSource(CountFn fn);
// Where the list thread takes the work baskets from (GetListOfWorkbaskets
// unless set), and the same for it.
using ListFn = std::function<ULONG(SIMSESSION *, ULONG *count, WBLISTENTRY **list)>;
ListFn &ListHook();
KQZAPI void SetListSource(ListFn fn);

// Logs a problem: msg with the failing call's name and code when one is given.
void Log(int line, uint32_t msg, ULONG rc, const char *call = nullptr);

ULONG CountItems(SIMSESSION *s, const char *uid, ULONG *count);
// The count of each work basket as decimal text, in the order of uids; the
// first failure is logged and ends the pass, and the baskets from there on
// get an empty text (they keep what they showed).
std::vector<std::string> FetchCounts(SIMSESSION *s, const std::vector<std::string> &uids);

} // namespace kqz::wb

#endif
