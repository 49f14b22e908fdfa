/*
 * The logon module KQZOLG: the one logon of the window programs (Qx3Logon
 * with its logon record), the two message boxes of the client windows
 * (MsgDisplayMsg for information and questions, MsgDisplayErr for errors,
 * texts from KQZOUTMS.MSG) and the product logo (DisplayLogo).
 *
 * After a logon the module keeps the user's password and privilege string
 * for the rest of the process, in memory only: they are wiped when the
 * process ends or the next logon replaces them, and never reach a trace, a
 * log or a file.
 */
#ifndef KQZOLG_H
#define KQZOLG_H

#include "kqzfmrec.h"
#include "kqz/win_base.h"

KQZ_BEGIN_C

/* Text widths of the logon record, terminators included. */
#define LOGON_CAPTION_SIZE   81
#define LOGON_HELPLIBS_SIZE  81
#define LOGON_USERID_SIZE    9
#define LOGON_PASSWORD_SIZE  9
#define LOGON_SERVER_SIZE    36
#define LOGON_SRVTYPE_SIZE   9
#define LOGON_RESERVED_SIZE  72
#define LOGON_PRIVSTRING_LEN 400

/* The logon record: owned and cleared by the caller, read and completed by
 * Qx3Logon. It stays in the caller's process; its 32-bit packed form is 342
 * bytes (LOGONSTRUCT_STRUCT), its size here LOGONSTRUCT_SIZE. */
typedef struct LOGONSTRUCT {
    SIMSESSION *hSession;                  /* out: the new session; 0 until a logon succeeds */
    void *pUserLogonInfo;                  /* out: the session's USERLOGONINFOSTRUCT */
    HWND hwndOwner;                        /* in: owner of the dialogs and boxes */
    HMODULE hmodResource;                  /* in: module of the dialogs; 0: KQZOLGAR */
    char szCaption[LOGON_CAPTION_SIZE];    /* in: dialog title and box caption; empty keeps the template's */
    char szHelpLibs[LOGON_HELPLIBS_SIZE];  /* in: help libraries, separated by blanks */
    char szUserID[LOGON_USERID_SIZE];      /* in/out */
    char szPassword[LOGON_PASSWORD_SIZE];  /* in/out: the new one after a change */
    char szServer[LOGON_SERVER_SIZE];      /* in/out */
    char szServerType[LOGON_SRVTYPE_SIZE]; /* out: "KQZLSZYR", "KQZLSKAL", "KQZLSPEW" or empty */
    char achReserved[LOGON_RESERVED_SIZE];
    char szNewPassword[LOGON_PASSWORD_SIZE]; /* out: chosen in the password-change dialog */
    ULONG ulSessionType;                     /* in: fSession of ZarUdiLogon */
    ULONG fStartImage;                       /* in: start the image services after the logon */
    ULONG fLoadConfig;                       /* in: load the user's client configuration after the logon */
    ULONG fConfigLoaded;                     /* out: 1 on entry; 0 when the load was asked for and failed, or
                                                when the library server's name is too long for stored settings
                                                (result 0, ulSecondaryRC 5433: the session goes on without them) */
    ULONG ulSecondaryRC;                     /* out: detail of the result */
} LOGONSTRUCT;
#define LOGONSTRUCT_SIZE   ((ULONG)sizeof(LOGONSTRUCT))
#define LOGONSTRUCT_STRUCT 342u

/* Results of Qx3Logon (the detail stays in ulSecondaryRC). */
#define LG_RC_MODULE_LOAD 5011u /* the resource module failed to load */
#define LG_RC_NO_ENTRY    5012u /* an entry was not found in a loaded module */
#define LG_RC_NO_MEMORY   5001u
#define LG_RC_WINDOW      6511u /* the dialog ended otherwise */
#define LG_RC_NO_THREAD   6516u /* the logon thread could not be started */
#define LG_RC_SERVER_LIST 6736u /* reading the server list failed */
#define LG_RC_REFUSED     6737u /* the logon was refused */
#define LG_RC_IMAGE_START 6738u /* the image services did not start; the session was ended */
#define LG_RC_CONFIG_LOAD 6739u /* the configuration did not load; the session was ended */
#define LG_RC_CANCELLED   2u    /* secondary code of a cancelled logon (result 0) */

KQZAPI ULONG Qx3Logon(LOGONSTRUCT *pLogon);

/* The stored password (buffer of at least 9 bytes) and privilege string (at
 * least 401 bytes): 1 after copying (empty when none), 0 for a null buffer. */
KQZAPI ULONG GetPassword(char *pszPassword);
KQZAPI ULONG GetPrivString(char *pszPrivString);

/* Information and question boxes: (owner, module, reserved, caption,
 * message number, style, help id, insert 1, ..., null). The module and the
 * reserved argument are not used. A null owner answers MBID_NO and shows
 * nothing. At most nine inserts are taken. */
KQZAPI USHORT MsgDisplayMsg(HWND hwndOwner, HMODULE hmod, ULONG ulReserved, const char *pszCaption, ULONG ulMsgNo,
                            ULONG flStyle, ULONG ulHelpId, ...);
/* Error boxes: (owner, module, reserved, caption, message number, style,
 * help id, reserved pointer, insert 1, ..., null). A hidden owner becomes
 * visible behind the box. */
KQZAPI USHORT MsgDisplayErr(HWND hwndOwner, HMODULE hmod, ULONG ulReserved, const char *pszCaption, ULONG ulMsgNo,
                            ULONG flStyle, ULONG ulHelpId, void *pReserved, ...);

/* The product logo, modal: fUntilDismissed 0 is the start-up logo (shown for
 * the profile's LogoDisplayTime, not at all for 0), 1 the product
 * information, which waits for the user. */
KQZAPI void DisplayLogo(HWND hwndOwner, ULONG fUntilDismissed);

KQZ_END_C

#endif
