// The storage-management server run as a program of its own, on each backend, with
// its orders coming from a partner of the other byte order: the test plays a
// big-endian machine's isolator that opens a session to SERVERADMIN over the
// network conversation and sends the orders the storage-management client builds.
// The stop program ends the server as an administrator would.
#include "objdbtest.h"
#include "li_partner.h"
#include "smsclient.h"

#include "isoproto.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/dos_sem.h"
#include "kqz/sql.h"
#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzlbsms.h"
#include "kqzprb.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace kqz::sql;
using namespace kqz::smsclient;
namespace f = kqz::smso::field;
namespace tp = kqz::li::testpartner;
namespace proto = kqz::li::proto;
namespace tcp = kqz::li::tcp;

namespace {

constexpr const char *kServer = "OBJSRV1";
constexpr const char *kEndpoint = "OBJSRV1ADMIN";

// A big-endian machine with hexadecimal floating point, as the partner's hello says.
ISOHANDLE gBigEndian{0, ISO_CONV_SWAP | ISO_CONV_HEXFLOAT, 0};
HISO BigEndian()
{
    return &gBigEndian;
}

// One whole message of the exchange from the DATA frames that carry it: the first
// piece brings the header, later pieces the bytes that follow.
bool ReceiveMessage(tp::Partner &p, std::vector<unsigned char> &message)
{
    message.clear();
    for (;;) {
        uint8_t type = 0;
        std::vector<uint8_t> in;
        tcp::DataHead head;
        proto::Request r;
        if (!p.Recv(type, in) || type != tcp::kData || !tcp::GetDataHead(in.data(), in.size(), head) ||
            !proto::DecodeRequest(head.request, r) || r.first != message.empty())
            return false;
        message.insert(message.end(), in.begin() + tcp::kDataHeadLen, in.end());
        if (!r.more)
            return true;
    }
}

// A session of the big-endian partner with the server; the client's way to it.
class Session {
public:
    // Opens the session, waiting while the server is not yet there.
    bool Open(uint16_t port)
    {
        for (int i = 0; i < 300; ++i) {
            p_ = tp::Partner::Connect(port, tp::RootKey());
            uint8_t type = 0;
            std::vector<uint8_t> in;
            uint32_t opened = 1;
            if (p_ && p_->Send(tcp::kHello, tp::HelloPayload('B', false, 0, "KESTRA", "BIGWS")) &&
                p_->Send(tcp::kOpen, tp::OpenPayload(kEndpoint)) && p_->Recv(type, in) && type == tcp::kHello &&
                p_->Recv(type, in) && type == tcp::kOpened && tcp::GetOpened(in.data(), in.size(), opened) &&
                opened == 0)
                return true;
            p_.reset();
            DosSleep(100);
        }
        return false;
    }
    Transport Way()
    {
        return [this](std::vector<unsigned char> &order, std::vector<unsigned char> &reply) {
            const std::string body(order.begin() + sizeof(ISOMSGHDR), order.end());
            return p_ && p_->Send(tcp::kData, tp::DataPayload(SMS_ORDER_CODE, body)) && ReceiveMessage(*p_, reply);
        };
    }
    tp::Partner &Partner() { return *p_; }

private:
    std::unique_ptr<tp::Partner> p_;
};

// The whole exit code of a program started through the kernel layer; -1 when it did
// not exit (killed).
int WaitFor(pid_t pid)
{
    return WaitLoggedProgram(pid);
}

struct Started {
    pid_t pid = -1;
    std::string log;
};

struct Ended {
    int code = -1;
    std::string log;
};

class SmsServer : public ObjectServerDbTest {
protected:
    SmsServer() : ObjectServerDbTest(kServer, "kqzsmsrv_") {}
    void SetUp() override
    {
        ObjectServerDbTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        // Window boxes are answered at once and written to the program's log; the logo is
        // acknowledged.
        setenv("KQZBOXANSWERS", "112=OK", 1);
        ASSERT_EQ(LbsCreateDB(kServer, 'C', 0), 0) << LastSqlca().message;
        StopUsing();
        port_ = FreeTcpPort();
        std::ofstream(root + "/KQZOLINT.TBL") << kEndpoint << " LOCAL TCPIP - " << port_ << "\n";
        ASSERT_TRUE(tp::ShareKey(root, {}));
    }
    void TearDown() override
    {
        for (pid_t pid : servers_)
            if (pid > 0 && kill(pid, 0) == 0) {
                kill(pid, SIGKILL);
                WaitFor(pid);
            }
        RunProgram("KQZOLIIK");
        unsetenv("KQZBOXANSWERS");
        ObjectServerDbTest::TearDown();
    }

    // Starts a program with these arguments through the kernel layer (which keeps its
    // whole exit code), its output going to a log of its own.
    Started Start(const char *program, const std::vector<std::string> &args)
    {
        const std::string out = root + "/LOG/run" + std::to_string(servers_.size()) + ".out";
        const pid_t pid = StartLoggedProgram(program, args, out);
        EXPECT_GT(pid, 0) << program;
        servers_.push_back(pid);
        return {pid, out};
    }
    Started StartServer(const std::vector<std::string> &args = {kServer, "OKVCONFIG"})
    {
        return Start(KQZSMSRV_PROGRAM, args);
    }
    static Ended Wait(const Started &run)
    {
        Ended e;
        e.code = WaitFor(run.pid);
        std::ifstream in(run.log);
        std::stringstream all;
        all << in.rdbuf();
        e.log = all.str();
        return e;
    }
    Ended RunServer(const std::vector<std::string> &args) { return Wait(StartServer(args)); }
    Ended Kill(const std::vector<std::string> &args) { return Wait(Start(OBJKILL_PROGRAM, args)); }

    // A number of the database, read on a connection of the test's; -1 on failure.
    long Scalar(const std::string &sql)
    {
        if (kqz::lbdb::StartUsingObjectTarget(target) != kOk)
            return -1;
        std::vector<ColumnDescription> cols;
        int64_t v = -1;
        if (PrepareDynamic(sql, cols) == kOk) {
            Query q(kDynamic);
            if (q.SelectOne() != kOk || q.GetInt64(0, v) != kOk)
                v = -1;
        }
        Rollback();
        StopUsing();
        return static_cast<long>(v);
    }

    // A session that has passed the logon check (no patron exists yet).
    void Connect(Session &s)
    {
        ASSERT_TRUE(s.Open(port_));
        Client c(s.Way(), BigEndian());
        ASSERT_EQ(c.LogonCheck("ADMIN", "").Result(), 0);
    }

    uint16_t port_ = 0;
    std::vector<pid_t> servers_;
};

uint16_t CreateGroup(Client &c, const std::string &name)
{
    Order o = c.Make(Operation::kCreate, Entity::kStgGroup);
    o.At(0).PutText(f::kGroupName, name.c_str());
    return c.Send(o).Result();
}

uint16_t CreateClass(Client &c, const std::string &name)
{
    Order o = c.Make(Operation::kCreate, Entity::kStgClass);
    o.At(0).PutText(f::kClassName, name.c_str());
    return c.Send(o).Result();
}

uint16_t CreateMgtClass(Client &c, const std::string &name, const std::vector<std::string> &classes)
{
    Order o = c.Make(Operation::kCreate, Entity::kMgtClass, 1 + classes.size());
    o.At(0).PutText(f::kMgtName, name.c_str());
    o.At(0).Put(f::kMgtTransCount, static_cast<uint32_t>(classes.size()));
    for (std::size_t k = 0; k < classes.size(); ++k) {
        o.At(k + 1).Put(f::kTrnDays, static_cast<uint32_t>(10 * (k + 1)));
        o.At(k + 1).PutText(f::kTrnStgClass, classes[k].c_str());
    }
    return c.Send(o).Result();
}

TEST_P(SmsServer, ServesAPartnerOfTheOtherByteOrderUntilTheStopProgramEndsIt)
{
    const Started server = StartServer();
    Session s;
    ASSERT_NO_FATAL_FAILURE(Connect(s));
    Client c(s.Way(), BigEndian());

    // Definitions, and a query of two management classes with three and one transitions:
    // the classes, then each class's transitions, arrive as one message of whole records.
    for (const char *name : {"LOCAL1", "LOCAL2", "LOCAL3"})
        ASSERT_EQ(CreateClass(c, name), 0) << name;
    ASSERT_EQ(CreateMgtClass(c, "MGTA", {"LOCAL1", "LOCAL2", "LOCAL3"}), 0);
    ASSERT_EQ(CreateMgtClass(c, "MGTB", {"LOCAL2"}), 0);
    EXPECT_EQ(CreateMgtClass(c, "MGTC", {"LOCAL1", "LOCAL1"}), SMS_RC_DUPLICATE_TRANSITION);
    Answer all = c.Query(Entity::kMgtClass, "", 10);
    ASSERT_EQ(all.Result(), 0);
    ASSERT_EQ(all.Records(), 6u);
    EXPECT_EQ(all.At(0).U32(f::kCount), 2u);
    EXPECT_EQ(all.At(0).Text(f::kMgtName), "MGTA");
    EXPECT_EQ(all.At(1).U32(f::kMgtTransCount), 1u);
    EXPECT_EQ(all.At(4).Text(f::kTrnStgClass), "LOCAL3");
    EXPECT_EQ(all.At(4).U32(f::kTrnDays), 30u);
    EXPECT_EQ(all.At(5).Text(f::kTrnStgClass), "LOCAL2");

    // A named query with count 1 gives exactly that class; an unknown name 9978.
    Answer one = c.Query(Entity::kStgClass, "LOCAL2", 1);
    ASSERT_EQ(one.Result(), 0);
    EXPECT_EQ(one.Records(), 1u);
    EXPECT_EQ(one.At(0).Text(f::kClassName), "LOCAL2");
    EXPECT_EQ(c.Query(Entity::kStgClass, "NOSUCH", 1).Result(), SMS_RC_NOTHING_TO_UPDATE);

    // An order of another code is freed without a reply: the next reply is the next order's.
    Order other = c.Make(Operation::kQuery, Entity::kStgClass);
    other.At(0).Put(f::kCode, SMS_ORDER_CODE + 1);
    const std::string body(other.Bytes().begin() + sizeof(ISOMSGHDR), other.Bytes().end());
    ASSERT_TRUE(s.Partner().Send(tcp::kData, tp::DataPayload(SMS_ORDER_CODE + 1, body)));
    Answer next = c.Query(Entity::kMgtClass, "MGTB", 1);
    ASSERT_EQ(next.Result(), 0);
    EXPECT_EQ(next.At(0).U32(f::kEntity), static_cast<uint32_t>(Entity::kMgtClass));
    EXPECT_EQ(next.At(0).Text(f::kMgtName), "MGTB");

    // A volume order while the object server runs is refused.
    HMTX running = 0;
    ASSERT_EQ(LbsInitializeServerActiveSem(kServer, &running), 0u);
    Order vol = c.Make(Operation::kDelete, Entity::kVolume);
    vol.At(0).PutText(f::kVolLabel, "VOL1");
    EXPECT_EQ(c.Send(vol).Result(), SMS_RC_SERVER_RUNNING);
    DosReleaseMutexSem(running);
    DosCloseMutexSem(running);

    // With the object server stopped the staging area moves whole to the new drive
    // path; the reply gives its size in megabytes.
    std::filesystem::create_directories(root + "/DRIVES/S/STAGE/00001");
    std::filesystem::create_directories(root + "/DRIVES/T");
    std::ofstream(root + "/DRIVES/S/STAGE/00001/OBJECT.A") << "staged";
    Order stage = c.Make(Operation::kUpdate, Entity::kStager);
    stage.At(0).PutText(f::kStaPath, "T:\\STAGE2\\");
    stage.At(0).PutF64(f::kStaSizeMb, 3);
    stage.At(0).Put(f::kStaStart, 80);
    stage.At(0).Put(f::kStaStop, 60);
    EXPECT_EQ(c.Send(stage).Result(), 0);
    EXPECT_TRUE(std::filesystem::exists(root + "/DRIVES/T/STAGE2/00001/OBJECT.A"));
    EXPECT_FALSE(std::filesystem::exists(root + "/DRIVES/S/STAGE"));
    Answer staging = c.Query(Entity::kStager, "", 1);
    ASSERT_EQ(staging.Result(), 0);
    EXPECT_EQ(staging.At(0).Text(f::kStaPath), "T:\\STAGE2\\");
    EXPECT_EQ(staging.At(0).F64(f::kStaSizeMb), 3.0);
    EXPECT_EQ(staging.At(0).U32(f::kStaStart), 80u);

    // A patron: a later session with a wrong password is answered 0 with 0 at 44 and
    // may change nothing; the right one may.
    Order lib = c.Make(Operation::kCreate, Entity::kLibServer);
    lib.At(0).PutText(f::kSrvName, "LIBSRV1");
    ASSERT_EQ(c.Send(lib).Result(), 0);
    Order patron = c.Make(Operation::kCreate, Entity::kLogon);
    patron.At(0).PutText(f::kLogUser, "OSADMIN");
    patron.At(0).PutText(f::kLogPassword, "SECRET9");
    patron.At(0).PutText(f::kLogLibServer, "LIBSRV1");
    ASSERT_EQ(c.Send(patron).Result(), 0);
    const struct {
        const char *password;
        uint32_t matched;
        uint16_t create;
    } cases[] = {{"WRONG", 0, SMS_RC_NOT_LOGGED_ON}, {"SECRET9", 1, 0}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.password);
        Session later;
        ASSERT_TRUE(later.Open(port_));
        Client lc(later.Way(), BigEndian());
        uint32_t matched = 7;
        EXPECT_EQ(lc.LogonCheck("OSADMIN", k.password, &matched).Result(), 0);
        EXPECT_EQ(matched, k.matched);
        EXPECT_EQ(CreateGroup(lc, std::string("G") + k.password), k.create);
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_STGGROUP"), 1);

    // The stop program, given the name in lower case, closes the server without a question.
    const Ended killed = Kill({"objsrv1admin"});
    EXPECT_EQ(killed.code, 0) << killed.log;
    const Ended ended = Wait(server);
    EXPECT_EQ(ended.code, 0) << ended.log;
    EXPECT_EQ(ended.log.find("message box 323"), std::string::npos) << ended.log;
    EXPECT_EQ(ended.log.find("SECRET9"), std::string::npos);
    // The semaphore name is free again.
    HMTX free = 0;
    EXPECT_EQ(LbsInitializeServerActiveSem(kEndpoint, &free), 0u);
    DosCloseMutexSem(free);
}

// The rules of the definitions hold for orders that come through the server: each step
// of the table is one order and the code its reply carries.
TEST_P(SmsServer, DefinitionRulesAnswerTheirCodesThroughTheServer)
{
    const Started server = StartServer();
    Session s;
    ASSERT_NO_FATAL_FAILURE(Connect(s));
    Client c(s.Way(), BigEndian());
    auto named = [&](Operation op, Entity e, const kqz::smso::Field &field, const char *name,
                     const char *key = nullptr) {
        Order o = c.Make(op, e);
        o.At(0).PutText(field, name);
        if (key)
            o.At(0).PutText(f::kKey, key);
        return c.Send(o).Result();
    };
    // A volume order: create, or update of the volume of that label.
    auto volume = [&](Operation op, const char *label, char status) {
        Order o = c.Make(op, Entity::kVolume);
        o.At(0).PutText(f::kVolLabel, label);
        o.At(0).PutText(f::kKey, label);
        o.At(0).PutText(f::kVolStgClass, "LOCAL1");
        o.At(0).PutF64(f::kVolSize, 1e9);
        o.At(0).PutF64(f::kVolFree, 1e9);
        o.At(0).Put(f::kVolBuckets, 10);
        o.At(0).Put(f::kVolStatus, static_cast<unsigned char>(status));
        return c.Send(o).Result();
    };
    auto collection = [&](const char *name, const char *group) {
        Order o = c.Make(Operation::kCreate, Entity::kCollection);
        o.At(0).PutText(f::kCollName, name);
        o.At(0).PutText(f::kCollStgGroup, group);
        o.At(0).PutText(f::kCollMgtClass, "M1");
        return c.Send(o).Result();
    };
    const auto create = Operation::kCreate, associate = Operation::kAssociate, del = Operation::kDelete;
    const struct {
        const char *what;
        std::function<uint16_t()> order;
        uint16_t rc;
    } steps[] = {
        {"class LOCAL1", [&] { return CreateClass(c, "LOCAL1"); }, 0},
        {"class LOCAL2", [&] { return CreateClass(c, "LOCAL2"); }, 0},
        {"group G1", [&] { return CreateGroup(c, "G1"); }, 0},
        {"group G2", [&] { return CreateGroup(c, "G2"); }, 0},
        {"group G1 again", [&] { return CreateGroup(c, "G1"); }, SMS_RC_DUPLICATE_NAME},
        {"LOCAL1 in G1", [&] { return named(associate, Entity::kStgClass, f::kClassName, "LOCAL1", "G1"); }, 0},
        {"LOCAL2 in G2", [&] { return named(associate, Entity::kStgClass, f::kClassName, "LOCAL2", "G2"); }, 0},
        {"volume U", [&] { return volume(create, "V1", 'U'); }, 0},
        {"volume outside a group made A", [&] { return volume(Operation::kUpdate, "V1", 'A'); },
         SMS_RC_STATUS_UNASSIGNED},
        {"volume into a group without its class",
         [&] { return named(associate, Entity::kVolume, f::kVolLabel, "V1", "G2"); }, SMS_RC_NO_STGCLASS},
        {"volume into G1", [&] { return named(associate, Entity::kVolume, f::kVolLabel, "V1", "G1"); }, 0},
        {"volume into G1 again", [&] { return named(associate, Entity::kVolume, f::kVolLabel, "V1", "G1"); },
         SMS_RC_ALREADY_ASSOCIATED},
        {"volume in a group made U", [&] { return volume(Operation::kUpdate, "V1", 'U'); }, SMS_RC_STATUS_ASSIGNED},
        {"device manager", [&] { return named(create, Entity::kDevMgr, f::kDevModule, "DM1"); }, 0},
        {"device manager for LOCAL1", [&] { return named(associate, Entity::kDevMgr, f::kDevModule, "DM1", "LOCAL1"); },
         0},
        {"associated device manager deleted", [&] { return named(del, Entity::kDevMgr, f::kDevModule, "DM1"); },
         SMS_RC_STILL_REFERENCED},
        {"management class M1", [&] { return CreateMgtClass(c, "M1", {"LOCAL1"}); }, 0},
        {"collection in G1", [&] { return collection("C1", "G1"); }, 0},
        {"collection whose class leaves G2", [&] { return collection("C2", "G2"); }, SMS_RC_MIXED_GROUP},
        {"a collection's default class deleted", [&] { return named(del, Entity::kMgtClass, f::kMgtName, "M1"); },
         SMS_RC_DEFAULT_MGTCLASS},
    };
    for (const auto &step : steps)
        EXPECT_EQ(step.order(), step.rc) << step.what;
    Answer v = c.Query(Entity::kVolume, "V1", 1);
    ASSERT_EQ(v.Result(), 0);
    EXPECT_EQ(static_cast<char>(v.At(0).U32(f::kVolStatus)), 'A');
    // What a group holds comes back as names, one per record, the count in the first.
    const struct {
        Entity listed;
        const kqz::smso::Field &name;
        const char *expected;
    } lists[] = {{Entity::kVolume, f::kVolLabel, "V1"}, {Entity::kStgClass, f::kClassName, "LOCAL1"}};
    for (const auto &l : lists) {
        Order q = c.Make(Operation::kQueryAssociated, l.listed);
        q.At(0).PutText(f::kGroupName, "G1");
        Answer a = c.Send(q);
        ASSERT_EQ(a.Result(), 0) << l.expected;
        ASSERT_EQ(a.Records(), 1u);
        EXPECT_EQ(a.At(0).U32(f::kCount), 1u);
        EXPECT_EQ(a.At(0).U32(f::kEntity), static_cast<uint32_t>(l.listed));
        EXPECT_EQ(a.At(0).Text(l.name), l.expected);
    }
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_COLLECTIONS"), 1);
    EXPECT_EQ(Kill({kEndpoint}).code, 0);
    EXPECT_EQ(Wait(server).code, 0);
}

TEST_P(SmsServer, WrongArgumentsAndASecondInstanceEndTheProgramWithTheirCodes)
{
    const struct {
        std::vector<std::string> args;
        int code;
        const char *box;
    } cases[] = {{{"SRV"}, 9874, "message box 304"},
                 {{"SRV", "CFG", "USER"}, 9874, "message box 304"},
                 {{"BAD-NAME", "CFG"}, 9874, "message box 302"}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.args.size());
        const Ended e = RunServer(k.args);
        EXPECT_EQ(e.code, k.code);
        EXPECT_NE(e.log.find(k.box), std::string::npos) << e.log;
    }
    // Four arguments: the password is accepted and shown nowhere.
    const Started first = StartServer({kServer, "OKVCONFIG", "OSUSER", "TOPSECRET"});
    Session s;
    ASSERT_NO_FATAL_FAILURE(Connect(s));
    const Ended second = RunServer({std::string("NET.") + kServer, "OKVCONFIG"});
    EXPECT_EQ(second.code, LBS_RC_SERVER_ACTIVE);
    EXPECT_NE(second.log.find("message box 310"), std::string::npos) << second.log;
    EXPECT_EQ(Kill({kEndpoint}).code, 0);
    const Ended ended = Wait(first);
    EXPECT_EQ(ended.code, 0);
    EXPECT_EQ(ended.log.find("TOPSECRET"), std::string::npos);
    std::ifstream prb(root + "/LOG/" PRB_LOG_FILE);
    std::stringstream reports;
    reports << prb.rdbuf();
    EXPECT_EQ(reports.str().find("TOPSECRET"), std::string::npos);
}

// Killed in the middle of a stream of creations: every order answered 0 is in the
// database, a management class is there with all its transitions or not at all, and a
// new server serves at once.
TEST_P(SmsServer, KilledDuringAStreamOfCreationsLosesNothingAnswered)
{
    const Started server = StartServer();
    std::vector<std::string> answered;
    std::atomic<std::size_t> count{0};
    {
        Session s;
        ASSERT_NO_FATAL_FAILURE(Connect(s));
        Client c(s.Way(), BigEndian());
        for (const char *name : {"LOCAL1", "LOCAL2", "LOCAL3"})
            ASSERT_EQ(CreateClass(c, name), 0);
        // Orders go on from another thread while this one kills the server.
        std::atomic<bool> stop{false};
        std::thread stream([&] {
            for (int i = 0; !stop; ++i) {
                const std::string name = "M" + std::to_string(i);
                if (CreateMgtClass(c, name, {"LOCAL1", "LOCAL2", "LOCAL3"}) != 0)
                    return;
                answered.push_back(name);
                ++count;
            }
        });
        while (count < 5)
            DosSleep(10);
        kill(server.pid, SIGKILL);
        stop = true;
        stream.join();
    }
    WaitFor(server.pid);
    ASSERT_GE(answered.size(), 5u);
    for (const std::string &name : answered)
        EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_MGTCLASS WHERE RTRIM(MGC_NAME) = '" + name + "'"), 1) << name;
    EXPECT_EQ(Scalar("SELECT COUNT(*) FROM BASE_MGTCLASS m WHERE (SELECT COUNT(*) FROM BASE_MGTTRANS t "
                     "WHERE t.TRN_MGTCLASSID = m.MGC_MGTCLASSID) <> 3"),
              0);

    const Started again = StartServer();
    Session s;
    ASSERT_NO_FATAL_FAILURE(Connect(s));
    Client c(s.Way(), BigEndian());
    EXPECT_EQ(CreateGroup(c, "AFTER"), 0);
    EXPECT_EQ(Kill({kEndpoint}).code, 0);
    EXPECT_EQ(Wait(again).code, 0);
}

TEST(Objkill, PrintsItsUsageAndEndsAtOnceWhenNoServerRuns)
{
    const struct {
        std::vector<const char *> args;
        bool usage;
    } cases[] = {{{}, true}, {{"?"}, true}, {{"?X"}, true}, {{"NOSUCHSERVER"}, false}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.args.size());
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            dup2(fds[1], 1);
            close(fds[0]);
            std::vector<char *> argv{const_cast<char *>(OBJKILL_PROGRAM)};
            for (const char *a : k.args)
                argv.push_back(const_cast<char *>(a));
            argv.push_back(nullptr);
            execv(OBJKILL_PROGRAM, argv.data());
            _exit(121);
        }
        close(fds[1]);
        std::string out;
        char buf[256];
        for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
            out.append(buf, static_cast<std::size_t>(n));
        close(fds[0]);
        EXPECT_EQ(WaitChild(pid), 0);
        EXPECT_EQ(out.find("OBJKILL Kill Library Server / Object Server / SMS Server") != std::string::npos, k.usage)
            << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, SmsServer,
                         ::testing::Values(kqz::sql::Backend::kSQLite, kqz::sql::Backend::kPostgres),
                         [](const ::testing::TestParamInfo<Backend> &info) {
                             return std::string(info.param == Backend::kSQLite ? "SQLite" : "PostgreSQL");
                         });

} // namespace
