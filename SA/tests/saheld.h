/*
 * The test kit's library server held still: its processes stopped (SIGSTOP)
 * until the holder goes, so that what a program asks it meanwhile stays
 * unanswered, and continued then. The walks of the administration program
 * and of the utilities scheduler share it.
 */
#ifndef KQZ_SA_HELD_H
#define KQZ_SA_HELD_H

#include "syskit.h"

#include <signal.h>
#include <sys/types.h>

#include <utility>
#include <vector>

namespace kqz::syskit {

class HeldLibrary {
public:
    explicit HeldLibrary(std::vector<pid_t> pids) : pids_(std::move(pids))
    {
        for (pid_t p : pids_)
            held_ = kill(p, SIGSTOP) == 0 && held_;
    }
    explicit HeldLibrary(const System &system) : HeldLibrary(Processes(system)) {}
    ~HeldLibrary() { Release(); }
    HeldLibrary(const HeldLibrary &) = delete;
    HeldLibrary &operator=(const HeldLibrary &) = delete;
    // Whether every process was stopped.
    bool held() const { return held_; }
    void Release()
    {
        for (pid_t p : pids_)
            kill(p, SIGCONT);
        pids_.clear();
    }
    // The library server's processes: its children and its main program.
    static std::vector<pid_t> Processes(const System &system)
    {
        std::vector<pid_t> library = system.ProcessesOf("KQZOLLCH");
        library.push_back(system.libraryPid());
        return library;
    }

private:
    std::vector<pid_t> pids_;
    bool held_ = true;
};

} // namespace kqz::syskit

#endif
