// The session check-out list as logon and logoff use it: logon lists free
// entries and the user's permanent check-outs, logoff checks in what open
// references still hold and frees the list.
#include "fipint.h"

#include "kqzfmcheckout.h"
#include "kqzfmutil.h"

#include "kqzlcord.h"

namespace kqz::fip {

USHORT CheckoutAddFreeEntries(QX3SESSION *s, USHORT usCount)
{
    for (USHORT i = 0; i < usCount; ++i)
        if (const USHORT rc = FmAddCheckOutEntry(s, nullptr); rc != 0)
            return rc;
    return 0;
}

USHORT CheckoutAddPermanent(QX3SESSION *s, const char *pszItemId)
{
    return FmAddCheckOutEntry(s, pszItemId);
}

USHORT CheckoutCheckInHeld(QX3SESSION *s, PLIBSESSION pLib, RCSTRUCT *pRC, ULONG *pcCheckedIn)
{
    *pcCheckedIn = 0;
    for (ITEMCHECKOUTLIST *e = s->pItemCheckOutList; e; e = e->pNext) {
        // Items checked out for good stay checked out; free entries hold nothing.
        if (e->sPermRefCount != 0 || e->sRefCount == FM_FREE_REFCOUNT || (e->sRefCount == 0 && !e->hOpenItem))
            continue;
        const USHORT rc = LibCheckIn(pLib, FM_CHECKIN_MODE_LISTED, e->szItemID, e->hOpenItem ? 1u : 0u);
        if (rc != 0) {
            (void)ReturnExtError(s, FM_RC_LIBCLIENT_FAILED, "LibCheckIn", rc, pRC);
            return FM_RC_LIBCLIENT_FAILED;
        }
        ++*pcCheckedIn;
    }
    return 0;
}

void CheckoutFreeList(QX3SESSION *s)
{
    FmFreeCheckOutList(s);
}

} // namespace kqz::fip
