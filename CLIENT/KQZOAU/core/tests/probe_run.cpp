/*
 * Runs the probe in a child process, which swaps the trace and memory settings for the case's own,
 * sends standard output to a file under the root and becomes the probe; the parent waits for it
 * and then reads that file.
 */
#include "probe_run.h"

#include <cstdlib>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

namespace {
// Removed before the case's values are set, so settings from the tester's own environment cannot
// leak in.
constexpr const char *kSettings[] = {"DA_TRACE", "DA_TRACE_FLUSH", "DA_TRACE_LIMIT", "DA_DEBUG_MEM", "KQZBOXANSWERS"};
} // namespace

ProbeResult ProbeTest::Probe(const std::map<std::string, std::string> &env, const std::vector<std::string> &args)
{
    std::string outPath = root + "/probe.out";
    pid_t pid = ForkChild([&] {
        for (const char *name : kSettings)
            unsetenv(name);
        for (const auto &[name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        int fd = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 1);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(AU_PROBE));
        for (const std::string &a : args)
            argv.push_back(const_cast<char *>(a.c_str()));
        argv.push_back(nullptr);
        execv(AU_PROBE, argv.data());
        // Reached only if execv fails.
        return 127;
    });
    int status = WaitChild(pid);
    return {status, ReadHost(outPath)};
}

std::vector<std::string> ProbeTest::Lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}
