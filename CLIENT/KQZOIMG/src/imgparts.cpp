/*
 * Holds rules that need no window: the upkeep of the log file, the placing and titling of the main
 * window, and the splitting of the user exit setting. The log functions open the file anew for
 * each call and check through the open descriptor that it is a regular file, so the file checked
 * is the file written. The geometry, title and parsing functions work on their arguments alone and
 * keep no state. Input that is refused comes back as false or in a list, and the caller decides
 * what to report.
 */
#include "imgparts.h"

#include "kqz/kqzroot.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <string>

namespace kqz::img {
namespace {

bool ReadWhole(int fd, std::string &out)
{
    char buf[8192];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        out.append(buf, static_cast<size_t>(n));
    }
}

bool PlainName(std::string_view s)
{
    if (s.empty() || s.size() > kMaxExitName)
        return false;
    // The cast matters because isalnum is undefined for negative values, which a plain char can
    // have.
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '$' && c != '#' && c != '@' && c != '_')
            return false;
    return true;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

} // namespace

std::string TermLogPath()
{
    return std::string(KqzRootDir()) + "/LOG/DA_TERM.LOG";
}

bool TrimTermLog(const std::string &path)
{
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_NONBLOCK keeps it from waiting on a
    // special file before fstat can reject that file.
    const int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid();
    if (ok && static_cast<size_t>(st.st_size) > kTermLogKeep) {
        std::string all;
        ok = ReadWhole(fd, all);
        if (ok) {
            // For a 10000-byte log the tail starts at byte 5904.
            std::string tail = all.substr(all.size() - kTermLogKeep);
            const size_t eq = tail.find('=');
            tail = eq == std::string::npos ? std::string() : tail.substr(eq);
            ok = ftruncate(fd, 0) == 0 && lseek(fd, 0, SEEK_SET) == 0 &&
                 write(fd, tail.data(), tail.size()) == static_cast<ssize_t>(tail.size());
        }
    }
    close(fd);
    return ok;
}

std::string StampedLine(std::string_view text, unsigned pid, const std::tm &when, int hundredths)
{
    char stamp[96];
    std::snprintf(stamp, sizeof stamp, " on pid [%05u] %4d/%02d/%02d at %02d:%02d:%02d.%02d\n", pid,
                  when.tm_year + 1900, when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec,
                  hundredths);
    std::string line(text);
    if (line.size() < 25)
        line.append(25 - line.size(), ' ');
    return line + stamp;
}

bool AppendTermLog(const std::string &path, std::string_view text)
{
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
                    write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

Geometry WindowGeometry(const Geometry &saved, int32_t screenCx, int32_t screenCy)
{
    // On a 1024 by 768 screen the default place is x 51, y 576, 512 wide and 192 high.
    if (saved.cx == 0 || saved.cy == 0)
        return Geometry{screenCx * 5 / 100, screenCy * 75 / 100, screenCx * 50 / 100, screenCy * 25 / 100};
    Geometry g = saved;
    // With a screen 1024 wide, a window at x 800 and 400 wide moves to x 624 and becomes 390 wide.
    if (g.x + g.cx > screenCx) {
        g.x = screenCx - g.cx;
        g.cx -= 10;
    }
    if (g.y + g.cy > screenCy) {
        g.y = screenCy - g.cy;
        g.cy -= 10;
    }
    // This must follow the shift above: a window wider than the screen gets a negative x there and
    // is brought back to 0 here.
    if (g.x <= 0)
        g.x = 0;
    if (g.y <= 0)
        g.y = 0;
    return g;
}

std::string TitleWithView(std::string_view title, std::string_view viewTail)
{
    std::string t(title.substr(0, 298));
    size_t cut = t.find('%');
    // Without a "%", "Main - A - B" loses its last part and leaves "Main - A".
    if (cut == std::string::npos)
        cut = t.rfind(" - ");
    if (cut != std::string::npos) {
        t.erase(cut);
        // The tail brings its own separator.
        while (!t.empty() && t.back() == ' ')
            t.pop_back();
    }
    return t + std::string(viewTail);
}

UserExitList ParseUserExits(std::string_view setting)
{
    UserExitList out;
    while (!setting.empty()) {
        const size_t semi = setting.find(';');
        const std::string_view entry = Trim(setting.substr(0, semi));
        setting = semi == std::string_view::npos ? std::string_view() : setting.substr(semi + 1);
        if (entry.empty())
            continue;
        // The first comma splits the pair. In "P,M,N" the module part is "M,N", which PlainName
        // refuses because a comma is not an allowed character.
        const size_t comma = entry.find(',');
        const std::string_view proc = Trim(entry.substr(0, comma));
        const std::string_view module =
            comma == std::string_view::npos ? std::string_view() : Trim(entry.substr(comma + 1));
        if (!PlainName(proc) || !PlainName(module) || out.exits.size() >= kMaxUserExits) {
            out.refused.emplace_back(entry);
            continue;
        }
        out.exits.push_back({std::string(proc), std::string(module)});
    }
    return out;
}

} // namespace kqz::img
