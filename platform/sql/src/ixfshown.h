// Text from a file or the database, fit for a message line of the exchange operations.
#ifndef KQZ_IXFSHOWN_H
#define KQZ_IXFSHOWN_H

#include <string>
#include <string_view>

namespace kqz::sql::ixf {

inline std::string Shown(std::string_view s)
{
    std::string out;
    for (char c : s.substr(0, 256))
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    return out;
}

} // namespace kqz::sql::ixf

#endif
