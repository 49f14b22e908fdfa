// The jobber's own calls, shared by the program and its tests: the bind list,
// the generated modules it keeps loaded and the clean-up of stale module
// files, the refresh of stale catalogue tables, and who may hand it jobs.
#ifndef KQZ_LLJB_H
#define KQZ_LLJB_H

#include "kqzllcm.h"
#include "kqzllses.h"
#include "kqztrace.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace kqz::lljb {

constexpr const char *kSource = "KQZPLLJB";
constexpr const char *kName = "JOBBER";

// Codes of the jobber's reports.
constexpr APIRET kRcNoArgument = 7499, kRcExit = 7456, kRcStorage = 7500, kRcLog = 7501, kRcConnect = 7502,
                 kRcDistInit = 7503, kRcConsumer = 7504, kRcEndpoint = 7506, kRcOwnClient = 7507, kRcDatabase = 7508,
                 kRcStartSend = 7509, kRcStartReceive = 7510, kRcStartAnswer = 7511, kRcEndDistInit = 7513,
                 kRcNoControl = 7514, kRcEndErrors = 7515, kRcJobReceive = 7516, kRcUnknownJob = 7517,
                 kRcInternal = 7474, kRcTableBusy = 7437, kRcFileCreate = 7350, kRcFileWrite = 7351,
                 kRcNamesCursor = 7670;
// Events to the consumer: ready for a job, and the stop job taken.
constexpr uint16_t kEvJobberReady = 10045, kEvJobberStopping = 10046;
// The stop job, and the end message's codes.
constexpr uint16_t kJobStop = 10006, kEvStopped = 10006, kEvFailed = 10001;

// A problem report of the jobber (severity 2).
void Report(ULONG msg, ULONG secondary, LS_SESSION_DATA *s, ULONG line, const std::string &a = {},
            const std::string &b = {}, const std::string &c = {}, const std::string &d = {});
void LogText(HLOG log, const std::string &text);

// ---- Generated modules ---------------------------------------------------------------

// A module name "KQZA" or "KQZV", three base-36 digits of the class or view id
// ("0"-"9", "A"-"Z") and one generation character: the id, or none when the
// name is not such a name of that prefix.
std::optional<int16_t> ModuleId(const std::string &name, const char *prefix);

// Writes BIND/<server>.BSP: the server's own packages, then the bind file of
// every valid attribute-table module and then of every valid view module. 0,
// 7350, 7351 or 7670 (reported).
APIRET RewriteBindList(LS_SESSION_DATA *s);

// The generated modules this process keeps loaded, by class and by view.
class LoadedModules {
public:
    LoadedModules() = default;
    ~LoadedModules() { FreeAll(); }
    LoadedModules(const LoadedModules &) = delete;
    LoadedModules &operator=(const LoadedModules &) = delete;
    // Loads every valid view module and attribute-table module that is not
    // loaded yet (an id already loaded keeps its module).
    void LoadValid(LS_SESSION_DATA *s);
    void FreeAll();
    bool HasView(int16_t id) const { return views_.count(id) != 0; }
    bool HasClass(int16_t id) const { return classes_.count(id) != 0; }
    // Frees the class's module, if one is loaded: its name, else "".
    std::string TakeClass(int16_t id);
    // Loads a module just built for a class: whether it loaded.
    bool LoadClass(LS_SESSION_DATA *s, int16_t id, const std::string &name);
    // The same for the module of a view.
    std::string TakeView(int16_t id);
    bool LoadView(LS_SESSION_DATA *s, int16_t id, const std::string &name);

private:
    struct Entry {
        std::string name;
        HMODULE handle = 0;
    };
    bool Load(LS_SESSION_DATA *s, std::map<int16_t, Entry> &into, int16_t id, const std::string &name);
    std::map<int16_t, Entry> views_, classes_;
};

// Deletes every module file of the server's module folder whose class or view
// no longer names it, with its bind file. The number of modules deleted.
int DeleteStaleModules(LS_SESSION_DATA *s);

// ---- Table refresh ------------------------------------------------------------------

// Reloads stale catalogue tables on a thread of its own with its own database
// connection: it looks every checkMs whether a table it can load is stale,
// then waits delayMs (work that made it stale may still be going on) and
// reloads those still stale. The active-user and control tables are never
// reloaded. Stop() ends the thread and waits for it.
class TableRefresher {
public:
    TableRefresher(const LS_SESSION_DATA &block, HLOG log, uint32_t checkMs, uint32_t delayMs);
    ~TableRefresher() { Stop(); }
    TableRefresher(const TableRefresher &) = delete;
    TableRefresher &operator=(const TableRefresher &) = delete;
    void Start();
    void Stop();

private:
    void Run();
    // Waits ms unless stopped first: false when stopped.
    bool Wait(uint32_t ms);
    LS_SESSION_DATA block_;
    HLOG log_;
    uint32_t checkMs_, delayMs_;
    std::mutex mu_;
    std::condition_variable cv_;
    bool stop_ = false;
    std::thread thread_;
};
// The refresh intervals: the settings KQZREFRESHCHECK and KQZREFRESHDELAY
// (milliseconds, 10 to 86400000), else 600000 and 3600000.
uint32_t RefreshCheckMs();
uint32_t RefreshDelayMs();

// ---- Jobs -------------------------------------------------------------------------

// Whether the partner of a session this process serves is a process of this
// server: the jobber itself, the program that started it, or another process
// that program started (a child processor).
bool FromServerProcess(HISO from);

} // namespace kqz::lljb

#endif
