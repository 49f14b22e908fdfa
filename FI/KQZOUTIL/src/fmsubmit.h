// Inside the client interface's core: the reply wait of the submit functions
// goes through one replaceable call, so that the tests can answer a wait
// with a time-out, a daemon's code or a response of their own without
// waiting for real.
#ifndef KQZ_FMSUBMIT_H
#define KQZ_FMSUBMIT_H

#include "kqzfmreply.h"

namespace kqz::fm {

using ResponseWait = uint16_t (*)(PLIBSESSION pSession, ULONG ulRequestNumber, ULONG ulTimeout,
                                  LSTELEMHANDLE **ppResponse);

// Installs the wait the submit functions use (null: LibGetResponse again)
// and answers the one installed before.
ResponseWait SetResponseWait(ResponseWait wait);

} // namespace kqz::fm

#endif
