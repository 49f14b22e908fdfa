// The program the driver's tests drive from another process. It shows dialog 500 and a
// frame with menu 600, then writes "ready DIALOG FRAME" (the two handles) on standard
// output. Greet (502, or the frame's menu item 611) adds "Hello TEXT" to the list, TEXT
// the field's contents, and asks message box 1234; its answer is added as "answer N".
// A double click on a line of the list writes "entered LINE" into the field. The container
// tells what its user did in the field: "opened NAME (key|mouse)" when a record is entered,
// and its pop-up menu 620 shows for a record's context menu, whose Open writes "popup NAME";
// each end of a pop-up menu the dialog hears of adds "ended ID" to the list.
// The dialog's Cancel (or Escape) ends the program with exit code 7. Posts to the dialog
// from another process hide it (WM_USER + 1), show it (+ 2) and destroy it (+ 3), end the
// program (+ 4), put its container in the details view (+ 5), and watch
// the dialog for a window of the poster's process (+ 6, the window in the first
// parameter, WM_USER + 52 the message) or end that watch (+ 7).
#include <cstddef>
#include <cstdio>
#include <string>

#include "kqz/dos_proc.h"
#include "kqz/win.h"

namespace {

HWND dialog = 0;
HMQ queue = 0;

// A container record with a column of its own.
struct Record {
    RECORDCORE core;
    char *kind;
};
HMODULE resources = 0;
HWND popup = 0;
std::string popupFor; // the record the pop-up menu was asked for

void Tell(const std::string &s)
{
    WinSetWindowText(WinWindowFromID(dialog, 501), s.c_str());
}

std::string NameOf(const RECORDCORE *r)
{
    return r && r->pszIcon ? r->pszIcon : "(none)";
}

void AddLine(const std::string &s)
{
    WinSendMsg(WinWindowFromID(dialog, 503), LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(s.c_str()));
}

void Greet(HWND owner)
{
    char text[64] = "";
    WinQueryWindowText(WinWindowFromID(dialog, 501), sizeof text, text);
    AddLine(std::string("Hello ") + text);
    const std::string body = std::string("KQZ1234I: Greeted ") + text + ".";
    const ULONG answer = WinMessageBox(HWND_DESKTOP, owner, body.c_str(), "Greeting", 1234, MB_OKCANCEL);
    AddLine("answer " + std::to_string(answer));
}

MRESULT DialogProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case WM_USER + 1: WinShowWindow(hwnd, FALSE); return nullptr;
    case WM_USER + 2: WinShowWindow(hwnd, TRUE); return nullptr;
    case WM_USER + 3: WinDestroyWindow(hwnd); return nullptr;
    case WM_USER + 4: WinPostQueueMsg(queue, WM_QUIT, MPVOID, MPVOID); return nullptr;
    case WM_USER + 6: // mp1 a window of another process, to be told of this dialog
        WinWatchWindow(hwnd, HWNDFROMMP(mp1), WM_USER + 52, WW_DESTROYED | WW_SHOWN | WW_HIDDEN);
        return nullptr;
    case WM_USER + 7: WinUnwatchWindow(hwnd, HWNDFROMMP(mp1)); return nullptr;
    case WM_USER + 5: {
        CNRINFO ci{};
        ci.flWindowAttr = CV_DETAIL | CA_DETAILSVIEWTITLES;
        WinSendMsg(WinWindowFromID(hwnd, 508), CM_SETCNRINFO, MPFROMP(&ci), MPFROMLONG(CMA_FLWINDOWATTR));
        return nullptr;
    }
    default: break;
    }
    if (msg == WM_CONTROL && SHORT1FROMMP(mp1) == 503 && SHORT2FROMMP(mp1) == LN_ENTER) {
        // A double click on a line of the list: the field tells which.
        const HWND list = WinWindowFromID(hwnd, 503);
        const LONG at = LONGFROMMR(WinSendMsg(list, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID));
        char line[64] = "";
        WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(at, sizeof line), MPFROMP(line));
        WinSetWindowText(WinWindowFromID(hwnd, 501), (std::string("entered ") + line).c_str());
        return nullptr;
    }
    if (msg == WM_CONTROL && SHORT1FROMMP(mp1) == 508) {
        if (SHORT2FROMMP(mp1) == CN_ENTER) {
            const auto *ne = static_cast<const NOTIFYRECORDENTER *>(PVOIDFROMMP(mp2));
            Tell("opened " + NameOf(ne->pRecord) + (ne->fKey ? " (key)" : " (mouse)"));
        } else if (SHORT2FROMMP(mp1) == CN_CONTEXTMENU) {
            popupFor = NameOf(static_cast<const RECORDCORE *>(PVOIDFROMMP(mp2)));
            const BOOL up = WinPopupMenu(hwnd, hwnd, popup, 20, 20, 0, 0);
            Tell("menu for " + popupFor + (up ? "" : " refused"));
        }
        return nullptr;
    }
    if (msg == WM_MENUEND) {
        AddLine("ended " + std::to_string(SHORT1FROMMP(mp1)));
        return nullptr;
    }
    if (msg == WM_COMMAND) {
        switch (SHORT1FROMMP(mp1)) {
        case 621: Tell("popup " + popupFor); return nullptr;
        case 502: Greet(hwnd); return nullptr;
        case DID_CANCEL: WinPostQueueMsg(queue, WM_QUIT, MPVOID, MPVOID); return nullptr;
        default: break;
        }
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_INITMENU) {
        AddLine("opened " + std::to_string(SHORT1FROMMP(mp1)));
        return nullptr;
    }
    if (msg == WM_COMMAND && SHORT1FROMMP(mp1) == 611) {
        AddLine("menu 611");
        Greet(hwnd);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

} // namespace

int main()
{
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    queue = hmq;
    char fail[256];
    if (DosLoadModule(fail, sizeof fail, "kqzwdrv_res", &resources) != NO_ERROR) {
        std::fprintf(stderr, "no resources: %s\n", fail);
        return 2;
    }
    dialog = WinLoadDlg(HWND_DESKTOP, HWND_DESKTOP, DialogProc, resources, 500, nullptr);
    WinRegisterClass(hab, "KqzDrvClient", ClientProc, 0, 0);
    ULONG fl = FCF_TITLEBAR | FCF_SYSMENU | FCF_MENU;
    HWND client = 0;
    HWND frame =
        WinCreateStdWindow(HWND_DESKTOP, WS_VISIBLE, &fl, "KqzDrvClient", "Driver frame", 0, resources, 600, &client);
    popup = WinLoadMenu(HWND_OBJECT, resources, 620);
    if (!dialog || !frame || !popup)
        return 3;
    // The combination box sorts what it is given; the container shows its records in the
    // order they were put: the third one in front.
    for (const char *fruit : {"Pears", "Apples", "Figs"})
        WinSendMsg(WinWindowFromID(dialog, 507), LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), MPFROMP(fruit));
    static char names[3][16] = {"Search", "Work baskets", "Scan"};
    static char kinds[3][16] = {"container", "list", "profiles"};
    const HWND cnr = WinWindowFromID(dialog, 508);
    // Its details view has the object's name, a hidden column and its kind.
    auto *fi = static_cast<FIELDINFO *>(PVOIDFROMMP(WinSendMsg(cnr, CM_ALLOCDETAILFIELDINFO, MPFROMSHORT(3), MPVOID)));
    static char titles[3][16] = {"Object", "Hidden", "Kind"};
    const size_t offsets[] = {offsetof(Record, core.pszIcon), offsetof(Record, kind), offsetof(Record, kind)};
    int c = 0;
    for (FIELDINFO *f = fi; f; f = f->pNextFieldInfo, ++c) {
        f->flData = CFA_STRING | (c == 1 ? CFA_INVISIBLE : 0);
        f->pTitleData = titles[c];
        f->offStruct = static_cast<ULONG>(offsets[c]);
    }
    FIELDINFOINSERT fii{sizeof fii, reinterpret_cast<PFIELDINFO>(CMA_END), TRUE, 3};
    WinSendMsg(cnr, CM_INSERTDETAILFIELDINFO, MPFROMP(fi), MPFROMP(&fii));
    for (int i = 0; i < 3; ++i) {
        auto *r = static_cast<Record *>(PVOIDFROMMP(
            WinSendMsg(cnr, CM_ALLOCRECORD, MPFROMLONG(sizeof(Record) - sizeof(RECORDCORE)), MPFROMSHORT(1))));
        if (!r)
            return 4;
        r->core.pszIcon = names[i];
        r->kind = kinds[i];
        RECORDINSERT ri{sizeof ri, reinterpret_cast<PRECORDCORE>(i == 2 ? CMA_FIRST : CMA_END), nullptr, TRUE, CMZ_TOP,
                        1};
        WinSendMsg(cnr, CM_INSERTRECORD, MPFROMP(&r->core), MPFROMP(&ri));
    }
    WinShowWindow(dialog, TRUE);
    std::printf("ready %u %u\n", dialog, frame);
    std::fflush(stdout);
    QMSG q;
    while (WinGetMsg(hab, &q, 0, 0, 0))
        WinDispatchMsg(hab, &q);
    WinDestroyWindow(frame);
    WinDestroyWindow(dialog);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return 7;
}
