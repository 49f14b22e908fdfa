#include "kqzsacore.h"

#include "kqzfmadmin.h"

#include <sys/stat.h>

namespace kqz::sa {

ULONG ContentClassType(USHORT id)
{
    return id > FM_CC_LAST_SYSTEM ? kTypeContentClass : kTypeSystemContentClass;
}

bool HandlerProgramUsable(const std::string &path)
{
    if (path.empty() || path.front() != '/' || path.find('\\') != std::string::npos)
        return false;
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 &&
           (st.st_mode & S_IWOTH) == 0;
}

std::string NormalWorkDir(const std::string &dir)
{
    const char d = dir.empty() ? 0 : dir[0];
    if (dir.size() == 2 && ((d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z')) && dir[1] == ':')
        return dir + "\\";
    return dir;
}

bool IsHandlerNameText(std::string_view text)
{
    // By the characters themselves, whatever the process's locale calls a letter.
    for (const char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '{' ||
              c == '}'))
            return false;
    return true;
}

} // namespace kqz::sa
