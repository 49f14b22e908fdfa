// The checked-out items list: a user id picked in a small dialog (any user
// for an administrator, otherwise only one's own), the library's list of
// that user's checked-out items fetched on the interface's thread, and the
// items gathered into a new folder on a thread of their own, which the
// container then opens like a search result.
#include "srcnr.h"

#include "kqzapi.h"
#include "kqzaulkup.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzaustr.h"
#include "kqzauwin.h"
#include "kqzfmitem.h"
#include "kqzfmsettings.h"
#include "kqzfmtrans.h"
#include "kqzfmusers.h"
#include "kqzofrmg.h"
#include "kqzolw.h"

#include "kqz/win.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <set>

namespace kqz::srad {
namespace {

constexpr ULONG kDlgList = 5033, kDlgProgress = 11300;
constexpr USHORT kCombo = 5034, kListButton = 5035, kCancelButton = 5036, kHelpButton = 5037;
constexpr USHORT kProgressStop = 11302, kProgressClose = 11303, kProgressHelp = 11301;
constexpr USHORT kCaptionList = 5210;
constexpr ULONG kMsgNotOpened = 6771;
constexpr ULONG kMsgNone = 2901, kMsgTooMany = 4307, kMsgFailed = 6775, kMsgNoClasses = 6784;
constexpr ULONG kMsgCallFailed = 6506, kMsgNoMemory = 6599;
constexpr ULONG kRcNoClassesFound = 6299;
// Equal by chance of numbering: the first is an index class given to the new folder, the second an
// item type that is kept out of it. They must be changed separately.
constexpr USHORT kFolderClass = 7, kItemTypeLeftOut = 7;
// Positions in the privilege string, counted from 1.
constexpr USHORT kAdminPrivs[] = {101, 102, 103, 104};
constexpr size_t kUserChars = 8, kEntryChars = 253;
constexpr USHORT kOpenKindItem = 0, kOpenKindFolder = 2, kOpenOptionFolder = 7;
constexpr uint32_t kStack = 65000;
constexpr ULONG kAsyncPost = 6;

std::string Upper(std::string s)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char above 127 may have.
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Trimmed(std::string s)
{
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

std::string ComboText(HWND dlg)
{
    char text[kEntryChars + 1] = {};
    WinQueryDlgItemText(dlg, kCombo, sizeof text, text);
    return text;
}

// List is enabled only for a typed id that the box lists (the case of the typing does not count).
void CheckTyped(HWND dlg)
{
    // Blanks are not trimmed here, so a typed id with a blank at its end does not match and List
    // stays disabled. With an empty box the loop does not run and the result is the same.
    const std::string typed = Upper(ComboText(dlg));
    const HWND box = WinWindowFromID(dlg, kCombo);
    const auto n = static_cast<SHORT>(LONGFROMMR(WinSendMsg(box, LM_QUERYITEMCOUNT, MPVOID, MPVOID)));
    bool found = false;
    for (SHORT i = 0; i < n && !found; ++i) {
        // Room for an id of kUserChars characters and its NUL, with one byte to spare.
        char item[kUserChars + 2] = {};
        WinSendMsg(box, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof item), MPFROMP(item));
        found = Upper(item) == typed;
    }
    WinEnableWindow(WinWindowFromID(dlg, kListButton), found);
}

void InitListDlgBox(HWND dlg, const SaveStruct &s)
{
    const HWND box = WinWindowFromID(dlg, kCombo);
    WinSendMsg(box, LM_DELETEALL, MPVOID, MPVOID);
    WinSendMsg(box, EM_SETTEXTLIMIT, MPFROMSHORT(kUserChars), MPVOID);
    // Anyone but an administrator gets a list of one entry, their own id, and the library is not
    // asked for its users.
    if (!IsUserAdmin(s.priv)) {
        InsertListBoxItem(box, s.userId.c_str(), 0, LIT_END);
        WinSendMsg(box, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
        WinSetWindowText(box, s.userId.c_str());
        CheckTyped(dlg);
        return;
    }
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    const LONG r = Qx3ListUser(s.session, nullptr, nullptr, &rc);
    // The set sorts the ids and drops duplicates. It also copies them, so the library's block can
    // be freed before the box is filled.
    std::set<std::string> users;
    if (r == 0 && rc.ulParam1) {
        const auto *list = reinterpret_cast<const USERINFOSTRUCT *>(rc.ulParam1);
        for (ULONG i = 0; i < rc.ulParam2; ++i)
            users.insert(Trimmed(std::string(list[i].szUserName, strnlen(list[i].szUserName, FM_USERNAME_SIZE))));
    } else {
        // The dialog still opens after a failure, but its list is empty and CheckTyped leaves List
        // disabled.
        LogText(__LINE__, kMsgCallFailed, static_cast<ULONG>(r), "Qx3ListUser");
    }
    if (rc.ulParam1) {
        RCSTRUCT frc{};
        ZarUdiFree(s.session, reinterpret_cast<void *>(rc.ulParam1), &frc);
    }
    for (const std::string &u : users)
        InsertListBoxItem(box, u.c_str(), 0, LIT_END);
    const std::string me = Upper(s.userId);
    // The set is walked in the order in which its ids went to the end of the box, so this count is
    // also the entry's index there.
    SHORT at = 0;
    for (const std::string &u : users) {
        // A match on the beginning is enough: for ANN both ANN and ANNA would do, and the sort
        // order brings the exact id first.
        if (u.compare(0, me.size(), me) == 0) {
            WinSendMsg(box, LM_SELECTITEM, MPFROMSHORT(at), MPFROMSHORT(TRUE));
            WinSetWindowText(box, u.c_str());
            break;
        }
        ++at;
    }
    CheckTyped(dlg);
}

MRESULT SearchingDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_INITDLG: WinCenterWindow(WinQueryWindow(hwnd, QW_OWNER), hwnd, TRUE); return MRFROMLONG(0);
    case WM_COMMAND:
    case WM_CLOSE: {
        // Closing the window from its frame counts as Stop, not as the Close button.
        const USHORT id = msg == WM_CLOSE ? kProgressStop : SHORT1FROMMP(mp1);
        SaveStruct *s = SaveOf(WinQueryWindow(hwnd, QW_OWNER));
        if (id == kProgressStop) {
            // The request's reply is ignored from here on.
            if (s && s->progress == hwnd)
                s->progress = 0;
            WinDestroyWindow(hwnd);
        } else if (id == kProgressClose) {
            // Takes away the window but leaves s->progress set, so the request goes on and its
            // result is still shown.
            WinDestroyWindow(hwnd);
        } else if (id == kProgressHelp && s && s->help) {
            WinSendMsg(s->help, HM_EXT_HELP, MPVOID, MPVOID);
        }
        return MRFROMLONG(0);
    }
    default: return WinDefDlgProc(hwnd, msg, mp1, mp2);
    }
}

// The progress dialog's picture: a bar that fills and starts again while
// the request runs.
constexpr ULONG kProgressTimerMs = 200;
// The counter in the window's own data runs from 0 to 8 and then starts again, which gives nine
// pictures from an empty bar to a full one.
constexpr LONG kProgressSteps = 8;
MRESULT ProgressPictureProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CREATE: WinStartTimer(WinQueryAnchorBlock(hwnd), hwnd, 0, kProgressTimerMs); return MRFROMLONG(0);
    case WM_TIMER:
        WinSetWindowULong(hwnd, 0, (WinQueryWindowULong(hwnd, 0) + 1) % (kProgressSteps + 1));
        // No erasing is asked for, since the painting below covers the whole rectangle itself.
        WinInvalidateRect(hwnd, nullptr, FALSE);
        return MRFROMLONG(0);
    case WM_PAINT: {
        RECTL r{};
        const HPS ps = WinBeginPaint(hwnd, 0, &r);
        WinQueryWindowRect(hwnd, &r);
        WinFillRect(ps, &r, CLR_BACKGROUND);
        RECTL bar = r;
        // Multiplies before it divides, so that whole-number division does not lose the fraction:
        // at a width of 80 and step 3 the bar is 30 wide.
        bar.xRight = r.xLeft + (r.xRight - r.xLeft) * static_cast<LONG>(WinQueryWindowULong(hwnd, 0)) / kProgressSteps;
        WinFillRect(ps, &bar, CLR_DARKGRAY);
        WinEndPaint(ps);
        return MRFROMLONG(0);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

// Both structures are handed to the asynchronous call and have to outlive the function that starts
// it, so they share one block on the heap. The reply brings back the address of rc, from which
// ListItemsDone works out the start of the block and frees it.
struct Request {
    ASYNCCTLSTRUCT async{};
    RCSTRUCT rc{};
};

// The dialog's creation data: the container, and the id chosen with List.
struct ListDialog {
    // Borrowed, not owned. The structure itself lives on the stack of ProcCmdListItems while the
    // modal dialog runs.
    SaveStruct *save;
    std::string chosen;
};

void GetSelectedUserId(const std::string &text, SaveStruct &s)
{
    // An id of blanks alone becomes empty and ends the matter before a window is made.
    const std::string user = Trimmed(Upper(text));
    if (user.empty())
        return;
    constexpr ULONG kPictureData = 4;
    if (!WinRegisterClass(s.hab, "ProgInd", ProgressPictureProc, CS_SIZEREDRAW, kPictureData))
        LogText(__LINE__, kRcWindow, 0, "WinRegisterClass");
    // From here on s.progress is both the dialog's handle and the sign that a request is under
    // way.
    s.progress = WinLoadDlg(HWND_DESKTOP, s.client, SearchingDlgProc, s.resources, kDlgProgress, nullptr);
    if (!s.progress) {
        LogText(__LINE__, kRcWindow, 0, "WinLoadDlg");
        return;
    }
    auto *req = new (std::nothrow) Request;
    if (!req) {
        LogText(__LINE__, kMsgNoMemory, 0, "Error allocating the request");
        return;
    }
    // Names the window and the message by which the reply arrives.
    req->async = ASYNCCTLSTRUCT{ASYNCCTLSTRUCT_STRUCT, kAsyncPost, s.client, SR_LIST_CHECKED_OUT_ITEMS_DONE, 0, 0};
    req->rc.ulStruct = RCSTRUCT_STRUCT;
    // Travels with the request, so that the reply can be matched to the request that is current
    // when it comes.
    req->rc.ulApplData = s.progress;
    std::vector<char> id(user.begin(), user.end());
    id.push_back('\0');
    const LONG r = Qx3ListCheckedOutItems(s.session, id.data(), &req->async, &req->rc);
    // A request that has started is the normal outcome, not an error; in that case req belongs to
    // the reply and must not be touched here any more.
    if (r != 0 && r != FM_RC_ASYNC_STARTED) {
        // Refused at once: no reply follows.
        if (s.progress)
            WinDestroyWindow(s.progress);
        s.progress = 0;
        ShowBox(s.frame, kCaptionList, kMsgFailed, MB_OK | MB_ERROR, std::to_string(r).c_str());
        delete req;
    }
}

MRESULT ListItemsDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Null until WM_INITDLG has stored the pointer. Messages that arrive earlier find no data,
    // which is why the other cases test d and s.
    auto *d = static_cast<ListDialog *>(WinQueryWindowPtr(hwnd, QWL_USER));
    SaveStruct *s = d ? d->save : nullptr;
    switch (msg) {
    case WM_INITDLG: {
        d = static_cast<ListDialog *>(PVOIDFROMMP(mp2));
        s = d->save;
        WinSetWindowPtr(hwnd, QWL_USER, d);
        if (s->help)
            WinAssociateHelpInstance(s->help, hwnd);
        // The hourglass covers the filling of the box, which for an administrator waits for the
        // library's list of users.
        const HPOINTER old = WinDisplayHourGlass(0, TRUE);
        InitListDlgBox(hwnd, *s);
        WinDisplayHourGlass(old, FALSE);
        WinCenterWindow(WinQueryWindow(hwnd, QW_OWNER), hwnd, TRUE);
        return MRFROMLONG(0);
    }
    case WM_CONTROL:
        // Typing and picking both change the text, and either may make it a listed id or stop it
        // being one.
        if (SHORT1FROMMP(mp1) == kCombo && (SHORT2FROMMP(mp1) == CBN_EFCHANGE || SHORT2FROMMP(mp1) == CBN_LBSELECT))
            CheckTyped(hwnd);
        return MRFROMLONG(0);
    case WM_CHAR: {
        const USHORT flags = SHORT1FROMMP(mp1), vkey = SHORT2FROMMP(mp2);
        if (TabPastDisabledButton(hwnd, vkey, flags, kListButton, kCancelButton, kCombo, kCombo))
            return MRFROMLONG(TRUE);
        break;
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kListButton:
            // The text has to be read before the dialog is dismissed, because the field goes with
            // it. ProcCmdListItems uses the copy afterwards.
            if (d)
                d->chosen = ComboText(hwnd);
            WinDismissDlg(hwnd, kListButton);
            return MRFROMLONG(0);
        case kCancelButton:
        case DID_CANCEL: WinDismissDlg(hwnd, kCancelButton); return MRFROMLONG(0);
        case kHelpButton:
            if (s && s->help)
                WinSendMsg(s->help, HM_EXT_HELP, MPVOID, MPVOID);
            return MRFROMLONG(0);
        default: return MRFROMLONG(0);
        }
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// What the thread needs, copied out of the window's state. The thread frees the job itself, but
// passes rc on with its final message to CheckedOutComplete, which frees it.
struct FolderJob {
    HWND client;
    SIMSESSION *session;
    RCSTRUCT *rc;
    HWND progress;
};

// Frees a block that the library returned as a number in ulParam1; 0 stands for no block and is
// skipped.
void FreeBlock(SIMSESSION *h, uintptr_t block)
{
    if (block) {
        RCSTRUCT rc{};
        ZarUdiFree(h, reinterpret_cast<void *>(block), &rc);
    }
}

// The folder-building thread: several items go into a new folder (items of
// type 7 left out); one item is opened as it is. A folder that cannot be
// made fails the request, so nothing is added to an id that names nothing.
void AddItemsToFolder(void *p)
{
    std::unique_ptr<FolderJob> job(static_cast<FolderJob *>(p));
    const HAB hab = WinInitialize(0);
    // Under Presentation Manager a thread needs a message queue of its own before it can send a
    // message to a window, as this one does at its end.
    const HMQ hmq = WinCreateMsgQueue(hab, 0);
    RCSTRUCT &out = *job->rc;
    // The ids lie one after another, FM_ITEM_ID_SIZE bytes apart: the third begins at 2 *
    // FM_ITEM_ID_SIZE.
    const auto *ids = reinterpret_cast<const char *>(out.ulParam1);
    const ULONG count = out.ulParam2;
    // Holds the id to be opened. It goes out in ulParam1, and CheckedOutComplete gives it back
    // with DA_FREE.
    auto *result = static_cast<char *>(DA_ALLOC(FM_ITEM_ID_SIZE));
    if (!result) {
        out.ulRC = kMsgNoMemory;
    } else if (count == 1) {
        // The count stays at 1, which later tells CheckedOutComplete and OpenInLibraryWindow that
        // this is an item of the library and not a folder made here.
        std::memcpy(result, ids, FM_ITEM_ID_SIZE);
    } else {
        RCSTRUCT crc{};
        crc.ulStruct = RCSTRUCT_STRUCT;
        const LONG r = CheckedOutFolderCalls().create(job->session, FM_ITEMTYPE_FOLDER, kFolderClass, 0, nullptr, 0,
                                                      nullptr, &crc);
        // Success without an id counts as a failure too. It gets a code of its own below, because
        // ulRC must not stay 0 when result holds no id.
        if (r != 0 || !crc.ulParam1) {
            LogText(__LINE__, kMsgCallFailed, static_cast<ULONG>(r), "Error is ZarUdiCreateItem");
            out.ulRC = r ? static_cast<ULONG>(r) : kMsgCallFailed;
        } else {
            std::memcpy(result, reinterpret_cast<const char *>(crc.ulParam1), FM_ITEM_ID_SIZE);
            result[FM_ITEM_ID_SIZE - 1] = '\0';
            ULONG added = 0;
            for (ULONG i = 0; i < count; ++i) {
                // Cleared first and filled but for its last byte, so the id ends in a NUL whatever
                // the list holds there.
                char id[FM_ITEM_ID_SIZE] = {};
                std::memcpy(id, ids + i * FM_ITEM_ID_SIZE, FM_ITEM_ID_SIZE - 1);
                RCSTRUCT irc{};
                irc.ulStruct = RCSTRUCT_STRUCT;
                const LONG ir = ZarUdiGetItemInfo(job->session, id, 0, nullptr, &irc);
                // An item that cannot be looked up or added is logged and passed over; the
                // remaining ones still go into the folder.
                if (ir != 0 || !irc.ulParam1) {
                    LogText(__LINE__, kMsgCallFailed, static_cast<ULONG>(ir), "Error is ZarUdiGetItemInfo");
                    FreeBlock(job->session, irc.ulParam1);
                    continue;
                }
                // Read before the block it lies in is freed.
                const USHORT type = reinterpret_cast<const ITEMINFOSTRUCT *>(irc.ulParam1)->usItemType;
                FreeBlock(job->session, irc.ulParam1);
                if (type == kItemTypeLeftOut)
                    continue;
                RCSTRUCT arc{};
                arc.ulStruct = RCSTRUCT_STRUCT;
                const LONG ar = CheckedOutFolderCalls().add(job->session, result, id, nullptr, &arc);
                if (ar != 0) {
                    LogText(__LINE__, kMsgCallFailed, static_cast<ULONG>(ar), "Error is ZarUdiAddFolderItem");
                    continue;
                }
                ++added;
            }
            // The count changes its meaning here, from the items found to the items added. If it
            // is 0, CheckedOutComplete reports that there is nothing and deletes the empty folder.
            out.ulParam2 = added;
        }
        FreeBlock(job->session, crc.ulParam1);
    }
    // The list of ids is freed only after its last use, and the id to open then takes its place in
    // ulParam1.
    FreeBlock(job->session, out.ulParam1);
    out.ulParam1 = reinterpret_cast<uintptr_t>(result);
    // Sent, not posted, so the thread waits until the window has dealt with it. The receiver frees
    // the result structure, so neither job->rc nor out may be used after this line.
    WinSendMsg(job->client, SR_SEARCH_COMPLETE, MPFROMHWND(job->progress), MPFROMP(job->rc));
    if (hmq)
        WinDestroyMsgQueue(hmq);
}

// Opens the folder (or the single item) in a new library object window.
struct OpenJob {
    // The reply structure points back at the job that contains it, which is how
    // LibraryWindowCreated gets the id and the kind again.
    RCSTRUCT create{};
    char uid[FM_ITEM_ID_SIZE] = {};
    USHORT kind = 0;
    USHORT option = 0;
};

void OpenInLibraryWindow(SaveStruct &s, const char *uid, ULONG count)
{
    auto *job = new (std::nothrow) OpenJob;
    if (!job)
        return;
    // One byte less than the array, which starts out as zeros, so the copy ends in a NUL. The
    // caller may free its uid as soon as this function returns.
    std::memcpy(job->uid, uid, FM_ITEM_ID_SIZE - 1);
    job->kind = count == 1 ? kOpenKindItem : kOpenKindFolder;
    job->option = count == 1 ? 0 : kOpenOptionFolder;
    job->create.ulStruct = RCSTRUCT_STRUCT;
    job->create.pApplData = job;
    const ULONG r = Qx3LibObjCreateWin(s.session, s.client, s.userId.c_str(), 0, 0, 0, 0, 0,
                                       static_cast<USHORT>(kMsgLowCreated), &job->create);
    // A call that fails at once leaves the job here to be freed; otherwise LibraryWindowCreated
    // takes it over.
    if (r != 0) {
        ShowBox(HWND_DESKTOP, kCaptionList, kMsgNotOpened, MB_OK | MB_ERROR);
        delete job;
    }
}

} // namespace

// Hands out a reference to one shared table, so an entry that is replaced there takes effect for
// the folder thread, which looks the calls up at each use.
FolderCalls &CheckedOutFolderCalls()
{
    static FolderCalls calls{ZarUdiCreateItem, ZarUdiAddFolderItem};
    return calls;
}

bool IsUserAdmin(std::string_view priv)
{
    // All four must be set. Position 101 is priv[100], and a string that is too short counts as
    // not set: with 103 characters the test for 104 fails.
    return std::all_of(std::begin(kAdminPrivs), std::end(kAdminPrivs),
                       [&](USHORT p) { return priv.size() >= p && priv[p - 1] == '1'; });
}

ULONG ProcCmdListItems(HWND client)
{
    SaveStruct *s = SaveOf(client);
    if (!s)
        return 0;
    // The request starts once the dialog has gone, with the id it showed
    // when List was chosen.
    ListDialog d{s, s->userId};
    // Returns only when the dialog has been dismissed, so d may live on the stack.
    const ULONG r = WinDlgBox(HWND_DESKTOP, s->frame, ListItemsDlgProc, s->resources, kDlgList, &d);
    if (r == DID_ERROR) {
        LogText(__LINE__, kRcWindow, 0, "WinDlgBox");
        return 0;
    }
    if (r == kListButton)
        GetSelectedUserId(d.chosen, *s);
    // Cancel also counts as handled; 0 is kept for missing window state and for a dialog that
    // could not be shown.
    return 1;
}

MRESULT ListItemsDone(HWND client, MPARAM, MPARAM mp2)
{
    SaveStruct *s = SaveOf(client);
    auto *rc = static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2));
    // Steps back from rc to the start of its Request. The pointer then owns the block, so each
    // return below frees it.
    std::unique_ptr<Request> req(rc ? reinterpret_cast<Request *>(reinterpret_cast<char *>(rc) - offsetof(Request, rc))
                                    : nullptr);
    if (!s || !rc)
        return MRFROMLONG(0);
    const HWND progress = static_cast<HWND>(rc->ulApplData);
    // The window may be gone already if the user chose Close, hence the question before it is
    // destroyed.
    if (progress && WinIsWindow(0, progress))
        WinDestroyWindow(progress);
    // The handles also differ when a newer request has put its own dialog there, so an old reply
    // cannot pass for the new one.
    if (!progress || s->progress != progress) {
        // Stopped by the user: the list is dropped.
        if (rc->ulParam1) {
            RCSTRUCT frc{};
            ZarUdiFree(s->session, reinterpret_cast<void *>(rc->ulParam1), &frc);
        }
        return MRFROMLONG(0);
    }
    if (rc->ulRC != 0) {
        s->progress = 0;
        ShowBox(s->frame, kCaptionList, kMsgFailed, MB_OK | MB_ERROR, std::to_string(rc->ulRC).c_str());
        return MRFROMLONG(0);
    }
    if (rc->ulParam2 > 0 && rc->ulParam1) {
        // The thread outlives this function and with it the Request, so it gets a copy of the
        // structure. The list in ulParam1 goes along with the copy and is freed by the thread.
        auto *result = new (std::nothrow) RCSTRUCT(*rc);
        auto *job = result ? new (std::nothrow) FolderJob{client, s->session, result, progress} : nullptr;
        if (!job) {
            delete result;
            LogText(__LINE__, kMsgNoMemory, 0, "Error allocating the folder request");
            s->progress = 0;
            return MRFROMLONG(0);
        }
        // Once the thread runs, job and result are its own, and s->progress stays set although the
        // window is gone: its value is the token that CheckedOutComplete compares. If the thread
        // does not start, both are freed here and the token is cleared.
        if (PlixStartAsync(AddItemsToFolder, kStack, job) == -1) {
            LogText(__LINE__, kMsgNoThread, 0, "Cannot start the thread to build the folder");
            delete result;
            delete job;
            s->progress = 0;
        }
        return MRFROMLONG(0);
    }
    s->progress = 0;
    ShowBox(s->frame, kCaptionList, kMsgNone, MB_OK | MB_INFORMATION);
    return MRFROMLONG(0);
}

MRESULT CheckedOutComplete(HWND client, MPARAM mp1, MPARAM mp2)
{
    SaveStruct *s = SaveOf(client);
    std::unique_ptr<RCSTRUCT> rc(static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2)));
    if (!s || !rc)
        return MRFROMLONG(0);
    auto *uid = reinterpret_cast<char *>(rc->ulParam1);
    const HWND token = HWNDFROMMP(mp1);
    // Has to be worked out before the next line clears the handle it compares.
    const bool mine = token && token == s->progress;
    s->progress = 0;
    if (mine) {
        if (rc->ulRC == kRcNoClassesFound) {
            ShowBox(s->frame, kCaptionList, kMsgNoClasses, MB_OK | MB_INFORMATION);
        } else if (rc->ulRC != 0) {
            ShowBox(s->frame, kCaptionList, kMsgFailed, MB_OK | MB_ERROR, std::to_string(rc->ulRC).c_str());
        } else if (rc->ulParam2 == 0 || !uid) {
            ShowBox(s->frame, kCaptionList, kMsgNone, MB_OK | MB_INFORMATION);
            // Nothing went into the folder, so it is deleted rather than left empty in the
            // library.
            if (uid && rc->ulParam2 == 0 && !IsNullUid(uid)) {
                RCSTRUCT drc{};
                ZarUdiDeleteItem(s->session, uid, nullptr, &drc);
            }
        } else {
            // A negative count is raised to 0 first. Converted as it stands it would become a huge
            // unsigned number, and the question about too many items would not be asked.
            const auto display = static_cast<ULONG>(std::max<SHORT>(GetDisplayCount(s->session), 0));
            bool open = true;
            if (rc->ulParam2 > display) {
                const std::string found = std::to_string(rc->ulParam2), shown = std::to_string(display);
                open = MsgDisplayMessage(s->frame, kCaptionList, nullptr, kMsgTooMany,
                                         MB_YESNO | MB_QUERY | MB_MOVEABLE, static_cast<USHORT>(kMsgTooMany),
                                         found.c_str(), shown.c_str(), nullptr) == MBID_YES;
                // A refusal deletes the folder that was made for this list. With a count of 1 the
                // id is the user's own checked-out item, which must not be deleted.
                if (!open && rc->ulParam2 > 1) {
                    RCSTRUCT drc{};
                    ZarUdiDeleteItem(s->session, uid, nullptr, &drc);
                }
            }
            if (open)
                OpenInLibraryWindow(*s, uid, rc->ulParam2);
        }
    }
    // OpenInLibraryWindow has made its own copy by now.
    DA_FREE(uid);
    return MRFROMLONG(0);
}

MRESULT LibraryWindowCreated(HWND client, MPARAM mp1, MPARAM mp2)
{
    SaveStruct *s = SaveOf(client);
    auto *reply = static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2));
    // Takes over the job from OpenInLibraryWindow, so it is freed on each way out.
    std::unique_ptr<OpenJob> job(reply ? static_cast<OpenJob *>(reply->pApplData) : nullptr);
    if (!s || !job)
        return MRFROMLONG(0);
    const auto low = static_cast<HWND>(job->create.ulParam1);
    if (LONGFROMMP(mp1) != 0 || !low) {
        ShowBox(HWND_DESKTOP, kCaptionList, kMsgNotOpened, MB_OK | MB_ERROR);
        return MRFROMLONG(0);
    }
    LOWITEM item{};
    item.ulStruct = LOWITEM_STRUCT;
    item.usIndexClass = job->option;
    item.usObjType = job->kind;
    std::memcpy(item.uid, job->uid, FM_ITEM_ID_SIZE);
    // A new structure is needed because the one in the job is freed on return, while the reply to
    // the open request comes later. LibraryObjectOpened frees it.
    auto *orc = new (std::nothrow) RCSTRUCT{};
    if (!orc)
        return MRFROMLONG(0);
    orc->ulStruct = RCSTRUCT_STRUCT;
    if (Qx3LibObjOpenObject(s->session, client, low, &item, 1, 0, 0, 0, 1, 0, 0, kMsgLowOpened, orc) != 0) {
        ShowBox(HWND_DESKTOP, kCaptionList, kMsgNotOpened, MB_OK | MB_ERROR);
        delete orc;
    }
    return MRFROMLONG(0);
}

MRESULT LibraryObjectOpened(HWND, MPARAM mp1, MPARAM mp2)
{
    // Takes the structure before the result is looked at, so it is freed after a failure as well.
    // A failure at this stage is logged without a message box.
    std::unique_ptr<RCSTRUCT> rc(static_cast<RCSTRUCT *>(PVOIDFROMMP(mp2)));
    if (LONGFROMMP(mp1) != 0)
        LogText(__LINE__, kMsgNotOpened, LONGFROMMP(mp1), "Qx3LibObjOpenObject");
    return MRFROMLONG(0);
}

} // namespace kqz::srad
