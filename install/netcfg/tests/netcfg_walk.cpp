// Walk.NetworkEditor: an administrator describes an installation from
// nothing in the real editor, driven as a person would through keys and
// clicks: a server node and a client node, the relations between them, the
// session time-outs, a verification, the file saved and opened again, and
// the editor closed. The file is then read back through the interface.
#include "editorkit.h"

namespace {

using namespace kqz::netcfgkit;

class Walk : public EditorTest {
protected:
    void Done(HWND dlg, ULONG button)
    {
        Click(dlg, button);
        ASSERT_TRUE(Eventually([&] { return !Info(dlg, button).fVisible; }));
    }
    // Assigns the first available node of a relation dialog and confirms with OK.
    void AssignFirst(ULONG line, ULONG dialog, ULONG avail, ULONG assigned, const std::string &node)
    {
        HWND dlg = OpenObject(line, dialog);
        ASSERT_NE(dlg, 0u);
        ASSERT_TRUE(Eventually([&] { return Lines(Ctl(dlg, avail)) == std::vector<std::string>{node}; })) << dialog;
        Click(dlg, 511);
        ASSERT_TRUE(Eventually([&] { return Lines(Ctl(dlg, assigned)) == std::vector<std::string>{node}; }));
        Done(dlg, 504);
    }
};

TEST_F(Walk, NetworkEditor)
{
    Start();
    EXPECT_EQ(Title(), "Network Configuration - Untitled");

    // The server: configuration, library and object server on ZYR over TCP/IP.
    HWND dlg = OpenObject(kLineNewNode, kDlgNewNode);
    ASSERT_NE(dlg, 0u);
    Type(dlg, 701, "server1");
    for (ULONG id : {705u, 706u, 707u, 739u})
        Click(dlg, id);
    Type(dlg, 727, "libsrv1");
    Type(dlg, 728, "objsrv1");
    Type(dlg, 741, "server1.example");
    ASSERT_TRUE(Eventually([&] { return Enabled(dlg, 505); }));
    Click(dlg, 505);
    ASSERT_TRUE(Eventually([&] { return Field(dlg, 701).empty(); }));
    // The client, in the same dialog after Apply.
    Type(dlg, 701, "client1");
    Click(dlg, 704);
    Click(dlg, 739);
    ASSERT_TRUE(Eventually([&] { return Enabled(dlg, 504); }));
    Done(dlg, 504);

    // The relations: the client and the library server to the configuration server, the object server to the library server.
    AssignFirst(kLineClToCs, kDlgClToCs, 209, 208, "CLIENT1");
    AssignFirst(kLineLsToCs, kDlgLsToCs, 303, 304, "SERVER1");
    AssignFirst(kLineOsToLs, kDlgOsToLs, 1204, 1205, "SERVER1");

    // The time-outs.
    dlg = OpenObject(kLineTimeouts, kDlgTimeouts);
    ASSERT_NE(dlg, 0u);
    Type(dlg, 602, "30");
    Type(dlg, 603, "20");
    Type(dlg, 604, "10");
    ASSERT_TRUE(Eventually([&] { return Enabled(dlg, 517); }));
    Done(dlg, 517);

    // Verified without findings, then saved.
    Select(kLineNewNode);
    Menu(kCmdVerify);
    WDRVBOX v = Box(2118);
    ASSERT_NE(v.hwnd, 0u) << "the configuration is complete";
    WinDrvAnswerBox(v.hwnd, MBID_OK);
    Menu(kCmdSaveAs);
    ChooseFile("NET1.CFG");
    ASSERT_TRUE(Eventually([&] { return Title() == kTitlePrefix + Cfg("NET1.CFG").substr(0, 30); })) << Title();

    // Opened again: the open-node dialog shows SERVER1 with its servers.
    Menu(kCmdNew);
    ASSERT_TRUE(Eventually([&] { return Title() == "Network Configuration - Untitled"; }));
    Menu(kCmdOpen);
    ChooseFile("NET1.CFG");
    ASSERT_TRUE(Eventually([&] { return Title() != "Network Configuration - Untitled"; }));
    dlg = OpenObject(kLineOpenNode, kDlgOpenNode);
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(Lines(Ctl(dlg, 421)), (std::vector<std::string>{"CLIENT1", "SERVER1"}));
    ASSERT_EQ(WinDrvClick(Ctl(dlg, 421), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
    ASSERT_EQ(WinDrvType(Ctl(dlg, 421), "{Down}"), NO_ERROR);
    EXPECT_TRUE(Eventually([&] { return Field(dlg, 427) == "LIBSRV1"; })) << Field(dlg, 427);
    EXPECT_EQ(Field(dlg, 428), "OBJSRV1");
    EXPECT_TRUE(CheckedBox(dlg, 405));
    Done(dlg, 507);

    // Closed: nothing is unsaved, so no question.
    ASSERT_EQ(WinDrvChooseMenu(frame, SC_CLOSE), NO_ERROR);
    EXPECT_EQ(WaitEnd(), 0);

    auto nodes = ReadNodes(Cfg("NET1.CFG"));
    ASSERT_EQ(nodes.size(), 2u);
    int32_t kestra = 0, zyr = 0, unix = 0;
    NetConfigGetTM(&kestra, &zyr, &unix);
    EXPECT_EQ(zyr, 30000);
    EXPECT_EQ(kestra, 20000);
    EXPECT_EQ(unix, 10000);
    PCSRELATIONSTRUCT *cl = nullptr;
    POSTOLSSTRUCT *os = nullptr;
    uint16_t ncl = 0, nos = 0;
    ASSERT_EQ(NetConfigListClientToCSRelations(&cl, &ncl), 0u);
    ASSERT_EQ(NetConfigListOSToLSRelations(&os, &nos), 0u);
    ASSERT_EQ(ncl, 1);
    EXPECT_STREQ(cl[0]->szClientNickName, "CLIENT1");
    EXPECT_STREQ(cl[0]->szCSNickName, "SERVER1");
    ASSERT_EQ(nos, 1);
    EXPECT_STREQ(os[0]->szLSNickName, "SERVER1");
    EXPECT_EQ(NetConfigVerify(), 0u);
    NetConfigFree(cl, os, nullptr, nullptr, nullptr);
}

} // namespace
