// A replacement of the user-query exit for tests. It serves query 300 (no
// parameters; three rows of one INTEGER column N: 1, 2, 3) and would serve
// 1001, which the server must never ask for; 301 is claimed with no
// functions, 302 refused with 7777 though functions were written. Every call
// is counted (LuqTestCalls).
#include "kqzlluq.h"

#include <cstring>

namespace {

int32_t g_calls = 0;
int32_t g_row = -1;

const STATICQUERY_FIELDINFO kColumns[] = {{496, 4, "N"}};

void Describe(uint16_t *pusCount, const STATICQUERY_FIELDINFO **ppInfo)
{
    *pusCount = 1;
    *ppInfo = kColumns;
}

int32_t Cursor(LS_SESSION_DATA *, CURSOR_OPCODE op, uint16_t, const uint16_t *, uint8_t *const *, LDB_SQLDA *pSqlda)
{
    switch (op) {
    case CURSOR_OPCODE_OPENCURSOR: g_row = 0; return 0;
    case CURSOR_OPCODE_FETCH:
        if (g_row < 0 || g_row >= 3)
            return 100;
        ++g_row;
        std::memcpy(pSqlda->sqlvar[0].sqldata, &g_row, 4);
        return 0;
    case CURSOR_OPCODE_CLOSECURSOR: g_row = -1; return 0;
    default: return LUQ_BAD_OPCODE;
    }
}

} // namespace

extern "C" {

KQZAPI int32_t LuqTestCalls(void)
{
    return g_calls;
}

APIRET LibUserQueryExit(uint16_t usQuery, QUERY_DESCRIBER **ppInputs, QUERY_DESCRIBER **ppOutputs,
                        QUERY_CURSOR **ppCursor)
{
    ++g_calls;
    *ppInputs = nullptr;
    *ppOutputs = nullptr;
    *ppCursor = nullptr;
    switch (usQuery) {
    case 300:
    case 1001:
        *ppOutputs = Describe;
        *ppCursor = Cursor;
        return 0;
    case 301: return 0;
    case 302:
        *ppInputs = *ppOutputs = Describe;
        *ppCursor = Cursor;
        return 7777;
    default: return LUQ_NO_QUERY;
    }
}

} // extern "C"
