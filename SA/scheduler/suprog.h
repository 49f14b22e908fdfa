/*
 * The utilities scheduler's state and the calls its windows share. The
 * state is written on the main thread during start-up and logon; after that
 * the worker thread reads it and touches only the words named for it (the
 * closing and refresh flags, the tick count).
 */
#ifndef KQZ_SU_PROG_H
#define KQZ_SU_PROG_H

#include "kqzsucore.h"
#include "kqzobidi.h"

#include "kqzapi.h"
#include "kqzlm.h"
#include "kqzutil.h"
#include "kqz/win.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace kqz::su {

// Window messages of the program's own.
inline constexpr ULONG kMsgInitPages = WM_USER + 1, kMsgReload = WM_USER + 2, kMsgQueryStatus = WM_USER + 3,
                       kMsgLinkPage = WM_USER + 4, kMsgStatusDone = WM_USER + 5, kMsgShowMessage = WM_USER + 6;
// The second word of the messages that carry it.
inline constexpr ULONG kMsgMark = 1010;
inline constexpr ULONG kTimerId = 1010;

// Resources.
inline constexpr ULONG kIdFrame = 250, kIdCnr = 250, kIdObjectMenu = 253, kIdBackgroundMenu = 323;
inline constexpr ULONG kDlgNotebook = 504, kDlgGeneral = 1000, kDlgSchedule = 1100, kDlgParameter = 1200;

// Message-box styles.
inline constexpr ULONG kStyleError = MB_MOVEABLE | MB_HELP | MB_ERROR | MB_OK;
inline constexpr ULONG kStyleInfo = MB_MOVEABLE | MB_INFORMATION | MB_OK;

// One object of the container.
struct SuObject {
    MINIRECORDCORE core;
    uint32_t flObject = 0;
    char szText[81] = {};
    PUTILCONNECTION hUtil = nullptr;
    HWND hwndSettings = 0;
    char szServer[9] = {};
    UtilSettings *pSettings = nullptr;
};

struct Exits {
    QX3EXITQUERYWINDOWTEXT *queryWindowText = nullptr;
    QX3EXITSETWINDOWTEXT *setWindowText = nullptr;
    QX3EXITSETDLGITEMTEXT *setDlgItemText = nullptr;
    QX3EXITQUERYDLGITEMTEXT *queryDlgItemText = nullptr;
};

struct Program {
    HAB hab = 0;
    HMQ hmq = 0;
    HMODULE res = 0;
    HWND frame = 0, client = 0, cnr = 0, help = 0;
    HWND menuObject = 0, menuBackground = 0;
    HWND utilObj = 0;
    std::thread::id mainThread;
    std::thread worker;
    // The run's values.
    std::string server, workstation, user, lockKey, titleTemplate;
    char password[9] = {}; // for the utilities calls; in memory only, wiped at the end
    bool mainframe = false;
    std::vector<IsolatorServer> isolatorServers;
    SIMSESSION *session = nullptr;
    void *libSession = nullptr;
    LSTSESSION *config = nullptr;
    CommandLine options;
    std::string strings[6]; // 190 to 195
    std::string boxTitle;
    bool boxesHaveHelp = false;
    Exits exits;
    uint32_t view = 1;
    // Shared with the worker.
    std::atomic<bool> closing{false}, refreshBusy{false}, workerDone{false};
    std::atomic<int> ticks{0};
    std::atomic<int> queries{0}; // status queries running on the worker
};
extern Program g;

// A list's answer (an index, or LIT_NONE): a signed 16-bit word.
inline LONG ListAnswer(MRESULT r)
{
    return static_cast<SHORT>(LONGFROMMR(r) & 0xFFFFu);
}
// A signed answer of a sent message.
inline LONG SignedResult(MRESULT r)
{
    return static_cast<LONG>(LONGFROMMR(r));
}

// ---- frame (SUWMAIN) ------------------------------------------------------

// Shows a numbered message on any thread (another thread's request is sent
// to the main window, which shows it); 0 or the box's answer.
ULONG SUShowMessage(HWND owner, ULONG number, const char *source, ULONG line,
                    const std::vector<std::string> &inserts = {});
ULONG SUMessageBox(HWND owner, ULONG style, ULONG number, ULONG helpId, const std::vector<std::string> &inserts);
std::string SULoadString(ULONG id, LONG max);
bool SUSetWindowText(HWND h, const std::string &text);
std::string SUQueryWindowText(HWND h, LONG max);
bool SUSetDlgItemText(HWND dlg, ULONG item, const std::string &text);
std::string SUQueryDlgItemText(HWND dlg, ULONG item, LONG max);
bool SUShowLogo(HWND owner, bool untilClosed);
void SUHelp(ULONG msg, MPARAM mp1 = MPVOID, MPARAM mp2 = MPVOID);

// ---- container (SUWUCNR) --------------------------------------------------

LONG SUBuildObjects();
SuObject *SUInsertObject(uint32_t flags, const std::string &server);
void SUSetObjectState(SuObject *obj, bool redraw);
void SURefreshObjects();
LONG SUSetView(HWND frame, HWND cnr, ULONG view);
LONG SUMainCommand(ULONG command);
MRESULT SUContainerControl(HWND h, USHORT notification, MPARAM data);
void SUInitMenu(ULONG id, HWND menu);
void SUMenuEnd(ULONG id, HWND menu);
LONG SUOpenSettings(SuObject *obj);
SuObject *SUFirstObject();
SuObject *SUNextObject(SuObject *obj);
SuObject *SUFindObject(const char *server, int16_t kind);
void SUReleaseObjects();
void SUFreeIcons();

// ---- notebook (SUWPBOOK, SUWPGEN) -----------------------------------------

HWND SUCreateNotebook(SuObject *obj);
// Enter in a page that no control took: OK when it may apply, else Cancel.
bool SUPageEnter(HWND page);
// The word a notebook's own apply and cancel carry to its pages.
LONG SUNotebookMark();
MRESULT SUGeneralPageProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2);
// The General page's status word, shared with the worker: bit 0 closing,
// bit 1 a query runs.
inline constexpr uint32_t kStatusClosing = 1, kStatusQuery = 2;
struct StatusWord {
    std::atomic<uint32_t> bits{0};
};
StatusWord *SUStatusWordOf(HWND field);

// ---- utilities (SUWUUTIL) -------------------------------------------------

UtilSettings *SUReadSettings(const std::string &server, const std::string &listName);
APIRET SUWriteSettings(SuObject *obj, const UtilSettings &rec);
APIRET SUConnectUtility(PUTILCONNECTION *conn);
APIRET SUScheduleUtility(SuObject *obj, bool startNow);
APIRET SUStopUtility(SuObject *obj);
void SUChangeSchedule(SuObject *obj, bool resume);
APIRET SUApplySchedule(SuObject *obj);
LONG SUQueryStatus(HWND field, uint16_t usageCode, const std::string &server, uint32_t rowLimit);

} // namespace kqz::su

#endif
