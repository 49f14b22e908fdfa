// The device-manager registration walked as a person would, offscreen: the
// file dialog with its help, the registration dialog with its drives, a required field
// left empty, a registration that a mounter started afterwards loads, the
// file dialog again at the last file, and
// the dialog's close command ending the program.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "kqz/dos.h"
#include "kqz/kqzroot.h"
#include "kqz/sql.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"
#include "kqz/win_menu.h"
#include "kqzinstep.h"
#include "kqzlbdb.h"
#include "pipedchild.h"
#include "runkit.h"

namespace {

namespace fs = std::filesystem;
namespace kit = kqz::runkit;
namespace step = kqz::instep;
namespace sql = kqz::sql;

constexpr const char *kCaption = "Device Manager Registration";

class Walk : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = kit::FreshFolder("kqzdmwalk");
        for (const char *d : {"BIN", "DLL", "LOG", "MODULES", "DRIVES/A", "DRIVES/C", "DRIVES/E"})
            fs::create_directories(root + "/" + d);
        setenv("KQZROOT", root.c_str(), 1);
        kit::CopyProgram(KQZ_KQZOINDM, root + "/BIN/KQZOINDM");
        module = root + "/MODULES/MYDM.so";
        fs::copy_file(KQZ_SOME_MODULE, module);
        // The object server's database the registration goes into.
        std::thread([] {
            ASSERT_EQ(kqz::lbdb::StartUsingNewObjectDatabase("OBJDB"), 0);
            ASSERT_EQ(kqz::lbdb::CreateObjectDatabase({}), 0);
            sql::StopUsing();
        }).join();
    }
    void TearDown() override
    {
        // A walk that stopped early leaves no program of it behind.
        if (HasFailure() && program)
            kill(static_cast<pid_t>(program), SIGKILL);
        if (runner.joinable())
            runner.join();
        // The isolator the mounter's start brought up.
        (void)kit::Run(KQZ_ISOLATOR_STOP, {}, {"KQZROOT=" + root}, root);
        KqzRemoveRootNamespace();
        unsetenv("KQZROOT");
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // The open file dialog of the program, waiting for it.
    WDRVBOX FileDialog()
    {
        return kit::WaitForBox(
            [](const WDRVBOX &b) { return b.fDialog && std::string(b.szCaption) == kCaption && b.idWindow != 2000; });
    }
    WDRVBOX MessageBox(ULONG id)
    {
        return kit::WaitForBox([id](const WDRVBOX &b) { return !b.fDialog && b.idWindow == id; });
    }
    // The rows of the device-manager table, one line each.
    std::string Rows()
    {
        std::string out;
        std::thread([&] {
            sql::Target t;
            ASSERT_TRUE(kqz::lbdb::ResolveObjectDatabase("OBJDB", t));
            ASSERT_EQ(sql::Open(t), sql::kOk);
            sql::StatementText st("SELECT DEV_DEVMGRID, DEV_MODULE, DEV_DRIVES, DEV_USEDRIVES, DEV_TEXT, "
                                  "DEV_PARAMETERS FROM BASE_DEVMGR ORDER BY DEV_DEVMGRID");
            sql::Query q(st);
            ASSERT_EQ(q.Open(), 0);
            while (q.Fetch() == 0) {
                int32_t id = 0, drives = 0;
                char module[9] = "", use[2] = "", text[81] = "", parms[129] = "";
                q.GetInt(0, id);
                q.GetVarchar(1, module, sizeof module);
                q.GetInt(2, drives);
                q.GetVarchar(3, use, sizeof use);
                q.GetVarchar(4, text, sizeof text);
                q.GetVarchar(5, parms, sizeof parms);
                out += std::to_string(id) + "|" + module + "|" + std::to_string(drives) + "|" + use + "|" + text + "|" +
                       parms + "\n";
            }
            q.Close();
            sql::Rollback();
            sql::StopUsing();
        }).join();
        return out;
    }
    std::string root, module;
    PID program = 0;
    std::thread runner;
    int64_t code = -1;
};

TEST_F(Walk, InstallDeviceManager)
{
    runner = std::thread([this] {
        code = step::RunProgram({root + "/BIN/KQZOINDM"}, {"KQZROOT=" + root, "KQZWINDRIVER=1"});
    });
    // The file dialog: the module is typed into its name field.
    WDRVBOX files = FileDialog();
    ASSERT_NE(files.hwnd, 0u);
    program = files.pid;
    // Its Help button shows the panel on choosing a module, and the dialog stays.
    ASSERT_EQ(WinDrvAnswerBox(files.hwnd, DID_HELP_PB), NO_ERROR);
    HWND panel = 0;
    EXPECT_EQ(WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, "Choosing a device manager's module",
                               WDRV_TITLE_PREFIX | WDRV_VISIBLE_ONLY, 10000, &panel),
              NO_ERROR);
    WDRVINFO open{};
    EXPECT_EQ(WinDrvQueryWindow(files.hwnd, &open), NO_ERROR) << "the file dialog is still open";
    ASSERT_EQ(WinDrvType(files.hwnd, (module + "{Enter}").c_str()), NO_ERROR);

    HWND dlg = kit::FindShown(2000);
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(kit::TextOf(dlg), module + " - Registration");
    EXPECT_EQ(kit::TextOf(kit::ControlOf(dlg, 2001)), "MYDM");
    char lines[256];
    ULONG n = 0;
    ASSERT_EQ(WinDrvQueryLines(kit::ControlOf(dlg, 2003), lines, sizeof lines, &n), NO_ERROR);
    EXPECT_STREQ(lines, "C\nE\n") << "the drives the table offers, A never";

    // A required field left empty: the text, and nothing registered.
    ASSERT_EQ(WinDrvType(kit::ControlOf(dlg, 2002), "my device"), NO_ERROR);
    ASSERT_EQ(WinDrvClick(kit::ControlOf(dlg, 127), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    WDRVBOX missing = MessageBox(7030);
    ASSERT_NE(missing.hwnd, 0u);
    EXPECT_STREQ(missing.szText, "Type the database name, the module name and the description.");
    ASSERT_EQ(WinDrvAnswerBox(missing.hwnd, MBID_OK), NO_ERROR);
    EXPECT_EQ(Rows(), "");
    EXPECT_FALSE(fs::exists(root + "/DLL/MYDM.so"));

    // Database, drives C and E, Register.
    ASSERT_EQ(WinDrvType(kit::ControlOf(dlg, 2007), "objdb"), NO_ERROR);
    ASSERT_EQ(WinDrvClick(kit::ControlOf(dlg, 2003), 0, 0, WDRV_CLICK_LINE), NO_ERROR);
    ASSERT_EQ(WinDrvClick(kit::ControlOf(dlg, 2003), 0, 1, WDRV_CLICK_LINE), NO_ERROR);
    ASSERT_EQ(WinDrvClick(kit::ControlOf(dlg, 127), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    WDRVBOX done = MessageBox(7027);
    ASSERT_NE(done.hwnd, 0u) << "registered; instead: " << MessageBox(7028).szText;
    ASSERT_EQ(WinDrvAnswerBox(done.hwnd, MBID_OK), NO_ERROR);
    EXPECT_EQ(Rows(), "1|MYDM|20|N|MY DEVICE| \n") << "one committed row, its texts upper-cased";
    struct stat st {};
    ASSERT_EQ(stat((root + "/DLL/MYDM.so").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u) << "the module is the owner's alone";
    EXPECT_TRUE(KqzModuleFileTrusted((root + "/DLL").c_str(), (root + "/DLL/MYDM.so").c_str()));
    // A mounter started afterwards loads it: the database's only device
    // manager, so its start answers 0 only when the module loaded and started.
    {
        PipedChild driver;
        ASSERT_TRUE(driver.Start({KQZ_MOUNT_DRIVER, "OBJDB", "USER", "7", "-"}));
        const std::string started = driver.Next("started ");
        EXPECT_EQ(started.rfind("started 0 window ", 0), 0u) << started;
        driver.Say("stop");
        EXPECT_EQ(driver.Next("stopped "), "stopped 0 answered 1");
        EXPECT_EQ(driver.Wait(), 0);
    }

    // The next file dialog opens at the last file; the close command then ends the program.
    files = FileDialog();
    ASSERT_NE(files.hwnd, 0u);
    WDRVINFO info{};
    ASSERT_EQ(WinDrvQueryWindow(files.hwnd, &info), NO_ERROR);
    EXPECT_EQ(std::string(info.szText), module);
    ASSERT_EQ(WinDrvAnswerBox(files.hwnd, DID_OK), NO_ERROR);
    dlg = kit::FindShown(2000);
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(WinDrvChooseMenu(dlg, SC_CLOSE), NO_ERROR);
    runner.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Rows(), "1|MYDM|20|N|MY DEVICE| \n") << "closing registers nothing";
}

} // namespace

namespace {

TEST_F(Walk, DeviceManagerRegistrationsThatFail)
{
    fs::copy_file(module, root + "/MODULES/TOOLONGNAME9.so");
    runner = std::thread([this] {
        code = step::RunProgram({root + "/BIN/KQZOINDM"}, {"KQZROOT=" + root, "KQZWINDRIVER=1"});
    });
    struct Case {
        const char *what, *file, *database;
        const char *rc;        // the code the failure box ends with
        bool copied;           // MYDM's module is in the root
        const char *hardError; // the system's box during the copy says so, or null
    } cases[] = {
        {"a module name the mounter cannot load by", "TOOLONGNAME9.so", "OBJDB", "RC is 8975", false, nullptr},
        {"a database that does not exist", "MYDM.so", "NODB", "RC is -", true, nullptr},
        // The program's own memory, read from its start, which no page holds.
        {"a device that fails the copy", "/proc/self/mem", "OBJDB", "RC is 8962", true, "Input/output error"},
    };
    for (const auto &c : cases) {
        WDRVBOX files = FileDialog();
        ASSERT_NE(files.hwnd, 0u) << c.what;
        program = files.pid;
        const std::string path = c.file[0] == '/' ? c.file : root + "/MODULES/" + c.file;
        ASSERT_EQ(WinDrvType(files.hwnd, (path + "{Enter}").c_str()), NO_ERROR);
        HWND dlg = kit::FindShown(2000);
        ASSERT_NE(dlg, 0u) << c.what;
        ASSERT_EQ(WinDrvType(kit::ControlOf(dlg, 2007), c.database), NO_ERROR);
        ASSERT_EQ(WinDrvType(kit::ControlOf(dlg, 2002), "d"), NO_ERROR);
        ASSERT_EQ(WinDrvClick(kit::ControlOf(dlg, 127), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        if (c.hardError) {
            WDRVBOX hard = MessageBox(WIN_HARDERROR_BOX);
            ASSERT_NE(hard.hwnd, 0u) << c.what;
            EXPECT_NE(std::string(hard.szText).find(c.hardError), std::string::npos) << hard.szText;
            ASSERT_EQ(WinDrvAnswerBox(hard.hwnd, MBID_OK), NO_ERROR);
        }
        WDRVBOX failed = MessageBox(7028);
        ASSERT_NE(failed.hwnd, 0u) << c.what;
        EXPECT_NE(std::string(failed.szText).find(std::string(" - ") + c.rc), std::string::npos)
            << c.what << ": " << failed.szText;
        ASSERT_EQ(WinDrvAnswerBox(failed.hwnd, MBID_OK), NO_ERROR);
        EXPECT_EQ(Rows(), "") << c.what;
        EXPECT_EQ(fs::exists(root + "/DLL/MYDM.so"), c.copied) << c.what;
        EXPECT_FALSE(fs::exists(root + "/DLL/TOOLONGNAME9.so")) << c.what;
        EXPECT_FALSE(fs::exists(root + "/DLL/MEM.so")) << c.what;
    }
    // Cancel in the registration dialog shows the file dialog again; cancel there ends the program.
    WDRVBOX files = FileDialog();
    ASSERT_NE(files.hwnd, 0u);
    ASSERT_EQ(WinDrvAnswerBox(files.hwnd, DID_OK), NO_ERROR);
    HWND dlg = kit::FindShown(2000);
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(WinDrvClick(kit::ControlOf(dlg, 121), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    files = FileDialog();
    ASSERT_NE(files.hwnd, 0u);
    ASSERT_EQ(WinDrvAnswerBox(files.hwnd, DID_CANCEL), NO_ERROR);
    runner.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Rows(), "");
}

} // namespace
