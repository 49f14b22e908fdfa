// The editor's frame run in this process, offscreen on a screen of 1024 by
// 768: where it is placed, the seven objects and nothing more, the refused
// drop, and the opening of a configuration file without its dialog.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "kqz/win_container.h"
#include "kqz/win_input.h"
#include "kqznetcf.h"

namespace {

using kqz::netcf::App;

// The screen of 1024 by 768, and message boxes answered at once: set before the window system starts.
const bool kSettings = [] {
    setenv("QT_QPA_PLATFORM", "offscreen:configfile=" KQZ_SCREEN_1024, 1);
    setenv("KQZBOXANSWERS", "", 1);
    return true;
}();

TEST(EditorFrame, PlacedOnTheScreenWithSevenObjectsAndNoDrop)
{
    ASSERT_EQ(CnrInitProg(), 0);
    ASSERT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), 1024);
    ASSERT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN), 768);
    SWP swp{};
    ASSERT_TRUE(WinQueryWindowPos(App().frame, &swp));
    EXPECT_EQ(swp.cx, 665);
    EXPECT_EQ(swp.cy, 480);
    EXPECT_EQ(swp.x, 179);
    EXPECT_EQ(swp.y, 288);

    EXPECT_EQ(App().cnrIconObjs, kqz::netcf::kAllObjects);
    EXPECT_EQ(CnrInsertCnrObj(), -1) << "an eighth object";
    CNRINFO ci{};
    WinSendMsg(App().container, CM_QUERYCNRINFO, MPFROMP(&ci), MPFROMLONG(sizeof ci));
    EXPECT_EQ(ci.cRecords, 7u);

    // Dragging over the container: never a drop, and a bell (on standard error) each time.
    char bellFile[] = "/tmp/kqznetcf-bell-XXXXXX";
    int fd = mkstemp(bellFile);
    ASSERT_GE(fd, 0);
    int saved = dup(2);
    dup2(fd, 2);
    ULONG answer = LONGFROMMR(WinSendMsg(App().container, DM_DRAGOVER, MPVOID, MPVOID));
    dup2(saved, 2);
    close(saved);
    char got[8] = {0};
    ssize_t n = pread(fd, got, sizeof got, 0);
    close(fd);
    unlink(bellFile);
    EXPECT_EQ(answer, ULONG(DOR_NEVERDROP));
    EXPECT_EQ(std::string(got, n > 0 ? static_cast<size_t>(n) : 0), "\a");
    CnrTermProg();
}

TEST(EditorFrame, OpeningAFileReadsItAndNamesItInTheTitle)
{
    std::string dir = std::filesystem::temp_directory_path() / ("kqznetcf-inproc-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string path = dir + "/SHORT.CFG";
    NODESTRUCT n{};
    std::snprintf(n.szNickName, sizeof n.szNickName, "CLIENT1");
    n.fClient = n.fCacheLocal = 1;
    n.Protocol = PROTOCOL_SOCKETS;
    ASSERT_EQ(NetConfigAddNode(&n, TRUE), 0u);
    ASSERT_EQ(NetConfigSave(path.c_str()), 0u);
    NetConfigDeleteALL();

    ASSERT_EQ(kqz::netcf::NcfOpenAndFill(path.c_str()), 0u);
    char title[256] = "";
    WinQueryWindowText(App().frame, sizeof title, title);
    EXPECT_EQ(std::string(title), "Network Configuration - " + path.substr(0, 30));
    EXPECT_TRUE(App().fileIsOpen);
    EXPECT_FALSE(App().Unsaved());
    PNODESTRUCT *nodes = nullptr;
    uint16_t count = 0;
    ASSERT_EQ(NetConfigListNodes(&nodes, &count), 0u);
    EXPECT_EQ(count, 1);
    NetConfigFree(nodes, nullptr, nullptr, nullptr, nullptr);

    // A file that is not there: its message (answered at once here), no file and an empty configuration.
    EXPECT_EQ(kqz::netcf::NcfOpenAndFill((dir + "/MISSING.CFG").c_str()), NC_RC_OPEN_FAILED);
    EXPECT_FALSE(App().fileIsOpen);
    EXPECT_STREQ(App().fileDlg.szFullFile, "");
    EXPECT_EQ(NetConfigListNodes(&nodes, &count), NC_RC_NO_NODES);
    CnrTermProg();
    std::filesystem::remove_all(dir);
}

} // namespace
