/*
 * Test fixture for the kernel layer: each test runs under a fresh root of its
 * own (KQZROOT), whose shared objects are removed at the end.
 */
#ifndef KQZKT_FIXTURE_H
#define KQZKT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "kqz/dos.h"

class FreshRoot : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string root;
};

// Creates a temporary root folder with BIN, DLL and LOG, and points KQZROOT at it.
std::string MakeFreshRoot();
// Removes the root's shared objects and its folder.
void RemoveRoot(const std::string &root);

// Runs fn in a forked child; the child's exit status is fn's result (0 = good).
pid_t ForkChild(const std::function<int()> &fn);
// The user a test runs a stranger to the installation as (nobody).
constexpr uid_t kStrangerUid = 65534;
// Runs fn in a forked child as kStrangerUid (its group too, no others): the
// child's exit status is fn's result, 90 when it could not become the stranger.
// Only root can do that: the caller skips its test when not root.
pid_t ForkAsStranger(const std::function<int()> &fn);
// Waits for a forked child; returns its exit status, or 128 + signal.
int WaitChild(pid_t pid);
// A TCP port on the loopback address that nobody listens on just now.
uint16_t FreeTcpPort();
// Runs a program of the root's BIN folder without arguments and waits for it:
// its exit code, or -1 when it could not be started (to stop the isolator, KQZOLIIK).
int RunProgram(const char *name);
// Starts a program (a path, or a name of the root's BIN folder) with these
// arguments through the kernel layer, which keeps its whole exit code, its
// standard output and error going to the file log: its process id, or -1.
pid_t StartLoggedProgram(const char *program, const std::vector<std::string> &args, const std::string &log);
// Waits for a program StartLoggedProgram started: its whole exit code, or -1
// when it did not end by its exit call.
int WaitLoggedProgram(pid_t pid);
// A host file's whole contents ("" when it cannot be read), and writing one whole.
std::string ReadHost(const std::string &path);
void WriteHost(const std::string &path, const std::string &data);

#endif
