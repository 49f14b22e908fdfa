// The default alert exit (module KQZOUTFX): every problem report passes here
// first. An installation that wants to be alerted (a pager, a console) puts
// its own KQZOUTFX.so with this entry in the root's DLL folder; the default
// lets every report go on to the problem-reporting tool untouched.
//
// The module is a shared library that the wrappers link, so a report always
// finds an exit, and that they load by name, so the root's own wins.

#include "kqzprb.h"

extern "C" ULONG Qx3UtAlertExit(const PRBRECORD * /*pRecord*/)
{
    return NO_ERROR;
}
