// The rules of the tool's profile entries (see profiles.h).
#include "profiles.h"

namespace kqz::toolinst {
namespace {

struct ProductKey {
    const char *keyword, *key;
};
constexpr ProductKey kProductKeys[] = {
    {"/MT:", "MCT"}, {"/MN:", "MMN"}, {"/SN:", "MSN"}, {"/SNPREFIX:", "POM"}, {"/WSID:", "TID"}, {"/UD:", "UXD"},
};

} // namespace

OneTimeLoad PlanOneTimeLoad(const std::optional<std::string> &value, std::string &newValue)
{
    if (!value || value->size() > kOneTimeValueMax)
        return OneTimeLoad::Missing;
    if (value->find(kOneTimeModule) != std::string::npos)
        return OneTimeLoad::Registered;
    if (value->size() > kOneTimeValueRoom)
        return OneTimeLoad::TooLong;
    newValue = *value + " " + kOneTimeModule;
    return OneTimeLoad::Add;
}

std::vector<ProfileEntry> ToolProfileEntries(const std::string &folder)
{
    return {{"CFG", "ADP", folder}, {"CFG", "SDP", folder}, {"CFG", "MLN", folder + "ZYRMLOG.DAT"}};
}

std::vector<ProfileEntry> ProductDataEntries(const std::function<std::optional<std::string>(const char *)> &value)
{
    std::vector<ProfileEntry> entries;
    for (const ProductKey &k : kProductKeys)
        if (auto v = value(k.keyword); v && !v->empty())
            entries.push_back({"HVPD", k.key, *v});
    return entries;
}

bool ProductDataGiven(const std::function<std::optional<std::string>(const char *)> &value)
{
    for (const ProductKey &k : kProductKeys)
        if (value(k.keyword))
            return true;
    return false;
}

std::string ToolDataFolder(std::string_view drive)
{
    return std::string(drive.substr(0, 1)) + ":\\ZYR\\SYSTEM\\PRB";
}

std::string DumpFolder(const std::optional<std::string> &sdp, std::string_view drive)
{
    if (!sdp || sdp->empty())
        return ToolDataFolder(drive);
    std::string folder = *sdp;
    if (folder.size() > 1 && folder.back() == '\\')
        folder.pop_back();
    return folder;
}

std::string MessageLogFolder(const std::optional<std::string> &mln, std::string_view drive)
{
    size_t slash = mln ? mln->rfind('\\') : std::string::npos;
    if (slash == std::string::npos)
        return ToolDataFolder(drive);
    return mln->substr(0, slash);
}

} // namespace kqz::toolinst
