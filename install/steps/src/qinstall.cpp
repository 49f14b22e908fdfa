/*
 * QINSTALL [arguments...]: the install launcher of an installation image.
 *
 * One copy runs at a time (the event semaphore "\SEM32\QM_LANG_INST_TASK_SEM"
 * of the root's namespace). From the root's record "kqzoinst.ini" it tells a
 * new installation from an update (launch.h), asks the language when no
 * earlier one is known, and starts our installer QJVINST with the image's
 * language folder as its source. The image is the folder that holds the
 * launcher's BIN folder; the installer is the image's BIN/QJVINST, else the
 * root's.
 *
 * The launcher stays until the installer ends, so that the pool it made
 * (the values it stored for the installer) lasts the whole installation and
 * a second launcher meanwhile ends at once. It relies on nothing the
 * installer returns.
 *
 * Exit codes: 0 (also when the user cancels or the installer cannot be
 * started); 1 when another copy runs; 8962 when the window system cannot start.
 */
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "kqz/dos.h"
#include "kqz/win.h"
#include "kqzinstparse.h"
#include "kqzinstep.h"
#include "kqzvarpool.h"
#include "launch.h"

namespace {

namespace launch = kqz::launch;

constexpr int kExitOk = 0;
constexpr int kExitOtherCopy = 1;
constexpr int kExitNoWindows = 8962;

constexpr const char *kSemaphore = "\\SEM32\\QM_LANG_INST_TASK_SEM";
constexpr const char *kClass = "QM_NLV_SELECTION";
constexpr const char *kTitle = "INSTALL.EXE";
constexpr const char *kRecord = "kqzoinst.ini";
constexpr const char *kInstaller = "QJVINST";
constexpr const char *kCaption = "Install Error";
constexpr ULONG kStartCommand = WM_USER + 1;
constexpr ULONG kDlgLanguage = 101;
constexpr ULONG kFirstLanguageButton = 110;
// Window ids of the launcher's two boxes (an unattended run answers them by these).
constexpr ULONG kBoxNoRecord = 1;
constexpr ULONG kBoxWrongLevel = 2;
constexpr size_t kRecordLimit = 1u << 20;

struct Launcher {
    std::string image;
    std::vector<std::string> arguments;
    PID installer = 0;
};
Launcher g_launcher;

bool IsFolder(const std::string &p)
{
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string &p)
{
    struct stat st {};
    return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

MRESULT LanguageDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *language = static_cast<int *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG: {
        language = static_cast<int *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(hwnd, QWL_USER, language);
        ULONG id = kFirstLanguageButton + static_cast<ULONG>(*language);
        WinSendDlgItemMsg(hwnd, id, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
        WinSetFocus(HWND_DESKTOP, WinWindowFromID(hwnd, id));
        return MRFROMSHORT(TRUE); // the focus is set
    }
    case WM_CONTROL: {
        ULONG id = SHORT1FROMMP(mp1);
        if (language && SHORT2FROMMP(mp1) == BN_CLICKED && id >= kFirstLanguageButton &&
            id < kFirstLanguageButton + launch::kLanguageCount)
            *language = static_cast<int>(id - kFirstLanguageButton);
        return nullptr;
    }
    case WM_COMMAND: WinDismissDlg(hwnd, SHORT1FROMMP(mp1) == DID_OK ? DID_OK : DID_CANCEL); return nullptr;
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

void Box(HWND owner, const char *text, ULONG id)
{
    WinMessageBox(HWND_DESKTOP, owner, text, kCaption, id, MB_CANCEL | MB_ERROR | MB_MOVEABLE);
}

void Start(HWND hwnd)
{
    const char *rootEnv = std::getenv("KQZROOT");
    std::optional<std::string> root;
    if (rootEnv && *rootEnv)
        root = rootEnv;
    bool exists = false;
    std::optional<std::string> record;
    if (root) {
        std::string path = *root + "/" + kRecord;
        std::string text;
        auto st = kqz::inst::ReadInstallText(path.c_str(), kRecordLimit, false, text);
        exists = st != kqz::inst::TextStatus::NotFound;
        if (st == kqz::inst::TextStatus::Ok)
            record = text;
    }
    launch::Decision d = launch::Decide(root, exists, record);
    // The root's values are stored before the record is judged, as the
    // installer of a new installation needs them too; failures do not matter.
    for (const auto &[name, value] : d.stores)
        putvar(name.c_str(), value.c_str());
    if (d.outcome == launch::Outcome::NoRecord) {
        Box(hwnd, "Could not find kqzoinst.ini file.", kBoxNoRecord);
        return;
    }
    if (d.outcome == launch::Outcome::WrongLevel) {
        Box(hwnd, "A previous version of the Quillmere was detected, but the version is not correct.", kBoxWrongLevel);
        return;
    }
    int language = d.language;
    if (d.outcome == launch::Outcome::New && d.askLanguage &&
        WinDlgBox(HWND_DESKTOP, hwnd, LanguageDlgProc, 0, kDlgLanguage, &language) != DID_OK)
        return;
    std::string source = g_launcher.image + "/" + launch::kCodes[language];
    if (!IsFolder(source))
        source = g_launcher.image;
    if (chdir(source.c_str()) != 0)
        source = g_launcher.image;

    std::vector<std::string> args = launch::InstallerArguments(d, source, root, g_launcher.arguments);
    std::string program = g_launcher.image + "/BIN/" + kInstaller;
    if (!IsFile(program))
        program = root ? *root + "/BIN/" + kInstaller : std::string(kInstaller);
    std::vector<const char *> argv;
    for (const auto &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    char failed[260] = "";
    RESULTCODES res{};
    if (DosExecPgm(failed, sizeof failed, EXEC_ASYNC, argv.data(), nullptr, &res, program.c_str()) == NO_ERROR)
        g_launcher.installer = static_cast<PID>(res.codeTerminate);
}

MRESULT LauncherWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == kStartCommand) {
        Start(hwnd);
        WinPostMsg(hwnd, WM_CLOSE, MPVOID, MPVOID);
        return nullptr;
    }
    return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

} // namespace

int main(int argc, char **argv)
{
    HEV hev = 0;
    if (DosCreateEventSem(kSemaphore, &hev, 0, FALSE) != NO_ERROR)
        return kExitOtherCopy;
    g_launcher.image = kqz::instep::ImageFolder();
    for (int i = 1; i < argc; ++i)
        g_launcher.arguments.emplace_back(argv[i]);

    {
        kqz::instep::ProgramWindow window;
        if (const char *failed = kqz::instep::StartProgramWindow(window, kClass, LauncherWndProc, kTitle, false)) {
            std::printf(failed, static_cast<long>(kExitNoWindows));
            return kExitNoWindows;
        }
        WinPostMsg(window.client, kStartCommand, MPVOID, MPVOID);
        kqz::instep::RunMessageLoop(window);
    }

    if (g_launcher.installer) {
        RESULTCODES res{};
        PID ended = 0;
        DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &ended, g_launcher.installer);
    }
    DosCloseEventSem(hev);
    return kExitOk;
}
