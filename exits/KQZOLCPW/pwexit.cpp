// The default password exit (module KQZOLCPW): it leaves the output as the
// client cleared it, so the client enciphers the password its own way.
#include "kqzlcpw.h"

extern "C" APIRET LibEncryptPassword(const char *, uint8_t *)
{
    return NO_ERROR;
}
