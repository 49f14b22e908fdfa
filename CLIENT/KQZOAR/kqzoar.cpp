/*
 * The one entry of the client resource module. The handle is taken once, by
 * the module's own name, so that it is the same handle as that of any client
 * module that loads the resources by name, and it is kept: the resources
 * stay loaded for the life of the process.
 */
#include "kqzoar.h"

#include "kqz/dos_proc.h"

#include <mutex>

namespace {

std::mutex lock;
HMODULE self = 0;

} // namespace

KQZ_BEGIN_C

APIRET GetResourceDLLHandle(HMODULE *phmod)
{
    if (!phmod)
        return ERROR_INVALID_PARAMETER;
    std::lock_guard lk(lock);
    if (!self) {
        char fail[260];
        HMODULE h = 0;
        APIRET rc = DosLoadModule(fail, sizeof fail, "KQZOAR", &h);
        if (rc != NO_ERROR)
            return rc;
        self = h;
    }
    *phmod = self;
    return NO_ERROR;
}

KQZ_END_C
