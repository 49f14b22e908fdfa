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
 *
 * Each figure is the median of several runs, with the benchmark on one CPU
 * and its partner process on another. Runs under a temporary root.
 */
#include "benchpin.h"
#include "kqz/dos.h"

#include <algorithm>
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

} // namespace

int main(int argc, char **argv)
{
    int scale = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    char tmpl[] = "/tmp/kqzbench-XXXXXX";
    if (!mkdtemp(tmpl))
        Fail("mkdtemp", 0);
    setenv("KQZROOT", tmpl, 1);
    kqz::benchpin::TakeAllowedCpus();
    Pin(0);

    const int trips = 20000 * scale, blocks = 30 * scale;
    RoundTrips trip = RoundTrip(trips);
    double queue = trip.queue, raw = trip.raw;
    Transfer give = BlockTransfer(blocks, true);
    Transfer copied = BlockTransfer(blocks, false);
    Transfer copy = Copy(blocks);

    auto verdict = [](double ratio, double goal) { return ratio <= goal ? "met" : "MISSED"; };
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

    KqzRemoveRootNamespace();
    std::error_code ec;
    std::filesystem::remove_all(tmpl, ec);
    return 0;
}
