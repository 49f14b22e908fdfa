// The response files of the APPC node, and the record and set-up programs
// over the root's LU directory.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "kqz/appc.h"
#include "kqz/dos.h"
#include "fixture.h"
#include "kqzcommnode.h"

namespace {

namespace fs = std::filesystem;
namespace cn = kqz::commnode;

std::string ReadAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// Compares with a golden file of the tests; a missing one is written (and
// the test fails) so that it can be read and checked before it is kept.
void ExpectGolden(const std::string &got, const char *name)
{
    const std::string path = std::string(KQZ_COMMNODE_GOLDEN) + "/" + name;
    if (!fs::exists(path)) {
        WriteAll(path, got);
        ADD_FAILURE() << "golden " << name << " written; check it";
        return;
    }
    EXPECT_EQ(got, ReadAll(path)) << "golden " << name;
}

class Library : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/kqzcommnode-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        lib = root + "/TQLIB";
        fs::create_directories(lib);
        for (const char *t : {cn::kEndTemplate, cn::kNetTemplate})
            fs::copy_file(std::string(KQZ_COMMNODE_DATA) + "/" + t, lib + "/" + t);
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    // The node of the examples: an end node served at 127.0.0.1 port 6001.
    cn::NodeFiles Node(const char *type = "EN")
    {
        cn::NodeFiles f(lib);
        f.params.networkId = "NETA";
        f.params.nodeName = "NODEB";
        f.params.nodeId = "05D12345";
        f.params.nodeType = type;
        f.params.serverAddress = "7F0000011771";
        f.params.dlcName = "ethernet";
        f.params.adapterNumber = "0";
        f.params.fileDir = "/opt/kqz/BIN";
        f.DeriveDlcValues({"ETHERNET", "TOKENRING", "PCNETWORK"});
        return f;
    }
    std::string root, lib;
};

TEST_F(Library, NewNodeFilesFillTheTemplates)
{
    cn::NodeFiles end = Node("EN");
    ASSERT_EQ(end.WriteNodeResponseFile(), 0);
    const std::string en = ReadAll(lib + "/KQZOENDN.RSP");
    ExpectGolden(en, "new_end.rsp");
    EXPECT_NE(en.find("\n      CP_ALIAS = NODEB \n"), std::string::npos) << "six blanks in an end node's";
    EXPECT_EQ(end.SetupArguments(), (std::vector<std::string>{"/R", lib + "/KQZOENDN.RSP", "/Q"}));

    cn::NodeFiles net = Node("NN");
    ASSERT_EQ(net.WriteNodeResponseFile(), 0);
    const std::string nn = ReadAll(lib + "/KQZONETN.RSP");
    ExpectGolden(nn, "new_net.rsp");
    EXPECT_NE(nn.find("\n     CP_ALIAS = NODEB \n"), std::string::npos) << "five blanks in a network node's";
    EXPECT_EQ(nn.find("DESTINATION_ADDRESS"), std::string::npos);
}

// Lines the writer does not own stay as they are: a NAME outside the
// LOCAL_CP block, the NAMEs after its first, blank lines; what a network
// node does not have is copied too.
TEST_F(Library, TheWriterCopiesWhatItDoesNotOwn)
{
    struct Case {
        const char *type, *tmpl, *want;
    } cases[] = {
        {"EN", "NAME = X\n\nLOCAL_CP = (\n\n   NAME = X\n   NAME = Y\n)\n",
         "NAME = X\n\nLOCAL_CP = (\n\n     NAME = NETA.NODEB \n   NAME = Y\n)\n"},
        {"NN", "  DLC_NAME = X\nETHERNET_FORMAT = 1\nADAPTER_NUMBER = 1\nDESTINATION_ADDRESS = X\n\t\n",
         "  DLC_NAME = X\nETHERNET_FORMAT = 1\nADAPTER_NUMBER = 1\nDESTINATION_ADDRESS = X\n\t\n"},
        {"EN", "ETHERNET_FORMAT = 0\nDLC_NAME = X\n", "     ETHERNET_FORMAT  = 1 \n     DLC_NAME = ETHERNET \n"},
    };
    for (const Case &c : cases) {
        WriteAll(lib + "/" + (std::string(c.type) == "EN" ? cn::kEndTemplate : cn::kNetTemplate), c.tmpl);
        cn::NodeFiles f = Node(c.type);
        ASSERT_EQ(f.WriteNodeResponseFile(), 0);
        EXPECT_EQ(ReadAll(f.Path(f.NewNodeName() + ".RSP")), c.want) << c.tmpl;
    }
}

TEST_F(Library, WritersWithoutTheirFilesReport998AndStillNameTheSetup)
{
    fs::remove(lib + "/" + cn::kEndTemplate);
    cn::NodeFiles f = Node("EN");
    fs::create_directories(lib + "/KQZOCFGN.RSP"); // a folder in the recorded file's place is no file
    EXPECT_EQ(f.WriteNodeResponseFile(), cn::kRcFile);
    EXPECT_EQ(f.SetupArguments()[1], lib + "/KQZOENDN.RSP");
    EXPECT_EQ(f.BuildUpdateResponseFile(), cn::kRcFile);
    EXPECT_EQ(f.SetupArguments()[1], lib + "/KQZONEWN.RSP");
    EXPECT_FALSE(fs::exists(lib + "/KQZOTEMP.RSP"));
}

TEST_F(Library, LongLinesMakeAFileUnread)
{
    WriteAll(lib + "/" + cn::kEndTemplate, "LOCAL_CP = (\n" + std::string(cn::kMaxLine, 'x') + "\n)\n");
    cn::NodeFiles f = Node("EN");
    EXPECT_EQ(f.WriteNodeResponseFile(), 0) << "239 characters are a line";
    WriteAll(lib + "/" + cn::kEndTemplate, "LOCAL_CP = (\n" + std::string(cn::kMaxLine + 1, 'x') + "\n)\n");
    EXPECT_EQ(f.WriteNodeResponseFile(), cn::kRcFile);
    std::vector<std::string> lines;
    size_t bad = 0;
    EXPECT_EQ(cn::ReadLines(lib + "/" + cn::kEndTemplate, lines, &bad), cn::ReadStatus::LineTooLong);
    EXPECT_EQ(bad, 2u);
}

// The update of a recorded configuration: its links numbered on, the new
// one preferred unless a link to the server stands already.
TEST_F(Library, UpdatesMergeTheRecordWithTheNewNode)
{
    const std::string head = "LOCAL_CP = (\n     NAME = OLD.CP\n     NODE_TYPE = 1\n     NODE_ID = 05D99999\n)\n";
    struct Case {
        const char *golden;
        std::string recorded;
    } cases[] = {
        {"update_links13.rsp", head + "LOGICAL_LINK = (\n     NAME = LINK0001\n     PREFERRED_NN_SERVER = 1\n"
                                      "     DESTINATION_ADDRESS = 0A0000011771\n)\n"
                                      "LOGICAL_LINK = (\n     NAME = LINK0003\n     PREFERRED_NN_SERVER = 1\n"
                                      "     DESTINATION_ADDRESS = 0A0000021771\n)\n"},
        {"update_nolink.rsp", head +
                                  "LOGICAL_LINK = (\n     NAME = TOHOST\n     DESTINATION_ADDRESS = 0A0000011771\n)\n"
                                  "MODE = (\n     NAME = OTHER\n     NAME = KQZOKAL\n)\n"},
        {"update_match.rsp",
         head + "LOGICAL_LINK = (\n     NAME = LINK0002\n     PREFERRED_NN_SERVER = 0\n"
                "     DESTINATION_ADDRESS = 7F0000011771AB\n)\n"
                "TP = (\n     NAME = KQZI\n     FILESPEC = /old/KQZOLIIS\n     ICON_FILESPEC = /old/KQZOLIIS.ICO\n)\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.golden);
        cn::NodeFiles f = Node("EN");
        ASSERT_EQ(f.WriteNodeResponseFile(), 0);
        WriteAll(lib + "/" + cn::kRecorded, c.recorded);
        ASSERT_EQ(f.BuildUpdateResponseFile(), 0);
        ExpectGolden(ReadAll(lib + "/KQZONEWN.RSP"), c.golden);
        EXPECT_EQ(f.SetupArguments()[1], lib + "/KQZONEWN.RSP");
        for (const char *gone : {"KQZOENDN.RSP", "KQZONETN.RSP", "KQZOTEMP.RSP", "KQZOCFGN.RSP"})
            EXPECT_FALSE(fs::exists(lib + "/" + gone)) << gone;
    }
}

// The node parameters as named values; those not named are empty.
using Values = std::map<std::string, std::string>;

Values ValuesOf(const cn::NodeParams &p)
{
    Values v{{"networkId", p.networkId},  {"nodeName", p.nodeName}, {"nodeType", p.nodeType},    {"nodeId", p.nodeId},
             {"server", p.serverAddress}, {"dlc", p.dlcName},       {"adapter", p.adapterNumber}};
    std::erase_if(v, [](const auto &kv) { return kv.second.empty(); });
    return v;
}

TEST_F(Library, TheReaderFillsWhatIsStillEmpty)
{
    struct Case {
        const char *what;
        std::string recorded;
        Values before, want;
    } cases[] = {
        {"both parts where empty",
         "LOCAL_CP = (\n NAME = NETA.NODEB\n)\n",
         {},
         {{"networkId", "NETA"}, {"nodeName", "NODEB"}}},
        {"only the empty one",
         "LOCAL_CP = (\n NAME = NETA.NODEB\n)\n",
         {{"networkId", "MINE"}},
         {{"networkId", "MINE"}, {"nodeName", "NODEB"}}},
        {"the last point divides", "LOCAL_CP = (\n NAME = A.B.C\n)\n", {}, {{"networkId", "A.B"}, {"nodeName", "C"}}},
        {"no point: the network id", "LOCAL_CP = (\n NAME = SOLO\n)\n", {}, {{"networkId", "SOLO"}}},
        {"NAME outside LOCAL_CP",
         "NAME = NETA.NODEB\nLOCAL_CP = (\n\n NAME = X.Y\n NAME = Z.W\n)\n",
         {},
         {{"networkId", "X"}, {"nodeName", "Y"}}},
        {"node type 2", " NODE_TYPE = 2\n", {}, {{"nodeType", "NN"}}},
        {"node type 1", " NODE_TYPE = 1\n", {}, {{"nodeType", "EN"}}},
        {"node type 3", " NODE_TYPE = 3\n", {}, {{"nodeType", "EN"}}},
        {"the address after the first preference",
         " DESTINATION_ADDRESS = 111111111111\n PREFERRED_NN_SERVER = 0\n DESTINATION_ADDRESS = 222222222222\n"
         " PREFERRED_NN_SERVER = 1\n DESTINATION_ADDRESS = 333333333333\n",
         {},
         {{"server", "222222222222"}}},
        {"id, DLC and adapter as they stand",
         " NODE_ID = 05D00001\n DLC_NAME = TOKENRING\n ADAPTER_NUMBER = 1\n",
         {{"nodeId", "X"}},
         {{"nodeId", "05D00001"}, {"dlc", "TOKENRING"}, {"adapter", "1"}}},
    };
    for (const Case &c : cases) {
        cn::NodeFiles f(lib);
        for (auto &[k, v] : c.before)
            (k == "networkId" ? f.params.networkId : f.params.nodeId) = v;
        WriteAll(lib + "/" + cn::kRecorded, c.recorded);
        ASSERT_EQ(f.ReadRecordedConfiguration(), 0) << c.what;
        EXPECT_EQ(ValuesOf(f.params), c.want) << c.what;
    }
    fs::remove(lib + "/" + cn::kRecorded);
    cn::NodeFiles f(lib);
    f.params.networkId = "KEPT";
    EXPECT_EQ(f.ReadRecordedConfiguration(), cn::kRcNoRecord);
    EXPECT_EQ(f.params.networkId, "KEPT");
}

TEST(NodeValues, DlcValuesFollowTheDlcName)
{
    const std::array<std::string, 3> texts{"ETHERNET", "TOKENRING", "PCNETWORK"};
    struct Case {
        const char *dlc, *before, *size, *type, *format;
    } cases[] = {
        {"ethernet", "", "1417", "3", "1"},
        {"TOKENRING", "", "1929", "1", "0"},
        {"PCNETWORK", "", "1929", "2", "0"},
        {"X25", "7", "1929", "7", "0"},
    };
    for (const Case &c : cases) {
        cn::NodeFiles f("/nowhere");
        f.params.dlcName = c.dlc;
        f.params.adapterType = c.before;
        f.DeriveDlcValues(texts);
        EXPECT_EQ(f.params.maxIField, c.size) << c.dlc;
        EXPECT_EQ(f.params.adapterType, c.type) << c.dlc;
        EXPECT_EQ(f.params.ethernetFormat, c.format) << c.dlc;
    }
}

TEST(NodeValues, LanAddressesAreHostAndPort)
{
    auto a = cn::ParseLanAddress("7F0000011771");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->host, "127.0.0.1");
    EXPECT_EQ(a->port, 6001);
    EXPECT_EQ(cn::FormatLanAddress(*a), "7F0000011771");
    EXPECT_EQ(cn::FormatLanAddress(*cn::ParseLanAddress("c0a80a0bffff")), "C0A80A0BFFFF");
    for (const char *bad : {"7F000001177", "7F00000117711", "7F000001177G", "7F0000010000", "", " 7F000001177"})
        EXPECT_FALSE(cn::ParseLanAddress(bad)) << bad;
}

// ---------------------------------------------------------------------------
// The record and set-up programs, run as the installation runs them.

struct Ran {
    int64_t code = 0;
};

class Programs : public Library {
protected:
    void SetUp() override
    {
        Library::SetUp();
        setenv("KQZROOT", root.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("KQZROOT");
        Library::TearDown();
    }
    int64_t Run(const char *program, std::vector<std::string> args)
    {
        std::vector<const char *> argv;
        for (auto &a : args)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        char failed[260] = "";
        RESULTCODES res{};
        const std::string errFile = root + "/err.txt";
        fflush(stderr);
        int saved = dup(2);
        int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(err, 2);
        APIRET rc = DosExecPgm(failed, sizeof failed, EXEC_SYNC, argv.data(), nullptr, &res, program);
        dup2(saved, 2);
        close(saved);
        close(err);
        error = ReadAll(errFile);
        if (rc != NO_ERROR || res.codeTerminate != TC_EXIT)
            return INT64_MIN;
        return static_cast<int32_t>(res.codeResult);
    }
    int64_t Apply(const std::string &rsp) { return Run(KQZ_TQSETUP, {"/R", rsp, "/Q"}); }
    std::string Directory() { return ReadAll(root + "/KQZAPPC.TBL"); }
    std::string error;
};

TEST_F(Programs, SetupMakesTheLuDirectoryAndARecordGivesItBack)
{
    cn::NodeFiles f = Node("EN");
    ASSERT_EQ(f.WriteNodeResponseFile(), 0);
    ASSERT_EQ(Apply(lib + "/KQZOENDN.RSP"), cn::kSetupApplied) << error;
    const std::string dir = Directory();
    EXPECT_EQ(dir, "# LU directory written by TQSETUP: network NETA, end node 05D12345.\n"
                   "LOCAL NODEB 6001\n"
                   "* 127.0.0.1 6001\n");
    EXPECT_EQ(ReadAll(lib + "/KQZOENDN.CFG"), "# A communications configuration, written by TQSETUP.\n"
                                              "NETWORK NETA\nNODETYPE EN\nNODEID 05D12345\n"
                                              "LOCAL NODEB 6001\n* 127.0.0.1 6001\n");
    EXPECT_EQ(fs::status(lib + "/KQZOENDN.CFG").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);

    // A configuration with partners of its own, recorded and set up again.
    WriteAll(lib + "/BOTH.CFG", "NETWORK NETA\nNODETYPE EN\nNODEID 05D00001\nLOCAL NODEB 7001\n"
                                "SERVER1 10.1.2.3 7002\n* 127.0.0.1 6001\nOTHER 192.168.0.9 65535\n");
    ASSERT_EQ(Run(KQZ_TQRECORD, {lib + "/BOTH", "/O", lib + "/KQZOCFGN.RSP", "/K", "CONFIG"}), 0) << error;
    const std::string recorded = ReadAll(lib + "/KQZOCFGN.RSP");
    std::string shown = recorded;
    const size_t at = shown.find(root + "/BIN/");
    ASSERT_NE(at, std::string::npos) << "FILESPEC is the root's program:\n" << recorded;
    ExpectGolden(shown.replace(at, root.size(), "$ROOT"), "recorded_both.rsp");
    ASSERT_EQ(Apply(lib + "/KQZOCFGN.RSP"), cn::kSetupApplied) << error;
    const std::string both = Directory();
    EXPECT_EQ(both, "# LU directory written by TQSETUP: network NETA, end node 05D00001.\nLOCAL NODEB 7001\n"
                    "SERVER1 10.1.2.3 7002\nOTHER 192.168.0.9 65535\n* 127.0.0.1 6001\n");

    // And the end node's own: recorded, set up again, the same directory; the
    // configuration stood, so it is replaced.
    ASSERT_EQ(Run(KQZ_TQRECORD, {lib + "/KQZOENDN.CFG", "/O", lib + "/AGAIN.RSP", "/K", "config"}), 0) << error;
    std::string again = ReadAll(lib + "/AGAIN.RSP");
    WriteAll(lib + "/AGAIN.RSP", "TQUSERCFG = KQZOENDN\n" + again);
    EXPECT_EQ(Apply(lib + "/AGAIN.RSP"), cn::kSetupReplaced) << error;
    EXPECT_EQ(Directory(), dir);

    // Through the reader, the record gives the node dialog its values back.
    WriteAll(lib + "/KQZOCFGN.RSP", again);
    cn::NodeFiles read(lib);
    ASSERT_EQ(read.ReadRecordedConfiguration(), 0);
    EXPECT_EQ(read.params.networkId, "NETA");
    EXPECT_EQ(read.params.nodeName, "NODEB");
    EXPECT_EQ(read.params.nodeId, "05D12345");
    EXPECT_EQ(read.params.nodeType, "EN");
    EXPECT_EQ(read.params.serverAddress, "7F0000011771");
}

// An end node set up from its response file reaches an LU that its
// directory does not name through its network-node server: here another
// root's attach manager, which takes allocations for its own LU only.
TEST_F(Programs, AnEndNodeReachesItsServersLuThroughTheDirectory)
{
    namespace appc = kqz::appc;
    const std::string server = root + "/SERVER";
    fs::create_directories(server);
    const uint16_t port = FreeTcpPort();
    WriteAll(server + "/KQZAPPC.TBL", "LOCAL SERVER1 " + std::to_string(port) + "\n");
    setenv("KQZROOT", server.c_str(), 1);
    appc::Rc rc = appc::kProtocolError;
    auto attach = appc::Attach::Listen({"KQZI"}, {"KQZOKAL"}, rc);
    ASSERT_EQ(rc, appc::kOk);
    std::thread accepter([a = attach.get()] {
        std::string tp, mode;
        while (auto c = a->Next(tp, mode)) {
        }
    });
    setenv("KQZROOT", root.c_str(), 1);

    cn::NodeFiles f = Node("EN");
    f.params.serverAddress = cn::FormatLanAddress({"127.0.0.1", port});
    ASSERT_EQ(f.WriteNodeResponseFile(), 0);
    ASSERT_EQ(Apply(lib + "/KQZOENDN.RSP"), 0) << error;
    struct Case {
        const char *lu;
        appc::Rc want;
    } cases[] = {{"SERVER1", appc::kOk}, {"SERVER2", appc::kWrongLu}};
    for (const Case &c : cases) {
        rc = appc::kProtocolError;
        auto conv = appc::Allocate(c.lu, "KQZOKAL", "KQZI", rc);
        EXPECT_EQ(rc, c.want) << c.lu;
    }
    attach->Stop();
    accepter.join();
}

TEST_F(Programs, TheUpdateOfARecordedConfigurationIsSetUp)
{
    cn::NodeFiles f = Node("EN");
    ASSERT_EQ(f.WriteNodeResponseFile(), 0);
    ASSERT_EQ(Apply(lib + "/KQZOENDN.RSP"), 0) << error;
    ASSERT_EQ(Run(KQZ_TQRECORD, {lib + "/KQZOENDN", "/O", lib + "/KQZOCFGN.RSP", "/K", "CONFIG"}), 0) << error;
    // The node moves to another server.
    f.params.serverAddress = "7F0000011772";
    ASSERT_EQ(f.WriteNodeResponseFile(), 0);
    ASSERT_EQ(f.BuildUpdateResponseFile(), 0);
    ASSERT_EQ(Apply(lib + "/KQZONEWN.RSP"), 0) << error;
    EXPECT_EQ(Directory(), "# LU directory written by TQSETUP: network NETA, end node 05D12345.\n"
                           "LOCAL NODEB 6001\n* 127.0.0.1 6002\n");
    EXPECT_TRUE(fs::exists(lib + "/KQZONEWN.CFG"));
}

// A line refused names itself in the code, and nothing is changed.
TEST_F(Programs, ARefusedLineChangesNothing)
{
    const std::string good = "TQUSERCFG = MINE\n"
                             "LOCAL_CP = (\n"
                             "     NAME = NETA.NODEB\n"
                             "     NODE_TYPE = 3\n"
                             "     NODE_ID = 05D12345\n"
                             "     LU_PORT = 7001\n"
                             ")\n"
                             "LOGICAL_LINK = (\n"
                             "     NAME = LINK0001\n"
                             "     DESTINATION_ADDRESS = 7F0000011771\n"
                             "     ADJACENT_CP_NAME = NETA.SERVER1\n"
                             "     PREFERRED_NN_SERVER = 1\n"
                             ")\n";
    ASSERT_EQ(Apply((WriteAll(lib + "/GOOD.RSP", good), lib + "/GOOD.RSP")), 0) << error;
    const std::string dir = Directory(), cfg = ReadAll(lib + "/MINE.CFG");
    EXPECT_EQ(dir, "# LU directory written by TQSETUP: network NETA, end node 05D12345.\nLOCAL NODEB 7001\n"
                   "SERVER1 127.0.0.1 6001\n* 127.0.0.1 6001\n");
    struct Case {
        const char *what;
        std::string from, to;
        int64_t code;
    } cases[] = {
        {"a name of nine", "TQUSERCFG = MINE", "TQUSERCFG = MINEMINE9", cn::kRefusedLineBase + 1},
        {"a name beginning with a digit", "NETA.NODEB", "NETA.1NODE", cn::kRefusedLineBase + 3},
        {"a node name in lower case", "NETA.NODEB", "NETA.nodeb", cn::kRefusedLineBase + 3},
        {"no node name", "NETA.NODEB", "NETA", cn::kRefusedLineBase + 3},
        {"node type 4", "NODE_TYPE = 3", "NODE_TYPE = 4", cn::kRefusedLineBase + 4},
        {"a node id of seven", "05D12345", "05D1234", cn::kRefusedLineBase + 5},
        {"a node id not hexadecimal", "05D12345", "05D1234G", cn::kRefusedLineBase + 5},
        {"port 0", "LU_PORT = 7001", "LU_PORT = 0", cn::kRefusedLineBase + 6},
        {"port 65536", "LU_PORT = 7001", "LU_PORT = 65536", cn::kRefusedLineBase + 6},
        {"an address of 11", "7F0000011771", "7F000001177", cn::kRefusedLineBase + 10},
        {"an address reaching port 0", "7F0000011771", "7F0000010000", cn::kRefusedLineBase + 10},
        {"a partner of nine", "NETA.SERVER1", "NETA.SERVER123", cn::kRefusedLineBase + 11},
        {"preference 2", "PREFERRED_NN_SERVER = 1", "PREFERRED_NN_SERVER = 2", cn::kRefusedLineBase + 12},
        {"a value without =", "     NODE_TYPE = 3", "     NODE_TYPE 3", cn::kRefusedLineBase + 4},
        {"a link without address", "     DESTINATION_ADDRESS = 7F0000011771\n", "", cn::kRefusedLineBase + 8},
        {"a line of 240", "     NODE_TYPE = 3", "     NODE_TYPE = 3" + std::string(222, ' '), cn::kRefusedLineBase + 4},
        {"no control point", "     NAME = NETA.NODEB\n", "", cn::kSetupNoControlPoint},
    };
    for (const Case &c : cases) {
        std::string text = good;
        text.replace(text.find(c.from), c.from.size(), c.to);
        WriteAll(lib + "/BAD.RSP", text);
        EXPECT_EQ(Apply(lib + "/BAD.RSP"), c.code) << c.what << "\n" << error;
        EXPECT_EQ(Directory(), dir) << c.what;
        EXPECT_EQ(ReadAll(lib + "/MINE.CFG"), cfg) << c.what;
        EXPECT_FALSE(fs::exists(lib + "/BAD.CFG")) << c.what;
    }
    EXPECT_EQ(Apply(lib + "/MISSING.RSP"), cn::kProgramUnreadable);
    EXPECT_EQ(Run(KQZ_TQSETUP, {"/X", lib + "/GOOD.RSP"}), cn::kProgramUsage);
    EXPECT_EQ(Directory(), dir);
}

TEST_F(Programs, ARecordOfAConfigurationItCannotExpressIsRefused)
{
    struct Case {
        const char *what, *cfg;
        int64_t code;
    } cases[] = {
        {"a partner by host name", "NETWORK N\nNODETYPE EN\nNODEID 05D00000\nLOCAL A 1\nB host.example 7\n",
         cn::kRefusedLineBase + 5},
        {"no node id", "NETWORK N\nNODETYPE EN\nLOCAL A 1\n", cn::kRefusedLineBase + 4},
        {"a network node with a server", "NETWORK N\nNODETYPE NN\nNODEID 05D00000\nLOCAL A 1\n* 1.2.3.4 7\n",
         cn::kRefusedLineBase + 5},
    };
    for (const Case &c : cases) {
        WriteAll(lib + "/ODD.CFG", c.cfg);
        EXPECT_EQ(Run(KQZ_TQRECORD, {lib + "/ODD.CFG", "/O", lib + "/OUT.RSP", "/K", "CONFIG"}), c.code) << c.what;
        EXPECT_FALSE(fs::exists(lib + "/OUT.RSP")) << c.what;
    }
    EXPECT_EQ(Run(KQZ_TQRECORD, {lib + "/NONE", "/O", lib + "/OUT.RSP", "/K", "CONFIG"}), cn::kProgramUnreadable);
    EXPECT_EQ(Run(KQZ_TQRECORD, {lib + "/NONE", "/O", lib + "/OUT.RSP"}), cn::kProgramUsage);
}

} // namespace
