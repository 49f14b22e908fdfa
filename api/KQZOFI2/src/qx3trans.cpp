// The administration entries of check-in, check-out, item access, the list
// of checked-out items and library transactions. Each checks its session,
// describes its item id or user name, fills its block and dispatches; the
// operations check the values.
#include "fientblk.h"
#include "kqzfmtrans.h"

namespace {

using kqz::api::Describe;
using kqz::api::DescribeBlock;
using kqz::api::ItemIdEntry;
using kqz::api::PlatformSession;
using kqz::api::RunBlockEntry;
using kqz::api::RunEntry;
using kqz::api::SessionCheck;

constexpr auto kNoChecks = []() -> USHORT { return 0; };
constexpr ULONG kString = 0;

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
    return RunBlockEntry<CHANGEITEMACCESSDATA>("ChangeItemAccess", FM_FN_CHANGEITEMACCESS, hSession, pAsyncCtl, pRC,
                                               [&](CHANGEITEMACCESSDATA &b) {
                                                   b.hItem = hItem;
                                                   b.usAccessLevel = usAccessLevel;
                                               });
}

KQZAPI LONG Qx3ListCheckedOutItems(SIMSESSION *hSession, char *pszUserName, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    LISTCHECKEDOUTDATA block{};
    PARMDESC desc[] = {DescribeBlock(block), Describe(kString, FM_RC_USERNAME_ARG, false, &block.pszUserName)};
    return RunEntry("ListCheckedOutItems", FM_FN_LISTCHECKEDOUTITEMS, desc, 2, hSession, pAsyncCtl, pRC,
                    SessionCheck::Ordinary, kNoChecks, [&] {
                        block.cbStruct = LISTCHECKEDOUTDATA_SIZE;
                        block.pSession = static_cast<QX3SESSION *>(PlatformSession(hSession));
                        block.pszUserName = pszUserName;
                        block.pAsyncCtl = pAsyncCtl;
                        block.pRC = pRC;
                    });
}

KQZAPI LONG Qx3StartTransaction(SIMSESSION *hSession, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunBlockEntry<STARTTRANSACTIONDATA>("StartTransaction", FM_FN_STARTTRANSACTION, hSession, pAsyncCtl, pRC,
                                               [](STARTTRANSACTIONDATA &) {});
}

KQZAPI LONG Qx3EndTransaction(SIMSESSION *hSession, USHORT usAction, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunBlockEntry<ENDTRANSACTIONDATA>("EndTransaction", FM_FN_ENDTRANSACTION, hSession, pAsyncCtl, pRC,
                                             [&](ENDTRANSACTIONDATA &b) { b.usAction = usAction; });
}

KQZ_END_C
