// Orders on items and their document parts: each checks the session and its
// arguments and adds one order to the session's open request. The values go
// to the order's packing in the order of its descriptor's fields.
#include "lcordint.h"

#include "kqz/timestamp.h"

#include <ctime>

#include <vector>

using namespace kqz::lc;
using namespace kqz::lc::ord;

namespace {

constexpr const char *kNoText = "";
// An item id that always passes the strict check, for orders that name a
// part by label or name and check that through the rep-type rule.
constexpr const char *kAnyItemId = "AAAAAAAAAAAAAAAA";
// The changed time stamp every retrieve carries: no comparison wanted.
constexpr const char *kRetrieveStamp = "1990-01-01.12.00.00.000000";
// An event is no usage record: it has no unit of measure and no measure.
constexpr int16_t kNoUnit = 0;
constexpr int32_t kNoMeasure = 0;

// The time of packing in universal time to the second, as the record
// orders' own stamp carries it.
void PackingStamp(char (&out)[kStampLength + 1])
{
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    (void)gmtime_r(&now, &tm);
    kqz::FormatTimestamp(out, tm, 0);
    out[kStampLength] = '\0';
}

uintptr_t Slot(const char *text)
{
    return reinterpret_cast<uintptr_t>(text ? text : kNoText);
}
uintptr_t Slot(int64_t number)
{
    return static_cast<uintptr_t>(number);
}

// The retrieve family shares the discard layout: kind, a reserved character,
// the client's id, the item, the rep type, the part, a value, two time
// stamps, the comparison flag, the receiver's address (left blank for the
// request daemon), the owner of a name, and the three variable texts.
struct RetrieveValues {
    uint16_t code;
    uint16_t kind;
    const char *itemId = nullptr;
    const char *repType = nullptr;
    uint32_t part = 0;
    int16_t value = 0;
    const char *owner = nullptr;
    const char *name = nullptr;
    const char *directory = nullptr;
    const char *itemName = nullptr;
};

uint16_t AddRetrieve(LIBSESSION *s, const RetrieveValues &v)
{
    const bool ownerGiven = v.owner && *v.owner;
    std::vector<uintptr_t> a = {
        Slot(v.kind),    Slot(kNoText),         Slot(kNoText), Slot(v.itemId),
        Slot(v.repType), Slot(int64_t{v.part}), Slot(v.value), Slot(kNoText),
    };
    // The by-name and by-label orders write their fixed time stamp themselves.
    if (v.code == Order(OrderCode::kRetrieve))
        a.push_back(Slot(kRetrieveStamp));
    a.push_back(Slot("0"));     // no comparison with a changed time stamp
    for (int i = 0; i < 5; ++i) // network type, pass flag, network name, node, endpoint
        a.push_back(Slot(kNoText));
    a.push_back(Slot(YesNo(ownerGiven)));
    a.push_back(Slot(v.owner));
    for (int i = 0; i < 14; ++i) // the move's fields, unused here
        a.push_back(Slot(kNoText));
    a.push_back(Slot(v.name));
    a.push_back(Slot(v.directory));
    a.push_back(Slot(v.itemName));
    return LibProcessOrder(s, v.code, a.data(), static_cast<uint32_t>(a.size()));
}

bool ZeroOrOne(uint32_t v)
{
    return v == 0 || v == 1;
}

// A storage text of a move: when given, non-empty, not starting with a blank.
template <size_t N>
bool SmsText(uint32_t flag, const char (&f)[N], size_t max)
{
    return !flag || (FieldLength(f) > 0 && FieldLength(f) <= max && f[0] != ' ');
}

// The item information as the set-item-attributes packing takes it.
LS_ITEMATTR_VALUES ItemAttrValues(const LibItemInfoRecord &r)
{
    LS_ITEMATTR_VALUES v{};
    v.fContainer = r.fParentFolder != 0;
    v.pszContainer = r.achParentFolder;
    v.fOwner = r.fOwner != 0;
    v.fOwnDefault = r.ulOwnerChoice != 0;
    v.pszOwner = r.achOwner;
    v.fSecurity = r.fSecurity != 0;
    v.sSecurity = r.sSecurity;
    v.fACL = r.fAccess != 0;
    v.lACLOption = static_cast<int32_t>(r.ulAccessKind);
    v.pszACLItemId = r.achAccessItem;
    v.fName = r.fDescription != 0;
    v.pszName = r.achDescription;
    v.fWipStatus = r.fWipStatus != 0;
    v.usWipStatus = r.usWipStatus;
    return v;
}

} // namespace

extern "C" {

KQZAPI uint16_t LibDescribeItem(PLIBSESSION session, const char *itemId, int16_t sValue, uint16_t usKind,
                                const char *pszText)
{
    KQZ_CHECK(LibValidateSession(session));
    KQZ_CHECK(LibCheckItemID(itemId));
    if (IsBuiltInItem(itemId))
        return LCERR_BAD_ITEM_ID;
    if ((usKind == 1 || usKind == 2) && !GivenWithin(pszText, LIB_MAX_SELECT_TEXT))
        return LCERR_BAD_DESCRIPTION_TEXT;
    if (usKind > 3)
        return LCERR_INVALID_PARM3;
    return ProcessOrderArgs(session, Order(OrderCode::kDescribe), usKind, itemId, sValue, pszText ? pszText : kNoText);
}

KQZAPI uint16_t LibItemProperty(PLIBSESSION session, const char *itemId, const char *language, uint16_t usKind,
                                const char *name, const char *value)
{
    KQZ_CHECK(LibValidateSession(session));
    KQZ_CHECK(LibCheckItemID(itemId));
    if (!language || !*language)
        return LCERR_NO_LANGUAGE;
    if (!GivenWithin(name, 32))
        return LCERR_BAD_PROPERTY_NAME;
    if ((usKind == 0 || usKind == 1) && (!value || !*value))
        return LCERR_BAD_PROPERTY_VALUE;
    if (!Within(value, 100))
        return LCERR_BAD_PROPERTY_VALUE;
    if (usKind > 3)
        return LCERR_INVALID_PARM2;
    return ProcessOrderArgs(session, Order(OrderCode::kProperty), usKind, itemId, language, name,
                            value ? value : kNoText);
}

KQZAPI uint16_t LibNameItem(PLIBSESSION session, const char *itemId, uint16_t usKind, const char *name,
                            const char *text, const char *text2)
{
    KQZ_CHECK(LibValidateSession(session));
    KQZ_CHECK(LibCheckItemID(itemId));
    if (!Within(name, kNameLength))
        return LCERR_INVALID_PARM3;
    if (!GivenWithin(text, 80))
        return LCERR_INVALID_PARM4;
    if (!GivenWithin(text2, 120))
        return LCERR_INVALID_PARM5;
    if (usKind > 6)
        return LCERR_INVALID_PARM2;
    return ProcessOrderArgs(session, Order(OrderCode::kName), usKind, itemId, name ? name : kNoText, text, text2);
}

KQZAPI uint16_t LibLinkItems(PLIBSESSION session, const char *source, const char *sourceText, int16_t sValue,
                             const char *target, const char *targetText, const char *thirdItem, uint16_t usKind)
{
    KQZ_CHECK(LibValidateSession(session));
    if (usKind != 4) {
        KQZ_CHECK(LibCheckItemID(source));
        if (!Within(sourceText, 88))
            return LCERR_BAD_LINK_SOURCE;
    }
    if (usKind != 3) {
        KQZ_CHECK(LibCheckItemID(target));
        if (!Within(targetText, 88))
            return LCERR_BAD_LINK_TARGET;
    }
    if (usKind == 0 || usKind == 2) {
        if (sValue < 0)
            return LCERR_NEGATIVE_LINK_VALUE;
        KQZ_CHECK(LibCheckItemID(thirdItem));
    }
    if (usKind > 4)
        return LCERR_INVALID_PARM6;
    const bool through = thirdItem && *thirdItem;
    return ProcessOrderArgs(session, Order(OrderCode::kLink), usKind, source ? source : kNoText,
                            target ? target : kNoText, YesNo(through), thirdItem ? thirdItem : kNoText, sValue,
                            sourceText ? sourceText : kNoText, targetText ? targetText : kNoText);
}

KQZAPI uint16_t LibDiscardBlobs(PLIBSESSION session, uint16_t usKind, uint32_t fFlag1, uint32_t fFlag2,
                                const char *itemId, char *repType, uint32_t ulValue, int16_t sValue, uint32_t fFlag3)
{
    KQZ_CHECK(LibValidateSession(session));
    if (usKind > 10)
        return LCERR_INVALID_PARM1;
    if (!ZeroOrOne(fFlag1))
        return LCERR_INVALID_PARM2;
    if (!ZeroOrOne(fFlag2))
        return LCERR_INVALID_PARM3;
    if (usKind <= 4)
        KQZ_CHECK(LibCheckItemIDAndRepType(itemId, repType));
    else
        KQZ_CHECK(LibCheckItemID(itemId));
    if (IsBuiltInItem(itemId))
        return LCERR_BAD_ITEM_ID;
    if (!ZeroOrOne(fFlag3))
        return LCERR_INVALID_PARM9;
    // Kind, reserved, client, item, rep type, part, value, two stamps, then
    // the delete option, the tombstone and the item option.
    return ProcessOrderArgs(session, Order(OrderCode::kDiscard), usKind, kNoText, kNoText, itemId,
                            static_cast<const char *>(repType ? repType : kNoText), ulValue, sValue, kNoText, kNoText,
                            YesNo(fFlag1), YesNo(fFlag2), YesNo(fFlag3));
}

KQZAPI uint16_t LibMoveBlobs(PLIBSESSION session, uint16_t usKind, const char *itemId, char *repType,
                             uint32_t ulPartNumber, uint32_t fFlag, const LibSmsInfoRecord *smsInfo)
{
    KQZ_CHECK(LibValidateSession(session));
    if (usKind != 3)
        return LCERR_INVALID_PARM1;
    KQZ_CHECK(LibCheckItemIDAndRepType(itemId, repType));
    LibSmsInfoRecord sms{};
    if (smsInfo)
        sms = *smsInfo;
    if (!SmsText(sms.fObjectServer, sms.achObjectServer, 26))
        return LCERR_BAD_OBJSERVER_NAME;
    if (!SmsText(sms.fCollection, sms.achCollection, 44))
        return LCERR_BAD_COLLECTION_NAME;
    if (!SmsText(sms.fManagementClass, sms.achManagementClass, 8))
        return LCERR_BAD_MGMT_CLASS;
    if (!ZeroOrOne(fFlag))
        return LCERR_INVALID_PARM5;
    std::vector<uintptr_t> a = {Slot(usKind), Slot(kNoText), Slot(kNoText),
                                Slot(itemId), Slot(repType), Slot(int64_t{ulPartNumber})};
    while (a.size() < 19) // value, stamps, receiver and owner fields: unused by a move
        a.push_back(Slot(kNoText));
    // "0" before a target names it; "1" leaves it to the defaults.
    a.push_back(Slot(YesNo(!sms.fObjectServer)));
    a.push_back(Slot(sms.achObjectServer));
    a.push_back(Slot(YesNo(!sms.fCollection)));
    a.push_back(Slot(sms.achCollection));
    a.push_back(Slot(kNoText));
    a.push_back(Slot(YesNo(sms.fManagementClass)));
    a.push_back(Slot(sms.achManagementClass));
    a.push_back(Slot("0")); // storage class
    a.push_back(Slot(kNoText));
    a.push_back(Slot("0")); // retention
    a.push_back(Slot(int64_t{0}));
    a.push_back(Slot(YesNo(fFlag))); // wait for the move
    return LibProcessOrder(session, Order(OrderCode::kMoveBlobs), a.data(), static_cast<uint32_t>(a.size()));
}

KQZAPI uint16_t LibSetPartAttributes(PLIBSESSION session, uint32_t ulValue, const char *itemId, char *repType,
                                     uint32_t ulPartNumber, int16_t sValue, const LibPartAttrRecord *partAttrs)
{
    (void)ulValue; // the order has no field for it
    KQZ_CHECK(LibValidateSession(session));
    KQZ_CHECK(LibCheckItemIDAndRepType(itemId, repType));
    LibPartAttrRecord r{};
    if (partAttrs) {
        r = *partAttrs;
        KQZ_CHECK(LibValidatePartAttrs(r));
    }
    // Item, rep type, part, value, the three unchanged numbers behind their
    // flags, then the location and the description behind theirs.
    return ProcessOrderArgs(session, Order(OrderCode::kPartAttr), itemId, static_cast<const char *>(repType),
                            ulPartNumber, sValue, "0", 0, "0", 0, "0", 0, YesNo(r.fLocation), YesNo(r.fDescription),
                            static_cast<const char *>(r.fLocation ? r.achLocation : kNoText),
                            static_cast<const char *>(r.fDescription ? r.achDescription : kNoText));
}

KQZAPI uint16_t LibSetItemAttributes(PLIBSESSION session, const char *itemId, const LibItemInfoRecord *itemInfo)
{
    KQZ_CHECK(LibValidateSession(session));
    KQZ_CHECK(LibCheckItemID(itemId));
    if (IsBuiltInItem(itemId))
        return LCERR_BAD_ITEM_ID;
    if (!itemInfo)
        return ProcessOrderArgs(session, Order(OrderCode::kItemAttr), itemId,
                                static_cast<const LS_ITEMATTR_VALUES *>(nullptr));
    const LibItemInfoRecord r = *itemInfo;
    KQZ_CHECK(ValidateItemInfo(r, false));
    const LS_ITEMATTR_VALUES v = ItemAttrValues(r);
    return ProcessOrderArgs(session, Order(OrderCode::kItemAttr), itemId, &v);
}

KQZAPI uint16_t LibStoreItemOnly(PLIBSESSION session, const LibItemInfoRecord *itemInfo, uint32_t ulValue, char *itemId)
{
    KQZ_CHECK(LibValidateSession(session));
    LibItemInfoRecord r{};
    if (itemInfo) {
        r = *itemInfo;
        KQZ_CHECK(ValidateItemInfo(r, true));
    }
    // The packing draws the new item's id into this buffer.
    char newId[LIB_ITEMID_BUFFER] = {};
    // An item that is its own access list goes to the library server as
    // the named-list option naming the new id, the only form it takes for
    // it: the id is drawn before the access-list field is packed.
    const bool ownList = r.fAccess && r.ulAccessKind == LIB_ACCESS_OWN_LIST;
    const char acl[2] = {static_cast<char>(ownList ? '0' : r.fAccess ? '0' + r.ulAccessKind : '5'), '\0'};
    const char *aclItem = ownList ? newId : r.fAccess && r.ulAccessKind == 0 ? r.achAccessItem : kNoText;
    const uint16_t rc = ProcessOrderArgs(
        session, Order(OrderCode::kStoreItem), newId, ulValue,
        static_cast<const char *>(r.fParentFolder ? r.achParentFolder : LIB_TOP_FOLDER_ID), "1", " ",
        YesNo(!r.fSecurity), r.fSecurity ? r.sSecurity : 0, YesNo(r.fOwner && r.ulOwnerChoice != 0),
        static_cast<const char *>(r.fOwner && r.ulOwnerChoice == 0 ? r.achOwner : kNoText), acl, aclItem, "0", "0", 0,
        0, YesNo(r.fDescription), static_cast<const char *>(r.fDescription ? r.achDescription : kNoText));
    if (rc == 0 && itemId)
        std::memcpy(itemId, newId, sizeof newId);
    return rc;
}

KQZAPI uint16_t LibSetAttrValues(PLIBSESSION session, uint16_t usAction, const char *itemId, uint16_t usViewID,
                                 uint32_t ulValue, const char *secondId, uint16_t usNumValues,
                                 const ATTRVALUELIST *values)
{
    KQZ_CHECK(LibValidateSession(session));
    KQZ_CHECK(LibCheckItemID(itemId));
    if (IsBuiltInItem(itemId))
        return LCERR_BAD_ITEM_ID;
    if (!Within(secondId, kItemIdLength))
        return LCERR_BAD_ITEM_ID;
    if (usAction < kActionAdd || usAction > kActionDelete)
        return LCERR_INVALID_PARM1;
    if (usAction == kActionDelete)
        usNumValues = 0;
    if (usViewID == 0)
        return LCERR_INVALID_PARM3;
    if ((usAction == kActionChange && usNumValues == 0) || usNumValues > LS_MAX_1954_VALUES)
        return LCERR_INVALID_PARM7;
    std::vector<ATTRVALUELIST> checked;
    KQZ_CHECK(LibValidateAttrList(Order(OrderCode::kSetAttrValues), usNumValues, values, checked));
    return ProcessOrderArgs(session, Order(OrderCode::kSetAttrValues), usAction, itemId, usViewID, ulValue,
                            secondId ? secondId : kNoText, usNumValues,
                            static_cast<const ATTRVALUELIST *>(checked.empty() ? nullptr : checked.data()));
}

KQZAPI uint16_t LibCheckIn(PLIBSESSION session, uint16_t usAction, const char *itemId, uint32_t fFlag)
{
    KQZ_CHECK(LibValidateSession(session));
    // Reserved, patron, item, mode, the item or group checked in, the tree flag.
    return ProcessOrderArgs(session, Order(OrderCode::kCheckin), kNoText, kNoText, kNoText, usAction,
                            itemId ? itemId : kNoText, YesNo(fFlag));
}

KQZAPI uint16_t LibCheckOut(PLIBSESSION session, const char *groupId, const char *itemId, uint32_t fFlag,
                            uint32_t ulValue, uint32_t fFlag2)
{
    KQZ_CHECK(LibValidateSession(session));
    KQZ_CHECK(LibCheckItemID(itemId));
    if (!ZeroOrOne(fFlag))
        return LCERR_INVALID_PARM3;
    if (!groupId || !*groupId)
        return LCERR_NO_GROUP_ID;
    return ProcessOrderArgs(session, Order(OrderCode::kCheckout), kNoText, kNoText, itemId, kNoText, groupId,
                            YesNo(fFlag), ulValue, YesNo(fFlag2));
}

namespace {

// Both record orders carry the same fields; the library keeps them as one
// history row, and a text that does not fit its field is refused, never cut:
// a cut record would be kept as if it were whole.
uint16_t RecordOrder(PLIBSESSION session, OrderCode order, int16_t sCode, int16_t sUnit, int32_t lMeasure,
                     const char *pszItemId, const char *pszRepType, int32_t lPartNumber, int16_t sVersion,
                     const char *pszLocation, const char *pszText, uint16_t rcLongText, uint16_t rcLongLocation)
{
    if (!Within(pszText, LIB_MAX_EVENT_TEXT))
        return rcLongText;
    if (!Within(pszRepType, kRepTypeLength))
        return LCERR_INVALID_PARM4;
    if (!Within(pszLocation, LIB_MAX_EVENT_LOCATION))
        return rcLongLocation;
    // The library takes the record only with a time stamp of its form in the
    // second stamp field; the packing writes the first one itself.
    char szStamp[kStampLength + 1];
    PackingStamp(szStamp);
    return ProcessOrderArgs(session, Order(order), static_cast<const char *>(szStamp), sCode, sUnit, lMeasure,
                            pszItemId ? pszItemId : kNoText, pszRepType ? pszRepType : kNoText, lPartNumber, sVersion,
                            pszLocation ? pszLocation : kNoText, pszText ? pszText : kNoText);
}

} // namespace

KQZAPI uint16_t LibRecordUsage(PLIBSESSION session, int16_t sUsageCode, const char *pszText, int16_t sUnit,
                               int32_t lMessage, const char *pszServer)
{
    KQZ_CHECK(LibValidateSession(session));
    return RecordOrder(session, OrderCode::kRecordUsage, sUsageCode, sUnit, lMessage, kNoText, kNoText, 0, 0, pszServer,
                       pszText, LCERR_INVALID_PARM2, LCERR_INVALID_PARM5);
}

KQZAPI uint16_t LibRecordEvent(PLIBSESSION session, int16_t sEventCode, const char *pszEventText, const char *pszItemId,
                               const char *pszRepType, int32_t lPartNumber, int16_t sVersion, const char *pszLocation)
{
    KQZ_CHECK(LibValidateSession(session));
    return RecordOrder(session, OrderCode::kRecordEvent, sEventCode, kNoUnit, kNoMeasure, pszItemId, pszRepType,
                       lPartNumber, sVersion, pszLocation, pszEventText, LCERR_INVALID_PARM2, LCERR_INVALID_PARM7);
}

KQZAPI uint16_t LibRetrieveByLabel(PLIBSESSION session, uint16_t usKind, const char *itemName, char *label,
                                   uint32_t ulPartNumber, int16_t sValue)
{
    KQZ_CHECK(LibValidateSession(session));
    if (LibCheckItemIDAndRepType(kAnyItemId, label) != 0)
        return LCERR_BAD_REP_TYPE;
    RetrieveValues v{Order(OrderCode::kRetrieveByLabel), usKind};
    v.repType = label;
    v.part = ulPartNumber;
    v.value = sValue;
    v.itemName = itemName;
    return AddRetrieve(session, v);
}

KQZAPI uint16_t LibRetrieveByName(PLIBSESSION session, uint16_t usKind, const char *owner, const char *itemName,
                                  const char *directory, char *name, uint32_t ulPartNumber, int16_t sValue)
{
    KQZ_CHECK(LibValidateSession(session));
    if (LibCheckItemIDAndRepType(kAnyItemId, name) != 0)
        return LCERR_BAD_REP_TYPE;
    RetrieveValues v{Order(OrderCode::kRetrieveByName), usKind};
    v.repType = name;
    v.part = ulPartNumber;
    v.value = sValue;
    v.owner = owner;
    v.name = itemName;
    v.directory = directory;
    return AddRetrieve(session, v);
}

KQZAPI uint16_t LibRetrieveItemPart(PLIBSESSION session, uint16_t usKind, const char *itemId, char *repType,
                                    uint32_t ulPartNumber, int16_t sValue)
{
    KQZ_CHECK(LibValidateSession(session));
    KQZ_CHECK(LibCheckItemIDAndRepType(itemId, repType));
    // Two kinds are other names of kinds the library server knows.
    if (usKind == 8)
        usKind = 1;
    else if (usKind == 7)
        usKind = 3;
    RetrieveValues v{Order(OrderCode::kRetrieve), usKind};
    v.itemId = itemId;
    v.repType = repType;
    v.part = ulPartNumber;
    v.value = sValue;
    return AddRetrieve(session, v);
}

KQZAPI uint16_t LibItemSearch(PLIBSESSION session, uint16_t usValue, uint16_t usKind, uint16_t usScope,
                              uint32_t ulValue, uint32_t fFlag1, uint32_t fFlag2, int16_t sNumNodes,
                              const LS_SEARCH_NODE *nodes)
{
    KQZ_CHECK(LibValidateSession(session));
    if (usKind < 1 || usKind > 4)
        return LCERR_BAD_SEARCH_KIND;
    if (usScope < 1 || usScope > 3)
        return LCERR_BAD_SEARCH_SCOPE;
    return ProcessOrderArgs(session, Order(OrderCode::kViewSearch), usValue, usKind, usScope, ulValue,
                            YesNo(fFlag1 == 1), YesNo(fFlag2 == 1), static_cast<uint16_t>(sNumNodes), nodes);
}

} // extern "C"
