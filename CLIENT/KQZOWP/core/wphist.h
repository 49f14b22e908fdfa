// An item's history as the activity log shows it, without a window: the
// texts read out of the library's history block, the log text made of them,
// and the places of the log windows. The block comes from the library and is
// read only inside the bytes it says it has.
#ifndef KQZ_WPHIST_H
#define KQZ_WPHIST_H

#include "kqzfmhist.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kqz::wp {

enum class HistoryRead {
    kOk,
    kShort,    // the header or the entries do not fit the block
    kBadSize,  // the block's own size cannot hold its entries
    kBadText,  // a text lies outside the block or runs past its end
    kTooLarge, // the texts together take more than the block leaves them
};

// How many bytes from the start of a block handed over by the library may
// be read, worked out from its packed size and where its texts begin
// (addresses are compared, never followed). 0 when the block is not sound.
size_t HistoryExtent(const LISTHISTORYSTRUCT *block);

// The entries' texts in list order; an entry without a text gives an empty
// one. Reads nothing outside the first `avail` bytes of the block.
HistoryRead ReadHistory(const void *block, size_t avail, std::vector<std::string_view> *texts);

// The most the log window shows.
inline constexpr size_t kLogTextMax = 65535;

// The texts one after another, as they stand and with nothing between
// them, up to the first entry boundary at or past kLogTextMax bytes, and
// never more than kLogTextMax bytes; a NUL byte shows as a blank.
std::string LogText(const std::vector<std::string_view> &texts);

// A log window's place inside its owner, in the owner's coordinates
// (origin at the lower left).
struct LogPlace {
    long x = 0, y = 0, cx = 0, cy = 0;
};
inline constexpr unsigned kCascadeDepth = 6;
// Two thirds of the owner's size, stepped in from its upper left corner by
// `step` for each cascade position, six positions deep and then again from
// the first.
LogPlace CascadePlace(long ownerCx, long ownerCy, long step, unsigned position);
// The place of the only log window of a request: the saved layout when it
// has a size, else one step in from the upper left corner.
LogPlace SinglePlace(long ownerCx, long ownerCy, long step, const LogPlace *saved);

} // namespace kqz::wp

#endif
