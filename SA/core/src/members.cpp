#include "kqzsacore.h"

#include <algorithm>
#include <iterator>

namespace kqz::sa {

MembershipDiff DiffMemberships(const std::vector<std::string> &selected, std::vector<std::string> current)
{
    MembershipDiff diff;
    // Each current membership answers for one selected name only, so a name
    // listed twice is still joined once more than it is held.
    for (const std::string &name : selected) {
        if (auto it = std::find(current.begin(), current.end(), name); it != current.end())
            current.erase(it);
        else
            diff.join.push_back(name);
    }
    diff.leave = std::move(current);
    return diff;
}

ULONG UserApiMessage(ULONG code)
{
    static constexpr ULONG kAsTheyAre[] = {6057, 6062, 8396, 8397, 8392, 8408, 8403, 8409,
                                           8405, 6245, 6243, 6296, 5001, 8234, 8127};
    if (std::find(std::begin(kAsTheyAre), std::end(kAsTheyAre), code) != std::end(kAsTheyAre))
        return code;
    if (code == kMsgExtendedCode || code == kMsgExtendedReason)
        return code;
    return kMsgUnexpectedCode;
}

UserField RefusedUserField(ULONG message)
{
    switch (message) {
    case 8405:
    case 6243:
    case 6296: return UserField::kId;
    case 6245: return UserField::kPassword;
    case 8403: return UserField::kPrivSet;
    case 8408: return UserField::kObjServer;
    case 8409: return UserField::kCollection;
    default: return UserField::kNone;
    }
}

size_t ApplyPagesFromLast(size_t pages, const std::function<bool(size_t page)> &apply)
{
    size_t applied = 0;
    for (size_t page = pages; page-- > 0 && apply(page);)
        ++applied;
    return applied;
}

bool IsPublicPatron(std::string_view id)
{
    return id.substr(0, kPublicPatron.size()) == kPublicPatron;
}

} // namespace kqz::sa
