/*
 * TQRECORD: writes a saved configuration of the communications product as
 * a response file, so that it can be read back or set up again.
 *
 *     TQRECORD <configuration> /O <file> /K CONFIG
 *
 * The configuration is a path (".CFG" added when the file has no such
 * ending) or a name of the root's TQLIB folder. The response file holds a
 * LOCAL_CP block (NAME network id and node name, NODE_TYPE, NODE_ID,
 * LU_PORT), a LOGICAL_LINK block for each partner with its
 * DESTINATION_ADDRESS, the serving network node's first and marked
 * PREFERRED_NN_SERVER, the system's MODE blocks and the TP block "KQZI"
 * whose FILESPEC is the root's BIN/KQZOLIIS. It is written to a new file
 * renamed over the old one.
 *
 * Exit codes: 0; 8 for arguments of another form; 12 when the configuration
 * cannot be read; 16 when the response file cannot be written; 100000 plus
 * the number of the first line of the configuration that is refused.
 */
#include <cstdio>
#include <string>
#include <strings.h>
#include <vector>

#include "kqz/dos.h"
#include "kqz/kqzroot.h"
#include "kqzcommnode.h"

namespace cn = kqz::commnode;

int main(int argc, char **argv)
{
    if (argc != 6 || strcasecmp(argv[2], "/O") != 0 || strcasecmp(argv[4], "/K") != 0 ||
        strcasecmp(argv[5], "CONFIG") != 0) {
        std::fprintf(stderr, "usage: TQRECORD <configuration> /O <file> /K CONFIG\n");
        return cn::kProgramUsage;
    }
    std::string path = argv[1];
    if (path.find('/') == std::string::npos)
        path = std::string(KqzRootDir()) + "/TQLIB/" + path;
    if (path.size() < 4 || strcasecmp(path.c_str() + path.size() - 4, ".CFG") != 0)
        path += ".CFG";
    std::vector<std::string> lines;
    if (int code = cn::ReadProgramInput("TQRECORD", path, lines))
        return code;
    cn::Configuration c;
    if (size_t refused = cn::ParseConfiguration(lines, c)) {
        std::fprintf(stderr, "TQRECORD: line %zu of %s is refused\n", refused, path.c_str());
        return cn::kRefusedLineBase + static_cast<int>(refused);
    }
    if (!cn::ReplaceFile(argv[3], cn::RecordConfiguration(c, std::string(KqzRootDir()) + "/BIN"))) {
        std::fprintf(stderr, "TQRECORD: %s cannot be written\n", argv[3]);
        return cn::kProgramNotWritten;
    }
    return 0;
}
