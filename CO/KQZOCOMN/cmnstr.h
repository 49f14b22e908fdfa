// Inside the common services: what symbol tables need of string tables beyond
// the exported calls.
#ifndef KQZ_COMN_CMNSTR_H
#define KQZ_COMN_CMNSTR_H

#include "kqzstr.h"

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kqz::cmn {

// Takes back one installation of an interned text: 0, and the text is freed
// when that was its last; 1 when the table does not hold it.
APIRET StrReleaseString(PSTRTABLE table, const char *text);

// Calls fn for every entry, bucket by bucket, in each bucket's order.
void StrVisit(PSTRTABLE table, const std::function<void(std::size_t bucket, const char *text, uint32_t refs)> &fn);

} // namespace kqz::cmn

#endif
