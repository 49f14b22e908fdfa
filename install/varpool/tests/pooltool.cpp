// The pool from another process, for the pool's tests: "get NAME" prints the
// value and ends with getvar's result; "put NAME VALUE" ends with putvar's.
#include <cstdio>
#include <cstring>

#include "kqzvarpool.h"

int main(int argc, char **argv)
{
    if (argc == 3 && std::strcmp(argv[1], "get") == 0) {
        char buf[1024];
        uint32_t cb = sizeof buf;
        int32_t rc = getvar(argv[2], buf, &cb);
        std::printf("%s", buf);
        return rc;
    }
    if (argc == 4 && std::strcmp(argv[1], "put") == 0)
        return putvar(argv[2], argv[3]);
    return 99;
}
