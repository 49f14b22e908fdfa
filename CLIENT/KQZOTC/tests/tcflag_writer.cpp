// The main program's side of the pane's closing flag, built as a program's
// code is (not as a library's): the program writes the flag directly, as the
// users' window program does, so the linker gives the program its own copy.
#include "tcflag_writer.h"

#include "kqzotc.h"

void TcFlagWrite(ULONG value)
{
    _fMainContainerBeingClosed = value;
}

ULONG *TcFlagWritten()
{
    return &_fMainContainerBeingClosed;
}
