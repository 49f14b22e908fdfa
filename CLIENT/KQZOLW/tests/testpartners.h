// The state the tests' stand-in for the frame-arranging and logo modules
// (testpartners.cpp) shares with the test that drives it, kept with the
// panes' state: one copy in the process, whichever root it was loaded from.
#ifndef KQZOLW_TESTPARTNERS_H
#define KQZOLW_TESTPARTNERS_H

#include "kqz/win.h"

KQZ_BEGIN_C

/* The calls the module got since the last call ("arrange(w,1,0) ..."), then cleared. */
KQZAPI void TestPartnersLog(char *out, ULONG cb);
KQZAPI void TestPartnersNote(const char *call, HWND hwnd, ULONG a, ULONG b);
/* What the module's arrange answers from now on (TRUE at first). */
KQZAPI void TestPartnersSetArrangeAnswer(BOOL answer);
KQZAPI BOOL TestPartnersArrangeAnswer(void);

KQZ_END_C

#endif
