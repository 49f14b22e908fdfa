// The fixture of the destager's and purger's tests as real processes under the
// test driver (familydriver.h): a fresh root of the server FAMSRV whose parts
// are stored into staging and catalogued by the test process as a processor
// stores them.
#ifndef KQZ_FAMILYTEST_H
#define KQZ_FAMILYTEST_H

#include "familydriver.h"
#include "kqzlbdb.h"
#include "kqzlbfile.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>

namespace familytest {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char *kServer = "FAMSRV";

class Family : public FamilyDbTest {
protected:
    Family() : FamilyDbTest(kServer) {}
    // Stores each part with size bytes of its name's first letter.
    void StoreEach(std::initializer_list<const char *> names, size_t size)
    {
        for (const char *name : names)
            ASSERT_NO_FATAL_FAILURE(Store(name, std::string(size, name[0])));
    }
    static char Status(const std::string &name)
    {
        LBS_OBJECTROW row{};
        (void)LbsQueryObjectCatalogRetrieve(name.c_str(), &row);
        return row.chStatus;
    }
    static bool WaitUntil(const std::function<bool()> &done)
    {
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
};

} // namespace familytest

#endif
