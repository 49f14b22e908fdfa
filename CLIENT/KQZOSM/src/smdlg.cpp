// The save, settings and progress dialogs of a scan session, on the
// scan-manager thread.
#include "smglobals.h"
#include "smimaging.h"
#include "smprivate.h"
#include "smsave.h"

#include "kqzapi.h"
#include "kqzaumem.h"
#include "kqzaumsg.h"
#include "kqzautrace.h"
#include "kqzauwin.h"
#include "kqzoem.h"
#include "kqzowb.h"

#include "kqz/dos_proc.h"
#include "kqz/win.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::sm {

namespace {

constexpr ULONG kDlgSaveOne = 14447, kDlgSaveAll = 14448, kDlgSaveOnClose = 14449, kDlgSettings = 14450,
                kDlgProgress = 14452;
constexpr USHORT kClassList = 14438, kLibraryOnly = 14440, kToBasket = 14441, kBasketList = 14442, kBypass = 14443,
                 kPageText = 14434, kDocText = 14435, kSettingsOk = 14451, kProgressBar = 14453, kProgressText = 14458;
constexpr USHORT kStrCaption = 14220, kStrSettingsCaption = 14201, kStrDocs = 14210, kStrPages = 14211,
                 kStrLibraryOnly = 14225;
constexpr ULONG kMsgBusy = 2896, kMsgNothing = 2895, kMsgNoBasket = 6900, kMsgNoThread = 6901, kMsgNoList = 6907,
                kMsgNoClasses = 6920, kMsgBadArg = 6581, kMsgThread = 6516, kMsgCall = 6506, kMsgNoBaskets = 6906;
constexpr ULONG kRcBusy = 6905;
constexpr USHORT kHelpGeneral = 14400;
constexpr ULONG kKeysHelpQuery = 560, kKeysHelpPanel = 10542;
constexpr ULONG kSaveStack = 64000, kCascade = 25;
constexpr USHORT kPrivAddToBasket = 169;
// Room for 128 characters and the closing zero.
constexpr LONG kTextMax = 129;
// The content classes FillClassComboBox lets through; the array's size also ends its loop, so a
// new id here needs no other change.
constexpr USHORT kOffered[] = {1, 12, 14, 50, 51};
constexpr ULONG kChangeEventMask = SIMWS_EVENT_CHANGED;
constexpr ULONG kProgressCloseWait = 500, kProgressCloseTimer = 1;

// Null until WM_INITDLG has stored the session in the window, so the dialog procedures pass
// earlier messages to the default procedure.
ScanSession *Rec(HWND dlg)
{
    return static_cast<ScanSession *>(WinQueryWindowPtr(dlg, 0));
}

bool Closing(const ScanSession &s)
{
    return s.closeRequested || s.userClosed;
}

std::string Format(const ScanSession &s, USHORT id, unsigned n)
{
    char text[kTextMax] = {}, out[256] = {};
    WinLoadString(s.hab, s.res, id, kTextMax, text);
    const std::string count = std::to_string(n);
    InsertMessage(text, out, 0, count.c_str(), nullptr);
    return out;
}

// The save dialog that closes with the advanced scan waiting on it lets the scan go on.
void ReleaseScan(const ScanSession &s)
{
    // A basic session has no scan waiting on the event. For the others every way out of the save
    // dialog comes through here, and posting only an event that is not yet posted makes a second
    // call harmless.
    if (s.basic)
        return;
    ULONG posted = 0;
    Globals &g = G();
    DosQueryEventSem(g.saveDlgEvent, &posted);
    if (!posted)
        DosPostEventSem(g.saveDlgEvent);
}

// Claims a document for the save being prepared. Both callers hold the DocLock. The pair
// beingSaved and assignment 1 is what DID_CANCEL looks for when it gives the documents back, so
// the two are set together.
void MarkNode(ScanSession &s, DocNode &n)
{
    const Imaging &im = Services();
    n.beingSaved = 1;
    n.assignment = 1;
    if (s.basic && im.wsEvent) {
        RCSTRUCT rc = Rc();
        im.wsEvent(n.doc, 1, kChangeEventMask, 1, nullptr, s.mgr, SMM_DOCCHANGED, &n.changeEvent, &rc);
    }
    ++s.marked;
}

// A display without a current page is no error: the answer is 0 with *doc 0, so the caller has to
// test both.
ULONG DocOfDisplay(const ScanSession &s, ULONG *doc)
{
    const Imaging &im = Services();
    RCSTRUCT rc = Rc();
    ULONG page = 0;
    if (!im.dspQuery || !im.wsQuery)
        return kRcNoEntry;
    if (ULONG r = im.dspQuery(s.display, SIMDSP_ATTR_CURRENT, &page, &rc))
        return r;
    if (!page) {
        *doc = 0;
        return 0;
    }
    return im.wsQuery(page, 0, SIMWS_Q_PARENT, doc, &rc);
}

// The result code comes back apart from the count, because 0 pages with code 0 is an empty
// document and not a failed query.
USHORT PagesOf(ULONG doc, ULONG *rc)
{
    const Imaging &im = Services();
    RCSTRUCT r = Rc();
    ULONG pages = 0;
    *rc = im.wsQuery ? im.wsQuery(doc, 0, SIMWS_Q_PAGES, &pages, &r) : kRcNoEntry;
    return static_cast<USHORT>(pages);
}

// Chooses and marks the documents to save: the one on display or just scanned when s.single is
// set, otherwise each one that no save has claimed yet. WM_INITDLG reads the outcome from three
// places: the return code, s.pages (0 means nothing to offer) and s.marked.
ULONG PrepareToSaveDocs(HWND dlg, HPOINTER pointer, ScanSession &s)
{
    s.marked = 0;
    if (s.single) {
        s.pages = 0;
        ULONG doc = 0, r = 0;
        if (s.basic)
            r = DocOfDisplay(s, &doc);
        else
            doc = s.result.hDocument;
        if (r != 0 || !doc) {
            WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
            return r;
        }
        s.pages = PagesOf(doc, &r);
        if (r != 0) {
            WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
            return r;
        }
        // A document just scanned may not be in the list yet. The first pass that misses it sends
        // the manager the document-added event, outside the lock, and the second pass looks again.
        // A basic session gets one pass only.
        for (int pass = 0; pass < 2; ++pass) {
            {
                DocLock lock(s);
                for (DocNode *n = s.docs; n; n = n->next)
                    if (n->doc == doc) {
                        if (n->beingSaved) {
                            WinDisplayHourGlass(pointer, FALSE);
                            MsgDisplayMessage(dlg, kStrCaption, nullptr, kMsgBusy, MB_INFORMATION, kHelpGeneral,
                                              nullptr);
                            return kRcBusy;
                        }
                        MarkNode(s, *n);
                        return 0;
                    }
            }
            if (s.basic)
                break;
            WinSendMsg(s.mgr, SMM_WSEVENT, MPFROMLONG(kWsDocAdded), MPFROMLONG(doc));
        }
        return 0;
    }
    if (!s.docs)
        return kRcClosed;
    ULONG r = 0;
    // Only the first document's pages are counted here; with several documents WM_INITDLG uses the
    // number as a test for zero and shows s.marked to the person.
    s.pages = PagesOf(s.docs->doc, &r);
    if (r != 0) {
        WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
        return r;
    }
    USHORT lastPages = s.pages;
    {
        DocLock lock(s);
        for (DocNode *n = s.docs; n; n = n->next) {
            if (n->beingSaved)
                continue;
            // Only the last document is checked for being empty, and an empty one is left
            // unmarked. lastPages keeps that 0 for the busy test below.
            if (!n->next) {
                lastPages = PagesOf(n->doc, &r);
                if (r != 0)
                    break;
                if (lastPages == 0)
                    continue;
            }
            MarkNode(s, *n);
        }
    }
    // Nothing marked although the last document has pages means that other saves hold them all.
    // Two documents of 4 pages, both being saved: marked is 0, lastPages is still 4, so the answer
    // is busy. If the last one is empty instead, lastPages is 0 and only an advanced session with
    // a save running answers busy.
    if ((s.marked == 0 && lastPages != 0) || (!s.basic && s.marked == 0 && s.runningSaves > 0)) {
        WinDisplayHourGlass(pointer, FALSE);
        MsgDisplayMessage(dlg, kStrCaption, nullptr, kMsgBusy, MB_INFORMATION, kHelpGeneral, nullptr);
        return kRcBusy;
    }
    return 0;
}

// Fills the list with the offered classes and keeps each class id as its item's handle, which is
// where GetContentClassID reads it back. A selected class that is not offered leaves the first
// entry selected, since at starts at 0.
bool FillClassComboBox(SIMSESSION *session, HWND dlg, ULONG selected)
{
    const HWND list = WinWindowFromID(dlg, kClassList);
    WinSendMsg(list, LM_DELETEALL, MPVOID, MPVOID);
    RCSTRUCT rc = Rc();
    if (Qx3ListContentClasses(session, 0, nullptr, &rc) != 0 || !rc.usParam || !rc.ulParam1) {
        Log(__LINE__, kMsgBadArg, rc.ulRC, "Qx3ListContentClasses");
        return false;
    }
    const auto *classes = reinterpret_cast<const CONTENTCLASSINFO *>(rc.ulParam1);
    LONG at = 0, shown = 0;
    for (uintptr_t i = 0; i < rc.ulParam2 && shown < static_cast<LONG>(std::size(kOffered)); ++i) {
        const USHORT id = classes[i].usContentClsID;
        if (std::find(std::begin(kOffered), std::end(kOffered), id) == std::end(kOffered))
            continue;
        const LONG pos =
            LONGFROMMR(WinSendMsg(list, LM_INSERTITEM, MPFROMLONG(LIT_END), const_cast<char *>(classes[i].szCCName)));
        WinSendMsg(list, LM_SETITEMHANDLE, MPFROMLONG(pos), MPFROMLONG(id));
        if (id == selected)
            at = pos;
        ++shown;
    }
    // The class array is freed only now that the last name and id have been read from it, with a
    // return record of its own for the call.
    RCSTRUCT f = Rc();
    ZarUdiFree(session, reinterpret_cast<void *>(rc.ulParam1), &f);
    WinSendMsg(list, LM_SELECTITEM, MPFROMLONG(at), MPFROMLONG(TRUE));
    return true;
}

// The user's work baskets that documents may be added to, sorted by name.
bool BuildWorkbasketList(ScanSession &s)
{
    ULONG count = 0;
    WBLISTENTRY *list = nullptr;
    // No baskets at all (count 0, no list) is a valid answer and goes on to build an empty table;
    // a count without a list is a failure.
    if (GetListOfWorkbaskets(s.session, &count, &list) != 0 || (!list && count)) {
        Log(__LINE__, kMsgNoBaskets, 0, s.userId);
        return false;
    }
    std::vector<const WBLISTENTRY *> allowed;
    for (ULONG i = 0; i < count; ++i) {
        RCSTRUCT rc = Rc();
        // A basket whose privilege cannot be queried is logged and left out; the others are still
        // offered.
        if (Qx3QueryPrivBuffer(list[i].szWorkBasketPrivString, kPrivAddToBasket, &rc) != 0) {
            Log(__LINE__, kMsgBadArg, rc.ulRC, "Qx3QueryPrivBuffer");
            continue;
        }
        if (rc.usParam)
            allowed.push_back(&list[i]);
    }
    // Pointers are sorted, so the entries stay where they are. The order is by byte: "Zoo" comes
    // before "archive".
    std::stable_sort(allowed.begin(), allowed.end(),
                     [](const WBLISTENTRY *a, const WBLISTENTRY *b) { return std::strcmp(a->szName, b->szName) < 0; });
    // At least one element is allocated even when no basket is allowed, because LoadDestWbComboBox
    // takes a null s.baskets as "not built yet" and would ask for the list again each time.
    auto *table = new (std::nothrow) Basket[allowed.empty() ? 1 : allowed.size()]();
    if (!table) {
        XPlixFree(list, 0, __FILE__, __LINE__);
        return false;
    }
    for (size_t i = 0; i < allowed.size(); ++i) {
        std::snprintf(table[i].name, sizeof table[i].name, "%s", allowed[i]->szName);
        std::memcpy(table[i].id, allowed[i]->uid, sizeof table[i].id);
        table[i].id[sizeof table[i].id - 1] = 0;
    }
    if (list)
        XPlixFree(list, 0, __FILE__, __LINE__);
    // The old table goes only once the new one is complete, so a failure above leaves the session
    // with the list it had.
    delete[] s.baskets;
    s.baskets = table;
    s.basketCount = static_cast<ULONG>(allowed.size());
    return true;
}

// Makes sure the basket table exists and, with fill set, puts it in the list box. Without fill, as
// for a save dialog nobody sees, the table alone is enough for GetWorkbasketItemID to find the
// stored basket by name. Returns 1 only when the table cannot be built.
ULONG LoadDestWbComboBox(HWND dlg, ScanSession &s, bool fill)
{
    if (!s.baskets && !BuildWorkbasketList(s)) {
        Log(__LINE__, kMsgNoList, 0);
        MsgDisplayError(dlg, kStrCaption, nullptr, kMsgNoList, MB_OK, kMsgNoList, 0, nullptr);
        return 1;
    }
    const HWND list = WinWindowFromID(dlg, kBasketList);
    if (fill) {
        WinSendMsg(list, LM_DELETEALL, MPVOID, MPVOID);
        for (ULONG i = 0; i < s.basketCount; ++i) {
            const LONG pos = LONGFROMMR(WinSendMsg(list, LM_INSERTITEM, MPFROMLONG(LIT_END), s.baskets[i].name));
            if (pos < 0) {
                Log(__LINE__, kMsgBadArg, 0, "LM_INSERTITEM");
                return 0;
            }
            // The position the list box answers is kept, since the selection below finds the
            // basket by its id and then needs its place in the list.
            s.baskets[i].position = static_cast<SHORT>(pos);
            // The settings hold the basket's name, the save needs its id: a match here turns the
            // one into the other.
            if (s.settings.basket == s.baskets[i].name)
                std::memcpy(s.destBasket, s.baskets[i].id, kBasketIdSize);
        }
    }
    // An empty destBasket selects nothing and leaves the choice to SetDestination.
    for (ULONG i = 0; i < s.basketCount; ++i)
        if (std::strncmp(s.baskets[i].id, s.destBasket, kBasketIdSize) == 0 && s.destBasket[0]) {
            WinSetDlgItemText(dlg, kBasketList, s.baskets[i].name);
            WinSendMsg(list, LM_SELECTITEM, MPFROMLONG(s.baskets[i].position), MPFROMLONG(TRUE));
        }
    return 0;
}

bool Listed(const ScanSession &s, const std::string &name)
{
    for (ULONG i = 0; i < s.basketCount; ++i)
        if (name == s.baskets[i].name)
            return true;
    return false;
}

// Sets the radio buttons and the basket list as the settings have them. A
// stored basket that the user no longer has shows the first basket instead,
// only as an offer: the person is to pick one before the documents are
// stored anywhere else than they asked for.
void SetDestination(HWND dlg, ScanSession &s)
{
    s.basketToPick = 0;
    // Without any basket the library is the only destination left, whatever the settings say; the
    // basket button is then disabled as well as the list.
    if (s.settings.libraryOnly || s.basketCount == 0) {
        WinSendDlgItemMsg(dlg, kLibraryOnly, BM_SETCHECK, MPFROMLONG(1), MPVOID);
        WinEnableWindow(WinWindowFromID(dlg, kBasketList), FALSE);
        if (s.basketCount == 0)
            WinEnableWindow(WinWindowFromID(dlg, kToBasket), FALSE);
        return;
    }
    WinSendDlgItemMsg(dlg, kToBasket, BM_SETCHECK, MPFROMLONG(1), MPVOID);
    // With "Claims" stored but no longer listed, the first basket is shown and basketToPick
    // becomes 1. GetWorkbasketItemID then passes over the shown text, looks for "Claims", does not
    // find it and fails, until the person picks a basket and OnDestinationControl clears the flag.
    const bool gone = !s.settings.basket.empty() && !Listed(s, s.settings.basket);
    if (s.settings.basket.empty() || gone) {
        // Selected too: a drop-down list shows only the entry it has selected.
        char first[kTextMax] = {};
        WinSendDlgItemMsg(dlg, kBasketList, LM_QUERYITEMTEXT, MPFROM2SHORT(0, kTextMax), first);
        WinSendDlgItemMsg(dlg, kBasketList, LM_SELECTITEM, MPFROMSHORT(0), MPFROMLONG(TRUE));
        WinSetDlgItemText(dlg, kBasketList, first);
    }
    // Set after the text and the selection, whose notices come back at once.
    s.basketToPick = gone ? 1 : 0;
}

// Turns the chosen destination into s.settings and s.destBasket. False means that no listed basket
// matches, and both callers then show a message and store nothing.
bool GetWorkbasketItemID(HWND dlg, ScanSession &s, bool fromControl)
{
    if (!LONGFROMMR(WinSendDlgItemMsg(dlg, kToBasket, BM_QUERYCHECK, MPVOID, MPVOID))) {
        s.settings.basket.clear();
        s.settings.libraryOnly = 1;
        return true;
    }
    s.settings.libraryOnly = 0;
    // The list's text counts only if a person could see it: in the settings dialog (fromControl),
    // with bypass off, or when saving on close. In an unseen dialog the list was never filled, so
    // the stored name below decides.
    if ((fromControl || !s.settings.bypass || s.saveOnClose) && !s.basketToPick) {
        char text[kTextMax] = {};
        WinQueryDlgItemText(dlg, kBasketList, kTextMax, text);
        for (ULONG i = 0; i < s.basketCount; ++i)
            if (std::strcmp(s.baskets[i].name, text) == 0) {
                std::memcpy(s.destBasket, s.baskets[i].id, kBasketIdSize);
                s.settings.basket = s.baskets[i].name;
                return true;
            }
    }
    for (ULONG i = 0; i < s.basketCount; ++i)
        if (s.settings.basket == s.baskets[i].name) {
            std::memcpy(s.destBasket, s.baskets[i].id, kBasketIdSize);
            return true;
        }
    return false;
}

void GetContentClassID(HWND dlg, ScanSession &s)
{
    const LONG sel = LONGFROMMR(WinSendDlgItemMsg(dlg, kClassList, LM_QUERYSELECTION, MPFROMLONG(LIT_FIRST), MPVOID));
    // With nothing selected the answer is negative and the class already in the settings stays.
    if (sel >= 0)
        s.settings.contentClass =
            LONGFROMMR(WinSendDlgItemMsg(dlg, kClassList, LM_QUERYITEMHANDLE, MPFROMLONG(sel), MPVOID));
}

void GetBypassSaveFlag(HWND dlg, ScanSession &s)
{
    // While the user is closing the scan, WM_INITDLG did not preset the box from the setting, so
    // the old value counts as 0 and the info text is refreshed only if the box was ticked.
    const ULONG before = s.userClosed ? 0 : s.settings.bypass;
    s.settings.bypass = LONGFROMMR(WinSendDlgItemMsg(dlg, kBypass, BM_QUERYCHECK, MPVOID, MPVOID)) ? 1 : 0;
    if (before != s.settings.bypass)
        SetInfoText(s);
}

// The radio buttons switch the work-basket list on and off; a basket picked
// or typed in the list is the person's choice.
void OnDestinationControl(HWND dlg, ScanSession &s, MPARAM mp1)
{
    // The low half of mp1 is the control's id, the high half the notification code.
    const USHORT id = SHORT1FROMMP(mp1), code = SHORT2FROMMP(mp1);
    if (id == kLibraryOnly || id == kToBasket)
        WinEnableWindow(WinWindowFromID(dlg, kBasketList), id == kToBasket);
    if (id == kBasketList && (code == CBN_LBSELECT || code == CBN_EFCHANGE))
        s.basketToPick = 0;
}

// Ends a save dialog in either form. A modal one is only dismissed, which lets WinProcessDlg
// return to OpenDialog, and that destroys it. A modeless one has nobody waiting for it and is
// destroyed here.
void EndDialog(HWND dlg, ScanSession &s, ULONG result)
{
    s.saveDlg = 0;
    WinDismissDlg(dlg, result);
    if (s.modelessDlg == dlg) {
        s.modelessDlg = 0;
        WinDestroyWindow(dlg);
    }
}

// Cuts the links in both directions, so later messages find a null handle and never reach one the
// save thread has deleted. The session's pointer is cleared only if it still names this dialog,
// since a later save may have put its own there.
void DetachProgress(HWND dlg, SaveHandle &h)
{
    h.progress = 0;
    if (h.session && h.session->progressDlg == dlg)
        h.session->progressDlg = 0;
    WinSetWindowPtr(dlg, 0, nullptr);
}

MRESULT ProgressDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *h = static_cast<SaveHandle *>(WinQueryWindowPtr(dlg, 0));
    switch (msg) {
    case WM_INITDLG: {
        h = static_cast<SaveHandle *>(mp2);
        WinSetWindowPtr(dlg, 0, h);
        h->progress = dlg;
        ScanSession &s = *h->session;
        JoinCallersHelp(s, dlg);
        WinSendDlgItemMsg(dlg, kProgressText, EM_SETTEXTLIMIT, MPFROMLONG(80), MPVOID);
        char text[kTextMax] = {};
        if (h->settings.libraryOnly) {
            if (WinLoadString(s.hab, s.res, kStrLibraryOnly, kTextMax, text) <= 0)
                Log(__LINE__, kMsgCall, 6511, "WinLoadString");
        } else {
            std::snprintf(text, sizeof text, "%s", h->settings.basket.c_str());
        }
        EU_ProgressInit(dlg, kProgressBar, s.marked, kProgressText, text, 0, nullptr, 0, nullptr);
        // StartSave loads this dialog before it counts its own save, so runningSaves is the number
        // of other saves. With 2 running, the dialog moves 50 to the right and 50 down, as y grows
        // upwards from the bottom of the screen.
        if (s.runningSaves > 0) {
            SWP swp{};
            WinQueryWindowPos(dlg, &swp);
            const LONG step = static_cast<LONG>(kCascade * s.runningSaves);
            WinSetWindowPos(dlg, 0, swp.x + step, swp.y - step, 0, 0, SWP_MOVE);
        }
        break;
    }
    // The message only says that something changed; the figure is read from the handle, so late or
    // repeated messages show the latest state.
    case SMM_PROGRESS:
        if (h)
            EU_ProgressUpdate(dlg, kProgressBar, h->done, 0, nullptr, 0, nullptr, 0, nullptr);
        return MRFROMLONG(0);
    case WM_COMMAND:
        if (!h)
            break;
        // Hiding leaves the save running; the window still exists and takes progress and close
        // messages.
        if (SHORT1FROMMP(mp1) == kProgressHide) {
            WinShowWindow(dlg, FALSE);
            return MRFROMLONG(0);
        }
        // Stopping is a request: the flag is set for the save and the button is disabled, while
        // the dialog stays until it is told to close.
        if (SHORT1FROMMP(mp1) == kProgressStop) {
            h->stop = 1;
            WinEnableWindow(WinWindowFromID(dlg, kProgressStop), FALSE);
            return MRFROMLONG(0);
        }
        return MRFROMLONG(0);
    case WM_CLOSE:
        // The dialog stays a moment with its bar as the run left it, on a timer: a wait
        // here would hold the save thread that closes it, and the scan window's thread.
        // The save handle goes with the thread, so the dialog lets go of it now.
        if (h) {
            DetachProgress(dlg, *h);
            // Without a timer the dialog goes at once: detached, nothing else would close it.
            if (!WinStartTimer(WinQueryAnchorBlock(dlg), dlg, kProgressCloseTimer, kProgressCloseWait))
                WinDestroyWindow(dlg);
        }
        return MRFROMLONG(0);
    case WM_TIMER:
        if (LONGFROMMP(mp1) != kProgressCloseTimer)
            break;
        // A window timer keeps firing until it is stopped, and one tick is all that is wanted.
        WinStopTimer(WinQueryAnchorBlock(dlg), dlg, kProgressCloseTimer);
        WinDestroyWindow(dlg);
        return MRFROMLONG(0);
    case WM_DESTROY:
        // Still attached here means the dialog goes without a WM_CLOSE, as when StartSave could
        // not start its thread.
        if (h)
            DetachProgress(dlg, *h);
        break;
    case kKeysHelpQuery: return MRFROMLONG(kKeysHelpPanel);
    default: break;
    }
    return WinDefDlgProc(dlg, msg, mp1, mp2);
}

// Hands the marked documents to a new save thread. The order matters: save handle, progress
// dialog, count, thread, and only then the release of the waiting scan. A failure on the way
// releases the scan too, so that it does not wait for a save that never runs.
void StartSave(HWND dlg, ScanSession &s, ULONG *result)
{
    SaveHandle *h = nullptr;
    *result = SetSaveHandle(&h, s);
    if (!h) {
        ReleaseScan(s);
        return;
    }
    // An advanced scan saves without a progress dialog unless the session is closing.
    if (s.basic || Closing(s)) {
        // The template is not visible by itself: the person is to see the save run.
        const HWND p = WinLoadDlg(HWND_DESKTOP, s.mgr, ProgressDlgProc, s.res, kDlgProgress, h);
        if (p)
            WinShowWindow(p, TRUE);
        s.progressDlg = p;
    }
    DosRequestMutexSem(s.countMutex, SEM_INDEFINITE_WAIT);
    ++s.runningSaves;
    DosReleaseMutexSem(s.countMutex);
    TID tid = 0;
    // The scan goes on only once this save is counted: the next scan's check
    // of the save-thread limit must see it.
    if (DosCreateThread(&tid, SaveThread, h, 0, kSaveStack) != NO_ERROR) {
        // Takes back what was done above: the count, then what SetSaveHandle set up. The dialog is
        // destroyed before the handle is deleted, because its WM_DESTROY still writes to the
        // handle.
        DosRequestMutexSem(s.countMutex, SEM_INDEFINITE_WAIT);
        --s.runningSaves;
        DosReleaseMutexSem(s.countMutex);
        ReleaseScan(s);
        ResetSaveHandle(*h, s);
        if (const HWND p = h->progress)
            WinDestroyWindow(p);
        delete h;
        MsgDisplayError(dlg, kStrCaption, nullptr, kMsgNoThread, MB_ERROR, kMsgNoThread, 0, nullptr);
        Log(__LINE__, kMsgThread, 0, "DosCreateThread");
        return;
    }
    // The thread has the handle now, so nothing here may use h any more.
    AddWorker(s, tid, false);
    ReleaseScan(s);
}

MRESULT SaveDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Globals &g = G();
    ScanSession *s = msg == WM_INITDLG ? static_cast<ScanSession *>(mp2) : Rec(dlg);
    if (!s)
        return WinDefDlgProc(dlg, msg, mp1, mp2);
    // Carries the result from WM_INITDLG to the command that ends the dialog; each new dialog on
    // the thread resets it.
    static thread_local ULONG dlgResult = 0;
    switch (msg) {
    case WM_INITDLG: {
        WinSetWindowPtr(dlg, 0, s);
        s->saveDlg = dlg;
        dlgResult = 0;
        JoinCallersHelp(*s, dlg);
        const HPOINTER pointer = WinDisplayHourGlass(0, TRUE);
        dlgResult = PrepareToSaveDocs(dlg, pointer, *s);
        // With bypass on the dialog is never shown and presses its own save button; a save on
        // close is always put before the person.
        const bool unseen = s->settings.bypass && !s->saveOnClose;
        if (dlgResult == 0 && s->pages != 0) {
            bool fill = false;
            if (!unseen) {
                if (!s->single)
                    WinSetDlgItemText(dlg, kDocText, Format(*s, kStrDocs, s->marked).c_str());
                else
                    WinSetDlgItemText(dlg, kPageText, s->basic ? Format(*s, kStrPages, s->pages).c_str() : "");
                // Without classes the dialog closes itself. WM_CLOSE becomes DID_CANCEL, which
                // also gives back the documents marked above.
                if (!FillClassComboBox(s->session, dlg, s->settings.contentClass)) {
                    MsgDisplayError(dlg, kStrSettingsCaption, nullptr, kMsgNoClasses, MB_ERROR, kMsgNoClasses, 0,
                                    nullptr);
                    WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
                    WinDisplayHourGlass(pointer, FALSE);
                    return MRFROMLONG(1);
                }
                if (!s->userClosed)
                    WinSendDlgItemMsg(dlg, kBypass, BM_SETCHECK, MPFROMLONG(s->settings.bypass), MPVOID);
                fill = true;
            }
            dlgResult = LoadDestWbComboBox(dlg, *s, fill);
            SetDestination(dlg, *s);
        }
        // These commands are posted, not sent: OpenDialog learns the modeless dialog's handle only
        // when WinLoadDlg returns, and EndDialog compares against it. A command handled inside
        // WM_INITDLG would find modelessDlg not yet set and leave the window undestroyed.
        if ((dlgResult != 0 && s->pages != 0) || s->cancelCode == 1000)
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
        else if (s->saveOnClose && s->pages == 0)
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(kDiscardButton), MPVOID);
        else if (s->basic && s->pages == 0)
            WinSendMsg(dlg, SMM_NOTHINGTOSAVE, MPFROMLONG(dlgResult == kRcClosed ? kMsgNothing : kMsgNothing), MPVOID);
        else if (unseen)
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(kSaveButton), MPVOID);
        else
            WinCenterWindow(HWND_DESKTOP, dlg, TRUE);
        WinDisplayHourGlass(pointer, FALSE);
        return MRFROMLONG(unseen ? 1 : 0);
    }
    case WM_CONTROL: OnDestinationControl(dlg, *s, mp1); return MRFROMLONG(0);
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kSaveButton: {
            if (!GetWorkbasketItemID(dlg, *s, false)) {
                MsgDisplayError(dlg, kStrCaption, nullptr, kMsgNoBasket, MB_OK, kMsgNoBasket, 0, nullptr);
                // A person who sees the dialog can correct the basket; with bypass on the save is
                // cancelled instead, which frees the documents and the scan.
                if (!s->settings.bypass)
                    WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, kBasketList));
                else
                    WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
                return MRFROMLONG(0);
            }
            // With bypass on the controls may never have been filled, and reading them would
            // overwrite the class and bypass settings with their empty state.
            if (!s->settings.bypass) {
                GetContentClassID(dlg, *s);
                GetBypassSaveFlag(dlg, *s);
            }
            StartSave(dlg, *s, &dlgResult);
            // Only after the basket is settled and the save started, because GetWorkbasketItemID
            // still reads saveOnClose.
            if (Closing(*s)) {
                s->closeDeferred = 1;
                s->saveOnClose = 0;
            }
            EndDialog(dlg, *s, dlgResult);
            return MRFROMLONG(0);
        }
        case DID_CANCEL: {
            ReleaseScan(*s);
            if (Closing(*s)) {
                s->closeDeferred = 1;
                s->saveOnClose = 0;
            }
            const Imaging &im = Services();
            {
                // Undoes MarkNode for documents still at assignment 1; those with another value
                // keep their mark. The change event is deleted with the mark, and a single save
                // stops after its one document.
                DocLock lock(*s);
                for (DocNode *n = s->docs; n; n = n->next)
                    if (n->beingSaved && n->assignment == 1) {
                        n->beingSaved = 0;
                        n->assignment = 0;
                        if (n->changeEvent && im.wsDeleteEvent) {
                            RCSTRUCT rc = Rc();
                            im.wsDeleteEvent(n->changeEvent, &rc);
                        }
                        n->changeEvent = 0;
                        if (s->single)
                            break;
                    }
            }
            // Left at 1000, the code would make the next save dialog cancel itself in WM_INITDLG.
            s->cancelCode = 0;
            g.cancelInProgress = 0;
            EndDialog(dlg, *s, dlgResult);
            return MRFROMLONG(0);
        }
        // Unlike DID_CANCEL, this leaves the document marks as they are and does not set
        // closeDeferred.
        case kDiscardButton:
            ReleaseScan(*s);
            if (Closing(*s))
                s->saveOnClose = 0;
            EndDialog(dlg, *s, dlgResult);
            return MRFROMLONG(0);
        default: return MRFROMLONG(0);
        }
    case SMM_NOTHINGTOSAVE:
        MsgDisplayMessage(dlg, kStrCaption, nullptr, LONGFROMMP(mp1), MB_INFORMATION, kHelpGeneral, nullptr);
        WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
        return MRFROMLONG(0);
    case WM_CLOSE: WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID); return MRFROMLONG(0);
    case kKeysHelpQuery: return MRFROMLONG(kKeysHelpPanel);
    default: return WinDefDlgProc(dlg, msg, mp1, mp2);
    }
}

// The settings dialog shares its list and destination handling with the save dialog, but always
// fills its controls and starts no save.
MRESULT SetDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    ScanSession *s = msg == WM_INITDLG ? static_cast<ScanSession *>(mp2) : Rec(dlg);
    if (!s)
        return WinDefDlgProc(dlg, msg, mp1, mp2);
    static thread_local ULONG dlgResult = 0;
    switch (msg) {
    case WM_INITDLG: {
        WinSetWindowPtr(dlg, 0, s);
        dlgResult = 0;
        JoinCallersHelp(*s, dlg);
        const HPOINTER pointer = WinDisplayHourGlass(0, TRUE);
        if (!FillClassComboBox(s->session, dlg, s->settings.contentClass)) {
            MsgDisplayError(dlg, kStrSettingsCaption, nullptr, kMsgNoClasses, MB_ERROR, kMsgNoClasses, 0, nullptr);
            WinPostMsg(dlg, WM_CLOSE, MPVOID, MPVOID);
            WinDisplayHourGlass(pointer, FALSE);
            return MRFROMLONG(1);
        }
        dlgResult = LoadDestWbComboBox(dlg, *s, true);
        SetDestination(dlg, *s);
        WinSendDlgItemMsg(dlg, kBypass, BM_SETCHECK, MPFROMLONG(s->settings.bypass), MPVOID);
        WinCenterWindow(HWND_DESKTOP, dlg, TRUE);
        WinDisplayHourGlass(pointer, FALSE);
        return MRFROMLONG(0);
    }
    case WM_CONTROL: OnDestinationControl(dlg, *s, mp1); return MRFROMLONG(0);
    case WM_COMMAND:
        if (SHORT1FROMMP(mp1) == kSettingsOk) {
            // fromControl is true because this list is always visible, even with bypass on. On
            // failure the dialog stays open and the class and bypass choices are not read yet.
            if (!GetWorkbasketItemID(dlg, *s, true)) {
                MsgDisplayError(dlg, kStrCaption, nullptr, kMsgNoBasket, MB_OK, kMsgNoBasket, 0, nullptr);
                WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, kBasketList));
                return MRFROMLONG(0);
            }
            GetContentClassID(dlg, *s);
            GetBypassSaveFlag(dlg, *s);
            WinDismissDlg(dlg, dlgResult);
            return MRFROMLONG(0);
        }
        if (SHORT1FROMMP(mp1) == DID_CANCEL)
            WinDismissDlg(dlg, DID_CANCEL);
        return MRFROMLONG(0);
    case WM_CLOSE: WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID); return MRFROMLONG(0);
    case kKeysHelpQuery: return MRFROMLONG(kKeysHelpPanel);
    default: return WinDefDlgProc(dlg, msg, mp1, mp2);
    }
}

} // namespace

// Lets the dialog use the help of the window that started the scan, found through that window's
// parent. A caller that is absent or already gone leaves the dialog without it.
void JoinCallersHelp(const ScanSession &s, HWND dlg)
{
    const HWND caller = s.notify.hSync;
    if (!caller || !WinIsWindow(0, caller))
        return;
    if (const HWND help = WinQueryHelpInstance(WinQueryWindow(caller, QW_PARENT)))
        WinAssociateHelpInstance(help, dlg);
}

ULONG OpenDialog(HWND mgr, ScanSession &s, ULONG msg)
{
    const HWND frame = Frame(s);
    // One dialog at a time: while the frame is disabled or a modal dialog is up, the request is
    // dropped and still answers 0.
    if ((frame && !WinIsWindowEnabled(frame)) || s.modalDepth)
        return 0;
    ULONG id = kDlgSettings;
    s.single = 0;
    switch (msg) {
    case SMM_SAVEDOC:
        id = kDlgSaveOne;
        s.single = 1;
        break;
    case SMM_SAVEONCLOSE: id = kDlgSaveOnClose; break;
    case SMM_SAVEALL: id = kDlgSaveAll; break;
    default: break;
    }
    if (msg == SMM_SETTINGS) {
        ++s.modalDepth;
        WinDlgBox(HWND_DESKTOP, frame, SetDlgProc, s.res, id, &s);
        --s.modalDepth;
        return 0;
    }
    // An advanced scan with bypass on gets a modeless dialog, so this call returns at once and the
    // posted save command runs from the thread's message loop. EndDialog destroys the window.
    if (!s.basic && s.settings.bypass && !s.saveOnClose) {
        s.modelessDlg = WinLoadDlg(HWND_DESKTOP, mgr, SaveDlgProc, s.res, id, &s);
        return 0;
    }
    const HWND dlg = WinLoadDlg(HWND_DESKTOP, frame ? frame : mgr, SaveDlgProc, s.res, id, &s);
    if (dlg) {
        // Raised while WinProcessDlg runs its own message loop, since messages handled there can
        // ask for another dialog.
        ++s.modalDepth;
        WinProcessDlg(dlg);
        --s.modalDepth;
        WinDestroyWindow(dlg);
    }
    return 0;
}

} // namespace kqz::sm
