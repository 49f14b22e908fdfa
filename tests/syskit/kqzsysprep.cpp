// kqzsysprep: the test kit's whole system, and its workstation roots, for a
// script.
//
//   kqzsysprep run [--public-logon] PARENT COMMAND [ARGUMENT...]
//
// Starts the system of the test kit (isolator, library server LIBSYS with its
// children, object server NET.OBJSYS with its family, configuration server
// KQZOCSVR and name server KQZONSVR) on SQLite under a fresh root made in the
// folder PARENT, runs COMMAND with KQZROOT naming that root,
// KQZ_INIT_ADMIN_PASSWORD the
// administrator's random password and KQZ_INIT_PUBLIC_PASSWORD the public
// patron's, then stops everything and removes the root. With --public-logon
// the public patron holds the ordinary users' privileges, so that it logs on
// through the client interface.
//
//   kqzsysprep workstation PARENT COMMAND [ARGUMENT...]
//
// Within such a command: makes a workstation root in PARENT beside the
// system whose root KQZROOT names (its isolator reaches the system's servers
// over TCP on loopback), runs COMMAND with KQZROOT naming the workstation's
// root, then stops what runs under it and removes it.
//
// The exit code is the command's (125 when the system or the workstation did
// not start, 126 when the command could not be run).
#include "syskit.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Runs the command with its settings on top of this process's: its exit code.
int RunCommand(char **argv, const std::vector<std::string> &env)
{
    const pid_t pid = fork();
    if (pid == 0) {
        for (const std::string &e : env) {
            const size_t eq = e.find('=');
            setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        execvp(argv[0], argv);
        _exit(126);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) ? WEXITSTATUS(status) : 126;
}

int RunSystem(const char *parent, char **command, bool publicLogon)
{
    kqz::syskit::Options options;
    options.parent = parent;
    options.publicMayLogOn = publicLogon;
    kqz::syskit::System system;
    std::string why;
    if (!system.Start(options, &why)) {
        std::fprintf(stderr, "kqzsysprep: the system did not start: %s\n%s", why.c_str(), system.Logs().c_str());
        return 125;
    }
    std::printf("kqzsysprep: library server %s, object server %s and configuration server %s up under %s\n",
                kqz::syskit::kLibrary, kqz::syskit::kObjEndpoint, kqz::syskit::kConfigServer, system.root().c_str());
    std::fflush(stdout);
    const int code = RunCommand(command, {"KQZ_INIT_ADMIN_PASSWORD=" + system.adminPassword(),
                                          "KQZ_INIT_PUBLIC_PASSWORD=" + system.publicPassword()});
    if (code != 0)
        std::fprintf(stderr, "%s", system.Logs().c_str());
    system.Stop();
    return code;
}

int RunWorkstation(const char *parent, char **command)
{
    const char *systemRoot = std::getenv("KQZROOT");
    if (!systemRoot || !*systemRoot) {
        std::fprintf(stderr, "kqzsysprep: KQZROOT names no system to stand beside\n");
        return 125;
    }
    kqz::syskit::Workstation ws;
    std::string why;
    if (!ws.Start(systemRoot, &why, parent)) {
        std::fprintf(stderr, "kqzsysprep: the workstation did not start: %s\n%s", why.c_str(), ws.Logs().c_str());
        return 125;
    }
    const int code = RunCommand(command, ws.Environment());
    if (code != 0)
        std::fprintf(stderr, "%s", ws.Logs().c_str());
    ws.Stop();
    return code;
}

} // namespace

int main(int argc, char **argv)
{
    const bool publicLogon = argc >= 3 && std::strcmp(argv[2], "--public-logon") == 0;
    const int first = publicLogon ? 3 : 2; // PARENT
    const bool run = argc >= first + 2 && std::strcmp(argv[1], "run") == 0;
    const bool workstation = argc >= 4 && !publicLogon && std::strcmp(argv[1], "workstation") == 0;
    if (!run && !workstation) {
        std::fprintf(stderr,
                     "usage: %s run [--public-logon] PARENT COMMAND [ARGUMENT...]\n"
                     "       %s workstation PARENT COMMAND [ARGUMENT...]\n",
                     argv[0], argv[0]);
        return 2;
    }
    return run ? RunSystem(argv[first], argv + first + 1, publicLogon) : RunWorkstation(argv[2], argv + 3);
}
