/*
 * The request-module frame that the import, export and mail managers share.
 *
 * Each entry call of a manager copies its arguments into a request block and
 * starts a request thread that owns an object window and the manager's
 * dialog; the call returns once that window exists. Every running request is
 * on the manager's instance list. A request-close call asks the user whether
 * running requests may finish or must stop, tells each of them, and posts its
 * caller's notification only once the last one has ended. A request tells
 * its own caller (when it named a window) once it has ended, with the
 * caller's own message and parameters and nothing else.
 *
 * The managers differ only in the points of Traits: their constants, how
 * many requests of a kind may run, and the order of dialog and list at the
 * start. A manager links one Frame with its traits and its start function.
 *
 * Promises beyond the plain course:
 *  - A request whose dialog cannot be started does not linger: it leaves the
 *    instance list, its caller is notified, its thread ends and its block is
 *    freed.
 *  - A close call whose requests all end before the user has answered, or
 *    end in any order after it, still notifies its caller exactly once.
 *  - The window system's quit reaching a request thread closes the request's
 *    dialog; the thread still ends only through the end of its dialog.
 */
#ifndef KQZ_RQFR_H
#define KQZ_RQFR_H

#include "kqzapi.h"

#include "kqz/win.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kqz::rq {

// The points where the managers differ.
struct Traits {
    const char *source;       // the source name of the manager's log entries
    const char *requestClass; // "ImportReqWindow", ...
    const char *closeClass;   // "ImportCloseWindow", ...
    // Window messages of the frame.
    ULONG msgEnd, msgCloseNow, msgCloseWhenDone, msgInstanceEnded, msgToFront, msgStart, msgAskClose, msgQuit,
        msgFinishWork; // msgToFront and msgFinishWork are 0 where a manager has none
    // Results of the entries.
    ULONG rcFailed, rcCloseStarted, rcNoneRunning, rcCloseNone;
    // The close question: its dialog template, its box's caption string and its message.
    ULONG closeDialog;
    USHORT closeCaption;
    ULONG closeQuestion;
    // The manager lists a request before it starts the dialog (and takes it
    // off again when the dialog fails), rather than after.
    bool listBeforeDialog;
};

extern const Traits kImportTraits, kExportTraits, kMailTraits;

// Request kinds of the mail manager; the others know kind 0 only.
inline constexpr uint8_t kKindSendMessage = 0, kKindSendItems = 1, kKindReceive = 2;

// Messages the logs name.
inline constexpr ULONG kLogWindow = 6500, kLogDialog = 6502, kLogLibrary = 6506, kLogRegister = 6511, kLogThread = 6516,
                       kLogBadArgument = 6581, kLogNoMemory = 6599, kLogKernel = 6780, kLogNoHelp = 6794;
inline constexpr ULONG kThreadStack = 65536, kQueueSize = 50;
inline constexpr ULONG kWindowWords = 4;
inline constexpr USHORT kCloseQuestionStyle = 0x2024; // Yes and No, exclamation icon, Help button

class Frame;

// The head of every request block; a manager's block derives from it with
// its own fields.
struct RequestHead {
    virtual ~RequestHead() = default;
    Frame *frame = nullptr;
    HAB hab = 0;
    HMODULE resource = 0;
    HEV handshake = 0;
    SIMSESSION *session = nullptr;
    char userId[9] = {};
    HWND notifyWindow = 0;
    ULONG notifyMsg = 0;
    uintptr_t notifyParm1 = 0, notifyParm2 = 0;
    uint8_t kind = 0;
    // Set when a close call tells the request to stop at once; read by the
    // manager's worker thread.
    std::atomic<ULONG> closeNow{0};
    HWND object = 0;
    std::atomic<HWND> closeWindow{0}; // the close window of the close call that last addressed the request
    std::atomic<HWND> dialog{0};
    // The window system asked the thread to end: a manager whose dialog
    // stays for its running work closes it once the work is done.
    std::atomic<bool> quitPending{false};
    bool listed = false; // on the instance list
    bool ended = false;  // the end message has been handled
};

// A manager's start function: loads its dialog owned by the object window,
// with the block as creation data; 0 and the dialog, or 5015 (logged 6502).
using StartDialogFn = ULONG (*)(HWND object, RequestHead *request, HWND *dialog);
// Makes an empty request block of the manager's own type.
using NewRequestFn = RequestHead *(*)();

class Frame {
public:
    Frame(const Traits &traits, StartDialogFn start, NewRequestFn make);
    Frame(const Frame &) = delete;
    Frame &operator=(const Frame &) = delete;

    const Traits &traits() const { return traits_; }

    // A request entry: when single and a request of the kind runs, brings it
    // to the front and answers 0; else starts a request, fill copying the
    // entry's own arguments into the block (0, or a code that refuses the
    // request). The result is also in pRC.
    ULONG Request(SIMSESSION *session, const ASYNCCTLSTRUCT *async, RCSTRUCT *pRC, uint8_t kind, bool single,
                  const std::function<ULONG(RequestHead &)> &fill = {});
    // The request-close entry.
    ULONG RequestClose(SIMSESSION *session, const ASYNCCTLSTRUCT *async, RCSTRUCT *pRC);

    // The instance list.
    ULONG AddInstance(HWND object, uint8_t kind);
    // The count still listed after the removal, and the close windows that
    // addressed the instance; a window not listed is logged.
    USHORT RemoveInstance(HWND object, std::vector<HWND> *closes = nullptr);
    USHORT NumInstances() const;
    HWND FirstOfKind(int kind) const; // -1: any kind
    // Posts msg to every listed object window with the close window as
    // parameter 1, and records the close window on each.
    void PostAll(HWND closeWindow, ULONG msg);

    // For the window procedures.
    void Log(uint32_t line, ULONG msg, ULONG rc, const char *call) const;
    // A string of the manager's resource module; a failure is logged and gives "".
    std::string LoadText(HMODULE res, USHORT id) const;

private:
    struct Node {
        HWND object;
        uint8_t kind;
        std::vector<HWND> close;
    };
    const Traits &traits_;
    StartDialogFn start_;
    NewRequestFn make_;
    mutable std::mutex lock_;
    std::vector<Node> list_;

    static void RequestThread(void *arg);
    static void CloseThread(void *arg);
    static MRESULT RequestWinProc(HWND, ULONG, MPARAM, MPARAM);
    static MRESULT CloseWinProc(HWND, ULONG, MPARAM, MPARAM);
    static MRESULT CloseDlgProc(HWND, ULONG, MPARAM, MPARAM);
};

// What a dialog of a manager does when it goes: hands the end message to
// its request's object window (sent, so the request is off the list before
// the dialog's destruction completes).
void SendEnd(const RequestHead *request);

} // namespace kqz::rq

#endif
