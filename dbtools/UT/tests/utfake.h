/*
 * A stand-in for what a utilities run reaches outside the server: the library
 * session with its usage records, and the step functions of the kinds. Tests
 * of the server install it, hold the steps to keep runs working, and read back
 * what each run did.
 */
#ifndef KQZ_UTFAKE_H
#define KQZ_UTFAKE_H

#include "utsrv.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

struct FakeRuns {
    struct Record {
        std::string server;
        ULONG kindCode;
        ULONG message;
        std::string text; // the universal time text, or empty
        bool endTrans;
    };
    struct StepCall {
        std::string server;
        int16_t kind;
        bool stop;
    };

    // Replaces the library side and the four kinds' steps; Uninstall puts the real ones back.
    void Install();
    // Replaces the steps only: runs reach the real library.
    void InstallSteps();
    void Uninstall();

    // Non-stop steps wait while held; a step with the stop flag never waits.
    void Hold();
    void Release();
    // Waits (up to the limit) until pred holds; pred runs under the lock.
    bool WaitFor(const std::function<bool()> &pred, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // The records and step calls of one server name, in order.
    std::vector<ULONG> Messages(const std::string &server);
    std::vector<StepCall> Calls(const std::string &server);
    int SessionsOpen();

    std::mutex lock;
    std::condition_variable changed;
    std::vector<Record> records;
    std::vector<StepCall> calls;
    bool held = false;
    int stepsPerRun = 1;   // a run's work is done after this many non-stop steps
    APIRET stepCode = 0;   // what every non-stop step answers
    APIRET recordCode = 0; // what writing an outcome record answers
    APIRET openCode = 0;   // what starting the library session answers
    int opened = 0, closed = 0;
};

FakeRuns &Fake();

#endif
