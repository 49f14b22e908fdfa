/*
 * The fax background program KQZOFXBP: what its threads share.
 *
 * The program owns four named objects of the root's namespace while it runs:
 * the router mutex, which guards the creation of the queues and the flag and
 * every change of the flag (the exits take it before they write an element);
 * the queue of received faxes; the queue of send requests; and the 4-byte
 * shutdown flag, 0 while requests are served and 1 from the start of the
 * shutdown. The main thread creates them, logs on, starts the three worker
 * threads (fax-in, fax-out, pull-received, in that order) and, at the end,
 * sets the flag, writes an empty element (request word 0) into each queue,
 * waits for the workers without a time limit, logs off and closes the objects.
 *
 * Worker threads talk to the main thread only by posting WM_FXB_ERROR with a
 * message number (PostFatal); they read the flag without the mutex, and they
 * use the program's own session, which the main thread keeps open until every
 * worker has ended. The program keeps no password: its own is read once for
 * the logon and wiped.
 *
 * The received-fax threads live in the folder received/ as the static library
 * kqzofxbp_received, which defines FaxInThread and PullReceivedThread; without
 * that folder the program links stand-ins that serve nothing and end at the
 * shutdown. The fax-out thread (FaxOutThread) is the program's own.
 */
#ifndef KQZ_FXBP_H
#define KQZ_FXBP_H

#include "kqzfmrec.h"

#include "kqz/dos_base.h"
#include "kqz/win_base.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace kqz::fxbp {

// ---- the named objects ---------------------------------------------------------

inline constexpr char kRouterMutex[] = "\\SEM32\\DODOZIV\\Corvante\\FAXROUTER";
inline constexpr char kFaxInQueue[] = "\\QUEUES\\KQZIFAX.QUE";
inline constexpr char kFaxOutQueue[] = "\\QUEUES\\KQZOFAX.QUE";
inline constexpr char kShutdownFlag[] = "\\SHAREMEM\\SHUTDOWNFLAG";
inline constexpr ULONG kShutdownFlagSize = 4;
inline constexpr uint32_t kServing = 0, kShuttingDown = 1;

// How long the program and the exits wait for the router mutex, and the exits for an answer.
inline constexpr ULONG kMutexWaitMs = 540000;
inline constexpr ULONG kAnswerWaitMs = 300000;

// The request word of the empty element that ends a worker thread's queue.
inline constexpr ULONG kEndOfQueue = 0;

// ---- private messages of the frame window ----------------------------------------

inline constexpr ULONG WM_FXB_LOGON = 4098;
inline constexpr ULONG WM_FXB_RUNTHREADS = 4099;
inline constexpr ULONG WM_FXB_CREATE = 4100;
inline constexpr ULONG WM_FXB_ERROR = 4101; // mp1: the message number to show before the program closes

// The message a worker shows when it cannot go on (with WM_FXB_ERROR).
inline constexpr ULONG kMsgProgramFailed = 6956;

// Problem-report component names: the program's own, and the one of the fax-out thread.
inline constexpr char kComponentProgram[] = "KQZOFXBM";
inline constexpr char kComponentStart[] = "KQZFXBM";
inline constexpr char kComponentFax[] = "KQZFM";

// ---- the program's state -------------------------------------------------------

struct Program {
    // Of the main thread.
    HAB hab = 0;
    HWND frame = 0;
    HWND client = 0;

    // The program's own logon: the session every worker uses, its user and library.
    SIMSESSION *session = nullptr;
    std::string userId;
    std::string library;

    std::string source;  // string 27: the source attribute of stored faxes ("FAX")
    std::string title;   // string 16: window title and the logon dialog's caption
    std::string caption; // string 17: caption of every message box

    // The named objects (0 / null until created).
    HMTX routerMutex = 0;
    HQUEUE faxInQueue = 0;
    HQUEUE faxOutQueue = 0;
    uint32_t *shutdownFlag = nullptr; // the mapped flag

    // Trace log (/D): lines go to the root's LOG/KQZOFXBP.LOG; never a password.
    bool trace = false;
    std::string traceFile;
    std::mutex traceLock;

    // Worker threads still running (each clears its own when it ends).
    std::atomic<bool> faxInRunning{false};
    std::atomic<bool> faxOutRunning{false};
    std::atomic<bool> pullRunning{false};
};

// Whether the shutdown has begun (the flag is 1, or there is no flag).
bool ShuttingDown(const Program &p);
// Sets the flag to 1 without the mutex: a worker that read the empty element.
void MarkShuttingDown(Program &p);

// One trace line ("name" right-aligned in 25 columns, the thread id, the text) when /D was given.
void Trace(Program &p, const char *name, const char *text);

// A problem report under the component and source given, with the system's code.
void Problem(ULONG number, const char *component, const char *source, ULONG line, ULONG code = 0);

// Asks the main thread to show the message and close the program (posted to the client
// window, whose procedure serves the program's private messages).
void PostFatal(Program &p, ULONG messageNumber);

// A message box of the program: the message's text with "FB" and at most one insert, the
// program's caption, the error icon and Help button unless style says otherwise. Any thread.
void ShowMessage(Program &p, ULONG messageNumber, const char *insert = nullptr, ULONG style = 0x2040);

// ---- the worker threads ----------------------------------------------------------
// Each runs until it has emptied its queue after the shutdown began, and gives its exit
// code (0, or the last problem number). They are started in this order by the main thread.

ULONG FaxInThread(Program &p);        // received faxes from kFaxInQueue (received/)
ULONG FaxOutThread(Program &p);       // send requests from kFaxOutQueue
ULONG PullReceivedThread(Program &p); // faxes kept by the router while the program was down (received/)

} // namespace kqz::fxbp

#endif
