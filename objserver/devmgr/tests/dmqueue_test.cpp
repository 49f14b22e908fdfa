// The mount-request queue shared by the diskette and optical-library device
// managers: the stop overtakes waiting wake-ups, aging moves requests up one
// list per interval and leaves those in use, the aging-interval parameter,
// the seconds arithmetic, and a shutdown that drops what is still queued.
#include "fixture.h"
#include "kqzdmqueue.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using namespace kqz::devmgr;

struct Rec {
    RequestHead head;
    bool inUse = false;
};

class TestQueue : public MountRequestQueue {
public:
    std::atomic<int> handled{0};
    std::atomic<int> freed{0};
    std::atomic<bool> inHandler{false};
    std::mutex m;
    std::condition_variable cv;
    bool gateOpen = true;

    void CloseGate()
    {
        std::lock_guard lk(m);
        gateOpen = false;
    }
    void OpenGate()
    {
        {
            std::lock_guard lk(m);
            gateOpen = true;
        }
        cv.notify_all();
    }
    uint16_t Start()
    {
        if (uint16_t rc = CreateEvent())
            return rc;
        if (uint16_t rc = CreateOwnQueue(OwnQueueName("\\QUEUES\\DMTEST")))
            return rc;
        if (uint16_t rc = StartMonitor())
            return rc;
        return CreateLists();
    }
    Rec *Add(uint16_t id, unsigned list)
    {
        auto rec = std::make_unique<Rec>();
        rec->head.mountId = id;
        Stamp(&rec->head);
        if (Append(list, &rec->head) != 0)
            return nullptr;
        return rec.release();
    }
    std::vector<uint16_t> Ids(unsigned list)
    {
        std::vector<uint16_t> ids;
        WithList(list, [&](LL_LIST *l) {
            LL_STATUS st{};
            void *rec = nullptr;
            for (uint16_t rc = LLBegin(l, &rec, &st); rc == 0; rc = LLNextRecord(l, &rec, &st))
                ids.push_back(static_cast<RequestHead *>(rec)->mountId);
        });
        return ids;
    }

protected:
    void HandleWakeUp() override
    {
        inHandler = true;
        std::unique_lock lk(m);
        cv.wait(lk, [&] { return gateOpen; });
        ++handled;
    }
    bool InUse(RequestHead *record) override { return reinterpret_cast<Rec *>(record)->inUse; }
    void FreeRecord(RequestHead *record) override
    {
        ++freed;
        std::unique_ptr<Rec>(reinterpret_cast<Rec *>(record));
    }
};

using MountRequestQueueTest = FreshRoot;

TEST_F(MountRequestQueueTest, StopIsReadBeforeWakeUpsAlreadyQueued)
{
    TestQueue q;
    ASSERT_EQ(q.Start(), 0);
    q.CloseGate();
    ASSERT_EQ(q.WakeUp(), NO_ERROR);
    while (!q.inHandler)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(q.WakeUp(), NO_ERROR);
    std::atomic<uint16_t> stopRc{1};
    std::thread stopper([&] { stopRc = q.Shutdown(kExitFree); });
    // The stop waits behind the three wake-ups until the handler lets go.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    q.OpenGate();
    stopper.join();
    EXPECT_EQ(stopRc, 0);
    EXPECT_EQ(q.handled, 1);
}

TEST_F(MountRequestQueueTest, AgingMovesOneListPerIntervalAndLeavesRequestsInUse)
{
    TestQueue q;
    ASSERT_EQ(q.Start(), 0);
    q.SetAgingInterval(1);
    q.Add(1, 3);
    Rec *busy = q.Add(2, 3);
    ASSERT_NE(busy, nullptr);
    busy->inUse = true;
    q.Add(3, 3);

    q.UpdateMountRequests(); // not yet due
    EXPECT_EQ(q.Ids(3), (std::vector<uint16_t>{1, 2, 3}));
    for (unsigned list : {2u, 1u, 0u}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));
        q.UpdateMountRequests();
        EXPECT_EQ(q.Ids(list), (std::vector<uint16_t>{1, 3})) << "list " << list;
        EXPECT_EQ(q.Count(list), 2);
        q.UpdateMountRequests(); // moving restarts the clock
        EXPECT_EQ(q.Ids(list), (std::vector<uint16_t>{1, 3})) << "list " << list;
    }
    EXPECT_EQ(q.Ids(3), (std::vector<uint16_t>{2}));
    EXPECT_EQ(q.Count(3), 1);
    EXPECT_EQ(q.Count(2) + q.Count(1), 0);

    // Records still queued are dropped, and freed, at the stop.
    EXPECT_EQ(q.Shutdown(kExitFree), 0);
    EXPECT_EQ(q.freed, 3);
    EXPECT_EQ(q.handled, 0);
}

TEST_F(MountRequestQueueTest, EnqueueWakesTheMonitorAndRemoveFindsByMountId)
{
    TestQueue q;
    ASSERT_EQ(q.Start(), 0);
    auto rec = std::make_unique<Rec>();
    rec->head.mountId = 0x1234;
    ASSERT_TRUE(q.Enqueue(&rec.release()->head, 1).Ok());
    for (int i = 0; i < 200 && q.handled == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(q.handled, 1);
    EXPECT_EQ(q.Count(1), 1);
    EXPECT_EQ(q.Remove(1, 0x9999), nullptr);
    RequestHead *got = q.Remove(1, 0x1234);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(q.Count(1), 0);
    std::unique_ptr<Rec>(reinterpret_cast<Rec *>(got));
    EXPECT_EQ(q.Shutdown(kExitFree), 0);
}

TEST(AgingParameter, TextsGiveTheIntervalOr4005)
{
    struct Case {
        const char *text;
        bool optical;
        uint16_t interval;
        uint16_t rc;
    } cases[] = {
        {"", false, 240, 0},
        {"600", false, 600, 0},
        {"0", false, 240, DEVMGR_WARN_BAD_PARAMETER},
        {"70000", false, 240, DEVMGR_WARN_BAD_PARAMETER},
        {"12a", false, 240, DEVMGR_WARN_BAD_PARAMETER},
        {"65535", false, 65535, 0},
        {"  600", false, 600, 0}, // a leading blank skips the digit check
        {"", true, 240, 0},
        {"600", true, 600, 0},
        {"0", true, 240, DEVMGR_WARN_BAD_PARAMETER},
        {"70000", true, 240, DEVMGR_WARN_BAD_PARAMETER},
        {"  600", true, 600, 0},
        {"letters", true, 240, 0},                           // ignored without a report
        {"    12345", true, 240, DEVMGR_WARN_BAD_PARAMETER}, // digits beyond the seventh character
        {"12a", true, 240, DEVMGR_WARN_BAD_PARAMETER},
        {"600 later", true, 600, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.optical ? "optical '" : "diskette '") + c.text + "'");
        AgingParameter p = c.optical ? ParseAgingOptical(c.text) : ParseAgingDiskette(c.text);
        EXPECT_EQ(p.interval, c.interval);
        EXPECT_EQ(p.rc, c.rc);
    }
}

TEST(AgingSeconds, CountDaysAsTheFormulaDoes)
{
    auto at = [](uint16_t y, uint8_t mo, uint8_t d, uint8_t h, uint8_t mi, uint8_t s) {
        DATETIME dt{};
        dt.year = y;
        dt.month = mo;
        dt.day = d;
        dt.hours = h;
        dt.minutes = mi;
        dt.seconds = s;
        dt.hundredths = 99;
        return SecondsFromDateTime(dt);
    };
    EXPECT_EQ(at(1970, 1, 1, 0, 0, 0), 0u);
    EXPECT_EQ(at(1972, 3, 1, 0, 0, 0), 790u * 86400u);
    EXPECT_EQ(at(1973, 1, 1, 0, 0, 1), 1096u * 86400u + 1u);
    EXPECT_EQ(at(2026, 12, 31, 23, 59, 59) + 1, at(2027, 1, 1, 0, 0, 0));
}

} // namespace
