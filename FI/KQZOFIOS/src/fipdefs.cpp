// The catalogue definitions: attributes, index classes, views and the
// database indexes of an index class, and the state of an index class's
// generated module.
//
// Each call checks the caller's definition, shapes the define orders the
// library client sends and submits them, one request after another. The
// session's catalogue caches are left as they are: a definition made here is
// seen by the cache-served lookups of a session logged on after it.
#include "fipint.h"
#include "fiprows.h"
#include "fiptrans.h"
#include "kqzfmcore.h"
#include "kqzfmdefs.h"
#include "kqzfmlookupops.h"
#include "kqzfmreply.h"
#include "kqzfmrequest.h"
#include "kqzfmutil.h"

#include "kqzlcord.h"
#include "kqzllrs.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

namespace rows = kqz::fi::rows;
using kqz::fip::kListRows;
using kqz::fip::kReplyFirst;
using kqz::fip::kRowsAsText;
using kqz::fm::Request;

// Actions of the define orders.
constexpr uint16_t kCreate = 1;
constexpr uint16_t kChange = 2;
constexpr uint16_t kDelete = 3;

// Keyword classes of the national-language names.
constexpr int16_t kKeywordAttr = 1;
// Renaming an index class writes the new name under both the class keyword and the view keyword,
// because the class's base view shares its id and its name.
constexpr int16_t kKeywordClass = 2;
constexpr int16_t kKeywordView = 3;

// Definition kinds of CheckClassDefinition.
constexpr USHORT kKindClass = 1;
// The kind decides which flag of an attribute entry counts: the required flag for a class, the
// access value for a view.
constexpr USHORT kKindView = 2;

// Statistics queries read here.
constexpr uint16_t kQueryModuleStatus = 56;
constexpr uint16_t kQueryClassesOfAttr = 78;
// The type code and byte length that SmallIntValue stamps on an id parameter. The length is that
// of the int16_t member the id is stored in.
constexpr int32_t kSqlSmallInt = 500;
constexpr int16_t kSmallIntLength = 2;

// The access list of a new index class's definition block.
constexpr const char *kAllPrivilegesAcl = "ALLPRIVILEGESACL";

// Attribute data types.
constexpr USHORT kTypeVarChar = FM_ATTR_VARCHAR, kTypeChar = FM_ATTR_CHAR, kTypeSmallInt = FM_ATTR_SMALLINT,
                 kTypeInteger = FM_ATTR_INTEGER, kTypeFloat = FM_ATTR_FLOAT, kTypeDecimal = FM_ATTR_DECIMAL,
                 kTypeDate = FM_ATTR_DATE, kTypeTime = FM_ATTR_TIME, kTypeTimestamp = FM_ATTR_TIMESTAMP;
// A decimal's precision and scale stay below this.
constexpr LONG kDecimalDigitsLimit = 32;

// The user-flag word of an attribute: the type flag's value, then the
// bidirectional options.
constexpr ULONG kTypeFlagValues[][2] = {{1, 512}, {2, 1024}, {4, 2048}, {8, 4096}, {16, 8192}};
// These bits add up to 239 at most, below 512, the smallest type flag value. DefineAttr relies on
// that when it adds the two parts into one word without either disturbing the other.
constexpr ULONG kStyleBidirectional = 1, kStyleHorizontal = 2, kStyleVertical = 4, kStyleMode = 8, kStyleShaping = 32,
                kStyleSwapping = 64, kStyleNumericDefault = 128;
// Mode 1 is the one that sets a style bit. Mode 2 passes the check as the highest value accepted,
// but leaves no mark in the style word.
constexpr USHORT kBidiModeNumbered = 1, kBidiModeLast = 2;

// View access of an attribute, and the view-attribute flags they are sent as.
constexpr ULONG kAccessRead = 2, kAccessUpdate = 4, kAccessBoth = 6;
// These travel in the same sFlag field as the class flags below, with other meanings: 1 is read
// access in a view's entry but "optional" in a class's entry. A list built for one kind must
// therefore not be sent for the other.
constexpr int16_t kViewFlagRead = 1, kViewFlagUpdate = 2, kViewFlagBoth = 3;
// A class attribute's flag: optional or required.
constexpr int16_t kClassFlagOptional = 1, kClassFlagRequired = 0;

// The index rows of query 11 in text form.
namespace q11 {
// Each offset is the one before it plus the width of a small number in text form, so the order of
// these constants is the column order of the row. A new column has to be inserted in the chain,
// not appended.
constexpr size_t kAttrId = 0;
constexpr size_t kAttrFlags = kAttrId + rows::kSmall;
constexpr size_t kIndexFlags = kAttrFlags + rows::kSmall;
constexpr size_t kIndexName = kIndexFlags + rows::kSmall;
constexpr size_t kIndexNameSlot = 18;
} // namespace q11
// Values as they stand in the rows. They are kept apart from the FM_ constants handed to the
// caller, and ProcessClassIndexRow translates between the two.
constexpr long kRowUnique = 1;
constexpr long kRowAscending = 0;
constexpr int16_t kSentAscending = 0, kSentDescending = 1;

// Runs first in each entry point, so that a call which fails early leaves zeros in the result
// fields instead of values from an earlier call. The return code is not touched here; Done sets
// it.
void ClearResults(RCSTRUCT *pRC)
{
    pRC->usParam = 0;
    pRC->ulParam1 = 0;
    pRC->ulParam2 = 0;
}

// Stores the code in the caller's record and returns the same code, so the record and the function
// result cannot differ. The entry points below leave through it.
USHORT Done(RCSTRUCT *pRC, USHORT rc)
{
    pRC->ulRC = rc;
    return rc;
}

// Frees a result block that will not reach the caller. The memory is freed only if
// FmTakeResultBlock answers nonzero for it, and a null pointer is accepted, so callers need not
// test whether the allocation took place.
void Drop(void *p)
{
    if (p && FmTakeResultBlock(p))
        std::free(p);
}

// A record's language code, NUL-terminated whatever the caller left in it.
struct Language {
    explicit Language(const char *pCode) { rows::Chars(pCode, FM_LK_LANGUAGE_SIZE - 1, sz, sizeof sz); }
    char sz[FM_LK_LANGUAGE_SIZE];
};

// A record's name, NUL-terminated within its field.
template <size_t N>
struct Name {
    // N is deduced from the array passed in, so the copy has the width of the caller's field and
    // at most N - 1 characters are taken, which leaves room for the terminator. A plain char
    // pointer does not fit this constructor.
    explicit Name(const char (&field)[N]) { rows::Chars(field, N - 1, sz, sizeof sz); }
    char sz[N];
    bool empty() const { return sz[0] == '\0'; }
};

// Wraps an id as a typed query parameter. The cast keeps the 16 bits and not the sign: id 40000 is
// carried as -25536, and the same holds for the other casts of ids to int16_t in these calls.
ATTRVALUELIST SmallIntValue(USHORT us)
{
    ATTRVALUELIST v{};
    v.lAttrType = kSqlSmallInt;
    v.sLength = kSmallIntLength;
    v.value.sValue = static_cast<int16_t>(us);
    return v;
}

// Hands over a statistics query of one small id and keeps its response.
USHORT SubmitIdQuery(Request &req, uint16_t usQuery, USHORT usId, ULONG ulFunction)
{
    // Only hands over and submits. The request stays open on return because its callers still have
    // to walk the reply, XrefAttr even twice, before they call Release.
    const ATTRVALUELIST id = SmallIntValue(usId);
    if (const uint16_t rcLib = LibStatQuery(req.lib(), usQuery, kListRows, kRowsAsText, 0, 1, &id); rcLib != 0)
        return req.Refused("LibStatQuery", rcLib);
    return req.Submit(FM_SUBMIT_COMMIT, ulFunction);
}

// ---- attributes ------------------------------------------------------------

USHORT CheckAttrDefinition(const ATTRINFOSTRUCT &a)
{
    // Judges the definition by data type. The bidirectional fields are examined only when
    // fUseBidirectional is set, while the length limits of character types and the digits of
    // decimals are checked in either case.
    const USHORT t = a.usAttrType;
    const bool bidi = a.fUseBidirectional != 0;
    switch (t) {
    case kTypeVarChar:
    case kTypeChar:
        if (bidi && a.usHorizontalOrientation > 1)
            return FM_RC_BAD_ORIENTATION;
        if (bidi && a.usMode > kBidiModeLast)
            return FM_RC_BAD_BIDI_MODE;
        if (bidi && a.usNumericSelectionDefault > 1)
            return FM_RC_BAD_NUMERIC_DEFAULT;
        // A minimum of 0 is allowed but a maximum of 0 is not, and the two may be equal: 0 to 10
        // and 5 to 5 pass, 0 to 0 and 6 to 5 are refused.
        if (a.lMin < 0 || a.lMax <= 0 || a.lMax < a.lMin)
            return FM_RC_BAD_MIN_MAX;
        return 0;
    // lMin and lMax are not examined for the integer types, yet DefineAttr sends them on as the
    // caller left them.
    case kTypeSmallInt:
    case kTypeInteger:
        if (bidi && a.usNumericSelectionDefault > 1)
            return FM_RC_BAD_NUMERIC_DEFAULT;
        return 0;
    case kTypeDecimal:
        if (bidi && a.usNumericSelectionDefault > 1)
            return FM_RC_BAD_NUMERIC_DEFAULT;
        // Both figures must stay below 32, so 31 is the highest accepted. 2 and 31 pass; 2 and 32
        // are refused, and so are 5 and 4, because the second may not be less than the first.
        if (a.lMin < 0 || a.lMax <= 0 || a.lMin >= kDecimalDigitsLimit || a.lMax >= kDecimalDigitsLimit ||
            a.lMax < a.lMin)
            return FM_RC_BAD_MIN_MAX;
        return 0;
    case kTypeDate:
    case kTypeTime:
    case kTypeTimestamp: return bidi ? FM_RC_BIDI_ON_DATE : 0;
    // Float is refused in the same way as an unknown type number, although it has a constant of
    // its own.
    case kTypeFloat:
    default: return FM_RC_BAD_ATTR_TYPE;
    }
}

// Compares the whole flag value instead of testing bits: 4 gives 2048, while 3, which is no entry
// of the table, gives 0 just as no flag does.
ULONG MapAttrDataType(ULONG fTypeFlags)
{
    for (const auto &m : kTypeFlagValues)
        if (m[0] == fTypeFlags)
            return m[1];
    return 0;
}

// Collects the option bits that DefineAttr adds to the type flag value. Character types can carry
// all of the options, the integer and decimal types just the bidirectional and numeric-default
// bits, and dates and times end up with 0.
ULONG BuildAttrStyle(const ATTRINFOSTRUCT &a)
{
    ULONG style = 0;
    const USHORT t = a.usAttrType;
    // Each option is read from its own field. A character attribute with bidirectional use,
    // horizontal orientation and mode 1 gets 1 + 2 + 8 = 11.
    if (t == kTypeVarChar || t == kTypeChar) {
        if (a.fUseBidirectional)
            style |= kStyleBidirectional;
        if (a.usHorizontalOrientation)
            style |= kStyleHorizontal;
        if (a.usVerticalOrientation)
            style |= kStyleVertical;
        if (a.usMode == kBidiModeNumbered)
            style |= kStyleMode;
        if (a.fShaping)
            style |= kStyleShaping;
        if (a.fSymmetricSwapping)
            style |= kStyleSwapping;
    } else if ((t == kTypeSmallInt || t == kTypeInteger || t == kTypeDecimal) && a.fUseBidirectional) {
        style |= kStyleBidirectional;
    }
    // The range test depends on how the FM_ATTR constants are numbered: a type whose number lies
    // between those of VARCHAR and INTEGER is covered. Decimal is named separately because the
    // range is not relied on to include it. Renumbering or adding types means looking at this line
    // again.
    if ((t >= kTypeVarChar && t <= kTypeInteger) || t == kTypeDecimal)
        if (a.usNumericSelectionDefault)
            style |= kStyleNumericDefault;
    return style;
}

int16_t SqlTypeOf(USHORT usAttrType)
{
    return static_cast<int16_t>(SqlTypeOfDataType(usAttrType));
}

// The name and language every attribute definition needs first.
USHORT CheckAttrNaming(const ATTRINFOSTRUCT &a)
{
    if (Name(a.szAttributeName).empty())
        return FM_RC_NO_ATTR_NAME;
    if (Language(a.achLanguageCode).sz[0] == '\0')
        return FM_RC_NO_LANGUAGE;
    return 0;
}

// The whole definition of an attribute as one define order.
USHORT DefineAttr(Request &req, uint16_t usAction, USHORT usId, const ATTRINFOSTRUCT &a)
{
    // Only adds the order to the request; the caller submits it. CreateAttr passes id 0 and reads
    // the new id from the reply, ModifyAttr passes the id of the attribute to change.
    const Language lang(a.achLanguageCode);
    const Name name(a.szAttributeName);
    // For example, type flag 4 maps to 2048, and a style of 11 makes the word 2059.
    const auto flags = static_cast<int32_t>(MapAttrDataType(a.fTypeFlags) + BuildAttrStyle(a));
    if (const uint16_t rcLib = LibDefineIndexClassAttr(req.lib(), usAction, static_cast<int16_t>(usId), lang.sz,
                                                       name.sz, SqlTypeOf(a.usAttrType), a.lMin, a.lMax, flags);
        rcLib != 0)
        return req.Refused("LibDefineIndexClassAttr", rcLib);
    return 0;
}

// ---- index classes and views ----------------------------------------------

USHORT CheckClassDefinition(USHORT usKind, const CLASSINFOSTRUCT &c, USHORT usACL)
{
    // An empty attribute list is valid, and its pointer is then not looked at. Otherwise the
    // pointer is tested for the length of the whole array before the loop reads any entry. The
    // count is widened to ULONG first so that the product is formed in that type.
    if (c.usNbrAttrIds != 0 &&
        (!c.pClassAttrStruct ||
         sCheckPointer(c.pClassAttrStruct, ULONG{c.usNbrAttrIds} * CLASSATTRSTRUCT_SIZE, FM_PTR_DATA) != 0))
        return FM_RC_BAD_CLASS_ATTRS;
    for (USHORT i = 0; i < c.usNbrAttrIds; ++i) {
        const CLASSATTRSTRUCT &e = c.pClassAttrStruct[i];
        if (e.usAttrId == 0)
            return FM_RC_ATTR_NOT_FOUND;
        // Access must be exactly 2, 4 or 6. BuildAttrIDList depends on this check, since it sends
        // whatever is neither read nor update as both.
        if (usKind == kKindView && e.fAttrAccess != kAccessRead && e.fAttrAccess != kAccessUpdate &&
            e.fAttrAccess != kAccessBoth)
            return FM_RC_BAD_VIEW_ACCESS;
        // The required flag must be exactly 0 or 1. For a view it is not examined, just as the
        // access value is not examined for a class.
        if (usKind == kKindClass && e.fAttrRequiredField != 0 && e.fAttrRequiredField != 1)
            return FM_RC_BAD_REQUIRED_FLAG;
    }
    // This establishes merely that a name was given. Whether an access list of that name exists is
    // found out later by LookUpAcl, which needs a request to the server.
    if (usACL == FM_ACL_BY_NAME && Name(c.szACLName).empty())
        return FM_RC_NO_ACL;
    return 0;
}

// The name and language of a class or view definition.
USHORT CheckClassNaming(bool fView, const CLASSINFOSTRUCT &c)
{
    if (Name(c.szClassName).empty())
        return fView ? FM_RC_NO_VIEW_NAME : FM_RC_NO_CLASS_NAME;
    if (Language(c.achLanguageCode).sz[0] == '\0')
        return FM_RC_NO_LANGUAGE;
    return 0;
}

// Turns the caller's entries into the form the library client takes, in the same order. It
// validates nothing, so CheckClassDefinition must have passed first. The allocation can throw
// std::bad_alloc, which the callers turn into FM_RC_NO_MEMORY so that no exception leaves the
// entry points.
std::vector<LibAttrIDEntry> BuildAttrIDList(USHORT usKind, const CLASSINFOSTRUCT &c)
{
    std::vector<LibAttrIDEntry> list(c.usNbrAttrIds);
    for (USHORT i = 0; i < c.usNbrAttrIds; ++i) {
        const CLASSATTRSTRUCT &e = c.pClassAttrStruct[i];
        list[i].sAttrId = static_cast<int16_t>(e.usAttrId);
        // The sense is reversed for a class: a required field of 0 is sent as 1 (optional), and a
        // required field of 1 is sent as 0. For a view, access 2, 4 and 6 become 1, 2 and 3.
        if (usKind == kKindClass)
            list[i].sFlag = e.fAttrRequiredField == 0 ? kClassFlagOptional : kClassFlagRequired;
        else
            list[i].sFlag = e.fAttrAccess == kAccessRead     ? kViewFlagRead
                            : e.fAttrAccess == kAccessUpdate ? kViewFlagUpdate
                                                             : kViewFlagBoth;
    }
    return list;
}

// Describes an index class for the define order. The block does not copy the entries but points
// into the list, so the caller's vector must stay alive and unchanged until the define call has
// been made.
LibClassDefBlock BuildClassDefBlock(const CLASSINFOSTRUCT &c, const std::vector<LibAttrIDEntry> &list,
                                    bool fAttrsChanged)
{
    LibClassDefBlock r{};
    const Name site(c.szStoreSite);
    const Name coll(c.szCollectionName);
    // The flag tells whether the name beside it counts. An empty store site or collection is sent
    // with flag 0 and not as an empty name.
    r.fObjectServer = site.empty() ? 0 : 1;
    rows::Chars(site.sz, sizeof site.sz, r.achObjectServer, sizeof r.achObjectServer);
    r.fCollection = coll.empty() ? 0 : 1;
    rows::Chars(coll.sz, sizeof coll.sz, r.achCollection, sizeof r.achCollection);
    // The access fields do not depend on the caller's choice: the class itself is sent with the
    // fixed list name that CreateClass and ModifyClass pass along. The caller's own choice is put
    // on the base view by SetBaseViewAccess.
    r.fVersions = 1;
    r.fAccess = 1;
    r.ulAccessKind = FM_ACL_BY_NAME;
    r.fAttrsChanged = fAttrsChanged ? 1 : 0;
    // The cast loses nothing, because BuildAttrIDList sizes the list from a USHORT count. An empty
    // list is sent as count 0 with a null pointer.
    r.usNumEntries = static_cast<uint16_t>(list.size());
    r.pEntries = list.empty() ? nullptr : list.data();
    return r;
}

// Describes a view for the define order. As with the class block, the entries are pointed to and
// not copied, so the list has to outlive the block's use.
LibViewDefBlock BuildViewDefBlock(USHORT usACL, const char *pszAclItem, const std::vector<LibAttrIDEntry> &list,
                                  bool fAttrsChanged)
{
    LibViewDefBlock r{};
    // The library server sets a view's access list with every definition
    // and change of it: a choice that names no list takes the class's.
    r.fAccess = 1;
    // With FM_ACL_BY_NAME the item id found by LookUpAcl is sent. With any other choice the flag
    // is 1 and achAccessItem stays zeroed.
    r.fAccessFromClass = usACL == FM_ACL_BY_NAME ? 0 : 1;
    if (usACL == FM_ACL_BY_NAME && pszAclItem)
        rows::Chars(pszAclItem, FM_ITEMID_SIZE - 1, r.achAccessItem, sizeof r.achAccessItem);
    r.fDefineFlag = 1;
    r.fDefineFlagOn = 1;
    r.fAttrsChanged = fAttrsChanged ? 1 : 0;
    r.usNumEntries = static_cast<uint16_t>(list.size());
    r.pEntries = list.empty() ? nullptr : list.data();
    return r;
}

// The first row's item id, the other rows ignored.
USHORT FirstItemIdRow(USHORT usRow, ULONG, const void *pRow, void *pUser, USHORT, const void *)
{
    // pUser must be a buffer of FM_ITEMID_SIZE characters, as LookUpAcl passes it. The test on
    // usRow keeps a later row from overwriting the id already stored.
    if (usRow == 0)
        rows::Chars(static_cast<const char *>(pRow), FM_ITEMID_SIZE - 1, static_cast<char *>(pUser), FM_ITEMID_SIZE);
    return 0;
}

// The item id of the access list of that name, in its own request. 8368 when
// there is none.
USHORT LookUpAcl(QX3SESSION *s, RCSTRUCT *pRC, const CLASSINFOSTRUCT &c, ULONG ulFunction,
                 char (&szAclItem)[FM_ITEMID_SIZE])
{
    // Runs before anything is defined or changed, so a misspelt list name ends the call with the
    // catalogue as it was.
    const Name acl(c.szACLName);
    Request req(s, pRC);
    USHORT rc = kqz::fip::QueryItemsByName(s, req.lib(), acl.sz, kListRows, pRC);
    if (rc != 0)
        return rc;
    rc = req.Submit(FM_SUBMIT_COMMIT_LAST, ulFunction);
    USHORT usRows = 0;
    if (rc == 0)
        rc = ProcessQueryRows(kReplyFirst, req.reply(), kListRows, &usRows, nullptr, FirstItemIdRow, szAclItem, pRC);
    // A query that finds nothing still succeeds, so the missing list shows only in the row count.
    // Without this test an empty item id would go into the view's definition.
    if (rc == 0 && usRows == 0)
        rc = FM_RC_NO_ACL;
    return req.Release(rc);
}

// The request that sets an index class's base view (the view that carries
// the class's id) to the access-list choice. The view's attributes stay as
// they are, so none are sent: the class's entries carry class flags, which a
// view's entries may not.
USHORT SetBaseViewAccess(QX3SESSION *s, RCSTRUCT *pRC, USHORT usClass, const CLASSINFOSTRUCT &c, USHORT usACL,
                         const char *pszAclItem, ULONG ulFunction)
{
    // The class id is passed twice below, once as the class and once as the view, since the base
    // view shares it. The attribute list is empty and marked unchanged. CreateClass and
    // ModifyClass both come here after the class order itself has gone through.
    const Language lang(c.achLanguageCode);
    const Name name(c.szClassName);
    const std::vector<LibAttrIDEntry> none;
    const LibViewDefBlock view = BuildViewDefBlock(usACL, pszAclItem, none, false);
    Request req(s, pRC);
    if (const uint16_t rcLib = LibDefineIndexClassView(req.lib(), kChange, static_cast<int16_t>(usClass),
                                                       static_cast<int16_t>(usClass), lang.sz, name.sz, 0, &view);
        rcLib != 0)
        return req.Refused("LibDefineIndexClassView", rcLib);
    return req.Release(req.Submit(FM_SUBMIT_COMMIT_LAST, ulFunction));
}

// Deletes an index class that was defined a moment ago, so that a failed
// creation leaves no class behind. Its outcome is not the call's: a scratch
// record keeps the caller's extended error as the failure left it.
void UndoClass(QX3SESSION *s, RCSTRUCT *pRC, USHORT usClass, const char *pszLanguage)
{
    // Nothing is returned because the caller reports the failure that led here. The class was
    // created by an earlier request that has already been submitted, so it takes a delete order of
    // its own to remove it.
    RCSTRUCT scratch{};
    scratch.ulReserved = pRC->ulReserved;
    {
        // The request writes to the scratch record, so this block ends it before the record's
        // extended reason is freed below.
        Request req(s, &scratch);
        const LibClassDefBlock none{};
        // Only an accepted order is submitted and released. If the library client refuses it, the
        // request is aborted instead, and the class remains.
        if (LibDefineIndexClass(req.lib(), kDelete, static_cast<int16_t>(usClass), pszLanguage, "", 0, 0, nullptr,
                                &none) == 0)
            (void)req.Release(req.Submit(FM_SUBMIT_COMMIT, FM_FN_CREATECLASS));
        else
            (void)LibAbortRequest(req.lib());
    }
    kqz::fip::Trace("CreateClass: class %u deleted again after its base view failed", usClass);
    // The scratch record reaches no caller, so an extended reason attached to it has to be freed
    // here. With none attached the pointer is null, and free does nothing.
    std::free(reinterpret_cast<void *>(scratch.ulExtReason));
}

// ---- indexes -----------------------------------------------------------------

struct IndexWalk {
    // State carried from row to row. GetClassIndexes walks the same reply twice, with a fresh
    // IndexWalk each time: one to count the indexes, one to fill the records.
    CLASSINDEXSTRUCT *pIndexes = nullptr; // null: only count
    // Moves on by one entry per row across all indexes, so the entries of one index lie side by
    // side.
    CLASSINDEXATTRSTRUCT *pNextAttr = nullptr;
    CLASSINDEXSTRUCT *pCurrent = nullptr;
    ULONG ulIndexes = 0;
    char szLastName[FM_INDEXNAME_SIZE] = {};
    // Marks that a row has been seen. Without it a first index with an empty name would match the
    // initial szLastName and not be counted.
    bool fAny = false;
};

// Starts a new index where a row's name differs from the row before it.
bool StartsIndex(IndexWalk &w, const void *pRow)
{
    // Must be called exactly once per row, because it also remembers the name for the next
    // comparison. It relies on the rows of one index following each other: A, A, B makes two
    // indexes, whereas A, B, A would make three. Both walks use it, so the number of records
    // filled agrees with the number counted.
    char name[FM_INDEXNAME_SIZE];
    rows::Variable(pRow, q11::kIndexName, q11::kIndexNameSlot, name, sizeof name);
    const bool fNew = !w.fAny || std::strcmp(name, w.szLastName) != 0;
    std::memcpy(w.szLastName, name, sizeof name);
    w.fAny = true;
    return fNew;
}

USHORT CountClassIndexesRow(USHORT, ULONG, const void *pRow, void *pUser, USHORT, const void *)
{
    auto &w = *static_cast<IndexWalk *>(pUser);
    if (StartsIndex(w, pRow))
        ++w.ulIndexes;
    return 0;
}

USHORT ProcessClassIndexRow(USHORT, ULONG, const void *pRow, void *pUser, USHORT, const void *)
{
    // One row is one attribute of one index. Rows (A, 1), (A, 2), (B, 5) fill two index records
    // and three attribute entries: A points at entry 0 with a count of 2, B at entry 2 with a
    // count of 1.
    auto &w = *static_cast<IndexWalk *>(pUser);
    if (StartsIndex(w, pRow)) {
        // No bound is tested here. The array has room because the counting walk has seen the same
        // rows and split them with the same rule.
        w.pCurrent = &w.pIndexes[w.ulIndexes++];
        w.pCurrent->ulStruct = CLASSINDEXSTRUCT_STRUCT;
        std::memcpy(w.pCurrent->szIndexName, w.szLastName, sizeof w.pCurrent->szIndexName);
        w.pCurrent->fIndexFlags =
            rows::Number(pRow, q11::kIndexFlags, rows::kSmall) == kRowUnique ? FM_INDEX_UNIQUE : FM_INDEX_NONUNIQUE;
        // The run of this index's attributes starts at the next unused entry. This has to be set
        // before the code below advances the cursor for the current row.
        w.pCurrent->pClassIndexAttr = w.pNextAttr;
        w.pCurrent->usNbrAttrIds = 0;
    }
    CLASSINDEXATTRSTRUCT &a = *w.pNextAttr++;
    a.ulStruct = CLASSINDEXATTRSTRUCT_STRUCT;
    a.usAttrId = static_cast<USHORT>(rows::Number(pRow, q11::kAttrId, rows::kSmall));
    a.usIndexSortOrder =
        rows::Number(pRow, q11::kAttrFlags, rows::kSmall) == kRowAscending ? FM_SORT_ASCENDING : FM_SORT_DESCENDING;
    ++w.pCurrent->usNbrAttrIds;
    return 0;
}

// The first row's number, the other rows ignored.
USHORT FirstShortRow(USHORT usRow, ULONG ulLimit, const void *pRow, void *pUser, USHORT usColumns, const void *pColumns)
{
    // GetIndexClassStatus supplies a cursor on a single USHORT, so a second row must not be
    // stored: there is no room behind it.
    return usRow == 0 ? kqz::fip::ProcessShortValueRow(usRow, ulLimit, pRow, pUser, usColumns, pColumns) : 0;
}

} // namespace

// The entry points take an untyped argument block, cast it to the record of their own call and use
// the block and its pRC without testing them. Each clears the results first, tests its arguments
// before it opens a request, and reports through Done.
KQZ_BEGIN_C

KQZAPI USHORT CreateAttr(void *pArgBlock)
{
    auto *d = static_cast<CREATEATTRDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    const ATTRINFOSTRUCT &a = *d->pAttrInfo;
    // Naming comes before the type checks, so an attribute with neither a name nor a valid type is
    // reported as lacking a name.
    USHORT rc = CheckAttrNaming(a);
    if (rc == 0)
        rc = CheckAttrDefinition(a);
    if (rc != 0)
        return Done(pRC, rc);
    Request req(s, pRC);
    if ((rc = DefineAttr(req, kCreate, 0, a)) != 0)
        return Done(pRC, rc);
    rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_CREATEATTR);
    USHORT usId = 0;
    // The new id is read from the reply held by the request, so this must happen before Release.
    if (rc == 0)
        rc = ExtractGeneratedID(kReplyFirst, req.reply(), &usId, pRC);
    // Release receives the outcome so far and gives back the final one. The id is therefore
    // published only after it, and ulParam1 stays 0 when anything failed.
    rc = req.Release(rc);
    if (rc == 0)
        pRC->ulParam1 = usId;
    return Done(pRC, rc);
}

KQZAPI USHORT ModifyAttr(void *pArgBlock)
{
    auto *d = static_cast<MODIFYATTRDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    ClearResults(pRC);
    const ATTRINFOSTRUCT &a = *d->pAttrInfo;
    USHORT rc = CheckAttrNaming(a);
    // A rename needs just the name and the language. The type, limits and options in the caller's
    // record are neither checked nor sent in that case.
    if (rc == 0 && d->fOperations != FM_ATTROP_RENAME)
        rc = CheckAttrDefinition(a);
    if (rc != 0)
        return Done(pRC, rc);
    Request req(d->pSession, pRC);
    // Any operation other than a rename sends the complete definition again. A rename changes the
    // national-language keyword alone and leaves the attribute's definition out of the order.
    if (d->fOperations != FM_ATTROP_RENAME) {
        rc = DefineAttr(req, kChange, d->usAttributeId, a);
    } else {
        const Language lang(a.achLanguageCode);
        const Name name(a.szAttributeName);
        if (const uint16_t rcLib = LibDefineNLSKeyword(req.lib(), kChange, lang.sz, kKeywordAttr,
                                                       static_cast<int16_t>(d->usAttributeId), name.sz);
            rcLib != 0)
            rc = req.Refused("LibDefineNLSKeyword", rcLib);
    }
    if (rc != 0)
        return Done(pRC, rc);
    // Nothing is read from the reply of this order, so SubmitOnly ends the call. Calls that need
    // the reply use Submit and a later Release instead.
    return Done(pRC, req.SubmitOnly(FM_SUBMIT_COMMIT, FM_FN_MODIFYATTR));
}

KQZAPI USHORT DeleteAttr(void *pArgBlock)
{
    auto *d = static_cast<DELETEATTRDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    // The argument block is not asked for a language, so the session's default is sent. Name,
    // type, limits and flags go out empty, since the delete order identifies the attribute by its
    // id.
    const Language lang(s->pszDefaultLanguageCode);
    Request req(s, pRC);
    if (const uint16_t rcLib = LibDefineIndexClassAttr(req.lib(), kDelete, static_cast<int16_t>(d->usAttributeId),
                                                       lang.sz, "", 0, 0, 0, 0);
        rcLib != 0)
        return Done(pRC, req.Refused("LibDefineIndexClassAttr", rcLib));
    return Done(pRC, req.SubmitOnly(FM_SUBMIT_COMMIT, FM_FN_DELETEATTR));
}

KQZAPI USHORT XrefAttr(void *pArgBlock)
{
    auto *d = static_cast<XREFATTRDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    ClearResults(pRC);
    if (d->usAttributeId == 0)
        return Done(pRC, FM_RC_ATTR_NOT_FOUND);
    Request req(d->pSession, pRC);
    USHORT rc = SubmitIdQuery(req, kQueryClassesOfAttr, d->usAttributeId, FM_FN_XREFATTR);
    USHORT usRows = 0;
    // The first walk has no row callback and serves to count the rows, which gives the size of the
    // block. The second walk below stores the ids from the same reply.
    if (rc == 0)
        rc = ProcessQueryRows(kReplyFirst, req.reply(), kListRows, &usRows, nullptr, nullptr, nullptr, pRC);
    // An attribute used by no class is no error: the call then succeeds with the result fields
    // still zero and without a block.
    if (rc != 0 || usRows == 0)
        return Done(pRC, req.Release(rc));
    // A slot of 4 bytes per row, of which each class id takes the first 2.
    auto *pIds = static_cast<USHORT *>(FmAllocResultBlock(size_t{usRows} * sizeof(ULONG)));
    if (!pIds)
        return Done(pRC, req.Release(FM_RC_NO_MEMORY));
    // The row callback gets the address of this cursor so that it can move it on from row to row.
    // pIds itself stays at the start of the block, which is needed for Drop and for the result.
    USHORT *pCursor = pIds;
    rc = ProcessQueryRows(kReplyFirst, req.reply(), usRows, nullptr, nullptr, kqz::fip::ProcessShortValueRow, &pCursor,
                          pRC);
    // The reply has to live through both walks, so the request is released only now. If the walk
    // or the release fails, the block is dropped here, because the caller will not learn of it.
    rc = req.Release(rc);
    if (rc != 0) {
        Drop(pIds);
        return Done(pRC, rc);
    }
    pRC->usParam = 1;
    // From here on the block belongs to the caller, who gets its address in ulParam1 and the
    // number of rows in ulParam2.
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(pIds);
    pRC->ulParam2 = usRows;
    return Done(pRC, 0);
}

KQZAPI USHORT CreateClass(void *pArgBlock)
{
    auto *d = static_cast<CREATECLASSDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    CLASSINFOSTRUCT &c = *d->pClassInfo;
    // Writes to the caller's record: the attribute array of the argument block replaces whatever
    // pointer the record held, and both the check and the list below read it from there.
    c.pClassAttrStruct = d->pClassAttrStruct;
    // A nonzero index class means a new view on that class; 0 means a new index class.
    const bool fView = d->usIndexClass != 0;
    const USHORT usKind = fView ? kKindView : kKindClass;
    USHORT rc = CheckClassNaming(fView, c);
    if (rc == 0)
        rc = CheckClassDefinition(usKind, c, d->usACL);
    if (rc != 0)
        return Done(pRC, rc);

    char szAclItem[FM_ITEMID_SIZE] = {};
    // The list is looked up before the define order, so an unknown name fails the call while there
    // is still nothing to undo. For the other choices the item id stays empty.
    if (d->usACL == FM_ACL_BY_NAME && (rc = LookUpAcl(s, pRC, c, FM_FN_CREATECLASS, szAclItem)) != 0)
        return Done(pRC, rc);

    // Declared outside the request's block because the definition blocks built there point into
    // it.
    std::vector<LibAttrIDEntry> list;
    try {
        list = BuildAttrIDList(usKind, c);
    } catch (const std::bad_alloc &) {
        return Done(pRC, FM_RC_NO_MEMORY);
    }
    const Language lang(c.achLanguageCode);
    const Name name(c.szClassName);
    USHORT usNewId = 0;
    {
        // The inner scope ends this request before SetBaseViewAccess opens another on the same
        // session.
        Request req(s, pRC);
        uint16_t rcLib = 0;
        const char *pszApi = nullptr;
        if (fView) {
            const LibViewDefBlock view = BuildViewDefBlock(d->usACL, szAclItem, list, false);
            rcLib = LibDefineIndexClassView(req.lib(), kCreate, static_cast<int16_t>(d->usIndexClass), 0, lang.sz,
                                            name.sz, 0, &view);
            pszApi = "LibDefineIndexClassView";
        } else {
            const LibClassDefBlock cls = BuildClassDefBlock(c, list, false);
            // The id is sent as 0 because the server assigns it; ExtractGeneratedID fetches it
            // from the reply. The view order above leaves its view id 0 for the same reason.
            rcLib = LibDefineIndexClass(req.lib(), kCreate, 0, lang.sz, name.sz, 0,
                                        static_cast<int16_t>(c.usMaxVersions), kAllPrivilegesAcl, &cls);
            pszApi = "LibDefineIndexClass";
        }
        if (rcLib != 0)
            return Done(pRC, req.Refused(pszApi, rcLib));
        rc = req.Submit(FM_SUBMIT_COMMIT_LAST, FM_FN_CREATECLASS);
        if (rc == 0)
            rc = ExtractGeneratedID(kReplyFirst, req.reply(), &usNewId, pRC);
        if ((rc = req.Release(rc)) != 0)
            return Done(pRC, rc);
    }
    // A class whose base view cannot be given its access list is not left
    // behind half made.
    if (!fView) {
        // The new id serves as class and as view, since the base view carries the class's id. A
        // view created directly needs no such step, as its access choice was part of its own
        // definition block.
        rc = SetBaseViewAccess(s, pRC, usNewId, c, d->usACL, szAclItem, FM_FN_CREATECLASS);
        if (rc != 0) {
            UndoClass(s, pRC, usNewId, lang.sz);
            return Done(pRC, rc);
        }
    }
    // Set last, so the caller never sees the id of a class that was deleted again.
    pRC->ulParam1 = usNewId;
    return Done(pRC, 0);
}

KQZAPI USHORT ModifyClass(void *pArgBlock)
{
    auto *d = static_cast<MODIFYCLASSDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    const CLASSINFOSTRUCT &c = *d->pClassInfo;
    // A class type other than FM_CLASSTYPE_VIEW is handled as an index class from here on.
    const bool fView = d->usClassType == FM_CLASSTYPE_VIEW;
    const USHORT usKind = fView ? kKindView : kKindClass;
    const ULONG ops = d->fClassOperations;
    if (Name(c.szClassName).empty())
        return Done(pRC, d->usClassType == FM_CLASSTYPE_CLASS ? FM_RC_NO_CLASS_NAME : FM_RC_NO_VIEW_NAME);
    if (Language(c.achLanguageCode).sz[0] == '\0')
        return Done(pRC, FM_RC_NO_LANGUAGE);
    USHORT rc = 0;
    char szAclItem[FM_ITEMID_SIZE] = {};
    // A rename skips the definition check and the access-list lookup, since neither attributes nor
    // access go into its orders.
    if (ops != FM_CLASSOP_RENAME) {
        if ((rc = CheckClassDefinition(usKind, c, d->usACL)) != 0)
            return Done(pRC, rc);
        if (d->usACL == FM_ACL_BY_NAME && (rc = LookUpAcl(s, pRC, c, FM_FN_MODIFYCLASS, szAclItem)) != 0)
            return Done(pRC, rc);
    }
    const Language lang(c.achLanguageCode);
    const Name name(c.szClassName);
    const auto sId = static_cast<int16_t>(d->usID);
    // With FM_CLASSOP_KEEP_ATTRS the entries are still checked and sent, but the block marks them
    // as unchanged.
    const bool fAttrsChanged = ops != FM_CLASSOP_KEEP_ATTRS;
    std::vector<LibAttrIDEntry> list;
    {
        Request req(s, pRC);
        // A rename touches only the keywords. Its orders go into one request and are submitted
        // together below.
        if (ops == FM_CLASSOP_RENAME) {
            // An index class's base view carries its name too.
            uint16_t rcLib =
                LibDefineNLSKeyword(req.lib(), kChange, lang.sz, fView ? kKeywordView : kKeywordClass, sId, name.sz);
            if (rcLib == 0)
                rcLib = LibDefineNLSKeyword(req.lib(), kChange, lang.sz, kKeywordView, sId, name.sz);
            if (rcLib != 0)
                return Done(pRC, req.Refused("LibDefineNLSKeyword", rcLib));
        } else {
            try {
                list = BuildAttrIDList(usKind, c);
            } catch (const std::bad_alloc &) {
                return Done(pRC, FM_RC_NO_MEMORY);
            }
            if (fView) {
                const LibViewDefBlock view = BuildViewDefBlock(d->usACL, szAclItem, list, fAttrsChanged);
                if (const uint16_t rcLib =
                        LibDefineIndexClassView(req.lib(), kChange, 0, sId, lang.sz, name.sz, 0, &view);
                    rcLib != 0)
                    return Done(pRC, req.Refused("LibDefineIndexClassView", rcLib));
            } else {
                const LibClassDefBlock cls = BuildClassDefBlock(c, list, fAttrsChanged);
                if (const uint16_t rcLib =
                        LibDefineIndexClass(req.lib(), kChange, sId, lang.sz, name.sz, 0,
                                            static_cast<int16_t>(c.usMaxVersions), kAllPrivilegesAcl, &cls);
                    rcLib != 0)
                    return Done(pRC, req.Refused("LibDefineIndexClass", rcLib));
            }
        }
        if ((rc = req.SubmitOnly(FM_SUBMIT_COMMIT, FM_FN_MODIFYCLASS)) != 0)
            return Done(pRC, rc);
    }
    // A view's access choice was already sent in its definition block, and a rename leaves access
    // alone. For a changed index class the choice goes to the base view in a second request, whose
    // outcome becomes that of the call.
    if (!fView && ops != FM_CLASSOP_RENAME)
        rc = SetBaseViewAccess(s, pRC, d->usID, c, d->usACL, szAclItem, FM_FN_MODIFYCLASS);
    return Done(pRC, rc);
}

KQZAPI USHORT DeleteClass(void *pArgBlock)
{
    auto *d = static_cast<DELETECLASSDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    QX3SESSION *s = d->pSession;
    ClearResults(pRC);
    const Language lang(s->pszDefaultLanguageCode);
    Request req(s, pRC);
    uint16_t rcLib = 0;
    const char *pszApi = nullptr;
    // The two deletes differ in form: a view is named by its view id with no definition block, an
    // index class by its class id with a zeroed block.
    if (d->usClassType == FM_CLASSTYPE_VIEW) {
        rcLib = LibDefineIndexClassView(req.lib(), kDelete, 0, static_cast<int16_t>(d->usID), lang.sz, "", 0, nullptr);
        pszApi = "LibDefineIndexClassView";
    } else {
        const LibClassDefBlock none{};
        rcLib =
            LibDefineIndexClass(req.lib(), kDelete, static_cast<int16_t>(d->usID), lang.sz, "", 0, 0, nullptr, &none);
        pszApi = "LibDefineIndexClass";
    }
    if (rcLib != 0)
        return Done(pRC, req.Refused(pszApi, rcLib));
    return Done(pRC, req.SubmitOnly(FM_SUBMIT_COMMIT, FM_FN_DELETECLASS));
}

KQZAPI USHORT AddIndex(void *pArgBlock)
{
    auto *d = static_cast<ADDINDEXDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    ClearResults(pRC);
    if (d->usIndexClass == 0)
        return Done(pRC, FM_RC_CLASS_WITHOUT_VIEW);
    if (!d->pClassIndex)
        return Done(pRC, FM_RC_NO_INDEX_RECORD);
    const CLASSINDEXSTRUCT &x = *d->pClassIndex;
    // The flags must equal one of the two constants exactly, because the order below reduces them
    // to 1 for unique and 0 for anything else.
    if (x.fIndexFlags != FM_INDEX_UNIQUE && x.fIndexFlags != FM_INDEX_NONUNIQUE)
        return Done(pRC, FM_RC_BAD_INDEX_FLAGS);
    if (x.usNbrAttrIds == 0)
        return Done(pRC, FM_RC_INDEX_WITHOUT_ATTRS);
    // The block's copy of the attribute array is the one that was checked
    // (and, for an asynchronous call, copied).
    const CLASSINDEXATTRSTRUCT *pAttrs = d->pClassIndexAttr ? d->pClassIndexAttr : x.pClassIndexAttr;
    if (!pAttrs)
        return Done(pRC, FM_RC_NO_INDEX_ATTRS);
    std::vector<LibAttrIDEntry> entries;
    try {
        entries.resize(x.usNbrAttrIds);
    } catch (const std::bad_alloc &) {
        return Done(pRC, FM_RC_NO_MEMORY);
    }
    // Entries are checked and translated in one pass, and the request is opened only after the
    // last one passed. They keep the caller's order. Ascending is sent as 0 and descending as 1,
    // whatever values the FM_SORT constants have.
    for (USHORT i = 0; i < x.usNbrAttrIds; ++i) {
        if (pAttrs[i].usAttrId == 0)
            return Done(pRC, FM_RC_ATTR_NOT_FOUND);
        if (pAttrs[i].usIndexSortOrder != FM_SORT_ASCENDING && pAttrs[i].usIndexSortOrder != FM_SORT_DESCENDING)
            return Done(pRC, FM_RC_BAD_SORT_ORDER);
        entries[i].sAttrId = static_cast<int16_t>(pAttrs[i].usAttrId);
        entries[i].sFlag = pAttrs[i].usIndexSortOrder == FM_SORT_ASCENDING ? kSentAscending : kSentDescending;
    }
    const Name name(x.szIndexName);
    Request req(d->pSession, pRC);
    if (const uint16_t rcLib = LibDefineIndexOnIndexClass(req.lib(), kCreate, static_cast<int16_t>(d->usIndexClass),
                                                          name.sz, x.fIndexFlags == FM_INDEX_UNIQUE ? 1 : 0,
                                                          static_cast<uint16_t>(entries.size()), entries.data());
        rcLib != 0)
        return Done(pRC, req.Refused("LibDefineIndexOnIndexClass", rcLib));
    return Done(pRC, req.SubmitOnly(FM_SUBMIT_COMMIT, FM_FN_ADDINDEX));
}

KQZAPI USHORT DeleteIndex(void *pArgBlock)
{
    auto *d = static_cast<DELETEINDEXDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    ClearResults(pRC);
    // When the class and the index name are both missing, the missing name is reported, because
    // its test comes second and overwrites the code.
    USHORT rc = d->usIndexClass == 0 ? FM_RC_BAD_INDEX_CLASS : 0;
    if (!d->pszIndexName)
        rc = FM_RC_NO_INDEX_NAME;
    if (rc != 0)
        return Done(pRC, rc);
    Request req(d->pSession, pRC);
    if (const uint16_t rcLib = LibDefineIndexOnIndexClass(req.lib(), kDelete, static_cast<int16_t>(d->usIndexClass),
                                                          d->pszIndexName, 1, 0, nullptr);
        rcLib != 0)
        return Done(pRC, req.Refused("LibDefineIndexOnIndexClass", rcLib));
    return Done(pRC, req.SubmitOnly(FM_SUBMIT_COMMIT, FM_FN_DELETEINDEX));
}

KQZAPI USHORT GetClassIndexes(void *pArgBlock)
{
    auto *d = static_cast<GETCLASSINDEXESDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    ClearResults(pRC);
    if (d->usIndexClass == 0)
        return Done(pRC, FM_RC_CLASS_WITHOUT_VIEW);
    Request req(d->pSession, pRC);
    if (const uint16_t rcLib =
            LibQueryIndexesOnIndexClass(req.lib(), static_cast<int16_t>(d->usIndexClass), kListRows, kRowsAsText);
        rcLib != 0)
        return Done(pRC, req.Refused("LibQueryIndexesOnIndexClass", rcLib));
    USHORT rc = req.Submit(FM_SUBMIT_COMMIT, FM_FN_GETCLASSINDEXES);
    IndexWalk count;
    USHORT usRows = 0;
    // The counting walk yields two figures: the number of distinct indexes in count.ulIndexes and
    // the number of rows, one per indexed attribute, in usRows. Together they give the size of the
    // block.
    if (rc == 0)
        rc = ProcessQueryRows(kReplyFirst, req.reply(), kListRows, &usRows, nullptr, CountClassIndexesRow, &count, pRC);
    CLASSINDEXSTRUCT *pBlock = nullptr;
    // One allocation holds both arrays, so the caller has a single block to give back. Two indexes
    // over three rows take two index records followed by three attribute entries. With no index
    // nothing is allocated.
    if (rc == 0 && count.ulIndexes > 0) {
        // The index records first, then every attribute entry behind them.
        pBlock = static_cast<CLASSINDEXSTRUCT *>(FmAllocResultBlock(size_t{CLASSINDEXSTRUCT_SIZE} * count.ulIndexes +
                                                                    size_t{CLASSINDEXATTRSTRUCT_SIZE} * usRows));
        if (!pBlock)
            rc = FM_RC_NO_MEMORY;
    }
    IndexWalk fill;
    if (rc == 0 && pBlock) {
        fill.pIndexes = pBlock;
        // The entries start right behind the last index record. This step counts in whole
        // structures while the allocation used CLASSINDEXSTRUCT_SIZE, so that constant has to
        // match the structure's real size.
        fill.pNextAttr = reinterpret_cast<CLASSINDEXATTRSTRUCT *>(pBlock + count.ulIndexes);
        // The second walk is limited to the rows counted before, the number for which the block
        // has attribute entries.
        rc = ProcessQueryRows(kReplyFirst, req.reply(), usRows, nullptr, nullptr, ProcessClassIndexRow, &fill, pRC);
    }
    rc = req.Release(rc);
    if (rc != 0) {
        Drop(pBlock);
        return Done(pRC, rc);
    }
    // A class without indexes is a success too: usParam is 1, with a null address and a count of
    // 0.
    pRC->usParam = 1;
    pRC->ulParam1 = reinterpret_cast<uintptr_t>(pBlock);
    pRC->ulParam2 = pBlock ? fill.ulIndexes : 0;
    return Done(pRC, 0);
}

KQZAPI USHORT GetIndexClassStatus(void *pArgBlock)
{
    auto *d = static_cast<GETINDEXCLASSSTATUSDATA *>(pArgBlock);
    RCSTRUCT *pRC = d->pRC;
    ClearResults(pRC);
    if (d->usIdxClassID == 0)
        return Done(pRC, FM_RC_CLASS_WITHOUT_VIEW);
    Request req(d->pSession, pRC);
    USHORT rc = SubmitIdQuery(req, kQueryModuleStatus, d->usIdxClassID, FM_FN_GETINDEXCLASSSTATUS);
    // Keeps 0 if the reply has no row, so a missing row and a stored status of 0 look the same to
    // the caller.
    USHORT usStatus = 0;
    USHORT *pCursor = &usStatus;
    if (rc == 0)
        rc = ProcessQueryRows(kReplyFirst, req.reply(), kListRows, nullptr, nullptr, FirstShortRow, &pCursor, pRC);
    rc = req.Release(rc);
    // usParam tells whether the status is nonzero, and ulParam1 gives the number itself. Both stay
    // 0 when the query or the release failed.
    if (rc == 0) {
        pRC->ulParam1 = usStatus;
        pRC->usParam = usStatus != 0 ? 1 : 0;
    }
    return Done(pRC, rc);
}

KQZ_END_C
