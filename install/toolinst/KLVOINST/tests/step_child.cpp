// A program the step tests start: it says what it was started with on its
// standard output and error, then ends with the code KQZSTEPEXIT names (in
// hexadecimal; 0 without it), through the kernel layer, whose starter reads
// it whole. Started with "hold FILE", it writes FILE and waits for its
// standard input to end first, so a test has a program running from its file.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

#include "kqz/dos.h"

int main(int argc, char **argv)
{
    std::string args;
    for (int i = 1; i < argc; ++i)
        args += std::string(i > 1 ? " " : "") + argv[i];
    std::printf("ran: %s\n", args.c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "said on stderr\n");
    if (argc == 3 && std::string(argv[1]) == "hold") {
        std::ofstream(argv[2]) << DosQueryPid() << "\n";
        char c;
        while (read(0, &c, 1) > 0) {
        }
    }
    const char *code = std::getenv("KQZSTEPEXIT");
    return code ? static_cast<int>(std::strtol(code, nullptr, 16)) : 0;
}
