/*
 * The client base: error log entries, message texts and message boxes.
 *
 * Texts with a string id (log texts, captions, labels) are strings of the
 * client resource module; texts with a message number (what a person reads
 * in a box) are messages of KQZOUTMS.MSG. Inserts are "%1" to "%9" in a
 * text, given as string pointers ended by a null pointer; at most nine are
 * used. Results are cut to 255 bytes on a character boundary.
 *
 * DALogError files a problem report (the process's problem reporting, when
 * started) with the source name, line, message number, return code and the
 * log text; it never fails its caller. The boxes are the window layer's:
 * modal on the calling thread, and answered at once (and written to standard
 * error) when the installation runs without an operator.
 */
#ifndef KQZAUMSG_H
#define KQZAUMSG_H

#include <stdint.h>

#include <kqz/dos_base.h>

KQZ_BEGIN_C

#define DA_MESSAGE_SIZE 256

/* Client texts of log entries. */
#define DA_TEXT_NO_INSERTS    20807
#define DA_TEXT_CALL_FAILED   20827
#define DA_TEXT_CALL_FAILED2  20828
#define DA_TEXT_NO_MEMORY     20802
#define DA_TEXT_ERROR_CAPTION 20611

KQZAPI uint32_t DALogError(const char *pszSource, uint16_t usLine, uint32_t ulMsg, uint32_t ulRc, uint32_t ulStringId,
                           ...);
/* 1 with the text in pszDest (256 bytes); 0 when the string does not exist. */
KQZAPI uint32_t GetMessage(uint32_t ulStringId, char *pszDest, uint32_t ulReserved, ...);
KQZAPI uint32_t InsertMessage(const char *pszText, char *pszDest, uint32_t ulReserved, ...);
/* The button that closed the box. */
KQZAPI uint16_t MsgDisplayError(uint32_t hwndOwner, uint16_t usCaptionId, const char *pszCaptionInsert, uint16_t usMsg,
                                uint16_t usStyle, uint16_t usHelpId, ...);
/* 7 (No) without showing anything for a null owner; a Yes/No box closed with
 * Escape answers Yes, or No when the second button is the default. */
KQZAPI uint16_t MsgDisplayMessage(uint32_t hwndOwner, uint16_t usCaptionId, const char *pszCaptionInsert,
                                  uint32_t ulMsg, uint32_t ulStyle, uint16_t usHelpId, ...);

KQZ_END_C

#endif
