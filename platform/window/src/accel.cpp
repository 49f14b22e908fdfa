/*
 * Accelerator tables: loaded from resource modules or built from memory,
 * set on a frame (or on a thread's queue), copied out, merged and rebuilt
 * by their owners. A key the user presses in a frame that matches an entry
 * becomes the entry's command, posted to the frame's client (WM_COMMAND),
 * to the frame (WM_SYSCOMMAND) or as WM_HELP, and the key goes no further.
 */
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "resource.h"
#include "services.h"

namespace kqz::win {
std::shared_ptr<const res::Table> LoadResources(HMODULE hmod);

namespace {

struct Table {
    USHORT codepage = 0;
    std::vector<ACCEL> entries;
};

std::mutex lock;
std::map<HACCEL, Table> tables;
std::map<HWND, HACCEL> frameTables;
std::map<HMQ, HACCEL> queueTables;
HACCEL nextHandle = 1;

HACCEL Add(Table t)
{
    std::lock_guard lk(lock);
    HACCEL h = nextHandle++;
    tables[h] = std::move(t);
    return h;
}

// A frame's table goes with the frame; tables of frames that are gone are dropped here.
void SweepGoneFrames()
{
    std::vector<HWND> frames;
    {
        std::lock_guard lk(lock);
        for (auto &[f, a] : frameTables)
            frames.push_back(f);
    }
    std::vector<HWND> gone;
    {
        auto lk = Lock();
        for (HWND f : frames)
            if (!Find(f))
                gone.push_back(f);
    }
    std::lock_guard lk(lock);
    for (HWND f : gone) {
        auto it = frameTables.find(f);
        if (it == frameTables.end())
            continue;
        tables.erase(it->second);
        frameTables.erase(it);
    }
}

bool SameChar(USHORT a, USHORT b, bool foldCase)
{
    if (a == b)
        return true;
    return foldCase && a < 128 && b < 128 && tolower(a) == tolower(b);
}

bool Matches(const ACCEL &e, USHORT ch, USHORT vk, USHORT fs)
{
    // Scan codes and lone shift keys are not carried from the desktop: such entries never match.
    if (e.fs & (AF_SCANCODE | AF_LONEKEY))
        return false;
    const USHORT mods = AF_SHIFT | AF_CONTROL | AF_ALT;
    USHORT want = e.fs & mods;
    if (e.fs & AF_VIRTUALKEY)
        return vk && e.key == vk && (fs & mods) == want;
    if (!ch)
        return false;
    // A character already says whether Shift was down; Ctrl and Alt must be as the entry says.
    if ((fs & (AF_CONTROL | AF_ALT)) != (want & (AF_CONTROL | AF_ALT)))
        return false;
    if ((want & AF_SHIFT) && !(fs & AF_SHIFT))
        return false;
    return SameChar(e.key, ch, (fs & (AF_CONTROL | AF_ALT)) != 0);
}

// Whether command cmd is a disabled item of the frame's menu bar (under Lock()).
bool DisabledInMenu(HWND menu, USHORT cmd)
{
    Window *m = Find(menu);
    if (!m)
        return false;
    for (auto &i : m->items) {
        if (i.id == cmd && !(i.style & MIS_SUBMENU))
            return (i.attr & MIA_DISABLED) != 0;
        if (i.submenu && DisabledInMenu(i.submenu, cmd))
            return true;
    }
    return false;
}

} // namespace

bool HasOwnAccelTable(HWND frame)
{
    std::lock_guard lk(lock);
    return frameTables.count(frame) != 0;
}

bool TranslateAccel(HWND frame, USHORT ch, USHORT vk, USHORT fs)
{
    HMQ hmq = 0;
    HWND client = 0, menu = 0;
    {
        auto lk = Lock();
        Window *w = Find(frame);
        if (!w)
            return false;
        if (w->q)
            hmq = w->q->hmq;
        for (HWND c : w->children)
            if (Window *cw = Find(c)) {
                if (cw->id == FID_CLIENT)
                    client = c;
                else if (cw->id == FID_MENU && cw->kind == Kind::Menu)
                    menu = c;
            }
    }
    ACCEL hit{};
    bool found = false;
    {
        std::lock_guard lk(lock);
        HACCEL h = 0;
        if (auto it = frameTables.find(frame); it != frameTables.end())
            h = it->second;
        else if (auto qt = queueTables.find(hmq); qt != queueTables.end())
            h = qt->second;
        auto t = tables.find(h);
        if (t == tables.end())
            return false;
        for (auto &e : t->second.entries)
            if (Matches(e, ch, vk, fs)) {
                hit = e;
                found = true;
                break;
            }
    }
    if (!found)
        return false;
    {
        auto lk = Lock();
        if (menu && DisabledInMenu(menu, hit.cmd))
            return true; // the menu says the command cannot be given now: the key is used up
    }
    MPARAM mp2 = MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE);
    if (hit.fs & AF_SYSCOMMAND)
        WinPostMsg(frame, WM_SYSCOMMAND, MPFROMSHORT(hit.cmd), mp2);
    else if (hit.fs & AF_HELP)
        WinPostMsg(client ? client : frame, WM_HELP, MPFROMSHORT(hit.cmd), mp2);
    else
        WinPostMsg(client ? client : frame, WM_COMMAND, MPFROMSHORT(hit.cmd), mp2);
    return true;
}

} // namespace kqz::win

using namespace kqz::win;

KQZ_BEGIN_C

HACCEL WinLoadAccelTable(HAB, HMODULE hmod, ULONG idAccelTable)
{
    auto res = LoadResources(hmod);
    if (!res)
        return 0;
    auto it = res->accels.find(idAccelTable);
    if (it == res->accels.end())
        return 0;
    Table t;
    for (auto &e : it->second)
        t.entries.push_back(ACCEL{e.fs, e.key, e.cmd});
    return Add(std::move(t));
}

HACCEL WinCreateAccelTable(HAB, const ACCELTABLE *pAccelTable)
{
    if (!pAccelTable)
        return 0;
    Table t;
    t.codepage = pAccelTable->codepage;
    t.entries.assign(pAccelTable->aaccel, pAccelTable->aaccel + pAccelTable->cAccel);
    return Add(std::move(t));
}

ULONG WinCopyAccelTable(HACCEL haccel, ACCELTABLE *pAccelTable, ULONG cbCopyMax)
{
    std::lock_guard lk(lock);
    auto it = tables.find(haccel);
    if (it == tables.end())
        return 0;
    const Table &t = it->second;
    const ULONG head = offsetof(ACCELTABLE, aaccel);
    if (!pAccelTable || cbCopyMax == 0)
        return static_cast<ULONG>(head + t.entries.size() * sizeof(ACCEL));
    if (cbCopyMax < head)
        return 0;
    size_t n = std::min<size_t>(t.entries.size(), (cbCopyMax - head) / sizeof(ACCEL));
    pAccelTable->cAccel = static_cast<USHORT>(n);
    pAccelTable->codepage = t.codepage;
    if (n)
        memcpy(pAccelTable->aaccel, t.entries.data(), n * sizeof(ACCEL));
    return static_cast<ULONG>(head + n * sizeof(ACCEL));
}

BOOL WinDestroyAccelTable(HACCEL haccel)
{
    std::lock_guard lk(lock);
    if (!tables.erase(haccel))
        return FALSE;
    // A table destroyed while set leaves its frame or queue without one.
    std::erase_if(frameTables, [&](const auto &p) { return p.second == haccel; });
    std::erase_if(queueTables, [&](const auto &p) { return p.second == haccel; });
    return TRUE;
}

HACCEL WinQueryAccelTable(HAB, HWND hwndFrame)
{
    SweepGoneFrames();
    if (!hwndFrame) {
        auto q = CurrentQueue();
        if (!q)
            return 0;
        std::lock_guard lk(lock);
        auto it = queueTables.find(q->hmq);
        return it == queueTables.end() ? 0 : it->second;
    }
    std::lock_guard lk(lock);
    auto it = frameTables.find(hwndFrame);
    return it == frameTables.end() ? 0 : it->second;
}

BOOL WinSetAccelTable(HAB, HACCEL haccel, HWND hwndFrame)
{
    SweepGoneFrames();
    HMQ hmq = 0;
    if (hwndFrame) {
        if (!WinIsWindow(0, hwndFrame))
            return FALSE;
    } else {
        auto q = CurrentQueue();
        if (!q)
            return FALSE;
        hmq = q->hmq;
    }
    std::lock_guard lk(lock);
    if (haccel && !tables.count(haccel))
        return FALSE;
    auto &slot = hwndFrame ? frameTables[hwndFrame] : queueTables[hmq];
    slot = haccel;
    if (!haccel) {
        if (hwndFrame)
            frameTables.erase(hwndFrame);
        else
            queueTables.erase(hmq);
    }
    return TRUE;
}

KQZ_END_C
