// What the benchmarks of the client interface share: the backends they run
// on, the test kit's system started with its failure printed, and a session of the interface that the
// administrator logs on to as a C program would and that is logged off at its
// end.
#ifndef KQZ_BENCHAPI_H
#define KQZ_BENCHAPI_H

#include "syskit.h"

#include "kqzapi.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace kqz::bench {

// Starts the kit's system; false, with the reason printed at the indent,
// when it did not start.
inline bool StartSystem(kqz::syskit::System &system, const kqz::syskit::Options &options, const char *indent)
{
    std::string why;
    if (system.Start(options, &why))
        return true;
    std::printf("%sthe system did not start: %s\n", indent, why.c_str());
    return false;
}

// Starts the kit's system and its request daemon with -s (every client request served at
// once, as the client benchmarks measure it); false, with the reason printed, when either did not.
inline bool StartSystemServing(kqz::syskit::System &system, const kqz::syskit::Options &options, const char *indent)
{
    if (!StartSystem(system, options, indent))
        return false;
    if (system.StartDaemon({"-s"}) > 0)
        return true;
    std::printf("%sthe request daemon did not start with -s\n%s", indent, system.Logs().c_str());
    return false;
}

// Runs a benchmark's figures on SQLite unless only PostgreSQL is wanted, and
// on PostgreSQL when KQZ_TEST_PG names a server.
inline void ForEachBackend(bool sqlite, const std::function<void(const char *name, const std::string &pg)> &run)
{
    if (sqlite)
        run("SQLite", "");
    if (const char *pg = std::getenv("KQZ_TEST_PG"); pg && *pg)
        run("PostgreSQL", pg);
    else
        std::printf("  PostgreSQL: KQZ_TEST_PG not set, not measured\n");
}

// How a figure's goal came out, as the tables print it.
inline const char *Met(bool met)
{
    return met ? "met" : "missed";
}

// A session of the client interface under an application's name.
class ApiSession {
public:
    explicit ApiSession(const char *application) : application_(application) {}
    ApiSession(const ApiSession &) = delete;
    ApiSession &operator=(const ApiSession &) = delete;
    ~ApiSession() { Logoff(); }
    // 0 or the logon's code; the logon's information block goes back at once.
    LONG Logon(const char *password, ULONG fSession = 0)
    {
        RCSTRUCT rc{};
        const LONG code = ZarUdiLogon(kqz::syskit::kLibrary, application_, kqz::syskit::kAdmin, password, nullptr,
                                      nullptr, nullptr, fSession, nullptr, &rc);
        if (code != 0)
            return code;
        handle_ = reinterpret_cast<SIMSESSION *>(rc.ulParam1);
        if (rc.ulParam2)
            Free(rc.ulParam2);
        return handle_ ? 0 : -1;
    }
    // 0 or the logoff's code, which goes to the standard error as well.
    LONG Logoff()
    {
        if (!handle_)
            return 0;
        RCSTRUCT rc{};
        const LONG code = ZarUdiLogoff(handle_, nullptr, &rc);
        handle_ = nullptr;
        if (code != 0)
            std::fprintf(stderr, "%s: ZarUdiLogoff %ld, extended %lu/%lu\n", application_, static_cast<long>(code),
                         static_cast<unsigned long>(rc.ulExtRC), static_cast<unsigned long>(rc.ulExtReason));
        return code;
    }
    // Gives a block that a call handed out back.
    void Free(uintptr_t block) const
    {
        RCSTRUCT rc{};
        (void)ZarUdiFree(handle_, reinterpret_cast<void *>(block), &rc);
    }
    SIMSESSION *handle() const { return handle_; }

private:
    const char *application_;
    SIMSESSION *handle_ = nullptr;
};

} // namespace kqz::bench

#endif
