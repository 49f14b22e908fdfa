// Sort exits of the folder listing as a site would write them, for the
// tests: one reverses the class's items, one leaves them all out, one
// refuses, one hands back an array that names one entry twice. Each keeps
// what it was called with for the tests to read.
#include "kqzpmux.h"

#include <string>
#include <utility>
#include <vector>

namespace {

struct Seen {
    int calls = 0;
    USHORT count = 0, call = 0, attrs = 0;
    std::vector<USHORT> attrIds;
    std::vector<std::string> firstValues;
    std::string user;
};
Seen g_seen;

void Keep(UXUSERSTRUCT *items, USHORT count, const char *user, USHORT call)
{
    ++g_seen.calls;
    g_seen.count = count;
    g_seen.call = call;
    g_seen.user = user ? user : "";
    g_seen.attrIds.clear();
    g_seen.firstValues.clear();
    if (count == 0)
        return;
    const UXATTRTABLE *t = items[0].pAttrTable;
    g_seen.attrs = t->usNumAttrs;
    for (USHORT i = 0; i < t->usNumAttrIds; ++i)
        g_seen.attrIds.push_back(t->pusAttrIds[i]);
    for (USHORT i = 0; i < t->usNumAttrs; ++i)
        g_seen.firstValues.push_back(items[0].ppszValues[i] ? items[0].ppszValues[i] : "(null)");
}

} // namespace

extern "C" {

__attribute__((visibility("default"))) USHORT TocSortReverse(SIMSESSION *, HWND, UXUSERSTRUCT *items, USHORT count,
                                                             const char *user, USHORT call)
{
    Keep(items, count, user, call);
    for (USHORT i = 0, j = count ? static_cast<USHORT>(count - 1) : 0; i < j; ++i, --j)
        std::swap(items[i], items[j]);
    return 0;
}

__attribute__((visibility("default"))) USHORT TocSortExcludeAll(SIMSESSION *, HWND, UXUSERSTRUCT *items, USHORT count,
                                                                const char *user, USHORT call)
{
    Keep(items, count, user, call);
    for (USHORT i = 0; i < count; ++i)
        items[i].fExclude = 1;
    return 0;
}

// Reverses the array, then refuses: the listing keeps its own order.
__attribute__((visibility("default"))) USHORT TocSortRefuse(SIMSESSION *h, HWND owner, UXUSERSTRUCT *items,
                                                            USHORT count, const char *user, USHORT call)
{
    TocSortReverse(h, owner, items, count, user, call);
    return 1;
}

__attribute__((visibility("default"))) USHORT TocSortTwice(SIMSESSION *, HWND, UXUSERSTRUCT *items, USHORT count,
                                                           const char *user, USHORT call)
{
    Keep(items, count, user, call);
    if (count > 1)
        items[count - 1] = items[0];
    return 0;
}

// What the last call was given: calls so far, count, sixth argument, attributes, their ids
// (comma-separated), the first item's texts (comma-separated) and the user id.
__attribute__((visibility("default"))) void TocSortSeen(int *calls, USHORT *count, USHORT *call, USHORT *attrs,
                                                        char *ids, char *values, char *user, size_t cb)
{
    *calls = g_seen.calls;
    *count = g_seen.count;
    *call = g_seen.call;
    *attrs = g_seen.attrs;
    std::string a, v;
    for (USHORT id : g_seen.attrIds)
        a += (a.empty() ? "" : ",") + std::to_string(id);
    for (const std::string &s : g_seen.firstValues)
        v += (v.empty() ? "" : ",") + s;
    snprintf(ids, cb, "%s", a.c_str());
    snprintf(values, cb, "%s", v.c_str());
    snprintf(user, cb, "%s", g_seen.user.c_str());
}
}
