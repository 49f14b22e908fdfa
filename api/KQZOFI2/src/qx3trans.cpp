// The administration entries of check-in, check-out, item access, the list
// of checked-out items and library transactions. Each checks its session,
// describes its item id or user name, fills its block and dispatches; the
// operations check the values.
#include "fientblk.h"
#include "kqzfmtrans.h"

namespace {

using kqz::api::ItemIdEntry;
using kqz::api::kString;
using kqz::api::PointerEntry;
using kqz::api::ValueEntry;

} // namespace

KQZ_BEGIN_C

KQZAPI LONG Qx3CheckInItem(SIMSESSION *hSession, char *pitemidItem, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return ItemIdEntry<CHECKINITEMDATA>("CheckInItem", FM_FN_CHECKINITEM, false, hSession, pitemidItem, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3CheckOutItem(SIMSESSION *hSession, char *pitemidItem, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return ItemIdEntry<CHECKOUTITEMDATA>("CheckOutItem", FM_FN_CHECKOUTITEM, true, hSession, pitemidItem, pAsyncCtl,
                                         pRC);
}

KQZAPI LONG Qx3ChangeItemAccess(SIMSESSION *hSession, ITEM *hItem, USHORT usAccessLevel, ASYNCCTLSTRUCT *pAsyncCtl,
                                RCSTRUCT *pRC)
{
    return ValueEntry<CHANGEITEMACCESSDATA>("ChangeItemAccess", FM_FN_CHANGEITEMACCESS, hSession, pAsyncCtl, pRC,
                                            [&](CHANGEITEMACCESSDATA &b) {
                                                b.hItem = hItem;
                                                b.usAccessLevel = usAccessLevel;
                                            });
}

KQZAPI LONG Qx3ListCheckedOutItems(SIMSESSION *hSession, char *pszUserName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return PointerEntry("ListCheckedOutItems", FM_FN_LISTCHECKEDOUTITEMS, hSession, &LISTCHECKEDOUTDATA::pszUserName,
                        pszUserName, {kString, FM_RC_USERNAME_ARG, false}, pAsyncCtl, pRC);
}

KQZAPI LONG Qx3StartTransaction(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return kqz::api::BareEntry<STARTTRANSACTIONDATA>("StartTransaction", FM_FN_STARTTRANSACTION, hSession, pAsyncCtl,
                                                     pRC);
}

KQZAPI LONG Qx3EndTransaction(SIMSESSION *hSession, USHORT usAction, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return ValueEntry<ENDTRANSACTIONDATA>("EndTransaction", FM_FN_ENDTRANSACTION, hSession, pAsyncCtl, pRC,
                                          [&](ENDTRANSACTIONDATA &b) { b.usAction = usAction; });
}

KQZ_END_C
