/*
 * Answers from the arguments alone and keeps no state between calls. What KeptPlace returns at a
 * close is what OpeningPlace gets at the next opening, so a kept width or height of 0 leads back
 * to the default place. ListedNames copies the names, so the list may be freed afterwards.
 */
#include "pmcore.h"

#include "kqz/sim_prt.h"

#include <cstring>

namespace kqz::pmcm {

Opening OpeningPlace(const std::optional<aucf::WindowPlacement> &saved, int32_t screenCx, int32_t screenCy)
{
    if (saved && saved->cx != 0 && saved->cy != 0)
        return Opening{saved->x, saved->y, saved->cx, saved->cy, (saved->flags & kFlagMaximised) != 0};
    return Opening{screenCx / 4, screenCy / 4, screenCx / 2, screenCy / 2, false};
}

aucf::WindowPlacement KeptPlace(const FrameState &f)
{
    aucf::WindowPlacement p{};
    if (f.flags & (kFlagMinimised | kFlagMaximised)) {
        p.x = f.restoreX, p.y = f.restoreY, p.cx = f.restoreCx, p.cy = f.restoreCy;
    } else {
        p.x = f.x, p.y = f.y, p.cx = f.cx, p.cy = f.cy;
    }
    // A minimised frame loses its maximised bit: 0x0C00 becomes 0 and 0x1400 becomes 0x1000, so it
    // does not reopen maximised.
    p.flags = (f.flags & kFlagMinimised) ? (f.flags & kFlagRestore) : (f.flags & (kFlagMaximised | kFlagRestore));
    return p;
}

std::string ViewTitle(const std::string &title, const std::string &ending)
{
    std::string t = title;
    // Drops an earlier view's ending: in "Profiles - Icons" the dash is at 9, so 8 characters
    // stay.
    if (const size_t dash = t.find('-', 1); dash != std::string::npos)
        t.resize(dash - 1);
    return t + ending;
}

std::vector<std::string> ListedNames(const void *list, uint32_t count)
{
    std::vector<std::string> names;
    if (!list)
        return names;
    const auto *at = static_cast<const char *>(list);
    for (uint32_t i = 0; i < count; ++i, at += SIMPRT_POP_ENTRY_SIZE) {
        const char *name = at + SIMPRT_POP_NAME_OFFSET;
        names.emplace_back(name, strnlen(name, SIMPRT_NAME_MAX));
    }
    return names;
}

uint16_t MessageFor(Action a, uint32_t result)
{
    if (result == 0)
        return 0;
    switch (a) {
    case Action::Create:
    case Action::Adjust:
        if (result == SIMPRT_RC_CANCELLED)
            return 0;
        // Creating and adjusting share these two causes, so both show the same message.
        if (result == kRcNoWindow || result == SIMPRT_RC_NO_PROFILES)
            return kMsgNoProfiles;
        return a == Action::Create ? kMsgCreateFailed : kMsgAdjustFailed;
    case Action::Copy: return result == SIMPRT_RC_COPY_EXISTS ? kMsgNameTaken : kMsgCopyFailed;
    case Action::Rename: return result == SIMPRT_RC_RENAME_EXISTS ? kMsgNameTaken : kMsgRenameFailed;
    }
    return 0;
}

} // namespace kqz::pmcm
