// User exits of classes, views and work baskets, resolved from their settings
// (served by a configuration module of the test's own) to entries of exit
// modules in the root's module folders.
#include "kqzauux.h"

#include "uifixture.h"

#include "kqz/dos_proc.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>

#ifndef UI_TEST_CNF
#error "UI_TEST_CNF must name the test configuration module"
#endif
#ifndef UI_TEST_EXIT
#error "UI_TEST_EXIT must name the test exit module"
#endif

namespace fs = std::filesystem;

namespace {

using SetFn = void (*)(USHORT, USHORT, const void *, USHORT, const void *, size_t);
using ReadsFn = int (*)();

// The stored names of an exit: the module in 9 bytes, the entry in 33.
std::string ExitValue(const std::string &module, const std::string &entry)
{
    std::string v(42, '\0');
    v.replace(0, module.size(), module);
    v.replace(9, entry.size(), entry);
    return v;
}

template <class F>
F Entry(HMODULE h, const char *name)
{
    PFN p = nullptr;
    EXPECT_EQ(DosQueryProcAddr(h, 0, name, &p), NO_ERROR) << name;
    return reinterpret_cast<F>(reinterpret_cast<void *>(p));
}

constexpr USHORT kClass = 7, kView = 9;
const char kBasket[UX_WB_ID_SIZE] = "WB00000000000001";

class ClientUserExits : public UiTest {
protected:
    void SetUp() override
    {
        UiTest::SetUp();
        dll = root + "/DLL";
        fs::permissions(dll, fs::perms(0755));
        fs::copy_file(UI_TEST_CNF, dll + "/KQZOAUCF.so");
        Install(dll, "EXITS1");
        char fail[256];
        HMODULE cnf = 0;
        ASSERT_EQ(DosLoadModule(fail, sizeof fail, (dll + "/KQZOAUCF.so").c_str(), &cnf), NO_ERROR) << fail;
        set = Entry<SetFn>(cnf, "TestCnfSet");
        reads = Entry<ReadsFn>(cnf, "TestCnfReads");
    }
    void TearDown() override
    {
        UxTerminate();
        UiTest::TearDown();
    }
    void Install(const std::string &dir, const std::string &name, fs::perms mode = fs::perms(0644))
    {
        fs::create_directories(dir);
        fs::copy_file(UI_TEST_EXIT, dir + "/" + name + ".so", fs::copy_options::overwrite_existing);
        fs::permissions(dir + "/" + name + ".so", mode);
    }
    void SetClass(USHORT group, USHORT item, USHORT id, USHORT code, const std::string &value = {})
    {
        set(group, item, &id, code, value.data(), value.size());
    }
    void SetBasket(USHORT code, const std::string &value = {})
    {
        set(3600, 3630, kBasket, code, value.data(), value.size());
    }
    PFN Exported(const char *module, const char *entry)
    {
        char fail[256];
        HMODULE h = 0;
        EXPECT_EQ(DosLoadModule(fail, sizeof fail, (dll + "/" + module + ".so").c_str(), &h), NO_ERROR);
        PFN p = nullptr;
        DosQueryProcAddr(h, 0, entry, &p);
        return p;
    }
    SIMSESSION session{};
    std::string dll;
    SetFn set = nullptr;
    ReadsFn reads = nullptr;
};

TEST_F(ClientUserExits, EachKindOfAClassIsLookedUpOnce)
{
    SetClass(3300, 3313, kClass, 0, ExitValue("EXITS1", "ExitOne"));
    SetClass(3500, 3505, kView, 0, ExitValue("EXITS1", "ExitTwo"));
    struct Case {
        USHORT kind, id;
        const char *entry; // null: no exit
        int readsAfter;
    } cases[] = {
        {0, kClass, "ExitOne", 1}, {0, kClass, "ExitOne", 1}, // the second is the kept one
        {3, kClass, nullptr, 2},   {3, kClass, nullptr, 2},   // nothing stored: no exit, kept so
        {1, kView, "ExitTwo", 3},  {1, kClass, nullptr, 4},   // another id is another entry
        {2, kView, nullptr, 5},    {4, kClass, nullptr, 6},   {5, kClass, nullptr, 7},
    };
    for (const Case &c : cases) {
        PFN e = reinterpret_cast<PFN>(1);
        EXPECT_EQ(UxLoadUserExit(&session, c.kind, c.id, &e), 0) << c.kind << "/" << c.id;
        EXPECT_EQ(e, c.entry ? Exported("EXITS1", c.entry) : nullptr) << c.kind << "/" << c.id;
        EXPECT_EQ(reads(), c.readsAfter) << c.kind << "/" << c.id;
    }
    EXPECT_TRUE(Logged().empty());
    UxTerminate(); // forgets what was found: the next call reads again
    PFN e = nullptr;
    EXPECT_EQ(UxLoadUserExit(&session, 0, kClass, &e), 0);
    EXPECT_EQ(e, Exported("EXITS1", "ExitOne"));
    EXPECT_EQ(reads(), 8);
}

TEST_F(ClientUserExits, BlankNamesMeanNoExit)
{
    const std::string values[] = {
        std::string(8, ' ') + '\0' + std::string(32, ' ') + '\0', ExitValue("        ", "ExitOne"),
        ExitValue("EXITS1", "   "), ExitValue("EXITS1  ", "ExitOne   "), // trailing blanks are taken off: found
    };
    for (size_t i = 0; i < std::size(values); ++i) {
        auto id = static_cast<USHORT>(100 + i);
        SetClass(3300, 3313, id, 0, values[i]);
        PFN e = reinterpret_cast<PFN>(1);
        EXPECT_EQ(UxLoadUserExit(&session, 0, id, &e), 0) << i;
        EXPECT_EQ(e, i == 3 ? Exported("EXITS1", "ExitOne") : nullptr) << i;
        int before = reads();
        EXPECT_EQ(UxLoadUserExit(&session, 0, id, &e), 0) << i;
        EXPECT_EQ(reads(), before) << i; // state 1 (or 2) is kept
    }
    EXPECT_TRUE(Logged().empty());
}

TEST_F(ClientUserExits, RefusedModulesAndMissingEntriesAreLoggedAndTriedAgain)
{
    Install(root + "/DAPEXITS", "INDAP");
    Install(dll, "OPENFILE", fs::perms(0666));
    Install(root + "/OPEN", "OPENDIR");
    fs::permissions(root + "/OPEN", fs::perms(0777));
    struct Case {
        std::string value;
        USHORT code; // the settings' answer
        USHORT result;
        unsigned long msg; // the entry logged, 0 for none
    } cases[] = {
        {ExitValue("EXITS1", "NoSuchEntry"), 0, 1, 5012},
        {ExitValue("NOMOD", "ExitOne"), 0, 1, 5011},
        {ExitValue("/tmp/x", "ExitOne"), 0, 1, 5011}, // a path, not a plain name
        {ExitValue("../DLL", "ExitOne"), 0, 1, 5011},
        {ExitValue("EX.S1", "ExitOne"), 0, 1, 5011},
        {ExitValue("OPENFILE", "ExitOne"), 0, 1, 5011}, // others may write the file
        {ExitValue("INDAP", "ExitOne"), 0, 0, 0},       // the second folder
        {"", 5410, 1, 6540},                            // the settings could not be read
        {"", 5425, 0, 0},                               // no value
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        auto id = static_cast<USHORT>(200 + i);
        SetClass(3300, 3313, id, c.code, c.value);
        for (int round = 0; round < 2; ++round) {
            size_t logged = Logged().size();
            int before = reads();
            PFN e = reinterpret_cast<PFN>(1);
            EXPECT_EQ(UxLoadUserExit(&session, 0, id, &e), c.result) << i;
            if (c.result) {
                EXPECT_EQ(e, nullptr) << i;
            }
            auto log = Logged();
            if (c.msg) {
                ASSERT_EQ(log.size(), logged + 1) << i;
                EXPECT_EQ(log.back().msg, c.msg) << i;
                EXPECT_EQ(reads(), before + 1) << i << " round " << round; // a failure is tried again
            } else {
                EXPECT_EQ(log.size(), logged) << i;
            }
        }
    }
    // A module in a folder that others may write, named in the root's module folder by a
    // link, is still not the owner's closed file.
    fs::create_symlink(root + "/OPEN/OPENDIR.so", dll + "/LINKED.so");
    SetClass(3300, 3313, 300, 0, ExitValue("LINKED", "ExitOne"));
    PFN e = nullptr;
    EXPECT_EQ(UxLoadUserExit(&session, 0, 300, &e), 1);
    EXPECT_EQ(Logged().back().msg, 5011u);

    // The second folder opened to others: its modules are refused.
    fs::permissions(root + "/DAPEXITS", fs::perms(0777));
    SetClass(3300, 3313, 301, 0, ExitValue("INDAP", "ExitOne"));
    EXPECT_EQ(UxLoadUserExit(&session, 0, 301, &e), 1);
    EXPECT_EQ(Logged().back().msg, 5011u);

    // Mended, the next call finds the exit.
    SetClass(3300, 3313, 200, 0, ExitValue("EXITS1", "ExitOne"));
    EXPECT_EQ(UxLoadUserExit(&session, 0, 200, &e), 0);
    EXPECT_EQ(e, Exported("EXITS1", "ExitOne"));
}

TEST_F(ClientUserExits, KindsOutsideTheirTables)
{
    PFN e = reinterpret_cast<PFN>(1);
    EXPECT_EQ(UxLoadUserExit(&session, 6, kClass, &e), 1);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(GetUserExitAddr(&session, UX_KIND_WORKBASKET, kClass, nullptr, &e, nullptr), 1);
    EXPECT_EQ(GetUserExitAddr(&session, 3, 0, kBasket, &e, nullptr), 1);
    EXPECT_EQ(UxLoadWbUserExit(&session, 0, kBasket, &e, nullptr), 1);
    EXPECT_EQ(reads(), 0);
}

TEST_F(ClientUserExits, WorkBasketsWithoutAnExitOfTheirOwnGetTheBuiltInOne)
{
    const PFN builtIn = reinterpret_cast<PFN>(reinterpret_cast<void *>(&PlixOverloadUserExit));
    struct Case {
        USHORT code;
        std::string value;
        PFN want;
    } cases[] = {
        {5421, "", builtIn},                               // nothing stored
        {5410, "", builtIn},                               // settings unreadable: no failure
        {0, ExitValue("", ""), builtIn},                   // blanks
        {0, ExitValue("EXITS1", "ChooseBasket"), nullptr}, // its own (below)
    };
    for (const Case &c : cases) {
        UxTerminate();
        SetBasket(c.code, c.value);
        PFN e = nullptr;
        int before = reads();
        EXPECT_EQ(UxLoadWbUserExit(&session, UX_KIND_WORKBASKET, kBasket, &e, nullptr), 0) << c.code;
        EXPECT_EQ(e, c.want ? c.want : Exported("EXITS1", "ChooseBasket")) << c.code;
        EXPECT_EQ(UxLoadWbUserExit(&session, UX_KIND_WORKBASKET, kBasket, &e, nullptr), 0);
        EXPECT_EQ(reads(), before + 1) << c.code; // once per basket
    }
    EXPECT_TRUE(Logged().empty());
}

TEST_F(ClientUserExits, AModuleAlreadyLoadedIsUsedAsItIs)
{
    PFN mine = Exported("EXITS1", "ExitOne"); // loaded by another part of the process first
    SetClass(3300, 3315, kClass, 0, ExitValue("EXITS1", "ExitOne"));
    PFN e = nullptr;
    EXPECT_EQ(UxLoadUserExit(&session, 4, kClass, &e), 0);
    EXPECT_EQ(e, mine);
    EXPECT_EQ(reinterpret_cast<int (*)()>(reinterpret_cast<void *>(e))(), 1);
}

} // namespace
