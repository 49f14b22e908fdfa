// The helpers that the catalogue lookups share with the other operations:
// the cache lookups, packed privilege strings, the attribute user-flag word,
// column types, and the text helpers.
#include "kqzfmlookupops.h"

#include <sys/random.h>

#include <cstring>
#include <iterator>

namespace {

constexpr ULONG kLightSession = 0x1u;

// Type flags in the user-flag word, highest first, and what each means.
struct TypeFlagBit {
    ULONG bit;
    ULONG flag;
};
// DecodeAttrUserFlags stops at the first bit it finds set, so the order of the entries decides
// which type flag wins.
constexpr TypeFlagBit kTypeFlagBits[] = {{8192, 16}, {4096, 8}, {2048, 4}, {1024, 2}, {512, 1}};

// The bidirectional options below the type flags.
constexpr ULONG kOptionsLimit = 256;
constexpr ULONG kNumericSelection = 128;
constexpr ULONG kSymmetricSwapping = 64;
constexpr ULONG kShaping = 32;
constexpr ULONG kOrientationLimit = 16;
constexpr ULONG kModeBit = 8;
constexpr ULONG kVertical = 4;
constexpr ULONG kHorizontal = 2;
constexpr ULONG kBidirectional = 1;

enum DataType : USHORT {
    kVarChar = FM_ATTR_VARCHAR,
    kFixedChar = FM_ATTR_CHAR,
    kSmallInt = FM_ATTR_SMALLINT,
    kInteger = FM_ATTR_INTEGER,
    kFloat = FM_ATTR_FLOAT,
    kDecimal = FM_ATTR_DECIMAL,
    kDate = FM_ATTR_DATE,
    kTime = FM_ATTR_TIME,
    kTimestamp = FM_ATTR_TIMESTAMP,
};

struct SqlTypeOf {
    LONG sqlType;
    USHORT dataType;
};
// Searched in both directions. Each SQL type and each data type stands here once, so the two
// lookups undo each other; with a duplicate, the first entry would win.
constexpr SqlTypeOf kSqlTypes[] = {{448, kVarChar}, {452, kFixedChar}, {500, kSmallInt},
                                   {496, kInteger}, {480, kFloat},     {484, kDecimal},
                                   {384, kDate},    {388, kTime},      {392, kTimestamp}};

// Random names are letters 'A' to 'P': four bits of the kernel's random
// source each.
constexpr unsigned kNameLetters = 16;

} // namespace

KQZ_BEGIN_C

KQZAPI BOOL32 IsClassCacheValid(const QX3SESSION *pSession)
{
    // A light session fails this test even when it has a class table, and Logon does build class
    // caches for light sessions.
    return pSession && pSession->pClassInfo && !(pSession->fSessionType & kLightSession);
}

KQZAPI BOOL32 IsWBCacheValid(const QX3SESSION *pSession)
{
    // Unlike the class test, this looks at the kind of session alone and not at a cache pointer.
    return pSession && !(pSession->fSessionType & kLightSession);
}

KQZAPI BOOL32 IsWFCacheValid(const QX3SESSION *pSession)
{
    return pSession && !(pSession->fSessionType & kLightSession);
}

// The result points into the session's own table: the caller must not free it, and it lasts no
// longer than that table.
KQZAPI SESSIONCLASSINFO *FindClassInCache(const QX3SESSION *pSession, USHORT usClassId)
{
    if (!pSession || !pSession->pClassInfo)
        return nullptr;
    for (USHORT i = 0; i < pSession->usNumIndexClass; ++i)
        if (pSession->pClassInfo[i].usIndexClass == usClassId)
            return &pSession->pClassInfo[i];
    return nullptr;
}

// Searches the views of all classes in turn, and the first match wins. *ppClass is cleared before
// anything else, so it is null after a miss and names the owning class after a hit.
KQZAPI SESSIONVIEWINFO *FindViewInCache(const QX3SESSION *pSession, USHORT usViewId, SESSIONCLASSINFO **ppClass)
{
    if (ppClass)
        *ppClass = nullptr;
    if (!pSession || !pSession->pClassInfo)
        return nullptr;
    for (USHORT i = 0; i < pSession->usNumIndexClass; ++i) {
        SESSIONCLASSINFO &c = pSession->pClassInfo[i];
        // pViewInfo is tested in the loop condition so that a class without a view table is passed
        // over and the search goes on with the next class.
        for (USHORT v = 0; c.pViewInfo && v < c.usNumViews; ++v) {
            if (c.pViewInfo[v].usView == usViewId) {
                if (ppClass)
                    *ppClass = &c;
                return &c.pViewInfo[v];
            }
        }
    }
    return nullptr;
}

KQZAPI ATTRDATA *FindAttrInCache(const QX3SESSION *pSession, USHORT usAttributeId)
{
    if (!pSession || !pSession->pAttrDataList)
        return nullptr;
    // sConstant is signed: without the cast a stored -1 would be compared as -1 and would not
    // match the id 65535.
    for (ULONG i = 0; i < pSession->ulNumAttrs; ++i)
        if (static_cast<USHORT>(pSession->pAttrDataList[i].sConstant) == usAttributeId)
            return &pSession->pAttrDataList[i];
    return nullptr;
}

// The highest bit of each byte comes first, so a byte 0xA0 becomes "10100000". The output needs
// FM_PRIV_CHARS + 1 bytes.
KQZAPI void ExpandPrivString(const UCHAR *pbPacked, char *pszExpanded)
{
    for (size_t i = 0; i < FM_PRIV_PACKED; ++i)
        for (size_t j = 0; j < 8; ++j)
            pszExpanded[i * 8 + j] = (pbPacked[i] >> (7 - j)) & 1 ? '1' : '0';
    pszExpanded[FM_PRIV_CHARS] = '\0';
}

KQZAPI void TrimTrailingBlanks(char *psz)
{
    if (!psz)
        return;
    for (size_t n = std::strlen(psz); n > 0 && psz[n - 1] == ' '; --n)
        psz[n - 1] = '\0';
}

// Leading blanks stay, and each blank after the first other character becomes a NUL: "  AB C "
// reads as "  AB" afterwards. A field with no such blank gets no terminator here.
KQZAPI void CutAtBlanks(char *pField, ULONG cb)
{
    if (!pField)
        return;
    bool fSeen = false;
    for (ULONG i = 0; i < cb; ++i) {
        if (pField[i] != ' ')
            fSeen = true;
        else if (fSeen)
            pField[i] = '\0';
    }
}

KQZAPI char *MakeRandomName(char *pszBuffer, ULONG cb)
{
    if (!pszBuffer || cb == 0)
        return nullptr;
    const ULONG n = cb - 1;
    ULONG filled = 0;
    // getrandom may give fewer bytes than asked for, or -1. The inner loop then adds few letters
    // or none, and the outer loop asks again until cb - 1 letters are there.
    while (filled < n) {
        unsigned char bytes[32];
        const ssize_t got = getrandom(bytes, sizeof bytes, 0);
        for (ssize_t i = 0; i < got && filled < n; ++i) {
            pszBuffer[filled++] = static_cast<char>('A' + bytes[i] % kNameLetters);
        }
    }
    pszBuffer[n] = '\0';
    return pszBuffer;
}

// Peels the word from the top, taking off each bit it has understood. For a VARCHAR, 4161 gives
// type flag 8 and leaves 65; 64 sets symmetric swapping and leaves 1, which sets
// fUseBidirectional. For an INTEGER the 65 is left whole, so only the type flag is set.
KQZAPI void DecodeAttrUserFlags(ULONG ulUserFlags, USHORT usDataType, ATTRINFOSTRUCT *pInfo)
{
    if (!pInfo)
        return;
    ULONG rest = ulUserFlags;
    pInfo->fTypeFlags = 0;
    for (const TypeFlagBit &t : kTypeFlagBits) {
        if (rest & t.bit) {
            pInfo->fTypeFlags = t.flag;
            rest -= t.bit;
            break;
        }
    }
    // A second type flag or an unknown high bit ends the decoding here, with fTypeFlags already
    // set: 8192 + 4096 gives flag 16 and no options.
    if (rest >= kOptionsLimit)
        return;
    const bool fText = usDataType == kVarChar || usDataType == kFixedChar;
    const bool fNumber = usDataType == kSmallInt || usDataType == kInteger || usDataType == kDecimal;
    if (!fText && !fNumber)
        return;
    if (rest & kNumericSelection) {
        pInfo->usNumericSelectionDefault = 1;
        rest -= kNumericSelection;
    }
    if (fText) {
        if (rest & kSymmetricSwapping) {
            pInfo->fSymmetricSwapping = 1;
            rest -= kSymmetricSwapping;
        }
        if (rest & kShaping) {
            pInfo->fShaping = 1;
            rest -= kShaping;
        }
        // With 128, 64 and 32 taken off, only a set 16 can bring the rest this high. The options
        // stored so far are kept.
        if (rest >= kOrientationLimit)
            return;
        if (rest & kModeBit) {
            pInfo->usMode = 1;
            rest -= kModeBit;
        }
        if (rest & kVertical) {
            pInfo->usVerticalOrientation = 1;
            rest -= kVertical;
        }
        if (rest & kHorizontal) {
            pInfo->usHorizontalOrientation = 1;
            rest -= kHorizontal;
        }
    }
    // An equality, not a bit test: a bit that was not taken off above keeps the bidirectional
    // option from being set.
    if (rest == kBidirectional)
        pInfo->fUseBidirectional = 1;
}

KQZAPI USHORT DataTypeOfSqlType(LONG lSqlType)
{
    for (const SqlTypeOf &t : kSqlTypes)
        if (t.sqlType == lSqlType)
            return t.dataType;
    // Zero stands for a type that is not in the table, so callers have to test for it.
    return 0;
}

KQZAPI LONG SqlTypeOfDataType(USHORT usDataType)
{
    for (const SqlTypeOf &t : kSqlTypes)
        if (t.dataType == usDataType)
            return t.sqlType;
    return 0;
}

KQZ_END_C
