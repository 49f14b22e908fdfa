// The administration and query entries of the catalogue lookups. Each checks
// its session, fills its block and dispatches; the operations check the
// values.
#include "fientblk.h"
#include "kqzfmlookup.h"

using kqz::api::RunBlockEntry;

KQZ_BEGIN_C

KQZAPI LONG Qx3ListAttrs(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunBlockEntry<LISTATTRSDATA>("ListAttrs", FM_FN_LISTATTRS, hSession, pAsyncCtl, pRC, [](LISTATTRSDATA &) {});
}

KQZAPI LONG Qx3ListAttrNames(SIMSESSION *hSession, USHORT usAttributeId, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunBlockEntry<LISTATTRNAMESDATA>("ListAttrNames", FM_FN_LISTATTRNAMES, hSession, pAsyncCtl, pRC,
                                            [&](LISTATTRNAMESDATA &b) { b.usAttributeId = usAttributeId; });
}

KQZAPI LONG Qx3ListClassNames(SIMSESSION *hSession, USHORT usClassId, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunBlockEntry<LISTCLASSNAMESDATA>("ListClassNames", FM_FN_LISTCLASSNAMES, hSession, pAsyncCtl, pRC,
                                             [&](LISTCLASSNAMESDATA &b) { b.usClassId = usClassId; });
}

KQZAPI LONG Qx3ListClassViewNames(SIMSESSION *hSession, USHORT usViewId, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunBlockEntry<LISTVIEWNAMESDATA>("ListViewNames", FM_FN_LISTVIEWNAMES, hSession, pAsyncCtl, pRC,
                                            [&](LISTVIEWNAMESDATA &b) { b.usViewId = usViewId; });
}

KQZAPI LONG Qx3QueryClassPriv(SIMSESSION *hSession, USHORT usClassType, USHORT usID, ASYNCCTLSTRUCT *pAsyncCtl,
                              RCSTRUCT *pRC)
{
    return RunBlockEntry<QUERYCLASSPRIVDATA>("QueryClassPriv", FM_FN_QUERYCLASSPRIV, hSession, pAsyncCtl, pRC,
                                             [&](QUERYCLASSPRIVDATA &b) {
                                                 b.usClassType = usClassType;
                                                 b.usID = usID;
                                             });
}

KQZ_END_C
