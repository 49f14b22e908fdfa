/*
 * A route exit for the spool's tests. It writes each call as one line
 * "file|second|basket|present" into LOG/routes.calls under the root (present:
 * whether the file was there when it was called) and takes over the faxes for
 * work baskets whose names begin with "Take"; it keeps every other one.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kqz/fxsapi.h"

extern "C" __attribute__((visibility("default"))) uint16_t Fr2Route(const char *file, const char *second,
                                                                    const char *basket)
{
    const char *root = std::getenv("KQZROOT");
    if (root == nullptr)
        return 0;
    const std::string log = std::string(root) + "/LOG/routes.calls";
    if (std::FILE *f = std::fopen(log.c_str(), "a")) {
        std::fprintf(f, "%s|%s|%s|%d\n", file, second, basket, ::access(file, F_OK) == 0 ? 1 : 0);
        std::fclose(f);
    }
    return std::strncmp(basket, "Take", 4) == 0 ? 1 : 0;
}
