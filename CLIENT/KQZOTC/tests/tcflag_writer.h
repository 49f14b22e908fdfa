// The main program's side of the pane's closing flag (tcflag_writer.cpp).
#pragma once

#include "kqz/dos_base.h"

void TcFlagWrite(ULONG value);
ULONG *TcFlagWritten();
