// The parts of a benchmark that runs the test mounter: a fresh root on SQLite
// and the mounter started in it. Both sides of a comparison start the same
// way, so that a difference in their figures comes from what they measure.
// The includer defines KQZ_BENCH_MOUNTER, the test mounter's path.
#ifndef KQZ_BENCHMOUNTER_H
#define KQZ_BENCHMOUNTER_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace kqz::benchmounter {

// Makes a fresh root from a mkdtemp template, names it in KQZROOT and keeps the
// object servers' databases on SQLite; "" when it cannot be made.
inline std::string FreshRoot(std::string pattern)
{
    const char *dir = mkdtemp(pattern.data());
    if (!dir)
        return {};
    setenv("KQZROOT", dir, 1);
    unsetenv("KQZ_OBJDB_PG");
    unsetenv("KQZ_OBJDB_SCHEMA");
    return dir;
}

// Waits until the mounter's notes say its start-up's answer; -1 when it ends
// or stays silent first.
inline int MounterStarted(const std::string &notes, pid_t pid)
{
    for (int i = 0; i < 3000; ++i) {
        std::ifstream in(notes);
        std::string word;
        int rc = -1;
        if (in >> word >> rc && word == "init")
            return rc;
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            break;
        usleep(10000);
    }
    return -1;
}

// Starts the test mounter of server on database, its notes in the root, and
// waits for its start-up: its pid, with the start-up's answer in *rc.
inline pid_t StartMounter(const std::string &root, const char *server, const char *database, int *rc)
{
    const std::string notes = root + "/notes";
    const pid_t mounter = fork();
    if (mounter == 0) {
        execl(KQZ_BENCH_MOUNTER, KQZ_BENCH_MOUNTER, server, database, notes.c_str(), nullptr);
        _exit(127);
    }
    *rc = mounter < 0 ? -1 : MounterStarted(notes, mounter);
    return mounter;
}

} // namespace kqz::benchmounter

#endif
