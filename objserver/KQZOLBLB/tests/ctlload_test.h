// Fixture of the control-block tests: a new object-server database on each
// backend holding a small, good set of storage-management definitions, and a
// control segment to load them into.
#ifndef KQZ_CTLLOAD_TEST_H
#define KQZ_CTLLOAD_TEST_H

#include "kqzlbctl.h"
#include "kqzlbload.h"
#include "smstest.h"

#include <string>
#include <vector>

inline constexpr const char *kCtlServer = "CTLTEST";

// A field of a packed record by value (a reference to it may be misaligned).
template <typename T>
T V(T value)
{
    return value;
}

class CtlDbTest : public SmsTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The good definitions (see ctlload_test.cpp).
    static const std::vector<std::string> &Baseline();
    // Runs statements and commits.
    void Define(const std::vector<std::string> &sql);
    // Loads the configuration into a new control block.
    APIRET Load(const char *config = "CFG1");

    LBS_CONTROL *control = nullptr;
    uint16_t processors = 0;
};

#endif
