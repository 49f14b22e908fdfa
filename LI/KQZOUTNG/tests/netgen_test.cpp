// The network table generator run as the program on a file of three nodes:
// each node's table against its golden file, the old table's own lines kept,
// the old table left as it was by every failure, and the program's codes.
#include "kqzutng.h"

#include "fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A node as the editor would store it: its fields by name.
struct NodeFields {
    const char *nick;
    PROTOCOL protocol;
    const char *host = "", *port = "", *lu = "", *net = "";
    const char *lib = "", *obj = "", *lm = "";
    bool client = false, configServer = false;
};

NODESTRUCT Make(const NodeFields &s)
{
    NODESTRUCT n{};
    auto put = [](char *field, size_t size, const char *text) { std::strncpy(field, text, size - 1); };
    put(n.szNickName, sizeof n.szNickName, s.nick);
    n.Protocol = s.protocol;
    put(n.szHostname, sizeof n.szHostname, s.host);
    put(n.szPort, sizeof n.szPort, s.port);
    put(n.szNodeName, sizeof n.szNodeName, s.lu);
    put(n.szNetName, sizeof n.szNetName, s.net);
    put(n.szLibServerName, sizeof n.szLibServerName, s.lib);
    put(n.szObjServerName, sizeof n.szObjServerName, s.obj);
    put(n.szLstServerName, sizeof n.szLstServerName, s.lm);
    n.fClient = s.client;
    n.fConfigServer = s.configServer;
    n.enumPlatform = ZYR;
    return n;
}

template <class Rel>
Rel Pair(const char *first, const char *second)
{
    Rel r{};
    std::strncpy(reinterpret_cast<char *>(&r), first, NC_NICKNAME_LEN - 1);
    std::strncpy(reinterpret_cast<char *>(&r) + NC_NICKNAME_LEN, second, NC_NICKNAME_LEN - 1);
    return r;
}

// HUB holds the library, its first object server, a list manager and the
// configuration server, over both protocols; DESK is a TCP/IP client of it;
// STORE an APPC-only object server of its library, which DESK cannot reach.
void WriteThreeNodes(const std::string &file)
{
    ASSERT_EQ(NetConfigDeleteALL(), 0u);
    const NodeFields nodes[] = {
        {"HUB", PROTOCOL_SOCKETS_KQZNETCF, "hub.net1", "23788", "HUBLU", "NET1", "LIBSRV1", "OBJSRV1", "LSTSRV1", false,
         true},
        {"DESK", PROTOCOL_SOCKETS, "desk.net1", "23790", "", "", "", "", "", true, false},
        {"STORE", PROTOCOL_KQZNETCF, "", "", "STORELU", "NET1", "", "OBJSRV2", "", false, false},
    };
    for (const NodeFields &s : nodes) {
        NODESTRUCT n = Make(s);
        ASSERT_EQ(NetConfigAddNode(&n, 1), 0u) << s.nick;
    }
    auto cs = Pair<CSRELATIONSTRUCT>("DESK", "HUB");
    ASSERT_EQ(NetConfigDefineClientToCS(&cs, 1), 0u);
    auto ls = Pair<LSTOCSSTRUCT>("HUB", "HUB");
    ASSERT_EQ(NetConfigDefineLSToCS(&ls, 1), 0u);
    auto lm = Pair<LMTOCSSTRUCT>("HUB", "HUB");
    ASSERT_EQ(NetConfigDefineLMToCS(&lm, 1), 0u);
    auto os1 = Pair<OSTOLSSTRUCT>("HUB", "HUB");
    ASSERT_EQ(NetConfigDefineOSToLS(&os1, 1), 0u);
    auto os2 = Pair<OSTOLSSTRUCT>("STORE", "HUB");
    ASSERT_EQ(NetConfigDefineOSToLS(&os2, 1), 0u);
    ASSERT_EQ(NetConfigSave(file.c_str()), 0u);
    ASSERT_EQ(NetConfigDeleteALL(), 0u);
}

// The old table: the machine's own lines, and a stale line of a server the
// file names, which the generation replaces.
constexpr const char *kOldTable = "# This machine's own lines, kept by every generation.\n"
                                  "KQZODAOS LOCAL QUEUE - -\n"
                                  "LIBSRV1.REXE LOCAL QUEUE - - START=KQZOUTSS\n"
                                  "libsrv1 REMOTE TCPIP old.host 1 # moved since\n";

class NetGen : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        file = root + "/NET1.CFG";
        table = root + "/KQZOLINT.TBL";
        WriteThreeNodes(file);
    }
    struct Ran {
        int code;
        std::string out;
    };
    Ran Generate(const std::vector<std::string> &args)
    {
        const std::string log = root + "/LOG/kqzoutng.out";
        unlink(log.c_str());
        pid_t pid = StartLoggedProgram((std::string(KqzBuildRootDir()) + "/BIN/KQZOUTNG").c_str(), args, log);
        EXPECT_GT(pid, 0);
        return {pid > 0 ? WaitLoggedProgram(pid) : -1, ReadHost(log)};
    }
    // Nothing but the table and the file in the root: no new file left beside them.
    std::vector<std::string> RootFiles()
    {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(root))
            if (e.is_regular_file())
                out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string file, table;
};

TEST_F(NetGen, EachNodesTableHoldsItsOwnAndTheReachedServers)
{
    struct Case {
        const char *node; // as the step or a person names it
        const char *golden;
    } cases[] = {
        {"NET1.HUB", "HUB.TBL"},    // the fully qualified name
        {"desk", "DESK.TBL"},       // a nickname in any case
        {"OTHER.DESK", "DESK.TBL"}, // a node without a network name: its nickname decides
        {"STORE", "STORE.TBL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.node);
        WriteHost(table, kOldTable);
        Ran r = Generate({file, c.node, "/S"});
        EXPECT_EQ(r.code, 0);
        EXPECT_EQ(r.out, "") << "/S says nothing";
        const std::string golden = ReadHost(std::string(KQZ_GOLDEN) + "/" + c.golden);
        ASSERT_FALSE(golden.empty());
        EXPECT_EQ(ReadHost(table), golden);
        // Generated again over its own table, the table stays the same.
        EXPECT_EQ(Generate({file, c.node, "/S"}).code, 0);
        EXPECT_EQ(ReadHost(table), golden);
    }
    EXPECT_EQ(RootFiles(), (std::vector<std::string>{"KQZOLINT.TBL", "NET1.CFG"}));
}

TEST_F(NetGen, AFirstTableIsOwnerOnlyAndAnOldOneKeepsItsMode)
{
    ASSERT_EQ(Generate({file, "HUB"}).code, 0);
    struct stat st {};
    ASSERT_EQ(stat(table.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    chmod(table.c_str(), 0640);
    Ran r = Generate({file, "HUB"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("9 entries for node HUB"), std::string::npos) << r.out;
    ASSERT_EQ(stat(table.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(NetGen, AFailureEndsWithItsCodeAndLeavesTheOldTable)
{
    WriteHost(root + "/BAD.CFG", std::string("KQZNETCX") + std::string(40, '\0'));
    WriteHost(root + "/SHORT.CFG", "KQZNETCF");
    ASSERT_EQ(mkfifo((root + "/FIFO.CFG").c_str(), 0600), 0);
    struct Case {
        const char *what;
        std::string file, node;
        int code;
    } cases[] = {
        {"a node the file does not hold", file, "NOWHERE", 8005},
        {"a node of another network", file, "NET2.HUB", 8005},
        {"an empty node name", file, "", 8005},
        {"a missing file", root + "/NONE.CFG", "HUB", 9207},
        {"a file that is no configuration", root + "/BAD.CFG", "HUB", 9208},
        {"a file that ends early", root + "/SHORT.CFG", "HUB", 8000},
        {"a FIFO in the file's place", root + "/FIFO.CFG", "HUB", 9207},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteHost(table, kOldTable);
        Ran r = Generate({c.file, c.node, "/S"});
        EXPECT_EQ(r.code, c.code) << "the whole code, not its low byte";
        EXPECT_EQ(ReadHost(table), kOldTable);
    }
    EXPECT_EQ(RootFiles(), (std::vector<std::string>{"BAD.CFG", "KQZOLINT.TBL", "NET1.CFG", "SHORT.CFG"}));
    // Said without /S.
    EXPECT_NE(Generate({file, "NOWHERE"}).out.find("not written (code 8005)"), std::string::npos);
}

TEST_F(NetGen, ATableThatCannotBeReadOrWrittenIsRefused)
{
    // A folder in the table's place: nothing is read, nothing replaces it.
    fs::create_directory(table);
    EXPECT_EQ(Generate({file, "HUB", "/S"}).code, 8006);
    EXPECT_TRUE(fs::is_directory(table));
    fs::remove(table);
    // An old table beyond what the isolator reads.
    WriteHost(table, std::string(kqz::netgen::kMaxTableBytes + 1, '#'));
    EXPECT_EQ(Generate({file, "HUB", "/S"}).code, 8006);
    EXPECT_EQ(fs::file_size(table), kqz::netgen::kMaxTableBytes + 1);
}

TEST_F(NetGen, WrongArgumentsAreRefused)
{
    for (const std::vector<std::string> &args :
         std::vector<std::vector<std::string>>{{}, {file}, {file, "HUB", "/X"}, {file, "HUB", "/S", "more"}}) {
        EXPECT_EQ(Generate(args).code, 8961) << args.size() << " arguments";
    }
    EXPECT_FALSE(fs::exists(table));
    // The option in any case.
    EXPECT_EQ(Generate({file, "HUB", "/s"}).code, 0);
}

// The library's pieces where the program's runs do not show them.
TEST(NetGenParts, TheOldTablesLinesAreJudgedByTheirFirstWord)
{
    const kqz::netgen::NameSet named{"LIBSRV1"};
    const std::string merged = kqz::netgen::MergeTable(
        "\tLibSrv1 REMOTE TCPIP a 1\nLIBSRV1X LOCAL QUEUE - -\n\n  # LIBSRV1 in a comment\nLIBSRV1#x\nno end", {},
        [&](std::string_view w) { return named.count(w) > 0; });
    EXPECT_EQ(merged, "LIBSRV1X LOCAL QUEUE - -\n\n  # LIBSRV1 in a comment\nno end\n");
}

} // namespace
