// The tests' own viewer ring (testring.cpp): what it answers, and the log
// of what the library object windows told it.
#ifndef KQZOLW_TESTRING_H
#define KQZOLW_TESTRING_H

#include "kqzmdv.h"

KQZ_BEGIN_C

typedef struct TESTRING {
    ULONG operation;      /* MDVQueryAddtoRingCondition's answer */
    ULONG managerShowing; /* MDVQueryRingState's answer */
    HWND member;          /* the window whose item the ring holds; 0 none */
    ULONG hideJoining;    /* nonzero: MDVSetVisability hides the window instead of showing it */
    ULONG changeResult;   /* MDVChangeItem's answer */
    MDVRINGITEM lastUpdate, lastChange, lastQuery;
    USHORT addedCount; /* MDVAddItems: the items it was given */
    UID added[8];
} TESTRING;

KQZAPI TESTRING *TestRing(void);
/* The calls since the last call ("update:1 decrement ..."), then cleared. */
KQZAPI void TestRingLog(char *out, ULONG cb);
KQZAPI void TestRingNote(const char *what);

KQZ_END_C

#endif
