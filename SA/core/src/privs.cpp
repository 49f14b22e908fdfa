#include "kqzsacore.h"

namespace kqz::sa {
namespace {

struct PrivBit {
    USHORT number;
    uint32_t bit;
};
// The order the interface is asked in: a failure stops the decoding there.
constexpr PrivBit kPrivBits[] = {
    {101, kPrivUsers},      {102, kPrivGroups},       {103, kPrivPrivSets},       {104, kPrivAccessLists},
    {107, kPrivAttributes}, {108, kPrivIndexClasses}, {111, kPrivContentClasses}, {105, kPrivWorkBaskets},
    {106, kPrivWorkflows},  {110, kPrivStorage},      {112, kPrivLibraryServer},
};

} // namespace

LONG DecodePrivileges(const char *privString, uint32_t *flags)
{
    for (const PrivBit &p : kPrivBits) {
        RCSTRUCT rc{};
        const LONG code = Qx3QueryPrivBuffer(privString, p.number, &rc);
        if (code != 0)
            return code;
        if (rc.usParam)
            *flags |= p.bit;
        else
            *flags &= ~p.bit;
    }
    return 0;
}

} // namespace kqz::sa
