// The field descriptor tables of every library-server order and reply, and
// the C interface of the order list (rsfacts.cpp holds its entries). The
// tables are the wire contract with the library client and the request
// daemon: a field moved here moves on every partner, so the tests pin each
// table's count and fixed length.
#include "kqzllfacts.h"
#include "rsint.h"

#include <iterator>

namespace {

constexpr ISOFIELDDESC S{ISO_FT_SHORT, 2};
constexpr ISOFIELDDESC L{ISO_FT_LONG, 4};
constexpr ISOFIELDDESC C(uint32_t n)
{
    return {ISO_FT_FIXCHAR, n};
}
constexpr ISOFIELDDESC V(uint32_t n)
{
    return {ISO_FT_VARCHAR, n};
}
constexpr ISOFIELDDESC B(uint32_t n)
{
    return {ISO_FT_FIXBYTE, n};
}
constexpr ISOFIELDDESC C1 = C(1);
constexpr ISOFIELDDESC Z = B(1); // the terminating byte behind a variable character field

constexpr ISOFIELDDESC kHeader[] = {L, S, S, S};
constexpr ISOFIELDDESC kConnect[] = {C1, C(4),  L,     C(26), C(26), C(26), C(8), C(26), C(8),  C(26), C1,   B(16),
                                     C1, B(16), C(16), C1,    S,     L,     B(4), C(26), B(16), C1,    C(17)};
constexpr ISOFIELDDESC kDescItem[] = {C1, C(16), S, V(16384), Z};
constexpr ISOFIELDDESC kEndTrans[] = {C1};
constexpr ISOFIELDDESC kDefPatron[] = {C1, C1,    C1, C(26), C(26), C1, C1, C(26), C1, B(8),  C1, C(26),
                                       C1, C(26), C1, C(26), C1,    S,  C1, S,     C1, C(16), C1, C(44)};
constexpr ISOFIELDDESC kRecord[] = {C(26), C(26), S, S, L, C(16), C(8), L, S, V(98), Z, V(16384), Z};
constexpr ISOFIELDDESC kDiscard[] = {C1,    C1,    C(16), C(16), C(8), L,     S,  C(26),  C(26), C1,    C1, C1, C(64),
                                     C(17), C(35), C1,    C(26), C1,   C1,    C1, C(26),  C1,    C(44), C1, C1, C(8),
                                     C1,    C(8),  C1,    L,     C1,   V(80), Z,  V(120), Z,     V(50), Z};
constexpr ISOFIELDDESC kItemProp[] = {C1, C(16), C(3), V(32), Z, V(100), Z};
constexpr ISOFIELDDESC kLinkItem[] = {C1, C(16), C(16), C1, C(16), S, V(88), Z, V(88), Z};
constexpr ISOFIELDDESC kNameItem[] = {C1, C(16), C(26), V(80), Z, V(120), Z};
constexpr ISOFIELDDESC kQuery[] = {L, C1, S, C(4), C1, V(16384), Z};
constexpr ISOFIELDDESC kStatQuery[] = {L, C1, S, C(4), C1, C1, L, S};
// The item row's work-in-process status came after the name, so that no
// field before it moved: its flag and value follow the name's terminator.
constexpr ISOFIELDDESC kSetItemAttr[] = {C(16), C1, C(16), C1, S,  C1, C1, C(26), C1, C1, C(26), C1, S,  C1, C1,
                                         C(16), C1, C1,    C1, C1, C1, S,  C1,    S,  C1, V(50), Z,  C1, S};
constexpr ISOFIELDDESC kSetPartAttr[] = {C(16), C(8), L, S, C1, S, C1, S, C1, L, C1, C1, V(98), Z, V(200), Z};
constexpr ISOFIELDDESC kStoreItem[] = {C(16), S,     C(16), C1, C(26), C1, S,  C1,    C(26),
                                       C1,    C(16), C1,    C1, S,     S,  C1, V(50), Z};
constexpr ISOFIELDDESC kStoreBlob[] = {C1,    C(16), C(16), C(8), L,     S,  C(41), L,     C1, C(26),  C(30), C1,    C1,
                                       C(64), C(17), C(35), C1,   C(26), C1, C1,    C1,    S,  C1,     S,     C1,    L,
                                       C1,    C(8),  C1,    C(8), C1,    L,  C1,    V(98), Z,  V(200), Z,     V(44), Z};
constexpr ISOFIELDDESC kUpdatePartLoc[] = {C(44), C(26), C(44)};
constexpr ISOFIELDDESC kUpdateSMS[] = {C(16), C(8), L, S, C1, C1, C(44), C1, C(8), C1, C(8), C1, L, C(30)};
constexpr ISOFIELDDESC kLogoffPatron[] = {C1, C(26), C1, C(17)};
constexpr ISOFIELDDESC kCheck[] = {C1, C(26), C(16), C1, C(16), C1, L, C1};
constexpr ISOFIELDDESC kDefprivs[] = {C1, C(26), C1, C(400), C1, C(254)};
constexpr ISOFIELDDESC kPatronprivs[] = {C1, C1, C(26)};
constexpr ISOFIELDDESC kSetACL[] = {C1, C(26), C1, S, C(16), S, C(26)};
constexpr ISOFIELDDESC kQryWBItem[] = {C(16), S};
constexpr ISOFIELDDESC kDefSMS[] = {C1, C(26), V(44), Z, V(44), Z};
constexpr ISOFIELDDESC kWorkslip[] = {C1, C(16), C1, C(16), C1, C(16), C1, S,  C1,    S,  C1,   S,
                                      S,  C1,    S,  C1,    S,  C1,    S,  C1, C(26), C1, C(26)};
constexpr ISOFIELDDESC kSuspend[] = {C1, C(16), S, S, C1, S, C1, S, C1, C(16), C1, C(26), C1, C(26), S};
constexpr ISOFIELDDESC kDefControl[] = {
    C1, C(16), C1, C(8), C1, S, C1, L, C1, C1, C1, L,  C1, L, C1, S, C1, S, C1, C1, C1, C1, C1, S, C1, C(16), C1, S,
    C1, S,     C1, C1,   C1, S, C1, S, C1, C1, C1, C1, C1, S, C1, L, C1, L, C1, S,  C1, S,  C1, S, C1, C(3),  C1, L};
constexpr ISOFIELDDESC kDiscEvents[] = {C1, S, S, C1, C(16), C1, C(26), C(26)};
constexpr ISOFIELDDESC kDefObj[] = {C1, C(26), C(26), C1,   C1,   C1,   C1, C1,    C1,
                                    C1, C1,    C1,    C(4), C(4), C(8), L,  C(64), S};
constexpr ISOFIELDDESC kDefNlsLang[] = {C1, C(3), V(32), Z};
constexpr ISOFIELDDESC kDefNlsKey[] = {C1, C(3), S, S, V(32), Z};
constexpr ISOFIELDDESC kDefAttribute[] = {C1, S, C(3), S, L, L, L, V(32), Z};
constexpr ISOFIELDDESC kDefIndexClass[] = {C1, S, C(3), S, C1, C(26), C1, C(44), C1, S, C1, C1, C(16), C1, S, V(32), Z};
constexpr ISOFIELDDESC kDefDBMSIndex[] = {C1, S, S, S, C(18)};
constexpr ISOFIELDDESC kDefClassView[] = {C1, S,     S,  C(3), C1, C1, S,  C1, C1,    C(26), C1,
                                          C1, C(16), C1, C1,   C1, C1, C1, S,  V(32), Z};
constexpr ISOFIELDDESC kSetAttrValues[] = {C1, C(16), S, L, C(16), S};
constexpr ISOFIELDDESC kViewSearch[] = {S, S, S, L, C1, C1, S};

constexpr ISOFIELDDESC kGenericReply[] = {C(26), C(8), L, L, L, L, L, L, L, L, L, L, L, L,
                                          L,     L,    S, L, L, L, L, L, L, L, L, L, L};
constexpr ISOFIELDDESC kConnectReply[] = {L, L, C1, C(26), C(4)};
constexpr ISOFIELDDESC kCheckoutReply[] = {L, S, S, V(2000)};
constexpr ISOFIELDDESC kPatronprivsReply[] = {C(26), C(400)};
constexpr ISOFIELDDESC kQueryReply[] = {L, L, S, C1, C1};
constexpr ISOFIELDDESC kRetrieveReply[] = {C(16), C(8), L,     S, C(16), C(26), C1,    C(26),    C(26), C(26), C(26),
                                           L,     C1,   C(30), L, C(26), C1,    V(60), V(16384), V(50), V(98)};
constexpr ISOFIELDDESC kStoreItemReply[] = {C(16)};
constexpr ISOFIELDDESC kStoreReply[] = {C(16), C(8), L};
constexpr ISOFIELDDESC kUnfinishedReply[] = {S, S, L, S};
constexpr ISOFIELDDESC kOneShortReply[] = {S};

constexpr ISOFIELDDESC kConfigTicketReply[] = {B(128)};

template <size_t N>
void Give(const ISOFIELDDESC (&table)[N], uint16_t *pusCount, const ISOFIELDDESC **ppTable)
{
    if (pusCount)
        *pusCount = static_cast<uint16_t>(N);
    if (ppTable)
        *ppTable = table;
}

} // namespace

#define KQZ_DESC_FN(name, table)                                       \
    KQZAPI void name(uint16_t *pusCount, const ISOFIELDDESC **ppTable) \
    {                                                                  \
        Give(table, pusCount, ppTable);                                \
    }

extern "C" {
KQZ_DESC_FN(LLsQueryGenericHeaderDesc, kHeader)
KQZ_DESC_FN(LLsQueryConnectOrderDesc, kConnect)
KQZ_DESC_FN(LLsQueryDescItemOrderDesc, kDescItem)
KQZ_DESC_FN(LLsQueryEndTransOrderDesc, kEndTrans)
KQZ_DESC_FN(LLsQueryDefPatronOrderDesc, kDefPatron)
KQZ_DESC_FN(LLsQueryRecordOrderDesc, kRecord)
KQZ_DESC_FN(LLsQueryDiscardOrderDesc, kDiscard)
KQZ_DESC_FN(LLsQueryItemPropOrderDesc, kItemProp)
KQZ_DESC_FN(LLsQueryLinkItemOrderDesc, kLinkItem)
KQZ_DESC_FN(LLsQueryMoveOrderDesc, kDiscard)
KQZ_DESC_FN(LLsQueryNameItemOrderDesc, kNameItem)
KQZ_DESC_FN(LLsQueryQueryOrderDesc, kQuery)
KQZ_DESC_FN(LLsQueryStatQueryOrderDesc, kStatQuery)
KQZ_DESC_FN(LLsQuerySetItemAttrOrderDesc, kSetItemAttr)
KQZ_DESC_FN(LLsQuerySetPartAttrOrderDesc, kSetPartAttr)
KQZ_DESC_FN(LLsQueryRetrieveOrderDesc, kDiscard)
KQZ_DESC_FN(LLsQueryStoreItemOrderDesc, kStoreItem)
KQZ_DESC_FN(LLsQueryStoreBlobOrderDesc, kStoreBlob)
KQZ_DESC_FN(LLsQueryUpdatePartLocOrderDesc, kUpdatePartLoc)
KQZ_DESC_FN(LLsQueryUpdateSMSOrderDesc, kUpdateSMS)
KQZ_DESC_FN(LLsQueryLogoffPatronOrderDesc, kLogoffPatron)
// An order of its header alone: no table.
KQZAPI void LLsQueryConfigTicketOrderDesc(uint16_t *pusCount, const ISOFIELDDESC **ppTable)
{
    if (pusCount)
        *pusCount = 0;
    if (ppTable)
        *ppTable = kHeader + std::size(kHeader);
}
KQZ_DESC_FN(LLsQueryCheckOrderDesc, kCheck)
KQZ_DESC_FN(LLsQueryDefprivsOrderDesc, kDefprivs)
KQZ_DESC_FN(LLsQueryPatronprivsOrderDesc, kPatronprivs)
KQZ_DESC_FN(LLsQuerySetACLOrderDesc, kSetACL)
KQZ_DESC_FN(LLsQueryQryWBItemOrderDesc, kQryWBItem)
KQZ_DESC_FN(LLsQueryDefSMSOrderDesc, kDefSMS)
KQZ_DESC_FN(LLsQueryWorkslipOrderDesc, kWorkslip)
KQZ_DESC_FN(LLsQuerySuspendOrderDesc, kSuspend)
KQZ_DESC_FN(LLsQueryDefControlOrderDesc, kDefControl)
KQZ_DESC_FN(LLsQueryDiscEventsOrderDesc, kDiscEvents)
KQZ_DESC_FN(LLsQueryDefObjOrderDesc, kDefObj)
KQZ_DESC_FN(LLsQueryDefNlsLangOrderDesc, kDefNlsLang)
KQZ_DESC_FN(LLsQueryDefNlsKeyOrderDesc, kDefNlsKey)
KQZ_DESC_FN(LLsQueryDefAttributeOrderDesc, kDefAttribute)
KQZ_DESC_FN(LLsQueryDefIndexClassOrderDesc, kDefIndexClass)
KQZ_DESC_FN(LLsQueryDefDBMSIndexOrderDesc, kDefDBMSIndex)
KQZ_DESC_FN(LLsQueryDefClassViewOrderDesc, kDefClassView)
KQZ_DESC_FN(LLsQuerySetAttrValuesOrderDesc, kSetAttrValues)
KQZ_DESC_FN(LLsQueryViewSearchOrderDesc, kViewSearch)
KQZ_DESC_FN(LLsQueryGenericReplyDesc, kGenericReply)
KQZ_DESC_FN(LLsQueryConnectReplyDesc, kConnectReply)
KQZ_DESC_FN(LLsQueryCheckoutReplyDesc, kCheckoutReply)
KQZ_DESC_FN(LLsQueryPatronprivsReplyDesc, kPatronprivsReply)
KQZ_DESC_FN(LLsQueryQueryReplyDesc, kQueryReply)
KQZ_DESC_FN(LLsQueryRetrieveReplyDesc, kRetrieveReply)
KQZ_DESC_FN(LLsQueryStoreItemReplyDesc, kStoreItemReply)
KQZ_DESC_FN(LLsQueryStoreReplyDesc, kStoreReply)
KQZ_DESC_FN(LLsQueryUnfinishedReplyDesc, kUnfinishedReply)
KQZ_DESC_FN(LLsQueryUnknownReplyDesc, kOneShortReply)
KQZ_DESC_FN(LLsQueryDefAttributeReplyDesc, kOneShortReply)
KQZ_DESC_FN(LLsQueryDefIndexClassReplyDesc, kOneShortReply)
KQZ_DESC_FN(LLsQuerySetAttrValuesReplyDesc, kOneShortReply)
KQZ_DESC_FN(LLsQueryDefClassViewReplyDesc, kOneShortReply)
KQZ_DESC_FN(LLsQueryConfigTicketReplyDesc, kConfigTicketReply)
} // extern "C"

extern "C" {

KQZAPI void LLsQueryLCToLSOrderDescList(uint16_t *pusCount, const LS_ORDER_DESC_ENTRY **ppList)
{
    if (pusCount)
        *pusCount = LS_ORDER_LIST_COUNT;
    if (ppList)
        *ppList = kqz::rs::OrderList();
}

KQZAPI APIRET LLsQueryLCToLSOrderDescriptor(uint16_t usOrderCode, LS_ORDER_DESC_ENTRY *pEntry)
{
    const LS_ORDER_DESC_ENTRY *e = kqz::rs::FindEntry(usOrderCode);
    if (!e)
        return 1;
    if (pEntry)
        *pEntry = *e;
    return 0;
}

KQZAPI PFNLSDESC LLsQueryOrderDescFunction(uint16_t usOrderCode)
{
    const kqz::ls::OrderFacts *o = kqz::ls::FindOrderFacts(usOrderCode);
    return o ? o->entry.pfnDesc : nullptr;
}

} // extern "C"
