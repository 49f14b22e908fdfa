/*
 * The file, drive and progress helpers of the export module, which the
 * import, export, mail and scan modules share, and its item helpers: item
 * display names, export item lists, privilege checks, export file names
 * and the lists of files written.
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
 * Other modules bind the entries by name; EU_ORD_* and EM_ORD_* are the
 * ordinals the module's export list gives them.
 *
 * Qx3ExportItems opens the export dialog for the items on a request thread of
 * its own and returns once that thread is ready; any number of exports may
 * run at once. The person picks a folder on a drive of the root's drive table
 * and whether each item becomes one interchange file or its parts become
 * files (with or without notes and annotations); the export thread writes
 * them with names made from each item's display name, shows its progress, and
 * for an item that fails asks whether to abort, retry or go on; the files of
 * a failed or stopped item are deleted. The caller's notify message is posted
 * once the dialog has gone. Qx3RequestCloseExport asks the person whether
 * running exports may finish, and notifies its caller once the last has
 * ended.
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

/* Ordinals of the export entries. */
#define EM_ORD_EXPORTITEMS        1
#define EM_ORD_REQUESTCLOSEEXPORT 2

/* The ids are ulCount consecutive 17-byte item ids (16 characters and a
 * NUL). 0 started, 6936 failed (no items among them). */
KQZAPI ULONG Qx3ExportItems(SIMSESSION *hSession, ULONG ulCount, const char *pItemIDs, ASYNCCTLSTRUCT *pAsync,
                            RCSTRUCT *pRC);
/* 2937 the close has started (ulParam1 2937, the notify message follows),
 * 4477 no export runs (ulParam1 2936), 6936 failed (ulParam1 2936). */
KQZAPI ULONG Qx3RequestCloseExport(ASYNCCTLSTRUCT *pAsync, RCSTRUCT *pRC);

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
    EU_ORD_GETITEMNAME = 30,
    EU_ORD_FORMATATTRVALUESTRING = 31,
    EM_ORD_FORMEXPORTITEMIDLIST = 32,
    EM_ORD_GETCONTENTCLASSHANDLERS = 33,
    EM_ORD_GETICPRIVSTRING = 34,
    EM_ORD_CHECKPRIVSTRING = 35,
    EM_ORD_GETFILENAMEEXTENSION = 36,
    EM_ORD_GENERATEUNIQUEFILENAME = 37,
    EM_ORD_UPDATEPROGRESSDLG = 38,
    EM_ORD_DELETEFILESINLIST = 39,
    EM_ORD_FREEFILELIST = 40,
    EM_ORD_CHANGEFILENAMESUFFIX = 41,
    EM_ORD_CHANGEFILENAMEEXTENSION = 42,
    EM_ORD_ADDFILETOLIST = 43,
    EM_ORD_GETANDCHECKUSERPRIVSTRING = 44,
    EM_ORD_SEARCHFORFILE = 45,
    EM_ORD_ULONGTOCHARARRAY = 46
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

/* ---- Items: display names, export item lists, privileges ---- */

#define EM_ITEMID_SIZE 17u /* 16 characters and a zero */

/* Item types of the library, as the lists keep them. */
#define EM_ITEM_DOCUMENT 1u
#define EM_ITEM_FOLDER   2u

/* Results of the item and file helpers besides the library's own codes. */
#define EM_RC_NO_ITEMS      3040u /* an item list of no items */
#define EM_RC_NO_MEMORY     5001u
#define EM_RC_EMPTY_ITEMID  6213u
#define EM_RC_NO_PRIVSTRING 4478u /* no privilege string to test */
#define EM_RC_NO_EXPORT     2937u /* the user may not export */
#define EM_RC_NO_FILENAME   4479u /* no free name, or no placeholder for it */

/* The privileges exporting tests. */
#define EM_PRIV_EXPORT   6u
#define EM_PRIV_NOTES    157u
#define EM_PRIV_BASE     164u
#define EM_PRIV_SEE_ITEM 115u

/* One node of an export item list; nodes are appended, so the list keeps
 * the order in which the items were found. Nodes are client blocks
 * (XPlixAlloc); EM_FreeItemList frees them all. */
typedef struct EM_ITEMNODE {
    char szItemID[EM_ITEMID_SIZE];
    USHORT usItemType; /* EM_ITEM_DOCUMENT or EM_ITEM_FOLDER */
    struct EM_ITEMNODE *pNext;
} EM_ITEMNODE;

/* Whose the item-list work is: the export's, or another request module's
 * that keeps the same lists (the mail module). Trace lines carry the
 * prefix instead of "EM_" ("MM_DecomposeItem"); error-log lines are filed
 * under the source module and name the request. A null context is the
 * export's own: "EM_", "KQZOEM", "Qx3ExportItems". */
typedef struct EM_LISTCONTEXT {
    const char *pszTracePrefix; /* "MM_" */
    const char *pszSource;      /* "KQZOMM" */
    const char *pszRequest;     /* "Qx3SendItems" */
} EM_LISTCONTEXT;

/* The item's display name: the value of the attribute that the user's
 * settings (group 3500, item 3501) name for the item's index class,
 * formatted for display; at most usLength - 1 characters, the rest of the
 * buffer zero. 0 (an attribute without a value gives an empty name), or
 * the first failing call's code with an empty name. */
KQZAPI ULONG EU_GetItemName(SIMSESSION *hSession, const char *pszItemID, USHORT usLength, char *pszName);
/* The value of an attribute of the type (3, 4 integers, 6 decimal, 7 date,
 * 8 time, others text) as a person reads it, in at most usLength - 1
 * characters, trailing blanks removed. */
KQZAPI void EU_FormatAttrValueString(USHORT usAttrType, const char *pszValue, USHORT usLength, char *pszOut);

/* A copy of the caller's usCount item identifiers (usCount * EM_ITEMID_SIZE
 * bytes, a client block freed with XPlixFree): 0, EM_RC_NO_ITEMS for a count
 * of 0, EM_RC_NO_MEMORY. */
KQZAPI ULONG EM_CopyItemIDList(USHORT usCount, const char *pachItemIDs, char **ppachCopy);
/* The documents and folders to process, in order: folders always, their
 * visible contents (privilege 115 on their class's view) when
 * fIncludeContents is set; an item reached twice is listed once, at its
 * first place. 0 or the first error; the count and the list built so far
 * come back in every case and the caller frees the list. */
KQZAPI ULONG EM_FormExportItemIDList(SIMSESSION *hSession, USHORT usCount, const char *pachItemIDs,
                                     ULONG fIncludeContents, USHORT *pusNodes, EM_ITEMNODE **ppList);
/* Frees every node; null is nothing. 0. */
KQZAPI ULONG EM_FreeItemList(EM_ITEMNODE *pList);
/* The same, traced and logged for another module's request. */
KQZAPI ULONG EM_CopyItemIDListCtx(const EM_LISTCONTEXT *pCtx, USHORT usCount, const char *pachItemIDs,
                                  char **ppachCopy);
KQZAPI ULONG EM_FormExportItemIDListCtx(const EM_LISTCONTEXT *pCtx, SIMSESSION *hSession, USHORT usCount,
                                        const char *pachItemIDs, ULONG fIncludeContents, USHORT *pusNodes,
                                        EM_ITEMNODE **ppList);
KQZAPI ULONG EM_FreeItemListCtx(const EM_LISTCONTEXT *pCtx, EM_ITEMNODE *pList);

/* The privilege checks of an export. Flags (0 or 1): base parts (164),
 * notes (157), and a third set when the whole check ran, which allows the
 * annotations. EM_CheckPrivString: all 0 and EM_RC_NO_EXPORT without 6,
 * else 0 or the test's failure. EM_GetAndCheckUserPrivString tests the
 * logged-on user's own string (EM_RC_NO_PRIVSTRING when there is none). */
KQZAPI ULONG EM_CheckPrivString(const char *pszPrivString, ULONG *pfBase, ULONG *pfNotes, ULONG *pfAnnotations);
KQZAPI ULONG EM_GetAndCheckUserPrivString(ULONG *pfBase, ULONG *pfNotes, ULONG *pfAnnotations);
/* The user's privilege string for the item's index class, cached per
 * caller: *pusClass and *ppszPrivString (a library block, freed with
 * ZarUdiFree when replaced; the caller frees the last) are the class last
 * asked about and its string. *pfNewString is set to 1 only when a new
 * string was fetched; otherwise left as the caller set it. 0,
 * EM_RC_NO_PRIVSTRING or the library's code. */
KQZAPI ULONG EM_GetICPrivString(SIMSESSION *hSession, const char *pszItemID, USHORT *pusClass, char **ppszPrivString,
                                ULONG *pfNewString);

/* ---- Export file names and file lists ---- */

/* Part kinds of an item (the affiliated types), and their part letters. */
#define EM_PART_BASE       128u  /* B */
#define EM_PART_NOTE       64u   /* N */
#define EM_PART_ANNOTATION 8u    /* A */
#define EM_PART_NUMBER_MAX 1295u /* ZZ in base 36 */
#define EM_EXTENSION_SIZE  5u    /* a dot, three characters and a zero */

/* One node of the file list of an item: the files written for it, so that
 * a failed item leaves nothing behind. Client blocks; appended at the tail. */
typedef struct EM_FILENODE {
    char szFileName[EM_FILENAME_SIZE];
    struct EM_FILENODE *pNext;
} EM_FILENODE;

struct CONTENTCLASSHANDLER;

/* The workstation's content-class handler records (all classes), freed
 * with ZarUdiFree; none gives a null list and 0. 0 or the library's code. */
KQZAPI ULONG EM_GetContentClassHandlers(SIMSESSION *hSession, struct CONTENTCLASSHANDLER **ppRecords, ULONG *pulCount);
/* The extension with its dot into pszExt (EM_EXTENSION_SIZE bytes): "CIF"
 * for an interchange file, "NTE" for a folder, else the handler records'
 * extension of the class, else the built-in one of the class. */
KQZAPI void EM_GetFileNameExtension(USHORT usItemType, ULONG fInterchange, ULONG ulContentClass,
                                    const struct CONTENTCLASSHANDLER *pRecords, ULONG ulCount, char *pszExt);
/* The name with its extension replaced by pszExt (its dot and at most
 * three characters; empty removes it) into pszOut (EM_FILENAME_SIZE). */
KQZAPI void EM_ChangeFileNameExtension(const char *pszName, const char *pszExt, char *pszOut);
/* The name with the three characters before its last dot replaced by the
 * part letter of the kind and the part number in base 36 ("??" for 0)
 * into pszOut (EM_FILENAME_SIZE); a name without a dot is copied. */
KQZAPI void EM_ChangeFileNameSuffix(const char *pszName, USHORT usPartKind, ULONG ulPart, char *pszOut);
/* The value in the radix, upper case, right-aligned and filled with "0"
 * in exactly usWidth characters (no zero is written): 1, or 0 with nothing
 * written when the value needs more digits. */
KQZAPI ULONG EM_ULongToCharArray(ULONG ulValue, USHORT usRadix, USHORT usWidth, char *pchOut);
/* Whether the name is taken in the folder: 0 found, 2 not found, else the
 * search's error. With fPartFiles the stem counts as taken when any base,
 * note or annotation file of it exists. */
KQZAPI ULONG EM_SearchForFile(HWND hwndOwner, const char *pszDir, const char *pszFileName, ULONG fPartFiles);
/* A free name in the target folder (ending in a backslash) for an item,
 * made from its name (fUseName) or the default stem, reserved by an
 * exclusive create of its placeholder; callers in all threads of the
 * process take turns. 0 with the full path (EM_FILENAME_SIZE bytes), or
 * EM_RC_NO_FILENAME with an empty path. */
KQZAPI ULONG EM_GenerateUniqueFileName(HWND hwndOwner, ULONG fUseName, const char *pszItemName, ULONG fPartFiles,
                                       const char *pszTargetDir, const char *pszExtension, char *pszFullPath);
/* Appends the name: 0 or EM_RC_NO_MEMORY. */
KQZAPI ULONG EM_AddFileToList(EM_FILENODE **ppList, const char *pszFileName);
/* Frees every node: 0. */
KQZAPI ULONG EM_FreeFileList(EM_FILENODE *pList);
/* Deletes every file of the list, going on past failures (logged); the
 * list stays. 0. */
KQZAPI ULONG EM_DeleteFilesInList(HWND hwndOwner, EM_FILENODE *pList);

KQZ_END_C

#endif
