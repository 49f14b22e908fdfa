// The delete command and the output commands of a library object window:
// what they act on (the window's own object, or the items its contents pane
// has selected), the rights each item needs, and the questions asked on the
// way. Everything runs on the window's thread; after each modal question the
// window's queue is drained, so that what arrived meanwhile is dispatched
// before the command goes on.
#include "lowdata.h"

#include "kqzapi.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"

#include "kqz/win.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

static_assert(sizeof(DMSELUID) == DMSELUID_SIZE, "the contents pane's item record is packed");

namespace kqz::low {
namespace {

constexpr ULONG kMsgDeleteItems = 4103, kMsgDeleteGone = 4104, kMsgDeleteFailed = 4105, kMsgInFolders = 4106,
                kMsgDeleteQuestion = 4107, kMsgDeleteHeld = 4113, kMsgOutputUnsaved = 4119, kMsgObjectRefused = 4120,
                kMsgItemRefused = 4121, kMsgLogSelection = 6534, kMsgSelectionFailed = 6623, kMsgNoDelete = 6607,
                kMsgObjectHeld = 6613, kMsgLogLib = 6506, kMsgLogPane = 6605, kMsgLogPost = 6511;
constexpr USHORT kHelpDeleteItems = 15209, kHelpDeleteFailed = 15210, kHelpDeleteGone = 15215, kHelpDeleteHeld = 15216,
                 kHelpInFolders = 15217, kHelpRefused = 15219, kHelpDelete = 15200, kHelpNoDelete = 15201,
                 kHelpObjectHeld = 15214, kHelpOutputUnsaved = 15204;
constexpr USHORT kTitleDelete = 15059, kTitleDeleteItems = 15060;
// The output question's title and its text, by output kind (print, fax, export, mail).
constexpr USHORT kTitleOutput[] = {15064, 15065, 15066, 15072};
constexpr ULONG kTextOutputUnsaved[] = {15068, 15069, 15070, 15071};
constexpr ULONG kTextDocument = 15009, kTextFolder = 15010, kTextItem = 15012, kTextNoName = 15020;
constexpr USHORT kPrivDelete = 151, kPrivPrint = 2, kPrivFax = 4, kPrivOutput = 6, kPrivDocumentOutput = 164;
constexpr LONG kRcInUse = 3022, kRcInUse2 = 6250, kRcItemGone = 6210, kRcRefused = 6317, kRcNotLogged = 6213;
constexpr ULONG kXrefFolders = 2;
constexpr size_t kTextMax = 80;
constexpr USHORT kAnswerYes = MBID_YES, kAnswerNo = MBID_NO, kAnswerCancel = MBID_CANCEL;
constexpr ULONG kDrainMax = 1000;
constexpr uint16_t kLogText = DA_TEXT_NO_INSERTS;

void Log(ULONG msg, ULONG rc)
{
    DALogError("lo_del", 0, msg, rc, kLogText, nullptr);
}

// A text of the client's for a box: one blank when it is missing.
std::string ClientText(ULONG id)
{
    return ClientString(id, " ", kTextMax);
}

std::string TypeText(USHORT type)
{
    return ClientText(type == LOW_OBJ_FOLDER ? kTextFolder : kTextDocument);
}

// A modal box titled with the window's name; up to three inserts.
USHORT Ask(const LowData *d, USHORT title, ULONG msg, ULONG style, USHORT help, const char *a = nullptr,
           const char *b = nullptr, const char *c = nullptr)
{
    return MsgDisplayMessage(d->frame, title, d->name.c_str(), msg, style, help, a, b, c, nullptr);
}

// What arrived while a modal question was up is dispatched before the
// command goes on (a bounded number, so a flood cannot hold it for ever).
void Drain(LowData *d)
{
    QMSG q{};
    for (ULONG i = 0; i < kDrainMax && WinPeekMsg(d->hab, &q, 0, 0, 0, PM_REMOVE); ++i)
        WinDispatchMsg(d->hab, &q);
}

} // namespace

void FreeList(DMUIDLIST &list)
{
    for (void *p :
         {static_cast<void *>(list.pUids), static_cast<void *>(list.pPrivStrings), static_cast<void *>(list.pusTypes)})
        if (p)
            DA_FREE(p);
    list = DMUIDLIST{};
}

namespace {

void FreeResult(SIMSESSION *session, RCSTRUCT &rc)
{
    if (rc.ulParam1) {
        RCSTRUCT f{};
        ZarUdiFree(session, reinterpret_cast<void *>(rc.ulParam1), &f);
        rc.ulParam1 = 0;
    }
}

} // namespace

std::optional<int32_t> AskSelection(LowData *d, DMUIDLIST *list)
{
    *list = DMUIDLIST{};
    auto *r = static_cast<MSG_RETURN *>(
        static_cast<void *>(WinSendMsg(d->panes[LOW_PANE_SELMGR].hwnd, WM_DM_QUERYUIDS, MPFROMP(list), MPVOID)));
    if (!r)
        return std::nullopt;
    const int32_t code = r->lRc;
    DA_FREE(r);
    return code;
}

bool SelectionShown(const LowData *d)
{
    const Pane &sm = d->panes[LOW_PANE_SELMGR];
    return (d->objectType == LOW_OBJ_FOLDER || d->objectType == LOW_OBJ_WORKQ) && sm.hwnd &&
           (sm.status & LOW_PANE_OPEN);
}

bool SameUid(const char *a, const char *b)
{
    return std::memcmp(a, b, UID_LENGTH - 1) == 0;
}

namespace {

// The selected items' name and type text as the contents pane knows them,
// else the defaults.
void DescribeItem(LowData *d, const char *uid, std::string *type, std::string *name)
{
    *name = ClientText(kTextNoName);
    *type = ClientText(kTextItem);
    DMSELUID rec{};
    std::memcpy(rec.uid, uid, UID_LENGTH);
    const Pane &sm = d->panes[LOW_PANE_SELMGR];
    if (sm.hwnd && LONGFROMMR(WinSendMsg(sm.hwnd, WM_DM_QUERYSELUID, MPFROMP(&rec), MPVOID))) {
        *name = Cut(rec.szName, std::min(kTextMax, sizeof rec.szName));
        *type = TypeText(rec.usType);
    }
}

// Why one selected item was not deleted; true when the user goes on with the rest.
bool HandleDeleteProblem(LowData *d, LONG rc, const char *uid)
{
    std::string type, name;
    DescribeItem(d, uid, &type, &name);
    ULONG msg = kMsgDeleteFailed;
    USHORT help = kHelpDeleteFailed;
    if (rc == kRcInUse || rc == kRcInUse2) {
        msg = kMsgDeleteHeld;
        help = kHelpDeleteHeld;
    } else if (rc == kRcItemGone) {
        msg = kMsgDeleteGone;
        help = kHelpDeleteGone;
    } else if (rc == kRcRefused) {
        msg = kMsgItemRefused;
        help = kHelpRefused;
    }
    const USHORT answer = Ask(d, kTitleDelete, msg, MB_YESNO | MB_INFORMATION, help, type.c_str(), name.c_str());
    Drain(d);
    return answer == kAnswerYes;
}

// Whether an item still filed in folders is deleted: Yes, No, or (when more
// items are being deleted) Cancel for the rest.
USHORT HandleItemInFolders(LowData *d, ULONG folders, ULONG items, const char *uid, const char *typeText,
                           const char *nameText)
{
    std::string type, name;
    if (typeText && nameText) {
        type = Cut(typeText, kTextMax);
        name = Cut(nameText, kTextMax);
    } else {
        DescribeItem(d, uid, &type, &name);
    }
    const std::string count = std::to_string(folders);
    const ULONG style = (items > 1 ? MB_YESNOCANCEL : MB_YESNO) | MB_DEFBUTTON2 | MB_WARNING | MB_HELP;
    const USHORT answer =
        Ask(d, kTitleDelete, kMsgInFolders, style, kHelpInFolders, type.c_str(), name.c_str(), count.c_str());
    Drain(d);
    return answer;
}

// The number of folders that hold an item (the search-result folder the
// window shows does not count); false when the library could not say.
bool FoldersHolding(LowData *d, const char *uid, ULONG *count, LONG *result, ULONG *err)
{
    RCSTRUCT rc{};
    const LONG r = ZarUdiGetItemXREF(d->session, const_cast<char *>(uid), kXrefFolders, nullptr, &rc);
    *result = r;
    *err = rc.hErrLog;
    if (r != 0) {
        FreeResult(d->session, rc);
        return false;
    }
    ULONG n = rc.usParam > 0 ? rc.ulParam2 : 0;
    FreeResult(d->session, rc);
    if (n > 0 && ResultFolder(d))
        --n;
    *count = n;
    return true;
}

// What the contents pane has selected: the window's own object (nothing, or
// just the object itself), other items, or no answer (the user was told).
enum class Selection { Failed, Object, Items };

Selection QuerySelection(LowData *d, DMUIDLIST *list)
{
    const std::optional<int32_t> answer = AskSelection(d, list);
    if (!answer) {
        MemAllocError();
        FreeList(*list);
        return Selection::Failed;
    }
    const int32_t code = *answer;
    if (code != 0) {
        FreeList(*list);
        Log(kMsgLogSelection, static_cast<ULONG>(code));
        Box(d->frame, kMsgSelectionFailed, MB_OK | MB_ERROR, kHelpDeleteFailed, std::to_string(code).c_str());
        return Selection::Failed;
    }
    const bool itself = list->usCount == 1 && list->pUids && SameUid(list->pUids[0], d->uid);
    if (list->usCount == 0 || itself) {
        FreeList(*list);
        return Selection::Object;
    }
    return Selection::Items;
}

bool DeleteSelected(LowData *d, DMUIDLIST &list)
{
    std::vector<const char *> deletable;
    HWND viol = 0;
    for (USHORT i = 0; i < list.usCount; ++i) {
        if (LowCheckAccessControl(list.pPrivStrings[i], kPrivDelete))
            deletable.push_back(list.pUids[i]);
        else
            LowAddAccessViol(d->session, d->frame, &viol, list.pUids[i]);
    }
    if (deletable.empty()) {
        // Nobody is told of a delete that could not touch anything.
        if (viol)
            WinDestroyWindow(viol);
        FreeList(list);
        return true;
    }
    if (viol)
        LowShowAccessViol(&viol, 1);
    const std::string count = std::to_string(deletable.size());
    if (Ask(d, kTitleDeleteItems, kMsgDeleteItems, MB_YESNO | MB_DEFBUTTON2 | MB_WARNING | MB_HELP, kHelpDeleteItems,
            count.c_str()) != kAnswerYes) {
        FreeList(list);
        return true;
    }
    d->busy = 1;
    Drain(d);
    for (const char *uid : deletable) {
        ULONG folders = 0, err = 0;
        LONG r = 0;
        if (!FoldersHolding(d, uid, &folders, &r, &err)) {
            if (!HandleDeleteProblem(d, r, uid))
                break;
            continue;
        }
        if (folders > 0) {
            const USHORT a =
                HandleItemInFolders(d, folders, static_cast<ULONG>(deletable.size()), uid, nullptr, nullptr);
            if (a == kAnswerNo)
                continue;
            if (a == kAnswerCancel)
                break;
        }
        RCSTRUCT rc{};
        r = ZarUdiDeleteItem(d->session, uid, nullptr, &rc);
        if (r == 0) {
            RingChange(d, MDV_STATUS_DELETE, uid);
            continue;
        }
        if (r != kRcNotLogged)
            Log(kMsgLogLib, static_cast<ULONG>(r));
        FreeResult(d->session, rc);
        if (!HandleDeleteProblem(d, r, uid))
            break;
    }
    FreeList(list);
    const Pane &sm = d->panes[LOW_PANE_SELMGR];
    if (sm.hwnd)
        WinSendMsg(sm.hwnd, WM_DM_REFRESH, MPVOID, MPVOID);
    d->busy = 0;
    return true;
}

bool DeleteOwnObject(LowData *d, bool confirm, ULONG *error)
{
    const std::string type = TypeText(d->objectType);
    if (!LowCheckAccessControl(d->privString.c_str(), kPrivDelete)) {
        *error = 0;
        Ask(d, kTitleDelete, kMsgNoDelete, MB_OK | MB_INFORMATION | MB_HELP, kHelpNoDelete, "0", type.c_str());
        return true;
    }
    if (confirm && Ask(d, kTitleDelete, kMsgDeleteQuestion, MB_YESNO | MB_DEFBUTTON2 | MB_WARNING | MB_HELP,
                       kHelpDelete, type.c_str(), d->name.c_str()) != kAnswerYes)
        return true;
    d->busy = 1;
    ULONG folders = 0, err = 0;
    LONG r = 0;
    if (!FoldersHolding(d, d->uid, &folders, &r, &err)) {
        d->busy = 0;
        *error = err;
        Log(kMsgLogLib, static_cast<ULONG>(r));
        const std::string e = std::to_string(err);
        Ask(d, kTitleDelete, kMsgNoDelete, MB_OK | MB_INFORMATION | MB_HELP, kHelpNoDelete, e.c_str(), type.c_str());
        return true;
    }
    if (folders > 0 && HandleItemInFolders(d, folders, 1, d->uid, type.c_str(),
                                           Cut(d->name.c_str(), kTextMax).c_str()) != kAnswerYes) {
        d->busy = 0;
        return true;
    }
    const HWND owner = d->owner;
    const std::string name = d->name;
    UID uid{};
    std::memcpy(uid, d->uid, UID_LENGTH);
    // The attributes go first: the library deletes no item that is held open.
    if (d->hAttr > 1) {
        RCSTRUCT rc{};
        ZarUdiCloseAttr(d->session, reinterpret_cast<ITEM *>(d->hAttr), 1, nullptr, &rc);
        d->hAttr = 0;
    }
    // The window's close that follows is a delete to the ring, and the item
    // leaves it either way: the window does not show it again.
    RingGhostClose(true);
    RCSTRUCT rc{};
    r = ZarUdiDeleteItem(d->session, uid, nullptr, &rc);
    RingChange(d, MDV_STATUS_DELETE, uid);
    if (r == kRcInUse || r == kRcInUse2) {
        Ask(d, kTitleDelete, kMsgObjectHeld, MB_OK | MB_INFORMATION, kHelpObjectHeld, type.c_str());
        FreeResult(d->session, rc);
    } else if (r == kRcRefused) {
        Ask(d, kTitleDelete, kMsgObjectRefused, MB_OK | MB_INFORMATION, kHelpRefused, type.c_str());
        FreeResult(d->session, rc);
    } else if (r != 0) {
        *error = rc.hErrLog;
        Log(kMsgLogLib, static_cast<ULONG>(r));
        const std::string e = std::to_string(rc.hErrLog);
        Ask(d, kTitleDelete, kMsgNoDelete, MB_OK | MB_INFORMATION, kHelpNoDelete, e.c_str(), type.c_str());
        FreeResult(d->session, rc);
    }
    Drain(d);
    if (r == 0 && owner)
        WinPostMsg(owner, WM_DM_REFRESH, MPVOID, MPVOID);
    // Closed either way: what the window showed is gone, or another holds it,
    // and the window does not show it again.
    d->closeTarget = kTargetWhole;
    d->closeReq = Requester{};
    d->closeReq.hwnd = d->owner;
    d->closeReq.msg = LW_CLOSE;
    d->state |= kToPool | kClosing;
    d->itemDeleted = true;
    FinishClose(d);
    d->busy = 0;
    return true;
}

// The rights an item needs for an output of the given kind.
bool MayOutput(const char *priv, USHORT type, USHORT kind)
{
    const USHORT need = kind == kOutPrint ? kPrivPrint : kind == kOutFax ? kPrivFax : kPrivOutput;
    if (!LowCheckAccessControl(priv, need))
        return false;
    return kind == kOutPrint || type != LOW_OBJ_DOCUMENT || LowCheckAccessControl(priv, kPrivDocumentOutput);
}

void OutputSelected(LowData *d, DMUIDLIST &list, USHORT kind)
{
    std::vector<char> ids;
    ULONG count = 0;
    HWND viol = 0;
    for (USHORT i = 0; i < list.usCount; ++i) {
        if (MayOutput(list.pPrivStrings[i], list.pusTypes ? list.pusTypes[i] : 0, kind)) {
            ids.insert(ids.end(), list.pUids[i], list.pUids[i] + UID_LENGTH);
            ++count;
        } else {
            LowAddAccessViol(d->session, d->frame, &viol, list.pUids[i]);
        }
    }
    FreeList(list);
    if (viol)
        LowShowAccessViol(&viol, 1);
    if (!count)
        return;
    OutputItems(d, kind, count, ids.data());
}

} // namespace

bool DeleteObject(LowData *d, bool confirm, ULONG *error)
{
    ULONG ignored = 0;
    if (!error)
        error = &ignored;
    if (!(d->state & kOpen) || (d->state & (kOpening | kSaving | kClosing)))
        return true;
    if (SelectionShown(d)) {
        DMUIDLIST list{};
        switch (QuerySelection(d, &list)) {
        case Selection::Failed: return false;
        case Selection::Items: return DeleteSelected(d, list);
        case Selection::Object: break;
        }
    }
    return DeleteOwnObject(d, confirm, error);
}

void OutputCommand(LowData *d, USHORT kind)
{
    if (SelectionShown(d)) {
        DMUIDLIST list{};
        const std::optional<int32_t> answer = AskSelection(d, &list);
        if (!answer) {
            Log(kMsgLogPost, 0);
            FreeList(list);
            return;
        }
        const bool failed = *answer != 0;
        const bool itself = list.usCount == 1 && list.pUids && SameUid(list.pUids[0], d->uid);
        if (!failed && list.usCount > 0 && !itself) {
            OutputSelected(d, list, kind);
            return;
        }
        FreeList(list);
    }
    // The object itself: changes not yet saved are saved first, when the user wants them in.
    d->outputKind = kind;
    bool unsaved = false;
    for (size_t i = d->objectType == LOW_OBJ_FOLDER ? LOW_PANE_NOTE : LOW_PANE_VIEW; i <= LOW_PANE_INDEX; ++i) {
        Pane &p = d->panes[i];
        if (!p.hwnd || !(p.status & LOW_PANE_OPEN))
            continue;
        MSG_RETURN *r = static_cast<MSG_RETURN *>(
            static_cast<void *>(WinSendMsg(p.hwnd, WM_DM_REQUESTCLOSEOBJECT, MPVOID, MPVOID)));
        if (!r)
            break;
        unsaved = unsaved || r->lRc == DM_CLOSE_UNSAVED;
        DA_FREE(r);
    }
    if (!unsaved) {
        OutputObject(d, kind);
        return;
    }
    const size_t k = std::min<size_t>(kind, std::size(kTitleOutput) - 1);
    char question[DA_MESSAGE_SIZE] = {};
    if (!GetMessage(kTextOutputUnsaved[k], question, 0, d->name.c_str(), nullptr))
        question[0] = 0;
    if (MsgDisplayMessage(d->frame, kTitleOutput[k], nullptr, kMsgOutputUnsaved, MB_YESNOCANCEL | MB_WARNING,
                          kHelpOutputUnsaved, question, nullptr) != kAnswerYes)
        return;
    d->state |= kOutput;
    d->closeTarget = kTargetAll;
    d->busy = 1;
    d->saveFailed = false;
    if (!StartSave(d)) {
        d->busy = 0;
        d->state &= static_cast<USHORT>(~kOutput);
        Log(kMsgLogPane, 0);
    }
}

} // namespace kqz::low
