// The VIM thread: the one thread of the process that calls VIM, with its
// object window "MailVIMObjectWindow", which the send and receive dialogs
// and the send thread of an items request address. It starts with the first
// mail dialog and ends with the client (MM_LogoffMailSystem), which closes
// the session and terminates VIM.
#include "mmint.h"

#include "kqzaumem.h"
#include "kqzautrace.h"

#include "kqz/dos_proc.h"
#include "kqz/dos_queue.h"
#include "kqz/dos_sem.h"
#include "kqz/win_mle.h"

#include <cstdlib>
#include <cstring>

namespace kqz::mm {

namespace {

// The object window's own: end the messaging on the VIM thread, then leave
// the loop (sent by MM_LogoffMailSystem).
inline constexpr ULONG kMsgTerminate = WM_USER;
inline constexpr ULONG kVimStack = 65536;
// Room for one entry field with its terminating zero, so at most 1024 bytes of a field are read
// and the rest is cut off.
inline constexpr size_t kFieldRoom = 1025;

// State shared by the VIM thread and the threads that start or end it. The lock order is start,
// then init: MM_InitMailEnvironment holds start while MM_MailInitialized takes init. The VIM
// thread takes only init, so it can finish its set-up while the starter waits.
struct Environment {
    std::mutex start; // held from the first look at the flag until the thread is ready
    std::mutex init;  // the "Mail init" mutex: guards the flag
    ULONG initialised = 0;
    std::atomic<HWND> object{0};
    VimInfo *info = nullptr;
    // Zero when there is no thread to wait for. Whoever takes the id with exchange(0) is the one
    // that waits for the thread.
    std::atomic<TID> thread{0};
};

Environment &Env()
{
    static Environment env;
    return env;
}

std::string DialogText(HWND dialog, ULONG id)
{
    std::string text(kFieldRoom, '\0');
    const ULONG n = WinQueryDlgItemText(dialog, id, static_cast<LONG>(text.size()), text.data());
    // The returned count is capped so that one byte stays for the terminator, then the text is cut
    // at its first zero byte. A field holding "Bob" gives n = 3 and a string of 3 bytes.
    text.resize(std::min<size_t>(n, text.size() - 1));
    text.resize(std::strlen(text.c_str()));
    return text;
}

// The note as typed, every line break a single line feed.
std::string NoteText(HWND dialog, ULONG id)
{
    const HWND mle = WinWindowFromID(dialog, id);
    // The format is set before the length is asked for, because the length depends on how line
    // breaks are exported.
    WinSendMsg(mle, MLM_FORMAT, MPFROMLONG(MLFIE_NOTRANS), MPVOID);
    const LONG n = LONGFROMMR(WinSendMsg(mle, MLM_QUERYFORMATTEXTLENGTH, MPFROMLONG(0), MPFROMLONG(-1)));
    std::string out(static_cast<size_t>(std::max<LONG>(n, 0)), '\0');
    WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPFROMP(out.data()), MPFROMLONG(n));
    IPT at = 0;
    ULONG cb = static_cast<ULONG>(std::max<LONG>(n, 0));
    // The export may deliver fewer bytes than the length asked for, so the string shrinks to what
    // was written and never grows past the buffer.
    out.resize(std::min<size_t>(LONGFROMMR(WinSendMsg(mle, MLM_EXPORT, MPFROMP(&at), MPFROMP(&cb))), out.size()));
    // The control still holds the address of out, which is local to this function, so the buffer
    // is taken away again.
    WinSendMsg(mle, MLM_SETIMPORTEXPORT, MPVOID, MPFROMLONG(0));
    std::string lf;
    lf.reserve(out.size());
    for (size_t i = 0; i < out.size(); ++i) {
        // A CR LF pair and a lone CR both become one LF, and an LF stays as it is: "a\r\nb\rc"
        // gives "a\nb\nc".
        if (out[i] == '\r') {
            lf += '\n';
            if (i + 1 < out.size() && out[i + 1] == '\n')
                ++i;
        } else {
            lf += out[i];
        }
    }
    return lf;
}

// Compares the field with the loaded priority texts under their lock. A text that is still empty
// is skipped, since an empty field would otherwise match it. What matches neither normal nor high
// counts as low.
USHORT PriorityOf(const std::string &text)
{
    SendTexts &t = Texts();
    const std::lock_guard<std::mutex> hold(t.lock);
    if (!t.priority[VIM_PRIORITY_NORMAL].empty() && text == t.priority[VIM_PRIORITY_NORMAL])
        return VIM_PRIORITY_NORMAL;
    if (!t.priority[VIM_PRIORITY_HIGH].empty() && text == t.priority[VIM_PRIORITY_HIGH])
        return VIM_PRIORITY_HIGH;
    return VIM_PRIORITY_LOW;
}

struct Fields {
    std::string to, cc, subject, priority, note;
};

// The To and Cc fields have the same ids in both send dialogs; the other ids differ, so the caller
// passes them.
Fields ReadFields(HWND dialog, ULONG subject, ULONG priority, ULONG note)
{
    Fields f;
    f.to = DialogText(dialog, kIdTo);
    f.cc = DialogText(dialog, kIdCc);
    f.subject = DialogText(dialog, subject);
    f.priority = DialogText(dialog, priority);
    f.note = NoteText(dialog, note);
    MM_TrimNameList(f.to);
    if (!f.cc.empty())
        MM_TrimNameList(f.cc);
    return f;
}

void SendMessageNow(HWND dialog, ULONG reply)
{
    if (lDATrace)
        XDATrace(DATRACE_TEXT, "Processing WM_COMMAND(ID_MAIL_SENDM_PB_SEND");
    // Send is disabled before the fields are read, so a second press cannot queue the same message
    // while this one is on its way. Nothing here enables it again; that is left to whoever handles
    // the reply.
    MM_EnableFirstGroupPB(dialog, kIdMsgSend, kIdCancel, false);
    const Fields f = ReadFields(dialog, kIdMsgSubject, kIdMsgPriority, kIdMsgNote);
    const ULONG r = MM_SendMessage(dialog, f.note, f.subject, PriorityOf(f.priority), f.to, f.cc);
    // The result is posted, not sent, so the VIM thread does not wait for the dialog to handle it.
    WinPostMsg(dialog, reply, MPFROMLONG(r), MPVOID);
}

// Takes over the block: its files are deleted and the block is freed here, so the poster must not
// touch it afterwards. Without a block, the dialog still gets a Done message with an error, so it
// is not left waiting.
void SendItemsNow(HWND dialog, SendItemsBlock *block)
{
    if (!block) {
        Log(kSource, __LINE__, kLogBadArgument, kRcNotInitialised, "MM_VIMObjectWndProc(33315)");
        WinPostMsg(dialog, kMsgSendItemsDone, MPFROMLONG(kRcNotInitialised), MPVOID);
        return;
    }
    MailRequest *r = RequestOf(dialog);
    ULONG result = kRcOk;
    // With no request, or one already told to close, nothing is sent and the result stays kRcOk.
    // The clean-up and the reply below still take place.
    if (r && !r->closeNow.load()) {
        const Fields f = ReadFields(dialog, kIdItemsSubject, kIdItemsPriority, kIdItemsNote);
        result =
            MM_SendItems(dialog, f.note, f.subject, PriorityOf(f.priority), f.to, f.cc, block->count, block->files);
    }
    // The files go before the dialog hears the end: its end removes the
    // request's work folder, which these deletes would race.
    MM_DeleteWorkingFiles(dialog, block->files, block->count);
    // The reply number is read before the block is freed, because it lives in the block.
    const ULONG reply = block->replyMsg ? block->replyMsg : kMsgSendItemsDone;
    DA_FREE(block);
    WinPostMsg(dialog, reply, MPFROMLONG(result), MPVOID);
}

} // namespace

// The window pointer is read back as RequestHead *, the type MM_StartMailDlg passes to the dialog,
// and only then cast down to MailRequest. A direct cast from the void pointer could give a wrong
// address if the head is not at the start of the object.
MailRequest *RequestOf(HWND dialog)
{
    auto *head = static_cast<rq::RequestHead *>(WinQueryWindowPtr(dialog, QWL_USER));
    return head ? static_cast<MailRequest *>(head) : nullptr;
}

// Zero until VIM is up, and zero again once the thread leaves its message loop, so callers must
// test it.
HWND VimObjectWindow()
{
    return Env().object.load();
}

VimInfo *TheVimInfo()
{
    return Env().info;
}

bool IsVimThread()
{
    const TID t = Env().thread.load();
    return t != 0 && t == DosQueryTid();
}

std::mutex &LogonMutex()
{
    static std::mutex m;
    return m;
}

// Takes the init mutex, which is not recursive, so it must not be called by a thread that already
// holds it. The same goes for MM_TermMailEnvironment.
ULONG MM_MailInitialized()
{
    const std::lock_guard<std::mutex> hold(Env().init);
    return Env().initialised != 0 ? 1 : 0;
}

ULONG MM_TermMailEnvironment()
{
    const std::lock_guard<std::mutex> hold(Env().init);
    Env().initialised = 0;
    return kRcOk;
}

// Callers that arrive together queue on the start mutex; the first starts the thread, and the
// others then find the flag set and return. kRcOk means that the thread was started and reported
// ready, while MM_MailInitialized tells whether VIM came up.
ULONG MM_InitMailEnvironment()
{
    Environment &e = Env();
    const std::lock_guard<std::mutex> starting(e.start);
    if (MM_MailInitialized())
        return kRcOk;
    // A thread whose set-up failed earlier has ended: reap it first.
    if (TID old = e.thread.exchange(0); old != 0)
        DosWaitThread(&old, DCWW_WAIT);
    HEV ready = 0;
    // The semaphore is unnamed and starts out reset, so the wait below blocks until the thread
    // posts it.
    if (const APIRET rc = DosCreateEventSem(nullptr, &ready, 0, FALSE); rc != NO_ERROR) {
        Log(kSource, __LINE__, kLogKernel, rc, "DosCreateEventSem");
        Log(kSource, __LINE__, kLogThread, kRcStartFailed, "DosCreateThread");
        return kRcStartFailed;
    }
    TID tid = 0;
    ULONG result = kRcOk;
    if (const APIRET rc =
            DosCreateThread(&tid, MM_VIMThreadProc, reinterpret_cast<void *>(uintptr_t{ready}), 0, kVimStack);
        rc != NO_ERROR) {
        Log(kSource, __LINE__, kLogThread, rc, "DosCreateThread");
        result = kRcStartFailed;
    } else {
        e.thread = tid;
        const APIRET w = DosWaitEventSem(ready, SEM_INDEFINITE_WAIT);
        if (w != NO_ERROR) {
            Log(kSource, __LINE__, kLogKernel, w, "DosWaitEventSem");
            result = kRcMutexRequest;
        }
    }
    DosCloseEventSem(ready);
    return result;
}

// Sets up anchor block, message queue, object window and VIM in that order, as each needs the one
// before. A failed step clears ok, which skips the later steps but still reaches the post and the
// clean-up.
void MM_VIMThreadProc(void *arg)
{
    const HEV ready = static_cast<HEV>(reinterpret_cast<uintptr_t>(arg));
    Environment &e = Env();
    bool ok = true;
    const HAB hab = WinInitialize(0);
    HMQ queue = 0;
    if (!hab) {
        Log(kSource, __LINE__, kLogRegister, kLogRegister, "WinInitialize");
        ok = false;
    }
    if (ok && !(queue = WinCreateMsgQueue(hab, kVimQueueSize))) {
        Log(kSource, __LINE__, kLogRegister, kLogRegister, "WinCreateMsgQueue");
        ok = false;
    }
    HWND object = 0;
    if (ok) {
        if (!WinRegisterClass(hab, kVimObjectClass, MM_VIMObjectWndProc, 0, 0)) {
            Log(kSource, __LINE__, kLogRegister, kRcNoWindow, "WinRegisterClass");
            ok = false;
        } else if (!(object = WinCreateWindow(HWND_OBJECT, kVimObjectClass, "", 0, 0, 0, 0, 0, HWND_DESKTOP, HWND_TOP,
                                              0, nullptr, nullptr))) {
            Log(kSource, __LINE__, kLogWindow, kRcNoWindow, "WinCreateWindow");
            ok = false;
        }
    }
    VimInfo *info = nullptr;
    if (ok && MM_InitVIM(&info) != kRcOk)
        ok = false;
    {
        // All three values are set under the mutex, the flag last, so a caller that sees the flag
        // finds the window and the info in place. After a failure none of them changes.
        const std::lock_guard<std::mutex> hold(e.init);
        if (ok) {
            e.info = info;
            e.object = object;
            e.initialised = 1;
        }
    }
    // Posted after failure too: the starter waits without a time limit and holds the start mutex,
    // so a missing post would block it and later callers for good.
    DosPostEventSem(ready);
    if (ok) {
        QMSG qmsg{};
        // WinGetMsg returns FALSE on WM_QUIT, which is posted by kMsgTerminate or, when VIM is not
        // up, by MM_LogoffMailSystem.
        while (WinGetMsg(hab, &qmsg, 0, 0, 0))
            WinDispatchMsg(hab, &qmsg);
    }
    // Cleared before the window is destroyed, so VimObjectWindow stops handing out the handle
    // first. The rest is released in the reverse order of its creation.
    e.object = 0;
    if (object)
        WinDestroyWindow(object);
    if (queue)
        WinDestroyMsgQueue(queue);
    if (hab)
        WinTerminate(hab);
}

// The provider acts for the client's logon user unless a logon names
// another; it asks whether a logon is needed as messaging starts, so the
// user is named before the messaging thread's first call.
void MM_SetVimUser(const MailRequest *request)
{
    if (!request || !request->userId[0])
        return;
    const char *now = std::getenv(VIM_USER_ENV);
    // The environment belongs to the whole process, so it is written only when the user differs.
    // The last argument lets the new name replace that of an earlier request.
    if (!now || std::strcmp(now, request->userId) != 0)
        setenv(VIM_USER_ENV, request->userId, 1);
}

ULONG MM_InitSend(HWND dialog, MailRequest *request)
{
    MM_SetVimUser(request);
    return MM_LogonToVIM(TheVimInfo(), dialog, request);
}

// An existing inbox state is reused. If the logon, the open or the refresh fails, the state and an
// open container stay with the request until MM_EndReceive releases them.
ULONG MM_InitReceive(HWND dialog, MailRequest *request)
{
    if (!request)
        return kRcNotInitialised;
    if (!request->inbox) {
        request->inbox = new (std::nothrow) InboxState;
        if (!request->inbox) {
            Log(kSource, __LINE__, kLogNoMemory, kRcNoMemory);
            return kRcNoMemory;
        }
    }
    MM_SetVimUser(request);
    if (const ULONG r = MM_LogonToVIM(TheVimInfo(), dialog, request); r != kRcOk)
        return r;
    if (const ULONG r = MM_OpenMessageContainer(TheVimInfo(), nullptr, &request->inbox->container); r != kRcOk)
        return r;
    return MM_RefreshMessagesCnr(dialog, kIdMessages, request);
}

// Does nothing when there is no inbox state, so a second call is harmless. The result is that of
// closing the container; the list and the state are released whatever it says.
ULONG MM_EndReceive(MailRequest *request)
{
    if (!request || !request->inbox)
        return kRcOk;
    ULONG r = kRcOk;
    if (request->inbox->container) {
        r = MM_CloseMessageContainer(TheVimInfo(), request->inbox->container);
        request->inbox->container = 0;
    }
    MM_FreeMsgList(request);
    delete request->inbox;
    request->inbox = nullptr;
    return r;
}

// Runs on the VIM thread. For dialog requests, mp1 is the dialog's window. The two init messages
// answer through the return value, which only a sender receives; sending, refreshing, deleting and
// ending answer with a posted message.
MRESULT MM_VIMObjectWndProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    const HWND dialog = HWNDFROMMP(mp1);
    switch (msg) {
    case kMsgInitSend: return MRFROMLONG(MM_InitSend(dialog, RequestOf(dialog)));
    case kMsgSendMessage: SendMessageNow(dialog, LONGFROMMP(mp2)); return MPVOID;
    case kMsgSendItems: SendItemsNow(dialog, static_cast<SendItemsBlock *>(PVOIDFROMMP(mp2))); return MPVOID;
    case kMsgInitReceive: return MRFROMLONG(MM_InitReceive(dialog, RequestOf(dialog)));
    case kMsgEndReceive:
        WinPostMsg(dialog, kMsgEndReceiveDone, MPFROMLONG(MM_EndReceive(RequestOf(dialog))), MPVOID);
        return MPVOID;
    case kMsgRefreshMessages:
        WinPostMsg(dialog, kMsgRefreshMessagesDone,
                   MPFROMLONG(MM_RefreshMessagesCnr(dialog, kIdMessages, RequestOf(dialog))), MPVOID);
        return MPVOID;
    case kMsgRefreshAttachments: {
        auto *record = static_cast<ReceiveRecord *>(PVOIDFROMMP(mp2));
        const ULONG r = MM_RefreshAttachmentsCnr(dialog, kIdAttachments, RequestOf(dialog), record);
        // The record goes back with the result, so the dialog can tell which message the
        // attachments belong to.
        WinPostMsg(dialog, kMsgRefreshAttachmentsDone, MPFROMLONG(r), MPFROMP(record));
        return MPVOID;
    }
    case kMsgDeleteMessages:
        WinPostMsg(dialog, kMsgDeleteMessagesDone,
                   MPFROMLONG(MM_DeleteSelectedMessages(dialog, kIdMessages, RequestOf(dialog))), MPVOID);
        return MPVOID;
    case kMsgLoadNames:
        MM_QueryVIMPublicNames(TheVimInfo());
        // Without a separator from the provider, a comma is used for both the character and its
        // text form.
        if (!Names().separator) {
            Names().separator = ',';
            Names().separatorText[0] = ',';
        }
        // Once asked, the table counts as loaded even when the load failed:
        // a list box must never ask again and again.
        if (Names().count.load() == kNamesNotLoaded)
            Names().count = 0;
        // A zero dialog only loads the names and fills no list box.
        if (dialog)
            MM_FillNamesListBox(dialog, LONGFROMMP(mp2));
        return MPVOID;
    case kMsgTerminate: {
        VimInfo *info = Env().info;
        // MM_TerminateVIM runs before WM_QUIT is posted, while this thread is still in its loop,
        // and it frees the info. The shared pointer is therefore cleared right after it.
        MM_TerminateVIM(info);
        Env().info = nullptr;
        WinPostMsg(hwnd, WM_QUIT, MPVOID, MPVOID);
        return MPVOID;
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
    }
}

} // namespace kqz::mm

KQZ_BEGIN_C

void MM_LogoffMailSystem(void)
{
    using namespace kqz::mm;
    Environment &e = Env();
    const HWND object = e.object.load();
    // With VIM up, the message is sent, so the session is closed before this call goes on. Without
    // VIM, there is only the loop to end.
    if (object && MM_MailInitialized())
        WinSendMsg(object, kMsgTerminate, MPVOID, MPVOID);
    else if (object)
        WinPostMsg(object, WM_QUIT, MPVOID, MPVOID);
    // A thread cannot wait for its own end, so the wait is left out when the VIM thread itself
    // calls this.
    if (TID t = e.thread.exchange(0); t != 0 && t != DosQueryTid())
        DosWaitThread(&t, DCWW_WAIT);
    // The names belong to the messaging that ended; a later start loads them anew.
    ForgetNames();
    BindingState &b = Binding();
    b = BindingState{};
}

KQZ_END_C
