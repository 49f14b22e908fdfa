// The simple-library entries of items and open-attribute handles. Each
// checks its session and its own values, fills its block and dispatches.
//
// ZarUdiCreateItem copies the caller's attribute list and packs the value
// texts behind it, so that an asynchronous run carries its own copy and the
// caller's list is never written; a store that the library asks to try again
// (7243) is dispatched again outside a transaction, at most three times.
#include "fientblk.h"
#include "kqzfmitem.h"
#include "kqzfmlookup.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

using kqz::api::Describe;
using kqz::api::DescribeBlock;
using kqz::api::RunBlockEntry;

namespace {

constexpr ULONG kItemIdLength = FM_ITEM_ID_SIZE;
constexpr int kMostDispatches = 3;

// An entry whose block names one item by its id: the id is described beside
// the block, and the block is set with the session and the caller's results.
template <typename Block, ULONG kSize, typename Checks, typename Set>
LONG RunItemIdEntry(const char *pszName, ULONG ulFunction, bool fIdRequired, SIMSESSION *hSession,
                    const char *pszItemID, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC, Checks &&checks,
                    Set &&set) noexcept
{
    Block block{};
    PARMDESC desc[] = {DescribeBlock(block),
                       Describe(kItemIdLength, FM_RC_BAD_ITEM_ID_ARG, fIdRequired, &block.pszItemID)};
    return kqz::api::RunEntry(pszName, ulFunction, desc, static_cast<ULONG>(std::size(desc)), hSession, pAsyncCtl, pRC,
                              kqz::api::SessionCheck::Ordinary, checks, [&] {
                                  block.cbStruct = kSize;
                                  block.pSession = static_cast<QX3SESSION *>(kqz::api::PlatformSession(hSession));
                                  block.pszItemID = pszItemID;
                                  set(block);
                                  block.pAsyncCtl = pAsyncCtl;
                                  block.pRC = pRC;
                              });
}

USHORT NoChecks()
{
    return 0;
}

USHORT AttrIdGiven(USHORT usAttributeId)
{
    return usAttributeId == 0 ? FM_RC_ATTR_NOT_FOUND : 0;
}

} // namespace

KQZ_BEGIN_C

KQZAPI LONG ZarUdiOpenItemAttr(SIMSESSION *hSession, const char *pszItemID, USHORT usClassId, ULONG ulAccessLevel,
                               ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunItemIdEntry<OPENITEMATTRDATA, OPENITEMATTRDATA_SIZE>("OpenItemAttr", FM_FN_OPENITEMATTR, false, hSession,
                                                                   pszItemID, pAsyncCtl, pRC, NoChecks,
                                                                   [&](OPENITEMATTRDATA &b) {
                                                                       b.usClassId = usClassId;
                                                                       b.ulAccessLevel = ulAccessLevel;
                                                                   });
}

KQZAPI LONG ZarUdiReadAttr(SIMSESSION *hSession, ITEM *hItem, USHORT usAttributeId, ASYNCCTLSTRUCT *pAsyncCtl,
                           RCSTRUCT *pRC)
{
    return RunBlockEntry<READATTRDATA>(
        "ReadAttr", FM_FN_READATTR, hSession, pAsyncCtl, pRC, [&] { return AttrIdGiven(usAttributeId); },
        [&](READATTRDATA &b) {
            b.hItem = hItem;
            b.usAttributeId = usAttributeId;
        });
}

KQZAPI LONG ZarUdiWriteAttr(SIMSESSION *hSession, ITEM *hItem, USHORT usAttributeId, const char *pszAttributeValue,
                            ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    WRITEATTRDATA block{};
    PARMDESC desc[] = {DescribeBlock(block), Describe(0, FM_RC_BAD_ATTR_VALUE_ARG, false, &block.pszAttributeValue)};
    return kqz::api::RunEntry(
        "WriteAttr", FM_FN_WRITEATTR, desc, static_cast<ULONG>(std::size(desc)), hSession, pAsyncCtl, pRC,
        kqz::api::SessionCheck::Ordinary, [&] { return AttrIdGiven(usAttributeId); },
        [&] {
            block.cbStruct = WRITEATTRDATA_SIZE;
            block.pSession = static_cast<QX3SESSION *>(kqz::api::PlatformSession(hSession));
            block.hItem = hItem;
            block.usAttributeId = usAttributeId;
            block.pszAttributeValue = pszAttributeValue;
            block.pAsyncCtl = pAsyncCtl;
            block.pRC = pRC;
        });
}

KQZAPI LONG ZarUdiSaveAttr(SIMSESSION *hSession, ITEM *hItem, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunBlockEntry<SAVEATTRDATA>("SaveAttr", FM_FN_SAVEATTR, hSession, pAsyncCtl, pRC,
                                       [&](SAVEATTRDATA &b) { b.hItem = hItem; });
}

KQZAPI LONG ZarUdiCloseAttr(SIMSESSION *hSession, ITEM *hItem, ULONG ulDisposition, ASYNCCTLSTRUCT *pAsyncCtl,
                            RCSTRUCT *pRC)
{
    return RunBlockEntry<CLOSEATTRDATA>("CloseAttr", FM_FN_CLOSEATTR, hSession, pAsyncCtl, pRC, [&](CLOSEATTRDATA &b) {
        b.hItem = hItem;
        b.ulDisposition = ulDisposition;
    });
}

KQZAPI LONG ZarUdiChangeIndexClass(SIMSESSION *hSession, ITEM *hItem, USHORT usClassId, ASYNCCTLSTRUCT *pAsyncCtl,
                                   RCSTRUCT *pRC)
{
    return RunBlockEntry<CHANGEINDEXCLASSDATA>("ChangeIndexClass", FM_FN_CHANGEINDEXCLASS, hSession, pAsyncCtl, pRC,
                                               [&](CHANGEINDEXCLASSDATA &b) {
                                                   b.hItem = hItem;
                                                   b.usClassId = usClassId;
                                               });
}

KQZAPI LONG ZarUdiCreateItem(SIMSESSION *hSession, USHORT usItemType, USHORT usIndexClass, USHORT usNumOfAttrs,
                             const ATTRLISTSTRUCT *pAttributeList, ULONG ulAccessControl, ASYNCCTLSTRUCT *pAsyncCtl,
                             RCSTRUCT *pRC)
{
    try {
        if (USHORT rc = CheckSession(hSession); rc != 0)
            return kqz::api::RefuseEntry(rc, pRC);
        // The private copies: the list, and the values packed one after another.
        std::vector<ATTRLISTSTRUCT> list;
        std::vector<char> values;
        if (pAttributeList) {
            const size_t cb = usNumOfAttrs ? size_t{usNumOfAttrs} * sizeof(ATTRLISTSTRUCT) : 1;
            if (sCheckPointer(pAttributeList, static_cast<ULONG>(cb), FM_PTR_DATA) != 0)
                return kqz::api::RefuseEntry(FM_RC_BAD_ATTR_LIST, pRC);
            list.assign(pAttributeList, pAttributeList + usNumOfAttrs);
        } else if (usNumOfAttrs != 0) {
            return kqz::api::RefuseEntry(FM_RC_BAD_ATTR_LIST, pRC);
        }
        for (const ATTRLISTSTRUCT &a : list) {
            if (!a.pszAttributeValue)
                continue;
            if (sCheckPointer(a.pszAttributeValue, 1, FM_PTR_DATA) != 0)
                return kqz::api::RefuseEntry(FM_RC_BAD_ATTR_VALUE_ARG, pRC);
            const size_t n = std::strlen(a.pszAttributeValue);
            values.insert(values.end(), a.pszAttributeValue, a.pszAttributeValue + n + 1);
        }
        CREATEITEMDATA block{};
        PARMDESC desc[] = {
            DescribeBlock(block),
            Describe(static_cast<ULONG>(list.size() * sizeof(ATTRLISTSTRUCT)), FM_RC_BAD_ATTR_LIST, false,
                     &block.pAttributeList),
            Describe(static_cast<ULONG>(values.size()), FM_RC_BAD_ATTR_LIST, false, &block.pchValueBuffer),
        };
        LONG result = 0;
        for (int i = 0; i < kMostDispatches; ++i) {
            // The operation points the copy's values into the buffer: each
            // dispatch starts again from the caller's list.
            std::vector<ATTRLISTSTRUCT> copy = list;
            block = CREATEITEMDATA{};
            block.cbStruct = CREATEITEMDATA_SIZE;
            block.pSession = static_cast<QX3SESSION *>(kqz::api::PlatformSession(hSession));
            block.usItemType = usItemType;
            block.usIndexClass = usIndexClass;
            block.usNumOfAttrs = usNumOfAttrs;
            block.pAttributeList = copy.empty() ? nullptr : copy.data();
            block.ulAccessControl = ulAccessControl;
            block.pchValueBuffer = values.empty() ? nullptr : values.data();
            block.pAsyncCtl = pAsyncCtl;
            block.pRC = pRC;
            result = kqz::api::EntryResult(RunFtn("CreateItem", FM_FN_CREATEITEM, desc,
                                                  static_cast<ULONG>(std::size(desc)), hSession, pAsyncCtl, pRC));
            if (!pRC || sCheckPointer(pRC, RCSTRUCT_SIZE, FM_PTR_WRITE) != 0 || pRC->ulExtRC != FM_EXT_RETRY_STORE)
                break;
            auto *data = static_cast<QX3SESSIONDATA *>(hSession->pvPlatformData);
            if (!data || data->bInTransaction)
                break;
            data->bTransactionError = 0;
        }
        return result;
    } catch (...) {
        return kqz::api::RefuseEntry(FM_RC_NO_MEMORY, pRC);
    }
}

KQZAPI LONG ZarUdiDeleteItem(SIMSESSION *hSession, const char *pszItemID, ASYNCCTLSTRUCT *pAsyncCtl, RCSTRUCT *pRC)
{
    return RunItemIdEntry<DELETEITEMDATA, DELETEITEMDATA_SIZE>(
        "DeleteItem", FM_FN_DELETEITEM, true, hSession, pszItemID, pAsyncCtl, pRC, NoChecks, [](DELETEITEMDATA &) {});
}

KQZAPI LONG ZarUdiGetItemInfo(SIMSESSION *hSession, const char *pszItemID, USHORT usClassId, ASYNCCTLSTRUCT *pAsyncCtl,
                              RCSTRUCT *pRC)
{
    return RunItemIdEntry<GETITEMINFODATA, GETITEMINFODATA_SIZE>(
        "GetItemInfo", FM_FN_GETITEMINFO, false, hSession, pszItemID, pAsyncCtl, pRC,
        [&] { return pszItemID ? USHORT{0} : USHORT{FM_RC_NO_ITEM_ID}; },
        [&](GETITEMINFODATA &b) { b.usClassId = usClassId; });
}

KQZ_END_C
