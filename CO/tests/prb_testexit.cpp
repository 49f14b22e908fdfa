// An alert exit for the tests: put in a root's DLL folder as KQZOUTFX.so, it
// appends each record it is given to LOG/ALERTEXIT.TXT under the root, one
// line of '|'-separated fields (number, severity, component, source, line,
// pid, return code, inserts 1 to 4, text), line ends in texts shown as "\n".

#include "kqzprb.h"

#include "kqz/kqzroot.h"

#include <cstdio>
#include <string>

namespace {

std::string Clean(const char *s)
{
    std::string out;
    for (; *s; ++s)
        out += *s == '\n' ? std::string("\\n") : *s == '\r' ? std::string("\\r") : std::string(1, *s);
    return out;
}

} // namespace

extern "C" KQZAPI ULONG Qx3UtAlertExit(const PRBRECORD *r)
{
    std::string path = std::string(KqzRootDir()) + "/LOG/ALERTEXIT.TXT";
    std::FILE *f = std::fopen(path.c_str(), "a");
    if (!f)
        return 1;
    std::fprintf(f, "%lu|%lu|%s|%s|%s|%lu|%lu|%s|%s|%s|%s|%s\n", static_cast<unsigned long>(r->ulMsgNumber),
                 static_cast<unsigned long>(r->ulSeverity), r->szComponent, r->szSource, r->szLine,
                 static_cast<unsigned long>(r->pid), static_cast<unsigned long>(r->ulReturnCode),
                 Clean(r->aszInsert[0]).c_str(), Clean(r->aszInsert[1]).c_str(), Clean(r->aszInsert[2]).c_str(),
                 Clean(r->aszInsert[3]).c_str(), Clean(r->szText).c_str());
    std::fclose(f);
    return 0;
}
