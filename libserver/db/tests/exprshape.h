// Nodes of search shapes as the catalogue's calls take them in prefix order:
// a comparison of an attribute, or an inner node (AND, OR, NOT).
#ifndef KQZ_EXPRSHAPE_H
#define KQZ_EXPRSHAPE_H

#include "kqzlli.h"

inline LS_EXPR_ENTRY Cmp(uint16_t op, int32_t attr)
{
    LS_EXPR_ENTRY e{};
    e.usOperator = op;
    e.lAttrId = attr;
    e.lSecondAttrId = -1;
    return e;
}

inline LS_EXPR_ENTRY Inner(uint16_t op)
{
    LS_EXPR_ENTRY e{};
    e.usOperator = op;
    return e;
}

#endif
