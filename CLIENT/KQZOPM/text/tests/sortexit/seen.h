// What the sample sort exit module was last called with, read through its
// TocSortSeen entry.
#ifndef KQZ_PMTEXT_SORTEXIT_SEEN_H
#define KQZ_PMTEXT_SORTEXIT_SEEN_H

#include "kqzpmux.h"

#include <dlfcn.h>

#include <string>

struct SortExitSeen {
    bool ok = false;
    int calls = 0;
    USHORT count = 0, call = 0, attrs = 0;
    std::string ids, values, user; // ids and the first item's texts comma-separated
};

inline SortExitSeen ReadSortExitSeen(void *module)
{
    using Seen = void (*)(int *, USHORT *, USHORT *, USHORT *, char *, char *, char *, size_t);
    SortExitSeen s;
    auto seen = reinterpret_cast<Seen>(module ? dlsym(module, "TocSortSeen") : nullptr);
    if (!seen)
        return s;
    char ids[128], values[128], user[128];
    seen(&s.calls, &s.count, &s.call, &s.attrs, ids, values, user, sizeof ids);
    s.ok = true;
    s.ids = ids;
    s.values = values;
    s.user = user;
    return s;
}

#endif
