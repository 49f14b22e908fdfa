// The static-query table: for each built-in query number the description
// of its parameters and of its result columns, and the cursor function that
// binds the parameters and opens, fetches and closes. Most entries run one
// statement of the database layer (LdbStaticQueryCursor); the entries named
// in their kind do more: the limited listings, the control rows' "CURRENT"
// and open ranges, the work slips' and events' "any" values, the active
// users from the server's table, the work basket's check-out on fetch and the
// counts.
//
// What an entry keeps between its open and its fetches lives per thread: a
// child processor runs one query at a time.
#include "kqzcmn.h"
#include "kqzllcm.h"
#include "kqzlldoc.h"
#include "kqzllqry.h"
#include "lsint.h"

#include "kqz/sql.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using kqz::ls::Get16;
using kqz::ls::Get32;
using kqz::ls::Put16;
using kqz::ls::Put32;
using Info = STATICQUERY_FIELDINFO;

constexpr int16_t kTChar = 452, kTVarchar = 448, kTSmall = 500, kTInt = 496, kTStamp = 392, kTDate = 384;
constexpr uint32_t kId = 16, kPatron = 26, kStamp = 26;
constexpr int32_t kEnd = 100, kNullResult = -305;

constexpr Info Ch(int16_t n, const char *name = "")
{
    return {kTChar, n, name};
}
constexpr Info Vc(int16_t n, const char *name = "")
{
    return {kTVarchar, n, name};
}
constexpr Info Sm(const char *name = "")
{
    return {kTSmall, 2, name};
}
constexpr Info In(const char *name = "")
{
    return {kTInt, 4, name};
}
constexpr Info Ts(const char *name)
{
    return {kTStamp, 26, name};
}

// ---- column sets -------------------------------------------------------------

constexpr Info kItemCols[] = {Ch(16, "ITEMID"),  Ch(16, "CONTAINER"), Sm("SEMTYPE"),  In("ACCESSLISTCODE"),
                              In("OWNERUSERID"), Sm("INDXCLASCODE"),  Sm("SECURITY"), Ts("CREATED"),
                              Ts("CHANGED"),     Sm("WIPSTATUS"),     Ts("USERTS"),   Sm("USERFLAGS"),
                              Sm("ITEMFLAGS"),   Vc(50, "ITEMNAME")};
constexpr Info kPartCols[] = {Ch(16, "ITEMID"),   Ch(8, "REPTYPE"),    In("PARTNUM"),       In("PARTLEN"),
                              Sm("VERSIONNUM"),   Ts("CREATED"),       Ts("CHANGED"),       Sm("OBJSERVCODE"),
                              Sm("SMSCOLLCODE"),  Sm("PARTFLAGS"),     Sm("CONTENTCLASS"),  Vc(98, "PARTLOC"),
                              Sm("AFFILIATIONS"), In("PARTSEQNUMBER"), Vc(200, "PARTDESCR")};
#define KQZ_LINK_INFO                                                                                   \
    Ch(16, "PARENTITEMID"), Ch(16, "CHILDITEMID"), Ch(16, "LINKITEMID"), Sm("LINKKIND"), Ts("CHANGED"), \
        Vc(88, "PARENTLOC"), Vc(88, "CHILDLOC")
constexpr Info kLinkCols[] = {KQZ_LINK_INFO};
constexpr Info kEventCols[] = {Ts("SESSIONTS"),   Sm("EVENTCODE"),  Ts("CREATED"),      In("USERID"),
                               Ch(16, "ITEMID"),  Ch(8, "REPTYPE"), In("PARTNUM"),      Sm("VERSIONNUM"),
                               Sm("UNITOFMEASR"), In("MEASURE"),    Vc(98, "LOCATION"), Vc(220, "EVENTDATA")};
constexpr Info kOsCols[] = {
    Sm("OBJSERVCODE"), Ch(26, "OBJSERVNAME"), Ch(26, "SYSID"),   Ch(4, "TXNNAME"), Ch(8, "HLQNAME"),  In("USERID"),
    Ts("CHANGED"),     Sm("OBJSERVFLAGS"),    Ch(1, "CONNTYPE"), In("PORT"),       Ch(64, "INETADDR")};
constexpr Info kCollCols[] = {Sm("OBJSERVCODE"), Sm("SMSCOLLCODE"), In("USERID"), Ts("CHANGED"), Vc(44, "SMSCOLLNAME")};
constexpr Info kSuspCols[] = {Ch(16, "ITEMID"),     Sm("INDEXCLASSCODE"),    Sm("SUSPENSIONTYPE"),
                              Sm("RELEASETYPE"),    Sm("AWAITINGCLASSCODE"), Ch(16, "NEXTWBID"),
                              Ts("ENTEREDSUSPEND"), Ts("EXPIRES"),           Ts("CREATED")};
constexpr Info kSlipCols[] = {Ch(16, "ITEMID"), Ch(26, "USERNAME"), Ch(16, "GROUPID"), Ts("CREATED"), Ts("EXPIRES")};
constexpr Info kPrivCols[] = {Ch(26, "PRIVNAME"), Ch(254, "PRIVDESCR"), Vc(50, "PRIVILEGE")};
constexpr Info kPatronCols[] = {Ch(26, "USERNAME"),  Ch(8, "PASSWORD"),         Ch(26, "PRIVNAME"),
                                Ch(16, "ACLITEMID"), Ch(26, "USERNAME"),        Sm("SECURITY"),
                                Sm("DFLTSECR"),      Ch(26, "DFLTOBJSERVNAME"), Vc(44, "DFLTSMSCOLLNAME")};
constexpr Info kUserIdCols[] = {In("USERID"), Ch(26, "USERNAME")};
constexpr Info kAclCols[] = {In("ACCESSLISTCODE"), Sm("USERKIND"), Ch(26, "USERNAME"), Ch(26, "PRIVNAME")};
constexpr Info kNameDescCols[] = {Vc(50, "ITEMNAME"), Vc(3900, "ITEMDESCR"), In("ACCESSLISTCODE")};
constexpr Info kViewCols[] = {Sm("VIEWID"),        Sm("CLASSID"),   Vc(32, "VIEWNAME"),
                              Ch(16, "ACLITEMID"), Sm("DLLSTATUS"), Sm("VIEWFLAGS")};
constexpr Info kCountCols[] = {In("NUMITEMS")};

// ---- the entries' own columns and parameters -----------------------------------

constexpr Info kLangSmall[] = {Ch(3), Sm()};
constexpr Info kLangSmallSmall[] = {Ch(3), Sm(), Sm()};
constexpr Info kOneName[] = {Ch(26)};
constexpr Info kOneItem[] = {Ch(16)};
constexpr Info kOneItemName[] = {Vc(50)};
constexpr Info kItemIdIn[] = {Ch(16, "ITEMID")};
constexpr Info kUserNameIn[] = {Ch(26, "USERNAME")};
constexpr Info kItemNameIn[] = {Vc(50, "ITEMNAME")};

constexpr Info kAttrOut[] = {Sm("ATTRIBUTEID"), Sm("SQLTYPE"),   In("MINIMUMSIZE"),
                             In("MAXIMUMSIZE"), In("USERFLAGS"), Vc(32, "ATTRIBUTENAME")};
constexpr Info kClassOut[] = {Sm("CLASSID"),
                              Sm("PARENTCLASSID"),
                              Sm("CLASSFLAGS"),
                              Sm("DLLSTATUS"),
                              Vc(32, "CLASSNAME"),
                              Ch(16, "ACLITEMID"),
                              Ch(26, "DFLTOBJSERVNAME"),
                              Vc(44, "DFLTSMSCOLLNAME"),
                              Sm("DFLTMAXVERSIONS"),
                              Ch(26, "CREATEDBY"),
                              Ts("CREATED")};
constexpr Info kCollIn[] = {Ch(26), Vc(44)};
constexpr Info kPartKeyIn[] = {Ch(16, "ITEMID"), Ch(8, "REPTYPE"), In("PARTNUM")};
constexpr Info kPart10Out[] = {Ch(16, "ITEMID"),       Ch(8, "REPTYPE"),   In("PARTNUM"),        In("PARTLEN"),
                               Sm("VERSIONNUM"),       Ts("CREATED"),      Ts("CHANGED"),        Sm("CONTENTCLASS"),
                               Ch(8, "MGTCLASS"),      Ch(8, "STGCLASS"),  Ch(8, "DATACLASS"),   In("RETENTION"),
                               In("RETRIEVETIME"),     In("AVAILABILITY"), Sm("NUMPAGES"),       Ts("EXPIRES"),
                               Ts("LASTREF"),          Ts("LASTTRANS"),    Ch(44, "OBJECTNAME"), Ch(26, "OBJECTSERVER"),
                               Vc(44, "SMSCOLLECTION")};
constexpr Info kClassIdIn[] = {Sm("CLASSID")};
constexpr Info kIndexOut[] = {Sm("ATTRIBUTEID"), Sm("ATTRFLAGS"), Sm("INDEXFLAGS"), Vc(18, "INDEXNAME")};
constexpr Info kClassAttrOut[] = {Sm("CLASSID"),     Sm("SEQUENCENUM"), Sm("ATTRIBUTEID"),
                                  Sm("ATTRFLAGS"),   Sm("SQLTYPE"),     In("MINIMUMSIZE"),
                                  In("MAXIMUMSIZE"), In("USERFLAGS"),   Vc(32, "ATTRIBUTENAME")};
constexpr Info kViewAttrOut[] = {Sm("VIEWID"),        Sm("CLASSID"),        Sm("SEQUENCENUM"),      Sm("ATTRIBUTEID"),
                                 Sm("SQLTYPE"),       In("MINIMUMSIZE"),    In("MAXIMUMSIZE"),      In("USERFLAGS"),
                                 Sm("VIEWATTRFLAGS"), Sm("CLASSATTRFLAGS"), Vc(32, "ATTRIBUTENAME")};
constexpr Info kLangOut[] = {Ch(3, "LANGUAGECODE"), Vc(32, "LANGUAGENAME")};
constexpr Info kKeywordIn[] = {Ch(3, "MINLANGUAGECODE"), Ch(3, "MAXLANGUAGECODE"), Sm("MINKEYWORDCLASSFI"),
                               Sm("MAXKEYWORDCLASSFI"),  Sm("MINKEYWORDCODE"),     Sm("MAXKEYWORDCODE")};
constexpr Info kKeywordOut[] = {Ch(3, "LANGUAGECODE"), Sm("KEYWORDCLASSFI"), Sm("KEYWORDCODE"),
                                Vc(32, "KEYWORDSTRING")};
constexpr Info kMinItemIn[] = {Ch(16, "MINITEMID")};
constexpr Info kNextWbOut[] = {Ch(16, "ITEMID"), Ch(16, "NEXTWBID")};
constexpr Info kCntlIn[] = {Ch(16), Ch(16)};
constexpr Info kCntlOut[] = {Ch(16, "CONFIGID"),      Ch(8, "TABLEPREFIX"),
                             Ch(3, "LANGUAGECODE"),   Sm("COLUMNLIMIT"),
                             In("ROWLIMIT"),          Sm("TOMBSTONEREQ"),
                             In("CHECKOUTMIN"),       In("CHECKOUTMAX"),
                             Sm("MAXFAILEDLOGONS"),   Sm("PASSWORDDURATION"),
                             Sm("OWNERENABLED"),      Sm("PUBACCESSENABLED"),
                             Sm("ACCESSLISTCHOICE"),  Ch(16, "ACCESSLISTITEMID"),
                             Sm("SMSCHOICE"),         Sm("MAXVERSIONS"),
                             Sm("ALLOWDYNQUERY"),     Sm("DLLTHRESHOLD"),
                             Sm("QUERYTHRESHOLD"),    Sm("CHECKTESSAL"),
                             Sm("ITEMREFERENCEFLAG"), Sm("LIBCODEPAGE"),
                             In("CLIENTTIMEOUT"),     In("OBJSERVTIMEOUT"),
                             Sm("PROCESSMAX"),        In("USERID"),
                             Ts("CREATED"),           Sm("CACHETABLEFLAGS"),
                             Sm("RESTRICTLOGONS"),    In("CONTROLFLAGS")};
constexpr Info kSlipIn[] = {Ch(26), Ch(26), Ch(16), Ch(16), Ch(26), Ch(26), Ch(16), Ch(16)};
constexpr Info kEventIn[] = {Sm(), Sm(), Ch(16), Ch(16), Ch(26), Ch(26)};
constexpr Info kAclEntryOut[] = {Ch(16, "ITEMID"), In("ACCESSLISTCODE"), In("USERID"), Sm("USERKIND"), Sm("PRIVCODE")};
constexpr Info kPropOut[] = {Ch(16, "ITEMID"), Vc(32, "PROPERTY"), Ts("CHANGED"), Vc(100, "VALUE")};
constexpr Info kDescOut[] = {Ch(16, "ITEMID"), Sm("SEQNUM"), Ts("CHANGED"), Vc(3900, "ITEMDESCR")};
constexpr Info kNameOut[] = {Ch(16, "ITEMID"), In("USERID"), Ts("CHANGED"), Vc(80, "NAME"), Vc(120, "DIRECTORY")};
constexpr Info kEventCodeIn[] = {Sm(), Vc(98)};
constexpr Info kEventSumOut[] = {Sm("EVENTCODE"), Ch(26, "CREATED"), In("MEASURE"), Vc(220, "EVENTDATA"),
                                 Vc(98, "LOCATION")};
constexpr Info kLinkLabelOut[] = {Ch(16, "PARENTITEMID"), Ch(16, "CHILDITEMID"), Ch(16, "LINKITEMID"),
                                  Sm("LINKKIND"),         Ch(26, "CHANGED"),     Vc(88, "PARENTLOC"),
                                  Vc(88, "CHILDLOC"),     Sm("CHILDSEMTYPE"),    Vc(50, "CHILDLABEL")};
constexpr Info kActiveOut[] = {Ch(27, "USERNAME"), Ch(18, "WSID"), Sm("LOGONCOUNT")};
constexpr Info kWbIn[] = {Ch(16, "WBITEMID"), Sm("CHECKOUT")};
constexpr Info kWbOut[] = {Ch(16, "WORKFLOWID"),  Ch(16, "ITEMID"), Sm("BASEPRIORITY"),
                           Sm("CURRENTPRIORITY"), Ts("ENTEREDWB"),  Sm("WIPSTATUS")};
constexpr Info kSlipOut[] = {Ch(16, "WORKFLOWID"), Ch(16, "WORKBASKETID"), Sm("WORKBASKETORDER"), Sm("WIPSTATUS"),
                             Sm("WIPFLAG"),        Sm("INDEXCLASSCODE"),   Sm("BASEPRIORITY"),    Sm("CURRENTPRIORITY"),
                             Sm("ITEMSTATUS"),     Ts("ENTEREDWB"),        Ts("ENTEREDWF"),       Ts("CREATED")};
constexpr Info kParentIn[] = {Ch(16, "PARENTITEMID")};
constexpr Info kChildLinkOut[] = {Ch(16, "CHILDITEMID"), Ch(16, "LINKITEMID")};
constexpr Info kParentLinkIn[] = {Ch(16, "PARENTITEMID"), Ch(5, "LINKITEMID")};
constexpr Info kChildOut[] = {Ch(16, "CHILDITEMID")};
constexpr Info kItemNameOut[] = {Vc(50, "ITEMNAME")};
constexpr Info kWipOut[] = {Ch(16, "ITEMID"), Sm("WIPSTATUS")};
constexpr Info kPwDateOut[] = {{kTDate, 10, "PASSWDCHNGDT"}};
constexpr Info kItemAclOut[] = {Vc(50, "ITEMNAME"), Ch(16, "ITEMID"), In("ACCESSLISTCODE")};
constexpr Info kAllLinksOut[] = {Ch(16, "PARENTITEMID"), Ch(16, "CHILDITEMID"), Ch(16, "LINKITEMID")};
constexpr Info kWorkflowIn[] = {Ch(16, "WORKFLOWID")};
constexpr Info kWorkbasketIn[] = {Ch(16, "WORKBASKETID")};
constexpr Info kMaxPartOut[] = {In("MAXPART")};
constexpr Info kAffilIn[] = {Ch(16, "ITEMID"), Sm("AFFILIATIONS")};
constexpr Info kPartsOfNameOut[] = {Ch(16, "ITEMID"), In("PARTNUM"), Ch(8, "REPTYPE"), Sm("VERSIONNUM")};
constexpr Info kChildKindIn[] = {Ch(16, "CHILDITEMID"), Sm("LINKKIND")};
constexpr Info kDllStatusOut[] = {Sm("DLLSTATUS")};
constexpr Info kItemStatusOut[] = {Ch(16, "ITEMID"), Sm("ITEMSTATUS")};
constexpr Info kPropNumOut[] = {Ch(16, "ITEMID"), Sm("PROPERTY"), Ts("CHANGED"), Vc(100, "VALUE")};
constexpr Info kNextWbIn[] = {Ch(16, "NEXTWBID")};
constexpr Info kChildIn[] = {Ch(16, "CHILDITEMID")};
constexpr Info kHolderOut[] = {Ch(26, "USERNAME"), Ch(16, "ITEMID")};
constexpr Info kPrivNameIn[] = {Ch(26, "PRIVNAME")};
constexpr Info kAclCodeIn[] = {In("ACCESSLISTCODE")};
constexpr Info kAttrIdIn[] = {Sm("ATTRIBUTEID")};
constexpr Info kClassIdOut[] = {Sm("CLASSID")};
constexpr Info kContainerIn[] = {Ch(16, "CONTAINER")};
constexpr Info kChildrenOut[] = {KQZ_LINK_INFO, Sm("SEMTYPE"), Vc(50, "ITEMNAME")};
#undef KQZ_LINK_INFO
constexpr Info kAclPrivOut[] = {Ch(16, "ACCESSLISTITEMID"), Ch(26, "USERNAME"), Sm("USERKIND"), Vc(50, "PRIVILEGE")};
constexpr Info kPrivDefOut[] = {Sm("PRIVCODE"), Ch(26, "PRIVNAME"), Vc(50, "PRIVILEGE"), Ch(254, "PRIVDESCR")};
constexpr Info kUserRangeIn[] = {Ch(26, "MINUSERNAME"), Ch(26, "MAXUSERNAME")};
constexpr Info kPatronFullOut[] = {In("USERID"),
                                   Ch(26, "USERNAME"),
                                   Ch(8, "PASSWORD"),
                                   In("MANAGER"),
                                   Sm("USERPRIVCODE"),
                                   In("DFLTACCLISTCODE"),
                                   In("DFLTITEMOWNER"),
                                   Sm("SECURITY"),
                                   Sm("DFLTITEMSECURITY"),
                                   Sm("DFLTOBJSERVCODE"),
                                   Sm("DFLTCOLLCODE"),
                                   Sm("TYPEOFUSER"),
                                   {kTDate, 10, "PASSWDCHNGDT"},
                                   Sm("FAILEDLOGONS")};

// ---- the entries ------------------------------------------------------------------

enum class Kind : uint8_t {
    kPlain,       // one statement, every parameter bound in order (or as `binds` says)
    kIndexes,     // 11: the index columns of a class's table
    kLimited,     // 13, 14, 29: the rows of at most so many keys
    kControl,     // 18: "CURRENT", "@MIN" and "@MAX"
    kWorkslips,   // 19: "@MIN" for any patron, group or item
    kEvents,      // 20: "@MIN" and "@MAX" item ids
    kActiveUsers, // 31: from the active-users table
    kWorkBasket,  // 32: the work basket's items, checked out on fetch
    kCount,       // one count per fetch
};

// Count statements of the count entries: the parameter's 16 characters in, the count out.
using CountFn = int32_t (*)(LS_SESSION_DATA *, const char *, int32_t *);
int32_t SuspCount(LS_SESSION_DATA *s, const char *, int32_t *n)
{
    return LdbSelectSuspItemCount(s, n);
}
int32_t WipCount(LS_SESSION_DATA *s, const char *, int32_t *n)
{
    return LdbSelectWipStatusCount(s, n);
}

struct Entry {
    uint16_t number;
    std::span<const Info> inputs;
    std::span<const Info> outputs;
    Kind kind = Kind::kPlain;
    // The values bound, in order: a digit the parameter of that index, "L" the
    // library's language, "P" the session's patron, "A" the semantic type of
    // access-list items; null every parameter.
    const char *binds = nullptr;
    CountFn count = nullptr;
};

const Entry kEntries[] = {
    {1, kOneItemName, kItemCols},
    {2, kLangSmall, kAttrOut},
    {3, kLangSmallSmall, kClassOut, Kind::kPlain, "01"},
    {4, kLangSmallSmall, kViewCols, Kind::kPlain, "01"},
    {5, kOneName, kOsCols},
    {6, {}, kOsCols},
    {7, kCollIn, kCollCols},
    {8, kOneName, kCollCols},
    {9, {}, kCollCols},
    {10, kPartKeyIn, kPart10Out},
    {11, kClassIdIn, kIndexOut, Kind::kIndexes},
    {12, kUserNameIn, kPrivCols},
    {13, kLangSmallSmall, kClassAttrOut, Kind::kLimited, "01"},
    {14, kLangSmallSmall, kViewAttrOut, Kind::kLimited, "01"},
    {15, {}, kLangOut},
    {16, kKeywordIn, kKeywordOut},
    {17, kMinItemIn, kNextWbOut},
    {18, kCntlIn, kCntlOut, Kind::kControl},
    {19, kSlipIn, kSlipCols, Kind::kWorkslips},
    {20, kEventIn, kEventCols, Kind::kEvents},
    {21, kOneItem, kItemCols},
    {22, kOneItem, kAclEntryOut},
    {23, kOneItem, kLinkCols, Kind::kPlain, "00"},
    {24, kOneItem, kPropOut, Kind::kPlain, "L0"},
    {25, kOneItem, kDescOut},
    {26, kOneItem, kNameOut},
    {27, kOneItem, kPartCols},
    {28, kEventCodeIn, kEventSumOut},
    {29, kLangSmallSmall, kViewCols, Kind::kLimited, "01"},
    {30, kOneItemName, kLinkLabelOut},
    {31, {}, kActiveOut, Kind::kActiveUsers},
    {32, kWbIn, kWbOut, Kind::kWorkBasket, "0"},
    {35, kOneItem, kLinkCols},
    {36, kOneItem, kLinkCols},
    {37, kItemIdIn, kSlipOut},
    {38, kParentIn, kChildLinkOut},
    {39, kParentLinkIn, kChildOut},
    {40, kItemIdIn, kItemNameOut},
    {41, {}, kCountCols, Kind::kCount, nullptr, SuspCount},
    {42, kItemIdIn, kEventCols},
    {43, kItemIdIn, kWipOut},
    {44, {}, kCountCols, Kind::kCount, nullptr, WipCount},
    {45, kUserNameIn, kPwDateOut},
    {46, {}, kItemAclOut},
    {47, {}, kAllLinksOut},
    {48, kWorkflowIn, kCountCols, Kind::kCount, nullptr, LdbSelectWorkflowCount},
    {49, kWorkbasketIn, kCountCols, Kind::kCount, nullptr, LdbSelectWorkbasketCount},
    {50, kItemIdIn, kMaxPartOut, Kind::kCount, nullptr, LdbSelectMaxPartNum},
    {51, kItemIdIn, kSuspCols},
    {52, kItemIdIn, kSuspCols},
    {53, kAffilIn, kPartCols},
    {54, kItemNameIn, kPartsOfNameOut},
    {55, kChildKindIn, kLinkCols},
    {56, kClassIdIn, kDllStatusOut},
    {57, kItemIdIn, kItemStatusOut},
    {58, kItemNameIn, kPropNumOut},
    {59, kItemNameIn, kDescOut},
    {60, kItemNameIn, kLinkCols},
    {61, kItemNameIn, kItemCols},
    {62, kItemNameIn, kPartCols},
    {63, kItemNameIn, kSlipCols},
    {64, kNextWbIn, kCountCols, Kind::kCount, nullptr, LdbSelectSuspItemCountForWB},
    {65, kChildIn, kHolderOut, Kind::kPlain, "0P"},
    {66, {}, kPrivCols},
    {67, kPrivNameIn, kPrivCols},
    {68, {}, kUserIdCols},
    {69, kUserNameIn, kUserIdCols},
    {70, kUserNameIn, kUserIdCols},
    {71, kUserNameIn, kUserIdCols},
    {72, {}, kPatronCols},
    {73, kUserNameIn, kPatronCols},
    {74, {}, kNameDescCols, Kind::kPlain, "A"},
    {75, kItemNameIn, kNameDescCols, Kind::kPlain, "A0"},
    {76, {}, kAclCols},
    {77, kAclCodeIn, kAclCols},
    {78, kAttrIdIn, kClassIdOut},
    {79, kContainerIn, kItemCols},
    {80, kParentIn, kChildrenOut},
    {81, {}, kAclPrivOut},
    {82, {}, kPrivDefOut},
    {83, kUserRangeIn, kPatronFullOut},
};

const Entry *FindEntry(uint16_t n)
{
    for (const Entry &e : kEntries)
        if (e.number == n)
            return &e;
    return nullptr;
}

// ---- parameter values -------------------------------------------------------------

// A parameter's text: CHAR its characters up to a zero byte, VARCHAR the
// characters its length word counts.
std::string ParamText(const Info &info, uint16_t width, const uint8_t *value)
{
    if (!value)
        return {};
    const auto *p = reinterpret_cast<const char *>(value);
    if ((info.sSQLType & ~1) == kTVarchar) {
        const uint32_t word = width >= 2 ? Get16(value) : 0;
        const uint32_t n = word >= 2 ? std::min<uint32_t>(word, width) - 2 : 0;
        return std::string(p + 2, strnlen(p + 2, n));
    }
    return std::string(p, strnlen(p, width));
}

int32_t ParamNumber(const Info &info, uint16_t width, const uint8_t *value)
{
    if (!value)
        return 0;
    if ((info.sSQLType & ~1) == kTSmall && width >= 2)
        return static_cast<int16_t>(Get16(value));
    if ((info.sSQLType & ~1) == kTInt && width >= 4)
        return static_cast<int32_t>(Get32(value));
    return 0;
}

bool StartsAnyCase(const std::string &v, const char *prefix)
{
    const std::size_t n = std::strlen(prefix);
    if (v.size() < n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(v[i])) != prefix[i])
            return false;
    return true;
}

// The values of one open: texts kept alive for the call.
class Values {
public:
    void Text(std::string v, char kind = LDB_STATQ_CHAR)
    {
        texts_.push_back(std::make_unique<std::string>(std::move(v)));
        values_.push_back({kind, texts_.back()->c_str(), 0});
    }
    void Number(int32_t n) { values_.push_back({LDB_STATQ_NUMBER, nullptr, n}); }
    uint16_t size() const { return static_cast<uint16_t>(values_.size()); }
    const LDB_STATQ_VALUE *data() const { return values_.data(); }

private:
    std::vector<std::unique_ptr<std::string>> texts_;
    std::vector<LDB_STATQ_VALUE> values_;
};

struct Params {
    const Entry &e;
    uint16_t n;
    const uint16_t *widths;
    uint8_t *const *fields;
    bool Has(uint32_t i) const { return i < n && i < e.inputs.size() && widths && fields; }
    std::string Text(uint32_t i) const { return Has(i) ? ParamText(e.inputs[i], widths[i], fields[i]) : std::string(); }
    int32_t Number(uint32_t i) const { return Has(i) ? ParamNumber(e.inputs[i], widths[i], fields[i]) : 0; }
    // The parameter as its type binds it.
    void Bind(Values &v, uint32_t i) const
    {
        const int16_t type = i < e.inputs.size() ? static_cast<int16_t>(e.inputs[i].sSQLType & ~1) : kTChar;
        if (type == kTSmall || type == kTInt)
            v.Number(Number(i));
        else
            v.Text(Text(i), type == kTVarchar ? LDB_STATQ_VARCHAR : LDB_STATQ_CHAR);
    }
};

std::string SessionText(const char *p, std::size_t width)
{
    return kqz::ls::TextField(p, width);
}

void BindAsListed(const Params &p, LS_SESSION_DATA *s, Values &v)
{
    if (!p.e.binds) {
        for (uint32_t i = 0; i < p.e.inputs.size(); ++i)
            p.Bind(v, i);
        return;
    }
    for (const char *b = p.e.binds; *b; ++b) {
        if (*b == 'L')
            v.Text(SessionText(s->control.achLanguageCode, sizeof s->control.achLanguageCode));
        else if (*b == 'P')
            v.Text(SessionText(s->patron.szUserName, sizeof s->patron.szUserName));
        else if (*b == 'A')
            v.Number(LS_ACCESS_LIST_SEMTYPE);
        else
            p.Bind(v, static_cast<uint32_t>(*b - '0'));
    }
}

// ---- what entries keep between open and fetch -----------------------------------

struct Kept {
    int16_t variant = 0;
    // The limited entries: the limit, the keys counted, the last key.
    int32_t limit = 0, counted = 0, lastKey = 0;
    // The active users' snapshot and the next one to deliver.
    std::vector<LS_LOGGED_ON_RECORD> active;
    std::size_t next = 0;
    // The work basket's check-out wish.
    int16_t checkout = 0;
    // The index whose columns are being delivered, and the next of them.
    struct Index {
        char name[LDB_INDEX_NAME_SIZE] = {};
        char rule = 'D';
        char columns[LDB_INDEX_COLUMNS_SIZE] = {};
        std::size_t next = 0;
        bool kept = false;
    } index;
};
thread_local Kept t_kept;

int32_t Db(const Entry &e, LS_SESSION_DATA *s, uint8_t action, const Values *v, LDB_SQLDA *da)
{
    return LdbStaticQueryCursor(s, static_cast<int16_t>(e.number), t_kept.variant, action, v ? v->size() : 0,
                                v ? v->data() : nullptr, da);
}

int16_t SmallColumn(const LDB_SQLDA *da, int i)
{
    if (!da || i >= da->sqld || !da->sqlvar[i].sqldata)
        return 0;
    int16_t v;
    std::memcpy(&v, da->sqlvar[i].sqldata, sizeof v);
    return v;
}

std::string CharColumn(const LDB_SQLDA *da, int i, std::size_t width)
{
    if (!da || i >= da->sqld || !da->sqlvar[i].sqldata)
        return {};
    return std::string(static_cast<const char *>(da->sqlvar[i].sqldata), width);
}

// ---- the kinds ------------------------------------------------------------------------

int32_t OpenPlain(const Params &p, LS_SESSION_DATA *s)
{
    Values v;
    t_kept.variant = 0;
    BindAsListed(p, s, v);
    return Db(p.e, s, CURSOR_OPCODE_OPENCURSOR, &v, nullptr);
}

int32_t OpenLimited(const Params &p, LS_SESSION_DATA *s)
{
    // A count of keys, sent in a small integer: the logon's 65535 (every
    // view) reads as -1 when taken as signed, which would stop at once.
    t_kept.limit = static_cast<uint16_t>(p.Number(2));
    t_kept.counted = 0;
    t_kept.lastKey = p.e.number == 14 ? p.Number(1) : 0;
    return OpenPlain(p, s);
}

int32_t FetchLimited(const Entry &e, LS_SESSION_DATA *s, LDB_SQLDA *da)
{
    const int32_t rc = Db(e, s, CURSOR_OPCODE_FETCH, nullptr, da);
    if (rc != 0)
        return rc;
    const int32_t key = SmallColumn(da, e.number == 29 ? 1 : 0);
    if (key != t_kept.lastKey) {
        ++t_kept.counted;
        t_kept.lastKey = key;
    }
    // The starting view of 14 is not counted: it stops when the count reaches the limit.
    const bool past = e.number == 14 ? t_kept.counted >= t_kept.limit : t_kept.counted > t_kept.limit;
    return past ? kEnd : 0;
}

int32_t OpenControl(const Params &p, LS_SESSION_DATA *s)
{
    std::string low = p.Text(0), high = p.Text(1);
    if (low == "CURRENT")
        low = high = SessionText(s->control.szConfigId, sizeof s->control.szConfigId);
    Values v;
    if (StartsAnyCase(low, "@MIN") && StartsAnyCase(high, "@MAX")) {
        t_kept.variant = 1;
    } else {
        t_kept.variant = 0;
        v.Text(low);
        v.Text(high);
    }
    return Db(p.e, s, CURSOR_OPCODE_OPENCURSOR, &v, nullptr);
}

int32_t OpenWorkslips(const Params &p, LS_SESSION_DATA *s)
{
    // Patron (0), group (2) and item (6) each select unless "@MIN"; the time
    // stamps (4, 5) always do.
    constexpr uint32_t kSelecting[] = {0, 2, 6};
    int16_t variant = 0;
    for (int b = 0; b < 3; ++b)
        if (StartsAnyCase(p.Text(kSelecting[b]), "@MIN"))
            variant = static_cast<int16_t>(variant | (1 << b));
    t_kept.variant = variant;
    Values v;
    v.Text(p.Text(4));
    v.Text(p.Text(5));
    for (int b = 0; b < 3; ++b)
        if (!(variant & (1 << b)))
            v.Text(p.Text(kSelecting[b]));
    return Db(p.e, s, CURSOR_OPCODE_OPENCURSOR, &v, nullptr);
}

int32_t OpenEvents(const Params &p, LS_SESSION_DATA *s)
{
    const bool anyLow = StartsAnyCase(p.Text(2), "@MIN");
    const bool anyHigh = StartsAnyCase(p.Text(3), "@MAX");
    t_kept.variant = static_cast<int16_t>((anyLow ? 1 : 0) | (anyHigh ? 2 : 0));
    Values v;
    v.Number(p.Number(0));
    v.Number(p.Number(1));
    if (!anyLow)
        v.Text(p.Text(2));
    if (!anyHigh)
        v.Text(p.Text(3));
    v.Text(p.Text(4));
    v.Text(p.Text(5));
    return Db(p.e, s, CURSOR_OPCODE_OPENCURSOR, &v, nullptr);
}

int32_t OpenActiveUsers(LS_SESSION_DATA *s)
{
    uint32_t count = 0;
    LS_LOGGED_ON_RECORD *records = nullptr;
    const APIRET rc = kqz::ls::ListActiveWorkstations(s, &count, &records, true);
    std::unique_ptr<LS_LOGGED_ON_RECORD, decltype(&std::free)> owned(records, &std::free);
    t_kept.active.clear();
    t_kept.next = 0;
    if (rc == LS_RC_NO_GROUP_MEMORY)
        return LS_RC_NO_REPLY_BUFFER;
    if (rc != 0)
        return static_cast<int32_t>(rc);
    if (records)
        t_kept.active.assign(records, records + count);
    return 0;
}

int32_t FetchActiveUser(LDB_SQLDA *da)
{
    if (t_kept.next >= t_kept.active.size())
        return kEnd;
    const LS_LOGGED_ON_RECORD &r = t_kept.active[t_kept.next++];
    const int16_t logons = r.sLogoffMark; // the workstation's logon count, as listed
    if (da->sqld < 3 || !da->sqlvar[0].sqldata || !da->sqlvar[1].sqldata || !da->sqlvar[2].sqldata)
        return kqz::sql::kSystemError;
    std::memset(da->sqlvar[0].sqldata, 0, sizeof r.szPatron);
    std::memcpy(da->sqlvar[0].sqldata, r.szPatron, strnlen(r.szPatron, sizeof r.szPatron));
    std::memset(da->sqlvar[1].sqldata, 0, sizeof r.szWorkstation);
    std::memcpy(da->sqlvar[1].sqldata, r.szWorkstation, strnlen(r.szWorkstation, sizeof r.szWorkstation));
    std::memcpy(da->sqlvar[2].sqldata, &logons, sizeof logons);
    return 0;
}

// Whether the work basket's row is delivered, checking its item out to the
// session's patron when the open asked for it; *flags the item's
// work-in-process flags.
bool AcceptWorkItem(LS_SESSION_DATA *s, const std::string &item, int16_t *flags)
{
    int16_t status = 0;
    if (LdbSelectItemsWIPStatus(s, item.c_str(), &status) != 0 || (status & 0x20))
        return false;
    *flags = status;
    char holder[kPatron + 1] = {}, expires[kStamp + 1] = {};
    const int32_t sql = LdbSelectCheckedout2(s, item.c_str(), holder, expires);
    if (sql != 0 && sql != kqz::sql::kNotFound)
        return false;
    const bool held = sql == 0;
    const bool own = held && kqz::ls::TextField(holder, kPatron) == SessionText(s->patron.szUserName, kPatron);
    char now[kStamp + 1] = {};
    LLsCurTimeStamp(now);
    const int32_t nowTime = CmnTimestampToTime(now);
    if (held && !own && kqz::ls::doc::CheckoutHolds(CmnTimestampToTime(expires), nowTime))
        return false;
    if (t_kept.checkout != 1 || own)
        return true;
    constexpr int64_t kHoldSeconds = 360000;
    if (held && LdbDeleteCheckedoutItem(s, '0', item.c_str()) != 0)
        return false;
    char until[kStamp + 1] = {};
    CmnTimeToTimestamp(static_cast<int32_t>(std::min<int64_t>(nowTime + kHoldSeconds, INT32_MAX)), until);
    char group[kId + 1];
    std::memset(group, ' ', kId);
    group[kId] = 0;
    return LdbInsertCheckedout(s, '0', item.c_str(), s->patron.szUserName, group, until) == 0;
}

int32_t FetchWorkItem(const Entry &e, LS_SESSION_DATA *s, LDB_SQLDA *da)
{
    constexpr int kItemColumn = 1, kStatusColumn = 5;
    for (;;) {
        const int32_t rc = Db(e, s, CURSOR_OPCODE_FETCH, nullptr, da);
        if (rc != 0)
            return rc;
        int16_t flags = 0;
        if (!AcceptWorkItem(s, CharColumn(da, kItemColumn, kId), &flags))
            continue;
        std::memcpy(da->sqlvar[kStatusColumn].sqldata, &flags, sizeof flags);
        return 0;
    }
}

// One column of a class's index a fetch: the next "+" or "-" entry of the kept
// column list, the next index read when the list is used up. A column not
// named as an attribute's answers 7336, which the run skips.
int32_t FetchIndexColumn(LS_SESSION_DATA *s, LDB_SQLDA *da)
{
    Kept::Index &x = t_kept.index;
    while (!x.kept || x.columns[x.next] == 0) {
        const int32_t rc = LdbFetchClassIndex(s, 0, CURSOR_OPCODE_FETCH, x.name, &x.rule, x.columns);
        if (rc != 0)
            return rc;
        x.kept = true;
        x.next = 0;
    }
    const char sign = x.columns[x.next];
    std::size_t end = x.next + 1;
    while (x.columns[end] != 0 && x.columns[end] != '+' && x.columns[end] != '-')
        ++end;
    const std::string column(x.columns + x.next + 1, end - x.next - 1);
    x.next = end;
    unsigned attribute = 0;
    char extra = 0;
    if (std::sscanf(column.c_str(), "ATTRIBUTE%u%c", &attribute, &extra) != 1 || attribute > 32767)
        return LS_RC_QRY_SKIP_ROW;
    if (da->sqld < 4 || !da->sqlvar[0].sqldata || !da->sqlvar[1].sqldata || !da->sqlvar[2].sqldata ||
        !da->sqlvar[3].sqldata)
        return kqz::sql::kSystemError;
    const auto id = static_cast<int16_t>(attribute);
    const int16_t descending = sign == '+' ? 0 : 1, unique = x.rule == 'D' ? 0 : 1;
    std::memcpy(da->sqlvar[0].sqldata, &id, sizeof id);
    std::memcpy(da->sqlvar[1].sqldata, &descending, sizeof descending);
    std::memcpy(da->sqlvar[2].sqldata, &unique, sizeof unique);
    const auto length = static_cast<int16_t>(strnlen(x.name, sizeof x.name - 1));
    auto *name = static_cast<uint8_t *>(da->sqlvar[3].sqldata);
    std::memcpy(name, &length, sizeof length);
    std::memcpy(name + sizeof length, x.name, static_cast<std::size_t>(length));
    return 0;
}

int32_t FetchCount(const Entry &e, const Params &p, LS_SESSION_DATA *s, LDB_SQLDA *da)
{
    if (!da || da->sqld < 1 || !da->sqlvar[0].sqldata)
        return kqz::sql::kSystemError;
    // The key zero-filled to its width and terminated.
    char key[kId + 1] = {};
    const std::string v = p.Text(0);
    std::memcpy(key, v.data(), std::min<std::size_t>(v.size(), kId));
    int32_t n = 0;
    int32_t rc = e.count(s, key, &n);
    if (rc == kNullResult) {
        rc = 0;
        n = 0;
    }
    if (rc == 0)
        std::memcpy(da->sqlvar[0].sqldata, &n, sizeof n);
    return rc;
}

int32_t RunCursor(const Entry &e, LS_SESSION_DATA *s, CURSOR_OPCODE op, uint16_t n, const uint16_t *widths,
                  uint8_t *const *fields, LDB_SQLDA *da)
{
    if (op != CURSOR_OPCODE_OPENCURSOR && op != CURSOR_OPCODE_FETCH && op != CURSOR_OPCODE_CLOSECURSOR)
        return LUQ_BAD_OPCODE;
    const Params p{e, n, widths, fields};
    if (op == CURSOR_OPCODE_FETCH && !da)
        return kqz::sql::kSystemError;
    switch (e.kind) {
    case Kind::kCount: return op == CURSOR_OPCODE_FETCH ? FetchCount(e, p, s, da) : 0;
    case Kind::kActiveUsers:
        if (op == CURSOR_OPCODE_OPENCURSOR)
            return OpenActiveUsers(s);
        if (op == CURSOR_OPCODE_FETCH)
            return FetchActiveUser(da);
        t_kept.active.clear();
        return 0;
    case Kind::kIndexes:
        if (op == CURSOR_OPCODE_OPENCURSOR) {
            t_kept.index = {};
            return LdbFetchClassIndex(s, static_cast<int16_t>(p.Number(0)), CURSOR_OPCODE_OPENCURSOR, nullptr, nullptr,
                                      nullptr);
        }
        if (op == CURSOR_OPCODE_FETCH)
            return FetchIndexColumn(s, da);
        return LdbFetchClassIndex(s, 0, CURSOR_OPCODE_CLOSECURSOR, nullptr, nullptr, nullptr);
    default: break;
    }
    if (op == CURSOR_OPCODE_CLOSECURSOR)
        return Db(e, s, CURSOR_OPCODE_CLOSECURSOR, nullptr, nullptr);
    if (op == CURSOR_OPCODE_OPENCURSOR) {
        switch (e.kind) {
        case Kind::kLimited: return OpenLimited(p, s);
        case Kind::kControl: return OpenControl(p, s);
        case Kind::kWorkslips: return OpenWorkslips(p, s);
        case Kind::kEvents: return OpenEvents(p, s);
        case Kind::kWorkBasket: t_kept.checkout = static_cast<int16_t>(p.Number(1)); return OpenPlain(p, s);
        default: return OpenPlain(p, s);
        }
    }
    switch (e.kind) {
    case Kind::kLimited: return FetchLimited(e, s, da);
    case Kind::kWorkBasket: return FetchWorkItem(e, s, da);
    default: return Db(e, s, CURSOR_OPCODE_FETCH, nullptr, da);
    }
}

// ---- the functions of each number ------------------------------------------------

template <uint16_t N>
void DescribeInputs(uint16_t *count, const Info **info)
{
    const Entry *e = FindEntry(N);
    const bool any = e && !e->inputs.empty();
    if (count)
        *count = any ? static_cast<uint16_t>(e->inputs.size()) : 0;
    if (info)
        *info = any ? e->inputs.data() : nullptr;
}

template <uint16_t N>
void DescribeOutputs(uint16_t *count, const Info **info)
{
    const Entry *e = FindEntry(N);
    if (count)
        *count = e ? static_cast<uint16_t>(e->outputs.size()) : 0;
    if (info)
        *info = e ? e->outputs.data() : nullptr;
}

template <uint16_t N>
int32_t Cursor(LS_SESSION_DATA *s, CURSOR_OPCODE op, uint16_t n, const uint16_t *widths, uint8_t *const *fields,
               LDB_SQLDA *da)
{
    const Entry *e = FindEntry(N);
    return e ? RunCursor(*e, s, op, n, widths, fields, da) : LUQ_BAD_OPCODE;
}

struct Functions {
    QUERY_DESCRIBER *inputs;
    QUERY_DESCRIBER *outputs;
    QUERY_CURSOR *cursor;
};

template <std::size_t... Is>
constexpr auto MakeFunctions(std::index_sequence<Is...>)
{
    return std::array<Functions, sizeof...(Is)>{Functions{&DescribeInputs<Is>, &DescribeOutputs<Is>, &Cursor<Is>}...};
}
constexpr auto kFunctions = MakeFunctions(std::make_index_sequence<LS_QRY_LAST_STATIC + 1>());

} // namespace

extern "C" {

KQZAPI APIRET LLsGetStaticQuery(uint16_t usQuery, QUERY_DESCRIBER **ppInputs, QUERY_DESCRIBER **ppOutputs,
                                QUERY_CURSOR **ppCursor)
{
    const Entry *e = usQuery <= LS_QRY_LAST_STATIC ? FindEntry(usQuery) : nullptr;
    if (!e)
        return LS_RC_QRY_NO_QUERY;
    const Functions &f = kFunctions[usQuery];
    if (ppInputs)
        *ppInputs = e->inputs.empty() ? nullptr : f.inputs;
    if (ppOutputs)
        *ppOutputs = f.outputs;
    if (ppCursor)
        *ppCursor = f.cursor;
    return 0;
}

} // extern "C"
