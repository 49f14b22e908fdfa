/*
 * The object-server monitor's windows: the command line, the main window, the
 * statistics window with its rings, graph and processor pie, and the options
 * file KQZOLBMN.INI under the root.
 *
 * What can be computed is computed by plain functions of numbers (the
 * command line, the statistics rings, the options file's codec, the layout,
 * the graph's points and the pie's wedges), so that their results can be
 * checked as numbers; the window procedures only apply them and draw.
 *
 * Everything here runs on the main window thread; the distributor and the
 * consumer reach the windows only by posted messages.
 */
#ifndef KQZ_MNWIN_H
#define KQZ_MNWIN_H

#include "kqz/win.h"
#include "kqzlbmn.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kqz::lbmn {

// ---- The command line --------------------------------------------------------

inline constexpr size_t kServerNameMax = 35; // the server name's characters
inline constexpr size_t kShortNameMax = 8;   // the short server name's
inline constexpr size_t kConfigIdMax = 16;   // the configuration id's
inline constexpr size_t kCredentialMax = 31; // a user id's or password's
inline constexpr const char *kNoCredential = "NULL";

struct MonitorCommandLine {
    std::string server;    // upper-cased
    std::string shortName; // after the last '.', upper-cased
    std::string configId;  // upper-cased
    std::string user = kNoCredential;
    std::string password = kNoCredential;
    bool verbose = false;
};

// A refused command line: the resource string its box shows and the program's
// return code; box 0 when the command line was taken.
struct CommandLineVerdict {
    ULONG box = 0;
    ULONG rc = 0;
};

inline constexpr ULONG kBoxNoArguments = 303, kBoxBadServerName = 302, kBoxBadOption = 309;
inline constexpr ULONG kRcBadArgument = 9874, kRcWindowSystem = 9893;

// argv[0] is the program; defaultConfig is the resource module's default
// configuration id.
CommandLineVerdict LbsParseCommandLine(int argc, const char *const *argv, const char *defaultConfig,
                                       MonitorCommandLine &out);

// ---- The statistics rings ------------------------------------------------------

// The rings of the parameter block: per second, per minute, per hour.
enum Ring : uint16_t { kRingSeconds = 0, kRingMinutes = 1, kRingHours = 2 };

// One tick's notice: the seconds entry, and a minutes (hours) entry when the
// seconds (minutes) ring has come round; the total grows by the requests.
void LbsAccumulateStatistics(LBS_PARENT_PARMS &parms, uint16_t requests, uint32_t totalMs);
// One timer tick: true when the graph is due to be redrawn (the counter then
// starts again).
bool LbsGraphTickDue(uint16_t period, uint16_t &ticks);

// ---- The display options and the options file --------------------------------

inline constexpr size_t kColourSlots = 7;
// Slot 0 text, 1 window and text background, 2 graph background, 3 requests
// line, 4 response-time line, 5 busy processor, 6 idle processor.
enum ColourSlot : uint16_t {
    kClrText = 0,
    kClrBackground = 1,
    kClrGraph = 2,
    kClrRequests = 3,
    kClrResponse = 4,
    kClrBusy = 5,
    kClrIdle = 6
};
LONG DefaultColour(uint16_t slot);

// Last 60 seconds, 1 second and 1 request a division.
inline constexpr LBS_GRAPH_OPTIONS kDefaultGraph = {0, 41, 614, 1000, 35, 610, 1, 37, 604};

// A menu command of the graph: its group's option set, else false.
bool LbsGraphCommand(USHORT cmd, LBS_GRAPH_OPTIONS &graph);

struct MonitorOptions {
    std::array<LONG, kColourSlots> colours{};
    LBS_GRAPH_OPTIONS graph = kDefaultGraph;
    int16_t width = 580, height = 430;
    int16_t normalX = 20, normalY = 20;
    int16_t minimisedX = 0, minimisedY = 0;
    uint16_t state = 0; // 0 normal, 1 minimised, 2 maximised
    uint16_t paused = 1;
    MonitorOptions();
};

// The file's one decoder and one encoder. Reading starts from the defaults; a
// file without its end line keeps only the size, positions, state and pause
// it holds. false when the file cannot be opened (reading: the defaults
// stay).
bool LbsReadOptionsFile(const std::string &path, MonitorOptions &options);
bool LbsWriteOptionsFile(const std::string &path, const MonitorOptions &options);
std::string LbsOptionsPath(); // KQZOLBMN.INI under the root

// ---- Layout and drawing ---------------------------------------------------------

// The desktop font's measures: average character width, line height
// (baseline extent + 3), x-height.
struct FontCell {
    LONG c = 7, L = 16, xHeight = 7;
};
inline LONG TextWidth(const FontCell &f, const std::string &s)
{
    return f.c * static_cast<LONG>(s.size());
}

struct LayoutInput {
    LONG width = 0, height = 0;
    bool minimised = false;
    LONG processorTitle = 0; // width of "Processor activity"
    LONG graphTitle = 0;     // width of the graph's title as shown
    LONG widestLabel = 0;    // the widest of the label strings
};

struct StatLayout {
    LONG K = 0;                                    // column width
    LONG processorTitleX = 0, graphTitleX = 0;     // titles, at y = H - L
    LONG left = 0, bottom = 0, right = 0, top = 0; // the graph
    LONG pieX = 0, pieY = 0, pieR = 0;
    LONG labelX = 0;            // X: the values' column
    std::array<LONG, 7> rows{}; // r0 ... r6
};
StatLayout LbsComputeLayout(const FontCell &font, const LayoutInput &in);

struct GraphPoint {
    LONG x, y;
};
struct GraphLines {
    bool labels = false; // the scale labels fit above the graph
    LONG top = 0;        // the graph's top after the labels
    LONG division = 0;   // d: one eighth of the graph's height
    std::string responseScale, requestsScale;
    std::vector<GraphPoint> requests, response; // 60 points each, newest first
};
// The graph's scale texts, ticks and points for the ring of the period.
GraphLines LbsGraphLines(const LBS_PARENT_PARMS &parms, LONG left, LONG bottom, LONG right, LONG top, LONG labelHeight);

struct Wedge {
    LONG start, sweep; // whole degrees
};
// The wedges of n slots; one full circle for one slot or none.
std::vector<Wedge> LbsPieWedges(size_t slots);

// ---- The processor table ------------------------------------------------------

enum ProcessorState : uint16_t { kIdle = 0, kBusy = 1, kEnded = 2, kNotStarted = 3, kStopped = 4 };
inline constexpr size_t kMaxProcessorSlots = 50;
inline constexpr ULONG kNoRoom = 4;

struct ProcessorSlot {
    uint32_t id = 0;
    uint16_t state = kNotStarted;
};

class LbsProcessorTable {
public:
    void SetCount(size_t n); // at most 50, every slot not started with id 0
    size_t Count() const { return slots_.size(); }
    const ProcessorSlot &Slot(size_t i) const { return slots_[i]; }
    // The slot holding the id, else the last free one (which takes the id):
    // its index, or -1 when there is no room.
    int SetStateOfId(uint32_t id, uint16_t state);
    void StopAll();

private:
    std::vector<ProcessorSlot> slots_;
};

LONG StateColour(uint16_t state, const std::array<LONG, kColourSlots> &colours);

// ---- Texts ----------------------------------------------------------------------

// A resource string of the block's module (empty when it has none).
std::string LbsLoadResString(const LBS_PARENT_PARMS *parms, ULONG id);
// A numbered message: the message files under the root, else the resource
// string for numbers below 2000, else string 111 with the number; at most
// 256 bytes, without a trailing line end.
// The insert, when given, takes the text's %1.
std::string LbsLoadMessageText(const LBS_PARENT_PARMS *parms, ULONG number, const char *insert = nullptr);

// ---- What the windows call of the engine ----------------------------------------

// The main program hands the windows the engine's entries; a test hands them
// its own, so that the windows run without a server behind them.
struct MonitorEngine {
    APIRET (*startDistributor)(LBS_PARENT_PARMS *parms) = nullptr; // starts the distributor thread
    void (*displayFatal)(LBS_PARENT_PARMS *parms) = nullptr;       // the start-up error's box, final close
    void (*freeInitComplete)(LBS_INIT_COMPLETE *block) = nullptr;
};
void LbsSetMonitorEngine(const MonitorEngine &engine);
// The queue the operator messages of the monitor's frame wait on.
void LbsSetOperatorQueue(HQUEUE queue);

// ---- The statistics window ---------------------------------------------------------

inline constexpr ULONG kIdStatusLine = 359, kIdMessages = 362, kIdDestager = 363, kIdPurger = 364, kIdMigrator = 365;
inline constexpr USHORT kCmdClosing = 2152, kCmdTerminate = 2151, kCmdPause = 4000, kCmdContinue = 4001;

BOOL LbsRegisterStatsWindow(HAB hab);

// The colour of a slot; when setting, value -3 restores its default and the
// window (when given) is redrawn.
LONG LbsGetOrSetColor(LBS_PARENT_PARMS *parms, HWND window, bool set, uint16_t slot, LONG value);

// Mode 1 reads the options file into the block and the colour slots, mode 2
// writes them (the frame's size and position first, in the normal state):
// 0, or 1 without a block or when the file cannot be written.
ULONG LLsGetorSetMonitorOptions(ULONG mode, LBS_PARENT_PARMS *parms);

// What the statistics window shows beyond its controls, for a test.
struct StatsView {
    const LbsProcessorTable *processors = nullptr;
    bool timer = false;        // timer 1 runs
    uint16_t ticks = 0;        // timer ticks since the last graph redraw
    uint32_t graphRedraws = 0; // graph redraws the timer asked for
    uint32_t paints = 0;       // paints of the window
    bool repaintDue = false;   // a change waits for the repaint timer
    bool registered = false;   // registered with the consumer
};
StatsView LbsStatsView(HWND stats);

// What a paint of the statistics window draws in each mode.
enum PaintMode : ULONG { kPaintAll = 0, kPaintSize = 1, kPaintGraph = 3, kPaintStatistics = 5, kPaintControls = 6 };
struct PaintPlan {
    bool fill = false, titles = false, labels = false, total = false, graph = false, pie = false, controls = false;
};
PaintPlan LbsPlanPaint(ULONG mode, bool minimised);

// ---- The main window ---------------------------------------------------------------

inline constexpr ULONG kFrameResources = 15;
BOOL LbsRegisterMainWindow(HAB hab);
// The frame (0 on failure) with its client and the statistics window.
HWND LbsCreateMainWindow(LBS_PARENT_PARMS *parms, const char *title, HWND *client);
// The fatal box of a number and the final close.
void LLsDisplayFatalMsgandQuit(LBS_PARENT_PARMS *parms, ULONG number);
void LbsSetHelpInstance(HWND help);
// Set at start; cleared by a confirmed close, the final close and a quit the
// program asked for.
bool LbsMonitorRunning();
void LbsSetMonitorRunning(bool running);
// The program's end code: 0, or the first fatal error's number.
ULONG LbsMonitorExitCode();
void LbsSetMonitorExitCode(ULONG code);

} // namespace kqz::lbmn

extern "C" {
MRESULT MainWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT StatsChildWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
}

#endif
