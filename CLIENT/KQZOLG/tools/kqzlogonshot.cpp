/*
 * Renders the logon module's windows against a running library (the kit's
 * system with the sample library loaded; KQZROOT names its root) to PNG
 * files in OUTPUT_DIR, as a person sees them: the logon dialog 2500 with the
 * workstation's library servers (client-logon.png), error 6733 over it after
 * a wrong password (client-error-box.png), and the password-change dialog
 * 2502 of a clerk (client-password-change.png). scripts/screenshot runs it
 * on a virtual display. The clerk's password comes from
 * KQZ_SAMPLE_CLERK1_PASSWORD and is typed, never shown.
 *
 *   kqzlogonshot OUTPUT_DIR
 */
#include "kqzolg.h"
#include "shot.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

namespace {

void Type(HWND dlg, ULONG field, const char *text)
{
    WinSetDlgItemText(dlg, field, text);
    WinSendMsg(dlg, WM_CHAR, MPFROMSHORT(KC_CHAR), MPFROM2SHORT('x', 0));
}

void Press(HWND dlg, ULONG button)
{
    WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(button), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
}

} // namespace

int main(int argc, char **argv)
{
    std::string out;
    if (!kqz::win::shot::OutputDir(argc, argv, "kqzlogonshot", out))
        return 2;
    const char *clerkPw = std::getenv("KQZ_SAMPLE_CLERK1_PASSWORD");
    if (!clerkPw || !*clerkPw) {
        std::fprintf(stderr, "kqzlogonshot: KQZ_SAMPLE_CLERK1_PASSWORD is not set\n");
        return 2;
    }
    unsetenv("KQZBOXANSWERS"); // the boxes wait for the shots
    HAB hab = WinInitialize(0);
    HMQ hmq = WinCreateMsgQueue(hab, 0);
    ULONG fl = FCF_TITLEBAR;
    HWND owner = WinCreateStdWindow(HWND_DESKTOP, 0, &fl, nullptr, "Document Imaging Client", 0, 0, 0, nullptr);
    LOGONSTRUCT rec{};
    rec.hwndOwner = owner;
    std::strcpy(rec.szCaption, "Document Imaging Client - Logon");
    std::strcpy(rec.szHelpLibs, "KQZODAMS.HLP");
    std::strcpy(rec.szUserID, "KQZADMIN");
    std::strcpy(rec.szServer, "LIBSYS");
    rec.ulSessionType = 2;
    bool ok = true;
    std::thread person([&] {
        using namespace kqz::win::shot;
        HWND dlg = WaitVisible(2500);
        if (!dlg) {
            ok = false;
            return;
        }
        Type(dlg, 25012, "WRONGPW");
        ok = Shoot(dlg, out + "/client-logon.png") && ok;
        Press(dlg, 25014);
        if (HWND box = WaitVisible(6733)) {
            ok = Shoot(box, out + "/client-error-box.png") && ok;
            WinPostMsg(box, WM_COMMAND, MPFROMSHORT(MBID_OK), MPFROM2SHORT(CMDSRC_PUSHBUTTON, FALSE));
        } else {
            ok = false;
        }
        DosSleep(500);
        Type(dlg, 25011, "CLERK1");
        Type(dlg, 25012, clerkPw);
        Press(dlg, 25020);
        if (HWND change = WaitVisible(2502)) {
            Type(change, 25021, "NEWPASS1");
            Type(change, 25025, "NEWPASS1");
            ok = Shoot(change, out + "/client-password-change.png") && ok;
            Press(change, 25023);
        } else {
            ok = false;
        }
        DosSleep(300);
        Press(dlg, 25015);
    });
    const ULONG r = Qx3Logon(&rec);
    person.join();
    WinDestroyWindow(owner);
    WinDestroyMsgQueue(hmq);
    WinTerminate(hab);
    return ok && r == 0 && rec.ulSecondaryRC == LG_RC_CANCELLED ? 0 : 1;
}
