/*
 * KLVOINST: installs or updates the problem-reporting tool (klvoinst.h).
 */
#include "klvoinst.h"

#include <string>
#include <vector>

int main(int argc, char **argv)
{
    kvi::InstallBreakHandler();
    std::vector<std::string> args(argv, argv + argc);
    kvi::EndProcess(kvi::RunInstaller(args));
}
