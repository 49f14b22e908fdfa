// The figures the library server keeps about its work: order-code totals and
// the statistics file of the debug modes (written by the consumer thread, read
// by a developer), and the status window's history rings, where sixty seconds
// make a minute and sixty minutes an hour.
#include "consumer.h"
#include "kqzprivfile.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <span>

namespace kqz::llmn {

APIRET LLsAddOrderTimes(std::span<const OrderTime> entries, std::vector<OrderTime> &totals)
{
    try {
        for (const OrderTime &e : entries) {
            auto it = std::lower_bound(totals.begin(), totals.end(), e.code,
                                       [](const OrderTime &t, uint16_t code) { return t.code < code; });
            if (it == totals.end() || it->code != e.code)
                it = totals.insert(it, OrderTime{e.code, 0, 0});
            it->count = static_cast<uint16_t>(it->count + e.count);
            it->milliseconds += e.milliseconds;
        }
    } catch (const std::bad_alloc &) {
        return kRcNoStorage;
    }
    return 0;
}

std::string StatisticsText(const ConsumerCounters &c)
{
    std::string out = "Begin listing of LBLS statistics:\n\n";
    char line[128];
    auto add = [&](const char *format, auto... values) {
        std::snprintf(line, sizeof line, format, values...);
        out += line;
    };
    add("Number of request blocks processed = %u;\n", c.blocks);
    add("Total time (milliseconds) to process request blocks = %u;\n", c.milliseconds);
    add("Number of orders processed = %u;\n", c.orders);
    add("Amount of shared memory consumed = %u;\n", c.sharedMemory);
    out += "\nOrder timing information\n\n";
    for (const OrderTime &t : c.totals) {
        add("\tOrder code %hu:\n", t.code);
        add("\t\t%u milliseconds to process %hu orders;\n", t.milliseconds, t.count);
        if (t.count != 0)
            add("\t\taverge processing time = %u milliseconds;\n", t.milliseconds / t.count);
    }
    out += "\n\nEnd listing of LBLS statistics.";
    return out;
}

APIRET LLsWriteStatistics(const std::string &file, const ConsumerCounters &c)
{
    std::FILE *f = kqz::cmn::OpenPrivateFile(file.c_str(), "we");
    if (!f)
        return 0;
    const std::string text = StatisticsText(c);
    (void)std::fwrite(text.data(), 1, text.size(), f);
    (void)std::fclose(f);
    return 0;
}

namespace {

LsSample Sum(const LsSample (&ring)[kRingSlots])
{
    LsSample s;
    for (const LsSample &x : ring) {
        s.blocks += x.blocks;
        s.milliseconds += x.milliseconds;
    }
    s.average = s.blocks ? s.milliseconds / s.blocks : 0;
    return s;
}

// Puts the sample into its ring; true when the ring has come round.
bool Put(LsDisplay &d, uint16_t ring, const LsSample &s)
{
    uint16_t &pos = d.positions[ring];
    if (pos >= kRingSlots)
        pos = 0;
    d.rings[ring][pos] = s;
    if (++pos < kRingSlots)
        return false;
    pos = 0;
    return true;
}

} // namespace

void AddTickSample(LsDisplay &d, uint32_t blocks, uint32_t milliseconds)
{
    d.blocksSinceStart += blocks;
    if (Put(d, kRingSeconds, LsSample{blocks, milliseconds, blocks ? milliseconds / blocks : 0}) &&
        Put(d, kRingMinutes, Sum(d.rings[kRingSeconds])))
        (void)Put(d, kRingHours, Sum(d.rings[kRingMinutes]));
}

uint32_t GraphSeconds(uint16_t timeScale)
{
    // 8 divisions of timeScale milliseconds each, rounded down to whole seconds.
    return static_cast<uint32_t>(timeScale ? timeScale : 250) * 8u / 1000u;
}

int32_t DefaultColour(LsColour element)
{
    static constexpr int32_t kDefaults[kColours] = {15, -1, -2, 2, 1, 2, 5};
    return element < kColours ? kDefaults[element] : -1;
}

bool ColourOfItem(uint16_t item, LsColour *element, int32_t *colour)
{
    for (size_t e = 0; e < kColours; ++e) {
        if (item <= kColourBases[e] || item > kColourBases[e] + kColourItems)
            continue;
        const uint16_t offset = static_cast<uint16_t>(item - kColourBases[e]);
        *element = static_cast<LsColour>(e);
        *colour = offset == kColourDefaultOffset ? DefaultColour(*element) : kMenuColours[offset - 2];
        return true;
    }
    return false;
}

namespace {

// The elements whose colours an element's menu greys: its own first.
std::span<const LsColour> MustDifferFrom(LsColour element)
{
    static constexpr LsColour kBackground[] = {kClrBackground}, kText[] = {kClrText, kClrBackground},
                              kGraph[] = {kClrGraph}, kTime[] = {kClrTimeLine, kClrGraph},
                              kBlock[] = {kClrBlockLine, kClrGraph}, kBusy[] = {kClrBusy, kClrIdle},
                              kIdle[] = {kClrIdle, kClrBusy};
    switch (element) {
    case kClrBackground: return kBackground;
    case kClrText: return kText;
    case kClrGraph: return kGraph;
    case kClrTimeLine: return kTime;
    case kClrBlockLine: return kBlock;
    case kClrBusy: return kBusy;
    default: return kIdle;
    }
}

} // namespace

bool ColourItemGreyed(const LsDisplay &d, uint16_t item)
{
    LsColour element = kClrBackground;
    int32_t colour = 0;
    if (!ColourOfItem(item, &element, &colour))
        return false;
    const std::span<const LsColour> others = MustDifferFrom(element);
    // The default item chooses no colour of its own: it is greyed only when
    // it would give the element a colour another one forbids.
    const bool isDefault = item == kColourBases[element] + kColourDefaultOffset;
    return std::any_of(others.begin() + (isDefault ? 1 : 0), others.end(),
                       [&](LsColour o) { return d.colours[o] == colour; });
}

void SetDisplayDefaults(LsDisplay &d)
{
    for (size_t e = 0; e < kColours; ++e)
        d.colours[e] = DefaultColour(static_cast<LsColour>(e));
    d.history = kRingSeconds;
    d.historyLabel = 41;
    d.historyItem = 614;
    d.timeScale = 1000;
    d.timeLabel = 35;
    d.timeItem = 610;
    d.countScale = 1;
    d.countLabel = 37;
    d.countItem = 604;
}

} // namespace kqz::llmn
