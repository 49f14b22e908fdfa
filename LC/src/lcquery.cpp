// Query orders: the statistics query (one of the library server's numbered
// queries with its host values), the dynamic query (an SQL select), and the
// query operations built on them.
#include "lcordint.h"

#include <deque>
#include <string>
#include <vector>

using namespace kqz::lc;
using namespace kqz::lc::ord;

namespace {

constexpr const char *kNoText = "";
// kManyRows is the limit where the caller has no row limit to give; kLanguageRows does the same
// for the two language queries, 15 and 16.
constexpr uint32_t kManyRows = 1000000, kLanguageRows = 1000;
constexpr int32_t kFixedChar = 452, kVarChar = 448, kLong = 496, kShort = 500;

// Host values of one query; the texts and numbers live as long as the list.
class HostValues {
public:
    // The length goes into sLength as given and is not compared with the text, so a caller that
    // passes a fixed length has to check the text first. A null text is replaced by kNoText,
    // because a std::string cannot be built from a null pointer.
    void Char(int32_t type, const char *text, int16_t length)
    {
        ATTRVALUELIST v{};
        v.lAttrType = type;
        v.sLength = length;
        texts_.emplace_back(text ? text : kNoText);
        v.value.pszValue = texts_.back().c_str();
        values_.push_back(v);
    }
    // A text of its own length.
    void Text(const char *text) { Char(kFixedChar, text, -1); }
    void Short(int16_t n) { Number(kShort, 2, n); }
    // The second argument of Number is the byte size stored in sLength: 2 for a short, 4 for a
    // long.
    void Long(int32_t n) { Number(kLong, 4, n); }
    // A range of one column: the value as both bounds, else the open ends.
    void Range(const char *text, const char *low = kRangeLow, const char *high = kRangeHigh)
    {
        // Adds two host values in every case. "X" gives the bounds "X" and "X"; null or an empty
        // text gives low and high, so one numbered query serves both the exact and the open
        // search.
        const bool given = text && *text;
        Text(given ? text : low);
        Text(given ? text : high);
    }
    uint16_t Count() const { return static_cast<uint16_t>(values_.size()); }
    // The pointer holds only until the next value is added, since the vector may then move its
    // entries.
    const ATTRVALUELIST *Data() const { return values_.empty() ? nullptr : values_.data(); }

private:
    void Number(int32_t type, int16_t length, int32_t n)
    {
        ATTRVALUELIST v{};
        v.lAttrType = type;
        v.sLength = length;
        // Only the member that belongs to the type is set. A short reached this method through an
        // int16_t, so the cast back loses nothing.
        if (type == kShort)
            v.value.sValue = static_cast<int16_t>(n);
        else
            v.value.lValue = n;
        values_.push_back(v);
    }
    std::vector<ATTRVALUELIST> values_;
    // A deque, because adding at its end leaves the strings already in it where they are. In a
    // vector a growing list would move them, and the pszValue pointers in values_ would dangle.
    // For the same reason the list is handed on by reference: the values of a copy would still
    // point into the texts of the original.
    std::deque<std::string> texts_;
};

// The common way from the query operations to LibStatQuery. Left out, the last argument is an
// empty list, which arrives as a count of 0 and a null pointer.
uint16_t Query(LIBSESSION *s, uint16_t number, uint32_t maxRows, uint32_t fDec, uint32_t fFlag2,
               const HostValues &v = HostValues())
{
    return LibStatQuery(s, number, maxRows, fDec, fFlag2, v.Count(), v.Data());
}

bool Language(const char *l)
{
    return l && *l;
}

// A time stamp that is either not given or exactly 26 characters.
bool StampUsable(const char *t)
{
    // Looking one character past the limit tells a longer text from an exact one without reading
    // all of it: 30 characters count as 27 and are refused. An absent stamp passes because
    // TimeRange fills it in.
    return !t || !*t || strnlen(t, kStampLength + 1) == kStampLength;
}

// A time range with one end given takes the widest value for the other.
void TimeRange(HostValues &v, const char *from, const char *to)
{
    // Both stamps go out with the fixed length kStampLength, so callers run StampUsable on them
    // first. With only a start given, the range runs from it to kLatestStamp; with neither, it
    // covers everything between the two constants.
    const bool f = from && *from, t = to && *to;
    v.Char(kFixedChar, f ? from : kEarliestStamp, static_cast<int16_t>(kStampLength));
    v.Char(kFixedChar, t ? to : kLatestStamp, static_cast<int16_t>(kStampLength));
}

// "A AND B" of the conditions given.
void And(std::string &where, const std::string &condition)
{
    where += where.empty() ? " WHERE " : " AND ";
    where += condition;
}

// Takes the arguments in the order of Query, while LibDynQuery wants the row limit before the
// text. The length of the finished select is checked there.
uint16_t Dynamic(LIBSESSION *s, const std::string &select, uint32_t maxRows, uint32_t fDec)
{
    return LibDynQuery(s, maxRows, select.c_str(), fDec);
}

} // namespace

extern "C" {

// The numbered queries of this file all come through here, so the checks below also cover the
// operations that do not check the session or the row limit themselves.
KQZAPI uint16_t LibStatQuery(PLIBSESSION session, uint16_t usQueryNumber, uint32_t ulMaxRows, uint32_t fDecimalsAsText,
                             uint32_t fFlag2, uint16_t usNumValues, const ATTRVALUELIST *values)
{
    KQZ_CHECK(LibValidateSession(session));
    if (usQueryNumber == 0)
        return LCERR_BAD_QUERY_NUMBER;
    // Tested before the limit is replaced below, so a limit of 0 is refused for the one-row
    // queries too.
    if (ulMaxRows == 0)
        return LCERR_BAD_ROW_LIMIT;
    // These queries answer one row.
    switch (usQueryNumber) {
    // For these numbers the caller's limit is overridden: query 49 asked for with 500 rows is sent
    // with 1.
    case 41:
    case 44:
    case 48:
    case 49:
    case 50:
    case 64: ulMaxRows = 1; break;
    default: break;
    }
    // The order is given the entries of this vector, not the caller's array, and the vector has to
    // live until ProcessOrderArgs returns. With no entries a plain null is passed.
    std::vector<ATTRVALUELIST> checked;
    KQZ_CHECK(LibValidateAttrList(Order(OrderCode::kStaticQuery), usNumValues, values, checked));
    return ProcessOrderArgs(session, Order(OrderCode::kStaticQuery), ulMaxRows, kNoText, 0, kNoText,
                            YesNo(fDecimalsAsText), YesNo(fFlag2), usQueryNumber, usNumValues,
                            static_cast<const ATTRVALUELIST *>(checked.empty() ? nullptr : checked.data()));
}

// The select text goes on as it is; callers that put values into it must have made them SQL
// literals already. The row limit is passed on unchanged, whereas LibStatQuery refuses 0.
KQZAPI uint16_t LibDynQuery(PLIBSESSION session, uint32_t ulMaxRows, const char *pszSelect, uint32_t fDecimalsAsText)
{
    KQZ_CHECK(LibValidateSession(session));
    if (!pszSelect)
        return LCERR_INVALID_PARM2;
    // strnlen stops one character past the limit, so a very long text is not scanned to its end,
    // and a text of exactly LIB_MAX_SELECT_TEXT characters is still accepted.
    if (strnlen(pszSelect, LIB_MAX_SELECT_TEXT + 1) > LIB_MAX_SELECT_TEXT)
        return LCERR_SELECT_TOO_LONG;
    return ProcessOrderArgs(session, Order(OrderCode::kDynamicQuery), ulMaxRows, kNoText, 0, kNoText,
                            YesNo(fDecimalsAsText), pszSelect);
}

// The session is checked in LibStatQuery; collecting the host values before that does not touch
// it. A usMaxRows of 0 is refused there as well.
KQZAPI uint16_t LibQueryClassAttrs(PLIBSESSION session, const char *language, int16_t sClassID, uint16_t usMaxRows,
                                   uint32_t fDec)
{
    HostValues v;
    v.Char(kFixedChar, language, static_cast<int16_t>(kLanguageLength));
    v.Short(sClassID);
    return Query(session, 2, usMaxRows, fDec, 0, v);
}

KQZAPI uint16_t LibQueryIndexClasses(PLIBSESSION session, uint16_t usKind, const char *language, int16_t sV1,
                                     int16_t sV2, uint32_t fFlag2, uint32_t fDec)
{
    KQZ_CHECK(LibValidateSession(session));
    // The range test has to come first, because the choice of the query number below treats
    // whatever is neither 7 nor 8 as 9.
    if (usKind < 7 || usKind > 9)
        return LCERR_BAD_SEARCH_KIND;
    if (!Language(language))
        return LCERR_NO_LANGUAGE;
    HostValues v;
    v.Char(kFixedChar, language, static_cast<int16_t>(kLanguageLength));
    v.Short(sV1);
    v.Short(sV2);
    // The kinds 7, 8 and 9 become the queries 3, 13 and 29, which take the same three host values.
    const uint16_t number = usKind == 7 ? 3 : usKind == 8 ? 13 : 29;
    // For kind 7 sV2 is the row limit as well as a host value: 20 asks for 20 rows. A negative sV2
    // becomes 0, which LibStatQuery refuses with LCERR_BAD_ROW_LIMIT; cast directly, -1 would have
    // become 4294967295 rows.
    const uint32_t rows = usKind == 7 ? static_cast<uint32_t>(sV2 < 0 ? 0 : sV2) : kManyRows;
    return Query(session, number, rows, fDec, fFlag2, v);
}

// Works like LibQueryIndexClasses, with two kinds: 5 sends query 4 and takes sV2 as its row limit,
// 6 sends query 14 with kManyRows.
KQZAPI uint16_t LibQueryIndexClassViews(PLIBSESSION session, uint16_t usKind, const char *language, int16_t sV1,
                                        int16_t sV2, uint32_t fFlag2, uint32_t fDec)
{
    KQZ_CHECK(LibValidateSession(session));
    if (usKind != 5 && usKind != 6)
        return LCERR_BAD_SEARCH_KIND;
    if (!Language(language))
        return LCERR_NO_LANGUAGE;
    HostValues v;
    v.Char(kFixedChar, language, static_cast<int16_t>(kLanguageLength));
    v.Short(sV1);
    v.Short(sV2);
    const uint32_t rows = usKind == 5 ? static_cast<uint32_t>(sV2 < 0 ? 0 : sV2) : kManyRows;
    return Query(session, usKind == 5 ? 4 : 14, rows, fDec, fFlag2, v);
}

KQZAPI uint16_t LibQueryIndexesOnIndexClass(PLIBSESSION session, int16_t sClassID, uint16_t usMaxRows, uint32_t fDec)
{
    KQZ_CHECK(LibValidateSession(session));
    HostValues v;
    v.Short(sClassID);
    return Query(session, 11, usMaxRows, fDec, 0, v);
}

// The name decides the query, not just a value in it: with a name query 5 is sent with one host
// value, without one query 6 is sent with none.
KQZAPI uint16_t LibQueryObjectServers(PLIBSESSION session, const char *name, uint16_t usMaxRows, uint32_t fDec)
{
    HostValues v;
    if (name && *name) {
        v.Char(kFixedChar, name, static_cast<int16_t>(kNameLength));
        return Query(session, 5, usMaxRows, fDec, 0, v);
    }
    return Query(session, 6, usMaxRows, fDec, 0);
}

// Each name given narrows the search by choosing another query: none sends 9, the first alone 8,
// both 7. A name2 without a name is not looked at.
KQZAPI uint16_t LibQuerySMSCollections(PLIBSESSION session, const char *name, const char *name2, uint16_t usMaxRows,
                                       uint32_t fDec)
{
    HostValues v;
    if (!name || !*name)
        return Query(session, 9, usMaxRows, fDec, 0);
    v.Char(kFixedChar, name, static_cast<int16_t>(kNameLength));
    if (!name2 || !*name2)
        return Query(session, 8, usMaxRows, fDec, 0, v);
    v.Char(kVarChar, name2, 44);
    return Query(session, 7, usMaxRows, fDec, 0, v);
}

KQZAPI uint16_t LibQueryPartObjectInfo(PLIBSESSION session, const char *itemId, char *repType, uint32_t ulPartNumber,
                                       uint32_t fDec)
{
    KQZ_CHECK(LibValidateSession(session));
    // Comes before the values are collected, because the check gets repType as writable memory.
    // Char copies the text afterwards, so the query carries what the check left in the buffer.
    KQZ_CHECK(LibCheckItemIDAndRepType(itemId, repType));
    HostValues v;
    v.Char(kFixedChar, itemId, static_cast<int16_t>(kItemIdLength));
    v.Char(kFixedChar, repType, static_cast<int16_t>(kRepTypeLength));
    v.Long(static_cast<int32_t>(ulPartNumber));
    // The item id, the type and the part number together are the key, and one row is asked for.
    return Query(session, 10, 1, fDec, 0, v);
}

// The caller's limit is 16 bits wide, so at most 65535 rows can be asked for; 0 ends in
// LCERR_BAD_ROW_LIMIT.
KQZAPI uint16_t LibQueryWBItems(PLIBSESSION session, const char *workbasketId, uint16_t usMaxRows, int16_t sValue,
                                uint32_t fDec)
{
    KQZ_CHECK(LibValidateSession(session));
    HostValues v;
    v.Char(kFixedChar, workbasketId, static_cast<int16_t>(kItemIdLength));
    v.Short(sValue);
    return Query(session, 32, usMaxRows, fDec, 0, v);
}

KQZAPI uint16_t LibQueryNLSLanguages(PLIBSESSION session, uint32_t fDec)
{
    KQZ_CHECK(LibValidateSession(session));
    return Query(session, 15, kLanguageRows, fDec, 0);
}

// Query 16 takes three ranges, each as a lower and an upper bound, so the six host values must be
// added in this order.
KQZAPI uint16_t LibQueryNLSKeywords(PLIBSESSION session, const char *language, int16_t sFrom, int16_t sV2, int16_t sTo,
                                    uint32_t fDec)
{
    KQZ_CHECK(LibValidateSession(session));
    if (!Language(language))
        return LCERR_NO_LANGUAGE;
    HostValues v;
    // "ALL" asks for every language.
    const bool all = std::strncmp(language, "ALL", kLanguageLength) == 0;
    // One language is both bounds of its range, while "ALL" spreads the range from "AAA" to "ZZZ".
    v.Char(kFixedChar, all ? "AAA" : language, static_cast<int16_t>(kLanguageLength));
    v.Char(kFixedChar, all ? "ZZZ" : language, static_cast<int16_t>(kLanguageLength));
    v.Short(sFrom);
    // An sFrom of 7 searches 7 to 7; 0 searches from 0 to kHighestShort.
    v.Short(sFrom != 0 ? sFrom : kHighestShort);
    v.Short(sV2);
    // sTo is the upper end for sV2, and a negative one leaves the range open: sV2 10 with sTo -1
    // searches from 10 to kHighestShort.
    v.Short(sTo < 0 ? kHighestShort : sTo);
    return Query(session, 16, kLanguageRows, fDec, 0, v);
}

KQZAPI uint16_t LibQueryItemInfo(PLIBSESSION session, const char *itemId, uint16_t usKind, uint32_t ulMaxRows,
                                 uint32_t fDec)
{
    KQZ_CHECK(LibValidateSession(session));
    // The id must have exactly kItemIdLength characters: a longer one counts as one more than that
    // and is refused like a shorter one. It is sent below with that fixed length.
    if (!itemId || strnlen(itemId, kItemIdLength + 1) != kItemIdLength)
        return LCERR_INVALID_PARM1;
    if (usKind > 8)
        return LCERR_INVALID_PARM2;
    HostValues v;
    v.Char(kFixedChar, itemId, static_cast<int16_t>(kItemIdLength));
    // The kinds 0 to 6 map to the queries 21 to 27 in order; 7 and 8 lie outside that run and
    // become 35 and 36. A new kind needs both the limit above and this line changed.
    const uint16_t number = usKind <= 6 ? 21 + usKind : usKind == 7 ? 35 : 36;
    // A limit of 0 means one row here; passed on as 0 it would be refused by LibStatQuery.
    return Query(session, number, ulMaxRows ? ulMaxRows : 1, fDec, 0, v);
}

// fGiven says whose privileges are asked for: the named patron's, or, when it is 0, those of the
// session's own patron, and then the patron argument is not looked at. One row is asked for, with
// decimals as text.
KQZAPI uint16_t LibQueryPatronPrivs(PLIBSESSION session, uint32_t fGiven, const char *patron)
{
    KQZ_CHECK(LibValidateSession(session));
    if (fGiven && !Within(patron, kNameLength))
        return LCERR_INVALID_PARM2;
    HostValues v;
    v.Text(fGiven ? patron : SessionPatron(session));
    return Query(session, 12, 1, 1, 0, v);
}

KQZAPI uint16_t LibQueryControlInfo(PLIBSESSION session, const char *configId, uint32_t ulMaxRows, uint32_t fDec)
{
    KQZ_CHECK(LibValidateSession(session));
    if (!Within(configId, kItemIdLength))
        return LCERR_INVALID_PARM1;
    HostValues v;
    // Range makes two host values of the one id. An empty id therefore asks for all entries
    // between the low and the high bound.
    v.Range(configId);
    return Query(session, 18, ulMaxRows ? ulMaxRows : 1, fDec, 0, v);
}

KQZAPI uint16_t LibQueryEventInfo(PLIBSESSION session, int16_t sEventKind, const char *itemId, const char *fromTime,
                                  const char *toTime, uint32_t ulMaxRows, uint32_t fDec)
{
    KQZ_CHECK(LibValidateSession(session));
    // An id that is null or empty is accepted and opens the item range below; one that is given
    // must have the full length.
    if (itemId && *itemId && strnlen(itemId, kItemIdLength + 1) != kItemIdLength)
        return LCERR_INVALID_PARM2;
    if (!StampUsable(fromTime))
        return LCERR_INVALID_PARM3;
    if (!StampUsable(toTime))
        return LCERR_INVALID_PARM4;
    HostValues v;
    v.Short(sEventKind != 0 ? sEventKind : int16_t{0});
    // Together with the line above this is the range of the event kind: 12 gives 12 to 12, and 0
    // gives 0 to kHighestShort. The query gets six values in a fixed order: kind, item and time,
    // each as a low and a high bound.
    v.Short(sEventKind != 0 ? sEventKind : kHighestShort);
    v.Range(itemId);
    TimeRange(v, fromTime, toTime);
    return Query(session, 20, ulMaxRows ? ulMaxRows : 1, fDec, 0, v);
}

KQZAPI uint16_t LibQueryCheckedoutInfo(PLIBSESSION session, const char *itemId, const char *patron, const char *groupId,
                                       const char *fromTime, const char *toTime, uint32_t ulMaxRows, uint32_t fDec)
{
    KQZ_CHECK(LibValidateSession(session));
    if (!Within(patron, kNameLength))
        return LCERR_INVALID_PARM1;
    if (!Within(groupId, kItemIdLength))
        return LCERR_INVALID_PARM2;
    if (!StampUsable(fromTime))
        return LCERR_INVALID_PARM3;
    if (!StampUsable(toTime))
        return LCERR_INVALID_PARM4;
    if (!Within(itemId, kItemIdLength))
        return LCERR_INVALID_PARM2;
    HostValues v;
    // Eight values go out, a low and a high bound each for patron, group, time and item. Their
    // order is fixed by the query, and exchanging two lines would compare the values with the
    // wrong columns without any error here.
    v.Range(patron);
    v.Range(groupId);
    TimeRange(v, fromTime, toTime);
    v.Range(itemId);
    return Query(session, 19, ulMaxRows ? ulMaxRows : 1, fDec, 0, v);
}

// Builds a select instead of using a numbered query, so a filter that is not given adds no
// condition; with no filter at all the whole table is selected, up to the row limit.
KQZAPI uint16_t LibQueryEvents(PLIBSESSION session, const char *itemId, const void *reserved1, const void *reserved2,
                               const char *fromTime, const char *toTime, uint32_t ulMaxRows, uint32_t fDec)
{
    (void)reserved1;
    (void)reserved2;
    KQZ_CHECK(LibValidateSession(session));
    std::string where;
    if (itemId && *itemId)
        And(where, "ITEMID = " + SqlLiteral(itemId, kItemIdLength));
    // The time condition needs both ends. A single one is ignored here, while LibQueryEventInfo
    // completes the range with the widest value.
    if (fromTime && *fromTime && toTime && *toTime)
        And(where,
            "CREATED BETWEEN " + SqlLiteral(fromTime, kStampLength) + " AND " + SqlLiteral(toTime, kStampLength));
    return Dynamic(session, "SELECT * FROM QDTEVENTS" + where, ulMaxRows, fDec);
}

// The three filters are independent, and And joins those that are given. A group and an expiry
// range, for example, give " WHERE GROUPID = ... AND EXPIRES BETWEEN ... AND ...".
KQZAPI uint16_t LibQueryCheckedoutItems(PLIBSESSION session, const char *groupId, const char *createdFrom,
                                        const char *createdTo, const char *expiresFrom, const char *expiresTo,
                                        uint32_t ulMaxRows, uint32_t fDec)
{
    KQZ_CHECK(LibValidateSession(session));
    std::string where;
    if (groupId && *groupId)
        And(where, "GROUPID = " + SqlLiteral(groupId, kItemIdLength));
    if (createdFrom && *createdFrom && createdTo && *createdTo)
        And(where,
            "CREATED BETWEEN " + SqlLiteral(createdFrom, kStampLength) + " AND " + SqlLiteral(createdTo, kStampLength));
    if (expiresFrom && *expiresFrom && expiresTo && *expiresTo)
        And(where,
            "EXPIRES BETWEEN " + SqlLiteral(expiresFrom, kStampLength) + " AND " + SqlLiteral(expiresTo, kStampLength));
    return Dynamic(session, "SELECT * FROM QDTCHECKEDOUT" + where, ulMaxRows, fDec);
}

KQZAPI uint16_t LibQueryUsers(PLIBSESSION session, uint16_t usKind, const char *userName, uint32_t ulMaxRows,
                              uint32_t fDec)
{
    KQZ_CHECK(LibValidateSession(session));
    if (usKind < 1 || usKind > 6)
        return LCERR_INVALID_PARM1;
    // Only the kinds 1 to 3 put the name into the select; 4 to 6 do not look at it, so null is
    // fine there.
    if (usKind <= 3 && !GivenWithin(userName, kNameLength))
        return LCERR_INVALID_PARM2;
    std::string select;
    if (usKind <= 3) {
        // The name enters the select only as this literal, which is used up to twice below.
        const std::string name = SqlLiteral(userName, kNameLength);
        // The groups of a user: the patron rows named as its groups.
        const std::string groups = "USERID IN (SELECT GROUPID FROM QDTPATRONGROUP WHERE USERID = "
                                   "(SELECT USERID FROM QDTPATRONS WHERE USERNAME = " +
                                   name + "))";
        // Kind 1 selects the user's own row, kind 2 that row and the rows of its groups, and kind
        // 3 the groups alone. The innermost select turns the name into one USERID, the next
        // collects the GROUPIDs of that user, and the outer one fetches their rows. The comparison
        // with "=" needs the name to belong to a single USERID.
        if (usKind == 1)
            select = "SELECT * FROM QDTPATRONS WHERE USERNAME = " + name;
        else if (usKind == 2)
            select = "SELECT * FROM QDTPATRONS WHERE USERNAME = " + name + " OR " + groups;
        else
            select = "SELECT * FROM QDTPATRONS WHERE " + groups;
    } else if (usKind == 4) {
        select = "SELECT * FROM QDTPATRONS WHERE TYPEOFUSER = 'P'";
    } else if (usKind == 5) {
        select = "SELECT * FROM QDTPATRONS WHERE TYPEOFUSER = 'G'";
    } else {
        // Kind 6 has no condition and selects patrons and groups alike.
        select = "SELECT * FROM QDTPATRONS ";
    }
    return Dynamic(session, select, ulMaxRows, fDec);
}

KQZAPI uint16_t LibQueryPartVersions(PLIBSESSION session)
{
    (void)session;
    return 0;
}

KQZAPI uint16_t LibQueryPartCopies(PLIBSESSION session)
{
    (void)session;
    return 0;
}

} // extern "C"
