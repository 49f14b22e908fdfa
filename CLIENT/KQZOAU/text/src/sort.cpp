// National sorting of record arrays, insertion in order and search by key.
#include <cstring>
#include <string>

#include "kqzausort.h"
#include "textsvc.h"

using namespace kqz::au;

namespace {

// A record's key, never read past the record's end.
std::string KeyOf(const unsigned char *record, size_t recordSize, size_t keyOffset)
{
    const char *key = reinterpret_cast<const char *>(record + keyOffset);
    return std::string(key, strnlen(key, recordSize - keyOffset));
}

// The argument checks the sort and the insert share; false after logging.
bool CheckArray(uint32_t line, int64_t recordSize, int16_t keyOffset)
{
    if (recordSize <= 0) {
        LogError(kSourceNls, line, kMsgBufferTooSmall, 0, kTextSortSize);
        return false;
    }
    // A key that starts outside its record would be read from the next one.
    if (keyOffset < 0 || keyOffset >= recordSize) {
        LogError(kSourceNls, line, kMsgBufferTooSmall, 0, kTextSortOffset);
        return false;
    }
    return true;
}

} // namespace

KQZ_BEGIN_C

uint32_t NlsSortObjects(uintptr_t hab, uint16_t usCount, int32_t lRecordSize, int16_t sKeyOffset, void *pArray,
                        uint16_t usOrder)
{
    TraceScope trace("NlsSortObjects");
    if (usCount < 1) {
        LogError(kSourceNls, __LINE__, kMsgCountTooSmall, 0, kTextSortCount);
        return 0;
    }
    if (usCount == 1)
        return 1;
    if (!pArray)
        return 0;
    if (!CheckArray(__LINE__, lRecordSize, sKeyOffset))
        return 0;
    if (usOrder != SORT_ASCENDING && usOrder != SORT_DESCENDING) {
        LogError(kSourceNls, __LINE__, kMsgBufferTooSmall, 0, kTextSortOrder);
        return 0;
    }
    auto size = static_cast<size_t>(lRecordSize);
    auto *work = static_cast<unsigned char *>(Alloc(static_cast<uint32_t>(size), __LINE__));
    if (!work)
        return 0;
    auto *base = static_cast<unsigned char *>(pArray);
    uint32_t exchangeOn = usOrder == SORT_ASCENDING ? AU_CMP_GREATER : AU_CMP_LESS;
    for (size_t i = 0; i + 1 < usCount; ++i) {
        for (size_t j = i + 1; j < usCount; ++j) {
            unsigned char *a = base + i * size, *b = base + j * size;
            std::string ka = KeyOf(a, size, static_cast<size_t>(sKeyOffset));
            std::string kb = KeyOf(b, size, static_cast<size_t>(sKeyOffset));
            if (Compare(hab, ka.c_str(), kb.c_str()) == exchangeOn) {
                std::memcpy(work, a, size);
                std::memcpy(a, b, size);
                std::memcpy(b, work, size);
            }
        }
    }
    Free(work, __LINE__);
    return 1;
}

uint32_t NlsInsertSortedList(uintptr_t hab, uint16_t usCount, uint16_t usRecordSize, int16_t sKeyOffset, void *pArray,
                             const void *pNewRecord, uint16_t *pusIndex)
{
    TraceScope trace("NlsInsertSortedList");
    if (usCount < 1) {
        LogError(kSourceNls, __LINE__, kMsgCountTooSmall, 0, kTextSortCount);
        return 0;
    }
    if (!pArray || !pNewRecord || !pusIndex)
        return 0;
    if (!CheckArray(__LINE__, usRecordSize, sKeyOffset))
        return 0;
    size_t size = usRecordSize, offset = static_cast<size_t>(sKeyOffset);
    auto *base = static_cast<unsigned char *>(pArray);
    std::string key = KeyOf(static_cast<const unsigned char *>(pNewRecord), size, offset);
    long low = 0, high = static_cast<long>(usCount) - 1;
    while (low <= high) {
        long middle = (low + high) / 2;
        std::string mk = KeyOf(base + static_cast<size_t>(middle) * size, size, offset);
        uint32_t r = Compare(hab, mk.c_str(), key.c_str());
        if (r == AU_CMP_GREATER) {
            high = middle - 1;
        } else if (r == AU_CMP_LESS) {
            low = middle + 1;
        } else {
            low = middle + 1;
            break;
        }
    }
    auto at = static_cast<size_t>(low);
    std::memmove(base + (at + 1) * size, base + at * size, (usCount - at) * size);
    std::memcpy(base + at * size, pNewRecord, size);
    *pusIndex = static_cast<uint16_t>(at);
    return 1;
}

int16_t QueryStringInList(uint16_t usCount, uint16_t usRecordSize, int16_t sKeyOffset, const void *pArray,
                          const char *pszText, int32_t lExact)
{
    TraceScope trace("QueryStringInList");
    if (!pArray || !pszText || sKeyOffset < 0 || sKeyOffset >= usRecordSize)
        return LIST_NOT_FOUND;
    size_t size = usRecordSize, offset = static_cast<size_t>(sKeyOffset);
    auto *base = static_cast<const unsigned char *>(pArray);
    size_t textLength = std::strlen(pszText);
    // Work copies for the national upper-casing: the text and one key.
    char *text = nullptr, *key = nullptr;
    if (!lExact) {
        text = static_cast<char *>(Alloc(static_cast<uint32_t>(textLength + 1), __LINE__));
        key = static_cast<char *>(Alloc(static_cast<uint32_t>(textLength + 1), __LINE__));
        if (!text || !key) {
            Free(text, __LINE__);
            Free(key, __LINE__);
            return LIST_NO_MEMORY;
        }
        std::memcpy(text, pszText, textLength + 1);
        Services().pfnUpper(text);
    }
    int16_t found = LIST_NOT_FOUND;
    for (size_t i = 0; i < usCount; ++i) {
        std::string k = KeyOf(base + i * size, size, offset);
        if (lExact) {
            if (k == pszText) {
                found = static_cast<int16_t>(i);
                break;
            }
            continue;
        }
        if (k.size() != textLength)
            continue;
        std::memcpy(key, k.c_str(), textLength + 1);
        Services().pfnUpper(key);
        if (std::memcmp(key, text, textLength) == 0) {
            found = static_cast<int16_t>(i);
            break;
        }
    }
    Free(text, __LINE__);
    Free(key, __LINE__);
    return found;
}

KQZ_END_C
