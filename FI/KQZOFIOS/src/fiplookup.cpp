// The catalogue lookups: lists of classes, views and attributes, the
// definition of a class, view or attribute, privileges, the current view of
// a class, and the names of each in every language.
//
// A session with caches answers from them without a message to the library
// server. A light session asks the library server with statistics queries in
// text form; each answer is read twice, once to count and once to fill, so
// that the result is one block that the caller frees with ZarUdiFree. Some
// queries select the rows from a key value up rather than of the key alone;
// the readers keep only the rows of the key asked for, so that an unknown id
// is answered as unknown and not with its neighbour's definition.
#include "fiprows.h"
#include "kqzfmcore.h"
#include "kqzfmlookupops.h"
#include "kqzfmreply.h"
#include "kqzfmrequest.h"
#include "kqzfmutil.h"

#include "kqzlc.h"
#include "kqzlcord.h"
#include "kqzlcpart.h"
#include "kqztrace.h"

#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

namespace rows = kqz::fi::rows;

// Sixteen characters, blanks included. ServerClassInfo compares it with strcmp, so the six
// trailing blanks are part of the value, and a trimmed copy would no longer match.
constexpr char kTopFolder[] = "Top Folder      ";
// The FM_ sizes count the terminating zero, while the text rows hold the bare characters. Column
// offsets are therefore built from the size less one.
constexpr size_t kItemIdChars = FM_ITEMID_SIZE - 1;
constexpr size_t kLanguageChars = FM_LANGCODE_SIZE - 1;
// Stands in the place of a language code when QueryNLSNames wants the names of an id in every
// language.
constexpr const char *kAllLanguages = "ALL";

// Keyword classes of the national-language names.
constexpr int16_t kKeywordAttrs = 1;
constexpr int16_t kKeywordClasses = 2;
constexpr int16_t kKeywordViews = 3;
// The largest int16_t. The list calls ask for codes from 0 to this value, which takes in the whole
// range that is not negative.
constexpr int16_t kHighestCode = 32767;

// Query kinds of the library client.
constexpr uint16_t kOneClass = 7;
constexpr uint16_t kViewsOfClass = 9;
// This kind and the next go to LibQueryIndexClassViews, the two above to LibQueryIndexClasses. The
// numbers are told apart only by the function they are passed to.
constexpr uint16_t kOneView = 5;
constexpr uint16_t kViewAttrs = 6;
constexpr uint16_t kItemRow = 0;
// Every query here passes this value. The column offsets in the q namespaces below are offsets
// into rows of this text form.
constexpr uint32_t kTextRows = 1;
constexpr int16_t kOneKey = 1;

// Replies, counted from the first order of a request.
constexpr SHORT kFirstReply = 1;
// Only ServerClassInfo puts two queries in one request. The item query is the second there, and
// this number holds only while that order is kept.
constexpr SHORT kSecondReply = 2;
constexpr USHORT kRowsRead = 10000;
constexpr USHORT kOneRow = 1;

// Bit 0 of a style: the attribute is optional.
constexpr USHORT kStyleOptional = 0x1;
// View-attribute flags of a view row.
constexpr long kViewAttrRead = 1;
constexpr long kViewAttrUpdate = 2;
// The access values are bits: 2 for read, 4 for update, and both together give 6. Bit 0 is left
// free, as in a cached style, where it marks an optional attribute.
constexpr ULONG kAccessRead = 2, kAccessUpdate = 4, kAccessBoth = 6;

// Text rows of the queries read here: offsets of their columns.
namespace q16 { // national-language keywords
constexpr size_t kLanguage = 0;
// One small column lies between the language and the code. It is stepped over and not read.
constexpr size_t kCode = kLanguage + kLanguageChars + rows::kSmall;
constexpr size_t kString = kCode + rows::kSmall;
constexpr size_t kStringSlot = 32;
} // namespace q16
namespace q4 { // one view; query 29 has the same columns
constexpr size_t kViewId = 0;
constexpr size_t kClassId = kViewId + rows::kSmall;
constexpr size_t kName = kClassId + rows::kSmall;
constexpr size_t kNameSlot = 32;
constexpr size_t kAclItem = kName + rows::Varchar(kNameSlot);
// Two small columns that no reader uses lie between the access list's item id and the privileges.
constexpr size_t kPrivileges = kAclItem + kItemIdChars + 2 * rows::kSmall;
} // namespace q4
namespace q3 { // one index class
constexpr size_t kClassId = 0;
// The class id is the first of four small columns. The other three are skipped.
constexpr size_t kName = kClassId + 4 * rows::kSmall;
constexpr size_t kNameSlot = 32;
constexpr size_t kAclItem = kName + rows::Varchar(kNameSlot);
constexpr size_t kObjServer = kAclItem + kItemIdChars;
constexpr size_t kObjServerWidth = 26;
constexpr size_t kCollection = kObjServer + kObjServerWidth;
constexpr size_t kCollectionSlot = 44;
constexpr size_t kMaxVersions = kCollection + rows::Varchar(kCollectionSlot);
} // namespace q3
namespace q14 { // the attributes of a view
constexpr size_t kViewId = 0;
// The view id and two further small columns come first, so the attribute id is the fourth column's
// neighbour on the left, at three small widths from the start.
constexpr size_t kAttrId = 3 * rows::kSmall;
// Skips the attribute id, one more small column and three integers. A wrong width here would also
// shift kClassAttrFlags, which is derived from this offset.
constexpr size_t kViewAttrFlags = kAttrId + 2 * rows::kSmall + 3 * rows::kInteger;
constexpr size_t kClassAttrFlags = kViewAttrFlags + rows::kSmall;
} // namespace q14
namespace q2 { // one attribute
constexpr size_t kAttrId = 0;
// The columns of this row are read without gaps, each offset being the one before it plus that
// column's width.
constexpr size_t kSqlType = kAttrId + rows::kSmall;
constexpr size_t kMin = kSqlType + rows::kSmall;
constexpr size_t kMax = kMin + rows::kInteger;
constexpr size_t kUserFlags = kMax + rows::kInteger;
constexpr size_t kName = kUserFlags + rows::kInteger;
constexpr size_t kNameSlot = 32;
} // namespace q2
namespace q21 { // one item
// Only the name of an item is read, so the two item ids, the numbers and the three time stamps
// before it are summed up into one offset.
constexpr size_t kName = 2 * kItemIdChars + 6 * rows::kSmall + 2 * rows::kInteger + 3 * rows::kStamp;
constexpr size_t kNameSlot = 50;
} // namespace q21

// The system attributes, which every item has and no catalogue holds.
struct SystemAttr {
    const char *name;
    USHORT id;
    USHORT dataType;
    LONG min, max;
};
// GetAttrInfo answers ids from FM_FIRST_SYSTEM_ATTR up out of this table alone. The ids have a
// gap: 61443 and 61444 have no entry and are answered as unknown.
constexpr SystemAttr kSystemAttrs[] = {
    {"OIM_ID_UID", 61440, 2, 16, 16},
    {"OIM_ID_SUPER_CLASS", 61441, 3, 0, 5},
    {"OIM_ID_CLASS", 61442, 3, 0, 5},
    {"OIM_ID_CHECKOUT", 61445, 2, 16, 16},
    {"OIM_ID_WIP_STATUS", 61446, 3, 0, 5},
    {"OIM_ID_ADD_REM_TIMESTAMP", 61447, 9, 26, 26},
    {"OIM_ID_SYS_MOD_TIMESTAMP", 61448, 9, 26, 26},
    {"OIM_ID_ITEM_CREATE_TIMESTAMP", 61449, 9, 26, 26},
    {"OIM_ID_ITEM_NAME", 61450, 1, 0, 50},
};

// The component trace of the lookups, when the trace block selects it.
constexpr ULONG kTraceBit = 0x10;
// These names are written to the trace as the source, while the line numbers beside them come from
// __LINE__ in this file.
constexpr const char *kSourceCache = "FI\\FIPCACHE";
constexpr const char *kSourceClassInfo = "FI\\FIPGCLI2";

// Writes nothing unless the trace block exists and its mask has kTraceBit. The arguments are
// evaluated by the caller in either case, so they must be valid even when the trace is off.
template <typename... Args>
void Trace(const char *pszFunction, const char *pszSource, ULONG ulLine, const char *pszFormat, Args... args)
{
    if (pCmnGlobalVarBlk && (pCmnGlobalVarBlk->ulLevelMask & kTraceBit))
        CmnLogFunc(CMN_COMP_CLIENTAPI, pszFunction, kTraceBit, 0, pszSource, ulLine, nullptr, CMN_TRACE_NO_RC,
                   pszFormat, args...);
}

// What every lookup does first.
void ClearResults(RCSTRUCT *pRC)
{
    // Runs before any check, so that a call that fails early or finds nothing does not leave the
    // pointer or count of an earlier call for the caller to free or read. The return code is left
    // to Done.
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    pRC->ulParam2 = 0;
}

// A result block: zeroed and known to ZarUdiFree; Drop takes back one that
// is not handed out.
template <typename T>
T *NewResult(size_t cb)
{
    return static_cast<T *>(FmAllocResultBlock(cb));
}
void Drop(void *p)
{
    // The block is first taken out of the register that ZarUdiFree uses and freed only if it was
    // found there. Freeing without that step would leave a dead pointer registered. Null is
    // accepted.
    if (p && FmTakeResultBlock(p))
        std::free(p);
}

// Hands a block and its count to the caller.
USHORT Hand(RCSTRUCT *pRC, void *pBlock, ULONG ulCount, USHORT rc)
{
    // usParam 1 goes with a block in ulParam1. For a single structure or string the count is given
    // as 0, so 0 alone does not mean that there is no block.
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(pBlock);
    pRC->ulParam2 = ulCount;
    return rc;
}

// The code a call ends with, in its RCSTRUCT too.
USHORT Done(RCSTRUCT *pRC, USHORT rc)
{
    // The exported functions pass every return value through here, which keeps the returned code
    // and ulRC equal.
    pRC->ulRC = rc;
    return rc;
}

// The session's language: its first three characters.
struct Language {
    // Takes a copy with a terminating zero, which the library client calls receive as a string.
    explicit Language(const QX3SESSION *s) { rows::Chars(s->pszDefaultLanguageCode, kLanguageChars, sz, sizeof sz); }
    char sz[FM_LANGCODE_SIZE];
};

using kqz::fm::Request;

// ---- row readers -----------------------------------------------------------

// A reader's state: the entries it fills, where the next goes, and how many
// rows it kept. With no entries it only counts.
template <typename T>
struct Fill {
    // The readers of a single result write through this pointer without testing it, so their
    // callers must set it. Only the list readers can run with it null, as a pure count.
    T *pNext = nullptr;
    ULONG ulKept = 0;
    long lKey = 0; // the key rows must carry, where the query reads from it up
};

// Called only for rows that passed the reader's filter. Both passes must keep the same rows, since
// the block is sized by the first; that is why the readers filter before they look at pNext.
template <typename T>
USHORT Keep(Fill<T> &f)
{
    ++f.ulKept;
    if (f.pNext)
        ++f.pNext;
    return 0;
}

// A keyword row as a list entry: codes above 0 only.
USHORT ProcessClassNameRow(USHORT, ULONG, const void *pRow, void *pUser, USHORT, const void *)
{
    auto &f = *static_cast<Fill<NAMESTRUCT> *>(pUser);
    const long code = rows::Number(pRow, q16::kCode, rows::kSmall);
    // The list queries start at code 0, so such a row can arrive and is dropped here. With codes
    // 0, 3 and 7 both passes keep two rows, and the block has two entries.
    if (code <= 0)
        return 0;
    if (f.pNext) {
        f.pNext->ulStruct = NAMESTRUCT_STRUCT;
        f.pNext->usID = static_cast<USHORT>(code);
        rows::Variable(pRow, q16::kString, q16::kStringSlot, f.pNext->szName, sizeof f.pNext->szName);
    }
    return Keep(f);
}

// A keyword row as a name in its language.
USHORT ProcessNLSNameRow(USHORT, ULONG, const void *pRow, void *pUser, USHORT, const void *)
{
    auto &f = *static_cast<Fill<NAMELANGUAGESTRUCT> *>(pUser);
    // There is no key test, because QueryNLSNames gives the id as both the lower and the upper
    // bound of the query.
    if (f.pNext) {
        f.pNext->ulStruct = NAMELANGUAGESTRUCT_STRUCT;
        rows::Fixed(pRow, q16::kLanguage, kLanguageChars, f.pNext->achLanguageCode, sizeof f.pNext->achLanguageCode);
        rows::Variable(pRow, q16::kString, q16::kStringSlot, f.pNext->szName, sizeof f.pNext->szName);
    }
    return Keep(f);
}

// A view row of the class asked for as a list entry.
USHORT ProcessViewNameRow(USHORT, ULONG, const void *pRow, void *pUser, USHORT, const void *)
{
    auto &f = *static_cast<Fill<NAMESTRUCT> *>(pUser);
    // The test is on the class column, not the view's own id. A view of another class is passed
    // over without being counted, in both passes.
    if (rows::Number(pRow, q4::kClassId, rows::kSmall) != f.lKey)
        return 0;
    if (f.pNext) {
        f.pNext->ulStruct = NAMESTRUCT_STRUCT;
        f.pNext->usID = static_cast<USHORT>(rows::Number(pRow, q4::kViewId, rows::kSmall));
        rows::Variable(pRow, q4::kName, q4::kNameSlot, f.pNext->szName, sizeof f.pNext->szName);
    }
    return Keep(f);
}

// Fills the caller's work structure and leaves pNext where it is, because one row is asked for;
// ulKept then only tells whether a row came. The class id is not stored, as ServerClassInfo
// already has it.
USHORT ProcessClassInfoRow(USHORT, ULONG, const void *pRow, void *pUser, USHORT, const void *)
{
    auto &f = *static_cast<Fill<CLASSINFOSTRUCT> *>(pUser);
    CLASSINFOSTRUCT &w = *f.pNext;
    rows::Variable(pRow, q3::kName, q3::kNameSlot, w.szClassName, sizeof w.szClassName);
    // At this stage szACLName holds the item id of the access list. ServerClassInfo uses it to
    // query the item, and ProcessACLNameRow then puts the item's name in its place.
    rows::Fixed(pRow, q3::kAclItem, kItemIdChars, w.szACLName, sizeof w.szACLName);
    w.usMaxVersions = static_cast<USHORT>(rows::Number(pRow, q3::kMaxVersions, rows::kSmall));
    rows::Variable(pRow, q3::kCollection, q3::kCollectionSlot, w.szCollectionName, sizeof w.szCollectionName);
    rows::StoreSite(pRow, q3::kObjServer, q3::kObjServerWidth, w.szStoreSite, sizeof w.szStoreSite);
    ++f.ulKept;
    return 0;
}

// Unlike the class row, this one supplies the id of the class that owns the view. Version limit,
// collection and store site are not read from it and keep the zeros of the work structure.
USHORT ProcessViewInfoRow(USHORT, ULONG, const void *pRow, void *pUser, USHORT, const void *)
{
    auto &f = *static_cast<Fill<CLASSINFOSTRUCT> *>(pUser);
    CLASSINFOSTRUCT &w = *f.pNext;
    rows::Variable(pRow, q4::kName, q4::kNameSlot, w.szClassName, sizeof w.szClassName);
    rows::Fixed(pRow, q4::kAclItem, kItemIdChars, w.szACLName, sizeof w.szACLName);
    w.usIndexClass = static_cast<USHORT>(rows::Number(pRow, q4::kClassId, rows::kSmall));
    w.usViewID = static_cast<USHORT>(rows::Number(pRow, q4::kViewId, rows::kSmall));
    ++f.ulKept;
    return 0;
}

// Used for both passes of ServerClassInfo. The rows are matched on the view id, which for a class
// is the class's own id, as its base view carries it.
USHORT ProcessClassAttrRow(USHORT, ULONG, const void *pRow, void *pUser, USHORT, const void *)
{
    auto &f = *static_cast<Fill<CLASSATTRSTRUCT> *>(pUser);
    if (rows::Number(pRow, q14::kViewId, rows::kSmall) != f.lKey)
        return 0;
    if (f.pNext) {
        const long viewFlags = rows::Number(pRow, q14::kViewAttrFlags, rows::kSmall);
        f.pNext->ulStruct = CLASSATTRSTRUCT_STRUCT;
        f.pNext->usAttrId = static_cast<USHORT>(rows::Number(pRow, q14::kAttrId, rows::kSmall));
        // A flag value of 0 means that the attribute is required; any other value makes it
        // optional.
        f.pNext->fAttrRequiredField = rows::Number(pRow, q14::kClassAttrFlags, rows::kSmall) == 0;
        // Turns the row's flag into access bits: 1 becomes 2 (read), 2 becomes 4 (update), and
        // every other value, 0 and 3 among them, becomes 6 (both).
        f.pNext->fAttrAccess = viewFlags == kViewAttrRead     ? kAccessRead
                               : viewFlags == kViewAttrUpdate ? kAccessUpdate
                                                              : kAccessBoth;
    }
    return Keep(f);
}

// Here pUser is the result structure itself and not a Fill as in the other readers, so the two
// kinds of caller must not be mixed up.
USHORT ProcessACLNameRow(USHORT, ULONG, const void *pRow, void *pUser, USHORT, const void *)
{
    auto *w = static_cast<CLASSINFOSTRUCT *>(pUser);
    rows::Variable(pRow, q21::kName, q21::kNameSlot, w->szACLName, FM_ACLNAME_SIZE);
    // The field still holds the longer item id when the name is written over it. This sets the
    // last place of the name to zero and clears all that follows, so that no rest of the id stays
    // behind it.
    std::memset(w->szACLName + FM_ACLNAME_SIZE - 1, 0, sizeof w->szACLName - (FM_ACLNAME_SIZE - 1));
    return 0;
}

// With ids 11 and 13 in the catalogue, a request for 12 may bring the row of 13. It fails the key
// test, ulKept stays 0, and GetAttrInfo answers that the attribute is not found.
USHORT ProcessAttrInfoRow(USHORT, ULONG, const void *pRow, void *pUser, USHORT, const void *)
{
    auto &f = *static_cast<Fill<ATTRINFOSTRUCT> *>(pUser);
    if (rows::Number(pRow, q2::kAttrId, rows::kSmall) != f.lKey)
        return 0;
    ATTRINFOSTRUCT &a = *f.pNext;
    // The type must be set before the user flags are decoded, because DecodeAttrUserFlags is given
    // it to interpret them.
    a.usAttrType = DataTypeOfSqlType(static_cast<LONG>(rows::Number(pRow, q2::kSqlType, rows::kSmall)));
    a.lMin = static_cast<LONG>(rows::Number(pRow, q2::kMin, rows::kInteger));
    a.lMax = static_cast<LONG>(rows::Number(pRow, q2::kMax, rows::kInteger));
    DecodeAttrUserFlags(static_cast<ULONG>(rows::Number(pRow, q2::kUserFlags, rows::kInteger)), a.usAttrType, &a);
    rows::Variable(pRow, q2::kName, q2::kNameSlot, a.szAttributeName, sizeof a.szAttributeName);
    ++f.ulKept;
    return 0;
}

// pNext is the start of the caller's string buffer here, not a list entry, and it is not moved.
// ulKept serves as the sign that a row was found.
USHORT ProcessClassPrivRow(USHORT, ULONG, const void *pRow, void *pUser, USHORT, const void *)
{
    auto &f = *static_cast<Fill<char> *>(pUser);
    rows::Fixed(pRow, q4::kPrivileges, FM_PRIV_CHARS, f.pNext, FM_LK_PRIVSTRING_SIZE);
    ++f.ulKept;
    return 0;
}

// ---- the common shape of a keyword list ----------------------------------------

// A keyword query of one class: submitted, counted, filled into one block of
// entries. No row (or none kept) succeeds with count 0 and no block.
template <typename T>
USHORT KeywordList(QX3SESSION *s, RCSTRUCT *pRC, const char *pszLanguage, int16_t sClass, int16_t sLow, int16_t sHigh,
                   ULONG ulFunction, PFNQUERYROW pfnRow)
{
    // The reply belongs to this request and is read twice, so each way out goes through Refused or
    // Release, and Release comes only after the last read.
    Request req(s, pRC);
    if (const uint16_t rcLib = LibQueryNLSKeywords(req.lib(), pszLanguage, sClass, sLow, sHigh, kTextRows); rcLib != 0)
        return req.Refused("LibQueryNLSKeywords", rcLib);
    USHORT rc = req.Submit(FM_SUBMIT_COMMIT, ulFunction);
    if (rc != 0)
        return req.Release(rc);
    Fill<T> count;
    rc = ProcessQueryRowsL(kFirstReply, req.reply(), 0, nullptr, nullptr, pfnRow, &count, pRC);
    // An empty result leaves through here with rc 0. The fields cleared by ClearResults then tell
    // the caller that there is no block to free.
    if (rc != 0 || count.ulKept == 0)
        return req.Release(rc);
    T *pList = NewResult<T>(sizeof(T) * count.ulKept);
    if (!pList)
        return req.Release(FM_RC_NO_MEMORY);
    Fill<T> fill;
    fill.pNext = pList;
    // The same reader goes over the same reply again, now with a target. The entries receive
    // copies of the columns, so the block does not depend on the reply once that is released.
    rc = ProcessQueryRowsL(kFirstReply, req.reply(), 0, nullptr, nullptr, pfnRow, &fill, pRC);
    // Release returns the code that counts from here on. If it is not 0 the filled block is
    // dropped, so the caller never gets a block together with an error.
    rc = req.Release(rc);
    if (rc != 0) {
        Drop(pList);
        return rc;
    }
    return Hand(pRC, pList, fill.ulKept, 0);
}

// Asks for one id by using it as both ends of the code range. An id without names is not an error:
// KeywordList returns 0 with no block.
USHORT QueryNLSNames(QX3SESSION *s, RCSTRUCT *pRC, int16_t sClass, USHORT usId, ULONG ulFunction)
{
    const auto sId = static_cast<int16_t>(usId);
    return KeywordList<NAMELANGUAGESTRUCT>(s, pRC, kAllLanguages, sClass, sId, sId, ulFunction, ProcessNLSNameRow);
}

// ---- the cache answers ---------------------------------------------------------

USHORT BuildClassNameList(QX3SESSION *s, ULONG fOptions, RCSTRUCT *pRC)
{
    // A cache without classes is a success with no block, as in KeywordList.
    if (s->usNumIndexClass == 0)
        return 0;
    // Sized for every class, before it is known which are skipped. Skipped classes leave unused
    // zeroed entries at the end, and the count handed out covers only the filled ones.
    auto *pList = NewResult<NAMESTRUCT>(size_t{NAMESTRUCT_SIZE} * s->usNumIndexClass);
    if (!pList)
        return FM_RC_NO_MEMORY;
    ULONG n = 0;
    for (USHORT i = 0; i < s->usNumIndexClass; ++i) {
        const SESSIONCLASSINFO &c = s->pClassInfo[i];
        // Looks at the first view only, which is the class's base view. A class with no view
        // information is not skipped, since nothing is known about its attributes.
        if ((fOptions & FM_LISTCLASSES_WITH_ATTRS) && c.pViewInfo && c.usNumViews > 0 &&
            c.pViewInfo[0].usNumAttrs == 0) {
            Trace("BuildClassNameList", kSourceCache, __LINE__, "..skip-noattrs %s id %d", c.szClassName,
                  c.usIndexClass);
            continue;
        }
        NAMESTRUCT &e = pList[n++];
        e.ulStruct = NAMESTRUCT_STRUCT;
        e.usID = c.usIndexClass;
        rows::Chars(c.szClassName, sizeof c.szClassName, e.szName, sizeof e.szName);
        Trace("BuildClassNameList", kSourceCache, __LINE__, "..copied name %s id %d", e.szName, e.usID);
    }
    // If the option skipped every class, a block is still handed out with count 0, and the caller
    // has to free it.
    return Hand(pRC, pList, n, 0);
}

USHORT BuildAttrNameList(QX3SESSION *s, RCSTRUCT *pRC)
{
    if (s->ulNumAttrs == 0 || !s->pAttrDataList)
        return 0;
    auto *pList = NewResult<NAMESTRUCT>(size_t{NAMESTRUCT_SIZE} * s->ulNumAttrs);
    if (!pList)
        return FM_RC_NO_MEMORY;
    for (ULONG i = 0; i < s->ulNumAttrs; ++i) {
        const ATTRDATA &a = s->pAttrDataList[i];
        NAMESTRUCT &e = pList[i];
        e.ulStruct = NAMESTRUCT_STRUCT;
        // The id is the attribute's constant, not its position in the cached list. Positions are
        // used only inside the session, as in ulAttrListIndex.
        e.usID = static_cast<USHORT>(a.sConstant);
        rows::Chars(a.chAttributeName, sizeof a.chAttributeName, e.szName, sizeof e.szName);
        Trace("BuildAttrNameList", kSourceCache, __LINE__, "..copied name %s id %d", e.szName, e.usID);
    }
    return Hand(pRC, pList, s->ulNumAttrs, 0);
}

USHORT BuildViewNameList(QX3SESSION *s, USHORT usClassId, RCSTRUCT *pRC)
{
    // Set before the lookup, so usParam is 1 on the error returns too. ulParam1 is still 0 then,
    // and the return code must be tested before the pointer is used.
    pRC->usParam = 1;
    const SESSIONCLASSINFO *c = FindClassInCache(s, usClassId);
    if (!c || c->usNumViews == 0 || !c->pViewInfo)
        return FM_RC_CLASS_WITHOUT_VIEW;
    auto *pList = NewResult<NAMESTRUCT>(size_t{NAMESTRUCT_SIZE} * c->usNumViews);
    if (!pList)
        return FM_RC_NO_MEMORY;
    for (USHORT i = 0; i < c->usNumViews; ++i) {
        const SESSIONVIEWINFO &v = c->pViewInfo[i];
        NAMESTRUCT &e = pList[i];
        e.ulStruct = NAMESTRUCT_STRUCT;
        e.usID = v.usView;
        rows::Chars(v.szViewName, sizeof v.szViewName, e.szName, sizeof e.szName);
        Trace("BuildViewNameList", kSourceCache, __LINE__, "..copied name %s id %d", e.szName, e.usID);
    }
    return Hand(pRC, pList, c->usNumViews, 0);
}

// The definition of a class or view from the cache.
USHORT CachedClassInfo(QX3SESSION *s, USHORT usClassType, USHORT usID, RCSTRUCT *pRC)
{
    pRC->usParam = 1;
    SESSIONCLASSINFO *c = nullptr;
    const SESSIONVIEWINFO *v = nullptr;
    if (usClassType == FM_CLASSTYPE_CLASS) {
        // For a class the answer is built from two records: the class itself and its first view,
        // which supplies the attributes and the access list. The view is accepted only if its id
        // equals the class id.
        c = FindClassInCache(s, usID);
        // A class's base view carries the class's own id.
        if (!c || c->usNumViews == 0 || !c->pViewInfo || c->pViewInfo[0].usView != usID)
            return FM_RC_CLASS_NOT_FOUND;
        v = &c->pViewInfo[0];
    } else {
        // The search also delivers the owning class in c, which is needed for the version limit,
        // collection and store site.
        v = FindViewInCache(s, usID, &c);
        if (!v || !c)
            return FM_RC_CLASS_NOT_FOUND;
    }
    // The attribute entries lie in the same block, right behind the structure, so one ZarUdiFree
    // releases both. A view with three attributes takes CLASSINFOSTRUCT_SIZE plus three times
    // CLASSATTRSTRUCT_SIZE.
    auto *pInfo = NewResult<CLASSINFOSTRUCT>(CLASSINFOSTRUCT_SIZE + size_t{CLASSATTRSTRUCT_SIZE} * v->usNumAttrs);
    if (!pInfo)
        return FM_RC_NO_MEMORY;
    pInfo->ulStruct = CLASSINFOSTRUCT_STRUCT;
    pInfo->usNbrAttrIds = v->usNumAttrs;
    pInfo->usMaxVersions = c->usMaxVersions;
    pInfo->usIndexClass = c->usIndexClass;
    pInfo->usViewID = v->usView;
    const char *pszName = usClassType == FM_CLASSTYPE_CLASS ? c->szClassName : v->szViewName;
    rows::Chars(pszName, FM_CLASSNAME_SIZE, pInfo->szClassName, sizeof pInfo->szClassName);
    rows::Chars(v->szAccessListName, sizeof v->szAccessListName, pInfo->szACLName, sizeof pInfo->szACLName);
    rows::Chars(s->pszDefaultLanguageCode, kLanguageChars, pInfo->achLanguageCode, sizeof pInfo->achLanguageCode);
    rows::Chars(c->szCollectionName, sizeof c->szCollectionName, pInfo->szCollectionName,
                sizeof pInfo->szCollectionName);
    rows::Chars(c->szStoreSite, sizeof c->szStoreSite, pInfo->szStoreSite, sizeof pInfo->szStoreSite);
    // Set even for a view with no attributes, when it points just past the structure. usNbrAttrIds
    // decides whether there is anything to read.
    pInfo->pClassAttrStruct =
        reinterpret_cast<CLASSATTRSTRUCT *>(reinterpret_cast<char *>(pInfo) + CLASSINFOSTRUCT_SIZE);
    // CopyAttrData: one entry per attribute of the view, in its order.
    for (USHORT i = 0; i < v->usNumAttrs && v->pAttrInfo; ++i) {
        const SESSIONATTRINFO &sa = v->pAttrInfo[i];
        CLASSATTRSTRUCT &e = pInfo->pClassAttrStruct[i];
        e.ulStruct = CLASSATTRSTRUCT_STRUCT;
        // The view refers to its attributes by position in the session's list. A position outside
        // the list, such as 40 in a list of 40, gives an entry with id 0 and does not read past
        // the end.
        const ATTRDATA *a =
            sa.ulAttrListIndex < s->ulNumAttrs && s->pAttrDataList ? &s->pAttrDataList[sa.ulAttrListIndex] : nullptr;
        e.usAttrId = a ? static_cast<USHORT>(a->sConstant) : 0;
        // Style 5 is binary 101: bit 0 is set, so the attribute is not required, and clearing it
        // leaves 4, which is update access. Style 6 is a required attribute with both.
        e.fAttrRequiredField = (sa.usAttrStyle & kStyleOptional) == 0;
        e.fAttrAccess = sa.usAttrStyle & ~kStyleOptional;
        Trace("CopyAttrData", kSourceClassInfo, __LINE__, "..copy attrindex %ld style %d id %d name %s",
              static_cast<long>(sa.ulAttrListIndex), sa.usAttrStyle, e.usAttrId, a ? a->chAttributeName : "");
    }
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(pInfo);
    return 0;
}

// The definition of a class or view from the library server: the class or
// view row first, then its attributes and its access list's name.
USHORT ServerClassInfo(QX3SESSION *s, USHORT usClassType, USHORT usID, RCSTRUCT *pRC)
{
    const Language lang(s);
    const auto sID = static_cast<int16_t>(usID);
    // Carries the first query's columns over to the second request. It is zeroed so that columns
    // which a view row does not supply come out empty.
    CLASSINFOSTRUCT work{};
    {
        // The inner scope ends the first request before the second is begun. Two requests are
        // needed because the item id of the access list, which the second one asks for, comes from
        // the first one's row.
        Request req(s, pRC);
        const bool fClass = usClassType == FM_CLASSTYPE_CLASS;
        const uint16_t rcLib = fClass
                                   ? LibQueryIndexClasses(req.lib(), kOneClass, lang.sz, sID, kOneKey, 0, kTextRows)
                                   : LibQueryIndexClassViews(req.lib(), kOneView, lang.sz, sID, kOneKey, 0, kTextRows);
        if (rcLib != 0)
            return req.Refused(fClass ? "LibQueryIndexClasses" : "LibQueryIndexClassViews", rcLib);
        USHORT rc = req.Submit(FM_SUBMIT_COMMIT_LAST, FM_FN_GETCLASSINFO);
        if (rc != 0)
            return req.Release(rc);
        Fill<CLASSINFOSTRUCT> f;
        f.pNext = &work;
        rc = ProcessQueryRows(kFirstReply, req.reply(), kOneRow, nullptr, nullptr,
                              fClass ? ProcessClassInfoRow : ProcessViewInfoRow, &f, pRC);
        // A query that ran well but gave no row is reported as an unknown class or view, before
        // any block is allocated.
        if (rc == 0 && f.ulKept == 0)
            rc = FM_RC_CLASS_NOT_FOUND;
        rc = req.Release(rc);
        if (rc != 0)
            return rc;
    }

    Request req(s, pRC);
    if (const uint16_t rcLib = LibQueryIndexClassViews(req.lib(), kViewAttrs, lang.sz, sID, kOneKey, 0, kTextRows);
        rcLib != 0)
        return req.Refused("LibQueryIndexClassViews", rcLib);
    // An access list of its own is named by its item; none, or the top
    // folder's id, names none.
    const bool fNoList = std::strspn(work.szACLName, " ") == std::strlen(work.szACLName);
    // Holds only for a real item id. The same flag must guard both the adding of the item query
    // and the reading of its reply, or kSecondReply would name a reply that was never asked for.
    const bool fAclItem = !fNoList && std::strcmp(work.szACLName, kTopFolder) != 0;
    if (fAclItem) {
        // Added after the attribute query, which makes its answer the second reply of the request.
        if (const uint16_t rcLib = LibQueryItemInfo(req.lib(), work.szACLName, kItemRow, kOneRow, kTextRows);
            rcLib != 0)
            return req.Refused("LibQueryItemInfo", rcLib);
    }
    USHORT rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_GETCLASSINFO);
    if (rc != 0)
        return req.Release(rc);
    Fill<CLASSATTRSTRUCT> count;
    // The counting pass needs the key as well. Without it, rows of other views would be counted or
    // the wanted ones missed, and the block would have the wrong size.
    count.lKey = usID;
    rc = ProcessQueryRowsL(kFirstReply, req.reply(), 0, nullptr, nullptr, ProcessClassAttrRow, &count, pRC);
    if (rc != 0)
        return req.Release(rc);
    // A class or view without attributes is valid; the block is then the structure alone.
    auto *pInfo = NewResult<CLASSINFOSTRUCT>(CLASSINFOSTRUCT_SIZE + size_t{CLASSATTRSTRUCT_SIZE} * count.ulKept);
    if (!pInfo)
        return req.Release(FM_RC_NO_MEMORY);
    pInfo->ulStruct = CLASSINFOSTRUCT_STRUCT;
    pInfo->usNbrAttrIds = static_cast<USHORT>(count.ulKept);
    // A class gets its own id as usIndexClass, and usViewID stays 0. A view gets both its own id
    // and the class id read from its row.
    if (usClassType == FM_CLASSTYPE_CLASS) {
        pInfo->usIndexClass = usID;
    } else {
        pInfo->usViewID = usID;
        pInfo->usIndexClass = work.usIndexClass;
    }
    std::memcpy(pInfo->szClassName, work.szClassName, sizeof pInfo->szClassName);
    std::memcpy(pInfo->szACLName, work.szACLName, sizeof pInfo->szACLName);
    std::memcpy(pInfo->szCollectionName, work.szCollectionName, sizeof pInfo->szCollectionName);
    std::memcpy(pInfo->szStoreSite, work.szStoreSite, sizeof pInfo->szStoreSite);
    pInfo->usMaxVersions = work.usMaxVersions;
    // With no attributes the pointer stays null. The fill pass below then has no target and merely
    // counts, so it cannot write behind the structure.
    if (count.ulKept != 0)
        pInfo->pClassAttrStruct =
            reinterpret_cast<CLASSATTRSTRUCT *>(reinterpret_cast<char *>(pInfo) + CLASSINFOSTRUCT_SIZE);
    Fill<CLASSATTRSTRUCT> fill;
    fill.lKey = usID;
    fill.pNext = pInfo->pClassAttrStruct;
    rc = ProcessQueryRows(kFirstReply, req.reply(), kRowsRead, nullptr, nullptr, ProcessClassAttrRow, &fill, pRC);
    // Replaces the item id copied above with the access list's name. It must run while the request
    // still holds the reply.
    if (rc == 0 && fAclItem)
        rc = ProcessQueryRows(kSecondReply, req.reply(), kOneRow, nullptr, nullptr, ProcessACLNameRow, pInfo, pRC);
    // A blank id or the top folder's id stands for no access list. It was copied along with the
    // other fields, so it is cleared here and the caller sees an empty name.
    if (fNoList || std::strcmp(pInfo->szACLName, kTopFolder) == 0)
        std::memset(pInfo->szACLName, 0, sizeof pInfo->szACLName);
    rows::Chars(s->pszDefaultLanguageCode, kLanguageChars, pInfo->achLanguageCode, sizeof pInfo->achLanguageCode);
    // Both replies have been read by now. An error from the reads or from Release makes the block
    // be dropped.
    rc = req.Release(rc);
    if (rc != 0) {
        Drop(pInfo);
        return rc;
    }
    return Hand(pRC, pInfo, 0, 0);
}

// Shared by the system attributes and the cached ones, which have the same fields in different
// records. The structure's own mark, ulStruct, is set by GetAttrInfo for all paths.
void FillAttrInfo(ATTRINFOSTRUCT &a, const char *pszName, size_t cbName, USHORT usType, LONG lMin, LONG lMax,
                  ULONG ulUserFlags, const QX3SESSION *s)
{
    rows::Chars(pszName, cbName, a.szAttributeName, sizeof a.szAttributeName);
    rows::Chars(s->pszDefaultLanguageCode, kLanguageChars, a.achLanguageCode, sizeof a.achLanguageCode);
    a.usAttrType = usType;
    a.lMin = lMin;
    a.lMax = lMax;
    DecodeAttrUserFlags(ulUserFlags, usType, &a);
}

const SystemAttr *FindSystemAttr(USHORT usId)
{
    for (const SystemAttr &a : kSystemAttrs)
        if (a.id == usId)
            return &a;
    return nullptr;
}

// The privilege string of a class or view from the cache.
USHORT CachedPrivileges(QX3SESSION *s, USHORT usClassType, USHORT usID, RCSTRUCT *pRC)
{
    // Set ahead of the lookup, so it is 1 also when the id is unknown and ulParam1 is still 0.
    pRC->usParam = 1;
    const UCHAR *pPacked = nullptr;
    if (usClassType == FM_CLASSTYPE_CLASS) {
        // A class has a privilege string of its own in the cache, so its base view is not
        // consulted.
        if (const SESSIONCLASSINFO *c = FindClassInCache(s, usID))
            pPacked = c->achClassPrivString;
    } else if (const SESSIONVIEWINFO *v = FindViewInCache(s, usID, nullptr)) {
        pPacked = v->achViewPrivString;
    }
    if (!pPacked)
        return FM_RC_CLASS_NOT_FOUND;
    auto *psz = NewResult<char>(FM_LK_PRIVSTRING_SIZE);
    if (!psz)
        return FM_RC_NO_MEMORY;
    // The cache holds the string packed. It is expanded into the same size of block that
    // ServerPrivileges fills from the row, so the caller sees one form on both paths.
    ExpandPrivString(pPacked, psz);
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(psz);
    return 0;
}

// Reads the row of one view, whose layout is that of q4, and takes only the privileges from it.
// The string is returned in a block of fixed size.
USHORT ServerPrivileges(QX3SESSION *s, USHORT usID, RCSTRUCT *pRC)
{
    const Language lang(s);
    Request req(s, pRC);
    // The other callers of LibQueryIndexClassViews pass 0 in this place. Here the privileges
    // column is wanted.
    constexpr uint32_t kWithPrivileges = 1;
    if (const uint16_t rcLib = LibQueryIndexClassViews(req.lib(), kOneView, lang.sz, static_cast<int16_t>(usID),
                                                       kOneKey, kWithPrivileges, kTextRows);
        rcLib != 0)
        return req.Refused("LibQueryIndexClassViews", rcLib);
    USHORT rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_QUERYCLASSPRIV);
    if (rc != 0)
        return req.Release(rc);
    auto *psz = NewResult<char>(FM_LK_PRIVSTRING_SIZE);
    if (!psz)
        return req.Release(FM_RC_NO_MEMORY);
    Fill<char> f;
    f.pNext = psz;
    rc = ProcessQueryRows(kFirstReply, req.reply(), kOneRow, nullptr, nullptr, ProcessClassPrivRow, &f, pRC);
    // The buffer is zeroed, so without this test an unknown id would look like an empty privilege
    // string.
    if (rc == 0 && f.ulKept == 0)
        rc = FM_RC_CLASS_NOT_FOUND;
    // The string is read: a failure to free the reply is not the caller's.
    (void)req.Release(0);
    if (rc != 0) {
        Drop(psz);
        return rc;
    }
    return Hand(pRC, psz, 0, 0);
}

} // namespace

// Each function below gets its arguments as one untyped block and casts it to its own type. The
// block and its pRC must not be null, as both are used at once. Errors are returned as codes and
// also stored in ulRC.
KQZ_BEGIN_C

KQZAPI USHORT ListClasses(void *pArgBlock)
{
    auto *d = static_cast<LISTCLASSESDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    // The cache is asked first; the library server is used only when the cache is not valid.
    // fClassOptions is passed to the cached path alone.
    if (IsClassCacheValid(s))
        return Done(pRC, BuildClassNameList(s, d->fClassOptions, pRC));
    const Language lang(s);
    return Done(pRC, KeywordList<NAMESTRUCT>(s, pRC, lang.sz, kKeywordClasses, 0, kHighestCode, FM_FN_LISTCLASSES,
                                             ProcessClassNameRow));
}

KQZAPI USHORT ListAttrs(void *pArgBlock)
{
    auto *d = static_cast<LISTATTRSDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    if (IsClassCacheValid(s))
        return Done(pRC, BuildAttrNameList(s, pRC));
    const Language lang(s);
    // The keyword rows have one layout for classes and attributes, so the class list's reader
    // serves here too. Only the keyword class and the function code differ.
    return Done(pRC, KeywordList<NAMESTRUCT>(s, pRC, lang.sz, kKeywordAttrs, 0, kHighestCode, FM_FN_LISTATTRS,
                                             ProcessClassNameRow));
}

KQZAPI USHORT ListClassViews(void *pArgBlock)
{
    auto *d = static_cast<LISTCLASSVIEWSDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    // Id 0 names no class and is answered without looking at the cache or sending a message.
    if (d->usClassId == 0)
        return Done(pRC, FM_RC_CLASS_WITHOUT_VIEW);
    if (IsClassCacheValid(s))
        return Done(pRC, BuildViewNameList(s, d->usClassId, pRC));

    const Language lang(s);
    Request req(s, pRC);
    if (const uint16_t rcLib = LibQueryIndexClasses(req.lib(), kViewsOfClass, lang.sz,
                                                    static_cast<int16_t>(d->usClassId), kOneKey, 0, kTextRows);
        rcLib != 0)
        return Done(pRC, req.Refused("LibQueryIndexClasses", rcLib));
    USHORT rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_LISTCLASSVIEWS);
    if (rc != 0)
        return Done(pRC, req.Release(rc));
    Fill<NAMESTRUCT> count;
    count.lKey = d->usClassId;
    rc = ProcessQueryRowsL(kFirstReply, req.reply(), 0, nullptr, nullptr, ProcessViewNameRow, &count, pRC);
    // Here an empty result is an error, the same code that BuildViewNameList gives for a class
    // without views, whereas KeywordList treats it as a success.
    if (rc == 0 && count.ulKept == 0)
        rc = FM_RC_CLASS_WITHOUT_VIEW;
    if (rc != 0)
        return Done(pRC, req.Release(rc));
    auto *pList = NewResult<NAMESTRUCT>(size_t{NAMESTRUCT_SIZE} * count.ulKept);
    if (!pList)
        return Done(pRC, req.Release(FM_RC_NO_MEMORY));
    Fill<NAMESTRUCT> fill;
    // The second pass starts with a fresh Fill, so the key has to be set again; otherwise the pass
    // would keep different rows from the ones counted.
    fill.lKey = d->usClassId;
    fill.pNext = pList;
    rc = ProcessQueryRows(kFirstReply, req.reply(), kRowsRead, nullptr, nullptr, ProcessViewNameRow, &fill, pRC);
    rc = req.Release(rc);
    if (rc != 0) {
        Drop(pList);
        return Done(pRC, rc);
    }
    return Done(pRC, Hand(pRC, pList, fill.ulKept, 0));
}

KQZAPI USHORT GetClassInfo(void *pArgBlock)
{
    auto *d = static_cast<GETCLASSINFODATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    USHORT rc = d->usID == 0 ? FM_RC_CLASS_NOT_FOUND : 0;
    // Tested second, so a bad type wins over a bad id: id 0 with an unknown type returns
    // FM_RC_BAD_CLASS_TYPE.
    if (d->usClassType != FM_CLASSTYPE_CLASS && d->usClassType != FM_CLASSTYPE_VIEW)
        rc = FM_RC_BAD_CLASS_TYPE;
    if (rc != 0)
        return Done(pRC, rc);
    if (IsClassCacheValid(s))
        return Done(pRC, CachedClassInfo(s, d->usClassType, d->usID, pRC));
    return Done(pRC, ServerClassInfo(s, d->usClassType, d->usID, pRC));
}

KQZAPI USHORT GetAttrInfo(void *pArgBlock)
{
    auto *d = static_cast<GETATTRINFODATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    const USHORT id = d->usAttributeId;
    ClearResults(pRC);
    if (id == 0)
        return Done(pRC, FM_RC_ATTR_NOT_FOUND);
    // Allocated before the source is chosen, so that all three branches fill the same block. They
    // only set rc, and the common end either drops the block or hands it out.
    auto *pInfo = NewResult<ATTRINFOSTRUCT>(ATTRINFOSTRUCT_SIZE);
    if (!pInfo)
        return Done(pRC, FM_RC_NO_MEMORY);
    pInfo->ulStruct = ATTRINFOSTRUCT_STRUCT;
    USHORT rc = 0;
    // Must come before the cache test: system attributes are answered from the table whether or
    // not the session has a cache, and no message is sent for them.
    if (id >= FM_FIRST_SYSTEM_ATTR) {
        if (const SystemAttr *a = FindSystemAttr(id))
            FillAttrInfo(*pInfo, a->name, FM_ATTRNAME_SIZE, a->dataType, a->min, a->max, 0, s);
        else
            rc = FM_RC_ATTR_NOT_FOUND;
    } else if (IsClassCacheValid(s)) {
        if (const ATTRDATA *a = FindAttrInCache(s, id))
            FillAttrInfo(*pInfo, a->chAttributeName, sizeof a->chAttributeName, a->usDataType, a->lMinLength,
                         a->lMaxLength, a->ulUserFlags, s);
        else
            rc = FM_RC_ATTR_NOT_FOUND;
    } else {
        const Language lang(s);
        Request req(s, pRC);
        if (const uint16_t rcLib = LibQueryClassAttrs(req.lib(), lang.sz, static_cast<int16_t>(id), kOneRow, kTextRows);
            rcLib != 0) {
            // Refused closes this path by itself, so Release is called only in the other branch.
            rc = req.Refused("LibQueryClassAttrs", rcLib);
        } else {
            rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_GETATTRINFO);
            if (rc == 0) {
                Fill<ATTRINFOSTRUCT> f;
                f.lKey = id;
                f.pNext = pInfo;
                rc = ProcessQueryRows(kFirstReply, req.reply(), kOneRow, nullptr, nullptr, ProcessAttrInfoRow, &f, pRC);
                // One row is read. If it belongs to a neighbouring id the reader has left the
                // block unfilled, and rc must say so.
                if (rc == 0 && f.ulKept == 0)
                    rc = FM_RC_ATTR_NOT_FOUND;
                rows::Chars(s->pszDefaultLanguageCode, kLanguageChars, pInfo->achLanguageCode,
                            sizeof pInfo->achLanguageCode);
            }
            // Reached after a failed Submit as well as after the read, so the request is released
            // on both.
            rc = req.Release(rc);
        }
    }
    if (rc != 0) {
        Drop(pInfo);
        return Done(pRC, rc);
    }
    return Done(pRC, Hand(pRC, pInfo, 0, 0));
}

KQZAPI USHORT QueryClassPriv(void *pArgBlock)
{
    auto *d = static_cast<QUERYCLASSPRIVDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    USHORT rc = d->usID == 0 ? FM_RC_CLASS_NOT_FOUND : 0;
    // Same order as in GetClassInfo: the type error replaces the id error when both apply.
    if (d->usClassType != FM_CLASSTYPE_CLASS && d->usClassType != FM_CLASSTYPE_VIEW)
        rc = FM_RC_BAD_CLASS_TYPE;
    if (rc != 0)
        return Done(pRC, rc);
    if (IsClassCacheValid(s))
        return Done(pRC, CachedPrivileges(s, d->usClassType, d->usID, pRC));
    // A class's base view carries the class's id: one query serves both.
    return Done(pRC, ServerPrivileges(s, d->usID, pRC));
}

KQZAPI USHORT GetIndexClassView(void *pArgBlock)
{
    auto *d = static_cast<GETINDEXCLASSVIEWDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    ClearResults(pRC);
    // The current view is kept only in the session's cache, so there is no query to fall back on.
    // A class that is not found there gives FM_RC_CLASS_NOT_CACHED.
    const SESSIONCLASSINFO *c = FindClassInCache(d->pSession, d->usClassId);
    // The index is checked against the number of views before use; this also catches a class with
    // no views, where index 0 is already out of range.
    if (!c || !c->pViewInfo || c->usCurrentViewIndex >= c->usNumViews)
        return Done(pRC, FM_RC_CLASS_NOT_CACHED);
    // A plain view id, not a block. usParam stays 0, and the caller must not pass this value to
    // ZarUdiFree.
    pRC->ulParam1 = c->pViewInfo[c->usCurrentViewIndex].usView;
    return Done(pRC, 0);
}

KQZAPI USHORT SetIndexClassView(void *pArgBlock)
{
    auto *d = static_cast<SETINDEXCLASSVIEWDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    ClearResults(pRC);
    SESSIONCLASSINFO *c = FindClassInCache(d->pSession, d->usClassId);
    if (!c)
        return Done(pRC, FM_RC_CLASS_NOT_CACHED);
    // Without view information the loop does not run, and the call ends as for a view that does
    // not belong to the class.
    for (USHORT i = 0; c->pViewInfo && i < c->usNumViews; ++i) {
        if (c->pViewInfo[i].usView == d->usClassViewId) {
            // The position is stored, not the id. With views 12, 40 and 41, choosing 41 stores 2,
            // and GetIndexClassView turns that back into 41. If no view matches, the earlier
            // choice stays.
            c->usCurrentViewIndex = i;
            return Done(pRC, 0);
        }
    }
    return Done(pRC, FM_RC_VIEW_NOT_OF_CLASS);
}

KQZAPI USHORT ListClassNames(void *pArgBlock)
{
    auto *d = static_cast<LISTCLASSNAMESDATA *>(pArgBlock);
    ClearResults(d->pRC);
    if (d->usClassId == 0)
        return Done(d->pRC, FM_RC_CLASS_NOT_FOUND);
    // Goes to the library server even when the class cache is valid, since the cached records used
    // here hold a single name per class. An unknown id yields success with count 0.
    return Done(d->pRC, QueryNLSNames(d->pSession, d->pRC, kKeywordClasses, d->usClassId, FM_FN_LISTCLASSNAMES));
}

KQZAPI USHORT ListViewNames(void *pArgBlock)
{
    auto *d = static_cast<LISTVIEWNAMESDATA *>(pArgBlock);
    ClearResults(d->pRC);
    // Id 0 has its own code here, different from the one ListClassNames and ListAttrNames return
    // for it.
    if (d->usViewId == 0)
        return Done(d->pRC, FM_RC_BAD_VIEW_ID);
    return Done(d->pRC, QueryNLSNames(d->pSession, d->pRC, kKeywordViews, d->usViewId, FM_FN_LISTVIEWNAMES));
}

KQZAPI USHORT ListAttrNames(void *pArgBlock)
{
    auto *d = static_cast<LISTATTRNAMESDATA *>(pArgBlock);
    ClearResults(d->pRC);
    // Only 0 is refused. Any other id is sent to the library server, and the table of system
    // attributes is not consulted.
    if (d->usAttributeId == 0)
        return Done(d->pRC, FM_RC_ATTR_NOT_FOUND);
    return Done(d->pRC, QueryNLSNames(d->pSession, d->pRC, kKeywordAttrs, d->usAttributeId, FM_FN_LISTATTRNAMES));
}

KQZ_END_C
