// The search container window: a frame whose client holds one container of
// entries (the basic search, a new advanced search, and each saved search
// the user may run), the commands on the selected entry, the entries' lists
// of the forms opened from them, and the frame's place kept between runs.
#include "srcnr.h"

#include "kqzcomponents.h"
#include "kqzaucf.h"
#include "kqzaucfrec.h"
#include "kqzaucnr.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzautrace.h"
#include "kqzauwin.h"
#include "kqzolg.h"
#include "kqzosrqf.h"
#include "srrun.h"

#include "kqz/win.h"

#include <algorithm>
#include <cstring>
#include <span>

namespace kqz::srad {
namespace {

// Passed to DALogError with each entry LogText writes, where the caller's __LINE__ completes the
// position.
constexpr const char *kSource = "KQZOSRAD\\SRCNR";
constexpr USHORT kCaptionContainer = 5209;
constexpr ULONG kStrTitle = 5191, kStrBasic = 11101, kStrNewSearch = 5173;
constexpr USHORT kIconBasic = 5222, kIconNew = 5119;
constexpr USHORT kHelpBasic = 51369, kHelpNew = 51064, kHelpKeys = 10542, kHelpHowDoI = 51337;
constexpr ULONG kMissingString = 2900;
constexpr size_t kTitleSize = 64, kEntryTextSize = 81;
// The placement's stored flags are the frame's own SWP bits, so these names must keep the SWP
// values or placements already saved would be misread.
constexpr uint32_t kMaximisedFlag = SWP_MAXIMIZE, kRestoreFlag = SWP_RESTORE;
// No FCF_SHELLPOSITION here: the shell does not place the frame, StartFileroom does so from
// RestorePlace. The menu, icon and accelerator flags make WinCreateStdWindow load those resources
// under kFrameId.
constexpr ULONG kFrameFlags = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON |
                              FCF_TASKLIST | FCF_ICON | FCF_ACCELTABLE;

// The container answers -1 on error and null when it is empty; both come back as null, so a loop
// over the records simply ends.
SRRECORD *FirstRecord(HWND cnr)
{
    auto *r = static_cast<SRRECORD *>(WinSendMsg(cnr, CM_QUERYRECORD, MPVOID, MPFROM2SHORT(CMA_FIRST, CMA_ITEMORDER)));
    return r == reinterpret_cast<SRRECORD *>(-1) ? nullptr : r;
}

// Walks in item order. The record passed in must still be in the container, so a loop that removes
// records has to start again from FirstRecord, as EndFileroom does.
SRRECORD *NextRecord(HWND cnr, SRRECORD *r)
{
    auto *n =
        static_cast<SRRECORD *>(WinSendMsg(cnr, CM_QUERYRECORD, MPFROMP(r), MPFROM2SHORT(CMA_NEXT, CMA_ITEMORDER)));
    return n == reinterpret_cast<SRRECORD *>(-1) ? nullptr : n;
}

// A null menu is skipped, which lets callers pass menus that failed to load or do not apply. The
// TRUE in the first parameter makes the search for the item go down into submenus.
void SetItem(HWND menu, USHORT id, bool enabled)
{
    if (menu)
        WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE),
                   MPFROM2SHORT(MIA_DISABLED, enabled ? 0 : MIA_DISABLED));
}

// True means the command is enabled for the selected entry.
struct MenuState {
    bool settings, search, copy, del;
};

// Loads the entry's pop-up menu and sets the four commands in the menu bar
// (and, for saved searches, in the pop-up as well).
void SetEntryMenus(SRRECORD *rec, ULONG popup, MenuState m, bool popupToo)
{
    // The entry must lead to its SaveStruct, since the menus belong to the window and not to the
    // record.
    if (!rec || !rec->pData || !rec->pData->save) {
        LogText(__LINE__, kRcNoData, 0, rec ? "CnrDataStruct is NULL" : "CnrRecord is NULL");
        return;
    }
    SaveStruct &s = *rec->pData->save;
    // The window holds one entry pop-up at a time, so the previous selection's menu is destroyed
    // before its handle is overwritten. Destroy frees the last one.
    if (s.popupRecord)
        WinDestroyWindow(s.popupRecord);
    s.popupRecord = WinLoadMenu(HWND_OBJECT, s.resources, popup);
    // When the pop-up is not to be touched the list holds a zero handle, which SetItem passes
    // over.
    for (HWND menu : {s.menuBar, popupToo ? s.popupRecord : HWND{0}}) {
        SetItem(menu, IDM_SR_SETTINGS, m.settings);
        SetItem(menu, IDM_SR_SEARCH, m.search);
        SetItem(menu, IDM_SR_COPY, m.copy);
        SetItem(menu, IDM_SR_DELETE, m.del);
    }
}

void SetMenuOptionsForBasicSearch(SRRECORD *rec)
{
    SetEntryMenus(rec, kMenuBasicSearch, {false, true, false, false}, false);
}

void SetMenuOptionsForNewSearch(SRRECORD *rec)
{
    SetEntryMenus(rec, kMenuNewSearch, {true, false, false, false}, false);
}

// Goes through the client's WM_COMMAND, so a double click and the menu command open the form by
// the same code.
void DisplaySearchForm(SRRECORD *rec)
{
    if (rec && rec->pData)
        WinSendMsg(rec->pData->client, WM_COMMAND, MPFROMSHORT(IDM_SR_BASIC_SEARCH), MPVOID);
}

void OpenNewSearch(SRRECORD *rec)
{
    if (rec && rec->pData)
        DisplaySearchTemplate(rec->pData->entry);
}

// A listed record whose bytes do not hold together is never opened, run or copied.
bool RefuseInvalid(SaveStruct &s, SRRECORD *rec)
{
    // An entry with no search behind it, such as the two fixed ones, is not refused. Only a search
    // that is present and not well formed brings up the message box and returns true, and the
    // caller must then stop.
    if (!rec->pData->search || rec->pData->search->wellFormed)
        return false;
    ShowBox(s.frame, kCaptionContainer, kMsgInvalidSearch, MB_OK | MB_ERROR);
    return true;
}

// Keeps three things in step: the container's view, the iconView flag and the two view commands.
// The command of the current view is disabled in both menus; in icon view, for example, Icon is
// greyed and Details can be chosen.
void ShowView(SaveStruct &s, bool icon)
{
    DAChangeContainerView(s.frame, s.cnr, icon ? CV_ICON : CV_DETAIL);
    s.iconView = icon;
    for (HWND menu : {s.menuBar, s.popupCnr}) {
        SetItem(menu, IDM_SR_ICON_VIEW, !icon);
        SetItem(menu, IDM_SR_DETAILS_VIEW, icon);
    }
}

void ShowHelp(SaveStruct *s, ULONG msg, USHORT panel)
{
    if (s && s->help)
        WinSendMsg(s->help, msg, MPFROMSHORT(panel), MPFROMSHORT(HM_RESOURCEID));
}

// Takes the list by value because a form that closes may call back to have itself removed from its
// entry's list, which would upset a loop running over that list.
void DestroyAssociatedWindows(std::vector<HWND> list)
{
    for (HWND w : list) {
        // Closing an earlier window can destroy a later one, so each handle is checked just before
        // use.
        if (!WinIsWindow(0, w))
            continue;
        // Has to be set before WM_CLOSE is sent, since the form handles the close within that
        // send. Windows without a form entry are just closed.
        if (SrQueryEntry(w))
            SrSetCloseWithoutAsking(w);
        WinSendMsg(w, WM_CLOSE, MPVOID, MPVOID);
    }
}

// Finds the record by the entry's address, which works because the entry is a member of the
// record's CnrData. An entry whose record has been taken away gives null, since RemoveSearchRecord
// clears pData first.
SRRECORD *RecordOfEntry(HWND cnr, const SrFormEntry &e)
{
    for (SRRECORD *r = FirstRecord(cnr); r; r = NextRecord(cnr, r))
        if (r->pData && &r->pData->entry == &e)
            return r;
    return nullptr;
}

MRESULT ProcessWMCommand(HWND hwnd, MPARAM mp1, MPARAM mp2, bool dialog);
bool FormSearchMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT &result);
MRESULT ProcessUserMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, bool dialog);

// Dialogs and plain windows need different default procedures, so the dialog flag is handed down
// through the shared handlers to this point.
MRESULT DefaultOf(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, bool dialog)
{
    return dialog ? WinDefDlgProc(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The notifications of the container control.
MRESULT ContainerNotify(HWND hwnd, MPARAM mp1, MPARAM mp2, bool dialog)
{
    SaveStruct *s = SaveOf(hwnd);
    const USHORT code = SHORT2FROMMP(mp1);
    switch (code) {
    case CN_EMPHASIS: {
        auto *n = static_cast<NOTIFYRECORDEMPHASIS *>(PVOIDFROMMP(mp2));
        auto *rec = n ? reinterpret_cast<SRRECORD *>(n->pRecord) : nullptr;
        // The container also sends this for the record that loses the selection and for other
        // kinds of emphasis. Moving from entry A to entry B must run only B's menu operation, or
        // the menus could end up set for A.
        if (rec && rec->pData && rec->pData->menu && (n->fEmphasisMask & CRA_SELECTED) &&
            (rec->core.flRecordAttr & CRA_SELECTED))
            rec->pData->menu(rec);
        return MRFROMLONG(0);
    }
    case CN_ENTER: {
        auto *n = static_cast<NOTIFYRECORDENTER *>(PVOIDFROMMP(mp2));
        auto *rec = n ? reinterpret_cast<SRRECORD *>(n->pRecord) : nullptr;
        // The record's own operation decides what opening means. A record without one falls
        // through to the default handling.
        if (rec && rec->pData && rec->pData->open) {
            rec->pData->open(rec);
            return MRFROMLONG(0);
        }
        break;
    }
    case CN_CONTEXTMENU: {
        if (!s)
            break;
        auto *rec = static_cast<SRRECORD *>(PVOIDFROMMP(mp2));
        POINTL p{};
        WinQueryPointerPos(HWND_DESKTOP, &p);
        // The pointer position is in desktop coordinates, while WinPopupMenu expects it relative
        // to the client.
        WinMapWindowPoints(HWND_DESKTOP, s->client, &p, 1);
        if (rec) {
            // Selecting the record comes before the pop-up is shown: a change of selection sends
            // CN_EMPHASIS, whose menu operation replaces popupRecord. Shown the other way round,
            // the pop-up could be that of the entry selected before.
            WinSendMsg(s->cnr, CM_SETRECORDEMPHASIS, MPFROMP(rec), MPFROM2SHORT(TRUE, CRA_SELECTED));
            WinPopupMenu(s->client, s->client, s->popupRecord, p.x, p.y, 0, 0);
        } else {
            // A click on the background has no record and gets the container's own menu.
            WinPopupMenu(s->client, s->client, s->popupCnr, p.x, p.y, 0, 0);
        }
        return MRFROMLONG(0);
    }
    case CN_HELP: {
        auto *rec = static_cast<SRRECORD *>(PVOIDFROMMP(mp2));
        if (rec && rec->pData && s && s->help) {
            ShowHelp(s, HM_DISPLAY_HELP, rec->pData->help);
            return MRFROMLONG(0);
        }
        break;
    }
    default: break;
    }
    return DefaultOf(hwnd, WM_CONTROL, mp1, mp2, dialog);
}

// The procedure the container's client and every form window of this module share.
MRESULT CommonProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, bool dialog)
{
    if (msg == HM_QUERY_KEYS_HELP)
        return MRFROMSHORT(kHelpKeys);
    if (msg == WM_COMMAND)
        return ProcessWMCommand(hwnd, mp1, mp2, dialog);
    if (msg == WM_CONTROL && SHORT1FROMMP(mp1) == kContainerId)
        return ContainerNotify(hwnd, mp1, mp2, dialog);
    // Messages above WM_USER end in ProcessUserMsg, which answers 0 to those it does not know, so
    // they do not reach the default procedure.
    if (msg > WM_USER)
        return ProcessUserMsg(hwnd, msg, mp1, mp2, dialog);
    return DefaultOf(hwnd, msg, mp1, mp2, dialog);
}

// The dialog procedure the forms get through host.shared. Search messages are looked at first, so
// their IDD_SR_FORM_SEARCH command and WM_DESTROY never reach the container's command handling.
MRESULT SharedDialog(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    MRESULT r = 0;
    if (FormSearchMessage(hwnd, msg, mp1, mp2, r))
        return r;
    return CommonProc(hwnd, msg, mp1, mp2, true);
}

MRESULT ProcessWMCommand(HWND hwnd, MPARAM mp1, MPARAM mp2, bool dialog)
{
    SaveStruct *s = SaveOf(hwnd);
    // Forms have no SaveStruct but do have a form entry, so only a window with neither is logged.
    if (!s && !SrQueryEntry(hwnd))
        LogText(__LINE__, kRcNoData, 0, "pSaveStruct is null");
    const USHORT id = SHORT1FROMMP(mp1);
    // Non-null only when s is, so the cases below that test sel may use *s.
    SRRECORD *sel = s ? SelectedRecord(*s) : nullptr;
    switch (id) {
    // Answered here because WinDefDlgProc would dismiss a dialog on this command.
    case DID_CANCEL: return MRFROMLONG(0);
    case IDM_SR_ICON_VIEW:
    case IDM_SR_DETAILS_VIEW:
        if (s)
            ShowView(*s, id == IDM_SR_ICON_VIEW);
        return MRFROMLONG(0);
    case IDM_SR_HELP_INDEX:
        if (s && s->help)
            WinSendMsg(s->help, HM_HELP_INDEX, MPVOID, MPVOID);
        return MRFROMLONG(0);
    case IDM_SR_GENERAL_HELP:
        if (s && s->help)
            WinSendMsg(s->help, HM_EXT_HELP, MPVOID, MPVOID);
        return MRFROMLONG(0);
    case IDM_SR_USING_HELP:
        if (s && s->help)
            WinSendMsg(s->help, HM_DISPLAY_HELP, MPVOID, MPVOID);
        return MRFROMLONG(0);
    case IDM_SR_KEYS_HELP: ShowHelp(s, HM_DISPLAY_HELP, kHelpKeys); return MRFROMLONG(0);
    case IDM_SR_HOW_DO_I: ShowHelp(s, HM_DISPLAY_HELP, kHelpHowDoI); return MRFROMLONG(0);
    case IDM_SR_PRODUCT_INFORMATION: DisplayLogo(hwnd, 1); return MRFROMLONG(0);
    case IDM_SR_BASIC_SEARCH:
        if (s) {
            // The form keeps the user id's address for its life, which may
            // outlast this window: one copy for the process.
            static const std::string user = s->userId;
            QFCONTEXT ctx{};
            ctx.hwndOwner = hwnd;
            ctx.pszUserID = user.c_str();
            ctx.hSession = s->session;
            QFCreateQueryFormWin(&ctx, HWND_DESKTOP, 0, 0, nullptr, 0);
        }
        return MRFROMLONG(0);
    case IDM_SR_CHECKED_OUT_ITEMS:
        if (s)
            ProcCmdListItems(hwnd);
        return MRFROMLONG(0);
    case IDM_SR_SETTINGS:
        if (!sel || !sel->pData)
            return MRFROMLONG(0);
        // For the new search entry the template opens with no replaced id; for a saved one it
        // opens on a copy of the search and carries that search's item id. The id is the only
        // difference between this and the Copy command for a saved search.
        if (sel->ulType == kTagNewSearch) {
            if (const HWND dlg = DisplaySearchTemplate(sel->pData->entry))
                SrSetReplacedId(dlg, nullptr);
        } else if (sel->ulType == kTagSaved && !RefuseInvalid(*s, sel)) {
            if (const HWND dlg = CopyExistingSearch(sel->pData->entry))
                SrSetReplacedId(dlg, sel->pData->search->itemId.c_str());
        }
        return MRFROMLONG(0);
    case IDM_SR_SEARCH:
        if (!sel || !sel->pData)
            return MRFROMLONG(0);
        // The basic search has its own form, so the command is sent again under that id. A saved
        // search goes through OpenSavedSearch, the same path as a double click.
        if (sel->ulType == kTagBasicSearch)
            WinSendMsg(hwnd, WM_COMMAND, MPFROMSHORT(IDM_SR_BASIC_SEARCH), MPVOID);
        else if (sel->ulType == kTagSaved)
            OpenSavedSearch(sel);
        return MRFROMLONG(0);
    case IDM_SR_COPY:
        if (sel && sel->pData && sel->ulType == kTagSaved && !RefuseInvalid(*s, sel))
            if (const HWND dlg = CopyExistingSearch(sel->pData->entry))
                SrSetReplacedId(dlg, nullptr);
        return MRFROMLONG(0);
    case IDM_SR_DELETE:
        if (sel && sel->ulType == kTagSaved)
            DeleteSavedSearch(*s, sel);
        return MRFROMLONG(0);
    default: break;
    }
    return DefaultOf(hwnd, WM_COMMAND, mp1, mp2, dialog);
}

// Handles what background work and the forms report back. Window handles can be reached by
// messages after the SaveStruct is gone, so the cases that need it test s first.
MRESULT ProcessUserMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, bool dialog)
{
    SaveStruct *s = SaveOf(hwnd);
    switch (msg) {
    case SR_INIT_DONE:
        if (!s)
            return MRFROMLONG(0);
        if (LONGFROMMP(mp1) == 0) {
            {
                // The tables pointer is copied under the lock, and the window's own shared_ptr
                // then keeps the tables alive. The lock is dropped before the insertion starts.
                std::lock_guard lock(InitMutex());
                s->tables = Init().tables;
            }
            // The forms see the tables through this raw pointer, which is valid for as long as the
            // SaveStruct holds its shared_ptr. It must be set before the searches are inserted.
            s->host.tables = s->tables.get();
            StartInsertExistingSearches(*s);
        } else {
            ShowBox(hwnd, kCaptionContainer, kMsgInitFailed, MB_OK | MB_ERROR);
            // No insertion is started after a failed initialisation, so the end of the work is
            // signalled here; otherwise the frame would not have its busy state cleared.
            WinSendMsg(hwnd, SR_ALL_ADDED, MPVOID, MPVOID);
        }
        return MRFROMLONG(0);
    case SR_ADD_DONE:
        if (LONGFROMMP(mp1) != 0)
            ShowBox(hwnd, kCaptionContainer, kMsgInitFailed, MB_OK | MB_ERROR,
                    static_cast<const char *>(PVOIDFROMMP(mp2)));
        return MRFROMLONG(0);
    case SR_ADD_LISTED:
        if (s)
            AddListedSearch(*s, mp1, mp2);
        else
            delete static_cast<std::shared_ptr<SavedSearch> *>(PVOIDFROMMP(mp1));
        return MRFROMLONG(0);
    case SR_ALL_ADDED:
        if (s)
            DASetFrameBusy(s->frame, 0);
        return MRFROMLONG(0);
    case WM_SHUTDOWN: WinSendMsg(hwnd, WM_CLOSE, MPVOID, MPVOID); return MRFROMLONG(1);
    case SR_LIST_CHECKED_OUT_ITEMS_DONE: return ListItemsDone(hwnd, mp1, mp2);
    case SR_SEARCH_COMPLETE:
        if (s)
            return CheckedOutComplete(hwnd, mp1, mp2);
        break;
    case kMsgLowCreated:
        if (s)
            return LibraryWindowCreated(hwnd, mp1, mp2);
        break;
    case kMsgLowOpened:
        if (s)
            return LibraryObjectOpened(hwnd, mp1, mp2);
        break;
    case SR_ADD_SEARCH: {
        const ULONG code = LONGFROMMP(mp1);
        if (code == 0) {
            AddExistingSearch(hwnd, PVOIDFROMMP(mp2));
        } else {
            auto *insert = static_cast<char *>(PVOIDFROMMP(mp2));
            ShowBox(hwnd, 5211, code, MB_OK | MB_ERROR, insert);
            // On failure the second parameter is the message's insert text, owned by this handler;
            // it is freed only after the box has shown it.
            DA_FREE(insert);
            // An empty string means no title was kept, and the window's text is then left alone.
            const std::string title = SrQuerySavedTitle(hwnd);
            if (!title.empty())
                WinSetWindowText(hwnd, title.c_str());
        }
        return MRFROMLONG(0);
    }
    default: break;
    }
    (void)dialog;
    return MRFROMLONG(0);
}

// Where the frame goes: the stored rectangle, or the screen-size rule when
// none is stored or it has no width or height.
struct Place {
    LONG x, y, cx, cy;
    bool maximised;
};

Place RestorePlace(SIMSESSION *session)
{
    // The fallback follows the screen size: on a 1024 by 768 screen it gives x 276, y 212, width
    // 532 and height 404, not maximised.
    const LONG sx = WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), sy = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);
    Place p{sx / 4 + 20, sy / 4 + 20, sx / 2 + 20, sy / 2 + 20, false};
    uint8_t saved[aucf::kWindowPlacementLen] = {};
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    const USHORT key = kWindowNumber;
    // A read that succeeds but returns a different length is treated as nothing stored, so a
    // partly filled buffer is never decoded.
    if (AuCnfGetVal(session, AUCF_GROUP_USER, AUCF_WINDOW_PLACEMENT, &key, nullptr, saved, sizeof saved, &rc) != 0 ||
        rc.ulParam1 != sizeof saved)
        return p;
    const auto d = aucf::DecodeWindowPlacement(std::span<const uint8_t>(saved, sizeof saved));
    // A frame with no width or height could not be seen or grabbed, so such a rectangle counts as
    // not stored.
    if (!d || d->cx == 0 || d->cy == 0)
        return p;
    return Place{d->x, d->y, d->cx, d->cy, (d->flags & kMaximisedFlag) != 0};
}

void SaveWindowPos(SIMSESSION *session, HWND frame)
{
    SWP swp{};
    WinQueryWindowPos(frame, &swp);
    aucf::WindowPlacement place{};
    place.flags = swp.fl;
    // For a minimised or maximised frame the SWP holds that state's rectangle, not the normal one.
    // The normal rectangle is kept in the frame's restore words, and saving it lets the user
    // restore to the old size in the next run.
    if (swp.fl & (SWP_MINIMIZE | SWP_MAXIMIZE)) {
        // The restore words are read unsigned, but a position may be negative: 65526 has to become
        // -10 for a frame partly off the screen. Width and height need no such cast.
        place.x = static_cast<SHORT>(WinQueryWindowUShort(frame, QWS_XRESTORE));
        place.y = static_cast<SHORT>(WinQueryWindowUShort(frame, QWS_YRESTORE));
        place.cx = WinQueryWindowUShort(frame, QWS_CXRESTORE);
        place.cy = WinQueryWindowUShort(frame, QWS_CYRESTORE);
    } else {
        place.x = swp.x;
        place.y = swp.y;
        place.cx = swp.cx;
        place.cy = swp.cy;
    }
    // A window closed minimised comes back restored, not maximised.
    if (swp.fl & SWP_MINIMIZE)
        place.flags = swp.fl & kRestoreFlag;
    const auto bytes = aucf::Encode(place);
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    const USHORT key = kWindowNumber;
    // Failing to store the placement is only logged, since the window is already closing; the next
    // run uses whatever was stored before, or the fallback.
    if (AuCnfPutVal(session, AUCF_GROUP_USER, AUCF_WINDOW_PLACEMENT, &key, nullptr, bytes.data(),
                    static_cast<LONG>(bytes.size()), &rc) != 0)
        LogText(__LINE__, 6540, rc.ulRC, "AuCnfPutVal");
}

void EndFileroom(HWND cnr)
{
    // Begins again at the first record each time, because the one just handled has been freed.
    // RemoveSearchRecord must come first, as it needs the record's pData.
    while (SRRECORD *r = FirstRecord(cnr)) {
        RemoveSearchRecord(r);
        WinSendMsg(cnr, CM_REMOVERECORD, MPFROMP(&r), MPFROM2SHORT(1, CMA_FREE | CMA_INVALIDATE));
    }
}

// Runs from the client's WM_DESTROY and undoes what StartFileroom set up. The order matters: the
// SaveStruct is unhooked from the window first and deleted last, since every step between uses it.
void Destroy(HWND hwnd)
{
    SaveStruct *s = SaveOf(hwnd);
    if (!s)
        return;
    // From here SaveOf gives null for this window, so messages arriving while the forms close find
    // no window state.
    WinSetWindowPtr(hwnd, 0, nullptr);
    {
        std::lock_guard lock(InitMutex());
        // Cleared under the lock so that initialisation does not post to a dead window. The test
        // leaves the handle alone if it has since been set to another container window.
        if (Init().client == hwnd)
            Init().client = 0;
    }
    // Closes the entries' forms while the host they point to still exists; it is part of the
    // SaveStruct deleted below.
    EndFileroom(s->cnr);
    SaveWindowPos(s->session, s->frame);
    WinSendMsg(s->owner, kMsgComponentClosed, MPFROMLONG(kClosedSearchContainer), MPVOID);
    if (auto *fcb = static_cast<FCB *>(WinQueryWindowPtr(s->frame, QWL_USER))) {
        // The original procedures are put back before the FCB that holds them is deleted. Messages
        // still to come during destruction would otherwise run the subclass procedures with no
        // FCB.
        WinSubclassWindow(s->frame, fcb->pfnFrame);
        if (s->cnr)
            WinSubclassWindow(s->cnr, fcb->pfnCnr);
        WinSetWindowPtr(s->frame, QWL_USER, nullptr);
        delete fcb;
    }
    for (HWND m : {s->popupCnr, s->popupRecord})
        if (m)
            WinDestroyWindow(m);
    delete s;
}

MRESULT SRMainCnrWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CLOSE: {
        const HWND frame = WinQueryWindow(hwnd, QW_PARENT);
        // Destroying the frame destroys this client as its child, which brings WM_DESTROY and so
        // Destroy. Left to the default procedure, WM_CLOSE would post WM_QUIT and end the message
        // loop.
        WinDestroyWindow(frame);
        return MRFROMLONG(0);
    }
    case WM_DESTROY: Destroy(hwnd); return MRFROMLONG(0);
    case WM_SIZE:
        // The container fills the client. Sizes that arrive before StartFileroom has stored the
        // SaveStruct are ignored, which is why InsertFixed sends this message again.
        if (SaveStruct *s = SaveOf(hwnd))
            WinSetWindowPos(s->cnr, HWND_TOP, 0, 0, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2), SWP_MOVE | SWP_SIZE);
        return MRFROMLONG(0);
    case WM_PAINT: {
        RECTL r{};
        const HPS ps = WinBeginPaint(hwnd, 0, &r);
        WinFillRect(ps, &r, CLR_BACKGROUND);
        WinEndPaint(ps);
        return MRFROMLONG(0);
    }
    default: return CommonProc(hwnd, msg, mp1, mp2, false);
    }
}

// One of the two fixed entries.
ULONG InsertFixed(SaveStruct &s, ULONG type, ULONG textId, const char *fallback, USHORT icon, RecordOp open,
                  RecordOp menu, USHORT help, const char *failure, std::string *textOut)
{
    char text[kEntryTextSize] = {};
    if (WinLoadString(s.hab, s.resources, textId, sizeof text, text) <= 0) {
        LogText(__LINE__, kMissingString, 0, fallback);
        // The buffer starts zeroed and one byte is held back, so the copied fallback is
        // terminated.
        std::strncpy(text, fallback, sizeof text - 1);
    }
    auto *d = new (std::nothrow) CnrData;
    if (!d)
        return kRcNoMemory;
    d->resources = s.resources;
    d->cnr = s.cnr;
    d->client = s.client;
    d->open = open;
    d->menu = menu;
    d->help = help;
    // The record points back to the window's state, and its entry to the host inside it. The
    // SaveStruct must therefore not move and must outlive all its records.
    d->save = &s;
    d->entry.host = &s.host;
    SRRECORD *r = SRAddContainerRecord(s.cnr, text, type, WinLoadPointer(HWND_DESKTOP, s.resources, icon), nullptr, d);
    if (!r) {
        // The record takes over the CnrData only when the insertion succeeds; until then it
        // belongs to this function.
        delete d;
        LogText(__LINE__, kRcNotAdded, 0, failure);
        return kRcNotAdded;
    }
    // Repeats the client's present size in the layout WM_SIZE uses, width low and height high, so
    // the container is fitted now that SaveOf finds the state.
    SWP swp{};
    WinQueryWindowPos(s.client, &swp);
    WinSendMsg(s.client, WM_SIZE, MPVOID, MPFROM2SHORT(swp.cx, swp.cy));
    if (textOut)
        *textOut = text;
    if (type == kTagNewSearch)
        SetMenuOptionsForNewSearch(r);
    return 0;
}

// Only the pointer is copied under the lock; the rows are built after it is released, with the
// local shared_ptr keeping the tables alive. Before initialisation has delivered tables the list
// is empty.
std::vector<SrClassRow> ClassRows()
{
    std::shared_ptr<sr::SearchTables> t;
    {
        std::lock_guard lock(InitMutex());
        t = Init().tables;
    }
    return t ? SrClassRowsFrom(*t) : std::vector<SrClassRow>{};
}

const run::FormChecks &Checks()
{
    // The host stores the address of this object, so it has to last as long as the process.
    static const run::FormChecks checks;
    return checks;
}

run::RunHost RunHostOf(const SrFormHost &h)
{
    return run::RunHost{h.session, h.resources, h.userId, h.tables};
}

// The values the form's entry fields show, per clause, per phrase.
std::vector<std::vector<std::string>> FormValues(const sr::SavedSearch &s)
{
    std::vector<std::vector<std::string>> out;
    for (const sr::SearchClause &c : s.clauses) {
        std::vector<std::string> values;
        for (const sr::SearchPhrase &p : c.phrases) {
            const LONG n = p.field ? WinQueryWindowTextLength(p.field) : 0;
            // The extra byte is for the terminator: five characters need six bytes, and the resize
            // below cuts the string back to five. A negative length is taken as zero.
            std::string text(static_cast<size_t>(std::max<LONG>(n, 0)) + 1, '\0');
            if (p.field)
                WinQueryWindowText(p.field, static_cast<LONG>(text.size()), text.data());
            text.resize(strnlen(text.c_str(), text.size()));
            values.push_back(p.field ? text : p.value);
        }
        out.push_back(std::move(values));
    }
    return out;
}

// What the template's and the form's searches bring to the shared handling.
bool FormSearchMessage(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2, MRESULT &result)
{
    if (msg == WM_DESTROY) {
        // The window's search may still be on its way; its completion must
        // find nothing of the window left to touch.
        run::EndRuns(hwnd);
        result = MRFROMLONG(0);
        return true;
    }
    // Asked before the entry is looked up, so run messages are also handled for windows that have
    // no form entry.
    if (run::HandleRunMessage(hwnd, msg, mp1, mp2, result))
        return true;
    SrFormEntry *e = SrQueryEntry(hwnd);
    if (!e || !e->host)
        return false;
    if (msg == SR_EXECUTE_SEARCH) {
        const ULONG code = LONGFROMMP(mp1);
        // The block has two meanings: the insert text for the message when the code is not zero,
        // otherwise an encoded search that starts with its own length. Both are freed here after
        // use.
        auto *block = static_cast<uint8_t *>(PVOIDFROMMP(mp2));
        if (code != 0) {
            ShowBox(hwnd, run::kCaptionSearch, code, MB_OK | MB_ERROR, reinterpret_cast<const char *>(block));
        } else if (block) {
            uint32_t len = 0;
            std::memcpy(&len, block, sizeof len);
            // A search that does not decode, or one that arrives before the tables are there, is
            // not run.
            const sr::DecodeResult d = sr::DecodeSavedSearch(
                std::span<const uint8_t>(block, std::max<uint32_t>(len, sizeof len)), sr::Marker::Absent);
            // The template's search is already complete, so no field values are passed and its own
            // options are used.
            if (d.ok() && e->host->tables)
                run::ExecuteSearch(hwnd, RunHostOf(*e->host), d.search, {}, d.search.options);
        }
        DA_FREE(block);
        result = MRFROMLONG(0);
        return true;
    }
    if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == IDD_SR_FORM_SEARCH) {
        if (!e->search || !e->host->tables) {
            LogText(__LINE__, kRcNoData, 0, "pSearchInfo is NULL");
        } else {
            // The person may have changed the options on the form since it
            // opened: the search runs with the page as it now stands.
            const auto values = FormValues(*e->search);
            run::ExecuteSearch(hwnd, RunHostOf(*e->host), *e->search, values, SrQuerySearchOptions(hwnd));
        }
        result = MRFROMLONG(0);
        return true;
    }
    return false;
}

} // namespace

void LogText(unsigned line, ULONG msg, ULONG rc, const char *text)
{
    DALogError(kSource, static_cast<uint16_t>(line), msg, rc, DA_TEXT_NO_INSERTS, text ? text : "");
}

USHORT ShowBox(HWND owner, USHORT caption, ULONG msg, ULONG style, const char *insert)
{
    return MsgDisplayMessage(owner, caption, nullptr, msg, style | MB_MOVEABLE, static_cast<USHORT>(msg), insert,
                             nullptr);
}

// Returns the fallback, and logs it, when the resource string is missing or empty. The size
// includes the terminator, so a size of 81 gives at most 80 characters.
std::string LoadText(HMODULE resources, ULONG id, const char *fallback, size_t size)
{
    std::vector<char> text(size, 0);
    if (WinLoadString(0, resources, id, static_cast<LONG>(size), text.data()) <= 0) {
        LogText(__LINE__, kMissingString, 0, fallback);
        return fallback;
    }
    return text.data();
}

// The pointer is in the client's window words from the WinSetWindowPtr in StartFileroom until
// Destroy clears it. Outside that time the result is null, and callers must allow for it.
SaveStruct *SaveOf(HWND client)
{
    return client ? static_cast<SaveStruct *>(WinQueryWindowPtr(client, 0)) : nullptr;
}

// On success the record holds the CnrData until RemoveSearchRecord takes it away. On failure null
// is returned and the data still belongs to the caller.
SRRECORD *SRAddContainerRecord(HWND cnr, const char *text, ULONG type, HPOINTER icon, SRRECORD *parent, CnrData *data)
{
    // The container allocates its own core structure plus this many bytes, which hold the fields
    // SRRECORD adds after the core.
    const ULONG extra = sizeof(SRRECORD) - sizeof(MINIRECORDCORE);
    auto *r = static_cast<SRRECORD *>(WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(extra), MPFROMSHORT(1)));
    if (!r)
        return nullptr;
    std::strncpy(r->szText, text ? text : "", sizeof r->szText - 1);
    // The label points into the record itself, so it lasts exactly as long as the record.
    r->core.pszIcon = r->szText;
    r->core.hptrIcon = icon;
    r->core.flRecordAttr = CRA_RECORDREADONLY;
    r->ulType = type;
    r->pData = data;
    r->hwndCnr = cnr;
    RECORDINSERT ins{sizeof(RECORDINSERT),
                     reinterpret_cast<PRECORDCORE>(CMA_END),
                     reinterpret_cast<PRECORDCORE>(parent),
                     1,
                     CMZ_TOP,
                     1};
    if (!WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(r), MPFROMP(&ins))) {
        // A record that was allocated but not inserted is not in the container, so it must be
        // freed explicitly.
        WinSendMsg(cnr, CM_FREERECORD, MPFROMP(&r), MPFROMSHORT(1));
        return nullptr;
    }
    return r;
}

ULONG AddToWindowList(SRRECORD *rec, HWND window)
{
    if (!rec || !rec->pData) {
        LogText(__LINE__, kRcNoData, 0, "pCnrData is null");
        return kRcNoData;
    }
    rec->pData->windows.push_back(window);
    rec->pData->hasList = true;
    // The in-use emphasis marks an entry that has windows open; RemoveFromWindowList takes it off
    // with the last one.
    WinSendMsg(rec->hwndCnr, CM_SETRECORDEMPHASIS, MPFROMP(rec), MPFROM2SHORT(TRUE, CRA_INUSE));
    return 0;
}

ULONG RemoveFromWindowList(SRRECORD *rec, HWND window)
{
    if (!rec || !rec->pData) {
        LogText(__LINE__, kRcNoData, 0, "pCnrData is null");
        return kRcNoData;
    }
    // Set by the first AddToWindowList and not reset when the list empties. It tells an entry that
    // never had a window from one whose windows have all closed.
    if (!rec->pData->hasList) {
        LogText(__LINE__, kRcNoData, 0, "phwndList is null");
        return kRcNoData;
    }
    auto &w = rec->pData->windows;
    const auto at = std::find(w.begin(), w.end(), window);
    // A window that is not in the list is no error. The emphasis is still brought into line with
    // the list below.
    if (at != w.end())
        w.erase(at);
    if (w.empty())
        WinSendMsg(rec->hwndCnr, CM_SETRECORDEMPHASIS, MPFROMP(rec), MPFROM2SHORT(FALSE, CRA_INUSE));
    return 0;
}

// Takes the data away from the record but leaves the record in the container; the caller removes
// it afterwards. A second call finds no pData and does nothing.
void RemoveSearchRecord(SRRECORD *rec)
{
    if (!rec || !rec->pData)
        return;
    CnrData *d = rec->pData;
    // Cleared before any form is closed, so a form that asks for its removal finds no record
    // through RecordOfEntry and cannot change data being taken apart.
    rec->pData = nullptr;
    const std::vector<HWND> windows = d->windows;
    // A form of the entry may still be closing (the one whose save replaced
    // it): its entry stays valid until the container ends.
    if (d->save)
        d->save->retired.emplace_back(d);
    else
        delete d;
    DestroyAssociatedWindows(windows);
}

void DeleteSearchRecord(SRRECORD *rec)
{
    // Read beforehand, because the record's memory is gone once CM_REMOVERECORD has freed it.
    const HWND cnr = rec->hwndCnr;
    RemoveSearchRecord(rec);
    WinSendMsg(cnr, CM_REMOVERECORD, MPFROMP(&rec), MPFROM2SHORT(1, CMA_FREE | CMA_INVALIDATE));
}

SRRECORD *SelectedRecord(const SaveStruct &s)
{
    auto *r = static_cast<SRRECORD *>(WinSendMsg(
        s.cnr, CM_QUERYRECORDEMPHASIS, MPFROMP(reinterpret_cast<void *>(CMA_FIRST)), MPFROMSHORT(CRA_SELECTED)));
    return r == reinterpret_cast<SRRECORD *>(-1) ? nullptr : r;
}

std::vector<std::string> ShownTexts(HWND cnr)
{
    std::vector<std::string> out;
    for (SRRECORD *r = FirstRecord(cnr); r; r = NextRecord(cnr, r))
        out.emplace_back(r->szText);
    return out;
}

void SetMenuOptionsForPublicSearch(SRRECORD *rec)
{
    // Only the user who saved a public search may change or delete it (case counts).
    const bool own = rec && rec->pData && rec->pData->save && rec->pData->search &&
                     rec->pData->search->owner == rec->pData->save->userId;
    SetEntryMenus(rec, kMenuRecord, {own, true, true, own}, true);
}

void SetMenuOptionsForPrivateSearch(SRRECORD *rec)
{
    SetEntryMenus(rec, kMenuRecord, {true, true, true, true}, true);
}

void OpenSavedSearch(SRRECORD *rec)
{
    if (!rec || !rec->pData || !rec->pData->save)
        return;
    if (RefuseInvalid(*rec->pData->save, rec))
        return;
    // An entry has one open form at a time, and opening it again brings that form to the front.
    // The handle is checked as well because it may refer to a window that is already gone.
    if (rec->pData->entry.openForm && WinIsWindow(0, rec->pData->entry.openForm)) {
        WinSetFocus(HWND_DESKTOP, rec->pData->entry.openForm);
        return;
    }
    DisplayExistingSearchForm(rec->pData->entry);
}

} // namespace kqz::srad

using namespace kqz::srad;

KQZ_BEGIN_C

ULONG StartFileroom(SIMSESSION *hSession, HWND hwndOwner, const char *pszUserID, ULONG fIconView, SRSTARTBLOCK *pStart,
                    RCSTRUCT *pRC)
{
    // Each step runs only while result is still 0, so the first failure skips the rest and reaches
    // the common clean-up. A null start block is accepted and means no anchor block, resources,
    // help or private string.
    DA_TRACE_ENTER("StartFileroom");
    ULONG result = 0;
    HWND frame = 0, client = 0;
    const HAB hab = pStart ? pStart->hab : 0;
    const HMODULE res = pStart ? pStart->hmodResource : 0;
    SaveStruct *s = nullptr;
    // The eight extra window bytes hold the SaveStruct pointer that SaveOf reads at offset 0.
    if (!WinRegisterClass(hab, kClientClass, SRMainCnrWindowProc, CS_SIZEREDRAW, 8)) {
        LogText(__LINE__, kRcWindow, 0, "Error is WinRegisterClass API");
        result = kRcWindow;
    }
    if (result == 0) {
        char title[kTitleSize + 1] = {};
        if (WinLoadString(hab, res, kStrTitle, kTitleSize, title) <= 0)
            std::strcpy(title, "FILEROOM SEARCH - ");
        ULONG fl = kFrameFlags;
        frame = WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fl, kClientClass, title, 0, res, kFrameId, &client);
        if (!frame) {
            LogText(__LINE__, kRcWindow, 0, "Error is WinCreateStdWindow API");
            result = kRcWindow;
        }
    }
    if (result == 0) {
        // Done before the SaveStruct exists, as it needs only the frame.
        if (pStart && pStart->hwndHelp)
            WinAssociateHelpInstance(pStart->hwndHelp, frame);
        s = new (std::nothrow) SaveStruct;
        if (!s)
            result = kRcNoMemory;
    }
    if (result == 0) {
        s->cnr = DACreateContainer(client, kContainerId, CCS_SINGLESEL | CCS_AUTOPOSITION | CCS_READONLY, 0);
        if (!s->cnr) {
            LogText(__LINE__, kRcNoContainer, 0, "Error is WinCreateWindow API");
            result = kRcNoContainer;
        }
    }
    if (result == 0) {
        auto *fcb = new (std::nothrow) FCB{frame, 1, nullptr, nullptr};
        if (!fcb) {
            result = kRcNoMemory;
        } else {
            // The subclass procedures are installed only once the FCB exists, because it has to
            // keep the original procedures for Destroy to put back.
            fcb->pfnFrame = WinSubclassWindow(frame, DASubclassFrameWndProc);
            fcb->pfnCnr = WinSubclassWindow(s->cnr, DASubclassContainerWndProc);
            if (!WinSetWindowPtr(frame, QWL_USER, fcb)) {
                LogText(__LINE__, kRcWindow, 0, "WinSetWindowPtr failed");
                result = kRcWindow;
            }
        }
    }
    if (result == 0) {
        s->menuBar = WinWindowFromID(frame, FID_MENU);
        s->popupCnr = WinLoadMenu(HWND_OBJECT, res, kMenuContainer);
        s->popupRecord = WinLoadMenu(HWND_OBJECT, res, kMenuRecord);
        // Only logged: SetItem skips a null menu, so the window can still start without its
        // pop-ups.
        if (!s->popupCnr || !s->popupRecord)
            LogText(__LINE__, kRcWindow, 0, "Error is WinLoadMenu API");
        s->session = hSession;
        // Keeps at most eight characters, and this shortened id is what a public search's owner is
        // compared with.
        s->userId = pszUserID ? std::string(pszUserID).substr(0, 8) : std::string();
        s->hab = hab;
        s->resources = res;
        s->owner = hwndOwner;
        s->frame = frame;
        s->client = client;
        s->help = pStart ? pStart->hwndHelp : 0;
        // The text may fill the whole field with no terminator, so at most 400 characters are
        // read.
        s->priv = pStart ? std::string(pStart->szPrivString, strnlen(pStart->szPrivString, 400)) : std::string();
        s->iconView = fIconView != 0;
        s->host.session = hSession;
        s->host.userId = s->userId;
        s->host.hab = hab;
        s->host.resources = res;
        s->host.help = s->help;
        s->host.container = s->cnr;
        s->host.owner = hwndOwner;
        s->host.classes = ClassRows;
        s->host.checks = &Checks();
        const HWND cnr = s->cnr;
        // The callbacks hold only the container's handle and look the record up on each call, so
        // they keep no pointer to a record that may since have been deleted.
        s->host.addWindow = [cnr](SrFormEntry &e, HWND w) { return AddToWindowList(RecordOfEntry(cnr, e), w); };
        s->host.removeWindow = [cnr](SrFormEntry &e, HWND w) { RemoveFromWindowList(RecordOfEntry(cnr, e), w); };
        s->host.shared = SharedDialog;
        ShowView(*s, s->iconView);
        const Place p = RestorePlace(hSession);
        WinSetWindowPos(frame, HWND_TOP, p.x, p.y, p.cx, p.cy,
                        SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER | (p.maximised ? SWP_MAXIMIZE : 0));
        WinSetFocus(HWND_DESKTOP, s->cnr);
        // From here the client's messages find the state. The two inserts below depend on it, as
        // the WM_SIZE they send would otherwise be ignored.
        if (!WinSetWindowPtr(client, 0, s)) {
            LogText(__LINE__, kRcWindow, 0, "WinSetWindowPtr failed");
            result = kRcWindow;
        }
    }
    std::string newText;
    if (result == 0)
        result = InsertFixed(*s, kTagBasicSearch, kStrBasic, "BASIC SEARCH", kIconBasic, DisplaySearchForm,
                             SetMenuOptionsForBasicSearch, kHelpBasic,
                             "Error adding Basic Search to the Search container", nullptr);
    if (result == 0) {
        const ULONG r = InsertFixed(*s, kTagNewSearch, kStrNewSearch, "NEW ADV SEARCH", kIconNew, OpenNewSearch,
                                    SetMenuOptionsForNewSearch, kHelpNew,
                                    "Error adding New Adv Search to the Search container", &newText);
        if (r != 0)
            ShowBox(client, kCaptionContainer, kMsgInitFailed, MB_OK | MB_ERROR, newText.c_str());
        result = r;
    }
    if (result != 0) {
        ShowBox(hwndOwner, kCaptionContainer, kMsgStartFailed, MB_OK | MB_ERROR, std::to_string(result).c_str());
        // Once the SaveStruct is stored in the window, closing the client frees it through
        // Destroy, and deleting it here as well would free it twice. Before that, it and the frame
        // are given up directly.
        if (client && SaveOf(client))
            WinSendMsg(client, WM_CLOSE, MPVOID, MPVOID);
        else {
            delete s;
            if (frame)
                WinDestroyWindow(frame);
        }
        frame = 0;
    } else {
        // The done flag is read under the lock SRInitialize sets it under, so
        // the window is told exactly once, by one or the other.
        std::lock_guard lock(InitMutex());
        Init().client = client;
        if (Init().done)
            WinPostMsg(client, SR_INIT_DONE, MPFROMLONG(Init().result), MPVOID);
    }
    if (pRC) {
        pRC->ulRC = result;
        // The caller gets the frame's handle, or 0 after a failure, since the frame was destroyed
        // above.
        pRC->ulParam1 = frame;
    }
    DA_TRACE_EXIT("StartFileroom");
    return result;
}

KQZ_END_C
