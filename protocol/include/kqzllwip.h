// The layouts of the work-slip order (2023) and the suspend order (2034) in
// own form, after the 10-byte order header, with the one encoder of each, with
// which clients, tests and the driver script write them. The handlers read
// them by the same names. Each optional value leads with its flag character:
// "1" means given.
#ifndef KQZ_LLWIP_H
#define KQZ_LLWIP_H

#include "kqzfield.h"
#include "kqzlladmin.h"
#include "kqzllcodes.h"
#include "kqzllrs.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace kqz::ls::wip {

constexpr uint32_t kBody = sizeof(LS_ORDER_HEADER);
constexpr uint32_t kIdWidth = 16, kStampWidth = 26;
constexpr char kAdd = '0', kChange = '1', kDelete = '2';
constexpr char kGiven = '1';

// Work slip: the item, its work flow and work basket, seven values and two
// time stamps. Value 4 has no flag: only an add writes it.
enum WsAt : uint32_t {
    kWsAction = 0,
    kWsItem = 1,
    kWsFlowFlag = 17,
    kWsFlow = 18,
    kWsBasketFlag = 34,
    kWsBasket = 35,
    kWsValue1Flag = 51,
    kWsValue1 = 52,
    kWsValue2Flag = 54,
    kWsValue2 = 55,
    kWsValue3Flag = 57,
    kWsValue3 = 58,
    kWsValue4 = 60,
    kWsValue5Flag = 62,
    kWsValue5 = 63,
    kWsValue6Flag = 65,
    kWsValue6 = 66,
    kWsValue7Flag = 68,
    kWsValue7 = 69,
    kWsStamp1Flag = 71,
    kWsStamp1 = 72,
    kWsStamp2Flag = 98,
    kWsStamp2 = 99,
    kWsEnd = 125,
};
static_assert(kBody + kWsEnd == 135, "the work-slip order");

// Suspend: the item and the suspension's key value (the class it awaits),
// value A (written by an add only), values B and C, the 16-character value and
// two time stamps behind their flags, and the scope of a delete.
enum SuAt : uint32_t {
    kSuAction = 0,
    kSuItem = 1,
    kSuKey = 17,
    kSuValueA = 19,
    kSuValueBFlag = 21,
    kSuValueB = 22,
    kSuValueCFlag = 24,
    kSuValueC = 25,
    kSuIdFlag = 27,
    kSuId = 28,
    kSuStamp1Flag = 44,
    kSuStamp1 = 45,
    kSuStamp2Flag = 71,
    kSuStamp2 = 72,
    kSuScope = 98,
    kSuEnd = 100,
};
static_assert(kBody + kSuEnd == 110, "the suspend order");
// What a suspend delete removes; any other scope removes nothing.
constexpr int16_t kScopeOne = 0, kScopeAwaiting = 1, kScopeAll = 2;

// A 16-bit value behind its flag.
struct Flagged {
    char flag = '0';
    int16_t value = 0;
};
// A text (item id or time stamp) behind its flag.
struct FlaggedText {
    char flag = '0';
    std::string text;
};

struct Workslip {
    char action = kAdd;
    std::string item;
    FlaggedText flow, basket;
    Flagged value1, value2, value3;
    int16_t value4 = 0;
    Flagged value5, value6, value7;
    FlaggedText stamp1, stamp2;
};

struct Suspend {
    char action = kAdd;
    std::string item;
    int16_t key = 0;
    int16_t valueA = 0;
    Flagged valueB, valueC;
    FlaggedText id, stamp1, stamp2;
    int16_t scope = kScopeOne;
};

namespace detail {
using kqz::ls::admin::detail::Text;
inline void PutFlagged(uint8_t *b, uint32_t flagAt, const Flagged &v)
{
    b[flagAt] = static_cast<uint8_t>(v.flag);
    field::Put16(b + flagAt + 1, static_cast<uint16_t>(v.value));
}
inline void PutFlaggedText(std::string &o, uint32_t flagAt, const FlaggedText &v, uint32_t width)
{
    o[kBody + flagAt] = v.flag;
    Text(o, flagAt + 1, v.text, width);
}
} // namespace detail

inline std::string EncodeWorkslip(const Workslip &v)
{
    std::string o(kBody + kWsEnd, ' ');
    LsWriteOrderHeader(o.data(), static_cast<uint32_t>(o.size()), 0, Wire(OrderCode::kDefWorkslip));
    auto *b = reinterpret_cast<uint8_t *>(o.data()) + kBody;
    b[kWsAction] = static_cast<uint8_t>(v.action);
    detail::Text(o, kWsItem, v.item, kIdWidth);
    detail::PutFlaggedText(o, kWsFlowFlag, v.flow, kIdWidth);
    detail::PutFlaggedText(o, kWsBasketFlag, v.basket, kIdWidth);
    detail::PutFlagged(b, kWsValue1Flag, v.value1);
    detail::PutFlagged(b, kWsValue2Flag, v.value2);
    detail::PutFlagged(b, kWsValue3Flag, v.value3);
    field::Put16(b + kWsValue4, static_cast<uint16_t>(v.value4));
    detail::PutFlagged(b, kWsValue5Flag, v.value5);
    detail::PutFlagged(b, kWsValue6Flag, v.value6);
    detail::PutFlagged(b, kWsValue7Flag, v.value7);
    detail::PutFlaggedText(o, kWsStamp1Flag, v.stamp1, kStampWidth);
    detail::PutFlaggedText(o, kWsStamp2Flag, v.stamp2, kStampWidth);
    return o;
}

inline std::string EncodeSuspend(const Suspend &v)
{
    std::string o(kBody + kSuEnd, ' ');
    LsWriteOrderHeader(o.data(), static_cast<uint32_t>(o.size()), 0, Wire(OrderCode::kDefSuspend));
    auto *b = reinterpret_cast<uint8_t *>(o.data()) + kBody;
    b[kSuAction] = static_cast<uint8_t>(v.action);
    detail::Text(o, kSuItem, v.item, kIdWidth);
    field::Put16(b + kSuKey, static_cast<uint16_t>(v.key));
    field::Put16(b + kSuValueA, static_cast<uint16_t>(v.valueA));
    detail::PutFlagged(b, kSuValueBFlag, v.valueB);
    detail::PutFlagged(b, kSuValueCFlag, v.valueC);
    detail::PutFlaggedText(o, kSuIdFlag, v.id, kIdWidth);
    detail::PutFlaggedText(o, kSuStamp1Flag, v.stamp1, kStampWidth);
    detail::PutFlaggedText(o, kSuStamp2Flag, v.stamp2, kStampWidth);
    field::Put16(b + kSuScope, static_cast<uint16_t>(v.scope));
    return o;
}

} // namespace kqz::ls::wip

#endif
