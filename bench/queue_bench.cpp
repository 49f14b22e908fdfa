/*
 * Kernel layer benchmark: named queues and giveable memory between two
 * processes, each against what it replaces.
 *
 *  - round trip of a 64-byte element: A writes to B's queue, B reads it and
 *    writes it to A's queue, A reads it; against the same trip over a raw
 *    Unix-domain SOCK_SEQPACKET socketpair with blocking send and recv.
 *    Goal: at most 1.5 times the raw pair.
 *  - an 8 MiB giveable block handed to another process (give, write, free
 *    the giver's access, read, map, touch every page, free, and a small
 *    acknowledgement back); allocating and filling the block are not timed.
 *    Against a memcpy of 8 MiB between two buffers already faulted in.
 *    Goal: at most 2 times the copy.
 *  - a request answered on a private reply queue, as the request daemon's
 *    clients do it through the queue endpoints: A writes a 146-byte request
 *    in a giveable buffer to B's endpoint, naming its reply queue; B opens
 *    that queue, writes a 32-byte answer in a giveable buffer and closes it;
 *    A reads the answer with a time-out. Three ways: the reply queue made and
 *    destroyed for every request (as each request does), one reply queue kept
 *    (B still opens it for every answer, as the daemon does), and both ends
 *    kept open. The first two differ by the making of a queue with its event
 *    semaphore, the last two by an open, and the last differs from the
 *    64-byte round trip above by the giveable buffers. Goal: a reply queue
 *    made per request costs at most 2 times the exchange with both ends kept.
 *
 * Each figure is the median of several runs, with the benchmark on one CPU
 * and its partner process on another. Runs under a temporary root.
 */
#include "benchpin.h"
#include "kqz/dos.h"
#include "kqzisoq.h"
#include "kqzstor.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sched.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr ULONG kSmall = 64;
constexpr ULONG kBig = 8u << 20;
constexpr int kRuns = 5;

double NsSince(Clock::time_point t0, int iters)
{
    return std::chrono::duration<double, std::nano>(Clock::now() - t0).count() / iters;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

using kqz::benchpin::Pin;

[[noreturn]] void Fail(const char *what, APIRET rc)
{
    std::fprintf(stderr, "kqz_bench_kernel: %s failed (%u)\n", what, rc);
    std::exit(1);
}

HQUEUE OpenWhenThere(const char *name)
{
    PID pid = 0;
    HQUEUE h = 0;
    for (int i = 0; i < 5000; ++i) {
        APIRET rc = DosOpenQueue(&pid, &h, name);
        if (rc == NO_ERROR)
            return h;
        if (rc != ERROR_QUE_NAME_NOT_EXIST)
            Fail("DosOpenQueue", rc);
        usleep(1000);
    }
    Fail("DosOpenQueue (never created)", ERROR_QUE_NAME_NOT_EXIST);
}

struct Element {
    REQUESTDATA rq{};
    ULONG cb = 0;
    void *p = nullptr;
};

Element ReadOne(HQUEUE hq)
{
    Element e;
    ULONG prio = 0;
    if (APIRET rc = DosReadQueue(hq, &e.rq, &e.cb, &e.p, 0, DCWW_WAIT, &prio, 0))
        Fail("DosReadQueue", rc);
    return e;
}

// Request word 0 tells the partner to stop.
constexpr ULONG kStop = 0;

// The partner process: reads its queue and answers each element on ours.
// With touch, it reads a byte of every page of the element first.
pid_t StartPartner(const char *mine, const char *theirs, bool touch)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    Pin(1);
    HQUEUE in = 0;
    if (APIRET rc = DosCreateQueue(&in, QUE_FIFO, mine))
        Fail("DosCreateQueue", rc);
    HQUEUE out = OpenWhenThere(theirs);
    for (;;) {
        Element e = ReadOne(in);
        if (e.rq.ulData == kStop)
            break;
        unsigned sum = 0;
        if (touch)
            for (ULONG i = 0; i < e.cb; i += 4096)
                sum += static_cast<volatile unsigned char *>(e.p)[i];
        if (touch) {
            DosFreeMem(e.p);
            DosWriteQueue(out, 1 + (sum & 1), 0, nullptr, 0);
        } else {
            DosWriteQueue(out, e.rq.ulData, e.cb, e.p, 0);
            DosFreeMem(e.p);
        }
    }
    DosCloseQueue(out);
    DosCloseQueue(in);
    _exit(0);
}

void StopPartner(HQUEUE toPartner, pid_t pid)
{
    DosWriteQueue(toPartner, kStop, 0, nullptr, 0);
    waitpid(pid, nullptr, 0);
}

// ns per round trip of a small element: through two named queues, and over
// a raw socketpair. The runs alternate, so load from elsewhere on the
// machine falls on both alike.
struct RoundTrips {
    double queue = 0;
    double raw = 0;
};

RoundTrips RoundTrip(int iters)
{
    HQUEUE mine = 0;
    if (APIRET rc = DosCreateQueue(&mine, QUE_FIFO, "\\QUEUES\\BENCH\\PING"))
        Fail("DosCreateQueue", rc);
    pid_t partner = StartPartner("\\QUEUES\\BENCH\\PONG", "\\QUEUES\\BENCH\\PING", false);
    HQUEUE toPartner = OpenWhenThere("\\QUEUES\\BENCH\\PONG");

    int sv[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0)
        Fail("socketpair", 0);
    pid_t echo = fork();
    if (echo == 0) {
        Pin(1);
        close(sv[0]);
        char buf[kSmall];
        for (ssize_t n; (n = recv(sv[1], buf, sizeof buf, 0)) > 0;)
            if (send(sv[1], buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n)
                break;
        _exit(0);
    }
    close(sv[1]);

    char msg[kSmall] = "ping", back[kSmall];
    std::vector<double> queue, raw;
    for (int run = -1; run < kRuns; ++run) { // run -1 warms up
        auto t0 = Clock::now();
        for (int i = 0; i < iters; ++i) {
            if (APIRET rc = DosWriteQueue(toPartner, 1, kSmall, msg, 0))
                Fail("DosWriteQueue", rc);
            Element e = ReadOne(mine);
            DosFreeMem(e.p);
        }
        double q = NsSince(t0, iters);
        t0 = Clock::now();
        for (int i = 0; i < iters; ++i)
            if (send(sv[0], msg, sizeof msg, MSG_NOSIGNAL) != sizeof msg || recv(sv[0], back, sizeof back, 0) <= 0)
                Fail("send/recv", 0);
        double r = NsSince(t0, iters);
        if (run >= 0) {
            queue.push_back(q);
            raw.push_back(r);
        }
    }
    close(sv[0]);
    waitpid(echo, nullptr, 0);
    StopPartner(toPartner, partner);
    DosCloseQueue(toPartner);
    DosCloseQueue(mine);
    return {Median(queue), Median(raw)};
}

// Times of one 8 MiB transfer: without and with allocating and filling the block.
struct Transfer {
    double moved = 0;
    double withFill = 0;
};

Transfer MedianOf(const std::vector<Transfer> &runs)
{
    std::vector<double> moved, withFill;
    for (const Transfer &t : runs) {
        moved.push_back(t.moved);
        withFill.push_back(t.withFill);
    }
    return {Median(moved), Median(withFill)};
}

// An 8 MiB element handed to another process and acknowledged: a giveable
// block (given, written, freed by the giver), or, for reference, the same
// bytes in private memory, which the queue copies.
Transfer BlockTransfer(int iters, bool giveable)
{
    HQUEUE acks = 0;
    if (APIRET rc = DosCreateQueue(&acks, QUE_FIFO, "\\QUEUES\\BENCH\\ACKS"))
        Fail("DosCreateQueue", rc);
    pid_t partner = StartPartner("\\QUEUES\\BENCH\\BLOCKS", "\\QUEUES\\BENCH\\ACKS", true);
    HQUEUE toPartner = OpenWhenThere("\\QUEUES\\BENCH\\BLOCKS");
    std::vector<Transfer> runs;
    for (int run = -1; run < kRuns; ++run) {
        Transfer sum;
        for (int i = 0; i < iters; ++i) {
            auto t0 = Clock::now();
            void *p = nullptr;
            APIRET rc = giveable
                            ? DosAllocSharedMem(&p, nullptr, kBig, PAG_READ | PAG_WRITE | PAG_COMMIT | OBJ_GIVEABLE)
                            : DosAllocMem(&p, kBig, PAG_READ | PAG_WRITE | PAG_COMMIT);
            if (rc)
                Fail("allocation", rc);
            std::memset(p, i & 0xff, kBig);
            auto t1 = Clock::now();
            if (giveable && (rc = DosGiveSharedMem(p, static_cast<PID>(partner), PAG_READ | PAG_WRITE)))
                Fail("DosGiveSharedMem", rc);
            if ((rc = DosWriteQueue(toPartner, 1, kBig, p, 0)))
                Fail("DosWriteQueue", rc);
            DosFreeMem(p);
            ReadOne(acks);
            sum.moved += NsSince(t1, 1);
            sum.withFill += NsSince(t0, 1);
        }
        if (run >= 0)
            runs.push_back({sum.moved / iters, sum.withFill / iters});
    }
    StopPartner(toPartner, partner);
    DosCloseQueue(toPartner);
    DosCloseQueue(acks);
    return MedianOf(runs);
}

// An 8 MiB memcpy into a receive buffer already faulted in; with the fill
// counted, the source is allocated, filled and freed around it, as above.
Transfer Copy(int iters)
{
    std::vector<char> to(kBig, 2);
    std::vector<Transfer> runs;
    for (int run = -1; run < kRuns; ++run) {
        Transfer sum;
        for (int i = 0; i < iters; ++i) {
            auto t0 = Clock::now();
            void *from = nullptr;
            if (APIRET rc = DosAllocMem(&from, kBig, PAG_READ | PAG_WRITE | PAG_COMMIT))
                Fail("DosAllocMem", rc);
            std::memset(from, i & 0xff, kBig);
            auto t1 = Clock::now();
            std::memcpy(to.data(), from, kBig);
            asm volatile("" : : "r"(to.data()) : "memory");
            sum.moved += NsSince(t1, 1);
            DosFreeMem(from);
            sum.withFill += NsSince(t0, 1);
        }
        if (run >= 0)
            runs.push_back({sum.moved / iters, sum.withFill / iters});
    }
    return MedianOf(runs);
}

// The reply-queue exchange. A request holds the reply queue's name and what
// B does with it: open it for this answer only, open it and keep it for the
// answers that follow (which name no queue), or stop.
constexpr ULONG kRequestLen = 146, kAnswerLen = 32;
constexpr ULONG kAnswerWaitMs = 10000;
constexpr size_t kAtHow = ISOQ_GENNAME_LEN;
enum How : char { kOpenOnce = 'o', kKeepOpen = 'k', kStopReplier = 's' };

void *Giveable(ULONG cb, const void *from, size_t n)
{
    void *p = CmnGetStorage(cb);
    if (!p)
        Fail("CmnGetStorage", ERROR_NOT_ENOUGH_MEMORY);
    std::memset(p, 0, cb);
    std::memcpy(p, from, n);
    return p;
}

// A message read from an endpoint, freed with it.
struct Message {
    Message() = default;
    Message(const Message &) = delete;
    Message &operator=(const Message &) = delete;
    ~Message()
    {
        if (buf)
            CmnFreeStorage(buf);
    }
    void *buf = nullptr;
    ULONG cb = 0;
};

void ReadMessage(PISOQ q, ULONG timeoutMs, Message &m)
{
    ULONG count = 0;
    std::array<QUEUEBLOCK, QUE_MAX_BLOCKS> blocks{};
    PID writer = 0;
    if (APIRET rc = IsoQueueReadMsgBlocks(q, timeoutMs, &m.buf, &m.cb, &count, blocks.data(), &writer, nullptr))
        Fail("IsoQueueReadMsgBlocks", rc);
}

pid_t StartReplier(const char *mine)
{
    pid_t pid = fork();
    if (pid != 0)
        return pid;
    Pin(1);
    PISOQ in = nullptr, kept = nullptr;
    if (APIRET rc = IsoQueueCreate(mine, ISOQ_KIND_QUEUE, 0, ISOQ_ORDER_PRIORITY, &in))
        Fail("IsoQueueCreate", rc);
    for (;;) {
        Message request;
        ReadMessage(in, SEM_INDEFINITE_WAIT, request);
        if (request.cb != kRequestLen)
            Fail("request", ERROR_INVALID_DATA);
        const char *text = static_cast<const char *>(request.buf);
        const char how = text[kAtHow];
        if (how == kStopReplier)
            break;
        PISOQ out = kept;
        if (text[0]) {
            if (APIRET rc = IsoQueueConnect(ISOQ_KIND_QUEUE, text, 0, 0, &out))
                Fail("IsoQueueConnect", rc);
        }
        const char answer[] = "answer";
        if (APIRET rc = IsoQueueWriteMsg(out, Giveable(kAnswerLen, answer, sizeof answer), kAnswerLen, 0, 0))
            Fail("IsoQueueWriteMsg", rc);
        if (how == kKeepOpen && text[0])
            kept = out;
        else if (out != kept)
            IsoQueueDisconnect(out);
    }
    if (kept)
        IsoQueueDisconnect(kept);
    IsoQueueDestroy(in);
    _exit(0);
}

void Request(PISOQ to, const char *replyName, How how)
{
    char text[kRequestLen] = {};
    std::strncpy(text, replyName, ISOQ_GENNAME_LEN - 1);
    text[kAtHow] = how;
    if (APIRET rc = IsoQueueWriteMsg(to, Giveable(kRequestLen, text, sizeof text), kRequestLen, 0, 0))
        Fail("IsoQueueWriteMsg", rc);
}

// ns per request answered on a reply queue made per request, on one kept
// (opened by the replier per answer), and with both ends kept.
struct Replies {
    double madePerRequest = 0;
    double keptQueue = 0;
    double bothKept = 0;
};

Replies ReplyQueues(int iters)
{
    constexpr const char *kReplier = "\\QUEUES\\BENCH\\REPLIER";
    pid_t replier = StartReplier(kReplier);
    PISOQ to = nullptr;
    for (int i = 0; i < 5000 && IsoQueueConnect(ISOQ_KIND_QUEUE, kReplier, 0, 0, &to) != NO_ERROR; ++i)
        usleep(1000);
    if (!to)
        Fail("IsoQueueConnect (never created)", ERROR_QUE_NAME_NOT_EXIST);
    auto answered = [](PISOQ reply) {
        Message answer;
        ReadMessage(reply, kAnswerWaitMs, answer);
    };
    auto makeReplyQueue = [](PISOQ &q, char *name) {
        if (APIRET rc = IsoGenerateQueue(ISOQ_KIND_QUEUE, ISOQ_ORDER_PRIORITY, &q, name))
            Fail("IsoGenerateQueue", rc);
    };
    char keptName[ISOQ_GENNAME_LEN] = {};
    PISOQ keptQueue = nullptr;
    makeReplyQueue(keptQueue, keptName);
    std::vector<double> made, kept, both;
    for (int run = -1; run < kRuns; ++run) {
        auto t0 = Clock::now();
        for (int i = 0; i < iters; ++i) {
            char name[ISOQ_GENNAME_LEN] = {};
            PISOQ q = nullptr;
            makeReplyQueue(q, name);
            Request(to, name, kOpenOnce);
            answered(q);
            IsoQueueDestroy(q);
        }
        const double m = NsSince(t0, iters);
        t0 = Clock::now();
        for (int i = 0; i < iters; ++i) {
            Request(to, keptName, kOpenOnce);
            answered(keptQueue);
        }
        const double k = NsSince(t0, iters);
        Request(to, keptName, kKeepOpen);
        answered(keptQueue);
        t0 = Clock::now();
        for (int i = 0; i < iters; ++i) {
            Request(to, "", kKeepOpen);
            answered(keptQueue);
        }
        const double b = NsSince(t0, iters);
        if (run >= 0) {
            made.push_back(m);
            kept.push_back(k);
            both.push_back(b);
        }
    }
    Request(to, "", kStopReplier);
    waitpid(replier, nullptr, 0);
    IsoQueueDisconnect(to);
    IsoQueueDestroy(keptQueue);
    return {Median(made), Median(kept), Median(both)};
}

} // namespace

int main(int argc, char **argv)
{
    // kqz_bench_kernel [scale] [--replies]: --replies runs only the reply-queue exchange.
    int scale = 1;
    bool onlyReplies = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--replies") == 0)
            onlyReplies = true;
        else
            scale = std::max(1, std::atoi(argv[i]));
    }
    char tmpl[] = "/tmp/kqzbench-XXXXXX";
    if (!mkdtemp(tmpl))
        Fail("mkdtemp", 0);
    setenv("KQZROOT", tmpl, 1);
    kqz::benchpin::TakeAllowedCpus();
    Pin(0);

    const int trips = 20000 * scale, blocks = 30 * scale;
    auto verdict = [](double ratio, double goal) { return ratio <= goal ? "met" : "MISSED"; };
    if (!onlyReplies) {
        RoundTrips trip = RoundTrip(trips);
        double queue = trip.queue, raw = trip.raw;
        Transfer give = BlockTransfer(blocks, true);
        Transfer copied = BlockTransfer(blocks, false);
        Transfer copy = Copy(blocks);
        std::printf("kernel: 64-byte element round trip between 2 processes (median of %d runs of %d)\n", kRuns, trips);
        std::printf("  named queues                %9.2f us\n", queue / 1000);
        std::printf("  raw socketpair              %9.2f us\n", raw / 1000);
        std::printf("  ratio                       %9.2f    goal <= 1.50 %s\n", queue / raw, verdict(queue / raw, 1.5));
        std::printf("kernel: 8 MiB to another process (median of %d runs of %d)\n", kRuns, blocks);
        std::printf("  block moved: give, write, free, read, map, touch every page, free, ack\n");
        std::printf("  giveable block              %9.1f us\n", give.moved / 1000);
        std::printf("  memcpy, buffers faulted in  %9.1f us\n", copy.moved / 1000);
        std::printf("  ratio                       %9.2f    goal <= 2.00 %s\n", give.moved / copy.moved,
                    verdict(give.moved / copy.moved, 2.0));
        std::printf("  allocation and fill counted on both sides, the source freed after\n");
        std::printf("  giveable block              %9.1f us\n", give.withFill / 1000);
        std::printf("  memcpy                      %9.1f us\n", copy.withFill / 1000);
        std::printf("  ratio                       %9.2f    goal <= 2.00 %s\n", give.withFill / copy.withFill,
                    verdict(give.withFill / copy.withFill, 2.0));
        std::printf("  for reference: the same bytes in private memory, copied by the queue\n");
        std::printf("  copied element              %9.1f us   (%.1f us with the fill)\n", copied.moved / 1000,
                    copied.withFill / 1000);
    }
    Replies replies = ReplyQueues(trips / 4);
    std::printf("kernel: a request answered on a reply queue, through the queue endpoints (median of %d runs of %d)\n",
                kRuns, trips / 4);
    std::printf("  reply queue made per request %8.2f us\n", replies.madePerRequest / 1000);
    std::printf("  reply queue kept, opened     %8.2f us\n", replies.keptQueue / 1000);
    std::printf("  both ends kept               %8.2f us\n", replies.bothKept / 1000);
    const double perRequest = replies.madePerRequest / replies.bothKept;
    std::printf("  ratio                       %9.2f    goal <= 2.00 %s\n", perRequest, verdict(perRequest, 2.0));

    KqzRemoveRootNamespace();
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return 0;
}
