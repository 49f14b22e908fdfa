// Item-part operations on the workstation element store (kqzlcpart.h).
#include "kqzlcpart.h"

extern "C" {

KQZAPI APIRET LibAllocateItemPart(LibSessionBlock *, ULONG, ULONG, ULONG, LSTELEMHANDLE **ppElement)
{
    if (ppElement)
        *ppElement = nullptr;
    return LCERR_PART_NOT_ELEMENT;
}
KQZAPI APIRET LibFindItemPart(LibSessionBlock *, const char *, const char *, ULONG, ULONG, ULONG, ULONG,
                              LSTELEMHANDLE **ppElement)
{
    if (ppElement)
        *ppElement = nullptr;
    return LCERR_PART_NOT_ELEMENT;
}
KQZAPI APIRET LibNameItemPart(LibSessionBlock *, LSTELEMHANDLE *, const char *, const char *, ULONG)
{
    return LCERR_PART_NOT_ELEMENT;
}
KQZAPI APIRET LibSaveItemPart(LibSessionBlock *, LSTELEMHANDLE *)
{
    return LCERR_PART_NOT_ELEMENT;
}
KQZAPI APIRET LibXtractItemPartStorage(LSTELEMHANDLE *, void **ppStorage)
{
    if (ppStorage)
        *ppStorage = nullptr;
    return LCERR_PART_NO_STORAGE;
}
KQZAPI APIRET LibSetItemPartStorage(LibSessionBlock *, LSTELEMHANDLE *, void *)
{
    return LCERR_PART_NO_STORAGE;
}
KQZAPI APIRET LibXtractItemPartLength(LSTELEMHANDLE *, ULONG *pulLength)
{
    if (pulLength)
        *pulLength = 0;
    return LCERR_PART_NO_LENGTH;
}
KQZAPI APIRET LibFreeItemPart(LibSessionBlock *, ULONG, LSTELEMHANDLE *)
{
    return LCERR_PART_NOT_ELEMENT;
}
KQZAPI APIRET LibResizeItemPart(LibSessionBlock *, LSTELEMHANDLE **, ULONG)
{
    return LCERR_PART_NOT_ELEMENT;
}
KQZAPI APIRET LibQueryCache(void)
{
    return NO_ERROR;
}
KQZAPI APIRET LibRemoveItemPart(void)
{
    return NO_ERROR;
}

} // extern "C"
