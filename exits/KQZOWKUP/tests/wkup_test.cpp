// The default extended-search exit, loaded by name as the interface loads
// it: the two types it knows pass with a cleared result record, any other
// type is refused, and a bad session is refused before the type matters.
#include "fixture.h"
#include "kqzfmcore.h"
#include "kqzowkup.h"

#include "kqz/dos.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace {

// Resolves the exit by module and entry name before each test and calls it through the resulting
// pointer, as a caller without link-time access would. The tests share one registered session
// handle and vary the type, the handle and the result record. No call may come before SetUp has
// finished, because exit is null until the entry is found.
class DefaultExtSearchExit : public FreshRoot {
protected:
    void SetUp() override
    {
        FreshRoot::SetUp();
        char fail[256] = {};
        HMODULE mod = 0;
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, WKUP_MODULE, &mod), NO_ERROR) << fail;
        PFN fn = nullptr;
        ASSERT_EQ(DosQueryProcAddr(mod, 0, WKUP_ENTRY, &fn), NO_ERROR);
        exit = reinterpret_cast<ZARUDIPROCEXTSRCH *>(reinterpret_cast<void (*)()>(fn));
        // Four bytes take in the terminating null after the three characters.
        std::memcpy(handle.pszPlatformType, "QX3", 4);
        handle.pPlatsession = &session;
        handle.pvPlatformData = &data;
        handle.ulCheckData = SIM_CHECK_DATA;
        // What is registered is the address of a fixture member that points at two others, so
        // TearDown has to retire it while all three still exist.
        ASSERT_EQ(FmRegisterHandle(&handle), 0);
    }
    void TearDown() override
    {
        FmRetireHandle(&handle);
        FreshRoot::TearDown();
    }
    // A record whose every field holds something.
    static RCSTRUCT Stale()
    {
        RCSTRUCT rc;
        // The fill is nonzero, so a field that later reads 0 was written by the exit and not left
        // over.
        std::memset(&rc, 0x5A, sizeof rc);
        return rc;
    }

    ZARUDIPROCEXTSRCH *exit = nullptr;
    QX3SESSION session{};
    QX3SESSIONDATA data{};
    SIMSESSION handle{};
};

TEST_F(DefaultExtSearchExit, TheKnownTypesPassWithAClearedRecordAndOthersAreRefused)
{
    const struct {
        const char *type;
        LONG rc;
    } cases[] = {{"XQ", 0}, {"ZKV", 0}, {"xq", 6382}, {"XQ ", 6382}, {"", 6382}, {nullptr, 6382}, {"ZK", 6382}};
    // The near misses pin an exact match: lower case, a trailing blank and the prefix "ZK" of
    // "ZKV" each give 6382, as do empty and null.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type ? c.type : "(null)");
        RCSTRUCT rc = Stale();
        EXPECT_EQ(exit(&handle, c.type, "ITEMID0000000001", "3", nullptr, &rc), c.rc);
        EXPECT_EQ(rc.ulStruct, RCSTRUCT_STRUCT);
        EXPECT_EQ(rc.ulRC, static_cast<ULONG>(c.rc));
        EXPECT_EQ(rc.usParam, 0);
        EXPECT_EQ(rc.ulParam1, 0u);
        EXPECT_EQ(rc.ulParam2, 0u);
        EXPECT_EQ(rc.ulExtRC, 0u);
        EXPECT_EQ(rc.ulExtReason, 0u);
        EXPECT_EQ(rc.hErrLog, 0u);
        EXPECT_EQ(exit(&handle, c.type, nullptr, nullptr, nullptr, nullptr), c.rc) << "no record is needed";
    }
}

TEST_F(DefaultExtSearchExit, ABadSessionIsRefusedWhateverTheTypeAndTheRecordKeepsItsExtendedFields)
{
    SIMSESSION bad{};
    for (const char *type : {"XQ", "OTHER"}) {
        RCSTRUCT rc = Stale();
        // The copy shows which fields this refusal leaves alone: ulExtRC must still hold the 0x5A
        // fill, whereas a refused type clears it.
        const RCSTRUCT before = rc;
        EXPECT_EQ(exit(&bad, type, nullptr, nullptr, nullptr, &rc), FM_RC_BAD_SESSION);
        EXPECT_EQ(rc.ulRC, static_cast<ULONG>(FM_RC_BAD_SESSION));
        EXPECT_EQ(rc.usParam, 0);
        EXPECT_EQ(rc.ulParam1, 0u);
        EXPECT_EQ(rc.ulParam2, 0u);
        EXPECT_EQ(rc.ulExtRC, before.ulExtRC);
        EXPECT_EQ(rc.hErrLog, before.hErrLog);
    }
    // A record that cannot be written is left alone.
    const long page = sysconf(_SC_PAGESIZE);
    // A plain store into this page would raise SIGSEGV, so both refusals must still return their
    // code without one.
    void *ro = mmap(nullptr, static_cast<size_t>(page), PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(ro, MAP_FAILED);
    EXPECT_EQ(exit(&handle, "OTHER", nullptr, nullptr, nullptr, static_cast<RCSTRUCT *>(ro)), 6382);
    EXPECT_EQ(exit(&bad, "XQ", nullptr, nullptr, nullptr, static_cast<RCSTRUCT *>(ro)), FM_RC_BAD_SESSION);
    munmap(ro, static_cast<size_t>(page));
}

} // namespace
