/*
 * The installer's profiles through the kernel layer's profile codec: the
 * root's user profile ZYR.INI at the root's top, and the profiles of the
 * target drive by their system paths (which never leave their drive). The
 * entries of one call are written in one replacement of the file, so a
 * break leaves the old profile or the new one.
 */
#include "klvoinst.h"

#include <kqz/kqzroot.h>
#include <kqz/profile.h>

namespace kvi {

namespace {

std::string UserProfile()
{
    return std::string(KqzRootDir()) + "/ZYR.INI";
}

bool ReadValue(const std::string &path, const std::string &application, const std::string &key, std::string &value)
{
    kqz::ProfileText text;
    if (kqz::ReadProfile(path.c_str(), text) != kqz::ProfileStatus::Ok)
        return false;
    std::optional<std::string> found = text.Query(application, key);
    if (!found)
        return false;
    value = *found;
    return true;
}

} // namespace

bool ReadUserProfileValue(const std::string &application, const std::string &key, std::string &value)
{
    return ReadValue(UserProfile(), application, key, value);
}

bool WriteUserProfileValue(const std::string &application, const std::string &key, const std::string &value)
{
    return WriteProfileEntries(UserProfile(), application, {{key, value}});
}

bool ReadProfileValue(const std::string &profile, const std::string &application, const std::string &key,
                      std::string &value)
{
    return ReadValue(profile, application, key, value);
}

bool WriteProfileEntries(const std::string &profile, const std::string &application,
                         const std::vector<ProfileEntry> &entries)
{
    kqz::ProfileText text;
    kqz::ProfileStatus read = kqz::ReadProfile(profile.c_str(), text);
    if (read != kqz::ProfileStatus::Ok && read != kqz::ProfileStatus::NotFound)
        return false;
    for (const ProfileEntry &e : entries) {
        if (e.value) {
            if (text.Set(application, e.key, *e.value) != kqz::ProfileStatus::Ok)
                return false;
        } else {
            text.Remove(application, e.key);
        }
    }
    return kqz::WriteProfile(profile.c_str(), text) == kqz::ProfileStatus::Ok;
}

} // namespace kvi
