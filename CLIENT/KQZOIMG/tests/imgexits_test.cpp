/*
 * KQZEXITS on a session of the kit's library: "p1,MOD1;;p2,MOD2" installs
 * two exits through Qx3SetUserExits; a module that is not there, a missing
 * procedure, a module in a folder others may write and a name with a path
 * are refused (and logged), and the rest is installed; with nothing left to
 * install the result is the last failure's code.
 */
#include "imgexits.h"

#include "syskit.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

namespace kqz::syskit {
namespace {

namespace fs = std::filesystem;

class UserExits : public SystemTest {
protected:
    UserExits()
    {
        options_.objectServer = false;
        options_.indexClass = false;
    }
    void SetUp() override
    {
        SystemTest::SetUp();
        if (HasFatalFailure() || IsSkipped())
            return;
        for (const char *m : {"MOD1", "MOD2"})
            fs::copy_file(KQZ_TEST_EXIT_MODULE, system_.root() + "/DLL/" + m + ".so",
                          fs::copy_options::overwrite_existing);
        fs::create_directories(system_.root() + "/DAPEXITS");
        fs::copy_file(KQZ_TEST_EXIT_MODULE, system_.root() + "/DAPEXITS/OPEN.so");
        chmod((system_.root() + "/DAPEXITS").c_str(), 0777);
        RCSTRUCT rc{};
        ASSERT_EQ(ZarUdiLogon(kLibrary, nullptr, kAdmin, system_.adminPassword().c_str(), nullptr, nullptr, nullptr, 0,
                              nullptr, &rc),
                  0);
        s_ = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
        RCSTRUCT f{};
        ZarUdiFree(s_, reinterpret_cast<void *>(rc.ulParam2), &f);
    }
    void TearDown() override
    {
        if (s_) {
            RCSTRUCT rc{};
            ZarUdiLogoff(s_, nullptr, &rc);
        }
        SystemTest::TearDown();
    }
    ULONG Installed()
    {
        RCSTRUCT rc{};
        EXPECT_EQ(Qx3ListUserExits(s_, nullptr, &rc), 0);
        if (rc.ulParam1) {
            RCSTRUCT f{};
            ZarUdiFree(s_, reinterpret_cast<void *>(rc.ulParam1), &f);
        }
        return static_cast<ULONG>(rc.ulParam2);
    }
    SIMSESSION *s_ = nullptr;
};

TEST_P(UserExits, PairsAreInstalledAndTheRestRefused)
{
    size_t n = 0;
    EXPECT_EQ(kqz::img::EnableUserExits(s_, nullptr, &n), 0u) << "no setting, nothing to do";
    EXPECT_EQ(kqz::img::EnableUserExits(s_, "p1,MOD1;;p2,MOD2", &n), 0u);
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(Installed(), 2u);
    struct Row {
        const char *setting;
        size_t installed;
    } rows[] = {
        {"p1,MOD1;p2,MISSING", 1},     // no such module
        {"p1,MOD1;p9,MOD2", 1},        // no such procedure
        {"p1,MOD1;p2,OPEN", 1},        // a folder anyone may write
        {"p1,MOD1;p2,../DLL/MOD2", 1}, // a path, not a name
    };
    // The table that could be made is installed: the result is 0.
    for (const Row &r : rows) {
        EXPECT_EQ(kqz::img::EnableUserExits(s_, r.setting, &n), 0u) << r.setting;
        EXPECT_EQ(n, r.installed) << r.setting;
        EXPECT_EQ(Installed(), r.installed) << r.setting;
    }
    // Nothing to install: the last failed load's code, and the session keeps its table.
    EXPECT_EQ(kqz::img::EnableUserExits(s_, "p2,MISSING;p3,../MOD1", &n), static_cast<ULONG>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(Installed(), 1u);
    ULONG failure = 0;
    EXPECT_EQ(kqz::img::LoadExitModule("OPEN", &failure), 0u);
    EXPECT_EQ(failure, static_cast<ULONG>(ERROR_ACCESS_DENIED));
}

INSTANTIATE_TEST_SUITE_P(Backends, UserExits, ::testing::Values(kqz::sql::Backend::kSQLite), BackendCaseName);

} // namespace
} // namespace kqz::syskit
