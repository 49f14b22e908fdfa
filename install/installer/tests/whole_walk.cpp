// A whole installation walked as a person would, offscreen: the launcher's
// language dialog, the installer's window with its password dialog, and
// every step's dialog, to the same end as an unattended installation; then a
// second launch on that root starts an update.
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
#include "kqzinstparse.h"
#include "runkit.h"

namespace {

namespace fs = std::filesystem;
namespace kit = kqz::imagekit;
namespace run = kqz::runkit;

// Windows of the programs and the controls a person uses in them.
constexpr ULONG kLanguage = 101, kInstaller = 100, kInstallerSteps = 101, kInstallerStatus = 102;
constexpr ULONG kPasswords = 110, kPasswordFields[] = {111, 112, 113, 114};
constexpr ULONG kProductLanguage = 401;
constexpr ULONG kSampleData = 4676;
constexpr ULONG kDatabase = 257, kObjectField = 267, kDriveField = 265, kCommentField = 266, kCreate = 263;
constexpr ULONG kNodeChoice = 4200, kNetworkTable = 3100, kDefaultTable = 3103, kNetworkTableOk = 3109;
constexpr ULONG kChecklist = 3760, kChecklistPrint = 3763, kChecklistClose = 3762;

using kit::Info;
using kit::Lines;

void Click(HWND dlg, ULONG id)
{
    ASSERT_EQ(WinDrvClick(run::ControlOf(dlg, id), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
}

void Retype(HWND field, const std::string &text)
{
    std::string keys = "{End}";
    for (size_t i = 0, n = std::string(Info(field).szText).size(); i < n; ++i)
        keys += "{Back}";
    ASSERT_EQ(WinDrvType(field, (keys + text).c_str()), NO_ERROR);
}

bool Answer(ULONG box, ULONG button)
{
    WDRVBOX b = run::WaitForBox([box](const WDRVBOX &w) { return !w.fDialog && w.idWindow == box && w.fOpen; });
    return b.hwnd && WinDrvAnswerBox(b.hwnd, button) == NO_ERROR;
}

class Walk : public ::testing::Test {
protected:
    void SetUp() override
    {
        work = kit::FreshFolder("kqzwholewalk");
        ASSERT_FALSE(work.empty());
        target = work + "/root";
        for (const char *s : {"KQZROOT", "KQZBOXANSWERS", "KQZ_LIBDB_PG", "KQZ_LIBDB_SCHEMA", "KQZ_OBJDB_PG",
                              "KQZ_OBJDB_SCHEMA", "KQZ_INIT_PUBLIC_PASSWORD", "KQZ_INIT_ADMIN_PASSWORD"})
            unsetenv(s);
    }
    void TearDown() override
    {
        running.EndAll();
        kit::RemoveWork(target, work);
    }
    PID Start(const std::vector<std::string> &args, const std::vector<std::string> &env)
    {
        return running.Start(KQZ_QINSTALL, args, env);
    }
    int64_t Wait(PID pid) { return running.Wait(pid); }
    std::string work, target;
    kit::Started running;
};

TEST_F(Walk, InstallWhole)
{
    // The object server's storage has no dialog: its values are the administrator's settings.
    const std::vector<std::string> env{"KQZODBNAME=OBJDB", "KQZOSVOLDRIVE=E", "KQZOSVOLLABEL=VOL1", "KQZOSSTAGEDRIVE=S",
                                       "KQZ_PRINTER=" + work + "/checklist.pdf"};
    // Without a root the launcher lives in the build's namespace; so does the driver, at first.
    PID pid = Start({"/T=" + target}, env);
    ASSERT_NE(pid, 0u);
    HWND lang = run::FindShown(kLanguage);
    ASSERT_NE(lang, 0u) << "the language dialog";
    Click(lang, DID_OK);

    // From here on the windows are the root's.
    setenv("KQZROOT", target.c_str(), 1);
    HWND pw = run::FindShown(kPasswords);
    ASSERT_NE(pw, 0u) << "the initial passwords are asked before the steps";
    const char *typed[] = {"pub-1", "pub-1", "adm-1", "adm-1"};
    for (size_t i = 0; i < 4; ++i)
        Retype(run::ControlOf(pw, kPasswordFields[i]), typed[i]);
    Click(pw, DID_OK);
    HWND win = run::FindShown(kInstaller);
    ASSERT_NE(win, 0u) << "the installer's window";

    HWND product = run::FindShown(kProductLanguage);
    ASSERT_NE(product, 0u) << "the product's language";
    Click(product, DID_OK);

    ASSERT_TRUE(Answer(kSampleData, MBID_NO));
    HWND db = run::FindShown(kDatabase);
    ASSERT_NE(db, 0u) << "the library database's values";
    Retype(run::ControlOf(db, kObjectField), "objdb");
    Retype(run::ControlOf(db, kDriveField), "c");
    Retype(run::ControlOf(db, kCommentField), "walked library");
    Click(db, kCreate);

    // No APPC node for this machine; the product's default network table.
    HWND node = run::FindShown(kNodeChoice);
    ASSERT_NE(node, 0u) << "the APPC node's choice";
    Click(node, DID_CANCEL);
    HWND table = run::FindShown(kNetworkTable);
    ASSERT_NE(table, 0u) << "the network table's choice";
    Click(table, kDefaultTable);
    Click(table, kNetworkTableOk);

    HWND list = run::FindShown(kChecklist);
    ASSERT_NE(list, 0u) << "the checklist, after every step before it";
    Click(list, kChecklistPrint);
    for (int i = 0; i < 200 && !fs::exists(work + "/checklist.pdf"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists(work + "/checklist.pdf"));
    Click(list, kChecklistClose);

    HWND status = run::ControlOf(win, kInstallerStatus);
    for (int i = 0; i < 600 && std::string(Info(status).szText) != "The installation is complete."; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(std::string(Info(status).szText), "The installation is complete.");
    EXPECT_EQ(Lines(run::ControlOf(win, kInstallerSteps)),
              (std::vector<std::string>{"KQZORDIN  (BASE)  done", "KQZOINLG  (BASE)  done", "KQZOLLDB  (LIBRARY)  done",
                                        "DBVERIFY  (LIBRARY)  done", "KQZOINOS  (OBJECT)  done",
                                        "KQZOOBND  (OBJECT)  done", "KQZOINCC  (BASE)  done", "NETSTEP  (BASE)  done",
                                        "KQZOINLS  (BASE)  done", "KQZODLPH  (BASE)  done", "KQZCKLST  (BASE)  done"}));
    Click(win, DID_OK);
    EXPECT_EQ(Wait(pid), 0);

    // The same end as an unattended installation.
    kqz::inst::IniFile rec = kqz::inst::ParseIni(run::ReadAll(target + "/kqzoinst.ini"));
    EXPECT_EQ(rec.Get("Quillmere INSTALL", "Feature_Name"), "BASE LIBRARY OBJECT");
    EXPECT_EQ(rec.Get("Quillmere INSTALL", "VRM"), "020400");
    for (const char *key : {"KQZOCMN.KEY", "KQZCNF.KEY"}) {
        struct stat st {};
        ASSERT_EQ(lstat((target + "/" + key).c_str(), &st), 0) << key;
        EXPECT_EQ(st.st_mode & 0777, 0600u) << key;
    }
    EXPECT_TRUE(fs::exists(target + "/DESKTOP/menus/applications-merged/KQZTOPFOLDER.menu"));
    EXPECT_EQ(run::ReadAll(target + "/KQZOLINT.TBL"), run::ReadAll(target + "/DATA/KQZOLINT.TBL"));
    for (const auto &e : fs::directory_iterator(target + "/LOG"))
        EXPECT_EQ(e.path().filename().string().rfind("QJVRUN-", 0), std::string::npos) << "the passwords went";

    // A second launch on that root updates the recorded features, asking no language.
    pid = Start({}, {"KQZROOT=" + target});
    ASSERT_NE(pid, 0u);
    win = run::FindShown(kInstaller);
    ASSERT_NE(win, 0u);
    std::vector<std::string> update = Lines(run::ControlOf(win, kInstallerSteps));
    ASSERT_EQ(update.size(), 11u);
    EXPECT_EQ(update.front().rfind("KQZORDIN  (BASE)", 0), 0u) << update.front();
}

} // namespace
