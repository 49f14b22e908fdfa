// Host paths of paths in the system's form (kqz/hostpath.h).

#include "kqz/hostpath.h"

#include "kqz/dos_file.h"

namespace kqz {

APIRET HostPathOf(const char *path, std::string &host, bool mustExist)
{
    char buf[CCHMAXPATH * 4] = {};
    if (APIRET rc = KqzQueryHostPath(path, buf, sizeof buf); rc != NO_ERROR)
        return rc;
    host = buf;
    if (mustExist) {
        FILESTATUS3 st{};
        if (APIRET rc = DosQueryPathInfo(path, FIL_STANDARD, &st, sizeof st); rc != NO_ERROR)
            return rc;
    }
    return NO_ERROR;
}

} // namespace kqz
