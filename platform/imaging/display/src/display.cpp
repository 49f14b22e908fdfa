/*
 * The display windows of the image services (kqz/sim_dsp.h).
 *
 * A display is a frame of the window layer with a client of class
 * SIMDSP_CLIENT_CLASS holding the speed bar, the page area and the status
 * line. Everything of a display lives on the thread that created it; only its
 * decoder's worker runs elsewhere, and it reaches the window by a posted
 * message.
 */
#include "kqz/sim_dsp.h"
#include "kqz/sim_ws.h"

#include "decoder.h"
#include "source.h"
#include "view.h"

#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"
#include "kqz/win.h"
#include "simentry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kqz::display {
namespace {

constexpr ULONG kWmDecoded = WM_USER + 0x701;    // mp1: the page object that is ready
constexpr ULONG kWmClassEnded = WM_USER + 0x710; // + the running program's slot: it ended
constexpr ULONG kWmSetChanged = WM_USER + 0x702; // the working set changed: mp1 what, mp2 the object
constexpr ULONG kWmTakeIn = WM_USER + 0x704;     // the changes and the page to show told since the last one
constexpr ULONG kPollTimer = 1;
constexpr ULONG kPollMs = 150; // how often the working set is asked whether its pages changed
// A page not yet decoded leaves the page area as it is (the page before, or nothing) for this
// long before the sheet saying that it is being prepared is drawn: a page ready soon after it
// is asked for is drawn without that sheet's paint before it, and paging on shows no flash.
constexpr ULONG kPreparingTimer = 2;
constexpr ULONG kPreparingMs = 200;
constexpr LONG kBarHeight = 28, kButtonWidth = 44, kStatusHeight = 22, kIndicatorWidth = 120;
constexpr USHORT kFirstMenuId = 0x2000; // window-layer ids of menu items; buttons use 0x4000 up
constexpr size_t kTextMax = SIMDSP_TEXT_MAX - 1;
constexpr ULONG kPopupMenuId = 0xFF000000u; // the pop-up menu's own window, no item
constexpr const char *kExitFolders[] = {"DLL", "DAPEXITS"};
constexpr const char *kModuleExt = ".so";
constexpr size_t kImageFileMax = 64u * 1024 * 1024; // the largest part the working sets take
constexpr const char *kImageFilter = "Images (*.tif *.tiff *.jpg *.jpeg *.png *.bmp *.gif)";

struct Button {
    USHORT id;
    ULONG command;
    const char *text;
};

// The speed bar's push buttons, by group (the button numbers of the header).
const std::vector<std::pair<ULONG, std::vector<Button>>> kBar = {
    {SIMDSP_SB_PAGING,
     {{SIMDSP_BTN_FIRST, SIMDSP_MI_FIRST, "|<"},
      {SIMDSP_BTN_PREVIOUS, SIMDSP_MI_PREVIOUS, "<"},
      {SIMDSP_BTN_NEXT, SIMDSP_MI_NEXT, ">"},
      {SIMDSP_BTN_LAST, SIMDSP_MI_LAST, ">|"},
      {SIMDSP_BTN_ZOOMIN, SIMDSP_MI_ZOOMIN, "+"},
      {SIMDSP_BTN_ZOOMOUT, SIMDSP_MI_ZOOMOUT, "-"}}},
    {SIMDSP_SB_ORIENT,
     {{SIMDSP_BTN_ROTATE, SIMDSP_MI_ROTATE, "Turn"},
      {SIMDSP_BTN_FITWIDTH, SIMDSP_MI_FITWIDTH, "Width"},
      {SIMDSP_BTN_FITPAGE, SIMDSP_MI_FITPAGE, "Page"}}},
    {SIMDSP_SB_REPLACE, {{SIMDSP_BTN_REPLACE, SIMDSP_MI_REPLACE, "Repl"}}},
    {SIMDSP_SB_ADDPAGES, {{SIMDSP_BTN_ADDPAGES, SIMDSP_MI_ADDPAGES, "Add"}}},
    {SIMDSP_SB_REMOVE, {{SIMDSP_BTN_REMOVE, SIMDSP_MI_REMOVE, "Del"}}},
    {SIMDSP_SB_ADDNOTE, {{SIMDSP_BTN_ADDNOTE, SIMDSP_MI_ADDNOTE, "Note"}}},
    {SIMDSP_SB_CHANGE, {{SIMDSP_BTN_CHANGE, SIMDSP_MI_CHANGEANNOT, "Edit"}}},
};

struct MenuNode {
    ULONG id;
    const char *text;
    std::vector<MenuNode> children;
    bool submenu = false;
};

const std::vector<MenuNode> kPagingItems = {
    {SIMDSP_MI_FIRST, "~First page", {}}, {SIMDSP_MI_PREVIOUS, "~Previous page", {}},
    {SIMDSP_MI_NEXT, "~Next page", {}},   {SIMDSP_MI_LAST, "~Last page", {}},
    {SIMDSP_MI_ZOOMIN, "Zoom ~in", {}},   {SIMDSP_MI_ZOOMOUT, "Zoom ~out", {}},
};
const std::vector<MenuNode> kOrientItems = {
    {SIMDSP_MI_ROTATE, "~Turn a quarter", {}},
    {SIMDSP_MI_FITWIDTH, "Fit to ~width", {}},
    {SIMDSP_MI_FITPAGE, "Fit to ~page", {}},
};
std::vector<MenuNode> PageCommands()
{
    return {
        {SIMDSP_MI_PAGING, "~Go to", kPagingItems, true}, {SIMDSP_MI_ORIENT, "~Turn and fit", kOrientItems, true},
        {SIMDSP_MI_REPLACE, "~Replace page...", {}},      {SIMDSP_MI_ADDPAGES, "~Add pages...", {}},
        {SIMDSP_MI_REMOVE, "Re~move page", {}},           {SIMDSP_MI_OPEN, "~Open with its program", {}},
    };
}
std::vector<MenuNode> BarMenu()
{
    return {
        {SIMDSP_MI_DOCUMENT, "~Document", PageCommands(), true},
        {SIMDSP_MI_VIEW, "~View", {{SIMDSP_MI_FITTOGGLE, "Open pages fitted to ~width", {}}}, true},
        {SIMDSP_MI_ANNOTATE,
         "~Annotate",
         {{SIMDSP_MI_ADDNOTE, "Add a ~note", {}}, {SIMDSP_MI_CHANGEANNOT, "~Change annotations", {}}},
         true},
        {SIMDSP_MI_HELP, "~Help", {}, true},
    };
}

using kqz::imaging::Entry;

// An exit module of the root's exit folders, only when its file may be trusted.
HMODULE LoadExit(const char *name)
{
    const char *root = KqzRootDir();
    if (!root || !*root)
        return 0;
    for (const char *folder : kExitFolders) {
        const std::string dir = std::string(root) + "/" + folder, file = dir + "/" + name + kModuleExt;
        if (access(file.c_str(), F_OK) != 0)
            continue;
        if (!KqzModuleFileTrusted(dir.c_str(), file.c_str()))
            return 0; // code another account could have changed is never run
        char fail[256] = {};
        HMODULE h = 0;
        return DosLoadModule(fail, sizeof fail, file.c_str(), &h) == NO_ERROR ? h : 0;
    }
    return 0;
}

// A module's plain name: letters, digits and $#@_, 1 to 8 of them (never a path).
bool PlainName(const std::string &s)
{
    if (s.empty() || s.size() > 8)
        return false;
    return std::all_of(s.begin(), s.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$' || c == '#' ||
               c == '@' || c == '_';
    });
}

struct ClassEntry {
    std::string program, workDir, handler, args;
};

struct Display {
    HSIMDSP handle = 0;
    std::thread::id thread;
    HAB hab = 0;
    HWND frame = 0, client = 0, page = 0, status = 0, indicator = 0, noteText = 0, owner = 0;
    ULONG workingSet = 0; // fixed when made: read by other threads too
    enum class Mode { View, PlaceNote, ChangeNote } mode = Mode::View;
    HWND bar = 0, popup = 0;
    std::unique_ptr<PageSource> source;
    std::unique_ptr<Decoder> decoder;
    std::vector<uint32_t> objects;
    size_t index = 0;
    bool shown = false; // a page has been chosen (update mode SIMDSP_UPDATE_WAIT waits for one)
    ViewSettings view;
    bool fitWidthFirst = false;
    ULONG updateMode = SIMDSP_UPDATE_NORMAL;
    std::string statusText, info;
    std::map<ULONG, USHORT> menuIds; // 32-bit item id -> window-layer id
    std::map<USHORT, ULONG> commands;
    std::map<ULONG, std::array<ULONG, 3>> keys;
    std::map<ULONG, ULONG> buttons; // button number -> state
    std::map<ULONG, ClassEntry> classes;
    struct Event {
        ULONG event;
        HWND hwnd;
        ULONG msg;
    };
    std::map<ULONG, Event> events;
    ULONG nextEvent = 1;
    HMODULE menuExit = 0, closeExit = 0, classExit = 0;
    struct Running {
        uint32_t object = 0;
        void *block = nullptr;
    };
    std::array<Running, SIMDSP_CLASS_RUNNING_MAX> running{};
    // What the page area showed last, so that a repaint does not draw the page again.
    struct Picture {
        uint32_t object = 0;
        const Decoded *page = nullptr;
        QSize area;
        ViewSettings view;
        QString reason;
        PictureBitmap bitmap;
    } picture;
    // The page whose decode is awaited (0 none), and whether the sheet saying so is due.
    uint32_t preparing = 0;
    bool preparingDue = false;
    // What the working set and the host told since the display last took them in. A scan adds
    // page after page, each with its event and the host's word to show it: the messages waiting
    // together are taken in once, after the last of them, and only the newest page is drawn.
    struct Told {
        bool posted = false;      // kWmTakeIn is on its way
        bool dropPicture = false; // a page's content, a page or an annotation changed
        uint32_t show = 0;        // the page to show (0: none named)
    } told;
};

// Never destroyed: a display still open when the process ends keeps its widgets and its
// worker, which the exit must not take down from the exiting thread (the window layer's
// GUI thread rests by then, and Qt objects go only on their own thread).
using Displays = std::map<HSIMDSP, std::unique_ptr<Display>>;
std::mutex &registryLock = *std::make_unique<std::mutex>().release();
Displays &displays = *std::make_unique<Displays>().release();
HSIMDSP nextHandle = 1;

SIMRCHEAD *Record(void *pRc)
{
    auto *rc = static_cast<SIMRCHEAD *>(pRc);
    return rc && rc->ulStruct == SIM_RC_STRUCT ? rc : nullptr;
}

ULONG Done(SIMRCHEAD *rc, ULONG code)
{
    if (rc)
        rc->ulRC = code;
    return code;
}

// The display of this thread with that handle, or null.
Display *Find(HSIMDSP h)
{
    std::lock_guard lk(registryLock);
    auto it = displays.find(h);
    return it != displays.end() && it->second->thread == std::this_thread::get_id() ? it->second.get() : nullptr;
}

// The caller's record and display for an entry: 0, or the code the entry returns at once.
ULONG Enter(HSIMDSP h, void *pRc, SIMRCHEAD **rc, Display **d)
{
    *rc = Record(pRc);
    if (!*rc)
        return SIM_RC_BAD_RECORD;
    *d = Find(h);
    return *d ? 0 : Done(*rc, SIMDSP_RC_BAD_DISPLAY);
}

// The display whose client or page area hwnd is. Not kept in the windows' data: the client's
// belongs to whoever makes the frame an MDI child (MDIChildInit keeps its own record there).
Display *Of(HWND hwnd)
{
    std::lock_guard lk(registryLock);
    for (auto &[h, d] : displays)
        if (d->client == hwnd || d->page == hwnd)
            return d.get();
    return nullptr;
}

std::string Bounded(const char *s)
{
    std::string out = s ? s : "";
    if (out.size() > kTextMax)
        out.resize(kTextMax);
    return out;
}

void CopyText(const std::string &s, void *out)
{
    auto *p = static_cast<char *>(out);
    const size_t n = std::min(s.size(), kTextMax);
    std::memcpy(p, s.data(), n);
    p[n] = '\0';
}

// --- menus -----------------------------------------------------------------------------

USHORT MenuId(Display &d, ULONG id)
{
    auto it = d.menuIds.find(id);
    if (it != d.menuIds.end())
        return it->second;
    const USHORT mine = static_cast<USHORT>(kFirstMenuId + d.menuIds.size());
    d.menuIds[id] = mine;
    d.commands[mine] = id;
    return mine;
}

HWND NewMenu(Display &d, HWND owner, ULONG id)
{
    return WinCreateWindow(HWND_OBJECT, WC_MENU, "", 0, 0, 0, 0, 0, owner, HWND_TOP, MenuId(d, id), nullptr, nullptr);
}

void InsertItem(HWND menu, SHORT at, USHORT id, const char *text, HWND sub)
{
    MENUITEM mi{at, static_cast<USHORT>(MIS_TEXT | (sub ? MIS_SUBMENU : 0)), 0, id, sub, 0};
    WinSendMsg(menu, MM_INSERTITEM, MPFROMP(&mi), MPFROMP(const_cast<char *>(text)));
}

void Fill(Display &d, HWND menu, const std::vector<MenuNode> &nodes)
{
    for (const MenuNode &n : nodes) {
        HWND sub = 0;
        if (n.submenu) {
            sub = NewMenu(d, menu, n.id);
            Fill(d, sub, n.children);
        }
        InsertItem(menu, MIT_END, MenuId(d, n.id), n.text, sub);
    }
}

HWND MenuOf(const Display &d, ULONG menu)
{
    return menu == SIMDSP_MENU_BAR ? d.bar : menu == SIMDSP_MENU_POPUP ? d.popup : 0;
}

bool HasItem(const Display &d, HWND menu, ULONG id)
{
    auto it = d.menuIds.find(id);
    if (!menu || it == d.menuIds.end())
        return false;
    MENUITEM mi{};
    return WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(it->second, TRUE), MPFROMP(&mi)) != nullptr;
}

// The menu window that holds item id directly (searching the sub-menus), and its position there.
bool Holder(HWND menu, USHORT id, HWND *holder, SHORT *pos)
{
    const LONG n = LONGFROMMR(WinSendMsg(menu, MM_QUERYITEMCOUNT, MPVOID, MPVOID));
    for (LONG i = 0; i < n; ++i) {
        const USHORT at = SHORT1FROMMR(WinSendMsg(menu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(i), MPVOID));
        if (at == id) {
            *holder = menu;
            *pos = static_cast<SHORT>(i);
            return true;
        }
        MENUITEM mi{};
        if (WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(at, FALSE), MPFROMP(&mi)) && mi.hwndSubMenu &&
            Holder(mi.hwndSubMenu, id, holder, pos))
            return true;
    }
    return false;
}

// Each change of an item has the window layer draw its menu anew: an item that is already
// as asked (a scan session enables its save items at every page scanned) is left alone.
void SetItemAttr(HWND menu, USHORT id, USHORT attr, bool on)
{
    const USHORT now = SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(attr)));
    if (((now & attr) != 0) == on)
        return;
    WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE), MPFROM2SHORT(attr, on ? attr : 0));
}

void CheckFitToggle(Display &d)
{
    for (HWND m : {d.bar, d.popup})
        if (HasItem(d, m, SIMDSP_MI_FITTOGGLE))
            SetItemAttr(m, d.menuIds[SIMDSP_MI_FITTOGGLE], MIA_CHECKED, d.fitWidthFirst);
}

// --- the speed bar, status line and layout -------------------------------------------------

void Layout(Display &d)
{
    RECTL r{};
    WinQueryWindowRect(d.client, &r);
    const LONG w = r.xRight - r.xLeft, h = r.yTop - r.yBottom;
    LONG x = 2;
    for (const auto &[number, group] : kBar) {
        const ULONG state = d.buttons[number];
        for (const Button &b : group) {
            HWND hb = WinWindowFromID(d.client, b.id);
            if (state == SIMDSP_SB_OFF) {
                WinShowWindow(hb, FALSE);
                continue;
            }
            WinSetWindowPos(hb, 0, x, h - kBarHeight + 2, kButtonWidth - 2, kBarHeight - 4,
                            SWP_MOVE | SWP_SIZE | SWP_SHOW);
            x += kButtonWidth;
        }
        x += 6;
    }
    WinSetWindowPos(d.page, 0, 0, kStatusHeight, std::max<LONG>(w, 1),
                    std::max<LONG>(h - kBarHeight - kStatusHeight, 1), SWP_MOVE | SWP_SIZE | SWP_SHOW);
    WinSetWindowPos(d.status, 0, 4, 2, std::max<LONG>(w - kIndicatorWidth - 8, 1), kStatusHeight - 4,
                    SWP_MOVE | SWP_SIZE | SWP_SHOW);
    WinSetWindowPos(d.indicator, 0, std::max<LONG>(w - kIndicatorWidth, 0), 2, kIndicatorWidth - 4, kStatusHeight - 4,
                    SWP_MOVE | SWP_SIZE | SWP_SHOW);
    // The note's field takes the status line's place while a note is placed or changed.
    const bool editing = d.mode != Display::Mode::View;
    WinSetWindowPos(d.noteText, 0, 4, 2, std::max<LONG>(w - kIndicatorWidth - 8, 1), kStatusHeight - 4,
                    SWP_MOVE | SWP_SIZE | (editing ? SWP_SHOW : SWP_HIDE));
    WinShowWindow(d.status, editing ? FALSE : TRUE);
}

void ApplyButton(Display &d, ULONG number, ULONG state)
{
    const ULONG before = d.buttons[number];
    d.buttons[number] = state;
    for (const auto &[n, group] : kBar) {
        if (n != number)
            continue;
        for (const Button &b : group) {
            HWND hb = WinWindowFromID(d.client, b.id);
            if (state == SIMDSP_SB_ON)
                WinEnableWindow(hb, TRUE);
            else if (state == SIMDSP_SB_GREYED)
                WinEnableWindow(hb, FALSE);
        }
    }
    if ((before == SIMDSP_SB_OFF) != (state == SIMDSP_SB_OFF))
        Layout(d);
}

std::string Indicator(const Display &d)
{
    if (d.objects.empty() || !d.shown)
        return "0 of " + std::to_string(d.objects.size());
    return std::to_string(d.index + 1) + " of " + std::to_string(d.objects.size());
}

Place PlaceOf(const Display &d)
{
    Place p;
    p.pages = d.objects.size();
    std::vector<uint32_t> docs;
    docs.reserve(p.pages);
    for (size_t i = 0; i < p.pages; ++i)
        docs.push_back(d.source->Info(i).document);
    for (size_t i = 0; i < docs.size(); ++i)
        if (i == 0 || docs[i] != docs[i - 1])
            ++p.docs;
    if (!d.shown || d.index >= p.pages)
        return p;
    p.page = d.index + 1;
    for (size_t i = 0; i <= d.index; ++i)
        if (i == 0 || docs[i] != docs[i - 1])
            ++p.doc;
    for (size_t i = 0; i < docs.size(); ++i)
        if (docs[i] == docs[d.index]) {
            ++p.pagesInDoc;
            if (i <= d.index)
                ++p.pageInDoc;
        }
    return p;
}

// A text set anew has the window layer draw its window again: the same text is left as it is
// (the status line stays the same while page after page is scanned).
void SetText(HWND h, const std::string &text)
{
    const LONG n = WinQueryWindowTextLength(h);
    if (n == static_cast<LONG>(text.size())) {
        std::string now(static_cast<size_t>(n) + 1, '\0');
        if (WinQueryWindowText(h, n + 1, now.data()) == n && now.compare(0, text.size(), text) == 0)
            return;
    }
    WinSetWindowText(h, text.c_str());
}

void ShowTexts(Display &d)
{
    // The status text when there is one, else the information line with its fields filled.
    const std::string line = d.statusText.empty() ? InformationLine(d.info, PlaceOf(d)) : d.statusText;
    SetText(d.status, line);
    SetText(d.indicator, Indicator(d));
}

// --- pages ---------------------------------------------------------------------------------

void Redraw(Display &d)
{
    WinInvalidateRect(d.page, nullptr, FALSE);
}

bool ShownByProgram(const Display &d, const PageInfo &info);

// The pages to decode: those the display draws itself, the others as 0.
std::vector<uint32_t> Decodable(const Display &d)
{
    std::vector<uint32_t> out = d.objects;
    for (size_t i = 0; i < out.size(); ++i)
        if (ShownByProgram(d, d.source->Info(i)))
            out[i] = 0;
    return out;
}

QSize PageArea(const Display &d)
{
    RECTL r{};
    WinQueryWindowRect(d.page, &r);
    return {std::max<LONG>(r.xRight - r.xLeft, 1), std::max<LONG>(r.yTop - r.yBottom, 1)};
}

void Show(Display &d, size_t index)
{
    if (d.objects.empty())
        return;
    d.decoder->ShowAt(PageArea(d), d.view);
    if (d.index != std::min(index, d.objects.size() - 1))
        d.view.scroll = {};
    d.index = std::min(index, d.objects.size() - 1);
    d.shown = true;
    d.decoder->Want(Decodable(d), d.index);
    ShowTexts(d);
    Redraw(d);
}

// Takes in what the working set holds now: pages added, removed or moved.
void Refresh(Display &d)
{
    std::vector<uint32_t> now;
    const size_t n = d.source->Count();
    now.reserve(n);
    for (size_t i = 0; i < n; ++i)
        now.push_back(d.source->Info(i).object);
    if (now == d.objects)
        return;
    const uint32_t current = d.shown && d.index < d.objects.size() ? d.objects[d.index] : 0;
    // None of the pages shown before is left: the set holds another document
    // now (a window that shows one document after another), which starts at
    // its first page in the view the window has.
    const bool another = !d.objects.empty() && std::none_of(d.objects.begin(), d.objects.end(), [&](uint32_t o) {
        return std::find(now.begin(), now.end(), o) != now.end();
    });
    d.objects = std::move(now);
    auto at = std::find(d.objects.begin(), d.objects.end(), current);
    if (another)
        d.index = 0;
    else if (at != d.objects.end())
        d.index = static_cast<size_t>(at - d.objects.begin());
    else if (d.index >= d.objects.size())
        d.index = d.objects.empty() ? 0 : d.objects.size() - 1;
    if (d.objects.empty())
        d.shown = false;
    if (!d.shown && !d.objects.empty() && d.updateMode != SIMDSP_UPDATE_WAIT) {
        d.view.fit = d.fitWidthFirst ? Fit::Width : Fit::Page;
        Show(d, 0);
        return;
    }
    if (d.shown)
        d.decoder->Want(Decodable(d), d.index);
    ShowTexts(d);
    Redraw(d);
}

// Takes in what was told since the last time: the set as it stands now, and the newest page named.
void TakeIn(Display &d)
{
    const Display::Told told = d.told;
    d.told = {};
    if (told.dropPicture)
        d.picture = {};
    Refresh(d);
    const auto at = std::find(d.objects.begin(), d.objects.end(), told.show);
    if (told.show && at != d.objects.end())
        Show(d, static_cast<size_t>(at - d.objects.begin()));
    else
        Redraw(d);
}

// Takes in what was told once the messages waiting now are served (at once when the post fails).
void TakeInSoon(Display &d)
{
    if (d.told.posted)
        return;
    d.told.posted = WinPostMsg(d.client, kWmTakeIn, MPVOID, MPVOID) != FALSE;
    if (!d.told.posted)
        TakeIn(d);
}

QString Reason(const Display &d, const PageInfo &info)
{
    auto it = d.classes.find(info.contentClass);
    if (it != d.classes.end() && !it->second.program.empty())
        return QStringLiteral("This part is opened with its program %1 (content class %2): double-click to open it.")
            .arg(QString::fromStdString(it->second.program))
            .arg(info.contentClass);
    return QStringLiteral("This part cannot be shown here (content class %1).").arg(info.contentClass);
}

bool ShownByProgram(const Display &d, const PageInfo &info)
{
    auto it = d.classes.find(info.contentClass);
    return !info.displayable || (it != d.classes.end() && !it->second.program.empty());
}

// Starts the wait for the page being prepared (once for each page awaited), or ends it.
void AwaitPage(Display &d, uint32_t object)
{
    if (object == d.preparing)
        return;
    if (d.preparing)
        WinStopTimer(d.hab, d.page, kPreparingTimer);
    d.preparing = object;
    d.preparingDue = false;
    if (object)
        WinStartTimer(d.hab, d.page, kPreparingTimer, kPreparingMs);
}

void PaintPage(Display &d)
{
    const QSize area = PageArea(d);
    d.decoder->ShowAt(area, d.view);
    uint32_t object = 0;
    std::shared_ptr<const Decoded> page;
    QString reason;
    std::vector<Annotation> notes;
    bool awaited = false;
    if (d.objects.empty() || !d.shown) {
        reason = d.objects.empty() ? QStringLiteral("There are no pages to show.") : QString();
    } else {
        object = d.objects[d.index];
        const PageInfo info = d.source->Info(d.index);
        if (ShownByProgram(d, info)) {
            reason = Reason(d, info);
        } else {
            page = d.decoder->Want(Decodable(d), d.index);
            awaited = !page;
            if (!page)
                reason = QStringLiteral("Page %1 is being prepared.").arg(d.index + 1);
            else if (page->image.isNull())
                reason = page->reason;
            else
                notes = d.source->Annotations(object);
        }
    }
    AwaitPage(d, awaited ? object : 0);
    if (awaited && !d.preparingDue)
        return; // the decode's message or the wait's end paints again
    HPS hps = WinBeginPaint(d.page, 0, nullptr);
    if (!hps)
        return;
    auto &pic = d.picture;
    const Decoded *raw = page.get();
    if (!pic.bitmap || pic.object != object || pic.page != raw || pic.area != area || pic.view.fit != d.view.fit ||
        pic.view.zoom != d.view.zoom || pic.view.rotation != d.view.rotation || pic.view.scroll != d.view.scroll ||
        pic.reason != reason || !notes.empty()) {
        const QImage *image = raw && !raw->image.isNull() ? &raw->image : nullptr;
        const QImage *reduced = image ? &raw->reduced : nullptr;
        pic = {object, raw, area, d.view, reason, PictureBitmap(Render(image, notes, reason, area, d.view, reduced))};
    }
    if (!pic.bitmap.Paint(hps)) {
        RECTL all{0, 0, area.width(), area.height()};
        WinFillRect(hps, &all, CLR_DARKGRAY);
    }
    WinEndPaint(hps);
}

QSize ShownPageSize(Display &d)
{
    if (d.objects.empty() || !d.shown)
        return {};
    auto page = d.decoder->Want(Decodable(d), d.index);
    return page && !page->image.isNull() ? page->image.size() : QSize();
}

void OpenWithProgram(Display &d);
PageInfo CurrentInfo(const Display &d);

// An image file the person picks, whole, or nothing (cancelled, not a regular file, too large).
std::optional<std::string> PickImageFile(Display &d, const char *title)
{
    FILEDLG fd{};
    fd.cbSize = sizeof fd;
    fd.fl = FDS_OPEN_DIALOG | FDS_CENTER;
    fd.pszTitle = title;
    fd.pszIType = kImageFilter;
    if (!WinFileDlg(HWND_DESKTOP, d.frame, &fd) || fd.lReturn != DID_OK)
        return std::nullopt;
    const int fd2 = open(fd.szFullFile, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd2 < 0)
        return std::nullopt;
    std::optional<std::string> out;
    struct stat st {};
    if (fstat(fd2, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kImageFileMax) {
        std::string bytes(static_cast<size_t>(st.st_size), '\0');
        size_t got = 0;
        while (got < bytes.size()) {
            const ssize_t n = read(fd2, bytes.data() + got, bytes.size() - got);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        if (got == bytes.size())
            out = std::move(bytes);
    }
    close(fd2);
    return out;
}

void Refused(Display &d, const char *text)
{
    WinMessageBox(HWND_DESKTOP, d.frame, text, "Pages", 0, MB_OK | MB_WARNING);
}

void ReplaceFromFile(Display &d)
{
    const PageInfo info = CurrentInfo(d);
    if (!info.object)
        return;
    const auto bytes = PickImageFile(d, "Replace the page with an image file");
    if (!bytes)
        return;
    if (!d.source->ReplacePage(info.object, *bytes)) {
        Refused(d, "The file cannot take the page's place: it is not an image that can be read.");
        return;
    }
    d.decoder->Forget(info.object);
    d.picture = {};
    Show(d, d.index);
}

void AddFromFile(Display &d)
{
    const auto bytes = PickImageFile(d, "Add pages from an image file");
    if (!bytes)
        return;
    const size_t before = d.objects.size();
    if (!d.source->AddPages(*bytes)) {
        Refused(d, "No pages could be added from the file: it is not an image that can be read.");
        return;
    }
    Refresh(d);
    if (d.objects.size() > before)
        Show(d, before); // the first page added
}

void StartEdit(Display &d, Display::Mode mode)
{
    if (!d.shown || d.objects.empty() || ShownPageSize(d).isEmpty())
        return; // annotations go on a page that shows
    d.mode = mode;
    WinSetWindowText(d.noteText, "");
    Layout(d);
    WinSetFocus(HWND_DESKTOP, d.noteText);
}

void EndEdit(Display &d)
{
    if (d.mode == Display::Mode::View)
        return;
    d.mode = Display::Mode::View;
    Layout(d);
}

// A click on the page area at (x, y) of the window's own (upward y) while annotating.
void EditAt(Display &d, LONG x, LONG y)
{
    const Display::Mode mode = d.mode;
    EndEdit(d);
    RECTL r{};
    WinQueryWindowRect(d.page, &r);
    const QSize area(std::max<LONG>(r.xRight, 1), std::max<LONG>(r.yTop, 1)), size = ShownPageSize(d);
    if (size.isEmpty() || d.index >= d.objects.size())
        return;
    bool invertible = false;
    const QTransform back = PageTransform(size, area, d.view).inverted(&invertible);
    const QPoint at = back.map(QPointF(x, area.height() - 1 - y)).toPoint();
    if (!invertible || !QRect(QPoint(0, 0), size).contains(at))
        return;
    char buf[SIMDSP_TEXT_MAX] = {};
    WinQueryWindowText(d.noteText, sizeof buf, buf);
    const QString text = QString::fromUtf8(buf);
    const uint32_t page = d.objects[d.index];
    bool changed = false;
    if (mode == Display::Mode::PlaceNote) {
        Annotation a;
        a.rect = QRect(at, QSize(std::max(size.width() / 4, 1), std::max(size.height() / 12, 1)));
        a.text = text;
        changed = d.source->AddAnnotation(page, a);
    } else {
        auto notes = d.source->Annotations(page);
        for (auto it = notes.rbegin(); it != notes.rend(); ++it) {
            if (!it->rect.contains(at))
                continue;
            if (text.isEmpty()) {
                changed = d.source->DeleteAnnotation(it->handle);
            } else {
                it->text = text;
                changed = d.source->ChangeAnnotation(*it);
            }
            break;
        }
    }
    if (changed) {
        d.picture = {};
        Redraw(d);
    }
}

void Zoom(Display &d, bool in)
{
    RECTL r{};
    WinQueryWindowRect(d.page, &r);
    const QSize area(std::max<LONG>(r.xRight, 1), std::max<LONG>(r.yTop, 1));
    const QSize size = ShownPageSize(d);
    const int now = size.isEmpty() ? d.view.zoom : ZoomOf(size, area, d.view);
    const int next = in ? now * kZoomStep / 100 : now * 100 / kZoomStep;
    d.view.fit = Fit::Zoom;
    d.view.zoom = std::clamp(next, kZoomMin, kZoomMax);
    Redraw(d);
}

// Arrow keys move a page larger than the area by an eighth of the area.
void ScrollBy(Display &d, int dx, int dy)
{
    RECTL r{};
    WinQueryWindowRect(d.page, &r);
    const QSize area(std::max<LONG>(r.xRight, 1), std::max<LONG>(r.yTop, 1)), size = ShownPageSize(d);
    ViewSettings next = d.view;
    next.scroll = ClampScroll(size, area, d.view) + QPoint(dx * area.width() / 8, dy * area.height() / 8);
    next.scroll = ClampScroll(size, area, next);
    if (next.scroll == d.view.scroll)
        return;
    d.view.scroll = next.scroll;
    Redraw(d);
}

void Own(Display &d, ULONG command)
{
    switch (command) {
    case SIMDSP_MI_FIRST: Show(d, 0); break;
    case SIMDSP_MI_PREVIOUS:
        if (d.index > 0)
            Show(d, d.index - 1);
        break;
    case SIMDSP_MI_NEXT: Show(d, d.index + 1); break;
    case SIMDSP_MI_LAST:
        if (!d.objects.empty())
            Show(d, d.objects.size() - 1);
        break;
    case SIMDSP_MI_ZOOMIN: Zoom(d, true); break;
    case SIMDSP_MI_ZOOMOUT: Zoom(d, false); break;
    case SIMDSP_MI_ROTATE:
        d.view.rotation = (d.view.rotation + 90) % 360;
        d.view.scroll = {};
        Redraw(d);
        break;
    case SIMDSP_MI_FITWIDTH:
        d.view.fit = Fit::Width;
        d.view.scroll = {};
        Redraw(d);
        break;
    case SIMDSP_MI_FITPAGE:
        d.view.fit = Fit::Page;
        d.view.scroll = {};
        Redraw(d);
        break;
    case SIMDSP_MI_FITTOGGLE:
        d.fitWidthFirst = !d.fitWidthFirst;
        CheckFitToggle(d);
        break;
    case SIMDSP_MI_ADDNOTE: StartEdit(d, Display::Mode::PlaceNote); break;
    case SIMDSP_MI_OPEN: OpenWithProgram(d); break;
    case SIMDSP_MI_REPLACE: ReplaceFromFile(d); break;
    case SIMDSP_MI_ADDPAGES: AddFromFile(d); break;
    case SIMDSP_MI_CHANGEANNOT: StartEdit(d, Display::Mode::ChangeNote); break;
    case SIMDSP_MI_REMOVE:
        if (d.shown && d.index < d.objects.size() && d.source->RemovePage(d.objects[d.index])) {
            d.picture = {};
            Refresh(d);
        }
        break;
    default: break;
    }
}

bool IsOwnCommand(ULONG command)
{
    switch (command) {
    case SIMDSP_MI_FIRST:
    case SIMDSP_MI_PREVIOUS:
    case SIMDSP_MI_NEXT:
    case SIMDSP_MI_LAST:
    case SIMDSP_MI_ZOOMIN:
    case SIMDSP_MI_ZOOMOUT:
    case SIMDSP_MI_ROTATE:
    case SIMDSP_MI_FITWIDTH:
    case SIMDSP_MI_FITPAGE:
    case SIMDSP_MI_FITTOGGLE:
    case SIMDSP_MI_REPLACE:
    case SIMDSP_MI_ADDPAGES:
    case SIMDSP_MI_REMOVE:
    case SIMDSP_MI_OPEN:
    case SIMDSP_MI_ADDNOTE:
    case SIMDSP_MI_CHANGEANNOT: return true;
    default: return false;
    }
}

// A command the user chose: the menu exit first, then the display's own handling.
void Command(Display &d, ULONG command)
{
    const HSIMDSP handle = d.handle;
    if (!d.menuExit)
        d.menuExit = LoadExit(SIM_MENU_EXIT_MODULE);
    auto exitFn = Entry<PFNSIMOPSINVOKEMENU>(d.menuExit, SIM_MENU_EXIT_ENTRY);
    if (exitFn) {
        ULONG goOn = 1;
        exitFn(handle, 0, command, &goOn);
        // The exit may have had the display deleted.
        if (!goOn || Find(handle) != &d)
            return;
    } else if (!IsOwnCommand(command)) {
        WinPostMsg(d.owner, SIMDSP_WM_MENU_COMMAND, MPFROMLONG(command), MPFROMLONG(handle));
        return;
    }
    Own(d, command);
}

PageInfo CurrentInfo(const Display &d)
{
    return d.shown && d.index < d.objects.size() ? d.source->Info(d.index) : PageInfo{};
}

// The current page's object to its class's outside program (already running: brought forward).
void OpenWithProgram(Display &d)
{
    const PageInfo info = CurrentInfo(d);
    auto cls = d.classes.find(info.contentClass);
    if (!info.object || cls == d.classes.end() || cls->second.program.empty())
        return;
    if (!d.classExit)
        d.classExit = LoadExit(SIM_CLASS_EXIT_MODULE);
    auto start = Entry<PFNSIMOPSSTARTCLASS>(d.classExit, SIM_CLASS_START_ENTRY);
    auto set = Entry<PFNSIMOPSSETCLASS>(d.classExit, SIM_CLASS_SET_ENTRY);
    if (!start || !set)
        return;
    for (auto &r : d.running)
        if (r.block && r.object == info.object) {
            set(r.block);
            return;
        }
    for (size_t slot = 0; slot < d.running.size(); ++slot) {
        auto &r = d.running[slot];
        if (r.block)
            continue;
        void *block = nullptr;
        const ClassEntry &e = cls->second;
        if (start(d.client, kWmClassEnded + static_cast<ULONG>(slot), info.object, d.handle, e.program.c_str(),
                  e.workDir.c_str(), e.args.c_str(), 0, &block) == SIM_RC_OK &&
            block)
            r = {info.object, block};
        return;
    }
}

void EndProgram(Display &d, size_t slot)
{
    auto end = Entry<PFNSIMOPSENDCLASS>(d.classExit, SIM_CLASS_END_ENTRY);
    Display::Running r = d.running[slot];
    d.running[slot] = {};
    if (r.block && end)
        end(r.block);
    d.decoder->Forget(r.object); // the program may have changed what the page shows
    d.picture = {};
    Redraw(d);
}

void Close(Display &d)
{
    if (!d.closeExit)
        d.closeExit = LoadExit(SIM_CLOSE_EXIT_MODULE);
    if (auto exitFn = Entry<PFNSIMOPSCLOSEWIN>(d.closeExit, SIM_CLOSE_EXIT_ENTRY)) {
        ULONG action = 0;
        exitFn(d.handle, &action);
        return; // the host deletes the display when it is done with it
    }
    WinPostMsg(d.owner, WM_CLOSE, MPVOID, MPFROMLONG(d.handle));
}

bool ChooseCommandId(Display &d, USHORT id, ULONG *command)
{
    for (const auto &[n, group] : kBar)
        for (const Button &b : group)
            if (b.id == id) {
                *command = b.command;
                return true;
            }
    auto it = d.commands.find(id);
    if (it == d.commands.end())
        return false;
    *command = it->second;
    return true;
}

MRESULT ClientProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Display *d = Of(hwnd);
    if (!d)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_SIZE: Layout(*d); return nullptr;
    case WM_COMMAND: {
        ULONG command = 0;
        if (ChooseCommandId(*d, SHORT1FROMMP(mp1), &command))
            Command(*d, command);
        return nullptr;
    }
    case WM_CLOSE: Close(*d); return nullptr;
    case WM_TIMER:
        if (LONGFROMMP(mp1) == kPollTimer)
            Refresh(*d);
        return nullptr;
    default:
        if (msg >= kWmClassEnded && msg < kWmClassEnded + SIMDSP_CLASS_RUNNING_MAX) {
            EndProgram(*d, msg - kWmClassEnded);
            return nullptr;
        }
        break;
    }
    switch (msg) {
    case kWmSetChanged:
        // Content changed (a page's image, or a whole document's): decoded anew. Annotations
        // are read at each paint, pages added or gone are taken in. A page added leaves the
        // picture of the page shown as it is.
        if (LONGFROMMP(mp1) & SIMWS_EVENT_CHANGED)
            d->decoder->ForgetAll();
        else if (LONGFROMMP(mp1) & SIMWS_EVENT_DELETED)
            d->decoder->Forget(LONGFROMMP(mp2));
        if (LONGFROMMP(mp1) & ~ULONG{SIMWS_EVENT_ADDED})
            d->told.dropPicture = true;
        TakeInSoon(*d);
        return nullptr;
    case SIMDSP_WM_SHOWPAGE:
        d->told.show = LONGFROMMP(mp1);
        TakeInSoon(*d);
        return nullptr;
    case kWmTakeIn: TakeIn(*d); return nullptr;
    case kWmDecoded:
        if (d->shown && d->index < d->objects.size() && d->objects[d->index] == LONGFROMMP(mp1))
            Redraw(*d);
        return nullptr;
    case WM_PAINT: {
        RECTL r;
        HPS hps = WinBeginPaint(hwnd, 0, &r);
        WinFillRect(hps, &r, CLR_PALEGRAY);
        WinEndPaint(hps);
        return nullptr;
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

MRESULT PageProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    Display *d = Of(hwnd);
    if (!d)
        return WinDefWindowProc(hwnd, msg, mp1, mp2);
    switch (msg) {
    case WM_PAINT: PaintPage(*d); return nullptr;
    case WM_SIZE: Redraw(*d); return nullptr;
    case WM_TIMER:
        if (LONGFROMMP(mp1) != kPreparingTimer)
            return WinDefWindowProc(hwnd, msg, mp1, mp2);
        WinStopTimer(d->hab, hwnd, kPreparingTimer);
        d->preparingDue = d->preparing != 0;
        Redraw(*d);
        return nullptr;
    case WM_BUTTON1DOWN:
        if (d->mode != Display::Mode::View)
            EditAt(*d, static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT2FROMMP(mp1)));
        WinSetFocus(HWND_DESKTOP, hwnd);
        return MRFROMLONG(TRUE);
    case WM_BUTTON1DBLCLK: Command(*d, SIMDSP_MI_OPEN); return MRFROMLONG(TRUE);
    case WM_BUTTON2DOWN:
    case WM_CONTEXTMENU: {
        const auto x = static_cast<SHORT>(SHORT1FROMMP(mp1)), y = static_cast<SHORT>(SHORT2FROMMP(mp1));
        WinPopupMenu(hwnd, d->client, d->popup, x, y, 0, 0);
        return MRFROMLONG(TRUE);
    }
    case WM_CHAR: {
        const USHORT flags = SHORT1FROMMP(mp1);
        if (flags & KC_KEYUP)
            return MRFROMLONG(FALSE);
        ULONG command = 0;
        if (flags & KC_VIRTUALKEY) {
            switch (SHORT2FROMMP(mp2)) {
            case VK_PAGEDOWN: command = SIMDSP_MI_NEXT; break;
            case VK_PAGEUP: command = SIMDSP_MI_PREVIOUS; break;
            case VK_HOME: command = SIMDSP_MI_FIRST; break;
            case VK_END: command = SIMDSP_MI_LAST; break;
            case VK_ESC: EndEdit(*d); return MRFROMLONG(TRUE);
            case VK_UP: ScrollBy(*d, 0, -1); return MRFROMLONG(TRUE);
            case VK_DOWN: ScrollBy(*d, 0, 1); return MRFROMLONG(TRUE);
            case VK_LEFT: ScrollBy(*d, -1, 0); return MRFROMLONG(TRUE);
            case VK_RIGHT: ScrollBy(*d, 1, 0); return MRFROMLONG(TRUE);
            default: break;
            }
        }
        if (!command && (flags & KC_CHAR)) {
            switch (SHORT1FROMMP(mp2)) {
            case '+': command = SIMDSP_MI_ZOOMIN; break;
            case '-': command = SIMDSP_MI_ZOOMOUT; break;
            default: break;
            }
        }
        if (!command)
            return MRFROMLONG(FALSE);
        // A key is a speed-bar button pressed: a button that is not on the bar, or disabled, does nothing.
        for (const auto &[n, group] : kBar)
            for (const Button &b : group)
                if (b.command == command && (d->buttons[n] == SIMDSP_SB_OFF || d->buttons[n] == SIMDSP_SB_GREYED ||
                                             !WinIsWindowEnabled(WinWindowFromID(d->client, b.id))))
                    return MRFROMLONG(TRUE);
        Command(*d, command);
        return MRFROMLONG(TRUE);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

bool Registered(HAB hab)
{
    // Classes are the thread's anchor block's: registered again on each thread (harmless).
    return WinRegisterClass(hab, SIMDSP_CLIENT_CLASS, ClientProc, CS_SIZEREDRAW, sizeof(void *)) &&
           WinRegisterClass(hab, SIMDSP_PAGE_CLASS, PageProc, CS_SIZEREDRAW, sizeof(void *));
}

void Destroy(std::unique_ptr<Display> d)
{
    if (d->client)
        WinStopTimer(d->hab, d->client, kPollTimer);
    if (d->page)
        WinStopTimer(d->hab, d->page, kPreparingTimer);
    // Out of the registry already: the windows no longer reach the display while it goes.
    // A program still running is ended: its file is offered back and removed.
    if (auto end = Entry<PFNSIMOPSENDCLASS>(d->classExit, SIM_CLASS_END_ENTRY))
        for (auto &r : d->running)
            if (r.block)
                end(r.block);
    d->decoder.reset(); // the worker ends before the windows it posts to go
    if (d->popup)
        WinDestroyWindow(d->popup);
    if (d->frame)
        WinDestroyWindow(d->frame);
    for (HMODULE h : {d->classExit, d->menuExit, d->closeExit})
        if (h)
            DosFreeModule(h);
}

ULONG Layout10(const Display &d, void *out)
{
    SIMDSPLAYOUT l{};
    l.cb = SIMDSP_LAYOUT_SIZE;
    l.ulVersion = SIMDSP_LAYOUT_VERSION;
    l.ulFit = d.view.fit == Fit::Width ? SIMDSP_FIT_WIDTH : d.view.fit == Fit::Page ? SIMDSP_FIT_PAGE : SIMDSP_FIT_ZOOM;
    l.ulZoom = static_cast<ULONG>(d.view.zoom);
    l.ulRotation = static_cast<ULONG>(d.view.rotation);
    l.ulAhead = static_cast<ULONG>(d.decoder->Ahead());
    l.ulKept = static_cast<ULONG>(d.decoder->Kept());
    std::memcpy(out, &l, sizeof l);
    return SIM_RC_OK;
}
static_assert(sizeof(SIMDSPLAYOUT) == SIMDSP_LAYOUT_SIZE);
static_assert(sizeof(SIMDSPPOS) == SIMDSP_POS_SIZE);

std::optional<ViewSettings> Unpacked(const SIMDSPLAYOUT &l)
{
    if (l.cb != SIMDSP_LAYOUT_SIZE || l.ulVersion != SIMDSP_LAYOUT_VERSION || l.ulZoom < SIMDSP_ZOOM_MIN ||
        l.ulZoom > SIMDSP_ZOOM_MAX || l.ulRotation % 90 != 0 || l.ulRotation >= 360 || l.ulAhead > kMaxAhead ||
        l.ulKept < 1 || l.ulKept > kMaxKept)
        return std::nullopt;
    ViewSettings v;
    switch (l.ulFit) {
    case SIMDSP_FIT_WIDTH: v.fit = Fit::Width; break;
    case SIMDSP_FIT_PAGE: v.fit = Fit::Page; break;
    case SIMDSP_FIT_ZOOM: v.fit = Fit::Zoom; break;
    default: return std::nullopt;
    }
    v.zoom = static_cast<int>(l.ulZoom);
    v.rotation = static_cast<int>(l.ulRotation);
    return v;
}

void PlaceFrame(Display &d, HWND parent, const SIMDSPPOS *pos)
{
    LONG x = 0, y = 0, cx = SIMDSP_DEFAULT_CX, cy = SIMDSP_DEFAULT_CY;
    if (pos) {
        x = pos->x;
        y = pos->y;
        if (pos->cx >= SIMDSP_POS_MIN_EXTENT && pos->cy >= SIMDSP_POS_MIN_EXTENT) {
            cx = pos->cx;
            cy = pos->cy;
        } else if (RECTL r{}; parent && parent != HWND_DESKTOP && WinQueryWindowRect(parent, &r) &&
                              r.xRight - r.xLeft >= SIMDSP_POS_MIN_EXTENT &&
                              r.yTop - r.yBottom >= SIMDSP_POS_MIN_EXTENT) {
            x = y = 0;
            cx = r.xRight - r.xLeft;
            cy = r.yTop - r.yBottom;
        }
    }
    WinSetWindowPos(d.frame, 0, x, y, cx, cy, SWP_MOVE | SWP_SIZE);
}

} // namespace

// Whether the page a display shows is decoded (or cannot be): for tests that wait for a paint.
bool CurrentPageReady(uint32_t h)
{
    Display *d = Find(h);
    if (!d || !d->shown || d->objects.empty())
        return false;
    const auto wanted = Decodable(*d);
    return wanted[d->index] == 0 || d->decoder->Want(wanted, d->index) != nullptr;
}

} // namespace kqz::display

using namespace kqz::display;

KQZ_BEGIN_C

ULONG SimDspCreateWin(HWND hwndParent, HWND hwndOwner, ULONG hptrIcon, const char *pszTitle, ULONG hWorkingSet,
                      const void *pPos, ULONG flFrame, ULONG fShow, HSIMDSP *phDsp, void *pRc)
{
    SIMRCHEAD *rc = Record(pRc);
    if (!rc)
        return SIM_RC_BAD_RECORD;
    if (!phDsp || fShow > 1)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    *phDsp = 0;
    const auto *pos = static_cast<const SIMDSPPOS *>(pPos);
    if (pos && (pos->cb != SIMDSP_POS_SIZE || pos->ulKind != SIMDSP_POS_PIXELS))
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    auto d = std::make_unique<Display>();
    d->thread = std::this_thread::get_id();
    d->hab = WinQueryAnchorBlock(hwndOwner);
    if (!d->hab)
        d->hab = WinInitialize(0);
    if (!Registered(d->hab))
        return Done(rc, SIMDSP_RC_NO_WINDOW);
    d->owner = hwndOwner;
    d->workingSet = hWorkingSet;
    d->info = "";
    ULONG fcf = flFrame & (FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINBUTTON | FCF_MAXBUTTON);
    const HWND parent = hwndParent ? hwndParent : HWND_DESKTOP;
    d->frame = WinCreateStdWindow(parent, 0, &fcf, SIMDSP_CLIENT_CLASS, Bounded(pszTitle).c_str(), 0, 0, 0, &d->client);
    if (!d->frame || !d->client) {
        if (d->frame)
            WinDestroyWindow(d->frame);
        return Done(rc, SIMDSP_RC_NO_WINDOW);
    }
    if (hwndOwner)
        WinSetOwner(d->frame, hwndOwner);
    // The frame keeps the icon's picture: the caller may destroy its pointer
    // once the display is made. One that is no pointer leaves the frame without.
    if (hptrIcon)
        WinSendMsg(d->frame, WM_SETICON, MPFROMLONG(hptrIcon), MPVOID);
    d->page = WinCreateWindow(d->client, SIMDSP_PAGE_CLASS, "", WS_VISIBLE, 0, 0, 1, 1, d->client, HWND_TOP,
                              SIMDSP_ID_PAGE, nullptr, nullptr);
    d->status = WinCreateWindow(d->client, WC_STATIC, "", WS_VISIBLE | SS_TEXT, 0, 0, 1, 1, d->client, HWND_TOP,
                                SIMDSP_ID_STATUS, nullptr, nullptr);
    d->indicator = WinCreateWindow(d->client, WC_STATIC, "", WS_VISIBLE | SS_TEXT, 0, 0, 1, 1, d->client, HWND_TOP,
                                   SIMDSP_ID_INDICATOR, nullptr, nullptr);
    d->noteText = WinCreateWindow(d->client, WC_ENTRYFIELD, "", 0, 0, 0, 1, 1, d->client, HWND_TOP, SIMDSP_ID_NOTETEXT,
                                  nullptr, nullptr);
    for (const auto &[number, group] : kBar) {
        d->buttons[number] = SIMDSP_SB_ON;
        for (const Button &b : group)
            WinCreateWindow(d->client, WC_BUTTON, b.text, WS_VISIBLE | BS_PUSHBUTTON, 0, 0, 1, 1, d->client, HWND_TOP,
                            b.id, nullptr, nullptr);
    }
    // The action bar (menu 1) and the pop-up menu (menu 2).
    d->bar = WinCreateWindow(d->frame, WC_MENU, "", 0, 0, 0, 0, 0, d->frame, HWND_TOP, FID_MENU, nullptr, nullptr);
    Fill(*d, d->bar, BarMenu());
    d->popup = NewMenu(*d, d->client, kPopupMenuId);
    Fill(*d, d->popup, PageCommands());
    {
        MENUITEM sep{MIT_END, MIS_SEPARATOR, 0, MenuId(*d, SIMDSP_MI_HOSTITEMS), 0, 0};
        WinSendMsg(d->popup, MM_INSERTITEM, MPFROMP(&sep), MPFROMP(const_cast<char *>("")));
    }
    d->source = MakeSource(hWorkingSet);
    Display *raw = d.get();
    const HWND client = d->client;
    d->decoder = std::make_unique<Decoder>(
        *d->source, [client](uint32_t object) { WinPostMsg(client, kWmDecoded, MPFROMLONG(object), MPVOID); });
    d->source->Watch(d->client, kWmSetChanged);
    {
        std::lock_guard lk(registryLock);
        d->handle = nextHandle++;
        *phDsp = d->handle;
        displays[d->handle] = std::move(d);
    }
    PlaceFrame(*raw, parent, pos);
    Layout(*raw);
    Refresh(*raw);
    ShowTexts(*raw);
    WinStartTimer(raw->hab, raw->client, kPollTimer, kPollMs);
    if (fShow)
        WinShowWindow(raw->frame, TRUE);
    return Done(rc, SIM_RC_OK);
}

ULONG SimDspDeleteWin(HSIMDSP hDsp, void *pRc)
{
    SIMRCHEAD *rc = nullptr;
    Display *shown = nullptr;
    if (const ULONG refused = Enter(hDsp, pRc, &rc, &shown))
        return refused;
    std::unique_ptr<Display> d;
    {
        std::lock_guard lk(registryLock);
        auto it = displays.find(hDsp);
        d = std::move(it->second);
        displays.erase(it);
    }
    Destroy(std::move(d));
    return Done(rc, SIM_RC_OK);
}

ULONG SimDspQueryWin(HSIMDSP hDsp, ULONG ulAttr, void *pValue, void *pRc)
{
    SIMRCHEAD *rc = nullptr;
    Display *d = nullptr;
    if (ulAttr == SIMDSP_ATTR_FRAME || ulAttr == SIMDSP_ATTR_WORKSET) {
        // What stays fixed for the display's life, for any thread.
        rc = Record(pRc);
        if (!rc)
            return SIM_RC_BAD_RECORD;
        if (!pValue)
            return Done(rc, SIM_RC_BAD_ARGUMENT);
        std::lock_guard lk(registryLock);
        const auto it = displays.find(hDsp);
        if (it == displays.end())
            return Done(rc, SIMDSP_RC_BAD_DISPLAY);
        if (ulAttr == SIMDSP_ATTR_FRAME)
            *static_cast<HWND *>(pValue) = it->second->frame;
        else
            *static_cast<ULONG *>(pValue) = it->second->workingSet;
        return Done(rc, SIM_RC_OK);
    }
    if (const ULONG refused = Enter(hDsp, pRc, &rc, &d))
        return refused;
    if (!pValue)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    auto *out = static_cast<ULONG *>(pValue);
    switch (ulAttr) {
    case SIMDSP_ATTR_CACHE_AHEAD: *out = static_cast<ULONG>(d->decoder->Ahead()); break;
    case SIMDSP_ATTR_CACHE_KEPT: *out = static_cast<ULONG>(d->decoder->Kept()); break;
    case SIMDSP_ATTR_LAYOUT: return Done(rc, Layout10(*d, pValue));
    case SIMDSP_ATTR_LAYOUT_LEN: *out = SIMDSP_LAYOUT_SIZE; break;
    case SIMDSP_ATTR_CURRENT: *out = d->shown && d->index < d->objects.size() ? d->objects[d->index] : 0; break;
    case SIMDSP_ATTR_INFO: CopyText(d->info, pValue); break;
    case SIMDSP_ATTR_FRAME: *static_cast<HWND *>(pValue) = d->frame; break;
    case SIMDSP_ATTR_SHOWN: *out = WinIsWindowVisible(d->frame) ? 1 : 0; break;
    case SIMDSP_ATTR_STATE: {
        SWP swp{};
        WinQueryWindowPos(d->frame, &swp);
        *out = (swp.fl & SWP_MINIMIZE)   ? SIMDSP_STATE_MINIMISED
               : (swp.fl & SWP_MAXIMIZE) ? SIMDSP_STATE_MAXIMISED
                                         : SIMDSP_STATE_NORMAL;
        break;
    }
    case SIMDSP_ATTR_STATUS: CopyText(d->statusText, pValue); break;
    case SIMDSP_ATTR_UPDATE: *out = d->updateMode; break;
    case SIMDSP_ATTR_FITWIDTH: *out = d->fitWidthFirst ? 1 : 0; break;
    case SIMDSP_ATTR_PAGENO: *out = d->shown && !d->objects.empty() ? static_cast<ULONG>(d->index + 1) : 0; break;
    case SIMDSP_ATTR_PAGES: *out = static_cast<ULONG>(d->objects.size()); break;
    case SIMDSP_ATTR_INDICATOR: CopyText(Indicator(*d), pValue); break;
    case SIMDSP_ATTR_FIT:
        *out = d->view.fit == Fit::Width  ? SIMDSP_FIT_WIDTH
               : d->view.fit == Fit::Page ? SIMDSP_FIT_PAGE
                                          : SIMDSP_FIT_ZOOM;
        break;
    case SIMDSP_ATTR_ZOOM: *out = static_cast<ULONG>(d->view.zoom); break;
    case SIMDSP_ATTR_ROTATION: *out = static_cast<ULONG>(d->view.rotation); break;
    case SIMDSP_ATTR_CACHED: *out = static_cast<ULONG>(d->decoder->CachedObjects().size()); break;
    default: return Done(rc, SIMDSP_RC_BAD_ATTRIBUTE);
    }
    return Done(rc, SIM_RC_OK);
}

ULONG SimDspSetWin(HSIMDSP hDsp, ULONG ulAttr, const void *pValue, void *pRc)
{
    SIMRCHEAD *rc = nullptr;
    Display *d = nullptr;
    if (const ULONG refused = Enter(hDsp, pRc, &rc, &d))
        return refused;
    const auto *value = static_cast<const ULONG *>(pValue);
    // Texts may be null (none); every other attribute but the state needs its value.
    if (!pValue && ulAttr != SIMDSP_ATTR_STATE && ulAttr != SIMDSP_ATTR_STATUS && ulAttr != SIMDSP_ATTR_INFO)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    switch (ulAttr) {
    case SIMDSP_ATTR_CACHE_AHEAD:
        if (*value > kMaxAhead)
            return Done(rc, SIMDSP_RC_BAD_ATTRIBUTE);
        d->decoder->SetBounds(*value, d->decoder->Kept());
        break;
    case SIMDSP_ATTR_CACHE_KEPT:
        if (*value < 1 || *value > kMaxKept)
            return Done(rc, SIMDSP_RC_BAD_ATTRIBUTE);
        d->decoder->SetBounds(d->decoder->Ahead(), *value);
        break;
    case SIMDSP_ATTR_LAYOUT: {
        SIMDSPLAYOUT l{};
        std::memcpy(&l, pValue, sizeof l);
        const auto v = Unpacked(l);
        if (!v)
            return Done(rc, SIMDSP_RC_BAD_ATTRIBUTE);
        d->view = *v;
        d->decoder->SetBounds(l.ulAhead, l.ulKept);
        Redraw(*d);
        break;
    }
    case SIMDSP_ATTR_INFO:
        d->info = Bounded(static_cast<const char *>(pValue));
        ShowTexts(*d);
        break;
    case SIMDSP_ATTR_POSITION: {
        const auto *pos = static_cast<const SIMDSPPOS *>(pValue);
        if (pos->cb != SIMDSP_POS_SIZE || pos->ulKind != SIMDSP_POS_PIXELS)
            return Done(rc, SIM_RC_BAD_ARGUMENT);
        PlaceFrame(*d, WinQueryWindow(d->frame, QW_PARENT), pos);
        break;
    }
    case SIMDSP_ATTR_SHOWN:
        if (*value > 2)
            return Done(rc, SIMDSP_RC_BAD_ATTRIBUTE);
        if (*value < 2)
            WinShowWindow(d->frame, *value ? TRUE : FALSE);
        else
            EndEdit(*d);
        break;
    case SIMDSP_ATTR_STATE: {
        const ULONG state = value ? *value : SIMDSP_STATE_NORMAL;
        const ULONG fl = state == SIMDSP_STATE_MINIMISED   ? SWP_MINIMIZE
                         : state == SIMDSP_STATE_MAXIMISED ? SWP_MAXIMIZE
                         : state == SIMDSP_STATE_NORMAL    ? SWP_RESTORE
                                                           : 0;
        if (!fl)
            return Done(rc, SIMDSP_RC_BAD_ATTRIBUTE);
        WinSetWindowPos(d->frame, 0, 0, 0, 0, 0, fl);
        break;
    }
    case SIMDSP_ATTR_STATUS:
        d->statusText = Bounded(static_cast<const char *>(pValue));
        ShowTexts(*d);
        break;
    case SIMDSP_ATTR_UPDATE:
        if (*value != SIMDSP_UPDATE_NORMAL && *value != SIMDSP_UPDATE_WAIT)
            return Done(rc, SIMDSP_RC_BAD_ATTRIBUTE);
        d->updateMode = *value;
        break;
    case SIMDSP_ATTR_FITWIDTH:
        if (*value > 1)
            return Done(rc, SIMDSP_RC_BAD_ATTRIBUTE);
        d->fitWidthFirst = *value == 1;
        CheckFitToggle(*d);
        break;
    default: return Done(rc, SIMDSP_RC_BAD_ATTRIBUTE);
    }
    return Done(rc, SIM_RC_OK);
}

ULONG SimDspCreateMenu(HSIMDSP hDsp, ULONG ulMenu, ULONG ulKind, ULONG ulAnchor, const char *pszText, ULONG ulKey1,
                       ULONG ulKey2, ULONG ulKey3, ULONG ulItem, ULONG fFlag, ULONG *phItem, void *pRc)
{
    SIMRCHEAD *rc = nullptr;
    Display *d = nullptr;
    if (const ULONG refused = Enter(hDsp, pRc, &rc, &d))
        return refused;
    HWND menu = MenuOf(*d, ulMenu);
    if (!menu || !pszText || ulItem == 0 || fFlag > SIMDSP_ITEM_SUBMENU || ulKind < SIMDSP_PLACE_AFTER ||
        ulKind > SIMDSP_PLACE_LAST)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    if (HasItem(*d, menu, ulItem))
        return Done(rc, SIMDSP_RC_NO_ITEM);
    HWND holder = menu;
    SHORT at = MIT_END;
    if (ulKind == SIMDSP_PLACE_BEFORE && ulAnchor == 0) {
        at = MIT_END;
    } else if (ulMenu == SIMDSP_MENU_POPUP && ulAnchor == SIMDSP_MI_DOCUMENT) {
        // The pop-up menu holds the document's commands: the document item is the menu itself.
        at = ulKind == SIMDSP_PLACE_BEFORE || ulKind == SIMDSP_PLACE_FIRST ? 0 : MIT_END;
    } else {
        if (!HasItem(*d, menu, ulAnchor))
            return Done(rc, SIMDSP_RC_NO_ITEM);
        const USHORT anchor = d->menuIds[ulAnchor];
        SHORT pos = 0;
        Holder(menu, anchor, &holder, &pos);
        if (ulKind == SIMDSP_PLACE_AFTER) {
            at = static_cast<SHORT>(pos + 1);
        } else if (ulKind == SIMDSP_PLACE_BEFORE) {
            at = pos;
        } else {
            MENUITEM mi{};
            WinSendMsg(holder, MM_QUERYITEM, MPFROM2SHORT(anchor, FALSE), MPFROMP(&mi));
            if (!mi.hwndSubMenu) {
                // The anchor becomes a sub-menu: it is inserted again with one.
                char text[256] = {};
                WinSendMsg(holder, MM_QUERYITEMTEXT, MPFROM2SHORT(anchor, sizeof text), MPFROMP(text));
                WinSendMsg(holder, MM_DELETEITEM, MPFROM2SHORT(anchor, FALSE), MPVOID);
                mi.hwndSubMenu = NewMenu(*d, holder, ulAnchor);
                InsertItem(holder, pos, anchor, text, mi.hwndSubMenu);
            }
            holder = mi.hwndSubMenu;
            at = ulKind == SIMDSP_PLACE_FIRST ? 0 : MIT_END;
        }
    }
    HWND sub = fFlag == SIMDSP_ITEM_SUBMENU ? NewMenu(*d, holder, ulItem) : 0;
    InsertItem(holder, at, MenuId(*d, ulItem), Bounded(pszText).c_str(), sub);
    d->keys[ulItem] = {ulKey1, ulKey2, ulKey3};
    if (phItem)
        *phItem = ulItem;
    return Done(rc, SIM_RC_OK);
}

ULONG SimDspSetMenu(HSIMDSP hDsp, ULONG ulMenu, ULONG ulItem, ULONG ulAttr, const void *pValue, void *pRc)
{
    SIMRCHEAD *rc = nullptr;
    Display *d = nullptr;
    if (const ULONG refused = Enter(hDsp, pRc, &rc, &d))
        return refused;
    HWND menu = MenuOf(*d, ulMenu);
    if (!menu || !pValue)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    if (!HasItem(*d, menu, ulItem))
        return Done(rc, SIMDSP_RC_NO_ITEM);
    const ULONG v = *static_cast<const ULONG *>(pValue);
    if (v > 1)
        return Done(rc, SIMDSP_RC_BAD_ATTRIBUTE);
    const USHORT id = d->menuIds[ulItem];
    switch (ulAttr) {
    case SIMDSP_MENU_CHECKED: SetItemAttr(menu, id, MIA_CHECKED, v == 1); break;
    case SIMDSP_MENU_DISABLED: SetItemAttr(menu, id, MIA_DISABLED, v == 1); break;
    case SIMDSP_MENU_ENABLED: SetItemAttr(menu, id, MIA_DISABLED, v == 0); break;
    default: return Done(rc, SIMDSP_RC_BAD_ATTRIBUTE);
    }
    return Done(rc, SIM_RC_OK);
}

ULONG SimDspSetSpeedBar(HSIMDSP hDsp, ULONG ulButton, ULONG ulState, void *pRc)
{
    SIMRCHEAD *rc = nullptr;
    Display *d = nullptr;
    if (const ULONG refused = Enter(hDsp, pRc, &rc, &d))
        return refused;
    if (ulButton < 1 || ulButton > SIMDSP_SB_MAX || ulState < SIMDSP_SB_OFF || ulState > SIMDSP_SB_GREYED)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    ApplyButton(*d, ulButton, ulState);
    return Done(rc, SIM_RC_OK);
}

ULONG SimDspGotoPage(HSIMDSP hDsp, ULONG hPage, void *pRc)
{
    SIMRCHEAD *rc = nullptr;
    Display *d = nullptr;
    if (const ULONG refused = Enter(hDsp, pRc, &rc, &d))
        return refused;
    Refresh(*d);
    auto at = std::find(d->objects.begin(), d->objects.end(), hPage);
    if (hPage == 0 || at == d->objects.end())
        return Done(rc, SIMDSP_RC_BAD_PAGE);
    Show(*d, static_cast<size_t>(at - d->objects.begin()));
    return Done(rc, SIM_RC_OK);
}

ULONG SimDspCreateEvent(HSIMDSP hDsp, ULONG ulEvent, ULONG ulCount, HWND hwnd, ULONG msg, ULONG *phEvent, void *pRc)
{
    SIMRCHEAD *rc = nullptr;
    Display *d = nullptr;
    if (const ULONG refused = Enter(hDsp, pRc, &rc, &d))
        return refused;
    if (ulEvent != SIMDSP_EVENT_CLIENT || ulCount != 1 || !hwnd || !phEvent)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    // The client of a display never changes here: the registration is kept and never fires.
    *phEvent = d->nextEvent++;
    d->events[*phEvent] = {ulEvent, hwnd, msg};
    return Done(rc, SIM_RC_OK);
}

ULONG SimDspSetClassTable(HSIMDSP hDsp, ULONG ulContentClass, const char *pszProgram, const char *pszWorkDir,
                          ULONG hptrIcon, ULONG ulReserved, const char *pszHandler, const char *pszArgs, void *pRc)
{
    (void)hptrIcon;
    SIMRCHEAD *rc = nullptr;
    Display *d = nullptr;
    if (const ULONG refused = Enter(hDsp, pRc, &rc, &d))
        return refused;
    if (ulReserved != 0)
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    ClassEntry e{Bounded(pszProgram), Bounded(pszWorkDir), Bounded(pszHandler), Bounded(pszArgs)};
    if (!e.handler.empty() && !PlainName(e.handler))
        return Done(rc, SIM_RC_BAD_ARGUMENT);
    if (!e.handler.empty()) {
        // A display handler is a module of the exit folders; one that is not there cannot be loaded.
        HMODULE h = LoadExit(e.handler.c_str());
        if (!h)
            return Done(rc, SIMDSP_RC_NO_CLASS);
        DosFreeModule(h);
    }
    d->classes[ulContentClass] = std::move(e);
    d->picture = {};
    Redraw(*d);
    return Done(rc, SIM_RC_OK);
}

KQZ_END_C
