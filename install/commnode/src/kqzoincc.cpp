/*
 * KQZOINCC: the install step that configures the workstation's APPC node.
 * It writes response files into the root's TQLIB folder and has the
 * communications product's programs apply them: TQRECORD reads an existing
 * configuration back, TQSETUP sets the node up and makes its LU directory
 * the root's.
 *
 * Without a user (QJVINONINTERACT "YES" in the pool) it takes the node from
 * the install variables KQZNETID, KQZNETNM, KQZNODID, KQZNODTY, KQZNNDA,
 * KQZDLCNM, KQZADAPT, KQZCFGN (an existing configuration to update; empty:
 * a new one) and KQZCFGD, all but KQZCFGN required; it waits for TQSETUP
 * (at most KQZCOMMWAIT milliseconds, 120000 when unset) and stores
 * KQZFQNODE (network id "." node name) once the node is set up. With a
 * user it asks in the configuration choice dialog 4200 and the node
 * parameters dialog 4300.
 *
 * Exit codes: 0 (also after every run with the dialogs); 1 without a user
 * when a variable is missing, or when QJVINONINTERACT is "yes" in lower
 * case; 998 when a response file could not be written or read; 8962 when
 * the resource module cannot be loaded; 8975 when a value holds a control
 * character or KQZCFGN is no configuration name; 8972 when TQSETUP could not be
 * started, 8906 when it did not end in time (it is stopped then); else
 * TQSETUP's own code when it failed.
 */
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "kqz/dos.h"
#include "kqz/instfile.h"
#include "kqz/kqzroot.h"
#include "kqz/win.h"
#include "kqz/win_help.h"
#include "kqzcommnode.h"
#include "kqzinstep.h"
#include "kqzvarpool.h"

namespace {

namespace step = kqz::instep;
namespace cn = kqz::commnode;

constexpr int kExitOk = 0;
constexpr int kExitNotConfigured = 1;
constexpr int kExitSetupNotStarted = 8972;
constexpr int kExitSetupTimedOut = 8906;
constexpr int kExitValueRefused = 8975;

// Messages.
constexpr uint32_t kMsgConfigured = 2100;
constexpr uint32_t kMsgNoneSelected = 8903;
constexpr uint32_t kMsgSetupFailed = 8906;
constexpr uint32_t kMsgFieldsMissing = 8907;
constexpr uint32_t kMsgNoTemplates = 8909;
constexpr uint32_t kMsgRecordNotStarted = 8971;
constexpr uint32_t kMsgSetupNotStarted = 8972;
constexpr uint32_t kMsgRecordNotReached = 8973;
constexpr uint32_t kMsgSetupNotReached = 8974;
constexpr uint32_t kMsgValueRefused = 8975;

// Dialogs, controls, strings and help.
constexpr ULONG kDlgChoice = 4200;
constexpr ULONG kDlgNode = 4300;
constexpr ULONG kIdListLabel = 4201;
constexpr ULONG kIdNew = 4202;
constexpr ULONG kIdUpdate = 4203;
constexpr ULONG kIdNone = 4204;
constexpr ULONG kIdList = 4206;
constexpr ULONG kIdChoiceOk = 4207;
constexpr ULONG kIdHelp = 4099;
constexpr ULONG kIdExtHelp = 4100;
constexpr ULONG kIdNetworkId = 4302;
constexpr ULONG kIdNodeName = 4304;
constexpr ULONG kIdEndNode = 4306;
constexpr ULONG kIdNetworkNode = 4307;
constexpr ULONG kIdNodeId = 4310;
constexpr ULONG kIdDlc = 4312;
constexpr ULONG kIdDlcLabel = 4313;
constexpr ULONG kIdAdapterLabel = 4314;
constexpr ULONG kIdAdapter0 = 4315;
constexpr ULONG kIdAdapter1 = 4316;
constexpr ULONG kIdAddressLabel = 4317;
constexpr ULONG kIdAddress = 4318;
constexpr ULONG kIdNodeOk = 4319;
constexpr ULONG kIdNodeCancel = 4320;
constexpr ULONG kStrNodeTitle = 4001;
constexpr ULONG kStrHelpCaption = 4005;
constexpr ULONG kStrHelpTitle = 4006;
// The first three strings fill the dialog's list and go to DeriveDlcValues; SelectDlc searches the
// whole range up to kStrDlcLast.
constexpr ULONG kStrDlcFirst = 4013;
constexpr ULONG kStrDlcLast = 4018;
constexpr ULONG kStrCaption = 4026;
constexpr ULONG kHelpTable = 4200;
constexpr ULONG kPanelChoice = 10142;
constexpr ULONG kPanelNode = 10143;
constexpr ULONG kIconChoice = 4200;
constexpr ULONG kIconNode = 4300;
constexpr ULONG kSysMenuItemGone = 0x802A; // the system menu's Hide
constexpr USHORT kVkF2 = VK_F1 + 1;
// Private messages of the dialogs: the first finishes a dialog's start, the second brings a
// child's process id and code from the waiting thread.
constexpr ULONG kInit = WM_USER + 1;
constexpr ULONG kChildEnded = WM_USER + 2;

// The node id field takes five characters because NodeOk puts the three characters 05D in front,
// which makes eight.
constexpr size_t kIdLen = 8, kNodeIdLen = 5, kAddressLen = 12, kDlcLen = 33;
constexpr LONG kDlcTextLen = 31, kDlcMatchLen = 161;
constexpr size_t kTailLen = 14;
constexpr uint32_t kVarBuffer = 255;
constexpr uint32_t kDefaultWaitMs = 120000;
constexpr uint32_t kFieldBeepHz = 500, kFieldBeepMs = 500;

constexpr const char *kRecordProgram = "TQRECORD";
constexpr const char *kSetupProgram = "TQSETUP";

// The one instance lives in main for the whole run. Main, the silent run and both dialog
// procedures share it through g, since the dialogs are opened without a parameter of their own.
struct Program {
    step::StepFrame frame;
    cn::NodeFiles files{std::string(KqzRootDir()) + "/TQLIB"};
    std::string currentDir; // where the shipped templates lie, in its TQLIB folder
    std::string dirTail;
    // The dialogs' state.
    HWND help = 0;
    // busy holds the node dialog still while a child runs. closeFlag is how the node dialog tells
    // the choice dialog to end too. inputError keeps the node dialog open when a set-up's end
    // arrives.
    bool update = false, closeFlag = false, busy = false, inputError = false, copyError = false;
    // Zero means that no such program is running; Launch sets the process id, and the message of
    // the child's end clears it.
    PID record = 0, setup = 0;
    // The writers' result waits here until the set-up has ended, as SetupEnded judges both
    // together.
    int responseResult = 0;
};
Program *g = nullptr;

// A missing variable and an empty one both come back as an empty string. A caller that needs to
// know where the value was found passes where and compares the code, as main does for QJVIFILEDIR.
std::string Var(const char *name, int32_t *where = nullptr)
{
    char buf[kVarBuffer] = "";
    uint32_t cb = sizeof buf;
    int32_t rc = getvar(name, buf, &cb);
    if (where)
        *where = rc;
    return rc == QJV_VAR_MISSING ? std::string() : std::string(buf);
}

std::string Upper(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string LibraryDir()
{
    return std::string(KqzRootDir()) + "/TQLIB";
}

// The shipped templates into the library folder, replacing older copies.
bool CopyTemplates()
{
    // currentDir is empty when getcwd failed in main; the relative path below would then have no
    // meaning.
    if (g->currentDir.empty() || KqzMakeOwnerFolder(LibraryDir().c_str()) != NO_ERROR)
        return false;
    // Both templates are tried even if the first one fails, so that as much as possible is brought
    // up to date; a failure of either still makes the result false.
    bool ok = true;
    for (const char *t : {cn::kEndTemplate, cn::kNetTemplate}) {
        std::vector<uint8_t> bytes;
        // The file directory's, else those beside the program: an
        // installation's file directory is its root, whose programs lie in BIN.
        bool read = false;
        for (const std::string &dir : {g->currentDir, g->frame.ownDir})
            if (!read && !dir.empty())
                read = kqz::ReadInstallationFile((dir + "/TQLIB/" + t).c_str(), cn::kMaxResponseBytes, bytes) ==
                       kqz::InstFileStatus::Ok;
        // ok stands last in the chain: placed first, a failed first template would stop the second
        // from being replaced.
        ok = read && cn::ReplaceFile(LibraryDir() + "/" + t, std::string(bytes.begin(), bytes.end())) && ok;
    }
    return ok;
}

std::array<std::string, 3> DlcTexts()
{
    std::array<std::string, 3> t;
    for (ULONG i = 0; i < 3; ++i)
        t[i] = step::LoadResourceString(g->frame, kStrDlcFirst + i, kDlcTextLen);
    return t;
}

// Starts a product program with its arguments (never through a shell): its pid, or 0.
PID StartChild(const char *program, const std::vector<std::string> &args)
{
    // The pointers borrow the strings in args, so these must outlive the DosExecPgm call. The
    // program's name is not among them; it is passed separately.
    std::vector<const char *> argv;
    for (const auto &a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    const char *env[] = {nullptr};
    char failed[260] = "";
    RESULTCODES res{};
    if (DosExecPgm(failed, sizeof failed, EXEC_ASYNC, argv.data(), env, &res, program) != NO_ERROR)
        return 0;
    // After an asynchronous start codeTerminate carries the child's process id, not a reason for
    // its end.
    return static_cast<PID>(res.codeTerminate);
}

// An exit code is read as a signed 32-bit number. A child that ended in another way gets a
// negative code, for instance -137 for a result of 9, so SetupSucceeded cannot take it for 0 or 4.
int64_t CodeOf(const RESULTCODES &res)
{
    if (res.codeTerminate == TC_EXIT)
        return static_cast<int32_t>(res.codeResult);
    if (res.codeTerminate == TC_EXIT_UNCARRIED)
        return res.codeResult;
    return -static_cast<int64_t>(128 + res.codeResult);
}

// Read from the environment, not the variable pool. "5000" gives 5000; an empty value, "5s", "0"
// and anything above an hour (3600000) fall back to 120000.
uint32_t WaitMs()
{
    const char *v = std::getenv("KQZCOMMWAIT");
    if (!v || !*v)
        return kDefaultWaitMs;
    char *end = nullptr;
    unsigned long ms = std::strtoul(v, &end, 10);
    return *end || ms == 0 || ms > 3600000 ? kDefaultWaitMs : static_cast<uint32_t>(ms);
}

// Waits for a child at most ms: its code, or none when it is still running.
std::optional<int64_t> WaitBounded(PID pid, uint32_t ms)
{
    // The child is asked at least once, even with ms at 0. Only the sleeps are counted: with 50
    // the checks come at 0, 20, 40 and 60, and the last one gives up. The child is left running
    // then, and stopping it is the caller's task.
    for (uint32_t waited = 0;; waited += 20) {
        RESULTCODES res{};
        PID ended = 0;
        APIRET rc = DosWaitChild(DCWA_PROCESS, DCWW_NOWAIT, &res, &ended, pid);
        if (rc == NO_ERROR)
            return CodeOf(res);
        if (rc != ERROR_CHILD_NOT_COMPLETE)
            return INT64_MIN;
        if (waited >= ms)
            return std::nullopt;
        DosSleep(20);
    }
}

std::vector<std::string> RecordArguments()
{
    // The output is the file ReadRecordedConfiguration and BuildUpdateResponseFile read, so one of
    // these calls makes sense only after the record program has ended.
    return {LibraryDir() + "/" + g->files.params.configName, "/O", LibraryDir() + "/" + cn::kRecorded, "/K", "CONFIG"};
}

void StoreNodeName()
{
    const auto &p = g->files.params;
    putvar("KQZFQNODE", (p.networkId + "." + p.nodeName).c_str());
}

// The set-up's own success: a configuration made, or one replaced.
bool SetupSucceeded(int64_t code)
{
    return code == cn::kSetupApplied || code == cn::kSetupReplaced;
}

// The steps depend on each other's files: record, then the new-node response file, then the update
// file, then the set-up. Each child is waited for within its own limit, so a run can take several
// times the configured wait.
int SilentRun()
{
    auto &p = g->files.params;
    (void)CopyTemplates();
    const uint32_t wait = WaitMs();
    // Reading back is attempted only for an existing configuration, and a failure does not end the
    // step. The test on WaitBounded asks whether there is a code at all: a child that ended with 0
    // still counts as ended.
    if (!p.configName.empty())
        if (PID pid = StartChild(kRecordProgram, RecordArguments()))
            if (!WaitBounded(pid, wait))
                DosKillProcess(DKP_PROCESS, pid);
    // The derived values belong to the node parameters, so they are set before a writer takes
    // these up.
    g->files.DeriveDlcValues(DlcTexts());
    int code = g->files.WriteNodeResponseFile();
    // The update is built from the recorded configuration and the new-node file, so it has to
    // follow WriteNodeResponseFile. SetupArguments then names the update file, as it gives what
    // the last writer left.
    if (!p.configName.empty())
        code = g->files.BuildUpdateResponseFile();
    // The set-up runs even after a failed writer, with what the writers left;
    // its outcome decides the step's.
    PID pid = StartChild(kSetupProgram, g->files.SetupArguments());
    if (!pid) {
        step::RecordMessage(kMsgSetupNotStarted);
        return code ? code : kExitSetupNotStarted;
    }
    // No value means that the time ran out, which is different from a set-up that ended with a
    // failure code.
    std::optional<int64_t> setup = WaitBounded(pid, wait);
    if (!setup) {
        // A set-up given up on must not change the node after the step has
        // reported it unconfigured.
        DosKillProcess(DKP_PROCESSTREE, pid);
        (void)WaitBounded(pid, wait);
        step::RecordMessage(kMsgSetupFailed);
        return code ? code : kExitSetupTimedOut;
    }
    // A writer's failure outranks the set-up's result: even a set-up that reports success leaves
    // the step failed, and KQZFQNODE is not stored.
    if (code != 0)
        return code;
    if (!SetupSucceeded(*setup)) {
        step::RecordMessage(kMsgSetupFailed);
        return static_cast<int>(*setup);
    }
    StoreNodeName();
    return kExitOk;
}

// ---------------------------------------------------------------------------
// The dialogs.

ULONG Box(HWND owner, uint32_t number, ULONG style, ULONG helpId, const char *second = nullptr)
{
    const char *inserts[2] = {step::kInsert, second};
    char buf[256];
    ULONG len = 0;
    DosGetMessage(inserts, second ? 2 : 1, buf, sizeof buf - 1, number, step::kMessageFile, &len);
    // DosGetMessage does not end the text with a null, so the string is made by length, capped at
    // what the buffer can hold.
    const std::string text(buf, std::min<ULONG>(len, sizeof buf - 1));
    const std::string caption = step::LoadResourceString(g->frame, kStrCaption, 81);
    return WinMessageBox(HWND_DESKTOP, owner, text.c_str(), caption.c_str(), helpId, style | MB_MOVEABLE);
}

void Warn(HWND owner, uint32_t number)
{
    // The message number serves as the help id as well, so every message shown through here needs
    // a help panel of the same number.
    Box(owner, number, MB_OK | MB_HELP | MB_WARNING, number);
}

// width counts characters; the buffer has one more for the terminating null. Longer text is cut to
// width, which is why Limit asks for 260 to see an overrun.
std::string Field(HWND dlg, ULONG id, size_t width)
{
    std::string buf(width + 1, '\0');
    WinQueryDlgItemText(dlg, id, static_cast<LONG>(buf.size()), buf.data());
    buf.resize(std::char_traits<char>::length(buf.c_str()));
    return buf;
}

bool Checked(HWND dlg, ULONG id)
{
    return SHORT1FROMMR(WinSendDlgItemMsg(dlg, id, BM_QUERYCHECK, MPVOID, MPVOID)) != 0;
}

void Check(HWND dlg, ULONG id)
{
    WinSendDlgItemMsg(dlg, id, BM_SETCHECK, MPFROMSHORT(1), MPVOID);
}

void Enable(HWND dlg, std::initializer_list<ULONG> ids, bool on)
{
    for (ULONG id : ids)
        WinEnableWindow(WinWindowFromID(dlg, id), on);
}

// True for the key going down without Alt, Ctrl or Shift; the release is ignored, so help opens
// once for a press.
bool IsF2(MPARAM mp1, MPARAM mp2)
{
    const USHORT flags = SHORT1FROMMP(mp1);
    return (flags & KC_VIRTUALKEY) && !(flags & KC_KEYUP) && !(flags & (KC_ALT | KC_CTRL | KC_SHIFT)) &&
           SHORT2FROMMP(mp2) == kVkF2;
}

// What both dialogs do alike at their start.
void CommonInit(HWND hwnd, ULONG icon)
{
    if (HWND sys = WinWindowFromID(hwnd, FID_SYSMENU))
        for (ULONG item : {ULONG(SC_SIZE), ULONG(SC_RESTORE), ULONG(SC_MINIMIZE), ULONG(SC_MAXIMIZE), kSysMenuItemGone})
            WinSendMsg(sys, MM_DELETEITEM, MPFROM2SHORT(item, TRUE), MPVOID);
    if (HPOINTER p = WinLoadPointer(HWND_DESKTOP, 0, icon))
        WinSendMsg(hwnd, WM_SETICON, MPFROMLONG(p), MPVOID);
    // Posted, not sent: the rest of the start runs after WM_INITDLG has returned.
    WinPostMsg(hwnd, kInit, MPVOID, MPVOID);
}

// A product program started for the node dialog; its end comes to the dialog.
int Launch(HWND dlg, bool isRecord)
{
    // A reference, so that the process id stored further down lands in Program, where kChildEnded
    // looks for it.
    PID &running = isRecord ? g->record : g->setup;
    // While the earlier child lives, nothing new is started and the call counts as a success.
    if (running) {
        // Still running: there is no session to bring forward here, so the
        // program is reached only while it lives.
        if (DosProcessAlive(running))
            return 0;
        Box(HWND_DESKTOP, isRecord ? kMsgRecordNotReached : kMsgSetupNotReached, MB_OK | MB_ERROR, 1);
        return 1;
    }
    PID pid =
        isRecord ? StartChild(kRecordProgram, RecordArguments()) : StartChild(kSetupProgram, g->files.SetupArguments());
    if (!pid) {
        Box(HWND_DESKTOP, isRecord ? kMsgRecordNotStarted : kMsgSetupNotStarted, MB_OK | MB_ERROR, 1);
        // NodeOk does not look at this function's result, so the lock has to be released here or
        // the dialog would stay blocked.
        g->busy = false;
        return 1;
    }
    // Stored before the waiting thread exists, so the message of a child that ends at once finds
    // its process id in place.
    running = pid;
    // Waiting on a thread of its own keeps the dialog's message loop running. The thread captures
    // the window handle and process id by value and does not touch g, so the shared state needs no
    // lock.
    std::thread([dlg, pid] {
        RESULTCODES res{};
        PID ended = 0;
        int64_t code = DosWaitChild(DCWA_PROCESS, DCWW_WAIT, &res, &ended, pid) == NO_ERROR ? CodeOf(res) : -1;
        // The code travels as 32 bits; the receiver casts it back through int32_t, so -1 for a
        // failed wait arrives as -1.
        WinPostMsg(dlg, kChildEnded, MPFROMLONG(pid), MPFROMLONG(static_cast<ULONG>(code)));
    }).detach();
    return 0;
}

// The match is exact, including case. A text that matches none of the strings leaves the list's
// selection as it was.
void SelectDlc(HWND dlg, const std::string &dlc)
{
    for (ULONG id = kStrDlcFirst; id <= kStrDlcLast; ++id) {
        const std::string s = step::LoadResourceString(g->frame, id, kDlcMatchLen);
        if (s.empty() || s != dlc)
            continue;
        auto at = SHORT1FROMMR(WinSendDlgItemMsg(dlg, kIdDlc, LM_SEARCHSTRING,
                                                 MPFROM2SHORT(LSS_CASESENSITIVE, LIT_FIRST), MPFROMP(s.c_str())));
        // The list answers with a negative index when the text is not in it. The value arrives
        // unsigned, so it is cast before the test.
        if (static_cast<SHORT>(at) >= 0) {
            WinSendDlgItemMsg(dlg, kIdDlc, LM_SELECTITEM, MPFROMSHORT(at), MPFROMSHORT(TRUE));
            WinSetDlgItemText(dlg, kIdDlc, s.c_str());
        }
    }
}

void NodeTypeChosen(HWND dlg, bool endNode)
{
    // Adapter and server address matter to an end node alone. The DLC depends on something else:
    // it can be chosen for a new configuration but is fixed during an update.
    Enable(dlg, {kIdAdapterLabel, kIdAdapter0, kIdAdapter1, kIdAddressLabel, kIdAddress}, endNode);
    Enable(dlg, {kIdDlc, kIdDlcLabel}, !g->update);
}

void RecordEnded(HWND dlg)
{
    // The reader fills only parameters that are still empty, so values from the install variables
    // win over recorded ones. Each field of the dialog is touched only if a value is known.
    auto &p = g->files.params;
    (void)g->files.ReadRecordedConfiguration();
    if (!p.adapterNumber.empty())
        Check(dlg, p.adapterNumber == "0" ? kIdAdapter0 : kIdAdapter1);
    if (!p.networkId.empty())
        WinSetDlgItemText(dlg, kIdNetworkId, p.networkId.c_str());
    if (!p.nodeName.empty())
        WinSetDlgItemText(dlg, kIdNodeName, p.nodeName.c_str());
    // The first three characters are not shown: "05D12345" appears as "12345". NodeOk adds 05D
    // again.
    if (!p.nodeId.empty())
        WinSetDlgItemText(dlg, kIdNodeId, p.nodeId.size() > 3 ? p.nodeId.c_str() + 3 : "");
    if (!p.nodeType.empty()) {
        const bool endNode = p.nodeType != "NN";
        Check(dlg, endNode ? kIdEndNode : kIdNetworkNode);
        Enable(dlg, {kIdAdapterLabel, kIdAdapter0, kIdAdapter1, kIdAddressLabel, kIdAddress}, endNode);
        if (endNode && !p.serverAddress.empty())
            WinSetDlgItemText(dlg, kIdAddress, p.serverAddress.c_str());
    }
    Enable(dlg, {kIdDlc, kIdDlcLabel}, !g->update);
    if (!p.dlcName.empty())
        SelectDlc(dlg, p.dlcName);
}

// Success needs both the writers' result 0 and a set-up code of 0 or 4, since the set-up is
// started even after a writer failed. Either outcome is told to the user and ends the dialog.
void SetupEnded(HWND dlg, int64_t code)
{
    if (!g->inputError) {
        if (g->responseResult == 0 && SetupSucceeded(code)) {
            // An update is saved under its own name KQZONEWN; a new node under KQZOENDN or
            // KQZONETN, according to its type.
            const std::string name = g->update ? cn::kUpdateConfig : g->files.NewNodeName();
            Box(dlg, kMsgConfigured, MB_OK | MB_WARNING, 0, name.c_str());
            StoreNodeName();
        } else {
            Warn(dlg, kMsgSetupFailed);
        }
        // The choice dialog reads this once its WinDlgBox call returns, so it is set before the
        // dismissal.
        g->closeFlag = true;
        WinDismissDlg(dlg, DID_OK);
    }
    g->inputError = false;
}

void NodeOk(HWND dlg)
{
    auto &p = g->files.params;
    p.networkId = Upper(Field(dlg, kIdNetworkId, kIdLen));
    p.nodeName = Upper(Field(dlg, kIdNodeName, kIdLen));
    p.nodeId = Upper(Field(dlg, kIdNodeId, kNodeIdLen));
    // An empty field becomes "00000". An id that begins with a letter, such as "ABCDE", is kept
    // although atol reads it as 0.
    if (std::atol(p.nodeId.c_str()) == 0 &&
        (p.nodeId.empty() || std::isdigit(static_cast<unsigned char>(p.nodeId[0])) || p.nodeId[0] == '+' ||
         p.nodeId[0] == '-' || p.nodeId[0] == ' '))
        p.nodeId = "00000";
    const bool endNode = Checked(dlg, kIdEndNode);
    if (endNode)
        p.serverAddress = Upper(Field(dlg, kIdAddress, kAddressLen));
    p.dlcName = Field(dlg, kIdDlc, kDlcLen);
    g->files.DeriveDlcValues(DlcTexts());
    p.nodeType = endNode ? "EN" : "NN";
    p.adapterNumber = Checked(dlg, kIdAdapter0) ? "0" : "1";
    // The address must have its full 12 characters, but only an end node needs one.
    const bool shortAddress = endNode && p.serverAddress.size() != kAddressLen;
    if (p.networkId.empty() || p.nodeName.empty() || p.nodeId.empty() || shortAddress) {
        // Nothing has been written or started yet; the dialog stays open for the user to complete
        // the fields.
        g->inputError = true;
        Warn(dlg, kMsgFieldsMissing);
        if (shortAddress)
            WinSetFocus(HWND_DESKTOP, WinWindowFromID(dlg, kIdAddress));
        return;
    }
    // The input error tells of the last OK only: this one found the fields complete.
    g->inputError = false;
    // The lock lasts until kChildEnded arrives, or until Launch finds that the program cannot be
    // started.
    g->busy = true;
    // Added after the checks and on top of a freshly read field, so a second OK does not double
    // it. "12345" becomes "05D12345".
    p.nodeId = "05D" + p.nodeId;
    g->responseResult = g->files.WriteNodeResponseFile();
    // The update needs the new-node file, so it is skipped when that failed; the failure stays in
    // responseResult for SetupEnded.
    if (g->update && g->responseResult == 0)
        g->responseResult = g->files.BuildUpdateResponseFile();
    (void)Launch(dlg, false);
}

// Cuts a field to its limit, with the beep, when more was typed.
void Limit(HWND dlg, ULONG id, size_t limit)
{
    const std::string text = Field(dlg, id, 260);
    if (text.size() <= limit)
        return;
    // Setting the text brings another notification for the same field, but by then the text fits
    // and the function returns at once, so there is no loop and one beep.
    WinSetDlgItemText(dlg, id, text.substr(0, limit).c_str());
    step::Beep(kFieldBeepHz, kFieldBeepMs);
}

// Both dialog procedures ask this first. When it returns true the message is finished and result
// is the answer to hand back.
bool HelpMessage(HWND hwnd, ULONG msg, MPARAM mp1, MRESULT *result)
{
    return step::StepHelpMessage(g->frame, hwnd, g->help, msg, mp1, kStrHelpCaption, result);
}

bool InTitleStrip(HWND dlg, MPARAM mp1)
{
    SWP d{}, t{};
    HWND title = WinWindowFromID(dlg, FID_TITLEBAR);
    if (!WinQueryWindowPos(dlg, &d))
        return false;
    // If the title bar cannot be queried, a height of 20 is assumed.
    const LONG strip = title && WinQueryWindowPos(title, &t) ? t.cy : 20;
    const LONG y = static_cast<SHORT>(SHORT2FROMMP(mp1));
    // Window coordinates count upward from the bottom edge, so the title lies at the high end. In
    // a dialog 300 high with a title of 20, y from 276 up belongs to the strip.
    return y >= d.cy - strip - 4;
}

} // namespace

extern "C" {

// The node parameters dialog, opened by the choice dialog with g->update already set. For an
// update it starts the record program and fills its fields when that ends; OK writes the response
// files and starts the set-up, whose end closes the dialog. Both ends arrive as kChildEnded.
KQZAPI MRESULT KQZBAS1MsgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    MRESULT handled = nullptr;
    if (HelpMessage(hwnd, msg, mp1, &handled))
        return handled;
    switch (msg) {
    case WM_INITDLG: CommonInit(hwnd, kIconNode); return nullptr;
    case kInit: {
        // The help instance belongs to the choice dialog; it is tied to this window here, not made
        // a second time.
        if (g->help)
            WinAssociateHelpInstance(g->help, hwnd);
        const std::string title =
            step::LoadResourceString(g->frame, kStrNodeTitle, 61) + " - " + g->files.params.configName;
        WinSetWindowText(hwnd, title.c_str());
        Check(hwnd, kIdEndNode);
        for (ULONG id = kStrDlcFirst; id < kStrDlcFirst + 3; ++id) {
            const std::string s = step::LoadResourceString(g->frame, id, kDlcTextLen);
            WinSendDlgItemMsg(hwnd, kIdDlc, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), MPFROMP(s.c_str()));
        }
        // Index 2 is the last of the three entries in sorted order, not necessarily the third
        // string.
        WinSendDlgItemMsg(hwnd, kIdDlc, LM_SELECTITEM, MPFROMSHORT(2), MPFROMSHORT(TRUE));
        Check(hwnd, kIdAdapter0);
        NodeTypeChosen(hwnd, true);
        // The fields are locked until the record program has ended, since RecordEnded would
        // overwrite what the user typed meanwhile.
        if (g->update) {
            g->busy = true;
            if (Launch(hwnd, true) != 0)
                g->busy = false;
        }
        return nullptr;
    }
    case WM_HITTEST:
        // Clicks are discarded while a child runs, except on the title strip, so the window can
        // still be moved.
        if (g->busy && !InTitleStrip(hwnd, mp1))
            return MRFROMLONG(static_cast<ULONG>(HT_DISCARD));
        break;
    case WM_MOUSEMOVE:
        if (g->busy) {
            WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_WAIT, FALSE));
            // The message counts as handled, so the default procedure does not put the normal
            // pointer back.
            return MRFROMLONG(1);
        }
        break;
    case WM_CHAR:
        if (IsF2(mp1, mp2))
            step::ShowStepHelp(g->help, kPanelNode);
        break;
    case WM_CONTROL: {
        const ULONG id = SHORT1FROMMP(mp1);
        const USHORT code = SHORT2FROMMP(mp1);
        // Every notification of these fields leads to the length check, which returns at once if
        // the text fits.
        if (id == kIdNetworkId || id == kIdNodeName || id == kIdNodeId || id == kIdAddress) {
            Limit(hwnd, id, id == kIdNodeId ? kNodeIdLen : id == kIdAddress ? kAddressLen : kIdLen);
            return nullptr;
        }
        if (id == kIdDlc && (code == CBN_LBSELECT || code == 4 || code == 7))
            return nullptr;
        if (id == kIdEndNode || id == kIdNetworkNode) {
            NodeTypeChosen(hwnd, id == kIdEndNode);
            return nullptr;
        }
        break;
    }
    case kChildEnded: {
        const PID pid = static_cast<PID>(LONGFROMMP(mp1));
        const int64_t code = static_cast<int32_t>(LONGFROMMP(mp2));
        WinSetPointer(HWND_DESKTOP, WinQuerySysPointer(HWND_DESKTOP, SPTR_ARROW, FALSE));
        g->busy = false;
        // The process id tells which program ended. Clearing it lets Launch start that program
        // again.
        if (pid == g->record) {
            g->record = 0;
            RecordEnded(hwnd);
        } else if (pid == g->setup) {
            g->setup = 0;
            SetupEnded(hwnd, code);
        }
        return nullptr;
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case kIdNodeOk:
            // The hit test stops only the mouse; this check keeps the keyboard from starting a
            // second set-up.
            if (!g->busy)
                NodeOk(hwnd);
            return nullptr;
        case DID_CANCEL:
        case kIdNodeCancel:
            // With the flag false the choice dialog stays open, so the user can choose again.
            g->closeFlag = false;
            WinDismissDlg(hwnd, DID_CANCEL);
            return nullptr;
        case kIdExtHelp: step::ShowStepHelp(g->help, kPanelNode); return nullptr;
        // Unknown commands end here because WinDefDlgProc would dismiss the dialog on any
        // WM_COMMAND.
        default: return nullptr;
        }
    // Closing the window takes the same path as Cancel.
    case WM_CLOSE: WinPostMsg(hwnd, WM_COMMAND, MPFROMSHORT(DID_CANCEL), MPVOID); return nullptr;
    case WM_USER: return MRFROMLONG(1);
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

// The choice dialog: a new configuration, an update of a listed one, or none. It owns the help
// instance and opens the node dialog modally; when that returns, closeFlag decides whether this
// dialog ends as well.
KQZAPI MRESULT KQZCFGQMsgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2)
{
    MRESULT handled = nullptr;
    if (HelpMessage(hwnd, msg, mp1, &handled))
        return handled;
    switch (msg) {
    case WM_INITDLG: CommonInit(hwnd, kIconChoice); return nullptr;
    case kInit: {
        g->copyError = false;
        g->help = step::CreateStepHelp(g->frame, hwnd, kHelpTable, kStrHelpTitle);
        std::error_code ec;
        // The form with an error code gives an empty list, not an exception, when the library
        // folder does not exist yet.
        for (const auto &e : std::filesystem::directory_iterator(LibraryDir(), ec)) {
            std::string name = Upper(e.path().filename().string());
            // The length is tested before the comparison, as size() - 4 would wrap round for a
            // shorter name. "KQZOENDN.CFG" is listed as KQZOENDN.
            if (!e.is_regular_file(ec) || name.size() < 4 || name.compare(name.size() - 4, 4, ".CFG") != 0)
                continue;
            name.erase(name.rfind('.'));
            WinSendDlgItemMsg(hwnd, kIdList, LM_INSERTITEM, MPFROMSHORT(LIT_SORTASCENDING), MPFROMP(name.c_str()));
        }
        WinSendDlgItemMsg(hwnd, kIdList, LM_SELECTITEM, MPFROMSHORT(0), MPFROMSHORT(TRUE));
        // The list starts disabled because New is the choice set at the start; choosing Update
        // enables it.
        Enable(hwnd, {kIdList, kIdListLabel}, false);
        Check(hwnd, kIdNew);
        return nullptr;
    }
    case WM_CHAR:
        if (IsF2(mp1, mp2))
            step::ShowStepHelp(g->help, kPanelChoice);
        break;
    case WM_CONTROL: {
        const ULONG id = SHORT1FROMMP(mp1);
        if (id == kIdNew || id == kIdNone || id == kIdUpdate) {
            Enable(hwnd, {kIdList, kIdListLabel}, id == kIdUpdate);
            return nullptr;
        }
        break;
    }
    case WM_COMMAND:
        switch (SHORT1FROMMP(mp1)) {
        case DID_OK:
        case kIdChoiceOk: {
            auto &p = g->files.params;
            if (Checked(hwnd, kIdNew)) {
                g->update = false;
                // For a new configuration this is the file directory's last part, which the node
                // dialog shows in its title.
                p.configName = g->dirTail;
                if (!(g->copyError = !CopyTemplates()))
                    WinDlgBox(HWND_DESKTOP, hwnd, KQZBAS1MsgProc, g->frame.resources, kDlgNode, nullptr);
                else
                    Warn(hwnd, kMsgNoTemplates);
                WinSetFocus(HWND_DESKTOP, hwnd);
            } else if (Checked(hwnd, kIdUpdate)) {
                g->update = true;
                if ((g->copyError = !CopyTemplates())) {
                    Warn(hwnd, kMsgNoTemplates);
                } else {
                    auto sel = static_cast<SHORT>(SHORT1FROMMR(
                        WinSendDlgItemMsg(hwnd, kIdList, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), MPVOID)));
                    // A negative index means that nothing is selected, for instance because the
                    // list is empty.
                    if (sel < 0) {
                        Warn(hwnd, kMsgNoneSelected);
                        g->closeFlag = false;
                    } else {
                        char text[261] = "";
                        WinSendDlgItemMsg(hwnd, kIdList, LM_QUERYITEMTEXT, MPFROM2SHORT(sel, sizeof text),
                                          MPFROMP(text));
                        p.configName = text;
                        WinDlgBox(HWND_DESKTOP, hwnd, KQZBAS1MsgProc, g->frame.resources, kDlgNode, nullptr);
                    }
                }
                WinSetFocus(HWND_DESKTOP, hwnd);
            } else {
                g->closeFlag = true;
            }
            // Reached after all three choices: the node dialog has set the flag if its set-up
            // ended, and None sets it directly.
            if (g->closeFlag) {
                // The help instance is ended while the window it belongs to still exists.
                step::EndStepHelp(hwnd, g->help);
                WinDismissDlg(hwnd, 1);
            }
            return nullptr;
        }
        case DID_CANCEL:
            step::EndStepHelp(hwnd, g->help);
            WinDismissDlg(hwnd, 1);
            return nullptr;
        case kIdHelp: step::ShowStepHelp(g->help, 0); return nullptr;
        case kIdExtHelp: step::ShowStepHelp(g->help, kPanelChoice); return nullptr;
        default: return nullptr;
        }
    case WM_CLOSE:
        step::EndStepHelp(hwnd, g->help);
        WinDismissDlg(hwnd, 0);
        return nullptr;
    default: break;
    }
    return WinDefDlgProc(hwnd, msg, mp1, mp2);
}

} // extern "C"

int main()
{
    Program program;
    // Must come before any other function of this step runs, as they reach the state through g.
    g = &program;
    auto &p = program.files.params;

    int32_t rc = 0;
    const std::string mode = Var("QJVINONINTERACT", &rc);
    step::StartOptions options;
    options.nonInteractiveBuffer = kVarBuffer;
    const uint32_t start = step::StartStep(options, program.frame);
    // A failed start ends the program only if the resources are missing too. A silent run needs no
    // window, so any other failure is looked at again just before the dialogs.
    if (start != 0 && !program.frame.resources)
        return static_cast<int>(start);

    // The file directory: the pool's QJVIFILEDIR, else the program's own folder.
    int32_t where = 0;
    std::string fileDir = Var("QJVIFILEDIR", &where);
    // The value counts only if it comes from the pool itself and the folder can be entered. The
    // change of directory matters: currentDir, where the templates are looked for, is read from it
    // below.
    if (where == QJV_VAR_IN_POOL && !fileDir.empty() && chdir(fileDir.c_str()) == 0) {
        p.fileDir = fileDir;
    } else {
        p.fileDir = program.frame.ownDir;
    }
    char cwd[4096];
    program.currentDir = getcwd(cwd, sizeof cwd) ? cwd : "";
    // The name shown for a new configuration: the file directory's last part.
    std::string tail = p.fileDir;
    while (tail.size() > 1 && tail.back() == '/')
        tail.pop_back();
    // "/opt/kqz/" gives "kqz". Without any slash rfind returns npos, and adding 1 wraps to 0, so
    // the whole string is taken.
    program.dirTail = tail.substr(tail.rfind('/') + 1).substr(0, kTailLen);

    p.networkId = Var("KQZNETID");
    p.nodeName = Var("KQZNETNM");
    p.nodeId = Var("KQZNODID");
    p.nodeType = Var("KQZNODTY");
    p.serverAddress = Var("KQZNNDA");
    p.dlcName = Var("KQZDLCNM");
    p.adapterNumber = Var("KQZADAPT");
    p.configName = Var("KQZCFGN");
    const std::string drive = Var("KQZCFGD");
    // KQZCFGN is left out, as an empty one asks for a new configuration. KQZCFGD only has to be
    // present; its value is not used further.
    const bool complete = !p.adapterNumber.empty() && !p.networkId.empty() && !p.nodeName.empty() &&
                          !p.nodeId.empty() && !p.nodeType.empty() && !p.serverAddress.empty() && !p.dlcName.empty() &&
                          !drive.empty() && !p.fileDir.empty();

    if (mode == "YES") {
        if (!complete)
            return kExitNotConfigured;
        // A value becomes a line of a response file, and the configuration's
        // name a file of the library folder: neither may carry more.
        bool plain = p.configName.empty() || cn::IsProductName(Upper(p.configName));
        // A line feed inside a value would begin another line in the response file. The cast keeps
        // bytes above 0x7F from counting as negative and being refused.
        for (const std::string *v : {&p.networkId, &p.nodeName, &p.nodeId, &p.nodeType, &p.serverAddress, &p.dlcName,
                                     &p.adapterNumber, &p.fileDir})
            plain = plain &&
                    std::none_of(v->begin(), v->end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
        if (!plain) {
            step::RecordMessage(kMsgValueRefused);
            return kExitValueRefused;
        }
        // The names in the choice dialog's list are upper-cased in the same way.
        p.configName = Upper(p.configName);
        return SilentRun();
    }
    if (mode == "yes")
        return kExitNotConfigured;
    // The window system did not start: nothing is shown, and nothing failed.
    if (start != 0 || !program.frame.hmq)
        return kExitOk;
    WinDlgBox(HWND_DESKTOP, program.frame.owner, KQZCFGQMsgProc, program.frame.resources, kDlgChoice, nullptr);
    return kExitOk;
}
