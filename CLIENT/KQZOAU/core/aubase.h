// What the base's own parts share: the process's anchor block and client
// resource module, the memory-debugging switch, and the filling of inserts.
#ifndef KQZAU_AUBASE_H
#define KQZAU_AUBASE_H

#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

#include <kqz/dos_base.h>

namespace kqz::au {

constexpr int kMaxInserts = 9;
constexpr size_t kTextMax = 255;

struct Inserts {
    const char *text[kMaxInserts] = {};
    int count = 0;
};
// Reads insert pointers until a null one or nine have been read.
Inserts CollectInserts(va_list args);
// The text with "%1".."%n" filled, cut to kTextMax bytes on a character boundary.
std::string FillInserts(std::string_view text, const Inserts &inserts);
// A client string by id; false when the resource module lacks it.
bool LoadClientString(uint32_t id, std::string &out, size_t capacity = kTextMax + 1);
// At most max bytes of whole characters.
std::string CutOnCharacter(std::string_view text, size_t max);

uint32_t BaseAnchorBlock();
HMODULE BaseResourceModule();
void SetMemoryDebugging(bool on);

} // namespace kqz::au

#endif
