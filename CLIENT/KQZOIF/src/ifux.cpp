// The index form's user exits and the work-flow step of a save: after
// indexing an item leaves the work basket it was indexed from, or starts the
// work flow its class names.
#include "ifcore.h"
#include "ifdata.h"

#include "kqzaucf.h"
#include "kqzauci.h"
#include "kqzaumsg.h"
#include "kqzauoim.h"
#include "kqzaustr.h"
#include "kqzauux.h"
#include "kqzfmtoc.h"
#include "kqzfmwf.h"
#include "kqzfmwip.h"

#include <cstdlib>
#include <cstring>

namespace kqz::ifm {

namespace {

constexpr const char *kOptRemoveOnNoIndex = "REMOVEONNOINDEX";
constexpr ULONG kSnapWorkFlow = 4;
constexpr ULONG kSnapView = 2;
constexpr ULONG kSnapCheckout = 1;
constexpr ULONG kInvalidateAll = 15;
constexpr size_t kFlowIdSize = UX_ITEMID_SIZE;

// Copies at most UX_ITEMID_SIZE - 1 characters into a field cleared first, so the result is
// terminated even if src is not. A null src gives an empty ID. dst has to hold the full
// UX_ITEMID_SIZE bytes.
void SetId(char *dst, const char *src)
{
    std::memset(dst, 0, UX_ITEMID_SIZE);
    if (src)
        std::memcpy(dst, src, strnlen(src, UX_ITEMID_SIZE - 1));
}

bool NullOrEmpty(const char *id)
{
    return !id || !*id || IsNullUid(id);
}

// Header and entries share one zeroed block, so a single DA_FREE releases both. With count 3,
// pEntries points just past the header at three entries; with count 0 it is null.
UXITEMSTRUCT *AllocRecord(USHORT count)
{
    const size_t size = sizeof(UXITEMSTRUCT) + count * sizeof(UXATTRENTRY);
    auto *r = static_cast<UXITEMSTRUCT *>(DA_ALLOC(static_cast<uint32_t>(size)));
    if (r) {
        std::memset(r, 0, size);
        r->usVersion = UX_VERSION;
        r->usCount = count;
        r->pEntries = count ? reinterpret_cast<UXATTRENTRY *>(r + 1) : nullptr;
    }
    return r;
}

// The new folder's record of ProcessWip, with its entries of its own.
struct FolderRecord {
    // head.pEntries points into entries, and each pszValue into the strings of values. A copy of
    // this struct would still point into the original, so it is passed by reference and has to
    // live until the exit returns.
    UXITEMSTRUCT head{};
    std::vector<UXATTRENTRY> entries;
    std::vector<std::string> values;
};

// Fills the record from two sources: the snapshot gives the attribute values, the class info tells
// which are required. On failure entries is left empty, so a later call starts anew; a filled
// record is kept as it is.
bool CollectNewFolderAttrs(IfData *d, FolderRecord &r, ULONG *error)
{
    if (!r.entries.empty())
        return true;
    RCSTRUCT crc{};
    if (ZarUdiGetClassInfo(d->session, FM_CLASSTYPE_CLASS, r.head.usIndexClass, nullptr, &crc) != 0 || !crc.ulParam1) {
        *error = crc.hErrLog;
        Log(__LINE__, kMsgLibCall);
        return false;
    }
    RCSTRUCT src{};
    if (ZarUdiGetItemSnapshot(d->session, r.head.achItemID, kSnapView, nullptr, &src) != 0 || !src.ulParam1) {
        *error = src.hErrLog;
        Log(__LINE__, kMsgLibCall);
        FreeLib(d->session, crc.ulParam1);
        return false;
    }
    const auto *ci = reinterpret_cast<const CLASSINFOSTRUCT *>(crc.ulParam1);
    const auto *snap = reinterpret_cast<const SNAPSHOTSTRUCT *>(src.ulParam1);
    const ICVIEWSTRUCT *view = snap->pICView;
    bool ok = true;
    for (USHORT i = 0; view && view->PATTRLISTSTRUCT && i < view->usNumAttributes; ++i) {
        const ATTRLISTSTRUCT &a = view->PATTRLISTSTRUCT[i];
        char raw[FM_LIST_ENTRY_SIZE * 8] = {};
        StrCopy(raw, a.pszAttributeValue ? a.pszAttributeValue : "", sizeof raw);
        char *shown = nullptr;
        uint16_t size = 0;
        if (!ConvertFromOim(raw, a.usAttrType, &shown, &size) || !shown) {
            DA_FREE(shown);
            Log(__LINE__, kMsgValue);
            ok = false;
            break;
        }
        UXATTRENTRY e{};
        e.usAttrId = a.usAttrId;
        e.usType = a.usAttrType;
        for (USHORT k = 0; ci->pClassAttrStruct && k < ci->usNbrAttrIds; ++k)
            if (ci->pClassAttrStruct[k].usAttrId == a.usAttrId && ci->pClassAttrStruct[k].fAttrRequiredField == 1)
                e.fRequired = 1;
        // pszValue stays null for now: as values grows its strings can move, and short ones may
        // keep their text inside the string object. The pointers are set after the loop, when the
        // vector no longer changes.
        r.values.emplace_back(shown);
        e.usLength = static_cast<USHORT>(r.values.back().size());
        DA_FREE(shown);
        r.entries.push_back(e);
    }
    FreeLib(d->session, src.ulParam1);
    FreeLib(d->session, crc.ulParam1);
    if (!ok) {
        r.entries.clear();
        r.values.clear();
        return false;
    }
    for (size_t i = 0; i < r.entries.size(); ++i)
        r.entries[i].pszValue = r.values[i].data();
    r.head.usCount = static_cast<USHORT>(r.entries.size());
    r.head.pEntries = r.entries.empty() ? nullptr : r.entries.data();
    return true;
}

// The record the exit sees: the new folder's, or the pane's own (prepared).
UXITEMSTRUCT *ExitHead(IfData *d, bool newFolder, FolderRecord *folder, ULONG *error)
{
    if (newFolder)
        return folder && CollectNewFolderAttrs(d, *folder, error) ? &folder->head : nullptr;
    if (!BuildUserExitStruct(d, &d->exitRecord, error) || !SetUserExitFields(d, true, false, &d->exitRecord))
        return nullptr;
    return d->exitRecord;
}

// flow and basket go in as the caller set them and the exit may overwrite them in place;
// ProcessWip looks at them afterwards. With no exit for the class they stay as they are and the
// step counts as done. False means the exit could not be loaded or prepared, or returned other
// than 0.
bool AutoWipUserExit(IfData *d, const char *item, char *flow, char *basket, bool newFolder, FolderRecord *folder,
                     ULONG *error)
{
    PFN fn = nullptr;
    const USHORT cls = newFolder && folder ? folder->head.usIndexClass : d->indexClass;
    if (UxLoadUserExit(d->session, kExitAutoWip, cls, &fn) != 0)
        return false;
    if (!fn)
        return true;
    UXITEMSTRUCT *head = ExitHead(d, newFolder, folder, error);
    if (!head)
        return false;
    // The header travels by value, as sixteen words and the word with the count, while the entries
    // go by pointer.
    const HeadWords h = PackHead(*head);
    const auto &w = h.w;
    auto exitFn = reinterpret_cast<PFNUXAUTOWIP>(reinterpret_cast<void (*)()>(fn));
    return exitFn(d->self, item, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12], w[13],
                  w[14], w[15], h.countWord, head->pEntries, flow, basket) == 0;
}

// With no exit for the basket this returns true and leaves chosen empty, which ProcessWip takes as
// no basket to turn to.
bool OverloadUserExit(IfData *d, const char *item, const char *basket, char *chosen, ULONG *error)
{
    PFN fn = nullptr;
    if (UxLoadWbUserExit(d->session, kExitOverload, basket, &fn, nullptr) != 0)
        return false;
    if (!fn)
        return true;
    (void)error;
    // Overload exits share the client base's contract: the record carries
    // the session and a text naming the caller's item.
    OVERLOADEXITDATA data{};
    data.hSession = d->session;
    StrCopy(data.szText, item, sizeof data.szText);
    auto exitFn = reinterpret_cast<PFNOVERLOADEXIT>(reinterpret_cast<void (*)()>(fn));
    return exitFn(d->self, 1, 1, 0, item, data, basket, chosen) == 0;
}

bool GrantsBoth(const std::string &priv, USHORT a, USHORT b)
{
    return LowCheckAccessControl(priv.c_str(), a) && LowCheckAccessControl(priv.c_str(), b);
}

} // namespace

// The entries may point into exitCopies, so record and copies go together. The nulls let the next
// BuildUserExitStruct start from current data and keep a repeated call from freeing twice.
void FreeExitRecord(IfData *d)
{
    DA_FREE(d->exitRecord);
    DA_FREE(d->exitCopies);
    d->exitRecord = nullptr;
    d->exitCopies = nullptr;
}

bool BuildUserExitStruct(IfData *d, UXITEMSTRUCT **record, ULONG *error)
{
    // A record made earlier is reused as it stands: its classes and basket are not read again
    // until FreeExitRecord has dropped it.
    if (*record)
        return true;
    UXITEMSTRUCT *r = AllocRecord(static_cast<USHORT>(d->cls.sAttrCount));
    if (!r)
        return false;
    std::memcpy(r->achItemID, d->item, UX_ITEMID_SIZE);
    RCSTRUCT rc{};
    const LONG s = ZarUdiGetItemSnapshot(d->session, d->item, kSnapWorkFlow, nullptr, &rc);
    if (s != 0 && s != kRcNoWorkFlowData) {
        *error = rc.hErrLog;
        Log(__LINE__, kMsgLibCall, static_cast<ULONG>(s));
        DA_FREE(r);
        *record = nullptr;
        return false;
    }
    if (s == 0 && rc.ulParam1) {
        const auto *snap = reinterpret_cast<const SNAPSHOTSTRUCT *>(rc.ulParam1);
        if (snap->pWmSnapshot)
            SetId(r->achWorkBasketID, snap->pWmSnapshot->szWorkBasketID);
    }
    FreeLib(d->session, rc.ulParam1);
    r->hSession = d->session;
    r->fNoIndex = d->noIndex;
    r->usStoredClass = d->storedClass;
    r->usIndexClass = d->indexClass;
    StrCopy(r->szUserID, d->userId, sizeof r->szUserID);
    StrCopy(r->szCreatorID, d->userIdAddr ? d->userIdAddr : "", sizeof r->szCreatorID);
    for (SHORT i = 0; i < d->cls.sAttrCount; ++i) {
        const FRMATTRENTRY &a = d->cls.pAttrs[i];
        UXATTRENTRY &e = r->pEntries[i];
        e.usAttrId = a.usAttrId;
        // The form's field type wins where the attribute is on the form. pszValue stays null
        // below; SetUserExitFields supplies the values and has to follow before an exit that reads
        // them is called.
        e.usType = a.sFieldPos >= 0 ? static_cast<USHORT>(d->cls.pFields[a.sFieldPos].sType) : a.usAttrType;
        e.usLength = a.usMaxLen;
        e.fRequired = a.fFlags ? 1 : 0;
        e.pszValue = nullptr;
    }
    *record = r;
    return true;
}

// Gives the entries their values in one of three ways. Plain: they point at the pane's own
// buffers, so an exit can change what will be saved. copy: they point into d->exitCopies, made
// once and kept until FreeExitRecord. fresh: a new block with header, entries and values replaces
// *precord and the old record is freed, so the caller must drop older pointers to it.
bool SetUserExitFields(IfData *d, bool copy, bool fresh, UXITEMSTRUCT **precord)
{
    UXITEMSTRUCT *record = precord ? *precord : nullptr;
    if (!record)
        return false;
    auto onForm = [&](SHORT i) { return i < record->usCount && d->cls.pAttrs[i].sFieldPos >= 0; };
    // The block holds the values back to back with their terminators: AB, an empty value and X
    // take 3 + 1 + 2 bytes and start at 0, 3 and 4. This walk has to skip the same attributes as
    // the loops that measure and fill the block, or entries would get each other's values.
    auto pointAt = [&](UXITEMSTRUCT *r, char *block) {
        char *p = block;
        for (SHORT i = 0; i < d->cls.sAttrCount; ++i) {
            if (!onForm(i))
                continue;
            r->pEntries[i].pszValue = p;
            p += std::strlen(p) + 1;
        }
    };
    if (fresh || (copy && !d->exitCopies)) {
        size_t size = 1;
        for (SHORT i = 0; i < d->cls.sAttrCount; ++i)
            if (onForm(i))
                size += std::strlen(FieldValue(d, d->cls.pAttrs[i].sFieldPos)) + 1;
        // A handed-out record carries its copies after its entries, so that
        // the asker's one free releases both.
        const size_t head = fresh ? sizeof(UXITEMSTRUCT) + record->usCount * sizeof(UXATTRENTRY) : 0;
        char *block = static_cast<char *>(DA_ALLOC(static_cast<uint32_t>(head + size)));
        if (!block)
            return false;
        std::memset(block, 0, head + size);
        char *p = block + head;
        for (SHORT i = 0; i < d->cls.sAttrCount; ++i) {
            if (!onForm(i))
                continue;
            const char *v = FieldValue(d, d->cls.pAttrs[i].sFieldPos);
            const size_t n = std::strlen(v) + 1;
            std::memcpy(p, v, n);
            p += n;
        }
        if (fresh) {
            auto *copy = reinterpret_cast<UXITEMSTRUCT *>(block);
            std::memcpy(copy, record, head);
            // The memcpy brought over the old record's pointers; pEntries and then the values have
            // to be turned to the new block before the old one is freed.
            copy->pEntries = record->usCount ? reinterpret_cast<UXATTRENTRY *>(copy + 1) : nullptr;
            pointAt(copy, block + head);
            DA_FREE(record);
            *precord = copy;
            return true;
        }
        d->exitCopies = block;
    }
    if (copy) {
        // Skips the walk when the first entry already points at the block. A call without copy may
        // have turned the entries to the pane's buffers since the block was made.
        if (record->usCount == 0 || record->pEntries[0].pszValue != d->exitCopies)
            pointAt(record, d->exitCopies);
    } else {
        for (SHORT i = 0; i < d->cls.sAttrCount; ++i)
            if (onForm(i))
                record->pEntries[i].pszValue = d->cls.pFields[d->cls.pAttrs[i].sFieldPos].pszValue;
    }
    return true;
}

// False means the exit could not be run or returned non-zero, and the save fails. Messages from an
// exit that returned 0 still give true: they are counted in *lines, and that makes
// AuditIndexFormData refuse the save after adding its own findings.
bool SaveRecordUserExit(IfData *d, LONG *widest, LONG *lines, HPS ps, HWND list)
{
    PFN fn = nullptr;
    if (UxLoadUserExit(d->session, kExitSaveRecord, d->indexClass, &fn) != 0)
        return false;
    if (!fn)
        return true;
    ULONG error = 0;
    if (!BuildUserExitStruct(d, &d->exitRecord, &error) || !SetUserExitFields(d, false, false, &d->exitRecord))
        return false;
    const HeadWords h = PackHead(*d->exitRecord);
    const auto &w = h.w;
    char *messages = nullptr;
    USHORT *ids = nullptr;
    auto exitFn = reinterpret_cast<PFNUXSAVERECORD>(reinterpret_cast<void (*)()>(fn));
    const USHORT r = exitFn(d->self, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12],
                            w[13], w[14], w[15], h.countWord, d->exitRecord->pEntries, &messages, &ids);
    if (r != 0) {
        XPlixFree(messages, nullptr, __FILE__, __LINE__);
        XPlixFree(ids, nullptr, __FILE__, __LINE__);
        return false;
    }
    for (const ExitMessage &m : ReadExitMessages(messages, ids)) {
        ++*lines;
        SHORT pos = -1;
        std::string line;
        // A message for an attribute with a field gets the field's label and marks the field as
        // wrong; others are listed as plain text.
        if (FieldOfAttr(d, m.attrId, &pos)) {
            char buf[DA_MESSAGE_SIZE] = {};
            if (GetMessage(kStrErrLine, buf, 0, d->cls.pFields[pos].szLabel, m.text.c_str(), "\r\n", nullptr)) {
                line = buf;
                InsertErrLine(list, line);
            } else {
                Log(__LINE__, kMsgNoString, kStrErrLine);
            }
            if (d->cls.pFields[pos].pulStatus)
                *d->cls.pFields[pos].pulStatus |= FMS_ERROR;
        } else {
            char buf[DA_MESSAGE_SIZE] = {};
            StrCopy(buf, m.text.c_str(), sizeof buf);
            line = std::string(buf) + "\r\n";
            InsertErrLine(list, line);
        }
        *widest = std::max(*widest, TextWidth(ps, line));
    }
    XPlixFree(messages, nullptr, __FILE__, __LINE__);
    XPlixFree(ids, nullptr, __FILE__, __LINE__);
    return true;
}

bool StgGroupUserExit(IfData *d, ULONG *change)
{
    *change = 1;
    PFN fn = nullptr;
    if (UxLoadUserExit(d->session, kExitStorageGroup, d->indexClass, &fn) != 0)
        return false;
    if (!fn)
        return true;
    ULONG error = 0;
    if (!BuildUserExitStruct(d, &d->exitRecord, &error))
        return false;
    // SaveThread sets storedClass to the new class at the end of a save, so it no longer tells the
    // earlier one; openClass is put in its place.
    d->exitRecord->usStoredClass = d->openClass;
    if (!SetUserExitFields(d, true, false, &d->exitRecord))
        return false;
    const HeadWords h = PackHead(*d->exitRecord);
    const auto &w = h.w;
    auto exitFn = reinterpret_cast<PFNUXSTGGROUP>(reinterpret_cast<void (*)()>(fn));
    return exitFn(d->self, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11], w[12], w[13],
                  w[14], w[15], h.countWord, d->exitRecord->pEntries, change) == 0;
}

// Returns 1 if the step failed, and 0 if it was done or there was nothing to do. A class
// configured with start 1 starts its work flow; with other values, or no entry, an item is taken
// out of its basket and a new folder is left alone.
USHORT ProcessWip(IfData *d, USHORT cls, const char *item, bool newFolder, USHORT, const char *, ULONG *error)
{
    RCSTRUCT irc{};
    AuInvalidateItem(nullptr, item, kInvalidateAll, &irc);
    ULONG start = 0;
    if (!ReadConfig(d->session, AUCF_GROUP_CLASS, kCnfStartFlow, cls, &start, sizeof start))
        start = 0;
    bool privOk = false;
    const std::string priv = ViewPrivileges(d, d->cls.usViewID, &privOk);
    if (!privOk)
        return 1;
    if (newFolder && start != 1)
        return 0;
    // With the option set, only items stored under ausSysClass[1] go on to the removal.
    // storedClass still holds the class from before this save, because SaveThread updates it after
    // this call.
    if (HasOption(std::getenv("KQZ_DA_OPTS"), kOptRemoveOnNoIndex) && d->storedClass != d->cls.ausSysClass[1] &&
        start != 1)
        return 0;
    char itemId[UX_ITEMID_SIZE];
    SetId(itemId, item);
    if (start != 1) {
        char basket[UX_ITEMID_SIZE] = {};
        const auto *asked = static_cast<const char *>(WinSendMsg(d->low, WM_DM_QUERYWB, MPVOID, MPVOID));
        if (asked)
            SetId(basket, asked);
        // The first pass tries the basket the window named. If the item turns out not to be in it,
        // the second pass reads the basket from the item's snapshot and tries that. If the window
        // named none, the first pass reads the snapshot as well.
        for (int pass = 0; pass < 2; ++pass) {
            if (!asked || pass == 1) {
                RCSTRUCT src{};
                const LONG s = ZarUdiGetItemSnapshot(d->session, itemId, kSnapWorkFlow, nullptr, &src);
                if (s != 0 && s != kRcNoWorkFlowData) {
                    *error = src.hErrLog;
                    return 1;
                }
                if (s == kRcNoWorkFlowData || !src.ulParam1) {
                    FreeLib(d->session, src.ulParam1);
                    return 0;
                }
                const auto *snap = reinterpret_cast<const SNAPSHOTSTRUCT *>(src.ulParam1);
                // The library tells a basket by naming it: its status bits are
                // the flow's (routed, in a flow, ...), none of them "in a basket".
                const bool inBasket = snap->pWmSnapshot && !NullOrEmpty(snap->pWmSnapshot->szWorkBasketID);
                if (snap->pWmSnapshot)
                    SetId(basket, snap->pWmSnapshot->szWorkBasketID);
                FreeLib(d->session, src.ulParam1);
                if (!inBasket)
                    return 0;
            }
            RCSTRUCT wrc{};
            if (Qx3GetWorkBasketInfo(d->session, basket, nullptr, &wrc) != 0 || !wrc.ulParam1)
                return 0;
            const auto *wb = reinterpret_cast<const WORKBASKETINFOSTRUCT *>(wrc.ulParam1);
            // Removal needs three things: the basket's bRemoveAfterIndex, the right in the
            // basket's own privileges and, below, the right in the view's. If one is missing the
            // item stays and the step counts as done.
            const bool removes =
                wb->bRemoveAfterIndex && LowCheckAccessControl(wb->szWorkBasketPrivString, kPrivRemoveFromBasket);
            FreeLib(d->session, wrc.ulParam1);
            if (!removes || !LowCheckAccessControl(priv.c_str(), kPrivRemoveFromBasket))
                return 0;
            RCSTRUCT rrc{};
            const LONG r = Qx3RemoveWorkBasketItem(d->session, basket, itemId, nullptr, &rrc);
            if (r == 0)
                return 0;
            // Not in the basket on the second pass either means there is nothing left to remove,
            // so that is no failure.
            if (r == kRcNotInBasket) {
                if (pass == 0)
                    continue;
                return 0;
            }
            FreeLib(d->session, rrc.ulParam1);
            *error = rrc.hErrLog;
            Log(__LINE__, kMsgLibCall, static_cast<ULONG>(r));
            return 1;
        }
        return 0;
    }
    // An item already in a flow is left there and no second one is started. A new folder skips
    // this look-up.
    if (!newFolder) {
        RCSTRUCT rc{};
        if (ZarUdiGetItemInfo(d->session, itemId, 0, nullptr, &rc) != 0 || !rc.ulParam1) {
            *error = rc.hErrLog;
            Log(__LINE__, kMsgLibCall);
            return 1;
        }
        const USHORT wip = reinterpret_cast<const ITEMINFOSTRUCT *>(rc.ulParam1)->usWipStatus;
        FreeLib(d->session, rc.ulParam1);
        // The library's status is a set of the flow's states: an item in no
        // flow has the in-flow state clear.
        if (wip & FM_WIP_IN_FLOW)
            return 0;
    }
    char flow[kFlowIdSize + 1] = {};
    ULONG priority = 0;
    if (!ReadConfig(d->session, AUCF_GROUP_CLASS, kCnfFlow, cls, flow, kFlowIdSize) ||
        !ReadConfig(d->session, AUCF_GROUP_CLASS, kCnfPriority, cls, &priority, sizeof priority))
        return 1;
    // The buffer is one byte larger than what ReadConfig may fill; ending the text here keeps the
    // ID within UX_ITEMID_SIZE, terminator included.
    flow[kFlowIdSize - 1] = 0;
    FolderRecord folder;
    if (newFolder) {
        folder.head.hSession = d->session;
        SetId(folder.head.achItemID, itemId);
        SetId(folder.head.achWorkBasketID, flow);
        folder.head.usStoredClass = folder.head.usIndexClass = cls;
        StrCopy(folder.head.szUserID, d->userId, sizeof folder.head.szUserID);
        folder.head.usVersion = UX_VERSION;
    }
    RCSTRUCT crc{};
    if (ZarUdiGetItemSnapshot(d->session, itemId, kSnapCheckout, nullptr, &crc) != 0 || !crc.ulParam1) {
        FreeLib(d->session, crc.ulParam1);
        *error = crc.hErrLog;
        Log(__LINE__, kMsgLibCall);
        return 1;
    }
    const bool mine = std::strcmp(reinterpret_cast<const SNAPSHOTSTRUCT *>(crc.ulParam1)->useridCheckout,
                                  d->userIdAddr ? d->userIdAddr : "") == 0;
    FreeLib(d->session, crc.ulParam1);
    // The question comes up only if the checkout name matches this user and the view grants
    // check-in, as the tests run left to right.
    if (mine && LowCheckAccessControl(priv.c_str(), kPrivCheckIn) &&
        MsgDisplayMessage(d->self, kStrTitle, nullptr, kMsgCheckIn, MB_YESNO | MB_WARNING, 0, nullptr) == MBID_YES) {
        RCSTRUCT ckrc{};
        Qx3CheckInItem(d->session, itemId, nullptr, &ckrc);
    }
    char basket[UX_ITEMID_SIZE] = {};
    if (!AutoWipUserExit(d, itemId, flow, basket, newFolder, &folder, error)) {
        Log(__LINE__, kMsgStep);
        return 1;
    }
    // Tested after the exit, which may have emptied or replaced the flow. An empty flow means
    // nothing is to be started and is no failure.
    if (NullOrEmpty(flow) || !GrantsBoth(priv, kPrivStartFlow, kPrivStartFlow2))
        return 0;
    ULONG force = 0;
    // Goes round only while the basket is full. Say A is full and the exit names B: B is tried
    // next. If B is full too and the exit names B again, force becomes 1 and B is tried once more.
    // An empty choice ends the loop with 0, as does running out of tries.
    for (int tries = 0; tries <= static_cast<int>(UX_OVERLOAD_REDIRECTS_MAX); ++tries) {
        RCSTRUCT src{};
        const LONG r = Qx3StartWorkFlow(d->session, itemId, flow, NullOrEmpty(basket) ? nullptr : basket, force,
                                        static_cast<USHORT>(priority & 0xFFFF), nullptr, &src);
        if (r == 0)
            return 0;
        if (r != kRcBasketFull) {
            FreeLib(d->session, src.ulParam1);
            *error = src.hErrLog;
            Log(__LINE__, kMsgLibCall, static_cast<ULONG>(r));
            return 1;
        }
        char chosen[UX_ITEMID_SIZE] = {};
        // The start named no basket, so the first one of the flow is looked up: the overload exit
        // is chosen by basket, and its answer is compared with this ID below.
        if (NullOrEmpty(basket)) {
            RCSTRUCT frc{};
            if (Qx3GetWorkFlowInfo(d->session, flow, 0, nullptr, &frc) != 0 || !frc.ulParam1) {
                *error = frc.hErrLog;
                Log(__LINE__, kMsgLibCall);
                return 1;
            }
            const auto *wf = reinterpret_cast<const WFINFOSTRUCT *>(frc.ulParam1);
            if (wf->usNbrWbIds && wf->pWbIds)
                SetId(basket, wf->pWbIds);
            // The pointer pWbIds is itself read from the frc block, so it has to be released
            // before that block is.
            FreeLib(d->session, reinterpret_cast<uintptr_t>(wf->pWbIds));
            FreeLib(d->session, frc.ulParam1);
        }
        if (!OverloadUserExit(d, itemId, basket, chosen, error)) {
            Log(__LINE__, kMsgOverload);
            return 1;
        }
        if (NullOrEmpty(chosen))
            return 0;
        if (std::strncmp(chosen, basket, UX_ITEMID_SIZE) == 0)
            force = 1;
        else
            SetId(basket, chosen);
    }
    return 0;
}

} // namespace kqz::ifm
