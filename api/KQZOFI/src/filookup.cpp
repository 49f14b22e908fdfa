// The simple-library entries of the catalogue lookups and of the session
// type. Each checks its session, fills its block and dispatches; the values
// are the operation's to check, but for the list option, whose other bits
// mean the lowest one.
#include "fientblk.h"
#include "kqzfmlookup.h"

using kqz::api::RunBlockEntry;

KQZ_BEGIN_C

KQZAPI LONG ZarUdiGetSessionType(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunBlockEntry<GETSESSIONTYPEDATA>("GetSessionType", FM_FN_GETSESSIONTYPE, hSession, pAsyncCtl, pRC,
                                             [](GETSESSIONTYPEDATA &) {});
}

KQZAPI LONG ZarUdiListClasses(SIMSESSION *hSession, ULONG fClassOptions, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunBlockEntry<LISTCLASSESDATA>(
        "ListClasses", FM_FN_LISTCLASSES, hSession, pAsyncCtl, pRC, [&](LISTCLASSESDATA &b) {
            b.fClassOptions = (fClassOptions & ~FM_LISTCLASSES_WITH_ATTRS) ? FM_LISTCLASSES_WITH_ATTRS : fClassOptions;
        });
}

KQZAPI LONG ZarUdiListClassViews(SIMSESSION *hSession, USHORT usClassId, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunBlockEntry<LISTCLASSVIEWSDATA>("ListClassViews", FM_FN_LISTCLASSVIEWS, hSession, pAsyncCtl, pRC,
                                             [&](LISTCLASSVIEWSDATA &b) { b.usClassId = usClassId; });
}

KQZAPI LONG ZarUdiGetClassInfo(SIMSESSION *hSession, USHORT usClassType, USHORT usID, ASYNCCTLSTRUCT *pAsyncCtl,
                               RCSTRUCT *pRC)
{
    return RunBlockEntry<GETCLASSINFODATA>("GetClassInfo", FM_FN_GETCLASSINFO, hSession, pAsyncCtl, pRC,
                                           [&](GETCLASSINFODATA &b) {
                                               b.usClassType = usClassType;
                                               b.usID = usID;
                                           });
}

KQZAPI LONG ZarUdiGetAttrInfo(SIMSESSION *hSession, USHORT usAttributeId, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunBlockEntry<GETATTRINFODATA>("GetAttrInfo", FM_FN_GETATTRINFO, hSession, pAsyncCtl, pRC,
                                          [&](GETATTRINFODATA &b) { b.usAttributeId = usAttributeId; });
}

KQZAPI LONG ZarUdiGetIndexClassView(SIMSESSION *hSession, USHORT usClassId, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunBlockEntry<GETINDEXCLASSVIEWDATA>("GetIndexClassView", FM_FN_GETINDEXCLASSVIEW, hSession, pAsyncCtl, pRC,
                                                [&](GETINDEXCLASSVIEWDATA &b) { b.usClassId = usClassId; });
}

KQZAPI LONG ZarUdiSetIndexClassView(SIMSESSION *hSession, USHORT usClassId, USHORT usClassViewId,
                                    ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunBlockEntry<SETINDEXCLASSVIEWDATA>("SetIndexClassView", FM_FN_SETINDEXCLASSVIEW, hSession, pAsyncCtl, pRC,
                                                [&](SETINDEXCLASSVIEWDATA &b) {
                                                    b.usClassId = usClassId;
                                                    b.usClassViewId = usClassViewId;
                                                });
}

KQZ_END_C
