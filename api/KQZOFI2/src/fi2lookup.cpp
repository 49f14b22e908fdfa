// The administration and query entries of the catalogue lookups. Each checks
// its session, fills its block and dispatches; the operations check the
// values.
#include "kqzentry.h"
#include "kqzfmlookup.h"

using kqz::api::BareEntry;
using kqz::api::ValueEntry;

KQZ_BEGIN_C

KQZAPI LONG Qx3ListAttrs(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return BareEntry<LISTATTRSDATA>("ListAttrs", FM_FN_LISTATTRS, hSession, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3ListAttrNames(SIMSESSION *hSession, USHORT usAttributeId, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return ValueEntry<LISTATTRNAMESDATA>("ListAttrNames", FM_FN_LISTATTRNAMES, hSession, pAsyncCtl, pRC,
                                         [&](LISTATTRNAMESDATA &b) { b.usAttributeId = usAttributeId; });
}

KQZAPI LONG Qx3ListClassNames(SIMSESSION *hSession, USHORT usClassId, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return ValueEntry<LISTCLASSNAMESDATA>("ListClassNames", FM_FN_LISTCLASSNAMES, hSession, pAsyncCtl, pRC,
                                          [&](LISTCLASSNAMESDATA &b) { b.usClassId = usClassId; });
}

KQZAPI LONG Qx3ListClassViewNames(SIMSESSION *hSession, USHORT usViewId, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return ValueEntry<LISTVIEWNAMESDATA>("ListViewNames", FM_FN_LISTVIEWNAMES, hSession, pAsyncCtl, pRC,
                                         [&](LISTVIEWNAMESDATA &b) { b.usViewId = usViewId; });
}

KQZAPI LONG Qx3QueryClassPriv(SIMSESSION *hSession, USHORT usClassType, USHORT usID, ASYNCCTLSTRUCT *pAsyncCtl,
                              RCSTRUCT *pRC)
{
    return ValueEntry<QUERYCLASSPRIVDATA>("QueryClassPriv", FM_FN_QUERYCLASSPRIV, hSession, pAsyncCtl, pRC,
                                          [&](QUERYCLASSPRIVDATA &b) {
                                              b.usClassType = usClassType;
                                              b.usID = usID;
                                          });
}

KQZ_END_C
