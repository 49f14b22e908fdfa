/*
 * Renders the attended installation's windows from a real run, for
 * scripts/screenshot: the launcher's language dialog
 * (OUTPUT_DIR/install-language.png), the installer's window with its steps
 * part-way (install-installer.png), the library bind's waiting dialog
 * (install-bind.png) and the database check's (install-verify.png). The
 * launcher installs the build's image into a fresh root, walked as a person
 * would; the bind and the check programs of that root are held a few seconds
 * before they start, so that their dialogs are still up when grabbed.
 *
 *   kqzwholeshot OUTPUT_DIR   (on a display)
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "imagekit.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"
#include "runkit.h"

namespace {

namespace fs = std::filesystem;
namespace kit = kqz::imagekit;
namespace run = kqz::runkit;

// Windows of the programs and the controls a person uses in them.
constexpr ULONG kLanguage = 101, kInstaller = 100, kInstallerStatus = 102;
constexpr ULONG kPasswords = 110, kPasswordFields[] = {111, 112, 113, 114};
constexpr ULONG kProductLanguage = 401;
constexpr ULONG kSampleData = 4676;
constexpr ULONG kDatabase = 257, kObjectField = 267, kDriveField = 265, kCommentField = 266, kCreate = 263;
constexpr ULONG kBindWaiting = 2201, kVerifyWaiting = 5020;
constexpr ULONG kNodeChoice = 4200, kNetworkTable = 3100, kDefaultTable = 3103, kNetworkTableOk = 3109;
constexpr ULONG kChecklist = 3760, kChecklistClose = 3762;
constexpr const char *kComplete = "The installation is complete.";
// The programs behind the two waiting dialogs, and how long they are held.
constexpr const char *kHeldPrograms[] = {"KQZOLLBN", "kqzoinmk"};
constexpr int kHoldSeconds = 3;
// Grabbed once the first dots of the waiting line are drawn.
constexpr auto kSettle = std::chrono::milliseconds(2300);

bool Click(HWND dlg, ULONG id)
{
    return WinDrvClick(run::ControlOf(dlg, id), WDRV_CENTRE, WDRV_CENTRE, 0) == NO_ERROR;
}

bool Type(HWND field, const std::string &text)
{
    std::string keys = "{End}";
    for (size_t i = 0, n = std::string(kit::Info(field).szText).size(); i < n; ++i)
        keys += "{Back}";
    return WinDrvType(field, (keys + text).c_str()) == NO_ERROR;
}

bool Answer(ULONG box, ULONG button)
{
    WDRVBOX b = run::WaitForBox([box](const WDRVBOX &w) { return !w.fDialog && w.idWindow == box && w.fOpen; });
    return b.hwnd && WinDrvAnswerBox(b.hwnd, button) == NO_ERROR;
}

bool Grab(HWND h, const std::string &file)
{
    bool ok = h && WinDrvGrab(h, file.c_str()) == NO_ERROR;
    if (!ok)
        std::fprintf(stderr, "kqzwholeshot: %s not grabbed\n", file.c_str());
    return ok;
}

// A client window's frame, with its title bar; the window itself when it has none.
HWND FrameOf(HWND h)
{
    const WDRVINFO info = kit::Info(h);
    return info.hwndParent ? info.hwndParent : h;
}

// The installed program moved aside and a script in its place that waits, then runs it.
bool Hold(const std::string &root, const char *program)
{
    const std::string path = root + "/BIN/" + program, real = path + ".held";
    std::error_code ec;
    fs::rename(path, real, ec);
    if (ec)
        return false;
    run::WriteAll(path, "#!/bin/sh\nsleep " + std::to_string(kHoldSeconds) + "\nexec \"" + real + "\" \"$@\"\n", 0700);
    return true;
}

bool Walk(kit::Started &running, const std::string &target, const std::string &work, const std::string &out)
{
    const std::vector<std::string> env{"KQZODBNAME=OBJDB", "KQZOSVOLDRIVE=E", "KQZOSVOLLABEL=VOL1", "KQZOSSTAGEDRIVE=S",
                                       "KQZ_PRINTER=" + work + "/checklist.pdf"};
    PID pid = running.Start(KQZ_QINSTALL, {"/T=" + target}, env);
    if (!pid)
        return false;
    // Without a root the launcher lives in the build's namespace; so does the driver, at first.
    HWND lang = run::FindShown(kLanguage);
    bool ok = Grab(lang, out + "/install-language.png");
    if (!lang || !Click(lang, DID_OK))
        return false;

    setenv("KQZROOT", target.c_str(), 1);
    HWND pw = run::FindShown(kPasswords);
    if (!pw)
        return false;
    const std::string drawn = std::to_string(std::chrono::steady_clock::now().time_since_epoch().count() % 1000000);
    for (size_t i = 0; i < 4; ++i)
        Type(run::ControlOf(pw, kPasswordFields[i]), (i < 2 ? "p" : "a") + drawn);
    Click(pw, DID_OK);
    HWND win = run::FindShown(kInstaller);
    HWND product = run::FindShown(kProductLanguage);
    if (!win || !product)
        return false;
    // The image is laid out by now: the steps to come run the root's programs.
    for (const char *program : kHeldPrograms)
        ok = Hold(target, program) && ok;
    Click(product, DID_OK);

    if (!Answer(kSampleData, MBID_NO))
        return false;
    HWND db = run::FindShown(kDatabase);
    if (!db || !Type(run::ControlOf(db, kObjectField), "objdb") || !Type(run::ControlOf(db, kDriveField), "c") ||
        !Type(run::ControlOf(db, kCommentField), "the first library") || !Click(db, kCreate))
        return false;
    HWND bind = run::FindShown(kBindWaiting);
    std::this_thread::sleep_for(kSettle);
    ok = Grab(bind, out + "/install-bind.png") && ok;
    HWND verify = run::FindShown(kVerifyWaiting);
    std::this_thread::sleep_for(kSettle);
    ok = Grab(verify, out + "/install-verify.png") && ok;
    ok = Grab(FrameOf(win), out + "/install-installer.png") && ok;

    // No APPC node for this machine; the product's default network table.
    HWND node = run::FindShown(kNodeChoice);
    if (!node || !Click(node, DID_CANCEL))
        return false;
    HWND table = run::FindShown(kNetworkTable);
    if (!table || !Click(table, kDefaultTable) || !Click(table, kNetworkTableOk))
        return false;

    HWND list = run::FindShown(kChecklist);
    if (!list || !Click(list, kChecklistClose))
        return false;
    HWND status = run::ControlOf(win, kInstallerStatus);
    for (int i = 0; i < 600 && run::TextOf(status) != kComplete; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (run::TextOf(status) != kComplete) {
        std::fprintf(stderr, "kqzwholeshot: the installation did not complete: %s\n", run::TextOf(status).c_str());
        return false;
    }
    Click(win, DID_OK);
    return running.Wait(pid) == 0 && ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    // The programs grab in their own folders: the pictures' folder by its full path.
    const std::string out = fs::absolute(argv[1]).string();
    for (const char *s : {"KQZROOT", "KQZBOXANSWERS", "KQZ_LIBDB_PG", "KQZ_LIBDB_SCHEMA", "KQZ_OBJDB_PG",
                          "KQZ_OBJDB_SCHEMA", "KQZ_INIT_PUBLIC_PASSWORD", "KQZ_INIT_ADMIN_PASSWORD"})
        unsetenv(s);
    const std::string work = kit::FreshFolder("kqzwholeshot");
    if (work.empty())
        return 1;
    const std::string target = work + "/root";
    bool ok = false;
    {
        kit::Started running;
        ok = Walk(running, target, work, out);
    }
    kit::RemoveWork(target, work);
    return ok ? 0 : 1;
}
