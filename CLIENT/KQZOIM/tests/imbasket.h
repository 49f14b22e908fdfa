// The id of a work basket the session's user sees, by its name: what the
// walks that fill a basket read back through a session of their own.
#ifndef KQZ_IMBASKET_H
#define KQZ_IMBASKET_H

#include "kqzaumem.h"
#include "kqzowb.h"

#include <string>

namespace kqz::imtest {

// "" when the user sees no basket of that name.
inline std::string BasketId(SIMSESSION *s, const char *name)
{
    ULONG n = 0;
    WBLISTENTRY *list = nullptr;
    std::string id;
    if (GetListOfWorkbaskets(s, &n, &list) == 0)
        for (ULONG i = 0; i < n; ++i)
            if (std::string(list[i].szName) == name)
                id = list[i].uid;
    if (list)
        DA_FREE(list);
    return id;
}

} // namespace kqz::imtest

#endif
