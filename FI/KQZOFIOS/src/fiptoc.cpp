// Tables of contents: the items that lie directly in a folder or a work
// basket, read under a filter of item type, work state, suspension and class.
//
// GetTOC reads the container's item row, then its contents through one
// dynamic query, and hands out a handle that remembers the filter and the
// container's two time stamps. TOCStatus and GetTOCUpdates compare those
// stamps (and, when asked, the contents) with the library's; GetTOCUpdates
// merges a fresh read into the handle's entries, both sorted by item id, and
// marks each entry new, changed, removed or unchanged. Entries marked removed
// stay, so an array only grows while its handle is open.
//
// A handle is registered in the core's registry of internal handles: every
// call takes a use of it before reading it, and CloseTOC only marks it
// closed, so a call still working on it finishes before it is freed. The
// handle's mutex guards its entries and stamps between the calls that use it.
#include "fipint.h"
#include "fiptrans.h"
#include "fiptocint.h"
#include "kqzfmcore.h"

#include "kqzlcord.h"

#include <cstdlib>
#include <new>
#include <vector>

namespace kqz::fip::toc {

namespace {

constexpr const char *kSourceStatus = "FI\\FIPTOCS2";
constexpr const char *kSourceUpdates = "FI\\FIPGTCU2";
constexpr const char *kSourceClose = "FI\\FIPCTOC2";

// Work status values: a state plus the suspended or the active bit.
constexpr int kSuspended = 32, kActive = 64;
constexpr int kState1 = 1, kState2 = 2, kState4 = 4, kState8 = 8, kState16 = 16;
constexpr USHORT kLowByte = 0xFF;

// pszFormat must hold exactly one %d. The text around it goes along, so "%d  OR " with 5 appends
// "5  OR ". The formats used here stay far below the 48 bytes, even for the longest int.
void AppendNum(std::string &out, const char *pszFormat, int value)
{
    char buf[48];
    std::snprintf(buf, sizeof buf, pszFormat, value);
    out += buf;
}

// The work-state condition of a filter (see BuildTOCQuery).
void AppendWipCondition(std::string &q, bool fFolder, USHORT usWip, USHORT usSuspend)
{
    // Three cases add a condition. The remaining one, all states with both suspended and active
    // items, falls through and leaves the query unrestricted by work state. The two cases without
    // the all bit need at least one state bit in usWip, because otherwise their parentheses would
    // stay empty and the SQL would not parse; CheckFilter turns a zero filter away beforehand.
    const bool fAll = (usWip & FM_TOC_WIP_ALL) != 0;
    if (!fAll && usSuspend == FM_TOC_BOTH) {
        q += " AND ( ";
        bool fAny = false;
        auto term = [&](std::initializer_list<int> values) {
            // Separates the groups of different states, while the inner loop puts its own OR
            // between the values of one group. STATE1 alone gives " AND (  I.WIPSTATUS=33 OR
            // I.WIPSTATUS=65  ) ", from 32 + 1 and 64 + 1.
            if (fAny)
                q += " OR ";
            fAny = true;
            bool fFirst = true;
            for (const int v : values) {
                q += fFirst ? " I.WIPSTATUS=" : "OR I.WIPSTATUS=";
                AppendNum(q, "%d ", v);
                fFirst = false;
            }
        };
        if (usWip & FM_TOC_WIP_STATE1)
            term({kSuspended + kState1, kActive + kState1});
        if (usWip & FM_TOC_WIP_STATE2)
            term({kSuspended + kState2, kActive + kState2});
        if (usWip & FM_TOC_WIP_STATE8)
            term({kSuspended + kState8, kActive + kState8});
        // The STATE4 filter covers two stored states, 4 and 16, so it matches 36, 68, 48 and 80.
        // The folder and work-basket branches differ in the order of the terms, not in the rows
        // they select.
        if (usWip & FM_TOC_WIP_STATE4) {
            if (fFolder)
                term({kSuspended + kState4, kActive + kState4, kSuspended + kState16, kActive + kState16});
            else
                term({kSuspended + kState16, kActive + kState16, kSuspended + kState4, kActive + kState4});
        }
        q += " ) ";
    } else if (!fAll && (usSuspend == FM_TOC_SUSPENDED || usSuspend == FM_TOC_ACTIVE)) {
        // With one side chosen, a single base is added to each state value: STATE2 looks for 34
        // among suspended items and for 66 among active ones.
        const int base = usSuspend == FM_TOC_SUSPENDED ? kSuspended : kActive;
        q += " AND ( ";
        bool fAny = false;
        auto term = [&](std::initializer_list<int> values) {
            if (fAny)
                q += " OR ";
            fAny = true;
            bool fFirst = true;
            for (const int v : values) {
                q += fFirst ? " I.WIPSTATUS=" : "OR I.WIPSTATUS=";
                AppendNum(q, "%d ", base + v);
                fFirst = false;
            }
        };
        if (usWip & FM_TOC_WIP_STATE1)
            term({kState1});
        if (usWip & FM_TOC_WIP_STATE2)
            term({kState2});
        if (usWip & FM_TOC_WIP_STATE8)
            term({kState8});
        if (usWip & FM_TOC_WIP_STATE4)
            term({kState16, kState4});
        q += " ) ";
    } else if (fAll && (usSuspend == FM_TOC_SUSPENDED || usSuspend == FM_TOC_ACTIVE)) {
        // The all bit still needs the states spelled out here, because the suspended or active
        // part is in the same number as the state. For active items the list is 65, 66, 68, 72 and
        // 80.
        const int base = usSuspend == FM_TOC_SUSPENDED ? kSuspended : kActive;
        q += " AND (";
        const int states[] = {kState1, kState2, kState4, kState8, kState16};
        bool fFirst = true;
        for (const int v : states) {
            q += fFirst ? "I.WIPSTATUS=" : "OR I.WIPSTATUS=";
            AppendNum(q, "%d ", base + v);
            fFirst = false;
        }
        q += ") ";
    }
}

// The columns of a contents row, in the order of the query's select.
constexpr size_t kColType = 1, kColChanged = 2, kColClass = 3;
constexpr USHORT kSqlVarchar = 448;

// The reader of a contents row into the next entry (user data: TOCENTRYSTRUCT **).
USHORT ProcessTOCRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    // The callback moves the caller's pointer on by one entry per row. The caller must therefore
    // provide room for as many entries as the walk will deliver; GetTOC, TOCStatus and Refresh
    // size their arrays from a Count with the same kRowsCounted limit.
    auto **ppNext = static_cast<TOCENTRYSTRUCT **>(pUserData);
    const Row r(pRow, usColumns, pColumns);
    TOCENTRYSTRUCT *e = *ppNext;
    e->ulStruct = TOCENTRYSTRUCT_STRUCT;
    e->usItemStatus = FM_TOC_UNCHANGED;
    // Columns are taken by position, not by name, because the id column is called differently in
    // the folder and the work-basket query. Changing the select list in BuildTOCQuery means
    // changing the positions here as well.
    Row::Text(r.At(0), kIdChars, e->szItemID, sizeof e->szItemID);
    e->usItemType = static_cast<USHORT>(Row::Number(r.At(kColType)));
    Row::Text(r.At(kColChanged), kStampChars, e->tsItemChanged, sizeof e->tsItemChanged);
    e->usIndexClass = static_cast<USHORT>(Row::Number(r.At(kColClass)));
    ++*ppNext;
    return 0;
}

// The count of the count form: its first column.
USHORT ProcessCountRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    const Row r(pRow, usColumns, pColumns);
    const Column *c = r.At(0);
    // The count comes as a number in text, plain or variable.
    const long n =
        c && c->usType == kSqlVarchar ? ReadNumber(Row::Varchar(c).data(), Row::Varchar(c).size()) : Row::Number(c);
    *static_cast<ULONG *>(pUserData) = static_cast<ULONG>(n);
    return 0;
}

// The class filter of GetTOC and TOCCount, last failing check deciding.
USHORT CheckFilter(const char *pszItemID, USHORT usItemType, USHORT usWip, USHORT usSuspend, USHORT usClasses,
                   const USHORT *pusClasses, bool fCount)
{
    USHORT rc = 0;
    if (!pszItemID)
        rc = FM_RC_NO_ITEM_ID;
    if (usItemType != FM_TOC_TYPE_DOCUMENTS && usItemType != FM_TOC_TYPE_FOLDERS && usItemType != FM_TOC_TYPE_BOTH)
        rc = FM_RC_BAD_TYPE_FILTER;
    // A count accepts one single state or the all value, whereas GetTOC accepts a combination of
    // bits within the mask. STATE1 together with STATE2 passes for GetTOC and gives
    // FM_RC_BAD_WIP_FILTER for TOCCount.
    if (fCount) {
        if (usWip != FM_TOC_WIP_STATE1 && usWip != FM_TOC_WIP_STATE2 && usWip != FM_TOC_WIP_STATE4 &&
            usWip != FM_TOC_WIP_STATE8 && usWip != FM_TOC_WIP_ALL)
            rc = FM_RC_BAD_WIP_FILTER;
    } else if (usWip == 0 || (usWip & ~FM_TOC_WIP_MASK) != 0) {
        rc = FM_RC_BAD_WIP_FILTER;
    }
    if (usSuspend != FM_TOC_SUSPENDED && usSuspend != FM_TOC_ACTIVE && usSuspend != FM_TOC_BOTH)
        rc = FM_RC_BAD_SUSPEND_FILTER;
    if (usClasses != 0 && !pusClasses)
        rc = FM_RC_BAD_CLASS_LIST;
    // The memory behind the list is checked only when the earlier checks passed, which also rules
    // out a null list here. The length is in bytes: three classes ask for 6.
    if (rc == 0 && usClasses != 0 &&
        sCheckPointer(pusClasses, static_cast<ULONG>(usClasses) * sizeof(USHORT), FM_PTR_DATA) != 0)
        rc = FM_RC_BAD_CLASS_LIST;
    return rc;
}

// Reads the container's item row in a request of its own: 0, the codes of
// the submission, 6238 without a row.
USHORT ReadContainer(QX3SESSION *s, RCSTRUCT *pRC, const char *pszId, USHORT usAction, ULONG ulFunction,
                     USHORT usFailedReply, ItemRow &row, bool fReportFree)
{
    Request req(s, pRC);
    if (const uint16_t rcLib = LibQueryItemInfo(req.lib(), pszId, kItemInfoRow, kRowsAsked, kTextRows); rcLib != 0)
        return req.Refused("LibQueryItemInfo", rcLib);
    USHORT rc = req.Submit(usAction, ulFunction, usFailedReply);
    if (rc == 0)
        rc = req.Walk(kReply1, kOneRow, ProcessItemRow, &row);
    // fFound is set by ProcessItemRow, so a walk that succeeds without delivering a usable row is
    // told apart here from a failed request.
    if (rc == 0 && !row.fFound)
        rc = FM_RC_NO_ITEM_ROW;
    // The request is released in either case; fReportFree decides whether the caller sees the code
    // that Release returns or the one from the read itself. TOCStatus is the caller that passes
    // false.
    const USHORT rcFreed = req.Release(rc);
    return fReportFree ? rcFreed : rc;
}

// Adds the contents query of the handle's (or the caller's) filter.
USHORT QueryTOCContents(Request &req, USHORT usContainerType, const char *pszContainer, USHORT usItemType, USHORT usWip,
                        USHORT usSuspend, USHORT usClasses, const USHORT *pusClasses, ULONG ulFunction)
{
    std::string q;
    // The text is built completely before the library is involved, so an unusable id or an
    // overlong query adds nothing to the request.
    if (const USHORT rc = BuildTOCQuery(usContainerType, pszContainer, usItemType, usWip, usSuspend, usClasses,
                                        pusClasses, ulFunction, q);
        rc != 0)
        return rc;
    if (const uint16_t rcLib = LibDynQuery(req.lib(), kRowsAsked, q.c_str(), kTextRows); rcLib != 0)
        return req.Refused("LibDynQuery", rcLib);
    return 0;
}

// Frees a handle with everything it owns (the registry calls it at the last
// use of a closed handle).
void FreeTOC(void *p)
{
    // GetTOC also calls this directly for a handle that never got registered. It must therefore
    // cope with a half-built one: the block comes zeroed from calloc, free accepts the null
    // pointers, and the mutex is closed only if it was created.
    auto *h = static_cast<TOCCONTROLSTRUCT *>(p);
    if (!h)
        return;
    std::free(h->pusClassIdList);
    std::free(h->pTOCEntry);
    if (h->hmtxHTOCSem)
        (void)sCloseMutexSem(h->hmtxHTOCSem);
    h->ulCheckValue = 0;
    std::free(h);
}

// The handle's mutex for a scope; a failed wait is reported as a problem.
class TOCLock {
public:
    TOCLock(TOCCONTROLSTRUCT *h, const char *pszSource, ULONG ulLine) : h_(h)
    {
        // The wait is bounded and the constructor does not throw on failure. Each user has to look
        // at rc() before touching entries or stamps, because the object exists even when the mutex
        // was not obtained.
        rc_ = sRequestMutexSem(h->hmtxHTOCSem, FM_TIMEOUT_MUTEX_WAIT_MS);
        if (rc_ != 0)
            (void)Report(rc_, ulLine, rc_, pszSource);
    }
    ~TOCLock()
    {
        // A wait that failed left nothing to give back, so the mutex is released only when this
        // object obtained it.
        if (rc_ == 0)
            (void)sReleaseMutexSem(h_->hmtxHTOCSem);
    }
    // A copy would release the same mutex a second time when it goes out of scope.
    TOCLock(const TOCLock &) = delete;
    TOCLock &operator=(const TOCLock &) = delete;
    USHORT rc() const { return rc_; }

private:
    TOCCONTROLSTRUCT *h_;
    USHORT rc_;
};

// One differing stamp is enough. Both are kept in the handle from the container's row, and both
// must be renewed together after a refresh, or the next check would report a change again.
bool StampsDiffer(const TOCCONTROLSTRUCT *h, const ItemRow &row)
{
    return std::strncmp(h->tsItemUser, row.tsUser, kStampChars) != 0 ||
           std::strncmp(h->tsItemChanged, row.tsChanged, kStampChars) != 0;
}

int CompareIds(const char *a, const char *b)
{
    // Compares a fixed kIdChars bytes without looking for a terminator. The merge in Refresh works
    // only if both lists ascend in this byte order, so the ORDER BY of the contents query has to
    // agree with it.
    return std::memcmp(a, b, kIdChars);
}

// A fresh read merged into the handle's entries (under its mutex). *pulNew
// gets the new count, or stays 0 when the read found nothing.
USHORT Refresh(GETTOCUPDATESDATA *d, TOCCONTROLSTRUCT *h, USHORT usContainerType, ULONG *pulNew)
{
    RCSTRUCT *pRC = d->pRC;
    Request req(d->pSession, pRC);
    USHORT rc = QueryTOCContents(req, usContainerType, h->pszItemID, h->usItemTypeFilter, h->usWipFilter,
                                 h->usSuspendFilter, h->usNbrOfClasses, h->pusClassIdList, FM_FN_GETTOCUPDATES);
    if (rc == 0)
        rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_GETTOCUPDATES);
    USHORT usRows = 0;
    if (rc == 0)
        rc = req.Count(kReply1, kRowsCounted, &usRows);
    if (rc != 0)
        return req.Release(rc);
    const ULONG nOld = h->ulNumOfTOCEntries;
    TOCENTRYSTRUCT *old = h->pTOCEntry;
    // An empty read needs no new array: the old entries are marked removed in place. *pulNew stays
    // 0, which tells GetTOCUpdates to keep its count rather than set it to zero.
    if (usRows == 0) {
        for (ULONG i = 0; i < nOld; ++i)
            old[i].usItemStatus = FM_TOC_REMOVED;
        return req.Release(0);
    }
    std::vector<TOCENTRYSTRUCT> fresh(usRows);
    // The marks of the fresh rows are kept beside them because the second walk needs to know which
    // matched entries must take over new values. The marks of old entries go straight into the
    // handle's array.
    std::vector<USHORT> mark(usRows, FM_TOC_UNCHANGED);
    TOCENTRYSTRUCT *next = fresh.data();
    rc = req.Walk(kReply1, kRowsCounted, ProcessTOCRow, &next);
    if (rc != 0)
        return req.Release(rc);

    // The marks, by a merge walk over both lists in item-id order.
    ULONG i = 0, j = 0, nNew = 0;
    // Example: old ids A, B, D and fresh ids B, C, D. A is smaller than B and becomes removed, B
    // matches, C is smaller than D and becomes new, D matches. nNew is 1, so the new array gets 3
    // + 1 = 4 entries, with A still among them.
    while (i < nOld && j < usRows) {
        const int c = CompareIds(old[i].szItemID, fresh[j].szItemID);
        if (c < 0) {
            old[i++].usItemStatus = FM_TOC_REMOVED;
        } else if (c > 0) {
            mark[j++] = FM_TOC_NEW;
            ++nNew;
        } else {
            USHORT &st = old[i].usItemStatus;
            if (std::strncmp(old[i].tsItemChanged, fresh[j].tsItemChanged, kStampChars) != 0) {
                // An entry marked removed earlier stands in the array still, so an item that comes
                // back matches it and is reported as new instead of changed. mark[j] says changed
                // regardless, so that the second walk also brings the returning entry's stamp,
                // class and type up to date.
                st = st == FM_TOC_REMOVED ? FM_TOC_NEW : FM_TOC_CHANGED;
                mark[j] = FM_TOC_CHANGED;
            } else {
                // The same holds for an item that returns with its old change stamp: the status
                // becomes new, but there are no values to take over. Marks from an earlier
                // refresh, such as new or changed, fall back to unchanged here.
                st = st == FM_TOC_REMOVED ? FM_TOC_NEW : FM_TOC_UNCHANGED;
            }
            ++i, ++j;
        }
    }
    // Whichever list is longer at the end has no counterparts left: remaining old entries are
    // removed ones, remaining fresh rows are new ones and are counted for the size of the array.
    for (; i < nOld; ++i)
        old[i].usItemStatus = FM_TOC_REMOVED;
    for (; j < usRows; ++j, ++nNew)
        mark[j] = FM_TOC_NEW;

    // The new array, by a second walk of the same kind.
    const ULONG nAll = nOld + nNew;
    // The result is built in a separate block, and the handle keeps its present array until the
    // last step that fills the new one has succeeded. nAll is at least 1 here because the empty
    // read has already returned.
    auto *out = static_cast<TOCENTRYSTRUCT *>(std::calloc(nAll, TOCENTRYSTRUCT_SIZE));
    if (!out)
        return req.Release(FM_RC_NO_MEMORY);
    auto asNew = [](const TOCENTRYSTRUCT &row) {
        TOCENTRYSTRUCT e = row;
        e.ulStruct = TOCENTRYSTRUCT_STRUCT;
        e.usItemStatus = FM_TOC_NEW;
        return e;
    };
    ULONG k = 0;
    i = 0, j = 0;
    // The ids have not changed since the first walk, so each comparison takes the same branch
    // again and k ends at exactly nAll. Any change to the branching of one walk must be made in
    // the other too, or out could be overrun.
    while (rc == 0 && i < nOld && j < usRows) {
        const int c = CompareIds(old[i].szItemID, fresh[j].szItemID);
        if (c < 0) {
            out[k++] = old[i++];
        } else if (c > 0) {
            out[k++] = asNew(fresh[j++]);
        } else {
            // Starts from the old entry, so the status set by the first walk and any field not
            // replaced below are carried over.
            TOCENTRYSTRUCT e = old[i];
            if (mark[j] == FM_TOC_CHANGED) {
                std::memcpy(e.tsItemChanged, fresh[j].tsItemChanged, sizeof e.tsItemChanged);
                e.usIndexClass = fresh[j].usIndexClass;
                e.usItemType = fresh[j].usItemType;
                // Runs for matched entries whose change stamp moved, including returning ones. A
                // failure sets rc, which stops this loop and keeps the two loops after it from
                // running.
                rc = kqz::fip::DropLostCheckOut(d->pSession, pRC, e.szItemID);
            }
            out[k++] = e;
            ++i, ++j;
        }
    }
    for (; rc == 0 && i < nOld; ++i)
        out[k++] = old[i];
    for (; rc == 0 && j < usRows; ++j)
        out[k++] = asNew(fresh[j]);
    if (rc != 0) {
        std::free(out);
        return req.Release(rc);
    }
    // The array that earlier calls handed out in ulParam1 is freed here. A caller must take the
    // new pointer from the results of GetTOCUpdates and must not keep using the one from before.
    std::free(h->pTOCEntry);
    h->pTOCEntry = out;
    *pulNew = nAll;
    return req.Release(0);
}

} // namespace

USHORT ProcessItemRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    auto *out = static_cast<ItemRow *>(pUserData);
    const Row r(pRow, usColumns, pColumns);
    // A row without columns leaves fFound false, and ReadContainer then reports it like a row that
    // does not exist.
    if (r.size() == 0)
        return 0;
    out->fFound = true;
    out->lType = r.Number("SEMTYPE");
    out->usIndexClass = static_cast<USHORT>(r.Number("INDXCLASCODE"));
    out->usWipStatus = static_cast<USHORT>(r.Number("WIPSTATUS"));
    // The work state is kept twice, as a number above and as its text here.
    r.Text("WIPSTATUS", kSmallWidth, out->szWip, sizeof out->szWip);
    r.Text("CREATED", kStampChars, out->tsCreated, sizeof out->tsCreated);
    r.Text("CHANGED", kStampChars, out->tsChanged, sizeof out->tsChanged);
    r.Text("USERTS", kStampChars, out->tsUser, sizeof out->tsUser);
    CopyCut(out->szName, sizeof out->szName, r.Varchar("ITEMNAME"));
    return 0;
}

USHORT BuildTOCQuery(USHORT usContainerType, const char *pszContainer, USHORT usItemType, USHORT usWipFilter,
                     USHORT usSuspendFilter, USHORT usNbrOfClasses, const USHORT *pusClassIdList, ULONG ulFunction,
                     std::string &out)
{
    // A container type other than a folder is treated as a work basket. The function does not
    // check this itself; GetTOC and TOCCount refuse other types before they get here.
    const bool fFolder = usContainerType == FM_ITEMTYPE_FOLDER;
    const bool fCount = ulFunction == FM_FN_TOCCOUNT;
    const USHORT usWip = usWipFilter & kLowByte;
    const USHORT usSuspend = usSuspendFilter & kLowByte;
    std::string lit;
    // The id becomes part of the SQL text, so one that cannot be written as a literal ends the
    // build before any text is put together.
    if (!AppendIdLiteral(lit, pszContainer))
        return FM_RC_BAD_ITEM_ID_TEXT;

    // Both forms end in an open parenthesis, which the item-type condition that follows has to
    // close in each of its branches.
    std::string from =
        fFolder ? "FROM QDTLINKS S, QDTITEMS I WHERE S.PARENTITEMID = " + lit + " AND S.CHILDITEMID=I.ITEMID AND ("
                : "FROM QDTWIPITEMS W, QDTITEMS I WHERE W.WORKBASKETID= " + lit + " AND W.ITEMID=I.ITEMID AND (";
    if (usItemType & FM_TOC_TYPE_BOTH) {
        from += fFolder ? "I.SEMTYPE = 1 OR I.SEMTYPE = 2) " : "I.SEMTYPE=1 OR I.SEMTYPE=2) ";
    } else {
        if (!fFolder)
            from += " ";
        bool fAny = false;
        if (usItemType & FM_TOC_TYPE_DOCUMENTS) {
            from += " I.SEMTYPE=1 ";
            fAny = true;
        }
        if (usItemType & FM_TOC_TYPE_FOLDERS) {
            if (fAny)
                from += " OR ";
            from += " I.SEMTYPE=2 ";
        }
        from += " ) ";
    }
    std::string q;
    // The count form shares the tables and conditions with the list form, so for the same
    // container and filter both select the same rows.
    if (fCount)
        q = "SELECT COUNT(*) " + from;
    else
        q = (fFolder ? "SELECT S.CHILDITEMID, I.SEMTYPE, I.CHANGED, I.INDXCLASCODE "
                     : "SELECT W.ITEMID, I.SEMTYPE, I.CHANGED, I.INDXCLASCODE ") +
            from;
    AppendWipCondition(q, fFolder, usWip, usSuspend);
    // The link kind belongs to the folder's link table, which the work-basket query does not read.
    if (fFolder)
        q += " AND S.LINKKIND=1 ";
    // Without classes there is no class condition. For a work basket, classes 5 and 7 give " AND (
    // I.INDXCLASCODE=5  OR  I.INDXCLASCODE=7 ) ": the last number's format closes the parenthesis
    // instead of adding another OR.
    if (usNbrOfClasses != 0 && pusClassIdList) {
        const char *prefix = fFolder ? " I.INDXCLASCODE= " : " I.INDXCLASCODE=";
        q += " AND ( ";
        for (USHORT c = 0; c < usNbrOfClasses; ++c) {
            q += prefix;
            AppendNum(q, c + 1 < usNbrOfClasses ? "%d  OR " : "%d ) ", pusClassIdList[c]);
            // Checked per class so that a long list stops early instead of growing the text
            // further. The check after the loop is still needed for the ORDER BY and for queries
            // without classes.
            if (q.size() > LIB_MAX_SELECT_TEXT)
                return FM_RC_TOC_QUERY_TOO_LONG;
        }
    }
    // The order is a requirement, not a convenience: Refresh merges by it, and TOCStatus compares
    // entries by position. A count yields a single row and needs none.
    if (!fCount)
        q += fFolder ? "ORDER BY S.CHILDITEMID" : "ORDER BY W.ITEMID";
    if (q.size() > LIB_MAX_SELECT_TEXT)
        return FM_RC_TOC_QUERY_TOO_LONG;
    // The caller's string is written only on success; the failing returns leave it as it was.
    out = std::move(q);
    return 0;
}

} // namespace kqz::fip::toc

using namespace kqz::fip::toc;
using kqz::fm::HandleUse;

KQZ_BEGIN_C

KQZAPI USHORT GetTOC(void *pArgBlock)
{
    auto *d = static_cast<GETTOCDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    USHORT rc = CheckFilter(d->pszItemID, d->usItemType, d->usWipFilter, d->usSuspendFilter, d->usNbrOfClasses,
                            d->pusClassIdList, false);
    if (rc != 0)
        return Done(pRC, rc);

    // Zeroed memory is what lets FreeTOC take the handle at any later point of failure.
    auto *h = static_cast<TOCCONTROLSTRUCT *>(std::calloc(1, TOCCONTROLSTRUCT_SIZE));
    if (!h)
        return Done(pRC, FM_RC_NO_MEMORY);
    CopyId(h->pszItemID, d->pszItemID);
    h->usItemTypeFilter = d->usItemType;
    h->usWipFilter = d->usWipFilter;
    h->usSuspendFilter = d->usSuspendFilter;
    h->usNbrOfClasses = d->usNbrOfClasses;
    if (h->usNbrOfClasses != 0) {
        // The handle needs a class list of its own, because TOCStatus and GetTOCUpdates build the
        // query again long after the caller's argument block may be gone.
        h->pusClassIdList = static_cast<USHORT *>(std::malloc(size_t{h->usNbrOfClasses} * sizeof(USHORT)));
        if (!h->pusClassIdList) {
            FreeTOC(h);
            return Done(pRC, FM_RC_NO_MEMORY);
        }
        std::memcpy(h->pusClassIdList, d->pusClassIdList, size_t{h->usNbrOfClasses} * sizeof(USHORT));
    }

    ItemRow container;
    rc =
        ReadContainer(s, pRC, h->pszItemID, FM_SUBMIT_COMMIT_LAST, FM_FN_GETTOC, FM_RC_REQUEST_FAILED, container, true);
    if (rc == 0 && container.lType != FM_ITEMTYPE_FOLDER && container.lType != FM_ITEMTYPE_WORKBASKET)
        rc = FM_RC_NOT_A_CONTAINER;
    if (rc != 0) {
        FreeTOC(h);
        return Done(pRC, rc);
    }
    // These stamps were read before the contents. If they move between the two requests, the next
    // check sees a difference and reads again; taking them after the contents could hide such a
    // change.
    std::memcpy(h->tsItemChanged, container.tsChanged, FM_TS_SIZE);
    std::memcpy(h->tsItemUser, container.tsUser, FM_TS_SIZE);

    Request req(s, pRC);
    rc = QueryTOCContents(req, static_cast<USHORT>(container.lType), h->pszItemID, h->usItemTypeFilter, h->usWipFilter,
                          h->usSuspendFilter, h->usNbrOfClasses, h->pusClassIdList, FM_FN_GETTOC);
    if (rc == 0)
        rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_GETTOC);
    USHORT usRows = 0;
    if (rc == 0)
        rc = req.Count(kReply1, kRowsCounted, &usRows);
    // An empty container is a valid result: the array stays null, the count is 0, and the caller
    // still gets a handle that can be refreshed later.
    if (rc == 0 && usRows != 0) {
        h->pTOCEntry = static_cast<TOCENTRYSTRUCT *>(std::calloc(usRows, TOCENTRYSTRUCT_SIZE));
        if (!h->pTOCEntry)
            rc = FM_RC_NO_MEMORY;
        TOCENTRYSTRUCT *next = h->pTOCEntry;
        if (rc == 0)
            rc = req.Walk(kReply1, kRowsCounted, ProcessTOCRow, &next);
    }
    rc = req.Release(rc);
    if (rc == 0)
        rc = sCreateMutexSem(&h->hmtxHTOCSem);
    if (rc == 0) {
        // Count and tag are set before the registration, since from that moment other calls can
        // find the handle and check it.
        h->ulNumOfTOCEntries = usRows;
        h->ulCheckValue = FM_TAG_TOC;
        rc = FmRegisterInternal(FM_HANDLE_TOC, h, FreeTOC);
    }
    if (rc != 0) {
        // The registry does not hold the handle on this path, so it is freed here directly; after
        // a successful registration this is left to CloseTOC and the registry.
        FreeTOC(h);
        return Done(pRC, rc);
    }
    pRC->usParam = usRows;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(h->pTOCEntry);
    pRC->ulParam2 = reinterpret_cast<uintptr_t>(h);
    return Done(pRC, 0);
}

KQZAPI USHORT TOCCount(void *pArgBlock)
{
    auto *d = static_cast<COUNTTOCDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    USHORT rc = CheckFilter(d->pitemidItem, d->usItemType, d->usWipFilter, d->usSuspendFilter, d->usNbrOfClasses,
                            d->pusClassIdList, true);
    if (rc != 0)
        return Done(pRC, rc);
    char szId[FM_ITEMID_SIZE];
    CopyId(szId, d->pitemidItem);
    ItemRow container;
    rc = ReadContainer(s, pRC, szId, FM_SUBMIT_COMMIT_LAST, FM_FN_TOCCOUNT, FM_RC_REQUEST_FAILED, container, true);
    if (rc == 0 && container.lType != FM_ITEMTYPE_FOLDER && container.lType != FM_ITEMTYPE_WORKBASKET)
        rc = FM_RC_NOT_A_CONTAINER;
    if (rc != 0)
        return Done(pRC, rc);
    Request req(s, pRC);
    rc = QueryTOCContents(req, static_cast<USHORT>(container.lType), szId, d->usItemType, d->usWipFilter,
                          d->usSuspendFilter, d->usNbrOfClasses, d->pusClassIdList, FM_FN_TOCCOUNT);
    if (rc == 0)
        rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_TOCCOUNT);
    ULONG ulCount = 0;
    // ulCount starts at 0 and is overwritten by the first column of the one row asked for. It
    // reaches the caller only if the release of the request succeeds too.
    if (rc == 0)
        rc = req.Walk(kReply1, kOneRow, ProcessCountRow, &ulCount);
    rc = req.Release(rc);
    if (rc == 0)
        pRC->ulParam1 = ulCount;
    return Done(pRC, rc);
}

KQZAPI USHORT TOCStatus(void *pArgBlock)
{
    auto *d = static_cast<TOCSTATUSDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    if (d->fCheck != FM_TOC_CHECK_STAMPS && d->fCheck != FM_TOC_CHECK_CONTENTS)
        return Done(pRC, FM_RC_BAD_TOC_CHECK);
    TOCCONTROLSTRUCT *h = d->hTOC;
    // Taken before the handle is read at all, and held until the function returns, so a CloseTOC
    // running meanwhile cannot free it underneath this call.
    const HandleUse use(FM_HANDLE_TOC, h);
    if (!use.ok() || ulCheckInternalStruct(FM_HANDLE_TOC, h) != 0)
        return Done(pRC, FM_RC_BAD_TOC_HANDLE);

    ItemRow container;
    // The id and the filter are read without the mutex: GetTOC sets them before registering the
    // handle, and the calls here do not change them afterwards.
    USHORT rc = ReadContainer(s, pRC, h->pszItemID, FM_SUBMIT_COMMIT, FM_FN_TOCSTATUS, 0, container, false);
    if (rc != 0)
        return Done(pRC, rc);
    bool fOutOfDate;
    {
        // The mutex is held just for the comparison and given back before the contents request
        // below goes out, so other calls on the handle need not wait for the library.
        const TOCLock lock(h, kSourceStatus, __LINE__);
        if (lock.rc() != 0)
            return Done(pRC, lock.rc());
        fOutOfDate = StampsDiffer(h, container);
    }
    // Differing stamps already answer the question, so the costlier contents read is made only
    // when they agree and the caller asked for it.
    if (!fOutOfDate && d->fCheck == FM_TOC_CHECK_CONTENTS) {
        Request req(s, pRC);
        rc =
            QueryTOCContents(req, static_cast<USHORT>(container.lType), h->pszItemID, h->usItemTypeFilter,
                             h->usWipFilter, h->usSuspendFilter, h->usNbrOfClasses, h->pusClassIdList, FM_FN_TOCSTATUS);
        if (rc == 0)
            rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_TOCSTATUS);
        if (rc != 0)
            return Done(pRC, req.Release(rc));
        const TOCLock lock(h, kSourceStatus, __LINE__);
        if (lock.rc() != 0)
            return Done(pRC, lock.rc());
        USHORT usRows = 0;
        rc = req.Count(kReply1, kRowsCounted, &usRows);
        if (rc == 0 && usRows != h->ulNumOfTOCEntries)
            fOutOfDate = true;
        // With equal counts the lists are compared position by position, which relies on both
        // being in the query's item-id order. The first differing id or change stamp ends the
        // loop.
        if (rc == 0 && !fOutOfDate && usRows != 0) {
            std::vector<TOCENTRYSTRUCT> fresh(usRows);
            TOCENTRYSTRUCT *next = fresh.data();
            rc = req.Walk(kReply1, kRowsCounted, ProcessTOCRow, &next);
            for (ULONG i = 0; rc == 0 && i < usRows && !fOutOfDate; ++i)
                fOutOfDate = CompareIds(h->pTOCEntry[i].szItemID, fresh[i].szItemID) != 0 ||
                             std::strncmp(h->pTOCEntry[i].tsItemChanged, fresh[i].tsItemChanged, kStampChars) != 0;
        }
        rc = req.Release(rc);
        if (rc != 0)
            return Done(pRC, rc);
    }
    pRC->ulParam1 = fOutOfDate ? 1 : 0;
    return Done(pRC, 0);
}

KQZAPI USHORT GetTOCUpdates(void *pArgBlock)
{
    auto *d = static_cast<GETTOCUPDATESDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    TOCCONTROLSTRUCT *h = d->hTOC;
    const HandleUse use(FM_HANDLE_TOC, h);
    USHORT rc = 0;
    if (!use.ok() || ulCheckInternalStruct(FM_HANDLE_TOC, h) != 0)
        rc = FM_RC_BAD_TOC_HANDLE;
    // The later check wins: a bad handle together with a bad fUpdate is reported as
    // FM_RC_BAD_TOC_UPDATE.
    if (d->fUpdate != FM_TOC_CHECK_STAMPS && d->fUpdate != FM_TOC_CHECK_CONTENTS)
        rc = FM_RC_BAD_TOC_UPDATE;
    if (rc != 0)
        return Done(pRC, rc);

    ItemRow container;
    rc = ReadContainer(s, pRC, h->pszItemID, FM_SUBMIT_COMMIT, FM_FN_GETTOCUPDATES, 0, container, true);
    if (rc != 0)
        return Done(pRC, rc);
    // Held until the return, across the whole refresh, because the entries are rewritten and the
    // array may be replaced. Being declared after the use of the handle, the lock is destroyed
    // first, while the mutex still exists.
    const TOCLock lock(h, kSourceUpdates, __LINE__);
    if (lock.rc() != 0)
        return Done(pRC, lock.rc());
    const bool fChanged = StampsDiffer(h, container);
    USHORT usCount = static_cast<USHORT>(h->ulNumOfTOCEntries);
    if (fChanged || d->fUpdate == FM_TOC_CHECK_CONTENTS) {
        ULONG ulNew = 0;
        rc = Refresh(d, h, static_cast<USHORT>(container.lType), &ulNew);
        if (rc == 0) {
            // Zero means the read found no rows. The entries are then still there, marked removed,
            // so the old count remains right.
            if (ulNew != 0)
                h->ulNumOfTOCEntries = ulNew;
            usCount = static_cast<USHORT>(h->ulNumOfTOCEntries);
            // The stamps move forward only after a successful refresh. If it fails, they still
            // differ from the library's, and the next call tries again even with
            // FM_TOC_CHECK_STAMPS.
            if (fChanged) {
                std::memcpy(h->tsItemChanged, container.tsChanged, FM_TS_SIZE);
                std::memcpy(h->tsItemUser, container.tsUser, FM_TS_SIZE);
            }
        }
    }
    if (rc != 0)
        return Done(pRC, rc);
    pRC->usParam = usCount;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(h->pTOCEntry);
    pRC->ulParam2 = reinterpret_cast<uintptr_t>(h);
    return Done(pRC, 0);
}

KQZAPI USHORT CloseTOC(void *pArgBlock)
{
    auto *d = static_cast<CLOSETOCDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    ClearResults(pRC);
    TOCCONTROLSTRUCT *h = d->hTOC;
    const HandleUse use(FM_HANDLE_TOC, h);
    if (!use.ok() || ulCheckInternalStruct(FM_HANDLE_TOC, h) != 0)
        return Done(pRC, FM_RC_BAD_TOC_HANDLE);
    USHORT rc = 0;
    {
        // The inner scope gives the mutex back before the use taken above ends. Ending the last
        // use of a closed handle frees it together with its mutex, so the order must not be turned
        // round.
        const TOCLock lock(h, kSourceClose, __LINE__);
        if (lock.rc() != 0)
            return Done(pRC, lock.rc());
        // A count without its array makes the call return a bad-handle code, but the handle is
        // closed all the same.
        if ((h->usNbrOfClasses != 0 && !h->pusClassIdList) || (h->ulNumOfTOCEntries != 0 && !h->pTOCEntry))
            rc = FM_RC_BAD_TOC_HANDLE;
        // From here no call can take a use; the last one out frees the handle.
        if (FmCloseInternal(FM_HANDLE_TOC, h) != 0)
            return Done(pRC, FM_RC_BAD_TOC_HANDLE);
    }
    return Done(pRC, rc);
}

KQZ_END_C
