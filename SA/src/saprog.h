/*
 * The administration program's state, written on the first thread during
 * start-up and logon and read everywhere without locks, and the calls its
 * windows share.
 */
#ifndef KQZ_SA_PROG_H
#define KQZ_SA_PROG_H

#include "kqzsacore.h"
#include "kqzobidi.h"
#include "kqzsaxt.h"

#include "kqzapi.h"
#include "kqzlm.h"
#include "kqz/win.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace kqz::sa {

// Messages of the program's own (WM_USER block).
inline constexpr ULONG kMsgFolderClosed = WM_USER + 1;
inline constexpr ULONG kMsgShowBox = WM_USER + 109;
// To the main window's client: the last settings window that was closed
// while replies were still owed to it has gone.
inline constexpr ULONG kMsgSettingsGone = WM_USER + 110;

// Message-box styles.
inline constexpr ULONG kStyleNormal = MB_MOVEABLE | MB_HELP | MB_ERROR | MB_OK;
inline constexpr ULONG kStyleNoHelp = MB_MOVEABLE | MB_ERROR | MB_OK;
inline constexpr ULONG kStyleWarning = MB_MOVEABLE | MB_WARNING | MB_OK;

// The text exits and the list comparison as loaded (the layer's own calls
// when a module cannot be used).
struct Exits {
    QX3EXITQUERYWINDOWTEXT *queryWindowText = nullptr;
    QX3EXITSETWINDOWTEXT *setWindowText = nullptr;
    QX3EXITSETDLGITEMTEXT *setDlgItemText = nullptr;
    QX3EXITQUERYDLGITEMTEXT *queryDlgItemText = nullptr;
    QX3EXITCHANGEAPPLPRIV *changeApplPriv = nullptr;
    QX3EXITCOMPARESTRINGS *compareStrings = nullptr;
};

struct Program {
    HAB hab = 0;
    HMQ hmq = 0;
    HMODULE res = 0;
    HWND frame = 0, client = 0, cnr = 0;
    HWND menuBackground = 0, menuRecord = 0;
    HWND help = 0;
    SIMSESSION *session = nullptr;
    std::string user, server, workstation, language;
    char password[9] = {}; // kept for the storage-management logon only; wiped at the end
    int16_t platform = -1;
    char privString[FM_PRIVSTRING_BYTES] = {};
    uint32_t privFlags = 0;
    std::vector<std::string> textTable;
    ScreenMetrics screen;
    Decorations decor; // the window system's around each top-level frame
    WindowLayout layout{};
    bool layoutRead = false;
    bool exitFlag = false;
    bool boxesHaveHelp = false;
    std::thread::id firstThread;
    std::string boxTitle;
    std::string columnTitles[2];
    Exits exits;
};
extern Program g;

// Messages (KQZOUTMS.MSG), from any thread: the first thread shows the box;
// another hands it to the first and waits until it closed (0).
LONG SAMessageBox(HWND owner, ULONG style, ULONG helpId, ULONG message, const std::vector<std::string> &inserts);
// A settings window's replies and its error boxes. While a box owned by
// win is up, a reply to win waits (SAHoldReply true: the window leaves it
// alone) and comes again once the person has answered; a close asked for
// meanwhile (SACloseAfterBoxes true: the window stays) comes as WM_CLOSE
// after the replies that waited, so that no reply takes the window away
// from under a box.
bool SAHoldReply(HWND win, ULONG msg, MPARAM mp1, MPARAM mp2);
bool SACloseAfterBoxes(HWND win);
// Whether a box of win is up, or replies that waited for one have not all
// been taken again: the window cannot go meanwhile.
bool SABoxesUp(HWND win);
LONG SAShowApiError(HWND owner, const RCSTRUCT *rc, const char *source, ULONG line, ULONG code);
ULONG SALogProblem(ULONG message, const char *source, ULONG line, const ULONG *values);

// A configuration session acting for the logged-on user (its ticket
// presented); null when the server cannot be reached.
LSTSESSION *SAOpenConfig();

// Strings of the resource module (at most max characters).
std::string SALoadString(ULONG id, LONG max);

// Texts through the exits.
bool SASetWindowText(HWND h, const std::string &text);
std::string SAQueryWindowText(HWND h, LONG max);
bool SASetDlgItemText(HWND dlg, ULONG item, const std::string &text);

// Layout through the configuration server: read at start-up, written at the end.
bool SAReadLayout();
ULONG SAWriteLayout();
bool SASaveWindowConfig(HWND frame, HWND container, size_t slot);

bool SAShowLogo(HWND owner, bool untilClosed);
bool SACloseAll(bool closeMain);
// Whether a settings window that was closed still waits, hidden, for a
// reply: its call is still under way on the session.
bool SASettingsOwing();
void SARequestExit(ULONG message);

// The main window.
MRESULT SAMainWndProc(HWND h, ULONG msg, MPARAM mp1, MPARAM mp2);
LONG SAFillMainCnr();
void SASetCnrView(HWND frame, HWND cnr, ULONG view);
ULONG SAQueryCnrView(HWND cnr);

// Where a folder record of the main window opens; the folder windows plug
// their openers in here.
using FolderOpener = LONG (*)(ULONG kind, const std::string &title, ULONG view, HWND owner);
void SASetFolderOpener(FolderOpener opener);

} // namespace kqz::sa

#endif
