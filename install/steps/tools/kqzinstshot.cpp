/*
 * Renders the checklist and the device-manager registration, each run as its
 * program and driven as a person would, to OUTPUT_DIR/install-checklist.png
 * (its sections) and OUTPUT_DIR/install-devmgr.png (the registration
 * dialog filled in), and the network table step's dialog with a customised
 * table chosen to OUTPUT_DIR/netcfg-netstep.png. scripts/screenshot runs it on a virtual display with
 * KQZROOT naming a root of its own; KQZ_BIN names the programs' folder.
 *
 *   kqzinstshot OUTPUT_DIR
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "kqz/kqzroot.h"
#include "kqz/win_menu.h"
#include "kqzinstep.h"
#include "kqzvarpool.h"
#include "runkit.h"

namespace {

namespace fs = std::filesystem;
namespace kit = kqz::runkit;

bool Checklist(const std::string &bin, const std::string &out)
{
    std::thread run([&] { kqz::instep::RunProgram({bin + "/KQZCKLST"}, {"KQZWINDRIVER=1"}); });
    HWND dlg = kit::FindShown(3760);
    bool ok = false;
    if (dlg) {
        WinDrvClick(kit::ControlOf(dlg, 118), 0, 0, WDRV_CLICK_LINE);
        ok = WinDrvGrab(dlg, (out + "/install-checklist.png").c_str()) == NO_ERROR;
        WinDrvClick(kit::ControlOf(dlg, 3762), WDRV_CENTRE, WDRV_CENTRE, 0);
    }
    run.join();
    return ok;
}

bool DeviceManager(const std::string &bin, const std::string &out)
{
    std::string root = KqzRootDir();
    for (const char *d : {"DRIVES/C", "DRIVES/E", "MODULES"})
        fs::create_directories(root + "/" + d);
    std::string module = root + "/MODULES/MYDM.so";
    std::error_code ec;
    fs::copy_file(bin + "/../DLL/KQZOINRS.so", module, fs::copy_options::overwrite_existing, ec);
    std::thread run([&] { kqz::instep::RunProgram({bin + "/KQZOINDM"}, {"KQZWINDRIVER=1"}); });
    WDRVBOX files = kit::WaitForBox([](const WDRVBOX &b) { return b.fDialog && b.idWindow != 2000; });
    bool ok = false;
    if (files.hwnd && WinDrvType(files.hwnd, (module + "{Enter}").c_str()) == NO_ERROR) {
        if (HWND dlg = kit::FindShown(2000)) {
            WinDrvType(kit::ControlOf(dlg, 2007), "OBJSRV1");
            WinDrvType(kit::ControlOf(dlg, 2002), "My device manager");
            WinDrvClick(kit::ControlOf(dlg, 2003), 0, 0, WDRV_CLICK_LINE);
            WinDrvClick(kit::ControlOf(dlg, 2003), 0, 1, WDRV_CLICK_LINE);
            ok = WinDrvGrab(dlg, (out + "/install-devmgr.png").c_str()) == NO_ERROR;
            WinDrvChooseMenu(dlg, SC_CLOSE);
        }
    }
    run.join();
    return ok;
}

bool NetworkTable(const std::string &bin, const std::string &out)
{
    const std::string root = KqzRootDir();
    putvar("QJVIFILEDIR", root.c_str());
    putvar("KQZNTACTION", "CUSTOM");
    putvar("KQZLANGUAGE", "ENU");
    std::thread run([&] { kqz::instep::RunProgram({bin + "/NETSTEP"}, {"KQZWINDRIVER=1"}); });
    bool ok = false;
    if (HWND dlg = kit::FindShown(3100)) {
        WinDrvType(kit::ControlOf(dlg, 3101), "/srv/network/NET1.CFG");
        ok = WinDrvGrab(dlg, (out + "/netcfg-netstep.png").c_str()) == NO_ERROR;
        WinDrvType(dlg, "{Esc}");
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
    // The programs grab in their own folders: the pictures' folder by its full path.
    std::string out = fs::absolute(argv[1]).string();
    bool ok = Checklist(bin, out);
    ok = DeviceManager(bin, out) && ok;
    ok = NetworkTable(bin, out) && ok;
    return ok ? 0 : 1;
}
