// The installed services as the text functions use them: a scoped trace of
// entry and exit, error log entries, allocation and national comparison.
#ifndef KQZAU_TEXTSVC_H
#define KQZAU_TEXTSVC_H

#include <cstdint>
#include <string>

#include "kqzautext.h"

namespace kqz::au {

const AUTEXTSERVICES &Services();

// Traces the function's entry now and its exit when the scope ends, each
// guarded by the trace flag. The name is a static string of the caller.
class TraceScope {
public:
    explicit TraceScope(const char *name) : name_(name) { Trace(AU_TRACE_ENTER, name_); }
    ~TraceScope() { Trace(AU_TRACE_EXIT, name_); }
    TraceScope(const TraceScope &) = delete;
    TraceScope &operator=(const TraceScope &) = delete;
    static void Trace(int16_t kind, const char *name)
    {
        const AUTEXTSERVICES &s = Services();
        if (s.plTrace && *s.plTrace && s.pfnTrace)
            s.pfnTrace(kind, name);
    }

private:
    const char *name_;
};

void LogError(const char *source, uint32_t line, uint32_t msg, uint32_t rc, uint32_t stringId,
              const char *insert1 = nullptr, const char *insert2 = nullptr);
void *Alloc(uint32_t cb, uint32_t line);
void Free(void *pv, uint32_t line);
// Loads a client text; false when it does not exist or cannot be read.
bool GetText(uint32_t stringId, std::string &out);
uint32_t Compare(uintptr_t hab, const char *a, const char *b);
void Upper(std::string &text);

// Message numbers and client texts of the text functions.
inline constexpr uint32_t kMsgCountTooSmall = 3040;
inline constexpr uint32_t kMsgBufferTooSmall = 3052;
inline constexpr uint32_t kMsgNoMemory = 5001;
inline constexpr uint32_t kMsgDamagedPref = 6308;
inline constexpr uint32_t kMsgBadType = 7339;
inline constexpr uint32_t kTextNumberChars = 20622;
inline constexpr uint32_t kTextDateBuffer = 20810;
inline constexpr uint32_t kTextSortCount = 20818;
inline constexpr uint32_t kTextSortSize = 20819;
inline constexpr uint32_t kTextSortOffset = 20820;
inline constexpr uint32_t kTextSortOrder = 20821;
inline constexpr uint32_t kTextBadType = 20822;

// Source names under which the text functions file their entries.
inline constexpr const char *kSourceNls = "auonls";
inline constexpr const char *kSourceOim = "auooim";
inline constexpr const char *kSourceText = "auotext";

} // namespace kqz::au

#endif
