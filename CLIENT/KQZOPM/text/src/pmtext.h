// What the print text routines share inside the library: the client error
// log entries they write, the allocator, the stop flag, the library's codes
// as 16-bit codes, and the strings of the client resources they read.
#ifndef KQZ_PMTEXT_INTERNAL_H
#define KQZ_PMTEXT_INTERNAL_H

#include "kqzpmtext.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kqz::pmtext {

// Log entries of the client error log.
inline constexpr uint32_t kMsgNoMemory = 6505, kMsgCallFailed = 6506, kMsgSettings = 6540;

// Strings of the client resources.
inline constexpr uint32_t kStrNoName = 26241, kStrClassHeading = 26243, kStrPageHeading = 26245, kStrFolder = 26247,
                          kStrDocument = 26248, kStrPriority = 26264, kStrActive = 26266, kStrSuspended = 26267,
                          kStrNoWorkflow = 26268, kStrWorkflowHead = 26269, kStrSuspendedHead = 26270,
                          kStrCheckoutHead = 26271;

// Privilege codes the tests here ask for.
inline constexpr USHORT kPrivSeeFolderEntry = 115, kPrivFax = 4, kPrivFaxSend = 164;

inline constexpr USHORT kRcNoMemory = PMTEXT_RC_NO_MEMORY;
inline constexpr size_t kWorkBufferSize = 2000;

// The library's answer as this module's 16-bit code.
inline USHORT Code(LONG r)
{
    return static_cast<USHORT>(static_cast<ULONG>(r) & 0xFFFFu);
}

bool Stopped(const ULONG *pfStop);

// The length of the character (UTF-8, the native code page) that starts with this byte; a
// stray continuation byte counts as one. CharsIn counts the characters of a text.
size_t CharLength(unsigned char c);
size_t CharsIn(std::string_view s);

// Log entries: a failed library call (its name and code), a failed allocation, a failed
// settings read.
void LogCall(int line, const char *call, ULONG rc);
void LogNoMemory(int line);
void LogSettings(int line, const char *what, ULONG rc);

// A zeroed block of the traced client allocator, or null.
void *Alloc(size_t cb);
void Free(void *pv);
// An exact-size copy of the text, or null.
char *Copy(const char *psz);
char *Copy(const std::string &s);

// A client string into text: false (text empty) when it cannot be read.
bool String(uint32_t id, std::string *text, const char *insert1 = nullptr, const char *insert2 = nullptr,
            const char *insert3 = nullptr, const char *insert4 = nullptr);

// Releases a block the library handed out (null accepted).
void LibFree(SIMSESSION *hSession, const void *pBlock);

// The privilege string of a class (1) or view (2) into priv (PMTEXT_PRIV_SIZE): the
// library's code, logged.
USHORT ClassPriv(SIMSESSION *hSession, USHORT usType, USHORT usId, char *priv, int line);
// The display texts of a library snapshot into snap (allocated, zeroed): 0 or the first
// failure's code.
USHORT FillAsciiSnapshot(SIMSESSION *h, const SNAPSHOTSTRUCT *lib, ULONG fWithAttrs, USHORT usFor, ASCIISNAPSHOT *snap);
// Whether a class's privilege string lets its documents be faxed: codes 4 and 164.
bool FaxGranted(const char *priv);
// Whether the privilege string grants the code; a failure is logged and answers false.
bool Grants(const char *priv, USHORT code, int line);

} // namespace kqz::pmtext

#endif
