/*
 * The small dialogs every container window borrows (new name, delete
 * confirmation) and the copy and delete of selected records that the task
 * thread carries out with their answers.
 */
#ifndef KQZ_SA_DLG_H
#define KQZ_SA_DLG_H

#include "sacnr.h"

#include "kqzsaacl.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace kqz::sa {

inline constexpr ULONG kDlgNewName = 170, kDlgNewNameAndPassword = 172, kDlgNameAndText = 174, kDlgConfirmDelete = 180;

// What the new-name dialogs fill; sizes count the terminating zero, and a
// text size of 0 means the dialog has no second field.
struct NameRequest {
    SHORT nameSize = 0;
    const char *oldName = nullptr;
    char *name = nullptr;
    SHORT textSize = 0;
    char *text = nullptr;
};

// Whether the new-name dialog's fields allow OK: with a second field the
// new name must differ from the old one in more than the case of letters.
bool SANewNameValid(const NameRequest &req, const std::string &name);

MRESULT SANewNameDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);
// The keys of a settings notebook's page (its WM_CHAR): Enter or Newline
// presses the frame's OK when it is usable, else its Cancel, and answers
// that button's id; a key with Alt also goes to the frame for its
// mnemonics. Every other key gets the dialog's own handling.
inline constexpr ULONG kNotebookOk = 155, kNotebookCancel = 156;
MRESULT SAPageCharProc(HWND page, ULONG msg, MPARAM mp1, MPARAM mp2);

// OK of a settings notebook (control 151 of its frame): each page's
// window is sent the OK command, from the last page to the first, as long
// as they apply. true when every page applied and the frame may close.
bool SAApplyNotebookPages(HWND notebook);

// A name and a description (dialog 174): OK is usable while the name holds
// more than blanks; both are read with their blanks off either end.
MRESULT SANameTextDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);
MRESULT SASelectionDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);

// The window thread's side of the task thread's copy and delete questions.
ULONG SARunTaskDialog(CnrWindowData *wd, ULONG msg, MPARAM mp1);

// On the task thread: 0, or -1 after the failure was shown.
LONG SACopyRecords(CnrWindowData *wd);
LONG SADeleteRecords(CnrWindowData *wd);

// Interface failures of the user, group and access dialogs: the message
// number shown (8517 for a code they do not expect).
LONG SAShowUserApiError(HWND owner, const RCSTRUCT *rc, LONG code, const char *source, ULONG line);
// ---- what the user, group and access dialogs share ------------------------

// A fixed field's text (at most max characters) without the blanks after it.
std::string SATrimmedField(const char *s, size_t max);
// A text into a fixed field, cut to fit and zero-filled.
template <size_t N>
void SAPutField(char (&field)[N], const std::string &text)
{
    PutField(field, N, text);
}
// Empty or only blanks, tabs and line ends.
bool SAIsBlank(const std::string &s);
// A listing's result block freed and the record emptied of it.
void SAFreeListing(RCSTRUCT &rc);
// Whether a synchronous call failed, by its result or its record.
bool SASyncFailed(LONG result, const RCSTRUCT &rc);
// OK usable and the default button, or unusable with Cancel the default.
void SASetOkButton(HWND dlg, ULONG ok, ULONG cancel, bool on);
// A dialog's count of outstanding requests changed by delta (never below
// 0): it takes input and shows the arrow only while none is outstanding.
int SACountRequests(HWND dlg, int count, int delta);
// Where a settings window opens: below the settings windows still open, or
// in the middle of the screen (the privilege-set windows).
enum class SettingsPlace { Cascade, Centre };
// Loads a record's settings window (param its creation parameter), the
// record tied to it and to the container of the container window client,
// places it and shows it unless it shows itself once filled: 0 when it did not load.
HWND SAOpenSettingsWindow(SaCnrRecord *rec, HWND client, ULONG dialog, PFNWP proc, void *param, bool show = true,
                          SettingsPlace place = SettingsPlace::Cascade);
// Moves a settings window below the settings windows still open, one title
// bar and one border below the one before it; a window that has gone leaves
// its place to the next one opened. Centred when its title bar would fall
// off the screen. Settings windows live on the first thread only.
void SACascadeWindow(HWND window);
// Opens a user or group settings dialog for a record of the container
// window (or its template), the record marked as open in it: 0 when it opened.
struct MemberDialogOpen {
    SaCnrRecord *rec;
    HWND cnr;
};
LONG SAOpenMemberDialog(SaCnrRecord *rec, HWND client, ULONG dialog, PFNWP proc);
// What a settings window has asked for and not yet been answered. A
// window closed meanwhile lets go of its record at once and stays, hidden,
// until the last reply has come: each is freed then, and none is posted to
// a window that has gone.
struct ReplyWait {
    int outstanding = 0;
    bool closing = false;
};
// How a window frees a reply it no longer takes up: the record with what
// rides in it. The default frees a listing's result block and the record.
using ReplyFree = void (*)(RCSTRUCT *);
void SAFreeReply(RCSTRUCT *rc);
// A reply that came to the window (rc may be none): true when the window
// takes it up; false when the window is closing, the reply freed (release)
// and, when it was the last, the window closed (close).
bool SATakeReply(HWND dlg, ReplyWait &wait, RCSTRUCT *rc, void (*close)(HWND), ReplyFree release = SAFreeReply);
// Whether a closing dialog may go now; else it is hidden until its replies came.
bool SAMayGo(HWND dlg, const ReplyWait &wait);
// The record a settings window was opened from is free again.
void SASettingsClosed(SaCnrRecord *opened, HWND cnr);
// A settings notebook that closes lets go of its record (opened from the
// container cnr) at once: true when it may go now, false while replies are
// still owed (it stays hidden until they came).
bool SANotebookLetGo(HWND frame, SaCnrRecord *&rec, HWND cnr, ReplyWait &wait);
// What a settings notebook does with a reply of its task thread: leaves it
// while it waits behind a message box (Held), takes it up (Take), or only
// frees it once the notebook has gone or closes (Drop). The count of replies
// owed (wait, none once the notebook has gone) drops unless it is held.
enum class NotebookReply { Held, Take, Drop };
NotebookReply SANotebookReply(HWND frame, ULONG msg, MPARAM mp1, MPARAM mp2, ReplyWait *wait);
// A page of a settings notebook (book) loaded from its dialog with proc,
// param its creation parameter: a major tab with the tab text when there is
// one, else it shares the tab before it, and the status line given (every
// page has one, so that the page buttons stay clear of the page). The page's
// window, its id in *id, or 0 when it did not load.
HWND SAInsertNotebookPage(HWND book, ULONG dialog, PFNWP proc, void *param, const std::string &tab,
                          const std::string &status, ULONG *id = nullptr);
// Destroys a notebook's pages, those that loaded, before its frame goes.
void SADestroyPages(std::span<const HWND> pages);
// Closes a settings notebook whose frame keeps its data (a Book with the
// record rec opened from the container owningCnr, its replies owed in wait
// and its page windows in pages) in its window pointer: at once, or, while
// a box of it is up or replies are owed, once they are done.
template <class Book>
void SACloseNotebook(HWND frame)
{
    if (SACloseAfterBoxes(frame))
        return;
    auto *nb = static_cast<Book *>(WinQueryWindowPtr(frame, QWL_USER));
    if (nb && !SANotebookLetGo(frame, nb->rec, nb->owningCnr, nb->wait))
        return;
    WinSetWindowPtr(frame, QWL_USER, nullptr);
    if (nb) {
        SADestroyPages(nb->pages);
        delete nb;
    }
    WinDestroyWindow(frame);
}
// Opens a settings notebook that shows itself once its pages are in (its
// creation parameter the record): 0, or -1 once the person was told in a
// message box (style, msg) that it did not open.
LONG SAOpenNotebookFrame(SaCnrRecord *rec, HWND client, ULONG dialog, PFNWP proc, ULONG style, ULONG msg);
// The status line of a notebook's page (counted from 1) of count pages.
std::string SAPageStatus(size_t page, size_t count);
// Shows a panel of the program's help, when it has one.
void SAShowHelp(ULONG panel);
// The control block of an asynchronous call that posts msg to win.
ASYNCCTLSTRUCT SAAsyncToWindow(HWND win, ULONG msg);

// Whether an asynchronous call was refused before it started. Only its
// result tells: the reply record belongs to the call's own thread from the
// start on, which may already have written its completion code into it.
bool SAAsyncRefused(LONG result);

// Starts an asynchronous interface call whose completion posts reply to
// win with a new reply record in mp2 (the completion frees it): false when
// it was refused at once (shown, record freed).
using AsyncCall = std::function<LONG(ASYNCCTLSTRUCT *, RCSTRUCT *)>;
bool SAStartAsync(HWND win, ULONG reply, const AsyncCall &call, const char *source, ULONG line);
// Sends what makes the selection of the dialog's list the memberships
// current holds: a group (the list holds users) or a user (it holds
// groups) is given. The number of requests started, each posting reply.
int SASyncGroupMembers(HWND dlg, const std::string &group, const std::string &user, ULONG list,
                       const std::vector<std::string> &current, ULONG reply, const char *source);
// Drops (ulStruct 0) every set holding a privilege the administrator lacks,
// since nobody may grant more than he holds; the number of sets left.
ULONG SAFilterPrivSets(const char *adminPrivs, PRIVILEGESTRUCT *sets, ULONG count);

// The settings window of a listed user, group or template: 0 when it opened.
LONG SAOpenUserDialog(SaCnrRecord *rec, HWND client);
LONG SAOpenGroupDialog(SaCnrRecord *rec, HWND client);

} // namespace kqz::sa

#endif
