/*
 * Runs window tests without a display and reads back the error log entries they cause. Set-up
 * builds on the fresh root, places a test's own resource module there if one is named, then starts
 * reporting and windows before fetching the resource handle. Log reads parse the file anew on each
 * call, and two timed loops dispatch messages on the test's thread.
 */
#include "uifixture.h"

#include "kqzoar.h"
#include "kqzprb.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

namespace {

// Set during static initialisation, so the platform choice is in the environment before a test
// body runs; the 1 overrides a value already there.
const bool offscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1) == 0;

// Splits a first-failure log line at the '|' that are not escaped.
std::vector<std::string> Fields(const std::string &line)
{
    std::vector<std::string> f(1);
    for (size_t i = 0; i < line.size(); ++i) {
        // An escaped character joins the current field: a\|b|c gives "a|b" and "c". A backslash
        // that ends the line is kept as it is.
        if (line[i] == '\\' && i + 1 < line.size()) {
            char n = line[++i];
            f.back() += n == 'n' ? '\n' : n == 'r' ? '\r' : n;
        } else if (line[i] == '|') {
            f.emplace_back();
        } else {
            f.back() += line[i];
        }
    }
    return f;
}

enum { kNumber = 2, kSource = 5, kPid = 7, kRc = 9, kText = 14, kFields = 15 };

} // namespace

std::vector<LogEntry> LoggedHere(const std::string &root)
{
    std::vector<LogEntry> out;
    std::ifstream in(root + "/LOG/" PRB_LOG_FILE);
    const std::string me = std::to_string(getpid());
    for (std::string line; std::getline(in, line);) {
        auto f = Fields(line);
        // The size test comes first, so a short line is dropped before its process id is read.
        if (f.size() < kFields || f[kPid] != me)
            continue;
        out.push_back({std::stoul(f[kNumber]), std::stol(f[kRc]), f[kSource], f[kText]});
    }
    return out;
}

void StartWindowsAndReports(HAB *hab, HMQ *hmq, ULONG *level)
{
    ASSERT_TRUE(offscreen);
    ASSERT_EQ(UtlPrbStrt("KQZOAU", level), 0u);
    *hab = WinInitialize(0);
    *hmq = WinCreateMsgQueue(*hab, 0);
}

void UiTest::SetUp()
{
    FreshRoot::SetUp();
    ASSERT_TRUE(offscreen);
    // The copy needs the root made above and must precede the handle request below.
    if (resourceModule)
        std::filesystem::copy_file(resourceModule, root + "/DLL/KQZOAR.so");
    StartWindowsAndReports(&hab, &hmq, &level);
    ASSERT_EQ(GetResourceDLLHandle(&res), NO_ERROR);
}

void UiTest::TearDown()
{
    Pump();
    WinDestroyMsgQueue(hmq);
    UtlPrbStop();
    FreshRoot::TearDown();
}

std::vector<LogEntry> UiTest::Logged() const
{
    return LoggedHere(root);
}

std::vector<unsigned long> UiTest::LoggedNumbers() const
{
    std::vector<unsigned long> out;
    for (auto &e : Logged())
        out.push_back(e.msg);
    return out;
}

bool UiTest::PumpUntil(const std::function<bool()> &cond)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    QMSG q;
    while (std::chrono::steady_clock::now() < end) {
        // The queue is emptied before each check, so cond sees the effects of all messages
        // waiting.
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &q);
        if (cond())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return cond();
}

void UiTest::Pump()
{
    // Lasts the full 100 ms even when the queue is empty.
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    QMSG q;
    while (std::chrono::steady_clock::now() < end) {
        while (WinPeekMsg(hab, &q, 0, 0, 0, PM_REMOVE))
            WinDispatchMsg(hab, &q);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
