/*
 * KQZOWFSB: the simulated broker. It owns the queue \QUEUES\QMSBM, logs the
 * configured user on once through KQZOWFBK and runs each request on a
 * thread of its own in that session, calling only routines that the
 * service modules' tables list. Threads that have served a request wait a
 * while for the next (a few of them), as starting a thread costs more than
 * many a routine takes; a request that finds none waiting gets a new one.
 *
 * It ends in order: the reader thread is told to end by a request of code 2
 * from the broker itself, the service threads still running are waited for
 * (at most the request time-out), and only then is the user logged off and
 * are the modules freed. A request that cannot run is answered with 900, so
 * its caller never waits out its time-out for nothing.
 *
 * With arguments it writes or checks a user's logon file instead; the
 * password comes from standard input ("-", without echo) or from a file of
 * its owner's alone, never from the command line.
 */
#include "kqzowfbk.h"
#include "kqzowful.h"
#include "wfcore.h"

#include "kqz/bytes.h"
#include "kqz/dos_mem.h"
#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/dos_sem.h"
#include "kqz/instfile.h"
#include "kqz/win.h"

#include <sodium.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <iostream>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace {

using namespace kqz;
using namespace kqz::wf;
using namespace kqz::bytes;

constexpr ULONG kExitFailed = 900;
constexpr const char *kClass = "KQZOWFSB";
constexpr const char *kReturnPassword = "ReturnPassword";
constexpr ULONG kServiceQueueSize = 1000;
// Service threads kept waiting for requests; more run while more requests do.
constexpr int kKeptThreads = 4;

void Log(long rc, const char *function, const char *api, const std::string &text)
{
    STORELOG(static_cast<int32_t>(rc), 0, WF_LOG_MISC, 0, "", "", "", function, api, text.c_str());
}

struct Module {
    HMODULE h = 0;
    std::string name;
    PFNFINDROUTINE find = nullptr;
};

struct Broker {
    HAB hab = 0;
    HMQ hmq = 0;
    HWND frame = 0;
    HQUEUE queue = 0;
    Module broker, service, user;
    ULONG (*init)(BRKINITSTRUCT *) = nullptr;
    ULONG (*exit)(EXITSTRUCT *) = nullptr;
    ULONG (*logon)(BRKLOGONSTRUCT *) = nullptr;
    ULONG (*logoff)(BRKLOGONSTRUCT *) = nullptr;
    ULONG (*srvInit)(SRVINITSTRUCT *) = nullptr;
    ULONG (*srvExit)(EXITSTRUCT *) = nullptr;
    ULONG (*srvCloseWindows)(ULONG) = nullptr;
    BRKINITSTRUCT brkInit{};
    EXITSTRUCT brkExit{};
    BRKLOGONSTRUCT logonBlock{};
    SRVINITSTRUCT srvInitBlock{};
    EXITSTRUCT srvExitBlock{};
    // Service threads still running.
    std::mutex lock;
    std::condition_variable idle;
    int running = 0;
};
Broker g;

template <typename F>
bool Lookup(HMODULE h, const char *name, F *out)
{
    PFN p = nullptr;
    if (DosQueryProcAddr(h, 0, name, &p) != NO_ERROR || !p)
        return false;
    *out = reinterpret_cast<F>(reinterpret_cast<void (*)()>(p));
    return true;
}

bool LoadModule(Module &m, const std::string &name)
{
    uint32_t h = 0;
    if (KqzWfLoadModule(name.c_str(), &h) != 0)
        return false;
    m.h = h;
    m.name = name;
    Lookup(m.h, "Service_FindRoutine", &m.find);
    return true;
}

void FreeModules()
{
    if (g.service.h && DosFreeModule(g.service.h) != NO_ERROR)
        Log(0, "main", "DosFreeModule", "Error Return from free Service DLL.");
    if (g.broker.h && DosFreeModule(g.broker.h) != NO_ERROR)
        Log(0, "main", "DosFreeModule", "Error Return from free Broker DLL.");
    if (g.user.h && DosFreeModule(g.user.h) != NO_ERROR)
        Log(0, "main", "DosFreeModule", "Error Return from free User DLL.");
    g.service = g.broker = g.user = Module{};
}

ULONG StartBroker()
{
    const char *fn = "StartBroker";
    Log(0, fn, "", "SBM starting up Broker and Services.");
    auto fail = [&](const char *text, const char *api = "") {
        Log(kExitFailed, fn, api, text);
        FreeModules();
        return kExitFailed;
    };
    if (!LoadModule(g.broker, SBM_BROKER_NAME))
        return fail("Couldn't load the Broker DLL module.", "DosLoadModule");
    if (!Lookup(g.broker.h, "Broker_Init", &g.init))
        return fail("Couldn't find the address of the Broker Init procedure.", "DosQueryProcAddr");
    if (!Lookup(g.broker.h, "Broker_Exit", &g.exit))
        return fail("Couldn't find the address of the Broker Exit procedure.", "DosQueryProcAddr");
    if (!Lookup(g.broker.h, "Broker_Logon", &g.logon))
        return fail("Couldn't find the address of the Broker Logon procedure.", "DosQueryProcAddr");
    if (!Lookup(g.broker.h, "Broker_Logoff", &g.logoff))
        return fail("Couldn't find the address of the Broker Logoff procedure.", "DosQueryProcAddr");
    if (!LoadModule(g.service, SBM_SERVICE_NAME))
        return fail("Couldn't load the Service DLL module.", "DosLoadModule");
    if (!Lookup(g.service.h, "Service_Init", &g.srvInit))
        return fail("Couldn't find the address of the Service Init procedure.", "DosQueryProcAddr");
    if (!Lookup(g.service.h, "Service_Exit", &g.srvExit))
        return fail("Couldn't find the address of the Service Exit procedure.", "DosQueryProcAddr");
    // A service module without windows need not have it.
    (void)Lookup(g.service.h, "Service_CloseWindows", &g.srvCloseWindows);
    const char *user = nullptr;
    if (SEARCHINI("UserService", &user) == 0 && user && !LoadModule(g.user, user))
        return fail(("Couldn't load the User DLL module [" + std::string(user) + "].").c_str(), "DosLoadModule");

    g.brkInit = {BRKINITSTRUCT_STRUCT, 0, g.broker.h, SBM_BROKER_NAME, nullptr};
    if (g.init(&g.brkInit) != 0)
        return fail("Error from Broker Init procedure.", "Broker_Init");
    g.brkExit = {EXITSTRUCT_STRUCT, 0, g.brkInit.pSession};
    g.logonBlock = {BRKLOGONSTRUCT_STRUCT, 0, g.hab, g.hmq, g.brkInit.pSession, nullptr, 0, nullptr, 0};
    g.srvInitBlock = {SRVINITSTRUCT_STRUCT, 0, g.service.h, SBM_SERVICE_NAME, g.broker.h, SBM_BROKER_NAME, nullptr};
    if (g.srvInit(&g.srvInitBlock) != 0) {
        g.exit(&g.brkExit);
        return fail("Error from Service Init procedure.", "Service_Init");
    }
    g.srvExitBlock = {EXITSTRUCT_STRUCT, 0, g.srvInitBlock.pInstance};
    if (g.logon(&g.logonBlock) != 0) {
        g.srvExit(&g.srvExitBlock);
        g.exit(&g.brkExit);
        return fail("Error from Service Logon procedure.", "Broker_Logon");
    }
    return 0;
}

// Answers a request in place and hands the block back; a caller that gave
// up has closed its semaphore, and the block is discarded instead.
void Answer(void *pb, ULONG id, PID caller, ULONG serviceRc)
{
    auto *b = static_cast<uint8_t *>(pb);
    PutLe32(b + req::kServiceRc, serviceRc);
    HEV hev = GetLe32(b + req::kSemaphore);
    if (DosOpenEventSem(nullptr, &hev) != NO_ERROR) {
        Log(0, "ServiceThread", "DosOpenEventSem", "Error can't open event semaphore.");
        DosFreeMem(pb);
        DosDiscardIdMem(id);
        return;
    }
    if (DosGiveSharedMem(pb, caller, 0) != NO_ERROR) {
        DosFreeMem(pb);
        DosDiscardIdMem(id);
    } else
        DosFreeMem(pb);
    DosPostEventSem(hev);
    DosCloseEventSem(hev);
}

struct Request {
    void *pb;
    ULONG id;
    ULONG size;
    PID caller;
    RequestHead head;
    Module *module;
};

// The kept service threads and the requests handed to them, under g.lock.
struct Kept {
    std::deque<Request> waiting;
    int idle = 0; // threads waiting for a request
    bool ending = false;
    std::condition_variable work;
};
Kept kept;

void ServeRequest(const Request &r)
{
    const char *fn = "ServiceThread";
    // A kept thread's records name no earlier request's caller.
    KqzWfSetRequestPid(0);
    Log(0, fn, "", "Service thread started for " + r.head.function + " function");
    HAB hab = WinInitialize(0);
    HMQ hmq = hab ? WinCreateMsgQueue(hab, kServiceQueueSize) : 0;
    ULONG serviceRc = SBM_RC_NO_ENTRY;
    PFNSERVICE routine = r.module->find ? r.module->find(r.head.function.c_str()) : nullptr;
    // No reply unless a routine gives one.
    PutLe32(static_cast<uint8_t *>(r.pb) + req::kLength, 0);
    if (!hab || !hmq) {
        Log(0, fn, "", !hab ? "Couldn't Initialize the TL environment." : "Couldn't create TL message queue.");
        serviceRc = SBM_SERVICE_NOT_RUN;
    } else if (!routine)
        Log(SBM_RC_NO_ENTRY, fn, "DosQueryProcAddr", "Error can't get request Service function.");
    else {
        SRVCALLSTRUCT call{SRVCALLSTRUCT_STRUCT,  0, hab, hmq, g.srvInitBlock.pInstance, g.logonBlock.pSessionOut,
                           g.logonBlock.cbSession};
        auto *b = static_cast<uint8_t *>(r.pb);
        ULONG length = r.head.length;
        serviceRc = routine(&call, b + req::kData, &length, r.head.capacity);
        // A routine never answers more than its capacity; the block's size bounds it anyway.
        PutLe32(b + req::kLength, std::min<ULONG>(length, r.size - static_cast<ULONG>(req::kData)));
    }
    Answer(r.pb, r.id, r.caller, serviceRc);
    Log(0, fn, "", "Service thread ending for " + r.head.function + " function");
    if (hmq)
        WinDestroyMsgQueue(hmq);
    if (hab)
        WinTerminate(hab);
}

// A service thread: its first request, then those handed to it while it is
// one of the few kept waiting.
void ServiceThread(Request r)
{
    for (;;) {
        ServeRequest(r);
        std::unique_lock lk(g.lock);
        if (--g.running == 0)
            g.idle.notify_all();
        if (kept.ending || kept.idle >= kKeptThreads)
            return;
        ++kept.idle;
        kept.work.wait(lk, [] { return !kept.waiting.empty() || kept.ending; });
        --kept.idle;
        if (kept.waiting.empty())
            return;
        r = kept.waiting.front();
        kept.waiting.pop_front();
    }
}

void Serve(const REQUESTDATA &rq, const uint8_t *data, ULONG cb)
{
    const char *fn = "ProcessRequest";
    if (cb < 4) {
        Log(0, fn, "DosReadQueue", "Couldn't get queue message memory.");
        return;
    }
    Request r{};
    r.id = GetLe32(data);
    r.caller = rq.pid;
    if (DosGetIdMem(&r.pb, r.id) != NO_ERROR) {
        Log(0, fn, "DosGetSharedMem", "Couldn't get queue message memory.");
        return; // not ours: nothing to answer through
    }
    ULONG size = 0, flags = 0;
    DosQueryMem(r.pb, &size, &flags);
    r.size = size;
    auto head = DecodeRequestHead({static_cast<const uint8_t *>(r.pb), size});
    if (!head) {
        Log(SBM_SERVICE_NOT_RUN, fn, "", "Request block refused: its names or lengths do not fit it.");
        PutLe32(static_cast<uint8_t *>(r.pb) + req::kLength, 0);
        Answer(r.pb, r.id, r.caller, SBM_SERVICE_NOT_RUN);
        return;
    }
    r.head = *head;
    // Only the modules loaded at start serve; any other name is KQZOWFSV's.
    r.module = &g.service;
    if (!g.user.name.empty() && r.head.service == g.user.name)
        r.module = &g.user;
    else if (r.head.service != SBM_SERVICE_NAME)
        Log(0, fn, "", "Couldn't load the Service [" + r.head.service + "] will use default.");
    PutLe32(static_cast<uint8_t *>(r.pb) + req::kModule, r.module->h);
    {
        std::lock_guard lk(g.lock);
        ++g.running;
        // A kept thread not yet given a request takes it.
        if (kept.idle > static_cast<int>(kept.waiting.size())) {
            kept.waiting.push_back(r);
            kept.work.notify_one();
            return;
        }
    }
    try {
        std::thread(ServiceThread, r).detach();
    } catch (...) {
        {
            std::lock_guard lk(g.lock);
            --g.running;
        }
        Log(kExitFailed, fn, "_beginthread", "Couldn't start a thread to handle the Queue request.");
        PutLe32(static_cast<uint8_t *>(r.pb) + req::kLength, 0);
        Answer(r.pb, r.id, r.caller, SBM_SERVICE_NOT_RUN);
    }
}

void ReaderThread()
{
    const char *fn = "ProcessRequest";
    Log(0, fn, "", "SBM Queue processing thread started.");
    APIRET rc = NO_ERROR;
    const PID me = DosQueryPid();
    for (;;) {
        REQUESTDATA rq{};
        ULONG cb = 0, prio = 0;
        void *data = nullptr;
        rc = DosReadQueue(g.queue, &rq, &cb, &data, 0, DCWW_WAIT, &prio, 0);
        if (rc != NO_ERROR)
            break;
        // Only the broker itself may end the reader.
        if (rq.ulData == SBM_REQ_END && rq.pid == me) {
            if (data)
                DosFreeMem(data);
            break;
        }
        if (rq.ulData == SBM_REQ_SERVICE)
            Serve(rq, static_cast<const uint8_t *>(data), data ? cb : 0);
        else
            Log(static_cast<long>(rq.ulData), fn, "DosReadQueue", "Error - illegal queue request received.");
        if (data)
            DosFreeMem(data);
    }
    Log(static_cast<long>(rc), fn, "DosReadQueue", "SBM Queue processing thread ending.");
    WinPostQueueMsg(g.hmq, WM_QUIT, 0, 0);
}

int RunBroker()
{
    const char *fn = "main";
    Log(0, fn, "", "Simulated SBM task starting.");
    if (APIRET rc = DosCreateQueue(&g.queue, QUE_FIFO | QUE_NOCONVERT_ADDRESS, SBM_QUEUE_NAME)) {
        Log(static_cast<long>(rc), fn, "DosCreateQueue", "Couldn't create the Simutated SBM Queue.");
        return kExitFailed;
    }
    auto failed = [&](const char *text) {
        Log(kExitFailed, fn, "", text);
        if (g.frame)
            WinDestroyWindow(g.frame);
        if (g.hmq)
            WinDestroyMsgQueue(g.hmq);
        if (g.hab)
            WinTerminate(g.hab);
        DosCloseQueue(g.queue);
        return static_cast<int>(kExitFailed);
    };
    if (!(g.hab = WinInitialize(0)))
        return failed("Couldn't Initialize the TL environment.");
    if (!(g.hmq = WinCreateMsgQueue(g.hab, 0)))
        return failed("Couldn't create TL message queue.");
    if (!WinRegisterClass(g.hab, kClass, WinDefWindowProc, CS_SIZEREDRAW, 0))
        return failed("Couldn't register TL class.");
    ULONG flags = FCF_TITLEBAR | FCF_SYSMENU | FCF_TASKLIST | FCF_MINBUTTON;
    HWND client = 0;
    g.frame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, kClass, kClass, 0, 0, 0, &client);
    if (!g.frame)
        return failed("Couldn't create standard TL window.");
    if (StartBroker() != 0) {
        Log(kExitFailed, fn, "StartBroker", "Couldn't startup the Broker and/or Service.");
        return failed("Couldn't startup the Broker and/or Service.");
    }
    std::thread reader;
    try {
        reader = std::thread(ReaderThread);
    } catch (...) {
        Log(kExitFailed, fn, "_beginthread", "Couldn't create the Simutated SBM Queue thread.");
        g.logoff(&g.logonBlock);
        g.srvExit(&g.srvExitBlock);
        g.exit(&g.brkExit);
        FreeModules();
        return failed("Couldn't create the Simutated SBM Queue thread.");
    }
    QMSG msg{};
    while (WinGetMsg(g.hab, &msg, 0, 0, 0))
        WinDispatchMsg(g.hab, &msg);
    // The reader ends by our own request (it may have ended already).
    HQUEUE self = 0;
    PID owner = 0;
    if (DosOpenQueue(&owner, &self, SBM_QUEUE_NAME) == NO_ERROR) {
        DosWriteQueue(self, SBM_REQ_END, 0, nullptr, 0);
        DosCloseQueue(self);
    }
    reader.join();
    if (DosCloseQueue(g.queue) != NO_ERROR)
        Log(0, fn, "DosCloseQueue", "Can't close the SBM Queue.");
    {
        const uint32_t limit = KqzWfRequestTimeout();
        // The service's windows close first, while the session can still
        // store what they changed; their requests then end like any other.
        if (g.srvCloseWindows)
            g.srvCloseWindows(limit);
        std::unique_lock lk(g.lock);
        if (limit == 0)
            g.idle.wait(lk, [] { return g.running == 0; });
        else
            g.idle.wait_for(lk, std::chrono::milliseconds(limit), [] { return g.running == 0; });
        kept.ending = true;
        kept.work.notify_all();
    }
    g.logoff(&g.logonBlock);
    g.srvExit(&g.srvExitBlock);
    g.exit(&g.brkExit);
    FreeModules();
    WinDestroyWindow(g.frame);
    WinDestroyMsgQueue(g.hmq);
    WinTerminate(g.hab);
    Log(0, fn, "", "Simulated SBM task ending.");
    return 0;
}

// A password from standard input, without echo when it is a terminal.
bool ReadPasswordFromInput(char *pw, size_t size)
{
    termios old{};
    const bool tty = isatty(STDIN_FILENO) && tcgetattr(STDIN_FILENO, &old) == 0;
    if (tty) {
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    bool ok = std::fgets(pw, static_cast<int>(size), stdin) != nullptr;
    if (tty) {
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &old);
        std::fputc('\n', stderr);
    }
    if (ok)
        pw[std::strcspn(pw, "\r\n")] = '\0';
    return ok;
}

// A password from a file of its owner's alone (its first line).
bool ReadPasswordFromFile(const char *path, char *pw, size_t size)
{
    struct stat st {};
    InstFileStatus why{};
    int fd = OpenInstallationFile(path, &st, &why);
    if (fd < 0)
        return false;
    std::vector<uint8_t> bytes;
    bool ok = (st.st_mode & 077) == 0 && st.st_uid == geteuid() &&
              ReadOpenedInstallationFile(fd, 4096, bytes) == InstFileStatus::Ok;
    close(fd);
    if (!ok)
        return false;
    std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    text = text.substr(0, text.find_first_of("\r\n"));
    std::snprintf(pw, size, "%.*s", static_cast<int>(text.size()), text.data());
    sodium_memzero(bytes.data(), bytes.size());
    return true;
}

int LogonFileMode(int argc, char **argv)
{
    const char *user = argv[1];
    if (!ValidUserId(user)) {
        std::fprintf(stderr, "KQZOWFSB: %s is not a library user id\n", user);
        return static_cast<int>(WF_RC_NO_FILE);
    }
    char pw[64] = "";
    ULONG rc;
    if (argc >= 3 && std::strcmp(argv[2], kReturnPassword) == 0) {
        rc = ProcessLogonFile(user, pw, 0);
    } else {
        if (argc < 3) {
            // The user's file with an empty password.
        } else if (std::strcmp(argv[2], "-") == 0) {
            if (!ReadPasswordFromInput(pw, sizeof pw)) {
                std::fprintf(stderr, "KQZOWFSB: no password on standard input\n");
                return static_cast<int>(WF_RC_FAILED);
            }
        } else {
            struct stat st {};
            if (stat(argv[2], &st) != 0) {
                std::fprintf(stderr, "KQZOWFSB: a password is never given on the command line; "
                                     "give - (standard input) or a file of your own\n");
                return static_cast<int>(WF_RC_FAILED);
            }
            if (!ReadPasswordFromFile(argv[2], pw, sizeof pw)) {
                std::fprintf(stderr, "KQZOWFSB: %s is not a password file of its owner's alone\n", argv[2]);
                return static_cast<int>(WF_RC_FAILED);
            }
        }
        rc = ProcessLogonFile(user, pw, 1);
    }
    sodium_memzero(pw, sizeof pw);
    STORELOG(static_cast<int32_t>(rc), 0, WF_LOG_MISC, 0, "", "", "", "main", "ProcessLogonFile",
             ("Return from logon file process, UserId [" + std::string(user) + "]").c_str());
    return static_cast<int>(rc);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2)
        return LogonFileMode(argc, argv);
    return RunBroker();
}
