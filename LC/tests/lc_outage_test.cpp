// The document path of a workstation under outages and kills, against the
// real system of the test kit on SQLite and PostgreSQL: stores that fail
// while the object server is down leave nothing behind in the workstation's
// element store, so that the next store and read succeed once it is back,
// without a new request daemon; a full store fails only the request that
// finds no slot; parts nobody comes for go; a library child or a processor
// killed on the way is a lost partner at once, and the next store is served.
#include "kqzlcst.h"
#include "lcsysclient.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

using namespace kqz::syskit::lcsys;
using Clock = std::chrono::steady_clock;

// The library's code for an order whose object server could not be connected.
constexpr int32_t kObjectServerNotConnected = 7679;

// A setting of the case's process, and so of the request daemon its first
// session starts (the element store's size is read by the process that makes
// the store, the case's first session).
class Setting {
public:
    Setting(const char *name, const char *value) : name_(name) { setenv(name, value, 1); }
    ~Setting() { unsetenv(name_); }
    Setting(const Setting &) = delete;
    Setting &operator=(const Setting &) = delete;

private:
    const char *name_;
};

// Waits until the element store has no slot taken: false when it still has
// after the time.
bool StoreEmptiesWithin(std::chrono::milliseconds within)
{
    const auto until = Clock::now() + within;
    for (;;) {
        const StoreSlots slots = ReadStoreSlots();
        if (slots.read && slots.taken == 0)
            return true;
        if (Clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

using StoreOutage = SystemTest;

// Two sessions store parts for 10 s while the object server is stopped; every
// store fails, many more than the element store's 20 slots, and none leaves
// its part behind. Started again, the object server takes the next store, and
// a part stored before the outage reads back whole, through the same daemon.
TEST_P(StoreOutage, FailedStoresLeaveTheStoreUsable)
{
    const Setting small(kqz::lcst::kSlotsSetting, "20");
    Client c;
    ASSERT_EQ(c.Start(system_.adminPassword().c_str()), 0) << system_.Logs();
    const std::string before = RandomBytes(5000);
    std::string beforeId;
    ASSERT_EQ(c.StorePart(before, "PART", &beforeId), "");
    const std::vector<pid_t> daemons = system_.Daemons();
    ASSERT_EQ(daemons.size(), 1u);

    ASSERT_TRUE(system_.StopObjectServer()) << system_.Logs();
    std::atomic<int> failed{0}, stored{0};
    std::vector<std::thread> clients;
    std::vector<std::string> problems(2);
    for (size_t t = 0; t < problems.size(); ++t)
        clients.emplace_back([&, t] {
            Client mine;
            if (const uint16_t rc = mine.Start(system_.adminPassword().c_str()); rc != 0) {
                problems[t] = "start " + std::to_string(rc);
                return;
            }
            const auto until = Clock::now() + std::chrono::seconds(10);
            while (Clock::now() < until) {
                std::string id;
                (mine.StorePart(RandomBytes(3000), "DOWN", &id).empty() ? stored : failed)++;
            }
        });
    for (std::thread &t : clients)
        t.join();
    for (const std::string &p : problems)
        EXPECT_EQ(p, "");
    EXPECT_EQ(stored.load(), 0) << "no store succeeds while the object server is down";
    EXPECT_GT(failed.load(), 60) << "far more stores failed than the store has slots";
    const StoreSlots slots = ReadStoreSlots();
    ASSERT_TRUE(slots.read);
    EXPECT_EQ(slots.slots, 20u);
    EXPECT_EQ(slots.taken, 0u) << "the failed stores left parts behind";

    std::string why;
    ASSERT_TRUE(system_.RestartObjectServer({}, &why)) << why;
    const std::string after = RandomBytes(7000);
    std::string afterId, back;
    EXPECT_EQ(c.StorePart(after, "PART", &afterId), "");
    EXPECT_EQ(c.RetrievePart(beforeId, "PART", &back), "");
    EXPECT_TRUE(back == before) << "the part stored before the outage came back different";
    EXPECT_EQ(system_.Daemons(), daemons) << "the same daemon serves on";
}

// In a store of four slots, four parts held by the client leave no room:
// the next part cannot be had and a retrieve cannot bring its part, each
// failing alone; with one slot freed each succeeds.
TEST_P(StoreOutage, AFullStoreFailsOnlyTheRequestThatFindsNoSlot)
{
    const Setting small(kqz::lcst::kSlotsSetting, "4");
    Client c;
    ASSERT_EQ(c.Start(system_.adminPassword().c_str()), 0) << system_.Logs();
    const std::string first = RandomBytes(4000);
    std::string id;
    ASSERT_EQ(c.StorePart(first, "PART", &id), "");
    std::vector<LSTELEMHANDLE *> held(4, nullptr);
    for (LSTELEMHANDLE *&e : held)
        ASSERT_EQ(LibAllocateItemPart(c.s, 100, LIB_PART_KIND_STORE, 0, &e), 0);
    LSTELEMHANDLE *none = nullptr;
    EXPECT_EQ(LibAllocateItemPart(c.s, 100, LIB_PART_KIND_STORE, 0, &none), kqz::lcst::kRcNoMemory);
    std::string back;
    EXPECT_NE(c.RetrievePart(id, "PART", &back), "") << "the daemon found room for the part";
    c.Free();

    ASSERT_EQ(LibFreeItemPart(c.s, LIB_PART_FREE_FORCE, held.back()), 0);
    held.pop_back();
    EXPECT_EQ(c.RetrievePart(id, "PART", &back), "");
    EXPECT_TRUE(back == first);
    std::string second;
    EXPECT_EQ(c.StorePart(RandomBytes(3000), "PART", &second), "");
    for (LSTELEMHANDLE *e : held)
        EXPECT_EQ(LibFreeItemPart(c.s, LIB_PART_FREE_FORCE, e), 0);
}

// Parts nobody comes for go: one handed over for a store that is never sent,
// as soon as its client's session ends; one whose request never comes, and
// one retrieved that nobody takes, after the daemon's hold time.
TEST_P(StoreOutage, PartsNobodyComesForGo)
{
    const Setting hold("KQZNOLSTHOLDMS", "1500");
    std::string stored, id;
    {
        Client c;
        ASSERT_EQ(c.Start(system_.adminPassword().c_str()), 0) << system_.Logs();
        ASSERT_EQ(c.StorePart(RandomBytes(2000), "PART", &stored), "");
        ASSERT_EQ(c.AddStore(RandomBytes(3000), "PART", &id), "");
        ASSERT_EQ(ReadStoreSlots().taken, 1u) << "the daemon holds the part for its store";
    }
    EXPECT_TRUE(StoreEmptiesWithin(std::chrono::milliseconds(1000))) << "the part outlived its client's session";

    Client c;
    ASSERT_EQ(c.Start(system_.adminPassword().c_str()), 0) << system_.Logs();
    const auto handed = Clock::now();
    ASSERT_EQ(c.AddStore(RandomBytes(3000), "PART", &id), "");
    EXPECT_TRUE(StoreEmptiesWithin(std::chrono::milliseconds(6000))) << "a part whose store never came stays";
    EXPECT_GE(Clock::now() - handed, std::chrono::milliseconds(1400)) << "the part went before the hold time";

    ASSERT_EQ(LibAbortRequest(c.s), 0) << "the orders of the store that was never sent go";
    char rep[9] = "PART";
    ASSERT_EQ(LibRetrieveItemPart(c.s, kRetrieveToDaemon, stored.c_str(), rep, 1, 0), 0);
    ASSERT_EQ(LibEndTransaction(c.s, LC_END_COMMIT), 0);
    ASSERT_EQ(c.Send(), 0);
    EXPECT_EQ(c.Free(), 0u);
    EXPECT_EQ(ReadStoreSlots().taken, 1u) << "the retrieved part waits for its client";
    EXPECT_TRUE(StoreEmptiesWithin(std::chrono::milliseconds(6000))) << "a part nobody took stays";
}

// A library child killed in the middle of a request (a store that waits for
// an object server that does not answer) is a lost partner for the client at
// once; the client's next request is served.
TEST_P(StoreOutage, ALibraryChildKilledInTheMiddleOfARequestIsHeardAtOnce)
{
    Client c;
    ASSERT_EQ(c.Start(system_.adminPassword().c_str()), 0) << system_.Logs();
    std::string id;
    ASSERT_EQ(c.StorePart(RandomBytes(1000), "PART", &id), "");
    // The whole object server stops answering: its monitor and the
    // processors, one of which may already hold the child's session.
    std::vector<pid_t> stopped = system_.ProcessesOf("KQZOLBPR");
    stopped.push_back(system_.monitorPid());
    for (pid_t pid : stopped)
        ASSERT_EQ(kill(pid, SIGSTOP), 0);
    std::string problem = "not answered";
    std::atomic<bool> done{false};
    std::thread store([&] {
        std::string stuck;
        problem = c.StorePart(RandomBytes(1000), "PART", &stuck);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_FALSE(done.load()) << "the store did not wait for the object server: " << problem;
    const std::vector<pid_t> children = system_.ProcessesOf("KQZOLLCH");
    const auto killed = Clock::now();
    for (pid_t child : children)
        kill(child, SIGKILL);
    while (!done && Clock::now() - killed < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - killed);
    for (pid_t pid : stopped)
        kill(pid, SIGCONT);
    store.join();
    EXPECT_NE(problem.find("9020"), std::string::npos) << problem;
    EXPECT_LT(waited.count(), 5000) << problem;
    // Once the library server has started its children again (until then it
    // refuses every session, 9030), the next store is served.
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (Clock::now() < until) {
        const std::vector<pid_t> now = system_.ProcessesOf("KQZOLLCH");
        if (now.size() == children.size() && std::none_of(now.begin(), now.end(), [&](pid_t p) {
                return std::find(children.begin(), children.end(), p) != children.end();
            }))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string problemNext = "not tried";
    for (int attempt = 0; attempt < 50; ++attempt) {
        problemNext = c.StorePart(RandomBytes(1000), "PART", &id);
        if (problemNext.find("9030") == std::string::npos)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(problemNext, "");
}

// The library server's waits for an object server's session, shortened.
class HandOverKill : public SystemTest {
protected:
    HandOverKill() { options_.env.push_back({"KQZISOSESSIONMS", "20000"}); }
};

// A processor killed as a library child's session is handed to it, before it
// takes the session: the child hears at once that its partner is lost, the
// client's store is answered with the object server's code for a failed
// connection well within the bound, and the next store is served.
TEST_P(HandOverKill, AProcessorKilledAtTheHandOverFailsOnlyThatStore)
{
    Client c;
    ASSERT_EQ(c.Start(system_.adminPassword().c_str()), 0) << system_.Logs();
    const std::string before = RandomBytes(2500);
    std::string beforeId;
    ASSERT_EQ(c.StorePart(before, "PART", &beforeId), "");
    // The kill point is armed once the object server is up (its marker holds
    // it back until then), in the object server's processes alone.
    ASSERT_TRUE(system_.StopObjectServer()) << system_.Logs();
    const std::string marker = system_.root() + "/LOG/KQZLISTOPAT.handed-on";
    std::ofstream{marker};
    std::string why;
    ASSERT_TRUE(system_.RestartObjectServer({{"KQZLISTOPAT", "handed-on"}}, &why)) << why;
    const std::vector<pid_t> processors = system_.ProcessesOf("KQZOLBPR");
    std::filesystem::remove(marker);

    std::string id;
    ASSERT_EQ(c.AddStore(RandomBytes(3000), "PART", &id), "");
    ASSERT_EQ(LibEndTransaction(c.s, LC_END_COMMIT), 0);
    const auto t0 = Clock::now();
    ASSERT_EQ(c.Send(), 0);
    const auto waited = Clock::now() - t0;
    EXPECT_LT(waited, std::chrono::seconds(10)) << "the child waited for its session to the bound";
    EXPECT_TRUE(std::filesystem::exists(marker)) << "no processor was handed the session";
    const ReplyCodes store = c.Reply(2);
    EXPECT_EQ(store.code, kqz::ls::Wire(ReplyCode::kStore));
    EXPECT_EQ(store.library, kObjectServerNotConnected);
    EXPECT_EQ(c.Free(), 0u);
    const std::vector<pid_t> left = system_.ProcessesOf("KQZOLBPR");
    const auto gone = std::count_if(processors.begin(), processors.end(),
                                    [&](pid_t p) { return std::find(left.begin(), left.end(), p) == left.end(); });
    EXPECT_EQ(gone, 1) << "one processor was killed";

    std::string next, back;
    EXPECT_EQ(c.StorePart(RandomBytes(4000), "PART", &next), "");
    EXPECT_EQ(c.RetrievePart(beforeId, "PART", &back), "");
    EXPECT_TRUE(back == before);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreOutage, KQZ_SYSTEM_BACKENDS, BackendCaseName);
INSTANTIATE_TEST_SUITE_P(Backends, HandOverKill, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
