/*
 * Numbers in a record's fields, in this machine's byte order, read and
 * written through memcpy so that a field may sit at any address. Conversion
 * for a partner of another order is the isolator codec's business.
 */
#ifndef KQZFIELD_H
#define KQZFIELD_H

#ifdef __cplusplus
#include <cstdint>
#include <cstring>

namespace kqz::field {

inline uint16_t Get16(const void *p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t Get32(const void *p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Put16(void *p, uint16_t v)
{
    std::memcpy(p, &v, 2);
}
inline void Put32(void *p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

} // namespace kqz::field
#endif

#endif
