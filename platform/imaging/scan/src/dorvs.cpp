/*
 * The scanning module (kqz/sim_scn.h): the entries, the three dialogs and the
 * way scanned pages reach the display's working set.
 *
 * Every scan runs its dialog modally on the caller's thread and reads the
 * scanner there too (sanescan.h); while it reads, the thread's messages are
 * served between reads, so the dialog repaints and a stop reaches it. A page
 * goes into the working set as a one-page TIFF marked as new pages (it is
 * written in its class's coding when stored), and the display is told to
 * show it.
 */
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "kqz/dos_proc.h"
#include "kqz/sim_dsp.h"
#include "kqz/sim_scn.h"
#include "kqz/sim_ws.h"
#include "kqz/win_base.h"
#include "kqz/win_controls.h"
#include "kqz/win_dialog.h"
#include "kqz/win_frame.h"
#include "profstore.h"
#include "sanescan.h"
#include "simentry.h"

namespace {

namespace scan = kqz::scan;
using kqz::imaging::Entry;
namespace pages = kqz::pages;

// These structures are shared with the clients of the entries by their byte layout, so a moved or
// resized field has to stop the build here.
static_assert(sizeof(SIMSCNDTP) == SIMSCN_DTP_SIZE);
static_assert(offsetof(SIMSCNDTP, szName) == 4);
static_assert(offsetof(SIMSCNRESULT, ulPages) == 4 && offsetof(SIMSCNRESULT, pszProfile) == 16);
static_assert(scan::kNameMax == SIMSCN_NAME_MAX);

constexpr ULONG kWmStop = WM_USER + 0x5C0; // SimScnTerminateScan reached the dialog
constexpr const char *kCaption = "Scan";

// Gives null when there is no record or its ulStruct is not the expected one. The entries then
// return SIM_RC_BAD_RECORD without writing into memory whose size they do not know.
SIMRCHEAD *Record(void *pRc)
{
    auto *rc = static_cast<SIMRCHEAD *>(pRc);
    return rc && rc->ulStruct == SIM_RC_STRUCT ? rc : nullptr;
}

// Puts the code into the record and returns it too, so an entry ends in one statement and the two
// always agree.
ULONG Done(SIMRCHEAD *rc, ULONG code)
{
    if (rc)
        rc->ulRC = code;
    return code;
}

// The other services the scans call, loaded by name once.
struct Services {
    HMODULE self = 0;
    PFNSIMDSPQUERYWIN dspQuery = nullptr;
    PFNSIMWSLOADOBJ load = nullptr;
    PFNSIMWSFINDOBJ find = nullptr;
    PFNSIMWSQUERYOBJ query = nullptr;
    PFNSIMOPSALLOCMEM alloc = nullptr;
    bool ok = false;
};

// Built on the first call, while other threads wait for it. A failure is kept and not tried again.
// The && chain stops at the first failure and leaves the later pointers null, so callers test ok
// before they use one.
const Services &Sv()
{
    static const Services s = [] {
        Services v;
        char fail[256];
        HMODULE dsp = 0, ws = 0, env = 0;
        // Its result stays out of ok: the profile dialogs need this handle for their resources,
        // but none of the display's services.
        DosLoadModule(fail, sizeof fail, SIM_SCN_MODULE, &v.self); // its own resources
        v.ok = DosLoadModule(fail, sizeof fail, SIM_DSP_MODULE, &dsp) == NO_ERROR &&
               DosLoadModule(fail, sizeof fail, SIM_WS_MODULE, &ws) == NO_ERROR &&
               DosLoadModule(fail, sizeof fail, SIM_ENV_MODULE, &env) == NO_ERROR &&
               Entry(dsp, SIM_ENTRY_DSPQUERYWIN, &v.dspQuery) && Entry(ws, SIM_ENTRY_WSLOADOBJ, &v.load) &&
               Entry(ws, SIM_ENTRY_WSFINDOBJ, &v.find) && Entry(ws, SIM_ENTRY_WSQUERYOBJ, &v.query) &&
               Entry(env, SIM_ENTRY_ALLOCMEM, &v.alloc);
        return v;
    }();
    return s;
}

struct Rc : SIMRCHEAD {
    Rc() : SIMRCHEAD{SIM_RC_STRUCT, 0} {}
    unsigned char rest[SIM_RC_STRUCT] = {}; // the client's record is larger than its head
};

// ---- the last status, and the dialogs a stop must reach -----------------------------

std::mutex &StateLock()
{
    // Never freed, so a thread still running while the process ends does not meet a destroyed
    // mutex. It guards the last status, the open dialogs, the displays being scanned and the map
    // of advanced scans.
    static auto *m = new std::mutex;
    return *m;
}
SIMSCNSTATUS &LastStatus()
{
    static SIMSCNSTATUS s{sizeof(SIMSCNSTATUS), 0, 0, 0, {}, {}};
    return s;
}
std::set<HWND> &OpenDialogs()
{
    static auto *s = new std::set<HWND>;
    return *s;
}

// Runs after every batch, good ones included, so the status is that of the latest batch on
// whichever display. Texts too long for their field are cut and still end with a zero.
void Keep(ULONG code, const scan::BatchResult &r, const std::string &device)
{
    std::lock_guard lk(StateLock());
    SIMSCNSTATUS &s = LastStatus();
    s.ulCode = code;
    s.ulSaneStatus = r.saneStatus;
    s.ulPage = r.page;
    std::snprintf(s.szDevice, sizeof s.szDevice, "%s", device.c_str());
    std::snprintf(s.szText, sizeof s.szText, "%s", r.text.c_str());
}

// A message box of the layer: its text begins with its number, as the system's messages do.
void Tell(HWND owner, ULONG number, const std::string &text)
{
    char buf[600];
    std::snprintf(buf, sizeof buf, "DORV%04luE: %s", static_cast<unsigned long>(number), text.c_str());
    WinMessageBox(HWND_DESKTOP, owner, buf, kCaption, number, MB_OK | MB_ERROR | MB_MOVEABLE);
}

// ---- the display's working set ----------------------------------------------------------

struct Target {
    HSIMDSP dsp = 0;
    HWND frame = 0, client = 0;
    ULONG ws = 0;
};

// A display without a working set fails, because AddPage would have no parent for a first page. A
// missing client window does not: pages are then added without being shown.
bool TargetOf(HSIMDSP dsp, Target &t)
{
    const Services &s = Sv();
    if (!s.ok)
        return false;
    Rc rc;
    t.dsp = dsp;
    if (s.dspQuery(dsp, SIMDSP_ATTR_FRAME, &t.frame, &rc) != 0 || s.dspQuery(dsp, SIMDSP_ATTR_WORKSET, &t.ws, &rc) != 0)
        return false;
    t.client = WinWindowFromID(t.frame, FID_CLIENT);
    return t.ws != 0;
}

// Puts a page into document *doc of the working set (a new document when 0).
bool AddPage(const Target &t, ULONG *doc, pages::Pixels &&px)
{
    const Services &s = Sv();
    const pages::Written w = pages::WriteTiff({&px});
    if (!w.ok)
        return false;
    // The block points into w.bytes, so w has to live until load has returned.
    SIMWSMEMBLOCK mem{SIMWS_MEMBLOCK_SIZE, 1, static_cast<ULONG>(w.bytes.size()), const_cast<char *>(w.bytes.data())};
    const uint32_t place[8] = {SIMWS_LOADBLOCK_SIZE, 0, 0, 0, SIMWS_LOADF_NEW, 0, 0, 0};
    Rc rc;
    ULONG made = 0, page = 0;
    if (s.load(SIMWS_LOAD_OBJECT, SIMWS_CLASS_TIFF, SIMWS_WHERE_APPEND, *doc ? *doc : t.ws, place, SIMWS_SRC_MEMORY,
               &mem, &made, nullptr, &rc) != 0)
        return false;
    // What made names depends on the parent: in an existing document it is the new page, in the
    // working set it is the new document, whose page has to be looked up.
    if (*doc)
        page = made;
    else {
        *doc = made;
        // If the lookup fails, page stays 0: the page is in the working set and counts as added,
        // but the display is not told to show it.
        s.find(0, SIMWS_FIND_PAGE, made, 0, made, &page, &rc);
    }
    // Posted, not sent, so the scan does not wait for the display to draw.
    if (t.client && page)
        WinPostMsg(t.client, SIMDSP_WM_SHOWPAGE, MPFROMLONG(page), MPVOID);
    return true;
}

void ServeMessages()
{
    const HAB hab = WinInitialize(0);
    QMSG q;
    // The limit of 64 keeps a queue that fills steadily from holding up the scanner. Dispatching
    // can enter ScanDlgProc in the middle of RunBatch; the scanning flag keeps it from starting a
    // second scan or closing the dialog then.
    for (int i = 0; i < 64 && WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE); ++i)
        WinDispatchMsg(hab, &q);
}

// ---- dialog controls ------------------------------------------------------------------

std::string ItemText(HWND dlg, ULONG id, LONG index)
{
    char buf[512] = "";
    WinSendDlgItemMsg(dlg, id, LM_QUERYITEMTEXT, MPFROM2SHORT(index, sizeof buf), buf);
    return buf;
}

std::string Selected(HWND dlg, ULONG id)
{
    // The index comes back in 16 bits, where LIT_NONE is 0xFFFF. The cast to SHORT makes that -1;
    // without it 65535 would pass for an item.
    const LONG i = static_cast<LONG>(
        static_cast<SHORT>(LONGFROMMR(WinSendDlgItemMsg(dlg, id, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID))));
    return i < 0 ? std::string() : ItemText(dlg, id, i);
}

void Fill(HWND dlg, ULONG id, const std::vector<std::string> &values, const std::string &select, bool enabled)
{
    WinSendDlgItemMsg(dlg, id, LM_DELETEALL, MPVOID, MPVOID);
    // The first value is chosen when select is not among them. chosen also serves as the index in
    // the list, because LIT_END adds each item behind the last.
    LONG chosen = values.empty() ? -1 : 0;
    for (size_t i = 0; i < values.size(); ++i) {
        WinSendDlgItemMsg(dlg, id, LM_INSERTITEM, MPFROMSHORT(LIT_END), const_cast<char *>(values[i].c_str()));
        if (values[i] == select)
            chosen = static_cast<LONG>(i);
    }
    if (chosen >= 0)
        WinSendDlgItemMsg(dlg, id, LM_SELECTITEM, MPFROMSHORT(chosen), MPFROMSHORT(TRUE));
    WinEnableWindow(WinWindowFromID(dlg, id), enabled && !values.empty());
}

std::string Mm(uint32_t hundredths)
{
    char b[32];
    std::snprintf(b, sizeof b, "%u.%02u", hundredths / 100, hundredths % 100);
    return b;
}

// Millimetres as typed ("80", "80.5", "80.25") in hundredths.
bool ParseMm(const std::string &s, uint32_t &out)
{
    if (s.empty() || s.size() > 9)
        return false;
    uint64_t whole = 0, frac = 0;
    size_t i = 0, digits = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        whole = whole * 10 + static_cast<unsigned>(s[i] - '0');
    if (i == 0)
        return false;
    if (i < s.size()) {
        if (s[i] != '.')
            return false;
        // At most two decimals are taken. A third leaves i short of the end and is refused below,
        // like any other trailing character; "80." passes with none.
        for (++i; i < s.size() && digits < 2 && s[i] >= '0' && s[i] <= '9'; ++i, ++digits)
            frac = frac * 10 + static_cast<unsigned>(s[i] - '0');
        if (i != s.size())
            return false;
    }
    // A single decimal counts tenths: "80.5" gives frac 5, here 50, and so 8050 hundredths.
    if (digits == 1)
        frac *= 10;
    out = static_cast<uint32_t>(whole * 100 + frac);
    return out <= scan::kAreaMax;
}

// Left, top, right, bottom: the arrays in ShowOptions and ReadChoice and the fields of Area follow
// the same order, so they can only be changed together.
const ULONG kAreaIds[4] = {SIMSCN_ID_AREA_LEFT, SIMSCN_ID_AREA_TOP, SIMSCN_ID_AREA_RIGHT, SIMSCN_ID_AREA_BOTTOM};

void SetStatus(HWND dlg, const std::string &text)
{
    WinSetDlgItemText(dlg, SIMSCN_ID_STATUS, text.c_str());
}

// The device's options into the dialog, the preset's values chosen where it has them.
void ShowOptions(HWND dlg, const std::string &device, const scan::Profile *preset)
{
    scan::Options o;
    std::string why;
    if (device.empty() || !scan::QueryOptions(device, o, why)) {
        // Emptied as well as disabled, so that Selected finds nothing here and no value of the
        // device shown before is taken over.
        for (ULONG id : {SIMSCN_ID_MODE, SIMSCN_ID_DEPTH, SIMSCN_ID_RESOLUTION, SIMSCN_ID_SOURCE})
            Fill(dlg, id, {}, "", false);
        SetStatus(dlg, device.empty() ? "No scanner is found." : "The scanner cannot be opened: " + why);
        return;
    }
    // A preset value goes before the device's current one. If the device does not offer it, Fill
    // falls back to the first item.
    auto pick = [](const scan::Choice &c, const std::string &preset) { return preset.empty() ? c.current : preset; };
    Fill(dlg, SIMSCN_ID_MODE, o.mode.values, pick(o.mode, preset ? preset->mode : ""), o.mode.enabled);
    Fill(dlg, SIMSCN_ID_DEPTH, o.depth.values,
         pick(o.depth, preset && preset->depth ? std::to_string(preset->depth) : ""), o.depth.enabled);
    Fill(dlg, SIMSCN_ID_RESOLUTION, o.resolution.values,
         pick(o.resolution, preset && preset->resolution ? std::to_string(preset->resolution) : ""),
         o.resolution.enabled);
    Fill(dlg, SIMSCN_ID_SOURCE, o.source.values, pick(o.source, preset ? preset->source : ""), o.source.enabled);
    const scan::Area a = preset && preset->area ? *preset->area : o.area;
    const uint32_t v[4] = {a.left, a.top, a.right, a.bottom};
    for (int i = 0; i < 4; ++i) {
        // The string from Mm lives until the end of this statement, so its c_str() stays valid
        // during the call.
        WinSetDlgItemText(dlg, kAreaIds[i], o.areaPresent ? Mm(v[i]).c_str() : "");
        WinEnableWindow(WinWindowFromID(dlg, kAreaIds[i]), o.areaPresent);
    }
    SetStatus(dlg, "");
}

void ShowDevices(HWND dlg, const std::string &select)
{
    const std::vector<std::string> devices = scan::ListDevices();
    Fill(dlg, SIMSCN_ID_DEVICE, devices, select, true);
}

uint32_t Number(const std::string &s)
{
    // Text without a leading number, zero, negative values and 1e6 or more give 0, which in a
    // profile leaves the device's own value. Fractions are rounded: 299.7 + 0.5 is 300.2, cut to
    // 300.
    const double v = std::atof(s.c_str());
    return v > 0 && v < 1e6 ? static_cast<uint32_t>(v + 0.5) : 0;
}

// The dialog's choice as a profile: false (and the person told) when the area is no area.
bool ReadChoice(HWND dlg, scan::Profile &p)
{
    p = {};
    p.device = Selected(dlg, SIMSCN_ID_DEVICE);
    if (p.device.empty()) {
        Tell(dlg, SIMSCN_RC_NO_SCANNER, "No scanner is chosen.");
        return false;
    }
    p.mode = Selected(dlg, SIMSCN_ID_MODE);
    p.depth = Number(Selected(dlg, SIMSCN_ID_DEPTH));
    p.resolution = Number(Selected(dlg, SIMSCN_ID_RESOLUTION));
    p.source = Selected(dlg, SIMSCN_ID_SOURCE);
    // Disabled fields mean a device without a scan area: p.area stays unset and the fields are not
    // read.
    if (WinIsWindowEnabled(WinWindowFromID(dlg, SIMSCN_ID_AREA_LEFT))) {
        uint32_t v[4];
        for (int i = 0; i < 4; ++i) {
            char b[32] = "";
            WinQueryDlgItemText(dlg, kAreaIds[i], sizeof b, b);
            if (!ParseMm(b, v[i])) {
                Tell(dlg, SIM_RC_BAD_ARGUMENT, "The scan area is given in millimetres, such as 80 or 80.5.");
                return false;
            }
        }
        const scan::Area a{v[0], v[1], v[2], v[3]};
        // Each field has passed by itself; only here are they compared. Equal edges are refused
        // too, as left 80 and right 80 enclose nothing.
        if (a.left >= a.right || a.top >= a.bottom) {
            Tell(dlg, SIM_RC_BAD_ARGUMENT, "The scan area's right and bottom edges lie beyond its left and top.");
            return false;
        }
        p.area = a;
    }
    return true;
}

// ---- scanning a batch from a dialog ---------------------------------------------------

struct ScanDlg {
    Target target;
    bool advanced = false, scanning = false;
    std::string title;
    // advanced scanning
    scan::Profile profile;
    std::string profileName;
    // Working copies of the display's document and page count; SimScnAdvancedScan writes them back
    // when the dialog has ended.
    ULONG doc = 0;
    uint32_t docPages = 0;
    std::vector<scan::Listed> listed;
    uint64_t stops = scan::Stops(); // the stops counted when the scan was asked for
    // how the dialog ended
    ULONG code = SIMSCN_RC_ENDED;
    std::string chosen; // a profile chosen in the dialog
};

void EnableScanButtons(HWND dlg, const ScanDlg &st)
{
    WinEnableWindow(WinWindowFromID(dlg, SIMSCN_ID_SCAN), !st.scanning);
    if (st.advanced) {
        // A document can be finished only with pages in it, but discarded as soon as it exists.
        WinEnableWindow(WinWindowFromID(dlg, SIMSCN_ID_DOCDONE), !st.scanning && st.doc && st.docPages);
        WinEnableWindow(WinWindowFromID(dlg, SIMSCN_ID_DISCARD), !st.scanning && st.doc);
    }
}

// Scans a batch with the profile into a document: a new one in basic scanning, the current
// one in advanced scanning. Tells the person what ended it.
ULONG RunBatch(HWND dlg, ScanDlg &st, const scan::Profile &p)
{
    // Set before the first read, because ServeMessages runs the dialog procedure during ScanBatch
    // and the procedure tests this flag.
    st.scanning = true;
    EnableScanButtons(dlg, st);
    SetStatus(dlg, "Scanning...");
    // This starts at 0 for each batch, so every basic batch makes its own document. In advanced
    // scanning doc points at st.doc, and the next batch goes on with the same document.
    ULONG basicDoc = 0;
    ULONG *doc = st.advanced ? &st.doc : &basicDoc;
    uint32_t pages = 0;
    const scan::BatchResult r = scan::ScanBatch(
        p,
        [&](pages::Pixels &&px) {
            if (!AddPage(st.target, doc, std::move(px)))
                return false;
            ++pages;
            SetStatus(dlg, std::to_string(pages) + (pages == 1 ? " page" : " pages") + " scanned...");
            return true;
        },
        ServeMessages, st.stops);
    st.scanning = false;
    if (st.advanced)
        st.docPages += r.pages;
    // Kept before a message box can open: Tell waits for the person, while another thread can
    // already ask SimScnQueryStatus for the result.
    Keep(r.code, r, p.device);
    std::string done = std::to_string(r.pages) + (r.pages == 1 ? " page" : " pages") + " scanned.";
    switch (r.code) {
    case 0: SetStatus(dlg, done); break;
    // A stop was asked for, so the status line is enough and no box has to be answered.
    case SIMSCN_RC_ENDED: SetStatus(dlg, done + " Scanning was stopped."); break;
    case SIMSCN_RC_SCANNER_FAILED:
        SetStatus(dlg, done + " The scanner stopped: " + r.text);
        Tell(dlg, r.code,
             "The scanner " + p.device + " stopped on page " + std::to_string(r.page) + ": " + r.text +
                 " (SANE status " + std::to_string(r.saneStatus) + "). The pages before it are kept.");
        break;
    case SIMSCN_RC_PAGE_REFUSED:
        SetStatus(dlg, done + " A page was refused: " + r.text);
        Tell(dlg, r.code,
             "Page " + std::to_string(r.page) + " is not kept: " + r.text + ". The pages before it are kept.");
        break;
    default:
        SetStatus(dlg, done + " " + r.text);
        Tell(dlg, r.code, r.text.empty() ? std::string("The scan failed.") : r.text);
        break;
    }
    EnableScanButtons(dlg, st);
    return r.code;
}

// The list holds only text, so ScanDlgProc finds the chosen profile by building each label again
// and comparing. Filling and comparing must both use this method.
std::string Label(const scan::Listed &l)
{
    return l.read.ok ? l.name : l.name + " (not usable)";
}

MRESULT ScanDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Null until WM_INITDLG has stored the pointer. Messages can arrive before that, hence the
    // tests of st below.
    auto *st = static_cast<ScanDlg *>(WinQueryWindowPtr(dlg, QWL_USER));
    switch (msg) {
    case WM_INITDLG: {
        st = static_cast<ScanDlg *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(dlg, QWL_USER, st);
        {
            // Entered before StoppedSince is asked. SimScnTerminateScan counts the stop first and
            // posts to this set afterwards, so a stop is either seen by the test or finds the
            // dialog; in the other order one could fall between. The guard ends with this block,
            // so a stop need not wait for the scanner queries below.
            std::lock_guard lk(StateLock());
            OpenDialogs().insert(dlg);
        }
        // A stop that came while the dialog was being made still ends it.
        if (scan::StoppedSince(st->stops))
            WinPostMsg(dlg, kWmStop, MPVOID, MPVOID);
        if (!st->title.empty())
            WinSetWindowText(dlg, st->title.c_str());
        if (st->advanced) {
            std::vector<std::string> labels;
            std::string current;
            for (const scan::Listed &l : st->listed) {
                labels.push_back(Label(l));
                if (l.name == st->profileName)
                    current = Label(l);
            }
            Fill(dlg, SIMSCN_ID_PROFILES, labels, current, true);
            SetStatus(dlg, st->doc ? "The document holds " + std::to_string(st->docPages) + " pages."
                                   : "Scanning with " + st->profile.device + ".");
        } else {
            ShowDevices(dlg, "");
            ShowOptions(dlg, Selected(dlg, SIMSCN_ID_DEVICE), nullptr);
        }
        EnableScanButtons(dlg, *st);
        return MRFROMLONG(FALSE);
    }
    case WM_CONTROL:
        if (!st || st->scanning)
            break;
        if (SHORT1FROMMP(mp1) == SIMSCN_ID_DEVICE && SHORT2FROMMP(mp1) == LN_SELECT)
            ShowOptions(dlg, Selected(dlg, SIMSCN_ID_DEVICE), nullptr);
        else if (st->advanced && SHORT1FROMMP(mp1) == SIMSCN_ID_PROFILES && SHORT2FROMMP(mp1) == CBN_LBSELECT) {
            const std::string label = Selected(dlg, SIMSCN_ID_PROFILES);
            // Choosing the profile already in use does nothing. Another one ends the dialog, and
            // SimScnAdvancedScan hands its name to the client.
            for (const scan::Listed &l : st->listed)
                if (Label(l) == label && l.name != st->profileName) {
                    st->chosen = l.name;
                    st->code = l.read.ok ? SIMSCN_RC_PROFILE_CHOSEN : SIMSCN_RC_PROFILE_REFUSED;
                    WinDismissDlg(dlg, DID_OK);
                }
        }
        return nullptr;
    case WM_COMMAND: {
        if (!st || st->scanning)
            return nullptr;
        switch (SHORT1FROMMP(mp1)) {
        case SIMSCN_ID_SCAN: {
            // Advanced scanning uses the profile as it was given; in basic scanning ReadChoice
            // replaces it with what the dialog shows.
            scan::Profile p = st->profile;
            if (!st->advanced && !ReadChoice(dlg, p))
                return nullptr;
            const ULONG code = RunBatch(dlg, *st, p);
            // Only now may the dialog go, as RunBatch no longer uses it. After most other results
            // it stays open for another batch.
            if (code == SIMSCN_RC_ENDED) {
                st->code = 0;
                WinDismissDlg(dlg, DID_OK);
            } else if (code == SIMSCN_RC_SCANNER_GONE && st->advanced) {
                // The advanced dialog is bound to its profile's scanner, so it ends when that is
                // gone. The basic dialog stays open, where another device can be chosen.
                st->code = code;
                WinDismissDlg(dlg, DID_OK);
            }
            return nullptr;
        }
        case SIMSCN_ID_REFRESH: {
            // Keeps the same scanner chosen if it is still found; otherwise Fill takes the first,
            // and the options shown are read for that one.
            const std::string was = Selected(dlg, SIMSCN_ID_DEVICE);
            ShowDevices(dlg, was);
            ShowOptions(dlg, Selected(dlg, SIMSCN_ID_DEVICE), nullptr);
            return nullptr;
        }
        case SIMSCN_ID_DOCDONE:
            st->code = SIMSCN_RC_DOC_FINISHED;
            WinDismissDlg(dlg, DID_OK);
            return nullptr;
        case SIMSCN_ID_DISCARD:
            st->code = SIMSCN_RC_DOC_DISCARDED;
            WinDismissDlg(dlg, DID_OK);
            return nullptr;
        case DID_CANCEL:
            // With pages in the document this ending takes two calls: SimScnAdvancedScan reports
            // the document now and SIMSCN_RC_ENDED on the next call. Without pages, scanning ends
            // at once.
            st->code = st->advanced && st->doc && st->docPages ? SIMSCN_RC_DOC_ENDED : SIMSCN_RC_ENDED;
            WinDismissDlg(dlg, DID_CANCEL);
            return nullptr;
        default: return nullptr;
        }
    }
    case kWmStop:
        if (st) {
            // During a batch only the code is set, because RunBatch still uses the window. The
            // dialog is dismissed when the batch returns SIMSCN_RC_ENDED.
            st->code = 0;
            if (!st->scanning)
                WinDismissDlg(dlg, DID_CANCEL);
        }
        return nullptr;
    case WM_CLOSE:
        // Goes the way of the cancel button, so that the result code is chosen in one place.
        // Closing during a batch is ignored.
        if (st && !st->scanning)
            WinPostMsg(dlg, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID);
        return nullptr;
    case WM_DESTROY: {
        // Taken out before the handle is gone, so that no stop is posted to it. The break releases
        // the lock before WinDefDlgProc runs.
        std::lock_guard lk(StateLock());
        OpenDialogs().erase(dlg);
        break;
    }
    default: break;
    }
    return WinDefDlgProc(dlg, msg, mp1, mp2);
}

// The displays a scan runs on: one scan a display at a time.
std::set<HSIMDSP> &Scanning()
{
    static auto *s = new std::set<HSIMDSP>;
    return *s;
}

// Holds a display for a scan while it lives; taken() is false when another scan holds it.
class ScanHold {
public:
    explicit ScanHold(HSIMDSP dsp) : dsp_(dsp)
    {
        std::lock_guard lk(StateLock());
        // Test and entry are one step under the lock: insert reports false when the display is
        // already there, so two threads cannot both take it.
        taken_ = Scanning().insert(dsp).second;
    }
    ~ScanHold()
    {
        // A refused hold must not erase the entry, which belongs to the scan still running.
        if (!taken_)
            return;
        std::lock_guard lk(StateLock());
        Scanning().erase(dsp_);
    }
    ScanHold(const ScanHold &) = delete;
    ScanHold &operator=(const ScanHold &) = delete;
    bool taken() const { return taken_; }

private:
    HSIMDSP dsp_;
    bool taken_ = false;
};

// Runs a scan dialog on the calling thread; false when it cannot be shown.
bool RunScanDialog(ULONG id, ScanDlg &st)
{
    WinCreateMsgQueue(WinInitialize(0), 0); // the caller's, when it has one
    // Only a dialog that could not be made is a failure here; how the scan ended is in st.code.
    return WinDlgBox(HWND_DESKTOP, st.target.frame, ScanDlgProc, Sv().self, id, &st) != DID_ERROR;
}

// ---- advanced scanning: what a display's scanning keeps between calls ----------------

struct Advanced {
    scan::Profile profile;
    std::string name;
    ULONG doc = 0;
    uint32_t pages = 0;
    bool endPending = false;
    std::string answered; // the name a result points at
};

// One scan thread calls for a display at a time; the map itself is shared by the displays.
std::map<HSIMDSP, Advanced> &AdvancedOf()
{
    static auto *m = new std::map<HSIMDSP, Advanced>;
    return *m;
}

Advanced &AdvancedFor(HSIMDSP dsp)
{
    std::lock_guard lk(StateLock());
    // Makes a blank entry for a new display. The reference is used after the lock is released: map
    // entries do not move when others come or go, and ScanHold keeps a second scan of this display
    // out.
    return AdvancedOf()[dsp];
}

void ForgetAdvanced(HSIMDSP dsp)
{
    std::lock_guard lk(StateLock());
    AdvancedOf().erase(dsp);
}

// ---- the profile dialog -----------------------------------------------------------------

struct ProfileDlg {
    std::string oldName; // empty: a new profile
    scan::Profile preset;
    bool hasPreset = false;
    std::string newName;
};

MRESULT ProfileDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *st = static_cast<ProfileDlg *>(WinQueryWindowPtr(dlg, QWL_USER));
    switch (msg) {
    case WM_INITDLG: {
        st = static_cast<ProfileDlg *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(dlg, QWL_USER, st);
        // Comes before the text is set, because an entry field takes only 32 characters by default
        // and would cut a longer name.
        WinSendDlgItemMsg(dlg, SIMSCN_ID_NAME, EM_SETTEXTLIMIT, MPFROMSHORT(SIMSCN_NAME_MAX), MPVOID);
        WinSetDlgItemText(dlg, SIMSCN_ID_NAME, st->oldName.c_str());
        ShowDevices(dlg, st->hasPreset ? st->preset.device : "");
        ShowOptions(dlg, Selected(dlg, SIMSCN_ID_DEVICE), st->hasPreset ? &st->preset : nullptr);
        // A new profile starts without a name, so OK is off until EN_CHANGE reports some text.
        WinEnableWindow(WinWindowFromID(dlg, DID_OK), !st->oldName.empty());
        return MRFROMLONG(FALSE);
    }
    case WM_CONTROL:
        if (SHORT1FROMMP(mp1) == SIMSCN_ID_NAME && SHORT2FROMMP(mp1) == EN_CHANGE)
            WinEnableWindow(WinWindowFromID(dlg, DID_OK),
                            WinQueryWindowTextLength(WinWindowFromID(dlg, SIMSCN_ID_NAME)) > 0);
        else if (SHORT1FROMMP(mp1) == SIMSCN_ID_DEVICE && SHORT2FROMMP(mp1) == LN_SELECT)
            ShowOptions(dlg, Selected(dlg, SIMSCN_ID_DEVICE), nullptr);
        return nullptr;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK: {
            char name[SIMSCN_NAME_BUF + 1] = "";
            WinQueryDlgItemText(dlg, SIMSCN_ID_NAME, sizeof name, name);
            if (!scan::ProfileNameValid(name)) {
                Tell(dlg, SIMSCN_RC_BAD_NAME,
                     "A profile name is 1 to 255 bytes long, without /, \\, : or control characters, and not . or ..");
                return nullptr;
            }
            scan::Profile p;
            if (!ReadChoice(dlg, p))
                return nullptr;
            const bool same = name == st->oldName;
            ULONG code = scan::WriteProfile(name, p, same);
            // A changed name is a rename. The old profile is deleted only after the new one is
            // written, so a failed write does not lose it. For a new profile oldName is empty and
            // nothing is deleted.
            if (code == 0 && !same && !st->oldName.empty())
                scan::DeleteProfile(st->oldName);
            // This and the next failure leave the dialog open, so the person can change the name
            // or try again without entering everything anew.
            if (code == SIMSCN_RC_COPY_EXISTS) {
                Tell(dlg, code, std::string("A profile named \"") + name + "\" exists already.");
                return nullptr;
            }
            if (code) {
                Tell(dlg, code, "The profile cannot be written into the profile folder.");
                return nullptr;
            }
            st->newName = name;
            WinDismissDlg(dlg, DID_OK);
            return nullptr;
        }
        case DID_CANCEL: WinDismissDlg(dlg, DID_CANCEL); return nullptr;
        default: return nullptr;
        }
    case WM_CLOSE: WinDismissDlg(dlg, DID_CANCEL); return nullptr;
    default: break;
    }
    return WinDefDlgProc(dlg, msg, mp1, mp2);
}

ULONG RunProfileDialog(ProfileDlg &st, char *out, SIMRCHEAD *rc)
{
    WinCreateMsgQueue(WinInitialize(0), 0);
    const ULONG r = WinDlgBox(HWND_DESKTOP, 0, ProfileDlgProc, Sv().self, SIMSCN_DLG_PROFILE, &st);
    // After a cancel or a failure out is not touched and keeps the empty string the entries put
    // there.
    if (r != DID_OK)
        return Done(rc, r == DID_CANCEL ? SIMSCN_RC_CANCELLED : SIM_RC_NO_MEMORY);
    // The client's buffer must hold SIMSCN_NAME_BUF bytes; no size is passed to check it against.
    std::snprintf(out, SIMSCN_NAME_BUF, "%s", st.newName.c_str());
    return Done(rc, SIM_RC_OK);
}

bool Name(const char *s)
{
    // The null test has to come first, as a string_view cannot be made from a null pointer.
    return s && scan::ProfileNameValid(s);
}

} // namespace

extern "C" {

ULONG SimScnBasicScan(HSIMDSP hDsp, const char *pszTitle, ULONG, ULONG, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    ScanDlg st;
    if (!TargetOf(hDsp, st.target))
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    st.title = pszTitle ? pszTitle : "";
    // Lives until the function returns, and so for as long as the dialog is open.
    const ScanHold hold(hDsp);
    if (!hold.taken())
        return Done(rc, SIMSCN_RC_BUSY);
    if (!RunScanDialog(SIMSCN_DLG_BASIC, st))
        return Done(rc, SIMSCN_RC_NO_DIALOG);
    // SIMSCN_RC_ENDED when the person closed the dialog, however many batches were scanned, and 0
    // when a stop ended it.
    return Done(rc, st.code);
}

ULONG SimScnAdvancedScan(HSIMDSP hDsp, const char *pszTitle, ULONG, ULONG, const char *pszProfile, ULONG, ULONG, ULONG,
                         ULONG, SIMSCNRESULT *pResult, ULONG, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    if (!pResult || pResult->ulStruct != SIMSCN_RESULT_SIZE)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    ScanDlg st;
    if (!TargetOf(hDsp, st.target))
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    const ScanHold hold(hDsp);
    if (!hold.taken())
        return Done(rc, SIMSCN_RC_BUSY);
    // Fetched only after the hold is taken, which keeps another scan call from changing or erasing
    // the entry meanwhile.
    Advanced &adv = AdvancedFor(hDsp);
    // Cleared before the returns below, so that none of them leaves values of an earlier call in
    // the result.
    pResult->ulPages = 0;
    pResult->ulSaneStatus = 0;
    pResult->pszProfile = nullptr;
    pResult->hDocument = 0;
    // If the dialog was cancelled with 3 pages in the document, that call returned
    // SIMSCN_RC_DOC_ENDED with ulPages 3; this one returns SIMSCN_RC_ENDED with ulPages 0 and
    // drops the state.
    if (adv.endPending) {
        ForgetAdvanced(hDsp);
        return Done(rc, SIMSCN_RC_ENDED);
    }
    // A null or empty name goes on with the profile of an earlier call, if the display still has
    // one.
    if (pszProfile && *pszProfile) {
        scan::ProfileRead r;
        const ULONG code = scan::ReadProfile(pszProfile, r);
        if (code == SIMSCN_RC_NO_PROFILE || code == SIMSCN_RC_BAD_NAME)
            return Done(rc, SIMSCN_RC_PROFILE_MISSING);
        if (code || !r.ok)
            return Done(rc, SIMSCN_RC_PROFILE_UNUSABLE);
        const std::vector<std::string> devices = scan::ListDevices();
        if (std::find(devices.begin(), devices.end(), r.profile.device) == devices.end())
            return Done(rc, SIMSCN_RC_NO_SCANNER);
        // Stored only after all tests, so a refused profile leaves the former one and the document
        // already begun for the next call.
        adv.profile = r.profile;
        adv.name = pszProfile;
    } else if (adv.name.empty()) {
        return Done(rc, SIMSCN_RC_PROFILE_MISSING);
    }
    st.advanced = true;
    st.title = pszTitle ? pszTitle : "";
    st.profile = adv.profile;
    st.profileName = adv.name;
    st.doc = adv.doc;
    st.docPages = adv.pages;
    scan::ListProfiles(st.listed);
    if (!RunScanDialog(SIMSCN_DLG_ADVANCED, st))
        return Done(rc, SIMSCN_RC_NO_DIALOG);
    adv.doc = st.doc;
    adv.pages = st.docPages;
    // The result names the document even when it was finished or discarded; adv lets go of it just
    // below, and the next call starts a new one.
    pResult->hDocument = st.doc;
    pResult->ulPages = st.docPages;
    switch (st.code) {
    case SIMSCN_RC_DOC_FINISHED:
    case SIMSCN_RC_DOC_DISCARDED:
        adv.doc = 0;
        adv.pages = 0;
        break;
    case SIMSCN_RC_DOC_ENDED: adv.endPending = true; break;
    case SIMSCN_RC_PROFILE_CHOSEN:
    case SIMSCN_RC_PROFILE_REFUSED:
        // Copied because st ends with this function. The client's pointer holds until another
        // chosen profile replaces the string or ForgetAdvanced destroys it.
        adv.answered = st.chosen;
        pResult->pszProfile = adv.answered.c_str();
        break;
    case SIMSCN_RC_ENDED:
    case 0: {
        const ULONG code = st.code;
        // adv is a dead reference from here on, so this case returns instead of leaving the
        // switch.
        ForgetAdvanced(hDsp);
        return Done(rc, code);
    }
    // Document and page count stay in adv, for example after SIMSCN_RC_SCANNER_GONE, and the next
    // call can go on with them.
    default: break;
    }
    return Done(rc, st.code);
}

ULONG SimScnTerminateScan(void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    scan::Terminate();
    std::lock_guard lk(StateLock());
    // Posting does not wait for the dialogs, so the lock can be held. A dialog being destroyed has
    // to wait for it in WM_DESTROY, which keeps the handles in the set valid here.
    for (HWND dlg : OpenDialogs())
        WinPostMsg(dlg, kWmStop, MPVOID, MPVOID);
    return Done(rc, SIM_RC_OK);
}

ULONG SimScnQueryStatus(SIMSCNSTATUS *pStatus, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    if (!pStatus)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    // Copied under the lock, so that code, device and text belong to the same batch even while
    // another thread is in Keep.
    std::lock_guard lk(StateLock());
    *pStatus = LastStatus();
    return Done(rc, SIM_RC_OK);
}

ULONG SimScnQueryDTP(ULONG *pulCount, SIMSCNDTP **ppList, ULONG, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    if (!pulCount || !ppList)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    *pulCount = 0;
    *ppList = nullptr;
    std::vector<scan::Listed> listed;
    if (const ULONG code = scan::ListProfiles(listed))
        return Done(rc, code);
    // Having no profiles is a success: the count is 0, the list null, and nothing is allocated.
    if (listed.empty())
        return Done(rc, SIM_RC_OK);
    const Services &s = Sv();
    void *block = nullptr;
    Rc arc;
    if (!s.ok || s.alloc(static_cast<ULONG>(listed.size() * sizeof(SIMSCNDTP)), &block, &arc) != 0 || !block)
        return Done(rc, SIM_RC_NO_MEMORY);
    auto *list = static_cast<SIMSCNDTP *>(block);
    for (size_t i = 0; i < listed.size(); ++i) {
        // Profiles that cannot be used are listed as well, only without the flag, so a client has
        // to test ulFlags.
        list[i].ulFlags = listed[i].read.ok ? SIMSCN_DTP_USABLE : 0;
        std::snprintf(list[i].szName, sizeof list[i].szName, "%s", listed[i].name.c_str());
        list[i].ulVersion = listed[i].read.version;
    }
    *pulCount = static_cast<ULONG>(listed.size());
    *ppList = list;
    return Done(rc, SIM_RC_OK);
}

ULONG SimScnCreateDTP(const char *, char *pszNewName, ULONG, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    if (!pszNewName)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    pszNewName[0] = 0;
    ProfileDlg st;
    return RunProfileDialog(st, pszNewName, rc);
}

ULONG SimScnAdjustDTP(const char *pszName, char *pszNewName, ULONG, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    if (!pszNewName || !Name(pszName))
        return Done(rc, !pszNewName ? SIM_RC_BAD_ARGUMENT : SIMSCN_RC_BAD_NAME);
    pszNewName[0] = 0;
    ProfileDlg st;
    // A filled oldName makes this an adjustment: kept in the dialog it replaces the profile,
    // changed it renames it.
    st.oldName = pszName;
    scan::ProfileRead r;
    if (const ULONG code = scan::ReadProfile(pszName, r))
        return Done(rc, code);
    // A damaged profile is never applied: its dialog starts from the device's own values.
    st.hasPreset = r.ok;
    st.preset = r.profile;
    return RunProfileDialog(st, pszNewName, rc);
}

ULONG SimScnCopyDTP(const char *pszOld, const char *pszNew, ULONG, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    // Both names are checked before the store gets either; a null pointer counts as a bad name.
    if (!Name(pszOld) || !Name(pszNew))
        return Done(rc, SIMSCN_RC_BAD_NAME);
    return Done(rc, scan::CopyProfile(pszOld, pszNew));
}

ULONG SimScnRenameDTP(const char *pszOld, const char *pszNew, ULONG, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    if (!Name(pszOld) || !Name(pszNew))
        return Done(rc, SIMSCN_RC_BAD_NAME);
    return Done(rc, scan::RenameProfile(pszOld, pszNew));
}

ULONG SimScnDeleteDTP(const char *pszName, ULONG, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    if (!Name(pszName))
        return Done(rc, SIMSCN_RC_BAD_NAME);
    return Done(rc, scan::DeleteProfile(pszName));
}

} // extern "C"
