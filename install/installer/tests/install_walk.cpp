// Walks: the launcher's language dialog and our installer's window, driven
// through the window layer's test driver as a person would, offscreen.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "imagekit.h"
#include "kqz/kqzroot.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"

namespace {

namespace fs = std::filesystem;
namespace kit = kqz::imagekit;

constexpr ULONG kWaitMs = 20000;

HWND Find(ULONG id)
{
    HWND h = 0;
    return WinDrvFindWindow(0, nullptr, id, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &h) == NO_ERROR ? h : 0;
}

HWND Control(HWND dlg, ULONG id)
{
    HWND c = 0;
    return WinDrvControl(dlg, id, &c) == NO_ERROR ? c : 0;
}

WDRVINFO Query(HWND h)
{
    return kit::Info(h);
}

using kit::Lines;

// Clicks a button that ends its program: the program may be gone before the
// driver hears that the click was handled, which is the click's own effect.
APIRET ClickEnding(HWND button)
{
    const APIRET rc = WinDrvClick(button, WDRV_CENTRE, WDRV_CENTRE, 0);
    return rc == WDRV_ENDED ? NO_ERROR : rc;
}

bool WaitForText(HWND h, const std::string &text)
{
    for (int i = 0; i < 400; ++i) {
        if (text == Query(h).szText)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Each walk works in a fresh folder, removed with the namespace of its root
// however the walk ends.
class Walk : public ::testing::Test {
protected:
    void SetUp() override
    {
        work = kit::FreshFolder("kqzinstwalk");
        ASSERT_FALSE(work.empty());
    }
    void TearDown() override
    {
        // A walk that stopped early leaves no program of it behind.
        running.EndAll();
        if (getenv("KQZROOT"))
            KqzRemoveRootNamespace();
        unsetenv("KQZROOT");
        std::error_code ec;
        fs::remove_all(work, ec);
    }
    PID Start(const std::string &program, const std::vector<std::string> &args, const std::vector<std::string> &env)
    {
        return running.Start(program, args, env);
    }
    int64_t Wait(PID pid) { return running.Wait(pid); }
    std::string work;
    kit::Started running;
};

TEST_F(Walk, InstallLanguage)
{
    // Without a root the launcher lives in the build's namespace; so does this driver.
    unsetenv("KQZROOT");
    std::string image = work + "/image";
    fs::create_directories(image + "/BIN");
    fs::create_directories(image + "/FRA");
    kit::CopyProgram(KQZ_QINSTALL, image + "/BIN/QINSTALL");
    kit::CopyProgram(KQZ_FAKEINST, image + "/BIN/QJVINST");

    PID pid = Start(image + "/BIN/QINSTALL", {"/R:" + work + "/resp"}, {});
    ASSERT_NE(pid, 0u);
    HWND dlg = Find(101);
    ASSERT_NE(dlg, 0u) << "the language dialog";
    EXPECT_TRUE(Query(Control(dlg, 113)).fChecked) << "English is preselected";
    ASSERT_EQ(WinDrvClick(Control(dlg, 115), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    EXPECT_TRUE(Query(Control(dlg, 115)).fChecked);
    EXPECT_FALSE(Query(Control(dlg, 113)).fChecked);
    ASSERT_EQ(ClickEnding(Control(dlg, DID_OK)), NO_ERROR);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(kit::ReadAll(image + "/BIN/started.txt"), "arg /S:" + image + "/FRA\narg /R:" + work + "/resp\n");
}

TEST_F(Walk, InstallerWindow)
{
    std::string image = work + "/image", target = work + "/target";
    kit::MakeImage(image, "BASE KQZORDIN %QJVITARGETDIR%/kqzoinst.ini\n"
                          "ATTENDED BASE KQZOINLG\n"
                          "TOOLS KQZTSTEP - text %QJVIOWNER%\n"
                          "TOOLS KQZTSTEP KQZOINRS name\n");
    fs::create_directories(target);
    kit::WriteAll(target + "/KQZOCMN.KEY", "8bytekey");
    setenv("KQZROOT", target.c_str(), 1);
    unsetenv("KQZBOXANSWERS");

    PID pid = Start(image + "/BIN/QJVINST", {"/S:" + image + "/FRA", "/T=" + target}, {"KQZROOT=" + target});
    ASSERT_NE(pid, 0u);
    HWND dlg = Find(100);
    ASSERT_NE(dlg, 0u) << "the installer's window";
    // The language step asks, the image's language preselected.
    HWND lang = Find(401);
    ASSERT_NE(lang, 0u);
    HWND list = Control(lang, 406);
    EXPECT_STREQ(Query(list).szText, "Français");
    // Another language chosen from the list: the product's, the image's stays.
    ASSERT_EQ(WinDrvType(list, "{Down}"), NO_ERROR);
    EXPECT_STREQ(Query(list).szText, "Allemand");
    ASSERT_EQ(ClickEnding(Control(lang, DID_OK)), NO_ERROR);
    // A step's dialog, owned by the installer's window in another process.
    HWND name = Find(2230);
    ASSERT_NE(name, 0u);
    ASSERT_EQ(WinDrvType(Control(name, 2232), "objdb"), NO_ERROR);
    ASSERT_EQ(ClickEnding(Control(name, 2233)), NO_ERROR);
    EXPECT_TRUE(WaitForText(Control(dlg, 102), "The installation is complete."));
    EXPECT_EQ(Lines(Control(dlg, 101)),
              (std::vector<std::string>{"KQZORDIN  (BASE)  done", "KQZOINLG  (BASE)  done", "KQZTSTEP  (TOOLS)  done",
                                        "KQZTSTEP  (TOOLS)  done"}));
    HWND close = Control(dlg, DID_OK);
    EXPECT_TRUE(Query(close).fEnabled);
    ASSERT_EQ(ClickEnding(close), NO_ERROR);
    EXPECT_EQ(Wait(pid), 0);
    std::string record = kit::ReadAll(target + "/kqzoinst.ini");
    EXPECT_NE(record.find("Feature_Name=BASE TOOLS"), std::string::npos) << record;
    EXPECT_NE(record.find("Run_lang=DEU"), std::string::npos) << record;
    EXPECT_NE(record.find("Install_lang=FRA"), std::string::npos) << record;
    // The steps' dialogs belong to the installer's window.
    EXPECT_EQ(kit::ReadAll(target + "/LOG/QJVINSTS.OUT"), std::to_string(dlg));
}

APIRET TypeInField(HWND dlg, ULONG field, const std::string &text)
{
    HWND f = Control(dlg, field);
    std::string keys = "{End}";
    for (size_t i = 0, n = std::string(Query(f).szText).size(); i < n; ++i)
        keys += "{Back}";
    return WinDrvType(f, (keys + text).c_str());
}

TEST_F(Walk, InstallerPasswords)
{
    std::string image = work + "/image", target = work + "/target";
    // A library step (the test step in its place) copies what it was handed.
    kit::MakeImage(image, "SERVER KQZOLLDB - run /bin/cp %KQZADMINPWFILE% %QJVITARGETDIR%/LOG/seen.txt\n");
    kit::CopyProgram(KQZ_TESTSTEP, image + "/BIN/KQZOLLDB");
    fs::create_directories(target);
    setenv("KQZROOT", target.c_str(), 1);
    unsetenv("KQZBOXANSWERS");
    PID pid = Start(image + "/BIN/QJVINST", {"/T=" + target}, {"KQZROOT=" + target});
    ASSERT_NE(pid, 0u);
    HWND dlg = Find(110);
    ASSERT_NE(dlg, 0u) << "the passwords are asked first";
    EXPECT_NE(Query(Control(dlg, 111)).hwnd, 0u);
    const char *typed[] = {"pub-1", "pub-1", "adm-1", "adm-2"};
    for (ULONG i = 0; i < 4; ++i)
        ASSERT_EQ(TypeInField(dlg, 111 + i, typed[i]), NO_ERROR);
    ASSERT_EQ(WinDrvClick(Control(dlg, DID_OK), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    HWND box = 0;
    ASSERT_EQ(WinDrvFindWindow(0, nullptr, 115, nullptr, WDRV_VISIBLE_ONLY, kWaitMs, &box), NO_ERROR)
        << "two entries that differ are refused";
    ASSERT_EQ(WinDrvAnswerBox(box, MBID_OK), NO_ERROR);
    ASSERT_EQ(TypeInField(dlg, 114, "adm-1"), NO_ERROR);
    ASSERT_EQ(WinDrvClick(Control(dlg, DID_OK), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);

    HWND win = Find(100);
    ASSERT_NE(win, 0u);
    EXPECT_TRUE(WaitForText(Control(win, 102), "The installation is complete."));
    ASSERT_EQ(ClickEnding(Control(win, DID_OK)), NO_ERROR);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(kit::ReadAll(target + "/LOG/seen.txt"), "adm-1");
    for (const auto &e : fs::directory_iterator(target + "/LOG"))
        EXPECT_EQ(e.path().filename().string().rfind("QJVRUN-", 0), std::string::npos)
            << "the passwords' folder is gone: " << e.path();
}

} // namespace
