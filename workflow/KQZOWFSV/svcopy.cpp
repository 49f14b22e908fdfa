// A new document made from an existing one: its class (or another), its
// values (or the caller's), and a copy of every one of its parts. A copy
// that fails part-way removes what it made.
#include "svattrs.h"
#include "svroutines.h"

#include "kqzfmitem.h"
#include "kqzfmobj.h"
#include "kqzfmtoc.h"

#include <cstdio>
#include <vector>

namespace {

using namespace kqz;
using namespace kqz::wfsv;

// The request: process id (carried), item id, class name (32 and a NUL), count, pairs.
constexpr size_t kItemAt = kPidField, kClassAt = kItemAt + kIdField, kClassField = 33;
constexpr size_t kCountAt = kClassAt + kClassField, kListAt = kCountAt + 2;
constexpr ULONG kCopyRequest = kListAt; // 56
static_assert(kCopyRequest == 56);

// The nested item-information request (kind 0: built in the area itself)
// and its block: type, class, count and the offsets of the pairs.
constexpr size_t kInfoKindAt = kPidField + kIdField + 4;
constexpr ULONG kInfoRequest = kInfoKindAt + 4; // 29
constexpr uint32_t kInfoInArea = 0;
constexpr size_t kInfoTypeAt = 17, kInfoClassAt = 19, kInfoCountAt = 52, kInfoPairsAt = 54, kInfoPair = 8;
// The nested class-attribute request and its 63-byte records.
constexpr size_t kAttrCapacityAt = kPidField + kClassField;
constexpr ULONG kAttrRequest = kAttrCapacityAt + 4; // 41
constexpr size_t kAttrEntry = 63, kAttrNameField = 33, kAttrUniqueAt = 41;
constexpr ULONG kWorkArea = 65536;

constexpr USHORT kTypeDocument = 1;
constexpr ULONG kRcReplyTooSmall = 914, kRcNotDocument = 909, kRcBadAttr = 906, kRcUniqueKey = 933;
constexpr ULONG kRcNoParts = 931;
constexpr ULONG kLibDuplicateKey = 6228, kLibNoCollection = 8107;
// The item creation's refusals of the values given.
constexpr LONG kLibBadValues[] = {6229, 6276, 6211, 6216, 8127};
constexpr size_t kSmsSize = 183;

// A NUL-ended text of the work area at an offset, empty when the offset
// leads outside it.
char *AreaText(std::vector<uint8_t> &area, size_t used, uint32_t at)
{
    static char empty[1] = "";
    if (at >= used || !std::memchr(area.data() + at, 0, used - at))
        return empty;
    return reinterpret_cast<char *>(area.data() + at);
}

ULONG MapCreateCode(LONG r)
{
    for (LONG bad : kLibBadValues)
        if (r == bad)
            return kRcBadAttr;
    if (r == static_cast<LONG>(kLibDuplicateKey))
        return kRcUniqueKey;
    return static_cast<ULONG>(r ? r : WF_RC_FAILED);
}

// The new part of the new item and its content copied from the source's
// part: 0, or the library's code of the step that failed.
ULONG CopyPart(Frame &f, const std::string &newId, AFFTOCENTRYSTRUCT &part, SMS *sms)
{
    OBJ obj{};
    obj.ulStruct = OBJ_STRUCT;
    std::memcpy(obj.szItemID, newId.data(), std::min(newId.size(), sizeof obj.szItemID - 1));
    RCSTRUCT *rc = f.Call("ZarUdiCreateObject");
    LONG r =
        ZarUdiCreateObject(f.session(), &obj, part.ulObjConCls, sms, 0, 0, 0, 0, part.ulObjType, nullptr, nullptr, rc);
    if (r == static_cast<LONG>(kLibNoCollection) && sms) {
        // The class names a collection no object server stores: the
        // library's default takes the part.
        f.Returned("Collection of the class not stored; creating in the library's default.");
        FreeResult(f, *rc);
        sms = nullptr;
        rc = f.Call("ZarUdiCreateObject");
        r = ZarUdiCreateObject(f.session(), &obj, part.ulObjConCls, nullptr, 0, 0, 0, 0, part.ulObjType, nullptr,
                               nullptr, rc);
    }
    if (r != 0 || !rc->ulParam1) {
        f.Returned("Exit");
        FreeResult(f, *rc);
        return static_cast<ULONG>(r ? r : WF_RC_FAILED);
    }
    f.Returned("Exit");
    OBJ made = *reinterpret_cast<const OBJ *>(rc->ulParam1);
    FreeResult(f, *rc);
    rc = f.Call("ZarUdiCopyObject");
    r = ZarUdiCopyObject(f.session(), &made, &part.Obj, sms, 0, 0, nullptr, rc);
    f.Returned("Exit");
    const bool done = r == 0 && rc->usParam == 0 && rc->ulParam1 == 0;
    FreeResult(f, *rc);
    return done ? 0 : static_cast<ULONG>(r ? r : WF_RC_FAILED);
}

} // namespace

extern "C" {

ULONG COPYDOCSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "COPYDOCSRV");
    // Its records carry no caller of their own.
    KqzWfSetRequestPid(0);
    f.Misc("Entry");
    if (f.input() < kCopyRequest)
        return f.ShortInput();
    if (cbCapacity < kIdField) {
        f.Misc("Exit - Output data buffer is too small to hold return Item ID", kRcReplyTooSmall);
        return kRcReplyTooSmall;
    }
    std::string item = f.Field(kItemAt, kIdField);
    std::string target = f.Field(kClassAt, kClassField);
    USHORT count = bytes::GetLe16(f.in() + kCountAt);

    // The source's information, built in a work area of this request's.
    std::vector<uint8_t> info(kWorkArea, 0);
    std::memcpy(info.data(), f.in(), kPidField);
    std::memcpy(info.data() + kPidField, item.c_str(), std::min(item.size(), kIdField - 1));
    bytes::PutLe32(info.data() + kInfoKindAt, kInfoInArea);
    ULONG cbInfo = kInfoRequest;
    if (ULONG r = LISTITEMINFOSRV(pCall, info.data(), &cbInfo, kWorkArea); r != 0) {
        f.Misc("Exit, unable to list information about input Item", static_cast<long>(r));
        return r;
    }
    if (bytes::GetLe16(&info[kInfoTypeAt]) != kTypeDocument) {
        f.Misc("Exit, Input Item is not a Document", kRcNotDocument);
        return kRcNotDocument;
    }
    const std::string sourceClass(reinterpret_cast<const char *>(&info[kInfoClassAt]),
                                  strnlen(reinterpret_cast<const char *>(&info[kInfoClassAt]), kClassField - 1));
    if (target.empty()) {
        target = sourceClass;
        count = 0;
    }
    auto given = ParseAttrSpecs(static_cast<uint8_t *>(pData) + kListAt, f.input() - kListAt, count);
    if (!given)
        return f.ShortInput();

    // The target class's attributes, in its order.
    std::vector<uint8_t> attrs(kWorkArea, 0);
    std::memcpy(attrs.data(), f.in(), kPidField);
    std::memcpy(attrs.data() + kPidField, target.c_str(), std::min(target.size(), kClassField - 1));
    bytes::PutLe32(attrs.data() + kAttrCapacityAt, kWorkArea);
    ULONG cbAttrs = kAttrRequest;
    if (ULONG r = LISTINDEXCLASSATTRSRV(pCall, attrs.data(), &cbAttrs, kWorkArea); r != 0 && cbAttrs == 0) {
        f.Misc("Exit, unable to list information about input Index Class for new Item", static_cast<long>(r));
        return r;
    }
    const size_t nAttrs = cbAttrs / kAttrEntry;
    auto attrName = [&](size_t i) {
        const char *p = reinterpret_cast<const char *>(&attrs[i * kAttrEntry]);
        return std::string_view(p, strnlen(p, kAttrNameField - 1));
    };
    for (const AttrSpec &s : *given) {
        bool known = false;
        for (size_t i = 0; i < nAttrs && !known; ++i)
            known = attrName(i) == s.name;
        if (!known) {
            f.Misc("Exit, invalid attribute specs for new Document", kRcBadAttr);
            return kRcBadAttr;
        }
    }

    // Each attribute of the class: the caller's value, else the source's
    // value of that name when it has one.
    const size_t nSource = bytes::GetLe16(&info[kInfoCountAt]);
    const uint32_t pairsAt = bytes::GetLe32(&info[kInfoPairsAt]);
    std::vector<AttrSpec> values;
    for (size_t i = 0; i < nAttrs; ++i) {
        const std::string_view name = attrName(i);
        char *value = nullptr;
        for (const AttrSpec &s : *given)
            if (s.name == name) {
                value = s.value;
                break;
            }
        if (!value && bytes::GetLe32(&attrs[i * kAttrEntry + kAttrUniqueAt]) == 1 && target == sourceClass) {
            f.Misc("Exit, new Document has unique key field that was not specified, duplicate error", kRcUniqueKey);
            return kRcUniqueKey;
        }
        for (size_t k = 0; !value && pairsAt && k < nSource; ++k) {
            const size_t at = pairsAt + k * kInfoPair;
            if (at + kInfoPair > cbInfo)
                break;
            if (AreaText(info, cbInfo, bytes::GetLe32(&info[at])) != name)
                continue;
            char *v = AreaText(info, cbInfo, bytes::GetLe32(&info[at + 4]));
            if (*v)
                value = v;
            break;
        }
        if (value)
            values.push_back({name, value});
    }
    std::vector<ATTRLISTSTRUCT> list;
    USHORT classId = 0;
    if (ULONG r = CreateAttrList(f, target.c_str(), values, list, &classId)) {
        f.Misc("Exit, unable to recreate the new Document attribute list", static_cast<long>(r));
        return r;
    }

    // The source's parts, before anything is created: a document without
    // parts is no copy.
    RCSTRUCT *rc = f.Call("ZarUdiGetItemAffiliatedTOC");
    LONG lrc = ZarUdiGetItemAffiliatedTOC(f.session(), item.data(), FM_AFF_ALL_PARTS, nullptr, rc);
    f.Returned("Exit");
    if (lrc != 0 || rc->usParam == 0 || !rc->ulParam1 || rc->ulParam2 == 0) {
        f.Misc("Exit, unable to get any of the Affiliated objects of the original Item",
               static_cast<long>(lrc ? lrc : kRcNoParts));
        FreeResult(f, *rc);
        return lrc ? static_cast<ULONG>(lrc) : kRcNoParts;
    }
    const auto *toc = reinterpret_cast<const AFFTOCENTRYSTRUCT *>(rc->ulParam1);
    std::vector<AFFTOCENTRYSTRUCT> parts(toc, toc + rc->ulParam2);
    FreeResult(f, *rc);

    rc = f.Call("ZarUdiCreateItem");
    lrc = ZarUdiCreateItem(f.session(), FM_ITEMTYPE_DOCUMENT, classId, static_cast<USHORT>(list.size()),
                           list.empty() ? nullptr : list.data(), 0, nullptr, rc);
    const char *id = reinterpret_cast<const char *>(rc->ulParam1);
    if (lrc != 0 || !id) {
        f.Returned("Exit, unable to create new Item");
        FreeResult(f, *rc);
        return MapCreateCode(lrc);
    }
    f.Returned("Exit");
    const std::string newId(id, strnlen(id, kIdField - 1));
    FreeResult(f, *rc);

    SMS sms{};
    static_assert(sizeof(SMS) >= kSmsSize);
    const bool haveSms = GetSMSInfo(f, nullptr, classId, reinterpret_cast<uint8_t *>(&sms)) == 0;
    ULONG failed = 0;
    for (size_t i = 0; i < parts.size() && failed == 0; ++i)
        failed = CopyPart(f, newId, parts[i], haveSms ? &sms : nullptr);
    if (failed) {
        RCSTRUCT drc{};
        drc.ulStruct = RCSTRUCT_STRUCT;
        f.Log(WF_LOG_CALL, 0, 0, "ZarUdiDeleteItem", "Entry, deleting newly created Item due to prior error");
        const LONG dr = ZarUdiDeleteItem(f.session(), newId.c_str(), nullptr, &drc);
        f.Log(WF_LOG_RETN, dr, static_cast<long>(drc.ulExtRC), "ZarUdiDeleteItem", "Exit");
        FreeResult(f, drc);
        f.Misc("Exit, unable to create new Affiliated Objects and copy from the original Item",
               static_cast<long>(failed));
        return failed;
    }
    f.Reply(newId.c_str(), newId.size() + 1);
    f.Misc("Exit");
    return 0;
}

} // extern "C"
