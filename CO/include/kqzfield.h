/*
 * Numbers in a record's fields, in this machine's byte order: the host-order
 * part of the kernel layer's byte codec under the names the library server's
 * records use. Conversion for a partner of another order is the isolator
 * codec's business.
 */
#ifndef KQZFIELD_H
#define KQZFIELD_H

#ifdef __cplusplus
#include "kqz/bytes.h"

namespace kqz::field {

using kqz::bytes::Get16;
using kqz::bytes::Get32;
using kqz::bytes::Put16;
using kqz::bytes::Put32;

} // namespace kqz::field
#endif

#endif
