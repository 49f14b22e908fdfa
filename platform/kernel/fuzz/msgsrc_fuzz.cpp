// Fuzz target: the message compiler on an arbitrary source text. It either
// rejects the source or writes a file that the message service reads back.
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
    const std::string n = std::to_string(++serial);
    const std::string src = dir + "/s" + n + ".txt", out = dir + "/o" + n + ".msg";
    FILE *f = std::fopen(src.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    const char *argv[] = {src.c_str(), out.c_str(), nullptr};
    RESULTCODES res{};
    char fail[256];
    // The compiler is a tool of its own, outside the kernel layer: its result
    // comes as the system kept it, not through the layer's channel.
    const bool ran = DosExecPgm(fail, sizeof fail, EXEC_SYNC, argv, nullptr, &res, KQZ_MSGC) == NO_ERROR;
    const bool exited = res.codeTerminate == TC_EXIT || res.codeTerminate == TC_EXIT_UNCARRIED;
    if (ran && exited && res.codeResult == 0) {
        char buf[128];
        ULONG len = 0;
        APIRET rc = DosGetMessage(nullptr, 0, buf, sizeof buf, 1, out.c_str(), &len);
        if (rc == ERROR_MR_INV_MSGF_FORMAT || rc == ERROR_FILE_NOT_FOUND)
            std::abort(); // the compiler accepted a source and wrote a file we cannot read
    } else if (ran && !exited) {
        std::abort(); // the compiler crashed
    }
    unlink(src.c_str());
    unlink(out.c_str());
    return 0;
}
