// The entries that show items in windows of the broker: a document's display
// views, which this process keeps to close them again, and an item in a
// library object window, for as long as that window lives.
#include "rcentry.h"

#include "kqz/win.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace kqz::wfrc;

// The id field is 17 bytes and the position 40, ten 32-bit words, so 4 + 17 + 40 gives 61.
constexpr uint32_t kDisplayRequest = kPidField + QHL_ID_SIZE + QHL_DSPPOS_SIZE; // 61
// Behind process id and item id come a 32-bit update flag and three 16-bit controls: 4 + 17 + 4 +
// 6 = 31.
constexpr uint32_t kQmItemRequest = kPidField + QHL_ID_SIZE + 4 + 3 * 2;        // 31
static_assert(kDisplayRequest == 61 && kQmItemRequest == 31);
constexpr uint32_t kHandleReply = 4;
constexpr uint32_t kRcBadControl = 910, kRcNotDocument = 909, kRcTableFull = 914, kRcNoHandle = 929;
// The library object window's request lasts as long as the window, a scan
// as long as the person scans.
constexpr uint32_t kNoTimeout = 0;
// The scan request: process id, index class, the most ids the caller takes,
// the count of attribute pairs, the pairs.
constexpr uint32_t kClassField = 33;
// The count of ids the caller takes sits at 4 + 33 = 37, the count of pairs at 39, and the pairs
// start at 41.
constexpr uint32_t kScanMaxAt = kPidField + kClassField, kScanCountAt = kScanMaxAt + 2, kScanHead = kScanCountAt + 2;
static_assert(kScanHead == 41);
constexpr uint32_t kRcBadClass = 901;

// The views this process opened, to close them again.
std::mutex g_viewsLock;
// Guarded by g_viewsLock, as is g_exitConsidered. It holds at most QHL_MAX_DOCVIEWS handles; a
// view opened beyond that stays on screen but can't be closed from here.
std::vector<HWND> g_views;
// Set at the first successful display, so the profile is asked and the exit routine registered at
// most once per process.
bool g_exitConsidered = false;

// Views whose windows are gone: no longer among the top-level windows of the root.
void PurgeGone()
{
    // The caller must hold g_viewsLock, since g_views is changed below without taking it. The 64
    // is only a first guess at the number of windows.
    std::vector<WWWINDOW> all(64);
    for (;;) {
        const ULONG n = WinQueryRootWindows(all.data(), static_cast<ULONG>(all.size()));
        // A result above the buffer's size is taken as the number of windows there are, and the
        // query is repeated with more room.
        if (n <= all.size()) {
            all.resize(n);
            break;
        }
        // The 16 spare entries allow for windows that open between two queries: a result of 70
        // against 64 entries makes the next buffer 86.
        all.resize(n + 16);
    }
    std::set<HWND> live;
    for (const WWWINDOW &w : all)
        live.insert(w.hwnd);
    // A handle that is no longer listed gives its place in the table back, so the limit counts
    // open views and not every view opened so far.
    std::erase_if(g_views, [&](HWND h) { return !live.count(h); });
}

// Writes the ten position words behind the item id. The request must already have its full
// kDisplayRequest size, because the words go into existing bytes and nothing is appended.
uint32_t PutPosition(std::vector<uint8_t> &req, const QHLDSPPOS *pos)
{
    // A caller's structure is taken as it is, without a check of its cb or units. Without one, the
    // position is built from the profile.
    QHLDSPPOS p{};
    if (pos)
        p = *pos;
    else {
        // A missing or empty profile value gives the default. Text that doesn't start with a
        // number gives 0 instead, because strtoul decides then: "300" gives 300, "wide" gives 0.
        auto ini = [](const char *key, uint32_t dflt) {
            const char *v = nullptr;
            return SEARCHINI(key, &v) == 0 && v && *v ? static_cast<uint32_t>(std::strtoul(v, nullptr, 10)) : dflt;
        };
        p = {QHL_DSPPOS_SIZE,
             QHL_DSPPOS_KIND,
             ini("DspDocXOrg", 0),
             QHL_DSPPOS_UNIT,
             ini("DspDocYOrg", 0),
             QHL_DSPPOS_UNIT,
             ini("DspDocXVal", QHL_DSP_DEFAULT_CX),
             QHL_DSPPOS_UNIT,
             ini("DspDocYVal", QHL_DSP_DEFAULT_CY),
             QHL_DSPPOS_UNIT};
    }
    // The words are listed in the order the request carries them, each origin or extent followed
    // by its unit. They are written one by one in little-endian form, so the request doesn't
    // depend on the structure's layout in memory.
    const uint32_t words[] = {p.cb, p.ulKind, p.x, p.ulUnitX, p.y, p.ulUnitY, p.cx, p.ulUnitCx, p.cy, p.ulUnitCy};
    uint8_t *at = &req[kPidField + QHL_ID_SIZE];
    for (uint32_t w : words) {
        PutLe32(at, w);
        at += 4;
    }
    return 0;
}

void CloseViewsAtExit()
{
    QHLCLOSEDOCVIEWS();
}

} // namespace

extern "C" {

// Asks the broker to open the view and remembers its window handle. Trouble with the handle is
// only logged: the window is open by then, so the return code still tells of the display itself.
uint32_t QHLDISPLAYDOCVIEW(const char *pszItemId, const QHLDSPPOS *pPos)
{
    const char *fn = "QHLDISPLAYDOCVIEW";
    Log(fn, 0, 0, "Entry");
    if (!IsId(pszItemId))
        return Exit(fn, kRcNotDocument, 0, "Exit, invalid document ID");
    // Zero-filled, so the byte behind the copied id is already its NUL.
    std::vector<uint8_t> req(kDisplayRequest, 0);
    PutLe32(req.data(), static_cast<uint32_t>(getpid()));
    std::memcpy(&req[kPidField], pszItemId, QHL_ID_LEN);
    PutPosition(req, pPos);
    uint8_t reply[kHandleReply] = {};
    uint32_t cb = sizeof reply, serviceRc = 0;
    const uint32_t rc = SbmCallService(SBM_BROKER_NAME, SBM_SERVICE_NAME, "DISPLAYDOCSRV", req.data(),
                                       static_cast<uint32_t>(req.size()), reply, &cb, &serviceRc, kServiceTimeout);
    if (rc == 0 && serviceRc == 0) {
        // Taken only after the service call has returned, so a slow display doesn't hold up other
        // threads that close or record views.
        std::lock_guard lk(g_viewsLock);
        // Runs before the size test, so windows the user has closed meanwhile don't make the table
        // look full.
        PurgeGone();
        if (g_views.size() >= QHL_MAX_DOCVIEWS)
            Log(fn, kRcTableFull, static_cast<uint32_t>(g_views.size()),
                "Can't store Display window handle - cannot Close Display.");
        else if (cb < kHandleReply)
            Log(fn, kRcNoHandle, cb, "Display window handle not returned - cannot Close Display.");
        else
            g_views.push_back(
                static_cast<HWND>(reply[0] | reply[1] << 8 | reply[2] << 16 | static_cast<uint32_t>(reply[3]) << 24));
        // Still under the lock, so two threads displaying their first views can't both register
        // the exit routine.
        if (!g_exitConsidered) {
            g_exitConsidered = true;
            const char *v = nullptr;
            // Closing at exit depends on the profile: a value starting with '0' means no routine
            // is registered and the views outlive the process. A failed registration is logged and
            // changes nothing in the result.
            if (SEARCHINI("DisplayDocClose", &v) == 0 && v && *v != '0' && std::atexit(CloseViewsAtExit) != 0)
                STORELOG(1, 0, WF_LOG_MISC, 0, "", "", "", fn, "DosExitList",
                         "Can't register routine to close windows.");
        }
    }
    Log(fn, rc, serviceRc, "Exit");
    CLOSELOG();
    return rc ? rc : serviceRc;
}

// Posts a close request to each remembered window and forgets the handles. The messages are only
// queued, so windows may still be on screen when this returns.
uint32_t QHLCLOSEDOCVIEWS(void)
{
    std::lock_guard lk(g_viewsLock);
    if (g_views.empty())
        return 0;
    for (HWND h : g_views)
        WinPostMsg(h, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPVOID);
    // Counted before the table is cleared, for the log record below.
    const uint32_t n = static_cast<uint32_t>(g_views.size());
    // With the table empty, a second call, such as the one at process exit after an explicit
    // close, posts nothing more.
    g_views.clear();
    Log("QHLCLOSEDOCVIEWS", 0, n, "Number of Display windows closed in rc2.");
    CLOSELOG();
    return 0;
}

uint32_t QHLDISPLAYQMITEM(const char *pszItemId, uint32_t fUpdate, uint16_t usView, uint16_t usNote, uint16_t usIndex)
{
    const char *fn = "QHLDISPLAYQMITEM";
    Log(fn, 0, 0, "Entry");
    uint32_t code = 0, rc2 = 0;
    std::string text;
    if (!IsId(pszItemId)) {
        // The refusal is only noted here, not returned, because the controls still have to be
        // looked at and may replace the code.
        code = WF_RC_BAD_ITEM;
        text = "Exit, Invalid Item ID specified.";
    }
    // The controls are checked after the id, and a bad one is the code given.
    const struct {
        uint16_t value;
        const char *text;
    } controls[] = {{usView, "Exit, Invalid View control specified (in rc2)."},
                    {usNote, "Exit, Invalid Note control specified (in rc2)."},
                    {usIndex, "Exit, Invalid Indx control specified (in rc2)."}};
    // The first control above QHL_CTL_DISALLOW wins over later ones and over a bad id, and its
    // value goes into the log as the second code. With view 0 and note 99, the note is reported
    // with 99.
    for (const auto &c : controls)
        if (c.value > QHL_CTL_DISALLOW) {
            code = kRcBadControl;
            rc2 = c.value;
            text = c.text;
            break;
        }
    if (code)
        return Exit(fn, code, rc2, text);
    std::vector<uint8_t> req(kQmItemRequest, 0);
    PutLe32(req.data(), static_cast<uint32_t>(getpid()));
    std::memcpy(&req[kPidField], pszItemId, QHL_ID_LEN);
    uint8_t *at = &req[kPidField + QHL_ID_SIZE];
    // Whatever nonzero value the caller uses for the update flag, the service sees exactly 1.
    PutLe32(at, fUpdate ? 1u : 0u);
    // The controls follow the 4-byte flag at offsets 25, 27 and 29 of the request, which ends at
    // 31.
    PutLe16(at + 4, usView);
    PutLe16(at + 6, usNote);
    PutLe16(at + 8, usIndex);
    uint32_t cb = 0, serviceRc = 0;
    // No reply buffer is given: the result is in the two codes alone.
    const uint32_t rc = SbmCallService(SBM_BROKER_NAME, SBM_SERVICE_NAME, "DISPLAYQMITEMSRV", req.data(),
                                       static_cast<uint32_t>(req.size()), nullptr, &cb, &serviceRc, kNoTimeout);
    STORELOG(static_cast<int32_t>(rc), static_cast<int32_t>(serviceRc), WF_LOG_MISC, 0, "", "", "", fn,
             "QhlDisplayQMItem", "Exit");
    CLOSELOG();
    return rc ? rc : serviceRc;
}

// *pusNumItems is the room in pItems on entry and the number of ids delivered on return. The
// refusals before the call leave it as it was.
uint32_t QHLSCANDOC(const char *pszIndexClass, uint16_t usCount, const QHLATTRPAIR *pPairs, uint16_t *pusNumItems,
                    ITEMID *pItems)
{
    const char *fn = "QHLSCANDOC";
    Log(fn, 0, 0, "Entry");
    if (!pusNumItems || !pItems)
        return Exit(fn, WF_RC_BAD_COUNT, 0, "NULL pointer specified for NumItems of ItemBuffer.");
    if (*pusNumItems == 0)
        return Exit(fn, kRcTableFull, 0, "ItemIds able to fit in return buffer stored in RC2.");
    // A null class name is treated like an empty one and leaves the class field zeroed.
    const size_t nameLen = pszIndexClass ? std::strlen(pszIndexClass) : 0;
    if (nameLen > QHL_CLASSNAME_MAX)
        return Exit(fn, kRcBadClass, static_cast<uint32_t>(nameLen), "Illegal Index ClassName length stored in RC2.");
    std::vector<uint8_t> req(kScanHead, 0);
    PutLe32(req.data(), static_cast<uint32_t>(getpid()));
    std::memcpy(&req[kPidField], pszIndexClass ? pszIndexClass : "", nameLen);
    PutLe16(&req[kScanMaxAt], *pusNumItems);
    PutLe16(&req[kScanCountAt], usCount);
    uint32_t reached = 0;
    // The pairs are appended behind the 41-byte head, so the vector grows and may move. The head
    // is complete by then and no pointer into it is kept.
    if (PackAttrPairs(req, usCount, pPairs, &reached) != 0)
        return Exit(fn, WF_RC_TOO_BIG, reached, "More SendBufferSize needed, value stored in RC2.");
    // The ids arrive in a buffer of their own and reach the caller's array one by one below, each
    // with its terminator set.
    std::vector<uint8_t> reply(static_cast<size_t>(*pusNumItems) * QHL_ID_SIZE);
    uint32_t cb = static_cast<uint32_t>(reply.size()), serviceRc = 0;
    const uint32_t rc = SbmCallService(SBM_BROKER_NAME, SBM_SERVICE_NAME, "SCANDOCSRV", req.data(),
                                       static_cast<uint32_t>(req.size()), reply.data(), &cb, &serviceRc, kNoTimeout);
    // The length is capped at the buffer before dividing, and a partial id at the end is dropped:
    // 40 bytes give 40 / 17 = 2 ids. A broker failure gives 0. The quotient can't exceed the count
    // asked for, so it fits 16 bits.
    const uint16_t n =
        rc == 0 ? static_cast<uint16_t>(std::min<uint32_t>(cb, static_cast<uint32_t>(reply.size())) / QHL_ID_SIZE) : 0;
    for (uint16_t i = 0; i < n; ++i) {
        std::memcpy(pItems[i].szId, &reply[static_cast<size_t>(i) * QHL_ID_SIZE], QHL_ID_SIZE);
        pItems[i].szId[QHL_ID_LEN] = '\0';
    }
    *pusNumItems = n;
    STORELOG(static_cast<int32_t>(rc), static_cast<int32_t>(serviceRc), WF_LOG_MISC, 0, "", "", "", fn,
             "SbmCallService", "RC2 contains return from Service function.");
    CLOSELOG();
    return rc ? rc : serviceRc;
}

} // extern "C"
