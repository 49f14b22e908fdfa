// Internal view of the order descriptor module: the list lookup, the own
// packaging functions and the variable-part length functions, and the byte
// helpers every unit of the module reads and writes fields with.
#ifndef KQZ_RSINT_H
#define KQZ_RSINT_H

#include "kqzllcodes.h"
#include "kqzllrs.h"
#include "kqzfield.h"

#include <cstring>

namespace kqz::rs {

// The order list's entry of a code (null: not listed), and the list.
const LS_ORDER_DESC_ENTRY *FindEntry(uint16_t usCode);
const LS_ORDER_DESC_ENTRY *OrderList();

using field::Get16;
using field::Get32;
using field::Put16;
using field::Put32;

#define KQZ_OWN_PACK(code) APIRET PackOwn##code(void *pElement, const LS_ARGLIST *pArgs)
KQZ_OWN_PACK(1012);
KQZ_OWN_PACK(1023);
KQZ_OWN_PACK(1045);
KQZ_OWN_PACK(1056);
KQZ_OWN_PACK(1089);
KQZ_OWN_PACK(1112);
KQZ_OWN_PACK(1134);
KQZ_OWN_PACK(1212);
KQZ_OWN_PACK(1223);
KQZ_OWN_PACK(1234);
KQZ_OWN_PACK(1312);
KQZ_OWN_PACK(1323);
KQZ_OWN_PACK(1345);
KQZ_OWN_PACK(1356);
KQZ_OWN_PACK(1367);
KQZ_OWN_PACK(1412);
KQZ_OWN_PACK(1423);
KQZ_OWN_PACK(1512);
KQZ_OWN_PACK(1523);
KQZ_OWN_PACK(1534);
KQZ_OWN_PACK(1612);
KQZ_OWN_PACK(1912);
KQZ_OWN_PACK(1923);
KQZ_OWN_PACK(1934);
KQZ_OWN_PACK(1954);
KQZ_OWN_PACK(1965);
KQZ_OWN_PACK(1976);
KQZ_OWN_PACK(1987);
KQZ_OWN_PACK(1998);
KQZ_OWN_PACK(2012);
KQZ_OWN_PACK(2176);
KQZ_OWN_PACK(2221);
#undef KQZ_OWN_PACK

// The argument operations of an order's own packaging (see rspack.cpp), for
// tests that build argument lists; null for a standard order.
KQZAPI const char *OwnPackOps(uint16_t code);

APIRET VarLength1356(uint32_t *pulLength, const void *pOrder);
APIRET VarLength1923(uint32_t *pulLength, const void *pOrder);
APIRET VarLength1934(uint32_t *pulLength, const void *pOrder);
APIRET VarLength1954(uint32_t *pulLength, const void *pOrder);
APIRET VarLength1965(uint32_t *pulLength, const void *pOrder);
APIRET VarLength1976(uint32_t *pulLength, const void *pOrder);

} // namespace kqz::rs

#endif
