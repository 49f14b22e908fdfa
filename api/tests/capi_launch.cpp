// Starts the real system of the test kit on one database backend and runs a
// C program against it: the program's exit code, 77 (skipped) for
// PostgreSQL without KQZ_TEST_PG. The program gets the library's name as its
// first argument and the administrator's password in its environment.
#include "syskit.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace {

constexpr int kSkipped = 77;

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

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::cerr << "usage: capi_launch sqlite|pg PROGRAM\n";
        return 2;
    }
    kqz::syskit::Options options;
    options.objectServer = false;
    options.indexClass = false;
    // One child processor: a logoff that another child serves than the logon
    // now and then finds the user not logged on.
    options.processors = 1;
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
    const int rc = RunCProgram(argv[2]);
    ::unsetenv("KQZ_CAPI_PASSWORD");
    if (rc != 0)
        std::cerr << system.Logs();
    system.Stop();
    return rc;
}
