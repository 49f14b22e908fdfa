// The consumer's and the status window's insides that their tests reach:
// the order-code totals, the statistics file, the history rings, the INI
// file's defaults and the status window's pie and event list.
#ifndef KQZ_LLMN_CONSUMER_H
#define KQZ_LLMN_CONSUMER_H

#include "llmncons.h"

#include <span>
#include <string>
#include <vector>

namespace kqz::llmn {

constexpr const char *kSource = "KQZPLLCS";
constexpr APIRET kRcInternal = 7474, kRcNoStorage = 7449, kRcSemaphore = 7437, kRcThread = 7288;

// The consumer's counters: blocks and milliseconds since the last tick, orders
// and order-code totals (ascending codes) since the consumer started.
struct ConsumerCounters {
    uint32_t blocks = 0;
    uint32_t milliseconds = 0;
    uint32_t orders = 0;
    std::vector<OrderTime> totals;
    uint32_t sharedMemory = 0;
};

// Adds each entry's count and milliseconds to the total of its code, making a
// zeroed total in code order where none exists: 0 or 7449.
APIRET LLsAddOrderTimes(std::span<const OrderTime> entries, std::vector<OrderTime> &totals);
// The statistics file's text.
std::string StatisticsText(const ConsumerCounters &c);
// Rewrites the file; one that cannot be opened is skipped: 0 either way.
APIRET LLsWriteStatistics(const std::string &file, const ConsumerCounters &c);

// One tick of the history: a second sample, and minute and hour samples as the
// rings wrap.
void AddTickSample(LsDisplay &d, uint32_t blocks, uint32_t milliseconds);
// The graph's top-left label: seconds in 8 divisions of the time scale.
uint32_t GraphSeconds(uint16_t timeScale);
// Colours and scales to their defaults (INI keys 1-8, 11-16, 22, 23).
void SetDisplayDefaults(LsDisplay &d);

// The colour menus: an element's items are its base plus an offset, 1 for its
// default and 2 to 17 for the colours of kMenuColours; 601 resets them all.
constexpr uint16_t kCmdResetColours = 601;
constexpr uint16_t kColourBases[kColours] = {619, 719, 819, 919, 1919, 2919, 3919};
constexpr uint16_t kColourDefaultOffset = 1;
constexpr int32_t kMenuColours[] = {-2, -1, 1, 15, 2, 3, 4, 5, 6, 8, 9, 10, 11, 12, 13, 14};
constexpr uint16_t kColourItems = 1 + sizeof kMenuColours / sizeof kMenuColours[0];
// An element's default colour.
int32_t DefaultColour(LsColour element);
// The element and colour a colour item chooses; false for any other item.
bool ColourOfItem(uint16_t item, LsColour *element, int32_t *colour);
// Whether the item is greyed with the colours in use: the colour an element
// has, and those it must differ from (text from background, the lines from
// the graph background, busy from idle and back).
bool ColourItemGreyed(const LsDisplay &d, uint16_t item);

// The pie's wedges and the event list, as the status window keeps them.
enum WedgeState : uint16_t { kIdle = 0, kBusy = 1, kFailedState = 2, kUnknown = 3, kShutDown = 4 };
struct Wedge {
    uint32_t pid = 0;
    uint16_t state = kUnknown;
};
// The event list keeps the newest lines only.
constexpr size_t kEventLines = 100;
struct StatusView {
    const LsStatusStart *start = nullptr;
    std::vector<Wedge> wedges;
    std::vector<std::string> events; // the event list, newest first, at most kEventLines
    HWND distributor = 0;
    bool registered = false;
    bool accepting = false;
    bool timer = false;
    std::string status;      // the status line's text
    uint32_t paints = 0;     // paints of the window
    bool repaintDue = false; // a change waits for the repaint timer
};
// The status window's view (null for another window).
const StatusView *StatsWindowView(HWND hwnd);

} // namespace kqz::llmn

#endif
