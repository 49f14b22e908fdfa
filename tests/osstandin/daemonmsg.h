// The two exchanges between an object server and a request daemon's object
// endpoint as the stand-ins of both sides use them: the layouts and codecs are
// the object server's own (kqzlbdmsg.h); the stand-ins add how they keep an
// element or an object as a file.
#ifndef KQZ_DAEMONMSG_H
#define KQZ_DAEMONMSG_H

#include "kqzlbdmsg.h"

#include <cstdint>
#include <string>

namespace kqz::standin {

using namespace kqz::dmsg;

// A key or object name as a file name: letters, digits, "." and "-" kept,
// anything else "_"; a name of dots only cannot leave the folder.
inline std::string FileName(const std::string &name)
{
    std::string out;
    for (char c : name) {
        if (c == ' ' || c == '\0')
            continue;
        const bool keep =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        out += keep ? c : '_';
    }
    if (out.find_first_not_of('.') == std::string::npos)
        out = "_" + out;
    return out;
}

} // namespace kqz::standin

#endif
