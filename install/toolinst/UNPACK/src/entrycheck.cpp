// The checks of a packed file's entries and of an expansion's target
// (kqz/packfile.h): names only, no file is touched.

#include "kqz/packfile.h"

#include <cctype>

namespace kqz::pack {

const char *VerdictText(Verdict v)
{
    // The texts finish a sentence: Expand puts them after "the entry ... is", so a new one must
    // read on from there.
    switch (v) {
    case Verdict::Ok: return "good";
    case Verdict::Empty: return "an entry without a name";
    case Verdict::Absolute: return "an absolute path";
    case Verdict::Parent: return "a path through \"..\"";
    case Verdict::BadName: return "a name the drives do not take";
    case Verdict::TooLong: return "a path too long";
    case Verdict::NotPlain: return "a link or a device";
    case Verdict::Outside: return "a path outside the target folder";
    case Verdict::BadTarget: return "not a drive or a folder of a drive";
    }
    return "?";
}

namespace {

// ".." passes here. Both callers test for it themselves, and CheckEntry gives it a verdict of its
// own.
bool GoodName(std::string_view name)
{
    if (name.empty() || name == "." || name.size() > kMaxName)
        return false;
    // Without the cast, a byte from 0x80 up could be negative where char is signed and be refused
    // as a control character.
    for (char c : name)
        if (c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            return false;
    return true;
}

// "X:" and the names: its length as a drive path.
size_t DrivePathLength(const std::vector<std::string> &parts)
{
    size_t n = 2;
    for (const std::string &p : parts)
        n += 1 + p.size();
    // No names still make "X:\", 3 long. ZYR and A.TXT make 2 + 4 + 6 = 12, the length of
    // "X:\ZYR\A.TXT".
    return n == 2 ? 3 : n;
}

} // namespace

Verdict ParseTarget(std::string_view text, Target &out)
{
    // Cleared first and filled only at the end, so a bad target leaves drive 0 and no names.
    out = {};
    if (text.size() < 2 || text[1] != ':' || !std::isalpha(static_cast<unsigned char>(text[0])) ||
        text.size() > kMaxDrivePath)
        return Verdict::BadTarget;
    Target t;
    t.drive = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
    std::string_view rest = text.substr(2);
    if (!rest.empty() && rest.front() == '\\')
        rest.remove_prefix(1);
    if (!rest.empty() && rest.back() == '\\')
        rest.remove_suffix(1);
    while (!rest.empty()) {
        const size_t end = rest.find('\\');
        const std::string_view name = rest.substr(0, end);
        if (name == ".." || !GoodName(name))
            return Verdict::BadTarget;
        t.folder.emplace_back(name);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        // A separator with nothing after it, as in "X:\A\\" once its last "\" is off, would
        // otherwise end the loop as a good target.
        if (end != std::string_view::npos && rest.empty())
            return Verdict::BadTarget;
    }
    out = std::move(t);
    return Verdict::Ok;
}

Verdict CheckEntry(std::string_view name, Kind kind, const Target &target, std::vector<std::string> &parts)
{
    parts.clear();
    if (name.empty())
        return Verdict::Empty;
    if (name.front() == '/')
        return Verdict::Absolute;
    // A folder's name may end in one "/".
    if (kind == Kind::Folder && name.back() == '/')
        name.remove_suffix(1);
    // ".." is answered as soon as it is met, while another fault waits until all names are seen:
    // "a:b/../c" is Parent, not BadName.
    std::vector<std::string> names;
    Verdict bad = Verdict::Ok;
    for (;;) {
        const size_t end = name.find('/');
        const std::string_view part = name.substr(0, end);
        if (part == "..")
            return Verdict::Parent;
        if (!GoodName(part) && bad == Verdict::Ok)
            bad = part.size() > kMaxName ? Verdict::TooLong : Verdict::BadName;
        names.emplace_back(part);
        if (end == std::string_view::npos)
            break;
        name.remove_prefix(end + 1);
    }
    if (bad != Verdict::Ok)
        return bad;
    if (DrivePathLength(names) > kMaxDrivePath)
        return Verdict::TooLong;
    // The kind comes after the names, so a link with a bad name is reported for its name.
    if (kind != Kind::File && kind != Kind::Folder)
        return Verdict::NotPlain;
    // Inside the target folder: the folder's names come first. A folder on
    // the way to it is no write.
    const size_t common = std::min(names.size(), target.folder.size());
    // Names are compared byte by byte, case included. For the target X:\ZYR\SYSTEM the folder
    // "ZYR" passes with one name compared, "ZYR/NOTES.TXT" fails at the second, and a file "ZYR"
    // falls to the test below.
    for (size_t i = 0; i < common; ++i)
        if (names[i] != target.folder[i])
            return Verdict::Outside;
    if (names.size() <= target.folder.size() && kind == Kind::File)
        return Verdict::Outside;
    parts = std::move(names);
    return Verdict::Ok;
}

std::string DrivePath(char drive, const std::vector<std::string> &parts)
{
    std::string path{drive, ':'};
    if (parts.empty())
        return path + "\\";
    for (const std::string &p : parts)
        path += "\\" + p;
    return path;
}

} // namespace kqz::pack
