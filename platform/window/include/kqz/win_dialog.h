/*
 * Window layer: dialogs and message boxes.
 *
 * Dialogs loaded from resource modules (modal or not), their items, message
 * boxes, dialog codes, strings from resource modules and the standard file
 * dialog.
 */
#ifndef KQZ_WIN_DIALOG_H
#define KQZ_WIN_DIALOG_H

#include "win_base.h"

KQZ_BEGIN_C

/* Message boxes. */
#define MB_OK               0x0000
#define MB_OKCANCEL         0x0001
#define MB_RETRYCANCEL      0x0002
#define MB_ABORTRETRYIGNORE 0x0003
#define MB_YESNO            0x0004
#define MB_YESNOCANCEL      0x0005
#define MB_CANCEL           0x0006
#define MB_ENTER            0x0007
#define MB_ENTERCANCEL      0x0008
#define MB_QUERY            0x0010
#define MB_WARNING          0x0020
#define MB_INFORMATION      0x0030
#define MB_ERROR            0x0040
#define MB_DEFBUTTON1       0x0000
#define MB_DEFBUTTON2       0x0100
#define MB_DEFBUTTON3       0x0200
#define MB_SYSTEMMODAL      0x1000
#define MB_HELP             0x2000
#define MB_MOVEABLE         0x4000
#define MBID_OK             1
#define MBID_CANCEL         2
#define MBID_ABORT          3
#define MBID_RETRY          4
#define MBID_IGNORE         5
#define MBID_YES            6
#define MBID_NO             7
#define MBID_HELP           8
#define MBID_ENTER          9
#define MBID_ERROR          0xffff

/* Dialogs. */
#define DID_OK     1
#define DID_CANCEL 2
#define DID_ERROR  0xffff

/* WM_QUERYDLGCODE answers, and making a push button the default. */
#define DLGC_ENTRYFIELD  0x0001
#define DLGC_BUTTON      0x0002
#define DLGC_RADIOBUTTON 0x0004
#define DLGC_STATIC      0x0008
#define DLGC_DEFAULT     0x0010
#define DLGC_PUSHBUTTON  0x0020
#define DLGC_CHECKBOX    0x0040
#define DLGC_MENU        0x0100
#define BM_SETDEFAULT    0x0126

/* Dialogs, message boxes and strings from resource modules. */
KQZAPI HWND WinLoadDlg(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                       void *pCreateParams);
KQZAPI ULONG WinProcessDlg(HWND hwndDlg);
KQZAPI ULONG WinDlgBox(HWND hwndParent, HWND hwndOwner, PFNWP pfnDlgProc, HMODULE hmod, ULONG idDlg,
                       void *pCreateParams);
KQZAPI BOOL WinDismissDlg(HWND hwndDlg, ULONG usResult);
KQZAPI MRESULT WinSendDlgItemMsg(HWND hwndDlg, ULONG idItem, ULONG msg, MPARAM mp1, MPARAM mp2);
KQZAPI BOOL WinSetDlgItemText(HWND hwndDlg, ULONG idItem, const char *pszText);
KQZAPI ULONG WinQueryDlgItemText(HWND hwndDlg, ULONG idItem, LONG cchBufferMax, char *pchBuffer);
KQZAPI ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, const char *pszText, const char *pszCaption, ULONG idWindow,
                           ULONG flStyle);
KQZAPI BOOL WinAlarm(HWND hwndDesktop, ULONG rgfType);
KQZAPI LONG WinLoadString(HAB hab, HMODULE hmod, ULONG id, LONG cchMax, char *pchBuffer);

/* The standard file dialog. */
#define FDS_CENTER        0x00000001u
#define FDS_HELPBUTTON    0x00000004u
#define FDS_OPEN_DIALOG   0x00000100u
#define FDS_SAVEAS_DIALOG 0x00000200u
#define FDS_MULTIPLESEL   0x00000400u
/* The items of the file dialog that its procedure (pfnDlgProc) reaches by id: the name
   field's label and the field; its Help button (FDS_HELPBUTTON), whose WM_HELP names it. */
#define DID_FILENAME_TXT      257
#define DID_FILENAME_ED       258
#define DID_HELP_PB           267
#define FDS_SUCCESSFUL        0
#define FDS_ERR_PATH_TOO_LONG 1 /* the choice does not fit szFullFile */
#define CCHMAXPATH            260
typedef struct {
    ULONG cbSize;
    ULONG fl;
    ULONG ulUser;
    LONG lReturn;
    LONG lSRC;
    const char *pszTitle;
    const char *pszOKButton;
    PFNWP pfnDlgProc;
    const char *pszIType;
    const char **papszITypeList;
    const char *pszIDrive;
    const char **papszIDriveList;
    HMODULE hMod;
    char szFullFile[CCHMAXPATH];
    char **papszFQFilename;
    ULONG ulFQFCount;
    USHORT usDlgId;
    SHORT x, y;
    SHORT sEAType;
} FILEDLG;
/* Modal to its owner; the caller's queue is served meanwhile. Gives the dialog window
   (nonzero) when it ran; lReturn is DID_OK or DID_CANCEL and szFullFile the choice. A
   procedure pfnDlgProc runs as the dialog's, on the caller's thread: WM_INITDLG (mp2 the
   FILEDLG) once it is made, WM_HELP for its Help button and F1, WM_CHAR for F2 to F12;
   WinSetDlgItemText and WinQueryDlgItemText reach DID_FILENAME_TXT and DID_FILENAME_ED. */
KQZAPI HWND WinFileDlg(HWND hwndParent, HWND hwndOwner, FILEDLG *pfild);

KQZ_END_C

#endif
