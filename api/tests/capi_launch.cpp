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
#include "syskit.h"

#include "kqzlc.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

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

int RunCProgram(const char *program)
{
    const pid_t pid = fork();
    if (pid < 0)
        return 1;
    if (pid == 0) {
        execl(program, program, kqz::syskit::kLibrary, static_cast<char *>(nullptr));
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

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3 && !(argc == 4 && std::string(argv[3]) == "documents")) {
        std::cerr << "usage: capi_launch sqlite|pg PROGRAM [documents]\n";
        return 2;
    }
    const bool documents = argc == 4;
    kqz::syskit::Options options;
    options.objectServer = documents;
    options.indexClass = documents;
    // One child processor: a logoff that another child serves than the logon
    // now and then finds the user not logged on. The document program keeps a
    // transaction's conversation beside its calls' and a second user's.
    options.processors = documents ? 3 : 1;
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
    const int rc = RunCProgram(argv[2]);
    for (const char *v : {"KQZ_CAPI_PASSWORD", "KQZ_CAPI_USER2", "KQZ_CAPI_USER2_PASSWORD", "KQZ_CAPI_STAGING"})
        ::unsetenv(v);
    if (rc != 0)
        std::cerr << system.Logs();
    system.Stop();
    return rc;
}
