#include "kqzsactlparm.h"

#include "kqzsaacl.h"
#include "kqzsacore.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kqz::sa {
namespace {

constexpr int16_t kShortIdPlatform = 1;
constexpr size_t kShortIdChars = 4;
constexpr uint32_t kMsPerSecond = 1000;

} // namespace

bool IsDefaultConfigPart(std::string_view id)
{
    return id.size() <= kDefaultConfigId.size() && kDefaultConfigId.substr(0, id.size()) == id;
}

size_t ConfigIdChars(int16_t platform)
{
    return platform == kShortIdPlatform ? kShortIdChars : FM_CONFIGID_SIZE - 1;
}

CONTROLPARAMS NewControlParams()
{
    CONTROLPARAMS p{};
    p.cbStruct = CONTROLPARAMS_STRUCT;
    p.usColumnLimit = 50;
    p.ulRowLimit = 5000;
    p.ulCheckoutMax = 500;
    p.sMaxFailedLogons = 3;
    p.usPasswordDuration = 365;
    p.bPubAccessEnabled = 1;
    p.sAccessListChoice = 2;
    p.bAllowDynQuery = 1;
    p.usDLLThreshold = 10;
    p.usQueryThreshold = 5;
    p.bItemReferenceFlag = 1;
    p.ulLibCodepage = 850;
    p.lClientTimeout = 720000;
    p.lObjServTimeout = 480000;
    p.usProcessMax = 5;
    p.usCacheTableFlags = 511;
    p.usRestrictLogons = 1;
    p.ulControlFlags = 1;
    return p;
}

std::optional<uint32_t> ReadCtlNumber(std::string_view text, uint32_t min, uint32_t max)
{
    uint32_t v = 0;
    if (!ReadULongText(text, false, &v) || v < min || v > max)
        return std::nullopt;
    return v;
}

std::optional<int32_t> ReadTimeoutSeconds(std::string_view text)
{
    const auto s = ReadCtlNumber(text, 1, kMaxTimeoutSeconds);
    if (!s)
        return std::nullopt;
    return static_cast<int32_t>(*s * kMsPerSecond);
}

bool CheckoutMaxValid(uint32_t min, uint32_t max)
{
    return max != 0 && max >= min;
}

uint32_t ControlFlagsOf(bool firstBox, bool secondBox)
{
    return (firstBox ? 0 : kCtlFlagFirst) | (secondBox ? kCtlFlagSecond : 0);
}

bool FirstFlagBox(uint32_t flags)
{
    return (flags & kCtlFlagFirst) == 0;
}

bool SecondFlagBox(uint32_t flags)
{
    return (flags & kCtlFlagSecond) != 0;
}

int32_t SmsChoiceOf(bool firstPairSecond, bool secondPairSecond)
{
    if (firstPairSecond == secondPairSecond)
        return firstPairSecond ? 1 : 0;
    return firstPairSecond ? 3 : 2;
}

void SmsChoiceButtons(int32_t choice, bool *firstPairSecond, bool *secondPairSecond)
{
    *firstPairSecond = choice == 1 || choice == 3;
    *secondPairSecond = choice == 1 || choice == 2;
}

std::string ConfigIdOf(std::string_view typed)
{
    std::string id = StripBlanks(typed);
    std::transform(id.begin(), id.end(), id.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return id;
}

const CONTROLPARAMS *FindControlSet(std::span<const CONTROLPARAMS> sets, std::string_view name)
{
    for (const CONTROLPARAMS &p : sets) {
        std::string_view id(p.achConfigID, strnlen(p.achConfigID, sizeof p.achConfigID));
        while (!id.empty() && id.back() == ' ')
            id.remove_suffix(1);
        if (!name.empty() && id == name)
            return &p;
    }
    return nullptr;
}

bool AccessChoiceComplete(int32_t choice, bool listChosen)
{
    return choice != FM_ACL_CHOICE_NAMED || listChosen;
}

} // namespace kqz::sa
