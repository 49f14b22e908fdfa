/*
 * The file, drive and progress helpers of the export module, which the
 * import, export, mail and scan modules share.
 *
 * The file wrappers call the kernel layer's find-first, copy, search-path,
 * open and delete and, when a drive is not ready (EU_DosDriveNotReadyError),
 * send EU_MSG_DRIVE_NOT_READY to the owner window instead of letting a
 * system box come up; the owner answers with the button pressed and
 * EU_ANSWER_RETRY repeats the call. Drives are the letters of the root's
 * drive table (kqz/dos_file.h), never the machine's mount points.
 *
 * A file dialog keeps its current drive and the current folder of every
 * drive in a current-directory array of its own: the process's own current
 * drive and folders, which other threads share, are never changed. Each
 * entry is null or a block of EU_CURDIR_SIZE bytes holding the drive's path
 * with a trailing backslash ("C:\" or "C:\DOCS\IN\").
 *
 * Other modules bind the entries by name; EU_ORD_* are the ordinals the
 * module's export list gives them (ordinals 1 and 2 are the export entries,
 * declared with the other component entries in kqzcomponents.h).
 *
 * The header compiles as C11 and as C++.
 */
#ifndef KQZOEM_H
#define KQZOEM_H

#include "kqzfmrec.h"
#include "kqz/dos_file.h"
#include "kqz/win_base.h"

KQZ_BEGIN_C

/* Drives 1 (A) to 26 (Z); a number or letter out of range means C. */
#define EU_DRIVE_COUNT   26u
#define EU_DRIVE_DEFAULT 3u
#define EU_CURDIR_SIZE   260u /* a path, its trailing backslash and a NUL */

/* The current-directory array of one file dialog (its thread only). */
typedef struct EU_CURDIRARRAY {
    char *apszDir[EU_DRIVE_COUNT]; /* [0] is A */
} EU_CURDIRARRAY;

/* Sent to the owner window when a drive is not ready: mp1 the first
 * character of the path in question (zero-extended), mp2 the address of a
 * USHORT that receives the id of the button pressed. */
#define EU_MSG_DRIVE_NOT_READY 32312u
#define EU_ANSWER_RETRY        4u

/* The progress message: mp1 an EM_PROGRESSREC, mp2 0 (sent, not posted). */
#define EM_MSG_PROGRESS 32305u

#define EM_ITEMNAME_SIZE 257u
#define EM_FILENAME_SIZE 260u
#define EM_TYPETEXT_SIZE 256u

/* What a progress dialog shows: done so far, and the three texts. */
typedef struct EM_PROGRESSREC {
    USHORT usCount;
    char szItemName[EM_ITEMNAME_SIZE];
    char szFileName[EM_FILENAME_SIZE];
    char szTypeText[EM_TYPETEXT_SIZE];
} EM_PROGRESSREC;

/* The ordinals of the export list. */
enum EU_ORDINAL {
    EU_ORD_PROGRESSINIT = 3,
    EU_ORD_PROGRESSUPDATE = 4,
    EU_ORD_ADDWINDOWTOTASKLIST = 5,
    EU_ORD_FILLDRIVELISTBOX = 6,
    EU_ORD_FILLDIRLISTBOX = 7,
    EU_ORD_SELECTDRIVE = 8,
    EU_ORD_ADDDRIVE = 9,
    EU_ORD_DELETEDRIVE = 10,
    EU_ORD_PATHHASCHANGED = 11,
    EU_ORD_REFRESHCURRENTPATH = 12,
    EU_ORD_RESETCURRENTPATH = 13,
    EU_ORD_INITCURDIRARRAY = 14,
    EU_ORD_FREECURDIRARRAY = 15,
    EU_ORD_DOSSETDEFAULTDISK = 16,
    EU_ORD_DOSSETCURRENTDIR = 17,
    EU_ORD_DOSQUERYCURRENTDISK = 18,
    EU_ORD_DOSQUERYCURRENTDIR = 19,
    EU_ORD_DOSFINDFIRST = 20,
    EU_ORD_DOSCOPY = 21,
    EU_ORD_DOSSEARCHPATH = 22,
    EU_ORD_DOSOPEN = 23,
    EU_ORD_DOSDELETE = 24,
    EU_ORD_DOSDRIVENOTREADYERROR = 25,
    EU_ORD_VALIDATEDRIVE = 26,
    EU_ORD_VALIDATEDIRPATH = 27,
    EU_ORD_DISKCHARFROMNUM = 28,
    EU_ORD_DISKNUMFROMCHAR = 29,
    EM_ORD_UPDATEPROGRESSDLG = 38
};

/* The kernel calls, asking the owner whenever the drive is not ready
 * (EU_DosFindFirst only when fAsk is not 0), for as long as it answers
 * Retry; the kernel's last result. */
KQZAPI ULONG EU_DosFindFirst(HWND hwndOwner, ULONG fAsk, const char *pszFileSpec, HDIR *phdir, ULONG flAttribute,
                             void *pfindbuf, ULONG cbBuf, ULONG *pcFileNames, ULONG ulInfoLevel);
KQZAPI ULONG EU_DosCopy(HWND hwndOwner, const char *pszSource, const char *pszTarget, ULONG ulOptions);
KQZAPI ULONG EU_DosSearchPath(HWND hwndOwner, ULONG flSearch, const char *pszPathList, const char *pszFile, char *pBuf,
                              ULONG cbBuf);
KQZAPI ULONG EU_DosOpen(HWND hwndOwner, const char *pszFileName, HFILE *phf, ULONG *pulAction, ULONG cbFile,
                        ULONG ulAttribute, ULONG fsOpenFlags, ULONG fsOpenMode, EAOP2 *peaop2);
KQZAPI ULONG EU_DosDelete(HWND hwndOwner, const char *pszFileName);
/* 1 for the not-ready codes 21, 31 and 107, else 0. */
KQZAPI ULONG EU_DosDriveNotReadyError(ULONG ulRC);
KQZAPI ULONG EU_DosQueryCurrentDisk(ULONG *pulDrive, ULONG *pulLogical);

/* The dialog's change of drive: 0, 15 (no such drive) or 21 (not ready
 * while the path field shows this very drive). */
KQZAPI ULONG EU_DosSetDefaultDisk(HWND hwndDlg, ULONG idDriveList, ULONG idPathField, ULONG ulDrive,
                                  ULONG *pulCurDrive);
/* The dialog's change of folder on one drive; pszPath (EU_CURDIR_SIZE bytes)
 * receives the new full path. 0, or ERROR_FILENAME_EXCED_RANGE with nothing
 * changed when the new path would not fit. */
KQZAPI ULONG EU_DosSetCurrentDir(EU_CURDIRARRAY *pCurDir, ULONG ulDrive, char *pszPath);
/* The drive's folder without its root ("DOCS\" for C:\DOCS\); ulDrive 0 is
 * the dialog's current drive. 0. */
KQZAPI ULONG EU_DosQueryCurrentDir(EU_CURDIRARRAY *pCurDir, ULONG ulCurDrive, ULONG ulDrive, char *pszBuf, ULONG cbBuf);
/* 0 when the drive's root, or the folder (with its trailing backslash), can be searched, else the error. */
KQZAPI ULONG EU_ValidateDrive(HWND hwndOwner, ULONG fAsk, char chDrive);
KQZAPI ULONG EU_ValidateDirPath(HWND hwndOwner, ULONG fAsk, const char *pszDir);
KQZAPI char EU_DiskCharFromNum(ULONG ulDrive);
KQZAPI ULONG EU_DiskNumFromChar(char chDrive);

/* The array's entries: every configured drive at its root (1); all freed (1);
 * one drive added at its root, one removed from the array and the drive
 * list (1). */
KQZAPI ULONG EU_InitCurDirArray(EU_CURDIRARRAY *pCurDir);
KQZAPI ULONG EU_FreeCurDirArray(EU_CURDIRARRAY *pCurDir);
KQZAPI ULONG EU_AddDrive(char chDrive, EU_CURDIRARRAY *pCurDir);
KQZAPI ULONG EU_DeleteDrive(HWND hwndDlg, ULONG idDriveList, char chDrive, EU_CURDIRARRAY *pCurDir);

/* The drive list and the folder list of a file dialog. */
KQZAPI ULONG EU_SelectDrive(HWND hwndDlg, ULONG idDriveList, char chDrive);
KQZAPI ULONG EU_FillDriveListBox(EU_CURDIRARRAY *pCurDir, HWND hwndDlg, ULONG idDriveList);
/* 1, or 0 when the drive's folder could not be read; pszPath (EU_CURDIR_SIZE) the folder listed. */
KQZAPI ULONG EU_FillDirListBox(EU_CURDIRARRAY *pCurDir, ULONG ulDrive, HWND hwndDlg, ULONG idDirList, char *pszPath);
/* 1 when the typed path made another folder the drive's current one. */
KQZAPI ULONG EU_PathHasChanged(EU_CURDIRARRAY *pCurDir, ULONG ulDrive, const char *pszTyped, ULONG fForce,
                               char *pszLastDir);
KQZAPI ULONG EU_RefreshCurrentPath(HWND hwndDlg, ULONG idDriveList, ULONG idPathField, const char *pszSuffix,
                                   EU_CURDIRARRAY *pCurDir, ULONG *pulCurDrive, char *pszPath);
KQZAPI ULONG EU_ResetCurrentPath(EU_CURDIRARRAY *pCurDir, ULONG ulDrive, char *pszPath);

/* The window in the task list under the title. */
KQZAPI ULONG EU_AddWindowToTaskList(HWND hwnd, const char *pszTitle);

/* A progress dialog's slider and texts (an id of 0 or a null text skips the
 * pair): 1, or 0 when the slider refused a setting (logged). */
KQZAPI ULONG EU_ProgressInit(HWND hwndDlg, ULONG idSlider, USHORT usTotal, ULONG id1, const char *psz1, ULONG id2,
                             const char *psz2, ULONG id3, const char *psz3);
KQZAPI ULONG EU_ProgressUpdate(HWND hwndDlg, ULONG idSlider, USHORT usCount, ULONG id1, const char *psz1, ULONG id2,
                               const char *psz2, ULONG id3, const char *psz3);
/* Fills the record and sends it to the progress window; returns once shown. 1. */
KQZAPI ULONG EM_UpdateProgressDlg(HWND hwndProgress, USHORT usCount, const char *pszItemName, const char *pszFileName,
                                  const char *pszTypeText, EM_PROGRESSREC *pRec);

KQZ_END_C

#endif
