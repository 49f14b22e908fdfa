/*
 * The install step frame: what every step program of an installation does
 * the same way. A step finds its own folder and makes it current, learns
 * from the pool whether a user is present (QJVINONINTERACT), where its error
 * log is (QJVIERRORLOG, else "QJVINSTS.OUT" in its folder) and who owns its
 * dialogs (QJVIOWNER), loads the resource module "KQZOINRS", and fetches its
 * texts from the message file "KQZOINMS.MSG". A step that cannot start ends
 * with 8962 after a beep.
 *
 * Commands that a step has run (bind, verification, import) are started from
 * an argument vector through the kernel layer, never through a shell, and
 * their outcome is read from a result file word by word: the whole word
 * "ERROR" anywhere is a failure.
 */
#ifndef KQZINSTEP_H
#define KQZINSTEP_H

#include <stdint.h>

#include "kqz/win.h"

/* Messages of the frame. */
#define IN_MSG_HELP_FAILED_NET 8900u /* help cannot start (network table step) */
#define IN_MSG_HELP_FAILED     8901u /* help cannot start (every other step) */
#define IN_MSG_HELP_NO_MEMORY  8947u /* the help manager lacks memory (network table step) */
#define IN_MSG_CANNOT_START    8962u /* the step cannot start; also its exit code */

/* INLogErrorMsg's answer when the error log cannot be opened. */
#define IN_LOG_NOT_OPENED 28

/* CallCmdFile's and the result scan's answers. */
#define IN_CMD_OK             0
#define IN_CMD_ERROR_FOUND    1
#define IN_CMD_NO_RESULT_FILE 2

KQZ_BEGIN_C

/* Appends the text, as it stands, to the step's error log: 0, or
 * IN_LOG_NOT_OPENED (the message is then lost; the step goes on). */
KQZAPI int32_t INLogErrorMsg(const char *pszText);
/* Greys (disables, out of the tab order) or un-greys a window, and has it redrawn. */
KQZAPI void INGreyButton(HWND hwnd, BOOL fGrey);

KQZ_END_C

#ifdef __cplusplus
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kqz::instep {

// The names of the frame's files and variables.
inline constexpr const char *kResourceModule = "KQZOINRS";
inline constexpr const char *kMessageFile = "KQZOINMS.MSG";
inline constexpr const char *kFallbackLog = "QJVINSTS.OUT";
inline constexpr const char *kInsert = "IN";

struct StartOptions {
    // The resource module to load; null for a step that loads none.
    const char *resourceModule = kResourceModule;
    // "YES" compared in any case by its three letters, rather than exactly.
    bool anyCaseYes = false;
    // Start the window system also without a user (steps that always show a window).
    bool alwaysWindows = false;
    // The size of the step's buffer for QJVINONINTERACT (4 to 254 bytes).
    uint32_t nonInteractiveBuffer = 4;
};

struct StepFrame {
    std::string ownDir; // the program's folder, made current
    bool nonInteractive = false;
    std::string errorLog; // QJVIERRORLOG from the pool, else "QJVINSTS.OUT"
    HMODULE resources = 0;
    HAB hab = 0;
    HMQ hmq = 0;
    HWND owner = HWND_DESKTOP; // QJVIOWNER, else the desktop

    StepFrame() = default;
    StepFrame(const StepFrame &) = delete;
    StepFrame &operator=(const StepFrame &) = delete;
    ~StepFrame(); // frees the module and ends the window system
};

// The start of a step, in the frame's order. 0, or IN_MSG_CANNOT_START
// after the beep (and, without a user, the message recorded).
uint32_t StartStep(const StartOptions &options, StepFrame &frame);

// The frame's beep: the bell on the step's standard error.
void Beep(uint32_t hz, uint32_t ms);

// The message's text from the message file with its one insert, cut to 255 characters.
std::string FetchMessage(uint32_t number, const char *insert = kInsert);
// Records a message in the error log.
void RecordMessage(uint32_t number, const char *insert = kInsert);
// Shows a message in a box owned by owner, with a caption from the step's
// resource strings (0: none) and the box style given; MB_HELP boxes use the
// message number as their help id. The box's answer.
ULONG ShowMessage(const StepFrame &frame, HWND owner, uint32_t number, ULONG captionString, ULONG style,
                  const char *insert = kInsert);
// A resource string of the step's module (up to cchMax - 1 characters).
std::string LoadResourceString(const StepFrame &frame, ULONG id, LONG cchMax = 256);

// Whether a database name passes the rules of the installation's name
// fields: 1 to 8 characters, the first of the set of resource string 125, the
// others of string 126's (compared upper-cased). A name becomes a file or
// schema name, so no other is ever used.
bool IsDatabaseName(const StepFrame &frame, const std::string &name);

// The installation image a program lies in: the folder of its BIN folder
// (the program's own folder when that is no BIN folder).
std::string ImageFolder();

// The one window of a program of the installation (the launcher, the
// language step): the window system started, the class registered and its
// standard window made; everything ended again when it goes.
struct ProgramWindow {
    HAB hab = 0;
    HMQ hmq = 0;
    HWND frame = 0;
    HWND client = 0;
    ProgramWindow() = default;
    ProgramWindow(const ProgramWindow &) = delete;
    ProgramWindow &operator=(const ProgramWindow &) = delete;
    ~ProgramWindow();
};
// Null when the window stands; else the line (a printf format taking the
// code as a long) that the program shows for the call that failed.
const char *StartProgramWindow(ProgramWindow &w, const char *cls, PFNWP proc, const char *title, bool visible);
// Dispatches the window's messages until it is closed.
void RunMessageLoop(const ProgramWindow &w);

// Makes a fresh folder of this run's own under the root's LOG folder
// (owner-only, named after the program) and makes it the current directory:
// the commands a step runs write their result and report files there, where
// no other run and no other account meets them. Its path, or "" when it
// cannot be made.
std::string EnterRunFolder(const char *program);

// Without a user the message is recorded in the error log; with one it is
// shown in an error box owned by the step's owner (its help: the number).
void TellMessage(const StepFrame &frame, uint32_t number, ULONG captionString);
// Runs a step's work in a fresh run folder (EnterRunFolder); the folder goes
// again when the work left nothing in it. The work's exit code, or
// IN_MSG_CANNOT_START (told, caption captionString) when no folder is made.
int RunInRunFolder(const StepFrame &frame, const char *program, ULONG captionString, const std::function<int()> &work);

// Runs a program of the root's BIN folder (or a path) with its arguments
// through the kernel layer and waits for it. Its full exit code, or
// kNotStarted when it could not be started (*why: the kernel's code).
inline constexpr int64_t kNotStarted = INT64_MIN;
int64_t RunProgram(const std::vector<std::string> &argv, const std::vector<std::string> &extraEnvironment = {},
                   APIRET *why = nullptr);
// Reads a result file word by word: IN_CMD_ERROR_FOUND when a word is
// "ERROR" exactly, IN_CMD_NO_RESULT_FILE when it cannot be opened, else IN_CMD_OK.
int32_t ScanResultFile(const char *path);
// The non-interactive command run: removes a result file left by an
// earlier run, runs argv, scans the result file and deletes it.
int32_t CallCmdFile(const std::vector<std::string> &argv, const char *resultFile);

// The frame's help for a step dialog: an instance with the help table of
// the step's resource module, the window title of a resource string and the
// help library "KQZOINMS.HLP". When it cannot be made, message failMessage
// is shown (movable, no icon) and 0 comes back.
HWND CreateStepHelp(const StepFrame &frame, HWND dialog, ULONG helpTable, ULONG titleString,
                    uint32_t failMessage = IN_MSG_HELP_FAILED);

// Shows a help panel of a step dialog's help instance (none: nothing).
void ShowStepHelp(HWND help, ULONG panel);
// Ends a step dialog's help instance (none: nothing).
void EndStepHelp(HWND dialog, HWND &help);
// A help manager's error report: the frame's message in a box with the
// caption given, and without memory the instance goes (the step works on
// without help).
void StepHelpError(HWND dialog, HWND &help, MPARAM code, const char *caption = nullptr);

// The help messages a step dialog answers alike: the keys-help panel 999,
// and a help manager's error (StepHelpError with the caption string given).
// True, with the answer in *result, when msg was one of them.
bool StepHelpMessage(const StepFrame &frame, HWND dialog, HWND &help, ULONG msg, MPARAM mp1, ULONG captionString,
                     MRESULT *result);

// The waiting dialog of a step that has a command run (the bind programs,
// the verification step): a worker runs the command while a timer grows a
// dot line; a missing result file or one holding "ERROR" is shown in an
// error box with the failure message, else the dialog closes by itself. A
// closable dialog that is closed early still waits for its command: its
// files are never left half-written by a step that has ended.
struct WaitingRun {
    ULONG dialog = 2201;
    ULONG dotLine = 2204;
    ULONG helpTable = 2230;
    ULONG helpTitle = 2227;
    uint32_t failureMessage = 8955;
    const char *missingInsert = kInsert; // the insert when the result file is missing
    ULONG failureCaption = 2221;
    uint32_t tickMs = 1000;
    uint32_t maxDots = 50;
    uint32_t blankWidth = 20;
    std::vector<std::string> command;
    std::string resultFile;
    void (*onError)() = nullptr; // run by the worker when "ERROR" was found
    // A missing result file's own message and caption (0: those of a failure).
    uint32_t missingMessage = 0;
    ULONG missingCaption = 0;
    bool keepOnError = false;      // a result file holding "ERROR" stays for inspection
    void (*onSuccess)() = nullptr; // run by the worker before it closes the dialog
    bool closable = false;         // Esc and the close command end the dialog

    // Filled by the run.
    const StepFrame *frame = nullptr;
    HWND window = 0; // the waiting dialog
    HWND help = 0;
    std::thread worker;
    uint32_t dots = 0;
    int32_t outcome = IN_CMD_OK;
};
// Shows the waiting dialog owned by the step's owner until it ends: 8962
// when it cannot be shown, else 0.
uint32_t RunInteractiveEUI(const StepFrame &frame, WaitingRun &run);

// The name dialog 2230: the database name (up to 8 characters) typed, or
// false when the user cancelled.
struct NameDialog {
    ULONG titleString = 2220; // title and message caption
    ULONG helpTitle = 2227;
    ULONG helpTable = 2230;
};
bool AskDatabaseName(const StepFrame &frame, const NameDialog &dialog, std::string &name);

} // namespace kqz::instep

KQZ_BEGIN_C
/* The waiting dialog's procedure, its worker, and the name dialog's procedure. */
KQZAPI MRESULT INBindDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI void CallFmCmdFile(void *pWaitingRun);
KQZAPI MRESULT GetDatabaseName(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZ_END_C
#endif

#endif
