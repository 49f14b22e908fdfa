// The tests' own panes (testpanes.cpp): their scripts and their log.
#ifndef KQZOLW_TESTPANES_H
#define KQZOLW_TESTPANES_H

#include "kqzolw.h"

KQZ_BEGIN_C

typedef struct TESTPANESCRIPT {
    LONG requestClose; /* the code of WM_DM_REQUESTCLOSEOBJECT's reply; negative: no reply record */
    LONG closeResult;  /* the code of WM_DM_CLOSEOBJECT's reply */
    LONG openResult;   /* the code of WM_DM_OPENRESULT */
    LONG saveResult;   /* the code of WM_DM_SAVERESULT */
    ULONG holdOpen;    /* nonzero: no open result until the test posts one */
    ULONG view;        /* the index form's answer to the view now chosen */
    ULONG openFlags;   /* the last open's flags */
} TESTPANESCRIPT;

typedef struct TESTPANES {
    TESTPANESCRIPT script[LOW_PANES];
} TESTPANES;

KQZAPI TESTPANES *TestPanes(void);
/* The messages the panes got since the last call ("0:open 1:ask ..."), then cleared. */
KQZAPI void TestPanesLog(char *out, ULONG cb);
KQZAPI void TestPanesNote(ULONG pane, const char *what);

KQZ_END_C

#endif
