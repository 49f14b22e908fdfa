// The record viewer's window; see viewer.h.
#include "viewer.h"
#include "lmproto.h"
#include "lmwire.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Shows a server's records in a window driven by its messages: picking a list fills the groups,
// picking a group fills the items, and picking an item shows its bytes. ClientProc routes these
// notifications to OnSelect, which asks the server anew on each pick and refills the controls that
// depend on it. The current list and group live in g_viewers, keyed by client window, because the
// window procedure receives only a handle. LmlrCreateViewer must add that entry before a pick can
// have any effect.
constexpr const char *kClass = "KqzLmRecordViewer";
constexpr LONG kMargin = 6;
constexpr size_t kShowMax = 64 * 1024; // a longer record is shown up to here

struct Viewer {
    LSTSESSION *session = nullptr;
    std::string list, group;
};

std::map<HWND, Viewer> g_viewers;

HWND Ctl(HWND client, ULONG id)
{
    return WinWindowFromID(client, id);
}

std::string Selected(HWND lb)
{
    LONG i = LONGFROMMR(WinSendMsg(lb, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
    // With nothing selected the list box answers LIT_NONE, which is -1 as a SHORT. Read as a LONG
    // it may be 65535 and pass for an index, hence the cast.
    if (static_cast<SHORT>(i) < 0)
        return {};
    char buf[128] = {};
    WinSendMsg(lb, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof buf), MPFROMP(buf));
    return buf;
}

void Fill(HWND lb, const std::vector<std::string> &names)
{
    WinSendMsg(lb, LM_DELETEALL, MPVOID, MPVOID);
    for (const auto &n : names)
        WinSendMsg(lb, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(n.c_str()));
}

// Elements of a list (group empty: all), names only.
std::vector<std::pair<std::string, std::string>> Names(LSTSESSION *s, const std::string &list, const std::string &group)
{
    std::vector<std::pair<std::string, std::string>> out;
    kqz::lm::proto::Request req;
    req.code = kqz::lm::proto::kEnumerate;
    req.list = list;
    req.group = group;
    const kqz::lm::wire::Writer w = kqz::lm::proto::EncodeRequest(req);
    void *answer = nullptr;
    ULONG cb = 0;
    if (LstLCRequest(s, req.code, w.Bytes().data(), static_cast<ULONG>(w.Bytes().size()), &answer, &cb) != NO_ERROR)
        return out;
    kqz::lm::wire::Reader r(answer, cb);
    // If the count cannot be read, n stays 0 and the result is empty. A bad name ends the loop
    // early and keeps the pairs read before it.
    uint32_t n = 0;
    r.U32(n);
    for (uint32_t i = 0; i < n; ++i) {
        std::string_view g, it;
        if (!r.Name(g) || !r.Name(it))
            break;
        out.emplace_back(std::string(g), std::string(it));
    }
    std::free(answer);
    return out;
}

std::vector<std::string> Lists(LSTSESSION *s)
{
    std::vector<std::string> out;
    void *answer = nullptr;
    ULONG cb = 0;
    if (LstLCRequest(s, kqz::lm::proto::kLists, nullptr, 0, &answer, &cb) != NO_ERROR)
        return out;
    kqz::lm::wire::Reader r(answer, cb);
    uint32_t n = 0;
    r.U32(n);
    for (uint32_t i = 0; i < n; ++i) {
        std::string_view name;
        if (!r.Name(name))
            break;
        out.emplace_back(name);
    }
    std::free(answer);
    return out;
}

void ShowRecord(HWND client, Viewer &v, const std::string &item)
{
    std::string text;
    LSTLIST *list = nullptr;
    LSTELEMHANDLE *e = nullptr;
    // The element is addressed by one string, so group "G" and item "I" ask for "G.I".
    std::string key = v.group + "." + item;
    APIRET rc = LstOpenList(v.session, v.list.c_str(), &list);
    if (rc == NO_ERROR)
        rc = LstRetrieveElement(list, 0, key.c_str(), LM_OPT_RETRIEVE, 0, 0, &e);
    if (rc == NO_ERROR) {
        const auto *p = static_cast<const unsigned char *>(LstQueryElementStorage(e));
        ULONG cb = LstQueryElementLength(e);
        char head[160];
        std::snprintf(head, sizeof head, "%s  %s  %u bytes\n\n", v.list.c_str(), key.c_str(), cb);
        text = head + LmlrFormat(p, cb);
        LstLCFreeElement(e);
    } else {
        char msg[64];
        std::snprintf(msg, sizeof msg, "The record cannot be read (%u).", rc);
        text = msg;
    }
    // The list may be open even when the retrieval failed, so closing depends on the pointer and
    // not on rc.
    if (list)
        LstCloseList(list);
    WinSetWindowText(Ctl(client, LMLR_ID_DATA), text.c_str());
}

void OnSelect(HWND client, ULONG id)
{
    auto it = g_viewers.find(client);
    if (it == g_viewers.end())
        return;
    Viewer &v = it->second;
    std::string sel = Selected(Ctl(client, id));
    if (sel.empty())
        return;
    if (id == LMLR_ID_LISTS) {
        v.list = sel;
        // The old group and items belong to the previous list; if kept, picking an item would look
        // it up in the new one.
        v.group.clear();
        // The answer holds one pair per element, so groups repeat. The set folds and sorts them:
        // A.1, A.2 and B.1 give A and B.
        std::set<std::string> groups;
        for (auto &[g, i] : Names(v.session, v.list, ""))
            groups.insert(g);
        Fill(Ctl(client, LMLR_ID_GROUPS), std::vector<std::string>(groups.begin(), groups.end()));
        Fill(Ctl(client, LMLR_ID_ITEMS), {});
        WinSetWindowText(Ctl(client, LMLR_ID_DATA), "");
    } else if (id == LMLR_ID_GROUPS) {
        v.group = sel;
        std::vector<std::string> items;
        for (auto &[g, i] : Names(v.session, v.list, v.group))
            items.push_back(i);
        Fill(Ctl(client, LMLR_ID_ITEMS), items);
        WinSetWindowText(Ctl(client, LMLR_ID_DATA), "");
    } else if (id == LMLR_ID_ITEMS) {
        ShowRecord(client, v, sel);
    }
}

void Layout(HWND client, LONG cx, LONG cy)
{
    // y counts upward from the bottom edge, so top is the lower edge of the list boxes and the
    // text lies under it. For 760 by 480, top is 240, each box is 245 wide and 234 high at x 6,
    // 257 and 508, and the text spans y 6 to 234.
    LONG top = cy / 2;
    LONG w = (cx - 4 * kMargin) / 3;
    LONG h = cy - top - kMargin;
    // Adding k to the first id relies on the three list box ids being consecutive, 101 to 103.
    for (int k = 0; k < 3; ++k)
        WinSetWindowPos(Ctl(client, LMLR_ID_LISTS + k), 0, kMargin + k * (w + kMargin), top, w, h, SWP_MOVE | SWP_SIZE);
    WinSetWindowPos(Ctl(client, LMLR_ID_DATA), 0, kMargin, kMargin, cx - 2 * kMargin, top - 2 * kMargin,
                    SWP_MOVE | SWP_SIZE);
}

MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_CONTROL:
        if (SHORT2FROMMP(mp1) == LN_SELECT)
            OnSelect(hwnd, SHORT1FROMMP(mp1));
        return nullptr;
    case WM_SIZE: Layout(hwnd, SHORT1FROMMP(mp2), SHORT2FROMMP(mp2)); return nullptr;
    case WM_PAINT: {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, &r);
        WinFillRect(hps, &r, CLR_WHITE);
        WinEndPaint(hps);
        return nullptr;
    }
    case WM_DESTROY: g_viewers.erase(hwnd); break;
    default: break;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

} // namespace

std::string LmlrFormat(const unsigned char *p, size_t cb)
{
    std::string out;
    // At 16 bytes a row, a longer record stops after 4096 full rows and gets a closing "..." line.
    // With cb 0 the result is an empty string.
    const size_t n = cb < kShowMax ? cb : kShowMax;
    char line[96];
    for (size_t off = 0; off < n; off += 16) {
        int len = std::snprintf(line, sizeof line, "%08zX ", off);
        std::string hex(line, static_cast<size_t>(len)), txt;
        for (size_t k = 0; k < 16; ++k) {
            if (off + k < n) {
                unsigned char c = p[off + k];
                std::snprintf(line, sizeof line, " %02X", c);
                hex += line;
                // Bytes outside printable ASCII become dots. A raw NUL would also end the text
                // early, since ShowRecord passes it on as a C string.
                txt += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.';
            } else {
                // Pads a short last row so that its text column lines up: with 3 bytes left, 13
                // gaps add 39 blanks.
                hex += "   ";
            }
        }
        out += hex + "  " + txt + "\n";
    }
    if (n < cb)
        out += "...\n";
    return out;
}

HWND LmlrCreateViewer(HAB hab, LSTSESSION *pSession, HWND *phwndClient)
{
    if (phwndClient)
        *phwndClient = 0;
    if (!WinRegisterClass(hab, kClass, ClientProc, CS_SIZEREDRAW, 0))
        return 0;
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON;
    HWND client = 0;
    HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, kClass, "List Manager Records", 0, 0, 0, &client);
    if (!frame || !client)
        return 0;
    g_viewers[client].session = pSession;
    for (ULONG id : {LMLR_ID_LISTS, LMLR_ID_GROUPS, LMLR_ID_ITEMS})
        WinCreateWindow(client, WC_LISTBOX, "", WS_VISIBLE, 0, 0, 10, 10, client, 0, id, nullptr, nullptr);
    WinCreateWindow(client, WC_MLE, "", WS_VISIBLE | MLS_READONLY | MLS_BORDER | MLS_VSCROLL | MLS_HSCROLL, 0, 0, 10,
                    10, client, 0, LMLR_ID_DATA, nullptr, nullptr);
    WinSetWindowPos(frame, 0, 60, 60, 760, 480, SWP_MOVE | SWP_SIZE | SWP_SHOW);
    // The controls were made at 10 by 10; laying them out from the measured client area places
    // them without relying on a WM_SIZE.
    RECTL r{};
    WinQueryWindowRect(client, &r);
    Layout(client, r.xRight - r.xLeft, r.yTop - r.yBottom);
    Fill(Ctl(client, LMLR_ID_LISTS), Lists(pSession));
    if (phwndClient)
        *phwndClient = client;
    return frame;
}
