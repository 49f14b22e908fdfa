/*
 * The tool's profile entries and the installer's profile calls, through the
 * kernel layer's profile codec (kqz/profile.h): the user profile ZYR.INI at
 * the root's top, and profiles of the root's drives opened by path. A change
 * of several entries is written as one new file renamed into place.
 */
#include "kqz/profile.h"

#include "copyfiles.h"
#include "klvoinst.h"
#include "kqz/kqzroot.h"
#include "profiles.h"

namespace kvi {
namespace {

namespace ti = kqz::toolinst;

constexpr const char *kUserProfile = "ZYR.INI";

std::string UserProfilePath()
{
    return std::string(KqzRootDir()) + "/" + kUserProfile;
}

// The value of an identification keyword given on the command line.
std::optional<std::string> KeywordValue(const char *slash)
{
    for (const Keyword &k : Run().keywords)
        if (std::string_view(k.slash) == slash)
            return k.Given() && k.hasValue ? std::optional<std::string>(k.value) : std::nullopt;
    return std::nullopt;
}

// Why a profile could not be written, in the logs (the run then ends with
// the general failure and its own message).
void LogProblem(const std::string &profile, kqz::ProfileStatus status)
{
    WriteOutput(profile + ": " + kqz::ProfileProblem(status) + "\r\n", kToLogs);
}

RetCode UnableToUpdateUserProfile()
{
    WriteOutput("\r\n", kToLogsAndStdout);
    ShowMessage(169, {Run().programName, kUserProfile});
    return kRcGeneral;
}

// Writes entries into a profile of the root's drives whose attributes are
// set to normal for the write and given back afterwards.
RetCode WriteEntriesKeepingAttributes(const std::string &profile, const std::vector<ti::ProfileEntry> &entries)
{
    LogMessage(164, {profile});
    uint32_t old = 0;
    bool hadAttributes = ClearAttributes(profile, FILE_NORMAL, &old) == 0;
    std::vector<ProfileEntry> changes;
    for (const ti::ProfileEntry &e : entries)
        changes.push_back({e.key, e.value});
    bool written = entries.empty() || WriteProfileEntries(profile, entries.front().app, changes);
    if (hadAttributes)
        ClearAttributes(profile, old, nullptr);
    return written ? kRcOk : kRcGeneral;
}

} // namespace

bool ReadUserProfileValue(const std::string &application, const std::string &key, std::string &value)
{
    kqz::ProfileFile f;
    if (f.Open(UserProfilePath().c_str()) != kqz::ProfileStatus::Ok)
        return false;
    auto v = f.Query(application, key);
    if (v)
        value = *v;
    return v.has_value();
}

bool WriteUserProfileValue(const std::string &application, const std::string &key, const std::string &value)
{
    kqz::ProfileFile f;
    kqz::ProfileStatus s = f.Open(UserProfilePath().c_str());
    if (s == kqz::ProfileStatus::Ok || s == kqz::ProfileStatus::NotFound)
        s = f.Write(application, key, value);
    if (s != kqz::ProfileStatus::Ok)
        LogProblem(kUserProfile, s);
    return s == kqz::ProfileStatus::Ok;
}

bool WriteProfileEntries(const std::string &profile, const std::string &application,
                         const std::vector<ProfileEntry> &entries)
{
    kqz::ProfileText text;
    kqz::ProfileStatus s = kqz::ReadProfile(profile.c_str(), text);
    if (s != kqz::ProfileStatus::Ok && s != kqz::ProfileStatus::NotFound) {
        LogProblem(profile, s);
        return false;
    }
    for (const ProfileEntry &e : entries) {
        if (!e.value) {
            text.Remove(application, e.key);
            continue;
        }
        if (s = text.Set(application, e.key, *e.value); s != kqz::ProfileStatus::Ok) {
            LogProblem(profile, s);
            return false;
        }
    }
    if (s = kqz::WriteProfile(profile.c_str(), text); s != kqz::ProfileStatus::Ok) {
        LogProblem(profile, s);
        return false;
    }
    return true;
}

bool ReadProfileValue(const std::string &profile, const std::string &application, const std::string &key,
                      std::string &value)
{
    kqz::ProfileText text;
    if (kqz::ReadProfile(profile.c_str(), text) != kqz::ProfileStatus::Ok)
        return false;
    auto v = text.Query(application, key);
    if (v)
        value = *v;
    return v.has_value();
}

RetCode RegisterOneTimeLoad()
{
    LogMessage(164, {kUserProfile});
    std::string value;
    std::optional<std::string> now;
    if (ReadUserProfileValue(ti::kOneTimeApp, ti::kOneTimeKey, value))
        now = value;
    std::string added;
    switch (ti::PlanOneTimeLoad(now, added)) {
    case ti::OneTimeLoad::Registered: return kRcOk;
    case ti::OneTimeLoad::Add:
        return WriteUserProfileValue(ti::kOneTimeApp, ti::kOneTimeKey, added) ? kRcOk : UnableToUpdateUserProfile();
    case ti::OneTimeLoad::TooLong:
        // Written, the value would lose its end or the module's name: the
        // profile is left as it is.
        WriteOutput(std::string(kUserProfile) + ": the value of " + ti::kOneTimeKey + " under " + ti::kOneTimeApp +
                        " leaves no room for " + ti::kOneTimeModule + "; it was not changed.\r\n",
                    kToLogs);
        return UnableToUpdateUserProfile();
    case ti::OneTimeLoad::Missing: break;
    }
    return UnableToUpdateUserProfile();
}

RetCode WriteToolProfile(const std::string &directory)
{
    return WriteEntriesKeepingAttributes(Run().targetDir + "\\PRB.INI", ti::ToolProfileEntries(directory));
}

RetCode WriteProductData()
{
    if (!ti::ProductDataGiven(KeywordValue))
        return kRcOk;
    return WriteEntriesKeepingAttributes(Run().targetDir + "\\VPD.INI", ti::ProductDataEntries(KeywordValue));
}

} // namespace kvi
