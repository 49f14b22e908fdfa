// A device manager for the mount manager's tests, steered by files under the
// root: FAKEDM/<module>/<label> makes a volume present, and its words say how
// the device manager answers for it:
//   answer=N   DevMgrMountVolume's answer (0 by default)
//   status=N   the completion's status (1), code1=N and code2=N its codes (0)
//   delay=MS   completes from a thread of its own after MS ms, cancellable by
//              a dismount (at once by default)
//   held=1     with delay: completes as soon as the file <label>.go is there
//   block=MS   DevMgrMountVolume takes MS ms
//   avail=N    the availability state a query answers (6)
//   crash=1    DevMgrMountVolume writes through a null pointer
// Its parameter text "INIT=N" makes DevMgrInit answer N, "HOLD" keeps
// DevMgrInit from returning (until the process is killed). Every call is written
// as one line to FAKEDM/<module>.log.
#include "kqzdevmgr.h"

#include "kqz/dos_proc.h"
#include "kqz/kqzroot.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#ifndef FAKEDM_NAME
#error FAKEDM_NAME names the module
#endif

namespace {

using kqz::devmgr::Completion;

struct State {
    std::mutex lock;
    std::condition_variable changed;
    HQUEUE hq = 0;
    std::map<uint16_t, bool> pending; // mount id -> cancelled
    int active = 0;                   // completion threads still running
};
State &S()
{
    static State *s = new State;
    return *s;
}

std::string Dir()
{
    return std::string(KqzRootDir()) + "/FAKEDM/" FAKEDM_NAME;
}

void Log(const std::string &line)
{
    std::ofstream out(Dir() + ".log", std::ios::app);
    out << line << "\n";
}

// The volume's words, or false when it is not present.
bool Volume(const char *label, std::map<std::string, long> *words)
{
    std::ifstream in(Dir() + "/" + label);
    if (!in)
        return false;
    std::string word;
    while (in >> word) {
        size_t eq = word.find('=');
        if (eq != std::string::npos)
            (*words)[word.substr(0, eq)] = std::strtol(word.c_str() + eq + 1, nullptr, 10);
    }
    return true;
}

long Word(const std::map<std::string, long> &w, const char *name, long dflt)
{
    auto it = w.find(name);
    return it == w.end() ? dflt : it->second;
}

void FillInfo(MNT_VOLINFO *info, uint16_t state)
{
    kqz::devmgr::EncodeVolInfo({state, FAKEDM_NAME ":", 1e9, 5e8, "", 0}, info);
}

} // namespace

extern "C" {

KQZAPI uint16_t DevMgrInit(DEVMGR_INIT *pInit, DEVMGR_INIT_RESULT *pResult)
{
    kqz::devmgr::Init init = kqz::devmgr::DecodeInit(*pInit);
    S().hq = init.completionQueue;
    Log("init " + init.parameters);
    while (init.parameters == "HOLD")
        std::this_thread::sleep_for(std::chrono::seconds(1));
    long answer = 0;
    if (init.parameters.rfind("INIT=", 0) == 0)
        answer = std::strtol(init.parameters.c_str() + 5, nullptr, 10);
    pResult->usDetail = 7;
    pResult->usCode = static_cast<uint16_t>(answer);
    return static_cast<uint16_t>(answer);
}

KQZAPI uint16_t DevMgrMountVolume(MNT_VOLKEY *pKey, uint32_t ulWait, uint8_t bPriority, uint16_t usMountId,
                                  MNT_VOLINFO *pInfo)
{
    (void)bPriority;
    Log("mount " + std::string(pKey->szLabel) + " " + std::to_string(usMountId) + " wait " + std::to_string(ulWait));
    std::map<std::string, long> w;
    if (!Volume(pKey->szLabel, &w))
        return DEVMGR_RC_NOT_HELD;
    if (long ms = Word(w, "block", 0))
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    if (Word(w, "crash", 0)) {
        int *volatile nowhere = nullptr;
        *nowhere = 1;
    }
    if (long answer = Word(w, "answer", 0))
        return static_cast<uint16_t>(answer);
    FillInfo(pInfo, static_cast<uint16_t>(Word(w, "avail", MNT_VOLSTATE_MOUNTED)));
    Completion c{static_cast<uint16_t>(Word(w, "status", DEVMGR_DONE_MOUNTED)), usMountId,
                 static_cast<uint16_t>(Word(w, "code1", 0)), static_cast<uint16_t>(Word(w, "code2", 0))};
    long delay = Word(w, "delay", 0);
    const std::string go = Word(w, "held", 0) ? Dir() + "/" + pKey->szLabel + ".go" : std::string();
    if (delay == 0) {
        kqz::devmgr::WriteCompletion(S().hq, c);
        return 0;
    }
    State &s = S();
    std::lock_guard lk(s.lock);
    s.pending[usMountId] = false;
    ++s.active;
    std::thread([c, delay, go] {
        State &st = S();
        std::unique_lock l(st.lock);
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(delay);
        const auto done = [&] {
            auto it = st.pending.find(c.mountId);
            return it == st.pending.end() || it->second;
        };
        bool cancelled = false;
        // A held completion looks for its file now and then; the rest wait for the time.
        const auto slice = go.empty() ? std::chrono::milliseconds(delay) : std::chrono::milliseconds(10);
        while (!(cancelled = done()) && std::chrono::steady_clock::now() < until && (go.empty() || !std::ifstream(go)))
            st.changed.wait_for(l, slice);
        if (auto it = st.pending.find(c.mountId); it != st.pending.end()) {
            st.pending.erase(it);
            kqz::devmgr::WriteCompletion(st.hq, cancelled ? Completion{DEVMGR_DONE_CANCELLED, c.mountId, 0, 0} : c);
        }
        --st.active;
        st.changed.notify_all();
    }).detach();
    return 0;
}

KQZAPI uint16_t DevMgrDismountVolume(uint16_t usMountId, MNT_VOLKEY *pKey, MNT_VOLINFO *pInfo)
{
    (void)pInfo;
    Log("dismount " + std::string(pKey->szLabel) + " " + std::to_string(usMountId));
    State &s = S();
    std::lock_guard lk(s.lock);
    if (auto it = s.pending.find(usMountId); it != s.pending.end()) {
        it->second = true;
        s.changed.notify_all();
    }
    return 0;
}

#ifndef FAKEDM_NO_QUERY
KQZAPI uint16_t DevMgrQueryVolume(MNT_VOLKEY *pKey, MNT_VOLINFO *pInfo, uint32_t *pulFound)
{
    Log("query " + std::string(pKey->szLabel));
    std::map<std::string, long> w;
    *pulFound = Volume(pKey->szLabel, &w) ? 1 : 0;
    FillInfo(pInfo, *pulFound ? static_cast<uint16_t>(Word(w, "avail", MNT_VOLSTATE_MOUNTED)) : 0);
    return 0;
}
#endif

#ifdef FAKEDM_FAST_QUERY
KQZAPI uint16_t DevMgrFastQueryVolume(MNT_VOLKEY *pKey, uint32_t ulFlags, MNT_VOLINFO *pInfo, uint32_t *pulFound)
{
    Log("fast " + std::string(pKey->szLabel) + " " + std::to_string(ulFlags));
    std::map<std::string, long> w;
    *pulFound = Volume(pKey->szLabel, &w) ? 1 : 0;
    FillInfo(pInfo, *pulFound ? static_cast<uint16_t>(Word(w, "avail", MNT_VOLSTATE_MOUNTED)) : 0);
    return 0;
}
#endif

KQZAPI uint16_t DevMgrFree(void)
{
    Log("free");
    State &s = S();
    std::unique_lock lk(s.lock);
    s.pending.clear(); // queued mounts get no completion
    s.changed.notify_all();
    s.changed.wait(lk, [&] { return s.active == 0; });
    return 0;
}

} // extern "C"
