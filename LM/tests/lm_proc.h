// Real processes for the list manager's tests: the server, its stop
// program, and the isolator program they all talk through.
#ifndef KQZLM_TEST_PROC_H
#define KQZLM_TEST_PROC_H

#include "fixture.h"

#include <string>
#include <sys/types.h>
#include <vector>

// Starts a program with arguments; its output goes to out (appended).
pid_t StartProgram(const std::string &path, const std::vector<std::string> &args, const std::string &out);
// Runs a program to its end; its exit status, or -1.
int RunProgram(const std::string &path, const std::vector<std::string> &args, const std::string &out);

// A test with a list manager server of its own on a fresh root.
class LmServerTest : public FreshRoot {
protected:
    void SetUp() override;
    void TearDown() override;
    // Starts KQZOLMLM under the name and waits until it runs; false when it
    // does not come up.
    bool StartServer(const std::string &name = "KQZOCSVR");
    // Stops it with KQZOLMLK; KQZOLMLK's exit status.
    int StopServer(const std::string &name = "KQZOCSVR");
    std::string ServerLog(const std::string &name) const { return root + "/LOG/" + name + ".out"; }

    std::vector<std::pair<std::string, pid_t>> servers_;
};

#endif
