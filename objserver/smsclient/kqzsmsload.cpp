// kqzsmsload: loads the control block of an object server from its database, as the
// object server's start does, and prints the counts of its tables: a look at what the
// storage-management definitions give the server's processes.
//
// Usage: kqzsmsload SERVER CONFIGURATION
#include "kqzlbctl.h"
#include "kqzlbdb.h"
#include "kqzlbload.h"

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: kqzsmsload SERVER CONFIGURATION\n");
        return 2;
    }
    const char *server = argv[1], *config = argv[2];
    if (APIRET rc = LbsInitializeDBManager(server, "NULL", "NULL")) {
        std::printf("the database of %s cannot be started: %lu\n", server, static_cast<unsigned long>(rc));
        return 1;
    }
    LBS_CONTROL *control = nullptr;
    if (APIRET rc = LbsAllocateControl(server, &control)) {
        std::printf("no control block for %s: %lu\n", server, static_cast<unsigned long>(rc));
        return 1;
    }
    uint16_t processors = 0;
    const APIRET rc = LbsQuerySMSTables(control, &processors, config);
    if (rc == 0)
        std::printf("control block of %s, configuration %s: %u processors, %lu volumes (%lu overflow), "
                    "%u collections, %u management classes, %u storage groups, %u object servers, "
                    "%u library servers\n",
                    server, control->szConfigId, processors, static_cast<unsigned long>(control->ulVolumeCount),
                    static_cast<unsigned long>(control->ulOverflowCount), control->usCollectionCount,
                    control->usMgtClassCount, control->usStgGroupCount, control->usObjServerCount,
                    control->usLibServerCount);
    else
        std::printf("the control block of %s did not load: %lu\n", server, static_cast<unsigned long>(rc));
    (void)LbsDeallocateControl(control);
    (void)LbsStopUsingDB();
    return rc == 0 ? 0 : 1;
}
