// Messages and problem reports from any thread, the texts every window
// reads and writes through the exits, and the layout record in the
// configuration server.
#include "saprog.h"

#include "kqzcmn.h"
#include "kqzcnftk.h"
#include "kqzlm.h"
#include "kqzprb.h"

#include "kqz/alarm.h"
#include "kqz/win.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::sa {
namespace {

constexpr ULONG kStrBoxTitle = 180, kBoxTitleChars = 44;
constexpr ULONG kCnfBadTicket = 9141;
constexpr size_t kSignOnChars = 8;

// A box handed from another thread; the inserts stay the sender's until the send returns.
struct BoxRequest {
    HWND owner;
    ULONG style, helpId, message;
    const std::vector<std::string> *inserts;
};

// The windows with a box up, on the first thread. A box runs its own
// message loop, so replies keep coming to its owner meanwhile: they wait
// until the person has answered, and come again then in their order; a
// close asked for before they are all taken comes after them.
struct HeldReply {
    ULONG msg;
    MPARAM mp1, mp2;
};
struct BoxesUp {
    HWND owner;
    int boxes = 0;
    size_t pending = 0; // replies posted again and not yet taken
    bool closeAsked = false;
    std::vector<HeldReply> held;
};
std::vector<BoxesUp> gBoxesUp;

BoxesUp *BoxesOf(HWND owner)
{
    const auto it = std::find_if(gBoxesUp.begin(), gBoxesUp.end(), [&](const BoxesUp &b) { return b.owner == owner; });
    return it == gBoxesUp.end() ? nullptr : &*it;
}

// Once nothing of the window waits any more, a close asked for meanwhile comes.
void SettleBoxes(BoxesUp *b)
{
    if (b->boxes > 0 || b->pending > 0)
        return;
    const HWND owner = b->owner;
    const bool close = b->closeAsked;
    gBoxesUp.erase(gBoxesUp.begin() + (b - gBoxesUp.data()));
    if (close && WinIsWindow(g.hab, owner))
        WinPostMsg(owner, WM_CLOSE, MPVOID, MPVOID);
}

ULONG ShowBox(HWND owner, ULONG style, ULONG helpId, ULONG message, const std::vector<std::string> &inserts);

ULONG ShowOwnedBox(HWND owner, ULONG style, ULONG helpId, ULONG message, const std::vector<std::string> &inserts)
{
    BoxesUp *up = BoxesOf(owner);
    if (!up) {
        gBoxesUp.push_back(BoxesUp{owner, 0, 0, false, {}});
        up = &gBoxesUp.back();
    }
    ++up->boxes;
    const ULONG answer = ShowBox(owner, style, helpId, message, inserts);
    BoxesUp *b = BoxesOf(owner);
    if (b && --b->boxes == 0) {
        const bool alive = WinIsWindow(g.hab, owner);
        for (const HeldReply &r : b->held)
            if (alive && WinPostMsg(owner, r.msg, r.mp1, r.mp2))
                ++b->pending;
        b->held.clear();
        SettleBoxes(b);
    }
    return answer;
}

ULONG ShowBox(HWND owner, ULONG style, ULONG helpId, ULONG message, const std::vector<std::string> &inserts)
{
    if (g.boxTitle.empty())
        g.boxTitle = SALoadString(kStrBoxTitle, kBoxTitleChars);
    const std::string text = MessageText(message, inserts);
    WinAlarm(HWND_DESKTOP, WA_NOTE);
    if (!g.boxesHaveHelp)
        style &= ~static_cast<ULONG>(MB_HELP);
    return WinMessageBox(HWND_DESKTOP, owner, text.c_str(), g.boxTitle.c_str(), helpId, style);
}

// A configuration session that acts for the logged-on user: the session's
// ticket presented, a refused one fetched anew once. The server never sees
// a password.
LSTSESSION *OpenConfig()
{
    char name[kSignOnChars + 1] = {};
    CmnGenerateRandomString(name, sizeof name);
    LSTSESSION *ls = nullptr;
    if (CnfLogon(LM_DEFAULT_SERVER, name, 0, &ls) != 0)
        return nullptr;
    for (int attempt = 0; attempt < 2; ++attempt) {
        CNFTICKET ticket{};
        RCSTRUCT rc{};
        if (Qx3GetConfigTicket(g.session, &ticket, &rc) != 0)
            break;
        const APIRET r = CnfPresentTicket(ls, &ticket);
        explicit_bzero(&ticket, sizeof ticket);
        if (r != kCnfBadTicket)
            break;
    }
    return ls;
}

} // namespace

LSTSESSION *SAOpenConfig()
{
    return OpenConfig();
}

LONG SAMessageBox(HWND owner, ULONG style, ULONG helpId, ULONG message, const std::vector<std::string> &inserts)
{
    if (std::this_thread::get_id() == g.firstThread)
        return static_cast<LONG>(ShowOwnedBox(owner, style, helpId, message, inserts));
    BoxRequest req{owner, style, helpId, message, &inserts};
    WinSendMsg(g.client, kMsgShowBox, MPFROMP(&req), MPVOID);
    return 0;
}

// The first thread's side of a box handed over.
MRESULT ShowHandedBox(MPARAM mp1)
{
    const auto *req = static_cast<const BoxRequest *>(PVOIDFROMMP(mp1));
    if (req)
        ShowOwnedBox(req->owner, req->style, req->helpId, req->message, *req->inserts);
    return MRFROMLONG(0);
}

bool SACloseAfterBoxes(HWND win)
{
    BoxesUp *b = std::this_thread::get_id() == g.firstThread ? BoxesOf(win) : nullptr;
    if (!b)
        return false;
    b->closeAsked = true;
    return true;
}

bool SABoxesUp(HWND win)
{
    return std::this_thread::get_id() == g.firstThread && BoxesOf(win) != nullptr;
}

bool SAHoldReply(HWND win, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    BoxesUp *b = std::this_thread::get_id() == g.firstThread ? BoxesOf(win) : nullptr;
    if (!b)
        return false;
    // While some were posted again, the queue hands them out first, in order.
    const bool again = b->pending > 0;
    if (again)
        --b->pending;
    if (b->boxes > 0) {
        b->held.push_back({msg, mp1, mp2});
        return true;
    }
    // After this reply: it may show a box of its own, which the close then waits for.
    if (again)
        SettleBoxes(b);
    return false;
}

ULONG SALogProblem(ULONG message, const char *source, ULONG line, const ULONG *values)
{
    const ULONG zero[4] = {};
    const ULONG *v = values ? values : zero;
    char text[96];
    std::snprintf(text, sizeof text, "%lu %lu %lu %lu", static_cast<unsigned long>(v[0]),
                  static_cast<unsigned long>(v[1]), static_cast<unsigned long>(v[2]), static_cast<unsigned long>(v[3]));
    return UtlPrbMsg(message, 1, nullptr, source, line, v[0], text);
}

LONG SAShowApiError(HWND owner, const RCSTRUCT *rc, const char *source, ULONG line, ULONG code)
{
    const ApiErrorShow s = MapApiError(code, rc);
    if (s.message == 0)
        return 0;
    if (s.report)
        SALogProblem(s.report, source, line, s.reportValues);
    return SAMessageBox(owner, kStyleNormal, s.message, s.message, s.inserts);
}

std::string SALoadString(ULONG id, LONG max)
{
    std::string buf(static_cast<size_t>(max) + 1, '\0');
    const LONG n = WinLoadString(g.hab, g.res, id, max + 1, buf.data());
    buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buf;
}

bool SASetWindowText(HWND h, const std::string &text)
{
    return (g.exits.setWindowText ? g.exits.setWindowText(h, text.c_str()) : WinSetWindowText(h, text.c_str())) !=
           FALSE;
}

std::string SAQueryWindowText(HWND h, LONG max)
{
    std::string buf(static_cast<size_t>(max) + 1, '\0');
    const LONG n = g.exits.queryWindowText ? g.exits.queryWindowText(h, max + 1, buf.data())
                                           : WinQueryWindowText(h, max + 1, buf.data());
    buf.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return buf;
}

bool SASetDlgItemText(HWND dlg, ULONG item, const std::string &text)
{
    return (g.exits.setDlgItemText ? g.exits.setDlgItemText(dlg, item, text.c_str())
                                   : WinSetDlgItemText(dlg, item, text.c_str())) != FALSE;
}

bool SAReadLayout()
{
    LSTSESSION *ls = OpenConfig();
    if (!ls)
        return false;
    ULONG count = 0;
    void *records = nullptr;
    const APIRET rc =
        CnfReadData(ls, g.user.c_str(), kLayoutGroup, kLayoutItem, kLayoutRecordBytes, 0, &count, &records, nullptr);
    WindowLayout read{};
    // A record of another size was not written by this program: as if none was saved.
    if (rc == 0 && count >= 1 && records &&
        DecodeLayout(static_cast<const uint8_t *>(records) + sizeof(CNFRECORD), kLayoutRecordBytes, &read)) {
        MergeSavedSlots(read, &g.layout);
        g.layoutRead = true;
    }
    CnfFree(&records);
    CnfLogoff(ls);
    return true;
}

ULONG SAWriteLayout()
{
    LSTSESSION *ls = OpenConfig();
    if (!ls)
        return 1;
    const std::string rec = EncodeLayout(g.layout);
    const APIRET rc =
        CnfWriteData(ls, g.user.c_str(), kLayoutGroup, kLayoutItem, rec.data(), kLayoutRecordBytes, 0, nullptr);
    CnfLogoff(ls);
    return rc;
}

bool SASaveWindowConfig(HWND frame, HWND container, size_t slot)
{
    if (!g.session || slot >= kLayoutSlots)
        return false;
    SWP swp{};
    if (!WinQueryWindowPos(frame, &swp))
        return false;
    const Rect shown{swp.x, swp.y, swp.cx, swp.cy};
    const Rect restore{WinQueryWindowUShort(frame, QWS_XRESTORE), WinQueryWindowUShort(frame, QWS_YRESTORE),
                       WinQueryWindowUShort(frame, QWS_CXRESTORE), WinQueryWindowUShort(frame, QWS_CYRESTORE)};
    g.layout[slot] = SlotFromFrame(shown, restore, (swp.fl & SWP_MINIMIZE) != 0, (swp.fl & SWP_MAXIMIZE) != 0, g.screen,
                                   container ? SAQueryCnrView(container) : 0);
    return true;
}

} // namespace kqz::sa
