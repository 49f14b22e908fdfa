/*
 * Renders the network configuration editor, run as its program and driven as
 * a person would, with a real configuration open: OUTPUT_DIR/netcfg-main.png
 * (the main window), netcfg-node.png (the open-node dialog of SERVER1),
 * netcfg-relations.png (clients to their configuration server) and
 * netcfg-timeouts.png (the session time-outs). scripts/screenshot runs it on
 * a virtual display with KQZROOT naming a root of its own; KQZ_BIN names the
 * programs' folder.
 *
 *   kqznetcfshot OUTPUT_DIR
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "kqz/kqzroot.h"
#include "kqz/win_menu.h"
#include "kqzinstep.h"
#include "kqzutnc.h"
#include "runkit.h"

namespace {

namespace fs = std::filesystem;
namespace kit = kqz::runkit;

constexpr ULONG kCmdOpen = 24;

// Fills one node record from zeroed memory, so fields not set here stay 0. snprintf cuts a string
// that is too long for its field and still ends it with a null.
NODESTRUCT Node(const char *nick, bool client, bool cs, const char *ls, const char *os, const char *host)
{
    NODESTRUCT n{};
    std::snprintf(n.szNickName, sizeof n.szNickName, "%s", nick);
    n.fClient = n.fCacheLocal = client;
    n.fConfigServer = cs;
    std::snprintf(n.szLibServerName, sizeof n.szLibServerName, "%s", ls);
    std::snprintf(n.szObjServerName, sizeof n.szObjServerName, "%s", os);
    n.Protocol = PROTOCOL_SOCKETS;
    std::snprintf(n.szHostname, sizeof n.szHostname, "%s", host);
    // Only a pure client gets an empty port: SERVER1 (client false, cs true) gets "23788", CLIENT1
    // (client true, cs false) gets "".
    std::snprintf(n.szPort, sizeof n.szPort, "%s", client && !cs ? "" : "23788");
    return n;
}

// Builds the sample configuration in this process's own tables through the NetConfig calls and
// saves it to path; the editor, a separate program, sees it only through that file.
bool WriteConfiguration(const std::string &path)
{
    NetConfigDeleteALL();
    NODESTRUCT nodes[] = {Node("SERVER1", false, true, "LIBSRV1", "OBJSRV1", "server1.example"),
                          Node("CLIENT1", true, false, "", "", ""), Node("CLIENT2", true, false, "", "", "")};
    for (const NODESTRUCT &n : nodes)
        if (NetConfigAddNode(&n, TRUE) != 0)
            return false;
    // CLIENT1 is tied to SERVER1, which also serves as its own configuration server and library
    // server; CLIENT2 is left without a relation.
    CSRELATIONSTRUCT c{"CLIENT1", "SERVER1"};
    LSTOCSSTRUCT l{"SERVER1", "SERVER1"};
    OSTOLSSTRUCT o{"SERVER1", "SERVER1"};
    // The chain stops at the first call that does not return 0, so the file is saved only when
    // every definition before it was accepted.
    bool ok = NetConfigDefineClientToCS(&c, TRUE) == 0 && NetConfigDefineLSToCS(&l, TRUE) == 0 &&
              NetConfigDefineOSToLS(&o, TRUE) == 0 && NetConfigSetTM(3000, 30000, 10000) == 0 &&
              NetConfigSave(path.c_str()) == 0;
    NetConfigDeleteALL();
    return ok;
}

void Settle()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
}

// Opens an object of the container with a double click: its dialog.
HWND OpenObject(HWND cnr, LONG line, ULONG dialog)
{
    WinDrvClick(cnr, 0, line, WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE);
    HWND dlg = 0;
    WinDrvFindWindow(0, "#1", dialog, nullptr, WDRV_VISIBLE_ONLY, 10000, &dlg);
    return dlg;
}

// A zero handle, as OpenObject returns when no dialog came up, is reported like a failed grab and
// never reaches WinDrvGrab.
bool Grab(HWND h, const std::string &file)
{
    Settle();
    bool ok = h && WinDrvGrab(h, file.c_str()) == NO_ERROR;
    if (!ok)
        std::fprintf(stderr, "kqznetcfshot: %s not taken\n", file.c_str());
    return ok;
}

bool Editor(const std::string &bin, const std::string &out)
{
    std::string cfg = std::string(KqzRootDir()) + "/NET1.CFG";
    if (!WriteConfiguration(cfg))
        return false;
    // RunProgram waits for the editor to end, so it needs a thread of its own while this one
    // drives the windows. The lambda holds bin by reference, which stays valid because the thread
    // is joined before the function returns.
    std::thread run([&] { kqz::instep::RunProgram({bin + "/KQZNETCF"}, {"KQZWINDRIVER=1"}); });
    HWND frame = 0, cnr = 0;
    bool ok = WinDrvFindWindow(0, "#1", WDRV_ANY_ID, "Network Configuration - ", WDRV_TITLE_PREFIX, 20000, &frame) ==
                  NO_ERROR &&
              WinDrvControl(frame, 200, &cnr) == NO_ERROR;
    if (ok) {
        WinDrvChooseMenu(frame, kCmdOpen);
        // The file dialog is recognised as a dialog whose window id is 0.
        WDRVBOX files = kit::WaitForBox([](const WDRVBOX &b) { return b.fDialog && b.idWindow == 0; });
        Settle();
        ok = files.hwnd && WinDrvType(files.hwnd, "NET1.CFG{Enter}") == NO_ERROR;
        Settle();
        WinDrvClick(cnr, 0, 1, WDRV_CLICK_LINE);
        // Grab stands to the left of && here and below, so a failure earlier in the run does not
        // keep later pictures from being taken.
        ok = Grab(frame, out + "/netcfg-main.png") && ok;

        HWND dlg = OpenObject(cnr, 1, 420);
        if (dlg) {
            // SERVER1 is the oldest node: the last of the nickname list.
            HWND nick = kit::ControlOf(dlg, 421);
            WinDrvClick(nick, WDRV_CENTRE, WDRV_CENTRE, 0);
            // The nodes were added as SERVER1, CLIENT1, CLIENT2; with the newest first, SERVER1 is
            // the third entry.
            WinDrvType(nick, "{Down}{Down}");
            ok = Grab(dlg, out + "/netcfg-node.png") && ok;
            WinDrvClick(kit::ControlOf(dlg, 507), WDRV_CENTRE, WDRV_CENTRE, 0);
        }
        Settle();
        dlg = OpenObject(cnr, 3, 200);
        if (dlg) {
            WinDrvClick(kit::ControlOf(dlg, 209), 0, 0, WDRV_CLICK_LINE);
            ok = Grab(dlg, out + "/netcfg-relations.png") && ok;
            WinDrvClick(kit::ControlOf(dlg, 507), WDRV_CENTRE, WDRV_CENTRE, 0);
        }
        Settle();
        dlg = OpenObject(cnr, 6, 601);
        if (dlg) {
            ok = Grab(dlg, out + "/netcfg-timeouts.png") && ok;
            WinDrvClick(kit::ControlOf(dlg, 507), WDRV_CENTRE, WDRV_CENTRE, 0);
        }
        Settle();
        // Closing the main window lets the editor end; the join below blocks until it has.
        WinDrvChooseMenu(frame, SC_CLOSE);
    }
    run.join();
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    const char *bin = std::getenv("KQZ_BIN");
    if (argc != 2 || !bin) {
        std::fprintf(stderr, "usage: KQZ_BIN=DIR %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    // Made absolute so that the pictures' place does not depend on the current folder of whichever
    // program writes them.
    std::string out = fs::absolute(argv[1]).string();
    return Editor(bin, out) ? 0 : 1;
}
