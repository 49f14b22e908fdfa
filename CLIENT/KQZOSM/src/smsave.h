// A save run: the documents marked for one save, stored by a thread of its
// own as documents of index class 6. The record the user exits are handed
// (from byte 12 of the save handle) has a fixed layout; its fields go by
// the offsets below.
#ifndef KQZ_SM_SAVE_H
#define KQZ_SM_SAVE_H

#include "smsession.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace kqz::sm {

inline constexpr size_t kHandleSize = 438, kExitViewAt = 12;
inline constexpr size_t kHBasketAt = 12, kHItemAt = 29, kHObjAt = 46, kHSettingsAt = 50, kHResultAt = 398,
                        kHResultProfileAt = 414, kHResultDocAt = 418;
inline constexpr size_t kHSettingsProfileAt = kHSettingsAt + kSetProfileAt;
inline constexpr size_t kItemIdSize = 17;
inline constexpr USHORT kScanIndexClass = 6;
inline constexpr USHORT kAttrSaveString = 40, kAttrUser = 41, kAttrTime = 42;
inline constexpr size_t kAttrValueSize = 32;
// The exits' answers.
inline constexpr ULONG kExitStore = 2800, kExitSkip = 2801, kExitNoBasket = 2802;

struct SaveHandle {
    ULONG id = 0;
    HWND mgr = 0;
    std::atomic<HWND> progress{0};
    std::array<uint8_t, kHandleSize> bytes{}; // from kExitViewAt on: what the exits see
    ScanSettings settings;                    // the session's, when the save began
    ScanSession *session = nullptr;
    ULONG single = 0;
    std::atomic<ULONG> stop{0};
    std::atomic<USHORT> done{0};
    USHORT marked = 0;
    bool advanced = false;
    const char *basket() const { return reinterpret_cast<const char *>(bytes.data() + kHBasketAt); }
    const char *item() const { return reinterpret_cast<const char *>(bytes.data() + kHItemAt); }
};

// A new save handle for the marked documents; 5001 without memory.
ULONG SetSaveHandle(SaveHandle **out, ScanSession &s);
// The save thread (argument: the save handle, which it frees).
void SaveThread(void *handle);
// Gives the handle's documents back to the list unsaved.
void ResetSaveHandle(SaveHandle &h, ScanSession &s);

} // namespace kqz::sm

#endif
