// KQZODAMN [-d] [-t<milliseconds>] [-h] [-s]: the workstation's request daemon.
#include "dapint.h"

#include <cstdio>

int main(int argc, char **argv)
{
    kqz::damn::Options options = kqz::damn::ParseOptions(argc, argv);
    // Help touches no named object: it may be asked while a daemon runs.
    if (options.help) {
        kqz::damn::PrintUsage(stdout);
        return 0;
    }
    kqz::damn::ReadSettings(options);
    kqz::damn::Daemon daemon(options);
    return daemon.Run();
}
