/*
 * Upper-casing by the system's own rule for names, keys and searches that
 * ignore case: the 26 ASCII letters and nothing else. Every other byte stays
 * as it is, so the bytes of a multi-byte character are never touched and the
 * answer does not depend on the process's locale.
 */
#ifndef KQZ_ASCII_H
#define KQZ_ASCII_H

#include <string>
#include <string_view>

namespace kqz {

constexpr char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr unsigned char AsciiUpper(unsigned char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c;
}
inline std::string AsciiUpper(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        c = AsciiUpper(c);
    return out;
}

} // namespace kqz

#endif
