/*
 * The state of KQZOWFUL that every process of the root shares (named shared
 * memory), and the per-process parts the service call and the log share.
 */
#ifndef KQZOWFUL_WFSTATE_H
#define KQZOWFUL_WFSTATE_H

#include "wfcore.h"

#include <atomic>
#include <cstdint>

namespace kqz::wf {

enum IniState : uint32_t { kIniNone = 0, kIniLoaded = 1, kIniFailed = 2 };

struct Shared {
    std::atomic<uint32_t> iniState;
    std::atomic<uint32_t> iniLoading; // the process that reads the file (0: none)
    uint32_t iniRc;
    char store[kIniStoreSize];
    char path[kIniLineMax + 1];
    std::atomic<uint32_t> fileOn, forwardOn; // 1/0; set once the INI is read
    std::atomic<uint32_t> logBusy;           // the writer's process id, 0 when free
    std::atomic<uint32_t> noticeWritten;
    std::atomic<uint32_t> useSimulated;
    std::atomic<uint32_t> requestTimeout;
};

// The shared state, mapped once per process (never null: a process that
// cannot map it keeps a private copy, as if it were alone).
Shared &State();
// Reads the INI once for all processes: 0 when loaded, 900 when it failed
// before, else the code of this reading (910, 911).
uint32_t LoadIni();
// The value of a key, or null.
const char *IniValue(const char *key);

} // namespace kqz::wf

#endif
