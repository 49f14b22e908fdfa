/*
 * KQZOUTNG file node [/S]: writes the root's network table KQZOLINT.TBL for
 * the node of a network configuration file (see kqzutng.h). It ends with
 * the full code, a message number of KQZOINMS.MSG, which its starter reads
 * through the kernel layer (a shell sees a failure). /S says nothing on
 * success or failure; without it a line tells what happened.
 */
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>

#include "kqz/kqzroot.h"
#include "kqzutng.h"

namespace {

namespace ng = kqz::netgen;

int Usage()
{
    std::fprintf(stderr, "usage: KQZOUTNG file node [/S]\n");
    return static_cast<int>(ng::kRcUsage);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3 || argc > 4)
        return Usage();
    bool silent = false;
    if (argc == 4) {
        if (strcasecmp(argv[3], "/S") != 0)
            return Usage();
        silent = true;
    }
    const std::string table = std::string(KqzRootDir()) + "/" + ng::kTableName;
    size_t entries = 0;
    const uint32_t rc = ng::GenerateTable(argv[1], argv[2], table, &entries);
    if (!silent) {
        if (rc == ng::kRcOk)
            std::printf("KQZOUTNG: %zu entries for node %s written to %s\n", entries, argv[2], table.c_str());
        else
            std::fprintf(stderr, "KQZOUTNG: the table of node %s was not written (code %u)\n", argv[2], rc);
    }
    return static_cast<int>(rc);
}
