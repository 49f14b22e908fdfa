/*
 * The storage-management server of an object server as the walks, the
 * screenshots, the script driver and the benchmarks start it: the users its
 * logons name made patrons of the object server's database, the server
 * started with its product box answered, and the wait until it answers a
 * logon.
 */
#ifndef KQZ_SA_SMS_SERVER_H
#define KQZ_SA_SMS_SERVER_H

#include "kqzlbdb.h"
#include "kqzlbsms.h"
#include "kqzsms.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char **environ;

namespace kqz::sa::sms {

// A storage-management patron: user id and password.
using Patron = std::pair<std::string, std::string>;
// A patron is kept per library server (its key): each one made here stands
// for a library server of its own, past those of an installation.
inline constexpr int16_t kFirstPatronServer = 100;

// The users made patrons of the object server's database (the database as
// this process's settings find it), on a thread of their own as the
// database layer wants: empty, or what failed. The storage-management
// interface sends user id and password upper-cased, so they are kept so.
inline std::string AddPatrons(const char *objServer, const std::vector<Patron> &patrons)
{
    std::string failed;
    std::thread([&] {
        if (LbsStartUsingDB(objServer, "NULL", "NULL") != 0) {
            failed = std::string("the object database of ") + objServer + " cannot be used";
            return;
        }
        int16_t server = kFirstPatronServer;
        for (const auto &[user, password] : patrons) {
            SMS_LOGON l{};
            l.sLibServerID = server++;
            std::snprintf(l.szUserID, sizeof l.szUserID, "%s", user.c_str());
            std::snprintf(l.szPassword, sizeof l.szPassword, "%s", password.c_str());
            for (char *c : {l.szUserID, l.szPassword})
                for (; *c; ++c)
                    *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
            const int16_t rc = LbsInsertLibPatron(&l);
            explicit_bzero(l.szPassword, sizeof l.szPassword);
            if (rc != 0 && failed.empty())
                failed = "the storage-management patron " + user + " was not stored (" + std::to_string(rc) + ")";
        }
        if (LbsCommitUnitOfWork() != 0 && failed.empty())
            failed = "the patrons were not committed";
        (void)LbsStopUsingDB();
    }).join();
    return failed;
}

// The storage-management server of objServer started with its product box
// answered: its process, or -1.
inline pid_t StartServer(const std::string &program, const char *objServer, const char *objConfig)
{
    std::vector<std::string> args{program, objServer, objConfig};
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    setenv("KQZBOXANSWERS", "112=OK", 1);
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        pid = -1;
    unsetenv("KQZBOXANSWERS");
    return pid;
}

// Logs on as user until the server answers or bound has passed: the last
// logon's code, the session in *session when it is 0.
inline LONG LogOnWhenUp(const std::string &user, const std::string &password, const char *objServer,
                        std::chrono::milliseconds bound, SMSSESSION **session)
{
    const auto end = std::chrono::steady_clock::now() + bound;
    RCSTRUCT rc{};
    LONG r;
    while ((r = Qx3SMSLogonDAZE(user.c_str(), password.c_str(), objServer, session, &rc)) == SMSA_RC_ISOLATOR &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return r;
}

// Every entity of a type as the server holds it, each copied out of the reply.
template <class T>
std::vector<T> Entities(SMSSESSION *s, ULONG type)
{
    RCSTRUCT rc{};
    std::vector<T> out;
    if (Qx3SMSQueryEntityInfo(s, type, nullptr, SMSA_COUNT_ALL, 0, nullptr, &rc) == 0) {
        const auto *e = reinterpret_cast<const T *>(rc.ulParam1);
        for (uintptr_t i = 0; e && i < rc.ulParam2; ++i)
            out.push_back(e[i]);
        RCSTRUCT freed{};
        Qx3SMSFreeEntityInfo(reinterpret_cast<void *>(rc.ulParam1), type, &freed);
    }
    return out;
}

// The server ended, its window without a question (it keeps nothing of a run).
inline void StopServer(pid_t *pid)
{
    if (*pid > 0) {
        kill(*pid, SIGKILL);
        (void)waitpid(*pid, nullptr, 0);
    }
    *pid = -1;
}

} // namespace kqz::sa::sms

#endif
