/*
 * The step dialogs the frame offers (see kqzinstep.h): the help of a step
 * dialog, the waiting dialog with its worker, and the name dialog.
 *
 * The worker only posts to the dialog; the dialog owns every window call.
 * The dialog ends only after the worker's last message, and the worker is
 * joined before the run returns, so the run's record outlives both.
 */
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

#include "kqz/win_help.h"
#include "kqz/win_input.h"
#include "kqzinstep.h"

namespace kqz::instep {
namespace {

// The dialogs' private messages. kStart and kAssociateHelp are posted by a dialog to itself, and
// kResultMissing and kErrorFound come from the worker. kCloseRequest comes from the worker after
// success, or from the dialog once its failure box is answered.
constexpr ULONG kStart = WM_USER + 1;
constexpr ULONG kResultMissing = WM_USER + 2;
constexpr ULONG kErrorFound = WM_USER + 3;
constexpr ULONG kCloseRequest = WM_USER + 4;
constexpr ULONG kAssociateHelp = WM_USER + 5;
constexpr ULONG kDotTimer = 1;
constexpr uint32_t kFailBeepHz = 1380;
constexpr uint32_t kFailBeepMs = 1000;
constexpr ULONG kPanelKeys = 999;
constexpr ULONG kPanelName = 11160;
constexpr const char *kHelpLibrary = "KQZOINMS.HLP";
constexpr uint32_t kMsgNoName = 8948;

// The name dialog's controls.
constexpr ULONG kIdNameField = 2232;
constexpr ULONG kIdNameOk = 2233;
constexpr ULONG kIdNameCancel = 2234;
constexpr ULONG kIdHelp = 2214;
constexpr ULONG kIdExtendedHelp = 2215;
constexpr ULONG kIdFieldHelp = 2235;
constexpr size_t kNameWidth = 8;
constexpr USHORT kVkF2 = VK_F1 + 1;

// Lives on the stack of AskDatabaseName. GetDatabaseName reaches it through the window pointer,
// which holds because WinDlgBox returns only after the dialog has ended.
struct NameState {
    const StepFrame *frame = nullptr;
    const NameDialog *dialog = nullptr;
    HWND help = 0;
    // Set only once a non-empty name has been read, so a cancelled dialog leaves it false.
    bool taken = false;
    char name[kNameWidth + 1] = "";
};

} // namespace

void ShowStepHelp(HWND help, ULONG panel)
{
    if (help)
        WinSendMsg(help, HM_DISPLAY_HELP, MPFROMSHORT(panel), MPFROMSHORT(HM_RESOURCEID));
}

// Takes the handle by reference and clears it, so a second call does nothing. The name dialog
// relies on this: OK, cancel and close all end the help, and WM_DESTROY then calls here again.
void EndStepHelp(HWND dialog, HWND &help)
{
    if (!help)
        return;
    // The window is detached first, so it never stays associated with a destroyed help instance.
    WinAssociateHelpInstance(0, dialog);
    WinDestroyHelpInstance(help);
    help = 0;
}

void StepHelpError(HWND dialog, HWND &help, MPARAM code, const char *caption)
{
    std::string text = FetchMessage(IN_MSG_HELP_FAILED);
    WinMessageBox(HWND_DESKTOP, dialog, text.c_str(), caption, IN_MSG_HELP_FAILED, MB_OK | MB_MOVEABLE);
    // Only a lack of memory gives the help up for the rest of the dialog. After any other error
    // the instance stays and can be asked again.
    if (LONGFROMMP(code) == HMERR_NO_MEMORY)
        EndStepHelp(dialog, help);
}

// Returns true when the message was a help message and *result holds the answer. On false *result
// is untouched, and the caller must go on handling the message itself.
bool StepHelpMessage(const StepFrame &frame, HWND dialog, HWND &help, ULONG msg, MPARAM mp1, ULONG captionString,
                     MRESULT *result)
{
    if (msg == HM_QUERY_KEYS_HELP) {
        *result = MRFROMSHORT(kPanelKeys);
        return true;
    }
    if (msg != HM_ERROR)
        return false;
    std::string caption = LoadResourceString(frame, captionString);
    StepHelpError(dialog, help, mp1, caption.c_str());
    *result = nullptr;
    return true;
}

// Returns 0 after showing failMessage when no help can be had. The dialogs then run on without
// help, which is why later uses of the handle test it first.
HWND CreateStepHelp(const StepFrame &frame, HWND dialog, ULONG helpTable, ULONG titleString, uint32_t failMessage)
{
    std::string title = LoadResourceString(frame, titleString, 61);
    HELPINIT hi{};
    hi.cb = sizeof hi;
    hi.phtHelpTable = HELPTABLE_RESOURCE(helpTable);
    hi.hmodHelpTableModule = frame.resources;
    hi.pszHelpWindowTitle = title.c_str();
    hi.pszHelpLibraryName = kHelpLibrary;
    HWND help = WinCreateHelpInstance(WinQueryAnchorBlock(dialog), &hi);
    // An instance can exist and still report an error in ulReturnCode. It is destroyed here, so a
    // non-zero return means usable help.
    if (!help || hi.ulReturnCode) {
        std::string text = FetchMessage(failMessage);
        WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text.c_str(), nullptr, failMessage, MB_OK | MB_MOVEABLE);
        if (help)
            WinDestroyHelpInstance(help);
        return 0;
    }
    return help;
}

// Runs the dialog to its end and returns 0 even when the command failed; the command's own result
// is in run.outcome. Only a dialog that could not be shown gives IN_MSG_CANNOT_START.
uint32_t RunInteractiveEUI(const StepFrame &frame, WaitingRun &run)
{
    run.frame = &frame;
    run.dots = 0;
    run.outcome = IN_CMD_OK;
    ULONG r = WinDlgBox(HWND_DESKTOP, frame.owner, INBindDlgProc, frame.resources, run.dialog, &run);
    // The worker uses run until its last line, so the caller may touch or free run only after this
    // join. It is not joinable if kStart was never handled, for example when the dialog could not
    // be created. Joining also lets the same run be used again, since assigning to a still
    // joinable std::thread ends the process.
    if (run.worker.joinable())
        run.worker.join();
    return r == DID_ERROR ? IN_MSG_CANNOT_START : 0;
}

// Changes name only when it returns true; after a cancel or a dialog that failed to open, the
// caller's string is as it was.
bool AskDatabaseName(const StepFrame &frame, const NameDialog &dialog, std::string &name)
{
    NameState st;
    st.frame = &frame;
    st.dialog = &dialog;
    ULONG r = WinDlgBox(HWND_DESKTOP, frame.owner, GetDatabaseName, frame.resources, 2230, &st);
    if (r != DID_OK || !st.taken)
        return false;
    name = st.name;
    return true;
}

} // namespace kqz::instep

using namespace kqz::instep;

extern "C" {

// The worker's body. The program's return value is not looked at: the result file alone decides
// the outcome. The callbacks run on this thread, so they must leave window calls to the dialog.
void CallFmCmdFile(void *pWaitingRun)
{
    auto *run = static_cast<WaitingRun *>(pWaitingRun);
    unlink(run->resultFile.c_str()); // an earlier run's file does not speak for this one
    RunProgram(run->command);
    int32_t r = ScanResultFile(run->resultFile.c_str());
    run->outcome = r;
    if (r == IN_CMD_NO_RESULT_FILE) {
        WinPostMsg(run->window, kResultMissing, MPVOID, MPVOID);
        return;
    }
    if (r == IN_CMD_ERROR_FOUND) {
        // Called before the post, so whatever it records is in place when the failure box appears.
        if (run->onError)
            run->onError();
        WinPostMsg(run->window, kErrorFound, MPVOID, MPVOID);
        if (run->keepOnError)
            return;
    }
    if (r == IN_CMD_OK && run->onSuccess)
        run->onSuccess();
    unlink(run->resultFile.c_str());
    // Posted after the callback and the removal of the file. An error posts no close request here,
    // because the dialog must first have its box answered.
    if (r == IN_CMD_OK)
        WinPostMsg(run->window, kCloseRequest, MPVOID, MPVOID);
}

MRESULT INBindDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    // Null until WM_INITDLG stores the pointer, and messages can arrive before that; hence the
    // tests of run in the branches below.
    auto *run = static_cast<WaitingRun *>(WinQueryWindowPtr(hwnd, QWL_USER));
    switch (msg) {
    case WM_INITDLG:
        run = static_cast<WaitingRun *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(hwnd, QWL_USER, run);
        run->window = hwnd;
        run->help = CreateStepHelp(*run->frame, hwnd, run->helpTable, run->helpTitle);
        // Posted rather than done here, so the help association and the worker start only after
        // initialisation has returned. By then run->window, which the worker posts to, is set.
        WinPostMsg(hwnd, kStart, MPVOID, MPVOID);
        break;
    case kStart:
        if (run->help)
            WinAssociateHelpInstance(run->help, hwnd);
        run->worker = std::thread(CallFmCmdFile, run);
        WinStartTimer(WinQueryAnchorBlock(hwnd), hwnd, kDotTimer, run->tickMs);
        return nullptr;
    case WM_TIMER:
        if (run && SHORT1FROMMP(mp1) == kDotTimer) {
            // With maxDots 3 the ticks show one, two and three dots; the fourth blanks the line
            // with blankWidth spaces and starts again from 0.
            if (run->dots >= run->maxDots) {
                WinSetDlgItemText(hwnd, run->dotLine, std::string(run->blankWidth, ' ').c_str());
                run->dots = 0;
            } else {
                ++run->dots;
                WinSetDlgItemText(hwnd, run->dotLine, std::string(run->dots, '.').c_str());
            }
            return nullptr;
        }
        break;
    case kResultMissing:
    case kErrorFound: {
        const bool missing = msg == kResultMissing;
        // A run may leave the missing-file message or caption at 0, and each then falls back
        // separately to the failure one. With missingMessage 0 and failureMessage 8955, a missing
        // file shows 8955.
        const uint32_t number = missing && run->missingMessage ? run->missingMessage : run->failureMessage;
        const ULONG captionId = missing && run->missingCaption ? run->missingCaption : run->failureCaption;
        std::string text = FetchMessage(number, missing ? run->missingInsert : kInsert);
        std::string caption = LoadResourceString(*run->frame, captionId);
        Beep(kFailBeepHz, kFailBeepMs);
        WinMessageBox(HWND_DESKTOP, hwnd, text.c_str(), caption.c_str(), number,
                      MB_OK | MB_HELP | MB_ERROR | MB_MOVEABLE);
        WinPostMsg(hwnd, kCloseRequest, MPVOID, MPVOID);
        return nullptr;
    }
    case kCloseRequest:
        // Only the worker ends the dialog: a person cannot leave a command half-run.
        WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, kDotTimer);
        EndStepHelp(hwnd, run->help);
        WinDismissDlg(hwnd, DID_OK);
        return nullptr;
    case HM_QUERY_KEYS_HELP: return MRFROMSHORT(kPanelKeys);
    case HM_ERROR:
        if (run)
            StepHelpError(hwnd, run->help, mp1);
        return nullptr;
    case WM_COMMAND:
    case WM_CLOSE:
        // A closable run may lose its dialog while the command is still running. The join in
        // RunInteractiveEUI then waits for the command, so the step ends no earlier than it does.
        if (run && run->closable && (msg == WM_CLOSE || SHORT1FROMMP(mp1) == DID_CANCEL)) {
            WinStopTimer(WinQueryAnchorBlock(hwnd), hwnd, kDotTimer);
            EndStepHelp(hwnd, run->help);
            WinDismissDlg(hwnd, DID_CANCEL);
        }
        // Commands are swallowed even when the run is not closable, because WinDefDlgProc would
        // dismiss the dialog on WM_COMMAND.
        return nullptr;
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

MRESULT GetDatabaseName(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    auto *st = static_cast<NameState *>(WinQueryWindowPtr(hwnd, QWL_USER));
    auto showHelp = [&](ULONG panel) {
        if (st)
            ShowStepHelp(st->help, panel);
    };
    switch (msg) {
    case WM_INITDLG: {
        st = static_cast<NameState *>(PVOIDFROMMP(mp2));
        WinSetWindowPtr(hwnd, QWL_USER, st);
        st->help = CreateStepHelp(*st->frame, hwnd, st->dialog->helpTable, st->dialog->helpTitle);
        WinSetWindowText(hwnd, LoadResourceString(*st->frame, st->dialog->titleString).c_str());
        // The field takes 8 characters and the buffer holds 9 with the terminating null, so the
        // name is read back whole.
        WinSendDlgItemMsg(hwnd, kIdNameField, EM_SETTEXTLIMIT, MPFROMSHORT(kNameWidth), MPVOID);
        WinPostMsg(hwnd, kAssociateHelp, MPVOID, MPVOID);
        break;
    }
    case kAssociateHelp:
        if (st->help)
            WinAssociateHelpInstance(st->help, hwnd);
        return nullptr;
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
        case kIdNameOk: {
            WinQueryDlgItemText(hwnd, kIdNameField, sizeof st->name, st->name);
            if (!st->name[0]) {
                Beep(kFailBeepHz, kFailBeepMs);
                std::string text = FetchMessage(kMsgNoName);
                std::string caption = LoadResourceString(*st->frame, st->dialog->titleString);
                WinMessageBox(HWND_DESKTOP, hwnd, text.c_str(), caption.c_str(), kMsgNoName,
                              MB_OK | MB_HELP | MB_ERROR | MB_MOVEABLE);
                // The dialog stays open with taken still false, so the user can type a name or
                // cancel.
                return nullptr;
            }
            st->taken = true;
            EndStepHelp(hwnd, st->help);
            WinDismissDlg(hwnd, DID_OK);
            return nullptr;
        }
        case DID_CANCEL:
        case kIdNameCancel:
            EndStepHelp(hwnd, st->help);
            WinDismissDlg(hwnd, DID_CANCEL);
            return nullptr;
        case kIdHelp: showHelp(kPanelName); return nullptr;
        case kIdExtendedHelp:
            if (st->help)
                WinSendMsg(st->help, HM_EXT_HELP, MPVOID, MPVOID);
            showHelp(kPanelName);
            return nullptr;
        case kIdFieldHelp: showHelp(kPanelName); return nullptr;
        default: return nullptr;
        }
    case WM_CHAR: {
        USHORT flags = SHORT1FROMMP(mp1);
        // Acts on plain F2 when it goes down. Without the KC_KEYUP test the release would ask for
        // the panel a second time.
        if ((flags & KC_VIRTUALKEY) && !(flags & (KC_SHIFT | KC_CTRL | KC_ALT)) && SHORT2FROMMP(mp2) == kVkF2 &&
            !(flags & KC_KEYUP)) {
            showHelp(kPanelName);
            return MRFROMSHORT(TRUE);
        }
        break;
    }
    case HM_QUERY_KEYS_HELP: return MRFROMSHORT(kPanelKeys);
    case HM_ERROR:
        if (st)
            StepHelpError(hwnd, st->help, mp1);
        return nullptr;
    case WM_CLOSE:
        EndStepHelp(hwnd, st->help);
        WinDismissDlg(hwnd, DID_CANCEL);
        return nullptr;
    // Covers a dialog destroyed without passing through the branches above; after them the handle
    // is already 0.
    case WM_DESTROY:
        if (st)
            EndStepHelp(hwnd, st->help);
        break;
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

} // extern "C"
