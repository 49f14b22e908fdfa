// The tests' own print module, installed as DorvP in the test's root ahead of
// the real one: profiles kept in memory, every call written down, and each
// call's result steerable. Blocks it answers come from the environment module,
// as the real module's do.
#ifndef KQZ_PMCM_FAKEPRT_H
#define KQZ_PMCM_FAKEPRT_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct FakePrtState {
    std::mutex lock; // the calls come from the container's threads
    std::vector<std::string> profiles;
    std::vector<std::string> calls; // "query", "create", "adjust NAME", "copy A B", "rename A B", "delete NAME"
    // A result other than 0 is answered in place of what the call would do.
    uint32_t queryResult = 0, createResult = 0, adjustResult = 0, copyResult = 0, renameResult = 0, deleteResult = 0;
    std::string createdName = "PDF Letter"; // the name a create answers ("" none)
    std::string adjustedName;               // the name an adjust answers ("" none)
    // While held, create and adjust wait as the module's dialog would for its person.
    bool held = false;
    std::condition_variable released;
    void Hold()
    {
        std::lock_guard l(lock);
        held = true;
    }
    void Release()
    {
        {
            std::lock_guard l(lock);
            held = false;
        }
        released.notify_all();
    }
};

using PFNFAKEPRTBIND = void (*)(FakePrtState *);
#define FAKEPRT_ENTRY_BIND "FakePrtBind"

#endif
