/*
 * The free calls of result blocks.
 *
 * ZarUdiFree (declared in kqzapi.h) is the programs' call; DizuFree is the
 * one the operations use on blocks that other operations handed them. Both
 * free only a block that a call handed out and that nobody freed since; any
 * other address (a foreign pointer, an address inside a block, a block freed
 * already) is answered with 6314 and left alone.
 */
#ifndef KQZFOFREE_H
#define KQZFOFREE_H

#include "kqzfmrec.h"

KQZ_BEGIN_C

/* The argument block of DizuFree. */
typedef struct DIZUFREEDATA {
    void *pBlock; /* the block to free */
    void *pSession;
    RCSTRUCT *pRC;
} DIZUFREEDATA;

/* Clears usParam, ulParam1, ulParam2 and ulRC, frees the block or sets ulRC
 * to 6314, and returns 0: the code is seen in ulRC only. One block a call: a
 * record that holds further blocks needs a call for each. */
KQZAPI USHORT DizuFree(void *pArgBlock);

KQZ_END_C

#endif
