// Items: CreateItem makes an item with its name and the values of its
// class's current view in one request; DeleteItem deletes an item with its
// parts once nobody's check-out stands in the way; GetItemInfo describes an
// item's type, class, name, work status and check-out.
//
// A new item is named in the orders after its store by the buffer the store
// order fills, so all of them commit together or not at all.
#include "fipint.h"
#include "fipitemops.h"
#include "fiprows.h"
#include "kqzfmcheckout.h"
#include "kqzfmcore.h"
#include "kqzfmitem.h"
#include "kqzfmlookupops.h"
#include "kqzfmreply.h"
#include "kqzfmtoc.h"
#include "kqzfmutil.h"

#include "kqzlcord.h"
#include "kqzlcpart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kqz::fip;
using namespace kqz::fip::items;
namespace rows = kqz::fi::rows;

constexpr uint16_t kItemRowKind = 0;
constexpr uint32_t kItemRowLimit = 10000, kOneItemRow = 1;
constexpr uint32_t kTextRows = 1;
constexpr USHORT kOneRow = 1, kAllRows = 10000;
constexpr SHORT kItemReply = 1, kCheckOutReply = 2, kBlockerReply = 3;
constexpr char kNewItemId[] = "NullBlob";

constexpr uint16_t kAddRow = 1;
constexpr uint32_t kValueFlag = 1;

// Statistics query 65: who holds the item checked out as a child of theirs.
constexpr uint16_t kQueryChildBlockers = 65;
constexpr LONG kSqlChar = 452;
constexpr size_t kBlockerUserChars = 26, kBlockerUserKept = 25, kBlockerItemChars = 16;

// Discard kinds: the whole item, or an item of the class of annotations.
constexpr uint16_t kDiscardItem = 10, kDiscardAnnotated = 8;
constexpr USHORT kAnnotationClass = 7;

// The holder of a check-out row, NUL-ended.
constexpr size_t kCheckOutUserChars = SIM_USERID_SIZE - 1;
constexpr size_t kInfoUserChars = FM_ITEM_CHECKOUT_SIZE - 1;

constexpr USHORT kNoType = 0xFFFF;

// One row of query 65: the user and the item that block the delete.
struct Blocker {
    std::string user, item;
};
USHORT ProcessBlockerRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    // A row too short for both columns still blocks, naming nobody.
    if (DescribedRowWidth(usColumns, pColumns) < kBlockerUserChars + kBlockerItemChars) {
        static_cast<std::vector<Blocker> *>(pUserData)->push_back({});
        return 0;
    }
    char user[kBlockerUserChars + 1], item[kBlockerItemChars + 1];
    rows::Fixed(pRow, 0, kBlockerUserChars, user, sizeof user);
    rows::Fixed(pRow, kBlockerUserChars, kBlockerItemChars, item, sizeof item);
    TrimTrailingBlanks(user);
    static_cast<std::vector<Blocker> *>(pUserData)->push_back({std::string(user).substr(0, kBlockerUserKept), item});
    return 0;
}

// Who holds the item checked out as a child of theirs (query 65); the id is
// a bound value of the query, never part of its text.
uint16_t QueryChildBlockers(PLIBSESSION lib, const char *pszItemID)
{
    ATTRVALUELIST child{};
    child.lAttrType = kSqlChar;
    child.sLength = -1;
    child.value.pszValue = pszItemID;
    return LibStatQuery(lib, kQueryChildBlockers, kItemRowLimit, 1, 0, 1, &child);
}

bool SameUser(const char *a, const char *b)
{
    std::string x(a), y(b);
    while (!x.empty() && x.back() == ' ')
        x.pop_back();
    while (!y.empty() && y.back() == ' ')
        y.pop_back();
    return !x.empty() && x == y;
}

} // namespace

KQZ_BEGIN_C

KQZAPI USHORT CreateItem(void *pArgBlock)
{
    auto &b = *static_cast<CREATEITEMDATA *>(pArgBlock);
    RCSTRUCT *pRC = b.pRC;
    QX3SESSION *s = b.pSession;
    ClearResults(pRC);
    // The values travel packed behind the list; each entry with one points
    // at its own again. A caller inside the library that passes no buffer
    // keeps its own pointers.
    if (b.pAttributeList && b.pchValueBuffer) {
        char *next = b.pchValueBuffer;
        for (USHORT i = 0; i < b.usNumOfAttrs; ++i) {
            ATTRLISTSTRUCT &a = b.pAttributeList[i];
            if (!a.pszAttributeValue)
                continue;
            a.pszAttributeValue = next;
            next += std::strlen(next) + 1;
        }
    }
    if (b.usItemType != FM_ITEMTYPE_DOCUMENT && b.usItemType != FM_ITEMTYPE_FOLDER &&
        b.usItemType != FM_ITEMTYPE_2080 && b.usItemType != FM_ITEMTYPE_2112)
        return Done(pRC, FM_RC_BAD_ITEM_TYPE);
    if (b.usNumOfAttrs != 0 && !b.pAttributeList)
        return Done(pRC, FM_RC_ATTRS_WITHOUT_LIST);
    auto *id = static_cast<char *>(FmAllocResultBlock(FM_ITEMID_SIZE));
    if (!id)
        return Done(pRC, FM_RC_NO_MEMORY);
    std::memcpy(id, kNewItemId, sizeof kNewItemId);
    const USHORT nAttrs = b.pAttributeList ? b.usNumOfAttrs : 0;
    size_t cSystem = 0;
    for (USHORT i = 0; i < nAttrs; ++i)
        if (b.pAttributeList[i].usAttrId >= FM_FIRST_SYSTEM_ATTR)
            ++cSystem;
    const size_t cUser = nAttrs - cSystem;

    USHORT rc = 0;
    ATTRDATA *view = nullptr;
    USHORT usViewAttrs = 0, usView = 0;
    std::vector<ATTRVALUELIST> values;
    std::vector<ATTRDATA> probes; // the view attributes carrying the given values, for the entries
    if (b.usIndexClass != 0) {
        if (!FindClassInCache(s, b.usIndexClass))
            rc = FM_RC_CLASS_WITHOUT_VIEW;
        if (rc == 0)
            rc = BuildOpenAttrList(s, b.usIndexClass, &view, &usViewAttrs, &usView);
        probes.reserve(usViewAttrs);
        for (USHORT v = 0; rc == 0 && v < usViewAttrs; ++v) {
            const ATTRDATA &va = view[v];
            const ATTRLISTSTRUCT *given = nullptr;
            for (USHORT i = 0; i < nAttrs && !given; ++i)
                if (b.pAttributeList[i].usAttrId == static_cast<USHORT>(va.sConstant))
                    given = &b.pAttributeList[i];
            if (!given) {
                if (!(va.usAttrStyle & FM_STYLE_OPTIONAL))
                    rc = FM_RC_REQUIRED_VALUE;
                continue;
            }
            ATTRDATA &probe = probes.emplace_back(va);
            probe.pvData = given->pszAttributeValue;
            rc = CheckAttrValue(&probe);
            if (rc == 0) {
                ATTRVALUELIST value{};
                (void)BuildAttrValueEntry(&value, &probe);
                values.push_back(value);
            }
        }
        if (rc == 0 && values.size() < cUser)
            rc = FM_RC_ATTR_NOT_FOUND;
    }
    auto *lib = static_cast<PLIBSESSION>(GetLibSession(s, pRC));
    if (rc == 0) {
        LibItemInfoRecord r{};
        CoSetItemAttrsStoreOnly(&r, b.usItemType);
        if (const uint16_t rcLib = LibStoreItemOnly(lib, &r, b.usItemType, id); rcLib != 0)
            rc = LibFailed(s, "LibStoreItemOnly", rcLib, pRC);
    }
    if (rc == 0 && b.usIndexClass != 0) {
        if (const uint16_t rcLib =
                LibSetAttrValues(lib, kAddRow, id, usView, kValueFlag, nullptr, static_cast<uint16_t>(values.size()),
                                 values.empty() ? nullptr : values.data());
            rcLib != 0)
            rc = LibFailed(s, "LibSetAttrValues", rcLib, pRC);
    }
    for (USHORT i = 0; rc == 0 && cSystem != 0 && i < nAttrs; ++i) {
        const ATTRLISTSTRUCT &a = b.pAttributeList[i];
        LibItemInfoRecord r{};
        if (a.usAttrId == OIM_ID_ITEM_NAME) {
            r.fDescription = 1;
            std::snprintf(r.achDescription, sizeof r.achDescription, "%s",
                          a.pszAttributeValue ? a.pszAttributeValue : "");
        } else if (a.usAttrId >= OIM_ID_UID && a.usAttrId <= OIM_ID_ITEM_CREATE_TIMESTAMP &&
                   (a.usAttrId <= OIM_ID_CLASS || a.usAttrId >= OIM_ID_CHECKOUT)) {
            rc = FM_RC_READ_ONLY_ATTR;
        } else if (a.usAttrId >= FM_FIRST_SYSTEM_ATTR) {
            rc = FM_RC_ATTR_NOT_FOUND;
        }
        if (rc != 0) {
            (void)LibAbortRequest(lib);
            break;
        }
        if (const uint16_t rcLib = LibSetItemAttributes(lib, id, &r); rcLib != 0)
            rc = LibFailed(s, "LibSetItemAttributes", rcLib, pRC);
    }
    if (rc == 0) {
        DOCSSRESPONSEINFO info{};
        rc = Submitted(SubmitRequestBlock(s, FM_SUBMIT_COMMIT, FM_FN_CREATEITEM, &info, pRC), info);
    }
    FreeOpenAttrList(view);
    if (rc != 0) {
        if (FmTakeResultBlock(id))
            std::free(id);
        return Done(pRC, rc);
    }
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(id);
    return Done(pRC, 0);
}

KQZAPI USHORT DeleteItem(void *pArgBlock)
{
    auto &b = *static_cast<DELETEITEMDATA *>(pArgBlock);
    RCSTRUCT *pRC = b.pRC;
    QX3SESSION *s = b.pSession;
    ClearResults(pRC, false);
    if (!b.pszItemID)
        return Done(pRC, FM_RC_NO_ITEM_ID);
    char id[FM_ITEMID_SIZE];
    CopyItemId(id, b.pszItemID);
    auto *lib = static_cast<PLIBSESSION>(GetLibSession(s, pRC));
    if (const uint16_t rc = LibQueryItemInfo(lib, id, kItemRowKind, kItemRowLimit, kTextRows); rc != 0)
        return Done(pRC, LibFailed(s, "LibQueryItemInfo", rc, pRC));
    if (USHORT rc = QueryItemDB(lib, id, nullptr, FM_QUERYDB_CHECKOUT, pRC); rc != 0) {
        (void)LibAbortRequest(lib);
        return Done(pRC, rc);
    }
    if (const uint16_t rc = QueryChildBlockers(lib, id); rc != 0)
        return Done(pRC, LibFailed(s, "LibStatQuery", rc, pRC));
    DOCSSRESPONSEINFO info{};
    LSTELEMHANDLE *reply = nullptr;
    USHORT rc =
        Submitted(SubmitRequestBlockQuery(s, FM_SUBMIT_COMMIT_LAST, FM_FN_DELETEITEM, &info, pRC, &reply), info);

    ITEMINFOSTRUCT row{};
    row.usItemType = kNoType;
    USHORT usRows = 0;
    if (rc == 0)
        rc = ProcessQueryRows(kItemReply, reply, kOneRow, &usRows, nullptr, ProcessItemInfoRow, &row, pRC);
    if (rc == 0 && (usRows == 0 || (row.usItemType != FM_ITEMTYPE_DOCUMENT && row.usItemType != FM_ITEMTYPE_FOLDER)))
        rc = FM_RC_NO_ITEM_ID;
    char holder[kCheckOutUserChars + 1] = {};
    USHORT usCheckOuts = 0;
    if (rc == 0)
        rc =
            ProcessQueryRows(kCheckOutReply, reply, kOneRow, &usCheckOuts, nullptr, ProcessCheckedOutProc, holder, pRC);
    std::vector<Blocker> blockers;
    if (rc == 0)
        rc = ProcessQueryRows(kBlockerReply, reply, kAllRows, nullptr, nullptr, ProcessBlockerRow, &blockers, pRC);

    ITEMCHECKOUTLIST *entry = nullptr;
    bool fRemoveEntry = false, fCheckOutBlocks = false;
    const bool fCheckedOut = usCheckOuts != 0;
    const bool fOwn = fCheckedOut && SameUser(holder, s->pszUserIDSession);
    if (rc == 0 && fCheckedOut) {
        fCheckOutBlocks = !fOwn || !blockers.empty();
        if (!fCheckOutBlocks) {
            BOOL32 fFound = 0;
            rc = FmCheckOutStatus(s, id, &entry, &fFound, pRC);
            if (rc == 0 && fFound) {
                if (entry->hOpenItem == 0)
                    fRemoveEntry = true;
                else
                    fCheckOutBlocks = true;
            }
        }
    }
    if (rc == 0 && (fCheckOutBlocks || !blockers.empty())) {
        const size_t n = (fCheckOutBlocks ? 1 : 0) + blockers.size();
        auto *list = static_cast<USERACCESSSTRUCT *>(FmAllocResultBlock(n * sizeof(USERACCESSSTRUCT)));
        if (!list) {
            rc = FM_RC_NO_MEMORY;
        } else {
            size_t k = 0;
            if (fCheckOutBlocks) {
                list[k].ulStruct = USERACCESSSTRUCT_STRUCT;
                rows::Chars(holder, kCheckOutUserChars, list[k].useridCheckout, sizeof list[k].useridCheckout);
                std::memcpy(list[k].szItemID, id, FM_ITEMID_SIZE);
                ++k;
            }
            for (const Blocker &bl : blockers) {
                list[k].ulStruct = USERACCESSSTRUCT_STRUCT;
                rows::Chars(bl.user.c_str(), kBlockerUserKept, list[k].useridCheckout, sizeof list[k].useridCheckout);
                rows::Chars(bl.item.c_str(), kBlockerItemChars, list[k].szItemID, sizeof list[k].szItemID);
                ++k;
            }
            pRC->ulParam1 = reinterpret_cast<uintptr_t>(list);
            pRC->ulParam2 = n;
            rc = !blockers.empty() ? FM_RC_CHILD_BLOCKERS : 0;
            if (fCheckOutBlocks)
                rc = fOwn ? FM_RC_ALREADY_HELD_BY_SESSION : FM_RC_CHECKED_OUT_BY_OTHER;
        }
    }
    rc = FreeReply(lib, reply, rc, pRC);
    if (rc == 0) {
        char noRep[1] = {};
        const uint16_t kind = row.usIndexClass == kAnnotationClass ? kDiscardAnnotated : kDiscardItem;
        if (const uint16_t rcLib = LibDiscardBlobs(lib, kind, 0, 1, id, noRep, 0, 0, 1); rcLib != 0)
            rc = LibFailed(s, "LibDiscardBlobs", rcLib, pRC);
        if (rc == 0)
            rc = Submitted(SubmitRequestBlock(s, FM_SUBMIT_COMMIT, FM_FN_DELETEITEM, &info, pRC), info);
    }
    if (entry) {
        const USHORT rcRelease = rc == 0 && fRemoveEntry ? FmCheckOutStatusReleaseAndDelete(s, id, entry, pRC)
                                                         : FmCheckOutStatusRelease(s, id, entry, pRC);
        if (rc == 0)
            rc = rcRelease;
    }
    return Done(pRC, rc);
}

KQZAPI USHORT GetItemInfo(void *pArgBlock)
{
    auto &b = *static_cast<GETITEMINFODATA *>(pArgBlock);
    RCSTRUCT *pRC = b.pRC;
    QX3SESSION *s = b.pSession;
    ClearResults(pRC);
    if (!b.pszItemID)
        return Done(pRC, FM_RC_NO_ITEM_ID);
    char id[FM_ITEMID_SIZE];
    CopyItemId(id, b.pszItemID);
    auto *info = static_cast<ITEMINFOSTRUCT *>(FmAllocResultBlock(sizeof(ITEMINFOSTRUCT)));
    if (!info)
        return Done(pRC, FM_RC_NO_MEMORY);
    info->ulStruct = ITEMINFOSTRUCT_STRUCT;
    info->ulOpenStatus = FM_OPENSTATUS_NOT_OPEN;
    auto *lib = static_cast<PLIBSESSION>(GetLibSession(s, pRC));
    USHORT rc = 0;
    if (const uint16_t rcLib = LibQueryItemInfo(lib, id, kItemRowKind, kOneItemRow, kTextRows); rcLib != 0)
        rc = LibFailed(s, "LibQueryItemInfo", rcLib, pRC);
    BOOL32 fListed = 0;
    if (rc == 0) {
        ITEMCHECKOUTLIST *entry = nullptr;
        rc = FmCheckOutStatus(s, id, &entry, &fListed, pRC);
        if (rc == 0 && fListed) {
            if (entry->sPermRefCount != 0)
                rows::Chars(s->pszUserIDSession, kInfoUserChars, info->useridCheckout, sizeof info->useridCheckout);
            if (entry->hOpenItem != 0)
                info->ulOpenStatus = FM_OPENSTATUS_OPEN;
            rc = FmCheckOutStatusRelease(s, id, entry, pRC);
        }
        if (rc == 0 && !fListed)
            rc = QueryItemDB(lib, id, nullptr, FM_QUERYDB_CHECKOUT, pRC);
        if (rc != 0)
            (void)LibAbortRequest(lib);
    }
    DOCSSRESPONSEINFO ri{};
    LSTELEMHANDLE *reply = nullptr;
    if (rc == 0)
        rc = Submitted(SubmitRequestBlockQuery(s, FM_SUBMIT_COMMIT, FM_FN_GETITEMINFO, &ri, pRC, &reply), ri);
    if (rc == 0) {
        USHORT usRows = 0, usColumns = 0;
        rc = ProcessQueryRows(kItemReply, reply, kOneRow, &usRows, &usColumns, ProcessItemInfoRow, info, pRC);
        if (rc == 0 && (usRows == 0 || usColumns == 0))
            rc = FM_RC_ITEMINFO_NO_ITEM;
        if (rc == 0 && info->usItemType != FM_ITEMTYPE_DOCUMENT && info->usItemType != FM_ITEMTYPE_FOLDER)
            rc = FM_RC_ITEMINFO_BAD_TYPE;
    }
    if (rc == 0 && !fListed) {
        char holder[kCheckOutUserChars + 1] = {};
        rc = ProcessQueryRows(kCheckOutReply, reply, kOneRow, nullptr, nullptr, ProcessCheckedOutProc, holder, pRC);
        rows::Chars(holder, kInfoUserChars, info->useridCheckout, sizeof info->useridCheckout);
    }
    rc = FreeReply(lib, reply, rc, pRC);
    if (rc != 0) {
        if (FmTakeResultBlock(info))
            std::free(info);
        return Done(pRC, rc);
    }
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(info);
    pRC->ulParam2 = 1;
    return Done(pRC, 0);
}

KQZ_END_C
