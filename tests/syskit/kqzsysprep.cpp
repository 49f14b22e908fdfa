// kqzsysprep: the test kit's whole system for a script.
//
//   kqzsysprep run PARENT COMMAND [ARGUMENT...]
//
// Starts the system of the test kit (isolator, library server LIBSYS with its
// children, object server NET.OBJSYS with its family) on SQLite under a fresh
// root made in the folder PARENT, runs COMMAND with KQZROOT naming that root
// and KQZ_INIT_ADMIN_PASSWORD the administrator's random password, then stops
// everything and removes the root. Its exit code is the command's (125 when
// the system did not start, 126 when the command could not be run).
#include "syskit.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char **argv)
{
    if (argc < 4 || std::strcmp(argv[1], "run") != 0) {
        std::fprintf(stderr, "usage: %s run PARENT COMMAND [ARGUMENT...]\n", argv[0]);
        return 2;
    }
    kqz::syskit::Options options;
    options.parent = argv[2];
    kqz::syskit::System system;
    std::string why;
    if (!system.Start(options, &why)) {
        std::fprintf(stderr, "kqzsysprep: the system did not start: %s\n%s", why.c_str(), system.Logs().c_str());
        return 125;
    }
    std::printf("kqzsysprep: library server %s and object server %s up under %s\n", kqz::syskit::kLibrary,
                kqz::syskit::kObjEndpoint, system.root().c_str());
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("KQZ_INIT_ADMIN_PASSWORD", system.adminPassword().c_str(), 1);
        execvp(argv[3], argv + 3);
        _exit(126);
    }
    int status = 0;
    const int code = pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : 126;
    if (code != 0)
        std::fprintf(stderr, "%s", system.Logs().c_str());
    system.Stop();
    return code;
}
