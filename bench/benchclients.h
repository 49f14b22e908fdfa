// Client processes of a benchmark that count rounds for a fixed time: each is
// this program again, started as "NAME client ARGS...", says "ready", starts
// on a go byte and ends with "DONE FAILED". The password reaches the clients
// in their environment, never on a command line. MeasureClients is the
// measuring process's side, CountRounds the client's. A run that counts its
// work (benchcounts.h) gets the counts of the clients' window.
#ifndef KQZ_BENCHCLIENTS_H
#define KQZ_BENCHCLIENTS_H

#include "benchcounts.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace kqz::bench {

// Rounds per second of n clients over at least seconds; -1 when one did not
// get ready. *failures: the rounds the clients counted as failed. *work, when
// given: the work counted from the go byte until every client reported, and
// the rounds (done and failed) of that window.
inline double MeasureClients(const char *name, const std::vector<std::string> &args, int n, double seconds,
                             const char *passwordSetting, const std::string &password, long *failures,
                             WorkWindow *work = nullptr)
{
    struct Child {
        pid_t pid = -1;
        int to = -1;
        FILE *from = nullptr;
    };
    setenv(passwordSetting, password.c_str(), 1);
    std::vector<const char *> argv{name, "client"};
    for (const std::string &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    std::vector<Child> children;
    for (int i = 0; i < n; ++i) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            return -1;
        Child c;
        c.pid = fork();
        if (c.pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execv("/proc/self/exe", const_cast<char *const *>(argv.data()));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        c.to = in[1];
        c.from = fdopen(out[0], "r");
        children.push_back(c);
    }
    bool ready = true;
    for (Child &c : children) {
        char line[64] = {};
        ready = ready && std::fgets(line, sizeof line, c.from) && std::strncmp(line, "ready", 5) == 0;
    }
    unsetenv(passwordSetting);
    kqz::counters::Snapshot before{};
    const bool counting = work && ReadWork(&before);
    const auto t0 = std::chrono::steady_clock::now();
    // The go byte; a client that is not told to go ends at its input's end.
    for (Child &c : children) {
        if (ready && write(c.to, "g", 1) != 1)
            ready = false;
        close(c.to);
    }
    long done = 0;
    *failures = 0;
    // Every client's report first, then their ends: the window's counts are of
    // the rounds, not of the log-offs after them.
    for (Child &c : children) {
        long d = 0, f = 0;
        if (ready && std::fscanf(c.from, "%ld %ld", &d, &f) == 2) {
            done += d;
            *failures += f;
        }
    }
    if (counting && ready)
        EndWork(before, done + *failures, work);
    for (Child &c : children) {
        std::fclose(c.from);
        int status = 0;
        (void)waitpid(c.pid, &status, 0);
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return ready ? static_cast<double>(done) / std::max(elapsed, seconds) : -1;
}

// The client's side, once it is prepared: says "ready", waits for the go byte
// on its standard input, runs rounds for the seconds given and prints
// "done failed". False when no go byte came.
inline bool CountRounds(double seconds, const std::function<bool()> &round, long *done, long *failed)
{
    std::printf("ready\n");
    std::fflush(stdout);
    char go = 0;
    if (read(0, &go, 1) != 1)
        return false;
    *done = 0;
    *failed = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end)
        round() ? ++*done : ++*failed;
    std::printf("%ld %ld\n", *done, *failed);
    std::fflush(stdout);
    return true;
}

// The lines of a file that are not empty.
inline std::vector<std::string> ReadLines(const std::string &path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            lines.push_back(line);
    return lines;
}

// A share of a list for one of n clients: the client claims the first free
// slot beside the list (a file made exclusively) and takes every n-th entry
// from there, so that no two clients work on the same entry at once. The
// slots of a list are claimed once: a later measurement of n clients needs a
// list of its own.
inline std::vector<std::string> ClientShare(const std::vector<std::string> &all, const std::string &list, int n)
{
    for (int slot = 0; slot < n; ++slot) {
        const int fd = open((list + ".slot" + std::to_string(n) + "-" + std::to_string(slot)).c_str(),
                            O_WRONLY | O_CREAT | O_EXCL, 0600);
        if (fd < 0)
            continue;
        close(fd);
        std::vector<std::string> share;
        for (size_t i = static_cast<size_t>(slot); i < all.size(); i += static_cast<size_t>(n))
            share.push_back(all[i]);
        return share;
    }
    return {};
}

} // namespace kqz::bench

#endif
