// Fuzz target: the start-up file editor and the unpack program's report on
// arbitrary bytes. Whatever the file holds, the edited copy ends in exactly one
// CR LF and one end-of-file mark, holds each of the tool's statements, and a
// second edit of it changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "configsys.h"
#include "unpackout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    namespace ti = kqz::toolinst;
    std::string_view text(reinterpret_cast<const char *>(data), size);
    const std::optional<std::string> rout =
        size % 3 == 0 ? std::nullopt : std::optional<std::string>(size % 3 == 1 ? "21" : "3");
    const bool full = size % 2 == 0;

    std::string copy = ti::StartupCopy(text);
    ti::EditToolStatements(copy, "C:", rout, full);
    const std::string end = std::string("\r\n") + ti::kEndOfFile;
    if (copy.size() < end.size() || copy.compare(copy.size() - end.size(), end.size(), end) != 0)
        std::abort();
    if (copy.size() > end.size() && (copy[copy.size() - 4] == '\n' || copy[copy.size() - 4] == '\r'))
        std::abort(); // a blank line before the end
    if (full && (!ti::FindStatement(copy, 0, "RUN", "C:\\ZYR\\PRB.EXE") ||
                 !ti::FindStatement(copy, 0, "RUN", "C:\\ZYR\\SYSTEM\\LOGDAEM.EXE") ||
                 !ti::FindStatement(copy, 0, "DEVICE", "C:\\ZYR\\LOG.SYS")))
        std::abort();
    if (ti::RoutWanted(rout) && !ti::FindStatement(copy, 0, "RUN", "C:\\ZYR\\PRBROUT.EXE"))
        std::abort();
    std::string again = ti::StartupCopy(copy);
    ti::EditToolStatements(again, "C:", rout, full);
    if (again != copy)
        std::abort();

    for (const auto &f : ti::UnwrittenFiles(text))
        if (f.file.size() > ti::kOutputLineMax || (f.error != 5 && f.error != 32 && f.error != 33))
            std::abort();
    return 0;
}
