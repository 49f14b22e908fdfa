/*
 * The image-host class exits (module KQZOUECC, loaded by name; a root's own
 * KQZOUECC.so replaces it): a person works on a document part shown in a view
 * window with the outside program of the part's content class.
 *
 * StoreInfo registers a view window when it is created and DeleteInfo when
 * it goes. SimOpsStartClass writes the part's content to a new file of the
 * root's WORK folder and starts the program on it; SimOpsSetClass is asked to
 * bring it forward; SimOpsEndClass stops it, offers to store a changed file
 * back into the part and removes the file. When a program ends by itself, a
 * thread of the module posts the notify message given to SimOpsStartClass to
 * the window given with it (both parameters 0); the view then asks the host
 * to end the class, which calls SimOpsEndClass.
 *
 * The program is started from an argument vector, never through a command
 * processor, and only when it is an absolute path to a regular program file
 * (not a symbolic link, not a shared library) that its owner (this account
 * or the system's) alone may change, in a folder held to the same rule;
 * anything else is refused with 7038 and message 6767, nothing started. Its
 * parameter pattern is split into words at blanks: a word holding "%s" (or,
 * failing that, "%S") has it replaced by the file's name, else the name is
 * the last argument; a pattern beginning with "." first names the file's
 * extension (at most three characters, up to the first blank).
 *
 * The file is created exclusively and owner-only under a name drawn from the
 * system's random source, read back only while it is still the regular file
 * that was created (same inode, never through a link, at most
 * UECC_MAX_FILE_BYTES), counted changed when its modification time (to the
 * nanosecond) or its size differ from those kept when it was written, and
 * removed in every case. A failure before the start (no content, no file,
 * no work folder) starts nothing.
 */
#ifndef KQZOUECC_H
#define KQZOUECC_H

#include "kqzovw.h"

#include <stdint.h>

KQZ_BEGIN_C

#define UECC_MODULE "KQZOUECC"

/* Codes (also the message shown, where one is). */
#define UECC_RC_FOREGROUND 7001u /* the session could not be brought forward (6744) */
#define UECC_RC_ARGUMENTS  7016u /* no output, program name or object (6757) */
#define UECC_RC_NO_MEMORY  5001u /* the class block could not be had (6758) */
#define UECC_RC_FAILED     7027u /* no view has the object, the file or folder failed */
#define UECC_RC_NOT_START  7038u /* the program may not or cannot be started (6767) */

#define UECC_MSG_FOREGROUND 6744u
#define UECC_MSG_ARGUMENTS  6757u
#define UECC_MSG_NO_MEMORY  6758u
#define UECC_MSG_NO_CONTENT 6759u /* insert: the host's code */
#define UECC_MSG_WORKDIR    6761u /* the program's work folder cannot be used */
#define UECC_MSG_NO_FILE    6766u /* no file in the root's WORK folder */
#define UECC_MSG_NOT_START  6767u
#define UECC_MSG_STORE      4306u  /* the file changed: store it into the part? */
#define UECC_MSG_READ_ONLY  2702u  /* the file changed but the view is not open for change */
#define UECC_TITLE_STRING   25090u /* the boxes' title, of KQZOLGAR */

/* The largest file read back into a part. */
#define UECC_MAX_FILE_BYTES (64u * 1024u * 1024u)

#define UECC_FILE_NAME_SIZE 261u

/* The class block: handed to the host by SimOpsStartClass (memory of the
 * services' SimOpsAllocMem), given back to SimOpsSetClass and
 * SimOpsEndClass, which frees it. In-process only. */
typedef struct UECCCLASSBLOCK {
    ULONG idSession;
    ULONG hObject;  /* the object the host named: a part's document, or one of its pages */
    ULONG ulCaller; /* SimOpsStartClass's fourth argument, kept unread */
    VIEWDATA *pView;
    char szFile[UECC_FILE_NAME_SIZE]; /* empty until the content is written */
    /* What the file was when written: it is read back only while it is
     * still that file, and counts changed by time or size. */
    uint64_t ullDev, ullIno;
    int64_t llMtimeSec, llMtimeNsec;
    uint64_t ullSize;
    ULONG hPart; /* the view's part object the host's object is or lies in */
} UECCCLASSBLOCK;

/* Registers a view window and its client: 1. */
KQZAPI ULONG StoreInfo(VIEWDATA *pView, HWND hwndClient);
/* Removes the view's registration, if any: 1. */
KQZAPI ULONG DeleteInfo(VIEWDATA *pView, ULONG ulUnused);
/* Writes the object's content to a file and starts the program on it (the
 * object a part's document in a registered view's slots, or a page of one):
 * 0 with the class block in *ppBlock, or a code above (*ppBlock null). */
KQZAPI ULONG SimOpsStartClass(HWND hwndNotify, ULONG ulNotifyMsg, ULONG hObject, ULONG ulCaller, const char *pszProgram,
                              const char *pszWorkDir, const char *pszParms, ULONG ulUnused, UECCCLASSBLOCK **ppBlock);
/* 0, or 7001 when the session cannot be brought forward. */
KQZAPI ULONG SimOpsSetClass(UECCCLASSBLOCK *pBlock);
/* Stops the program, offers a changed file back, removes the file and frees
 * the block: 0 or 7027. */
KQZAPI ULONG SimOpsEndClass(UECCCLASSBLOCK *pBlock);

typedef ULONG (*PFNSTOREINFO)(VIEWDATA *, HWND);
typedef ULONG (*PFNDELETEINFO)(VIEWDATA *, ULONG);
typedef ULONG (*PFNUECCSTARTCLASS)(HWND, ULONG, ULONG, ULONG, const char *, const char *, const char *, ULONG,
                                   UECCCLASSBLOCK **);
typedef ULONG (*PFNUECCSETCLASS)(UECCCLASSBLOCK *);
typedef ULONG (*PFNUECCENDCLASS)(UECCCLASSBLOCK *);

KQZ_END_C

#endif
