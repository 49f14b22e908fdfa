// Walk.NetworkEndToEnd: an installation drawn in the editor by a person
// reaches from one machine's client to the other's library server. The
// editor describes SERVER1 (library server LIBSRV1 over TCP/IP and APPC) and
// its client CLIENT1; root A is a whole system that takes SERVER1's table,
// root B a workstation installed with A's keys that takes CLIENT1's table and
// whose APPC node is configured by its installation. A program of the client
// interface in B then logs on to LIBSRV1 over TCP/IP and over APPC; B without
// the network key is refused. Every port is chosen free here.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "editorkit.h"

namespace {

using namespace kqz::netcfgkit;

// New-node dialog.
constexpr ULONG kNickname = 701, kClient = 704, kConfigServer = 705, kLibraryServer = 706, kTcp = 739;
constexpr ULONG kLibraryName = 727, kHost = 741, kPort = 743;
constexpr ULONG kApply = 505, kOk = 504;
// Relation dialogs: add, OK, and their lists.
constexpr ULONG kAssign = 511, kClAvail = 209, kClAssigned = 208, kLsAvail = 303, kLsAssigned = 304;
// Time-outs and their OK.
constexpr ULONG kZyr = 602, kKestra = 603, kUnix = 604, kTimeoutsOk = 517;

// A port of the loopback address that nobody listens on now, and none of the
// product's fixed ones, so that walks run side by side.
uint16_t FreePort()
{
    for (;;) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
                        getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0;
        close(fd);
        const uint16_t port = ok ? ntohs(a.sin_port) : 0;
        if (port && port != 23788 && port != 6001)
            return port;
    }
}

std::vector<std::string> TextLines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);)
        out.push_back(l);
    return out;
}

bool HasLine(const std::string &text, const std::string &line)
{
    const auto lines = TextLines(text);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class Walk : public EditorTest {
protected:
    void TearDown() override
    {
        if (!rootB.empty())
            StopWorkstation();
        if (!rootA.empty())
            System("stop", rootA);
        EditorTest::TearDown();
    }
    void Done(HWND dlg, ULONG button)
    {
        Click(dlg, button);
        ASSERT_TRUE(Eventually([&] { return !Info(dlg, button).fVisible; }));
    }
    void AssignFirst(ULONG line, ULONG dialog, ULONG avail, ULONG assigned, const std::string &node)
    {
        HWND dlg = OpenObject(line, dialog);
        ASSERT_NE(dlg, 0u);
        ASSERT_TRUE(Eventually([&] { return Lines(Ctl(dlg, avail)) == std::vector<std::string>{node}; })) << dialog;
        Click(dlg, kAssign);
        ASSERT_TRUE(Eventually([&] { return Lines(Ctl(dlg, assigned)) == std::vector<std::string>{node}; }));
        Done(dlg, kOk);
    }
    kit::Ran System(const char *command, const std::string &r)
    {
        return kit::Run("/bin/bash", {KQZ_SYSTEM_SCRIPT, command, r}, {std::string("KQZ_BUILD_DIR=") + KQZ_BUILD_DIR},
                        root);
    }
    kit::Ran InRoot(const std::string &r, const std::string &program, const std::vector<std::string> &args,
                    std::vector<std::string> env = {})
    {
        env.push_back("KQZROOT=" + r);
        env.push_back("KQZBOXANSWERS=");
        return kit::Run(program, args, env, root);
    }
    kit::Ran Logon()
    {
        return InRoot(rootB, KQZ_CAPI_LOGON, {"LIBSRV1"},
                      {"KQZ_CAPI_PASSWORD=" + kit::ReadAll(rootA + "/SYSTEM/KQZADMIN.PWD")});
    }
    // The workstation runs its request daemon and its isolator, started by its first session.
    void StopWorkstation()
    {
        InRoot(rootB, rootB + "/BIN/KQZODAKL", {});
        InRoot(rootB, rootB + "/BIN/KQZOLIIK", {});
    }
    std::string rootA, rootB;
};

TEST_F(Walk, NetworkEndToEnd)
{
    const uint16_t tcpA = FreePort(), appcA = FreePort(), appcB = FreePort();
    const std::string cfg = Cfg("NET1.CFG");

    // The administrator draws the installation.
    Start();
    HWND dlg = OpenObject(kLineNewNode, kDlgNewNode);
    ASSERT_NE(dlg, 0u);
    Type(dlg, kNickname, "server1");
    // The dialogs give a node one protocol: TCP/IP here.
    for (ULONG id : {kConfigServer, kLibraryServer, kTcp})
        Click(dlg, id);
    Type(dlg, kLibraryName, "libsrv1");
    Type(dlg, kHost, "127.0.0.1");
    Type(dlg, kPort, std::to_string(tcpA));
    ASSERT_TRUE(Eventually([&] { return Enabled(dlg, kApply); }));
    Click(dlg, kApply);
    ASSERT_TRUE(Eventually([&] { return Field(dlg, kNickname).empty(); }));
    Type(dlg, kNickname, "client1");
    Click(dlg, kClient);
    Click(dlg, kTcp);
    ASSERT_TRUE(Eventually([&] { return Enabled(dlg, kOk); }));
    Done(dlg, kOk);
    AssignFirst(kLineClToCs, kDlgClToCs, kClAvail, kClAssigned, "CLIENT1");
    AssignFirst(kLineLsToCs, kDlgLsToCs, kLsAvail, kLsAssigned, "SERVER1");
    dlg = OpenObject(kLineTimeouts, kDlgTimeouts);
    ASSERT_NE(dlg, 0u);
    Type(dlg, kZyr, "30");
    Type(dlg, kKestra, "20");
    Type(dlg, kUnix, "10");
    ASSERT_TRUE(Eventually([&] { return Enabled(dlg, kTimeoutsOk); }));
    Done(dlg, kTimeoutsOk);
    Menu(kCmdSaveAs);
    ChooseFile("NET1.CFG");
    ASSERT_TRUE(Eventually([&] { return Title() == kTitlePrefix + cfg.substr(0, 30); })) << Title();
    ASSERT_EQ(WinDrvChooseMenu(frame, SC_CLOSE), NO_ERROR);
    ASSERT_EQ(WaitEnd(), 0);
    // Its second protocol, peer networking under the node name that is its
    // LU, is given through the interface; relations and time-outs stay.
    std::string serverLu;
    for (NODESTRUCT n : ReadNodes(cfg))
        if (std::string(n.szNickName) == "SERVER1") {
            EXPECT_EQ(n.Protocol, PROTOCOL_SOCKETS);
            n.Protocol = PROTOCOL_SOCKETS_KQZNETCF;
            std::snprintf(n.szNodeName, sizeof n.szNodeName, "SERVER1");
            std::snprintf(n.szNetName, sizeof n.szNetName, "NET1");
            ASSERT_EQ(NetConfigUpdateNode("SERVER1", &n), 0u);
            ASSERT_EQ(NetConfigSave(cfg.c_str()), 0u);
            serverLu = n.szNodeName;
        }
    ASSERT_EQ(serverLu, "SERVER1");
    ReadNodes(cfg);
    int32_t kestra = 0, zyr = 0, unix = 0;
    NetConfigGetTM(&kestra, &zyr, &unix);
    EXPECT_EQ(zyr, 30000);
    EXPECT_EQ(kestra, 20000);
    EXPECT_EQ(unix, 10000);
    NetConfigDeleteALL();

    // Root A: a whole system, its LU set up from a response file, SERVER1's table.
    rootA = root + "/A";
    kit::Ran r = System("start", rootA);
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string rspA = root + "/SERVER1.RSP";
    kit::WriteAll(rspA, "LOCAL_CP = (\n     NAME = NET1." + serverLu +
                            "\n     NODE_TYPE = 2\n     NODE_ID = 05D00001\n     LU_PORT = " + std::to_string(appcA) +
                            "\n)\n");
    r = InRoot(rootA, rootA + "/BIN/TQSETUP", {"/R", rspA, "/Q"});
    ASSERT_EQ(r.code, 0) << r.err;
    r = InRoot(rootA, KQZ_NETDEMO, {"step", rootA, cfg, "NET1.SERVER1"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string tableA = kit::ReadAll(rootA + "/KQZOLINT.TBL");
    EXPECT_TRUE(HasLine(tableA, "LIBSRV1 LOCAL TCPIP - " + std::to_string(tcpA))) << tableA;
    EXPECT_TRUE(HasLine(tableA, "LIBSRV1 LOCAL APPC - -")) << tableA;
    // Its isolator reads the table and the LU directory as it starts.
    ASSERT_EQ(System("stop", rootA).code, 0);
    r = System("start", rootA);
    ASSERT_EQ(r.code, 0) << r.out << r.err;

    // Root B: a workstation whose installation takes A's keys, configures its
    // end node (served by A's LU) and generates CLIENT1's table. Its LU keeps
    // the port of the directory it finds.
    rootB = root + "/B";
    fs::create_directories(rootB);
    fs::permissions(rootB, fs::perms::owner_all);
    kit::WriteAll(rootB + "/KQZAPPC.TBL", "LOCAL CLIENT1 " + std::to_string(appcB) + "\n");
    // The product's default table first, as an earlier installation left it:
    // the generation keeps the request daemon's line.
    const std::string defaultTable = kit::ReadAll(std::string(KQZ_BUILD_ROOT) + "/DATA/KQZOLINT.TBL");
    ASSERT_NE(defaultTable, "");
    kit::WriteAll(rootB + "/KQZOLINT.TBL", defaultTable);
    char address[16];
    std::snprintf(address, sizeof address, "7F000001%04X", unsigned{appcA});
    const std::string rspB = root + "/WS.RSP";
    kit::WriteAll(rspB, "KQZKEYFILE=" + rootA + "/KQZOCMN.KEY\nKQZNETKEYFILE=" + rootA +
                            "/KQZNET.KEY\nKQZNETID=NET1\nKQZNETNM=CLIENT1\nKQZNODID=05D00002\nKQZNODTY=EN\n"
                            "KQZNNDA=" +
                            address +
                            "\nKQZDLCNM=ETHERNET\nKQZADAPT=0\nKQZCFGD=C\nKQZNTACTION=CUSTOM\nKQZNCFILE=" + cfg + "\n");
    r = InRoot(rootB, KQZ_QJVINST, {"/S:" + std::string(KQZ_BUILD_ROOT), "/T=" + rootB, "/P=BASE", "/R:" + rspB});
    ASSERT_EQ(r.code, 0) << r.out << r.err << kit::ReadAll(rootB + "/LOG/QJVINSTS.OUT");
    EXPECT_NE(r.out.find("QJVINST: step KQZOINCC code 0\nQJVINST: step NETSTEP code 0\n"), std::string::npos) << r.out;
    const std::string directoryB = kit::ReadAll(rootB + "/KQZAPPC.TBL");
    EXPECT_TRUE(HasLine(directoryB, "LOCAL CLIENT1 " + std::to_string(appcB))) << directoryB;
    EXPECT_TRUE(HasLine(directoryB, "* 127.0.0.1 " + std::to_string(appcA))) << directoryB;
    std::string tableB = kit::ReadAll(rootB + "/KQZOLINT.TBL");
    const std::string overTcp = "LIBSRV1 REMOTE TCPIP 127.0.0.1 " + std::to_string(tcpA);
    ASSERT_TRUE(HasLine(tableB, overTcp)) << tableB;

    // Over TCP/IP.
    r = Logon();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    StopWorkstation();

    // Over APPC: the client's node switched to peer networking, its table
    // generated again names the LU that A's set-up made, in the library's mode.
    const std::string cfgAppc = Cfg("NET1APPC.CFG");
    for (NODESTRUCT n : ReadNodes(cfg))
        if (std::string(n.szNickName) == "CLIENT1") {
            n.Protocol = PROTOCOL_KQZNETCF;
            n.szHostname[0] = n.szPort[0] = '\0';
            ASSERT_EQ(NetConfigUpdateNode("CLIENT1", &n), 0u);
            ASSERT_EQ(NetConfigSave(cfgAppc.c_str()), 0u);
        }
    NetConfigDeleteALL();
    r = InRoot(rootB, KQZ_NETDEMO, {"step", rootB, cfgAppc, "NET1.CLIENT1"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    tableB = kit::ReadAll(rootB + "/KQZOLINT.TBL");
    EXPECT_FALSE(HasLine(tableB, overTcp)) << tableB;
    ASSERT_TRUE(HasLine(tableB, "LIBSRV1 REMOTE APPC " + serverLu + " KQZOKAL")) << tableB;
    EXPECT_TRUE(HasLine(tableB, "KQZODAOS LOCAL QUEUE - -")) << tableB;
    r = Logon();
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    StopWorkstation();

    // A record of B's configuration set up again gives the same LU directory.
    const std::string record = rootB + "/WORK/RECORD.RSP";
    r = InRoot(rootB, rootB + "/BIN/TQRECORD", {"KQZOENDN", "/O", record, "/K", "CONFIG"});
    ASSERT_EQ(r.code, 0) << r.err;
    r = InRoot(rootB, rootB + "/BIN/TQSETUP", {"/R", record, "/Q"});
    EXPECT_TRUE(r.code == 0 || r.code == 4) << r.code << r.err;
    EXPECT_EQ(kit::ReadAll(rootB + "/KQZAPPC.TBL"), directoryB);

    // Without the network key A offers B nothing.
    fs::remove(rootB + "/KQZNET.KEY");
    r = Logon();
    EXPECT_NE(r.code, 0);
    EXPECT_NE(r.err.find("extended code 9005"), std::string::npos) << r.out << r.err;
}

} // namespace
