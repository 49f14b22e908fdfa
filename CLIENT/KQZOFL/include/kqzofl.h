/*
 * KQZOFL: the folder manager of a library object window, an invisible
 * window of class "Folder Manager" beside the window's panes that carries
 * out its folder commands: add the window's items to folders found with an
 * embedded query form, add them to a new folder, take them out of the folder
 * the window shows. The additions and removals run on worker threads; while
 * one runs, the window's close request is answered busy.
 */
#ifndef KQZOFL_H
#define KQZOFL_H

#include "kqzfmrec.h"
#include "kqz/win_base.h"

KQZ_BEGIN_C

/* Messages of the folder-manager window. */
#define WM_FLD_ADDTO            3552u
#define WM_FLD_ADDTONEW         3553u
#define WM_FLD_REMOVEFROM       3554u /* mp1 the address of the item id of the folder to take the items out of */
#define WM_FLD_LIBOBJCREATED    7097u
#define WM_FLD_LIBOBJOPENOBJECT 7098u
#define WM_FLD_BEGINADD         7099u
#define WM_FLD_OPENOBJ          7100u

/* Answers of WM_DM_QUERYSOURCE beside the owner's. */
#define FLD_SOURCE_NONE 97u

/* The folder-manager window of a library object window (its client window
 * the parent), or 0 (logged). */
KQZAPI HWND FolderMgrInit(SIMSESSION *hSession, HWND hwndParent, void *pErrorWord, const char *pszUserID);
KQZAPI MRESULT SelectFolderDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI MRESULT FmSelectLOWDlgProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

/* For the tests: makes the start of the next count worker threads fail, as
 * a system without room for a thread would. */
KQZAPI void FolderMgrFailThreadStarts(ULONG ulCount);

KQZ_END_C

#endif
