// The display layouts kept in the user's settings: a display window's layout
// block goes into a setting of group 3000 as it is, and back into a display.
// The block is the display's own; only its length is known here. The calls
// it needs come through ViewCfgPorts, so that the rules run without a store
// or a display.
#ifndef KQZ_SM_VIEWCFG_H
#define KQZ_SM_VIEWCFG_H

#include "kqzfmrec.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kqz::sm {

inline constexpr uint16_t kCfgGroup = 3000;
inline constexpr ULONG kViewWinItem = 3028, kScanWinItem = 3029;
// What a first read asks for: most layouts fit, a longer one is read again.
inline constexpr size_t kFirstReadSize = 1000;
inline constexpr ULONG kRcNotStored = 5421, kRcBufferSmall = 5429, kRcNoMemory = 5001;
inline constexpr ULONG kDspLayout = 10, kDspLayoutLength = 11;
// Logged: a client setting that failed, a display call that failed, no memory.
inline constexpr ULONG kMsgSetting = 6540, kMsgImaging = 6902, kMsgNoMemory = 6599;

struct ViewCfgPorts {
    // The store: AuCnfGetVal and AuCnfPutVal of one item of group 3000.
    std::function<ULONG(SIMSESSION *, ULONG item, void *buffer, LONG length, RCSTRUCT *)> get, put;
    // The display: SimDspQueryWin and SimDspSetWin.
    std::function<ULONG(ULONG display, ULONG attr, void *value)> query;
    std::function<ULONG(ULONG display, ULONG attr, const void *value)> set;
    // A buffer of the client allocator (null when memory runs out) and its release.
    std::function<void *(size_t)> alloc;
    std::function<void(void *)> free;
    // One error-log entry: the message, the code and the failing call.
    std::function<void(int line, ULONG msg, ULONG rc, const char *call)> log;
};

// Applies the stored block of the item to the display: 0, 5421 when the user
// has none (not logged), 5001 without memory, else the failing call's code.
ULONG GetViewCfg(const ViewCfgPorts &p, SIMSESSION *session, ULONG display, ULONG item, RCSTRUCT *rc);
// Stores the display's current block under the item: 0 or the failing code.
ULONG PutViewCfg(const ViewCfgPorts &p, SIMSESSION *session, ULONG display, ULONG item, RCSTRUCT *rc);

} // namespace kqz::sm

#endif
