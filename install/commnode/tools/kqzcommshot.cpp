/*
 * Renders the node configuration's two dialogs, run as the program and
 * driven as a person would: OUTPUT_DIR/commnode-choice.png (the choice with
 * the update of an existing configuration chosen) and
 * OUTPUT_DIR/commnode-params.png (the node parameters of an end node typed
 * in). scripts/screenshot runs it on a virtual display with KQZROOT naming
 * a root of its own; KQZ_BIN names the programs' folder.
 *
 *   kqzcommshot OUTPUT_DIR
 */
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "kqz/kqzroot.h"
#include "kqzinstep.h"
#include "runkit.h"

namespace {

namespace fs = std::filesystem;
namespace kit = kqz::runkit;

void Click(HWND dlg, ULONG id)
{
    WinDrvClick(kit::ControlOf(dlg, id), WDRV_CENTRE, WDRV_CENTRE, 0);
}

} // namespace

int main(int argc, char **argv)
{
    const char *bin = std::getenv("KQZ_BIN");
    if (argc != 2 || !bin) {
        std::fprintf(stderr, "usage: KQZ_BIN=DIR %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string out = fs::absolute(argv[1]).string();
    const std::string lib = std::string(KqzRootDir()) + "/TQLIB";
    fs::create_directories(lib);
    for (const char *name : {"BRANCH01", "KQZOENDN", "OFFICE"})
        kit::WriteAll(lib + "/" + name + ".CFG", "");
    std::thread run([&] { kqz::instep::RunProgram({std::string(bin) + "/KQZOINCC"}, {"KQZWINDRIVER=1"}); });
    bool ok = false;
    if (HWND choice = kit::FindShown(4200)) {
        Click(choice, 4203);
        WinDrvClick(kit::ControlOf(choice, 4206), 0, 1, WDRV_CLICK_LINE);
        ok = WinDrvGrab(choice, (out + "/commnode-choice.png").c_str()) == NO_ERROR;
        Click(choice, 4202);
        Click(choice, 4207);
        if (HWND node = kit::FindShown(4300)) {
            WinDrvType(kit::ControlOf(node, 4302), "USNET");
            WinDrvType(kit::ControlOf(node, 4304), "CLIENT1");
            WinDrvType(kit::ControlOf(node, 4310), "00001");
            WinDrvType(kit::ControlOf(node, 4318), "7F0000011771");
            ok = WinDrvGrab(node, (out + "/commnode-params.png").c_str()) == NO_ERROR && ok;
            Click(node, 4320);
        } else {
            ok = false;
        }
        Click(choice, 2);
    }
    run.join();
    return ok ? 0 : 1;
}
