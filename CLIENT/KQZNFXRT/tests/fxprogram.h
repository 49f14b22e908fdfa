// What the route exit meets of the fax background program, made by a test
// as the program makes it at start-up (the router mutex, the fax-in queue
// with the test as its reader, the shutdown flag), the exit module loaded by
// its file as the router loads it, and the problem numbers filed under the
// root.
#ifndef KQZ_FXPROGRAM_H
#define KQZ_FXPROGRAM_H

#include "kqz/dos.h"
#include "kqzfxrt.h"

#include <atomic>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace kqz::fxtest {

class ProgramObjects {
public:
    ProgramObjects() = default;
    ProgramObjects(const ProgramObjects &) = delete;
    ProgramObjects &operator=(const ProgramObjects &) = delete;
    ~ProgramObjects() { Close(); }

    // 0, or the first failing call's code.
    APIRET Create()
    {
        if (APIRET rc = DosCreateMutexSem(fxrt::kRouterMutex, &mutex_, 0, 1))
            return rc;
        if (APIRET rc = DosCreateQueue(&queue_, QUE_FIFO, fxrt::kFaxInQueue))
            return rc;
        if (APIRET rc = DosAllocSharedMem(&flag_, fxrt::kShutdownFlag, fxrt::kShutdownFlagSize,
                                          PAG_READ | PAG_WRITE | PAG_COMMIT))
            return rc;
        SetShutdown(0);
        return DosReleaseMutexSem(mutex_);
    }
    void Close()
    {
        if (queue_)
            DosCloseQueue(queue_);
        if (flag_)
            DosFreeMem(flag_);
        if (mutex_)
            DosCloseMutexSem(mutex_);
        queue_ = 0;
        flag_ = nullptr;
        mutex_ = 0;
    }
    void SetShutdown(uint32_t value) { std::atomic_ref(*static_cast<uint32_t *>(flag_)).store(value); }
    bool ShuttingDown() const { return std::atomic_ref(*static_cast<uint32_t *>(flag_)).load() != 0; }
    HQUEUE queue() const { return queue_; }
    ULONG Waiting() const
    {
        ULONG n = 0;
        DosQueryQueue(queue_, &n);
        return n;
    }
    // The element the shutdown writes.
    APIRET WriteEnd() { return DosWriteQueue(queue_, fxrt::kEndElement, 0, nullptr, 0); }

private:
    HMTX mutex_ = 0;
    HQUEUE queue_ = 0;
    void *flag_ = nullptr;
};

using RouteEntry = uint16_t (*)(const char *, const char *, const char *);

// The exit's two entries, from its module file.
struct RouteExit {
    HMODULE module = 0;
    RouteEntry route = nullptr, routeExit = nullptr;

    APIRET Load(const char *file)
    {
        char fail[256] = {};
        if (APIRET rc = DosLoadModule(fail, sizeof fail, file, &module))
            return rc;
        PFN a = nullptr, b = nullptr;
        if (APIRET rc = DosQueryProcAddr(module, 0, "Fr2Route", &a))
            return rc;
        if (APIRET rc = DosQueryProcAddr(module, 0, "Fr2RouteExit", &b))
            return rc;
        // Through the generic function type, which every entry type converts to and from.
        route = reinterpret_cast<RouteEntry>(reinterpret_cast<void (*)()>(a));
        routeExit = reinterpret_cast<RouteEntry>(reinterpret_cast<void (*)()>(b));
        return 0;
    }
    ~RouteExit()
    {
        if (module)
            DosFreeModule(module);
    }
};

// The message numbers of the problem reports filed under the root so far.
inline std::vector<uint32_t> ReportedProblems(const std::string &root)
{
    std::vector<uint32_t> out;
    std::ifstream in(root + "/LOG/KQZFFLOG.LOG");
    std::string line;
    while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string field;
        for (int i = 0; i < 3 && std::getline(fields, field, '|'); ++i) {
        }
        if (!field.empty() && field.find_first_not_of("0123456789") == std::string::npos)
            out.push_back(static_cast<uint32_t>(std::stoul(field)));
    }
    return out;
}

inline bool Reported(const std::string &root, uint32_t problem)
{
    for (uint32_t n : ReportedProblems(root))
        if (n == problem)
            return true;
    return false;
}

} // namespace kqz::fxtest

#endif
