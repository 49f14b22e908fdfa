// The default volume exit (module KQZOLBUX): every volume is accepted, and
// its status is left as the object server gave it.
#include "kqzlbux.h"

#include <cstring>

extern "C" APIRET Qx3DAZEExit(uint16_t, const void *, QX3_VOLUME_STATUS *, void *pReply)
{
    if (pReply) {
        const int32_t verdict = QX3_ACCEPT;
        std::memcpy(static_cast<uint8_t *>(pReply) + QX3_REPLY_VERDICT, &verdict, sizeof verdict);
    }
    return NO_ERROR;
}
