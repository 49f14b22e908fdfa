/*
 * What the tests of the client base's window routines share: a fresh root,
 * windows offscreen with a message queue on the test's thread, problem
 * reporting started (so that the routines' error log entries reach the
 * root's first-failure log), and the entries filed since the test began.
 */
#ifndef KQZAU_UIFIXTURE_H
#define KQZAU_UIFIXTURE_H

#include "fixture.h"

#include "kqz/win.h"

#include <functional>
#include <string>
#include <vector>

// One entry of the first-failure log: the message number, return code, source and text.
struct LogEntry {
    unsigned long msg = 0;
    long rc = 0;
    std::string source, text;
};

// The entries this process filed in the first-failure log of the root.
std::vector<LogEntry> LoggedHere(const std::string &root);

// Windows offscreen with a queue on the calling thread, and problem reporting started.
void StartWindowsAndReports(HAB *hab, HMQ *hmq, ULONG *level);

class UiTest : public FreshRoot {
protected:
    void SetUp() override;
    void TearDown() override;

    // The entries filed since the test began.
    std::vector<LogEntry> Logged() const;
    std::vector<unsigned long> LoggedNumbers() const;
    // Dispatches the queue's messages until cond holds or about five seconds passed.
    bool PumpUntil(const std::function<bool()> &cond);
    // Dispatches what is queued now, and what the GUI thread posts back within a moment.
    void Pump();

    // A resource module of the test's own to stand as the client resource module (set
    // before SetUp): the path of its file.
    const char *resourceModule = nullptr;
    HAB hab = 0;
    HMQ hmq = 0;
    HMODULE res = 0;
    ULONG level = 0;
};

#endif
