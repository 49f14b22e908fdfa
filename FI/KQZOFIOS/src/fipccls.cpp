// Content classes: items of the content-class index class whose attribute row
// holds a class's number, name and description. The calls find classes by a
// view search over that index class's view and change them by setting the
// item's attribute row.
//
// The next number of an added class comes from a search submitted on its own,
// so another administrator's add may take the same number between the search
// and the store. Every add therefore looks its number up again once stored:
// finding another class of that number, it takes its own attribute row back
// and numbers the class again, a bounded number of times. Whichever of two
// such adds looks later sees the other and gives way, so no number is left
// with two classes.
#include "fipadmin.h"
#include "fipint.h"
#include "fiprows.h"

#include "kqzfmadmin.h"
#include "kqzfmcore.h"
#include "kqzfmlookupops.h"
#include "kqzfmrequest.h"
#include "kqzfmsess.h"
#include "kqzlcord.h"
#include "kqzllrs.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace kqz::fip {

namespace {

using kqz::fm::Request;

constexpr USHORT kCCView = 1;
constexpr CONTENTCLSATTRIDS kCCAttrs{1, 2, 3};

constexpr int16_t kSqlSmallint = 500, kSqlChar = 452, kSqlVarchar = 448;
constexpr int16_t kSmallintBytes = 2, kTakeLength = -1, kNoValue = 0;

// Expression nodes of the view search.
constexpr int16_t kOpEqual = 1, kOpGreater = 3, kOpLess = 4, kOpAnd = 6, kOpLessOrEqual = 14;
constexpr uint16_t kSearchRowsWithValues = 2, kSearchScopeAll = 3;
constexpr uint32_t kSearchRows = 10000;
constexpr USHORT kSearchRowLimit = 10000;

constexpr uint16_t kSetAdd = 1, kSetChange = 2, kSetDelete = 3;
constexpr uint32_t kSetValuesFlag = 1;
constexpr USHORT kSemanticContentClass = 4096;

// An add that finds its number taken looks for another this many times.
constexpr int kNumberingRetries = 3;

// The search rows (byte offsets): item id, the number as text, the
// blank-padded name, the description's length word (counting itself) and
// its text.
constexpr size_t kItemIdChars = 16;
constexpr size_t kRowNumberAt = 16, kRowNameAt = 22, kRowDescAt = 31;
constexpr size_t kNameChars = FM_CCNAME_SIZE - 1, kDescChars = FM_CCDESC_SIZE - 1;

struct Row {
    char achItemId[kItemIdChars + 1];
    USHORT usNumber;
    char szName[FM_CCNAME_SIZE];
    char szDesc[FM_CCDESC_SIZE];
};

// A row too short for its number and name is no content class's.
bool DecodeRow(const void *pRow, size_t cbRow, Row *p)
{
    if (!pRow || cbRow < kRowNameAt + kNameChars)
        return false;
    *p = Row{};
    const auto *r = static_cast<const char *>(pRow);
    std::memcpy(p->achItemId, r, kItemIdChars);
    p->usNumber = static_cast<USHORT>(kqz::fi::rows::Number(r, kRowNumberAt, kqz::fi::rows::kSmall));
    kqz::fi::rows::Fixed(r, kRowNameAt, kNameChars, p->szName, sizeof p->szName);
    TrimTrailingBlanks(p->szName);
    if (cbRow >= kRowDescAt + kqz::fi::rows::kLengthWord) {
        const size_t slot = cbRow - kRowDescAt - kqz::fi::rows::kLengthWord;
        kqz::fi::rows::Variable(r, kRowDescAt, slot, p->szDesc, sizeof p->szDesc);
        TrimTrailingBlanks(p->szDesc);
    }
    return true;
}

USHORT CollectRow(USHORT, ULONG, const void *pRow, void *pUser, USHORT usColumns, const void *pColumns)
{
    auto &rows = *static_cast<std::vector<Row> *>(pUser);
    Row row;
    if (DecodeRow(pRow, DescribedRowWidth(usColumns, pColumns), &row))
        rows.push_back(row);
    return 0;
}

// The view of the content-class index class, kept in the session.
USHORT ViewOf(QX3SESSION *s)
{
    if (s->usViewIDCC == 0) {
        USHORT view = 0;
        (void)GetCCClassID(&view);
        s->usViewIDCC = view;
    }
    return s->usViewIDCC;
}

enum class Range { kAll, kSystem, kUser, kOne, kNone };

// Adds the search of the range (kOne: the class of that number).
uint16_t AddSearch(Request &r, USHORT usView, Range range, USHORT usNumber)
{
    const int16_t attr = static_cast<int16_t>(kCCAttrs.usAttrCCID);
    static constexpr int16_t kZero = 0, kLastSystem = FM_CC_LAST_SYSTEM, kFirstUser = FM_CC_LAST_SYSTEM + 1,
                             kLast = FM_CC_LAST_NUMBER;
    const int16_t number = static_cast<int16_t>(usNumber);
    auto compare = [attr](int16_t op, const int16_t *pValue) {
        return LS_SEARCH_NODE{op, attr, kSqlSmallint, kSmallintBytes, pValue, nullptr};
    };
    const LS_SEARCH_NODE conjunction{kOpAnd, 0, 0, 0, nullptr, nullptr};
    std::vector<LS_SEARCH_NODE> nodes;
    switch (range) {
    case Range::kAll: nodes = {conjunction, compare(kOpGreater, &kZero), compare(kOpLessOrEqual, &kLast)}; break;
    case Range::kSystem: nodes = {conjunction, compare(kOpGreater, &kZero), compare(kOpLess, &kFirstUser)}; break;
    case Range::kUser: nodes = {conjunction, compare(kOpGreater, &kLastSystem), compare(kOpLessOrEqual, &kLast)}; break;
    case Range::kOne: nodes = {compare(kOpEqual, &number)}; break;
    case Range::kNone: break;
    }
    const uint16_t rc = LibItemSearch(r.lib(), usView, kSearchRowsWithValues, kSearchScopeAll, kSearchRows, 1, 0,
                                      static_cast<int16_t>(nodes.size()), nodes.empty() ? nullptr : nodes.data());
    if (rc == 0)
        r.Added();
    return rc;
}

// The rows of one search, submitted on its own: 0 or the call's code.
USHORT Search(QX3SESSION *s, RCSTRUCT *pRC, USHORT usAction, ULONG ulFunction, Range range, USHORT usNumber,
              std::vector<Row> &rows, USHORT usLimit = 0)
{
    Request r(s, pRC);
    if (const uint16_t rc = AddSearch(r, ViewOf(s), range, usNumber); rc != 0)
        return r.Refused("LibItemSearch", rc);
    USHORT rc = r.Submit(usAction, ulFunction);
    if (rc == 0)
        rc = usLimit ? r.Walk(1, usLimit, CollectRow, &rows)
                     : ProcessQueryRowsL(1, r.reply(), 0, nullptr, nullptr, CollectRow, &rows, pRC);
    if (rc == FM_RC_TOO_MANY_ROWS)
        rc = 0; // the rows below the limit are read
    return r.Release(rc);
}

// The row of one class by its number; 6051 when there is none.
USHORT FindClass(QX3SESSION *s, RCSTRUCT *pRC, ULONG ulFunction, USHORT usNumber, Row *pFound)
{
    std::vector<Row> rows;
    if (USHORT rc = Search(s, pRC, FM_SUBMIT_COMMIT_LAST, ulFunction, Range::kOne, usNumber, rows, kSearchRowLimit);
        rc != 0)
        return rc;
    if (rows.empty())
        return FM_RC_NO_CONTENT_CLASS;
    *pFound = rows.back();
    return 0;
}

// Sets the attribute row of a class's item (a 17-byte id); with fStore, of
// a new item whose id the buffer receives.
USHORT SetValues(QX3SESSION *s, RCSTRUCT *pRC, ULONG ulFunction, uint16_t usAction, char *id,
                 const std::vector<ATTRVALUELIST> &values, bool fStore = false)
{
    Request r(s, pRC);
    if (fStore) {
        LibItemInfoRecord info{};
        CoSetItemAttrsStoreOnly(&info, kSemanticContentClass);
        if (const uint16_t rc = LibStoreItemOnly(r.lib(), &info, kSemanticContentClass, id); rc != 0)
            return r.Refused("LibStoreItemOnly", rc);
        r.Added();
    }
    if (const uint16_t rc = LibSetAttrValues(r.lib(), usAction, id, ViewOf(s), kSetValuesFlag, nullptr,
                                             static_cast<uint16_t>(values.size()), values.data());
        rc != 0)
        return r.Refused("LibSetAttrValues", rc);
    r.Added();
    return r.SubmitOnly(FM_SUBMIT_COMMIT, ulFunction);
}

// The description's value: null when it is empty.
ATTRVALUELIST DescriptionValue(const char *pszDesc)
{
    ATTRVALUELIST v{};
    v.usAttrID = static_cast<int16_t>(kCCAttrs.usAttrCCDesc);
    v.lAttrType = kSqlVarchar;
    v.sLength = pszDesc[0] ? kTakeLength : kNoValue;
    v.value.pszValue = pszDesc;
    return v;
}

// The next free number after the rows into *pusNumber, or 0 when none is
// left; 8276 when a row has the name, the number then as far as it was read.
// An add numbered again starts above the number it lost (usFloor) and skips
// as many numbers as there were other losers before it (usSkip).
USHORT NextNumber(const std::vector<Row> &rows, const char *pszName, USHORT usFloor, USHORT usSkip, USHORT *pusNumber)
{
    *pusNumber = std::max<USHORT>(FM_CC_LAST_SYSTEM, usFloor);
    for (const Row &row : rows) {
        if (std::strcmp(row.szName, pszName) == 0)
            return FM_RC_CC_NAME_EXISTS;
        *pusNumber = std::max(*pusNumber, row.usNumber);
    }
    const unsigned next = *pusNumber + 1u + usSkip;
    *pusNumber = next <= FM_CC_LAST_NUMBER ? static_cast<USHORT>(next) : 0;
    return 0;
}

USHORT Add(QX3SESSION *s, RCSTRUCT *pRC, CONTENTCLASSINFO *p)
{
    // A name that fills its field without a terminator is longer than the
    // library keeps: cut, it could name another class, so it is refused
    // before anything is sent. A description is cut to its field.
    if (strnlen(p->szCCName, sizeof p->szCCName) > kNameChars)
        return FM_RC_BAD_CC_RECORD;
    char name[FM_CCNAME_SIZE], desc[FM_CCDESC_SIZE];
    kqz::fi::rows::Chars(p->szCCName, kNameChars, name, sizeof name);
    kqz::fi::rows::Chars(p->szCCDesc, kDescChars, desc, sizeof desc);
    const bool fReserved = s->bOKVReserve != 0;
    USHORT usFloor = 0, usSkip = 0;
    for (int attempt = 0;; ++attempt) {
        std::vector<Row> rows;
        if (USHORT rc = Search(s, pRC, FM_SUBMIT_COMMIT_LAST, FM_FN_ADDCONTENTCLASS, Range::kAll, 0, rows); rc != 0)
            return rc;
        if (!fReserved) {
            if (USHORT rc = NextNumber(rows, name, usFloor, usSkip, &p->usContentClsID); rc != 0)
                return rc;
            if (p->usContentClsID == 0)
                return FM_RC_NO_CC_NUMBER_LEFT;
        }
        const int16_t number = static_cast<int16_t>(p->usContentClsID);
        std::vector<ATTRVALUELIST> values(3);
        values[0].usAttrID = static_cast<int16_t>(kCCAttrs.usAttrCCID);
        values[0].lAttrType = kSqlSmallint;
        values[0].sLength = kSmallintBytes;
        values[0].value.sValue = number;
        values[1].usAttrID = static_cast<int16_t>(kCCAttrs.usAttrCCName);
        values[1].lAttrType = kSqlChar;
        values[1].sLength = kTakeLength;
        values[1].value.pszValue = name;
        values[2] = DescriptionValue(desc);
        char id[LIB_ITEMID_BUFFER] = {};
        if (USHORT rc = SetValues(s, pRC, FM_FN_ADDCONTENTCLASS, kSetAdd, id, values, true); rc != 0)
            return rc;
        // A number the caller chose is the caller's to keep unique.
        if (fReserved)
            break;
        std::vector<Row> same;
        if (USHORT rc = Search(s, pRC, FM_SUBMIT_COMMIT_LAST, FM_FN_ADDCONTENTCLASS, Range::kOne, p->usContentClsID,
                               same, kSearchRowLimit);
            rc != 0)
            return rc;
        // Two adds that each find the other's class both give way; the one
        // of the lower item id takes the next number, the other one further.
        USHORT usOthers = 0, usBefore = 0;
        for (const Row &row : same) {
            const int order = std::memcmp(row.achItemId, id, kItemIdChars);
            usOthers += order != 0;
            usBefore += order < 0;
        }
        if (usOthers == 0)
            break;
        usFloor = p->usContentClsID;
        usSkip = usBefore;
        // Another class has the number: this one's row goes and it is
        // numbered again.
        if (USHORT rc = SetValues(s, pRC, FM_FN_ADDCONTENTCLASS, kSetDelete, id, {}); rc != 0)
            return rc;
        if (attempt == kNumberingRetries) {
            p->usContentClsID = 0;
            return FM_RC_NO_CC_NUMBER_LEFT;
        }
    }
    pRC->ulParam1 = p->usContentClsID;
    return 0;
}

// Whether the caller's name (a NUL and what follows it counting as blanks)
// is the stored one over the name's eight positions.
bool SameName(const char *pszCaller, const char *pszStored)
{
    char caller[kNameChars], stored[kNameChars];
    std::memset(caller, ' ', sizeof caller);
    std::memset(stored, ' ', sizeof stored);
    std::memcpy(caller, pszCaller, strnlen(pszCaller, kNameChars));
    std::memcpy(stored, pszStored, strnlen(pszStored, kNameChars));
    return std::memcmp(caller, stored, kNameChars) == 0;
}

USHORT Modify(QX3SESSION *s, RCSTRUCT *pRC, const CONTENTCLASSINFO *p)
{
    Row found;
    if (USHORT rc = FindClass(s, pRC, FM_FN_MODIFYCONTENTCLASS, p->usContentClsID, &found); rc != 0)
        return rc;
    if (!SameName(p->szCCName, found.szName))
        return FM_RC_CC_NAME_MISMATCH;
    char desc[FM_CCDESC_SIZE];
    kqz::fi::rows::Chars(p->szCCDesc, kDescChars, desc, sizeof desc);
    return SetValues(s, pRC, FM_FN_MODIFYCONTENTCLASS, kSetChange, found.achItemId, {DescriptionValue(desc)});
}

USHORT Delete(QX3SESSION *s, RCSTRUCT *pRC, USHORT usNumber)
{
    if (usNumber == 0)
        return FM_RC_CC_NUMBER_ZERO;
    Row found;
    if (USHORT rc = FindClass(s, pRC, FM_FN_DELETECONTENTCLASS, usNumber, &found); rc != 0)
        return rc;
    // The attribute row goes; the item stays.
    return SetValues(s, pRC, FM_FN_DELETECONTENTCLASS, kSetDelete, found.achItemId, {});
}

USHORT List(QX3SESSION *s, RCSTRUCT *pRC, USHORT usType)
{
    Range range;
    switch (usType) {
    case FM_CC_LIST_ALL: range = Range::kNone; break;
    case FM_CC_LIST_SYSTEM: range = Range::kSystem; break;
    case FM_CC_LIST_USER: range = Range::kUser; break;
    default: return FM_RC_BAD_CC_LIST_TYPE;
    }
    std::vector<Row> rows;
    if (USHORT rc = Search(s, pRC, FM_SUBMIT_COMMIT, FM_FN_LISTCONTENTCLASSES, range, 0, rows); rc != 0)
        return rc;
    if (rows.empty())
        return FM_RC_NO_CONTENT_CLASSES;
    auto *list = static_cast<CONTENTCLASSINFO *>(FmAllocResultBlock(rows.size() * sizeof(CONTENTCLASSINFO)));
    if (!list)
        return FM_RC_LIST_NO_MEMORY;
    for (size_t i = 0; i < rows.size(); ++i) {
        list[i].cbStruct = CONTENTCLASSINFO_STRUCT;
        list[i].usContentClsID = rows[i].usNumber;
        std::memcpy(list[i].szCCName, rows[i].szName, sizeof list[i].szCCName);
        std::memcpy(list[i].szCCDesc, rows[i].szDesc, sizeof list[i].szCCDesc);
    }
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(list);
    pRC->ulParam2 = rows.size();
    return 0;
}

} // namespace

} // namespace kqz::fip

KQZ_BEGIN_C

KQZAPI USHORT GetCCClassID(USHORT *pusViewID)
{
    *pusViewID = kqz::fip::kCCView;
    return 0;
}

KQZAPI USHORT GetCCClassAttrIDs(CONTENTCLSATTRIDS *pAttrIds)
{
    *pAttrIds = kqz::fip::kCCAttrs;
    return 0;
}

KQZAPI USHORT AddContentClass(void *pArgBlock)
{
    auto *d = static_cast<ADDCONTENTCLASSDATA *>(pArgBlock);
    RCSTRUCT *pRC = kqz::fip::admin::Start(d);
    return kqz::fip::admin::Run(pRC, [&] {
        return d->pContentClsInfo ? kqz::fip::Add(d->pSession, pRC, d->pContentClsInfo) : FM_RC_NO_CC_RECORD;
    });
}

KQZAPI USHORT ModifyContentClass(void *pArgBlock)
{
    auto *d = static_cast<MODIFYCONTENTCLASSDATA *>(pArgBlock);
    RCSTRUCT *pRC = kqz::fip::admin::Start(d);
    return kqz::fip::admin::Run(pRC, [&] {
        return d->pContentClsInfo ? kqz::fip::Modify(d->pSession, pRC, d->pContentClsInfo) : FM_RC_NO_CC_RECORD;
    });
}

KQZAPI USHORT DeleteContentClass(void *pArgBlock)
{
    auto *d = static_cast<DELETECONTENTCLASSDATA *>(pArgBlock);
    RCSTRUCT *pRC = kqz::fip::admin::Start(d);
    return kqz::fip::admin::Run(pRC, [&] { return kqz::fip::Delete(d->pSession, pRC, d->usContentClsID); });
}

KQZAPI USHORT ListContentClasses(void *pArgBlock)
{
    auto *d = static_cast<LISTCONTENTCLASSDATA *>(pArgBlock);
    RCSTRUCT *pRC = kqz::fip::admin::Start(d);
    return kqz::fip::admin::Run(pRC, [&] { return kqz::fip::List(d->pSession, pRC, d->usContentClsType); });
}

KQZ_END_C
