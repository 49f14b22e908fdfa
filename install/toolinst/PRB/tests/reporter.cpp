// A program of the root that files one problem report, as every component
// does, and ends 0 when the wrappers took it.
#include "kqzprb.h"

int main()
{
    ULONG level = 0;
    if (UtlPrbStrt("PRBTEST", &level) != NO_ERROR)
        return 1;
    const APIRET rc = UtlPrbMsg(7055, PRB_SEV_ERROR, nullptr, "reporter", 42, 99, "a report of the test");
    UtlPrbStop();
    return rc == NO_ERROR ? 0 : 2;
}
