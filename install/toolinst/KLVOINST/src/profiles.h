/*
 * The tool's profile entries: PRBINIT registered once for a one-time load in
 * the user profile, the tool's folders in its own profile PRB.INI, and the
 * workstation's identification from the command line in VPD.INI. These are
 * the rules; writing them goes through the kernel layer's profile codec.
 */
#ifndef KQZ_TOOLINST_PROFILES_H
#define KQZ_TOOLINST_PROFILES_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::toolinst {

constexpr const char *kOneTimeApp = "SYS_DLLS";
constexpr const char *kOneTimeKey = "LoadOneTime";
constexpr const char *kOneTimeModule = "PRBINIT";
// The longest "LoadOneTime" value read, and the longest one that still has
// room for the blank and the module's name added.
constexpr size_t kOneTimeValueMax = 1024;
constexpr size_t kOneTimeValueRoom = kOneTimeValueMax - 8;

enum class OneTimeLoad {
    Registered, // the value names the module already: nothing to write
    Add,        // write the new value
    Missing,    // no value, or one longer than is read
    TooLong,    // no room for the module's name: nothing is written
};
// What registering the module does to the value; the value to write for Add.
OneTimeLoad PlanOneTimeLoad(const std::optional<std::string> &value, std::string &newValue);

struct ProfileEntry {
    std::string app, key, value;
};

// PRB.INI's entries for the tool's data folder ("X:\ZYR\SYSTEM\PRB\").
std::vector<ProfileEntry> ToolProfileEntries(const std::string &folder);

// VPD.INI's entries, in their order, for the identification keywords given
// with a value: value(slash form) answers a keyword's value ("/MT:").
std::vector<ProfileEntry> ProductDataEntries(const std::function<std::optional<std::string>(const char *)> &value);
// Whether any identification keyword was given at all.
bool ProductDataGiven(const std::function<std::optional<std::string>(const char *)> &value);

// The folders the dump formatter and the message log formatter start in,
// from PRB.INI's "SDP" and "MLN" values; drive is the target drive text.
std::string DumpFolder(const std::optional<std::string> &sdp, std::string_view drive);
std::string MessageLogFolder(const std::optional<std::string> &mln, std::string_view drive);
std::string ToolDataFolder(std::string_view drive);

} // namespace kqz::toolinst

#endif
