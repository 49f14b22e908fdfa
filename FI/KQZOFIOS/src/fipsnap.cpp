// Snapshots of items and the parts affiliated with an item.
//
// A snapshot puts together, from the replies of one request, an item's type,
// class and time stamps, its check-out holder and open state, optionally its
// work-flow position and suspension state, the values of its class's current
// view and six system attributes. Each snapshot is first gathered in the
// call's own memory and then laid out in one block that the caller frees
// with one release: the snapshots, their work-flow parts, their views, the
// attribute arrays, then the value texts. The block is sized from what is
// laid out, and every value is cut at the room that the session's cached
// definition of its attribute gives it, so a value that a later definition
// lengthened never writes past its place.
#include "fipint.h"
#include "fiptocint.h"
#include "kqzfmcache.h"
#include "kqzfmcheckout.h"
#include "kqzfmcore.h"
#include "kqzfmlookup.h"
#include "kqzfmlookupops.h"
#include "kqzllreply.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace kqz::fip::toc {

namespace {

constexpr ULONG kOneBlock = 1;
constexpr size_t kExtraColumns = 2; // the item search's rows carry two columns besides the view's

constexpr uint16_t kItemInfoParts = 6;
// Attribute flags: the value is there.
constexpr ULONG kHasValue = 0x10;
// Column types of the item search's rows.
constexpr USHORT kSqlVarchar = 448, kSqlLongVarchar = 456;
constexpr size_t kItemNameChars = 50;
constexpr size_t kWipChars = kSmallWidth;
constexpr USHORT kFailsNoEntry = FM_TOCDATA_MAX_ENTRIES;

// The six system attributes a snapshot may carry.
struct SysAttr {
    USHORT id, type;
    ULONG flags;
};
constexpr SysAttr kSysAttrs[FM_SYSATTR_COUNT] = {{61445, 2, 3}, {61443, 2, 2}, {61444, 2, 2},
                                                 {61446, 2, 2}, {61447, 9, 2}, {61450, 1, 6}};
constexpr USHORT kSysWip = 61446, kSysUserTs = 61447, kSysName = 61450;

// The room of a value of a data type, with the definition's length.
size_t RoomOf(USHORT usDataType, LONG lMax)
{
    const size_t max = lMax > 0 ? static_cast<size_t>(lMax) : 0;
    switch (usDataType) {
    case 1:
    case 2:
    case 5: return max + 1;
    case 3: return 7;
    case 4: return 12;
    case 6: return max + 3;
    case 7: return 11;
    case 8: return 9;
    case 9: return 27;
    default: return 0;
    }
}

// The current view of a cached class, or null.
const SESSIONVIEWINFO *CurrentView(const SESSIONCLASSINFO *c)
{
    if (!c || !c->pViewInfo || c->usCurrentViewIndex >= c->usNumViews)
        return nullptr;
    return &c->pViewInfo[c->usCurrentViewIndex];
}

// The view's attributes as entries of a snapshot, each with its room.
void SetUpViewAttrs(const QX3SESSION *s, const SESSIONVIEWINFO *v, std::vector<AttrVal> &attrs)
{
    for (USHORT i = 0; i < v->usNumAttrs && v->pAttrInfo; ++i) {
        const SESSIONATTRINFO &ai = v->pAttrInfo[i];
        AttrVal av;
        av.a.ulStruct = ATTRLISTSTRUCT_STRUCT;
        av.a.fAttrFlags = ai.usAttrStyle;
        if (s->pAttrDataList && ai.ulAttrListIndex < s->ulNumAttrs) {
            const ATTRDATA &d = s->pAttrDataList[ai.ulAttrListIndex];
            av.a.usAttrId = static_cast<USHORT>(d.sConstant);
            av.a.usAttrType = d.usDataType;
            av.room = RoomOf(d.usDataType, d.lMaxLength);
            if (av.room == 0)
                av.room = 1; // no room for a value of an unknown type
        }
        attrs.push_back(std::move(av));
    }
}

// The six system attributes from the item row.
void AddSysAttrs(const ItemRow &row, std::vector<AttrVal> &attrs)
{
    for (const SysAttr &sa : kSysAttrs) {
        AttrVal av;
        av.a.ulStruct = ATTRLISTSTRUCT_STRUCT;
        av.a.usAttrId = sa.id;
        av.a.usAttrType = sa.type;
        av.a.fAttrFlags = sa.flags;
        if (sa.id == kSysWip)
            av.value = std::string(row.szWip, strnlen(row.szWip, kWipChars));
        else if (sa.id == kSysUserTs)
            av.value = std::string(row.tsUser, strnlen(row.tsUser, kStampChars));
        else if (sa.id == kSysName)
            av.value = std::string(row.szName, strnlen(row.szName, kItemNameChars));
        attrs.push_back(std::move(av));
    }
}

uint16_t Get16At(const char *p)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | static_cast<uint8_t>(p[1]) << 8);
}

// The attribute-row reader: the values of one item-search row into the
// view's entries (user data: std::vector<AttrVal> *).
USHORT ProcessSnapAttrRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    auto *attrs = static_cast<std::vector<AttrVal> *>(pUserData);
    const auto *row = static_cast<const char *>(pRow);
    namespace reply = kqz::ls::reply;
    if (!row || !pColumns)
        return 0;
    size_t at = 0;
    for (USHORT i = 0; i < usColumns; ++i) {
        const void *d = reply::QueryColumnAt(pColumns, i);
        const reply::QueryColumn column = reply::DecodeQueryColumn(d);
        const uint16_t type = column.type;
        const size_t width = reply::ValueWidth(column, true);
        const std::string_view field = reply::QueryColumnName(d);
        const std::string_view name = field.substr(0, strnlen(field.data(), field.size()));
        const char *p = row + at;
        at += width;
        const long id = AttributeNumber(name);
        if (id < 0)
            continue;
        auto it = std::find_if(attrs->begin(), attrs->end(), [&](const AttrVal &v) { return v.a.usAttrId == id; });
        if (it == attrs->end())
            continue;
        size_t cb = width;
        USHORT base = type;
        if (type & 1u) {
            base = static_cast<USHORT>(type - 1);
            const bool fNull = cb > 0 && p[0] == '1';
            ++p;
            cb = cb > 0 ? cb - 1 : 0;
            if (fNull)
                cb = 0;
        }
        if (base == kSqlLongVarchar)
            base = kSqlVarchar;
        std::string_view v(p, cb);
        if (base == kSqlVarchar && cb >= 2) {
            const size_t word = Get16At(p);
            v = word > 1 ? std::string_view(p + 2, std::min(word - 2, cb - 2)) : std::string_view();
        } else if (base == kSqlVarchar) {
            v = {};
        }
        if (v.empty()) {
            it->a.fAttrFlags &= ~kHasValue;
            it->value.reset();
            continue;
        }
        std::string text(v);
        char buf[24];
        if (it->a.usAttrType == 3) {
            std::snprintf(buf, sizeof buf, "%d",
                          static_cast<int>(static_cast<int16_t>(ReadNumber(v.data(), v.size()))));
            text = buf;
        } else if (it->a.usAttrType == 4) {
            std::snprintf(buf, sizeof buf, "%ld", ReadNumber(v.data(), v.size()));
            text = buf;
        }
        it->value = std::move(text);
        it->a.fAttrFlags |= kHasValue;
    }
    return 0;
}

// The release type of an item's suspension rows (user data: USHORT *).
USHORT ProcessReleaseRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    auto *pusRelease = static_cast<USHORT *>(pUserData);
    const Row r(pRow, usColumns, pColumns);
    switch (r.Number("SUSPENSIONTYPE")) {
    case 2: *pusRelease = 0; break;
    case 1:
        if (*pusRelease == 0)
            *pusRelease = 1;
        break;
    case 0: *pusRelease = r.Number("RELEASETYPE") != 0 ? 3 : 2; break;
    default: break;
    }
    return 0;
}

// The work-flow part from a work-in-process row.
void FillWorkflow(WMSNAPSHOTSTRUCT &wm, const WipItemRecord &w)
{
    if (std::strncmp(w.szWorkFlowID, kTopFolder, kIdChars) != 0)
        std::memcpy(wm.szWorkFlowID, w.szWorkFlowID, FM_ITEMID_SIZE);
    if (std::strncmp(w.szWorkBasketID, kTopFolder, kIdChars) != 0)
        std::memcpy(wm.szWorkBasketID, w.szWorkBasketID, FM_ITEMID_SIZE);
    wm.usPriority = static_cast<USHORT>(w.ulCurrentPriority);
    std::memcpy(wm.tsWFEntry, w.tsEnteredWF, FM_TS_SIZE);
    std::memcpy(wm.tsEnteredWB, w.tsEnteredWB, FM_TS_SIZE);
}

// The item's entry of the session's check-out list, when it has one.
USHORT ApplyCheckOutList(QX3SESSION *s, RCSTRUCT *pRC, SNAPSHOTSTRUCT &snap, bool *pfFound)
{
    ITEMCHECKOUTLIST *pEntry = nullptr;
    BOOL32 fFound = 0;
    USHORT rc = FmCheckOutStatus(s, snap.szItemID, &pEntry, &fFound, pRC);
    *pfFound = rc == 0 && fFound;
    if (rc != 0 || !fFound)
        return rc;
    if (pEntry->sPermRefCount != 0)
        CopyCut(snap.useridCheckout, sizeof snap.useridCheckout,
                std::string_view(s->pszUserIDSession, strnlen(s->pszUserIDSession, SIM_USERID_SIZE)));
    else
        snap.useridCheckout[0] = '\0';
    if (pEntry->hOpenItem)
        snap.ulOpenStatus = FM_OPEN_STATUS_OPEN;
    return FmCheckOutStatusRelease(s, snap.szItemID, pEntry, pRC);
}

// The item row into a snapshot.
void FillFromItemRow(SnapBuild &b, const ItemRow &row)
{
    b.snap.usItemType = static_cast<USHORT>(row.lType);
    b.view.usIndexClass = row.usIndexClass;
    b.snap.usNumViews = row.usIndexClass != 0 ? 1 : 0;
    std::memcpy(b.snap.tsCreate, row.tsCreated, FM_TS_SIZE);
    std::memcpy(b.snap.tsModify, row.tsChanged, FM_TS_SIZE);
}

// The search of one item's row in a view.
USHORT SearchItemByID(Request &req, const char *pszItemID, USHORT usView, RCSTRUCT *pRC)
{
    return kqz::fip::SearchItemByID(req.lib(), pszItemID, usView, pRC);
}

size_t Align(size_t n)
{
    constexpr size_t a = alignof(std::max_align_t);
    return (n + a - 1) / a * a;
}

// Lays the snapshots out in one result block (see the file's head). A
// snapshot without a view loses its pICView. Null when memory is short.
void *Pack(std::vector<SnapBuild> &snaps)
{
    size_t nWm = 0, nView = 0, nAttr = 0, cbText = 0;
    for (SnapBuild &b : snaps) {
        if (b.fSkip)
            continue;
        if (b.snap.usNumViews == 0 && b.attrs.empty())
            b.fView = false;
        nWm += b.fWm ? 1 : 0;
        nView += b.fView ? 1 : 0;
        for (AttrVal &v : b.attrs) {
            ++nAttr;
            if (v.value) {
                if (v.room != 0 && v.value->size() >= v.room)
                    v.value->resize(v.room - 1);
                cbText += v.value->size() + 2; // its terminator and one spare byte
            }
        }
    }
    const size_t offWm = Align(snaps.size() * SNAPSHOTSTRUCT_SIZE);
    const size_t offView = offWm + Align(nWm * WMSNAPSHOTSTRUCT_SIZE);
    const size_t offAttr = offView + Align(nView * ICVIEWSTRUCT_SIZE);
    const size_t offText = offAttr + Align(nAttr * ATTRLISTSTRUCT_SIZE);
    auto *block = static_cast<char *>(FmAllocResultBlock(offText + cbText + 1));
    if (!block)
        return nullptr;
    auto *pSnap = reinterpret_cast<SNAPSHOTSTRUCT *>(block);
    auto *pWm = reinterpret_cast<WMSNAPSHOTSTRUCT *>(block + offWm);
    auto *pView = reinterpret_cast<ICVIEWSTRUCT *>(block + offView);
    auto *pAttr = reinterpret_cast<ATTRLISTSTRUCT *>(block + offAttr);
    char *pText = block + offText;
    for (SnapBuild &b : snaps) {
        SNAPSHOTSTRUCT &out = *pSnap++;
        if (b.fSkip) {
            out.ulStruct = SNAPSHOTSTRUCT_STRUCT;
            continue;
        }
        out = b.snap;
        out.pWmSnapshot = nullptr;
        out.pICView = nullptr;
        if (b.fWm) {
            *pWm = b.wm;
            out.pWmSnapshot = pWm++;
        }
        if (b.fView) {
            *pView = b.view;
            pView->pNextICView = nullptr;
            pView->usNumAttributes = static_cast<USHORT>(b.attrs.size());
            pView->PATTRLISTSTRUCT = b.attrs.empty() ? nullptr : pAttr;
            for (AttrVal &v : b.attrs) {
                *pAttr = v.a;
                pAttr->pszAttributeValue = nullptr;
                if (v.value) {
                    std::memcpy(pText, v.value->data(), v.value->size());
                    pAttr->pszAttributeValue = pText;
                    pText += v.value->size() + 2;
                }
                ++pAttr;
            }
            out.pICView = pView++;
        }
    }
    return block;
}

// Whether an id is the session's search-result folder or open folder.
bool IsSessionFolder(QX3SESSION *s, const char *pszItemID, const char *pszFolderField)
{
    if (!s->hmtxUserExitSem)
        return false;
    if (sRequestMutexSem(s->hmtxUserExitSem, FM_SESSION_MUTEX_WAIT) != 0)
        return false;
    const bool fSame = pszFolderField[0] != '\0' && std::strncmp(pszFolderField, pszItemID, kIdChars) == 0;
    (void)sReleaseMutexSem(s->hmtxUserExitSem);
    return fSame;
}

} // namespace

// An affiliated part from a part row (user data: AFFTOCENTRYSTRUCT **).
USHORT ProcessAffPartRow(USHORT, ULONG, const void *pRow, void *pUserData, USHORT usColumns, const void *pColumns)
{
    auto **ppNext = static_cast<AFFTOCENTRYSTRUCT **>(pUserData);
    AFFTOCENTRYSTRUCT *e = *ppNext;
    const Row r(pRow, usColumns, pColumns);
    e->ulStruct = AFFTOCENTRYSTRUCT_STRUCT;
    const long aff = r.Number("AFFILIATIONS");
    e->ulObjType = aff == 0 ? FM_AFF_CONTENT : static_cast<ULONG>(aff);
    e->Obj.ulStruct = OBJ_STRUCT;
    e->Obj.ulPart = static_cast<ULONG>(r.Number("PARTNUM"));
    e->Obj.sVersion = static_cast<SHORT>(r.Number("VERSIONNUM"));
    r.Text("ITEMID", kIdChars, e->Obj.szItemID, sizeof e->Obj.szItemID);
    r.Text("REPTYPE", FM_OBJ_REPTYPE_SIZE - 1, e->Obj.chRepType, sizeof e->Obj.chRepType);
    e->ulObjConCls = static_cast<ULONG>(r.Number("CONTENTCLASS"));
    e->ulObjLength = static_cast<ULONG>(r.Number("PARTLEN"));
    e->ulPartSeqNumber = static_cast<ULONG>(r.Number("PARTSEQNUMBER"));
    e->ulPartFlags = static_cast<ULONG>(r.Number("PARTFLAGS"));
    r.Text("CREATED", kStampChars, e->tsCreate, sizeof e->tsCreate);
    r.Text("CHANGED", kStampChars, e->tsModify, sizeof e->tsModify);
    if (e->ulObjType == FM_AFF_ANNOTATION)
        (void)ParseAnnotation(r.Varchar("PARTDESCR"), e->AnnotationData);
    ++*ppNext;
    return 0;
}

USHORT ReadSnapAttrRow(USHORT usRow, ULONG ulLimit, const void *pRow, void *pUserData, USHORT usColumns,
                       const void *pColumns)
{
    return ProcessSnapAttrRow(usRow, ulLimit, pRow, pUserData, usColumns, pColumns);
}

void *PackSnapshots(std::vector<SnapBuild> &snaps)
{
    return Pack(snaps);
}

bool ParseAnnotation(std::string_view descr, ANNOTATIONSTRUCT &out)
{
    // The text is the library's: read only within its length, and a number
    // that does not fit its field leaves the whole position unread.
    const std::string text(descr.substr(0, strnlen(descr.data(), descr.size())));
    unsigned long size = 0, part = 0, page = 0, x = 0, y = 0, t = 0;
    if (std::sscanf(text.c_str(), "ANNOT:SIZE:%lu PART:%lu PAGE:%lu X:%lu Y:%lu T:%lu", &size, &part, &page, &x, &y,
                    &t) != 6)
        return false;
    constexpr unsigned long kMax32 = 0xFFFFFFFFul, kMax16 = 0xFFFFul;
    if (size > kMax32 || part > kMax32 || page > kMax32 || x > kMax16 || y > kMax16 || t > kMax16)
        return false;
    out.ulStruct = static_cast<ULONG>(size);
    out.ulPart = static_cast<ULONG>(part);
    out.ulPageNumber = static_cast<ULONG>(page);
    out.usX = static_cast<USHORT>(x);
    out.usY = static_cast<USHORT>(y);
    out.usT = static_cast<USHORT>(t);
    return true;
}

} // namespace kqz::fip::toc

using namespace kqz::fip::toc;

KQZ_BEGIN_C

KQZAPI USHORT GetItemSnapshot(void *pArgBlock)
{
    auto *d = static_cast<ITEMSNAPSHOTDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    const ULONG f = d->fReadAttrInd & FM_SNAP_MASK;
    const bool fWorkflow = (f & FM_SNAP_WORKFLOW) != 0, fSys = (f & FM_SNAP_SYSTEM_ATTRS) != 0,
               fValues = (f & FM_SNAP_VIEW_ATTRS) != 0;
    std::vector<SnapBuild> snaps(kOneBlock);
    SnapBuild &b = snaps[0];
    b.Init(d->pszItemID, fWorkflow);
    const char *pszId = b.snap.szItemID;

    ItemRow row;
    bool fHasWip = false;
    USHORT usRelease = FM_RELEASE_NONE;
    WipItemRecord wip{};
    {
        Request req(s, pRC);
        if (const uint16_t rcLib = LibQueryItemInfo(req.lib(), pszId, kItemInfoRow, kOneRow, kTextRows); rcLib != 0)
            return Done(pRC, req.Refused("LibQueryItemInfo", rcLib));
        USHORT rc = QueryItemDB(req.lib(), pszId, nullptr, FM_QUERYDB_CHECKOUT, pRC);
        const bool fWip = fWorkflow || fSys;
        if (rc == 0 && fWip)
            rc = QueryWipItem(req.lib(), pszId, pRC);
        if (rc == 0 && fWip)
            rc = QuerySuspension(req, pszId, kQuerySuspension);
        if (rc == 0)
            rc = req.Submit(FM_SUBMIT_COMMIT_LAST, FM_FN_GETITEMSNAPSHOT);
        if (rc == 0)
            rc = req.Walk(kReply1, kOneRow, ProcessItemRow, &row);
        if (rc == 0 && !row.fFound)
            rc = FM_RC_NO_ITEM_ROW;
        if (rc == 0 && row.lType != FM_ITEMTYPE_DOCUMENT && row.lType != FM_ITEMTYPE_FOLDER)
            rc = FM_RC_NOT_A_CONTAINER;
        if (rc == 0) {
            FillFromItemRow(b, row);
            rc = req.Walk(kReply2, kRowsAsked, ProcessCheckedOutProc, b.snap.useridCheckout);
        }
        bool fListed = false;
        if (rc == 0)
            rc = ApplyCheckOutList(s, pRC, b.snap, &fListed);
        if (rc == 0 && fWip) {
            USHORT usRows = 0;
            rc = req.Count(kReply3, kOneRow, &usRows);
            if (rc == 0 && usRows == 1) {
                WipItemRecord *next = &wip;
                rc = req.Walk(kReply3, kOneRow, ProcessWipItemRow, &next);
                fHasWip = rc == 0;
            }
            USHORT usSusp = 0, usCols = 0;
            if (rc == 0)
                rc = req.Count(kReply4, kRowsAsked, &usSusp, &usCols);
            if (rc == 0 && usSusp != 0 && usCols != 0) {
                usRelease = 0;
                rc = req.Walk(kReply4, kRowsAsked, ProcessReleaseRow, &usRelease);
            }
        }
        rc = req.Release(rc);
        if (rc != 0)
            return Done(pRC, rc);
    }

    bool fClassFound = false, fNoRow = false;
    USHORT rc = 0;
    if (fValues && b.view.usIndexClass != 0) {
        const SESSIONVIEWINFO *v = CurrentView(FindClassInCache(s, b.view.usIndexClass));
        if (v) {
            fClassFound = true;
            b.view.usViewId = v->usView;
            SetUpViewAttrs(s, v, b.attrs);
            if (!b.attrs.empty()) {
                Request req(s, pRC);
                rc = SearchItemByID(req, pszId, v->usView, pRC);
                if (rc == 0)
                    rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_GETITEMSNAPSHOT);
                USHORT usRows = 0, usCols = 0;
                if (rc == 0)
                    rc = req.Count(kReply1, kOneRow, &usRows, &usCols);
                if (rc == 0 && usRows == 0)
                    fNoRow = true;
                else if (rc == 0 && usCols != b.attrs.size() + kExtraColumns)
                    rc = FM_RC_SNAPSHOT_COLUMNS;
                else if (rc == 0)
                    rc = req.Walk(kReply1, kOneRow, ProcessSnapAttrRow, &b.attrs);
                rc = req.Release(rc);
            }
        }
    }
    if (rc != 0)
        return Done(pRC, rc);
    if (fWorkflow) {
        b.wm.usWIPStatus = row.usWipStatus;
        b.wm.usReleaseType = usRelease;
        if (fHasWip)
            FillWorkflow(b.wm, wip);
    }
    if (fSys)
        AddSysAttrs(row, b.attrs);

    void *block = Pack(snaps);
    if (!block)
        return Done(pRC, FM_RC_NO_MEMORY);
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(block);
    if (fValues && !fClassFound)
        rc = FM_RC_SNAPSHOT_NO_CLASS;
    else if (fWorkflow && !fHasWip)
        rc = FM_RC_NO_WORKFLOW;
    else if (fNoRow)
        rc = FM_RC_SNAPSHOT_NO_ROW;
    return Done(pRC, rc);
}

KQZAPI USHORT GetTOCData(void *pArgBlock)
{
    auto *d = static_cast<GETTOCDATADATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    const ULONG f = d->ulDataFlags;
    if (f > FM_TOCDATA_MASK || ((f & FM_TOCDATA_RELEASE) && !(f & FM_TOCDATA_WORKFLOW)) ||
        ((f & FM_TOCDATA_CHECKOUT) && !(f & FM_TOCDATA_SYSTEM_ATTRS)))
        return Done(pRC, FM_RC_BAD_TOCDATA_FLAGS);
    const bool fValues = f & FM_TOCDATA_VIEW_ATTRS, fSys = f & FM_TOCDATA_SYSTEM_ATTRS,
               fCheckOut = f & FM_TOCDATA_CHECKOUT, fWorkflow = f & FM_TOCDATA_WORKFLOW,
               fRelease = f & FM_TOCDATA_RELEASE;
    const ULONG n = d->ulNumEntries;
    auto fail = [&](USHORT rc, ULONG ulIndex) {
        pRC->ulParam1 = ulIndex;
        return Done(pRC, rc);
    };
    if (n == 0 || n > FM_TOCDATA_MAX_ENTRIES || !d->pTOCEntries)
        return fail(FM_RC_NO_TOC_ENTRIES, kFailsNoEntry);

    // The entries' snapshots and views, from the class cache.
    std::vector<SnapBuild> snaps(n);
    struct Replies {
        SHORT item = 0, checkout = 0, wip = 0, susp = 0, search = 0;
        const SESSIONVIEWINFO *view = nullptr;
        bool fListed = false;
    };
    std::vector<Replies> at(n);
    for (ULONG i = 0; i < n; ++i) {
        const TOCENTRYSTRUCT &e = d->pTOCEntries[i];
        SnapBuild &b = snaps[i];
        b.fSkip = e.szItemID[0] == '\0';
        if (b.fSkip)
            continue;
        b.Init(e.szItemID, fWorkflow);
        b.snap.usItemType = e.usItemType;
        b.view.usIndexClass = e.usIndexClass;
        if (fValues && e.usIndexClass != 0) {
            at[i].view = CurrentView(FindClassInCache(s, e.usIndexClass));
            if (!at[i].view)
                return fail(FM_RC_CLASS_WITHOUT_VIEW, i);
            b.view.usViewId = at[i].view->usView;
            SetUpViewAttrs(s, at[i].view, b.attrs);
        }
    }

    // One request for all entries.
    Request req(s, pRC);
    SHORT sNext = kReply1;
    bool fAny = false;
    for (ULONG i = 0; i < n; ++i) {
        SnapBuild &b = snaps[i];
        if (b.fSkip)
            continue;
        const char *pszId = b.snap.szItemID;
        if (const uint16_t rcLib = LibQueryItemInfo(req.lib(), pszId, kItemInfoRow, kOneRow, kTextRows); rcLib != 0)
            return fail(req.Refused("LibQueryItemInfo", rcLib), i);
        at[i].item = sNext++;
        if (fCheckOut) {
            USHORT rc = ApplyCheckOutList(s, pRC, b.snap, &at[i].fListed);
            if (rc == 0 && !at[i].fListed) {
                rc = QueryItemDB(req.lib(), pszId, nullptr, FM_QUERYDB_CHECKOUT, pRC);
                at[i].checkout = sNext++;
            }
            if (rc != 0)
                return fail(rc, i);
        }
        if (fWorkflow) {
            if (const USHORT rc = QueryWipItem(req.lib(), pszId, pRC); rc != 0)
                return fail(rc, i);
            at[i].wip = sNext++;
        }
        if (fRelease) {
            if (const USHORT rc = QuerySuspension(req, pszId, kQuerySuspension); rc != 0)
                return fail(rc, i);
            at[i].susp = sNext++;
        }
        if (at[i].view && !b.attrs.empty()) {
            if (const USHORT rc = SearchItemByID(req, pszId, at[i].view->usView, pRC); rc != 0)
                return fail(rc, i);
            at[i].search = sNext++;
        }
        fAny = true;
    }
    USHORT rc = fAny ? req.Submit(FM_SUBMIT_COMMIT_LAST, FM_FN_GETTOCDATA) : 0;
    if (rc != 0)
        return fail(req.Release(rc), kFailsNoEntry);

    for (ULONG i = 0; i < n && rc == 0; ++i) {
        SnapBuild &b = snaps[i];
        if (b.fSkip)
            continue;
        ItemRow row;
        rc = req.Walk(at[i].item, kOneRow, ProcessItemRow, &row);
        if (rc == 0 && !row.fFound)
            rc = FM_RC_NO_ITEM_ROW;
        if (rc == 0 && row.lType != FM_ITEMTYPE_DOCUMENT && row.lType != FM_ITEMTYPE_FOLDER)
            rc = FM_RC_NOT_A_CONTAINER;
        if (rc == 0 && fValues && row.usIndexClass != b.view.usIndexClass)
            rc = FM_RC_CLASS_WITHOUT_VIEW;
        if (rc == 0)
            FillFromItemRow(b, row);
        if (rc == 0 && at[i].checkout)
            rc = req.Walk(at[i].checkout, kRowsAsked, ProcessCheckedOutProc, b.snap.useridCheckout);
        if (rc == 0 && fWorkflow) {
            b.wm.usWIPStatus = row.usWipStatus;
            USHORT usRows = 0;
            rc = req.Count(at[i].wip, kOneRow, &usRows);
            if (rc == 0 && usRows == 1) {
                WipItemRecord wip{};
                WipItemRecord *next = &wip;
                rc = req.Walk(at[i].wip, kOneRow, ProcessWipItemRow, &next);
                FillWorkflow(b.wm, wip);
            }
        }
        if (rc == 0 && fRelease)
            rc = req.Walk(at[i].susp, kRowsAsked, ProcessReleaseRow, &b.wm.usReleaseType);
        if (rc == 0 && at[i].search) {
            USHORT usRows = 0, usCols = 0;
            rc = req.Count(at[i].search, kOneRow, &usRows, &usCols);
            if (rc == 0 && (usRows == 0 || usCols != b.attrs.size() + kExtraColumns))
                rc = FM_RC_SNAPSHOT_COLUMNS;
            if (rc == 0)
                rc = req.Walk(at[i].search, kOneRow, ProcessSnapAttrRow, &b.attrs);
        }
        if (rc == 0 && fSys)
            AddSysAttrs(row, b.attrs);
        if (rc != 0)
            return fail(req.Release(rc), i);
    }
    rc = req.Release(rc);
    if (rc != 0)
        return fail(rc, kFailsNoEntry);
    void *block = Pack(snaps);
    if (!block)
        return fail(FM_RC_NO_MEMORY, kFailsNoEntry);
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(block);
    pRC->ulParam2 = n;
    return Done(pRC, 0);
}

KQZAPI USHORT GetItemAffiliatedTOC(void *pArgBlock)
{
    auto *d = static_cast<GETITEMAFFILIATEDTOCDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    char szId[FM_ITEMID_SIZE];
    CopyId(szId, d->pszItemID);
    if (IsSessionFolder(s, szId, s->szSearchFolderID))
        return Done(pRC, 0);

    Request req(s, pRC);
    if (d->usAffiliatedType == FM_AFF_ALL_PARTS) {
        if (const uint16_t rcLib = LibQueryItemInfo(req.lib(), szId, kItemInfoParts, kRowsAsked, kTextRows); rcLib != 0)
            return Done(pRC, req.Refused("LibQueryItemInfo", rcLib));
    } else {
        const ATTRVALUELIST crit[] = {CharCriterion(szId), SmallCriterion(static_cast<int16_t>(d->usAffiliatedType))};
        if (const uint16_t rcLib = LibStatQuery(req.lib(), kQueryAffiliated, kRowsAsked, kTextRows, 0, 2, crit);
            rcLib != 0)
            return Done(pRC, req.Refused("LibStatQuery", rcLib));
    }
    USHORT rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_GETITEMAFFILIATEDTOC);
    USHORT usRows = 0;
    if (rc == 0)
        rc = req.Count(kReply1, kRowsAsked, &usRows);
    if (rc != 0)
        return Done(pRC, req.Release(rc));
    if (usRows == 0) {
        rc = req.Release(0);
        if (rc == 0 && !IsSessionFolder(s, szId, s->szOpenFolderID)) {
            Request check(s, pRC);
            if (const uint16_t rcLib = LibQueryItemInfo(check.lib(), szId, kItemInfoRow, kRowsAsked, kTextRows);
                rcLib != 0)
                return Done(pRC, check.Refused("LibQueryItemInfo", rcLib));
            rc = check.Submit(FM_SUBMIT_COMMIT, FM_FN_GETITEMAFFILIATEDTOC);
            ItemRow row;
            if (rc == 0)
                rc = check.Walk(kReply1, kOneRow, ProcessItemRow, &row);
            if (rc == 0 && !row.fFound)
                rc = FM_RC_ITEM_NOT_FOUND;
            rc = check.Release(rc);
        }
        return Done(pRC, rc);
    }
    auto *list = static_cast<AFFTOCENTRYSTRUCT *>(FmAllocResultBlock(size_t{usRows} * AFFTOCENTRYSTRUCT_SIZE));
    if (!list)
        return Done(pRC, req.Release(FM_RC_NO_MEMORY));
    AFFTOCENTRYSTRUCT *next = list;
    rc = req.Walk(kReply1, kRowsAsked, ProcessAffPartRow, &next);
    rc = req.Release(rc);
    if (rc != 0) {
        if (FmTakeResultBlock(list))
            std::free(list);
        return Done(pRC, rc);
    }
    // Parts without content drop out; the last entry takes a dropped one's place.
    ULONG count = usRows;
    for (ULONG i = 0; i < count;) {
        if (list[i].ulObjLength != 0 || list[i].ulObjType == FM_AFF_CONTENT) {
            ++i;
            continue;
        }
        list[i] = list[count - 1];
        --count;
    }
    pRC->usParam = 1;
    if (count == 0) {
        if (FmTakeResultBlock(list))
            std::free(list);
        list = nullptr;
    }
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(list);
    pRC->ulParam2 = count;
    return Done(pRC, 0);
}

KQZ_END_C
