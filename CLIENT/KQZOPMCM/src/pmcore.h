// The print-profile container's rules that need no window: where its window
// opens and what of its place is kept when it closes, its title for each
// view, the names in the profile module's list, and which message a result
// of the profile calls shows.
#ifndef KQZ_PMCM_CORE_H
#define KQZ_PMCM_CORE_H

#include "kqzaucfrec.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kqz::pmcm {

// The window's place: user configuration group 3000, item 3007, key 34.
inline constexpr uint16_t kCnfGroup = 3000, kCnfItem = 3007, kCnfKey = 34;
// The frame's state flags as the place record keeps them.
inline constexpr uint32_t kFlagMinimised = 0x0400, kFlagMaximised = 0x0800, kFlagRestore = 0x1000;

struct Opening {
    int32_t x = 0, y = 0, cx = 0, cy = 0;
    bool maximised = false;
    bool operator==(const Opening &) const = default;
};
// Where the window opens: a saved place with a width and a height (maximised
// when its flags say so), else a quarter of the screen in from its corner and
// half of it in size.
Opening OpeningPlace(const std::optional<aucf::WindowPlacement> &saved, int32_t screenCx, int32_t screenCy);

// What is kept of a frame that closes: its place (the restore place when it
// is minimised or maximised) and its flags (of a minimised one only the
// restore flag).
struct FrameState {
    uint32_t flags = 0;
    int32_t x = 0, y = 0, cx = 0, cy = 0;                             // where it is
    int32_t restoreX = 0, restoreY = 0, restoreCx = 0, restoreCy = 0; // where it comes back to
};
aucf::WindowPlacement KeptPlace(const FrameState &f);

// The frame's title for a view: a title with a '-' after its first character
// is cut before the character that precedes the first such '-', then the
// view's ending follows.
std::string ViewTitle(const std::string &title, const std::string &ending);

// The names of the profile module's list: count entries of the entry size,
// each name at its offset (a name without its zero within the longest name's
// room is taken up to that room). Nothing for a null list.
std::vector<std::string> ListedNames(const void *list, uint32_t count);

// The messages the results of the profile calls show (0: none).
inline constexpr uint16_t kMsgNoList = 6875, kMsgNoProfiles = 6876, kMsgCreateFailed = 6877, kMsgAdjustFailed = 6878,
                          kMsgCopyFailed = 6879, kMsgRenameFailed = 6881, kMsgDeleteFailed = 6883,
                          kMsgNoneSelected = 6885, kMsgNameTaken = 6886, kAskDelete = 4410;
// The container's own code for a worker window it could not make.
inline constexpr uint32_t kRcNoWindow = 7050;
enum class Action { Create, Adjust, Copy, Rename };
uint16_t MessageFor(Action a, uint32_t result);

} // namespace kqz::pmcm

#endif
