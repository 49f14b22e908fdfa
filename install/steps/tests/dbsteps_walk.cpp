// Walks of the database steps with a user, driven as a person would,
// offscreen, with stand-ins for the programs they start: the bind step's
// name dialog typed or cancelled and its failure box, the object server's
// build, and the verification's failure box, its report kept, and its
// waiting dialog closed early.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kqzvarpool.h"
#include "runkit.h"
#include "walkkit.h"

namespace {

namespace fs = std::filesystem;
namespace kit = kqz::runkit;
using kqz::walkkit::Control;
using kqz::walkkit::Find;
using kqz::walkkit::MessageBoxes;
using kqz::walkkit::OpenBox;
using kqz::walkkit::Text;

class DbStepWalk : public kqz::walkkit::StepWalk {
protected:
    void SetUp() override
    {
        StepWalk::SetUp();
        fs::create_directories(root + "/LOG");
        for (const char *p : {"KQZOLBND", "KQZOOBND", "DBVERIFY"})
            kit::CopyProgram((std::string(KqzBuildRootDir()) + "/BIN/" + p).c_str(), root + "/BIN/" + p);
        for (const char *p : {"KQZOLLBN", "KQZOLBDB", "kqzoinmk"})
            kit::CopyProgram(KQZ_BINDFAKE, root + "/BIN/" + p);
    }
    void TearDown() override
    {
        QjvReleaseCreatedPool();
        StepWalk::TearDown();
    }
    std::optional<std::string> Pool(const char *name) { return kit::PoolValue(name); }
    std::vector<std::string> RunFolders(const char *program) { return kit::RunFolders(root, program); }
    PID StartStep(const char *program, std::vector<std::string> env = {})
    {
        return Start(root + "/BIN/" + program, {}, std::move(env));
    }
    void Click(HWND dlg, ULONG id) { ASSERT_EQ(WinDrvClick(Control(dlg, id), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR); }
};

TEST_F(DbStepWalk, TheLibraryBindAsksTheNameAndShowsAFailedBind)
{
    // The name dialog cancelled: nothing runs, and the step ends well.
    PID pid = StartStep("KQZOLBND");
    HWND dlg = Find(2230);
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(Text(dlg), "Library Server Database Bind");
    Click(dlg, 2234);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_TRUE(RunFolders("KQZOLBND").empty()) << "nothing was run";
    EXPECT_EQ(Pool("KQZLDBNAME"), std::nullopt);

    // A name typed, a bind that fails: the box, then the step ends with 0.
    pid = StartStep("KQZOLBND", {"KQZ_FAKE_RESULT=KQZOLBND.TMP", "KQZ_FAKE_TEXT=S0001 ERROR\n"});
    dlg = Find(2230);
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(WinDrvType(Control(dlg, 2232), "libdb"), NO_ERROR);
    Click(dlg, 2233);
    WDRVBOX box = OpenBox(8955);
    ASSERT_NE(box.hwnd, 0u);
    EXPECT_STREQ(box.szCaption, "Library Server Database Bind - Error");
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, MBID_OK), NO_ERROR);
    EXPECT_EQ(Wait(pid), 0) << "the user saw the message";
    EXPECT_EQ(Pool("KQZLDBNAME"), "LIBDB");
    EXPECT_EQ(Pool("KQZLBNDERR"), "TRUE");
    auto folders = RunFolders("KQZOLBND");
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(kit::ReadAll(folders[0] + "/started.txt"), "LIBDB|" + root + "/BIN\n" + folders[0] + "\n");
    EXPECT_FALSE(fs::exists(folders[0] + "/KQZOLBND.TMP"));
}

TEST_F(DbStepWalk, TheObjectServersBindStoresOnlyATypedName)
{
    PID pid = StartStep("KQZOOBND", {"KQZ_FAKE_RESULT=KQZOOBND.TMP", "KQZ_FAKE_TEXT=bound\n"});
    HWND dlg = Find(2230);
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(Text(dlg), "Object Server Database Bind");
    ASSERT_EQ(WinDrvType(Control(dlg, 2232), "objdb"), NO_ERROR);
    Click(dlg, 2233);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_TRUE(MessageBoxes().empty()) << "a clean bind closes its dialog by itself";
    EXPECT_EQ(Pool("KQZODBNAME"), "OBJDB");
    EXPECT_EQ(Pool("KQZLBNDERR"), std::nullopt) << "the library server's variable only";
}

TEST_F(DbStepWalk, TheVerificationShowsAFailureAndKeepsItsReport)
{
    putvar("KQZLDBNAME", "LIBDB");
    putvar("QJVIFILEDIR", root.c_str());
    putvar("KQZSQLPATH", "/opt/db/bin");
    PID pid = StartStep("DBVERIFY", {"KQZ_FAKE_RESULT=KQZOINVR.RJP", "KQZ_FAKE_TEXT=ERROR default row\n"});
    WDRVBOX box = OpenBox(8951);
    ASSERT_NE(box.hwnd, 0u);
    EXPECT_STREQ(box.szCaption, "Database Verification Failed");
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, MBID_OK), NO_ERROR);
    EXPECT_EQ(Wait(pid), 0);
    auto folders = RunFolders("DBVERIFY");
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(kit::ReadAll(folders[0] + "/KQZOINVR.RJP"), "ERROR default row\n") << "kept for inspection";
    EXPECT_FALSE(fs::exists(folders[0] + "/kqzoinvr.err"));

    // Closed while the verification runs: the step ends when its command has.
    pid = StartStep("DBVERIFY", {"KQZ_FAKE_SLEEP_MS=1500", "KQZ_FAKE_RESULT=KQZOINVR.RJP", "KQZ_FAKE_TEXT=sound\n"});
    HWND dlg = Find(5020);
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(WinDrvType(dlg, "{Esc}"), NO_ERROR);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_TRUE(MessageBoxes().empty());
}

} // namespace
