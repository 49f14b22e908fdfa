// Privilege sets and access lists: the definitions, each one order, and the
// lists. An access list is a library item of its own access (semantic type
// 512) whose item name is the list's name and whose description is the
// list's; its entries live under its numeric code.
//
// Names are neither checked for characters nor upper-cased: the library
// takes them as they are. Every text goes in a copy bounded by its field.
#include "fipint.h"
#include "fiprows.h"
#include "fipusers.h"

#include "kqz/bytes.h"
#include "kqzfmcore.h"
#include "kqzfmlookupops.h"
#include "kqzfmrequest.h"
#include "kqzfmusers.h"
#include "kqzlcord.h"
#include "kqzllcodes.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::fip {

namespace {

using kqz::fm::Request;
namespace rows = kqz::fi::rows;

constexpr int16_t kSqlVarchar = 448, kSqlInteger = 496;
constexpr uint32_t kAllRows = 10000, kOneRow = 1;
constexpr USHORT kRowLimit = 10000;
constexpr size_t kItemIdChars = 16;
constexpr size_t kItemNameChars = sizeof(LibItemInfoRecord::achDescription) - 1;

constexpr uint16_t kQueryAllPrivSets = 66, kQueryPrivSet = 67;
constexpr uint16_t kQueryItemByName = 1;
constexpr uint16_t kQueryAllAccessLists = 74, kQueryAccessList = 75, kQueryAllEntries = 76, kQueryEntries = 77;

enum PrivAction : uint16_t { kPrivAdd = 1, kPrivChange = 2, kPrivDelete = 3 };

// What an access-list item is to the library.
constexpr uint32_t kAccessListSemType = 512;
constexpr uint32_t kOwnAccess = 6;        // the new item is its own access list
constexpr uint16_t kByItemId = 10;        // access list given by item id (entries, discard)
constexpr int16_t kDescriptionNumber = 1; // the item description that holds the list's
constexpr uint16_t kDescribeAdd = 1, kDescribeChange = 2;
// The store reply and the library's word for an item name in use.
constexpr uint16_t kStoreReply = kqz::ls::Wire(kqz::ls::ReplyCode::kStoreItem);
constexpr int32_t kLibItemExists = 7243;

// The privilege-set row: name, description, then the flags, either as 400
// characters or packed 8 to a byte behind a length word.
namespace privrow {
constexpr size_t kName = 0, kNameWidth = 26;
constexpr size_t kDesc = 26, kDescWidth = 254;
constexpr size_t kFlags = kDesc + kDescWidth;
constexpr size_t kPackedSize = kFlags + rows::Varchar(FM_PRIV_PACKED);
constexpr size_t kTextSize = kFlags + FM_PRIV_CHARS;
} // namespace privrow

// The access-list summary row (queries 74, 75) and entry row (76, 77).
namespace aclrow {
constexpr size_t kName = 0, kNameSlot = 50;
constexpr size_t kDesc = rows::Varchar(kNameSlot), kDescSlot = 3900;
constexpr size_t kCode = kDesc + rows::Varchar(kDescSlot);
constexpr size_t kSummarySize = kCode + rows::kInteger;
constexpr size_t kEntryCode = 0, kEntryKind = rows::kInteger, kEntryPatron = kEntryKind + rows::kSmall;
constexpr size_t kEntryPriv = kEntryPatron + 26;
constexpr size_t kEntrySize = kEntryPriv + 26;
} // namespace aclrow

// A text of the caller's, at most cbField bytes: one that fills its field
// goes whole, so that the library client refuses it by its length.
std::string Bounded(const char *psz, size_t cbField)
{
    return psz ? std::string(psz, strnlen(psz, cbField)) : std::string();
}

// ---- privilege sets ---------------------------------------------------------------

USHORT DefinePrivSet(QX3SESSION *s, RCSTRUCT *pRC, ULONG ulFunction, PrivAction action, const char *pszName,
                     const PRIVILEGESTRUCT *p, ULONG fModFlag)
{
    if (Empty(pszName))
        return FM_RC_PRIVSET_NAME;
    const std::string name = Bounded(pszName, FM_PRIVNAME_SIZE);
    std::string flags, desc;
    uint32_t fFlags = 0, fDesc = 0;
    if (p) {
        flags = Bounded(p->szPrivilege, sizeof p->szPrivilege);
        desc = Bounded(p->szPrivDesc, sizeof p->szPrivDesc);
        fFlags = action == kPrivAdd || (fModFlag & (FM_MODPRIV_STRING | FM_MODPRIV_BOTH)) ? 1 : 0;
        fDesc = action == kPrivAdd || (fModFlag & (FM_MODPRIV_DESC | FM_MODPRIV_BOTH)) ? 1 : 0;
    }
    Request r(s, pRC);
    // The library client takes no change (8718): a set is deleted and added
    // again instead.
    if (const uint16_t rc = LibDefinePrivileges(r.lib(), action, name.c_str(), fFlags, p ? flags.c_str() : nullptr,
                                                fDesc, p ? desc.c_str() : nullptr);
        rc != 0)
        return r.Refused("LibDefinePrivileges", rc);
    return r.Release(r.Submit(FM_SUBMIT_COMMIT, ulFunction));
}

USHORT FillPrivSet(const uint8_t *r, size_t cbRow, char *pEntry)
{
    if (cbRow < privrow::kPackedSize)
        return 0;
    auto &p = *reinterpret_cast<PRIVILEGESTRUCT *>(pEntry);
    p.ulStruct = PRIVILEGESTRUCT_STRUCT;
    rows::Fixed(r, privrow::kName, privrow::kNameWidth, p.szPrivName, sizeof p.szPrivName);
    rows::Fixed(r, privrow::kDesc, privrow::kDescWidth, p.szPrivDesc, sizeof p.szPrivDesc);
    if (cbRow >= privrow::kTextSize) {
        rows::Fixed(r, privrow::kFlags, FM_PRIV_CHARS, p.szPrivilege, sizeof p.szPrivilege);
        return 0;
    }
    // The packed flags: as many bytes as the length word gives, the rest clear.
    UCHAR packed[FM_PRIV_PACKED] = {};
    const uint8_t *v = r + privrow::kFlags;
    const size_t word = kqz::bytes::GetLe16(v);
    const size_t n = word > rows::kLengthWord ? std::min(word - rows::kLengthWord, sizeof packed) : 0;
    std::memcpy(packed, v + rows::kLengthWord, n);
    ExpandPrivString(packed, p.szPrivilege);
    return 0;
}

constexpr ListCall kListPrivSets{
    FM_FN_LISTPRIVSET, kQueryAllPrivSets, kQueryPrivSet, sizeof(PRIVILEGESTRUCT), FillPrivSet, 0, false};

USHORT ListPrivSets(QX3SESSION *s, RCSTRUCT *pRC, const char *pszName)
{
    if (!pszName)
        return RunList(s, pRC, kListPrivSets, nullptr);
    if (pszName[0] == '\0')
        return FM_RC_PRIVSET_NAME;
    const std::string name = Bounded(pszName, FM_PRIVNAME_SIZE);
    const ATTRVALUELIST value = CharParameter(name.c_str());
    ListCall one = kListPrivSets;
    one.rcNotFound = FM_RC_PRIVSET_NAME;
    return RunList(s, pRC, one, &value);
}

// ---- access lists: the update ------------------------------------------------------

USHORT CheckUpdate(const UPDATEACCESSLISTDATA &d)
{
    USHORT rc = 0;
    if (!d.pAccessEntries && d.usAccessEntryCount != 0)
        rc = FM_RC_ACL_ENTRIES_MISSING;
    else if (d.usACLAction < FM_ACL_CREATE || d.usACLAction > FM_ACL_DELETE)
        rc = FM_RC_ACL_ACTION;
    // A missing name wins over the checks before it. A name longer than an
    // item name would be cut by the store order and name another item.
    if (Empty(d.pszACLName) || strnlen(d.pszACLName, kItemNameChars + 1) > kItemNameChars)
        return FM_RC_ACL_NAME;
    if (rc != 0 || !d.pAccessEntries)
        return rc;
    for (USHORT i = 0; i < d.usAccessEntryCount; ++i) {
        const ACCESSDATA &e = d.pAccessEntries[i];
        if (e.ulRowCommand < FM_ACL_ROW_ADD || e.ulRowCommand > FM_ACL_ROW_REMOVE)
            rc = FM_RC_ACL_ROW_COMMAND;
        else if (e.usPatronType > FM_ACL_PATRON_USER)
            rc = FM_RC_ACL_PATRON_TYPE;
    }
    return rc;
}

USHORT FirstItemId(USHORT usRow, ULONG, const void *pRow, void *pUser, USHORT, const void *)
{
    if (usRow == 0)
        std::memcpy(static_cast<char *>(pUser), pRow, kItemIdChars);
    return 0;
}

// The access list's item id by its name: 0 or 8467, or the request's code.
// *pInfo: the failing reply's record, when one failed.
USHORT FindAccessList(QX3SESSION *s, RCSTRUCT *pRC, const char *pszName, char *pszItemId, DOCSSRESPONSEINFO *pInfo)
{
    Request r(s, pRC);
    ATTRVALUELIST value{};
    value.lAttrType = kSqlVarchar;
    value.sLength = -1;
    value.value.pszValue = pszName;
    if (const uint16_t rc = LibStatQuery(r.lib(), kQueryItemByName, kAllRows, 1, 0, 1, &value); rc != 0)
        return r.Refused("LibStatQuery", rc);
    USHORT rc = r.Submit(FM_SUBMIT_COMMIT_LAST, FM_FN_UPDATEACCESSLIST);
    if (r.failed())
        *pInfo = r.info();
    USHORT count = 0;
    if (rc == 0)
        rc = r.Count(1, kRowLimit, &count);
    if (rc == 0 && count > 0)
        rc = r.Walk(1, 1, FirstItemId, pszItemId);
    rc = r.Release(rc);
    // Whatever kept the row from coming, the list is not found.
    if (count == 0 || pszItemId[0] == '\0')
        return FM_RC_ACL_UNKNOWN;
    return rc;
}

// The orders of an update, in one request. *pusCounter goes up by each order
// placed before the entries, so that the first entry's reply has its number.
USHORT SendUpdate(QX3SESSION *s, RCSTRUCT *pRC, const UPDATEACCESSLISTDATA &d, const std::string &name, char *itemId,
                  USHORT *pusCounter, DOCSSRESPONSEINFO *pInfo)
{
    Request r(s, pRC);
    const bool create = d.usACLAction == FM_ACL_CREATE;
    if (create) {
        LibItemInfoRecord info{};
        info.fAccess = 1;
        info.ulAccessKind = kOwnAccess;
        info.fDescription = 1;
        rows::Chars(name.c_str(), kItemNameChars, info.achDescription, sizeof info.achDescription);
        if (const uint16_t rc = LibStoreItemOnly(r.lib(), &info, kAccessListSemType, itemId); rc != 0)
            return r.Refused("LibStoreItemOnly", rc);
        r.Added();
        ++*pusCounter;
    }
    if (d.usACLAction != FM_ACL_DELETE && (d.pszACLDescription || create)) {
        const std::string desc = d.pszACLDescription ? std::string(d.pszACLDescription) : std::string();
        if (const uint16_t rc =
                LibDescribeItem(r.lib(), itemId, kDescriptionNumber, create ? kDescribeAdd : kDescribeChange,
                                d.pszACLDescription ? desc.c_str() : nullptr);
            rc != 0)
            return r.Refused("LibDescribeItem", rc);
        r.Added();
        ++*pusCounter;
    }
    if (d.usACLAction == FM_ACL_DELETE) {
        char noPart[1] = {};
        if (const uint16_t rc = LibDiscardBlobs(r.lib(), kByItemId, 0, 1, itemId, noPart, 0, 0, 1); rc != 0)
            return r.Refused("LibDiscardBlobs", rc);
        r.Added();
    } else if (d.pAccessEntries) {
        for (USHORT i = 0; i < d.usAccessEntryCount; ++i) {
            const ACCESSDATA &e = d.pAccessEntries[i];
            const std::string patron = Bounded(e.chPatron, sizeof e.chPatron);
            const std::string priv = Bounded(e.chPrivName, sizeof e.chPrivName);
            if (const uint16_t rc =
                    LibSetAccessList(r.lib(), static_cast<uint16_t>(e.ulRowCommand), patron.c_str(), kByItemId, 0,
                                     itemId, static_cast<uint16_t>(e.usPatronType), priv.c_str());
                rc != 0)
                return r.Refused("LibSetAccessList", rc);
            r.Added();
        }
    }
    USHORT rc = r.Submit(FM_SUBMIT_COMMIT, FM_FN_UPDATEACCESSLIST);
    if (r.failed()) {
        *pInfo = r.info();
        if (pInfo->usOrderCode == kStoreReply && pInfo->lLibraryCode == kLibItemExists)
            rc = FM_RC_ACL_EXISTS;
    }
    return r.Release(rc);
}

USHORT UpdateList(QX3SESSION *s, RCSTRUCT *pRC, const UPDATEACCESSLISTDATA &d)
{
    if (USHORT rc = CheckUpdate(d); rc != 0)
        return rc;
    const std::string name(d.pszACLName);
    char itemId[LIB_ITEMID_BUFFER] = {};
    DOCSSRESPONSEINFO info{};
    USHORT counter = 1;
    USHORT rc = 0;
    if (d.usACLAction != FM_ACL_CREATE)
        rc = FindAccessList(s, pRC, name.c_str(), itemId, &info);
    if (rc == 0)
        rc = SendUpdate(s, pRC, d, name, itemId, &counter, &info);
    // The failing entry's number: its reply counted from the first entry's.
    if (rc != 0 && info.usReplyNum != 0 && info.usReplyNum >= counter)
        pRC->ulParam1 = static_cast<ULONG>(info.usReplyNum - counter + 1);
    return rc;
}

// ---- access lists: the list ----------------------------------------------------------

USHORT ReadSummary(USHORT, ULONG, const void *pRow, void *pUser, USHORT usColumns, const void *pColumns)
{
    auto **pp = static_cast<ACCESSLISTSUMMARY **>(pUser);
    if (DescribedRowWidth(usColumns, pColumns) < aclrow::kSummarySize)
        return 0;
    ACCESSLISTSUMMARY &a = *(*pp)++;
    a.cbStruct = ACCESSLISTSUMMARY_STRUCT;
    // The name keeps at most 16 characters; a longer description is cut at
    // the field.
    rows::Variable(pRow, aclrow::kName, std::min<size_t>(aclrow::kNameSlot, kItemIdChars), a.chAccessListName,
                   sizeof a.chAccessListName);
    rows::Variable(pRow, aclrow::kDesc, aclrow::kDescSlot, a.chAccessListDesc, sizeof a.chAccessListDesc);
    a.ulACLID = static_cast<ULONG>(rows::Number(pRow, aclrow::kCode, rows::kInteger));
    return 0;
}

USHORT ReadEntry(USHORT, ULONG, const void *pRow, void *pUser, USHORT usColumns, const void *pColumns)
{
    auto **pp = static_cast<ACCESSDATA **>(pUser);
    if (DescribedRowWidth(usColumns, pColumns) < aclrow::kEntrySize)
        return 0;
    ACCESSDATA &e = *(*pp)++;
    e.cbStruct = ACCESSDATA_STRUCT;
    e.ulRowCommand = static_cast<ULONG>(rows::Number(pRow, aclrow::kEntryCode, rows::kInteger));
    e.usPatronType = static_cast<ULONG>(rows::Number(pRow, aclrow::kEntryKind, rows::kSmall));
    rows::Fixed(pRow, aclrow::kEntryPatron, 26, e.chPatron, sizeof e.chPatron);
    rows::Fixed(pRow, aclrow::kEntryPriv, 26, e.chPrivName, sizeof e.chPrivName);
    return 0;
}

// Hangs each list's entries under it. The entries are put in code order
// first: the summaries come in item order, which need not be code order.
// Every summary of a code gets that code's entries; an entry of no summary
// keeps its code.
void AttachEntries(ACCESSLISTSUMMARY *sums, size_t nSums, ACCESSDATA *entries, size_t nEntries)
{
    std::stable_sort(entries, entries + nEntries,
                     [](const ACCESSDATA &a, const ACCESSDATA &b) { return a.ulRowCommand < b.ulRowCommand; });
    std::vector<bool> attached(nEntries, false);
    for (size_t i = 0; i < nSums; ++i) {
        ACCESSLISTSUMMARY &a = sums[i];
        ACCESSDATA *first = std::lower_bound(entries, entries + nEntries, a.ulACLID,
                                             [](const ACCESSDATA &e, ULONG code) { return e.ulRowCommand < code; });
        ACCESSDATA *last = std::upper_bound(first, entries + nEntries, a.ulACLID,
                                            [](ULONG code, const ACCESSDATA &e) { return code < e.ulRowCommand; });
        a.iACLRecordCount = static_cast<LONG>(last - first);
        a.pAccessData = first != last ? first : nullptr;
        for (ACCESSDATA *e = first; e != last; ++e)
            attached[static_cast<size_t>(e - entries)] = true;
    }
    for (size_t i = 0; i < nEntries; ++i)
        if (attached[i])
            entries[i].ulRowCommand = 0;
}

USHORT ListLists(QX3SESSION *s, RCSTRUCT *pRC, const char *pszName)
{
    const std::string name = pszName ? std::string(pszName) : std::string();
    ATTRVALUELIST byName{};
    byName.lAttrType = kSqlVarchar;
    byName.sLength = -1;
    byName.value.pszValue = name.c_str();
    Request sums(s, pRC);
    if (const uint16_t rc = LibStatQuery(sums.lib(), pszName ? kQueryAccessList : kQueryAllAccessLists,
                                         pszName ? kOneRow : kAllRows, 1, 0, pszName ? 1 : 0, &byName);
        rc != 0)
        return sums.Refused("LibStatQuery", rc);
    if (USHORT rc = sums.Submit(FM_SUBMIT_COMMIT_LAST, FM_FN_LISTACCESSLISTS); rc != 0)
        return sums.Release(rc);
    ACCESSLISTSUMMARY one{};
    ATTRVALUELIST byCode{};
    if (pszName) {
        ACCESSLISTSUMMARY *cursor = &one;
        if (USHORT rc = sums.Walk(1, 1, ReadSummary, &cursor); rc != 0)
            return sums.Release(rc);
        if (cursor == &one)
            return sums.Release(FM_RC_ACL_UNKNOWN);
        byCode.lAttrType = kSqlInteger;
        byCode.sLength = sizeof(int32_t);
        byCode.value.lValue = static_cast<int32_t>(one.ulACLID);
    }
    Request ents(s, pRC);
    if (const uint16_t rc = LibStatQuery(ents.lib(), pszName ? kQueryEntries : kQueryAllEntries, kAllRows, 1, 0,
                                         pszName ? 1 : 0, &byCode);
        rc != 0)
        return ents.Refused("LibStatQuery", rc);
    if (USHORT rc = ents.Submit(FM_SUBMIT_COMMIT, FM_FN_LISTACCESSLISTS); rc != 0)
        return ents.Release(rc);
    USHORT nSums = 0, nEntries = 0;
    if (USHORT rc = sums.Count(1, kRowLimit, &nSums); rc != 0)
        return ents.Release(sums.Release(rc));
    if (USHORT rc = ents.Count(1, kRowLimit, &nEntries); rc != 0)
        return ents.Release(sums.Release(rc));
    char *block = nullptr;
    size_t filled = 0;
    if (nSums > 0) {
        const size_t cb = size_t{nSums} * sizeof(ACCESSLISTSUMMARY) + size_t{nEntries} * sizeof(ACCESSDATA);
        block = static_cast<char *>(FmAllocResultBlock(cb));
        if (!block)
            return ents.Release(sums.Release(FM_RC_NO_MEMORY));
        std::memset(block, 0, cb);
        auto *first = reinterpret_cast<ACCESSLISTSUMMARY *>(block);
        auto *entries = reinterpret_cast<ACCESSDATA *>(block + size_t{nSums} * sizeof(ACCESSLISTSUMMARY));
        ACCESSLISTSUMMARY *sumCursor = first;
        ACCESSDATA *entryCursor = entries;
        USHORT rc = sums.Walk(1, kRowLimit, ReadSummary, &sumCursor);
        if (rc == 0)
            rc = ents.Walk(1, kRowLimit, ReadEntry, &entryCursor);
        if (rc != 0) {
            if (FmTakeResultBlock(block))
                std::free(block);
            return ents.Release(sums.Release(rc));
        }
        filled = static_cast<size_t>(sumCursor - first);
        AttachEntries(first, filled, entries, static_cast<size_t>(entryCursor - entries));
    }
    USHORT rc = sums.Release(0);
    rc = ents.Release(rc);
    if (rc != 0 || filled == 0) {
        if (block && FmTakeResultBlock(block))
            std::free(block);
        return rc;
    }
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(block);
    pRC->ulParam2 = filled;
    return 0;
}

} // namespace

} // namespace kqz::fip

KQZ_BEGIN_C

using namespace kqz::fip;

KQZAPI USHORT CreatePrivSet(void *pArgBlock)
{
    return Entry<ADDPRIVILEGEDATA>(pArgBlock, [](auto &d) {
        return DefinePrivSet(d.pSession, d.pRC, FM_FN_CREATEPRIVSET, kPrivAdd, d.pPrivStruct->szPrivName, d.pPrivStruct,
                             0);
    });
}

KQZAPI USHORT ModifyPrivSet(void *pArgBlock)
{
    return Entry<MODPRIVILEGEDATA>(pArgBlock, [](auto &d) {
        return DefinePrivSet(d.pSession, d.pRC, FM_FN_MODIFYPRIVSET, kPrivChange, d.pPrivStruct->szPrivName,
                             d.pPrivStruct, d.fModFlag);
    });
}

KQZAPI USHORT DeletePrivSet(void *pArgBlock)
{
    return Entry<DELPRIVILEGEDATA>(pArgBlock, [](auto &d) {
        return DefinePrivSet(d.pSession, d.pRC, FM_FN_DELETEPRIVSET, kPrivDelete, d.pszPrivName, nullptr, 0);
    });
}

KQZAPI USHORT ListPrivSet(void *pArgBlock)
{
    return Entry<LSTPRIVILEGEDATA>(pArgBlock, [](auto &d) { return ListPrivSets(d.pSession, d.pRC, d.pszPrivName); });
}

KQZAPI USHORT UpdateAccessList(void *pArgBlock)
{
    return Entry<UPDATEACCESSLISTDATA>(pArgBlock, [](auto &d) { return UpdateList(d.pSession, d.pRC, d); });
}

KQZAPI USHORT ListAccessLists(void *pArgBlock)
{
    return Entry<LISTACCESSLISTSDATA>(pArgBlock, [](auto &d) { return ListLists(d.pSession, d.pRC, d.pszAccessName); });
}

KQZ_END_C
