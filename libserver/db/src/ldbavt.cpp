// The runtime of the generated attribute-table modules: everything a module
// did alike, from its class's tables (LdbAvtProcessAction, kqzldbc.h). A
// module keeps its host variables, its statement texts, the attribute and
// table descriptors that say where each value lives, and its one entry; this
// file walks them. It is built with the project, so a module compiles fast
// and the walk is optimised once for all of them.
#include "kqzldbc.h"

#include <cstddef>
#include <cstring>

namespace {

// The codes a module answers, as the server names them (DB_* of kqzllavt.h).
constexpr int16_t kOk = 0, kError = 2, kRequiredAttr = 3, kInvalidLen = 4, kInvalidType = 5, kBadAction = 6;

constexpr int kItemIdLength = 16;
constexpr int32_t kDateSize = 10, kTimeSize = 8, kTimestampSize = 26;

constexpr uint16_t kActionDelete = 1, kActionAdd = 2, kActionUpdate = 3;

constexpr int32_t kSqlDate = 384, kSqlTime = 388, kSqlTimestamp = 392, kSqlVarchar = 448, kSqlChar = 452,
                  kSqlLongVarchar = 456, kSqlNulChar = 460, kSqlFloat = 480, kSqlDecimal = 484, kSqlInteger = 496,
                  kSqlSmallint = 500;

// A statement the database layer could not take reads as a system error.
constexpr int32_t kNoStatement = -901;

enum class Run { kDelete, kSelect, kInsert, kUpdate };

// The width of a date, time or time stamp; 0 for the other types.
int32_t FixedSize(int32_t lType)
{
    switch (lType & ~1) {
    case kSqlDate: return kDateSize;
    case kSqlTime: return kTimeSize;
    case kSqlTimestamp: return kTimestampSize;
    default: return 0;
    }
}

// Binds an attribute's host variable, with its null indicator, as parameter sParam.
void BindValue(LDB_STMT *st, int16_t sParam, const LDB_AVT_ATTR *a)
{
    const int16_t sIndicator = a->psIndicator != nullptr ? *a->psIndicator : 0;
    const char *pch = static_cast<const char *>(a->pvValue);
    switch (a->lType & ~1) {
    case kSqlVarchar:
    case kSqlLongVarchar: LdbStmtBindVarchar(st, sParam, pch, *a->psLength, sIndicator); break;
    case kSqlNulChar:
        LdbStmtBindVarchar(st, sParam, pch, static_cast<int32_t>(strnlen(pch, static_cast<size_t>(a->sLen))),
                           sIndicator);
        break;
    case kSqlFloat:
    case kSqlDecimal: LdbStmtBindDouble(st, sParam, *static_cast<const double *>(a->pvValue), sIndicator); break;
    case kSqlInteger: LdbStmtBindInt(st, sParam, *static_cast<const int32_t *>(a->pvValue), sIndicator); break;
    case kSqlSmallint: LdbStmtBindInt(st, sParam, *static_cast<const int16_t *>(a->pvValue), sIndicator); break;
    default:
        LdbStmtBindChar(st, sParam, pch, FixedSize(a->lType) != 0 ? FixedSize(a->lType) : a->sLen, sIndicator);
        break;
    }
}

// Reads column sColumn of the row into an attribute's host variable and null indicator.
int32_t GetValue(LDB_STMT *st, int16_t sColumn, const LDB_AVT_ATTR *a)
{
    char *pch = static_cast<char *>(a->pvValue);
    const int32_t lWidth = FixedSize(a->lType) != 0 ? FixedSize(a->lType) : a->sLen;
    int16_t sLength = 0;
    int32_t sqlcode;
    switch (a->lType & ~1) {
    case kSqlVarchar:
    case kSqlLongVarchar: return LdbStmtGetVarchar(st, sColumn, pch, a->sLen, a->psLength, a->psIndicator);
    case kSqlNulChar:
        sqlcode = LdbStmtGetVarchar(st, sColumn, pch, a->sLen, &sLength, a->psIndicator);
        pch[sLength] = '\0';
        return sqlcode;
    case kSqlFloat:
    case kSqlDecimal: return LdbStmtGetDouble(st, sColumn, static_cast<double *>(a->pvValue), a->psIndicator);
    case kSqlInteger: return LdbStmtGetInt(st, sColumn, static_cast<int32_t *>(a->pvValue), a->psIndicator);
    case kSqlSmallint: return LdbStmtGetSmall(st, sColumn, static_cast<int16_t *>(a->pvValue), a->psIndicator);
    default:
        sqlcode = LdbStmtGetChar(st, sColumn, pch, lWidth, a->psIndicator);
        pch[lWidth] = '\0';
        return sqlcode;
    }
}

// Moves one passed value into its attribute's host variable: kOk, or
// kInvalidLen when its length is out of the attribute's range. A nullable
// attribute passed with length 0 becomes NULL.
int16_t MoveValue(const LDB_AVT_ATTR *a, const LDB_AVT_VALUE *in)
{
    const int16_t sLength = in->sLength;
    const char *pchValue = in->value.pszValue;
    const int32_t lSize = FixedSize(a->lType);
    char *pch = static_cast<char *>(a->pvValue);
    if (sLength < 0)
        return kInvalidLen;
    if (a->psIndicator != nullptr) {
        *a->psIndicator = 0;
        if (sLength == 0) {
            *a->psIndicator = -1;
            return kOk;
        }
    }
    switch (a->lType & ~1) {
    case kSqlFloat:
    case kSqlDecimal: *static_cast<double *>(a->pvValue) = in->value.dblValue; return kOk;
    case kSqlInteger: *static_cast<int32_t *>(a->pvValue) = in->value.lValue; return kOk;
    case kSqlSmallint: *static_cast<int16_t *>(a->pvValue) = in->value.sValue; return kOk;
    default: break;
    }
    if (pchValue == nullptr)
        return kInvalidLen;
    if (lSize != 0 ? sLength != lSize : (sLength < a->sMinLen || sLength > a->sLen))
        return kInvalidLen;
    switch (a->lType & ~1) {
    case kSqlVarchar:
    case kSqlLongVarchar:
        *a->psLength = sLength;
        std::memcpy(pch, pchValue, static_cast<size_t>(sLength));
        break;
    case kSqlChar:
        std::memset(pch, ' ', static_cast<size_t>(a->sLen));
        std::memcpy(pch, pchValue, static_cast<size_t>(sLength));
        pch[sLength] = '\0';
        break;
    case kSqlNulChar: {
        const size_t n = strnlen(pchValue, static_cast<size_t>(sLength));
        std::memcpy(pch, pchValue, n);
        pch[n] = '\0';
        break;
    }
    default:
        std::memcpy(pch, pchValue, static_cast<size_t>(lSize));
        pch[lSize] = '\0';
        break;
    }
    return kOk;
}

// Runs one statement on the item's row of one table with the sCount
// attributes from a on: delete (the item id), select (the item id; the row
// read into the host variables), insert (the values, then the item id) or
// update (the item id, the values, the item id of the WHERE clause).
int32_t RunStatement(const char *pszText, Run kind, const char *pszItemID, const LDB_AVT_ATTR *a, int sCount)
{
    LDB_STMT *st = LdbStmtBegin(pszText);
    int32_t sqlcode = st != nullptr ? 0 : kNoStatement;
    int16_t sParam = 1;
    if (sqlcode == 0) {
        if (kind != Run::kInsert)
            LdbStmtBindChar(st, sParam++, pszItemID, kItemIdLength, 0);
        if (kind == Run::kSelect) {
            sqlcode = LdbStmtSelectOne(st);
            for (int k = 0; k < sCount && sqlcode == 0; ++k)
                sqlcode = GetValue(st, static_cast<int16_t>(k), &a[k]);
        } else {
            for (int k = 0; k < sCount; ++k)
                BindValue(st, sParam++, &a[k]);
            if (kind != Run::kDelete)
                LdbStmtBindChar(st, sParam, pszItemID, kItemIdLength, 0);
            sqlcode = LdbStmtExecute(st);
        }
    }
    LdbStmtEnd(st);
    return sqlcode;
}

// Runs the statement of each table (in order, or from the last table back)
// until one fails: 0 or kError, the last code in *sqlreturncode.
int16_t RunTables(const LDB_AVT_CLASS *c, Run kind, bool backwards, const char *pszItemID, int32_t *sqlreturncode)
{
    for (int n = 0; n < c->sNumTables; ++n) {
        const LDB_AVT_TABLE &t = c->pTables[backwards ? c->sNumTables - 1 - n : n];
        const char *text = kind == Run::kSelect ? t.pszSelect : kind == Run::kInsert ? t.pszInsert : t.pszUpdate;
        const int32_t sqlcode = RunStatement(text, kind, pszItemID, c->pAttrs + t.sFirst, t.sCount);
        *sqlreturncode = sqlcode;
        if (sqlcode != 0)
            return kError;
    }
    return kOk;
}

} // namespace

int16_t LdbAvtProcessAction(const LDB_AVT_CLASS *pClass, uint16_t usAction, const char *pszItemID, uint16_t usNumAttrs,
                            LDB_AVT_VALUE *inAttrArray, int32_t *sqlreturncode)
{
    const LDB_AVT_CLASS *c = pClass;
    const LDB_AVT_ATTR *attrs = c->pAttrs;
    const int numAttrs = c->sNumAttrs;
    char szItemID[kItemIdLength + 1];
    int i, j;

    for (i = 0; i < numAttrs; ++i) {
        if (attrs[i].psIndicator != nullptr)
            *attrs[i].psIndicator = 0;
    }

    if (pszItemID == nullptr)
        pszItemID = "";
    if (inAttrArray == nullptr)
        usNumAttrs = 0;
    std::memset(szItemID, ' ', kItemIdLength);
    std::memcpy(szItemID, pszItemID, strnlen(pszItemID, kItemIdLength));
    szItemID[kItemIdLength] = '\0';

    if (usAction == kActionDelete) {
        const int32_t sqlcode = RunStatement(c->pszDelete, Run::kDelete, szItemID, attrs, 0);
        *sqlreturncode = sqlcode;
        return sqlcode != 0 ? kError : kOk;
    }

    // The edit checks: a required attribute must come with an add and may not
    // come empty; a nullable one that came empty (or not at all) is NULL.
    *sqlreturncode = 0;
    for (i = 0; i < numAttrs; ++i) {
        bool found = false;
        int16_t sLength = 0;
        for (j = 0; j < usNumAttrs; ++j) {
            if (inAttrArray[j].usAttrID == attrs[i].sID) {
                found = true;
                sLength = inAttrArray[j].sLength;
                break;
            }
        }
        if ((attrs[i].lType & 1) == 0) {
            if ((!found && usAction == kActionAdd) || (found && sLength == 0)) {
                *sqlreturncode = attrs[i].sID;
                return kRequiredAttr;
            }
            continue;
        }
        if (sLength == 0)
            *attrs[i].psIndicator = -1;
    }

    // An update changes the values passed and keeps the others: the row is read first.
    if (usAction == kActionUpdate) {
        if (RunTables(c, Run::kSelect, false, szItemID, sqlreturncode) != kOk)
            return kError;
    }

    for (j = 0; j < usNumAttrs; ++j) {
        for (i = 0; i < numAttrs; ++i) {
            if (attrs[i].sID == inAttrArray[j].usAttrID)
                break;
        }
        if (i == numAttrs)
            continue;
        if ((inAttrArray[j].lAttrType & 1) != 0 ||
            (inAttrArray[j].lAttrType != attrs[i].lType && inAttrArray[j].lAttrType != attrs[i].lType - 1)) {
            *sqlreturncode = attrs[i].sID;
            return kInvalidType;
        }
        if (MoveValue(&attrs[i], &inAttrArray[j]) != kOk) {
            *sqlreturncode = attrs[i].sID;
            return kInvalidLen;
        }
    }

    // The root's row first: every attribute table's key refers to its parent's.
    if (usAction == kActionAdd)
        return RunTables(c, Run::kInsert, true, szItemID, sqlreturncode);

    if (usAction != kActionUpdate)
        return kBadAction;
    return RunTables(c, Run::kUpdate, false, szItemID, sqlreturncode);
}
