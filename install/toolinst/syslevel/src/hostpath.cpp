// Host paths of paths in the system's form (kqz/hostpath.h).

#include "kqz/hostpath.h"

#include "kqz/dos_file.h"
#include "kqz/kqzroot.h"

#include <cctype>
#include <string_view>

namespace kqz {

APIRET SplitSystemPath(const char *path, char &drive, std::vector<std::string> &parts)
{
    drive = 0;
    parts.clear();
    if (path == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::string_view rest(path);
    if (rest.size() > CCHMAXPATH)
        return ERROR_FILENAME_EXCED_RANGE;
    if (rest.size() >= 2 && rest[1] == ':') {
        if (!std::isalpha(static_cast<unsigned char>(rest[0])))
            return ERROR_INVALID_NAME;
        drive = static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0])));
        rest.remove_prefix(2);
    }
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    if (!rest.empty() && separator(rest[0]))
        rest.remove_prefix(1);
    while (!rest.empty()) {
        size_t end = 0;
        while (end < rest.size() && !separator(rest[end]))
            ++end;
        const std::string_view part = rest.substr(0, end);
        if (part.empty() || part == "." || part == ".." || part.find(':') != std::string_view::npos)
            return ERROR_INVALID_NAME;
        if (part.size() >= CCHMAXPATHCOMP)
            return ERROR_FILENAME_EXCED_RANGE;
        parts.emplace_back(part);
        rest.remove_prefix(end);
        if (!rest.empty())
            rest.remove_prefix(1);
    }
    return NO_ERROR;
}

APIRET HostPathOf(const char *path, std::string &host, bool mustExist)
{
    char drive = 0;
    std::vector<std::string> parts;
    if (APIRET rc = SplitSystemPath(path, drive, parts); rc != NO_ERROR)
        return rc;
    if (drive != 0) {
        char dir[CCHMAXPATH * 4] = {};
        if (APIRET rc = KqzQueryDriveDir(static_cast<ULONG>(drive - 'A' + 1), dir, sizeof dir); rc != NO_ERROR)
            return rc;
        host = dir;
    } else {
        host = KqzRootDir();
    }
    for (const std::string &part : parts)
        host += "/" + part;
    if (mustExist) {
        FILESTATUS3 st{};
        if (APIRET rc = DosQueryPathInfo(path, FIL_STANDARD, &st, sizeof st); rc != NO_ERROR)
            return rc;
    }
    return NO_ERROR;
}

} // namespace kqz
