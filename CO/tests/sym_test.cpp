// Symbol tables in process memory: install results, levels, taking symbols
// out and back, what destroying a table frees, and the dump file.

#include "kqzsym.h"

#include "fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks symbol tables by installing, looking up, removing, reinstalling and destroying symbols,
// and by comparing the dump file byte for byte. The first fixture holds a symbol table and the
// string table behind it, and notes names installed through its helper, so that the teardown can
// free the symbols that destroying the table leaves alone. A test that destroys the table itself
// must set the pointer to null. The dump fixture runs each test inside its own root folder, as the
// dump has a fixed relative name.
class SymTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        strings = StrCreateStringTable(0, 0);
        ASSERT_NE(strings, nullptr);
        table = SymCreateSymbolTable(0, 0, strings);
        ASSERT_NE(table, nullptr);
    }
    // A name may have symbols at several levels and each call takes out one, so the loop goes on
    // until the name is no longer found. Passing null for the result has the symbol freed instead
    // of handed out.
    void TearDown() override
    {
        if (!table)
            return;
        // Symbols below level 255 are their installer's to free: free them as
        // an owner would, before the table goes.
        for (const std::string &name : names)
            while (SymRemoveSymbol(table, name.c_str(), nullptr) == SYM_OK) {
            }
        EXPECT_EQ(SymDestroySymbolTable(table), 0u);
    }

    // Fails the test when the name is already there at that level. Symbols installed with a direct
    // call are not noted for the teardown, so the test must free those below level 255 itself.
    PSYMBOL Install(const char *name, uint8_t level, ULONG cbData = 0)
    {
        names.insert(name);
        PSYMBOL sym = nullptr;
        EXPECT_EQ(SymInstallSymbol(table, name, level, cbData, &sym), SYM_OK) << name;
        return sym;
    }

    PSTRTABLE strings = nullptr;
    PSYMTABLE table = nullptr;
    std::set<std::string> names;
};

TEST_F(SymTable, InstallMakesAZeroedSymbolOrAnswersTheExistingOne)
{
    PSYMBOL sym = nullptr;
    ASSERT_EQ(SymInstallSymbol(table, "ITEM", 255, 100, &sym), SYM_OK);
    ASSERT_NE(sym, nullptr);
    EXPECT_STREQ(sym->pszName, "ITEM");
    EXPECT_EQ(sym->level, 255);
    auto *data = static_cast<unsigned char *>(SYM_DATA(sym));
    // The data area must be aligned well enough to hold pointers.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % alignof(void *), 0u);
    for (int i = 0; i < 100; ++i)
        ASSERT_EQ(data[i], 0) << i;
    std::memset(data, 0x5A, 100);

    PSYMBOL again = nullptr;
    EXPECT_EQ(SymInstallSymbol(table, "ITEM", 255, 100, &again), SYM_EXISTS);
    EXPECT_EQ(again, sym);
    EXPECT_EQ(static_cast<unsigned char *>(SYM_DATA(again))[99], 0x5A); // not cleared by the refusal

    // The same name at another level is another symbol with the same interned name.
    PSYMBOL other = Install("ITEM", 4, 8);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, sym);
    EXPECT_EQ(other->pszName, sym->pszName);
    // Interning the name again gives the symbol's own pointer, so the symbol uses this string
    // table's copy.
    EXPECT_EQ(StrInstallString(strings, "ITEM"), sym->pszName);
}

TEST_F(SymTable, NullNameGives3)
{
    // A non-null start value shows that the refused install sets the result to null.
    PSYMBOL sym = reinterpret_cast<PSYMBOL>(1);
    EXPECT_EQ(SymInstallSymbol(table, nullptr, 1, 4, &sym), SYM_NO_NAME);
    EXPECT_EQ(sym, nullptr);
    // A missing table is answered with the same code as a missing name.
    EXPECT_EQ(SymInstallSymbol(nullptr, "A", 1, 4, &sym), SYM_NO_NAME);
}

// Interning and allocation failures, made real by a small address-space
// limit in a child process.
TEST_F(SymTable, ShortMemoryGives4WhenTheNameCannotBeInternedAnd5ForTheSymbol)
{
#if defined(__SANITIZE_ADDRESS__) || defined(KQZ_SANITIZED)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    pid_t pid = ForkChild([&] {
        // Built before the limit is set, so that its 64 MiB are already part of the size measured
        // below.
        std::string hugeName(64u << 20, 'N');
        long pages = 0;
        if (std::FILE *statm = std::fopen("/proc/self/statm", "r")) {
            // The first field of statm is the total size of the address space in pages.
            if (std::fscanf(statm, "%ld", &pages) != 1)
                pages = 0;
            std::fclose(statm);
        }
        if (pages <= 0)
            return 10;
        rlimit limit{};
        // Leaves 32 MiB of room: a second copy of the 64 MiB name cannot fit, while the short name
        // fits and its 512 MiB of data does not. Only the child is limited.
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (32u << 20);
        if (setrlimit(RLIMIT_AS, &limit) != 0)
            return 11;
        PSYMBOL sym = reinterpret_cast<PSYMBOL>(1);
        if (SymInstallSymbol(table, hugeName.c_str(), 1, 0, &sym) != SYM_NO_STRING || sym)
            return 12;
        if (SymInstallSymbol(table, "SMALL", 1, 512u << 20, &sym) != SYM_NO_MEMORY || sym)
            return 13;
        // Nothing of the failed installs was linked, and the table still works.
        if (SymLookupSymbol(table, "SMALL", &sym) != SYM_NOT_FOUND)
            return 14;
        if (SymInstallSymbol(table, "SMALL", 1, 16, &sym) != SYM_OK || !sym)
            return 15;
        return 0;
    });
    EXPECT_EQ(WaitChild(pid), 0);
}

TEST_F(SymTable, LookupFindsTheLowestLevelOr2)
{
    // The higher level goes in first, so the result cannot come from the order of installation.
    // "VIEW" has a lower level still, but must not be found under another name.
    Install("CLASS", 9);
    PSYMBOL low = Install("CLASS", 2);
    Install("VIEW", 1);
    PSYMBOL found = nullptr;
    ASSERT_EQ(SymLookupSymbol(table, "CLASS", &found), SYM_OK);
    EXPECT_EQ(found, low);

    found = low;
    // The beginning of a name is not a match, and a failed lookup clears the pointer.
    EXPECT_EQ(SymLookupSymbol(table, "CLAS", &found), SYM_NOT_FOUND);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(SymLookupSymbol(table, nullptr, &found), SYM_NOT_FOUND);
}

TEST_F(SymTable, RemoveHandsTheSymbolOutForReinstallOrDelete)
{
    PSYMBOL one = Install("DOC", 1, 4);
    PSYMBOL three = Install("DOC", 3, 4);

    PSYMBOL out = nullptr;
    ASSERT_EQ(SymRemoveSymbol(table, "DOC", &out), SYM_OK);
    EXPECT_EQ(out, one);
    // A symbol handed out is unlinked completely and keeps no pointer into the chain.
    EXPECT_EQ(one->pNext, nullptr);
    PSYMBOL found = nullptr;
    ASSERT_EQ(SymLookupSymbol(table, "DOC", &found), SYM_OK);
    EXPECT_EQ(found, three);

    // Puts back the very same object, not a copy, and as level 1 it is found before level 3 again.
    ASSERT_EQ(SymReinstallSymbol(table, one, &out), SYM_OK);
    EXPECT_EQ(out, one);
    ASSERT_EQ(SymLookupSymbol(table, "DOC", &found), SYM_OK);
    EXPECT_EQ(found, one);

    // While a removed symbol is out, its place can be taken; it then stays out.
    ASSERT_EQ(SymRemoveSymbol(table, "DOC", &out), SYM_OK);
    PSYMBOL newer = Install("DOC", 1);
    EXPECT_EQ(SymReinstallSymbol(table, one, &out), SYM_EXISTS);
    EXPECT_EQ(out, newer);
    // The refused reinstall left the symbol with the caller, who has to free it.
    EXPECT_EQ(SymDeleteSymbol(table, one), 0u);
    EXPECT_EQ(SymReinstallSymbol(table, nullptr, &out), SYM_NO_NAME);

    // The name lives on as long as any symbol uses it.
    const char *name = three->pszName;
    EXPECT_EQ(SymRemoveSymbol(table, "DOC", nullptr), SYM_OK); // newer, freed
    // The same address comes back because the level 3 symbol still holds the name, although two
    // others that used it are gone.
    EXPECT_EQ(StrInstallString(strings, "DOC"), name);
    EXPECT_EQ(SymRemoveSymbol(table, "DOC", nullptr), SYM_OK); // three, freed
    EXPECT_EQ(SymRemoveSymbol(table, "DOC", nullptr), SYM_NOT_FOUND);
    EXPECT_EQ(SymRemoveSymbol(table, nullptr, nullptr), SYM_NOT_FOUND);
}

TEST_F(SymTable, DestroyFreesOnlyLevel255AndLeavesLowerLevelsToTheirOwner)
{
    Install("OWNED", 255, 32);
    PSYMBOL call = Install("CALL", 1, 32);
    EXPECT_EQ(SymDestroySymbolTable(table), 0u);
    // Tells the teardown that there is no table left to clean.
    table = nullptr;
    // A lower-level symbol outlives the table; its owner frees it.
    std::memset(SYM_DATA(call), 0x11, 32);
    // The table is gone by now, so the delete has to work without one.
    EXPECT_EQ(SymDeleteSymbol(nullptr, call), 0u);
    EXPECT_EQ(SymDestroySymbolTable(nullptr), 0u);
}

TEST(SymTableOwnStrings, MadeWhenNoneIsGiven)
{
    PSYMTABLE table = SymCreateSymbolTable(3, 0, nullptr);
    ASSERT_NE(table, nullptr);
    PSYMBOL a = nullptr, b = nullptr;
    ASSERT_EQ(SymInstallSymbol(table, "A", 255, 0, &a), SYM_OK);
    ASSERT_EQ(SymInstallSymbol(table, "A", 254, 0, &b), SYM_OK);
    EXPECT_EQ(a->pszName, b->pszName);
    // Takes the lowest level, 254, which the table would not free; the symbol at 255 is left for
    // the destroy.
    EXPECT_EQ(SymRemoveSymbol(table, "A", nullptr), SYM_OK);
    EXPECT_EQ(SymDestroySymbolTable(table), 0u);
}

// The dump goes to the current folder, so each test runs in its root.
class SymDump : public FreshRoot {
protected:
    void SetUp() override
    {
        // The base class must run first, since it provides the root folder entered below.
        FreshRoot::SetUp();
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
        saved = cwd;
        ASSERT_EQ(chdir(root.c_str()), 0);
    }
    void TearDown() override
    {
        // Leaves the root before the base class tears it down.
        EXPECT_EQ(chdir(saved.c_str()), 0);
        FreshRoot::TearDown();
    }
    // A file that cannot be opened reads as an empty text.
    static std::string Read(const std::string &path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Builds the expected line from the live symbol, since the addresses differ from run to run.
    static std::string Line(const PSYMBOL sym)
    {
        char line[256];
        std::snprintf(line, sizeof line, "\t%s, level == %d, next == %p;\n", sym->pszName, sym->level,
                      static_cast<void *>(sym->pNext));
        return line;
    }
    std::string saved;
};

TEST_F(SymDump, WritesABucketLineAndASymbolLineEach)
{
    // A single bucket puts all symbols in one chain, so their order can be checked: B and C at
    // level 2, then A at level 7.
    PSYMTABLE table = SymCreateSymbolTable(1, 0, nullptr);
    ASSERT_NE(table, nullptr);
    PSYMBOL b = nullptr, c = nullptr, a = nullptr;
    ASSERT_EQ(SymInstallSymbol(table, "B", 2, 0, &b), SYM_OK);
    ASSERT_EQ(SymInstallSymbol(table, "A", 7, 0, &a), SYM_OK);
    ASSERT_EQ(SymInstallSymbol(table, "C", 2, 0, &c), SYM_OK);
    ASSERT_EQ(b->pNext, c); // by level, then by name
    ASSERT_EQ(c->pNext, a);

    {
        // A longer old file would leave its tail behind if the dump did not replace the whole
        // content.
        std::ofstream old("SymDump.txt");
        old << "an older dump that is longer than the new one\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n\n";
    }
    EXPECT_EQ(SymDumpSymbolTbl(table), 1u);
    EXPECT_EQ(Read("SymDump.txt"), "symTab [0]:\n" + Line(b) + Line(c) + Line(a));
    char nullNext[64];
    // Lets printf spell the null pointer, as its form depends on the C library.
    std::snprintf(nullNext, sizeof nullNext, "\tA, level == 7, next == %p;\n", static_cast<void *>(nullptr));
    EXPECT_EQ(Line(a), nullNext);
    // All three are below level 255 and must be freed before the table is destroyed.
    for (const char *name : {"A", "B", "C"})
        EXPECT_EQ(SymRemoveSymbol(table, name, nullptr), SYM_OK);
    EXPECT_EQ(SymDestroySymbolTable(table), 0u);
}

TEST_F(SymDump, ShowsEveryBucketOfTheCountGiven)
{
    struct Case {
        ULONG buckets;
        int lines;
    } cases[] = {{0, 25}, {3, 3}, {100, 100}};
    // Empty buckets get their header line too, and a count of 0 gives 25 of them.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.buckets);
        PSYMTABLE table = SymCreateSymbolTable(c.buckets, 4, nullptr);
        ASSERT_NE(table, nullptr);
        ASSERT_EQ(SymDumpSymbolTbl(table), 1u);
        std::string want;
        for (int i = 0; i < c.lines; ++i)
            want += "symTab [" + std::to_string(i) + "]:\n";
        EXPECT_EQ(Read("SymDump.txt"), want);
        SymDestroySymbolTable(table);
    }
}

TEST_F(SymDump, Gives0WhenTheFileCannotBeOpened)
{
    ASSERT_EQ(mkdir("SymDump.txt", 0700), 0); // a folder in the way
    PSYMTABLE table = SymCreateSymbolTable(0, 0, nullptr);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(SymDumpSymbolTbl(table), 0u);
    SymDestroySymbolTable(table);
}

// The dump lists every cached item's name: only its owner may read it, and a
// link planted under its name is not followed to somebody else's file.
TEST_F(SymDump, IsOwnerOnlyAndFollowsNoLink)
{
    PSYMTABLE table = SymCreateSymbolTable(1, 0, nullptr);
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(SymDumpSymbolTbl(table), 1u);
    struct stat st {};
    // Looks at the name itself, so a link could not pass for the file.
    ASSERT_EQ(lstat("SymDump.txt", &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    ASSERT_EQ(unlink("SymDump.txt"), 0);
    {
        std::ofstream("victim") << "kept";
    }
    ASSERT_EQ(symlink("victim", "SymDump.txt"), 0);
    // The dump must fail rather than write through the link, and the target keeps its content.
    EXPECT_EQ(SymDumpSymbolTbl(table), 0u);
    EXPECT_EQ(Read("victim"), "kept");
    SymDestroySymbolTable(table);
}

} // namespace
