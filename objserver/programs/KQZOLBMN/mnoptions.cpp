// KQZOLBMN.INI: the monitor's colours, graph options, frame size, position and
// state, and whether the statistics window is paused.
//
// Lines are "key=value " in decimal, one key a line, keys 1 to 24 in order
// and the end line "99 ". The file is written only at the final close; a file
// without the end line was cut short, so only the frame's size, positions,
// state and the pause are taken from it and the rest keeps its defaults.
// Anyone may edit the file, so every value is checked against what the
// window can show: a line that does not parse is skipped, a value out of
// range keeps its default, and a graph option brings its own label and menu
// item (the file's label and item keys are written for the reader's sake and
// never trusted).
#include "mnwin.h"

#include "kqz/kqzroot.h"

#include "kqzsettings.h"

#include <map>
#include <vector>

namespace kqz::lbmn {
namespace {

constexpr int kEndKey = 99;

// The keys of the file.
enum Key : int {
    kKeyBackground = 1,
    kKeyText = 2,
    kKeyGraph = 3,
    kKeyResponse = 4,
    kKeyRequests = 5,
    kKeyPeriod = 6,
    kKeyResponseMs = 7,
    kKeyRequestsIncrement = 8,
    kKeyWidth = 9,
    kKeyHeight = 10,
    kKeyPeriodLabel = 11,
    kKeyPeriodItem = 12,
    kKeyResponseLabel = 13,
    kKeyResponseItem = 14,
    kKeyRequestsLabel = 15,
    kKeyRequestsItem = 16,
    kKeyState = 17,
    kKeyNormalX = 18,
    kKeyNormalY = 19,
    kKeyMinimisedX = 20,
    kKeyMinimisedY = 21,
    kKeyBusy = 22,
    kKeyIdle = 23,
    kKeyPaused = 24,
};

// The colour slot each colour key sets.
constexpr std::pair<int, uint16_t> kColourKeys[] = {
    {kKeyBackground, kClrBackground}, {kKeyText, kClrText}, {kKeyGraph, kClrGraph}, {kKeyResponse, kClrResponse},
    {kKeyRequests, kClrRequests},     {kKeyBusy, kClrBusy}, {kKeyIdle, kClrIdle}};

// A graph option's value with its label string and menu item.
struct Choice {
    uint16_t value, label, item;
};
constexpr Choice kPeriods[] = {{0, 41, 614}, {1, 42, 613}, {2, 43, 612}};
constexpr Choice kResponses[] = {{250, 34, 609}, {1000, 35, 610}, {2000, 36, 611}};
constexpr Choice kRequests[] = {{1, 37, 604}, {10, 38, 605}, {100, 39, 606}, {1000, 40, 607}};

template <size_t N>
const Choice *ByValue(const Choice (&table)[N], long value)
{
    for (const Choice &c : table)
        if (c.value == value)
            return &c;
    return nullptr;
}

template <size_t N>
const Choice *ByItem(const Choice (&table)[N], USHORT item)
{
    for (const Choice &c : table)
        if (c.item == item)
            return &c;
    return nullptr;
}

void Apply(const Choice &c, uint16_t &value, uint16_t &label, uint16_t &item)
{
    value = c.value;
    label = c.label;
    item = c.item;
}

bool ValidColour(long c)
{
    return c >= CLR_DEFAULT && c <= CLR_PALEGRAY;
}

template <typename T>
void Take(const std::map<int, long> &pairs, int key, T &out, long lo, long hi)
{
    auto it = pairs.find(key);
    if (it != pairs.end() && it->second >= lo && it->second <= hi)
        out = static_cast<T>(it->second);
}

template <size_t N>
void TakeChoice(const std::map<int, long> &pairs, int key, const Choice (&table)[N], uint16_t &value, uint16_t &label,
                uint16_t &item)
{
    auto it = pairs.find(key);
    if (it == pairs.end())
        return;
    if (const Choice *c = ByValue(table, it->second))
        Apply(*c, value, label, item);
}

} // namespace

LONG DefaultColour(uint16_t slot)
{
    static constexpr LONG kDefaults[kColourSlots] = {CLR_BLACK, CLR_PALEGRAY, CLR_WHITE, CLR_BLUE,
                                                     CLR_RED,   CLR_RED,      CLR_CYAN};
    return slot < kColourSlots ? kDefaults[slot] : CLR_BLACK;
}

MonitorOptions::MonitorOptions()
{
    for (uint16_t s = 0; s < kColourSlots; ++s)
        colours[s] = DefaultColour(s);
}

bool LbsGraphCommand(USHORT cmd, LBS_GRAPH_OPTIONS &g)
{
    if (const Choice *c = ByItem(kPeriods, cmd))
        Apply(*c, g.usPeriod, g.usPeriodLabel, g.usPeriodItem);
    else if (const Choice *r = ByItem(kResponses, cmd))
        Apply(*r, g.usTimeIncrement, g.usTimeLabel, g.usTimeItem);
    else if (const Choice *q = ByItem(kRequests, cmd))
        Apply(*q, g.usRequestIncrement, g.usRequestLabel, g.usRequestItem);
    else
        return false;
    return true;
}

bool LbsReadOptionsFile(const std::string &path, MonitorOptions &o)
{
    o = MonitorOptions{};
    std::map<int, long> p;
    if (!kqz::cmn::ReadNumberedSettings(path.c_str(), kEndKey, p))
        return false;
    Take(p, kKeyWidth, o.width, 0, INT16_MAX);
    Take(p, kKeyHeight, o.height, 0, INT16_MAX);
    Take(p, kKeyState, o.state, 0, 2);
    Take(p, kKeyNormalX, o.normalX, INT16_MIN, INT16_MAX);
    Take(p, kKeyNormalY, o.normalY, INT16_MIN, INT16_MAX);
    Take(p, kKeyMinimisedX, o.minimisedX, INT16_MIN, INT16_MAX);
    Take(p, kKeyMinimisedY, o.minimisedY, INT16_MIN, INT16_MAX);
    Take(p, kKeyPaused, o.paused, 0, 1);
    if (!p.count(kEndKey))
        return true;
    for (const auto &[key, slot] : kColourKeys) {
        auto it = p.find(key);
        if (it != p.end() && ValidColour(it->second))
            o.colours[slot] = it->second == CLR_DEFAULT ? DefaultColour(slot) : static_cast<LONG>(it->second);
    }
    LBS_GRAPH_OPTIONS &g = o.graph;
    TakeChoice(p, kKeyPeriod, kPeriods, g.usPeriod, g.usPeriodLabel, g.usPeriodItem);
    TakeChoice(p, kKeyResponseMs, kResponses, g.usTimeIncrement, g.usTimeLabel, g.usTimeItem);
    TakeChoice(p, kKeyRequestsIncrement, kRequests, g.usRequestIncrement, g.usRequestLabel, g.usRequestItem);
    return true;
}

bool LbsWriteOptionsFile(const std::string &path, const MonitorOptions &o)
{
    const LBS_GRAPH_OPTIONS &g = o.graph;
    const std::vector<long> values = {
        o.colours[kClrBackground],
        o.colours[kClrText],
        o.colours[kClrGraph],
        o.colours[kClrResponse],
        o.colours[kClrRequests],
        g.usPeriod,
        g.usTimeIncrement,
        g.usRequestIncrement,
        o.width,
        o.height,
        g.usPeriodLabel,
        g.usPeriodItem,
        g.usTimeLabel,
        g.usTimeItem,
        g.usRequestLabel,
        g.usRequestItem,
        o.state,
        o.normalX,
        o.normalY,
        o.minimisedX,
        o.minimisedY,
        o.colours[kClrBusy],
        o.colours[kClrIdle],
        o.paused,
    };
    return values.size() == kKeyPaused && kqz::cmn::WriteNumberedSettings(path.c_str(), values, kEndKey);
}

std::string LbsOptionsPath()
{
    return std::string(KqzRootDir()) + "/KQZOLBMN.INI";
}

} // namespace kqz::lbmn
