// The library server's answers to a logon's request, for the tests that run
// Logon over the library client's stand-in (LC/tests/lcfake.h): every query
// and search finds nothing but the user's privileges (reply 2), a row of no
// privilege.
#ifndef KQZ_FIPLOGONREPLY_H
#define KQZ_FIPLOGONREPLY_H

#include "kqzfmcache.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"

#include "fmresponses.h"
#include "kqz/bytes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kqz::fiptest {

// Orders of the logon request, counted from 0 as the stand-in counts them.
inline constexpr uint16_t kPrivilegeOrder = 1;
inline constexpr uint16_t kControlOrder = 6;
inline constexpr uint16_t kPrivilegeRowChars = 280 + FM_PRIV_CHARS;

inline std::vector<uint8_t> LogonReply(uint16_t usOrderCode, uint16_t usIndex)
{
    using kqz::ls::OrderCode;
    if (usOrderCode == static_cast<uint16_t>(OrderCode::kStaticQuery)) {
        if (usIndex == kPrivilegeOrder)
            return kqz::fmtest::QueryReply({std::string(kPrivilegeRowChars, '0')}, kPrivilegeRowChars);
        return kqz::fmtest::QueryReply({});
    }
    if (usOrderCode == static_cast<uint16_t>(OrderCode::kViewSearch)) {
        std::vector<uint8_t> r = kqz::fmtest::QueryReply({});
        kqz::bytes::PutLe16(r.data() + offsetof(LS_ORDER_HEADER, usCode),
                            kqz::ls::Wire(kqz::ls::ReplyCode::kViewSearch));
        return r;
    }
    return {};
}

} // namespace kqz::fiptest

#endif
