// Search expressions come from callers of the public interface: the parser
// takes them as untrusted text. Every input is parsed whole (up to its first
// NUL), and a result's nodes are walked as a reader of the node array walks
// them, so that a node count or a value that does not hold shows.
#include "kqzfmsearch.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The subtree at i: the index after it, or n when it runs past the end.
size_t Subtree(const ITEMSEARCHCRITERION *nodes, size_t n, size_t i)
{
    if (i >= n)
        std::abort();
    switch (nodes[i].usOperator) {
    case FM_OP_AND:
    case FM_OP_OR: return Subtree(nodes, n, Subtree(nodes, n, i + 1));
    case FM_OP_NOT: return Subtree(nodes, n, i + 1);
    default:
        if (nodes[i].Operand1.value.pszValue)
            (void)std::strlen(nodes[i].Operand1.value.pszValue);
        if (nodes[i].Operand2.value.pszValue)
            (void)std::strlen(nodes[i].Operand2.value.pszValue);
        return i + 1;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    EXPRDATA e;
    if (ParseSearchExpression(text.c_str(), &e) != 0) {
        if (e.pLibExpressions || e.lhStrTab)
            std::abort();
        return 0;
    }
    if (e.usNumExpr > FM_PARSE_MAX_ITEMS)
        std::abort();
    if (e.usNumExpr && Subtree(e.pLibExpressions, e.usNumExpr, 0) != e.usNumExpr)
        std::abort();
    FreeSearchExpression(&e);
    return 0;
}
