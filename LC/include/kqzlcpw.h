/*
 * KQZOLCPW, the library client's password exit. Before the client sends a
 * password it upper-cases it (at most 8 characters, zero-terminated), clears
 * a 9-byte output and calls LibEncryptPassword. An exit that enciphers
 * passwords itself writes its 8 bytes (none of them zero) into the output
 * and returns 0; an output whose first byte is still zero after a 0 result
 * tells the client to encipher with its own method; a non-zero result
 * refuses, and the client's call fails with 8630.
 *
 * The default module does nothing and returns 0. An installation replaces it
 * with its own KQZOLCPW.so (same entry) in the root's DLL folder.
 */
#ifndef KQZ_LCPW_H
#define KQZ_LCPW_H

#include "kqz/dos_base.h"

#include <stdint.h>

#define LCPW_MODULE    "KQZOLCPW"
#define LCPW_ENTRY     "LibEncryptPassword"
#define LCPW_CLEAR_MAX 8 /* characters of the clear password */
#define LCPW_OUTPUT    9 /* bytes of the output */
#define LCPW_REFUSED   8630

KQZ_BEGIN_C

typedef APIRET LIBENCRYPTPASSWORD(const char *pszPassword, uint8_t *pbOutput);

KQZAPI LIBENCRYPTPASSWORD LibEncryptPassword;

KQZ_END_C

#endif
