// The relation dialogs and the session time-outs driven as a person would:
// which nodes each target offers, what a write stores or refuses (its first
// failure), and the time-outs in seconds over stored milliseconds.
#include "editorkit.h"

namespace {

using namespace kqz::netcfgkit;

// These three ids belong to the client dialog only. The library server dialog has its own, 302 for
// the target and 303 for the available nodes.
constexpr ULONG kTarget = 202, kAvail = 209, kAssigned = 208;
constexpr ULONG kOk = 504, kApply = 505, kAdd = 511, kRemove = 513, kCancel = 507;
// The time-outs dialog confirms with 517, not with the 504 of the relation dialogs.
constexpr ULONG kZyrSecs = 602, kKestraSecs = 603, kUnixSecs = 604, kTmOk = 517;

// Fixture that starts the editor on a prepared configuration, works the two lists of a relation
// dialog and reads the saved result back.
class Relations : public EditorTest {
protected:
    // The file must exist before the editor is told to open it. The optional function adds what a
    // node list cannot hold, such as relations or time-outs. The changed title shows that the file
    // is loaded.
    void StartWith(const std::vector<NODESTRUCT> &nodes, const std::function<void()> &more = {})
    {
        WriteConfig(Cfg("REL.CFG"), nodes, more);
        Start();
        Menu(kCmdOpen);
        ChooseFile("REL.CFG");
        ASSERT_TRUE(Eventually([&] { return Title() != "Network Configuration - Untitled"; }));
    }
    HWND Clients() { return OpenObject(kLineClToCs, kDlgClToCs); }
    // Picks a target of the drop-down list with the keys, as a person may.
    void ChooseTarget(HWND dlg, ULONG list, int line)
    {
        // Home first, so the result does not depend on the current choice. The line counts from
        // zero: 2 gives {Home}{Down}{Down}, the third target.
        std::string keys = "{Home}";
        for (int i = 0; i < line; ++i)
            keys += "{Down}";
        ASSERT_EQ(WinDrvClick(Ctl(dlg, list), WDRV_CENTRE, WDRV_CENTRE, 0), NO_ERROR);
        ASSERT_EQ(WinDrvType(Ctl(dlg, list), keys.c_str()), NO_ERROR);
    }
    // Moves the first node of a list with Add or Remove.
    void Move(HWND dlg, ULONG button) { Click(dlg, button); }
    void Close(HWND dlg, ULONG cancel = kCancel)
    {
        Click(dlg, cancel);
        ASSERT_TRUE(Eventually([&] { return !Info(dlg, cancel).fVisible; }));
    }
    // The configuration as the editor would save it now.
    void SaveAs(const char *name)
    {
        Menu(kCmdSaveAs);
        ChooseFile(name);
        ASSERT_TRUE(Eventually([&] { return fs::exists(Cfg(name)); }));
    }
    // Returns pairs of client and configuration server. It replaces the configuration held by the
    // test process and leaves it empty. A file that cannot be read gives an empty vector, just
    // like one without relations.
    static std::vector<std::pair<std::string, std::string>> ClientRelations(const std::string &path)
    {
        NetConfigDeleteALL();
        std::vector<std::pair<std::string, std::string>> out;
        if (NetConfigRead(path.c_str()) == 0) {
            PCSRELATIONSTRUCT *rel = nullptr;
            uint16_t n = 0;
            if (NetConfigListClientToCSRelations(&rel, &n) == 0)
                for (uint16_t i = 0; i < n; ++i)
                    out.emplace_back(rel[i]->szClientNickName, rel[i]->szCSNickName);
            // The names have been copied into strings by now, so the list can be released.
            NetConfigFree(rel, nullptr, nullptr, nullptr, nullptr);
        }
        NetConfigDeleteALL();
        return out;
    }
    // Whether the question before losing changes comes (it is then cancelled).
    bool AsksBeforeNew()
    {
        Menu(kCmdNew);
        // Looks up to 40 times with 50 ms between, about two seconds. A false result takes that
        // whole time, and then New has gone ahead without asking; after true, the cancelled
        // question leaves the configuration in place.
        for (int i = 0; i < 40; ++i) {
            WDRVBOX got[8];
            ULONG n = 0;
            // Only a box that is still open counts, so one answered earlier with the same id is
            // not mistaken for a new question.
            if (WinDrvQueryBoxes(got, 8, &n) == NO_ERROR)
                for (ULONG k = 0; k < n; ++k)
                    if (got[k].idWindow == 4535 && got[k].fOpen) {
                        WinDrvAnswerBox(got[k].hwnd, MBID_CANCEL);
                        return true;
                    }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
};

// A configuration server whose host name comes from its nickname: CSA gets CSA.host. The temporary
// string lives until the call to Node has returned.
NODESTRUCT Cs(const char *nick, PROTOCOL p = PROTOCOL_SOCKETS)
{
    return Node(nick, ZYR, false, true, "", "", p, (std::string(nick) + ".host").c_str(), "23788");
}
// A node with the client role only, without host or port.
NODESTRUCT Client(const char *nick, NODEPLATFORM pl = ZYR, PROTOCOL p = PROTOCOL_SOCKETS)
{
    return Node(nick, pl, true, false, "", "", p, "", "");
}

TEST_F(Relations, WithoutNodesTheTargetListIsDisabled)
{
    Start();
    HWND dlg = Clients();
    ASSERT_NE(dlg, 0u);
    EXPECT_FALSE(Enabled(dlg, kTarget));
    EXPECT_FALSE(Enabled(dlg, kOk));
    Close(dlg);
}

TEST_F(Relations, WithoutAConfigurationServerAnAssignedClientIsRefusedWith9225)
{
    StartWith({Client("C1")});
    HWND dlg = Clients();
    ASSERT_NE(dlg, 0u);
    // There is no target to choose, yet the client is still offered and can be moved. The refusal
    // comes only with OK.
    EXPECT_TRUE(Lines(Ctl(dlg, kTarget)).empty());
    ASSERT_EQ(Lines(Ctl(dlg, kAvail)), std::vector<std::string>{"C1"});
    Move(dlg, kAdd);
    ASSERT_TRUE(Eventually([&] { return Enabled(dlg, kOk); }));
    Click(dlg, kOk);
    WDRVBOX b = Box(NC_RC_NOT_CS);
    ASSERT_NE(b.hwnd, 0u);
    WinDrvAnswerBox(b.hwnd, MBID_OK);
    // The dialog stays, loaded again.
    EXPECT_TRUE(Eventually([&] { return Lines(Ctl(dlg, kAvail)) == std::vector<std::string>{"C1"}; }));
    Close(dlg);
}

// A round trip leaves OK enabled, but confirming it must not mark the configuration as changed.
TEST_F(Relations, AMoveThereAndBackWritesNothing)
{
    StartWith({Cs("CSA"), Client("C1")});
    HWND dlg = Clients();
    ASSERT_NE(dlg, 0u);
    Move(dlg, kAdd);
    // Each move is awaited before the next click, because Remove has nothing to act on until C1 is
    // in the assigned list.
    ASSERT_TRUE(Eventually([&] { return Lines(Ctl(dlg, kAssigned)).size() == 1; }));
    Move(dlg, kRemove);
    ASSERT_TRUE(Eventually([&] { return Lines(Ctl(dlg, kAvail)).size() == 1 && Enabled(dlg, kOk); }));
    Click(dlg, kOk);
    ASSERT_TRUE(Eventually([&] { return !Info(dlg, kOk).fVisible; }));
    // This stands last because without the question New really discards the configuration.
    EXPECT_FALSE(AsksBeforeNew());
}

// Which nodes a target offers: a table of configurations and the lists each target shows.
TEST_F(Relations, WhatEachTargetOffers)
{
    // SELF is client and configuration server in one, and W1 is a client on WINDOWS. With C1 and
    // LS1 already related to CSA, the rows below can tell free nodes from taken ones.
    StartWith({Cs("CSA"), Cs("CSB"), Client("C1"), Client("W1", WINDOWS),
               Node("SELF", ZYR, true, true, "", "", PROTOCOL_SOCKETS, "self.host", "23788"),
               Node("LS1", ZYR, false, false, "LIBSRV1", "", PROTOCOL_SOCKETS, "ls1.host", "23788")},
              [] {
                  CSRELATIONSTRUCT c{"C1", "CSA"};
                  ASSERT_EQ(NetConfigDefineClientToCS(&c, TRUE), 0u);
                  LSTOCSSTRUCT l{"LS1", "CSA"};
                  ASSERT_EQ(NetConfigDefineLSToCS(&l, TRUE), 0u);
              });
    struct {
        int line; // of the sorted target list: CSA, CSB, SELF
        std::vector<std::string> avail, assigned;
    } clients[] = {
        {0, {}, {"C1"}},
        {1, {}, {}}, // C1 belongs to CSA; SELF only to itself; W1 never
        {2, {"SELF"}, {}},
    };
    HWND dlg = Clients();
    ASSERT_NE(dlg, 0u);
    ASSERT_EQ(Lines(Ctl(dlg, kTarget)), (std::vector<std::string>{"CSA", "CSB", "SELF"}));
    for (const auto &c : clients) {
        ChooseTarget(dlg, kTarget, c.line);
        // Both lists are compared in the same poll, since either may still show the previous
        // target.
        EXPECT_TRUE(Eventually([&] {
            return Lines(Ctl(dlg, kAvail)) == c.avail && Lines(Ctl(dlg, kAssigned)) == c.assigned;
        })) << "target "
            << c.line;
    }
    Close(dlg);
    // A library server related to CSA is still offered while CSB is chosen.
    dlg = OpenObject(kLineLsToCs, kDlgLsToCs);
    ASSERT_NE(dlg, 0u);
    ChooseTarget(dlg, 302, 1);
    EXPECT_TRUE(Eventually([&] { return Lines(Ctl(dlg, 303)) == std::vector<std::string>{"LS1"}; }));
    Close(dlg);
}

// Two adds where the first is refused: the first failure is told, the second is not made.
TEST_F(Relations, AWriteReportsItsFirstFailureAndStaysOpen)
{
    StartWith({Cs("CSA"), Client("AAPEER", ZYR, PROTOCOL_KQZNETCF), Client("BBTCP")});
    HWND dlg = Clients();
    ASSERT_NE(dlg, 0u);
    // The order matters: AAPEER is moved and written first, and its peer networking does not match
    // the TCP/IP server CSA. BBTCP alone would fit.
    ASSERT_EQ(Lines(Ctl(dlg, kAvail)), (std::vector<std::string>{"AAPEER", "BBTCP"}));
    Move(dlg, kAdd);
    ASSERT_TRUE(Eventually([&] { return Lines(Ctl(dlg, kAvail)).size() == 1 && Enabled(dlg, kAdd); }));
    Move(dlg, kAdd);
    ASSERT_TRUE(Eventually([&] { return Lines(Ctl(dlg, kAssigned)).size() == 2; }));
    Click(dlg, kApply);
    WDRVBOX b = Box(NC_RC_CLIENT_PROTOCOL);
    ASSERT_NE(b.hwnd, 0u) << "the refusal of AAPEER, not the success after it";
    WinDrvAnswerBox(b.hwnd, MBID_OK);
    // After the refusal the dialog loads its lists again, so both clients are back among the
    // available ones.
    EXPECT_TRUE(Eventually([&] { return Lines(Ctl(dlg, kAvail)).size() == 2; }));
    Close(dlg);
    SaveAs("AFTER.CFG");
    EXPECT_TRUE(ClientRelations(Cfg("AFTER.CFG")).empty());
}

// Builds on the relation fixture for its start, save and question helpers.
class Timeouts : public Relations {
protected:
    HWND Dialog() { return OpenObject(kLineTimeouts, kDlgTimeouts); }
    static std::array<int32_t, 3> Stored(const std::string &path)
    {
        NetConfigDeleteALL();
        // A failed read leaves -1 in all three places, which no test expects. The order is that of
        // the interface: KESTRA, ZYR, UNIX, whereas the dialog's ids start with ZYR.
        std::array<int32_t, 3> tm{-1, -1, -1};
        if (NetConfigRead(path.c_str()) == 0)
            NetConfigGetTM(&tm[0], &tm[1], &tm[2]);
        NetConfigDeleteALL();
        return tm;
    }
    // Which field has the focus: a key typed into the dialog takes that field's last character.
    bool HasFocus(HWND dlg, ULONG id)
    {
        // Deletes a character instead of adding one, so the field must not be empty: 2147484
        // becomes 214748. The shortened text stays in the field.
        std::string before = Field(dlg, id);
        WinDrvType(dlg, "{End}{Back}");
        return !before.empty() &&
               Eventually([&] { return Field(dlg, id) == before.substr(0, before.size() - 1); }, 2000);
    }
};

TEST_F(Timeouts, ANewConfigurationShowsItsDefaultsAndTheLargestValueIsStored)
{
    Start();
    HWND dlg = Dialog();
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(Field(dlg, kZyrSecs), "5");
    EXPECT_EQ(Field(dlg, kKestraSecs), "3");
    EXPECT_EQ(Field(dlg, kUnixSecs), "0");
    EXPECT_FALSE(Enabled(dlg, kTmOk));
    // 2147483 seconds are 2147483000 ms, which still fits a signed 32-bit value whose limit is
    // 2147483647. One second more would not.
    for (ULONG id : {kZyrSecs, kKestraSecs, kUnixSecs})
        Type(dlg, id, "2147483");
    ASSERT_TRUE(Eventually([&] { return Enabled(dlg, kTmOk); }));
    Click(dlg, kTmOk);
    ASSERT_TRUE(Eventually([&] { return !Info(dlg, kTmOk).fVisible; }));
    // The helper cancels the question, so the new time-outs are still there to be saved below.
    EXPECT_TRUE(AsksBeforeNew()) << "changed time-outs are a change";
    HWND n = OpenObject(kLineNewNode, kDlgNewNode);
    // Here 701 is the nickname, 704 the client role and 739 TCP/IP.
    Type(n, 701, "C1");
    Click(n, 704);
    Click(n, 739);
    ASSERT_TRUE(Eventually([&] { return Enabled(n, 504); }));
    Click(n, 504);
    ASSERT_TRUE(Eventually([&] { return !Info(n, 504).fVisible; }));
    SaveAs("TM.CFG");
    EXPECT_EQ(Stored(Cfg("TM.CFG")), (std::array<int32_t, 3>{2147483000, 2147483000, 2147483000}));
}

TEST_F(Timeouts, RefusedValuesPutTheFocusOnTheirFieldAndAnEmptyFieldDisablesOk)
{
    Start();
    HWND dlg = Dialog();
    ASSERT_NE(dlg, 0u);
    // Values too large, negative or not numeric. All are accepted while typing and refused on OK,
    // each with the focus on the wrong field.
    struct {
        const char *zyr, *kestra, *unix;
        ULONG focus;
    } refused[] = {
        {"2147484", "3", "0", kZyrSecs},
        {"-1", "3", "0", kZyrSecs},
        {"5", "3", "2147484", kUnixSecs}, // the UNIX field although ZYR is valid
        {"5", "x1", "0", kKestraSecs},
    };
    for (const auto &r : refused) {
        SCOPED_TRACE(r.zyr + std::string("/") + r.kestra + "/" + r.unix);
        // All three fields are typed again for each row, because the focus test of the row before
        // has cut a character off one of them.
        Type(dlg, kZyrSecs, r.zyr);
        Type(dlg, kKestraSecs, r.kestra);
        Type(dlg, kUnixSecs, r.unix);
        ASSERT_TRUE(Eventually([&] { return Enabled(dlg, kTmOk); }));
        Click(dlg, kTmOk);
        WDRVBOX b = Box(8523);
        ASSERT_NE(b.hwnd, 0u);
        WinDrvAnswerBox(b.hwnd, MBID_OK);
        EXPECT_TRUE(HasFocus(dlg, r.focus));
    }
    Type(dlg, kUnixSecs, "");
    EXPECT_TRUE(Eventually([&] { return !Enabled(dlg, kTmOk); }));
    Close(dlg);
}

TEST_F(Timeouts, AFieldLeftAsItWasKeepsItsMilliseconds)
{
    // The arguments are KESTRA, ZYR and UNIX in milliseconds. The dialog cuts to whole seconds, so
    // 2500 shows as 2 and 1999 as 1.
    StartWith({Client("C1")}, [] { NetConfigSetTM(3000, 2500, 1999); });
    HWND dlg = Dialog();
    ASSERT_NE(dlg, 0u);
    EXPECT_EQ(Field(dlg, kZyrSecs), "2");
    EXPECT_EQ(Field(dlg, kUnixSecs), "1");
    Type(dlg, kKestraSecs, "4");
    ASSERT_TRUE(Eventually([&] { return Enabled(dlg, kTmOk); }));
    Click(dlg, kTmOk);
    ASSERT_TRUE(Eventually([&] { return !Info(dlg, kTmOk).fVisible; }));
    SaveAs("KEPT.CFG");
    // Only the field that was typed is converted, 4 to 4000. Writing the shown seconds back would
    // have turned 2500 into 2000 and 1999 into 1000.
    EXPECT_EQ(Stored(Cfg("KEPT.CFG")), (std::array<int32_t, 3>{4000, 2500, 1999}));
}

} // namespace
