// Orders of a typical 30-order request block per second: packed by the
// client's packaging functions, turned into a byte-swapped partner's wire
// form, converted back by the library server and length-walked. The server
// half (conversion and walk) is also timed alone.
#include "kqzllcodes.h"
#include "kqzllls.h"
#include "orderkit.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

namespace orderkit = kqz::orderkit;

using O = kqz::ls::OrderCode;
// Both measurements go through this table in order. Its length is written out as 30 in the loops
// and in the rate sums as well, so a longer or shorter mix has to be changed in all of those
// places.
const uint16_t kBlock[30] = {
    kqz::ls::Wire(O::kDescribe),      kqz::ls::Wire(O::kItemAttr),       kqz::ls::Wire(O::kRetrieve),
    kqz::ls::Wire(O::kRetrieve),      kqz::ls::Wire(O::kRetrieveByName), kqz::ls::Wire(O::kStore),
    kqz::ls::Wire(O::kStore),         kqz::ls::Wire(O::kSetAttrValues),  kqz::ls::Wire(O::kSetAttrValues),
    kqz::ls::Wire(O::kViewSearch),    kqz::ls::Wire(O::kStaticQuery),    kqz::ls::Wire(O::kDynamicQuery),
    kqz::ls::Wire(O::kStoreItem),     kqz::ls::Wire(O::kStoreItem),      kqz::ls::Wire(O::kCheckout),
    kqz::ls::Wire(O::kCheckin),       kqz::ls::Wire(O::kName),           kqz::ls::Wire(O::kProperty),
    kqz::ls::Wire(O::kLink),          kqz::ls::Wire(O::kPartAttr),       kqz::ls::Wire(O::kRecordUsage),
    kqz::ls::Wire(O::kRecordEvent),   kqz::ls::Wire(O::kLogoffPatron),   kqz::ls::Wire(O::kDefAttribute),
    kqz::ls::Wire(O::kDefIndexClass), kqz::ls::Wire(O::kQueryPrivs),     kqz::ls::Wire(O::kRetrieveByLabel),
    kqz::ls::Wire(O::kUpdateSms),     kqz::ls::Wire(O::kEndTrans),       kqz::ls::Wire(O::kEndTrans)};

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b)
{
    return std::chrono::duration<double>(b - a).count();
}

} // namespace

int main()
{
    HISO swapped = orderkit::SwappedPartner();
    // One session serves both measurements. The first loop frees its order statistics after every
    // block, the second only once, after the clock has stopped.
    LS_SESSION_DATA session{};
    size_t blockSize = 0;
    std::vector<uint8_t> wire;
    // Room is taken ahead and clear() keeps it, so the growing block normally needs no allocation
    // while the clock runs.
    wire.reserve(1 << 20);

    // Whole road: package, to wire form, convert back, walk.
    const int rounds = 2000;
    double packSeconds = 0, wireSeconds = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        wire.clear();
        for (int i = 0; i < 30; ++i) {
            auto a = std::chrono::steady_clock::now();
            // The variant moves on with the round: entry 3 gets variant 3 in round 0, 4 in round 1
            // and is back at 0 in round 5.
            orderkit::Sample s = orderkit::MakeSample(kBlock[i], (r + i) % 8);
            if (s.rc)
                return std::printf("packaging %u failed: %u\n", kBlock[i], s.rc), 1;
            auto b = std::chrono::steady_clock::now();
            // The number handed over starts at 1 within each block, so entry 0 goes out as 1 and
            // entry 29 as 30.
            const std::vector<uint8_t> w = orderkit::ClientToWire(s.order(), swapped, static_cast<uint16_t>(i + 1));
            wire.insert(wire.end(), w.begin(), w.end());
            packSeconds += Seconds(a, b);
            wireSeconds += Seconds(b, std::chrono::steady_clock::now());
        }
        blockSize = wire.size();
        // Input and output are the same buffer, so the block is converted in place. The walk below
        // copies each length as a native integer and therefore has to come after this call.
        if (APIRET rc = LLsUnpackSingleMsg(&session, swapped, wire.size(), wire.data(), wire.data()))
            return std::printf("conversion failed: %u\n", rc), 1;
        // Each order begins with a 4-byte length that counts the whole order: a first order of 96
        // bytes puts the second at offset 96. The length is copied out with memcpy because an
        // order need not start on a 4-byte boundary.
        for (size_t at = 0; at < wire.size();) {
            uint32_t len;
            std::memcpy(&len, wire.data() + at, 4);
            if (APIRET rc = LLsValidateOrderLength(wire.data() + at, len, nullptr, 0, nullptr))
                return std::printf("walk failed: %u\n", rc), 1;
            at += len;
        }
        LLsFreeOrderStats(&session);
    }
    auto t1 = std::chrono::steady_clock::now();

    // Server half only: the same block received again and again.
    std::vector<uint8_t> received;
    // Built once and outside the clock, with the same variants as round 0 of the loop above.
    for (int i = 0; i < 30; ++i) {
        orderkit::Sample s = orderkit::MakeSample(kBlock[i], i % 8);
        const std::vector<uint8_t> w = orderkit::ClientToWire(s.order(), swapped, static_cast<uint16_t>(i + 1));
        received.insert(received.end(), w.begin(), w.end());
    }
    std::vector<uint8_t> work(received.size());
    const int serverRounds = 50000;
    auto t2 = std::chrono::steady_clock::now();
    for (int r = 0; r < serverRounds; ++r) {
        // The conversion overwrites its buffer, so each round needs a fresh copy of the wire form.
        // The copying is part of the measured server time.
        std::memcpy(work.data(), received.data(), received.size());
        if (LLsUnpackSingleMsg(&session, swapped, work.size(), work.data(), work.data()))
            return 1;
        for (size_t at = 0; at < work.size();) {
            uint32_t len;
            std::memcpy(&len, work.data() + at, 4);
            if (LLsValidateOrderLength(work.data() + at, len, nullptr, 0, nullptr))
                return 1;
            at += len;
        }
    }
    auto t3 = std::chrono::steady_clock::now();
    LLsFreeOrderStats(&session);

    // With 2000 rounds this is 60,000 orders; in 1.5 seconds that would be 40,000 orders/s, or
    // 1,333 blocks/s.
    const double whole = 30.0 * rounds / Seconds(t0, t1);
    const double server = 30.0 * serverRounds / Seconds(t2, t3);
    std::printf("request block: 30 orders, %zu bytes on the wire (last round), %zu bytes (server round)\n", blockSize,
                received.size());
    std::printf("packed + to swapped wire + converted back + walked: %.0f orders/s (%.0f blocks/s)\n", whole,
                whole / 30.0);
    // Both shares are of the whole loop's time. The wire share includes appending the order to the
    // block; what is left over is conversion, walk, freeing and the clock calls themselves.
    std::printf("  of which packaging (arguments and element): %.1f%%, to the partner's wire form: %.1f%%\n",
                100.0 * packSeconds / Seconds(t0, t1), 100.0 * wireSeconds / Seconds(t0, t1));
    std::printf("converted back + walked only:                      %.0f orders/s (%.0f blocks/s, %.1f MB/s)\n", server,
                server / 30.0, server / 30.0 * received.size() / 1e6);
    return 0;
}
