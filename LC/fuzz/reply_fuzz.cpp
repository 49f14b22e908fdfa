// Responses come from the request daemon, which fills them with what the
// library server answered: the reply readers take them as untrusted bytes.
// The input is a response element whole (request copy and replies); every
// order, reply and query reply of it is read.
#include "kqzlc.h"
#include "lcfake.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    LSTELEMHANDLE *pElement = kqz::lcfake::MakeElement(bytes);
    if (pElement == nullptr)
        return 0;
    for (int16_t i = -1; i < 8; ++i) {
        const void *p = nullptr;
        (void)LibGetReply(pElement, 0, i, &p);
        (void)LibGetReply(pElement, LC_WHICH_REPLY, i, &p);
        uint16_t usCode = 0;
        int32_t l = 0;
        LIBREPLYDATA extra{};
        char szError[LC_ERROR_TEXT_LENGTH];
        (void)LibGetReplyInfo(pElement, i, &usCode, &l, &l, &l, &l, &l, &extra, szError);
        char szText[64];
        uint16_t usColumns = 0, usRowLength = 0, usRows = 0;
        const void *pColumns = nullptr, *pRows = nullptr;
        int32_t lSql = 0;
        if (LibGetQueryReplyInfo(pElement, i, &l, &lSql, sizeof szText, szText, &usColumns, &pColumns, &usRowLength,
                                 &usRows, &pRows) == 0) {
            // What the reader promises must lie inside the element.
            const auto *pEnd = bytes.data() + bytes.size();
            const auto *pFirst = static_cast<const uint8_t *>(pRows);
            if (pFirst + size_t{usRowLength} * usRows > pEnd ||
                static_cast<const uint8_t *>(pColumns) + size_t{usColumns} * 24 > pEnd)
                __builtin_trap();
        }
    }
    kqz::lcfake::FreeElement(pElement);
    return 0;
}
