// The idle problem-reporting tool (module KQZPRBT0): the tool's entries,
// which accept every registration and every record and write nothing. PRB
// OFF puts it in the tool's place, so reporting goes on without a log.

#include "kqzprb.h"

extern "C" {

KQZAPI ULONG prb1(const char * /*pszComponent*/, const char * /*pszProduct*/)
{
    return NO_ERROR;
}
KQZAPI ULONG prb2(void)
{
    return NO_ERROR;
}
KQZAPI ULONG prb3(const PRBRECORD * /*pRecord*/)
{
    return NO_ERROR;
}
KQZAPI ULONG prb4(const PRBRECORD * /*pRecord*/)
{
    return NO_ERROR;
}

// Reserved entries, as the tool answers them.
#define KQZ_PRB_RESERVED(n)            \
    KQZAPI ULONG prb##n(void)          \
    {                                  \
        return ERROR_INVALID_FUNCTION; \
    }
KQZ_PRB_RESERVED(5)
KQZ_PRB_RESERVED(6)
KQZ_PRB_RESERVED(7)
KQZ_PRB_RESERVED(8)
KQZ_PRB_RESERVED(9)
KQZ_PRB_RESERVED(10)
KQZ_PRB_RESERVED(11)
KQZ_PRB_RESERVED(12)
#undef KQZ_PRB_RESERVED

} // extern "C"
