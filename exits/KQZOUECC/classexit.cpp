// The image-host class exits (module KQZOUECC): a content-class program
// started on a part's content in a file of the root's WORK folder, and the
// file taken back into the part when the program changed it.
//
// The host's calls are serialised by one lock (held for the whole of each
// class exit, message boxes included); the registration list has its own,
// which the waiting thread takes too. Both waits are bounded: a call that
// does not get its lock in 5 s gives up with 7027 and starts nothing.
#include "kqzouecc.h"

#include "kqzautrace.h"
#include "kqzolg.h"
#include "kqzsimhost.h"
#include "uecc_plan.h"

#include "kqz/dos.h"
#include "kqz/kqzroot.h"
#include "kqz/unique_fd.h"
#include "kqz/win.h"

#include <elf.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
constexpr auto kLockWait = 5000ms;
constexpr ULONG kQueuePoll = 200; // ms between looks at the stop mark
constexpr size_t kWriteChunk = 32000;
constexpr int kNameTries = 16;

struct Registration {
    HWND hwndClient = 0;
    VIEWDATA *pView = nullptr;
    ULONG idSession = 0;
    HWND hwndNotify = 0;
    ULONG ulMsg = 0;
};

void Trace(const char *text)
{
    if (lDATrace)
        XDATrace(DATRACE_TEXT, text);
}

// The module's process-wide state: made by the first StoreInfo, ended when
// the module is unloaded (the waiting thread is stopped and joined first).
class ClassExits {
public:
    static ClassExits &Get()
    {
        static ClassExits state;
        return state;
    }
    ~ClassExits()
    {
        stop_ = true;
        if (waiter_.joinable())
            waiter_.join();
        if (queue_)
            DosCloseQueue(queue_);
    }

    std::timed_mutex cca; // the class exits
    std::timed_mutex ccb; // the registration list
    std::list<Registration> regs;

    // The termination queue's name, made once: the whole process id, so
    // that no two processes of the root share it.
    const std::string &QueueName()
    {
        static const std::string name = "\\QUEUES\\KQZCCC" + std::to_string(DosQueryPid());
        return name;
    }

    // Creates what is not there yet: the title, the queue, the thread.
    void Start(HWND hwnd)
    {
        std::call_once(started_, [&] {
            HAB hab = WinQueryAnchorBlock(hwnd);
            char fail[64] = {};
            HMODULE res = 0;
            if (DosLoadModule(fail, sizeof fail, "KQZOLGAR", &res) == NO_ERROR)
                WinLoadString(hab, res, UECC_TITLE_STRING, sizeof title, title);
            Trace("Calling DosCreateQueue");
            if (DosCreateQueue(&queue_, QUE_FIFO | QUE_CONVERT_ADDRESS, QueueName().c_str()) != NO_ERROR) {
                queue_ = 0;
                return;
            }
            waiter_ = std::thread([this] { Wait(); });
        });
    }
    bool HasQueue() const { return queue_ != 0; }

    char title[101] = {};

private:
    ClassExits() = default;

    // Each ended session's notification goes to the view that started it,
    // posted (never sent): this thread must never wait on a view's thread.
    void Wait()
    {
        while (!stop_) {
            REQUESTDATA req{};
            ULONG cb = 0;
            void *data = nullptr;
            ULONG prio = 0;
            if (DosReadQueueTimed(queue_, &req, &cb, &data, kQueuePoll, &prio) != NO_ERROR)
                continue;
            ULONG idSession = 0;
            if (data && cb >= sizeof(TERMNOTIFY)) {
                TERMNOTIFY note;
                std::memcpy(&note, data, sizeof note);
                idSession = note.idSession;
            }
            if (data)
                DosFreeMem(data);
            std::unique_lock<std::timed_mutex> lock(ccb, kLockWait);
            if (!lock.owns_lock() || idSession == 0)
                continue;
            bool posted = false;
            for (Registration &r : regs) {
                if (r.idSession != idSession)
                    continue;
                if (r.hwndNotify)
                    WinPostMsg(r.hwndNotify, r.ulMsg, MPVOID, MPVOID);
                r.idSession = 0;
                posted = true;
                break;
            }
            Trace(posted ? "Posting the message!" : "Can NOT post the message!");
        }
    }

    std::once_flag started_;
    std::atomic<bool> stop_{false};
    HQUEUE queue_ = 0;
    std::thread waiter_;
};

// Boxes are owned by the window two levels above the view's client (the
// library object window that holds the view).
HWND BoxOwner(const VIEWDATA *view)
{
    if (!view || !view->hwndClient)
        return 0;
    HWND up = WinQueryWindow(view->hwndClient, QW_PARENT);
    HWND owner = up ? WinQueryWindow(up, QW_PARENT) : 0;
    return owner ? owner : view->hwndClient;
}

void ShowError(const VIEWDATA *view, ULONG msg, const char *insert = nullptr)
{
    ClassExits &s = ClassExits::Get();
    MsgDisplayErr(BoxOwner(view), 0, 0, s.title, msg, MB_OK | MB_ERROR | MB_HELP | MB_MOVEABLE, msg, nullptr, insert,
                  nullptr);
}

USHORT Ask(const VIEWDATA *view, ULONG msg, ULONG style)
{
    ClassExits &s = ClassExits::Get();
    return MsgDisplayMsg(BoxOwner(view), 0, 0, s.title, msg, style | MB_HELP | MB_MOVEABLE, msg, nullptr);
}

// Letters drawn from the system's random source.
std::string RandomLetters(size_t n)
{
    std::string out(n, 'A');
    unsigned char bytes[16] = {};
    if (getrandom(bytes, n, 0) != static_cast<ssize_t>(n))
        return {};
    for (size_t k = 0; k < n; ++k)
        out[k] = static_cast<char>('A' + bytes[k] % 26);
    return out;
}

// The root's WORK folder, made owner-only when missing; empty when the root
// is not set or the folder is not this account's alone.
std::string WorkFolder()
{
    const char *root = KqzRootDir();
    if (!root || !*root)
        return {};
    std::string dir = std::string(root) + "/WORK";
    mkdir(dir.c_str(), 0700);
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return {};
    return dir;
}

struct Content {
    SIMWSCONTENT rec{};
    ~Content()
    {
        if (rec.pData)
            kqz::simhost::FreeMem(rec.pData);
    }
};

// Writes the content to a new file under the plan's name: exclusively,
// owner-only, never through a link. Keeps what the file is in the block.
bool WriteFile(const std::string &path, const SIMWSCONTENT &c, UECCCLASSBLOCK *b)
{
    kqz::UniqueFd fd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return false;
    const auto *p = static_cast<const char *>(c.pData);
    bool ok = true;
    for (size_t done = 0; ok && done < c.ulLength;) {
        const size_t n = std::min(kWriteChunk, static_cast<size_t>(c.ulLength) - done);
        const ssize_t w = write(fd.Get(), p + done, n);
        ok = w == static_cast<ssize_t>(n);
        done += n;
    }
    struct stat st {};
    if (!ok || fsync(fd.Get()) != 0 || fstat(fd.Get(), &st) != 0) {
        unlink(path.c_str());
        return false;
    }
    std::snprintf(b->szFile, sizeof b->szFile, "%s", path.c_str());
    b->ullDev = st.st_dev;
    b->ullIno = st.st_ino;
    b->llMtimeSec = st.st_mtim.tv_sec;
    b->llMtimeNsec = st.st_mtim.tv_nsec;
    b->ullSize = static_cast<uint64_t>(st.st_size);
    return true;
}

enum class FileState { Unchanged, Changed, NotOurs };

// What became of the file: read only while it is still the file created.
FileState Examine(const UECCCLASSBLOCK *b)
{
    kqz::UniqueFd fd(open(b->szFile, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat st {};
    if (!fd || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != b->ullDev || st.st_ino != b->ullIno ||
        static_cast<uint64_t>(st.st_size) > UECC_MAX_FILE_BYTES)
        return FileState::NotOurs;
    const bool changed = st.st_mtim.tv_sec != b->llMtimeSec || st.st_mtim.tv_nsec != b->llMtimeNsec ||
                         static_cast<uint64_t>(st.st_size) != b->ullSize;
    return changed ? FileState::Changed : FileState::Unchanged;
}

Registration *FindPart(ClassExits &s, ULONG hPart)
{
    for (Registration &r : s.regs) {
        const VIEWDATA *v = r.pView;
        if (!v)
            continue;
        const ULONG n = std::min<ULONG>(v->ulLoaded, VW_MAX_PARTS);
        for (ULONG k = 0; k < n; ++k)
            if (v->aSlot[k].hObject == hPart)
                return &r;
    }
    return nullptr;
}

// The view and part object the host's object belongs to: the object is a
// part's document, or a page whose parent is one.
Registration *FindByObject(ClassExits &s, ULONG hObject, ULONG *phPart)
{
    *phPart = hObject;
    if (Registration *r = FindPart(s, hObject))
        return r;
    ULONG parent = 0;
    if (kqz::simhost::WsQueryObj(hObject, SIMWS_Q_PARENT, &parent) != 0 || !parent)
        return nullptr;
    *phPart = parent;
    return FindPart(s, parent);
}

ULONG FreeBlock(UECCCLASSBLOCK **pp)
{
    if (*pp)
        kqz::simhost::FreeMem(*pp);
    *pp = nullptr;
    return 0;
}

} // namespace

KQZ_BEGIN_C

KQZAPI ULONG StoreInfo(VIEWDATA *pView, HWND hwndClient)
{
    ClassExits &s = ClassExits::Get();
    s.Start(hwndClient);
    std::unique_lock<std::timed_mutex> lock(s.ccb, kLockWait);
    if (lock.owns_lock()) {
        Registration r;
        r.hwndClient = hwndClient;
        r.pView = pView;
        s.regs.push_back(r);
    }
    return 1;
}

KQZAPI ULONG DeleteInfo(VIEWDATA *pView, ULONG)
{
    ClassExits &s = ClassExits::Get();
    std::unique_lock<std::timed_mutex> lock(s.ccb, kLockWait);
    if (!lock.owns_lock())
        return 1;
    for (auto it = s.regs.begin(); it != s.regs.end(); ++it) {
        if (it->pView == pView) {
            s.regs.erase(it);
            break;
        }
    }
    return 1;
}

KQZAPI ULONG SimOpsStartClass(HWND hwndNotify, ULONG ulNotifyMsg, ULONG hObject, ULONG ulCaller, const char *pszProgram,
                              const char *pszWorkDir, const char *pszParms, ULONG, UECCCLASSBLOCK **ppBlock)
{
    Trace("Entering SimOpsStartClass");
    ClassExits &s = ClassExits::Get();
    std::unique_lock<std::timed_mutex> cca(s.cca, kLockWait);
    if (!cca.owns_lock())
        return UECC_RC_FAILED;
    VIEWDATA *view = nullptr;
    ULONG hPart = 0;
    {
        std::unique_lock<std::timed_mutex> ccb(s.ccb, kLockWait);
        Registration *r = ccb.owns_lock() ? FindByObject(s, hObject, &hPart) : nullptr;
        if (!r) {
            Trace("Searching for the link list entry failed");
            return UECC_RC_FAILED;
        }
        r->hwndNotify = hwndNotify;
        r->ulMsg = ulNotifyMsg;
        view = r->pView;
    }
    if (ppBlock)
        *ppBlock = nullptr;
    if (!ppBlock || !pszProgram || !*pszProgram || !hObject) {
        ShowError(view, UECC_MSG_ARGUMENTS);
        return UECC_RC_ARGUMENTS;
    }
    void *mem = nullptr;
    if (kqz::simhost::AllocMem(sizeof(UECCCLASSBLOCK), &mem) != 0 || !mem) {
        ShowError(view, UECC_MSG_NO_MEMORY);
        return UECC_RC_NO_MEMORY;
    }
    auto *b = static_cast<UECCCLASSBLOCK *>(mem);
    std::memset(b, 0, sizeof *b);
    b->hObject = hObject;
    b->hPart = hPart;
    b->ulCaller = ulCaller;
    b->pView = view;
    *ppBlock = b;

    Content content;
    content.rec.ulStruct = SIMWS_CONTENT_SIZE;
    if (const ULONG rc = kqz::simhost::WsQueryObj(hObject, SIMWS_Q_CONTENT, &content.rec); rc != 0) {
        const std::string code = std::to_string(rc);
        ShowError(view, UECC_MSG_NO_CONTENT, code.c_str());
        FreeBlock(ppBlock);
        return rc;
    }
    // The program's own folder, when its record names one: it must be a
    // folder. The client's own current folder is never changed (it is the
    // whole process's); the program runs where the client runs.
    if (pszWorkDir && *pszWorkDir) {
        struct stat st {};
        if (stat(pszWorkDir, &st) != 0 || !S_ISDIR(st.st_mode)) {
            ShowError(view, UECC_MSG_WORKDIR);
            FreeBlock(ppBlock);
            return UECC_RC_FAILED;
        }
    }
    if (!content.rec.pData || content.rec.ulLength == 0) {
        FreeBlock(ppBlock);
        return UECC_RC_FAILED;
    }
    // A program that may not run is refused before anything is written.
    if (!kqz::uecc::ProgramMayRun(pszProgram) || !s.HasQueue()) {
        ShowError(view, UECC_MSG_NOT_START);
        FreeBlock(ppBlock);
        return UECC_RC_NOT_START;
    }
    const std::string work = WorkFolder();
    if (work.empty()) {
        ShowError(view, UECC_MSG_NO_FILE);
        FreeBlock(ppBlock);
        return UECC_RC_FAILED;
    }
    kqz::uecc::Command cmd;
    bool written = false;
    for (int tries = 0; tries < kNameTries && !written; ++tries) {
        const std::string stem = RandomLetters(8), ext = RandomLetters(3);
        if (stem.empty() || ext.empty())
            break;
        cmd = kqz::uecc::PlanArguments(pszParms ? pszParms : "", work + "/" + stem, ext);
        if (cmd.file.size() >= UECC_FILE_NAME_SIZE)
            break;
        written = WriteFile(cmd.file, content.rec, b);
        if (!written && errno != EEXIST)
            break;
    }
    if (!written) {
        FreeBlock(ppBlock);
        return UECC_RC_FAILED;
    }
    Trace("CreateTempFileName returned");

    ULONG result = UECC_RC_NOT_START;
    {
        std::vector<const char *> argv;
        for (const std::string &a : cmd.args)
            argv.push_back(a.c_str());
        argv.push_back(nullptr);
        STARTDATA sd{};
        sd.Related = SSF_RELATED_CHILD;
        sd.FgBg = SSF_FGBG_FORE;
        sd.PgmName = pszProgram;
        sd.PgmArgv = argv.data();
        sd.TermQ = s.QueueName().c_str();
        ULONG idSession = 0;
        PID pid = 0;
        // The registration is marked before the start: a program that ends
        // at once must still find its view.
        std::unique_lock<std::timed_mutex> ccb(s.ccb, kLockWait);
        if (ccb.owns_lock()) {
            const APIRET rc = DosStartSession(&sd, &idSession, &pid);
            Trace("Return code from DosStartSession");
            if (rc == NO_ERROR) {
                if (Registration *r = FindPart(s, hPart))
                    r->idSession = idSession;
                b->idSession = idSession;
                view->fHandlerRunning = 1;
                result = 0;
            }
        }
    }
    if (result != 0) {
        ShowError(view, UECC_MSG_NOT_START);
        unlink(b->szFile);
        FreeBlock(ppBlock);
    }
    return result;
}

KQZAPI ULONG SimOpsSetClass(UECCCLASSBLOCK *pBlock)
{
    ClassExits &s = ClassExits::Get();
    std::unique_lock<std::timed_mutex> cca(s.cca, kLockWait);
    if (!pBlock)
        return 0;
    // The platform's sessions have no foreground to give: a session that
    // still runs or has just ended is already where it can be.
    return 0;
}

KQZAPI ULONG SimOpsEndClass(UECCCLASSBLOCK *pBlock)
{
    Trace("Entering SimOpsEndClass");
    ClassExits &s = ClassExits::Get();
    std::unique_lock<std::timed_mutex> cca(s.cca, kLockWait);
    if (!pBlock)
        return 0;
    ULONG result = 0;
    VIEWDATA *view = pBlock->pView;
    if (view)
        view->fHandlerRunning = 0;
    if (pBlock->idSession) {
        const APIRET rc = DosStopSession(0, pBlock->idSession);
        Trace("Return Code From DosStopSession");
        // A program that ended by itself is no failure.
        if (rc != NO_ERROR && rc != ERROR_SMG_SESSION_NOT_FOUND)
            result = UECC_RC_FAILED;
    }
    {
        std::unique_lock<std::timed_mutex> ccb(s.ccb, kLockWait);
        if (ccb.owns_lock())
            for (Registration &r : s.regs)
                if (r.idSession == pBlock->idSession && r.pView == view)
                    r.idSession = 0;
    }
    if (pBlock->szFile[0]) {
        const FileState state = Examine(pBlock);
        if (state == FileState::Changed && view && view->ulOpenMode == VW_OPEN_UPDATE) {
            VWPARTSLOT *slot = nullptr;
            for (ULONG k = 0; k < std::min<ULONG>(view->ulLoaded, VW_MAX_PARTS) && !slot; ++k)
                if (view->aSlot[k].hObject == pBlock->hPart)
                    slot = &view->aSlot[k];
            if (slot)
                slot->hReplaced = pBlock->hPart;
            if (Ask(view, UECC_MSG_STORE, MB_YESNO | MB_QUERY) == MBID_YES) {
                SIMWSFILEREC file{pBlock->szFile, SIMWS_FILEREC_KIND};
                // Only the file that was created is offered to the services.
                if (Examine(pBlock) != FileState::NotOurs &&
                    kqz::simhost::WsSetObj(pBlock->hPart, SIMWS_SET_FILE, &file) == 0) {
                    view->fChanged = 1;
                    if (slot)
                        slot->fChanged = 1;
                } else {
                    result = UECC_RC_FAILED;
                }
            }
        } else if (state == FileState::Changed && view) {
            Ask(view, UECC_MSG_READ_ONLY, MB_OK | MB_INFORMATION);
        }
        unlink(pBlock->szFile);
        Trace("Return Code From DosDelete");
    }
    kqz::simhost::FreeMem(pBlock);
    return result;
}

KQZ_END_C
