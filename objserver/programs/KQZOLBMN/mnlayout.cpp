// The statistics window's numbers: the rings that the ticks fill, when the
// graph is redrawn, where everything goes in the window, the graph's points
// and the pie's wedges. Coordinates have their origin at the window's lower
// left corner, y growing upwards.
#include "mnwin.h"

#include <algorithm>
#include <limits>

namespace kqz::lbmn {
namespace {

constexpr size_t kEntries = LBS_RING_ENTRIES;

// The sum of a whole ring as one entry of the next ring; sums that do not
// fit 32 bits stay at the largest value rather than wrap to a small one.
LBS_STAT_ENTRY Sum(const LBS_STAT_ENTRY (&ring)[kEntries])
{
    // The totals are 64 bits wide so that the limit below compares true sums; a 32-bit total would
    // already have wrapped by then.
    uint64_t requests = 0, ms = 0;
    for (const LBS_STAT_ENTRY &e : ring) {
        requests += e.ulRequests;
        ms += e.ulTotalMs;
    }
    constexpr uint64_t kMax = std::numeric_limits<uint32_t>::max();
    // The average comes from the unlimited sums, so it stays right when a stored total is held at
    // the maximum. A ring without requests gives 0 instead of dividing by zero.
    return {static_cast<uint32_t>(std::min(requests, kMax)), static_cast<uint32_t>(std::min(ms, kMax)),
            requests ? static_cast<uint32_t>(ms / requests) : 0};
}

// Writes the entry at the ring's position and advances it: true when the
// ring has come round.
bool Put(LBS_PARENT_PARMS &p, Ring ring, const LBS_STAT_ENTRY &e)
{
    uint16_t &pos = p.ausRingPos[ring];
    // The position is the next place to write, so the oldest entry is overwritten. The modulo
    // keeps the index inside the ring even if the stored position is out of range.
    p.aStats[ring][pos % kEntries] = e;
    if (++pos < kEntries)
        return false;
    pos = 0;
    return true;
}

} // namespace

void LbsAccumulateStatistics(LBS_PARENT_PARMS &p, uint16_t requests, uint32_t totalMs)
{
    p.ulTotalRequests += requests;
    // The && chain carries the cascade: a minute entry is made only when the seconds ring has just
    // filled, an hour entry only when that minute filled its own ring. Sum runs after the last
    // second is stored, so it covers the complete ring.
    if (Put(p, kRingSeconds, {requests, totalMs, requests ? totalMs / requests : 0}) &&
        Put(p, kRingMinutes, Sum(p.aStats[kRingSeconds])))
        (void)Put(p, kRingHours, Sum(p.aStats[kRingMinutes]));
}

bool LbsGraphTickDue(uint16_t period, uint16_t &ticks)
{
    ++ticks;
    // The caller keeps the tick count between calls, and it restarts at 0 when a redraw is due. A
    // period outside the three rings is never due.
    const bool due = period == kRingSeconds || (period == kRingMinutes && ticks + 1 >= 60) ||
                     (period == kRingHours && ticks + 1 >= 3600);
    if (due)
        ticks = 0;
    return due;
}

StatLayout LbsComputeLayout(const FontCell &f, const LayoutInput &in)
{
    const LONG W = in.width, H = in.height, c = f.c, L = f.L;
    StatLayout l;
    l.K = W / 4;
    const LONG K = l.K, T = in.processorTitle, G = in.graphTitle;
    l.processorTitleX = K < T ? 1 : K / 2 - T / 2;
    l.graphTitleX = K;
    // Centres the title over the right three quarters: with a width of 640, K is 160 and the
    // centre is 240 + 160 = 400, so a title 200 wide starts at 300.
    if (3 * K >= G)
        l.graphTitleX = 3 * K / 2 + K - G / 2;
    // Keeps the titles apart in a narrow window, even if the graph title then leaves its centre.
    if (l.processorTitleX + T + c >= l.graphTitleX)
        l.graphTitleX = l.processorTitleX + T + 3 * c;

    l.left = K;
    l.right = W - 2 * c;
    l.top = H - L / 2 - L;
    l.bottom = H - (H / 4) / 2 - H / 4;
    // In a low window the title space would put the top under the bottom; the graph then gets
    // height 0, not a negative one.
    if (l.top < l.bottom)
        l.top = l.bottom;

    if (in.minimised) {
        l.pieX = W / 2;
        l.pieY = H / 2;
        l.pieR = H / 4;
    } else {
        l.pieX = K / 2;
        l.pieR = (l.top - l.bottom) / 3;
        l.pieY = l.top - (l.top - l.bottom) / 2;
        // Keeps the pie within about five sixths of its column. With K = 160 the limit is 130: a
        // radius of 42 reaches 122 and stays, while 60 would reach 140 and becomes 53.
        if ((K / 6) * 5 < l.pieR + K / 2)
            l.pieR = K / 3;
    }

    l.labelX = in.widestLabel + 7 * c;
    l.rows[0] = l.bottom - 3 * L;
    for (size_t i = 1; i < l.rows.size(); ++i)
        l.rows[i] = l.rows[i - 1] - (L / 2 + L);
    return l;
}

GraphLines LbsGraphLines(const LBS_PARENT_PARMS &p, LONG left, LONG bottom, LONG right, LONG top, LONG labelHeight)
{
    GraphLines g;
    g.top = top;
    if (top < bottom || right < left)
        return g;
    // Labels are given up when the graph is too low. The 8 spare units ensure that each of the
    // eight divisions is at least one unit high once the label height is taken off.
    g.labels = top - bottom >= labelHeight + 8;
    if (g.labels)
        g.top = top -= labelHeight;
    const LBS_GRAPH_OPTIONS &graph = p.graph;
    const uint32_t responseMs = graph.usTimeIncrement ? graph.usTimeIncrement : 250;
    const uint32_t requests = graph.usRequestIncrement ? graph.usRequestIncrement : 1;
    // The value at the top of eight divisions, in seconds: 250 ms gives 8 / 4 = 2, and 2000 ms
    // gives 16000 / 1000 = 16.
    g.responseScale =
        std::to_string(responseMs >= 1000 ? 8 * responseMs / 1000 : 8 / std::max<uint32_t>(1000 / responseMs, 1));
    g.requestsScale = std::to_string(8 * requests);
    g.division = (top - bottom) / 8;

    const Ring ring = graph.usPeriod < LBS_RINGS ? static_cast<Ring>(graph.usPeriod) : kRingSeconds;
    const auto &entries = p.aStats[ring];
    // The newest entry lies just before the write position. Adding kEntries - 1 instead of
    // subtracting 1 keeps the unsigned index from going below 0 when the position is 0.
    size_t entry = (p.ausRingPos[ring] % kEntries + kEntries - 1) % kEntries;
    // Rounded up, so the points may reach the left edge before the ring is used up: a width of
    // kEntries + 1 gives a step of 2.
    const LONG step = (right - left + static_cast<LONG>(kEntries) - 1) / static_cast<LONG>(kEntries);
    const auto height = [&](uint64_t divisions) {
        const uint64_t y = static_cast<uint64_t>(bottom) + divisions * static_cast<uint64_t>(g.division);
        return static_cast<LONG>(std::min<uint64_t>(y, static_cast<uint64_t>(top - 1)));
    };
    LONG x = right;
    bool clamped = false;
    for (size_t i = 0; i < kEntries; ++i) {
        if (clamped) {
            // Past the left edge: the last point is repeated there.
            g.requests.push_back({left, g.requests.back().y});
            g.response.push_back({left, g.response.back().y});
            continue;
        }
        const LBS_STAT_ENTRY &e = entries[entry];
        // Integer division puts points on whole divisions: 39 requests at 10 a division are drawn
        // at 3. Both lines get kEntries points, whatever the width.
        g.requests.push_back({x, height(e.ulRequests / requests)});
        g.response.push_back({x, height(e.ulAverageMs / responseMs)});
        x -= step;
        entry = (entry + kEntries - 1) % kEntries;
        clamped = x < left;
    }
    return g;
}

std::vector<Wedge> LbsPieWedges(size_t slots)
{
    if (slots <= 1)
        return {{0, 360}};
    std::vector<Wedge> w;
    const LONG n = static_cast<LONG>(slots);
    // Each start is computed from the full circle, so rounding does not add up: seven slots start
    // at 0, 51, 102, 154 and so on, each 51 degrees wide.
    for (LONG i = 0; i < n; ++i)
        w.push_back({i * 360 / n, 360 / n});
    return w;
}

void LbsProcessorTable::SetCount(size_t n)
{
    slots_.assign(std::min(n, kMaxProcessorSlots), ProcessorSlot{});
}

// Looks for the id first and only then for a free slot, so a known processor keeps its place. Id 0
// marks a free slot and is never matched as a processor. Returns the slot's index, or -1 when the
// table is full.
int LbsProcessorTable::SetStateOfId(uint32_t id, uint16_t state)
{
    int at = -1;
    for (size_t i = 0; i < slots_.size() && at < 0; ++i)
        if (slots_[i].id == id && id != 0)
            at = static_cast<int>(i);
    // Free slots are taken from the end of the table. The test comes before the decrement, so the
    // unsigned index stops at 0.
    for (size_t i = slots_.size(); i-- > 0 && at < 0;)
        if (slots_[i].id == 0)
            at = static_cast<int>(i);
    if (at >= 0) {
        slots_[static_cast<size_t>(at)].id = id;
        slots_[static_cast<size_t>(at)].state = state;
    }
    return at;
}

void LbsProcessorTable::StopAll()
{
    // Only the states change; the ids stay, so a processor that reports again finds its old slot.
    for (ProcessorSlot &s : slots_)
        s.state = kStopped;
}

LONG StateColour(uint16_t state, const std::array<LONG, kColourSlots> &colours)
{
    switch (state) {
    case kIdle: return colours[kClrIdle];
    case kBusy: return colours[kClrBusy];
    case kEnded: return CLR_BLACK;
    case kNotStarted: return CLR_WHITE;
    case kStopped: return CLR_DARKCYAN;
    default: return CLR_YELLOW;
    }
}

} // namespace kqz::lbmn
