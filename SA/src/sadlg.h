/*
 * The small dialogs every container window borrows (new name, delete
 * confirmation) and the copy and delete of selected records that the task
 * thread carries out with their answers.
 */
#ifndef KQZ_SA_DLG_H
#define KQZ_SA_DLG_H

#include "sacnr.h"

namespace kqz::sa {

inline constexpr ULONG kDlgNewName = 170, kDlgNewNameAndPassword = 172, kDlgConfirmDelete = 180;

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
MRESULT SASelectionDlgProc(HWND dlg, ULONG msg, MPARAM mp1, MPARAM mp2);

// The window thread's side of the task thread's copy and delete questions.
ULONG SARunTaskDialog(CnrWindowData *wd, ULONG msg, MPARAM mp1);

// On the task thread: 0, or -1 after the failure was shown.
LONG SACopyRecords(CnrWindowData *wd);
LONG SADeleteRecords(CnrWindowData *wd);

// Interface failures of the user, group and access dialogs: the message
// number shown (8517 for a code they do not expect).
LONG SAShowUserApiError(HWND owner, const RCSTRUCT *rc, LONG code, const char *source, ULONG line);
// Drops (ulStruct 0) every set holding a privilege the administrator lacks,
// since nobody may grant more than he holds; the number of sets left.
ULONG SAFilterPrivSets(const char *adminPrivs, PRIVILEGESTRUCT *sets, ULONG count);

// The settings window of a listed user, group or template: 0 when it opened.
LONG SAOpenUserDialog(SaCnrRecord *rec, HWND client);

} // namespace kqz::sa

#endif
