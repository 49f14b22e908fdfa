/*
 * A program of a user: it includes kqzapi.h and links every library of the
 * interface, and of the interface's headers it finds the public ones only.
 * The check is the compile itself; the program has nothing to run.
 */
#include "kqzapi.h"

/* clang-format off */
#if __has_include("kqzfmcore.h") || __has_include("kqzfmsess.h") || __has_include("kqzfmreply.h") || \
    __has_include("kqzfmrequest.h") || __has_include("kqzfmrows.h") || __has_include("kqzfmutil.h") || \
    __has_include("kqzfmcache.h") || __has_include("kqzfmcheckout.h") || __has_include("kqzfmtrace.h") || \
    __has_include("kqzfmlookupops.h")
#error "a header of the interface's core is on the include path of a user's program"
#endif
/* clang-format on */

int main(void)
{
    return 0;
}
