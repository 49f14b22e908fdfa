// The object server's start against the installation key: its database,
// made in the library's root, records the key's fingerprint, and the monitor
// starts only under that key; under another one, or without the key file, it
// ends its start with the library server's code, and under its own key it
// starts again as before.
#include "syskit.h"

#include "kqzcmn.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

using namespace kqz::syskit;

namespace {

namespace fs = std::filesystem;

class ObjectServerKey : public SystemTest {};

TEST_P(ObjectServerKey, TheMonitorStartsOnlyUnderTheKeyItsDatabaseWasMadeUnder)
{
    const std::string key = system_.root() + "/KQZOCMN.KEY";
    std::string own;
    {
        std::ifstream in(key, std::ios::binary);
        own.assign(std::istreambuf_iterator<char>(in), {});
    }
    ASSERT_FALSE(own.empty());
    ASSERT_TRUE(system_.StopObjectServer());
    const struct {
        const char *what;
        std::function<void()> arrange;
        const char *refusal;
    } cases[] = {
        {"another key", [&] { ASSERT_EQ(CmnCreateKey(), 0u); }, "KQZ7042E"},
        {"no key file", [] {}, "KQZ7043E"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(key);
        c.arrange();
        std::string why;
        EXPECT_FALSE(system_.StartObjectServer(&why));
        EXPECT_NE(why.find(c.refusal), std::string::npos) << why;
    }
    fs::remove(key);
    {
        std::ofstream out(key, std::ios::binary);
        out << own;
    }
    fs::permissions(key, fs::perms::owner_read | fs::perms::owner_write);
    std::string why;
    EXPECT_TRUE(system_.StartObjectServer(&why)) << why;
}

INSTANTIATE_TEST_SUITE_P(Backends, ObjectServerKey, KQZ_SYSTEM_BACKENDS, BackendCaseName);

} // namespace
