// The statistics window ("Stats Window"): the client area of the monitor's
// main window.
//
// It reads the options, starts the distributor thread that brings the server
// up and, once the server is up, registers with the consumer as a monitor
// client; only then does the timer run. From then on the consumer's notices
// (window message 4097, freed here) move the processor pie, the program
// status lines and the statistics rings. Everything runs on the main thread;
// the distributor and the consumer reach the window only by posted messages.
#include "mnwin.h"

#include "kqzlbtrace.h"
#include "kqzli.h"
#include "kqzstor.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_queue.h"

#include <cstring>
#include <ctime>

namespace kqz::lbmn {
namespace {

// Drives the redraw of the graph: one tick a second, started by Timer and counted in Stats::ticks.
// The ids 1 and 2 are what WM_TIMER compares mp1 with, so they must differ.
constexpr ULONG kTimer = 1, kTimerMs = 1000;
// Notices come as fast as the processors turn busy and idle: what they change is painted at
// most this often, never once for each of them.
constexpr ULONG kRepaintTimer = 2, kRepaintMs = 250;
// The longest that LLsConnectToLBLS waits for the consumer's reply. It waits on the main thread,
// so the window neither paints nor answers messages meanwhile.
constexpr ULONG kRegistrationWaitMs = 10000;
constexpr size_t kRegistrationNameMax = 35;

// Resource strings.
constexpr ULONG kStrEmptyCaption = 11, kStrProcessorTitle = 27, kStrPerformance = 29, kStrResponseTitle = 32,
                kStrRequestsTitle = 33, kStrClosing = 46, kStrInitializing = 48, kStrAccepting = 54, kStrRejecting = 55,
                kStrRejectingStage = 56, kStrPausedAt = 69, kStrCleared = 70, kStrEnabled = 363, kStrDisabled = 364,
                kStrActive = 365, kStrNoThread = 359;
// The period titles follow string 22 ("(last 60 seconds)").
constexpr ULONG kStrPeriodTitle = 22;
// Labels of the block, in its order: server, destager, migrator, purger status,
// requests processed, messages, server started on.
constexpr ULONG kLabelIds[LBS_STATLABELS] = {26, 362, 361, 360, 31, 44, 346};
// Measured by Layout for the widest label and not drawn from here; the order does not matter,
// since just the maximum is kept.
constexpr ULONG kLabelWidthIds[] = {26, 28, 30, 31, 362, 361, 360};
// Registration failures.
constexpr ULONG kMsgNotReached = 7264, kMsgRefused = 7265, kMsgFailed = 7266;
// The code LLsConnectToLBLS returns when IsoAllocMsg gives no message; InitComplete shows it as a
// number in the text of kMsgFailed.
constexpr ULONG kRcAllocation = 7449;

// Menu items.
constexpr USHORT kItemGraph = 616, kItemOptions = 2037, kItemAccept = 2050, kItemReject = 2150, kItemLoadVolume = 2018,
                 kItemMigratorEnable = 2022, kItemPurgerEnable = 2028, kItemDestagerEnable = 2025;

// The whole state of the window. WM_CREATE resets it by assigning Stats{}, so a new field needs a
// default here, and anything that must be released has to be released before that assignment.
struct Stats {
    // Null until LBSOPCODE_INITIALIZE brings the block. The window keeps the pointer and does not
    // free it, so the block must outlive the window's use of it.
    LBS_PARENT_PARMS *p = nullptr;
    HWND hwnd = 0;
    HAB hab = 0;
    HWND status = 0, messages = 0, destager = 0, migrator = 0, purger = 0;
    LbsProcessorTable table;
    StatLayout layout;
    LONG cx = 0, cy = 0;
    uint16_t ticks = 0;
    uint32_t graphRedraws = 0;
    uint32_t paints = 0;
    // Says whether kTimer is running, so that Timer can be called again with the same value to no
    // effect.
    bool timer = false;
    // True from the first unpainted change until kRepaintTimer ticks; changes in between add
    // nothing.
    bool repaintDue = false;
    // Keeps a second LBSOPCODE_INITIALIZE from starting a second distributor. It is set before the
    // start is tried, so a failed start is not repeated either.
    bool distributorStarted = false;
    // The connection, the endpoint and the session are opened in this order and closed in reverse.
    // Outside LLsConnectToLBLS a session that is not null also means "registered": Command and
    // LbsStatsView read it that way.
    ISOCONNECTION *conn = nullptr;
    ISOSERVER *endpoint = nullptr;
    ISOSESSION *session = nullptr;
    std::string name;
};

// One statistics window a process, as the monitor has one.
Stats g_stats;
// Kept outside Stats, so the colours survive the reset at WM_CREATE. The index is the colour slot.
std::array<LONG, kColourSlots> g_colours = MonitorOptions{}.colours;
// The calls into the rest of the monitor. Each one is tested before use, because it may not have
// been set.
MonitorEngine g_engine;
HQUEUE g_operatorQueue = 0;
const FontCell kFont;

void Trace(const char *what, long number)
{
    if (lLBSTrace)
        (void)XLBSTrace(LBS_TRACE_DATA, what, static_cast<int32_t>(number));
}

std::string Str(ULONG id)
{
    return LbsLoadResString(g_stats.p, id);
}

void Now(char (&out)[LBS_TIME_TEXT_LEN])
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    (void)localtime_r(&now, &tm);
    (void)std::strftime(out, sizeof out, "%c", &tm);
}

// The menu belongs to the frame, not to this window. Before the block has arrived the result is 0,
// and SetAttr then does nothing.
HWND Menu()
{
    return g_stats.p ? WinWindowFromID(g_stats.p->hwndFrame, FID_MENU) : 0;
}

// MM_SETITEMATTR takes a mask and a value: the mask names the one attribute to change, and the
// value is that attribute to set it or 0 to clear it. TRUE has the submenus searched as well,
// where most commands live.
void SetAttr(USHORT item, USHORT attr, bool on)
{
    if (HWND m = Menu())
        (void)WinSendMsg(m, MM_SETITEMATTR, MPFROM2SHORT(item, TRUE), MPFROM2SHORT(attr, on ? attr : 0));
}

void Enable(USHORT item, bool on)
{
    SetAttr(item, MIA_DISABLED, !on);
}

void SetLine(HWND control, ULONG stringId)
{
    if (control)
        (void)WinSetWindowText(control, Str(stringId).c_str());
}

// Marks the whole window as invalid and paints nothing itself; the drawing happens when WM_PAINT
// arrives.
void Redraw()
{
    if (g_stats.hwnd)
        (void)WinInvalidateRect(g_stats.hwnd, nullptr, FALSE);
}

// What a notice changed is painted by the repaint timer's next tick.
void Changed()
{
    Stats &s = g_stats;
    // The running timer is left alone. Starting it afresh at each change would push the paint back
    // for as long as notices kept coming. Changes at 0, 40 and 200 ms thus share one repaint at
    // about 250 ms.
    if (!s.hwnd || s.repaintDue)
        return;
    s.repaintDue = WinStartTimer(s.hab, s.hwnd, kRepaintTimer, kRepaintMs) != 0;
    // Without a timer no tick would come to paint the change, so the window is invalidated at
    // once.
    if (!s.repaintDue)
        Redraw();
}

void Repaint()
{
    // PM timers repeat until they are stopped, so the first tick ends this one. Clearing the flag
    // lets the next change start it again.
    Stats &s = g_stats;
    (void)WinStopTimer(s.hab, s.hwnd, kRepaintTimer);
    s.repaintDue = false;
    Redraw();
}

void Timer(bool on)
{
    if (on == g_stats.timer)
        return;
    if (on)
        (void)WinStartTimer(g_stats.hab, g_stats.hwnd, kTimer, kTimerMs);
    else
        (void)WinStopTimer(g_stats.hab, g_stats.hwnd, kTimer);
    g_stats.timer = on;
}

// ---- Layout and drawing ---------------------------------------------------------

std::string GraphTitle(const LBS_PARENT_PARMS &p)
{
    // While paused, the title shows when the pause began instead of the period.
    if (p.sPaused)
        return Str(kStrPausedAt) + p.szPauseTime;
    // The period is an offset from string 22: period 0 gives string 22, period 1 gives string 23.
    // A period outside the rings falls back to 22 rather than running on into unrelated strings.
    return Str(kStrPerformance) + Str(kStrPeriodTitle + (p.graph.usPeriod < LBS_RINGS ? p.graph.usPeriod : 0));
}

// Needs the block: it is read here without a test, so callers make sure that g_stats.p is set.
StatLayout Layout(LONG width, LONG height)
{
    const LBS_PARENT_PARMS &p = *g_stats.p;
    LayoutInput in;
    in.width = width;
    in.height = height;
    // usWindowState is 0 for normal, 1 for minimised and 2 for maximised.
    in.minimised = p.usWindowState == 1;
    in.processorTitle = TextWidth(kFont, Str(kStrProcessorTitle));
    // The pause time is reckoned at kFont.c for each character instead of being measured: a time
    // of 24 characters adds 24 * kFont.c to the width of its heading.
    in.graphTitle = p.sPaused ? TextWidth(kFont, Str(kStrPausedAt)) + kFont.c * static_cast<LONG>(strlen(p.szPauseTime))
                              : TextWidth(kFont, GraphTitle(p));
    for (ULONG id : kLabelWidthIds)
        in.widestLabel = std::max(in.widestLabel, TextWidth(kFont, Str(id)));
    return LbsComputeLayout(kFont, in);
}

void LbsFillWindow(HPS hps, const RECTL &r, LONG colour)
{
    (void)WinFillRect(hps, &r, colour);
}

// Text at x, y lifted by the sizing border, on the given background.
void LbsDrawText(HPS hps, LONG x, LONG y, LONG back, LONG fore, const std::string &text)
{
    const POINTL at{x, y + WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER)};
    (void)GpiSetBackColor(hps, back);
    (void)GpiSetColor(hps, fore);
    (void)GpiCharStringAt(hps, &at, static_cast<LONG>(text.size()), text.c_str());
}

void Line(HPS hps, LONG x0, LONG y0, LONG x1, LONG y1)
{
    const POINTL a{x0, y0}, b{x1, y1};
    (void)GpiMove(hps, &a);
    (void)GpiLine(hps, &b);
}

// The arc parameters turn the unit circle by 45 degrees and widen it by the
// square root of 2, as the pie has always been drawn.
void DrawWedge(HPS hps, const StatLayout &l, const Wedge &w, LONG colour)
{
    // In the order p, q, r, s: the point (1, 0) goes to (1, 1), which is 45 degrees round and 1.41
    // away from the centre. A pieR of 10 therefore draws a circle of radius 14 or so.
    static const ARCPARAMS kArc{1, 1, -1, 1};
    (void)GpiSetArcParams(hps, &kArc);
    const POINTL centre{l.pieX, l.pieY};
    const FIXED radius = MAKEFIXED(l.pieR, 0);
    // A whole circle is drawn without the two lines to the centre; on the path below, a wedge of
    // 360 degrees would show a spoke.
    if (w.sweep >= 360) {
        (void)GpiMove(hps, &centre);
        (void)GpiSetColor(hps, colour);
        (void)GpiFullArc(hps, DRO_FILL, radius);
        (void)GpiSetColor(hps, CLR_BLACK);
        (void)GpiFullArc(hps, DRO_OUTLINE, radius);
        return;
    }
    // Two passes over the same path: the first fills it in the colour, the second draws the black
    // edge on top. In the other order the fill would cover the inner half of the edge.
    // GpiPartialArc joins the centre to the start of the arc, and the line after it closes the
    // wedge.
    for (const bool outline : {false, true}) {
        (void)GpiSetColor(hps, outline ? CLR_BLACK : colour);
        (void)GpiMove(hps, &centre);
        if (!outline)
            (void)GpiBeginArea(hps, BA_BOUNDARY);
        (void)GpiPartialArc(hps, &centre, radius, MAKEFIXED(w.start, 0), MAKEFIXED(w.sweep, 0));
        (void)GpiLine(hps, &centre);
        if (!outline)
            (void)GpiEndArea(hps);
    }
}

void LbsDrawProcessorPie(HPS hps, const StatLayout &l)
{
    const LbsProcessorTable &t = g_stats.table;
    const std::vector<Wedge> wedges = LbsPieWedges(t.Count());
    // A wedge with no slot behind it takes the colour of kNotStarted, so the table is not read
    // past its end.
    for (size_t i = 0; i < wedges.size(); ++i)
        DrawWedge(hps, l, wedges[i], StateColour(t.Count() > i ? t.Slot(i).state : uint16_t{kNotStarted}, g_colours));
}

void LbsDrawPerformanceGraph(HPS hps, const StatLayout &l)
{
    const GraphLines g = LbsGraphLines(*g_stats.p, l.left, l.bottom, l.right, l.top, kFont.xHeight);
    // Without points there is neither frame nor scale; the area keeps the background it was filled
    // with.
    if (g.requests.empty())
        return;
    // From here on the upper edge is the one LbsGraphLines returned, not the l.top it was given.
    const LONG top = g.top;
    (void)GpiSetColor(hps, CLR_BLACK);
    // The frame lies one pel outside the graph's area, so that the fill that follows does not wipe
    // it out.
    const POINTL outer0{l.left - 1, l.bottom - 1}, outer1{l.right + 1, top + 1};
    (void)GpiMove(hps, &outer0);
    (void)GpiBox(hps, DRO_OUTLINE, &outer1, 0, 0);
    const RECTL inside{l.left, l.bottom, l.right - 1, top};
    (void)WinFillRect(hps, &inside, g_colours[kClrGraph]);
    const LONG back = g_colours[kClrBackground];
    if (g.labels) {
        LbsDrawText(hps, l.left, top + 3, back, g_colours[kClrResponse], g.responseScale);
        // Right-aligned: the text starts its own width to the left of the graph's right edge,
        // while the response scale starts at the left edge.
        LbsDrawText(hps, l.right - TextWidth(kFont, g.requestsScale), top + 3, back, g_colours[kClrRequests],
                    g.requestsScale);
    }
    // Scale marks, for a graph more than 7 pels high. With bottom 100, division 20 and top 165
    // they stand at 120, 140 and 160. The test of the division belongs to the loop's condition:
    // with a division of 0, y would stay below top for ever.
    if (top - l.bottom > 7)
        for (LONG y = l.bottom + g.division; g.division > 0 && y < top; y += g.division) {
            (void)GpiSetColor(hps, g_colours[kClrResponse]);
            Line(hps, l.left, y, l.left - 4, y);
            (void)GpiSetColor(hps, g_colours[kClrRequests]);
            Line(hps, l.right, y, l.right + 4, y);
        }
    // The response line is drawn last and so lies on top where the two cross.
    for (const auto &[points, slot] : {std::pair{&g.requests, kClrRequests}, std::pair{&g.response, kClrResponse}}) {
        (void)GpiSetColor(hps, g_colours[slot]);
        // Both lines set out from the lower right corner, so the first GpiLine joins that corner
        // to the first point.
        const POINTL start{l.right, l.bottom};
        (void)GpiMove(hps, &start);
        for (const GraphPoint &pt : *points) {
            const POINTL to{pt.x, pt.y};
            (void)GpiLine(hps, &to);
        }
    }
}

void MoveControls(const StatLayout &l)
{
    // Window coordinates grow upwards from the lower left corner. The message list starts 4 * L
    // below row 6 and is 4 * L high, so it hangs under its label: with rows[6] at 100 and L at 16
    // it reaches from 36 to 100. Rows 4 and 5 hold painted text and have no control.
    const LONG c = kFont.c, L = kFont.L;
    const struct {
        HWND h;
        LONG x, y, cx, cy;
    } places[] = {
        {g_stats.status, l.labelX, l.rows[0], 40 * c, L},
        {g_stats.messages, l.labelX - 20 * c, l.rows[6] - 4 * L, 80 * c, 4 * L},
        {g_stats.destager, l.labelX, l.rows[1], 40 * c, L},
        {g_stats.migrator, l.labelX, l.rows[2], 40 * c, L},
        {g_stats.purger, l.labelX, l.rows[3], 40 * c, L},
    };
    // Handles are 0 until LbsCreateStatControls has run, and those places are skipped.
    for (const auto &pl : places)
        if (pl.h)
            (void)WinSetWindowPos(pl.h, HWND_TOP, pl.x, pl.y, pl.cx, pl.cy,
                                  SWP_MOVE | SWP_SIZE | SWP_SHOW | SWP_ACTIVATE);
}

// Mode kPaintSize lays the window out for its size (the controls move with
// it); every other mode paints what LbsPlanPaint says of it.
void LLsPaintOrSizeStatWindow(ULONG mode)
{
    if (mode == kPaintSize) {
        // WM_SIZE can arrive before the block does. The size is already in cx and cy by then, and
        // Initialize lays the window out from it.
        if (g_stats.p) {
            g_stats.layout = Layout(g_stats.cx, g_stats.cy);
            MoveControls(g_stats.layout);
        }
        return;
    }
    RECTL r{};
    // Each return below this point has to pass through WinEndPaint, which validates the region and
    // gives the presentation space back; otherwise WM_PAINT would keep coming.
    const HPS hps = WinBeginPaint(g_stats.hwnd, 0, &r);
    if (!hps)
        return;
    ++g_stats.paints;
    // Before the block arrives there are no labels and no options, so just the background is
    // painted.
    if (!g_stats.p) {
        LbsFillWindow(hps, r, g_colours[kClrBackground]);
        (void)WinEndPaint(hps);
        return;
    }
    const LBS_PARENT_PARMS &p = *g_stats.p;
    const bool minimised = p.usWindowState == 1;
    const PaintPlan plan = LbsPlanPaint(mode, minimised);
    const StatLayout l = Layout(r.xRight - r.xLeft, r.yTop - r.yBottom);
    g_stats.layout = l;
    const LONG back = g_colours[kClrBackground], fore = g_colours[kClrText];
    const LONG c = kFont.c, L = kFont.L, H = r.yTop - r.yBottom;
    if (plan.fill)
        LbsFillWindow(hps, r, back);
    if (plan.titles) {
        LbsDrawText(hps, l.processorTitleX, H - L, back, fore, Str(kStrProcessorTitle));
        LbsDrawText(hps, l.graphTitleX, H - L, back, fore, GraphTitle(p));
        LbsDrawText(hps, l.left, l.bottom - L, back, g_colours[kClrResponse], Str(kStrResponseTitle));
        const std::string requests = Str(kStrRequestsTitle);
        // The requests title is right-aligned but keeps two characters clear of the response
        // title. With left 10, a response title of 80 and c of 8 it starts at 106 or further
        // right: right edge 300 and width 120 give 180, whereas right edge 200 would give 80 and
        // is moved to 106.
        LbsDrawText(
            hps,
            std::max(l.left + TextWidth(kFont, Str(kStrResponseTitle)) + 2 * c, l.right - TextWidth(kFont, requests)),
            l.bottom - L, back, g_colours[kClrRequests], requests);
    }
    if (plan.labels) {
        for (size_t i = 0; i < 4; ++i)
            LbsDrawText(hps, 2 * c, l.rows[i], back, fore, p.aszLabels[i]);
        LbsDrawText(hps, 2 * c, l.rows[4], back, fore, p.aszLabels[4]);
        // Labels 5 and 6 swap rows: the messages label goes to row 6, directly above the list, and
        // the start time goes to row 5.
        LbsDrawText(hps, 2 * c, l.rows[6], back, fore, p.aszLabels[5]);
        LbsDrawText(hps, l.labelX, l.rows[5], back, fore, std::string(p.aszLabels[6]) + " " + p.szStartTime);
    }
    if (plan.controls)
        MoveControls(l);
    if (plan.total)
        LbsDrawText(hps, l.labelX, l.rows[4], back, fore, std::to_string(p.ulTotalRequests));
    if (plan.pie)
        LbsDrawProcessorPie(hps, l);
    if (plan.graph)
        LbsDrawPerformanceGraph(hps, l);
    (void)WinEndPaint(hps);
}

// ---- The options ---------------------------------------------------------------

void LoadLabels(LBS_PARENT_PARMS &p)
{
    // The order of kLabelIds fixes which label the paint code finds at each index. A text too long
    // for its field is cut off and still ends in a null.
    for (size_t i = 0; i < LBS_STATLABELS; ++i)
        std::snprintf(p.aszLabels[i], sizeof p.aszLabels[i], "%s", LbsLoadResString(&p, kLabelIds[i]).c_str());
}

// ---- The consumer registration ----------------------------------------------------

void LLsCloseDownStats()
{
    // Copes with any part of the registration being open and clears what it closes, so it may be
    // called repeatedly: a failed registration, kCmdTerminate, WM_DESTROY and WM_CREATE all call
    // it.
    Stats &s = g_stats;
    if (s.session)
        (void)IsoEndClient(s.conn, s.session);
    if (s.endpoint)
        (void)IsoEndServer(s.conn, s.endpoint);
    if (s.conn)
        (void)IsoDisconnect(s.conn);
    s.session = nullptr;
    s.endpoint = nullptr;
    s.conn = nullptr;
}

// Registers the window with "<server>CONS": 0 and the most processors, or a
// code (9032 when the consumer refused).
APIRET LLsConnectToLBLS(uint16_t &maxProcessors)
{
    Stats &s = g_stats;
    const LBS_PARENT_PARMS &p = *s.p;
    // Nothing is open yet at this point, so the error is returned directly and not through fail.
    APIRET rc = kqz::li::LocalRegistrationName(p.szShortServerName, kRegistrationNameMax, s.name);
    if (rc != NO_ERROR)
        return rc;
    // Closes whatever has been opened so far and passes the code on, so that a failure at any
    // later step leaves no half-made registration behind.
    const auto fail = [](APIRET code) {
        LLsCloseDownStats();
        return code;
    };
    if ((rc = IsoConnect(s.name.c_str(), &s.conn)) != NO_ERROR)
        return fail(rc);
    // The endpoint ties the registration name to this window: what arrives for it is posted as
    // LBS_WM_ISOLATOR. It must exist before the consumer is told the name, because notices may
    // follow as soon as the consumer accepts.
    if ((rc = IsoInitServer(s.conn, s.name.c_str(), s.hwnd, LBS_WM_ISOLATOR, ISO_EP_WINDOW, 0, 0, 0, &s.endpoint)) !=
        NO_ERROR)
        return fail(rc);
    // A consumer the network table lacks is entered with the server's own
    // identification (the public endpoint's, under the full name) when that
    // names a partner; one of this machine is reached without an entry. A
    // server this machine offers to others ("LOCAL TCPIP - port") has an
    // entry that names no partner: a remote entry made of it would be refused.
    char type = 0, netId[ISO_NETID_LEN] = {}, parm[ISO_NETPARM_LEN] = {};
    // A short server name of ABC gives the consumer ABCCONS.
    const std::string consumer = std::string(p.szShortServerName) + "CONS";
    // With null outputs this merely asks whether there is an entry. An error other than "not in
    // the table" ends the registration.
    rc = IsoGetNetID(s.conn, consumer.c_str(), nullptr, nullptr, nullptr);
    if (rc == ISO_RC_NOT_IN_TABLE)
        rc = IsoGetNetID(s.conn, p.szServerName, &type, netId, parm) == NO_ERROR && netId[0] != '\0'
                 ? IsoCreateNetServer(s.conn, consumer.c_str(), type, netId, parm, nullptr)
                 : NO_ERROR;
    if (rc != NO_ERROR)
        return fail(rc);
    if ((rc = IsoInitClient(s.conn, consumer.c_str(), 0, 0, 0, 0, &s.session)) != NO_ERROR)
        return fail(rc);
    LBS_MONITOR_FIELDS f{};
    f.usOpcode = LBSOPCODE_MONITOR_CONNECT;
    std::snprintf(f.szName, sizeof f.szName, "%s", s.name.c_str());
    // A window of this machine is reached by its handle; its network entry,
    // when it has one, goes along for the consumer's table.
    if (IsoGetNetID(s.conn, s.name.c_str(), &type, netId, parm) == NO_ERROR) {
        f.chNetType = type;
        std::snprintf(f.szNetId, sizeof f.szNetId, "%s", netId);
        std::snprintf(f.szNetId2, sizeof f.szNetId2, "%s", parm);
    }
    f.fWindow = 1;
    f.hwnd = s.hwnd;
    // A message that was sent is no longer this code's to free; it is released here just when
    // IsoSend fails.
    void *m = IsoAllocMsg(s.session, LBS_CTLMSG_CODE, LBS_MONITOR_MSG_SIZE);
    if (!m)
        return fail(kRcAllocation);
    LbsEncodeMonitorMsg(m, &f);
    if ((rc = IsoSend(s.session, 0, LBS_MONITOR_MSG_SIZE, m, ISO_SEND_WHOLE)) != NO_ERROR) {
        (void)IsoFreeMsg(s.session, m);
        return fail(rc);
    }
    void *reply = nullptr;
    ULONG cb = 0;
    if ((rc = IsoReceive(s.session, kRegistrationWaitMs, &reply, &cb, nullptr)) != NO_ERROR)
        return fail(rc);
    LBS_MONITOR_FIELDS answer{};
    // The reply must both decode and carry the accepting opcode. It is freed after that, whichever
    // way the test came out.
    const bool accepted =
        LbsDecodeMonitorMsg(reply, cb, &answer) == NO_ERROR && answer.usOpcode == LBSOPCODE_MONITOR_ACCEPTED;
    (void)IsoFreeMsg(s.session, reply);
    // A refusal, an unreadable reply and an unexpected opcode all share this code, which
    // InitComplete turns into kMsgRefused.
    if (!accepted)
        return fail(ISO_RC_NOT_IN_TABLE);
    // The caller's value is changed on success alone.
    maxProcessors = answer.usMaxProcessors;
    return NO_ERROR;
}

// ---- Messages --------------------------------------------------------------------

// The status line, the message list and the three program lines, and the menu's
// checks of the graph's period and increments.
void LbsCreateStatControls(const LBS_PARENT_PARMS &p)
{
    Stats &s = g_stats;
    const LONG c = kFont.c, L = kFont.L;
    // The table points at the handles in Stats, so the loop can fill them in. A control that
    // already has a handle is not created again when LBSOPCODE_INITIALIZE comes twice.
    const struct {
        HWND *h;
        ULONG id;
        const char *cls;
        ULONG style;
        LONG cx, cy;
    } controls[] = {
        {&s.status, kIdStatusLine, WC_STATIC, SS_TEXT, 40 * c, L},
        {&s.messages, kIdMessages, WC_LISTBOX, 0, 80 * c, 4 * L},
        {&s.destager, kIdDestager, WC_STATIC, SS_TEXT, 40 * c, L},
        {&s.migrator, kIdMigrator, WC_STATIC, SS_TEXT, 40 * c, L},
        {&s.purger, kIdPurger, WC_STATIC, SS_TEXT, 40 * c, L},
    };
    // Outside the window until the first layout places them.
    for (const auto &ctl : controls)
        if (!*ctl.h)
            *ctl.h = WinCreateWindow(s.hwnd, ctl.cls, "", WS_VISIBLE | ctl.style, -1000, -1000, ctl.cx, ctl.cy, s.hwnd,
                                     HWND_TOP, ctl.id, nullptr, nullptr);
    // Sets the checks for the options just read; from then on Command moves them.
    for (USHORT item : {p.graph.usPeriodItem, p.graph.usTimeItem, p.graph.usRequestItem})
        SetAttr(item, MIA_CHECKED, true);
}

void Initialize(LBS_PARENT_PARMS *parms)
{
    Stats &s = g_stats;
    if (!parms)
        return;
    // The block and the options come first: the menu needs the pause flag, the controls need the
    // graph items, and the frame needs its saved size and state.
    s.p = parms;
    (void)LLsGetorSetMonitorOptions(1, parms);
    // These stay disabled while the server is starting. InitComplete enables the ones that make
    // sense once it is up.
    for (USHORT item : {kItemGraph, kItemOptions, kItemAccept, kItemReject, kItemLoadVolume, kItemMigratorEnable,
                        kItemPurgerEnable, kItemDestagerEnable})
        Enable(item, false);
    Enable(kCmdContinue, parms->sPaused != 0);
    Enable(kCmdPause, parms->sPaused == 0);

    LbsCreateStatControls(*parms);
    SetLine(s.status, kStrInitializing);
    // One slot stands in until the consumer has told the real number of processors.
    s.table.SetCount(1);

    if (parms->hwndFrame) {
        // The normal state adds no flag, so the frame simply takes the saved size.
        const ULONG state = parms->usWindowState == 1 ? SWP_MINIMIZE : parms->usWindowState == 2 ? SWP_MAXIMIZE : 0;
        (void)WinSetWindowPos(parms->hwndFrame, HWND_TOP, 0, 0, parms->asFrameSize[0], parms->asFrameSize[1],
                              SWP_SIZE | SWP_SHOW | SWP_ACTIVATE | SWP_ZORDER | state);
    }
    MoveControls(Layout(s.cx, s.cy));
    Redraw();
    if (s.distributorStarted)
        return;
    s.distributorStarted = true;
    // Without a distributor no server will come up, so a missing hook is as fatal as a failed
    // start.
    if (!g_engine.startDistributor || g_engine.startDistributor(parms) != NO_ERROR)
        LLsDisplayFatalMsgandQuit(parms, kStrNoThread);
}

void InitComplete(HWND distributor, LBS_INIT_COMPLETE *block)
{
    Stats &s = g_stats;
    // Freed before anything else, because several returns follow. Nothing below reads the block.
    if (block && g_engine.freeInitComplete)
        g_engine.freeInitComplete(block);
    if (!s.p)
        return;
    LBS_PARENT_PARMS &p = *s.p;
    // Kept even when the monitor is closing, since it is the address for every later order to the
    // distributor.
    p.hwndDistr = distributor;
    if (p.bTerminating) {
        // Closed while the server started: it stops now that it can be told.
        if (distributor)
            (void)WinPostMsg(distributor, WM_CLOSE, MPVOID, MPVOID);
        return;
    }
    // Only Reject is enabled here, as the server is told to accept requests before the window
    // registers. The remaining items wait for the registration.
    Enable(kItemReject, true);
    if (distributor)
        (void)WinPostMsg(distributor, LBSOPCODE_ENABLE, MPVOID, MPVOID);
    uint16_t most = 0;
    const APIRET rc = LLsConnectToLBLS(most);
    if (rc != NO_ERROR) {
        Trace("LLsConnectToLBLS", static_cast<long>(rc));
        const std::string code = std::to_string(rc);
        // 9005 and 9030 are reported as "not reached" and a refusal as "refused". Anything else is
        // a general failure, the one text that gets the code inserted.
        const ULONG number = rc == 9005 || rc == 9030    ? kMsgNotReached
                             : rc == ISO_RC_NOT_IN_TABLE ? kMsgRefused
                                                         : kMsgFailed;
        const std::string text = LbsLoadMessageText(&p, number, number == kMsgFailed ? code.c_str() : nullptr);
        (void)WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text.c_str(), Str(kStrEmptyCaption).c_str(), number,
                            MB_CANCEL | MB_ERROR);
        // Posted rather than sent, so this handler returns before the frame starts to close.
        if (p.hwndFrame)
            (void)WinPostMsg(p.hwndFrame, WM_CLOSE, MPVOID, MPVOID);
        return;
    }
    // The consumer's number is cut to kMaxProcessorSlots, so a larger one cannot make the table
    // outgrow its limit.
    s.table.SetCount(std::min<size_t>(most, kMaxProcessorSlots));
    SetLine(s.status, kStrAccepting);
    // The rings begin empty at the registration. ulTotalRequests is not reset here.
    std::memset(p.aStats, 0, sizeof p.aStats);
    std::memset(p.ausRingPos, 0, sizeof p.ausRingPos);
    s.ticks = 0;
    for (USHORT item : {kItemGraph, kItemLoadVolume, kItemOptions})
        Enable(item, true);
    for (HWND line : {s.destager, s.migrator, s.purger})
        SetLine(line, kStrEnabled);
    // When the options were saved in a paused state the timer stays off, and Continue starts it
    // later.
    if (!p.sPaused)
        Timer(true);
    MoveControls(Layout(s.cx, s.cy));
    Redraw();
}

void LbsAddOperatorMessage(const char *text)
{
    Stats &s = g_stats;
    if (!s.messages || !text)
        return;
    // A limit of 0 means that the list may grow without end.
    const LONG limit = s.p && s.p->usMessageListLimit ? s.p->usMessageListLimit : 0;
    const LONG count = LONGFROMMR(WinSendMsg(s.messages, LM_QUERYITEMCOUNT, MPVOID, MPVOID));
    // Makes room before the insertion. New messages go in at index 0, so with a limit of 5 and 5
    // entries, index 4 is the oldest and goes. The list box keeps its own copy of the text, so the
    // caller can free the one it passed.
    if (limit > 0 && count >= limit)
        (void)WinSendMsg(s.messages, LM_DELETEITEM, MPFROMSHORT(limit - 1), MPVOID);
    (void)WinSendMsg(s.messages, LM_INSERTITEM, MPFROMSHORT(0), MPFROMP(text));
    (void)WinSendMsg(s.messages, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
}

void SetProcessor(uint32_t id, uint16_t state)
{
    // An id without a slot is traced and otherwise ignored.
    if (g_stats.table.SetStateOfId(id, state) < 0)
        Trace("no slot for processor", static_cast<long>(id));
    Changed();
}

// Reads the message without freeing it; Proc does that afterwards. It relies on Proc having
// checked that the block is there.
void Notice(const void *msg, ULONG cb)
{
    Stats &s = g_stats;
    LBS_NOTICE_FIELDS n{};
    if (LbsDecodeMonitorNotice(msg, cb, &n) != NO_ERROR) {
        Trace("notice of a wrong size", static_cast<long>(cb));
        return;
    }
    LBS_PARENT_PARMS &p = *s.p;
    const uint16_t op = n.ctl.usOpcode;
    switch (op) {
    case LBSOPCODE_TICK:
        // During a pause requests still count towards the total, but the rings stay untouched, so
        // the graph holds still.
        if (p.sPaused)
            p.ulTotalRequests += n.usRequests;
        else
            LbsAccumulateStatistics(p, n.usRequests, n.ulBusyMs);
        Changed();
        return;
    case LBSOPCODE_DORMANT:
    case LBSOPCODE_PROCESSOR_NOTICE: SetProcessor(n.ctl.ulPid, kIdle); return;
    case LBSOPCODE_PROCESSOR_ACTIVE: SetProcessor(n.ctl.ulPid, kBusy); return;
    case LBSOPCODE_ABORT:
    case LBSOPCODE_PROCESSOR_FAILED: SetProcessor(n.ctl.ulPid, kEnded); return;
    case LBSOPCODE_SHUTDOWN:
        // Painted without waiting for the repaint timer, unlike the changes of single processors.
        s.table.StopAll();
        Redraw();
        return;
    default: break;
    }
    // The three programs' status lines.
    const struct {
        uint16_t enabled, disabled, active;
        HWND line;
    } programs[] = {
        {LBSOPCODE_DESTAGER_ENABLED, LBSOPCODE_DISABLED_DESTAGER, LBSOPCODE_DESTAGER_ACTIVE, s.destager},
        {LBSOPCODE_ENABLED_MIGRATOR, LBSOPCODE_DISABLED_MIGRATOR, LBSOPCODE_ACTIVE_MIGRATOR, s.migrator},
        {LBSOPCODE_PURGER_ENABLED, LBSOPCODE_PURGER_DISABLED, LBSOPCODE_PURGER_ACTIVE, s.purger},
    };
    // Each row ties three opcodes to one status line, so a new program needs just another row.
    for (const auto &prog : programs)
        if (op == prog.enabled || op == prog.disabled || op == prog.active) {
            SetLine(prog.line, op == prog.enabled ? kStrEnabled : op == prog.disabled ? kStrDisabled : kStrActive);
            return;
        }
    Trace("unknown notice", op);
}

void Command(USHORT cmd, MPARAM mp1, MPARAM mp2)
{
    Stats &s = g_stats;
    LBS_PARENT_PARMS &p = *s.p;
    // A copy from before the command, needed to see which of the three menu checks has to move.
    LBS_GRAPH_OPTIONS before = p.graph;
    // The graph's own commands are tried first; just those it does not recognise reach the switch.
    if (LbsGraphCommand(cmd, p.graph)) {
        for (const auto &[old, now] :
             {std::pair{before.usPeriodItem, p.graph.usPeriodItem}, std::pair{before.usTimeItem, p.graph.usTimeItem},
              std::pair{before.usRequestItem, p.graph.usRequestItem}})
            if (old != now) {
                SetAttr(old, MIA_CHECKED, false);
                SetAttr(now, MIA_CHECKED, true);
            }
        Redraw();
        return;
    }
    switch (cmd) {
    case kCmdPause:
    case kCmdContinue: {
        const bool pause = cmd == kCmdPause;
        // A second Pause is ignored, so the time shown stays that of the first one.
        if (pause == (p.sPaused != 0))
            return;
        p.sPaused = pause ? 1 : 0;
        if (pause)
            Now(p.szPauseTime);
        Enable(kCmdContinue, pause);
        Enable(kCmdPause, !pause);
        // The timer runs only while the window is registered and not paused.
        Timer(!pause && s.session);
        Redraw();
        return;
    }
    case LBS_CMD_ACCEPT:
        // Only the purger's reason comes with an Accept; any other is no one's.
        if (SHORT2FROMMP(mp1) > LBS_REASON_STAGING)
            return;
        Enable(kItemReject, true);
        Enable(kItemAccept, false);
        SetLine(s.status, kStrAccepting);
        if (p.hwndDistr)
            (void)WinPostMsg(p.hwndDistr, LBSOPCODE_ENABLE, MPVOID, MPVOID);
        return;
    case LBS_CMD_REJECT: {
        Enable(kItemReject, false);
        Enable(kItemAccept, true);
        const USHORT reason = SHORT2FROMMP(mp1);
        // The reason picks the status text. For the database reason the destager's order is posted
        // ahead of the general one. With any other reason the text changes when the low word of
        // mp2 is not 0, and otherwise stays as it was.
        if (reason == LBS_REASON_STAGING) {
            SetLine(s.status, kStrRejectingStage);
        } else if (reason == LBS_REASON_DATABASE) {
            SetLine(s.status, kStrCleared);
            if (p.hwndDistr)
                (void)WinPostMsg(p.hwndDistr, LBSOPCODE_DESTAGER_DISABLE, MPVOID, MPVOID);
        } else if (SHORT1FROMMP(mp2) != 0) {
            SetLine(s.status, kStrRejecting);
        }
        // Posted whatever the reason, provided the distributor's window is known.
        if (p.hwndDistr)
            (void)WinPostMsg(p.hwndDistr, LBSOPCODE_DISABLE, MPVOID, MPVOID);
        return;
    }
    case LBS_CMD_START_PURGER:
        // Another process cannot ask for this window's parent, so the
        // destager's post lands here, on the window its start reply named:
        // the main window above has the purger started.
        if (SHORT2FROMMP(mp1) == LBS_REASON_STAGING)
            (void)WinPostMsg(WinQueryWindow(s.hwnd, QW_PARENT), WM_COMMAND, mp1, mp2);
        return;
    case kCmdClosing: SetLine(s.status, kStrClosing); return;
    case kCmdTerminate:
        // The timer and the registration end first, then the options are saved. WM_DESTROY repeats
        // the first two steps without effect.
        Timer(false);
        LLsCloseDownStats();
        (void)LLsGetorSetMonitorOptions(2, &p);
        return;
    default: Trace("command", cmd); return;
    }
}

MRESULT Proc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Messages are handled in two stages: first those that work without the parameter block, then,
    // past the test of s.p, those that need it.
    Stats &s = g_stats;
    if (msg != WM_SIZE && msg != WM_PAINT)
        Trace("StatsChildWndProc", static_cast<long>(msg));
    if (msg == WM_CREATE) {
        // Closes what an earlier window left open. The assignment that follows would otherwise
        // lose the handles.
        LLsCloseDownStats();
        s = Stats{};
        s.hwnd = hwnd;
        s.hab = WinQueryAnchorBlock(hwnd);
        RECTL r{};
        if (WinQueryWindowRect(hwnd, &r)) {
            s.cx = r.xRight - r.xLeft;
            s.cy = r.yTop - r.yBottom;
        }
        return MRFROMLONG(0);
    }
    // After WM_DESTROY s.hwnd is 0, so late messages for the old window go to the default
    // procedure.
    if (hwnd != s.hwnd)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_DESTROY:
        // The timers have to stop while s.hwnd is still valid, because Timer uses it. Once it is
        // 0, Redraw and Changed do nothing.
        Timer(false);
        if (s.repaintDue)
            (void)WinStopTimer(s.hab, hwnd, kRepaintTimer);
        LLsCloseDownStats();
        s.hwnd = 0;
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case LBSOPCODE_INITIALIZE: Initialize(static_cast<LBS_PARENT_PARMS *>(PVOIDFROMMP(mp1))); return MRFROMLONG(0);
    case WM_PAINT: LLsPaintOrSizeStatWindow(kPaintAll); return MRFROMLONG(0);
    case WM_TIMER:
        // Ticks of kTimer need the block and are left to the second switch.
        if (SHORT1FROMMP(mp1) != kRepaintTimer)
            break;
        Repaint();
        return MRFROMLONG(0);
    case WM_SIZE:
        s.cx = SHORT1FROMMP(mp2);
        s.cy = SHORT2FROMMP(mp2);
        // The sizes of a minimised or maximised window are not remembered; they would replace the
        // size to go back to.
        if (s.p && s.p->usWindowState == 0) {
            s.p->asFrameSize[0] = static_cast<int16_t>(s.cx);
            s.p->asFrameSize[1] = static_cast<int16_t>(s.cy);
        }
        LLsPaintOrSizeStatWindow(kPaintSize);
        return MRFROMLONG(0);
    default: break;
    }
    // What follows needs the block.
    if (!s.p) {
        // The message storage belongs to the receiver, so it is freed even when there is no block
        // to apply the notice to.
        if (msg == LBS_WM_ISOLATOR && mp2)
            (void)CmnFreeStorage(PVOIDFROMMP(mp2));
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    switch (msg) {
    case LLSOPCODE_INIT_COMPLETE:
        InitComplete(HWNDFROMMP(mp1), static_cast<LBS_INIT_COMPLETE *>(PVOIDFROMMP(mp2)));
        return MRFROMLONG(0);
    case LLSOPCODE_INIT_FAILURE:
        // An error text in the block is preferred and shown by the engine, with the block's error
        // code as exit code, or mp1 when that code is 0. Without a text or a hook, the message is
        // looked up by the number in mp1.
        if (s.p->pszErrorText && *s.p->pszErrorText && g_engine.displayFatal) {
            LbsSetMonitorExitCode(s.p->ulErrorCode ? s.p->ulErrorCode : LONGFROMMP(mp1));
            g_engine.displayFatal(s.p);
        } else
            LLsDisplayFatalMsgandQuit(s.p, LONGFROMMP(mp1));
        return MRFROMLONG(0);
    case LBS_WM_OPERATOR_MSG: {
        // mp1 is only the message's number: the texts wait on the queue.
        char *text = nullptr;
        APIRET rc = NO_ERROR;
        // Empties the queue, however many posts announced it; a later post may then find nothing,
        // which does no harm. ERROR_INVALID_DATA does not end the loop, so one bad entry does not
        // hold up those behind it. Any other error does, an empty queue included.
        while (g_operatorQueue &&
               ((rc = LbsTakeOperatorMsg(g_operatorQueue, &text)) == NO_ERROR || rc == ERROR_INVALID_DATA))
            if (text) {
                LbsAddOperatorMessage(text);
                (void)DosFreeMem(text);
                // Cleared so that a take which yields no text cannot lead to freeing the previous
                // one again.
                text = nullptr;
            }
        return MRFROMLONG(0);
    }
    case LBSOPCODE_ABORT:
        // An id of 0 names no processor and is ignored.
        if (LONGFROMMP(mp1) != 0)
            SetProcessor(LONGFROMMP(mp1), kEnded);
        return MRFROMLONG(0);
    case LBS_WM_ISOLATOR:
        Notice(PVOIDFROMMP(mp2), LONGFROMMP(mp1));
        if (mp2)
            (void)CmnFreeStorage(PVOIDFROMMP(mp2));
        return MRFROMLONG(0);
    case WM_TIMER:
        // The pause is tested first, so LbsGraphTickDue is not called while the display is paused.
        if (SHORT1FROMMP(mp1) == kTimer && !s.p->sPaused && LbsGraphTickDue(s.p->graph.usPeriod, s.ticks)) {
            ++s.graphRedraws;
            Redraw();
        }
        return MRFROMLONG(0);
    case WM_COMMAND: Command(SHORT1FROMMP(mp1), mp1, mp2); return MRFROMLONG(0);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace

void LbsSetMonitorEngine(const MonitorEngine &engine)
{
    // The hooks are copied. They must be set before LBSOPCODE_INITIALIZE arrives, because
    // Initialize treats a missing startDistributor as fatal.
    g_engine = engine;
}

void LbsSetOperatorQueue(HQUEUE queue)
{
    // While the queue is 0, operator messages that are announced take nothing.
    g_operatorQueue = queue;
}

BOOL LbsRegisterStatsWindow(HAB hab)
{
    // CS_SIZEREDRAW has the whole window repainted after a change of size, as the layout depends
    // on it. CS_CLIPCHILDREN keeps the background fill from painting over the controls.
    return WinRegisterClass(hab, LBS_STATS_CLASS, StatsChildWndProc,
                            CS_CLIPCHILDREN | CS_CLIPSIBLINGS | CS_SAVEBITS | CS_SIZEREDRAW | CS_MOVENOTIFY, 4);
}

LONG LbsGetOrSetColor(LBS_PARENT_PARMS *, HWND window, bool set, uint16_t slot, LONG value)
{
    // An unknown slot reads as black and stores nothing, so the array is not overrun.
    if (slot >= kColourSlots)
        return CLR_BLACK;
    if (set) {
        // CLR_DEFAULT is replaced by the slot's own default, so what the paint code reads is a
        // definite colour.
        g_colours[slot] = value == CLR_DEFAULT ? DefaultColour(slot) : value;
        if (window)
            (void)WinInvalidateRect(window, nullptr, FALSE);
    }
    return g_colours[slot];
}

ULONG LLsGetorSetMonitorOptions(ULONG mode, LBS_PARENT_PARMS *parms)
{
    // Mode 1 reads the options into the block and mode 2 writes them to the file; any other mode
    // just reloads the labels. The result is 1 for a missing block or a failed write; a failed
    // read is not reported.
    if (!parms)
        return 1;
    LBS_PARENT_PARMS &p = *parms;
    ULONG rc = 0;
    if (mode == 1) {
        MonitorOptions o;
        (void)LbsReadOptionsFile(LbsOptionsPath(), o);
        // Goes through the setter so that a CLR_DEFAULT from the file is resolved. The window is
        // 0, so nothing is repainted here.
        for (uint16_t slot = 0; slot < kColourSlots; ++slot)
            (void)LbsGetOrSetColor(parms, 0, true, slot, o.colours[slot]);
        p.graph = o.graph;
        p.asFrameSize[0] = o.width;
        p.asFrameSize[1] = o.height;
        p.asNormalPos[0] = o.normalX;
        p.asNormalPos[1] = o.normalY;
        p.asMinimizedPos[0] = o.minimisedX;
        p.asMinimizedPos[1] = o.minimisedY;
        p.usWindowState = o.state;
        p.sPaused = static_cast<int16_t>(o.paused);
        // Stamped at loading: a monitor that starts paused shows the time it started, not the time
        // of the earlier pause.
        Now(p.szPauseTime);
    } else if (mode == 2) {
        SWP swp{};
        // The frame's present place is a normal one just in the normal state. In the others, the
        // size and position held in the block are written instead.
        if (p.usWindowState == 0 && p.hwndFrame && WinQueryWindowPos(p.hwndFrame, &swp)) {
            p.asFrameSize[0] = static_cast<int16_t>(swp.cx);
            p.asFrameSize[1] = static_cast<int16_t>(swp.cy);
            p.asNormalPos[0] = static_cast<int16_t>(swp.x);
            p.asNormalPos[1] = static_cast<int16_t>(swp.y);
        }
        MonitorOptions o;
        o.colours = g_colours;
        o.graph = p.graph;
        o.width = p.asFrameSize[0];
        o.height = p.asFrameSize[1];
        o.normalX = p.asNormalPos[0];
        o.normalY = p.asNormalPos[1];
        o.minimisedX = p.asMinimizedPos[0];
        o.minimisedY = p.asMinimizedPos[1];
        o.state = p.usWindowState;
        o.paused = p.sPaused ? 1 : 0;
        rc = LbsWriteOptionsFile(LbsOptionsPath(), o) ? 0 : 1;
    }
    // Done in every mode, so Initialize has the labels in the block before the first full paint.
    LoadLabels(p);
    return rc;
}

PaintPlan LbsPlanPaint(ULONG mode, bool minimised)
{
    PaintPlan plan;
    plan.fill = mode == kPaintAll;
    plan.pie = mode == kPaintAll;
    // A minimised window shows the background and the pie and nothing else.
    if (minimised)
        return plan;
    plan.titles = plan.labels = mode == kPaintAll;
    // Set in every mode. kPaintGraph, for example, moves the controls and draws the graph, but
    // neither fills the background nor draws the total.
    plan.controls = true;
    plan.total = mode == kPaintAll || mode == kPaintStatistics;
    plan.graph = mode == kPaintAll || mode == kPaintGraph;
    return plan;
}

StatsView LbsStatsView(HWND stats)
{
    StatsView v;
    // The test for 0 is needed as well: without a window g_stats.hwnd is 0, and a handle of 0
    // would match it. Any other handle gets an empty view.
    if (stats != g_stats.hwnd || !stats)
        return v;
    // Points into the live state, so the caller sees later changes; the other members are copies
    // from the moment of the call.
    v.processors = &g_stats.table;
    v.timer = g_stats.timer;
    v.ticks = g_stats.ticks;
    v.graphRedraws = g_stats.graphRedraws;
    v.paints = g_stats.paints;
    v.repaintDue = g_stats.repaintDue;
    v.registered = g_stats.session != nullptr;
    return v;
}

} // namespace kqz::lbmn

extern "C" MRESULT StatsChildWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    return kqz::lbmn::Proc(hwnd, msg, mp1, mp2);
}
