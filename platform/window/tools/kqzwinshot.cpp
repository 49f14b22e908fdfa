/*
 * Renders windows of the layer to PNG files, for a person to look at: the
 * test dialog with one of every control, and the two server logo windows.
 * Run it on a display (Xvfb for a headless machine):
 *
 *   kqzwinshot OUTPUT_DIR
 */
#include <unistd.h>

#include <QImage>
#include <QWidget>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "kqz/dos_proc.h"
#include "kqz/win.h"
#include "winimpl.h"

namespace {

using Entry = USHORT (*)(ULONG);

MRESULT PictureProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_PAINT) {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, &r);
        WinFillRect(hps, &r, CLR_WHITE);
        GpiSetColor(hps, CLR_BLUE);
        POINTL a{4, 4}, b{r.xRight - 5, r.yTop - 5}, t{12, r.yTop / 2};
        GpiMove(hps, &a);
        GpiBox(hps, DRO_OUTLINE, &b, 0, 0);
        GpiCharStringAt(hps, &t, 7, "Drawing");
        WinEndPaint(hps);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

MRESULT ControlsProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_INITDLG) {
        WinSetDlgItemText(hwnd, 202, "Quarterly report");
        WinSendDlgItemMsg(hwnd, 204, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
        WinSendDlgItemMsg(hwnd, 205, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
        for (const char *t : {"Invoices", "Contracts", "Letters"})
            WinSendDlgItemMsg(hwnd, 208, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), MPFROMP(t));
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

HWND WaitVisible(ULONG id)
{
    for (int i = 0; i < 1000; ++i) {
        if (HWND h = WinWindowFromID(HWND_DESKTOP, id); h && WinIsWindowVisible(h))
            return h;
        usleep(5000);
    }
    return 0;
}

bool Shoot(HWND h, const std::string &path)
{
    usleep(500000);  // lets the owner thread paint
    bool ok = false;
    kqz::win::gui::CallOnGui([&] {
        if (QWidget *w = kqz::win::gui::WidgetOf(h))
            ok = w->grab().save(QString::fromStdString(path), "PNG");
    });
    printf("%s: %s\n", path.c_str(), ok ? "written" : "FAILED");
    return ok;
}

// Runs fn on a thread with its own queue, shoots dialog id, then ends the dialog.
bool ShootDialog(ULONG id, const std::string &path, const std::function<void()> &fn)
{
    std::thread t([&] {
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        fn();
        WinDestroyMsgQueue(hmq);
    });
    HWND dlg = WaitVisible(id);
    bool ok = dlg && Shoot(dlg, path);
    if (dlg)
        WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_OK), MPFROM2SHORT(CMDSRC_OTHER, FALSE));
    t.join();
    return ok;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: kqzwinshot OUTPUT_DIR\n");
        return 2;
    }
    std::string dir = argv[1];
    bool ok = true;
    char fail[64];
    HMODULE res = 0;
    if (DosLoadModule(fail, sizeof fail, "kqzwt_res", &res) == NO_ERROR) {
        ok &= ShootDialog(200, dir + "/controls-dialog.png", [&] {
            WinRegisterClass(WinInitialize(0), "TestPicture", PictureProc, CS_SIZEREDRAW, 0);
            WinDlgBox(HWND_DESKTOP, HWND_DESKTOP, ControlsProc, res, 200, nullptr);
        });
        // A standard frame with a menu bar from the same module and a client that draws.
        HAB hab = WinInitialize(0);
        HMQ hmq = WinCreateMsgQueue(hab, 0);
        ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MENU;
        HWND client = 0;
        HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, "TestPicture", "Documents", 0, res, 300, &client);
        WinSetWindowPos(frame, 0, 100, 100, 420, 240, SWP_MOVE | SWP_SIZE | SWP_SHOW);
        QMSG q;
        for (int i = 0; i < 100; ++i) {
            while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
                WinDispatchMsg(hab, &q);
            usleep(5000);
        }
        ok &= Shoot(frame, dir + "/frame-with-menu.png");
        WinDestroyWindow(frame);
        WinDestroyMsgQueue(hmq);
        DosFreeModule(res);
    } else {
        fprintf(stderr, "kqzwinshot: the test resource module kqzwt_res is not built\n");
        ok = false;
    }
    ok &= ShootDialog(4711, dir + "/message-box.png", [] {
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP,
                      "The item is in use by another user.\nDo you want to open it to read only?", "Open Item", 4711,
                      MB_YESNO | MB_DEFBUTTON2 | MB_WARNING | MB_HELP | MB_MOVEABLE);
    });
    for (auto [mod, entry, file] : {std::tuple{"KQZOLLLO", "LLsDisplayLogo", "logo-library-server.png"},
                                    std::tuple{"KQZOLBLO", "LbsDisplayLogo", "logo-object-server.png"}}) {
        HMODULE h = 0;
        PFN pfn = nullptr;
        if (DosLoadModule(fail, sizeof fail, mod, &h) != NO_ERROR || DosQueryProcAddr(h, 0, entry, &pfn) != NO_ERROR) {
            fprintf(stderr, "kqzwinshot: cannot load %s\n", mod);
            ok = false;
            continue;
        }
        auto display = reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(pfn));
        ok &= ShootDialog(112, dir + "/" + file, [&] { display(1); });
        DosFreeModule(h);
    }
    return ok ? 0 : 1;
}
