// The tests' own panes (testpanes.cpp): their scripts, the contents pane's
// selection, and their log.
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

/* What the tests' contents pane has selected, and how it answers for it. */
#define TESTPANES_SELECTED_MAX 8
typedef struct TESTSELECTION {
    LONG result;  /* the code of WM_DM_QUERYUIDS's reply; negative: no reply record */
    USHORT count; /* the items selected */
    UID uids[TESTPANES_SELECTED_MAX];
    char privs[TESTPANES_SELECTED_MAX][LOW_PRIVSTRING_SIZE];
    USHORT types[TESTPANES_SELECTED_MAX];
    char names[TESTPANES_SELECTED_MAX][64];
} TESTSELECTION;

typedef struct TESTPANES {
    TESTPANESCRIPT script[LOW_PANES];
    TESTSELECTION selection;
    HWND frames[LOW_PANES]; /* each pane's frame, once made */
} TESTPANES;

KQZAPI TESTPANES *TestPanes(void);
/* The messages the panes got since the last call ("0:open 1:ask ..."), then cleared. */
KQZAPI void TestPanesLog(char *out, ULONG cb);
KQZAPI void TestPanesNote(ULONG pane, const char *what);

KQZ_END_C

#endif
