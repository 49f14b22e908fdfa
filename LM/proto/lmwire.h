// The fields of the list manager's requests and answers (lmproto.h): names
// with a 16-bit length, data with a 32-bit length, numbers little-endian,
// written and read with the kernel layer's codec. Its reader never reads
// past the message: every take checks what is left and a short or overlong
// field makes the whole message bad.
#ifndef KQZ_LM_WIRE_H
#define KQZ_LM_WIRE_H

#include "kqz/ascii.h"
#include "kqz/bytes.h"

#include <string>
#include <string_view>

namespace kqz::lm::wire {

// Little-endian, as the writer and reader are made by default.
using Writer = kqz::bytes::Writer;
using Reader = kqz::bytes::Reader;

// A name the manager accepts: 1..max bytes, no NUL inside.
inline bool NameOk(std::string_view s, size_t max)
{
    return !s.empty() && s.size() <= max && s.find('\0') == std::string_view::npos;
}

} // namespace kqz::lm::wire

#endif
