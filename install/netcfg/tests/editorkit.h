/*
 * Driving the network configuration editor as a person would: the program
 * started in a fresh root under the window layer's test driver, offscreen on
 * a screen of 1024 by 768, its frame, container, dialogs and message boxes
 * found and used through synthesised keys and clicks, and configuration
 * files written and read back through the network configuration interface.
 */
#ifndef KQZ_NETCFG_EDITORKIT_H
#define KQZ_NETCFG_EDITORKIT_H

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kqz/dos.h"
#include "kqz/kqzroot.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"
#include "kqz/win_menu.h"
#include "kqzutnc.h"
#include "runkit.h"

namespace kqz::netcfgkit {

namespace fs = std::filesystem;
namespace kit = kqz::runkit;

// Control ids of the editor's windows.
inline constexpr ULONG kContainer = 200;
inline constexpr ULONG kDlgNewNode = 700, kDlgOpenNode = 420, kDlgClToCs = 200, kDlgLsToCs = 300, kDlgOsToLs = 1202,
                       kDlgLmToCs = 702, kDlgTimeouts = 601;
// The container's lines, in the order the objects are inserted.
inline constexpr ULONG kLineNewNode = 0, kLineOpenNode = 1, kLineLsToCs = 2, kLineClToCs = 3, kLineOsToLs = 4,
                       kLineLmToCs = 5, kLineTimeouts = 6;
// Menu commands.
inline constexpr ULONG kCmdNew = 23, kCmdOpen = 24, kCmdVerify = 28, kCmdSave = 29, kCmdSaveAs = 30;
inline constexpr const char *kTitlePrefix = "Network Configuration - ";

inline NODESTRUCT Node(const char *nick, NODEPLATFORM platform, bool client, bool cs, const char *ls, const char *os,
                       PROTOCOL protocol, const char *host, const char *port)
{
    NODESTRUCT n{};
    std::snprintf(n.szNickName, sizeof n.szNickName, "%s", nick);
    n.enumPlatform = platform;
    n.fClient = n.fCacheLocal = client ? 1 : 0;
    n.fConfigServer = cs ? 1 : 0;
    std::snprintf(n.szLibServerName, sizeof n.szLibServerName, "%s", ls);
    std::snprintf(n.szObjServerName, sizeof n.szObjServerName, "%s", os);
    n.Protocol = protocol;
    std::snprintf(n.szHostname, sizeof n.szHostname, "%s", host);
    std::snprintf(n.szPort, sizeof n.szPort, "%s", port);
    if (protocol == PROTOCOL_KQZNETCF || protocol == PROTOCOL_SOCKETS_KQZNETCF) {
        std::snprintf(n.szNodeName, sizeof n.szNodeName, "%.8s", nick);
        std::snprintf(n.szNetName, sizeof n.szNetName, "USOKV");
    }
    return n;
}

// A configuration file written through the interface, this process's configuration left empty.
inline void WriteConfig(const std::string &path, const std::vector<NODESTRUCT> &nodes,
                        const std::function<void()> &more = {})
{
    NetConfigDeleteALL();
    for (const NODESTRUCT &n : nodes)
        ASSERT_EQ(NetConfigAddNode(&n, TRUE), 0u) << n.szNickName;
    if (more)
        more();
    ASSERT_EQ(NetConfigSave(path.c_str()), 0u);
    NetConfigDeleteALL();
}

// The nodes of a configuration file, newest first (empty when it cannot be read).
inline std::vector<NODESTRUCT> ReadNodes(const std::string &path)
{
    NetConfigDeleteALL();
    std::vector<NODESTRUCT> out;
    if (NetConfigRead(path.c_str()) == 0) {
        PNODESTRUCT *nodes = nullptr;
        uint16_t count = 0;
        if (NetConfigListNodes(&nodes, &count) == 0)
            for (uint16_t i = 0; i < count; ++i)
                out.push_back(*nodes[i]);
        NetConfigFree(nodes, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = kit::FreshFolder("kqznetcf");
        fs::create_directories(root + "/BIN");
        fs::create_directories(root + "/LOG");
        setenv("KQZROOT", root.c_str(), 1);
    }
    void TearDown() override
    {
        if (pid) {
            DosKillProcess(DKP_PROCESSTREE, pid);
            kit::WaitFor(pid);
        }
        NetConfigDeleteALL();
        KqzRemoveRootNamespace();
        unsetenv("KQZROOT");
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Starts the editor and waits for its frame.
    void Start(std::vector<std::string> env = {}, size_t objects = 7)
    {
        env.insert(env.end(), {"KQZWINDRIVER=1", "KQZROOT=" + root,
                               std::string("QT_QPA_PLATFORM=offscreen:configfile=") + KQZ_SCREEN_1024});
        std::vector<const char *> argv{KQZ_KQZNETCF, nullptr}, envp;
        for (auto &e : env)
            envp.push_back(e.c_str());
        envp.push_back(nullptr);
        int fd = open((root + "/err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        int saved = dup(2);
        dup2(fd, 2);
        char failed[260] = "";
        RESULTCODES res{};
        APIRET rc = DosExecPgm(failed, sizeof failed, EXEC_ASYNC, argv.data(), envp.data(), &res, KQZ_KQZNETCF);
        dup2(saved, 2);
        close(saved);
        close(fd);
        ASSERT_EQ(rc, NO_ERROR);
        pid = static_cast<PID>(res.codeTerminate);
        ASSERT_EQ(
            WinDrvFindWindow(0, "#1", WDRV_ANY_ID, kTitlePrefix, WDRV_TITLE_PREFIX | WDRV_VISIBLE_ONLY, 20000, &frame),
            NO_ERROR);
        ASSERT_EQ(WinDrvControl(frame, kContainer, &cnr), NO_ERROR);
        // The objects are in once the container shows them all.
        for (int i = 0; i < 200 && Lines(cnr).size() < objects; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // Waits for the program's end: its whole exit code.
    int64_t WaitEnd()
    {
        int64_t code = kit::WaitFor(pid);
        pid = 0;
        return code;
    }

    static std::vector<std::string> Lines(HWND h)
    {
        char buf[8192];
        ULONG n = 0;
        std::vector<std::string> out;
        if (WinDrvQueryLines(h, buf, sizeof buf, &n) != NO_ERROR)
            return out;
        std::string all(buf);
        for (size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1)
            out.push_back(all.substr(at, nl - at));
        return out;
    }
    std::string Title() { return kit::TextOf(frame); }
    // Selects an object of the container, as a click on it.
    void Select(ULONG line) { ASSERT_EQ(WinDrvClick(cnr, 0, static_cast<LONG>(line), WDRV_CLICK_LINE), NO_ERROR); }
    // Opens an object with a double click: its dialog, once it is shown.
    HWND OpenObject(ULONG line, ULONG dialog)
    {
        EXPECT_EQ(WinDrvClick(cnr, 0, static_cast<LONG>(line), WDRV_CLICK_LINE | WDRV_CLICK_DOUBLE), NO_ERROR);
        // A dialog is a frame of its own: the container shares the id of one of them.
        HWND dlg = 0;
        WinDrvFindWindow(0, "#1", dialog, nullptr, WDRV_VISIBLE_ONLY, 10000, &dlg);
        return dlg;
    }
    static HWND Ctl(HWND dlg, ULONG id) { return kit::ControlOf(dlg, id); }
    static WDRVINFO Info(HWND dlg, ULONG id)
    {
        WDRVINFO info{};
        WinDrvQueryWindow(Ctl(dlg, id), &info);
        return info;
    }
    static bool Enabled(HWND dlg, ULONG id) { return Info(dlg, id).fEnabled; }
    static bool CheckedBox(HWND dlg, ULONG id) { return Info(dlg, id).fChecked; }
    static std::string Field(HWND dlg, ULONG id) { return Info(dlg, id).szText; }
    static void Click(HWND dlg, ULONG id)
    {
        ASSERT_EQ(WinDrvClick(Ctl(dlg, id), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    }
    // Replaces a field's text as a person would: select it all, then type.
    static void Type(HWND dlg, ULONG id, const std::string &text)
    {
        HWND h = Ctl(dlg, id);
        ASSERT_EQ(WinDrvClick(h, WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        ASSERT_EQ(WinDrvType(h, ("{End}{Shift+Home}{Delete}" + text).c_str()), NO_ERROR);
    }
    // Waits until a condition holds (the program handles input on its own thread).
    static bool Eventually(const std::function<bool()> &cond, int ms = 5000)
    {
        for (int i = 0; i < ms / 20; ++i) {
            if (cond())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return cond();
    }
    // The first open message box (not a dialog) with this window id, waited for.
    static WDRVBOX Box(ULONG id)
    {
        return kit::WaitForBox([id](const WDRVBOX &b) { return !b.fDialog && b.idWindow == id; });
    }
    // The first open box that is a file dialog, waited for until its name field holds the pattern.
    static WDRVBOX FileDialog()
    {
        WDRVBOX b = kit::WaitForBox([](const WDRVBOX &x) { return x.fDialog && x.szCaption[0] && x.idWindow == 0; });
        if (b.hwnd)
            Eventually([&] {
                std::string t = kit::TextOf(b.hwnd);
                return t.size() >= 5 && t.compare(t.size() - 5, 5, "*.CFG") == 0;
            });
        return b;
    }
    // Names a file in the open file dialog and confirms it.
    static void ChooseFile(const std::string &name)
    {
        WDRVBOX b = FileDialog();
        ASSERT_NE(b.hwnd, 0u);
        ASSERT_EQ(WinDrvType(b.hwnd, (name + "{Enter}").c_str()), NO_ERROR);
    }
    static void CancelFileDialog()
    {
        WDRVBOX b = FileDialog();
        ASSERT_NE(b.hwnd, 0u);
        ASSERT_EQ(WinDrvAnswerBox(b.hwnd, DID_CANCEL), NO_ERROR);
    }
    void Menu(ULONG id) { ASSERT_EQ(WinDrvChooseMenu(frame, id), NO_ERROR); }
    // The bells the program rang.
    size_t Bells() const
    {
        std::string err = kit::ReadAll(root + "/err.txt");
        return static_cast<size_t>(std::count(err.begin(), err.end(), '\a'));
    }
    std::string Cfg(const char *name) const { return root + "/" + name; }

    std::string root;
    PID pid = 0;
    HWND frame = 0, cnr = 0;
};

} // namespace kqz::netcfgkit

#endif
