// Internal helpers of the document-order handlers: reading an order's
// variable texts within its length, and the rows the last statement touched.
#ifndef KQZ_LSDOC_H
#define KQZ_LSDOC_H

#include "kqzldb.h"
#include "kqzlldoc.h"
#include "lsint.h"

#include <cstring>
#include <string>

namespace kqz::ls::doc {

// A variable text of the order: the length word at `at` (body offset), the
// characters up to a zero byte, and the offset behind its terminator; false
// when the word is below 2 or the text passes the order's end.
struct Variable {
    bool Read(const uint8_t *b, uint32_t at, uint32_t bodyLength)
    {
        if (at + kLengthWord > bodyLength)
            return false;
        word = Get16(b + at);
        if (word < kLengthWord || at + word + 1 > bodyLength)
            return false;
        const auto *p = reinterpret_cast<const char *>(b + at + kLengthWord);
        text.assign(p, strnlen(p, word - kLengthWord));
        next = at + word + 1;
        return true;
    }
    uint16_t word = 0;
    std::string text;
    uint32_t next = 0;
};

// The rows the last statement touched, from the communication area.
inline int32_t RowsTouched()
{
    uint8_t ca[LDB_SQLCA_SIZE];
    LdbQuerySqlca(ca);
    return static_cast<int32_t>(Get32(ca + LDB_SQLCA_SQLERRD + 2 * sizeof(int32_t)));
}

} // namespace kqz::ls::doc

#endif
