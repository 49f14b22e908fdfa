// Fuzz target: DosGetMessage on an arbitrary message file. Whatever the file
// holds, the call answers a code and never reads or writes out of bounds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fuzzdir.h"
#include "kqz/dos.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const FuzzDir scratch;
    const std::string &dir = scratch.path;
    static unsigned long serial = 0;
    // A new name each time: the message service caches files by path.
    const std::string path = dir + "/m" + std::to_string(++serial) + ".msg";
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    static const char *const inserts[9] = {"one", "", "three%1", "%9", "five", "six", "seven", "eight", "nine"};
    char buf[256];
    for (ULONG number : {0u, 1u, 100u, 9999u, size > 0 ? ULONG{data[0]} * 37u : 5u}) {
        ULONG len = 0;
        APIRET rc = DosGetMessage(inserts, 9, buf, sizeof buf, number, path.c_str(), &len);
        if (len > sizeof buf)
            std::abort();
        (void)rc;
    }
    ULONG len = 0;
    DosGetMessage(inserts, 9, buf, 3, 100, path.c_str(), &len);
    if (len > 3)
        std::abort();
    unlink(path.c_str());
    return 0;
}
