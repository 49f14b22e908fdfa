// The editor's frame and its files, driven as a person would: the objects,
// the menu's state, the file commands with the question before unsaved
// changes are lost, the title, and a resource module without an icon.
#include "editorkit.h"

namespace {

using namespace kqz::netcfgkit;

class EditorFiles : public EditorTest {
protected:
    // A configuration file of two nodes in the root, the folder the file dialogs start in.
    void TwoNodeFile(const char *name)
    {
        WriteConfig(Cfg(name), {Node("SERVER1", ZYR, false, true, "LIBSRV1", "OBJSRV1", PROTOCOL_SOCKETS,
                                     "server1.example", "23788"),
                                Node("CLIENT1", ZYR, true, false, "", "", PROTOCOL_SOCKETS, "", "")});
    }
    void OpenFile(const char *name)
    {
        Menu(kCmdOpen);
        ChooseFile(name);
        ASSERT_TRUE(Eventually([&] { return Title() == kTitlePrefix + Cfg(name).substr(0, 30); })) << Title();
    }
    // A change through the time-out dialog (a changed time-out marks the configuration changed).
    void ChangeSomething()
    {
        HWND dlg = OpenObject(kLineTimeouts, kDlgTimeouts);
        ASSERT_NE(dlg, 0u);
        Type(dlg, 602, "7");
        ASSERT_TRUE(Eventually([&] { return Enabled(dlg, 517); }));
        Click(dlg, 517);
        ASSERT_TRUE(Eventually([&] { return !Info(dlg, 602).fVisible; }));
    }
    // The nicknames the open-node dialog lists (its Cancel closes it again).
    std::vector<std::string> Nicknames()
    {
        HWND dlg = OpenObject(kLineOpenNode, kDlgOpenNode);
        EXPECT_NE(dlg, 0u);
        auto lines = Lines(Ctl(dlg, 421));
        Click(dlg, 507);
        Eventually([&] { return !Info(dlg, 421).fVisible; });
        return lines;
    }
};

TEST_F(EditorFiles, ShowsTheSevenObjectsAndDisablesWhatHasNothingToDo)
{
    Start();
    EXPECT_EQ(Lines(cnr),
              (std::vector<std::string>{"New Node", "Open Node", "Library Servers to Configuration Server",
                                        "Clients to Configuration Server", "Object Servers to Library Server",
                                        "List Manager Servers to Configuration Server", "Performance Options"}));
    EXPECT_EQ(Title(), "Network Configuration - Untitled");
    Select(kLineOpenNode);
    for (ULONG id : {kCmdVerify, kCmdSave, kCmdSaveAs})
        EXPECT_EQ(WinDrvChooseMenu(frame, id), WDRV_DISABLED) << id;
    // Once something changed, Save and Save As are there; Verify too.
    ChangeSomething();
    Select(kLineOpenNode);
    EXPECT_EQ(WinDrvChooseMenu(frame, kCmdVerify), NO_ERROR);
    WDRVBOX verify = Box(NC_RC_NO_NODES);
    ASSERT_NE(verify.hwnd, 0u);
    WinDrvAnswerBox(verify.hwnd, MBID_OK);
}

TEST_F(EditorFiles, SavingAConfigurationWithoutNodesReports9227AndLeavesNoFile)
{
    Start();
    ChangeSomething();
    Menu(kCmdSaveAs);
    ChooseFile("EMPTY.CFG");
    WDRVBOX b = Box(NC_RC_NO_NODES);
    ASSERT_NE(b.hwnd, 0u);
    WinDrvAnswerBox(b.hwnd, MBID_OK);
    EXPECT_FALSE(fs::exists(Cfg("EMPTY.CFG")));
    // The chosen path stays the current file, so that a later Save tries it again.
    EXPECT_TRUE(Eventually([&] { return Title() == kTitlePrefix + Cfg("EMPTY.CFG").substr(0, 30); })) << Title();
}

TEST_F(EditorFiles, OpenShowsTheFirst30BytesOfThePathAndSaveAsCancelledKeepsThem)
{
    TwoNodeFile("INSTALLATION1.CFG");
    ASSERT_GT(Cfg("INSTALLATION1.CFG").size(), 30u);
    Start();
    OpenFile("INSTALLATION1.CFG");
    EXPECT_EQ(Nicknames(), (std::vector<std::string>{"CLIENT1", "SERVER1"}));
    ChangeSomething();
    Menu(kCmdSaveAs);
    CancelFileDialog();
    std::string want = kTitlePrefix + Cfg("INSTALLATION1.CFG").substr(0, 30);
    EXPECT_TRUE(Eventually([&] { return Title() == want; })) << Title();
    // Save still writes the file it had.
    Menu(kCmdSave);
    EXPECT_TRUE(Eventually([&] {
        NetConfigDeleteALL();
        int32_t k = 0, z = 0, u = 0;
        bool read = NetConfigRead(Cfg("INSTALLATION1.CFG").c_str()) == 0;
        NetConfigGetTM(&k, &z, &u);
        NetConfigDeleteALL();
        return read && z == 7000;
    }));
}

// The question before changes are lost, answered each way.
TEST_F(EditorFiles, TheUnsavedChangesQuestion)
{
    TwoNodeFile("INSTALLATION1.CFG");
    Start();
    OpenFile("INSTALLATION1.CFG");
    ChangeSomething();

    // New answered Cancel: configuration, file name and title stay.
    Menu(kCmdNew);
    WDRVBOX q = Box(4535);
    ASSERT_NE(q.hwnd, 0u);
    WinDrvAnswerBox(q.hwnd, MBID_CANCEL);
    EXPECT_EQ(Title(), kTitlePrefix + Cfg("INSTALLATION1.CFG").substr(0, 30));
    EXPECT_EQ(Nicknames().size(), 2u);

    // Open answered No: the changes go and the Open dialog is shown.
    Menu(kCmdOpen);
    q = Box(4535);
    ASSERT_NE(q.hwnd, 0u);
    WinDrvAnswerBox(q.hwnd, MBID_NO);
    CancelFileDialog();
    EXPECT_TRUE(Nicknames().empty());
    EXPECT_TRUE(Eventually([&] { return Title() == "Network Configuration - Untitled"; })) << Title();

    // New with changes and no file, answered Yes: Save As, then empty whether or not it was confirmed.
    HWND dlg = OpenObject(kLineNewNode, kDlgNewNode);
    ASSERT_NE(dlg, 0u);
    Type(dlg, 701, "LONELY");
    Click(dlg, 704);
    Click(dlg, 739);
    ASSERT_TRUE(Eventually([&] { return Enabled(dlg, 504); }));
    Click(dlg, 504);
    ASSERT_TRUE(Eventually([&] { return !Info(dlg, 701).fVisible; }));
    Menu(kCmdNew);
    q = Box(4535);
    ASSERT_NE(q.hwnd, 0u);
    WinDrvAnswerBox(q.hwnd, MBID_YES);
    CancelFileDialog();
    EXPECT_TRUE(Eventually([&] { return Nicknames().empty(); }));
    EXPECT_EQ(Title(), "Network Configuration - Untitled");
}

TEST_F(EditorFiles, ClosingWithUnsavedChangesAnsweredCancelKeepsTheWindowAndNoEndsIt)
{
    Start();
    ChangeSomething();
    ASSERT_EQ(WinDrvChooseMenu(frame, SC_CLOSE), NO_ERROR);
    WDRVBOX q = Box(4535);
    ASSERT_NE(q.hwnd, 0u);
    WinDrvAnswerBox(q.hwnd, MBID_CANCEL);
    EXPECT_EQ(Lines(cnr).size(), 7u);
    ASSERT_EQ(WinDrvChooseMenu(frame, SC_CLOSE), NO_ERROR);
    q = Box(4535);
    ASSERT_NE(q.hwnd, 0u);
    WinDrvAnswerBox(q.hwnd, MBID_NO);
    EXPECT_EQ(WaitEnd(), 0);
}

TEST_F(EditorFiles, AMissingIconStopsTheObjectsThereAndTheProgramStillStarts)
{
    fs::create_directories(root + "/DLL");
    fs::copy_file(KQZ_NOICON_RS, root + "/DLL/KQZOINRS.so");
    Start({}, 4);
    // The fifth object's icon is missing: the four before it are in.
    EXPECT_TRUE(Eventually([&] { return Lines(cnr).size() == 4; })) << Lines(cnr).size();
    EXPECT_EQ(Lines(cnr).back(), "Clients to Configuration Server");
    EXPECT_EQ(Title(), "Network Configuration - Untitled");
}

TEST_F(EditorFiles, ObjectsOpenFromTheMenusAndNothingSelectedOnlyBeeps)
{
    Start();
    // Nothing selected yet: Open of the Selected menu only beeps.
    Menu(31);
    EXPECT_TRUE(Eventually([&] { return Bells() == 1; })) << Bells();
    // The pop-up menu of an object opens it.
    ASSERT_EQ(WinDrvClick(cnr, 0, kLineTimeouts, WDRV_CLICK_LINE | WDRV_CLICK_RIGHT), NO_ERROR);
    HWND popup = 0;
    ASSERT_EQ(WinDrvFindWindow(0, "#4", 101, nullptr, WDRV_VISIBLE_ONLY, 10000, &popup), NO_ERROR);
    ASSERT_EQ(WinDrvChooseMenu(popup, 31), NO_ERROR);
    HWND dlg = 0;
    ASSERT_EQ(WinDrvFindWindow(0, "#1", kDlgTimeouts, nullptr, WDRV_VISIBLE_ONLY, 10000, &dlg), NO_ERROR);
    Click(dlg, 507);
    EXPECT_TRUE(Eventually([&] { return !Info(dlg, 507).fVisible; }));
}

} // namespace
