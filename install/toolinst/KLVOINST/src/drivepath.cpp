// Paths of the root's drives (see drivepath.h).
#include "drivepath.h"

#include "kqz/ascii.h"
#include "kqz/dos_file.h"

namespace kqz::toolinst {

std::string FolderOf(std::string_view path)
{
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
    if (path.size() <= kSuffix.size() || AsciiUpper(std::string_view(path).substr(path.size() - kSuffix.size())) != kSuffix)
        return path;
    std::string bare = path.substr(0, path.size() - kSuffix.size());
    return !Exists(path) && Exists(bare) ? bare : path;
}

APIRET HostPathOf(std::string_view path, std::string &host)
{
    if (path.size() < 2 || path[1] != ':')
        return ERROR_INVALID_DRIVE;
    char letter = AsciiUpper(path[0]);
    if (letter < 'A' || letter > 'Z')
        return ERROR_INVALID_DRIVE;
    char dir[CCHMAXPATH * 4];
    if (APIRET rc = KqzQueryDriveDir(static_cast<ULONG>(letter - 'A' + 1), dir, sizeof dir); rc != NO_ERROR)
        return rc;
    host = dir;
    std::string_view rest = path.substr(2);
    size_t pos = 0;
    while (pos <= rest.size()) {
        size_t next = rest.find_first_of("\\/", pos);
        std::string_view part = rest.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        if (part == "." || part == ".." || part.find('\0') != std::string_view::npos)
            return ERROR_INVALID_NAME;
        if (!part.empty())
            host += "/" + std::string(part);
        if (next == std::string_view::npos)
            break;
        pos = next + 1;
    }
    return NO_ERROR;
}

} // namespace kqz::toolinst
