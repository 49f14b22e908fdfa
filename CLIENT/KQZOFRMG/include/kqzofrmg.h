/*
 * KQZOFRMG: the form manager, the data-entry form engine of the client's
 * window modules. A caller describes a form as one form record and an array
 * of field records; EnableSession builds a window with one row per field
 * (label, error marker, entry field or combination box, and on query forms a
 * wildcard hint) in a scrolling list above a row of push buttons. Each field's
 * value lives in a buffer the form manager owns and the caller reads through
 * its own field array (the pointers are written back into it). Values are
 * checked by audit procedures when the user leaves a field; edits, button
 * presses, activation and close requests reach the form's owner as
 * WM_FM_NOTIFY.
 *
 * The records stay in the caller's process (they hold pointers and never
 * reach a file or another process); they are laid out as C lays them out.
 * Every call returns a 16-bit code (0 for success); the last argument of each
 * is the caller's error context, passed on unchanged to the allocator and the
 * error log (it may be null). Forms are built and driven on a window thread.
 *
 * The keys that move between fields and press buttons (Tab, Shift+Tab, Enter,
 * Esc, F1, PageUp, PageDown and Alt with a button's mnemonic) reach a form
 * through the accelerator table of its frame; buttons show their texts
 * without the mnemonic marker, since the form presses them itself, after the
 * current field's audit. An owner may rebuild or end its form from any
 * notification, a sent EV_EDIT included.
 */
#ifndef KQZOFRMG_H
#define KQZOFRMG_H

#include <stdint.h>

#include "kqz/win_base.h"

KQZ_BEGIN_C

/* Text widths, terminators included. */
#define FM_TITLE_SIZE      65
#define FM_LABEL_SIZE      33
#define FM_LIMIT_SIZE      25
#define FM_LIST_ENTRY_SIZE 64
/* The text limit every form's first field gets, whatever its record says. */
#define FM_FIRST_FIELD_LIMIT 64
/* The buffer a valid-character set needs (NlsQueryCharSet). */
#define FM_CHARSET_SIZE 254
/* The error text buffer the form manager's own audit step hands the procedures. */
#define FM_ERRTEXT_SIZE 128

/* Field types. */
#define FMT_CHAR      1
#define FMT_VARCHAR   2
#define FMT_SMALLINT  3
#define FMT_INTEGER   4
#define FMT_DECIMAL   6
#define FMT_DATE      7
#define FMT_TIME      8
#define FMT_TIMESTAMP 9
#define FMT_OTHER     16

/* Character classes of types 1 and 2. */
#define FMC_ALPHA  1
#define FMC_AN     2
#define FMC_ANEXT  4
#define FMC_DIGITS 8
#define FMC_OTHER  16

/* Field flags. */
#define FMF_REQUIRED 0x0001u
#define FMF_READONLY 0x0002u
#define FMF_NOTIFY   0x0004u
#define FMF_AUDIT    0x0008u
#define FMF_BIDI     0x0010u

/* A field's status word. */
#define FMS_MODIFIED 0x00000001u
#define FMS_ERROR    0x80000000u

/* A position or size that the form manager computes (centres, fits). */
#define FM_COMPUTE 0x7FFF
/* No help or cancel button; SendData: leave the focus or the default button. */
#define FM_NONE 0x7FFF

/* Window ids: entry window of field i, push button i. */
#define FM_ID_FIELD0  100
#define FM_ID_BUTTON0 200

/* Window classes of the form client and of the field list's client. */
#define FM_CLASS   "FM_CLASS"
#define FM_LISTBOX "FM_LISTBOX"

/* Messages (the window system's user message base is 4096). */
#define WM_FM_NOTIFY     13098
#define WM_FM_FIXIGNORE  13197
#define WM_FM_COMBOTAB   13198
#define WM_FM_REPAINT    13199
#define WM_FM_SETFOCUS   13200
#define WM_FM_AUDITFIELD 13201

/* Events of WM_FM_NOTIFY: mp1 low 16 bits the event, high 16 bits the field
 * or button index; mp2 the form handle. A sent EV_EDIT answered with nonzero
 * low 16 bits vetoes the action that triggered the audit. */
#define EV_EDIT       1
#define EV_BUTTON     2
#define EV_ACTIVATE   3
#define EV_CLOSE      4
#define EV_DEACTIVATE 5

/* Results. */
#define FM_RC_OK          0
#define FM_RC_NOMEMORY    8
#define FM_RC_NOTFORM     9000   /* the source form, or the form named, is not a form */
#define FM_RC_NOWINDOW    9001   /* a window could not be created */
#define FM_RC_FIELDFAILED 9002   /* SendData: the current field failed its audit */
#define FM_RC_NOSETUP     9003   /* the module or its national settings could not be set up */
#define FM_RC_REJECTED    9004   /* audit: the value is rejected, the error text says why */
#define FM_RC_INTERNAL    9005   /* audit: internal error (logged) */
#define FM_RC_NOLISTENTRY 9006   /* a combination box without a first list entry */
#define FM_RC_BADFIELDS   9008   /* field count below 1 or initial field outside the fields */
#define FM_RC_VETOED      9009   /* the owner vetoed the action through EV_EDIT */
#define FM_RC_REWRITTEN   9100   /* audit: accepted, the value buffer was rewritten */
#define FM_NO_FIELD       0xFFFF /* QueryModFlags: no field is modified or in error */

/* Dialog 9100 (fix or ignore a rejected value) and its controls. */
#define FM_DLG_FIXIGNORE 9100
#define FM_DID_ERRTEXT   9101
#define FM_DID_FIX       9102
#define FM_DID_IGNORE    9103
#define FM_DID_ICON      9105

struct FMFIELDSTRUCT;

/* An audit procedure: 0 accepted, FM_RC_REJECTED (the error text holds the
 * message), FM_RC_INTERNAL, FM_RC_REWRITTEN. */
typedef uint16_t (*PFNFMAUDIT)(struct FMFIELDSTRUCT *pField, uint16_t usErrSize, char *pszErrText, uint32_t fWildCards,
                               void *pErrCtx);

/* The form definition. */
typedef struct FMFORMSTRUCT {
    HAB hab;               /* the caller's anchor block */
    uint16_t idFrame;      /* icon, menu and accelerator table of the frame (0 none) */
    HMODULE hmodResources; /* module that holds them */
    HWND hwndSourceForm;   /* a form whose field data the new one shares (0 none) */
    HWND hwndOwner;        /* receives WM_FM_NOTIFY and WM_HELP */
    HWND hwndParent;       /* HWND_DESKTOP: a top-level form; any other window: an MDI child */
    int16_t sFieldCount;   /* at least 1 */
    int16_t sButtonCount;  /* 0 for none */
    int16_t x, y;          /* negative or FM_COMPUTE: centred in the parent */
    int16_t cx, cy;        /* 0, negative or FM_COMPUTE: computed */
    int16_t sInitialField; /* 0 <= initial < field count */
    int16_t sDefaultButton;
    int16_t sHelpButton;   /* FM_NONE: none */
    int16_t sCancelButton; /* FM_NONE: none */
    char szTitle[FM_TITLE_SIZE];
    uint32_t fWildCards; /* nonzero: a query form */
} FMFORMSTRUCT;

/* One field definition. Value, status, list entries and audit procedure are
 * written by the form manager (the form's own copies); the caller reads the
 * value and the status through them until DisableSession. */
typedef struct FMFIELDSTRUCT {
    char szLabel[FM_LABEL_SIZE];
    int16_t sType;        /* FMT_* */
    uint32_t ulCharClass; /* FMC_* for types 1 and 2 */
    int16_t sTextLimit;
    char szMin[FM_LIMIT_SIZE]; /* length, value, or scale of a decimal */
    char szMax[FM_LIMIT_SIZE]; /* length, value, or precision of a decimal */
    uint16_t usFlags;          /* FMF_* */
    char *pszValue;            /* text limit + 1 bytes, owned by the form manager */
    uint32_t *pulStatus;       /* FMS_*, owned by the form manager */
    uint32_t ulBidiAttrs;
    uint32_t ulComboStyle; /* 0: an entry field; else CBS_* of a combination box */
    int16_t sListCount;
    char *pListEntries; /* list count entries of FM_LIST_ENTRY_SIZE bytes */
    PFNFMAUDIT pfnAudit;
    PFNFMAUDIT pfnExtraAudit; /* the caller's, run after the form manager's when that passed */
} FMFIELDSTRUCT;

/* Forms. apszButtons: button count texts; the mnemonic marker (string 20609)
 * may precede one character of each. */
KQZAPI uint16_t EnableSession(FMFORMSTRUCT form, const char *const *apszButtons, FMFIELDSTRUCT *pFields,
                              HWND *phwndForm, void *pErrCtx);
KQZAPI uint16_t RebuildSession(HWND hwndForm, FMFORMSTRUCT form, const char *const *apszButtons, FMFIELDSTRUCT *pFields,
                               void *pErrCtx);
KQZAPI uint16_t DisableSession(HWND hwndForm, void *pErrCtx);

/* Driving a form. */
KQZAPI uint16_t SendData(HWND hwndForm, int16_t sFocusField, int16_t sDefaultButton, void *pErrCtx);
KQZAPI uint16_t SendFlags(HWND hwndForm, const FMFIELDSTRUCT *pFields, void *pErrCtx);
KQZAPI uint16_t QueryModFlags(HWND hwndForm, void *pErrCtx);
KQZAPI uint16_t ResetErrFlags(HWND hwndForm, int16_t sField, void *pErrCtx);
/* A new text from XPlixAlloc (the caller frees it with XPlixFree), or null. */
KQZAPI char *QueryMarkedText(HWND hwndForm, void *pErrCtx);
KQZAPI uint32_t DeleteMarkedText(HWND hwndForm, void *pErrCtx);
KQZAPI uint32_t InsertText(HWND hwndForm, void *pErrCtx);

/* Audit procedures. */
KQZAPI uint16_t AuditAn(FMFIELDSTRUCT *pField, uint16_t usErrSize, char *pszErrText, uint32_t fWildCards,
                        void *pErrCtx);
KQZAPI uint16_t AuditAnExt(FMFIELDSTRUCT *pField, uint16_t usErrSize, char *pszErrText, uint32_t fWildCards,
                           void *pErrCtx);
KQZAPI uint16_t AuditAlpha(FMFIELDSTRUCT *pField, uint16_t usErrSize, char *pszErrText, uint32_t fWildCards,
                           void *pErrCtx);
KQZAPI uint16_t AuditDigits(FMFIELDSTRUCT *pField, uint16_t usErrSize, char *pszErrText, uint32_t fWildCards,
                            void *pErrCtx);
KQZAPI uint16_t AuditInteger(FMFIELDSTRUCT *pField, uint16_t usErrSize, char *pszErrText, uint32_t fWildCards,
                             void *pErrCtx);
KQZAPI uint16_t AuditLongInteger(FMFIELDSTRUCT *pField, uint16_t usErrSize, char *pszErrText, uint32_t fWildCards,
                                 void *pErrCtx);
KQZAPI uint16_t AuditReal(FMFIELDSTRUCT *pField, uint16_t usErrSize, char *pszErrText, uint32_t fWildCards,
                          void *pErrCtx);
KQZAPI uint16_t AuditDate(FMFIELDSTRUCT *pField, uint16_t usErrSize, char *pszErrText, uint32_t fWildCards,
                          void *pErrCtx);
KQZAPI uint16_t AuditTime(FMFIELDSTRUCT *pField, uint16_t usErrSize, char *pszErrText, uint32_t fWildCards,
                          void *pErrCtx);
KQZAPI uint16_t AuditTimeStamp(FMFIELDSTRUCT *pField, uint16_t usErrSize, char *pszErrText, uint32_t fWildCards,
                               void *pErrCtx);
KQZAPI uint16_t AuditRequired(FMFIELDSTRUCT *pField, uint16_t usErrSize, char *pszErrText, uint32_t fWildCards,
                              void *pErrCtx);
KQZAPI uint16_t AuditOther(FMFIELDSTRUCT *pField, uint16_t usErrSize, char *pszErrText, uint32_t fWildCards,
                           void *pErrCtx);
KQZAPI uint16_t AuditComboBox(FMFIELDSTRUCT *pField, uint16_t usErrSize, char *pszErrText, uint32_t fWildCards,
                              void *pErrCtx);
/* The length, range or digit checks alone: 0, FM_RC_REJECTED or FM_RC_INTERNAL. */
KQZAPI uint16_t AuditMinMax(FMFIELDSTRUCT *pField, uint16_t usErrSize, char *pszErrText, const char *pszDecimal,
                            uint32_t fWildCards, void *pErrCtx);
/* 0 within, 1 below the minimum, 2 above the maximum; numbers compared as text. */
KQZAPI uint16_t AuditMinMaxRange(const char *pszValue, const char *pszMin, const char *pszMax, const char *pszDecimal);
/* 1 when every character of the value is in the set (the wildcards added when
 * fWildCards is 1 and the type is 1 or 2), else 0. */
KQZAPI uint32_t MatchEachChar(const char *pszValue, const char *pszValid, uint32_t fWildCards, int16_t sType);
/* Loads message ulMsgId with the inserts it takes from the field into the
 * buffer of usSize bytes: nonzero when loaded; else logged and the buffer emptied. */
KQZAPI uint32_t LoadErrString(uint32_t ulMsgId, const FMFIELDSTRUCT *pField, uint16_t usSize, char *pszErrText);

/* National settings and valid-character sets: 1 when ready, 0 on failure. */
KQZAPI uint32_t InitNls(void *pErrCtx);
/* Kind 0 alphabetic, 1 digits, 2 alphanumeric, 3 alphanumeric extended, into a
 * buffer of FM_CHARSET_SIZE bytes: 0, or 9500 for an unknown kind. */
#define FM_RC_BADCHARSET 9500
KQZAPI uint16_t NlsQueryCharSet(uint16_t usKind, char *pszBuffer);
/* Characters of a text; a double-byte character counts once. */
KQZAPI uint16_t NlsStrlen(const char *pszText);

/* Data exports: the wildcards ("*?" and the national ones), the multiple and
 * single wildcards with their national forms ("*" or "%,*"), and the valid
 * character sets (null until InitNls has built them). */
KQZAPI extern char szWildCards[5];
KQZAPI extern char szWCMulti[4];
KQZAPI extern char szWCSingle[4];
KQZAPI extern const char *pszValidCharsAN;
KQZAPI extern const char *pszValidCharsANExt;
KQZAPI extern const char *pszValidCharsAlpha;
KQZAPI extern const char *pszValidCharsInteger;
KQZAPI extern const char *pszValidCharsReal;

KQZ_END_C

#endif
