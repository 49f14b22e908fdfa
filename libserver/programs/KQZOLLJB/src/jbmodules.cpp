// The jobber's work on generated modules: the bind list that names their bind
// files, the modules it keeps loaded, and the removal of module files that no
// class or view names any more.
#include "kqzlljb.h"

#include "kqzldb.h"
#include "kqzlibdb.h"
#include "kqzllavt.h"
#include "kqzprb.h"

#include "kqz/dos_proc.h"
#include "kqz/sql.h"

#include <cstring>
#include <filesystem>
#include <vector>

namespace kqz::lljb {

// An empty text goes to LLsPrbMSG as a null pointer, so a caller with fewer than four inserts
// leaves the rest empty. The pointers reach into the caller's strings and hold only for the
// duration of the call.
void Report(ULONG msg, ULONG secondary, LS_SESSION_DATA *s, ULONG line, const std::string &a, const std::string &b,
            const std::string &c, const std::string &d)
{
    auto p = [](const std::string &x) { return x.empty() ? nullptr : x.c_str(); };
    (void)LLsPrbMSG(msg, 2, secondary, s, kSource, line, p(a), p(b), p(c), p(d));
}

void LogText(HLOG log, const std::string &text)
{
    (void)LogMessage(log, LOG_CLASS_INFO, LLS_LOG_TEXT, kSource, 0, text.c_str());
}

namespace {

// Four characters of prefix, three base-36 digits of id and one further base-36 character, which
// ModuleId checks but does not count into the id.
constexpr size_t kModuleName = 8;
constexpr const char *kClassPrefix = "KQZA", *kViewPrefix = "KQZV";
// A module and its bind file in the server's module folder.
constexpr const char *kModuleExt = ".so", *kBindExt = ".BND";

std::string ServerOf(const LS_SESSION_DATA *s)
{
    // The field may fill its whole array without a terminating zero, so the length is bounded by
    // the array's size.
    return std::string(s->szServerName, strnlen(s->szServerName, sizeof s->szServerName));
}

// A module name as the database gives it: 8 characters, blank-padded.
std::string Trimmed(const char *field)
{
    std::string n(field, strnlen(field, kModuleName));
    while (!n.empty() && n.back() == ' ')
        n.pop_back();
    return n;
}

// The value of one digit, 0 to 35; -1 for any other character, lower-case letters included.
int Base36(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// The id inside a module name, or nothing when the length, the prefix or a digit does not fit.
// Callers use it both to get the id and as the test that a name may become part of a path.
std::optional<int16_t> ModuleId(const std::string &name, const char *prefix)
{
    if (name.size() != kModuleName || name.compare(0, 4, prefix) != 0 || Base36(name[7]) < 0)
        return std::nullopt;
    int id = 0;
    for (size_t i = 4; i < 7; ++i) {
        const int d = Base36(name[i]);
        if (d < 0)
            return std::nullopt;
        // The most significant digit comes first: "0A1" gives 0, then 10, then 10 * 36 + 1 = 361.
        // The highest id accepted is "PA7", 32767; "PA8" is refused below.
        id = id * 36 + d;
    }
    // Three digits reach 46655; ids are 16-bit numbers.
    if (id > INT16_MAX)
        return std::nullopt;
    return static_cast<int16_t>(id);
}

// Collects the bind-file paths of both kinds in memory and writes the list only after both passes
// have ended normally, so a failed fetch returns before the bind list is touched.
APIRET RewriteBindList(LS_SESSION_DATA *s)
{
    const std::string server = ServerOf(s);
    const std::string dir = kqz::libdb::ModuleDirectory(server);
    std::vector<std::string> files;
    // Attribute-table modules first, then view modules, each pass in a unit of work of its own.
    for (int16_t which : {int16_t{1}, int16_t{0}}) {
        (void)LdbCommit();
        char name[kModuleName + 1] = {};
        // Operation 1 already delivers the first name, and operation 2 each following one; the
        // loop therefore uses the name before it fetches again.
        int32_t sql = LdbFetchDLLNames(s, 1, which, name);
        while (sql == 0) {
            const std::string n = Trimmed(name);
            // A name that is no module name of ours is never written into a path.
            if (ModuleId(n, which ? kClassPrefix : kViewPrefix))
                files.push_back(dir + n + kBindExt);
            std::memset(name, 0, sizeof name);
            sql = LdbFetchDLLNames(s, 2, which, name);
        }
        (void)LdbCommit();
        // The loop ends on any non-zero code, but only "not found" means that the names were read
        // to the end.
        if (sql != kqz::sql::kNotFound) {
            Report(kRcNamesCursor, static_cast<ULONG>(sql), s, __LINE__, "Recreate .BSP", "CLASSDEFS", "Fetch",
                   std::to_string(sql));
            return kRcNamesCursor;
        }
    }
    switch (kqz::libdb::WriteBindList(server, kqz::libdb::BindListText(files))) {
    case kqz::libdb::BindListRc::kOk: return 0;
    case kqz::libdb::BindListRc::kNotCreated:
        Report(kRcFileCreate, 0, s, __LINE__, kqz::libdb::BindListPath(server));
        return kRcFileCreate;
    case kqz::libdb::BindListRc::kNotWritten: break;
    }
    Report(kRcFileWrite, 0, s, __LINE__, kqz::libdb::BindListPath(server));
    return kRcFileWrite;
}

bool LoadedModules::Load(LS_SESSION_DATA *s, std::map<int16_t, Entry> &into, int16_t id, const std::string &name)
{
    // An id that is already loaded counts as success without its name being compared. To replace a
    // module by a new generation, take the old one out first with TakeClass or TakeView, or the
    // old code stays in use.
    if (into.count(id))
        return true;
    const std::string dir = kqz::libdb::ModuleDirectory(ServerOf(s));
    const std::string file = dir + name + kModuleExt;
    // Code that another account could have put or changed there is not run.
    if (!KqzModuleFileTrusted(dir.c_str(), file.c_str())) {
        LogText(static_cast<HLOG>(s->hLog), "Module " + file + " not loaded: not the server's own");
        return false;
    }
    char fail[256] = {};
    HMODULE h = 0;
    if (DosLoadModule(fail, sizeof fail, file.c_str(), &h) != NO_ERROR) {
        LogText(static_cast<HLOG>(s->hLog), "Module " + file + " not loaded: " + fail);
        return false;
    }
    // The entry is made only after the load succeeded, so every handle in the map is one that Take
    // and FreeAll can free.
    into[id] = Entry{name, h};
    return true;
}

namespace {

// Frees the module of an id, if one is loaded: its name, else "".
template <typename Map>
std::string Take(Map &modules, int16_t id)
{
    auto it = modules.find(id);
    if (it == modules.end())
        return {};
    // Copied before the erase, which destroys the entry. The caller needs the name to find the old
    // generation's files.
    std::string name = it->second.name;
    (void)DosFreeModule(it->second.handle);
    modules.erase(it);
    return name;
}

} // namespace

std::string LoadedModules::TakeClass(int16_t id)
{
    return Take(classes_, id);
}

std::string LoadedModules::TakeView(int16_t id)
{
    return Take(views_, id);
}

bool LoadedModules::LoadView(LS_SESSION_DATA *s, int16_t id, const std::string &name)
{
    return Load(s, views_, id, name);
}

bool LoadedModules::LoadClass(LS_SESSION_DATA *s, int16_t id, const std::string &name)
{
    return Load(s, classes_, id, name);
}

void LoadedModules::LoadValid(LS_SESSION_DATA *s)
{
    struct Pass {
        int32_t (*fetch)(LS_SESSION_DATA *, char, int16_t *, char *);
        const char *prefix;
        std::map<int16_t, Entry> *into;
    };
    // Unlike the bind list's cursor, operation 1 here only opens; rows come with operation 2, and
    // operation 3 closes.
    for (const Pass &p : {Pass{LdbFetchValidViewDllInfo, kViewPrefix, &views_},
                          Pass{LdbFetchValidClassDllInfo, kClassPrefix, &classes_}}) {
        (void)LdbCommit();
        // Rows are gathered first and loaded after the cursor is closed and the unit of work
        // committed, so no cursor stays open while modules load.
        std::vector<std::pair<int16_t, std::string>> valid;
        int32_t sql = p.fetch(s, 1, nullptr, nullptr);
        while (sql == 0) {
            int16_t id = 0;
            char name[kModuleName + 1] = {};
            sql = p.fetch(s, 2, &id, name);
            if (sql == 0 && ModuleId(Trimmed(name), p.prefix))
                valid.emplace_back(id, Trimmed(name));
        }
        (void)p.fetch(s, 3, nullptr, nullptr);
        (void)LdbCommit();
        // The result is ignored on purpose: Load logs a failure, and one bad module does not keep
        // the others from loading.
        for (const auto &[id, name] : valid)
            Load(s, *p.into, id, name);
    }
}

void LoadedModules::FreeAll()
{
    for (auto *m : {&views_, &classes_}) {
        for (auto &[id, e] : *m)
            (void)DosFreeModule(e.handle);
        m->clear();
    }
}

int DeleteStaleModules(LS_SESSION_DATA *s)
{
    namespace fs = std::filesystem;
    const fs::path dir = kqz::libdb::ModuleDirectory(ServerOf(s));
    struct Kind {
        const char *prefix;
        int32_t (*current)(LS_SESSION_DATA *, int16_t, const char *);
    };
    int deleted = 0;
    for (const Kind &k : {Kind{kClassPrefix, LdbIsClassDLLCurrent}, Kind{kViewPrefix, LdbIsViewDLLCurrent}}) {
        // Names are collected before anything is deleted, so the folder does not change under the
        // iterator.
        std::vector<std::pair<std::string, int16_t>> candidates;
        std::error_code ec;
        // With the error code, a folder that cannot be opened gives an empty loop instead of an
        // exception, and nothing is deleted.
        for (const fs::directory_entry &e : fs::directory_iterator(dir, ec)) {
            const fs::path f = e.path().filename();
            if (f.extension() != kModuleExt)
                continue;
            // A name whose id characters are not base-36 digits is no module of ours: left alone.
            if (auto id = ModuleId(f.stem().string(), k.prefix))
                candidates.emplace_back(f.stem().string(), *id);
        }
        for (const auto &[name, id] : candidates) {
            char field[kModuleName + 1] = {};
            // ModuleId accepted only names of exactly eight characters, so the copy stays inside
            // the name and the ninth byte remains the terminating zero.
            std::memcpy(field, name.data(), kModuleName);
            // Only an answer of 0 lets the files go; any other value keeps them.
            if (k.current(s, id, field) != 0)
                continue;
            std::error_code rm;
            if (!fs::remove(dir / (name + kModuleExt), rm) || rm)
                continue;
            // The bind file goes only after its module is gone. Its own removal may fail without
            // effect on the count, which is of modules.
            fs::remove(dir / (name + kBindExt), rm);
            LogText(static_cast<HLOG>(s->hLog), "Stale module " + name + " deleted");
            ++deleted;
        }
    }
    return deleted;
}

} // namespace kqz::lljb
