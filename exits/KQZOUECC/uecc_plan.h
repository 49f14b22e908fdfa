// The class exits' rules that need neither windows nor the image services
// (see kqzouecc.h for what they promise).
#ifndef KQZ_UECC_PLAN_H
#define KQZ_UECC_PLAN_H

#include <string>
#include <string_view>
#include <vector>

namespace kqz::uecc {

// The file's name and the program's arguments a parameter pattern gives:
// stem is the file's name up to its dot, extension the three letters it has
// unless the pattern names others.
struct Command {
    std::string file;
    std::vector<std::string> args;
};
Command PlanArguments(std::string_view pattern, const std::string &stem, const std::string &extension);

// Whether a program that a handler record names may be started.
bool ProgramMayRun(const char *pszProgram);

} // namespace kqz::uecc

#endif
