// Starts the real system of the test kit on one database backend and runs a
// C program against it: the program's exit code, 77 (skipped) for
// PostgreSQL without KQZ_TEST_PG. The program gets the library's name as its
// first argument and the administrator's password in its environment.
//
// With "documents" after the program the system holds an object server and
// the kit's index class as well, and a second user is defined through the
// library client; the program finds that user's name and password, and the
// object server's staging folder, in its environment too (never on its
// command line).
//
// With "interchange" after the program a second library runs beside the
// first, under the same root and on the same backend, each with its own
// object server and neither with the kit's index class; the program gets
// the second library's name as its second argument and its
// administrator's password in KQZ_CAPI_LIBRARY2_PASSWORD.
//
// With "storage" after the program the system holds the object server's
// database, whose patrons name an administrator with a random password; the
// object server itself is stopped (volumes change only then) and its
// storage-management server runs. The program finds the server's name and
// the administrator's user id and password in its environment; an argument
// after "storage" is handed to it after the library's name.
#include "syskit.h"

#include "kqz/kqzroot.h"
#include "kqzlbco.h"
#include "kqzlbdb.h"
#include "kqzlbsms.h"
#include "kqzlc.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kSkipped = 77;
// The second user of the document program, and what the library gives it:
// the ordinary user's privileges, the access list every new item takes, the
// kit's object server and collection.
constexpr const char *kSecondUser = "CAPIUSER";
constexpr const char *kSecondPrivileges = "USERPRIVS";
constexpr const char *kSecondAccessList = "ALLPRIVILEGESACL";
constexpr uint16_t kPatronAdd = 0;
// A password has at most eight characters.
constexpr size_t kPasswordLength = 8;

int RunCProgram(const char *program, const char *argument = nullptr)
{
    const pid_t pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        execl(program, program, kqz::syskit::kLibrary, argument, static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

// Defines the second user in a library-client session of the administrator:
// empty, or what went wrong.
std::string DefineSecondUser(const kqz::syskit::System &system, const std::string &password)
{
    PLIBSESSION lib = nullptr;
    if (const uint16_t rc = LibStartSession("", "", "", "", 0, 0, &lib, 0); rc != 0)
        return "LibStartSession " + std::to_string(rc);
    std::string why;
    uint16_t rc = LibChooseLibrary(lib, kqz::syskit::kLibrary, "CAPIDOCS", kqz::syskit::kAdmin,
                                   system.adminPassword().c_str(), 0, nullptr, 0, nullptr, nullptr);
    if (rc == 0)
        rc = LibConnectLibrary(lib, LC_CONNECT_PRIORITY);
    if (rc == 0)
        rc = LibDefinePatron(lib, kPatronAdd, 0, 0, 0, kSecondUser, kSecondUser, password.c_str(), kSecondPrivileges,
                             kSecondAccessList, kSecondUser, 0, 0, kqz::syskit::kObjEndpoint, kqz::syskit::kCollection);
    if (rc == 0)
        rc = LibEndTransaction(lib, LC_END_COMMIT);
    ULONG request = 0;
    if (rc == 0)
        rc = LibEndRequest(lib, 0, 0, 0, 0, LC_REPLY_MODE_RELEASE, 0, 0, &request);
    LSTELEMHANDLE *response = nullptr;
    if (rc == 0)
        rc = LibGetResponse(lib, request, LC_RESPONSE_WAIT_MS, &response);
    if (rc != 0)
        why = "the library client: " + std::to_string(rc);
    // Every reply of the request (the connect's, the definition's, the
    // commit's) must be a good one.
    for (int16_t i = 0; response && why.empty(); ++i) {
        uint16_t code = 0;
        int32_t library = 0, sql = 0, os = 0, cache = 0, iso = 0;
        if (LibGetReplyInfo(response, i, &code, &library, &sql, &os, &cache, &iso, nullptr, nullptr) != 0)
            break;
        if (library != 0)
            why = "reply " + std::to_string(i) + " to the user's definition: library code " + std::to_string(library) +
                  ", database code " + std::to_string(sql);
    }
    if (response)
        (void)LibFreeItemPart(lib, LIB_PART_FREE_FORCE, response);
    (void)LibDisconnectLibrary(lib);
    (void)LibEndSession(lib);
    return why;
}

// ---- The storage-management server -------------------------------------------------

constexpr const char *kSmsAdmin = "SMSADMIN";
constexpr const char *kSmsEndpoint = "OBJSYSADMIN";
// A patron's password has at most eight characters.
constexpr size_t kSmsPasswordLength = 8;
constexpr int kSmsUpSeconds = 120, kSmsDownSeconds = 60;

// Starts a program of the build with these arguments, its output going to a
// log of the root's LOG folder: its process id, or -1.
pid_t StartProgram(const char *name, const std::vector<std::string> &args, const std::string &log)
{
    char path[1024];
    if (KqzFindRootFile("BIN", name, path, sizeof path) != NO_ERROR)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            dup2(fd, 1);
            dup2(fd, 2);
            close(fd);
        }
        std::vector<char *> argv{path};
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(path, argv.data());
        _exit(127);
    }
    return pid;
}

// Waits for a child at most this long: its exit status, -1 when it did not end.
int WaitBounded(pid_t pid, int seconds)
{
    for (int tick = 0; tick < seconds * 10; ++tick) {
        int status = 0;
        const pid_t got = waitpid(pid, &status, WNOHANG);
        if (got == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (got < 0)
            return -1;
        usleep(100000);
    }
    return -1;
}

int RunProgram(const char *name, const std::vector<std::string> &args, const std::string &log)
{
    const pid_t pid = StartProgram(name, args, log);
    return pid > 0 ? WaitBounded(pid, kSmsDownSeconds) : -1;
}

// The object server's database learns the administrator as a patron: empty, or
// what went wrong. The database is used on a thread of its own.
std::string DefineSmsAdministrator(const std::string &password)
{
    std::string failed;
    std::thread([&] {
        SMS_LOGON l{};
        std::snprintf(l.szUserID, sizeof l.szUserID, "%s", kSmsAdmin);
        std::snprintf(l.szPassword, sizeof l.szPassword, "%s", password.c_str());
        if (LbsStartUsingDB(kqz::syskit::kObjServer, "NULL", "NULL") != 0)
            failed = "the object database cannot be used";
        else if (LbsInsertLibPatron(&l) != 0 || LbsCommitUnitOfWork() != 0)
            failed = "the administrator was not stored";
        (void)LbsStopUsingDB();
    }).join();
    return failed;
}

// Stops the object server and starts its storage-management server, waiting
// until its endpoint takes sessions: the server's process id, or -1 with *why.
pid_t StartStorageManagement(const kqz::syskit::System &system, const std::string &password, std::string *why)
{
    if (*why = DefineSmsAdministrator(password); !why->empty())
        return -1;
    const std::string logs = system.root() + "/LOG/";
    if (RunProgram("OBJKILL", {kqz::syskit::kObjServer}, logs + "OBJKILL.sms.log") != 0 ||
        WaitBounded(system.monitorPid(), kSmsDownSeconds) < 0) {
        *why = "the object server did not stop";
        return -1;
    }
    ::setenv("KQZBOXANSWERS", "112=OK", 1);
    const pid_t server =
        StartProgram("KQZSMSRV", {kqz::syskit::kObjServer, kqz::syskit::kObjConfig}, logs + "KQZSMSRV.log");
    ::unsetenv("KQZBOXANSWERS");
    // The endpoint is there once a session to it opens as the interface opens its own.
    ISOCONNECTION *conn = nullptr;
    if (server > 0 && LbsIsoConnect("CAPIPROBE", &conn) == 0) {
        bool up = false;
        for (int tick = 0; !up && tick < kSmsUpSeconds * 10; ++tick) {
            ISOSESSION *session = nullptr;
            up = LbsIsoInitClient(kSmsEndpoint, conn, &session) == 0;
            if (up)
                (void)LbsIsoEndClient(conn, session);
            else if (waitpid(server, nullptr, WNOHANG) == server)
                break;
            else
                usleep(100000);
        }
        (void)LbsIsoDisconnect(conn);
        if (up)
            return server;
    }
    *why = "the storage-management server did not come up";
    if (server > 0 && kill(server, SIGKILL) == 0)
        (void)waitpid(server, nullptr, 0);
    return -1;
}

// Ends the storage-management server as an administrator would, or kills it.
void StopStorageManagement(const kqz::syskit::System &system, pid_t server)
{
    (void)RunProgram("OBJKILL", {kSmsEndpoint}, system.root() + "/LOG/OBJKILL.sms.log");
    if (WaitBounded(server, kSmsDownSeconds) < 0 && kill(server, SIGKILL) == 0)
        (void)waitpid(server, nullptr, 0);
}

} // namespace

int main(int argc, char **argv)
{
    const std::string mode = argc >= 4 ? argv[3] : "";
    const bool documents = mode == "documents";
    const bool storage = mode == "storage";
    const bool interchange = mode == "interchange";
    if (argc != 3 && !(argc == 4 && (documents || interchange)) && !(storage && argc <= 5)) {
        std::cerr << "usage: capi_launch sqlite|pg PROGRAM [documents | interchange | storage [ARGUMENT]]\n";
        return 2;
    }
    kqz::syskit::Options options;
    options.objectServer = documents || storage || interchange;
    options.indexClass = documents;
    // One child processor: a logoff that another child serves than the logon
    // now and then finds the user not logged on. The document program keeps a
    // transaction's conversation beside its calls' and a second user's.
    options.processors = documents || interchange ? 3 : 1;
    // The program's outcome is known before the systems stop.
    options.killAtStop = true;
    if (std::string(argv[1]) == "pg") {
        const char *pg = std::getenv("KQZ_TEST_PG");
        if (!pg || !*pg) {
            std::cout << "KQZ_TEST_PG not set: no PostgreSQL server\n";
            return kSkipped;
        }
        options.pg = pg;
    }
    kqz::syskit::System system;
    std::string why;
    if (!system.Start(options, &why)) {
        std::cerr << why << "\n" << system.Logs();
        return 1;
    }
    ::setenv("KQZ_CAPI_PASSWORD", system.adminPassword().c_str(), 1);
    // Declared after the first system, so that it stops before it.
    kqz::syskit::System second;
    if (interchange) {
        kqz::syskit::Options beside = options;
        beside.beside = system.root();
        if (!second.Start(beside, &why)) {
            std::cerr << why << "\n" << second.Logs();
            return 1;
        }
        ::setenv("KQZ_CAPI_LIBRARY2_PASSWORD", second.adminPassword().c_str(), 1);
    }
    if (documents) {
        const std::string password = kqz::syskit::RandomText(kPasswordLength);
        if (const std::string failed = DefineSecondUser(system, password); !failed.empty()) {
            std::cerr << "the second user was not defined: " << failed << "\n" << system.Logs();
            return 1;
        }
        ::setenv("KQZ_CAPI_USER2", kSecondUser, 1);
        ::setenv("KQZ_CAPI_USER2_PASSWORD", password.c_str(), 1);
        ::setenv("KQZ_CAPI_STAGING", system.StagingDir().c_str(), 1);
    }
    pid_t smsServer = -1;
    if (storage) {
        const std::string password = kqz::syskit::RandomText(kSmsPasswordLength);
        if (smsServer = StartStorageManagement(system, password, &why); smsServer < 0) {
            std::cerr << why << "\n" << system.Logs();
            return 1;
        }
        ::setenv("KQZ_CAPI_SMS_SERVER", kqz::syskit::kObjServer, 1);
        ::setenv("KQZ_CAPI_SMS_USER", kSmsAdmin, 1);
        ::setenv("KQZ_CAPI_SMS_PASSWORD", password.c_str(), 1);
    }
    const int rc = RunCProgram(argv[2], storage && argc == 5 ? argv[4]
                                        : interchange        ? kqz::syskit::kSecondLibrary.library
                                                             : nullptr);
    for (const char *v :
         {"KQZ_CAPI_PASSWORD", "KQZ_CAPI_LIBRARY2_PASSWORD", "KQZ_CAPI_USER2", "KQZ_CAPI_USER2_PASSWORD",
          "KQZ_CAPI_STAGING", "KQZ_CAPI_SMS_SERVER", "KQZ_CAPI_SMS_USER", "KQZ_CAPI_SMS_PASSWORD"})
        ::unsetenv(v);
    if (smsServer > 0)
        StopStorageManagement(system, smsServer);
    if (rc != 0)
        std::cerr << system.Logs();
    second.Stop();
    system.Stop();
    return rc;
}
