// The session check-out list as logon and logoff use it, until the session
// check-out list of the core is linked in: a session then keeps no list, so
// nothing is listed at logon and nothing is held at logoff.
#include "fipint.h"

namespace kqz::fip {

USHORT CheckoutAddFreeEntries(QX3SESSION *, USHORT)
{
    return 0;
}

USHORT CheckoutAddPermanent(QX3SESSION *, const char *)
{
    return 0;
}

USHORT CheckoutCheckInHeld(QX3SESSION *, PLIBSESSION, RCSTRUCT *, ULONG *pcCheckedIn)
{
    *pcCheckedIn = 0;
    return 0;
}

void CheckoutFreeList(QX3SESSION *s)
{
    s->pItemCheckOutList = nullptr;
}

} // namespace kqz::fip
