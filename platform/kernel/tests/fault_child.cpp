/*
 * kqzkt_faultchild: a program that starts with whatever KQZFILEFAULTS holds
 * and prints what its file calls answer on drive E: two opens of E:\F.TXT
 * and a delete of E:\F.DEL, then the same after setting KQZFILEFAULTS
 * itself (which a running process no longer reads).
 */
#include "kqz/dos.h"
#include "kqz/dos_fault.h"

#include <cstdio>
#include <cstdlib>

namespace {

APIRET Open()
{
    HFILE hf = 0;
    ULONG action = 0;
    const APIRET rc =
        DosOpen("E:\\F.TXT", &hf, &action, 0, FILE_NORMAL, OPEN_ACTION_OPEN_IF_EXISTS, OPEN_ACCESS_READONLY, nullptr);
    if (rc == NO_ERROR)
        DosClose(hf);
    return rc;
}

void Report()
{
    const APIRET first = Open(), second = Open(), removed = DosDelete("E:\\F.DEL");
    std::printf("open=%u open=%u delete=%u\n", first, second, removed);
}

} // namespace

int main()
{
    Report();
    setenv(KQZ_FILE_FAULTS_ENV, "DosOpen:*:31", 1);
    Report();
    return 0;
}
