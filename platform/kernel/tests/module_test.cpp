// Modules: loading by name from the root's DLL folder, then the build's.
#include "fixture.h"

#include <dlfcn.h>
#include <sys/syscall.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

// The program's side of kqzkt_datalib's words (kqzkt_datawriter) and the
// library's view of its word.
extern "C" {
void KqzktWriteDataWord(unsigned long value);
unsigned long *KqzktDataWordWritten(void);
unsigned long *KqzktNamedWordOfProgram(void);
unsigned long KqzktDataWordSeen(void);
}

namespace {

// What a module's initialisation does while another thread asks an entry
// of a loaded module: the thread asking, and what the load inside found.
struct WhileLoading {
    std::mutex lock;
    std::condition_variable changed;
    bool go = false;
    std::atomic<pid_t> asker{0};
    std::atomic<bool> asking{false};
    APIRET loadedInside = ERROR_INVALID_FUNCTION;
};
WhileLoading g_loading;

// Whether the thread waits in the system, as on a lock another thread holds.
bool Waits(pid_t tid)
{
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(in, line);
    const size_t name = line.rfind(')');
    return name != std::string::npos && name + 2 < line.size() && (line[name + 2] == 'S' || line[name + 2] == 'D');
}

} // namespace

// Run by kqzkt_module_loading's initialisation, under the loader's lock: lets
// the asking thread ask, waits until it waits for that lock, and then loads a
// module as a module's initialisation may.
extern "C" __attribute__((visibility("default"))) void KqzktWhileLoading()
{
    WhileLoading &w = g_loading;
    if (!w.asker)
        return;
    {
        std::lock_guard lk(w.lock);
        w.go = true;
    }
    w.changed.notify_all();
    while (!(w.asking && Waits(w.asker)))
        std::this_thread::yield();
    char failed[256] = {};
    HMODULE h = 0;
    w.loadedInside = DosLoadModule(failed, sizeof failed, "kqzkt_module", &h);
    if (w.loadedInside == NO_ERROR)
        DosFreeModule(h);
}

namespace {

namespace fs = std::filesystem;

class ModuleTest : public FreshRoot {
protected:
    // Loads a module and asks its answer; -1 when either step fails.
    int Answer(HMODULE h)
    {
        PFN fn = nullptr;
        if (DosQueryProcAddr(h, 0, "KqzktModuleAnswer", &fn) != NO_ERROR || !fn)
            return -1;
        return fn();
    }
    std::string Name(HMODULE h)
    {
        char name[4096];
        if (DosQueryModuleName(h, sizeof name, name) != NO_ERROR)
            return {};
        return name;
    }
};

TEST_F(ModuleTest, BuildModuleIsFoundAndSharedBetweenLoads)
{
    char failed[256] = "untouched";
    HMODULE h = 0, again = 0;
    ASSERT_EQ(DosLoadModule(failed, sizeof failed, "kqzkt_module", &h), NO_ERROR);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(Answer(h), 42);
    EXPECT_EQ(Name(h), fs::canonical(std::string(KqzBuildRootDir()) + "/DLL/kqzkt_module.so").string());
    ASSERT_EQ(DosLoadModule(failed, sizeof failed, "kqzkt_module.so", &again), NO_ERROR);
    EXPECT_EQ(again, h);

    // Two loads, two frees: the handle lives until the last.
    EXPECT_EQ(DosFreeModule(h), NO_ERROR);
    EXPECT_EQ(Answer(h), 42);
    EXPECT_EQ(DosFreeModule(h), NO_ERROR);
    EXPECT_EQ(DosFreeModule(h), ERROR_INVALID_HANDLE);
    PFN fn = nullptr;
    EXPECT_EQ(DosQueryProcAddr(h, 0, "KqzktModuleAnswer", &fn), ERROR_INVALID_HANDLE);
}

// A module that loads modules as it starts, while another thread asks an
// entry of a module already loaded: the loader's lock, which the start holds,
// and the module table's are never held in the other order, or both wait for ever.
TEST_F(ModuleTest, AnEntryAskedWhileAModuleStartsWaitsOnlyForTheStart)
{
    // A copy of the root's own is a new object, which starts again, however often the test runs.
    fs::copy_file(KQZKT_LOADINGMOD, root + "/DLL/kqzkt_module_loading.so");
    char failed[256] = {};
    HMODULE asked = 0, loading = 0;
    ASSERT_EQ(DosLoadModule(failed, sizeof failed, "kqzkt_module", &asked), NO_ERROR) << failed;
    WhileLoading &w = g_loading;
    w.go = false;
    w.asking = false;
    w.loadedInside = ERROR_INVALID_FUNCTION;
    APIRET found = ERROR_INVALID_FUNCTION;
    PFN fn = nullptr;
    std::thread asker([&] {
        w.asker = static_cast<pid_t>(syscall(SYS_gettid));
        std::unique_lock lk(w.lock);
        w.changed.wait(lk, [&] { return w.go; });
        lk.unlock();
        w.asking = true;
        found = DosQueryProcAddr(asked, 0, "KqzktModuleAnswer", &fn);
    });
    while (!w.asker)
        std::this_thread::yield();
    EXPECT_EQ(DosLoadModule(failed, sizeof failed, "kqzkt_module_loading", &loading), NO_ERROR) << failed;
    asker.join();
    w.asker = 0;
    EXPECT_EQ(w.loadedInside, NO_ERROR) << "the start's own load";
    ASSERT_EQ(found, NO_ERROR);
    EXPECT_EQ(fn(), 42);
    EXPECT_EQ(DosFreeModule(loading), NO_ERROR);
    EXPECT_EQ(DosFreeModule(asked), NO_ERROR);
}

TEST_F(ModuleTest, RootModuleComesBeforeTheBuilds)
{
    fs::copy_file(KQZKT_ALTMOD, root + "/DLL/kqzkt_module.so");
    char failed[256];
    HMODULE h = 0;
    ASSERT_EQ(DosLoadModule(failed, sizeof failed, "kqzkt_module", &h), NO_ERROR);
    EXPECT_EQ(Answer(h), 43);
    EXPECT_EQ(Name(h), fs::canonical(root + "/DLL/kqzkt_module.so").string());
    // A path is taken as it is.
    HMODULE byPath = 0;
    const std::string build = std::string(KqzBuildRootDir()) + "/DLL/kqzkt_module.so";
    ASSERT_EQ(DosLoadModule(failed, sizeof failed, build.c_str(), &byPath), NO_ERROR);
    EXPECT_NE(byPath, h);
    EXPECT_EQ(Answer(byPath), 42);
    EXPECT_EQ(DosFreeModule(byPath), NO_ERROR);
    EXPECT_EQ(DosFreeModule(h), NO_ERROR);
}

// A library the process was linked with, asked for as held, is that copy even
// with another in the root's DLL folder, which a plain load by name would take
// first (two copies keep two sets of state: the kernel layer's own module
// table here); a name the process holds nothing under is not loaded.
TEST_F(ModuleTest, AHeldLibraryIsTheLinkedCopyNotTheRootsOne)
{
    Dl_info linked{};
    ASSERT_NE(dladdr(reinterpret_cast<void *>(&DosLoadModule), &linked), 0);
    const std::string file = fs::path(linked.dli_fname).filename().string();
    const std::string name = fs::path(file).stem().string();
    fs::copy_file(linked.dli_fname, root + "/DLL/" + file);
    char failed[256];
    HMODULE held = 0, none = 0;
    ASSERT_EQ(KqzLoadHeldModule(failed, sizeof failed, name.c_str(), &held), NO_ERROR) << failed;
    EXPECT_EQ(Name(held), fs::canonical(linked.dli_fname).string());
    PFN fn = nullptr;
    ASSERT_EQ(DosQueryProcAddr(held, 0, "DosLoadModule", &fn), NO_ERROR);
    EXPECT_EQ(reinterpret_cast<void *>(fn), reinterpret_cast<void *>(&DosLoadModule));

    EXPECT_EQ(KqzLoadHeldModule(failed, sizeof failed, "kqzkt_nosuch", &none), ERROR_MOD_NOT_FOUND);
    EXPECT_STREQ(failed, "kqzkt_nosuch");
    EXPECT_EQ(KqzLoadHeldModule(failed, sizeof failed, (root + "/DLL/" + file).c_str(), &none), ERROR_INVALID_PARAMETER)
        << "a path is no name";
    EXPECT_EQ(DosFreeModule(held), NO_ERROR);
}

// A name already loaded gives the loaded module while any use of it lasts, also
// when the file under that name changed; a name whose file is gone is not loaded
// again; once the last use is given back the file there now is the one loaded.
TEST_F(ModuleTest, ALoadedNameKeepsItsModuleUntilItsLastUse)
{
    const std::string path = root + "/DLL/kqzkt_named.so";
    fs::copy_file(std::string(KqzBuildRootDir()) + "/DLL/kqzkt_module.so", path);
    char failed[256];
    HMODULE first = 0, again = 0, gone = 0, replaced = 0, fresh = 0;
    ASSERT_EQ(DosLoadModule(failed, sizeof failed, path.c_str(), &first), NO_ERROR);
    EXPECT_EQ(Answer(first), 42);
    ASSERT_EQ(DosLoadModule(failed, sizeof failed, path.c_str(), &again), NO_ERROR);
    EXPECT_EQ(again, first);

    fs::remove(path);
    EXPECT_EQ(DosLoadModule(failed, sizeof failed, path.c_str(), &gone), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(Answer(first), 42) << "the loaded module stays usable";

    fs::copy_file(KQZKT_ALTMOD, path);
    ASSERT_EQ(DosLoadModule(failed, sizeof failed, path.c_str(), &replaced), NO_ERROR);
    EXPECT_EQ(replaced, first);
    EXPECT_EQ(Answer(replaced), 42);

    for (HMODULE h : {first, again, replaced})
        EXPECT_EQ(DosFreeModule(h), NO_ERROR);
    ASSERT_EQ(DosLoadModule(failed, sizeof failed, path.c_str(), &fresh), NO_ERROR);
    EXPECT_EQ(Answer(fresh), 43);
    EXPECT_EQ(DosFreeModule(fresh), NO_ERROR);
}

TEST_F(ModuleTest, MissingAndBrokenModulesAreToldApart)
{
    std::ofstream(root + "/DLL/kqzkt_broken.so") << "not a shared object";
    struct Case {
        std::string name;
        APIRET rc;
        std::string failText; // found in the fail name
    };
    const Case cases[] = {
        {"kqzkt_nosuch", ERROR_MOD_NOT_FOUND, "kqzkt_nosuch"},
        {root + "/DLL/nosuch.so", ERROR_MOD_NOT_FOUND, root + "/DLL/nosuch.so"},
        {"kqzkt_broken", ERROR_BAD_EXE_FORMAT, "kqzkt_broken.so"}, // the loader's reason
        {root + "/DLL", ERROR_BAD_EXE_FORMAT, "DLL"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        char failed[512] = "untouched";
        HMODULE h = 77;
        EXPECT_EQ(DosLoadModule(failed, sizeof failed, c.name.c_str(), &h), c.rc);
        EXPECT_NE(std::string(failed).find(c.failText), std::string::npos) << failed;
    }
    char small[6];
    HMODULE h = 0;
    EXPECT_EQ(DosLoadModule(small, sizeof small, "kqzkt_nosuch", &h), ERROR_MOD_NOT_FOUND);
    EXPECT_STREQ(small, "kqzkt");
}

TEST_F(ModuleTest, EntriesAndNamesThatAreNotThere)
{
    char failed[256];
    HMODULE h = 0;
    ASSERT_EQ(DosLoadModule(failed, sizeof failed, "kqzkt_module", &h), NO_ERROR);
    PFN fn = nullptr;
    EXPECT_EQ(DosQueryProcAddr(h, 0, "KqzktNoSuchEntry", &fn), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(DosQueryProcAddr(h, 1, nullptr, &fn), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(DosQueryProcAddr(h + 1000, 0, "KqzktModuleAnswer", &fn), ERROR_INVALID_HANDLE);
    char tiny[4];
    EXPECT_EQ(DosQueryModuleName(h, sizeof tiny, tiny), ERROR_BUFFER_OVERFLOW);
    EXPECT_EQ(DosQueryModuleName(h + 1000, sizeof tiny, tiny), ERROR_INVALID_HANDLE);
    EXPECT_EQ(DosFreeModule(h), NO_ERROR);
}

// A module answers for its own entries only: a symbol of a library it was
// linked with is not one of them (a real module linking a library that
// carries a stand-in's mark is no stand-in), though the module calls it.
TEST_F(ModuleTest, TheEntriesOfALinkedLibraryAreNotTheModules)
{
    char failed[256];
    HMODULE h = 0;
    ASSERT_EQ(DosLoadModule(failed, sizeof failed, "kqzkt_module_user", &h), NO_ERROR) << failed;
    PFN fn = nullptr;
    ASSERT_EQ(DosQueryProcAddr(h, 0, "KqzktUserAnswer", &fn), NO_ERROR);
    EXPECT_EQ(reinterpret_cast<int (*)()>(fn)(), 8) << "the module reaches its library";
    fn = nullptr;
    EXPECT_EQ(DosQueryProcAddr(h, 0, "KqzktDepAnswer", &fn), ERROR_PROC_NOT_FOUND);
    EXPECT_EQ(fn, nullptr);
    EXPECT_EQ(DosFreeModule(h), NO_ERROR);
}

// A data word of a library that the program was linked with and writes
// directly is answered where the program writes it: the linker gave the
// program a copy, which the library's own code reads too, and the storage in
// the library is never written. A word the program leaves alone, a word the
// program holds one of its own of under the library's name (each module's
// resources and the program's own, say) and an entry are the library's.
TEST_F(ModuleTest, ADataWordIsAnsweredWhereTheProgramWritesIt)
{
    char failed[256];
    HMODULE h = 0;
    ASSERT_EQ(DosLoadModule(failed, sizeof failed, KQZKT_DATALIB, &h), NO_ERROR) << failed;
    void *lib = dlopen(KQZKT_DATALIB, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(lib, nullptr);
    ASSERT_NE(dlsym(lib, "KqzktDataWord"), static_cast<void *>(KqzktDataWordWritten()))
        << "the program writes a copy of the word, not the library's storage";

    PFN p = nullptr;
    ASSERT_EQ(DosQueryProcAddr(h, 0, "KqzktDataWord", &p), NO_ERROR);
    EXPECT_EQ(reinterpret_cast<void *>(p), static_cast<void *>(KqzktDataWordWritten()));
    for (unsigned long value : {1ul, 0ul, 42ul}) {
        KqzktWriteDataWord(value);
        EXPECT_EQ(*reinterpret_cast<volatile unsigned long *>(reinterpret_cast<void *>(p)), value);
        EXPECT_EQ(KqzktDataWordSeen(), value) << "the library reads the same word";
    }

    ASSERT_EQ(dlsym(RTLD_DEFAULT, "KqzktNamedWord"), static_cast<void *>(KqzktNamedWordOfProgram()))
        << "the program's own word is the one the global scope holds";
    for (const char *name : {"KqzktNamedWord", "KqzktUntouchedWord", "KqzktDataWordSeen"}) {
        SCOPED_TRACE(name);
        void *own = dlsym(lib, name);
        ASSERT_NE(own, nullptr);
        p = nullptr;
        ASSERT_EQ(DosQueryProcAddr(h, 0, name, &p), NO_ERROR);
        EXPECT_EQ(reinterpret_cast<void *>(p), own);
    }
    EXPECT_EQ(*KqzktNamedWordOfProgram(), 60u);
    EXPECT_EQ(DosQueryProcAddr(h, 0, "KqzktNamedWord", &p), NO_ERROR);
    EXPECT_EQ(*reinterpret_cast<unsigned long *>(reinterpret_cast<void *>(p)), 6u);
    dlclose(lib);
    EXPECT_EQ(DosFreeModule(h), NO_ERROR);
}

// A module that a setting or record names is loaded only from a folder and a
// file of this account that no one else may write: each way another account
// could have placed or changed the code is refused.
TEST_F(ModuleTest, OnlyModuleFilesNoOneElseCouldChangeAreTrusted)
{
    const fs::path dir = fs::path(root) / "DAPEXITS";
    struct Case {
        const char *what;
        mode_t dirMode, fileMode;
        bool link, folderAsFile, otherOwner;
        bool trusted;
    } cases[] = {
        {"own folder and file, closed", 0700, 0600, false, false, false, true},
        {"readable by all, written by none", 0755, 0644, false, false, false, true},
        {"folder writable by the group", 0770, 0600, false, false, false, false},
        {"folder writable by others", 0703, 0600, false, false, false, false},
        {"file writable by the group", 0700, 0620, false, false, false, false},
        {"file writable by others", 0700, 0602, false, false, false, false},
        {"a symbolic link to an own file", 0700, 0600, true, false, false, false},
        {"a folder in the file's place", 0700, 0700, false, true, false, false},
        {"file of another account", 0700, 0600, false, false, true, false},
    };
    for (const Case &c : cases) {
        fs::remove_all(dir);
        ASSERT_TRUE(fs::create_directory(dir));
        const fs::path file = dir / "MOD1.so";
        if (c.folderAsFile) {
            ASSERT_TRUE(fs::create_directory(file));
        } else if (c.link) {
            std::ofstream(dir / "REAL.so") << "x";
            chmod((dir / "REAL.so").c_str(), c.fileMode);
            fs::create_symlink(dir / "REAL.so", file);
        } else
            std::ofstream(file) << "x";
        if (!c.link) {
            ASSERT_EQ(chmod(file.c_str(), c.fileMode), 0);
        }
        ASSERT_EQ(chmod(dir.c_str(), c.dirMode), 0);
        if (c.otherOwner) {
            if (geteuid() != 0)
                continue; // only root can give a file away
            ASSERT_EQ(chown(file.c_str(), kStrangerUid, kStrangerUid), 0);
        }
        EXPECT_EQ(KqzModuleFileTrusted(dir.c_str(), file.c_str()), c.trusted ? 1u : 0u) << c.what;
        struct stat seen {};
        EXPECT_EQ(kqz::ModuleFileTrusted(dir.c_str(), file.c_str(), &seen), c.trusted) << c.what;
        if (c.trusted) {
            EXPECT_TRUE(S_ISREG(seen.st_mode)) << c.what;
        }
    }
    const std::string file = (dir / "MOD1.so").string();
    EXPECT_EQ(KqzModuleFileTrusted(nullptr, file.c_str()), 0u);
    EXPECT_EQ(KqzModuleFileTrusted(dir.c_str(), nullptr), 0u);
    EXPECT_EQ(KqzModuleFileTrusted("", ""), 0u);
    EXPECT_EQ(KqzModuleFileTrusted((dir / "NOSUCH").c_str(), file.c_str()), 0u);
    EXPECT_EQ(KqzModuleFileTrusted(dir.c_str(), (dir / "NOSUCH.so").c_str()), 0u);
}

} // namespace
