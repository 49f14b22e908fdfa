// Paths of the root's drives (see drivepath.h).
#include "drivepath.h"

#include "kqz/ascii.h"
#include "kqz/dos_file.h"

namespace kqz::toolinst {

std::string FolderOf(std::string_view path)
{
    // The last backslash decides, so "X:\ZYR\PRB" gives the folder "X:\ZYR" and "X:\" gives "X:".
    size_t slash = path.rfind('\\');
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string NameOf(std::string_view path)
{
    size_t slash = path.rfind('\\');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

namespace {

bool Exists(const std::string &path)
{
    FILESTATUS3 fs{};
    return DosQueryPathInfo(path.c_str(), FIL_STANDARD, &fs, sizeof fs) == NO_ERROR;
}

} // namespace

std::string ProgramPath(const std::string &path)
{
    constexpr std::string_view kSuffix = ".EXE";
    // The size test keeps a bare ".EXE" from being cut to an empty name. The suffix matches in
    // either case.
    if (path.size() <= kSuffix.size() ||
        AsciiUpper(std::string_view(path).substr(path.size() - kSuffix.size())) != kSuffix)
        return path;
    std::string bare = path.substr(0, path.size() - kSuffix.size());
    // The name with the suffix wins when both files exist, and is also returned when neither does.
    return !Exists(path) && Exists(bare) ? bare : path;
}

} // namespace kqz::toolinst
