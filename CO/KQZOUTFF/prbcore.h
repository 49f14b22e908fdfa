// What both problem-reporting wrappers (KQZOUTFF and KQZOLLFF) share:
// building a report's record, and binding the alert exit and the tool.
// Compiled into each wrapper; nothing here is exported.
#ifndef KQZ_PRBCORE_H
#define KQZ_PRBCORE_H

#include "kqzprb.h"

#include <memory>
#include <string>
#include <string_view>

namespace kqz::prb {

// The process's reporting state outlives static destruction: exit lists and
// late threads may still report while the process ends.
template <class T>
T &Lasting()
{
    alignas(T) static unsigned char storage[sizeof(T)];
    static T *object = std::construct_at(reinterpret_cast<T *>(storage));
    return *object;
}

// "KQZPLLCM.C" and "..\\src\\KQZPLLCM.C" give "KQZPLLCM".
std::string SourceBaseName(const char *source);

// Fills the record's head: number, severity, line (and its five digits),
// return code, process, thread, time, probe id, component, source.
void FillHead(PRBRECORD &rec, ULONG msgNumber, ULONG severity, std::string_view probeId, std::string_view component,
              const char *source, ULONG line, ULONG returnCode);

// Formats the inserts as text by the printf conversions of types (null: all
// texts); a null insert is empty.
void FillInserts(PRBRECORD &rec, const char *types, const void *const inserts[PRB_INSERTS]);

// The record's text: preformatted when given, else the message of the
// message file with the record's inserts; "**NOFORMAT**" when the file has
// no such message, and the text of MessageFileProblem when the file cannot
// be used.
void FillText(PRBRECORD &rec, const char *preformatted, const char *msgFile);

// What stands in for message number's text when the message service answered
// rc for the message file (a name under the root, or a path): which file, and
// why it cannot be used (missing, empty, damaged, unreadable). Empty for
// ERROR_MR_MID_NOT_FOUND, a file that has no such message, and for success.
std::string MessageFileProblem(ULONG number, APIRET rc, const char *msgFile);

// The alert exit: the one in KQZOUTFX.so found by name (the root's first),
// else the default linked in.
class AlertExit {
public:
    void Bind();
    void Release();
    ULONG Call(const PRBRECORD &rec) const;

private:
    HMODULE module_ = 0;
    PFNALERTEXIT fn_ = nullptr;
};

// The problem-reporting tool, when it can be loaded.
class Tool {
public:
    // 0 when bound or absent; the tool's code when it refuses the registration.
    ULONG Bind(const char *component, const char *product);
    void Release();
    bool Present() const { return module_ != 0; }
    ULONG Report(const PRBRECORD &rec) const;
    ULONG Probe(const PRBRECORD &rec) const;

private:
    HMODULE module_ = 0;
    PFNPRBOPEN open_ = nullptr;
    PFNPRBCLOSE close_ = nullptr;
    PFNPRBWRITE report_ = nullptr;
    PFNPRBWRITE probe_ = nullptr;
};

} // namespace kqz::prb

#endif
