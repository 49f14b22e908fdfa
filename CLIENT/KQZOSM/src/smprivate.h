// What the scan session's sources share among themselves.
#ifndef KQZ_SM_PRIVATE_H
#define KQZ_SM_PRIVATE_H

#include "smsession.h"
#include "viewcfg.h"

#include "kqzfmrec.h"

#include "kqz/dos_sem.h"
#include "kqz/win_base.h"

namespace kqz::sm {

inline constexpr ULONG kRcStringMissing = 6896, kRcNotStoredLayout = kRcNotStored;
inline constexpr ULONG kScanLayoutItem = kScanWinItem;
// The save dialogs' and the progress dialog's controls the window procedure touches.
inline constexpr USHORT kSaveButton = 14445, kDiscardButton = 14433, kProgressHide = 14455, kProgressStop = 14456;
// A fax request's notification: a posted message, also when it fails.
inline constexpr ULONG kFaxNotifyOptions = 6;
// What the advanced scan's loop hears from the scanning module.
inline constexpr ULONG kScanDocDone = SIMSCN_RC_DOC_FINISHED, kScanAskStore = SIMSCN_RC_DOC_ENDED,
                       kScanDiscard = SIMSCN_RC_DOC_DISCARDED, kScanOtherProfile = SIMSCN_RC_PROFILE_CHOSEN,
                       kScanProfileShown = SIMSCN_RC_PROFILE_REFUSED, kScanProfileBad = SIMSCN_RC_PROFILE_MISSING,
                       kScanProfileBad2 = SIMSCN_RC_PROFILE_UNUSABLE, kScanUserEnded = SIMSCN_RC_ENDED,
                       kScanNoScanner = SIMSCN_RC_NO_SCANNER, kScanGone = SIMSCN_RC_SCANNER_GONE,
                       kScanGoOn1 = SIMSCN_RC_PAGE_REFUSED, kScanGoOn2 = SIMSCN_RC_SCANNER_FAILED;
inline constexpr ULONG kMsgNoProfiles = 6926, kMsgNoScanner = 6928, kMsgScannerGone = 6929;

// A return-code record, its size set.
inline RCSTRUCT Rc()
{
    RCSTRUCT rc{};
    rc.ulStruct = RCSTRUCT_STRUCT;
    return rc;
}

// The display's frame window (0 without a display).
HWND Frame(const ScanSession &s);
// Sets the display's information line from the bypass setting.
ULONG SetInfoText(ScanSession &s);
// Gives a dialog of the session the help of the window the caller is told
// through (the help instance of its notification window's parent), so that
// its help keys show the caller's help; nothing when the caller has none.
void JoinCallersHelp(const ScanSession &s, HWND dlg);

// The document list's mutex held for a scope (a session without one runs unguarded).
class DocLock {
public:
    explicit DocLock(const ScanSession &s) : m_(s.docMutex)
    {
        if (m_)
            DosRequestMutexSem(m_, SEM_INDEFINITE_WAIT);
    }
    ~DocLock()
    {
        if (m_)
            DosReleaseMutexSem(m_);
    }
    DocLock(const DocLock &) = delete;
    DocLock &operator=(const DocLock &) = delete;

private:
    HMTX m_;
};

// Opening the display and starting the scan thread (SMM_OPENBASIC, SMM_OPENADVANCED).
ULONG ScanMain(ScanSession &s, RCSTRUCT *rc);
// The scan threads.
void BasicScanThread(void *session);
void AdvancedScanThread(void *session);
// Loads the optional user exits of advanced scanning.
void LoadExits(ScanSession &s);
// The save, save-all, save-on-close and settings dialogs (the message that asks).
ULONG OpenDialog(HWND mgr, ScanSession &s, ULONG msg);
// Shows one of the session's messages; the answer of a question.
ULONG ShowMsg(ScanSession &s, ULONG code, char *insert);
// Frees what the saves built (work-basket table, attribute list).
void FreeSaveData(ScanSession &s);

} // namespace kqz::sm

#endif
