/*
 * The switch list (window list) of a root: one entry per program window that
 * asked for one, visible to every process of the root, so that a program can
 * find another process's window by its process id and post to it.
 *
 * Each entry is a small file in the root's namespace holding the entry in a
 * byte-exact form; an entry whose process is gone, or whose window in this
 * process is gone, is dropped when met.
 */
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kqz/bytes.h"
#include "kqz/rootns.h"
#include "winimpl.h"
#include "xproc.h"

namespace kqz::win {
namespace {

// hwnd, hwndIcon, hprog, process, session, visibility, jump (32-bit each, little-endian),
// the title (64 bytes, NUL-terminated), the program type.
constexpr size_t kTitle = 64;
constexpr size_t kEntrySize = 7 * 4 + kTitle + 4;
static_assert(kEntrySize == 96, "a switch entry is 96 bytes");
static_assert(sizeof(SWCNTRL::szSwtitle) == kTitle, "the title field");

constexpr const char *kPrefix = "SWITCH!";

std::string EntryPath(HSWITCH h)
{
    char name[32];
    snprintf(name, sizeof name, "/%s%08X", kPrefix, h);
    return kqz::ns::ShmDir() + name;
}

std::string Encode(const SWCNTRL &s)
{
    kqz::bytes::Writer w(kqz::bytes::Order::Little);
    w.U32(s.hwnd);
    w.U32(s.hwndIcon);
    w.U32(s.hprog);
    w.U32(s.idProcess);
    w.U32(s.idSession);
    w.U32(s.uchVisibility);
    w.U32(s.fbJump);
    w.Fixed(std::string_view(s.szSwtitle, strnlen(s.szSwtitle, kTitle - 1)), kTitle); // zero-padded
    w.U32(s.bProgType);
    return std::move(w.Bytes());
}

std::optional<SWCNTRL> Decode(const uint8_t *p, size_t n)
{
    kqz::bytes::Reader r(p, n, kqz::bytes::Order::Little);
    SWCNTRL s{};
    if (!(r.U32(s.hwnd) && r.U32(s.hwndIcon) && r.U32(s.hprog) && r.U32(s.idProcess) && r.U32(s.idSession) &&
          r.U32(s.uchVisibility) && r.U32(s.fbJump) && r.Copy(s.szSwtitle, kTitle) && r.U32(s.bProgType)))
        return std::nullopt;
    s.szSwtitle[kTitle - 1] = 0;
    return s;
}

std::optional<SWCNTRL> Read(HSWITCH h)
{
    std::ifstream in(EntryPath(h), std::ios::binary);
    std::array<uint8_t, kEntrySize> b{};
    if (!in.read(reinterpret_cast<char *>(b.data()), kEntrySize))
        return std::nullopt;
    return Decode(b.data(), b.size());
}

bool Write(HSWITCH h, const SWCNTRL &s)
{
    const std::string b = Encode(s);
    std::string path = EntryPath(h), tmp = path + ".new";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out.write(b.data(), static_cast<std::streamsize>(b.size())))
            return false;
    }
    return rename(tmp.c_str(), path.c_str()) == 0; // readers see the old entry or the new, never half
}

// An entry lives while its process and its window do.
bool Alive(const SWCNTRL &s)
{
    if (s.idProcess == static_cast<PID>(getpid()))
        return !s.hwnd || WinIsWindow(0, s.hwnd);
    if (kill(static_cast<pid_t>(s.idProcess), 0) != 0 && errno != EPERM)
        return false;
    return !s.hwnd || xproc::Published(s.hwnd);
}

std::vector<HSWITCH> Handles()
{
    std::vector<HSWITCH> out;
    DIR *d = opendir(kqz::ns::ShmDir().c_str());
    if (!d)
        return out;
    size_t plen = strlen(kPrefix);
    while (dirent *e = readdir(d)) {
        if (strncmp(e->d_name, kPrefix, plen) != 0 || strlen(e->d_name) != plen + 8)
            continue;
        char *end;
        unsigned long v = strtoul(e->d_name + plen, &end, 16);
        if (!*end && v)
            out.push_back(static_cast<HSWITCH>(v));
    }
    closedir(d);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace
} // namespace kqz::win

using namespace kqz::win;

KQZ_BEGIN_C

HSWITCH WinAddSwitchEntry(const SWCNTRL *pswctl)
{
    if (!pswctl)
        return 0;
    HSWITCH h = kqz::ns::NextId();
    SWCNTRL s = *pswctl;
    if (!s.idProcess)
        s.idProcess = static_cast<PID>(getpid());
    return Write(h, s) ? h : 0;
}

ULONG WinChangeSwitchEntry(HSWITCH hsw, const SWCNTRL *pswctl)
{
    if (!pswctl || !Read(hsw))
        return 1;
    return Write(hsw, *pswctl) ? 0 : 1;
}

ULONG WinRemoveSwitchEntry(HSWITCH hsw)
{
    return unlink(EntryPath(hsw).c_str()) == 0 ? 0 : 1;
}

HSWITCH WinQuerySwitchHandle(HWND hwnd, PID pid)
{
    for (HSWITCH h : Handles()) {
        auto s = Read(h);
        if (!s)
            continue;
        if (!Alive(*s)) {
            unlink(EntryPath(h).c_str());
            continue;
        }
        if (hwnd ? (s->hwnd == hwnd && (!pid || s->idProcess == pid)) : s->idProcess == pid)
            return h;
    }
    return 0;
}

ULONG WinQuerySwitchEntry(HSWITCH hsw, SWCNTRL *pswctl)
{
    auto s = Read(hsw);
    if (!s || !pswctl)
        return 1;
    *pswctl = *s;
    return 0;
}

KQZ_END_C
