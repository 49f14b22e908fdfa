/*
 * The image services' environment and memory, as a client reaches them: the
 * module DorvENV loaded by name, its entries found by name, called with the
 * client interface's own return-code record.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>
#include <string>

#include "fixture.h"
#include "kqz/dos_proc.h"
#include "kqz/sim_ops.h"
#include "kqzfmrec.h"

namespace {

namespace fs = std::filesystem;

// The services read the record's size and write its code where the client's record has them.
static_assert(offsetof(RCSTRUCT, ulStruct) == offsetof(SIMRCHEAD, ulStruct));
static_assert(offsetof(RCSTRUCT, ulRC) == offsetof(SIMRCHEAD, ulRC));
static_assert(RCSTRUCT_STRUCT == SIM_RC_STRUCT);

struct Entries {
    PFNSIMOPSINITENV init = nullptr;
    PFNSIMOPSQUERYENV query = nullptr;
    PFNSIMOPSALLOCMEM alloc = nullptr;
    PFNSIMOPSFREEMEM free = nullptr;
};

template <typename F>
bool Entry(HMODULE h, const char *name, F *out)
{
    PFN fn = nullptr;
    if (DosQueryProcAddr(h, 0, name, &fn) != NO_ERROR || !fn)
        return false;
    *out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(fn));
    return true;
}

class ImagingEnv : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        char fail[256];
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, SIM_ENV_MODULE, &module), NO_ERROR) << fail;
        ASSERT_TRUE(Entry(module, SIM_ENTRY_INITENV, &e.init));
        ASSERT_TRUE(Entry(module, SIM_ENTRY_QUERYENV, &e.query));
        ASSERT_TRUE(Entry(module, SIM_ENTRY_ALLOCMEM, &e.alloc));
        ASSERT_TRUE(Entry(module, SIM_ENTRY_FREEMEM, &e.free));
    }
    void TearDown() override
    {
        DosFreeModule(module);
        FreshRoot::TearDown();
    }
    static RCSTRUCT Record()
    {
        RCSTRUCT rc{};
        rc.ulStruct = RCSTRUCT_STRUCT;
        rc.ulRC = 99;
        return rc;
    }
    std::string System(const char *sub) const { return root + "\\" + sub; } // as the logon builds it
    HMODULE module = 0;
    Entries e;
};

// Not started, then started with the logon's arguments: both folders made owner-only.
TEST_F(ImagingEnv, StartsWithTheLogonsArgumentsAndTellsItIsStarted)
{
    // In a child: the module's state is the process's, and this case needs it fresh.
    EXPECT_EQ(
        WaitChild(ForkChild([&] {
            RCSTRUCT rc = Record();
            ULONG started = 9;
            if (e.query(SIM_QUERY_STARTED, &started, &rc) != 0 || rc.ulRC != 0 || started != 0)
                return 1;
            rc = Record();
            if (e.init(0, 0, System("WORK").c_str(), System("DAPEXITS").c_str(), "KQZOFI", "KQZOFO", "KQZODAMS.HLP",
                       &rc) != 0 ||
                rc.ulRC != 0)
                return 2;
            if (e.query(SIM_QUERY_STARTED, &started, &rc) != 0 || started != 1)
                return 3;
            for (const char *sub : {"WORK", "DAPEXITS"}) {
                struct stat st {};
                if (stat((root + "/" + sub).c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & 0777) != 0700)
                    return 4;
            }
            // A start again (a later logon) is answered as the first.
            rc = Record();
            if (e.init(0, 0, System("WORK").c_str(), System("DAPEXITS").c_str(), "KQZOFI", "KQZOFO", nullptr, &rc) != 0)
                return 5;
            return 0;
        })),
        0);
}

TEST_F(ImagingEnv, RefusesWhatItMayNotUse)
{
    fs::create_directory(root + "/OPEN");
    chmod((root + "/OPEN").c_str(), 0777);
    fs::create_directory(root + "/REAL");
    chmod((root + "/REAL").c_str(), 0700);
    fs::create_directory_symlink(root + "/REAL", root + "/LINKED");
    std::ofstream(root + "/AFILE") << "x";
    struct Case {
        const char *what;
        ULONG reserved;
        std::string work;
        const char *module1, *help;
        ULONG code;
    } cases[] = {
        {"reserved not 0", 1, System("WORK"), "KQZOFI", nullptr, SIM_RC_BAD_ARGUMENT},
        {"a module name of 9", 0, System("WORK"), "KQZOFIXXX", nullptr, SIM_RC_BAD_ARGUMENT},
        {"a module by a path", 0, System("WORK"), "../KQZOFI", nullptr, SIM_RC_BAD_ARGUMENT},
        {"a help file by a path", 0, System("WORK"), "KQZOFI", "..\\KQZODAMS.HLP", SIM_RC_BAD_ARGUMENT},
        {"a work folder others write", 0, System("OPEN"), "KQZOFI", nullptr, SIM_RC_BAD_FOLDER},
        {"a work folder reached by a link", 0, System("LINKED"), "KQZOFI", nullptr, SIM_RC_BAD_FOLDER},
        {"a file as the work folder", 0, System("AFILE"), "KQZOFI", nullptr, SIM_RC_BAD_FOLDER},
        {"no work folder", 0, "", "KQZOFI", nullptr, SIM_RC_BAD_FOLDER},
    };
    for (const Case &c : cases) {
        RCSTRUCT rc = Record();
        EXPECT_EQ(e.init(c.reserved, 0, c.work.c_str(), System("DAPEXITS").c_str(), c.module1, "KQZOFO", c.help, &rc),
                  c.code)
            << c.what;
        EXPECT_EQ(rc.ulRC, c.code) << c.what;
    }
    // Without a record of the client's size nothing is started and nothing written.
    RCSTRUCT small = Record();
    small.ulStruct = 40;
    EXPECT_EQ(e.init(0, 0, System("WORK").c_str(), System("DAPEXITS").c_str(), "KQZOFI", "KQZOFO", nullptr, &small),
              SIM_RC_BAD_RECORD);
    EXPECT_EQ(small.ulRC, 99u);
    EXPECT_EQ(e.init(0, 0, System("WORK").c_str(), System("DAPEXITS").c_str(), "KQZOFI", "KQZOFO", nullptr, nullptr),
              SIM_RC_BAD_RECORD);
    ULONG v = 0;
    RCSTRUCT rc = Record();
    EXPECT_EQ(e.query(7, &v, &rc), SIM_RC_UNKNOWN_QUERY);
    EXPECT_EQ(e.query(SIM_QUERY_STARTED, nullptr, &rc), SIM_RC_BAD_ARGUMENT);
}

// Blocks come zero-filled and go back once; anything else given back is refused, never freed.
TEST_F(ImagingEnv, MemoryBlocksAreHandedOutAndTakenBackOnce)
{
    RCSTRUCT rc = Record();
    void *p = nullptr;
    ASSERT_EQ(e.alloc(129, &p, &rc), SIM_RC_OK);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(rc.ulRC, 0u);
    const auto *bytes = static_cast<const unsigned char *>(p);
    for (int i = 0; i < 129; ++i)
        ASSERT_EQ(bytes[i], 0) << i;
    EXPECT_EQ(e.free(p, &rc), SIM_RC_OK);
    EXPECT_EQ(e.free(p, &rc), SIM_RC_UNKNOWN_BLOCK) << "given back twice";
    EXPECT_EQ(rc.ulRC, SIM_RC_UNKNOWN_BLOCK);
    int own = 0;
    EXPECT_EQ(e.free(&own, &rc), SIM_RC_UNKNOWN_BLOCK);
    EXPECT_EQ(e.free(nullptr, &rc), SIM_RC_BAD_ARGUMENT);
    void *none = &own;
    EXPECT_EQ(e.alloc(0, &none, &rc), SIM_RC_BAD_ARGUMENT);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(e.alloc(64u * 1024 * 1024 + 1, &none, &rc), SIM_RC_BAD_ARGUMENT);
    EXPECT_EQ(e.alloc(16, nullptr, &rc), SIM_RC_BAD_ARGUMENT);
}

} // namespace
