// The network table step with a user, walked as a person would, offscreen:
// the choices of dialog 3100 and its file field, the nickname dialog's
// checks, generations that fail (a node not in the file, a node that offers
// servers without the network key) and one that succeeds, the choice kept for
// the next run, the language stored, and Cancel.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "kqzvarpool.h"
#include "netcfgkit.h"
#include "runkit.h"
#include "walkkit.h"

namespace {

namespace fs = std::filesystem;
namespace kit = kqz::runkit;
using kqz::walkkit::Control;
using kqz::walkkit::Find;
using kqz::walkkit::OpenBox;
using kqz::walkkit::Text;

class Walk : public kqz::walkkit::StepWalk {
protected:
    void SetUp() override
    {
        StepWalk::SetUp();
        fs::create_directories(root + "/LOG");
        const std::string bin = std::string(KqzBuildRootDir()) + "/BIN/";
        for (const char *p : {"NETSTEP", "KQZOUTNG"})
            kit::CopyProgram((bin + p).c_str(), root + "/BIN/" + p);
        file = root + "/USNET.CFG";
        ASSERT_TRUE(kqz::netcfgkit::WriteNetworkFile(file));
        putvar("QJVIFILEDIR", root.c_str());
        putvar("QJVIERRORLOG", (root + "/LOG/QJVINSTS.OUT").c_str());
    }
    void TearDown() override
    {
        QjvReleaseCreatedPool();
        StepWalk::TearDown();
    }
    WDRVINFO Info(HWND dlg, ULONG id)
    {
        WDRVINFO info{};
        EXPECT_EQ(WinDrvQueryWindow(Control(dlg, id), &info), NO_ERROR);
        return info;
    }
    void Click(HWND dlg, ULONG id) { ASSERT_EQ(WinDrvClick(Control(dlg, id), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR); }
    // Replaces what a field holds with the text, as typed.
    void Retype(HWND dlg, ULONG id, const std::string &text)
    {
        HWND field = Control(dlg, id);
        std::string keys = "{End}";
        for (size_t i = Text(field).size(); i > 0; --i)
            keys += "{Back}";
        ASSERT_EQ(WinDrvType(field, (keys + text).c_str()), NO_ERROR);
        ASSERT_EQ(Text(field), text);
    }
    // The box of that message, answered OK; its text.
    std::string Answer(ULONG message)
    {
        WDRVBOX box = OpenBox(message);
        EXPECT_NE(box.hwnd, 0u) << "no box " << message;
        if (!box.hwnd)
            return {};
        EXPECT_EQ(WinDrvAnswerBox(box.hwnd, MBID_OK), NO_ERROR);
        return box.szText;
    }
    std::string file;
};

TEST_F(Walk, NetworkTableStep)
{
    PID pid = Start(root + "/BIN/NETSTEP", {});
    HWND dlg = Find(3100);
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(Text(dlg), "Define a network table and language");
    // A first run proposes no table, its file field disabled.
    EXPECT_TRUE(Info(dlg, 3102).fChecked);
    EXPECT_FALSE(Info(dlg, 3101).fEnabled);
    EXPECT_EQ(Text(Control(dlg, 3114)), "US English");
    Click(dlg, 3104);
    EXPECT_TRUE(Info(dlg, 3101).fEnabled);

    // The file: none typed, then one that is not there.
    Click(dlg, 3109);
    EXPECT_NE(Answer(8944).find("KQZ8944W"), std::string::npos);
    Retype(dlg, 3101, root + "/NONE.CFG");
    Click(dlg, 3109);
    Answer(8945);
    Retype(dlg, 3101, file);
    Click(dlg, 3109);

    // The nickname dialog refuses what is no nickname, and stays.
    HWND node = Find(3200);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(Text(Control(node, 3202)), "") << "no node was named";
    for (const char *bad : {"1ABC", "AB-C", "ABCDEFGHI"}) {
        SCOPED_TRACE(bad);
        Retype(node, 3202, bad);
        Click(node, 3206);
        Answer(8941);
        EXPECT_NE(Find(3200), 0u);
    }
    // A%1 is a nickname, typed in lower case; the file has no such node.
    Retype(node, 3202, "a%1");
    Click(node, 3206);
    const std::string failed = Answer(8005);
    EXPECT_NE(failed.find("The node A%1 is not in the configuration file"), std::string::npos) << failed;
    EXPECT_EQ(kit::PoolValue("KQZNTACTION"), std::nullopt) << "a failed generation stores no choice";

    // Asked again, the dialog shows the nickname typed last.
    Click(dlg, 3109);
    node = Find(3200);
    ASSERT_NE(node, 0u);
    EXPECT_EQ(Text(Control(node, 3202)), "A%1");
    // NODE1 offers servers, and the root has no network key: the message names it.
    Retype(node, 3202, "NODE1");
    Click(node, 3206);
    const std::string noKey = Answer(8984);
    EXPECT_NE(noKey.find(root + "/KQZNET.KEY"), std::string::npos) << noKey;
    EXPECT_FALSE(fs::exists(root + "/KQZOLINT.TBL"));
    Click(dlg, 3109);
    node = Find(3200);
    ASSERT_NE(node, 0u);
    Retype(node, 3202, "CLIENT1");
    Click(node, 3206);
    Answer(2119);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(kit::PoolValue("KQZNTACTION"), "CUSTOM");
    EXPECT_EQ(kit::PoolValue("KQZLANGUAGE"), "ENU");
    EXPECT_EQ(kit::ReadAll(root + "/KQZOLINT.TBL"), kqz::netcfgkit::kClient1Table);

    // The next run opens with the customised choice; a language chosen and
    // no table: both stored.
    pid = Start(root + "/BIN/NETSTEP", {});
    dlg = Find(3100);
    ASSERT_NE(dlg, 0u);
    EXPECT_TRUE(Info(dlg, 3104).fChecked);
    EXPECT_TRUE(Info(dlg, 3101).fEnabled);
    ASSERT_EQ(WinDrvType(Control(dlg, 3114), "{Up}"), NO_ERROR);
    EXPECT_EQ(Text(Control(dlg, 3114)), "Swedish");
    Click(dlg, 3102);
    EXPECT_FALSE(Info(dlg, 3101).fEnabled);
    Click(dlg, 3109);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(kit::PoolValue("KQZNTACTION"), "NO");
    EXPECT_EQ(kit::PoolValue("KQZLANGUAGE"), "SVE");

    // Cancel warns that no table was defined, and stores nothing.
    putvar("KQZNTACTION", nullptr);
    pid = Start(root + "/BIN/NETSTEP", {});
    dlg = Find(3100);
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(Text(Control(dlg, 3114)), "Swedish");
    Click(dlg, 3110);
    WDRVBOX box = OpenBox(8953);
    ASSERT_NE(box.hwnd, 0u);
    EXPECT_STREQ(box.szCaption, "Network Table Definition Help Warning");
    ASSERT_EQ(WinDrvAnswerBox(box.hwnd, MBID_OK), NO_ERROR);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(kit::PoolValue("KQZNTACTION"), std::nullopt);

    // The default table.
    pid = Start(root + "/BIN/NETSTEP", {});
    dlg = Find(3100);
    ASSERT_NE(dlg, 0u);
    Click(dlg, 3103);
    Click(dlg, 3109);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_EQ(kit::PoolValue("KQZNTACTION"), "DEFAULT");
}

} // namespace
