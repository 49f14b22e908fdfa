/*
 * The help viewer's windows as the object changes them: each procedure here
 * stands in front of the viewer's own, acts on a few messages and passes
 * every message on to the procedure it replaced. Pages (frame, client,
 * push buttons), the contents window and its system menu, and the cover
 * page's frame and client.
 */
#include <algorithm>
#include <cstring>

#include "helpcomm.h"

namespace kqz::helpcomm {

namespace {

constexpr const char *kFrameClass = "#1";
// Title buffers are one byte larger than this, which leaves room for the terminating zero.
constexpr LONG kTitleMax = 255;
// The viewer's help windows whose requests are never moved or centred.
constexpr USHORT kFixedIds[] = {106, 107, 108, 201, 202};
constexpr ULONG kPanelIdsFrom = 64000;                    // panels the viewer makes itself, like the lists
constexpr USHORT kCoverListIds[] = {20000, 20002, 20001}; // for commands 32513, 32514, 32515

// A null old procedure is valid here: Restore clears the saved pointers, and a message that still
// arrives then gets the default handling instead of a call through null.
MRESULT Pass(PFNWP old, HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return old ? old(hwnd, msg, mp1, mp2) : WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// The key flags are in the low word of mp1 and the virtual key code in the high word of mp2. When
// the answer is false, *vk is left as it was, so callers set it to 0 first.
bool IsVirtualKey(MPARAM mp1, USHORT *vk, MPARAM mp2)
{
    if (!(SHORT1FROMMP(mp1) & KC_VIRTUALKEY))
        return false;
    *vk = SHORT2FROMMP(mp2);
    return true;
}

// The member pointer picks which handle of the instance is compared, so one search serves the
// cover page, its client, the contents and its system menu. A zero handle must not match, as a
// field that is not set yet is zero too.
Instance *InstanceOf(HWND h, HWND Instance::*field)
{
    for (auto &i : Instances())
        if (h && (*i).*field == h)
            return i.get();
    return nullptr;
}

MRESULT PageFrameSubclassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT PageClientSubclassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT SplitPageSubclassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT PageControlSubclassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Chooses between the place the user gave a page and the one the viewer asks for. If the viewer
// asked for 10,10,300,200 and the user then dragged the page to 50,60, a repeated request for
// 10,10,300,200 is turned into 50,60,300,200. A request that matches neither place counts as new
// and makes the page forget the user's. One that equals the user's place goes through as it is.
void PageRequest(Instance &in, Page &p, SWP &swp, HWND frame)
{
    bool fixed = IsFixedViewerWindow(frame);
    // This request is the outcome of the user's own dragging, announced by WM_TRACKFRAME. The flag
    // holds for one request, so the next one is taken as the viewer's again.
    if (p.tracking) {
        p.userX = swp.x;
        p.userY = swp.y;
        p.userW = swp.cx;
        p.userH = swp.cy;
        // A user width of zero stands for "no place chosen by the user", which is why the next
        // branch tests userW first.
        p.tracking = false;
    } else if (p.userW && swp.x == p.viewerX && swp.y == p.viewerY && swp.cx == p.viewerW && swp.cy == p.viewerH) {
        swp.x = p.userX;
        swp.y = p.userY;
        swp.cx = p.userW;
        swp.cy = p.userH;
        swp.fl |= SWP_MOVE | SWP_SIZE;
    } else if (!(swp.x == p.userX && swp.y == p.userY && swp.cx == p.userW && swp.cy == p.userH) &&
               !(swp.x == p.viewerX && swp.y == p.viewerY && swp.cx == p.viewerW && swp.cy == p.viewerH)) {
        p.userX = p.userY = p.userW = p.userH = 0;
        // The viewer's own values are kept as it asked them, so that it is known again.
        p.viewerX = swp.x;
        p.viewerY = swp.y;
        p.viewerW = swp.cx;
        p.viewerH = swp.cy;
        // A page that was a child of the cover page becomes a desktop window in SDI mode, so its
        // position is shifted by the cover page's. With the cover page at x 100, a request for x
        // 10 becomes 110, while viewerX keeps 10.
        if (in.opt.sdi && !fixed && in.cover) {
            SWP cover{};
            WinQueryWindowPos(in.cover, &cover);
            swp.x += cover.x;
            swp.y += cover.y;
        }
    }
    if (in.opt.sdi && swp.cx >= in.opt.screenW && swp.cy >= in.opt.screenH) {
        auto res = LONGFROMMR(WinSendMsg(in.help, HM_QUERY, MPFROMSHORT(HMQW_RES_VIEWPORT), MPFROMHWND(frame)));
        // A request as large as the screen is cut down only for panels without a resource number
        // of the help file's own: 0, or 64000 and up. Other full-size pages keep the size asked
        // for.
        if (in.closeItemAdded && !fixed && (res == 0 || res >= kPanelIdsFrom)) {
            // Half the screen, centred: on 1024 by 768 this gives 256,192 with size 512 by 384.
            // Multiplying before dividing keeps the integer percentages from becoming zero.
            swp.x = in.opt.screenW * 25 / 100;
            swp.y = in.opt.screenH * 25 / 100;
            swp.cx = in.opt.screenW * 50 / 100;
            swp.cy = in.opt.screenH * 50 / 100;
        }
    }
}

// Stands in front of a page's frame: it corrects moves and sizes through PageRequest, keeps pages
// hidden while their owner is hidden, and shares keys between the page's text and its push
// buttons. A frame whose page was removed gets default handling.
MRESULT PageFrameSubclassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Instance *in;
    Page *p;
    if (!FindPageOfWindow(hwnd, &in, &p))
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    PFNWP old = p->frameOld;
    switch (msg) {
    case WM_TRACKFRAME: p->tracking = true; break;
    case WM_ADJUSTWINDOWPOS: {
        auto *swp = static_cast<SWP *>(PVOIDFROMMP(mp1));
        if (!swp)
            break;
        if (swp->fl & (SWP_MOVE | SWP_SIZE))
            PageRequest(*in, *p, *swp, hwnd);
        // While the owner is hidden, a request to show the page is made into one to hide it.
        // OwnerShown sets ownerShown before it shows the pages again, so its own requests are not
        // turned round here.
        if ((swp->fl & SWP_SHOW) && in->owner && !in->ownerShown)
            swp->fl = (swp->fl & ~SWP_SHOW) | SWP_HIDE;
        break;
    }
    case WM_SYSCOMMAND:
        // Closing the last top-level page ends the whole help, so the close goes to the cover
        // page's client. The command is not passed on, and the page goes with the rest of the help
        // window.
        if (SHORT1FROMMP(mp1) == SC_CLOSE && in->opt.sdi && in->pageCount == 1) {
            WinPostMsg(in->coverClient, WM_CLOSE, MPVOID, MPVOID);
            return nullptr;
        }
        break;
    case WM_CHAR: {
        if (SHORT1FROMMP(mp1) & KC_KEYUP)
            break;
        // A character key is sent to the push buttons below, and they may hand it back to this
        // frame. The flag lets the returned key go through to the old procedure instead of being
        // sent to the buttons again.
        if (p->keyPassed) {
            p->keyPassed = false;
            break;
        }
        USHORT vk = 0;
        if (IsVirtualKey(mp1, &vk, mp2)) {
            // These keys work on the page's text, so the client gets them wherever in the page
            // they were pressed. The answer 1 marks them as handled, and the frame's old procedure
            // does not see them.
            if (vk == VK_TAB || vk == VK_BACKTAB || vk == VK_NEWLINE || vk == VK_PAGEUP || vk == VK_PAGEDOWN ||
                vk == VK_UP || vk == VK_DOWN || vk == VK_ENTER) {
                WinSendMsg(p->client, msg, mp1, mp2);
                return MRFROMLONG(1);
            }
            break;
        }
        p->keyPassed = true;
        WinSendMsg(p->controls, msg, mp1, mp2);
        break;
    }
    default: break;
    }
    return Pass(old, hwnd, msg, mp1, mp2);
}

// The cover page's menu bar, as the page's pop-up menu at the point of its context menu
// (the layer keeps a pop-up on the screen); what is chosen goes to the cover page's client.
void PopUpCoverMenu(Instance &in, HWND client, MPARAM at)
{
    // HighlightLink sends no clicks while this is set. It is set before the call, so that a menu
    // end arriving during the call is not overwritten. It is cleared in CoverPageClientWndProc
    // when the menu closes, or below when no menu came up.
    in.contextMenuShown = true;
    if (!WinPopupMenu(client, in.coverClient, in.coverMenu, SHORT1FROMMP(at), SHORT2FROMMP(at), 0, 0))
        in.contextMenuShown = false;
}

// The front one of the two procedures on a page's client. Its old procedure is
// SplitPageSubclassProc, so a message passes through here, then there, and then reaches the
// viewer's own.
MRESULT PageClientSubclassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Instance *in;
    Page *p;
    if (!FindPageOfWindow(hwnd, &in, &p))
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    PFNWP old = p->clientSecondOld;
    switch (msg) {
    // The removal is posted because the page's record is still needed while the destroy message
    // travels through the remaining procedures. The object window checks that the instance is
    // still listed before it calls RemovePage.
    case WM_DESTROY: WinPostMsg(in->object, kMsgPageDestroyed, MPFROMP(in), MPFROMP(p)); break;
    case WM_BUTTON1DOWN:
        // A single click is followed by a double click at the same point, which follows the link.
        // Clicks made by HighlightLink carry kSyntheticClick and are left out, or merely resting
        // the pointer on a link would open it.
        if (in->opt.singleClickLinks && LONGFROMMP(mp2) != static_cast<LONG>(kSyntheticClick))
            WinPostMsg(hwnd, WM_BUTTON1DBLCLK, mp1, mp2);
        break;
    case WM_CHAR: {
        USHORT vk = 0;
        // Character keys go to the push buttons as well as to the text; virtual keys stay with the
        // text alone.
        if (!(SHORT1FROMMP(mp1) & KC_KEYUP) && !IsVirtualKey(mp1, &vk, mp2))
            WinSendMsg(p->controls, msg, mp1, mp2);
        break;
    }
    case WM_CONTEXTMENU:
        if (in->opt.sdi && in->coverMenu) {
            PopUpCoverMenu(*in, hwnd, mp1);
            return MRFROMLONG(1);
        }
        break;
    default: break;
    }
    return Pass(old, hwnd, msg, mp1, mp2);
}

// Gives a page its entry in the window list. The handle is kept in the page, so that closing or
// removing the page can take the entry away again.
void TaskEntry(Instance &in, Page &p)
{
    char title[kTitleMax + 1];
    if (p.frame == in.contents && in.cover) {
        char cover[kTitleMax + 1], own[kTitleMax + 1];
        WinQueryWindowText(in.cover, sizeof cover, cover);
        WinQueryWindowText(p.frame, sizeof own, own);
        std::string t = std::string(cover) + " - " + own;
        WinSetWindowText(p.frame, t.c_str());
    }
    WinQueryWindowText(p.frame, sizeof title, title);
    SWCNTRL sw{};
    sw.hwnd = p.frame;
    sw.idProcess = in.pid;
    sw.uchVisibility = SWL_VISIBLE;
    sw.fbJump = SWL_JUMPABLE;
    // The entry's text field may be shorter than the title, so the title is cut to leave one byte
    // for the zero.
    size_t n = std::min(std::strlen(title), sizeof sw.szSwtitle - 1);
    memcpy(sw.szSwtitle, title, n);
    sw.szSwtitle[n] = 0;
    // A page that has an entry gets it updated. Otherwise the cover page's entry, if there is one,
    // is taken over for the page, and only without one is a new entry added.
    if (p.taskEntry) {
        WinChangeSwitchEntry(p.taskEntry, &sw);
    } else if (HSWITCH cover = in.cover ? WinQuerySwitchHandle(in.cover, 0) : 0) {
        WinChangeSwitchEntry(cover, &sw);
        p.taskEntry = cover;
    } else {
        p.taskEntry = WinAddSwitchEntry(&sw);
    }
}

// The inner procedure on a page's client: it looks after the window list entry, the closing of
// top-level pages and the frames that appear inside a split page.
MRESULT SplitPageSubclassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Instance *in;
    Page *p;
    if (!FindPageOfWindow(hwnd, &in, &p))
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    PFNWP old = p->clientFirstOld;
    switch (msg) {
    case WM_ACTIVATE:
        if (in->opt.sdi && in->opt.pageTitles && SHORT1FROMMP(mp1))
            TaskEntry(*in, *p);
        // Posted, so that the search for new child frames runs only after the viewer has dealt
        // with the activation.
        WinPostMsg(hwnd, kMsgCheckSplit, MPVOID, MPVOID);
        break;
    case WM_COMMAND:
        // The viewer's close command on the last page must not end the help: the flag makes the
        // WM_CLOSE that follows do nothing. Opening or swapping a page clears the flag too.
        if (SHORT1FROMMP(mp1) == kCmdCloseWhenLast && in->opt.sdi && in->pageCount == 1)
            in->closePending = true;
        break;
    case WM_CLOSE:
        if (in->opt.sdi && p->topLevel) {
            if (in->closePending) {
                in->closePending = false;
                return nullptr;
            }
            // The page is counted out here, before its frame is destroyed. RemovePage runs later
            // from a posted message, finds the frame gone and does not count it a second time.
            --in->pageCount;
            if (p->taskEntry)
                WinRemoveSwitchEntry(p->taskEntry);
            // Cleared so that RemovePage does not remove the same entry again.
            p->taskEntry = 0;
            // A page closes as a window of its own; its client's close would end the
            // viewer's whole message loop.
            WinDestroyWindow(p->frame);
            return nullptr;
        }
        break;
    case kMsgCheckSplit: {
        HENUM e = WinBeginEnumWindows(hwnd);
        while (HWND child = WinGetNextWindow(e)) {
            char cls[16] = "";
            WinQueryClassName(child, sizeof cls, cls);
            Instance *other;
            Page *known;
            // Each frame inside the client becomes a page of its own. SubclassHelpPage does not
            // check for a known window itself, and subclassing one twice would make the procedure
            // its own predecessor, so known frames are skipped here.
            if (!std::strcmp(cls, kFrameClass) && !FindPageOfWindow(child, &other, &known))
                SubclassHelpPage(*in, child);
        }
        WinEndEnumWindows(e);
        return nullptr;
    }
    default: break;
    }
    return Pass(old, hwnd, msg, mp1, mp2);
}

MRESULT PageControlSubclassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Instance *in;
    Page *p;
    if (!FindPageOfWindow(hwnd, &in, &p))
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    USHORT vk = 0;
    // Navigation keys pressed on a push button go back to the page: the focus moves to the frame,
    // which hands the key to the text. Enter is not in the list, so it still works the button that
    // has the focus.
    if (msg == WM_CHAR && !(SHORT1FROMMP(mp1) & KC_KEYUP) && IsVirtualKey(mp1, &vk, mp2) &&
        (vk == VK_TAB || vk == VK_BACKTAB || vk == VK_PAGEUP || vk == VK_PAGEDOWN || vk == VK_UP || vk == VK_DOWN)) {
        WinSetFocus(HWND_DESKTOP, p->frame);
        WinSendMsg(p->frame, msg, mp1, mp2);
        return MRFROMLONG(1);
    }
    return Pass(p->controlsOld, hwnd, msg, mp1, mp2);
}

MRESULT ContentsSysMenuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Instance *in = InstanceOf(hwnd, &Instance::contentsSysMenu);
    if (!in)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    // Every deletion is refused, whichever item it names, and the answer is zero.
    if (msg == MM_DELETEITEM)
        return nullptr; // the contents window keeps its close item
    return Pass(in->contentsSysMenuOld, hwnd, msg, mp1, mp2);
}

// Places the contents window by the options' percentages at the first move or size request, then
// takes itself out of the chain.
MRESULT ContentsFrameSubclassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Instance *in = InstanceOf(hwnd, &Instance::contents);
    if (!in)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    // Copied now, because contentsOld is cleared below while this message still has to be passed
    // on.
    PFNWP old = in->contentsOld;
    auto *swp = static_cast<SWP *>(PVOIDFROMMP(mp1));
    // mp1 is a position record only for WM_ADJUSTWINDOWPOS, so the message is tested before the
    // pointer is followed.
    if (msg == WM_ADJUSTWINDOWPOS && swp && (swp->fl & (SWP_MOVE | SWP_SIZE))) {
        LONG w = in->opt.screenW, h = in->opt.screenH;
        bool apply = in->opt.tocDesktop;
        // Without the desktop option the percentages refer to the cover page's client area: with a
        // width of 800, a tocX of 25 puts the window at x 200.
        if (!apply && in->opt.tocPos && in->coverClient) {
            RECTL r{};
            WinQueryWindowRect(in->coverClient, &r);
            w = r.xRight - r.xLeft;
            h = r.yTop - r.yBottom;
            apply = true;
        }
        if (apply) {
            swp->x = w * in->opt.tocX / 100;
            swp->y = h * in->opt.tocY / 100;
            swp->cx = w * in->opt.tocW / 100;
            swp->cy = h * in->opt.tocH / 100;
            swp->fl |= SWP_MOVE | SWP_SIZE;
        }
        // Once only: the contents window is the user's to place afterwards.
        WinSubclassWindow(hwnd, old);
        in->contentsOld = nullptr;
    }
    return Pass(old, hwnd, msg, mp1, mp2);
}

// Holds the cover page to the place in the options. The options double as its current place: what
// the user is allowed to change is written back to them, and the viewer's later requests are
// overridden with it.
MRESULT CoverPageFrameSubclassProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Instance *in = InstanceOf(hwnd, &Instance::cover);
    if (!in)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    PFNWP old = in->coverOld;
    auto &o = in->opt;
    switch (msg) {
    case WM_TRACKFRAME: in->coverTracking = true; break;
    case WM_ADJUSTWINDOWPOS: {
        auto *swp = static_cast<SWP *>(PVOIDFROMMP(mp1));
        if (!swp)
            break;
        if (in->coverTracking) {
            // After the user's dragging, a forbidden change is put back and an allowed one is
            // stored. If cpX is 40 and the user drags to 100, later viewer requests are sent to
            // 100.
            if (o.cpNoMove) {
                swp->x = o.cpX;
                swp->y = o.cpY;
            } else {
                o.cpX = swp->x;
                o.cpY = swp->y;
            }
            if (o.cpNoResize) {
                swp->cx = o.cpW;
                swp->cy = o.cpH;
            } else {
                o.cpW = swp->cx;
                o.cpH = swp->cy;
            }
            in->coverTracking = false;
        } else {
            // For the viewer's own requests, cpSizeOnly leaves the position as asked and
            // cpMoveOnly leaves the size as asked.
            if (!o.cpSizeOnly) {
                swp->x = o.cpX;
                swp->y = o.cpY;
                swp->fl |= SWP_MOVE;
            }
            if (!o.cpMoveOnly) {
                swp->cx = o.cpW;
                swp->cy = o.cpH;
                swp->fl |= SWP_SIZE;
            }
        }
        if (o.sdi) {
            if (in->coverClient)
                WinSetWindowPos(in->coverClient, 0, swp->x, swp->y, swp->cx, swp->cy, swp->fl & (SWP_MOVE | SWP_SIZE));
            // In SDI mode the pages stand on the desktop by themselves, so a request to show the
            // cover page is turned into one to hide it.
            if (swp->fl & SWP_SHOW)
                swp->fl = (swp->fl & ~SWP_SHOW) | SWP_HIDE;
        }
        break;
    }
    case WM_ACTIVATE:
        // An activated cover page passes the focus on to the first page in desktop order. mp2 is
        // empty here, so FocusFirstPage sets the focus and sends no command.
        if (o.sdi && SHORT1FROMMP(mp1))
            WinPostMsg(in->object, kMsgFocusFirstPage, MPFROMP(in), MPVOID);
        break;
    case WM_SYSCOMMAND:
        if (o.sdi && SHORT1FROMMP(mp1) == kSysMenuCommand) {
            // With the command in mp2, FocusFirstPage also posts it to the page it finds, so the
            // page answers in place of the cover page.
            WinPostMsg(in->object, kMsgFocusFirstPage, MPFROMP(in), MPFROMSHORT(kSysMenuCommand));
            return nullptr;
        }
        break;
    default: break;
    }
    return Pass(old, hwnd, msg, mp1, mp2);
}

// Handles the commands of the added menu items, of the pages' pop-up menu and of the alternative
// contents. PopUpCoverMenu relies on this procedure being in place to learn that its menu has
// closed.
MRESULT CoverPageClientWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Instance *in = InstanceOf(hwnd, &Instance::coverClient);
    if (!in)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    PFNWP old = in->coverClientOld;
    if (msg == WM_MENUEND && HWNDFROMMP(mp2) == in->coverMenu)
        in->contextMenuShown = false; // the pages' pop-up menu is down
    if (msg == WM_COMMAND) {
        USHORT cmd = SHORT1FROMMP(mp1);
        if (cmd == kCmdAltContents && in->opt.altToc) {
            WinSendMsg(in->help, HM_DISPLAY_HELP, MPFROMSHORT(static_cast<USHORT>(in->opt.altToc)),
                       MPFROMSHORT(HM_RESOURCEID));
            return nullptr;
        }
        if (cmd >= kCmdFocusFirst && cmd <= kCmdFocusThird) {
            USHORT want = kCoverListIds[cmd - kCmdFocusFirst];
            HENUM e = WinBeginEnumWindows(HWND_DESKTOP);
            HWND found = 0;
            while (HWND w = WinGetNextWindow(e))
                if (WinQueryWindowUShort(w, QWS_ID) == want && WinQueryWindow(w, QW_OWNER) == in->cover) {
                    found = w;
                    break;
                }
            WinEndEnumWindows(e);
            // When no such list is open, the command goes on to the viewer's procedure.
            if (found) {
                WinSetFocus(HWND_DESKTOP, found);
                return nullptr;
            }
        } else if (cmd == kCmdNote) {
            ShowNote(*in);
        } else if (cmd == kCmdTutorial) {
            StartTutorial();
        }
    }
    return Pass(old, hwnd, msg, mp1, mp2);
}

// Puts the old procedure back if the window still exists. The pointer is cleared in both cases, so
// a second call does nothing.
void Restore(HWND w, PFNWP &old)
{
    if (old && WinIsWindow(0, w))
        WinSubclassWindow(w, old);
    old = nullptr;
}

} // namespace

bool IsFixedViewerWindow(HWND frame)
{
    USHORT id = WinQueryWindowUShort(frame, QWS_ID);
    return std::find(std::begin(kFixedIds), std::end(kFixedIds), id) != std::end(kFixedIds);
}

// Finds a page by its frame, its client or its push buttons. Zero is refused first, because a page
// without a client or buttons stores zero for them. On false the two results are not set, and a
// page found is valid only until RemovePage.
bool FindPageOfWindow(HWND h, Instance **in, Page **page)
{
    if (!h)
        return false;
    for (auto &i : Instances())
        for (auto &p : i->pages)
            if (p->client == h || p->frame == h || p->controls == h) {
                *in = i.get();
                *page = p.get();
                return true;
            }
    return false;
}

void MakeTopLevel(HWND frame)
{
    WinSetParent(frame, HWND_DESKTOP, TRUE);
}

// Makes the record of a page and puts the procedures in front of its windows. Callers must not
// pass a frame that is already a page.
void SubclassHelpPage(Instance &in, HWND frame)
{
    auto page = std::make_unique<Page>();
    Page &p = *page;
    p.frame = frame;
    p.client = WinWindowFromID(frame, FID_CLIENT);
    p.controls = WinWindowFromID(frame, HMID_PAGECONTROLS);
    // What the viewer asked for last is what the frame has now.
    SWP at{};
    WinQueryWindowPos(frame, &at);
    p.viewerX = at.x;
    p.viewerY = at.y;
    p.viewerW = at.cx;
    p.viewerH = at.cy;
    if (in.opt.sdi) {
        HWND parent = WinQueryWindow(frame, QW_PARENT);
        // Only pages directly inside the cover page move to the desktop and are counted. A frame
        // inside a split page has that page's client as its parent and stays there.
        if (parent && (parent == in.cover || parent == in.coverClient)) {
            MakeTopLevel(frame);
            ++in.pageCount;
            p.topLevel = true;
        }
    }
    // The record is listed before any window is subclassed, since the procedures find their page
    // through this list. The reference p stays good because the list holds pointers, not the pages
    // themselves.
    in.pages.push_back(std::move(page));
    p.frameOld = WinSubclassWindow(frame, PageFrameSubclassProc);
    if (p.client) {
        // The order matters: clientFirstOld becomes the viewer's own procedure and clientSecondOld
        // is SplitPageSubclassProc. RemovePage relies on this.
        p.clientFirstOld = WinSubclassWindow(p.client, SplitPageSubclassProc);
        p.clientSecondOld = WinSubclassWindow(p.client, PageClientSubclassProc);
    }
    if (p.controls)
        p.controlsOld = WinSubclassWindow(p.controls, PageControlSubclassProc);
    if (in.opt.debug)
        DebugPrintf("helpcomm: page %u subclassed\n", static_cast<unsigned>(frame));
}

void ResubclassControls(Instance &, Page &p)
{
    HWND controls = WinWindowFromID(p.frame, HMID_PAGECONTROLS);
    // Subclassing the same buttons again would save PageControlSubclassProc as its own old
    // procedure, and passing a message on would never end.
    if (!controls || controls == p.controls)
        return;
    p.controls = controls;
    p.keyPassed = false;
    p.controlsOld = WinSubclassWindow(controls, PageControlSubclassProc);
}

// Takes a page off the list and gives its windows their old procedures back. A page not on the
// list is ignored; until it is found, only the pointer's value is compared.
void RemovePage(Instance &in, Page *page)
{
    auto it = std::find_if(in.pages.begin(), in.pages.end(), [page](auto &p) { return p.get() == page; });
    if (it == in.pages.end())
        return;
    // From here FindPageOfWindow no longer finds the page, while the local pointer keeps the
    // record alive until the end.
    std::unique_ptr<Page> p = std::move(*it);
    in.pages.erase(it);
    Restore(p->frame, p->frameOld);
    Restore(p->client, p->clientFirstOld); // before both subclassings
    // Restoring the first saved procedure removed both layers at once; this pointer would only
    // bring SplitPageSubclassProc back.
    p->clientSecondOld = nullptr;
    Restore(p->controls, p->controlsOld);
    if (p->taskEntry)
        WinRemoveSwitchEntry(p->taskEntry);
    if (p->topLevel && in.pageCount > 0 && WinIsWindow(0, p->frame))
        --in.pageCount;
}

void SubclassCoverFrame(Instance &in)
{
    // A saved procedure means the frame is already subclassed.
    if (in.coverOld || !in.cover)
        return;
    in.coverOld = WinSubclassWindow(in.cover, CoverPageFrameSubclassProc);
    // The options place the cover page from the start, not only at the viewer's next request.
    WinSetWindowPos(in.cover, 0, in.opt.cpX, in.opt.cpY, in.opt.cpW, in.opt.cpH, SWP_MOVE | SWP_SIZE);
}

void SubclassCoverClient(Instance &in)
{
    // OpenCoverPage may ask for this several times, for the contents, the menu items and SDI mode.
    // Only the first call acts, as a second would make the procedure its own predecessor.
    if (in.coverClientOld || !in.coverClient)
        return;
    in.coverClientOld = WinSubclassWindow(in.coverClient, CoverPageClientWndProc);
}

void SubclassContents(Instance &in, HWND frame)
{
    if (in.contents == frame && in.contentsOld)
        return;
    // Set before subclassing, because ContentsFrameSubclassProc finds its instance by this handle.
    in.contents = frame;
    in.contentsOld = WinSubclassWindow(frame, ContentsFrameSubclassProc);
    // The viewer placed the window before it told of it: it is placed again at once.
    SWP at{};
    WinQueryWindowPos(frame, &at);
    // The position asked for is the present one; the new procedure replaces it with the options'
    // values.
    WinSetWindowPos(frame, 0, at.x, at.y, at.cx, at.cy, SWP_MOVE | SWP_SIZE);
}

void SubclassContentsSysMenu(Instance &in, HWND sysMenu)
{
    if (in.contentsSysMenu == sysMenu && in.contentsSysMenuOld)
        return;
    in.contentsSysMenu = sysMenu;
    in.contentsSysMenuOld = WinSubclassWindow(sysMenu, ContentsSysMenuProc);
}

// Teardown calls this before it removes the pages. The contents frame may carry the contents
// procedure on top of the page procedure, so the outer one has to come off first.
void RestoreAll(Instance &in)
{
    Restore(in.cover, in.coverOld);
    Restore(in.coverClient, in.coverClientOld);
    Restore(in.contents, in.contentsOld);
    Restore(in.contentsSysMenu, in.contentsSysMenuOld);
}

} // namespace kqz::helpcomm
