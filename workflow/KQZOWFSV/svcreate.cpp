// Creating a folder, and creating one with an item in it.
#include "svattrs.h"
#include "svroutines.h"

#include <cstdio>

namespace {

using namespace kqz::wfsv;

// The create request: process id, class name (32 and a NUL), count, pairs.
constexpr size_t kClassAt = kPidField, kClassField = 33;
// The process id takes 4 bytes, so the class name starts at 4, the count is at 37 and the
// attribute pairs begin at 39.
constexpr size_t kCountAt = kClassAt + kClassField, kListAt = kCountAt + 2;
constexpr ULONG kCreateRequest = kListAt; // 39
static_assert(kCreateRequest == 39);
// The create-and-add request: the item id, then a create request.
constexpr size_t kEmbeddedAt = kIdField;
// 17 bytes of item id and the 39-byte header of the embedded request make 56.
constexpr ULONG kCreateAddRequest = kEmbeddedAt + kCreateRequest; // 56
constexpr ULONG kRcReplyTooSmall = 914, kRcRequired = 933;
constexpr ULONG kLibRequiredMissing = 6228;
// The class given to a folder whose request names none.
constexpr USHORT kDefaultClass = 6;

} // namespace

extern "C" {

// Checks the request and the reply room before anything is created, turns the pairs into the
// library's attribute list when a class is named, creates the folder and replies with its id.
ULONG CREATEFOLDERSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "CREATEFOLDERSRV");
    const std::string className = f.Field(kClassAt, kClassField);
    // The count is read only when the whole header is there, so the trace line can come before the
    // length check without reading past the input.
    const USHORT count = f.input() >= kCreateRequest ? kqz::bytes::GetLe16(f.in() + kCountAt) : 0;
    char text[128];
    std::snprintf(text, sizeof text, "CreateFolder - IndexClass [%.32s], # of Attributes [%d].", className.c_str(),
                  count);
    f.Misc(text);
    if (f.input() < kCreateRequest) {
        f.Misc("NOT enough input data passed to function.", WF_RC_BAD_COUNT);
        return WF_RC_BAD_COUNT;
    }
    if (cbCapacity < kIdField) {
        f.Misc("SBM Return buffer too small.", kRcReplyTooSmall);
        return kRcReplyTooSmall;
    }
    std::vector<ATTRLISTSTRUCT> attrs;
    USHORT classId = kDefaultClass;
    // Without a class name the folder gets the default class and no attributes; pairs sent along
    // are reported in the trace, but creation goes on.
    if (!className.empty()) {
        auto specs = ParseAttrSpecs(static_cast<uint8_t *>(pData) + kListAt, f.input() - kListAt, count);
        if (!specs) {
            f.Misc("NOT enough input data passed to function.", WF_RC_BAD_COUNT);
            return WF_RC_BAD_COUNT;
        }
        if (ULONG rc = CreateAttrList(f, className.c_str(), *specs, attrs, &classId))
            return rc;
    } else if (count > 0)
        f.Misc("Attributes supplied when NULL Index Class name.", WF_RC_BAD_COUNT);
    RCSTRUCT *rc = f.Call("ZarUdiCreateItem");
    LONG r = ZarUdiCreateItem(f.session(), FM_ITEMTYPE_FOLDER, classId, static_cast<USHORT>(attrs.size()),
                              attrs.empty() ? nullptr : attrs.data(), 1, nullptr, rc);
    // An id is accepted only when the record says it carries one result; otherwise the call counts
    // as failed even with a return code of 0.
    const char *id = rc->usParam == 1 ? reinterpret_cast<const char *>(rc->ulParam1) : nullptr;
    if (r != 0 || !id) {
        // 6228 becomes 933, success without an id becomes 900, and other codes pass through
        // unchanged.
        ULONG code = r == static_cast<LONG>(kLibRequiredMissing) ? kRcRequired : static_cast<ULONG>(r ? r : 900);
        f.Returned("ZarUdiCreateItem failed trying to create folder.");
        if (id) {
            RCSTRUCT frc{};
            ZarUdiFree(f.session(), reinterpret_cast<void *>(rc->ulParam1), &frc);
        }
        return code;
    }
    f.Returned("Entry");
    // Copied before the library's block is freed on the next lines, since id points into that
    // block.
    const std::string folder(id, strnlen(id, kIdField - 1));
    RCSTRUCT frc{};
    ZarUdiFree(f.session(), reinterpret_cast<void *>(rc->ulParam1), &frc);
    f.Reply(folder.c_str(), folder.size() + 1);
    f.Misc("Exit");
    return 0;
}

// Runs two other services in turn on the same data area: CREATEFOLDERSRV on the embedded request,
// then ADDFOLDERITEMSRV on a request built here. Whatever is needed later must be copied out
// before each call overwrites the area.
ULONG CREATEFOLDERADDITEMSRV(SRVCALLSTRUCT *pCall, void *pData, ULONG *pcbData, ULONG cbCapacity)
{
    Frame f(pCall, pData, pcbData, cbCapacity, "CREATEFOLDERADDITEMSRV");
    const std::string item = f.Field(0, kIdField);
    const std::string className = f.Field(kEmbeddedAt + kClassAt, kClassField);
    if (f.input() >= kEmbeddedAt + kPidField)
        KqzWfSetRequestPid(kqz::bytes::GetLe32(f.in() + kEmbeddedAt));
    f.Misc("CreateFolderAddItemAddItem - IndexClass: [" + className + "], ItemID: [" + item + "],");
    const ULONG input = f.input();
    if (input < kCreateAddRequest) {
        f.Misc("NOT enough input data passed to function.", WF_RC_BAD_COUNT);
        return WF_RC_BAD_COUNT;
    }
    // Kept now because the new folder's id will be written over the embedded request, process id
    // included.
    const uint32_t pid = kqz::bytes::GetLe32(f.in() + kEmbeddedAt);
    // The item is looked up first, so a bad item id ends the request before a folder exists.
    RCSTRUCT *rc = f.Call("ZarUdiGetItemInfo");
    LONG r = ZarUdiGetItemInfo(f.session(), item.c_str(), 0, nullptr, rc);
    if (rc->usParam == 1 && rc->ulParam1) {
        RCSTRUCT frc{};
        ZarUdiFree(f.session(), reinterpret_cast<void *>(rc->ulParam1), &frc);
    }
    if (r != 0) {
        f.Returned("Item [" + item + "] does not exist");
        return WF_RC_BAD_ITEM;
    }
    auto *data = static_cast<uint8_t *>(pData);
    // The nested service sees the input without the leading item id: 56 bytes here are 39 there,
    // exactly its minimum. Its reply lands at the same offset.
    ULONG cb = input - static_cast<ULONG>(kEmbeddedAt);
    ULONG created = CREATEFOLDERSRV(pCall, data + kEmbeddedAt, &cb, kIdField);
    // Set again after each nested service, so that the records that follow carry this caller's id.
    KqzWfSetRequestPid(pid);
    if (created != 0) {
        f.Misc("CreateFolderSrv failed trying to create folder.", static_cast<long>(created));
        return created;
    }
    const std::string folder(reinterpret_cast<const char *>(data + kEmbeddedAt),
                             strnlen(reinterpret_cast<const char *>(data + kEmbeddedAt), kIdField - 1));
    // The add request in the data area: process id, item id, folder id.
    uint8_t add[kPidField + 2 * kIdField] = {};
    // Put together apart from the data area and then copied over its start: 4 + 17 + 17 = 38
    // bytes, less than the 56 the request is known to have.
    kqz::bytes::PutLe32(add, pid);
    std::memcpy(add + kPidField, item.data(), item.size());
    std::memcpy(add + kPidField + kIdField, folder.data(), folder.size());
    std::memcpy(data, add, sizeof add);
    cb = sizeof add;
    ULONG added = ADDFOLDERITEMSRV(pCall, data, &cb, cbCapacity);
    KqzWfSetRequestPid(pid);
    if (added != 0) {
        f.Misc("AddFolderItemSrv failed trying to add doc/folder to folder.", static_cast<long>(added));
        return added;
    }
    // The reply is the new folder's id and replaces what the add left in the data area.
    f.Reply(folder.c_str(), folder.size() + 1);
    return 0;
}

} // extern "C"
