// The storage-management windows' window-free rules.
#include "kqzsasms.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

namespace kqz::sa {
namespace {

constexpr ULONG kKindWindow = 1000, kKindSms = 1001, kKindLibrary = 1003, kKindNoMemory = 1005, kKindNoData = 1007;
constexpr ULONG kMsgWindow = 8515, kMsgSms = 8516, kMsgLibrary = 8517, kMsgNoMemory = 8012, kMsgNoData = 8503;
constexpr ULONG kCodeWithInsert[] = {9947, 9949};
// Codes of the storage-management interface that are messages of their own.
constexpr ULONG kOwnMessages[] = {9712, 9733, 9939, 9942, 9943, 9944, 9945, 9946, 9947, 9949, 9954, 9955, 9957,
                                  9958, 9964, 9967, 9968, 9970, 9971, 9973, 9974, 9975, 9978, 9979, 9980, 9982,
                                  9983, 9984, 9988, 9989, 9990, 9991, 9993, 9994, 9995, 9996, 9997, 9998};
constexpr ULONG kDeleteOwn[] = {9733, 9954, 9964, 9980, 9982, 9989, 9990, 9991, 9993, 9995, 9997, 9998};
constexpr size_t kPathShown = 80, kPathTail = 79;
constexpr const char *kOutsideToken = "Holdrim:";
constexpr const char *kTypeSwapped = "KQZOSPEW", *kTypeNever = "KQZOSKAL";
constexpr size_t kListedNameChars = 35;
constexpr int16_t kPlatformOwn = 0, kPlatformSwapped = 2;
constexpr APIRET kNameInUse = 9004;

template <size_t N>
bool In(const ULONG (&set)[N], ULONG v)
{
    return std::find(std::begin(set), std::end(set), v) != std::end(set);
}

} // namespace

SmsErrorBox SmsErrorFor(ULONG kind, ULONG code)
{
    const std::string decimal = std::to_string(code);
    switch (kind) {
    case kKindWindow: return {kMsgWindow, {decimal}, true};
    case kKindSms: return In(kOwnMessages, code) ? SmsErrorBox{code, {}, false} : SmsErrorBox{kMsgSms, {decimal}, true};
    case kKindLibrary: return {kMsgLibrary, {decimal}, true};
    case kKindNoMemory: return {kMsgNoMemory, {}, true};
    case kKindNoData: return {kMsgNoData, {}, true};
    default:
        return {kind, In(kCodeWithInsert, kind) ? std::vector<std::string>{decimal} : std::vector<std::string>{},
                false};
    }
}

bool SmsDeleteShowsCode(ULONG code)
{
    return In(kDeleteOwn, code);
}

std::string SmsShownPath(std::string_view path)
{
    return std::string(path.size() <= kPathShown ? path : path.substr(path.size() - kPathTail));
}

SmsGroupItem SmsParseGroupVolumeItem(const std::string &text)
{
    SmsGroupItem item;
    char cls[9] = {}, volume[1024] = {};
    if (std::sscanf(text.c_str(), "%8s %*c %1023s", cls, volume) != 2)
        return item;
    item.storageClass = cls;
    item.volume = volume;
    if (item.volume == kOutsideToken) {
        char fourth[33] = {};
        if (std::sscanf(text.c_str(), "%*s %*c %*s %32s", fourth) == 1)
            item.volume += std::string(" ") + fourth;
    }
    item.ok = true;
    return item;
}

std::vector<SmsOffer> SmsOfferedServers(const std::vector<SmsNetServer> &listed,
                                        const std::vector<std::string> &defined, SmsSameName same)
{
    std::vector<SmsOffer> out;
    for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
        if (it->type == kTypeNever)
            continue;
        const int16_t platform = it->type == kTypeSwapped ? kPlatformSwapped : kPlatformOwn;
        for (const std::string &d : defined)
            if (d.size() <= kListedNameChars && same(d.c_str(), it->name.c_str()) == 0)
                out.push_back({d, platform});
    }
    return out;
}

APIRET ConnectUnderFreshName(const std::function<std::string()> &freshName,
                             const std::function<APIRET(const std::string &)> &connect)
{
    APIRET rc;
    do
        rc = connect(freshName());
    while (rc == kNameInUse);
    return rc;
}

} // namespace kqz::sa
