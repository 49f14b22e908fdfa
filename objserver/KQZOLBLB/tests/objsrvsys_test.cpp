// The running object server of the test kit's system as a hostile or careless
// partner meets it: orders sent straight to its public endpoint, with the
// request daemon's stand-in holding and receiving the parts. One order that
// names a bad object, carries a notice's code, announces a wrong length or
// names a daemon at an address of its own is refused alone, and the server
// goes on serving everyone else.
#include "fixture.h"
#include "partorder.h"
#include "syskit.h"

#include "kqzlbfile.h"
#include "kqzlc.h"
#include "kqzllcodes.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"
#include "kqz/dos_file.h"
#include "kqz/kqzroot.h"
#include "kqzlbmn.h"
#include "kqzlbord.h"
#include "kqzli.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using kqz::syskit::BareClient;

constexpr ULONG kReplyWaitMs = 60000;
// The reply code of an order the server does not take, and its result at +44.
constexpr uint16_t kInvalidReply = kqz::ls::Wire(kqz::ls::ObjServCode::kUnknownReply);
constexpr uint32_t kBadOrder = LBSRCOD_BAD_ORDER;
// A daemon that cannot be reached, or whose part does not fit its order.
constexpr uint32_t kDaemonFailed = LBSRCOD_NO_REPLY;
constexpr uint32_t kNoObject = 9924;

// The processors the monitor runs now: their process ids, in order.
std::vector<pid_t> Processors(pid_t monitor)
{
    std::vector<pid_t> out;
    DIR *d = opendir("/proc");
    while (dirent *e = d ? readdir(d) : nullptr) {
        const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
        if (pid <= 0)
            continue;
        const std::string stat = ReadHost(std::string("/proc/") + e->d_name + "/stat");
        const size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size())
            continue;
        if (stat.substr(open + 1, close - open - 1) == "KQZOLBPR" && stat[close + 2] != 'Z' &&
            std::atoi(stat.c_str() + close + 4) == monitor)
            out.push_back(pid);
    }
    if (d)
        closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

class ObjectServerOrders : public kqz::syskit::SystemTest {
protected:
    void SetUp() override
    {
        SystemTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        daemonDir_ = system_.root() + "/LOG/daemon";
        fs::create_directories(daemonDir_);
        daemon_ = StartDaemonStandIn(daemonDir_);
        ASSERT_GT(daemon_, 0) << "the daemon stand-in did not register";
    }
    void TearDown() override
    {
        if (daemon_ > 0) {
            kill(daemon_, SIGKILL);
            (void)waitpid(daemon_, nullptr, 0);
        }
        SystemTest::TearDown();
    }

    // A session to the object server's public endpoint, taken by a processor.
    bool Open(BareClient &client) { return client.Open(kqz::syskit::kObjEndpoint, 30000); }

    // An order of the kit's collection for a part the daemon holds under
    // "K.<name>" (a store) or receives under "R.<name>" (a retrieve).
    static PartOrder Order(uint16_t code, const std::string &name, uint32_t size)
    {
        PartOrder o;
        o.code = code;
        o.name = name;
        o.key = (code == kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve) ? "R." : "K.") + name;
        o.size = size;
        o.collection = kqz::syskit::kCollection;
        return o;
    }
    PartReply Exchange(BareClient &client, const PartOrder &o)
    {
        EXPECT_TRUE(SendBody(client.session(), OrderBody(o, false)));
        return ReadReply(client.session(), false, kReplyWaitMs);
    }
    // Stores a part the daemon is given now: the store's result.
    uint32_t Store(BareClient &client, const std::string &name, const std::string &bytes)
    {
        WriteHost(daemonDir_ + "/K." + name, bytes);
        return Exchange(client,
                        Order(kqz::ls::Wire(kqz::ls::ObjServCode::kStore), name, static_cast<uint32_t>(bytes.size())))
            .result;
    }
    // The end of the session's unit of work: whether it was answered.
    bool EndTransaction(BareClient &client, char commit)
    {
        return SendBody(client.session(), EndTransBody(commit)) &&
               ReadReply(client.session(), false, kReplyWaitMs).code ==
                   LbsReplyCode(kqz::ls::Wire(kqz::ls::ObjServCode::kEndTrans));
    }
    // Retrieves a part into "R.<name>": the retrieve's reply.
    PartReply Retrieve(BareClient &client, const std::string &name, uint32_t size)
    {
        fs::remove(daemonDir_ + "/R." + name);
        return Exchange(client, Order(kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve), name, size));
    }
    std::string Received(const std::string &name) const { return ReadHost(daemonDir_ + "/R." + name); }

    std::string daemonDir_;
    pid_t daemon_ = -1;
};

// A name that cannot be a file of its own is the order's fault, answered with
// the bad-name code; the server neither disables itself nor writes a file.
TEST_P(ObjectServerOrders, AMalformedObjectNameIsRefusedAloneAndTheServerGoesOnServing)
{
    struct Case {
        uint16_t code;
        const char *name;
    };
    const Case cases[] = {
        {kqz::ls::Wire(kqz::ls::ObjServCode::kDelete), ""},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kDelete), "   "},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kStore), ""},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kStore), "../x"},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kStore), "/tmp/x"},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kStore), "C:\\x"},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kStore), ".."},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kStore), "."},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kStore), "..."},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kStore), "//"},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kStore), "\\\\"},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kStore), "A/../../B"},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve), "../x"},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve), "/tmp/x"},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve), "C:\\x"},
        {kqz::ls::Wire(kqz::ls::ObjServCode::kDelete), "../x"},
    };
    {
        BareClient client;
        ASSERT_TRUE(Open(client));
        for (const Case &c : cases) {
            SCOPED_TRACE(std::to_string(c.code) + " \"" + c.name + "\"");
            WriteHost(daemonDir_ + "/K." + std::to_string(&c - cases), "bytes of a bad name");
            PartOrder o = Order(c.code, c.name, 19);
            o.key = "K." + std::to_string(&c - cases);
            const PartReply r = Exchange(client, o);
            EXPECT_EQ(r.code, LbsReplyCode(c.code));
            EXPECT_EQ(r.result, LBS_RC_BAD_NAME);
        }
        EXPECT_TRUE(EndTransaction(client, '1'));
    }
    EXPECT_FALSE(fs::exists("/tmp/x") && ReadHost("/tmp/x") == "bytes of a bad name");
    for (const std::string &f : system_.StagedFiles())
        EXPECT_EQ(f.find(".."), std::string::npos) << f;

    // The server takes new sessions and serves them.
    BareClient client;
    ASSERT_TRUE(Open(client)) << "the object server refuses sessions";
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(Store(client, "GOOD.PART." + std::to_string(i), "part " + std::to_string(i)), 0u) << i;
    ASSERT_TRUE(EndTransaction(client, '1'));
    const PartReply back = Retrieve(client, "GOOD.PART.42", 7);
    EXPECT_EQ(back.result, 0u);
    EXPECT_EQ(Received("GOOD.PART.42"), "part 42");
}

// Only the isolator's own notice ends a session: a message of the partner
// that carries a notice's code is an order the server does not take.
TEST_P(ObjectServerOrders, ANoticeCodeInAPartnersMessageIsRefusedAndTheSessionServedOn)
{
    const std::vector<pid_t> before = Processors(system_.monitorPid());
    ASSERT_FALSE(before.empty());
    BareClient client;
    ASSERT_TRUE(Open(client));
    ASSERT_EQ(Store(client, "NOTICE.FIRST", "first"), 0u);
    for (uint16_t code :
         {ISO_MSG_ENDCLIENT, ISO_MSG_DEFENDCLIENT, ISO_MSG_INITCLIENT, ISO_MSG_LOSTCLIENT, ISO_MSG_LOSTSERVER}) {
        SCOPED_TRACE(code);
        ASSERT_TRUE(SendBody(client.session(), EndTransBody('0'), code));
        const PartReply r = ReadReply(client.session(), false, kReplyWaitMs);
        EXPECT_EQ(r.code, kInvalidReply);
        EXPECT_EQ(r.size, kBadOrder) << "the invalid-order reply's result at +44";
        // The session goes on, with its unit of work.
        ASSERT_EQ(Store(client, "NOTICE." + std::to_string(code), "after " + std::to_string(code)), 0u);
    }
    ASSERT_TRUE(EndTransaction(client, '1'));
    const PartReply first = Retrieve(client, "NOTICE.FIRST", 5);
    EXPECT_EQ(first.result, 0u);
    EXPECT_EQ(Received("NOTICE.FIRST"), "first");
    EXPECT_EQ(Processors(system_.monitorPid()), before) << "a processor ended";

    // Nor does one end a session of the monitor's consumer, which reads its
    // own layouts whatever code they come under: each registration is
    // answered on the one session. (It names a client that is not there, so
    // that the consumer's session to it fails at once.)
    ISOCONNECTION *conn = nullptr;
    ASSERT_EQ(IsoConnect("OBJSYSNOTICE", &conn), NO_ERROR);
    ISOSESSION *consumer = nullptr;
    std::string name = std::string(kqz::syskit::kObjServer) + "CONS";
    ASSERT_EQ(IsoInitClient2(conn, name.data(), nullptr, ISO_EP_QUEUE, 0, 0, &consumer, ISO_PRIORITY_NONE, 10000),
              NO_ERROR);
    for (uint16_t code : {ISO_MSG_ENDCLIENT, ISO_MSG_DEFENDCLIENT, ISO_MSG_INITCLIENT, ISO_MSG_LOSTCLIENT,
                          ISO_MSG_LOSTSERVER, ISO_MSG_DATA}) {
        SCOPED_TRACE(code);
        void *m = IsoAllocMsg(consumer, code, LBS_MONITOR_MSG_SIZE);
        ASSERT_NE(m, nullptr);
        LBS_MONITOR_FIELDS f{};
        f.usOpcode = LBSOPCODE_MONITOR_CONNECT;
        std::snprintf(f.szName, sizeof f.szName, "%s", "OBJSYSNOBODY");
        f.chNetType = 'Q';
        LbsEncodeMonitorMsg(m, &f);
        ASSERT_EQ(IsoSend(consumer, 0, LBS_MONITOR_MSG_SIZE, m, ISO_SEND_WHOLE), NO_ERROR);
        void *reply = nullptr;
        ULONG cb = 0;
        ASSERT_EQ(IsoReceive(consumer, 10000, &reply, &cb, nullptr), NO_ERROR) << "the session ended";
        LBS_MONITOR_FIELDS answer{};
        EXPECT_EQ(LbsDecodeMonitorMsg(reply, cb, &answer), NO_ERROR);
        EXPECT_EQ(answer.usOpcode, LBSOPCODE_MONITOR_ACCEPTED);
        (void)IsoFreeMsg(consumer, reply);
    }
    EXPECT_EQ(IsoEndClient(conn, consumer), NO_ERROR);
    EXPECT_EQ(IsoDisconnect(conn), NO_ERROR);
}

// The part's own size is the truth: a store whose order announces another
// length is refused and keeps nothing, and a retrieve sends the whole part
// whatever its order says.
TEST_P(ObjectServerOrders, AnnouncedLengthsAreCheckedAgainstThePart)
{
    const std::string part(100, 'P');
    BareClient client;
    ASSERT_TRUE(Open(client));
    WriteHost(daemonDir_ + "/K.LEN", part);
    for (uint32_t size : {0u, 1u, 99u, 101u, 1000000u, 1u << 28}) {
        SCOPED_TRACE(size);
        PartOrder o = Order(kqz::ls::Wire(kqz::ls::ObjServCode::kStore), "LEN." + std::to_string(size), size);
        o.key = "K.LEN";
        const PartReply r = Exchange(client, o);
        EXPECT_EQ(r.result, kDaemonFailed);
        EXPECT_EQ(Retrieve(client, o.name, 100).result, kNoObject) << "a refused store left its part";
    }
    PartOrder whole = Order(kqz::ls::Wire(kqz::ls::ObjServCode::kStore), "LEN.WHOLE", 100);
    whole.key = "K.LEN";
    ASSERT_EQ(Exchange(client, whole).result, 0u);
    ASSERT_TRUE(EndTransaction(client, '1'));
    for (uint32_t size : {0u, 1u, 99u, 101u, 100u}) {
        SCOPED_TRACE(size);
        const PartReply r = Retrieve(client, "LEN.WHOLE", size);
        EXPECT_EQ(r.result, 0u);
        EXPECT_EQ(Received("LEN.WHOLE"), part);
    }
    // The order's own length field must be the body's.
    for (int32_t off : {-1, 1, 1000}) {
        SCOPED_TRACE(off);
        std::vector<uint8_t> body =
            OrderBody(Order(kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve), "LEN.WHOLE", 100), false);
        const uint32_t length = static_cast<uint32_t>(static_cast<int32_t>(body.size()) + off);
        std::memcpy(body.data(), &length, sizeof length);
        ASSERT_TRUE(SendBody(client.session(), body));
        const PartReply r = ReadReply(client.session(), false, kReplyWaitMs);
        EXPECT_EQ(r.code, LbsReplyCode(kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve)));
        EXPECT_EQ(r.result, kBadOrder);
    }
}

// A daemon's address that a client wrote never makes the object server
// connect to a host and port of the client's choosing, nor grow the
// isolator's network table.
TEST_P(ObjectServerOrders, ADaemonAddressOfTheClientsChoosingIsNeitherReachedNorEntered)
{
    constexpr int kPorts = 50, kOrders = 2000;
    std::vector<int> listeners;
    std::vector<uint16_t> ports;
    for (int i = 0; i < kPorts; ++i) {
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        ASSERT_EQ(listen(fd, 64), 0);
        ASSERT_EQ(getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len), 0);
        listeners.push_back(fd);
        ports.push_back(ntohs(a.sin_port));
    }
    // Every connection a listener took, closed at once so that no opening waits on it.
    auto accepted = [&] {
        int n = 0;
        for (int fd : listeners)
            for (int c; (c = accept4(fd, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++n)
                close(c);
        return n;
    };
    WriteHost(daemonDir_ + "/K.ADDR", "addressed");
    BareClient client;
    ASSERT_TRUE(Open(client));
    int connections = 0;
    for (int i = 0; i < kOrders && connections == 0; ++i) {
        PartOrder o = Order(kqz::ls::Wire(kqz::ls::ObjServCode::kStore), "ADDR." + std::to_string(i), 9);
        o.key = "K.ADDR";
        o.netType = i % 2 ? 'T' : 'A';
        o.endpoint = i % 3 ? "KQZODAOS" : "KQZODAOS" + std::to_string(i % 7);
        o.machine = "127.0.0.1";
        o.netId = std::to_string(ports[static_cast<size_t>(i % kPorts)]);
        const PartReply r = Exchange(client, o);
        ASSERT_EQ(r.code, LbsReplyCode(kqz::ls::Wire(kqz::ls::ObjServCode::kStore))) << i;
        EXPECT_EQ(r.result, kDaemonFailed) << i;
        connections += accepted();
    }
    EXPECT_EQ(connections + accepted(), 0) << "the object server connected where a client told it";
    for (int fd : listeners)
        close(fd);
    // No entry was made for the addresses named.
    ISOCONNECTION *conn = nullptr;
    ASSERT_EQ(IsoConnect("OBJSYSTABLE", &conn), NO_ERROR);
    for (const char *entry : {"127.0.0.1.KQZODAOS", "127.0.0.1.KQZODAOS0"}) {
        char type = 0, netId[ISO_NETID_LEN] = {}, second[ISO_NETPARM_LEN] = {};
        EXPECT_EQ(IsoGetNetID(conn, entry, &type, netId, second), static_cast<APIRET>(ISO_RC_NOT_IN_TABLE)) << entry;
    }
    (void)IsoDisconnect(conn);
    // The daemon of this machine is still reached.
    EXPECT_EQ(Store(client, "ADDR.LOCAL", "local"), 0u);
    EXPECT_TRUE(EndTransaction(client, '1'));
}

INSTANTIATE_TEST_SUITE_P(Backends, ObjectServerOrders, KQZ_SYSTEM_BACKENDS, kqz::syskit::BackendCaseName);

// A port of the loopback address that nobody listens on now.
uint16_t FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    const bool ok = fd >= 0 && bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0 &&
                    getsockname(fd, reinterpret_cast<sockaddr *>(&a), &len) == 0;
    if (fd >= 0)
        close(fd);
    return ok ? ntohs(a.sin_port) : 0;
}

// A workstation whose daemon the object server's network table names: its
// isolator offers the daemon's endpoint over TCP/IP (here the root's own, at
// a port of the loopback address), and the table's entry for it, named after
// the machine, says where.
class KnownWorkstation : public ObjectServerOrders {
protected:
    void SetUp() override
    {
        const uint16_t port = FreePort();
        ASSERT_NE(port, 0);
        options_.kitNetworkTable = false;
        options_.networkTable = {"KQZODAOS LOCAL TCPIP - " + std::to_string(port),
                                 "LOCALHOST.KQZODAOS REMOTE TCPIP localhost " + std::to_string(port)};
        ObjectServerOrders::SetUp();
    }
};

// The entry decides where the daemon is, never the port the address names.
TEST_P(KnownWorkstation, ADaemonTheNetworkTableKnowsIsReachedAtTheTablesAddress)
{
    BareClient client;
    ASSERT_TRUE(Open(client));
    WriteHost(daemonDir_ + "/K.WS1.PART", "over the network");
    PartOrder o = Order(kqz::ls::Wire(kqz::ls::ObjServCode::kStore), "WS1.PART", 16);
    o.netType = 'T';
    o.machine = "localhost";
    o.netId = "1";
    ASSERT_EQ(Exchange(client, o).result, 0u);
    ASSERT_TRUE(EndTransaction(client, '1'));
    o = Order(kqz::ls::Wire(kqz::ls::ObjServCode::kRetrieve), "WS1.PART", 16);
    o.netType = 'T';
    o.machine = "localhost";
    o.netId = "1";
    fs::remove(daemonDir_ + "/R.WS1.PART");
    EXPECT_EQ(Exchange(client, o).result, 0u);
    EXPECT_EQ(Received("WS1.PART"), "over the network");
    // Another machine's daemon, which the table does not name, is not reached.
    o.machine = "ws2";
    EXPECT_EQ(Exchange(client, o).result, LBSRCOD_NO_SESSION);
}

INSTANTIATE_TEST_SUITE_P(Backends, KnownWorkstation, KQZ_SYSTEM_BACKENDS, kqz::syskit::BackendCaseName);

} // namespace

namespace {

// A library session of this process through the real library client and
// request daemon, logged on as the kit's administrator.
class LibraryClient {
public:
    ~LibraryClient()
    {
        if (s) {
            (void)LibDisconnectLibrary(s);
            (void)LibEndSession(s);
        }
    }
    uint16_t Start(const std::string &password)
    {
        uint16_t rc = LibStartSession("", "", "", "", 0, 0, &s, 0);
        if (rc == 0)
            rc = LibChooseLibrary(s, kqz::syskit::kLibrary, "OBJSYSWS", kqz::syskit::kAdmin, password.c_str(), 0,
                                  nullptr, 0, nullptr, nullptr);
        if (rc == 0)
            rc = LibConnectLibrary(s, LC_CONNECT_PRIORITY);
        return rc;
    }
    // Sends the orders added since the last request and waits for their response.
    uint16_t Send()
    {
        if (response)
            (void)LibFreeItemPart(s, LIB_PART_FREE_FORCE, response);
        response = nullptr;
        ULONG number = 0;
        uint16_t rc = LibEndRequest(s, 0, 0, 0, 0, LC_REPLY_MODE_RELEASE, 0, 0, &number);
        if (rc == 0)
            rc = LibGetResponse(s, number, LC_RESPONSE_WAIT_MS, &response);
        return rc;
    }
    // Part 1 of these bytes, of a new item (or of *id when it names one), in
    // the open unit of work.
    uint16_t StorePart(const std::string &bytes, std::string *id) { return PutPart(kNewPart, bytes, id, 1); }
    // New content for a part the item has: its changed time is not compared.
    uint16_t ReplacePart(const std::string &bytes, const std::string &id, uint32_t part = 1)
    {
        std::string named = id;
        return PutPart(kReplacePart, bytes, &named, part);
    }
    // The part alone goes, the item and its other parts stay.
    uint16_t DiscardPart(const std::string &id, uint32_t part = 1)
    {
        char rep[9] = "PART";
        return LibDiscardBlobs(s, kDiscardOnePart, 0, 0, id.c_str(), rep, part, 0, 0);
    }
    static constexpr uint16_t kNewPart = 0, kReplacePart = 2, kDiscardOnePart = 3;
    uint16_t PutPart(uint16_t kind, const std::string &bytes, std::string *id, uint32_t partNumber)
    {
        char newId[LIB_ITEMID_BUFFER] = {};
        char rep[9] = "PART";
        LSTELEMHANDLE *part = nullptr;
        void *storage = nullptr;
        if (!id->empty())
            std::snprintf(newId, sizeof newId, "%s", id->c_str());
        else if (uint16_t rc = LibStoreItemOnly(s, nullptr, 1, newId); rc != 0)
            return rc;
        // A part without content is catalogued only, with no bytes to hand on.
        if (!bytes.empty()) {
            if (APIRET rc = LibAllocateItemPart(s, static_cast<ULONG>(bytes.size()), LIB_PART_KIND_STORE, 0, &part);
                rc != 0)
                return static_cast<uint16_t>(rc);
            if (LibXtractItemPartStorage(part, &storage) != 0 || !storage)
                return 1;
            std::memcpy(storage, bytes.data(), bytes.size());
        }
        if (uint16_t rc =
                LibStoreItemPart(s, kind, newId, rep, partNumber, static_cast<ULONG>(bytes.size()), part, nullptr);
            rc != 0)
            return rc;
        *id = newId;
        return 0;
    }
    // Part 1 of the item read back through the daemon, committed: its bytes,
    // or what went wrong.
    std::string RetrievePart(const std::string &id, uint32_t partNumber = 1)
    {
        char rep[9] = "PART";
        if (const uint16_t rc = LibRetrieveItemPart(s, 1, id.c_str(), rep, partNumber, 0); rc != 0)
            return "retrieve " + std::to_string(rc);
        if (const uint16_t rc = LibEndTransaction(s, LC_END_COMMIT); rc != 0)
            return "end transaction " + std::to_string(rc);
        if (const uint16_t rc = Send(); rc != 0)
            return "send " + std::to_string(rc);
        if (Result(1) != 0)
            return "retrieve answered " + std::to_string(Result(1));
        LSTELEMHANDLE *back = nullptr;
        if (const APIRET rc = LibFindItemPart(s, id.c_str(), rep, partNumber, 0, 0, 0, &back); rc != 0 || !back)
            return "find " + std::to_string(rc);
        ULONG length = 0;
        void *storage = nullptr;
        std::string bytes;
        if (LibXtractItemPartLength(back, &length) == 0 && LibXtractItemPartStorage(back, &storage) == 0 && storage)
            bytes.assign(static_cast<const char *>(storage), length);
        (void)LibFreeItemPart(s, LIB_PART_FREE_FORCE, back);
        return bytes;
    }
    // The library server's result of a reply of the last response.
    int32_t Result(int16_t reply) const
    {
        uint16_t code = 0;
        int32_t library = -1, sql = 0, os = 0, cache = 0, iso = 0;
        const uint16_t rc =
            LibGetReplyInfo(response, reply, &code, &library, &sql, &os, &cache, &iso, nullptr, nullptr);
        return rc == 0 ? library : -static_cast<int32_t>(rc);
    }

    PLIBSESSION s = nullptr;
    LSTELEMHANDLE *response = nullptr;
};

using ObjectServerStop = kqz::syskit::SystemTest;

// An orderly stop while a library child holds a session with a unit of work
// open: the stop ends within seconds, the session's undecided store is taken
// back, and the child's next exchange hears at once that the server is gone.
TEST_P(ObjectServerStop, AnOrderlyStopWhileALibraryChildHoldsASessionEndsAtOnce)
{
    constexpr auto kBound = std::chrono::seconds(30);
    LibraryClient client;
    ASSERT_EQ(client.Start(system_.adminPassword()), 0);
    std::string id;
    ASSERT_EQ(client.StorePart("held in an open unit", &id), 0);
    ASSERT_EQ(client.Send(), 0);
    ASSERT_EQ(client.Result(2), 0) << "the store";
    ASSERT_EQ(system_.StagedFiles().size(), 1u);

    char path[1024];
    ASSERT_EQ(KqzFindRootFile("BIN", "OBJKILL", path, sizeof path), NO_ERROR);
    const auto began = std::chrono::steady_clock::now();
    const pid_t stop = fork();
    if (stop == 0) {
        execl(path, path, kqz::syskit::kObjServer, static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = -1;
    ASSERT_EQ(waitpid(stop, &status, 0), stop);
    EXPECT_EQ(status, 0);
    const pid_t monitor = system_.monitorPid();
    while (kill(monitor, 0) == 0 &&
           ReadHost("/proc/" + std::to_string(monitor) + "/stat").find(") Z") == std::string::npos &&
           std::chrono::steady_clock::now() - began < kBound)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_LT(std::chrono::steady_clock::now() - began, kBound) << "the stop outlasted its bound";
    EXPECT_TRUE(Processors(monitor).empty());
    EXPECT_TRUE(system_.StagedFiles().empty()) << "the open unit's part was kept";

    // The child hears the end at its next exchange, and keeps nothing of the unit.
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_EQ(LibEndTransaction(client.s, LC_END_COMMIT), 0);
    ASSERT_EQ(client.Send(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
    const int32_t end = client.Result(1);
    EXPECT_TRUE(end == LS_RC_OS_SEND || end == LS_RC_OS_RECEIVE) << end;
    EXPECT_EQ(system_.LibraryNumber("SELECT COUNT(*) FROM QDTPARTS WHERE ITEMID = '" + id + "'"), 0)
        << "the catalogue kept a part its server took back";
}

INSTANTIATE_TEST_SUITE_P(Backends, ObjectServerStop, KQZ_SYSTEM_BACKENDS, kqz::syskit::BackendCaseName);

// The object server's processor ends after the library committed its unit
// and before the processor settled its own part of it (once per root).
class SplitUnit : public kqz::syskit::SystemTest {
protected:
    SplitUnit() { options_.env.push_back({"KQZLBSSTOPAT", "endtrans-unsettled"}); }
};

// The library's commit and the object server's settle are two steps: a
// processor that ends between them loses the store it had not settled, and
// the library takes its part back too, so that neither catalogue holds half
// of the unit; the client, told of the failure, stores the part again.
TEST_P(SplitUnit, AProcessorEndedBetweenTheTwoCommitsLeavesBothCataloguesAgreeing)
{
    const std::string bytes = "a part of a unit split by a crash";
    LibraryClient client;
    ASSERT_EQ(client.Start(system_.adminPassword()), 0);
    std::string id;
    ASSERT_EQ(client.StorePart(bytes, &id), 0);
    ASSERT_EQ(LibEndTransaction(client.s, LC_END_COMMIT), 0);
    ASSERT_EQ(client.Send(), 0);
    // The store is told that its batch failed behind it.
    EXPECT_EQ(client.Result(2), LS_RC_BATCH_FAILED) << "the store";
    const int32_t end = client.Result(3);
    EXPECT_TRUE(end == LS_RC_OS_SEND || end == LS_RC_OS_RECEIVE) << "the end of the transaction answered " << end;
    ASSERT_TRUE(fs::exists(system_.root() + "/LOG/KQZLBSSTOPAT.endtrans-unsettled")) << "no processor ended";

    // Neither catalogue holds the part: no row in the library, no object staged.
    const std::string rows = "SELECT COUNT(*) FROM QDTPARTS WHERE ITEMID = '" + id + "'";
    EXPECT_EQ(system_.LibraryNumber(rows), 0);
    EXPECT_TRUE(system_.StagedFiles().empty());
    EXPECT_NE(ReadHost(system_.root() + "/LOG/KQZOSREC.LOG").find("|PARTS TAKEN BACK"), std::string::npos);

    // The client's retry of the store succeeds, and the part reads back whole.
    ASSERT_EQ(client.StorePart(bytes, &id), 0);
    ASSERT_EQ(LibEndTransaction(client.s, LC_END_COMMIT), 0);
    ASSERT_EQ(client.Send(), 0);
    EXPECT_EQ(client.Result(1), 0) << "the store again";
    EXPECT_EQ(client.Result(2), 0) << "its end of transaction";
    EXPECT_EQ(system_.LibraryNumber(rows), 1);
    EXPECT_EQ(system_.StagedFiles().size(), 1u);
    EXPECT_EQ(client.RetrievePart(id), bytes);
}

// The other changes a unit carries to the object server, each meeting the
// same end between the two commits: a replace, a discard, and a replace with
// a new part beside it. Whatever the client is told holds in both catalogues,
// and what it was told failed succeeds when it asks again.
TEST_P(SplitUnit, EveryKindOfChangeEndedBetweenTheTwoCommitsLeavesBothCataloguesAgreeing)
{
    const std::string stop = system_.root() + "/LOG/KQZLBSSTOPAT.endtrans-unsettled";
    const std::string stored = "the part as it was first stored", fresh = "its new content, of another length";
    const std::string beside = "a second part stored beside the replace";
    struct Case {
        const char *name;
        bool replace, discard, second;
        bool empty; // the part is first stored without content
    };
    const Case cases[] = {
        {"a replace", true, false, false, false},
        {"a discard", false, true, false, false},
        {"a replace and a new part", true, false, true, false},
        {"a replace of a part without content", true, false, false, true},
    };
    LibraryClient client;
    ASSERT_EQ(client.Start(system_.adminPassword()), 0);
    const size_t serving = Processors(system_.monitorPid()).size();
    ASSERT_GT(serving, 0u);
    // The monitor starts a processor again in place of the one that ended.
    auto restarted = [&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (Processors(system_.monitorPid()).size() < serving && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return Processors(system_.monitorPid()).size() >= serving;
    };
    // Both catalogues hold the same parts with the same lengths.
    auto agree = [&] {
        const int64_t rows =
            system_.LibraryNumber("SELECT COUNT(*) FROM QDTPARTS WHERE OBJSERVCODE <> 0 AND PARTLEN > 0");
        const int64_t objects = system_.ObjectNumber("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_STATUS <> 'D'");
        EXPECT_EQ(rows, objects) << "parts in the library, objects in the object server";
        EXPECT_EQ(static_cast<int64_t>(system_.StagedFiles().size()), objects) << "a staged file left over";
        EXPECT_EQ(system_.LibraryNumber("SELECT COALESCE(SUM(PARTLEN), 0) FROM QDTPARTS WHERE OBJSERVCODE <> 0"),
                  system_.ObjectNumber("SELECT CAST(COALESCE(SUM(OBJ_SIZE), 0) AS INTEGER) FROM BASE_OBJECTS "
                                       "WHERE OBJ_STATUS <> 'D'"))
            << "lengths in the library, sizes in the object server";
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(restarted()) << "no processor took the ended one's place";
        // The part the unit changes, stored and settled while the stop is held off.
        WriteHost(stop, "");
        const std::string old = c.empty ? std::string() : stored;
        std::string id;
        ASSERT_EQ(client.StorePart(old, &id), 0);
        ASSERT_EQ(LibEndTransaction(client.s, LC_END_COMMIT), 0);
        ASSERT_EQ(client.Send(), 0);
        ASSERT_EQ(client.Result(3), 0) << "the first store's end of transaction";
        const std::string parts = "SELECT COUNT(*) FROM QDTPARTS WHERE ITEMID = '" + id + "'";
        const std::string pending =
            "SELECT COUNT(*) FROM QDTPARTS WHERE ITEMID = '" + id + "' AND PARTFLAGS <> " +
            std::to_string(system_.LibraryNumber("SELECT MIN(PARTFLAGS) FROM QDTPARTS WHERE ITEMID = '" + id + "'"));
        fs::remove(stop);

        auto send = [&] {
            int16_t orders = 0;
            if (c.replace) {
                EXPECT_EQ(client.ReplacePart(fresh, id), 0);
                ++orders;
            }
            if (c.discard) {
                EXPECT_EQ(client.DiscardPart(id), 0);
                ++orders;
            }
            if (c.second) {
                EXPECT_EQ(client.PutPart(LibraryClient::kNewPart, beside, &id, 2), 0);
                ++orders;
            }
            EXPECT_EQ(LibEndTransaction(client.s, LC_END_COMMIT), 0);
            EXPECT_EQ(client.Send(), 0);
            return client.Result(static_cast<int16_t>(orders + 1));
        };
        const int32_t end = send();
        ASSERT_TRUE(fs::exists(stop)) << "no processor ended";
        agree();
        EXPECT_EQ(system_.LibraryNumber(pending), 0) << "a part left marked";
        // What the end of the unit said is what both sides hold.
        const bool kept = end == 0;
        if (!kept) {
            EXPECT_TRUE(end == LS_RC_OS_SEND || end == LS_RC_OS_RECEIVE)
                << "the end of the transaction answered " << end;
        }
        if (c.discard) {
            EXPECT_EQ(system_.LibraryNumber(parts), kept ? 0 : 1);
        } else {
            if (!kept && c.empty) {
                EXPECT_EQ(system_.LibraryNumber("SELECT PARTLEN FROM QDTPARTS WHERE ITEMID = '" + id + "'"), 0);
            } else {
                EXPECT_EQ(client.RetrievePart(id), kept ? fresh : old);
            }
            EXPECT_EQ(system_.LibraryNumber(parts), kept && c.second ? 2 : 1);
        }
        if (kept)
            continue;

        // The client asks again, and now the unit is whole everywhere.
        EXPECT_EQ(send(), 0) << "the retry's end of transaction";
        agree();
        EXPECT_EQ(system_.LibraryNumber(parts), c.discard ? 0 : c.second ? 2 : 1);
        if (c.replace) {
            EXPECT_EQ(client.RetrievePart(id), fresh);
        }
        if (c.second) {
            EXPECT_EQ(client.RetrievePart(id, 2), beside);
        }
    }
}

// A discard finished after the end is not the whole unit when the unit also
// did work there that no take-back covers (new storage values of another
// part): the library cannot vouch for that work, so the client hears that no
// answer came, and its retry leaves the values in place.
TEST_P(SplitUnit, ADiscardBesideNewStorageValuesIsNotAnsweredAsWhole)
{
    const std::string stop = system_.root() + "/LOG/KQZLBSSTOPAT.endtrans-unsettled";
    LibraryClient client;
    ASSERT_EQ(client.Start(system_.adminPassword()), 0);
    WriteHost(stop, "");
    std::string id;
    ASSERT_EQ(client.StorePart("the part the unit discards", &id), 0);
    ASSERT_EQ(client.PutPart(LibraryClient::kNewPart, "the part whose storage values change", &id, 2), 0);
    ASSERT_EQ(LibEndTransaction(client.s, LC_END_COMMIT), 0);
    ASSERT_EQ(client.Send(), 0);
    ASSERT_EQ(client.Result(4), 0) << "the stores' end of transaction";
    fs::remove(stop);

    const std::string kept = "SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_RETENTION = 365 AND OBJ_STATUS <> 'D'";
    auto unit = [&](bool discard) {
        char rep[9] = "PART";
        LibSmsUpdateRecord values{};
        values.fRetention = 1;
        values.lRetention = 365;
        EXPECT_EQ(LibUpdateSMSInfo(client.s, id.c_str(), rep, 2, &values), 0);
        if (discard) {
            EXPECT_EQ(client.DiscardPart(id), 0);
        }
        EXPECT_EQ(LibEndTransaction(client.s, LC_END_COMMIT), 0);
        EXPECT_EQ(client.Send(), 0);
        return client.Result(discard ? 3 : 2);
    };
    const int32_t end = unit(true);
    ASSERT_TRUE(fs::exists(stop)) << "no processor ended";
    EXPECT_TRUE(end == LS_RC_OS_SEND || end == LS_RC_OS_RECEIVE) << "the end of the transaction answered " << end;
    EXPECT_NE(ReadHost(system_.root() + "/LOG/KQZOSREC.LOG").find("|DISCARDS FINISHED"), std::string::npos);
    // The discard stands on both sides.
    EXPECT_EQ(system_.LibraryNumber("SELECT COUNT(*) FROM QDTPARTS WHERE ITEMID = '" + id + "'"), 1);
    EXPECT_EQ(system_.ObjectNumber("SELECT COUNT(*) FROM BASE_OBJECTS WHERE OBJ_STATUS <> 'D'"), 1);

    EXPECT_EQ(unit(false), 0) << "the retry's end of transaction";
    EXPECT_EQ(system_.ObjectNumber(kept), 1);
}

INSTANTIATE_TEST_SUITE_P(Backends, SplitUnit, KQZ_SYSTEM_BACKENDS, kqz::syskit::BackendCaseName);

} // namespace
