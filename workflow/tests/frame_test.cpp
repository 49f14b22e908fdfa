// The broker module's and the service module's entries that need no library.
#include "kqzowfbk.h"

#include <gtest/gtest.h>

namespace {

// The value is read as leading digits and held between 60 and 300: "20" rises to 60, "500" falls
// to 300 and "120x" gives 120. No value and "abc" both give 60, while "-1" ends at the upper
// bound.
TEST(BrokerModule, FileHandleLimitStaysWithinItsRange)
{
    struct {
        const char *value;
        ULONG limit;
    } cases[] = {{nullptr, 60}, {"20", 60},  {"60", 60},  {"150", 150}, {"300", 300},
                 {"500", 300},  {"-1", 300}, {"abc", 60}, {"120x", 120}};
    for (auto &c : cases)
        EXPECT_EQ(Broker_FileHandleLimit(c.value), c.limit) << (c.value ? c.value : "(none)");
}

TEST(ServiceModule, ChecksItsBrokerByNameAndVersion)
{
    BRKVERSIONSTRUCT v{};
    ASSERT_EQ(Broker_GetVersion(&v), &v);
    EXPECT_EQ(Service_CheckBroker(&v), 0u);
    struct {
        const char *name;
        ULONG version, rc;
    } cases[] = {{"KQZOWFBK", 99, 1}, {"KQZOWFBX", 100, 1}, {nullptr, 100, 1}, {"KQZOWFBK", 100, 0}};
    // The wrong version, wrong name and null name are refused with 1, and the closing row, the
    // right pair, passes.
    for (auto &c : cases) {
        BRKVERSIONSTRUCT b{0, c.name, c.version};
        EXPECT_EQ(Service_CheckBroker(&b), c.rc) << (c.name ? c.name : "(none)") << " " << c.version;
    }
    EXPECT_EQ(Broker_GetDllVersion(), 5u);
    EXPECT_EQ(Service_GetDllVersion(), 5u);
}

} // namespace
