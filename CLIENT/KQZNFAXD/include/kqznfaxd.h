/*
 * The send exit KQZNFAXD: the fax product calls Qx3SendFax with the send
 * records of one request and the file that is to receive its pages; the exit
 * hands the request to the fax background program through its send queue and
 * waits for the answer.
 *
 * The queue element (the one form the exit writes and the program reads):
 * request word kSendRequestWord, no data, and two giveable blocks, the
 * request's header (FAXSENDHEADER, kqz/faxrec.h) first and the records after
 * it. No address crosses the processes: the program maps both blocks, writes
 * its result into the header, posts the sender's shared event semaphore named
 * in the header and frees its mappings. An element whose request word is 0
 * carries nothing: the program's own end of the queue.
 */
#ifndef KQZNFAXD_H
#define KQZNFAXD_H

#include "kqz/dos_base.h"

#include <stdint.h>

KQZ_BEGIN_C

/* Results besides the background program's own codes. */
#define FAXD_RC_NO_FILE       8280u /* no file name, or one longer than 259 characters */
#define FAXD_RC_NO_USER       8281u /* the first record's user block lacks the user, library or item id */
#define FAXD_RC_BAD_RECORD    8282u /* a record out of form, or the sizes not adding up */
#define FAXD_RC_NO_RECORDS    8283u
#define FAXD_RC_NOT_RUNNING   8110u /* no background program: its mutex does not exist */
#define FAXD_RC_MUTEX_TIMEOUT 8111u
#define FAXD_RC_NO_FLAG       8123u
#define FAXD_RC_SHUTDOWN      8112u
#define FAXD_RC_NO_QUEUE      8290u
#define FAXD_RC_NO_SEMAPHORE  8291u
#define FAXD_RC_NO_MEMORY     5001u
#define FAXD_RC_QUEUE_WRITE   8292u
#define FAXD_RC_NO_ANSWER     8293u

/* The element's request word, and its blocks by position (from 0). */
#define FAXD_SEND_REQUEST_WORD 1u
#define FAXD_BLOCK_HEADER      0u
#define FAXD_BLOCK_RECORDS     1u
#define FAXD_BLOCKS            2u

#define FAXD_FILE_MAX 259u

typedef uint16_t (*PFNQX3SENDFAX)(uint16_t usCount, const void *pRecords, const char *pszFile);

KQZAPI uint16_t Qx3SendFax(uint16_t usCount, const void *pRecords, const char *pszFile);

KQZ_END_C

#endif
