// The node dialogs driven as a person would: which fields a choice enables,
// when OK and Apply are there, the node record an add stores (read back from
// the saved file), the messages of refused nodes, and the open-node dialog.
#include "editorkit.h"

namespace {

using namespace kqz::netcfgkit;

// New-node dialog ids.
enum : ULONG {
    // The numbers are the window ids that Click, Type, Field and Enabled take, so each must match
    // a control of the new-node dialog.
    kNick = 701,
    kNodeName = 702,
    kNetName = 703,
    kClient = 704,
    kCs = 705,
    kLs = 706,
    kOs = 707,
    kLm = 708,
    kLsName = 727,
    kOsName = 728,
    kLsTp = 734,
    kOsTp = 735,
    kZyr = 732,
    kKestra = 733,
    kUnix = 737,
    kWindows = 746,
    kPeer = 738,
    kTcp = 739,
    kHost = 741,
    kPort = 743,
    kPortEnd = 747,
    kOk = 504,
    kApply = 505,
    kCancel = 507,
};

// Fixture of the new-node and open-node tests. Its helpers wait for a visible result after the
// input, because the editor reacts on its own time.
class NodeDialogs : public EditorTest {
protected:
    // EXPECT is used here since a GoogleTest ASSERT cannot stand in a function that returns a
    // value. The test goes on after a failure, so most callers assert on the handle again.
    HWND NewNode()
    {
        HWND dlg = OpenObject(kLineNewNode, kDlgNewNode);
        EXPECT_NE(dlg, 0u);
        return dlg;
    }
    // Closes a dialog with its Cancel and waits until it is gone.
    void Close(HWND dlg, ULONG cancel = kCancel)
    {
        Click(dlg, cancel);
        // The button itself serves as the sign: once it is no longer visible, the dialog is gone.
        // 507 is Cancel in the open-node dialog too, so the default argument fits both.
        ASSERT_TRUE(Eventually([&] { return !Info(dlg, cancel).fVisible; }));
    }
    // Saves the configuration under a name of the root and reads its nodes back.
    std::vector<NODESTRUCT> Saved(const char *name)
    {
        Menu(kCmdSaveAs);
        ChooseFile(name);
        std::vector<NODESTRUCT> nodes;
        // The file is polled until it yields at least one node, not merely until it exists. The
        // result of the wait is dropped: after a time-out the vector is empty, and callers see
        // that in their size assertion.
        Eventually([&] { return fs::exists(Cfg(name)) && !(nodes = ReadNodes(Cfg(name))).empty(); });
        return nodes;
    }
    // Matches the stored nickname exactly, case included, so callers pass it in upper case. The
    // pointer goes into the caller's vector and holds only while that vector is unchanged; null
    // means no such node.
    static const NODESTRUCT *Find(const std::vector<NODESTRUCT> &nodes, const char *nick)
    {
        for (const auto &n : nodes)
            if (std::string(n.szNickName) == nick)
                return &n;
        return nullptr;
    }
    // Which field has the focus: a key typed into the dialog lands there.
    static bool HasFocus(HWND dlg, ULONG id)
    {
        std::string before = Field(dlg, id);
        // This alters the dialog: the field that has the focus keeps the Q. With C1 in the
        // nickname field, a true result leaves C1Q there. Callers must count on the changed text
        // afterwards.
        WinDrvType(dlg, "Q");
        return Eventually([&] { return Field(dlg, id) == before + "Q"; }, 2000);
    }
};

// Covers the initial state, the port range text, and the fields that each platform, role and
// protocol leaves open. No node is added; the dialogs end with Cancel.
TEST_F(NodeDialogs, ChoicesEnableTheirFieldsAndShowThePortRange)
{
    Start();
    HWND dlg = NewNode();
    ASSERT_NE(dlg, 0u);
    // The initial state: nothing to add yet, the defaults in place.
    EXPECT_FALSE(Enabled(dlg, kOk));
    EXPECT_FALSE(Enabled(dlg, kApply));
    EXPECT_EQ(Field(dlg, kNetName), "USOKV");
    EXPECT_EQ(Field(dlg, kPort), "23788");
    EXPECT_EQ(Field(dlg, kPortEnd), "to 23788");
    EXPECT_TRUE(CheckedBox(dlg, kZyr));

    // Port range end by platform and port.
    struct {
        // One row per platform and port. From 23788 a UNIX server's range ends at 23796, eight
        // higher, while a ZYR server's ends at 23788 itself. An empty port leaves the bare "to ".
        ULONG platform;
        const char *port;
        const char *end;
    } ranges[] = {{kUnix, "23788", "to 23796"}, {kZyr, "23788", "to 23788"}, {kZyr, "", "to "}};
    // A server role with TCP/IP comes first because the port field can be typed into only while
    // the choices enable it.
    Click(dlg, kLs);
    Click(dlg, kTcp);
    for (const auto &r : ranges) {
        Click(dlg, r.platform);
        Type(dlg, kPort, r.port);
        EXPECT_TRUE(Eventually([&] { return Field(dlg, kPortEnd) == r.end; })) << r.port << " " << Field(dlg, kPortEnd);
    }
    Close(dlg);

    // What each platform leaves to choose, in a fresh dialog each.
    struct {
        const char *label;
        ULONG platform;
        // The clicks run in order after the platform is chosen and must not be empty, since the
        // last one is what the loop waits for. The two other lists name only the ids of interest;
        // a field in neither list is not tested.
        std::vector<ULONG> clicks, enabled, disabled;
    } platforms[] = {
        {"KESTRA library server",
         kKestra,
         {kLs, kTcp},
         {kLs, kOs, kLsName, kLsTp, kHost, kPort},
         {kClient, kCs, kLm, kOsTp}},
        {"UNIX library server", kUnix, {kLs, kTcp}, {kLs, kOs, kLsName, kHost, kPort}, {kClient, kCs, kLm, kLsTp}},
        {"ZYR peer networking server", kZyr, {kCs, kPeer}, {kNodeName, kNetName, kClient, kLm}, {kTcp, kHost, kPort}},
        {"ZYR client-only TCP/IP", kZyr, {kClient, kTcp}, {kPort}, {kHost, kPeer, kNodeName}},
    };
    for (const auto &p : platforms) {
        SCOPED_TRACE(p.label);
        dlg = NewNode();
        ASSERT_NE(dlg, 0u);
        Click(dlg, p.platform);
        for (ULONG id : p.clicks)
            Click(dlg, id);
        // Once the last click shows as checked, the earlier ones have been handled too, and the
        // field states can be compared.
        ASSERT_TRUE(Eventually([&] { return CheckedBox(dlg, p.clicks.back()); }));
        // All ids are judged in one poll, so fields that change one after another do not fail the
        // row. A failure therefore shows the row's label but not the id.
        EXPECT_TRUE(Eventually([&] {
            for (ULONG id : p.enabled)
                if (!Enabled(dlg, id))
                    return false;
            for (ULONG id : p.disabled)
                if (Enabled(dlg, id))
                    return false;
            return true;
        }));
        Close(dlg);
    }

    // WINDOWS leaves only the client role and TCP/IP, without host and port.
    dlg = NewNode();
    Click(dlg, kWindows);
    // The library server choice going grey shows that the platform change has arrived. Only then
    // can the states below be read once, without a wait.
    ASSERT_TRUE(Eventually([&] { return !Enabled(dlg, kLs); }));
    for (ULONG id : {kCs, kLs, kOs, kLm, kPeer, kHost, kPort})
        EXPECT_FALSE(Enabled(dlg, id)) << id;
    EXPECT_TRUE(Enabled(dlg, kClient));
    EXPECT_TRUE(Enabled(dlg, kTcp));
    // A client-only node with peer networking needs neither node nor network name.
    Click(dlg, kZyr);
    Click(dlg, kClient);
    Click(dlg, kPeer);
    // The same dialog has gone from WINDOWS back to ZYR, so this wait keeps the next two lines
    // from reading the old state.
    ASSERT_TRUE(Eventually([&] { return CheckedBox(dlg, kPeer); }));
    EXPECT_FALSE(Enabled(dlg, kNodeName));
    EXPECT_FALSE(Enabled(dlg, kNetName));
    Close(dlg);
}

// Adds of the table's nodes: the message of each refused one, the record of each added one.
TEST_F(NodeDialogs, AddsRefusedAndStored)
{
    // One node to enter. The nickname must be the first of the fields, because the stored record
    // is later looked up by it. A refused case leaves the stored function empty, and it is never
    // called; an added one leaves focus at 0, unused.
    struct Case {
        const char *label;
        ULONG platform;
        std::vector<ULONG> clicks;
        std::vector<std::pair<ULONG, std::string>> fields;
        ULONG message; // 0: added
        ULONG focus;   // the field that has the focus after the message
        std::function<void(const NODESTRUCT &)> stored;
    };
    // In the two port cases the focus is expected on the nickname, not on the port that was
    // refused. In the other refused cases it lands on the offending name field.
    const Case cases[] = {
        {"client-only TCP/IP without port", kZyr, {kClient, kTcp}, {{kNick, "C1"}, {kPort, ""}}, 9200, kNick, {}},
        {"client-only TCP/IP port not digits", kZyr, {kClient, kTcp}, {{kNick, "C1"}, {kPort, "23a"}}, 9200, kNick, {}},
        {"first character outside the set",
         kZyr,
         {kLs, kTcp},
         {{kNick, "S1"}, {kLsName, "1LIB"}, {kHost, "h1"}},
         7253,
         kLsName,
         {}},
        {"library name equal to object name",
         kZyr,
         {kLs, kOs, kTcp},
         {{kNick, "S1"}, {kLsName, "SAME"}, {kOsName, "SAME"}, {kHost, "h1"}},
         9218,
         kLsName,
         {}},
        {"KESTRA object server without a valid program name",
         kKestra,
         {kOs, kTcp},
         {{kNick, "K1"}, {kOsName, "OBJK"}, {kOsTp, "1AB"}, {kHost, "k1"}},
         9234,
         kOsTp,
         {}},
        {"client-only TCP/IP without host",
         kZyr,
         {kClient, kTcp},
         {{kNick, "c1"}},
         0,
         0,
         [](const NODESTRUCT &n) {
             EXPECT_EQ(n.Protocol, PROTOCOL_SOCKETS);
             EXPECT_STREQ(n.szHostname, "");
             // The port was not typed, so this is the dialog's own default. The local cache flag
             // below was not clicked either.
             EXPECT_STREQ(n.szPort, "23788");
             EXPECT_EQ(n.fClient, 1);
             EXPECT_EQ(n.fCacheLocal, 1);
         }},
        {"client-only peer networking",
         kZyr,
         {kClient, kPeer},
         {{kNick, "P1"}},
         0,
         0,
         [](const NODESTRUCT &n) {
             EXPECT_EQ(n.Protocol, PROTOCOL_KQZNETCF);
             EXPECT_STREQ(n.szNodeName, "");
             EXPECT_STREQ(n.szNetName, "");
         }},
        {"lower-case server names",
         kZyr,
         {kLs, kOs, kTcp},
         {{kNick, "s2"}, {kLsName, "libsrv2"}, {kOsName, "objsrv2"}, {kHost, "server2"}},
         0,
         0,
         [](const NODESTRUCT &n) {
             // The server names are stored in upper case, but the host name further down keeps the
             // case it was typed in.
             EXPECT_STREQ(n.szLibServerName, "LIBSRV2");
             EXPECT_STREQ(n.szObjServerName, "OBJSRV2");
             EXPECT_STREQ(n.szLibTPName, "KQZI"); // a ZYR server's program
             EXPECT_STREQ(n.szHostname, "server2");
         }},
    };
    // One editor session serves the whole table, so the nodes that are added pile up in a single
    // configuration, which is saved once at the end.
    Start();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        HWND dlg = NewNode();
        ASSERT_NE(dlg, 0u);
        Click(dlg, c.platform);
        for (ULONG id : c.clicks)
            Click(dlg, id);
        // The text comes after the clicks, because a field such as the object server's program
        // name is open only once its role is chosen.
        for (const auto &[id, text] : c.fields)
            Type(dlg, id, text);
        // OK is enabled for the refused cases as well: the values are judged when OK is clicked,
        // not while they are typed.
        ASSERT_TRUE(Eventually([&] { return Enabled(dlg, kOk); })) << "the node is complete";
        Click(dlg, kOk);
        if (c.message) {
            WDRVBOX b = Box(c.message);
            ASSERT_NE(b.hwnd, 0u);
            WinDrvAnswerBox(b.hwnd, MBID_OK);
            // The focus test leaves an extra Q in the field. That does no harm, as the dialog is
            // then cancelled and the next case opens a new one.
            EXPECT_TRUE(HasFocus(dlg, c.focus));
            Close(dlg);
        } else {
            EXPECT_TRUE(Eventually([&] { return !Info(dlg, kOk).fVisible; }));
        }
    }
    auto nodes = Saved("NODES.CFG");
    // Of the eight cases five are refused, so three records also prove that no refused node
    // slipped into the configuration.
    ASSERT_EQ(nodes.size(), 3u);
    for (const Case &c : cases)
        if (!c.message) {
            std::string nick = c.fields.front().second;
            // The editor stores nicknames in upper case: c1 is looked up as C1. The cast to
            // unsigned char is needed because toupper is undefined for negative char values.
            for (char &ch : nick)
                ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            const NODESTRUCT *n = Find(nodes, nick.c_str());
            ASSERT_NE(n, nullptr) << nick;
            c.stored(*n);
        }
}

// Apply adds the node and leaves the dialog open for another. The second node differs from the
// first only in letter case, which still counts as a duplicate.
TEST_F(NodeDialogs, ApplyKeepsTheDialogAndADuplicateNicknameWaitsForTheNextChange)
{
    Start();
    HWND dlg = NewNode();
    ASSERT_NE(dlg, 0u);
    Type(dlg, kNick, "CLIENT1");
    Click(dlg, kClient);
    Click(dlg, kTcp);
    ASSERT_TRUE(Eventually([&] { return Enabled(dlg, kOk) && Enabled(dlg, kApply); }));
    Click(dlg, kApply);
    // Added, and the dialog is ready for the next node.
    ASSERT_TRUE(Eventually([&] { return Field(dlg, kNick).empty() && !Enabled(dlg, kApply); }));
    EXPECT_EQ(Field(dlg, kNetName), "USOKV");
    EXPECT_EQ(Field(dlg, kPort), "23788");
    Type(dlg, kNick, "client1");
    // Role and protocol are chosen anew for the second node, while network name and port are back
    // at their defaults.
    Click(dlg, kClient);
    Click(dlg, kTcp);
    ASSERT_TRUE(Eventually([&] { return Enabled(dlg, kApply); }));
    Click(dlg, kApply);
    WDRVBOX b = Box(NC_RC_NICKNAME_USED);
    ASSERT_NE(b.hwnd, 0u);
    WinDrvAnswerBox(b.hwnd, MBID_OK);
    // This must come before the next line: the Q it types turns client1 into client1Q, and that is
    // the change Apply waits for.
    EXPECT_TRUE(HasFocus(dlg, kNick)); // that typed change enables Apply again
    EXPECT_TRUE(Eventually([&] { return Enabled(dlg, kApply); }));
    Close(dlg);
}

// Open-node dialog ids.
enum : ULONG {
    // These names share a scope with the new-node ids, hence the separate prefix. The ids differ
    // even for the same role: the client choice is 404 here and 704 there.
    kOpenNick = 421,
    kOpenPeer = 412,
    kOpenTcp = 413,
    kOpenClient = 404,
    kChange = 509,
    kDelete = 510,
    kUndo = 526,
};

TEST_F(NodeDialogs, OpenNodeOfAnEmptyConfigurationHasOnlyDeleteUndoCancelAndHelp)
{
    Start();
    HWND dlg = OpenObject(kLineOpenNode, kDlgOpenNode);
    ASSERT_NE(dlg, 0u);
    // The casts give the list one element type. Enumerators mixed with plain ULONG values would
    // not deduce to a single initializer list type.
    for (ULONG id : {ULONG(kOpenNick), ULONG(402), ULONG(403), ULONG(kOpenClient), ULONG(405), ULONG(406),
                     ULONG(407),       ULONG(408), ULONG(427), ULONG(428),         ULONG(429), ULONG(409),
                     ULONG(410),       ULONG(432), ULONG(433), ULONG(411),         ULONG(435), ULONG(kOpenPeer),
                     ULONG(kOpenTcp),  ULONG(415), ULONG(417), ULONG(kChange)})
        EXPECT_FALSE(Enabled(dlg, id)) << id;
    // Delete and Undo stay enabled even though there is no node they could act on.
    for (ULONG id : {ULONG(kDelete), ULONG(kUndo), ULONG(kCancel), ULONG(99)})
        EXPECT_TRUE(Enabled(dlg, id)) << id;
    Close(dlg);
}

TEST_F(NodeDialogs, ChangeKeepsBothProtocolsAndRenamesUpperCased)
{
    // A configuration server that is also a library server, with both protocols in one value. The
    // file is written before the editor starts, which then opens it like any other.
    NODESTRUCT both = Node("BOTH1", ZYR, false, true, "LIBB", "", PROTOCOL_SOCKETS_KQZNETCF, "both.host", "23788");
    WriteConfig(Cfg("BOTH.CFG"), {both});
    Start();
    Menu(kCmdOpen);
    ChooseFile("BOTH.CFG");
    ASSERT_TRUE(Eventually([&] { return Title().find("BOTH") != std::string::npos || Title().size() > 30; }));
    HWND dlg = OpenObject(kLineOpenNode, kDlgOpenNode);
    ASSERT_NE(dlg, 0u);
    // The dialog fills itself with the node; waiting for its nickname makes the two protocol boxes
    // below worth reading.
    ASSERT_TRUE(Eventually([&] { return Field(dlg, kOpenNick) == "BOTH1"; }));
    EXPECT_TRUE(CheckedBox(dlg, kOpenPeer));
    EXPECT_TRUE(CheckedBox(dlg, kOpenTcp));
    const std::string longName = "abcdefghijklmnopqrstuvwxyz012345678"; // 35 characters
    Type(dlg, kOpenNick, longName);
    ASSERT_TRUE(Eventually([&] { return Enabled(dlg, kChange); }));
    Click(dlg, kChange);
    // Change closes the dialog, so no Cancel follows.
    ASSERT_TRUE(Eventually([&] { return !Info(dlg, kChange).fVisible; }));
    auto nodes = Saved("RENAMED.CFG");
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_STREQ(nodes[0].szNickName, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678");
    EXPECT_EQ(nodes[0].Protocol, PROTOCOL_SOCKETS_KQZNETCF);
    // The rename touches the nickname alone: the node name keeps BOTH1. Neither protocol box was
    // clicked, and the combined value came through unchanged.
    EXPECT_STREQ(nodes[0].szNodeName, "BOTH1");
}

TEST_F(NodeDialogs, DeleteAskedFirstRemovesTheNodeWithItsRelations)
{
    // The relation is defined in the callback, through the interface, so that the file holds both
    // nodes and the tie between them.
    WriteConfig(Cfg("DEL.CFG"),
                {Node("CSA", ZYR, false, true, "", "", PROTOCOL_SOCKETS, "csa.host", "23788"),
                 Node("C1", ZYR, true, false, "", "", PROTOCOL_SOCKETS, "", "")},
                [] {
                    CSRELATIONSTRUCT c{"C1", "CSA"};
                    ASSERT_EQ(NetConfigDefineClientToCS(&c, TRUE), 0u);
                });
    Start();
    Menu(kCmdOpen);
    ChooseFile("DEL.CFG");
    ASSERT_TRUE(Eventually([&] { return Title() != "Network Configuration - Untitled"; }));
    HWND dlg = OpenObject(kLineOpenNode, kDlgOpenNode);
    ASSERT_NE(dlg, 0u);
    // C1 was defined last and is therefore shown first, which makes it the node that Delete acts
    // on.
    ASSERT_TRUE(Eventually([&] { return Field(dlg, kOpenNick) == "C1"; })); // the newest first
    // Asked, and cancelled: nothing goes.
    Click(dlg, kDelete);
    WDRVBOX q = Box(4536);
    ASSERT_NE(q.hwnd, 0u);
    WinDrvAnswerBox(q.hwnd, MBID_CANCEL);
    EXPECT_EQ(Lines(Ctl(dlg, kOpenNick)), (std::vector<std::string>{"C1", "CSA"}));
    Click(dlg, kDelete);
    // The question comes again for the second click; a cancelled delete is not remembered.
    q = Box(4536);
    ASSERT_NE(q.hwnd, 0u);
    WinDrvAnswerBox(q.hwnd, MBID_OK);
    // The dialog stays open after a delete and moves on to the node that is left, so it has to be
    // closed by hand.
    EXPECT_TRUE(Eventually([&] { return Lines(Ctl(dlg, kOpenNick)) == std::vector<std::string>{"CSA"}; }));
    EXPECT_EQ(Field(dlg, kOpenNick), "CSA");
    Close(dlg);
    auto nodes = Saved("DEL2.CFG");
    ASSERT_EQ(nodes.size(), 1u);
    // The interface works on one configuration held in the process. It is emptied before the read
    // so that nothing older can show up in the relation list.
    NetConfigDeleteALL();
    ASSERT_EQ(NetConfigRead(Cfg("DEL2.CFG").c_str()), 0u);
    PCSRELATIONSTRUCT *rel = nullptr;
    uint16_t n = 0;
    // The relation of C1 to CSA has gone with C1, although only the node was deleted.
    EXPECT_EQ(NetConfigListClientToCSRelations(&rel, &n), NC_RC_NO_RELATIONS);
    NetConfigDeleteALL();
}

} // namespace
