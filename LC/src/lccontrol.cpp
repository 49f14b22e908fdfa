// The three definitions that carry a record of optional values: the
// library's control parameters, the workslip of an item and the suspension
// of an item. Each value travels behind a flag character, "1" when the
// caller gave it, so that a change sends only what the caller set.
#include "kqz/ascii.h"
#include "lcordint.h"

#include <limits>
#include <vector>

using namespace kqz::lc;
using namespace kqz::lc::ord;

namespace {

constexpr const char *kNoText = "";
constexpr const char *kBlank = " ";

bool IsAction(uint16_t a)
{
    return a >= kActionAdd && a <= kActionDelete;
}

// The values of one order, slot by slot, in the order of its fields.
class Values {
public:
    void Text(const char *t) { slots_.push_back(reinterpret_cast<uintptr_t>(t ? t : kNoText)); }
    void Number(int64_t v) { slots_.push_back(static_cast<uintptr_t>(v)); }
    // A flag character and the value behind it; an unflagged value is sent
    // empty.
    void FlagText(uint32_t flag, const char *t)
    {
        Text(YesNo(flag));
        Text(flag ? t : kNoText);
    }
    void FlagNumber(uint32_t flag, int64_t v)
    {
        Text(YesNo(flag));
        Number(flag ? v : 0);
    }
    void FlagBool(uint32_t flag, uint32_t v)
    {
        Text(YesNo(flag));
        Text(YesNo(flag && v));
    }
    uint16_t Add(LIBSESSION *s, uint16_t code)
    {
        return LibProcessOrder(s, code, slots_.data(), static_cast<uint32_t>(slots_.size()));
    }

private:
    std::vector<uintptr_t> slots_;
};

template <typename T>
bool Fits16(T v)
{
    if constexpr (std::numeric_limits<T>::is_signed)
        return v >= std::numeric_limits<int16_t>::min() && v <= std::numeric_limits<int16_t>::max();
    else
        return v <= std::numeric_limits<uint16_t>::max();
}

} // namespace

extern "C" {

KQZAPI uint16_t LibDefineControlParams(PLIBSESSION session, uint16_t usAction, char *configId,
                                       const LibControlParamsRecord *controlParams)
{
    KQZ_CHECK(LibValidateSession(session));
    if (!IsAction(usAction))
        return LCERR_INVALID_PARM1;
    if (!GivenWithin(configId, kItemIdLength))
        return LCERR_INVALID_PARM2;
    if (!controlParams)
        return LCERR_INVALID_PARM3;
    const LibControlParamsRecord r = *controlParams;
    // Values the order carries in 16 bits are refused rather than cut.
    if ((r.fAccessListChoice && !Fits16(r.sAccessListChoice)) || (r.fSMSChoice && !Fits16(r.sSMSChoice)) ||
        (r.fLibCodepage && !Fits16(r.ulLibCodepage)))
        return LCERR_INVALID_PARM3;
    for (char *p = configId; *p; ++p)
        *p = kqz::AsciiUpper(*p);
    Values v;
    v.Text(LibActionCodeToByteStr(usAction));
    v.Text(configId);
    v.FlagText(r.fTablePrefix, r.achTablePrefix);
    v.FlagNumber(r.fColumnLimit, r.usColumnLimit);
    v.FlagNumber(r.fRowLimit, r.ulRowLimit);
    v.FlagBool(r.fTombstoneReq, r.bTombstoneReq);
    v.FlagNumber(r.fCheckoutMin, r.ulCheckoutMin);
    v.FlagNumber(r.fCheckoutMax, r.ulCheckoutMax);
    v.FlagNumber(r.fMaxFailedLogons, r.sMaxFailedLogons);
    v.FlagNumber(r.fPasswordDuration, r.usPasswordDuration);
    v.FlagBool(r.fOwnerEnabled, r.bOwnerEnabled);
    v.FlagBool(r.fPubAccessEnabled, r.bPubAccessEnabled);
    v.FlagNumber(r.fAccessListChoice, r.sAccessListChoice);
    v.FlagText(r.fAccessListName, r.chAccessListName);
    v.FlagNumber(r.fSMSChoice, r.sSMSChoice);
    v.FlagNumber(r.fMaxVersions, r.usMaxVersions);
    v.FlagBool(r.fAllowDynQuery, r.bAllowDynQuery);
    v.FlagNumber(r.fDLLThreshold, r.usDLLThreshold);
    v.FlagNumber(r.fQueryThreshold, r.usQueryThreshold);
    v.FlagBool(r.fCheckTessal, r.bCheckTessal);
    v.FlagBool(r.fItemReferenceFlag, r.bItemReferenceFlag);
    v.FlagNumber(r.fLibCodepage, r.ulLibCodepage);
    v.FlagNumber(r.fClientTimeout, r.lClientTimeout);
    v.FlagNumber(r.fObjServTimeout, r.lObjServTimeout);
    v.FlagNumber(r.fProcessMax, r.usProcessMax);
    v.FlagNumber(r.fCacheTableFlags, r.usCacheTableFlags);
    v.FlagNumber(r.fRestrictLogons, r.usRestrictLogons);
    v.FlagText(r.fLanguageCode, r.achLanguageCode);
    v.FlagNumber(r.fControlFlags, r.ulControlFlags);
    return v.Add(session, Order(OrderCode::kDefControl));
}

KQZAPI uint16_t LibDefineWorkslip(PLIBSESSION session, uint16_t usAction, const char *itemId,
                                  const LibWorkslipRecord *workslip)
{
    KQZ_CHECK(LibValidateSession(session));
    if (!IsAction(usAction))
        return LCERR_INVALID_PARM1;
    if (!GivenWithin(itemId, kItemIdLength) || !WorkslipIdUsable(itemId, kItemIdLength + 1))
        return LCERR_BAD_WORKBASKET_ID;
    Values v;
    v.Text(LibActionCodeToByteStr(usAction));
    v.Text(itemId);
    if (usAction == kActionDelete) {
        // A delete names only the item: every value is sent not given.
        for (int i = 0; i < 2; ++i)
            v.FlagText(0, nullptr);
        for (int i = 0; i < 3; ++i)
            v.FlagNumber(0, 0);
        v.Number(0);
        for (int i = 0; i < 3; ++i)
            v.FlagNumber(0, 0);
        for (int i = 0; i < 2; ++i) {
            v.Text(YesNo(false));
            v.Text(kBlank);
        }
        return v.Add(session, Order(OrderCode::kDefWorkslip));
    }
    if (!workslip)
        return LCERR_NO_RECORD;
    const LibWorkslipRecord r = *workslip;
    const bool add = usAction == kActionAdd;
    if (r.fWorkflowId && !WorkslipIdUsable(r.achWorkflowId, sizeof r.achWorkflowId))
        return LCERR_BAD_WORKSLIP_ID1;
    if (add && !r.fWorkbasketId)
        return LCERR_NO_WORKSLIP_BASKET;
    if (r.fWorkbasketId && !WorkslipIdUsable(r.achWorkbasketId, sizeof r.achWorkbasketId))
        return LCERR_BAD_WORKSLIP_ID2;
    if (add && !r.fValue2)
        return LCERR_NO_WORKSLIP_VALUE2;
    if (add && !r.fValue3)
        return LCERR_NO_WORKSLIP_VALUE3;
    if (add && r.usValue4 == 0)
        return LCERR_BAD_WORKSLIP_VALUE;
    v.FlagText(r.fWorkflowId, r.achWorkflowId);
    v.FlagText(r.fWorkbasketId, r.achWorkbasketId);
    v.FlagNumber(r.fValue1, r.usValue1);
    v.FlagNumber(r.fValue2, r.usValue2);
    v.FlagNumber(r.fValue3, r.usValue3);
    v.Number(r.fValue3 ? r.usValue4 : 0);
    v.FlagNumber(r.fValue5, r.usValue5);
    v.FlagNumber(r.fValue6, r.usValue6);
    v.FlagNumber(r.fValue7, r.usValue7);
    v.FlagText(r.fTimestamp1, r.achTimestamp1);
    v.FlagText(r.fTimestamp2, r.achTimestamp2);
    return v.Add(session, Order(OrderCode::kDefWorkslip));
}

KQZAPI uint16_t LibDefineSuspendedItem(PLIBSESSION session, uint16_t usAction, const char *itemId, int16_t sValue,
                                       const LibSuspendItemRecord *suspendItem)
{
    KQZ_CHECK(LibValidateSession(session));
    if (!IsAction(usAction))
        return LCERR_INVALID_PARM1;
    if (!GivenWithin(itemId, kItemIdLength) || !WorkslipIdUsable(itemId, kItemIdLength + 1))
        return LCERR_INVALID_PARM2;
    if (!suspendItem)
        return LCERR_NO_RECORD;
    const LibSuspendItemRecord r = *suspendItem;
    Values v;
    v.Text(LibActionCodeToByteStr(usAction));
    v.Text(itemId);
    if (usAction == kActionDelete) {
        if (r.usReleaseKind > 2)
            return LCERR_BAD_RELEASE_KIND;
        v.Number(sValue);
        v.Number(0);
        v.FlagNumber(0, 0);
        v.FlagNumber(0, 0);
        v.FlagText(0, nullptr);
        v.FlagText(0, nullptr);
        v.FlagText(0, nullptr);
        v.Number(r.usReleaseKind);
        return v.Add(session, Order(OrderCode::kDefSuspend));
    }
    const bool add = usAction == kActionAdd;
    if (add) {
        if (!r.fText1 && sValue == 0)
            return LCERR_NO_VALUE;
        if (r.usCount == 0)
            return LCERR_ZERO_COUNT;
        if (!r.fValue1)
            return LCERR_NO_SUSPEND_VALUE1;
        if (!r.fValue2)
            return LCERR_NO_SUSPEND_VALUE2;
        if (!r.fWorkbasketId)
            return LCERR_NO_SUSPEND_BASKET;
    }
    if (r.fWorkbasketId && !WorkslipIdUsable(r.achWorkbasketId, sizeof r.achWorkbasketId))
        return LCERR_BAD_WORKSLIP_ID2;
    if (r.fText1 && FieldLength(r.achText1) == 0)
        return LCERR_EMPTY_TEXT1;
    if (r.fText2 && FieldLength(r.achText2) == 0)
        return LCERR_EMPTY_TEXT2;
    if (add) {
        v.Number(r.fText1 ? 0 : sValue);
        v.Number(r.usCount);
        v.FlagNumber(1, r.usValue1);
        v.FlagNumber(1, r.usValue2);
        v.FlagText(1, r.achWorkbasketId);
    } else {
        v.Number(sValue);
        v.Number(r.usCount);
        v.FlagNumber(r.fValue1, r.usValue1);
        v.FlagNumber(r.fValue2, r.usValue2);
        v.FlagText(r.fWorkbasketId, r.achWorkbasketId);
    }
    v.Text(YesNo(r.fText1));
    v.Text(r.fText1 ? r.achText1 : kBlank);
    v.Text(YesNo(r.fText2));
    v.Text(r.fText2 ? r.achText2 : kBlank);
    v.Number(r.usReleaseKind);
    return v.Add(session, Order(OrderCode::kDefSuspend));
}

} // extern "C"
