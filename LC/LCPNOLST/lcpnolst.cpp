// The workstation element store (kqzlcst.h).
#include "kqzlcst.h"

namespace kqz::lcst {

// Answers the element store's calls with no store behind them: connecting and creating an element
// fail, retrieving finds nothing, and the list calls report success without doing anything. No
// state is kept and no input is looked at, so the order of calls does not matter. Handle outputs
// are nulled when given, so a caller is not left with an old handle.
APIRET LstConnectListMgr(const char *, const char *, const char *, ULONG, LSTSESSION **ppStore)
{
    if (ppStore)
        *ppStore = nullptr;
    return kRcNoMemory;
}
APIRET LstDisconnectListMgr(LSTSESSION *)
{
    return NO_ERROR;
}
APIRET LstCreateElement(LSTSESSION *, ULONG, ULONG, ULONG, LSTELEMHANDLE **ppElement)
{
    if (ppElement)
        *ppElement = nullptr;
    return kRcNoStore;
}
APIRET LstRetrieveElement(LSTLIST *, ULONG, const char *, ULONG, ULONG, ULONG, LSTELEMHANDLE **ppElement)
{
    if (ppElement)
        *ppElement = nullptr;
    return kRcNotFound;
}
APIRET LstFreeElement(LSTELEMHANDLE *, ULONG)
{
    return kRcNoElement;
}
APIRET LstUpdateElement(LSTELEMHANDLE *)
{
    return kRcNoElement;
}
// Succeeds for whatever handle it gets, while freeing, updating or keying an element answers
// kRcNoElement.
APIRET LstGiveElement(LSTELEMHANDLE *, PID)
{
    return NO_ERROR;
}
APIRET LstSetElementKey(LSTELEMHANDLE *, const char *)
{
    return kRcNoElement;
}
LSTLIST *LstQueryCatalogHandle(LSTSESSION *)
{
    return nullptr;
}
APIRET LstCreateList(LSTSESSION *, const char *, ULONG, ULONG)
{
    return NO_ERROR;
}
APIRET LstDeleteList(LSTSESSION *, const char *)
{
    return NO_ERROR;
}
// NO_ERROR comes with a null list here, so success does not prove a usable handle.
APIRET LstOpenList(LSTSESSION *, const char *, LSTLIST **ppList)
{
    if (ppList)
        *ppList = nullptr;
    return NO_ERROR;
}
APIRET LstCloseList(LSTLIST *)
{
    return NO_ERROR;
}
APIRET LstInsertElement(LSTLIST *, LSTELEMHANDLE *)
{
    return NO_ERROR;
}
APIRET LstRemoveElementFromCatalog(LSTLIST *, const char *)
{
    return NO_ERROR;
}
APIRET LstAttachElementDescription(LSTELEMHANDLE *, void *, ULONG)
{
    return NO_ERROR;
}
// The offset does not lead back to the element: ElementAt turns 0, like other offsets, into null.
uint32_t ElementOffset(const LSTELEMHANDLE *)
{
    return 0;
}
LSTELEMHANDLE *ElementAt(LSTSESSION *, uint32_t)
{
    return nullptr;
}
APIRET FreeDaemonParts(LSTSESSION *)
{
    return kRcNoStore;
}

} // namespace kqz::lcst
