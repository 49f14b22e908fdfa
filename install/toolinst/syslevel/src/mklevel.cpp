// kqzmklevel: writes a level file for a package of the build.
//
//   kqzmklevel <file> <version M.mm[.r]> <service level> <title> <component>

#include "kqz/syslevel.h"

#include <cstdio>
#include <fstream>
#include <vector>

// Exits with 2 for wrong arguments or values and 1 when writing fails. The values are encoded
// before the output is opened, so a bad value leaves an existing file as it was.
int main(int argc, char **argv)
{
    namespace sl = kqz::syslevel;
    if (argc != 6) {
        std::fprintf(stderr, "usage: kqzmklevel <file> <version> <service level> <title> <component>\n");
        return 2;
    }
    sl::Level level;
    // The previous service level is not set and stays empty.
    level.currentCsd = argv[3];
    level.title = argv[4];
    level.component = argv[5];
    std::vector<uint8_t> bytes;
    if (!sl::ParseVersionText(argv[2], level) || !sl::Encode(level, bytes)) {
        std::fprintf(stderr, "kqzmklevel: a value does not fit its field of the level file\n");
        return 2;
    }
    std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Tested after close, so a failed open, write or final flush all show here.
    if (!out) {
        std::fprintf(stderr, "kqzmklevel: %s cannot be written\n", argv[1]);
        return 1;
    }
    return 0;
}
