// Moving an item into an index class with new attribute values in one step.
#include "svattrs.h"
#include "svroutines.h"

#include "kqzfmitem.h"
#include "kqzfmobj.h"
#include "kqzfmtoc.h"

#include <cstdio>

namespace {

using namespace kqz::wfsv;

// The request: process id, item id, class name (32 and a NUL), count, pairs.
constexpr size_t kItemAt = kPidField, kClassAt = kItemAt + kIdField, kClassField = 33;
// The offsets add up from the widths: class name at 21, count at 21 + 33 = 54, first pair at 56,
// which is also the shortest valid request.
constexpr size_t kCountAt = kClassAt + kClassField, kListAt = kCountAt + 2;
constexpr ULONG kChangeRequest = kListAt; // 56
static_assert(kChangeRequest == 56);

// Codes the caller sees. The kLib values below are what the library returns, and only some of them
// are translated into these.
constexpr ULONG kRcCheckedOut = 924, kRcRequired = 933, kRcBadAttr = 906;
// The library refuses an update open of an item another user holds with
// either code.
constexpr ULONG kLibCheckedOut = 3022, kLibHeldElsewhere = FM_RC_CHECKED_OUT_BY_OTHER, kLibDuplicateKey = 6228,
                kLibNotOfClass = 8127, kLibPartUnmoved = 6089;
constexpr size_t kSmsSize = 183;

// The parts of a document follow it into the storage of its new class;
// single parts that cannot move are logged and do not fail the change.
void MoveParts(Frame &f, std::string &item, USHORT classId)
{
    // Only a document goes on. A folder, or an item whose type cannot be read, ends here without
    // failing the class change that has already been stored.
    RCSTRUCT *rc = f.Call("ZarUdiGetItemType");
    if (ZarUdiGetItemType(f.session(), item.data(), nullptr, rc) != 0 || rc->ulParam1 != FM_ITEMTYPE_DOCUMENT)
        return;
    SMS sms{};
    // The struct is filled through a byte pointer, so the compiler cannot check its size at the
    // call; the assert does that at build time.
    static_assert(sizeof(SMS) >= kSmsSize);
    // A failed lookup is not fatal: haveSms stays false and each part's call below gets a null
    // pointer in place of the struct.
    const bool haveSms = GetSMSInfo(f, nullptr, classId, reinterpret_cast<uint8_t *>(&sms)) == 0;
    rc = f.Call("ZarUdiGetItemAffiliatedTOC");
    if (ZarUdiGetItemAffiliatedTOC(f.session(), item.data(), FM_AFF_ALL_PARTS, nullptr, rc) != 0) {
        f.Returned("Exit, invalid input ItemID or does not exist: [" + item + "].");
        FreeResult(f, *rc);
        return;
    }
    // The count is believed only when there is a list pointer, so a null list gives 0 and the copy
    // below takes nothing.
    const ULONG count = rc->ulParam1 ? static_cast<ULONG>(rc->ulParam2) : 0;
    std::vector<AFFTOCENTRYSTRUCT> parts;
    const auto *list = reinterpret_cast<const AFFTOCENTRYSTRUCT *>(rc->ulParam1);
    // The entries are copied because the library's block is released before the loop, which passes
    // addresses inside them to further library calls.
    parts.assign(list, list + count);
    FreeResult(f, *rc);
    for (ULONG i = 0; i < count; ++i) {
        RCSTRUCT *prc = f.Call("ZarUdiChangeObjectSMS");
        const LONG r = ZarUdiChangeObjectSMS(f.session(), &parts[i].Obj, haveSms ? &sms : nullptr, 0, nullptr, prc);
        // kLibPartUnmoved passes without a log line, any other failure is logged, and the loop
        // goes on to the next part in both cases.
        if (r != 0 && r != static_cast<LONG>(kLibPartUnmoved)) {
            char text[96];
            std::snprintf(text, sizeof text, "Unable to change SMS Collection. for part %lu of %lu.",
                          static_cast<unsigned long>(i + 1), static_cast<unsigned long>(count));
            f.Returned(text);
        }
    }
}

} // namespace

extern "C" {

// Everything that can be refused from the request alone is checked before the item is opened, so
// those early returns have no handle to close. Once it is open, each path runs down to the single
// ZarUdiCloseAttr call.
ULONG CHANGEITEMINDEXSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "CHANGEITEMINDEXSRV");
    std::string item = f.Field(kItemAt, kIdField);
    const std::string className = f.Field(kClassAt, kClassField);
    // The entry line is logged before the length check, so the count is read only if its bytes
    // arrived and is logged as 0 otherwise.
    const USHORT count = f.input() >= kChangeRequest ? kqz::bytes::GetLe16(f.in() + kCountAt) : 0;
    char text[200];
    std::snprintf(text, sizeof text, "Entry, change ItemID[%.16s] to IndexClass [%.32s], # of Attributes [%d].",
                  item.c_str(), className.c_str(), count);
    f.Misc(text);
    if (f.input() < kChangeRequest) {
        f.Misc("Exit, NOT enough input data passed to function.", WF_RC_BAD_COUNT);
        return WF_RC_BAD_COUNT;
    }
    auto specs = ParseAttrSpecs(static_cast<uint8_t *>(pData) + kListAt, f.input() - kListAt, count);
    if (!specs) {
        f.Misc("Exit, NOT enough input data passed to function.", WF_RC_BAD_COUNT);
        return WF_RC_BAD_COUNT;
    }
    std::vector<ATTRLISTSTRUCT> attrs;
    USHORT classId = 0;
    // classId is an output here and becomes the target of the change; a non-zero code goes back to
    // the caller as it is.
    if (ULONG r = CreateAttrList(f, className.c_str(), *specs, attrs, &classId)) {
        f.Misc("Exit, unable to create attribute list", static_cast<long>(r));
        return r;
    }
    RCSTRUCT *rc = f.Call("ZarUdiOpenItemAttr");
    LONG lrc = ZarUdiOpenItemAttr(f.session(), item.c_str(), 0, FM_ACCESS_UPDATE, nullptr, rc);
    if (lrc != 0 || !rc->ulParam1) {
        // Both held codes become 924. A call that reports success but gives no handle becomes
        // WF_RC_FAILED, so the caller never gets 0 for an item that was not opened.
        const bool held = lrc == static_cast<LONG>(kLibCheckedOut) || lrc == static_cast<LONG>(kLibHeldElsewhere);
        const ULONG code = held ? kRcCheckedOut : static_cast<ULONG>(lrc ? lrc : WF_RC_FAILED);
        f.Returned("Exit, unable to change IndexClass & attributes due to previous error");
        if (rc->usParam == 1)
            FreeResult(f, *rc);
        return code;
    }
    auto *handle = reinterpret_cast<ITEM *>(rc->ulParam1);
    // The class the item is in, as the open handle holds it before the change.
    const USHORT present = handle->usIndexClass;
    ULONG result = 0;
    bool failed = false;
    std::snprintf(text, sizeof text, "Entry, change ItemID[%.16s] from IndexClass [%d] to [%d].", item.c_str(), present,
                  classId);
    rc = f.Call("ZarUdiChangeIndexClass", text);
    // The class changes before the attributes are written. A failure here sets failed, which skips
    // both the writes and the save but not the close.
    if (LONG r = ZarUdiChangeIndexClass(f.session(), handle, classId, nullptr, rc); r != 0) {
        f.Returned("Exit");
        failed = true;
        result = static_cast<ULONG>(r);
    }
    for (size_t i = 0; !failed && i < attrs.size(); ++i) {
        // A null value is written as an empty text, since a std::string must not be built from a
        // null pointer.
        const std::string value = attrs[i].pszAttributeValue ? attrs[i].pszAttributeValue : "";
        // Only the log text is cut to 120 characters, which keeps the line at 158 at most; the
        // whole value goes to ZarUdiWriteAttr.
        std::snprintf(text, sizeof text, "Entry, changing attribute [%d] = [%.120s]", attrs[i].usAttrId, value.c_str());
        rc = f.Call("ZarUdiWriteAttr", text);
        if (LONG r = ZarUdiWriteAttr(f.session(), handle, attrs[i].usAttrId, value.c_str(), nullptr, rc); r != 0) {
            f.Returned("Exit");
            failed = true;
            result = static_cast<ULONG>(r);
        }
    }
    if (!failed) {
        rc = f.Call("ZarUdiSaveAttr");
        if (LONG r = ZarUdiSaveAttr(f.session(), handle, nullptr, rc); r != 0) {
            f.Returned("Exit");
            failed = true;
            // Two save failures get service codes, 6228 becoming 933 and 8127 becoming 906; others
            // pass through unchanged.
            result = r == static_cast<LONG>(kLibDuplicateKey) ? kRcRequired
                     : r == static_cast<LONG>(kLibNotOfClass) ? kRcBadAttr
                                                              : static_cast<ULONG>(r);
        }
    }
    rc = f.Call("ZarUdiCloseAttr");
    // The close decides whether the work is kept: drop after any failure, store otherwise. After a
    // failure its own code is ignored so that the first error reaches the caller; on success it
    // becomes the result, so a failed store also keeps the parts from moving.
    const LONG closed = ZarUdiCloseAttr(f.session(), handle, failed ? FM_CLOSE_DROP : FM_CLOSE_STORE, nullptr, rc);
    if (!failed)
        result = static_cast<ULONG>(closed);
    // A change that did not happen leaves the parts where they are.
    if (result == 0 && classId != present)
        MoveParts(f, item, classId);
    f.Misc("Exit", static_cast<long>(result));
    return result;
}

} // extern "C"
