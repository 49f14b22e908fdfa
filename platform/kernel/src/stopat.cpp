// The crash tests' stop points (kqz/stopat.h).
#include "kqz/stopat.h"

#include "kqz/kqzroot.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace kqz::stopat {
namespace {

// Kills the process with SIGKILL at a named step when an environment variable's comma-separated
// list holds that step. Stop asks Names when every arriving process is to die, or First, where
// creating a marker file lets a single caller through.
bool InList(std::string_view list, std::string_view step)
{
    while (true) {
        const size_t comma = list.find(',');
        if (list.substr(0, comma) == step)
            return true;
        if (comma == std::string_view::npos)
            return false;
        list.remove_prefix(comma + 1);
    }
}

} // namespace

bool Names(const char *setting, const char *step)
{
    const char *wanted = setting && step ? std::getenv(setting) : nullptr;
    // An empty step is refused here because it would match an empty entry, as in "a,,b".
    return wanted && *step && InList(wanted, step);
}

bool First(const char *setting, const char *step, std::string *marker)
{
    if (!Names(setting, step))
        return false;
    std::string path = std::string(KqzRootDir()) + "/LOG/" + setting + "." + step;
    // Mode "x" fails when the file exists, so racing processes get one winner; any other open
    // failure also returns false.
    FILE *f = std::fopen(path.c_str(), "wx");
    if (f)
        std::fclose(f);
    if (marker)
        *marker = std::move(path);
    return f != nullptr;
}

void Stop(const char *setting, const char *step, Kill kill)
{
    if (kill == Kill::kEveryProcess ? Names(setting, step) : First(setting, step))
        std::raise(SIGKILL);
}

} // namespace kqz::stopat
