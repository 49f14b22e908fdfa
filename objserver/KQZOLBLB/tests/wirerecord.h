// A message body read as the record of its layout, by the record's one decoder
// where the wire's layer has one: what the order kits of the object server's
// tests share.
#ifndef KQZ_WIRERECORD_H
#define KQZ_WIRERECORD_H

#include "kqzoswire.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace kqz::ostest {

// The n bytes at body over a zeroed record (a field past a short body reads
// 0), the numbers still in the partner's form.
template <class R>
R RecordAs(const uint8_t *body, size_t n)
{
    std::vector<uint8_t> whole(std::max(n, sizeof(R)), 0);
    if (n)
        std::memcpy(whole.data(), body, n);
    R r;
    if constexpr (std::is_same_v<R, LBS_REPLY>)
        LsDecodeLbsReply(whole.data(), &r);
    else if constexpr (std::is_same_v<R, LBS_UNKNOWN_REPLY>)
        LsDecodeLbsUnknownReply(whole.data(), &r);
    else if constexpr (std::is_same_v<R, LBS_SMS_REPLY>)
        LsDecodeLbsSmsReply(whole.data(), &r);
    else if constexpr (std::is_same_v<R, LBS_ORDER>)
        LsDecodeLbsOrder(whole.data(), &r);
    else
        std::memcpy(&r, whole.data(), sizeof r);
    return r;
}

} // namespace kqz::ostest

#endif
