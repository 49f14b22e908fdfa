// The status window ("Stats Window"): the client area of the library
// server's main window.
//
// It starts the distributor thread, and once the server is up registers
// itself with the consumer as a monitor; only then does it let the
// distributor accept sessions, so no session is served that its pie does not
// show. From then on every monitor event (posted by the consumer as window
// message 4097, given back here) moves a wedge, the users count, the history or
// the event list. Everything runs on the main thread: the distributor and the
// consumer reach the window only by posted messages.
#include "consumer.h"

#include "kqzllcm.h"
#include "kqzprb.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace kqz::llmn {
namespace {

// The window class name, the one LLsRegisterStatsWindow registers with StatsWndProc.
constexpr const char *kClass = "Stats Window";
// Upper bound on the pie's wedges: Registered clamps the processor count to 1..50, so 0 still
// gives one wedge and 64 gives 50.
constexpr size_t kMaxWedges = 50;
// The one-second beat that Refresh counts to decide when the graph is due for redrawing.
constexpr ULONG kTimer = 1, kTickMs = 1000;
// Children turn busy and idle and patrons log on and off hundreds of times a second: what
// their notices change is painted at most this often, never once for each of them.
constexpr ULONG kRepaintTimer = 2, kRepaintMs = 250;
// Window ids of the two child windows that Start creates: the status text and the event list.
constexpr ULONG kIdStatus = 359, kIdEvents = 362;
// A character cell of the layer's desktop font.
constexpr LONG kCell = 8, kLine = 16;
// How long LLsMonitorConnect waits for the consumer's answer to a registration: one minute.
constexpr ULONG kRegistrationWaitMs = 60000;

// Commands.
constexpr USHORT kCmdCount1 = 604, kCmdCount1000 = 607, kCmdTime250 = 609, kCmdTime2000 = 611, kCmdHours = 612,
                 kCmdSeconds = 614, kCmdAccept = 2050, kCmdRefuse = 2150, kCmdClosing = 2151, kCmdShutdown = 2152,
                 kCmdReconnect = 2251, kCmdSave = 2252, kCmdPause = 4000, kCmdResume = 4001, kCmdItem616 = 616,
                 kCmdItem618 = 618;
// Resource strings.
constexpr ULONG kStrCaption = 11, kStrSaved = 12, kStrNotSaved = 13, kStrHeading = 27, kStrPerformance = 29,
                kStrTimeTitle = 32, kStrBlockTitle = 33, kStrPausedAt = 45, kStrClosing = 46, kStrJobberWaiting = 47,
                kStrStarting = 48, kStrViewGen = 50, kStrGenStatus = 51, kStrJobberEnding = 52, kStrAttrGen = 53,
                kStrAccepting = 54, kStrRefusing = 55;
// Start and registration failures.
constexpr uint32_t kRcNoDistributor = 7268, kMsgNotReached = 7264, kMsgNotInTable = 7265, kMsgRegisterFailed = 7266;

// One record per window: created on WM_CREATE, reached through the window pointer at offset 0,
// deleted on WM_DESTROY. What outsiders may look at is in view; the rest is private to the window
// procedure.
struct StatusWindow {
    StatusView view;
    HWND hwnd = 0;
    HAB hab = 0;
    HWND status = 0, events = 0;
    LONG cx = 0, cy = 0;
    // Acquired in this order by LLsMonitorConnect and given back in reverse by
    // LLsMonitorDisconnect. A null pointer means not held, which lets the disconnect work from any
    // half-finished state.
    ISOCONNECTION *conn = nullptr;
    ISOSERVER *server = nullptr;
    ISOSESSION *session = nullptr;
    // The name this window connects, listens and registers under. It must stay unchanged while
    // registered, because the deregistration names the same monitor.
    std::string monitor;
    // Set before the distributor is started and never cleared, so a second kWmStart sets the
    // window up again but starts no second distributor.
    bool distributorStarted = false;

    // Both accessors follow view.start without a check, so the message handlers test it before
    // calling anything that uses them.
    LsDisplay &D() { return *view.start->display; }
    const LsStatusStart &S() { return *view.start; }
};

StatusWindow *Of(HWND hwnd)
{
    return static_cast<StatusWindow *>(WinQueryWindowPtr(hwnd, 0));
}

// Loads a string from the resources named at start. Before the start, or when the string can't be
// loaded, the result is empty; ErrorBox relies on that to choose its fallback text.
std::string Str(const StatusWindow &w, ULONG id)
{
    char buf[257] = {};
    if (!w.view.start || WinLoadString(w.hab, w.view.start->resources, id, sizeof buf, buf) <= 0)
        return {};
    return buf;
}

HWND Menu(const StatusWindow &w)
{
    return w.view.start ? WinWindowFromID(w.view.start->mainWindow, FID_MENU) : 0;
}

// The attribute is both the mask and, when on, the new value, so the item's other attributes stay
// as they are. TRUE makes the menu look for the item in its submenus too.
void SetAttr(const StatusWindow &w, USHORT item, USHORT attr, bool on)
{
    if (HWND m = Menu(w))
        (void)WinSendMsg(m, MM_SETITEMATTR, MPFROM2SHORT(item, TRUE), MPFROM2SHORT(attr, on ? attr : 0));
}
void Enable(const StatusWindow &w, USHORT item, bool on)
{
    // The menu knows only a "disabled" attribute, hence the inversion.
    SetAttr(w, item, MIA_DISABLED, !on);
}

void SetStatus(StatusWindow &w, ULONG id)
{
    // The text is kept in the view even while the child window does not exist yet, so a reader of
    // the view and the screen agree later on.
    w.view.status = Str(w, id);
    if (w.status)
        (void)WinSetWindowText(w.status, w.view.status.c_str());
}

void Redraw(StatusWindow &w)
{
    (void)WinInvalidateRect(w.hwnd, nullptr, FALSE);
}

// What a notice changed is painted by the repaint timer's next tick.
void Changed(StatusWindow &w)
{
    // A tick is already pending and will paint this change with the others: forty notices within
    // 250 ms cost one paint.
    if (w.view.repaintDue)
        return;
    // repaintDue is true only if the timer really runs. If none could be started, the window is
    // invalidated at once, since otherwise no tick would ever come to show the change.
    w.view.repaintDue = WinStartTimer(w.hab, w.hwnd, kRepaintTimer, kRepaintMs) != 0;
    if (!w.view.repaintDue)
        Redraw(w);
}

void Repaint(StatusWindow &w)
{
    (void)WinStopTimer(w.hab, w.hwnd, kRepaintTimer);
    // The timer would go on firing every 250 ms, so it is stopped above, and the flag is cleared
    // so that the next Changed can start it again.
    w.view.repaintDue = false;
    Redraw(w);
}

// Puts the newest line on top, in the view's copy and in the list box alike; both are kept to the
// same lines in the same order.
void AddEvent(StatusWindow &w, const std::string &line)
{
    w.view.events.insert(w.view.events.begin(), line);
    if (w.events)
        (void)WinSendMsg(w.events, LM_INSERTITEM, MPFROMSHORT(0), MPFROMP(line.c_str()));
    // Lines arrive one at a time, so at most one is over the limit. The list box then holds
    // kEventLines + 1 items, and the oldest has the zero-based index kEventLines.
    while (w.view.events.size() > kEventLines) {
        w.view.events.pop_back();
        if (w.events)
            (void)WinSendMsg(w.events, LM_DELETEITEM, MPFROMSHORT(static_cast<SHORT>(kEventLines)), MPVOID);
    }
}

// The wedge of a process: its own, else the last one without a process.
Wedge *WedgeOf(StatusWindow &w, uint32_t pid)
{
    // Pid 0 marks a wedge nobody has claimed, so it must not count as a match here.
    for (Wedge &x : w.view.wedges)
        if (x.pid == pid && pid != 0)
            return &x;
    // Claims from the end: with three free wedges, the first process to be heard of gets index 2,
    // the next 1, the next 0.
    for (auto it = w.view.wedges.rbegin(); it != w.view.wedges.rend(); ++it)
        if (it->pid == 0) {
            // The lookup itself makes the claim, and the process keeps the wedge until Registered
            // lays out new ones.
            it->pid = pid;
            return &*it;
        }
    // All wedges belong to other processes, as can happen when there are more processes than
    // wedges; SetWedge then drops the state.
    return nullptr;
}

// Records the state of the process's wedge and leaves the painting to the repaint timer.
void SetWedge(StatusWindow &w, uint32_t pid, uint16_t state)
{
    if (Wedge *x = WedgeOf(w, pid))
        x->state = state;
    Changed(w);
}

void Timer(StatusWindow &w, bool on)
{
    if (on)
        (void)WinStartTimer(w.hab, w.hwnd, kTimer, kTickMs);
    else
        (void)WinStopTimer(w.hab, w.hwnd, kTimer);
    w.view.timer = on;
}

// ---- layout and drawing -------------------------------------------------------------

struct Layout {
    LONG bottom;                       // top of the labels' block
    LONG pieX, pieY, pieR;             // the pie
    LONG gLeft, gBottom, gRight, gTop; // the graph's box
};

// Works out all positions from the client size. Presentation Manager counts y upwards from the
// bottom left corner, so bottom is less than top. For a 960 by 640 window: bottom 128, top 608,
// pie centre (160, 368) with radius 152, graph box from (352, 144) to (912, 560).
Layout Compute(const StatusWindow &w)
{
    Layout l{};
    l.bottom = 8 * kLine;
    const LONG top = w.cy - 2 * kLine;
    // State 1 is the minimized window (see PlaceFrame): the pie alone fills it. The graph's box
    // stays zero, which is fine because Paint draws no graph in that state.
    if (w.view.start && w.view.start->display && w.view.start->display->windowState == 1) {
        l.pieX = w.cx / 2;
        l.pieY = w.cy / 2;
        l.pieR = std::max<LONG>(std::min(w.cx, w.cy) / 2 - 2, 1);
        return l;
    }
    l.pieX = w.cx / 6;
    l.pieY = (l.bottom + top) / 2;
    // In a tiny window the difference can drop to zero or below; the radius is kept at 1 or more.
    l.pieR = std::max<LONG>(std::min(w.cx / 6, (top - l.bottom) / 2) - kCell, 1);
    l.gLeft = w.cx / 3 + 4 * kCell;
    // The graph never gets narrower than 60 pels or, below, lower than 8, so its eight divisions
    // are at least one pel high each. In a small window it may therefore reach past the edge.
    l.gRight = std::max(l.gLeft + 60, w.cx - 6 * kCell);
    l.gBottom = l.bottom + kLine;
    l.gTop = std::max(l.gBottom + 8, top - 3 * kLine);
    return l;
}

// The children sit in the value column that Paint uses, 30 cells from the left: the status text on
// the first label row, the event list at the bottom beside the last one. Changing the rows in
// Paint means changing the offsets here.
void PlaceChildren(StatusWindow &w)
{
    const LONG x = 30 * kCell;
    const LONG width = std::max<LONG>(w.cx - x - kCell, 40 * kCell);
    if (w.status)
        (void)WinSetWindowPos(w.status, HWND_TOP, x, 7 * kLine - 4, width, kLine, SWP_MOVE | SWP_SIZE);
    if (w.events)
        (void)WinSetWindowPos(w.events, HWND_TOP, x, 4, width, 3 * kLine + 4, SWP_MOVE | SWP_SIZE);
}

void Text(HPS hps, LONG x, LONG y, LONG colour, const std::string &t)
{
    POINTL p{x, y};
    (void)GpiSetColor(hps, colour);
    (void)GpiCharStringAt(hps, &p, static_cast<LONG>(t.size()), t.c_str());
}

void Line(HPS hps, LONG x0, LONG y0, LONG x1, LONG y1)
{
    POINTL a{x0, y0}, b{x1, y1};
    (void)GpiMove(hps, &a);
    (void)GpiLine(hps, &b);
}

// Only idle and busy follow the colours the operator chose; the other states have fixed ones, and
// a state not listed shows yellow.
LONG WedgeColour(const LsDisplay &d, uint16_t state)
{
    switch (state) {
    case kIdle: return d.colours[kClrIdle];
    case kBusy: return d.colours[kClrBusy];
    case kFailedState: return CLR_BLACK;
    case kUnknown: return CLR_WHITE;
    case kShutDown: return CLR_DARKCYAN;
    default: return CLR_YELLOW;
    }
}

// A sector filled by rays from the centre, then outlined in black.
void DrawWedge(HPS hps, const Layout &l, double from, double to, LONG colour, bool whole)
{
    // Neighbouring rays are a quarter of a pel apart at the rim, so rounding leaves no unfilled
    // pels between them. With radius 152 a full circle takes about 3820 rays.
    const double step = 0.25 / std::max<LONG>(l.pieR, 1);
    // Turns an angle in radians into a point on the rim; as y grows upwards, angles run
    // anticlockwise from the right.
    auto at = [&](double a, LONG &x, LONG &y) {
        x = l.pieX + static_cast<LONG>(std::lround(l.pieR * std::cos(a)));
        y = l.pieY + static_cast<LONG>(std::lround(l.pieR * std::sin(a)));
    };
    (void)GpiSetColor(hps, colour);
    LONG x, y;
    for (double a = from; a <= to; a += step) {
        at(a, x, y);
        Line(hps, l.pieX, l.pieY, x, y);
    }
    (void)GpiSetColor(hps, CLR_BLACK);
    LONG px, py;
    at(from, px, py);
    // A single wedge is the full circle and gets no radius lines, which would look like a boundary
    // between two wedges.
    if (!whole)
        Line(hps, l.pieX, l.pieY, px, py);
    // Runs one step past the end and clamps the angle, so the last piece of the arc ends exactly
    // at the wedge's edge even when the step does not divide the sector evenly.
    for (double a = from + step; a <= to + step; a += step) {
        at(std::min(a, to), x, y);
        Line(hps, px, py, x, y);
        px = x;
        py = y;
    }
    // After the loop px, py is the arc's end point, so this closes the second side.
    if (!whole)
        Line(hps, l.pieX, l.pieY, px, py);
}

// Splits the circle evenly in the order of the wedges: with four of them, wedge 0 covers 0 to 90
// degrees, wedge 1 the next 90. No wedges means no pie, and no division by zero.
void DrawPie(StatusWindow &w, HPS hps, const Layout &l)
{
    const size_t n = w.view.wedges.size();
    if (n == 0)
        return;
    const double sector = 2 * M_PI / static_cast<double>(n);
    for (size_t i = 0; i < n; ++i)
        DrawWedge(hps, l, sector * static_cast<double>(i), sector * static_cast<double>(i + 1),
                  WedgeColour(w.D(), w.view.wedges[i].state), n == 1);
}

void DrawGraph(StatusWindow &w, HPS hps, const Layout &l)
{
    LsDisplay &d = w.D();
    // Both scales are divisors below, so a zero from the settings is replaced by the smallest
    // choice in the menu.
    const uint16_t timeScale = d.timeScale ? d.timeScale : 250;
    const uint16_t countScale = d.countScale ? d.countScale : 1;
    RECTL box{l.gLeft, l.gBottom, l.gRight, l.gTop};
    (void)WinFillRect(hps, &box, d.colours[kClrGraph]);
    POINTL a{l.gLeft, l.gBottom}, b{l.gRight, l.gTop};
    (void)GpiSetColor(hps, CLR_BLACK);
    (void)GpiMove(hps, &a);
    (void)GpiBox(hps, DRO_OUTLINE, &b, 0, 0);
    // The box is eight divisions high and one division stands for one scale unit on either axis.
    // With countScale 100 a sample of 300 blocks reaches three divisions, and the label at the top
    // reads 800.
    const double div = static_cast<double>(l.gTop - l.gBottom) / 8.0;
    // Marks the seven inner divisions: time on the left edge, blocks on the right.
    for (int i = 1; i < 8; ++i) {
        const LONG y = l.gBottom + static_cast<LONG>(div * i);
        (void)GpiSetColor(hps, d.colours[kClrTimeLine]);
        Line(hps, l.gLeft, y, l.gLeft + kCell / 2, y);
        (void)GpiSetColor(hps, d.colours[kClrBlockLine]);
        Line(hps, l.gRight - kCell / 2, y, l.gRight, y);
    }
    Text(hps, l.gLeft - 4 * kCell, l.gTop - kLine / 2, d.colours[kClrTimeLine],
         std::to_string(GraphSeconds(timeScale)));
    Text(hps, l.gRight + kCell / 2, l.gTop - kLine / 2, d.colours[kClrBlockLine], std::to_string(8u * countScale));
    // The titles on two lines, each over its own axis, so that neither hides the other.
    Text(hps, l.gLeft, l.gTop + kLine / 2, d.colours[kClrTimeLine], Str(w, kStrTimeTitle));
    const std::string right = Str(w, kStrBlockTitle);
    // Right-aligned by assuming kCell pels for each character, but never starting left of the box.
    Text(hps, std::max(l.gLeft, l.gRight - static_cast<LONG>(right.size()) * kCell), l.gTop + kLine / 2 + kLine,
         d.colours[kClrBlockLine], right);

    // A history value outside 0..2 falls back to ring 0, so it cannot index past the three rings.
    const uint16_t ring = d.history < 3 ? d.history : 0;
    const LONG width = l.gRight - l.gLeft;
    // Rounded up, so that all slots together span at least the full width; the points that would
    // fall left of the box are clamped to its edge. A width of 560 over 60 slots, for example,
    // would give a step of 10.
    const LONG step = (width + static_cast<LONG>(kRingSlots) - 1) / static_cast<LONG>(kRingSlots);
    // Takes a value in scale units and gives its y; anything above eight units is drawn along the
    // top edge. An average of 500 at time scale 250 is 2 units, so a quarter of the way up.
    auto height = [&](double v) {
        return l.gBottom + static_cast<LONG>(std::min<double>(v * div, l.gTop - l.gBottom));
    };
    LONG lastX = 0, lastBlocks = 0, lastTime = 0;
    for (size_t i = 0; i < kRingSlots; ++i) {
        // The newest sample lies just before the ring's position, and i steps back in time from
        // there. The added two lengths keep the unsigned sum from going below zero: at position 0,
        // i = 0 gives the last slot.
        const size_t slot = (d.positions[ring] + kRingSlots * 2 - 1 - i) % kRingSlots;
        const LsSample &s = d.rings[ring][slot];
        const LONG x = std::max(l.gRight - static_cast<LONG>(i) * step, l.gLeft);
        const LONG yb = height(static_cast<double>(s.blocks) / countScale);
        const LONG yt = height(static_cast<double>(s.average) / timeScale);
        // The first point has no predecessor. From then on each segment runs from the newer sample
        // to the older one, right to left.
        if (i > 0) {
            (void)GpiSetColor(hps, d.colours[kClrBlockLine]);
            Line(hps, lastX, lastBlocks, x, yb);
            (void)GpiSetColor(hps, d.colours[kClrTimeLine]);
            Line(hps, lastX, lastTime, x, yt);
        }
        lastX = x;
        lastBlocks = yb;
        lastTime = yt;
    }
}

// Draws the whole client area from the current state, so any change needs only an invalidation to
// show up.
void Paint(StatusWindow &w)
{
    RECTL r{};
    HPS hps = WinBeginPaint(w.hwnd, 0, &r);
    if (!hps)
        return;
    // Counts the paints that really got a presentation space.
    ++w.view.paints;
    // Before kWmStart there are no colours or settings to draw with, so the window is just filled.
    // WinEndPaint is needed on this way out as well, to release the presentation space.
    if (!w.view.start || !w.view.start->display) {
        (void)WinFillRect(hps, &r, CLR_PALEGRAY);
        (void)WinEndPaint(hps);
        return;
    }
    LsDisplay &d = w.D();
    (void)WinFillRect(hps, &r, d.colours[kClrBackground]);
    const Layout l = Compute(w);
    // Minimized, only the background and the pie are drawn, matching what Compute laid out.
    if (d.windowState != 1) {
        const LONG text = d.colours[kClrText];
        Text(hps, kCell, w.cy - kLine, text, Str(w, kStrHeading));
        // While paused, the heading tells since when; otherwise it names the history shown, with
        // strings 22 to 24 for history 0 to 2.
        const std::string right = d.paused ? Str(w, kStrPausedAt) + d.pausedSince
                                           : Str(w, kStrPerformance) + Str(w, 22u + (d.history < 3 ? d.history : 0));
        Text(hps, w.cx / 3 + 4 * kCell, w.cy - kLine, text, right);
        DrawGraph(w, hps, l);
        char users[16];
        std::snprintf(users, sizeof users, "%-5d", static_cast<int>(d.usersLoggedOn));
        // The first and last values are empty because the status text and the event list, placed
        // by PlaceChildren, stand in those rows.
        const std::string values[5] = {{}, users, std::to_string(d.blocksSinceStart), d.startTime, {}};
        for (int i = 0; i < 5; ++i) {
            const LONG y = 7 * kLine - i * kLine;
            Text(hps, kCell, y, text, d.labels[i]);
            Text(hps, 30 * kCell, y, text, values[i]);
        }
    }
    DrawPie(w, hps, l);
    (void)WinEndPaint(hps);
}

// ---- the monitor registration ------------------------------------------------------

void LLsMonitorDisconnect(StatusWindow &w)
{
    // With a session held, the consumer is told first. This also happens when a registration
    // attempt failed late, for instance because the answer timed out: the consumer may have
    // registered the window all the same.
    if (w.session) {
        if (auto *m = static_cast<uint8_t *>(IsoAllocMsg(w.session, LLS_MSG_APPL, kRegistrationSize))) {
            Registration r;
            r.code = kNtcDeregister;
            r.monitor = w.monitor;
            EncodeRegistration(m, r);
            // A message that was sent is no longer ours; only one that could not be sent is freed
            // here.
            if (IsoSend(w.session, 0, kRegistrationSize, m, ISO_SEND_WHOLE) != NO_ERROR)
                (void)IsoFreeMsg(w.session, m);
        }
        (void)IsoEndClient(w.conn, w.session);
    }
    // The session has to end before the endpoint and the connection it was opened on.
    if (w.server)
        (void)IsoEndServer(w.conn, w.server);
    if (w.conn)
        (void)IsoDisconnect(w.conn);
    // With the pointers cleared a second call does nothing, as when the closing command is
    // followed by WM_DESTROY.
    w.session = nullptr;
    w.server = nullptr;
    w.conn = nullptr;
    w.view.registered = false;
}

// Registers the window with the consumer: 0 and N, or the isolator's code.
APIRET LLsMonitorConnect(StatusWindow &w, uint16_t *processors)
{
    // Fills in w.monitor, which all the steps below use. Nothing is held yet, so a failure can
    // return directly; from IsoConnect on, each must go through fail.
    APIRET rc = kqz::li::LocalRegistrationName(w.S().server, kNameMax, w.monitor);
    if (rc != NO_ERROR)
        return rc;
    // Gives back whatever has been acquired so far and passes the code through.
    auto fail = [&](APIRET code) {
        LLsMonitorDisconnect(w);
        return code;
    };
    if ((rc = IsoConnect(w.monitor.c_str(), &w.conn)) != NO_ERROR)
        return fail(rc);
    // Makes the window itself the endpoint: what arrives there is delivered as kWmMonitorEndpoint,
    // and Proc frees it.
    if ((rc = IsoInitServer(w.conn, w.monitor.c_str(), w.hwnd, kWmMonitorEndpoint, ISO_EP_WINDOW, 0, 0, 0,
                            &w.server)) != NO_ERROR)
        return fail(rc);
    const std::string consumer = ConsumerName(w.S().server);
    // A consumer of this machine needs no network entry; one is made from the
    // server's own when the server is offered to others.
    char type = 0, netId[ISO_NETID_LEN] = {}, parm[ISO_NETPARM_LEN] = {};
    // An entry is made only if the server has one and the consumer does not. The result is
    // ignored, as IsoInitClient below shows whether the consumer can be reached.
    if (IsoGetNetID(w.conn, w.S().fullServer.c_str(), &type, netId, parm) == NO_ERROR &&
        IsoGetNetID(w.conn, consumer.c_str(), nullptr, nullptr, nullptr) == ISO_RC_NOT_IN_TABLE)
        (void)IsoCreateNetServer(w.conn, consumer.c_str(), type, netId, parm, nullptr);
    if ((rc = IsoInitClient(w.conn, consumer.c_str(), 0, 0, 0, 0, &w.session)) != NO_ERROR)
        return fail(rc);
    Registration r;
    r.code = kNtcRegister;
    r.monitor = w.monitor;
    // Stands unless the monitor's own name has a network entry, in which case that entry's type,
    // id and parameters are sent instead.
    r.netType = 'Q';
    if (IsoGetNetID(w.conn, w.monitor.c_str(), &type, netId, parm) == NO_ERROR) {
        r.netType = type;
        r.netId = netId;
        r.netParm = parm;
    }
    // Tells the consumer to deliver events to this window rather than through the session.
    r.windowDelivery = 1;
    r.window = w.hwnd;
    auto *m = static_cast<uint8_t *>(IsoAllocMsg(w.session, LLS_MSG_APPL, kRegistrationSize));
    if (!m)
        return fail(ISO_RC_NO_MEMORY);
    EncodeRegistration(m, r);
    if ((rc = IsoSend(w.session, 0, kRegistrationSize, m, ISO_SEND_WHOLE)) != NO_ERROR) {
        (void)IsoFreeMsg(w.session, m);
        // The message has been freed already, since a failed send leaves it with the caller; fail
        // then releases the session.
        return fail(rc);
    }
    void *reply = nullptr;
    ULONG cb = 0;
    // The calling thread waits here for up to kRegistrationWaitMs; running out of time is a
    // failure like any other.
    if ((rc = IsoReceive(w.session, kRegistrationWaitMs, &reply, &cb, nullptr)) != NO_ERROR)
        return fail(rc);
    Registration answer;
    // Decoded before the reply is freed. A reply that cannot be read or is not a confirmation is
    // returned as ISO_RC_NOT_IN_TABLE, so ServerUp shows the same message as for a name not found.
    const bool ok = DecodeRegistration(reply, cb, answer) && answer.code == kNtcRegistered;
    (void)IsoFreeMsg(w.session, reply);
    if (!ok)
        return fail(ISO_RC_NOT_IN_TABLE);
    *processors = answer.processors;
    w.view.registered = true;
    return 0;
}

// Starts the display afresh after each successful registration: wedges without processes, empty
// rings, the tick count at zero. The users and block totals are left alone, so they carry on
// across a reconnect.
void Registered(StatusWindow &w, uint16_t processors)
{
    w.view.wedges.assign(std::clamp<size_t>(processors, 1, kMaxWedges), Wedge{});
    LsDisplay &d = w.D();
    for (auto &ring : d.rings)
        std::fill(std::begin(ring), std::end(ring), LsSample{});
    std::fill(std::begin(d.positions), std::end(d.positions), 0);
    d.ticks = 0;
    Enable(w, kCmdItem616, true);
    Enable(w, kCmdItem618, true);
    // A paused display needs no timer, as Refresh would do nothing with its ticks.
    if (!d.paused)
        Timer(w, true);
    Redraw(w);
}

// Switches the distributor between accepting and refusing sessions. The menu offers just the
// opposite of the current choice, and view.accepting keeps it.
void Accept(StatusWindow &w, bool on)
{
    Enable(w, kCmdRefuse, on);
    Enable(w, kCmdAccept, !on);
    SetStatus(w, on ? kStrAccepting : kStrRefusing);
    w.view.accepting = on;
    // Posted rather than sent, so this thread does not wait for the distributor. The handle is
    // zero until kWmServerUp brings it.
    if (w.view.distributor)
        (void)WinPostMsg(w.view.distributor, on ? kWmAccept : kWmRefuse, MPVOID, MPVOID);
}

// The number is both the string to load and the id of the message box. If the string is missing,
// the operator still sees the number, as in "Message 7264".
void ErrorBox(StatusWindow &w, ULONG text, const std::string &insert = {})
{
    std::string body = Str(w, text);
    if (body.empty())
        body = "Message " + std::to_string(text);
    if (!insert.empty())
        body += " (" + insert + ")";
    (void)WinMessageBox(HWND_DESKTOP, w.S().mainWindow, body.c_str(), Str(w, kStrCaption).c_str(), text,
                        MB_OK | MB_ERROR);
}

// Whether the server comes up refusing sessions until an operator accepts
// them (setting KQZSTARTREFUSING=1): a server can be looked at before the
// first client reaches it.
bool StartsRefusing()
{
    const char *v = std::getenv("KQZSTARTREFUSING");
    // Only exactly "1" counts; unset, "0" or "yes" all mean accept at once.
    return v && std::strcmp(v, "1") == 0;
}

// The server is up (or, with fAgain, the window registers once more).
void ServerUp(StatusWindow &w, bool again)
{
    uint16_t n = 0;
    const APIRET rc = LLsMonitorConnect(w, &n);
    if (rc != NO_ERROR) {
        (void)LLsPrbMSG(kRcInternal, 2, rc, nullptr, kSource, __LINE__, "LLsMonitorConnect", nullptr, nullptr, nullptr);
        // Two causes have texts of their own; every other code gets the general text with the
        // number in brackets.
        const ULONG text = rc == ISO_RC_NOT_REACHED || rc == ISO_RC_REJECTED ? kMsgNotReached
                           : rc == ISO_RC_NOT_IN_TABLE                       ? kMsgNotInTable
                                                                             : kMsgRegisterFailed;
        ErrorBox(w, text, text == kMsgRegisterFailed ? std::to_string(rc) : std::string());
        // A first registration that fails asks the main window to close, and since Accept is not
        // reached, the distributor is not told to take sessions. A failed reconnect only shows the
        // message and the server goes on.
        if (!again)
            (void)WinPostMsg(w.S().mainWindow, WM_CLOSE, MPFROMLONG(1), MPVOID);
        return;
    }
    Registered(w, n);
    // Only the first registration decides this; a reconnect leaves the operator's choice of
    // accepting or refusing as it was.
    if (!again)
        Accept(w, !StartsRefusing());
}

// ---- monitor events ----------------------------------------------------------------------

std::string Format(const StatusWindow &w, ULONG id, int number, const std::string &name = {})
{
    char buf[300];
    // The resource string is the printf format: its first conversion must take an int and its
    // second, where a name is given, a string. Text beyond 299 characters is cut.
    const std::string f = Str(w, id);
    if (name.empty())
        std::snprintf(buf, sizeof buf, f.c_str(), number);
    else
        std::snprintf(buf, sizeof buf, f.c_str(), number, name.c_str());
    return buf;
}

// Applies one event to the display. Events before the start or ones that do not decode are
// ignored; the buffer stays with Proc, which frees it in either case.
void Event(StatusWindow &w, const void *msg, ULONG cb)
{
    MonitorEvent e;
    if (!w.view.start || !DecodeMonitorEvent(msg, cb, e))
        return;
    LsDisplay &d = w.D();
    switch (e.code) {
    // In these wedge events, e.value is the process whose wedge changes.
    case kNtcEnded:
    case kNtcReady: SetWedge(w, e.value, kIdle); break;
    case kNtcPassed: SetWedge(w, e.value, kBusy); break;
    case kNtcFailed:
    case kNtcPassFailed: SetWedge(w, e.value, kFailedState); break;
    // Concerns all wedges, claimed or not, and is shown without waiting for the repaint timer.
    case kNtcStop:
        for (Wedge &x : w.view.wedges)
            x.state = kShutDown;
        Redraw(w);
        break;
    case kNtcViewGenEnded:
    case kNtcAttrGenEnded:
        // An end with status 0 adds no line; only a failing one is worth the operator's attention.
        if (e.status != 0)
            AddEvent(w, Format(w, kStrGenStatus, e.status));
        break;
    case kNtcViewGenStarted: AddEvent(w, Format(w, kStrViewGen, e.number, e.name)); break;
    case kNtcJobberWaiting: AddEvent(w, Str(w, kStrJobberWaiting)); break;
    case kNtcJobberEnding: AddEvent(w, Str(w, kStrJobberEnding)); break;
    case kNtcAttrGenStarted: AddEvent(w, Format(w, kStrAttrGen, e.number, e.name)); break;
    case kNtcTick:
        // While paused the total goes on counting but no sample is stored, so the graph stands
        // still and the block count stays right.
        if (d.paused)
            d.blocksSinceStart += e.blocks;
        else
            AddTickSample(d, e.blocks, e.milliseconds);
        Changed(w);
        break;
    case kNtcLoggedOn:
        ++d.usersLoggedOn;
        Changed(w);
        break;
    case kNtcLoggedOff:
        // A logoff whose logon was not counted here must not take the count below zero.
        if (d.usersLoggedOn > 0)
            --d.usersLoggedOn;
        Changed(w);
        break;
    default: break;
    }
}

// Runs on each one-second tick and redraws as often as the shown history can change: every second,
// every 59 ticks for minutes, every 3599 for hours.
void Refresh(StatusWindow &w)
{
    LsDisplay &d = w.D();
    if (d.paused)
        return;
    ++d.ticks;
    const uint32_t every = d.history == kRingSeconds ? 1 : d.history == kRingMinutes ? 59 : 3599;
    // Greater or equal matters after a change of history: with 200 ticks counted towards the hour,
    // switching to seconds redraws on the very next tick and starts the count again.
    if (d.ticks >= every) {
        d.ticks = 0;
        Redraw(w);
    }
}

// ---- commands --------------------------------------------------------------------------

// Moves a check mark within a group and keeps value, label and item.
void Choose(StatusWindow &w, uint16_t &item, uint16_t &label, uint16_t &value, USHORT chosen, uint16_t newValue,
            uint16_t newLabel)
{
    // The old mark goes before the new one is set. In the reverse order, choosing the item already
    // in use would leave the group without a check mark.
    SetAttr(w, item, MIA_CHECKED, false);
    SetAttr(w, chosen, MIA_CHECKED, true);
    item = chosen;
    label = newLabel;
    value = newValue;
    Redraw(w);
}

void LocalTime(char (&out)[40])
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    (void)localtime_r(&now, &tm);
    (void)std::strftime(out, sizeof out, "%c", &tm);
}

// Greys the colour items that the colours in use rule out.
void GreyColours(StatusWindow &w)
{
    // Goes through each element's colour menu, its default entry included, and sets every item one
    // way or the other, so items freed by a change become available again.
    for (uint16_t base : kColourBases)
        for (uint16_t offset = kColourDefaultOffset; offset <= kColourItems; ++offset)
            Enable(w, static_cast<USHORT>(base + offset),
                   !ColourItemGreyed(w.D(), static_cast<uint16_t>(base + offset)));
}

// A colour item or the reset: the colours change and the window is redrawn.
// A colour that its menu greys (a command can come from elsewhere than the
// menu) changes nothing.
bool ColourCommand(StatusWindow &w, USHORT cmd)
{
    // Returns true for any command that belongs to the colours, even a refused one, so that
    // Command looks no further; false means the command is somebody else's.
    LsDisplay &d = w.D();
    LsColour element = kClrBackground;
    int32_t colour = 0;
    if (cmd == kCmdResetColours) {
        // The reset restores every element and is never refused.
        for (size_t e = 0; e < kColours; ++e)
            d.colours[e] = DefaultColour(static_cast<LsColour>(e));
    } else if (!ColourOfItem(cmd, &element, &colour)) {
        return false;
    } else if (ColourItemGreyed(d, cmd)) {
        return true;
    } else {
        d.colours[element] = colour;
    }
    // Done for all the menus, as a change to one element can alter what the others may choose.
    GreyColours(w);
    Redraw(w);
    return true;
}

void Command(StatusWindow &w, USHORT cmd)
{
    if (!w.view.start)
        return;
    LsDisplay &d = w.D();
    if (ColourCommand(w, cmd))
        return;
    // The range check keeps the index within the table: command 606 gives index 2, thus scale 100
    // and label string 39.
    if (cmd >= kCmdCount1 && cmd <= kCmdCount1000) {
        static constexpr uint16_t kScales[] = {1, 10, 100, 1000};
        Choose(w, d.countItem, d.countLabel, d.countScale, cmd, kScales[cmd - kCmdCount1],
               static_cast<uint16_t>(37 + cmd - kCmdCount1));
    } else if (cmd >= kCmdTime250 && cmd <= kCmdTime2000) {
        // The same for the time axis: command 610 gives scale 1000 and label string 35.
        static constexpr uint16_t kScales[] = {250, 1000, 2000};
        Choose(w, d.timeItem, d.timeLabel, d.timeScale, cmd, kScales[cmd - kCmdTime250],
               static_cast<uint16_t>(34 + cmd - kCmdTime250));
    } else if (cmd >= kCmdHours && cmd <= kCmdSeconds) {
        // 612 hours, 613 minutes, 614 seconds.
        Choose(w, d.historyItem, d.historyLabel, d.history, cmd, static_cast<uint16_t>(kCmdSeconds - cmd),
               static_cast<uint16_t>(41 + kCmdSeconds - cmd));
    } else if (cmd == kCmdAccept) {
        Accept(w, true);
    } else if (cmd == kCmdRefuse) {
        Accept(w, false);
    } else if (cmd == kCmdClosing) {
        // Deregisters first and then writes the settings; the first argument 2 writes them, where
        // Start reads them with 1.
        LLsMonitorDisconnect(w);
        (void)LLsReadWriteIni(2, &d, w.S().iniFile.c_str(), w.S().mainWindow, w.S().resources);
    } else if (cmd == kCmdShutdown) {
        // Changes only the status text; this window stops nothing itself.
        SetStatus(w, kStrClosing);
    } else if (cmd == kCmdReconnect) {
        // The old registration must go first, as LLsMonitorConnect overwrites the three pointers.
        LLsMonitorDisconnect(w);
        ServerUp(w, true);
    } else if (cmd == kCmdSave) {
        const bool ok = LLsReadWriteIni(2, &d, w.S().iniFile.c_str(), w.S().mainWindow, w.S().resources) == 0;
        (void)WinMessageBox(HWND_DESKTOP, w.S().mainWindow, Str(w, ok ? kStrSaved : kStrNotSaved).c_str(),
                            Str(w, kStrCaption).c_str(), ok ? kStrSaved : kStrNotSaved,
                            MB_OK | (ok ? MB_INFORMATION : MB_ERROR));
    } else if (cmd == kCmdPause && !d.paused) {
        // Testing paused beforehand keeps a repeated pause command from moving the time shown in
        // the heading.
        d.paused = 1;
        LocalTime(d.pausedSince);
        Enable(w, kCmdPause, false);
        Enable(w, kCmdResume, true);
        Redraw(w);
    } else if (cmd == kCmdResume && d.paused) {
        d.paused = 0;
        Enable(w, kCmdPause, true);
        Enable(w, kCmdResume, false);
        Redraw(w);
    }
}

// The main window where the settings saw it last, in the state it had.
void PlaceFrame(StatusWindow &w)
{
    // Settings without a usable size leave the frame where it is.
    const LsDisplay &d = w.D();
    const HWND frame = w.S().mainWindow;
    if (!frame || d.width <= 0 || d.height <= 0)
        return;
    // State 1 is minimized, 2 maximized, any other normal. A minimized frame has a position of its
    // own, kept apart from the normal one.
    const bool minimized = d.windowState == 1;
    const ULONG state = minimized ? SWP_MINIMIZE : d.windowState == 2 ? SWP_MAXIMIZE : 0;
    (void)WinSetWindowPos(frame, HWND_TOP, minimized ? d.minimizedX : d.normalX, minimized ? d.minimizedY : d.normalY,
                          d.width, d.height, SWP_MOVE | SWP_SIZE | SWP_SHOW | state);
}

void Start(StatusWindow &w, const LsStatusStart *start)
{
    if (!start || !start->display)
        return;
    // Only the pointer is kept, so the caller's structure and its display must outlive this
    // window.
    w.view.start = start;
    LsDisplay &d = w.D();
    (void)LLsReadWriteIni(1, &d, start->iniFile.c_str(), start->mainWindow, start->resources);
    // Off until they make sense: Registered enables the first two, and Accept enables one of the
    // last two.
    for (USHORT item : {kCmdItem616, kCmdItem618, kCmdAccept, kCmdRefuse})
        Enable(w, item, false);
    Enable(w, kCmdPause, !d.paused);
    Enable(w, kCmdResume, d.paused != 0);
    // The children are created once; a repeated start finds them and keeps them.
    if (!w.status)
        w.status = WinCreateWindow(w.hwnd, WC_STATIC, "", WS_VISIBLE | SS_TEXT, 0, 0, 40 * kCell, kLine, w.hwnd,
                                   HWND_TOP, kIdStatus, nullptr, nullptr);
    if (!w.events)
        w.events = WinCreateWindow(w.hwnd, WC_LISTBOX, "", WS_VISIBLE, 0, 0, 40 * kCell, 3 * kLine, w.hwnd, HWND_TOP,
                                   kIdEvents, nullptr, nullptr);
    // The settings have been read by now, so these are the items saved last time.
    for (USHORT item : {d.historyItem, d.timeItem, d.countItem})
        SetAttr(w, item, MIA_CHECKED, true);
    GreyColours(w);
    SetStatus(w, kStrStarting);
    // One wedge stands in until the registration tells the number of processors.
    w.view.wedges.assign(1, Wedge{});
    PlaceFrame(w);
    PlaceChildren(w);
    Redraw(w);
    if (w.distributorStarted)
        return;
    w.distributorStarted = true;
    // Comes last, with the window ready for whatever the distributor posts. A missing callback is
    // treated like one that fails: the problem is logged and the caller's error callback, if
    // given, is told.
    if (!start->startDistributor || start->startDistributor(start->distributorArg) != 0) {
        (void)LLsPrbMSG(kRcInternal, 2, kRcNoDistributor, nullptr, kSource, __LINE__, "LLsDistributorThread", nullptr,
                        nullptr, nullptr);
        if (start->showError)
            start->showError(start->showErrorArg, kRcNoDistributor);
    }
}

// Handles everything except creation and destruction, which StatsWndProc does itself because the
// record begins and ends there.
MRESULT Proc(StatusWindow &w, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    switch (msg) {
    case kWmStart: Start(w, static_cast<const LsStatusStart *>(PVOIDFROMMP(mp1))); return MRFROMLONG(0);
    case kWmServerUp:
        if (!w.view.start)
            return MRFROMLONG(0);
        // Must be stored before ServerUp, whose Accept posts to this handle.
        w.view.distributor = HWNDFROMMP(mp1);
        ServerUp(w, false);
        return MRFROMLONG(0);
    case kWmStartFailed:
        if (w.view.start && w.view.start->showError)
            w.view.start->showError(w.view.start->showErrorArg, LONGFROMMP(mp1));
        return MRFROMLONG(0);
    case kWmMonitorEvent:
        // The event is read before its buffer is freed; mp1 carries the length, mp2 the buffer,
        // which belongs to this window once posted.
        Event(w, PVOIDFROMMP(mp2), LONGFROMMP(mp1));
        FreeWindowEvent(PVOIDFROMMP(mp2));
        return MRFROMLONG(0);
    case kWmMonitorEndpoint:
        // Nothing that comes to the endpoint is an event: the consumer posts those.
        if (mp2)
            (void)IsoFreeMsg(w.server, PVOIDFROMMP(mp2));
        return MRFROMLONG(0);
    case WM_TIMER:
        // Refresh reads the settings and so needs the start; Repaint only invalidates the window
        // and does not.
        if (SHORT1FROMMP(mp1) == kTimer && w.view.start)
            Refresh(w);
        else if (SHORT1FROMMP(mp1) == kRepaintTimer)
            Repaint(w);
        return MRFROMLONG(0);
    case kWmTimerStop: Timer(w, false); return MRFROMLONG(0);
    case kWmTimerStart: Timer(w, true); return MRFROMLONG(0);
    case WM_SIZE:
        // The second parameter holds the new width and height, from which both the children's
        // places and the next Compute follow.
        w.cx = SHORT1FROMMP(mp2);
        w.cy = SHORT2FROMMP(mp2);
        PlaceChildren(w);
        Redraw(w);
        return MRFROMLONG(0);
    case WM_PAINT: Paint(w); return MRFROMLONG(0);
    case WM_COMMAND: Command(w, SHORT1FROMMP(mp1)); return MRFROMLONG(0);
    default: return WinDefWindowProc(w.hwnd, msg, mp1, mp2);
    }
}

} // namespace

// Gives a read-only look at the live state, not a copy: the pointer is good until the window is
// destroyed. Null if the window has no record.
const StatusView *StatsWindowView(HWND hwnd)
{
    StatusWindow *w = Of(hwnd);
    return w ? &w->view : nullptr;
}

} // namespace kqz::llmn

using namespace kqz::llmn;

extern "C" {

// CS_SIZEREDRAW invalidates the whole window on a size change, which is needed because Compute
// derives every position from the size.
BOOL LLsRegisterStatsWindow(HAB hab)
{
    // One word of window data: the window's own record (a pointer, widened from 4 bytes).
    return WinRegisterClass(hab, kClass, StatsWndProc, CS_SIZEREDRAW, sizeof(void *));
}

MRESULT StatsWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    if (msg == WM_CREATE) {
        // Held by the unique_ptr until the window pointer takes it over; from then on WM_DESTROY
        // is responsible for deleting it.
        auto w = std::make_unique<StatusWindow>();
        w->hwnd = hwnd;
        w->hab = WinQueryAnchorBlock(hwnd);
        RECTL r{};
        // The starting size; WM_SIZE brings the later ones.
        if (WinQueryWindowRect(hwnd, &r)) {
            w->cx = r.xRight - r.xLeft;
            w->cy = r.yTop - r.yBottom;
        }
        (void)WinSetWindowPtr(hwnd, 0, w.release());
        return MRFROMLONG(0);
    }
    StatusWindow *w = Of(hwnd);
    if (msg == WM_DESTROY) {
        if (w) {
            if (w->view.repaintDue)
                (void)WinStopTimer(w->hab, hwnd, kRepaintTimer);
            // Deregisters while the window handle is still valid, so the consumer is told before
            // its target disappears.
            LLsMonitorDisconnect(*w);
            (void)WinSetWindowPtr(hwnd, 0, nullptr);
            // Deletes the record at the end of this block. The window pointer was cleared just
            // before, so later messages find no record and get the default handling.
            std::unique_ptr<StatusWindow> owned(w);
        }
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
    // Messages can arrive before WM_CREATE has stored the record or after WM_DESTROY has cleared
    // it.
    if (!w)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    return Proc(*w, msg, mp1, mp2);
}
}
