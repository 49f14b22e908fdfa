/*
 * The pane's closing flag, written directly by a program linked with the pane's
 * module, is the word that the modules reading it by name (the library object
 * window, the viewer ring) find: they load the module by name and ask for the
 * flag's address, and see each value the program writes.
 */
#include "tcflag_writer.h"

#include "fixture.h"

#include "kqz/dos_proc.h"

#include <gtest/gtest.h>

namespace {

class MainClosingFlag : public FreshRoot {};

TEST_F(MainClosingFlag, TheProgramsWritesAreSeenThroughTheNameLookup)
{
    char failed[256];
    HMODULE tc = 0;
    ASSERT_EQ(DosLoadModule(failed, sizeof failed, "KQZOTC", &tc), NO_ERROR) << failed;
    PFN p = nullptr;
    ASSERT_EQ(DosQueryProcAddr(tc, 0, "_fMainContainerBeingClosed", &p), NO_ERROR);
    auto *flag = reinterpret_cast<volatile ULONG *>(reinterpret_cast<void *>(p));
    EXPECT_EQ(flag, TcFlagWritten());
    for (ULONG value : {1ul, 0ul, 1ul}) {
        TcFlagWrite(value);
        EXPECT_EQ(*flag, value);
    }
    TcFlagWrite(0);
    EXPECT_EQ(DosFreeModule(tc), NO_ERROR);
}

} // namespace
