// rcclaimer SERVER OBJECT PATH: a process that dies as a copier killed in the middle of
// its copy would. It claims the object for update, records the file it is about to
// write on the volume, writes the first half of it and ends itself by SIGKILL. Exit
// codes before the kill: 2 usage, 3 database, 4 claim, 5 record, 6 file.
#include "kqzlbdb.h"

#include "kqz/dos_file.h"

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 4)
        return 2;
    if (LbsStartUsingDB(argv[1], nullptr, nullptr) != 0)
        return 3;
    LBS_OBJECTROW row{};
    if (LbsFetchNLockObjectRowDestage(argv[2], &row) != 0)
        return 4;
    if (LbsClaimRecordFile(argv[2], argv[3]) != 0)
        return 5;
    HFILE hf = 0;
    ULONG action = 0, written = 0;
    if (DosOpen(argv[3], &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_CREATE_IF_NEW | OPEN_ACTION_REPLACE_IF_EXISTS,
                OPEN_ACCESS_WRITEONLY | OPEN_SHARE_DENYNONE, nullptr) != NO_ERROR)
        return 6;
    DosWrite(hf, "ha", 2, &written);
    DosResetBuffer(hf);
    std::raise(SIGKILL);
    return 0;
}
