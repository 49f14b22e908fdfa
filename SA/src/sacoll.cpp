// The collections of the library-server window: one line per collection of
// every object server, where a collection is added to a server or deleted.
// The lines hold the server and the collection in two columns, so the
// delete reads both back from the chosen line.
#include "sawork.h"

#include "salist.h"

#include "kqzsadefs.h"
#include "kqzsastore.h"

#include "kqz/win.h"

#include <algorithm>
#include <new>
#include <vector>

namespace kqz::sa {
namespace {

constexpr ULONG kDlgColl = 7000, kLines = 7001, kServers = 7002, kName = 7003, kOk = 155, kCancel = 156, kDelete = 159;
constexpr ULONG kReplyServers = WM_USER + 31, kReplyDefine = WM_USER + 110;
constexpr ULONG kMsgNoReply = 8503, kMsgConfirmDelete = 4607;
constexpr const char *kSource = "SAWUCOLL";
constexpr LONG kServerChars = FM_OSNAME_SIZE - 1;

struct CollDlg : WorkDialog {
    uint32_t state = 0;     // what OK knows of the selections
    size_t serverWidth = 0; // of the lines, for the delete
};

CollDlg *Data(HWND dlg)
{
    return static_cast<CollDlg *>(SAWorkDialogOf(dlg));
}

void ShowError(HWND dlg, const RCSTRUCT *rc, ULONG code)
{
    RCSTRUCT shown = rc ? *rc : RCSTRUCT{};
    SAShowApiError(dlg, &shown, kSource, __LINE__, code);
}

void SetState(HWND dlg, CollDlg *d, uint32_t state)
{
    d->state = state;
    SASetOkButton(dlg, kOk, kCancel, state == kCollAddReady);
}

// The collections of one server into the lines. A server whose listing
// fails shows its code; the others are listed all the same.
void ListCollections(HWND dlg, const CollDlg *d, const std::string &server)
{
    char name[FM_OSNAME_SIZE] = {};
    PutField(name, sizeof name, server);
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    const LONG r = Qx3ListObjServColl(g.session, name, nullptr, &rc);
    if (SASyncFailed(r, rc)) {
        ShowError(dlg, &rc, rc.ulRC ? rc.ulRC : static_cast<ULONG>(r));
        SAFreeListing(rc);
        return;
    }
    std::vector<CollectionEntry> colls;
    if (const uint16_t s = DecodeCollections(reinterpret_cast<const COLLINFOSTRUCT *>(rc.ulParam1),
                                             static_cast<ULONG>(rc.ulParam2), &colls);
        s != kStatusOk)
        ShowError(dlg, &rc, s);
    const HWND lines = WinWindowFromID(dlg, kLines);
    for (const CollectionEntry &c : colls)
        SAListInsertItem(lines, LIT_SORTASCENDING, CollectionLine(d->serverWidth, server, c.name), 0);
    SAFreeListing(rc);
}

void FillLists(HWND dlg, CollDlg *d, const RCSTRUCT &rc)
{
    std::vector<ObjServEntry> servers;
    if (const uint16_t s = DecodeObjServers(reinterpret_cast<const OBJSERVINFOSTRUCT *>(rc.ulParam1),
                                            static_cast<ULONG>(rc.ulParam2), &servers);
        s != kStatusOk) {
        ShowError(dlg, &rc, s);
        return;
    }
    const HWND list = WinWindowFromID(dlg, kServers);
    d->serverWidth = 0;
    for (const ObjServEntry &s : servers) {
        SAListInsertItem(list, LIT_SORTASCENDING, s.name, 0);
        d->serverWidth = std::max(d->serverWidth, s.name.size());
    }
    for (const ObjServEntry &s : servers)
        ListCollections(dlg, d, s.name);
}

void Add(HWND dlg, CollDlg *d)
{
    if (d->state != kCollAddReady)
        return;
    std::string server;
    if (SAListQuerySelection(WinWindowFromID(dlg, kServers), &server, nullptr) < 0)
        return;
    char srv[FM_OSNAME_SIZE] = {}, coll[FM_COLLNAME_SIZE] = {}, none[1] = {};
    PutField(srv, sizeof srv, server.substr(0, kServerChars));
    PutField(coll, sizeof coll, SAQueryWindowText(WinWindowFromID(dlg, kName), kCollNameChars));
    if (!SAStartWorkCall(dlg, d, kReplyDefine, [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
            return Qx3DefineObjServColl(g.session, FM_DEFINE_ADD, srv, coll, none, a, rc);
        }))
        SACloseWorkDialogLater(dlg);
}

void Delete(HWND dlg, CollDlg *d)
{
    std::string line;
    if (SAListQuerySelection(WinWindowFromID(dlg, kLines), &line, nullptr) < 0)
        return;
    const CollectionRef ref = ReadCollectionLine(line, d->serverWidth);
    if (SAMessageBox(dlg, MB_MOVEABLE | MB_HELP | MB_WARNING | MB_OKCANCEL | MB_DEFBUTTON2, kMsgConfirmDelete,
                     kMsgConfirmDelete, {ref.collection, ref.server}) != MBID_OK)
        return;
    char srv[FM_OSNAME_SIZE] = {}, coll[FM_COLLNAME_SIZE] = {}, none[1] = {};
    PutField(srv, sizeof srv, ref.server);
    PutField(coll, sizeof coll, ref.collection);
    if (!SAStartWorkCall(dlg, d, kReplyDefine, [&](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) {
            return Qx3DefineObjServColl(g.session, FM_DEFINE_DELETE, srv, coll, none, a, rc);
        }))
        SACloseWorkDialogLater(dlg);
}

void Reply(HWND dlg, CollDlg *d, ULONG msg, RCSTRUCT *rc)
{
    d->busy = SACountRequests(dlg, d->busy, -1);
    if (!rc || rc->ulRC != 0) {
        ShowError(dlg, rc, rc ? rc->ulRC : kMsgNoReply);
        SAFreeReply(rc);
        SACloseWorkDialogLater(dlg);
        return;
    }
    if (msg == kReplyServers)
        FillLists(dlg, d, *rc);
    else
        SACloseWorkDialogLater(dlg); // an add or delete closes, whatever its answer
    SAFreeReply(rc);
}

bool Init(HWND dlg, CollDlg *d)
{
    WinSendDlgItemMsg(dlg, kName, EM_SETTEXTLIMIT, MPFROMSHORT(kCollNameChars), MPVOID);
    WinEnableWindow(WinWindowFromID(dlg, kDelete), FALSE);
    SetState(dlg, d, 0);
    return SAStartWorkCall(dlg, d, kReplyServers,
                           [](ASYNCCTLSTRUCT *a, RCSTRUCT *rc) { return Qx3ListObjServ(g.session, a, rc); });
}

MRESULT CollDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    CollDlg *d = msg == WM_INITDLG ? nullptr : Data(dlg);
    switch (msg) {
    case WM_INITDLG: return SAInitWorkDialog<CollDlg>(dlg, mp2, Init);
    case kReplyServers:
    case kReplyDefine: {
        RCSTRUCT *rc = nullptr;
        if (SATakeWorkReply(dlg, d, msg, mp1, mp2, &rc))
            Reply(dlg, d, msg, rc);
        return MRFROMLONG(0);
    }
    case WM_CONTROL: {
        if (!SAWorkDialogOpen(d))
            return MRFROMLONG(0);
        const ULONG id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
        if (id == kServers && code == LN_SELECT) {
            SetState(dlg, d, CollStateServerChosen(d->state));
        } else if (id == kName && code == EN_CHANGE) {
            const bool typed = !SAQueryWindowText(WinWindowFromID(dlg, kName), kCollNameChars).empty();
            SetState(dlg, d, CollStateNameTyped(d->state, typed));
        } else if (id == kLines && code == LN_SELECT &&
                   SAListQuerySelection(WinWindowFromID(dlg, kLines), nullptr, nullptr) >= 0) {
            SetState(dlg, d, kCollLineChosen);
            WinEnableWindow(WinWindowFromID(dlg, kDelete), TRUE);
        }
        return MRFROMLONG(0);
    }
    case WM_COMMAND:
        if (!SAWorkTakesCommands(d))
            return MRFROMLONG(0);
        switch (SHORT1FROMMP(mp1)) {
        case kOk: Add(dlg, d); break;
        case kDelete: Delete(dlg, d); break;
        default: WinSendMsg(dlg, WM_CLOSE, MPVOID, MPVOID); break;
        }
        return MRFROMLONG(0);
    default: break;
    }
    return SAWorkDialogDefault(dlg, d, msg, mp1, mp2);
}

LONG OpenCollections(SaCnrRecord *rec, HWND client)
{
    return SAOpenMemberDialog(rec, client, kDlgColl, CollDlgProc);
}

const bool kRegistered = SASetTypeSettings(kTypeCollections, OpenCollections);

} // namespace
} // namespace kqz::sa
