// Walks of the node configuration's dialogs, driven as a person would,
// offscreen: the configuration choice and the node parameters, with the
// set-up and record programs run for real against the test's root.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "kqz/dos.h"
#include "kqz/win.h"
#include "kqz/win_driver.h"
#include "kqzcommnode.h"
#include "kqzvarpool.h"
#include "runkit.h"
#include "walkkit.h"

namespace {

namespace fs = std::filesystem;
namespace cn = kqz::commnode;
namespace kit = kqz::runkit;

using kqz::walkkit::Control;
using kqz::walkkit::Find;
using kqz::walkkit::MessageBoxes;
using kqz::walkkit::Text;

constexpr ULONG kChoice = 4200, kNode = 4300, kConfigured = 2100;

class Walk : public kqz::walkkit::StepWalk {
protected:
    void SetUp() override
    {
        StepWalk::SetUp();
        kit::CopyProgram(KQZ_KQZOINCC, root + "/BIN/KQZOINCC");
        fs::create_directories(root + "/BIN/TQLIB");
        fs::create_directories(root + "/TQLIB");
        for (const char *t : {cn::kEndTemplate, cn::kNetTemplate})
            fs::copy_file(std::string(KQZ_COMMNODE_DATA) + "/" + t, root + "/BIN/TQLIB/" + t);
        for (const char *v : {"QJVINONINTERACT", "KQZFQNODE", "QJVIFILEDIR", "KQZCFGN"})
            putvar(v, nullptr);
    }
    void TearDown() override
    {
        QjvReleaseCreatedPool();
        StepWalk::TearDown();
    }
    PID Start() { return StepWalk::Start(root + "/BIN/KQZOINCC", {}); }
    void Click(HWND dlg, ULONG id)
    {
        ASSERT_EQ(WinDrvClick(Control(dlg, id), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR) << id;
    }
    void Type(HWND dlg, ULONG id, const char *keys) { ASSERT_EQ(WinDrvType(Control(dlg, id), keys), NO_ERROR) << id; }
    WDRVINFO Info(HWND dlg, ULONG id)
    {
        WDRVINFO info{};
        WinDrvQueryWindow(Control(dlg, id), &info);
        return info;
    }
    // The open box whose text is that message, waited for. The success
    // message is an information, shown without its number.
    WDRVBOX Message(ULONG number)
    {
        for (int i = 0; i < 300; ++i) {
            for (const auto &b : MessageBoxes())
                if (b.fOpen && b.hwnd &&
                    (number == kConfigured
                         ? b.idWindow == 0 && std::string(b.szText).find("configured as") != std::string::npos
                         : b.ulMessage == number))
                    return b;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return WDRVBOX{};
    }
    void Answer(ULONG number)
    {
        WDRVBOX box = Message(number);
        ASSERT_NE(box.hwnd, 0u) << "no box " << number;
        ASSERT_EQ(WinDrvAnswerBox(box.hwnd, MBID_OK), NO_ERROR);
    }
};

// Without a user saying otherwise the choice is asked, and the step ends
// with 0 whatever is chosen.
TEST_F(Walk, CommNodeAsksWhenNoOneSaidUnattended)
{
    for (const char *mode : std::initializer_list<const char *>{"NO", "", nullptr}) {
        SCOPED_TRACE(mode ? mode : "missing");
        ASSERT_EQ(putvar("QJVINONINTERACT", mode), 1);
        PID pid = Start();
        HWND dlg = Find(kChoice);
        ASSERT_NE(dlg, 0u);
        Click(dlg, 4204);
        Click(dlg, 4207);
        EXPECT_EQ(Wait(pid), 0);
        // The driver may list the ended program's dialog a moment longer; the
        // next start's dialog is the one to find.
        HWND left = 0;
        for (int i = 0;
             i < 200 && WinDrvFindWindow(0, nullptr, kChoice, nullptr, WDRV_VISIBLE_ONLY, 0, &left) == NO_ERROR; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// F2 and the help buttons show each dialog's own panel.
TEST_F(Walk, CommNodeHelp)
{
    PID pid = Start();
    HWND choice = Find(kChoice);
    ASSERT_NE(choice, 0u);
    auto panel = [](const char *title) {
        HWND h = 0;
        return WinDrvFindWindow(0, nullptr, WDRV_ANY_ID, title, WDRV_TITLE_PREFIX | WDRV_VISIBLE_ONLY, 10000, &h) ==
               NO_ERROR;
    };
    ASSERT_EQ(WinDrvType(Control(choice, 4202), "{F2}"), NO_ERROR);
    EXPECT_TRUE(panel("Configuring the communications node"));
    Click(choice, 4207);
    HWND node = Find(kNode);
    ASSERT_NE(node, 0u);
    Click(node, 4100);
    EXPECT_TRUE(panel("Node parameters"));
    Click(node, 4320);
    EXPECT_NE(Find(kChoice), 0u) << "Cancel returns to the choice";
    Click(choice, 2);
    EXPECT_EQ(Wait(pid), 0);
}

// A new end node typed in: the fields keep to their lengths, a short server
// address is refused with the focus put there, the node id 0 becomes
// 05D00000, and a second set-up, which replaces the configuration, counts
// as success too.
TEST_F(Walk, CommNodeNewEndNode)
{
    kit::WriteAll(root + "/TQLIB/NAME.CFG", "");
    kit::WriteAll(root + "/TQLIB/older.cfg", "");
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run ? "replaced" : "new");
        PID pid = Start();
        HWND choice = Find(kChoice);
        ASSERT_NE(choice, 0u);
        char lines[256];
        ULONG n = 0;
        ASSERT_EQ(WinDrvQueryLines(Control(choice, 4206), lines, sizeof lines, &n), NO_ERROR);
        EXPECT_STREQ(lines, run ? "KQZOENDN\nNAME\nOLDER\n" : "NAME\nOLDER\n") << "the names of TQLIB/*.CFG, sorted";
        EXPECT_FALSE(Info(choice, 4206).fEnabled) << "the list waits for the update choice";
        Click(choice, 4207);
        HWND node = Find(kNode);
        ASSERT_NE(node, 0u);
        EXPECT_EQ(Text(node), "Node Parameters - BIN");
        EXPECT_TRUE(Info(node, 4306).fChecked);
        EXPECT_EQ(Text(Control(node, 4312)), "TOKENRING") << "the third DLC in ascending order";
        Type(node, 4302, "neta12345");
        EXPECT_EQ(Text(Control(node, 4302)), "neta1234") << "a ninth character is taken back";
        Type(node, 4304, "nodeb");
        Type(node, 4310, "0");
        Type(node, 4318, "7F000001177");
        Click(node, 4319);
        Answer(8907);
        // The focus is in the address: what is typed now completes it.
        ASSERT_EQ(WinDrvType(node, "1"), NO_ERROR);
        EXPECT_EQ(Text(Control(node, 4318)), "7F0000011771");
        Click(node, 4319);
        WDRVBOX done = Message(kConfigured);
        ASSERT_NE(done.hwnd, 0u);
        EXPECT_NE(std::string(done.szText).find("KQZOENDN"), std::string::npos) << done.szText;
        ASSERT_EQ(WinDrvAnswerBox(done.hwnd, MBID_OK), NO_ERROR);
        EXPECT_EQ(Wait(pid), 0);
        EXPECT_EQ(kit::ReadAll(root + "/KQZAPPC.TBL"),
                  "# LU directory written by TQSETUP: network NETA1234, end node 05D00000.\nLOCAL NODEB 6001\n"
                  "* 127.0.0.1 6001\n");
        EXPECT_EQ(kit::PoolValue("KQZFQNODE"), "NETA1234.NODEB");
    }
}

// A node id the set-up refuses: the failure is told, both dialogs close, the
// step still ends with 0, and nothing names the node.
TEST_F(Walk, CommNodeRefusedSetUp)
{
    PID pid = Start();
    HWND choice = Find(kChoice);
    ASSERT_NE(choice, 0u);
    Click(choice, 4207);
    HWND node = Find(kNode);
    ASSERT_NE(node, 0u);
    Type(node, 4302, "NETA");
    Type(node, 4304, "NODEB");
    Type(node, 4310, "XYZ12");
    Click(node, 4307);
    EXPECT_FALSE(Info(node, 4318).fEnabled) << "a network node has no server address";
    Click(node, 4319);
    Answer(8906);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_FALSE(fs::exists(root + "/KQZAPPC.TBL"));
    EXPECT_EQ(kit::PoolValue("KQZFQNODE"), std::nullopt);
}

// The update of a configuration: without a selection it is refused and the
// choice stays; with one, the recorded configuration fills the node dialog,
// whose DLC box stays disabled.
TEST_F(Walk, CommNodeUpdate)
{
    PID pid = Start();
    HWND choice = Find(kChoice);
    ASSERT_NE(choice, 0u);
    Click(choice, 4203);
    EXPECT_TRUE(Info(choice, 4206).fEnabled);
    Click(choice, 4207);
    Answer(8903);
    EXPECT_NE(Find(kChoice), 0u) << "the choice stays";
    Click(choice, 2);
    EXPECT_EQ(Wait(pid), 0);

    kit::WriteAll(root + "/TQLIB/KQZOENDN.CFG",
                  "NETWORK NETA\nNODETYPE EN\nNODEID 05D12345\nLOCAL NODEB 6001\n* 127.0.0.1 6001\n");
    pid = Start();
    choice = Find(kChoice);
    ASSERT_NE(choice, 0u);
    Click(choice, 4203);
    Click(choice, 4207);
    HWND node = Find(kNode);
    ASSERT_NE(node, 0u);
    for (int i = 0; i < 200 && Text(Control(node, 4302)).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Text(Control(node, 4302)), "NETA");
    EXPECT_EQ(Text(Control(node, 4304)), "NODEB");
    EXPECT_EQ(Text(Control(node, 4310)), "12345");
    EXPECT_EQ(Text(Control(node, 4318)), "7F0000011771");
    EXPECT_FALSE(Info(node, 4312).fEnabled) << "the DLC stays as the configuration has it";
    // Choosing the node type again leaves it so.
    Click(node, 4307);
    Click(node, 4306);
    EXPECT_FALSE(Info(node, 4312).fEnabled);
    Click(node, 4319);
    Answer(kConfigured);
    EXPECT_EQ(Wait(pid), 0);
    EXPECT_TRUE(fs::exists(root + "/TQLIB/KQZONEWN.CFG"));
}

} // namespace
