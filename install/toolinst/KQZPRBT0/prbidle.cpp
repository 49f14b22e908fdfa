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
KQZAPI ULONG prb5(void)
{
    return ERROR_INVALID_FUNCTION;
}
KQZAPI ULONG prb6(void)
{
    return ERROR_INVALID_FUNCTION;
}
KQZAPI ULONG prb7(void)
{
    return ERROR_INVALID_FUNCTION;
}
KQZAPI ULONG prb8(void)
{
    return ERROR_INVALID_FUNCTION;
}
KQZAPI ULONG prb9(void)
{
    return ERROR_INVALID_FUNCTION;
}
KQZAPI ULONG prb10(void)
{
    return ERROR_INVALID_FUNCTION;
}
KQZAPI ULONG prb11(void)
{
    return ERROR_INVALID_FUNCTION;
}
KQZAPI ULONG prb12(void)
{
    return ERROR_INVALID_FUNCTION;
}

} // extern "C"
