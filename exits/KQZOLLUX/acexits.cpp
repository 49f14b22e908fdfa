// The default access-control exits (module KQZOLLUX): they decide nothing and
// leave every decision to the library server's own access check.
#include "kqzllux.h"

extern "C" {

APIRET LibACUserExitOne(const char *, const uint8_t *, int16_t, uint16_t, char, int32_t, int32_t, const char *,
                        char *pchAnswer)
{
    if (pchAnswer)
        *pchAnswer = LUX_KEEP;
    return NO_ERROR;
}

APIRET LibACUserExitTwo(const char *, const uint8_t *, int16_t, uint16_t, char, int32_t, int32_t, int16_t, const char *,
                        int16_t, const char *, const char *, int16_t, int16_t, int16_t, int16_t, int16_t,
                        const uint8_t *, const uint8_t *, const char *, char *pchAnswer)
{
    if (pchAnswer)
        *pchAnswer = LUX_KEEP;
    return NO_ERROR;
}

} // extern "C"
