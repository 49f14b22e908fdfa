// Helpers shared by the units of the daemon's network side: bounded reads
// of untrusted bytes and one-field conversions through the isolator codec.
#ifndef KQZ_DANET_NETINT_H
#define KQZ_DANET_NETINT_H

#include "dapnet.h"

#include "kqz/bytes.h"

#include <cstring>
#include <string>

namespace kqz::danet::detail {

// Host-order numbers at any alignment.
using kqz::bytes::Get16;
using kqz::bytes::Get32;
using kqz::bytes::Put16;
using kqz::bytes::Put32;

// One field of a record converted for (toPartner) or from the partner h;
// in place when src and dst are the same.
inline APIRET Field(HISO h, uint8_t type, uint32_t width, const uint8_t *src, uint8_t *dst, bool toPartner)
{
    const ISOFIELDDESC d{type, width};
    ULONG cb = 0;
    return toPartner ? IsoPackNetFields(h, 1, &d, src, dst, &cb) : IsoUnpackNetFields(h, 1, &d, src, 0, dst, &cb);
}

// The object key of a document part (the daemon's key function, version 0);
// empty when the item id or the part name is refused.
std::string ObjectKeyOf(const char *item, size_t cbItem, const char *part, size_t cbPart, uint32_t number);

} // namespace kqz::danet::detail

#endif
