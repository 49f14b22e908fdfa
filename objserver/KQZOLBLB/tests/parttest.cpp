// The store and retrieve orders' fixture (parttest.h).
#include "parttest.h"
#include "osorderkit.h"

#include "kqzlbdmn.h"
#include "kqzolbde.h"

#include <atomic>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kHead = sizeof(ISOMSGHDR);
constexpr ULONG kWaitMs = 60000;

} // namespace

void OrderTest::SetUp()
{
    MountedStageDbTest::SetUp();
    // A fatal failure in the base only returns from the base, so it is checked here; TearDown
    // still runs then and tests each handle before ending it.
    if (IsSkipped() || HasFatalFailure())
        return;
    ASSERT_EQ(LbsIsoConnect("ORDTEST", &conn), 0);
    ASSERT_EQ(LbsIsoInitServer("ORDPROC", conn, &endpoint), 0);
    ASSERT_EQ(served::OpenServedSession("ORDPROC", conn, endpoint, &library), 0);
    daemonDir = root + "/daemon";
    fs::create_directories(daemonDir);
    ASSERT_NO_FATAL_FAILURE(StartDaemon());
    ctx.pControl = control;
    ctx.pMountArea = mounter.area();
    ctx.pConn = conn;
    // The processor keeps its daemon session in this slot, which lets Run check that it is empty
    // again afterwards.
    ctx.ppDaemon = &daemonSlot;
}

void OrderTest::TearDown()
{
    // After a failed start daemon_ is -1, and kill(-1, ...) would signal every process this user
    // may signal.
    if (daemon_ > 0) {
        kill(daemon_, SIGKILL);
        int status = 0;
        (void)waitpid(daemon_, &status, 0);
    }
    if (library)
        IsoDeferredEndClient(conn, library, 0);
    if (endpoint)
        LbsIsoEndServer(conn, endpoint);
    if (conn) {
        (void)LbsEndDaemonSessions(conn);
        LbsIsoDisconnect(conn);
    }
    RunProgram("KQZOLIIK");
    unsetenv("KQZLBSMAXPART");
    MountedStageDbTest::TearDown();
}

void OrderTest::StartDaemon()
{
    daemon_ = StartDaemonStandIn(daemonDir);
    ASSERT_GT(daemon_, 0) << "the daemon stand-in did not register";
}

void OrderTest::KillDaemon() const
{
    // The process is not reaped here: daemon_ keeps its id for the waitpid in RestartDaemon or
    // TearDown.
    ASSERT_GT(daemon_, 0);
    ASSERT_EQ(kill(daemon_, SIGKILL), 0);
}

void OrderTest::RestartDaemon()
{
    // This blocks until the old process has ended, so a test must have killed it or made it exit
    // first.
    int status = 0;
    (void)waitpid(daemon_, &status, 0);
    daemon_ = -1;
    StartDaemon();
}

uint16_t OrderTest::Run(const PartOrder &order, bool swapped)
{
    EXPECT_TRUE(SendBody(library, OrderBody(order, swapped)));

    // The order on the processor's side, past any session notice.
    for (;;) {
        void *in = nullptr;
        ULONG cb = 0;
        HISO from = nullptr;
        if (IsoReceive(endpoint, kWaitMs, &in, &cb, &from) != NO_ERROR || !in) {
            ADD_FAILURE() << "the order did not arrive";
            return 0xFFFF;
        }
        ISOMSGHDR head{};
        std::memcpy(&head, in, sizeof head);
        // A notice is freed and the loop receives again, with a fresh kWaitMs each time.
        if (head.usCode != ISO_MSG_DATA) {
            IsoFreeMsg(endpoint, in);
            continue;
        }
        // A partner of the other byte order, as a remote isolator tells it.
        if (swapped)
            static_cast<ISOHANDLE *>(from)->flConv |= ISO_CONV_SWAP;
        // It stays set after Run returns, because Reply takes the byte order from this session's
        // flag.
        ctx.hSession = from;
        if (onArrival)
            onArrival();
        const auto *body = static_cast<const uint8_t *>(in) + kHead;
        const uint32_t cbBody = static_cast<uint32_t>(cb - kHead);
        const uint16_t rc = order.code == kqz::ls::Wire(kqz::ls::ObjServCode::kStore)
                                ? LbsProcessStoreOrder(&ctx, body, cbBody)
                                : LbsProcessRetrieveOrder(&ctx, body, cbBody);
        // body points into this message, so it can be freed only once the processor has returned.
        IsoFreeMsg(endpoint, in);
        EXPECT_EQ(daemonSlot, nullptr) << "the daemon session outlived the order";
        return rc;
    }
}

PartReply OrderTest::Reply()
{
    const bool swapped = ctx.hSession && (static_cast<ISOHANDLE *>(ctx.hSession)->flConv & ISO_CONV_SWAP);
    return ReadReply(library, swapped, kWaitMs);
}

void OrderTest::Give(const std::string &key, const std::string &bytes) const
{
    std::ofstream(daemonDir + "/" + key, std::ios::binary) << bytes;
}

std::string OrderTest::Received(const std::string &key) const
{
    return ReadHost(daemonDir + "/" + key);
}

void OrderTest::DaemonPlan(const std::vector<std::string> &lines) const
{
    // Appending keeps the lines of earlier calls, so a test can extend the plan step by step.
    std::ofstream out(daemonDir + "/daemon.plan", std::ios::app);
    for (const std::string &l : lines)
        out << l << "\n";
}

std::vector<std::string> OrderTest::DaemonLog(const std::string &code) const
{
    std::vector<std::string> out;
    std::istringstream in(ReadHost(daemonDir + "/daemon.log"));
    // The blank after the code makes the match exact: "103" does not pick up a line starting "1034
    // ".
    for (std::string line; std::getline(in, line);)
        if (line.rfind(code + " ", 0) == 0)
            out.push_back(line);
    return out;
}

void OrderTest::StoreThrough(const std::string &name, const std::string &bytes)
{
    Give("K." + name, bytes);
    PartOrder o;
    o.name = name;
    o.key = "K." + name;
    o.size = static_cast<uint32_t>(bytes.size());
    ASSERT_EQ(Run(o), 0);
    // Taking the reply here also keeps it from being read as the answer to the next order.
    ASSERT_EQ(Reply().result, 0u) << name;
}

void OrderTest::Destage()
{
    ULONG shutdown = 0, disabled = 0;
    HISO session = nullptr;
    (void)LbsDestageObjects(nullptr, control, mounter.area(), 0, 0, &shutdown, &disabled, &session);
}

void OrderTest::DestageAndPurge(const std::vector<std::string> &names)
{
    Destage();
    for (const std::string &n : names) {
        // A staged file is read-only until it has been destaged, so write permission shows that
        // removing it loses nothing.
        ASSERT_TRUE(Writable(Staged(n))) << n << " was not destaged";
        fs::remove(Staged(n));
    }
}
