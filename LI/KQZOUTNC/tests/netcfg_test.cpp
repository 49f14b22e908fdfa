// Tests of the network configuration interface: the checks of every call,
// the relations' bookkeeping, the consistency check and its log, and the
// configuration file (both versions, damaged files, failed saves).
#include "kqzutnc.h"

#include "fixture.h"
#include "kqz/dos_proc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Copies a text into a fixed field with its end always in place: N is deduced from the array, and
// no more than N - 1 characters go in. A 40-character text in a 36-byte nickname keeps its first
// 35. The text must not be null, since strlen runs on it.
template <size_t N>
void Put(char (&field)[N], const char *text)
{
    // Clearing the whole field first gives the text its end and leaves no old bytes behind it.
    // That matters because these records are compared byte for byte, not just up to the end of the
    // text.
    std::memset(field, 0, N);
    std::memcpy(field, text, std::min(std::strlen(text), N - 1));
}

// A node record built field by field.
struct Node : NODESTRUCT {
    // The base is value-initialised, so a role, name or flag that is not set afterwards reads as
    // absent. The struct adds no data of its own, so a Node can be passed as a NODESTRUCT or
    // copied into one without losing anything.
    explicit Node(const char *nick, NODEPLATFORM platform = ZYR, PROTOCOL protocol = PROTOCOL_SOCKETS) : NODESTRUCT{}
    {
        Put(szNickName, nick);
        enumPlatform = platform;
        Protocol = protocol;
    }
    // The setters return the node itself so that calls can be chained. What the chain yields is a
    // reference, so a test has to copy a chain that began with a temporary into a variable, as the
    // tests here do, rather than bind a reference to it.
    Node &Host(const char *h, const char *port = "23788")
    {
        Put(szHostname, h);
        Put(szPort, port);
        return *this;
    }
    // Both parts are set because a peer name counts as taken only within one network: PN1 in USOKV
    // and PN1 in OTHER can stand side by side. The default network makes two plain Peer calls with
    // one name clash.
    Node &Peer(const char *node, const char *net = "USOKV")
    {
        Put(szNodeName, node);
        Put(szNetName, net);
        return *this;
    }
    Node &Client()
    {
        // Sets the local cache flag along with the client role, so the nodes built here are never
        // clients without it.
        fClient = fCacheLocal = 1;
        return *this;
    }
    Node &CS()
    {
        fConfigServer = 1;
        return *this;
    }
    // Without a program name the field stays empty. A KESTRA node is then refused by a checked
    // add, while for a ZYR node the checked add puts KQZI there, even over a name that was given.
    Node &Lib(const char *name, const char *tp = "")
    {
        Put(szLibServerName, name);
        Put(szLibTPName, tp);
        return *this;
    }
    Node &Obj(const char *name, const char *tp = "")
    {
        Put(szObjServerName, name);
        Put(szObjTPName, tp);
        return *this;
    }
    Node &LM(const char *name)
    {
        Put(szLstServerName, name);
        return *this;
    }
};

// Builds a relation of any kind by position rather than by field name: the first name lies at byte
// 0 and the second at byte 36. It fits just those types that are two 36-byte names in a row.
template <class Rel>
Rel MakeRel(const char *first, const char *second)
{
    // The zeroed record supplies the end of both names, because the copies below stop at 35
    // characters and write no end themselves.
    Rel r{};
    char *p = reinterpret_cast<char *>(&r);
    std::memcpy(p, first, std::min<size_t>(std::strlen(first), 35));
    std::memcpy(p + 36, second, std::min<size_t>(std::strlen(second), 35));
    return r;
}

// The length is given explicitly, so zero bytes inside a record are kept and two records compare
// in full. Taking c_str() of the result then yields the record's first field, the name at byte 0.
std::string Bytes(const void *p, size_t n)
{
    return std::string(static_cast<const char *>(p), n);
}

// What a list call hands out, as bytes of each record, newest first.
template <class T>
std::vector<std::string> Listed(APIRET (*list)(T ***, uint16_t *))
{
    // A count of 99 cannot be mistaken for an answer: when the list call refuses, the checks below
    // prove that it set the count to 0 itself.
    T **array = nullptr;
    uint16_t count = 99;
    APIRET rc = list(&array, &count);
    std::vector<std::string> out;
    // An empty list is reported by the library as a refusal, so callers of this helper get an
    // empty vector for both. A test that cares which code came back has to call the list function
    // directly.
    if (rc != 0) {
        EXPECT_EQ(count, 0);
        EXPECT_EQ(array, nullptr);
        return out;
    }
    // The records are copied out before the array is given back, so the result stays usable after
    // the free and after later changes to the configuration.
    for (uint16_t i = 0; i < count; ++i)
        out.push_back(Bytes(array[i], sizeof(T)));
    // The array goes in the first position whatever its record type is; the free call goes by
    // address, not by position.
    NetConfigFree(array, nullptr, nullptr, nullptr, nullptr);
    return out;
}

std::vector<std::string> Nicknames()
{
    // Relies on the nickname being the first field of a node record: the text up to the first zero
    // byte is the name. The order is that of the list, newest first.
    std::vector<std::string> out;
    for (const std::string &rec : Listed(NetConfigListNodes))
        out.push_back(rec.c_str());
    return out;
}

std::string ReadFile(const std::string &path)
{
    // A file that cannot be opened gives an empty string, the same as an empty file. Tests that
    // need to tell the two apart ask the file system as well.
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteFile(const std::string &path, const std::string &bytes)
{
    // Binary mode and a string that knows its length let zero bytes through unchanged; whatever
    // the file held before is dropped.
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

// The documented file form, written independently of the library.
uint32_t Crc(const std::string &file)
{
    // The usual reflected CRC-32: it starts from all ones, takes the low bit first and inverts the
    // result at the end.
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < file.size(); ++i) {
        // Bytes 12 to 15 are where the result is stored, so they count as zero. The value is
        // therefore the same before and after it has been written in, and a file that already
        // carries one can be recomputed.
        uint8_t b = (i >= 12 && i < 16) ? 0 : uint8_t(file[i]);
        c ^= b;
        for (int k = 0; k < 8; ++k)
            c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return ~c;
}

// Writes the low byte first whatever the byte order of the machine. 65535 at offset 16 becomes FF
// FF 00 00 in bytes 16 to 19. The string must already reach to at + 4.
void Le32(std::string &s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + i] = char(v >> (8 * i));
}

// Has to be the last change made to a file image, as any later edit makes the stored value wrong
// again. Damage that is meant to be found by a check behind the CRC calls this; damage meant for
// the CRC check does not. The image needs at least 16 bytes.
void FixCrc(std::string &file)
{
    Le32(file, 12, Crc(file));
}

// Holds the contents of a configuration file and lays them out without the library's help, so that
// a mistake in the library's writer cannot hide in the expected bytes. The defaults are the
// library's own time-outs.
struct FileImage {
    int version = 2;
    std::vector<NODESTRUCT> nodes;
    // The index is also the order in the file and the order of the counts in the header, so the
    // lists cannot be swapped.
    std::vector<std::string> rels[4]; // 72-byte records: client, LS, LM, OS
    int32_t tm[3] = {3000, 5000, 0};

    std::string Encode() const
    {
        // The first 16 bytes hold the signature, version, header size and CRC. Five counts of 4
        // bytes bring it to 36, and version 2 adds three time-outs of 4 bytes for 48.
        const size_t header = version == 1 ? 36 : 48;
        std::string f(header, '\0');
        f.replace(0, 8, "KQZNETCF");
        f[8] = char(version);
        f[10] = char(header);
        Le32(f, 16, uint32_t(nodes.size()));
        // The relation counts follow the node count at 16, so list 0 is counted at byte 20 and
        // list 3 at byte 32.
        for (int k = 0; k < 4; ++k)
            Le32(f, 20 + 4 * k, uint32_t(rels[k].size()));
        // A version 1 header ends at byte 36, exactly where the time-outs would begin, so for that
        // version tm is left out and writing it would run past the string.
        if (version == 2)
            for (int k = 0; k < 3; ++k)
                Le32(f, 36 + 4 * k, uint32_t(tm[k]));
        // Records follow the header with no gap: first the nodes, then the relation lists in index
        // order. A reader finds where a list starts from the counts alone.
        for (const NODESTRUCT &n : nodes)
            f += Bytes(&n, sizeof n); // the test runs little-endian
        for (const auto &list : rels)
            for (const std::string &r : list)
                f += r;
        // Comes last because the check value covers the header and the records together.
        FixCrc(f);
        return f;
    }
};

// The configuration belongs to the process and is not reached through a handle, so one test's
// nodes would be seen by the next. This fixture empties it on both sides of a test and gives the
// test a folder for its files under a root of its own.
class NetCfg : public FreshRoot {
protected:
    void SetUp() override
    {
        // Goes first because the paths below are built from the root that the base class provides.
        FreshRoot::SetUp();
        // A value inherited from the shell would switch the debug trace on in tests that expect
        // none.
        unsetenv("NETCONFIGDEBUG");
        // Besides the nodes and relations this puts the time-outs back to 3000, 5000 and 0, which
        // several tests take as their starting point.
        NetConfigDeleteALL();
        dir = root + "/cfg";
        fs::create_directories(dir);
    }
    void TearDown() override
    {
        NetConfigDeleteALL();
        FreshRoot::TearDown();
    }
    std::string LogPath() const { return root + "/LOG/KQZOUTNC.LOG"; }
    std::string dir;
};

// ---- NetConfigAddNode ----------------------------------------------------

struct AddCase {
    const char *what;
    // These are added with the checks on, so they must be valid themselves and must not clash with
    // one another.
    std::vector<Node> existing;
    Node node;
    APIRET expected;
};

// A table of single additions, each on a fresh configuration. A row proves two things: the code
// that comes back, and that a refused node is not stored.
TEST_F(NetCfg, AddNodeChecksEachRuleInTurn)
{
    // Carries a name in all three server roles, which lets the rows below try a name of one role
    // against a name of another.
    const Node zyrLib = Node("HAVE").Host("have.site").Lib("LIB1").Obj("OBJ1").LM("LST1");
    // The code tells which role of the new node is at fault, not where the name was found: LIB
    // given as OBJ1 answers NC_RC_LS_NAME_USED although OBJ1 is an object server. Names are
    // compared without regard to case. For a KESTRA node host and port count together, while for
    // the ZYR nodes the host alone is enough: Host.Site on 23788 and host.site on 1 clash.
    const std::vector<AddCase> cases = {
        {"KESTRA client", {}, Node("K", KESTRA).Host("k.site").Client(), NC_RC_KESTRA_NODE},
        {"KESTRA configuration server", {}, Node("K", KESTRA).Host("k.site").CS(), NC_RC_KESTRA_NODE},
        {"KESTRA list manager", {}, Node("K", KESTRA).Host("k.site").LM("LST"), NC_RC_KESTRA_NODE},
        {"KESTRA library server without program", {}, Node("K", KESTRA).Host("k.site").Lib("LIBK"), NC_RC_KESTRA_NODE},
        {"KESTRA object server without program", {}, Node("K", KESTRA).Host("k.site").Obj("OBJK"), NC_RC_KESTRA_NODE},
        {"KESTRA servers with programs", {}, Node("K", KESTRA).Host("k.site").Lib("LIBK", "TPL").Obj("OBJK", "TPO"), 0},
        {"library name equals object name", {}, Node("N").Lib("SAME").Obj("same"), NC_RC_LS_NAME_USED},
        {"library name equals list manager name", {}, Node("N").Lib("SAME").LM("SAME"), NC_RC_LS_NAME_USED},
        {"object name equals list manager name", {}, Node("N").Obj("SAME").LM("SAME"), NC_RC_OS_NAME_USED},
        {"nickname taken, other case",
         {Node("NODEA").Host("a.site")},
         Node("nodea").Host("b.site"),
         NC_RC_NICKNAME_USED},
        {"peer node and network name taken",
         {Node("A", ZYR, PROTOCOL_KQZNETCF).Peer("PN1").Lib("LA")},
         Node("B", ZYR, PROTOCOL_SOCKETS_KQZNETCF).Peer("PN1").Host("b.site").Lib("LB"),
         NC_RC_NODENAME_USED},
        {"peer node name in another network",
         {Node("A", ZYR, PROTOCOL_KQZNETCF).Peer("PN1").Lib("LA")},
         Node("B", ZYR, PROTOCOL_KQZNETCF).Peer("PN1", "OTHER").Lib("LB"),
         0},
        {"peer clients without node names",
         {Node("A", ZYR, PROTOCOL_KQZNETCF).Client()},
         Node("B", ZYR, PROTOCOL_KQZNETCF).Client(),
         0},
        {"host name taken, other case",
         {Node("A").Host("Host.Site")},
         Node("B").Host("host.site", "1"),
         NC_RC_HOST_USED},
        {"TCP/IP clients without host names", {Node("A").Client()}, Node("B").Client(), 0},
        {"host of a peer-only node is not compared",
         {Node("A", ZYR, PROTOCOL_KQZNETCF).Peer("P").Host("h.x")},
         Node("B").Host("h.x"),
         0},
        {"KESTRA host, other port",
         {Node("A", KESTRA).Host("mf.site", "100").Lib("LA", "T")},
         Node("B", KESTRA).Host("mf.site", "200").Obj("OB", "T"),
         0},
        {"KESTRA host and port taken",
         {Node("A", KESTRA).Host("mf.site", "100").Lib("LA", "T")},
         Node("B", KESTRA).Host("mf.site", "100").Obj("OB", "T"),
         NC_RC_HOST_USED},
        {"library name used as another node's object name", {zyrLib}, Node("N").Lib("OBJ1"), NC_RC_LS_NAME_USED},
        {"object name used as another node's list manager name", {zyrLib}, Node("N").Obj("LST1"), NC_RC_OS_NAME_USED},
        {"list manager name used as another node's library name", {zyrLib}, Node("N").LM("lib1"), NC_RC_LM_NAME_USED},
        {"object name begins with KQZ", {}, Node("N").Obj("KQZOBJ"), NC_RC_OS_NAME_INVALID},
        {"library name is a table keyword", {}, Node("N").Lib("tcpip"), NC_RC_LS_NAME_INVALID},
        {"list manager name begins with kqz", {}, Node("N").LM("kqzlm"), NC_RC_LM_NAME_INVALID},
        {"object name checked before library name", {}, Node("N").Lib("START").Obj("REMOTE"), NC_RC_OS_NAME_INVALID},
        {"a complete ZYR node", {zyrLib}, Node("N").Host("n.site").Client().CS().Lib("L2").Obj("O2").LM("M2"), 0},
    };
    for (const AddCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Rows reuse nicknames such as A and N, so what the previous row left would cause refusals
        // that have nothing to do with the rule under test.
        NetConfigDeleteALL();
        for (const Node &e : c.existing)
            ASSERT_EQ(NetConfigAddNode(&e, 1), 0u);
        EXPECT_EQ(NetConfigAddNode(&c.node, 1), c.expected);
        // One existing node gives 2 after a success and still 1 after a refusal.
        EXPECT_EQ(Nicknames().size(), c.existing.size() + (c.expected == 0 ? 1 : 0));
    }
}

TEST_F(NetCfg, AddNodeStoresACopyNewestFirstWithDefaultPrograms)
{
    // The program name XX is given on purpose: the checks at the end expect KQZI in its place,
    // since a checked add sets the program of a ZYR node. The KESTRA node below keeps its own TPK.
    Node a = Node("A").Host("a.site").Lib("LA", "XX");
    ASSERT_EQ(NetConfigAddNode(&a, 1), 0u);
    Node k = Node("K", KESTRA).Host("k.site").Lib("LK", "TPK");
    ASSERT_EQ(NetConfigAddNode(&k, 1), 0u);
    Put(a.szNickName, "CHANGED"); // the caller's record is not the stored one
    // Without the check nothing is refused, a taken nickname included.
    Node dup = Node("A").Host("a.site");
    ASSERT_EQ(NetConfigAddNode(&dup, 0), 0u);

    PNODESTRUCT *nodes = nullptr;
    uint16_t count = 0;
    ASSERT_EQ(NetConfigListNodes(&nodes, &count), 0u);
    // Stops the test here if a node is missing, as the lines below index the array up to 2.
    // Position 0 is the unchecked duplicate, added last, and position 2 the first node.
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(nodes[0]->szNickName, "A");
    EXPECT_STREQ(nodes[0]->szLibTPName, ""); // unchecked: left as given
    EXPECT_STREQ(nodes[1]->szNickName, "K");
    EXPECT_STREQ(nodes[1]->szLibTPName, "TPK");
    EXPECT_STREQ(nodes[2]->szNickName, "A");
    EXPECT_STREQ(nodes[2]->szLibTPName, "KQZI");
    EXPECT_STREQ(nodes[2]->szObjTPName, "KQZI");
    NetConfigFree(nodes, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(NetCfg, TextFieldsWithoutTheirEndAreCutInsideTheField)
{
    NODESTRUCT n;
    // Leaves no zero byte in any text field, so an end found later was put there by the library.
    // The two fields set next are not text and get valid values back.
    std::memset(&n, 'X', sizeof n);
    n.Protocol = PROTOCOL_SOCKETS;
    n.enumPlatform = ZYR;
    ASSERT_EQ(NetConfigAddNode(&n, 0), 0u);
    PNODESTRUCT *nodes = nullptr;
    uint16_t count = 0;
    ASSERT_EQ(NetConfigListNodes(&nodes, &count), 0u);
    // One less than the size of each field: 36, 65 and 5 bytes.
    EXPECT_EQ(std::strlen(nodes[0]->szNickName), 35u);
    EXPECT_EQ(std::strlen(nodes[0]->szHostname), 64u);
    EXPECT_EQ(std::strlen(nodes[0]->szLibTPName), 4u);
    NetConfigFree(nodes, nullptr, nullptr, nullptr, nullptr);
    // A nickname longer than any stored one matches none.
    EXPECT_EQ(NetConfigDeleteNode(std::string(40, 'X').c_str()), NC_RC_NO_SUCH_NODE);
    // The stored name is the cut one, so 35 characters find it, while the 40 above must not be cut
    // down to a match.
    EXPECT_EQ(NetConfigDeleteNode(std::string(35, 'X').c_str()), 0u);
}

TEST_F(NetCfg, ListsFreeAndEmptyAnswers)
{
    // Starting from a non-null pointer and a count of 7 shows that an empty answer clears both
    // outputs instead of leaving them as they were.
    PNODESTRUCT *nodes = reinterpret_cast<PNODESTRUCT *>(1);
    uint16_t count = 7;
    EXPECT_EQ(NetConfigListNodes(&nodes, &count), NC_RC_NO_NODES);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(nodes, nullptr);
    EXPECT_EQ(NetConfigListNodes(nullptr, &count), uint32_t(ERROR_INVALID_PARAMETER));
    EXPECT_TRUE(Listed(NetConfigListClientToCSRelations).empty());
    PLSTOCSSTRUCT *ls = nullptr;
    EXPECT_EQ(NetConfigListLSToCSRelations(&ls, &count), NC_RC_NO_RELATIONS);
    PLMTOCSSTRUCT *lm = nullptr;
    EXPECT_EQ(NetConfigListLMToCSRelations(&lm, &count), NC_RC_NO_RELATIONS);
    POSTOLSSTRUCT *os = nullptr;
    EXPECT_EQ(NetConfigListOSToLSRelations(&os, &count), NC_RC_NO_RELATIONS);

    Node a("A");
    ASSERT_EQ(NetConfigAddNode(&a, 0), 0u);
    // Two lists are held at once to show that a call hands out an array of its own and does not
    // reuse an earlier one still in the caller's hands.
    PNODESTRUCT *first = nullptr, *second = nullptr;
    ASSERT_EQ(NetConfigListNodes(&first, &count), 0u);
    ASSERT_EQ(NetConfigListNodes(&second, &count), 0u);
    EXPECT_NE(first, second);
    int local = 0;
    // Unknown addresses and a second free of one array are skipped.
    EXPECT_EQ(NetConfigFree(first, &local, second, first, nullptr), 0u);
    EXPECT_EQ(NetConfigFree(nullptr, nullptr, nullptr, nullptr, nullptr), 0u);
}

TEST_F(NetCfg, CountsStopAtWhatSixteenBitsHold)
{
    // The same node is added over and over, which works because the unchecked add does not mind a
    // taken nickname.
    Node n("N");
    for (int i = 0; i < 65535; ++i)
        ASSERT_EQ(NetConfigAddNode(&n, 0), 0u) << i;
    // One node more would make 65536, which a 16-bit count shows as 0. The add is refused, so a
    // list call can still report the true number.
    EXPECT_EQ(NetConfigAddNode(&n, 0), NC_RC_NO_MEMORY);
    PNODESTRUCT *nodes = nullptr;
    uint16_t count = 0;
    ASSERT_EQ(NetConfigListNodes(&nodes, &count), 0u);
    EXPECT_EQ(count, 65535);
    NetConfigFree(nodes, nullptr, nullptr, nullptr, nullptr);
}

TEST_F(NetCfg, PortRangeMaxAddsEightOnUnix)
{
    // On UNIX the result is the port plus eight, 23788 + 8 = 23796; elsewhere it is the port
    // itself. The number is read from the leading digits, so 12ab counts as 12 and gives 20, and
    // an empty port gives 0. A null node also gives 0.
    struct {
        const char *port;
        NODEPLATFORM platform;
        ULONG expected;
    } cases[] = {{"23788", UNIX, 23796}, {"23788", ZYR, 23788}, {"23788", KESTRA, 23788},
                 {"1", WINDOWS, 1},      {"", ZYR, 0},          {"12ab", UNIX, 20}};
    for (const auto &c : cases) {
        Node n = Node("N", c.platform).Host("h", c.port);
        EXPECT_EQ(NetConfigPortRangeMax(&n), c.expected) << c.port << " on " << c.platform;
    }
    EXPECT_EQ(NetConfigPortRangeMax(nullptr), 0u);
}

TEST_F(NetCfg, TimeOutsAndDeleteAll)
{
    // The values start at 1, which is none of the defaults, so the checks below show that the call
    // really wrote them.
    int32_t k = 1, z = 1, u = 1;
    ASSERT_EQ(NetConfigGetTM(&k, &z, &u), 0u);
    EXPECT_EQ(k, 3000);
    EXPECT_EQ(z, 5000);
    EXPECT_EQ(u, 0);
    // Neither a value near the 32-bit limit nor a negative one is refused or adjusted; both come
    // back as they were set.
    ASSERT_EQ(NetConfigSetTM(2147483000, 2500, -1), 0u);
    ASSERT_EQ(NetConfigGetTM(&k, &z, &u), 0u);
    EXPECT_EQ(k, 2147483000);
    EXPECT_EQ(z, 2500);
    EXPECT_EQ(u, -1);
    // A caller may pass null for the time-outs it does not want.
    EXPECT_EQ(NetConfigGetTM(nullptr, &z, nullptr), 0u);

    // The node is both client and configuration server, so one node is enough for a valid
    // relation, that of A to itself.
    Node a = Node("A").Host("a.x").CS().Client();
    ASSERT_EQ(NetConfigAddNode(&a, 1), 0u);
    CSRELATIONSTRUCT r = MakeRel<CSRELATIONSTRUCT>("A", "A");
    ASSERT_EQ(NetConfigDefineClientToCS(&r, 1), 0u);
    EXPECT_EQ(NetConfigDeleteALL(), 0u);
    EXPECT_TRUE(Nicknames().empty());
    EXPECT_TRUE(Listed(NetConfigListClientToCSRelations).empty());
    ASSERT_EQ(NetConfigGetTM(&k, &z, &u), 0u);
    EXPECT_EQ(k, 3000);
    EXPECT_EQ(z, 5000);
    EXPECT_EQ(u, 0);
}

// ---- Relations -------------------------------------------------------------

enum Kind { CL, LS, LM, OS };

// Lets the tables below name a kind of relation as data. The four kinds have distinct record types
// and calls, so the switch builds the matching one; the checks are on unless a row turns them off.
APIRET Define(Kind kind, const char *a, const char *b, BOOL32 validate = 1)
{
    switch (kind) {
    case CL: {
        auto r = MakeRel<CSRELATIONSTRUCT>(a, b);
        return NetConfigDefineClientToCS(&r, validate);
    }
    case LS: {
        auto r = MakeRel<LSTOCSSTRUCT>(a, b);
        return NetConfigDefineLSToCS(&r, validate);
    }
    case LM: {
        auto r = MakeRel<LMTOCSSTRUCT>(a, b);
        return NetConfigDefineLMToCS(&r, validate);
    }
    case OS: {
        auto r = MakeRel<OSTOLSSTRUCT>(a, b);
        return NetConfigDefineOSToLS(&r, validate);
    }
    }
    // Not reached for the four kinds. Being non-zero, it could not pass for a success.
    return 1;
}

// A network with a node for every situation the relation checks tell apart.
class Relations : public NetCfg {
protected:
    void SetUp() override
    {
        NetCfg::SetUp();
        // Several nodes exist as pairs. CL1 and CL2 share the host name up to its first point, CL3
        // and CL4 do so as addresses, and CLP1 and CLP2 share a node name in different networks.
        // The servers differ in protocol, so a mismatch can be provoked from either side. Tests
        // that count nodes rely on there being 21.
        const std::vector<Node> nodes = {
            Node("CS1").Host("cs1.site").CS(),
            Node("CS2", ZYR, PROTOCOL_KQZNETCF).Peer("CS2NODE").CS(),
            Node("CSX").Host("csx.site").CS(),
            Node("CL1").Host("alpha.site").Client(),
            Node("CL2").Host("ALPHA.other").Client(),
            Node("CL3").Host("10.1.2.3").Client(),
            Node("CL4").Host("10.1.2.4").Client(),
            Node("CL5").Client(),
            Node("CLP1", ZYR, PROTOCOL_KQZNETCF).Peer("PNODE").Client(),
            Node("CLP2", ZYR, PROTOCOL_KQZNETCF).Peer("PNODE", "OTHERNET").Client(),
            Node("CLP3", ZYR, PROTOCOL_KQZNETCF).Client(),
            Node("CLP4", ZYR, PROTOCOL_KQZNETCF).Client(),
            Node("SELF").Host("self.site").Client().CS(),
            Node("LS1").Host("ls1.site").Lib("LIB1"),
            Node("LSP", ZYR, PROTOCOL_KQZNETCF).Peer("LSPNODE").Lib("LIB2"),
            Node("LSB", ZYR, PROTOCOL_SOCKETS_KQZNETCF).Peer("LSBNODE").Host("lsb.site").Lib("LIB3"),
            Node("OS1").Host("os1.site").Obj("OBJ1"),
            Node("OS2").Host("os2.site").Obj("OBJ2"),
            Node("LM1").Host("lm1.site").LM("LST1"),
            Node("LMP", ZYR, PROTOCOL_KQZNETCF).Peer("LMPNODE").LM("LST2"),
            Node("PLAIN").Host("plain.site"),
        };
        // The nodes go in checked, so a new one must not clash with those before it. A failure
        // here keeps the test body from running on half a network.
        for (const Node &n : nodes)
            ASSERT_EQ(NetConfigAddNode(&n, 1), 0u) << n.szNickName;
    }
};

// One call of a sequence. The steps share a configuration, so a row's expected code can depend on
// the rows above it. The validate member stands last so that rows may leave it out.
struct Step {
    const char *what;
    Kind kind;
    const char *first, *second;
    APIRET expected;
    BOOL32 validate = 1;
};

TEST_F(Relations, DefineChecksInTheirOrder)
{
    // The order of the rows is part of the test. CL2 is refused at CS1 because CL1 is already
    // there, and then accepted at CSX. CLP2 is refused at CS2 because CLP1 came first. A client
    // has one configuration server and an object server one library server, whereas a library
    // server may have several configuration servers and is refused just for a repeated pair.
    const std::vector<Step> steps = {
        {"client to configuration server", CL, "CL1", "CS1", 0},
        {"client that has a configuration server", CL, "cl1", "CSX", NC_RC_RELATION_EXISTS},
        {"first node not a client", CL, "PLAIN", "CS1", NC_RC_NOT_CLIENT},
        {"first node missing", CL, "NOPE", "CS1", NC_RC_NOT_CLIENT},
        {"second node not a configuration server", CL, "CL5", "PLAIN", NC_RC_NOT_CS},
        {"second node missing", CL, "CL5", "NOPE", NC_RC_NOT_CS},
        {"configuration server as another's client", CL, "SELF", "CS1", NC_RC_CS_OWN_CLIENT},
        {"configuration server as its own client", CL, "SELF", "SELF", 0},
        {"no common protocol", CL, "CL5", "CS2", NC_RC_CLIENT_PROTOCOL},
        {"host the same up to its first point", CL, "CL2", "CS1", NC_RC_HOST_USED},
        {"same host prefix, other server", CL, "CL2", "CSX", 0},
        {"addresses are not compared", CL, "CL3", "CS1", 0},
        {"addresses are not compared (2)", CL, "CL4", "CS1", 0},
        {"peer client", CL, "CLP1", "CS2", 0},
        {"peer client, node name taken under that server", CL, "CLP2", "CS2", NC_RC_CLIENT_NODENAME_USED},
        {"peer clients without node names", CL, "CLP3", "CS2", 0},
        {"peer clients without node names (2)", CL, "CLP4", "CS2", 0},
        {"unchecked client relation", CL, "PLAIN", "NOPE", 0, 0},

        {"library server to configuration server", LS, "LS1", "CS1", 0},
        {"same pair", LS, "LS1", "cs1", NC_RC_RELATION_EXISTS},
        {"library server to a second configuration server", LS, "LS1", "CSX", 0},
        {"first node without library server", LS, "PLAIN", "CS1", NC_RC_NOT_LS},
        {"second node not a configuration server", LS, "LS1", "PLAIN", NC_RC_NOT_CS},
        {"peer-only library server to TCP/IP-only server", LS, "LSP", "CS1", NC_RC_LS_PROTOCOL},
        {"TCP/IP-only library server to peer-only server", LS, "LS1", "CS2", NC_RC_LS_PROTOCOL},
        {"peer library server to peer server", LS, "LSP", "CS2", 0},
        {"library server with both protocols", LS, "LSB", "CS2", 0},

        {"list manager to configuration server", LM, "LM1", "CS1", 0},
        {"same pair", LM, "LM1", "CS1", NC_RC_RELATION_EXISTS},
        {"first node without list manager", LM, "LS1", "CS1", NC_RC_NOT_LM},
        {"first node missing", LM, "NOPE", "CS1", NC_RC_NOT_LM},
        {"second node not a configuration server", LM, "LM1", "LS1", NC_RC_NOT_CS},
        {"peer-only list manager to TCP/IP-only server", LM, "LMP", "CS1", NC_RC_LM_PROTOCOL},
        {"TCP/IP-only list manager to peer-only server", LM, "LM1", "CS2", NC_RC_LM_PROTOCOL},

        {"object server to library server", OS, "OS1", "LS1", 0},
        {"object server that has a library server", OS, "OS1", "LSP", NC_RC_RELATION_EXISTS},
        {"first node without object server", OS, "LS1", "LS1", NC_RC_NOT_OS},
        {"second node without library server", OS, "OS2", "OS1", NC_RC_NOT_LS},
        {"second node missing", OS, "OS2", "NOPE", NC_RC_NOT_LS},
    };
    // Goes on after a wrong answer. One unexpected success or refusal can therefore cause further
    // failures in later rows, so read the first one first.
    for (const Step &s : steps)
        EXPECT_EQ(Define(s.kind, s.first, s.second, s.validate), s.expected) << s.what;

    std::vector<std::string> clients;
    // A record is two names in a row, so the second text starts 36 bytes in. CL1 with CS1 shows as
    // CL1>CS1.
    for (const std::string &r : Listed(NetConfigListClientToCSRelations))
        clients.push_back(std::string(r.c_str()) + ">" + (r.c_str() + 36));
    // Nine client rows above expect 0, and these are they, newest first. A refused row must leave
    // no trace here.
    EXPECT_EQ(clients, (std::vector<std::string>{"PLAIN>NOPE", "CLP4>CS2", "CLP3>CS2", "CLP1>CS2", "CL4>CS1", "CL3>CS1",
                                                 "CL2>CSX", "SELF>SELF", "CL1>CS1"}));
    EXPECT_EQ(Listed(NetConfigListLSToCSRelations).size(), 4u);
    EXPECT_EQ(Listed(NetConfigListLMToCSRelations).size(), 1u);
    EXPECT_EQ(Listed(NetConfigListOSToLSRelations).size(), 1u);
}

TEST_F(Relations, RemoveAnswersPerKind)
{
    // A library server or list manager can be tied to several servers, so removing such a relation
    // takes the pair. For clients and object servers the first name is enough.
    auto ls = MakeRel<LSTOCSSTRUCT>("LS1", "CS1");
    auto lm = MakeRel<LMTOCSSTRUCT>("LM1", "CS1");
    // With no relation of that kind at all the answer is NC_RC_NO_RELATIONS, even though the nodes
    // exist.
    EXPECT_EQ(NetConfigRemoveClientFromCS("CL1"), NC_RC_NO_RELATIONS);
    EXPECT_EQ(NetConfigRemoveLSFromCS(&ls), NC_RC_NO_RELATIONS);
    EXPECT_EQ(NetConfigRemoveLMFromCS(&lm), NC_RC_NO_RELATIONS);
    EXPECT_EQ(NetConfigRemoveOSFromLS("OS1"), NC_RC_NO_RELATIONS);

    ASSERT_EQ(Define(CL, "CL1", "CS1"), 0u);
    ASSERT_EQ(Define(LS, "LS1", "CS1"), 0u);
    ASSERT_EQ(Define(LS, "LS1", "CSX"), 0u);
    ASSERT_EQ(Define(LM, "LM1", "CS1"), 0u);
    ASSERT_EQ(Define(OS, "OS1", "LS1"), 0u);

    // Now that the list holds something else, a node without a relation gets a different code.
    EXPECT_EQ(NetConfigRemoveClientFromCS("CL5"), NC_RC_NODE_NOT_RELATED);
    EXPECT_EQ(NetConfigRemoveClientFromCS("cl1"), 0u);
    // The relation just removed was the last client relation, so the answer falls back to that of
    // an empty list instead of saying that CL1 is not related.
    EXPECT_EQ(NetConfigRemoveClientFromCS("CL1"), NC_RC_NO_RELATIONS);
    // Both names have to match: LS1 is in the list twice, but not with CS2.
    auto otherPair = MakeRel<LSTOCSSTRUCT>("LS1", "CS2");
    EXPECT_EQ(NetConfigRemoveLSFromCS(&otherPair), NC_RC_NODE_NOT_RELATED);
    EXPECT_EQ(NetConfigRemoveLSFromCS(&ls), 0u);
    ASSERT_EQ(Listed(NetConfigListLSToCSRelations).size(), 1u); // LS1 to CSX stays
    auto lmOther = MakeRel<LMTOCSSTRUCT>("LMP", "CS1");
    EXPECT_EQ(NetConfigRemoveLMFromCS(&lmOther), NC_RC_NODE_NOT_RELATED);
    EXPECT_EQ(NetConfigRemoveLMFromCS(&lm), 0u);
    EXPECT_EQ(NetConfigRemoveOSFromLS("OS2"), NC_RC_NODE_NOT_RELATED);
    EXPECT_EQ(NetConfigRemoveOSFromLS("OS1"), 0u);
    EXPECT_EQ(NetConfigRemoveLSFromCS(nullptr), uint32_t(ERROR_INVALID_PARAMETER));
}

TEST_F(Relations, DeleteNodeTakesItsRelations)
{
    // CS1 stands second in two of these relations. LS1 stands first in two and second in the one
    // with OS1, so the deletions below meet a node on both sides.
    ASSERT_EQ(Define(CL, "CL1", "CS1"), 0u);
    ASSERT_EQ(Define(LS, "LS1", "CS1"), 0u);
    ASSERT_EQ(Define(LS, "LS1", "CSX"), 0u);
    ASSERT_EQ(Define(OS, "OS1", "LS1"), 0u);
    EXPECT_EQ(NetConfigDeleteNode("NOPE"), NC_RC_NO_SUCH_NODE);
    EXPECT_EQ(NetConfigDeleteNode("cs1"), 0u);
    EXPECT_TRUE(Listed(NetConfigListClientToCSRelations).empty());
    // Deleting CS1 took the pair LS1 and CS1, and the pair with CSX stays.
    ASSERT_EQ(Listed(NetConfigListLSToCSRelations).size(), 1u);
    // Takes the remaining relation where LS1 is first and also the one where OS1 points to it.
    EXPECT_EQ(NetConfigDeleteNode("LS1"), 0u);
    EXPECT_TRUE(Listed(NetConfigListLSToCSRelations).empty());
    EXPECT_TRUE(Listed(NetConfigListOSToLSRelations).empty());
    EXPECT_EQ(NetConfigDeleteNode("LS1"), NC_RC_NO_SUCH_NODE);
    // The fixture's 21 nodes less the two deleted.
    EXPECT_EQ(Nicknames().size(), 19u);
}

// Looks a node up through the list call, comparing the nickname with its case. The record is
// copied into the caller's variable, because the listed bytes are gone once the loop ends. If the
// name is not found the result is null and the variable is left alone.
const NODESTRUCT *Find(const std::string &nick, NODESTRUCT &copy)
{
    for (const std::string &rec : Listed(NetConfigListNodes))
        if (rec.c_str() == nick) {
            std::memcpy(&copy, rec.data(), sizeof copy);
            return &copy;
        }
    return nullptr;
}

TEST_F(Relations, UpdateNode)
{
    ASSERT_EQ(Define(CL, "CL1", "CS1"), 0u);
    ASSERT_EQ(Define(LS, "LS1", "CS1"), 0u);
    ASSERT_EQ(Define(LM, "LM1", "CS1"), 0u);
    ASSERT_EQ(Define(OS, "OS1", "LS1"), 0u);
    // Remembered to show later that an update replaces a node where it stands instead of moving it
    // to the front as a newly added one.
    const std::vector<std::string> order = Nicknames();

    // The library and object names are the same on purpose, which makes this record invalid in
    // itself.
    Node ls = Node("LS1").Host("ls1.site").Lib("LIB1").Obj("LIB1");
    EXPECT_EQ(NetConfigUpdateNode("NOPE", &ls), NC_RC_NO_SUCH_NODE);
    EXPECT_EQ(NetConfigUpdateNode("LS1", &ls), NC_RC_LS_NAME_USED); // checked: old node stays
    // Just the node being replaced is left out of the name comparison. OS2 is another node, so its
    // nickname still counts as taken.
    Node taken = Node("OS2").Host("ls1.site").Lib("LIB1");
    EXPECT_EQ(NetConfigUpdateNode("LS1", &taken), NC_RC_NICKNAME_USED);
    Node same = Node("LS1").Host("ls1.site").Lib("LIB1");
    EXPECT_EQ(NetConfigUpdateNode("ls1", &same), 0u); // its own names do not clash
    EXPECT_EQ(Nicknames(), order);                    // replaced in its place

    // A new nickname is followed by the relations that name the node.
    Node renamed = Node("LIBSRV").Host("ls1.site").Lib("LIB1");
    ASSERT_EQ(NetConfigUpdateNode("LS1", &renamed), 0u);
    // LS1 was the first name in one relation and the second in another; both have to show the new
    // nickname, here at byte 0 and on the next line at byte 36.
    EXPECT_EQ(Listed(NetConfigListLSToCSRelations)[0].c_str(), std::string("LIBSRV"));
    EXPECT_EQ(Listed(NetConfigListOSToLSRelations)[0].c_str() + 36, std::string("LIBSRV"));

    // Dropped roles take their relations.
    Node noLib = Node("LIBSRV").Host("ls1.site").Obj("OBJ9");
    ASSERT_EQ(NetConfigUpdateNode("LIBSRV", &noLib), 0u);
    EXPECT_TRUE(Listed(NetConfigListLSToCSRelations).empty());
    EXPECT_TRUE(Listed(NetConfigListOSToLSRelations).empty());
    // The same for a configuration server: the client and the list manager tied to it lose their
    // relations though their own nodes did not change.
    Node noCs = Node("CS1").Host("cs1.site");
    ASSERT_EQ(NetConfigUpdateNode("CS1", &noCs), 0u);
    EXPECT_TRUE(Listed(NetConfigListClientToCSRelations).empty());
    EXPECT_TRUE(Listed(NetConfigListLMToCSRelations).empty());
    // Not initialised, so it may be read only after Find has returned something, which the
    // assertion ensures.
    NODESTRUCT copy;
    ASSERT_NE(Find("CS1", copy), nullptr);
    // An update fills in the default program just as a checked add does.
    EXPECT_STREQ(copy.szObjTPName, "KQZI");

    // A client that stops being one leaves its configuration server; the
    // list manager and object server roles likewise.
    ASSERT_EQ(Define(CL, "CL5", "CSX"), 0u);
    ASSERT_EQ(Define(LM, "LM1", "CSX"), 0u);
    ASSERT_EQ(Define(OS, "OS2", "LSP"), 0u);
    Node notClient = Node("CL5");
    ASSERT_EQ(NetConfigUpdateNode("CL5", &notClient), 0u);
    Node notLm = Node("LM1").Host("lm1.site");
    ASSERT_EQ(NetConfigUpdateNode("LM1", &notLm), 0u);
    Node notOs = Node("OS2").Host("os2.site");
    ASSERT_EQ(NetConfigUpdateNode("OS2", &notOs), 0u);
    EXPECT_TRUE(Listed(NetConfigListClientToCSRelations).empty());
    EXPECT_TRUE(Listed(NetConfigListLMToCSRelations).empty());
    EXPECT_TRUE(Listed(NetConfigListOSToLSRelations).empty());
}

// ---- NetConfigVerify -------------------------------------------------------

std::multiset<std::string> LogNumbers(const std::string &path)
{
    // A multiset ignores the order of the lines but keeps repeats, so a finding written twice
    // would be noticed.
    std::multiset<std::string> out;
    std::istringstream in(ReadFile(path));
    std::string line;
    // The number is the text before the first space; a line without a space is taken whole. A
    // missing log gives an empty set.
    while (std::getline(in, line))
        out.insert(line.substr(0, line.find(' ')));
    return out;
}

TEST_F(NetCfg, VerifyAConsistentNetwork)
{
    EXPECT_EQ(NetConfigVerify(), NC_RC_NO_NODES);
    // The WINDOWS client is given no configuration server below, and the network must still count
    // as consistent.
    const std::vector<Node> nodes = {Node("CS").Host("cs.site").CS(),       Node("CL").Client(),
                                     Node("LS").Host("ls.site").Lib("LIB"), Node("OS").Host("os.site").Obj("OBJ"),
                                     Node("LM").Host("lm.site").LM("LST"),  Node("WIN", WINDOWS).Client()};
    for (const Node &n : nodes)
        ASSERT_EQ(NetConfigAddNode(&n, 1), 0u);
    ASSERT_EQ(Define(CL, "CL", "CS"), 0u);
    ASSERT_EQ(Define(LS, "LS", "CS"), 0u);
    ASSERT_EQ(Define(LM, "LM", "CS"), 0u);
    ASSERT_EQ(Define(OS, "OS", "LS"), 0u);
    // A log left by an earlier check must not be taken for the result of this one.
    WriteFile(LogPath(), "stale\n");
    EXPECT_EQ(NetConfigVerify(), 0u);
    EXPECT_FALSE(fs::exists(LogPath())); // deleted first, nothing to write

    // Verified and unchanged: answered at once, the log is not touched.
    WriteFile(LogPath(), "kept\n");
    EXPECT_EQ(NetConfigVerify(), 0u);
    EXPECT_TRUE(fs::exists(LogPath()));
    // Any change makes it check again.
    ASSERT_EQ(NetConfigRemoveOSFromLS("OS"), 0u);
    EXPECT_EQ(NetConfigVerify(), NC_RC_VERIFY_FINDINGS);
    EXPECT_EQ(LogNumbers(LogPath()), (std::multiset<std::string>{"9211", "9212"}));
}

TEST_F(NetCfg, VerifyWritesEveryFinding)
{
    const std::vector<Node> nodes = {
        Node("CS").Host("cs.site").CS(),       Node("CL").Client(),
        Node("LS").Host("ls.site").Lib("LIB"), Node("OS").Host("os.site").Obj("OBJ"),
        Node("LM").Host("lm.site").LM("LST"),  Node("OS2").Host("os2.site").Obj("OBJ2"),
    };
    for (const Node &n : nodes)
        ASSERT_EQ(NetConfigAddNode(&n, 1), 0u);
    // Unchecked, because the checks would refuse a library server that does not exist. It is the
    // way to get a dangling relation into the configuration.
    ASSERT_EQ(Define(OS, "OS2", "GONE", 0), 0u);
    EXPECT_EQ(NetConfigVerify(), NC_RC_VERIFY_FINDINGS);
    // Eight findings from one call: the check goes on after the first. 9211 appears once, for OS;
    // OS2 does have a relation, if only to a missing node.
    EXPECT_EQ(LogNumbers(LogPath()),
              (std::multiset<std::string>{"9214", "9215", "9213", "9212", "9235", "9211", "9205", "9236"}));
    const std::string log = ReadFile(LogPath());
    // The finding's number is followed by the nickname of the node it concerns.
    EXPECT_NE(log.find("9211 OS: "), std::string::npos) << log;
    // Findings are not "verified": the next call checks again.
    EXPECT_EQ(NetConfigVerify(), NC_RC_VERIFY_FINDINGS);
}

// ---- The configuration file ------------------------------------------------

// A configuration with every kind of record, built through the interface.
void BuildSample()
{
    // Five nodes and one relation of each kind. The damaged-file test computes offsets from the
    // number of nodes, so adding one here means changing it there.
    const std::vector<Node> nodes = {
        Node("CS").Host("cs.site").CS(),
        Node("CL", ZYR, PROTOCOL_SOCKETS).Client(),
        Node("LS", ZYR, PROTOCOL_SOCKETS_KQZNETCF).Peer("LSNODE").Host("ls.site").Lib("LIB"),
        Node("MF", KESTRA).Host("mf.site", "3000").Obj("OBJ", "TPO"),
        Node("LM", UNIX).Host("lm.site").LM("LST"),
    };
    for (const Node &n : nodes)
        ASSERT_EQ(NetConfigAddNode(&n, 1), 0u);
    // An assertion that fails here ends this function, not the calling test, which goes on with a
    // smaller sample.
    ASSERT_EQ(Define(CL, "CL", "CS"), 0u);
    ASSERT_EQ(Define(LS, "LS", "CS"), 0u);
    ASSERT_EQ(Define(LM, "LM", "CS"), 0u);
    ASSERT_EQ(Define(OS, "MF", "LS"), 0u);
    // None of these is a default, so a time-out lost on the way through the file shows up.
    ASSERT_EQ(NetConfigSetTM(7000, 9000, 1000), 0u);
}

// The whole visible configuration as bytes, for comparing a state before and after. Order counts:
// the same nodes listed in another order are not equal.
struct Snapshot {
    std::vector<std::string> nodes, cs, ls, lm, os;
    int32_t tm[3] = {};
    static Snapshot Take()
    {
        // The members have one type and are filled by position, so these calls must stay in the
        // order of the declarations; a swap would still compile.
        Snapshot s{Listed(NetConfigListNodes), Listed(NetConfigListClientToCSRelations),
                   Listed(NetConfigListLSToCSRelations), Listed(NetConfigListLMToCSRelations),
                   Listed(NetConfigListOSToLSRelations)};
        NetConfigGetTM(&s.tm[0], &s.tm[1], &s.tm[2]);
        return s;
    }
    bool operator==(const Snapshot &o) const
    {
        return nodes == o.nodes && cs == o.cs && ls == o.ls && lm == o.lm && os == o.os && std::equal(tm, tm + 3, o.tm);
    }
};

TEST_F(NetCfg, SaveAndReadVersion2)
{
    BuildSample();
    const Snapshot before = Snapshot::Take();
    const std::string path = dir + "/NET.CFG";
    ASSERT_EQ(NetConfigSave(path.c_str()), 0u);

    // The file is exactly the documented form.
    FileImage image;
    // The file holds the records in the order in which the list call shows them, newest first, so
    // the image can be filled straight from the snapshot.
    for (const std::string &n : before.nodes) {
        NODESTRUCT rec;
        std::memcpy(&rec, n.data(), sizeof rec);
        image.nodes.push_back(rec);
    }
    image.rels[0] = before.cs;
    image.rels[1] = before.ls;
    image.rels[2] = before.lm;
    image.rels[3] = before.os;
    image.tm[0] = 7000;
    image.tm[1] = 9000;
    image.tm[2] = 1000;
    EXPECT_EQ(ReadFile(path), image.Encode());

    // Reading does not merge or replace: while nodes are loaded the call refuses, and the
    // configuration has to be emptied first.
    EXPECT_EQ(NetConfigRead(path.c_str()), NC_RC_ALREADY_LOADED);
    ASSERT_EQ(NetConfigDeleteALL(), 0u);
    ASSERT_EQ(NetConfigRead(path.c_str()), 0u);
    // Also proves that the order survives. A loader that put each record in front of the last
    // would turn the list round.
    EXPECT_TRUE(Snapshot::Take() == before);
    EXPECT_EQ(NetConfigVerify(), 0u);
}

TEST_F(NetCfg, ReadVersion1AndSaveAsVersion2)
{
    FileImage v1;
    v1.version = 1;
    // The first node is both client and configuration server, so that its relation to itself is a
    // valid one.
    v1.nodes = {Node("CS").Host("cs.site").CS().Client(), Node("LS").Host("ls.site").Lib("LIB")};
    const auto cs = MakeRel<CSRELATIONSTRUCT>("CS", "CS");
    const auto ls = MakeRel<LSTOCSSTRUCT>("LS", "CS");
    v1.rels[0] = {Bytes(&cs, sizeof cs)};
    v1.rels[1] = {Bytes(&ls, sizeof ls)};
    const std::string path = dir + "/OLD.CFG";
    WriteFile(path, v1.Encode());

    // Version 1 carries no time-outs. Setting others beforehand shows that the read puts the
    // defaults in and does not keep what was there.
    ASSERT_EQ(NetConfigSetTM(1, 2, 3), 0u);
    ASSERT_EQ(NetConfigRead(path.c_str()), 0u);
    const Snapshot loaded = Snapshot::Take();
    EXPECT_EQ(loaded.nodes.size(), 2u);
    EXPECT_EQ(loaded.nodes[0].c_str(), std::string("CS")); // the file's order kept
    // 263 bytes is the size of a node record in the file. The record is kept exactly as read; no
    // default program names are filled in.
    EXPECT_EQ(loaded.nodes[0], Bytes(&v1.nodes[0], 263));
    EXPECT_EQ(loaded.tm[0], 3000); // version 1 has no time-outs
    EXPECT_EQ(loaded.tm[1], 5000);
    EXPECT_EQ(loaded.tm[2], 0);
    EXPECT_EQ(loaded.cs.size(), 1u);
    EXPECT_EQ(loaded.ls.size(), 1u);

    // Written over the version 1 file itself, so an upgrade happens on the first save.
    ASSERT_EQ(NetConfigSave(path.c_str()), 0u);
    const std::string saved = ReadFile(path);
    // Guards the index below, as a failed save could leave too little to look at.
    ASSERT_GE(saved.size(), 48u);
    EXPECT_EQ(saved[8], 2);
    ASSERT_EQ(NetConfigDeleteALL(), 0u);
    ASSERT_EQ(NetConfigRead(path.c_str()), 0u);
    EXPECT_TRUE(Snapshot::Take() == loaded);
}

// A file kept as bytes, its CRC-32 (0x23D2DE30) taken by another
// implementation than the library's and the test's own: the check value of the
// file format does not depend on where the library gets its CRC from.
TEST_F(NetCfg, AKeptFileWithItsCheckValueStillReads)
{
    static const unsigned char kKept[48] = {
        'K', 'Q', 'Z', 'N', 'E', 'T', 'C', 'F', 2, 0, 48, 0, 0x30, 0xDE, 0xD2, 0x23, 0,    0,    0, 0, 0,    0,    0, 0,
        0,   0,   0,   0,   0,   0,   0,   0,   0, 0, 0,  0, 0x58, 0x1B, 0,    0,    0x28, 0x23, 0, 0, 0xE8, 0x03, 0, 0,
    };
    const std::string path = dir + "/KEPT.CFG";
    // The size is passed because the bytes include zeros, at which a plain text constructor would
    // stop.
    std::string kept(reinterpret_cast<const char *>(kKept), sizeof kKept);
    WriteFile(path, kept);
    // Different from what the file holds, so the checks below see the file's values and not
    // leftovers.
    ASSERT_EQ(NetConfigSetTM(1, 2, 3), 0u);
    ASSERT_EQ(NetConfigRead(path.c_str()), 0u);
    const Snapshot loaded = Snapshot::Take();
    EXPECT_EQ(loaded.tm[0], 7000);
    EXPECT_EQ(loaded.tm[1], 9000);
    EXPECT_EQ(loaded.tm[2], 1000);
    // A file without nodes is accepted when read, although a save with no nodes is refused.
    EXPECT_TRUE(loaded.nodes.empty());

    ASSERT_EQ(NetConfigDeleteALL(), 0u);
    // Flips one bit of the stored check value and leaves the rest alone, so nothing but the
    // comparison can refuse the file.
    kept[12] ^= 1;
    WriteFile(path, kept);
    EXPECT_EQ(NetConfigRead(path.c_str()), NC_RC_BAD_SIGNATURE);
}

// One way to spoil a good file. The function edits the bytes in place and decides for itself
// whether to make the check value match again.
struct BadFile {
    const char *what;
    std::function<void(std::string &)> damage;
    APIRET expected;
};

TEST_F(NetCfg, DamagedFilesAreRefusedWholeWithAClearCode)
{
    BuildSample();
    const std::string good = dir + "/GOOD.CFG";
    ASSERT_EQ(NetConfigSave(good.c_str()), 0u);
    ASSERT_EQ(NetConfigDeleteALL(), 0u);
    const std::string original = ReadFile(good);
    // Follows from the layout and the sample's five nodes: the first relation starts at 48 + 5 *
    // 263 = 1363.
    const size_t firstNode = 48, firstRel = 48 + 5 * 263;

    // A file too short for what it announces answers NC_RC_READ_FAILED; one whose contents
    // contradict the format answers NC_RC_BAD_SIGNATURE. Rows that leave the check value stale are
    // caught by it, while rows that call FixCrc have to be caught by the check on the field they
    // changed.
    const std::vector<BadFile> cases = {
        {"empty file", [](std::string &f) { f.clear(); }, NC_RC_READ_FAILED},
        {"11 bytes", [](std::string &f) { f.resize(11); }, NC_RC_READ_FAILED},
        {"header cut short", [](std::string &f) { f.resize(40); }, NC_RC_READ_FAILED},
        {"wrong signature", [](std::string &f) { f[0] = 'X'; }, NC_RC_BAD_SIGNATURE},
        {"version 3", [](std::string &f) { f[8] = 3; }, NC_RC_BAD_VERSION},
        {"version 0", [](std::string &f) { f[8] = 0; }, NC_RC_BAD_VERSION},
        {"header size of the other version", [](std::string &f) { f[10] = 36; }, NC_RC_BAD_SIGNATURE},
        {"last record cut", [](std::string &f) { f.pop_back(); }, NC_RC_READ_FAILED},
        {"records missing", [](std::string &f) { f.resize(100); }, NC_RC_READ_FAILED},
        {"a byte after the last record", [](std::string &f) { f += 'x'; }, NC_RC_BAD_SIGNATURE},
        {"a changed byte", [=](std::string &f) { f[firstNode + 1] ^= 0x20; }, NC_RC_BAD_SIGNATURE},
        {"a changed time-out", [](std::string &f) { f[37] ^= 1; }, NC_RC_BAD_SIGNATURE},
        {"node count above 65535",
         [](std::string &f) {
             // 70000 nodes would not fit in the file either, so this code shows that the limit on
             // the count is applied before the length.
             Le32(f, 16, 70000);
             FixCrc(f);
         },
         NC_RC_BAD_SIGNATURE},
        {"node count beyond the file",
         [](std::string &f) {
             // Within the limit, but 65535 records of 263 bytes need over 17 million bytes, so
             // here it is the length that fails.
             Le32(f, 16, 65535);
             FixCrc(f);
         },
         NC_RC_READ_FAILED},
        {"relation count huge",
         [](std::string &f) {
             // Byte 32 is the count of the last relation list. Taken at face value, this number
             // times 72 would not fit in 32 bits.
             Le32(f, 32, 0xFFFFFFFFu);
             FixCrc(f);
         },
         NC_RC_BAD_SIGNATURE},
        {"nickname without its end",
         [=](std::string &f) {
             // Fills the whole 36-byte nickname, leaving no room for its end.
             std::memset(&f[firstNode], 'A', 36);
             FixCrc(f);
         },
         NC_RC_BAD_SIGNATURE},
        {"port without its end",
         [=](std::string &f) {
             // The port field lies 105 bytes into the node record and is 6 bytes long.
             std::memset(&f[firstNode + 105], '9', 6);
             FixCrc(f);
         },
         NC_RC_BAD_SIGNATURE},
        {"relation without its end",
         [=](std::string &f) {
             // Hits the second name of the first relation, so checking the first name alone would
             // not be enough.
             std::memset(&f[firstRel + 36], 'B', 36);
             FixCrc(f);
         },
         NC_RC_BAD_SIGNATURE},
    };
    const std::string bad = dir + "/BAD.CFG";
    for (const BadFile &c : cases) {
        SCOPED_TRACE(c.what);
        // Starts from the good file again, so a row shows the effect of its own damage alone.
        std::string bytes = original;
        c.damage(bytes);
        WriteFile(bad, bytes);
        EXPECT_EQ(NetConfigRead(bad.c_str()), c.expected);
        EXPECT_TRUE(Nicknames().empty()); // nothing of it was kept
        EXPECT_TRUE(Listed(NetConfigListClientToCSRelations).empty());
    }
    EXPECT_EQ(NetConfigRead((dir + "/MISSING.CFG").c_str()), NC_RC_OPEN_FAILED);
    EXPECT_EQ(NetConfigRead(dir.c_str()), NC_RC_OPEN_FAILED);
    EXPECT_EQ(NetConfigRead(""), NC_RC_OPEN_FAILED);
    // Also shows that the configuration is still empty after the refusals; otherwise the answer
    // would be NC_RC_ALREADY_LOADED.
    EXPECT_EQ(NetConfigRead(good.c_str()), 0u); // and a good file still loads
}

// A FIFO or a device named as the file is refused at once with 9207, never
// waited on; a file larger than the format's largest is refused unread.
TEST_F(NetCfg, OnlyRegularFilesOfTheFormatsSizeAreRead)
{
    const std::string fifo = dir + "/FIFO.CFG", zero = dir + "/ZERO.CFG", huge = dir + "/HUGE.CFG";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", zero);
    BuildSample();
    // Starts as a valid file and is then stretched to 48 + 65535 * 551 + 1 = 36109834 bytes, one
    // more than the largest the format allows. Its size is what is wrong with it.
    ASSERT_EQ(NetConfigSave(huge.c_str()), 0u);
    ASSERT_EQ(NetConfigDeleteALL(), 0u);
    // Beyond 65535 nodes and 4 x 65535 relations, whatever its header says.
    fs::resize_file(huge, 48 + 65535 * (263 + 4 * 72) + 1);
    // In a child that an alarm ends: a reader that waits fails the test, not the run.
    pid_t child = ForkChild([&] {
        // Opening a FIFO without a writer normally waits, and /dev/zero never ends. The alarm's
        // signal ends the child in either case. The return values 1 to 4 tell which check failed.
        alarm(5);
        if (NetConfigRead(fifo.c_str()) != NC_RC_OPEN_FAILED)
            return 1;
        if (NetConfigRead(zero.c_str()) != NC_RC_OPEN_FAILED || NetConfigRead("/dev/zero") != NC_RC_OPEN_FAILED)
            return 2;
        if (NetConfigRead(huge.c_str()) != NC_RC_BAD_SIGNATURE)
            return 3;
        return Nicknames().empty() ? 0 : 4;
    });
    EXPECT_EQ(WaitChild(child), 0);
}

TEST_F(NetCfg, SaveRefusals)
{
    // An empty configuration is refused before a file is made, so a good file cannot be replaced
    // by one without nodes.
    EXPECT_EQ(NetConfigSave((dir + "/EMPTY.CFG").c_str()), NC_RC_NO_NODES);
    EXPECT_FALSE(fs::exists(dir + "/EMPTY.CFG"));
    Node a("A");
    ASSERT_EQ(NetConfigAddNode(&a, 1), 0u);
    EXPECT_EQ(NetConfigSave(""), NC_RC_WRITE_FAILED);
    EXPECT_EQ(NetConfigSave(nullptr), NC_RC_WRITE_FAILED);
    EXPECT_EQ(NetConfigSave((dir + "/NO/SUCH/DIR.CFG").c_str()), NC_RC_WRITE_FAILED);
    // A folder in the file's place: the rename fails and the new file goes.
    fs::create_directories(dir + "/ADIR.CFG");
    EXPECT_EQ(NetConfigSave((dir + "/ADIR.CFG").c_str()), NC_RC_WRITE_FAILED);
    // The one entry is the folder ADIR.CFG made above; neither a finished nor a half-written file
    // may stand beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(NetCfg, FailedSaveLeavesTheOldFileAsItWas)
{
    BuildSample();
    const std::string path = dir + "/NET.CFG";
    ASSERT_EQ(NetConfigSave(path.c_str()), 0u);
    // Set to an unusual mode now, to see at the end whether the replacement takes it over.
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const std::string old = ReadFile(path);
    // The old file has 48 + 5 * 263 + 4 * 72 = 1651 bytes, and with 45 nodes the new one needs
    // 12171. The limit of 4096 below thus falls in the middle of the new file.
    for (int i = 0; i < 40; ++i) {
        Node n = Node(("EXTRA" + std::to_string(i)).c_str()).Host(("x" + std::to_string(i)).c_str());
        ASSERT_EQ(NetConfigAddNode(&n, 1), 0u);
    }
    // The disk "fills up" part-way through the new file.
    pid_t child = ForkChild([&] {
        // Crossing the size limit raises this signal, which would end the process. Ignored, it
        // lets the write fail with an error that the save has to deal with.
        std::signal(SIGXFSZ, SIG_IGN);
        // Lowering the hard limit cannot be undone by an ordinary process, so it is done in a
        // child. The child starts with a copy of the configuration and can save it.
        struct rlimit lim = {4096, 4096};
        if (setrlimit(RLIMIT_FSIZE, &lim) != 0)
            return 2;
        return NetConfigSave(path.c_str()) == NC_RC_WRITE_FAILED ? 0 : 1;
    });
    ASSERT_EQ(WaitChild(child), 0);
    EXPECT_EQ(ReadFile(path), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1); // no new file left
    if (::geteuid() != 0) { // a folder that cannot be written to (root writes anyway)
        ASSERT_EQ(::chmod(dir.c_str(), 0555), 0);
        EXPECT_EQ(NetConfigSave(path.c_str()), NC_RC_WRITE_FAILED);
        // Put back before anything else, since the save below and the clean-up need to change this
        // folder.
        ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
        EXPECT_EQ(ReadFile(path), old);
    }

    // Saved for real, the new file replaces the old one and keeps its permissions.
    ASSERT_EQ(NetConfigSave(path.c_str()), 0u);
    struct stat st;
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask takes in the special bits as well as the permissions, so an added one would show
    // too.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_GT(ReadFile(path).size(), old.size());
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

TEST_F(NetCfg, DebugTraceFollowsNetconfigdebug)
{
    const std::string trace = root + "/LOG/KQZOUTNC.DBG";
    const std::string bad = dir + "/BAD.CFG";
    // Nine bytes: a right signature and one more. The file ends inside the header, so its length
    // is what gets it refused.
    WriteFile(bad, "KQZNETCF\x07");
    // The value counts, not just whether the variable is there: 0 means no trace.
    setenv("NETCONFIGDEBUG", "0", 1);
    EXPECT_EQ(NetConfigRead(bad.c_str()), NC_RC_READ_FAILED);
    EXPECT_FALSE(fs::exists(trace));
    setenv("NETCONFIGDEBUG", "1", 1);
    EXPECT_EQ(NetConfigRead(bad.c_str()), NC_RC_READ_FAILED);
    unsetenv("NETCONFIGDEBUG");
    const std::string text = ReadFile(trace);
    EXPECT_NE(text.find("ends inside its header"), std::string::npos) << text;
    EXPECT_NE(text.find("NetConfigRead -> 8000"), std::string::npos) << text;
}

// The debug trace and the findings log are logs of the installation: made
// the owner's alone whatever the umask lets through, never written through a
// link put at their names, and a FIFO there neither holds a call up nor is
// written.
TEST_F(NetCfg, TheDebugTraceAndTheFindingsLogAreOwnerOnlyAndNeverALinkOrAFifo)
{
    const std::string trace = root + "/LOG/KQZOUTNC.DBG";
    const std::string bad = dir + "/BAD.CFG";
    const std::string elsewhere = dir + "/ELSEWHERE";
    WriteFile(bad, "KQZNETCF\x07");
    WriteFile(elsewhere, "untouched\n");
    fs::create_directories(root + "/LOG");
    // With no bits masked, a file gets exactly the mode its creator asked for. The 0600 found
    // below must then come from the library.
    const mode_t umaskWas = ::umask(0);
    setenv("NETCONFIGDEBUG", "1", 1);
    // A call made in a child, which must end within 10 s: 0 when it did.
    auto endsInTime = [&](const std::function<int()> &call) {
        // Polls instead of waiting, so a call that hangs can be ended from here: 1000 rounds of 10
        // ms make the 10 s. The result is the child's own code, 100 if a signal ended it, or 101
        // if time ran out.
        const pid_t pid = ForkChild(call);
        for (int i = 0; i < 1000; ++i) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid)
                return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
            DosSleep(10);
        }
        ::kill(pid, SIGKILL);
        (void)WaitChild(pid);
        return 101;
    };
    const struct {
        const char *what;
        std::function<void()> make; // what stands at the trace's name
        // When false, the thing placed at the name must still be there afterwards, not replaced by
        // a regular file.
        bool madeAnew;              // the call makes the trace afresh
    } cases[] = {
        {"nothing", [] {}, true},
        {"a FIFO without a reader", [&] { ASSERT_EQ(::mkfifo(trace.c_str(), 0600), 0); }, false},
        {"a link to another file", [&] { ASSERT_EQ(::symlink(elsewhere.c_str(), trace.c_str()), 0); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Removes a link itself and not the file it points to, so the target lives on to be
        // checked after the loop.
        fs::remove(trace);
        c.make();
        // A trace that cannot be written must not change the answer: the read gives the same code
        // in all three cases.
        EXPECT_EQ(endsInTime([&] { return NetConfigRead(bad.c_str()) == NC_RC_READ_FAILED ? 0 : 1; }), 0);
        struct stat st {};
        // lstat looks at the name itself. With stat a link would appear as the regular file behind
        // it.
        ASSERT_EQ(::lstat(trace.c_str(), &st), 0);
        EXPECT_EQ(S_ISREG(st.st_mode), c.madeAnew);
        if (c.madeAnew) {
            EXPECT_EQ(st.st_mode & 0777, 0600u);
            EXPECT_NE(ReadFile(trace).find("ends inside its header"), std::string::npos);
        }
    }
    // Had the trace been written through the link, its text would have ended up here.
    EXPECT_EQ(ReadFile(elsewhere), "untouched\n");
    fs::remove(trace);
    unsetenv("NETCONFIGDEBUG");

    // The object server has no library server, so the check has something to report and writes its
    // log. The umask is still 0 here, as the mode check on that log requires.
    const Node cs = Node("CS").Host("cs.site").CS(), os = Node("OS").Host("os.site").Obj("OBJ");
    ASSERT_EQ(NetConfigAddNode(&cs, 1), 0u);
    ASSERT_EQ(NetConfigAddNode(&os, 1), 0u);
    EXPECT_EQ(NetConfigVerify(), NC_RC_VERIFY_FINDINGS);
    struct stat st {};
    ASSERT_EQ(::stat(LogPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ::umask(umaskWas);
}

} // namespace
