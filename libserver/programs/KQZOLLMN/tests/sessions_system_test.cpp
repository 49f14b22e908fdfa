// Sessions that are not logged on, against the whole system of the test kit:
// a request block that logs nobody on does not give its session the client
// time-out. Each such session is ended when the logon time-out that began
// with it (or with its log off) runs out, however many blocks it sends, so a
// peer that knows the network key but no password holds no child processor
// for longer; a real logon after it gets a processor at once.
#include "syskit.h"

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kqz::syskit {
namespace {

namespace chkit = kqz::chkit;
using Clock = std::chrono::steady_clock;

// The logon time-out of the test's servers, in seconds (30 unless set), and
// the wait of a session request for a free processor: short, so that a
// request meeting held processors is refused soon.
constexpr int kLogonTimeoutS = 3;
constexpr const char *kSessionWaitS = "6";
// The real logon comes as long after the held sessions as 35 s after them
// would be with the time-out of 30 s.
constexpr auto kLogonAfter = std::chrono::milliseconds(kLogonTimeoutS * 35000 / 30);

class SessionsWithoutLogon : public SystemTest {
protected:
    SessionsWithoutLogon()
    {
        options_.processors = kProcessors;
        options_.objectServer = false;
        options_.configServer = false;
        options_.indexClass = false;
        options_.env = {{"KQZLOGONTIMEOUT", std::to_string(kLogonTimeoutS)}, {"KQZSESSIONWAIT", kSessionWaitS}};
    }

    static constexpr int kProcessors = 2;
    // A session that holds a processor: its first block (of which so many
    // replies, from the first, must answer 0), and the block it sends again
    // every half second until its session ends.
    struct Held {
        const char *what;
        std::string first, again;
        size_t answered = 0;
    };

    // Opens a session for each of the held (one per processor), then logs
    // the administrator on kLogonAfter after the first of them.
    void HoldThenLogOn(const std::vector<Held> &held)
    {
        ASSERT_EQ(held.size(), static_cast<size_t>(kProcessors));
        std::vector<chkit::DirectClient> clients(held.size());
        const auto start = Clock::now();
        for (size_t i = 0; i < held.size(); ++i) {
            SCOPED_TRACE(held[i].what);
            ASSERT_TRUE(clients[i].Open(kLibrary)) << system_.Logs();
            std::vector<chkit::Reply> replies;
            ASSERT_TRUE(clients[i].Exchange(held[i].first, replies)) << system_.Logs();
            ASSERT_FALSE(replies.empty());
            ASSERT_GE(replies.size(), held[i].answered);
            for (size_t r = 0; r < held[i].answered; ++r)
                ASSERT_EQ(replies[r].rc, 0) << "reply " << r;
        }
        std::atomic<bool> stop{false};
        std::vector<char> ended(held.size(), 0);
        std::thread sender([&] {
            while (!stop) {
                for (size_t i = 0; i < held.size(); ++i) {
                    std::vector<chkit::Reply> replies;
                    if (ended[i])
                        continue;
                    if (!clients[i].Exchange(held[i].again, replies, 5000))
                        ended[i] = 1;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
            }
        });
        std::this_thread::sleep_until(start + kLogonAfter);
        chkit::DirectClient real;
        const bool opened = real.Open(kLibrary);
        std::vector<chkit::Reply> replies;
        const bool exchanged =
            opened && real.Exchange(chkit::Block({chkit::ConnectOrder(kAdmin, system_.adminPassword().c_str(), "R1"),
                                                  chkit::EndTransactionOrder('1')}),
                                    replies);
        stop = true;
        sender.join();
        EXPECT_TRUE(opened) << "no processor took the real logon\n" << system_.Logs();
        ASSERT_TRUE(exchanged) << system_.Logs();
        ASSERT_EQ(replies.size(), 2u);
        EXPECT_EQ(replies[0].rc, 0);
        EXPECT_EQ(replies[1].rc, 0);
        for (size_t i = 0; i < held.size(); ++i) {
            SCOPED_TRACE(held[i].what);
            // It was ended.
            std::vector<chkit::Reply> more;
            if (!ended[i]) {
                EXPECT_FALSE(clients[i].Exchange(held[i].again, more, 5000)) << "still served";
            }
        }
    }
};

using SessionsWithoutLogonSystem = SessionsWithoutLogon;

TEST_P(SessionsWithoutLogonSystem, AreEndedAtTheLogonTimeOutWhateverTheirBlocks)
{
    // A patron the library does not have: the refusals lock no one out.
    const std::string refused =
        chkit::Block({chkit::ConnectOrder("INTRUDER", "WRONGPW1", "H1"), chkit::EndTransactionOrder('1')});
    const std::string noConnect = chkit::Block({chkit::EndTransactionOrder('1')});
    HoldThenLogOn({
        {"a connect that is refused", refused, refused},
        {"an end of transaction without a connect", noConnect, noConnect},
    });
}

// A session that logged off is one that has not logged on: it has the logon
// time-out from its log off, not the client time-out.
TEST_P(SessionsWithoutLogonSystem, ThatLoggedOffAreEndedAtTheLogonTimeOut)
{
    const char *pw = system_.adminPassword().c_str();
    std::vector<Held> held;
    for (const char *ws : {"L1", "L2"})
        held.push_back(
            {ws,
             chkit::Block({chkit::ConnectOrder(kAdmin, pw, ws), chkit::EndTransactionOrder('1'),
                           chkit::ConnectOrder(kAdmin, pw, ws, nullptr, '1'), chkit::EndTransactionOrder('1')}),
             chkit::Block({chkit::EndTransactionOrder('1')}), 4});
    HoldThenLogOn(held);
}

INSTANTIATE_TEST_SUITE_P(Backends, SessionsWithoutLogonSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

// A flood of session requests while every processor is busy: the line of
// requests that wait for one holds 1024 of them, and those beyond are
// refused at once rather than held; the ones in line are served once the
// processors are free. (Of such a flood the isolator now and then answers one
// request never: that one waits out its client's own bound, and is not in
// the line.)
class SessionFlood : public SystemTest {
protected:
    SessionFlood()
    {
        options_.processors = 2;
        options_.objectServer = false;
        options_.configServer = false;
        options_.indexClass = false;
        // Only the line's bound refuses a request within the test.
        options_.env = {{"KQZSESSIONWAIT", "3600"}};
    }
};

using SessionFloodSystem = SessionFlood;

TEST_P(SessionFloodSystem, RequestsBeyondTheLineAreRefusedAtOnce)
{
    constexpr int kLine = 1024, kBeyond = 16, kProcessors = 2;
    const std::string logOn = chkit::Block(
        {chkit::ConnectOrder(kAdmin, system_.adminPassword().c_str(), "F0"), chkit::EndTransactionOrder('1')});
    // Logged-on sessions hold both processors.
    chkit::DirectClient holders[kProcessors];
    for (chkit::DirectClient &h : holders) {
        std::vector<chkit::Reply> replies;
        ASSERT_TRUE(h.Open(kLibrary)) << system_.Logs();
        ASSERT_TRUE(h.Exchange(logOn, replies));
        ASSERT_EQ(replies.size(), 2u);
        ASSERT_EQ(replies[0].rc, 0);
    }
    std::atomic<int> refused{0}, opened{0};
    std::vector<std::thread> openers;
    for (int i = 0; i < kLine + kBeyond; ++i)
        openers.emplace_back([&] {
            chkit::DirectClient c;
            if (c.Open(kLibrary, 60000))
                ++opened;
            else
                ++refused;
        });
    // Those beyond the line hear their refusal while the processors are still
    // held. (The wait is for the requests to arrive, not for a refusal: they
    // would otherwise wait an hour.)
    const auto until = Clock::now() + std::chrono::seconds(60);
    while (refused < kBeyond && Clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_GE(refused, 1) << "requests beyond the line still wait";
    EXPECT_EQ(opened, 0);
    // Once the processors are free, every request in the line is served.
    for (chkit::DirectClient &h : holders)
        h.Close();
    for (std::thread &t : openers)
        t.join();
    EXPECT_EQ(opened, kLine);
}

INSTANTIATE_TEST_SUITE_P(Backends, SessionFloodSystem, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
} // namespace kqz::syskit
