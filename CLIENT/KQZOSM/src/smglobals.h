// What the module keeps once per process beside the session record.
#ifndef KQZ_SM_GLOBALS_H
#define KQZ_SM_GLOBALS_H

#include "kqz/dos_sem.h"
#include "kqz/win_base.h"

#include <atomic>
#include <mutex>

namespace kqz::sm {

struct Globals {
    std::mutex entry;           // the open and close entries, one at a time
    std::atomic<ULONG> open{0}; // a session is open
    std::atomic<HWND> mgr{0};   // its scan-manager window
    HEV handshake = 0;          // the open call waits on it for the thread
    HEV saveDlgEvent = 0;       // posted when an advanced scan's save dialog is done
    std::atomic<ULONG> cancelInProgress{0};
    HPOINTER savedPointer = 0; // restored when the scan-manager thread ends
};

Globals &G();

} // namespace kqz::sm

#endif
